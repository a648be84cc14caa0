// The launcher's own life (child_launcher.h): one single-threaded process,
// the subreaper of the programs it runs for the service's calls.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "processes/child_launcher.h"
#include "processes/child_launcher_wire.h"
#include "processes/process_spawn.h"

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;
using namespace launcher_wire;

// Never blocks: a call's socket holds few reports, and a service that does
// not read them has given the call up.
void send_report(int channel, const std::string& report) {
  while (::send(channel, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
         errno == EINTR) {
  }
}

// The direct children of this (single-threaded) process.
std::vector<pid_t> own_children() {
  std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  std::vector<pid_t> out;
  long long pid = 0;
  while (in >> pid) out.push_back(static_cast<pid_t>(pid));
  return out;
}

// One program the launcher runs for a call of the service, or one it killed
// whose end is not collected yet (its call is over: `channel` is -1).
struct Call {
  int channel = -1;  // the launcher's end of the call's socket
  pid_t program = -1;
  int pidfd = -1;
  // Its process descriptor said it ended, yet its end could not be
  // collected: a tracer that does not wait holds it. The descriptor stays
  // readable, so it is no longer polled; the end is looked for at every wake
  // of the loop, which wakes at least every sweep period.
  bool parked = false;
};

// Starts the program of one request in a process group of its own, to be
// killed when this launcher ends; the error number (after the report) when
// it cannot be started, else 0.
int start_call(std::string_view request, Call& call) {
  std::vector<std::string> parts;
  while (!request.empty()) {
    const std::size_t end = request.find('\0');
    if (end == std::string_view::npos) break;
    parts.emplace_back(request.substr(0, end));
    request.remove_prefix(end + 1);
  }
  if (parts.size() < 2) {
    send_report(call.channel, encode_number('E', EINVAL));
    return EINVAL;
  }
  std::vector<char*> argv;
  for (std::size_t i = 1; i < parts.size(); ++i) argv.push_back(parts[i].data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  setup.directory = parts[0].c_str();
  setup.own_group = true;
  setup.parent_death_signal = SIGKILL;
  pid_t pid = -1;
  const int failed = spawn_process(pid, argv[0], argv.data(), setup);
  if (failed != 0) {
    send_report(call.channel, encode_number('E', failed));
    return failed;
  }
  call.program = pid;
  call.pidfd = open_process_fd(pid);
  send_report(call.channel, encode_number('P', pid));
  return 0;
}

// Kills the program's group (the program and whatever it started) and the
// program; waits for nothing.
void kill_program(const Call& call) {
  ::kill(-call.program, SIGKILL);
  ::kill(call.program, SIGKILL);
}

// True once the program's end can be collected (reaping nothing).
bool program_ended(const Call& call) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(call.program), &info, WEXITED | WNOHANG | WNOWAIT) ==
             0 &&
         info.si_pid == call.program;
}

// Collects the end of a program that has ended (program_ended): what is
// left of its group is killed first, while the group id still names it.
// Its wait status; `left` says whether members of the group were still
// there (they come to this subreaper, which reaps them at its next sweep).
int collect_end(Call& call, bool& left) {
  ::kill(-call.program, SIGKILL);
  int status = 0;
  while (::waitpid(call.program, &status, WNOHANG) < 0 && errno == EINTR) {
  }
  // Asked once the program is reaped: its zombie no longer counts.
  left = ::kill(-call.program, 0) == 0;
  if (call.pidfd >= 0) ::close(call.pidfd);
  call.pidfd = -1;
  return status;
}

void close_channel(Call& call) {
  if (call.channel >= 0) ::close(call.channel);
  call.channel = -1;
}

// Descendants that came to this subreaper (their parent ended) and are no
// program of a call: what a program left behind. They are killed and reaped.
void sweep_orphans(const std::vector<Call>& calls, const std::vector<Call>& ending) {
  for (const pid_t child : own_children()) {
    bool program = false;
    for (const Call& call : calls) program = program || call.program == child;
    for (const Call& call : ending) program = program || call.program == child;
    if (program) continue;
    const pid_t group = ::getpgid(child);
    if (group > 0 && group != ::getpgrp()) ::kill(-group, SIGKILL);
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, WNOHANG);
  }
}

// The service is gone, or the launcher is told to end: every program ends,
// with all it started; the calls are told. Ends are collected for a while;
// what a tracer still holds then goes to the service with this launcher's
// end.
void end_everything(std::vector<Call>& calls, std::vector<Call>& ending) {
  for (Call& call : calls) {
    kill_program(call);
    send_report(call.channel, "K0");
    close_channel(call);
  }
  for (const Call& call : ending) kill_program(call);
  calls.clear();
  ending.clear();
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until) {
    sweep_orphans(calls, ending);
    const pid_t done = ::waitpid(-1, nullptr, WNOHANG);
    if (done < 0 && errno == ECHILD) return;
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// How often the launcher looks for descendants left to it, and how soon
// after a program was killed or ended leaving members of its group (they
// are then left to it).
constexpr std::chrono::milliseconds kSweepPeriod{200};
constexpr std::chrono::milliseconds kSweepAfterEnd{20};

// SIGTERM, read from a descriptor so that it ends the calls in order.
int termination_descriptor() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int millis_until(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

int run_child_launcher(int, char**) {
  ::prctl(PR_SET_NAME, "child-launcher");
  // What the programs leave behind comes to the launcher, which ends it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Holds no directory: every request names its own as an absolute path.
  [[maybe_unused]] const int moved = ::chdir("/");
  const int terminate = termination_descriptor();
  std::vector<char> buffer(kMaxRequest + 1);
  // The calls whose program runs, and the programs killed whose end is not
  // collected yet. The launcher never waits for one program: a program held
  // from outside (a tracer, a frozen cgroup) holds only its own call.
  std::vector<Call> calls;
  std::vector<Call> ending;
  send_report(kControlFd, std::string(1, kReadyByte));
  auto next_sweep = Clock::now() + kSweepPeriod;
  while (true) {
    std::vector<pollfd> fds;
    fds.push_back(pollfd{kControlFd, POLLIN, 0});
    fds.push_back(pollfd{terminate, POLLIN, 0});  // -1 is passed over by poll
    for (const Call& call : calls) {
      fds.push_back(pollfd{call.channel, POLLIN, 0});
      fds.push_back(pollfd{call.parked ? -1 : call.pidfd, POLLIN, 0});
    }
    for (const Call& call : ending) fds.push_back(pollfd{call.parked ? -1 : call.pidfd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), millis_until(next_sweep));
    if (ready < 0 && errno != EINTR) {
      end_everything(calls, ending);
      return 2;
    }
    if (fds[1].revents != 0) {  // SIGTERM: the end of every call, then of the launcher
      end_everything(calls, ending);
      return 0;
    }
    const auto now = Clock::now();
    bool left_some = false;  // a killed program, or members of an ended one's group
    const std::size_t first_ending = 2 + 2 * calls.size();  // the first killed program's entry
    // Calls whose program ended, or that the service gave up on.
    std::vector<Call> running;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      Call& call = calls[i];
      const pollfd& channel = fds[2 + 2 * i];
      const pollfd& pidfd = fds[3 + 2 * i];
      if (program_ended(call)) {
        bool left = false;
        const int status = collect_end(call, left);
        send_report(call.channel, encode_number('X', status));
        close_channel(call);
        left_some = left_some || left;
      } else if (channel.revents != 0) {
        kill_program(call);
        send_report(call.channel, "K0");
        close_channel(call);
        ending.push_back(call);
        left_some = true;
      } else {
        call.parked = call.parked || pidfd.revents != 0;
        running.push_back(call);
      }
    }
    calls.swap(running);
    // Killed programs whose end has come (those killed just now have no
    // entry yet).
    std::vector<Call> still_ending;
    for (std::size_t i = 0; i < ending.size(); ++i) {
      Call& call = ending[i];
      const std::size_t at = first_ending + i;
      if (program_ended(call)) {
        bool left = false;
        collect_end(call, left);
        left_some = true;
      } else {
        call.parked = call.parked || (at < fds.size() && fds[at].revents != 0);
        still_ending.push_back(call);
      }
    }
    ending.swap(still_ending);
    // Reading the children list on every wake would cost each call a /proc
    // read; what is left behind is found within one sweep period, or soon
    // after a kill or the end of a program that left it.
    if (left_some) next_sweep = std::min(next_sweep, now + kSweepAfterEnd);
    if (Clock::now() >= next_sweep) {
      sweep_orphans(calls, ending);
      next_sweep = Clock::now() + kSweepPeriod;
    }
    if (fds[0].revents == 0) continue;

    DescriptorMessage in(buffer.data(), buffer.size());
    msghdr& message = in.message;
    const ssize_t n = ::recvmsg(kControlFd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n == 0) {  // the service is gone
      end_everything(calls, ending);
      return 0;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      end_everything(calls, ending);
      return 2;
    }
    Call call;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&call.channel, CMSG_DATA(h), sizeof call.channel);
      }
    }
    // A call whose socket did not arrive (no descriptor left for it: the
    // kernel drops it and the service's end sees the close at once), or
    // whose program cannot start for want of descriptors: this launcher is
    // broken and says so, and the service replaces it.
    if (call.channel < 0 || (message.msg_flags & MSG_CTRUNC) != 0) {
      if (call.channel >= 0) {
        send_report(call.channel, encode_number('E', EMFILE));
        ::close(call.channel);
      }
      send_report(kControlFd, std::string(1, kBrokenByte));
      continue;
    }
    const int failed = start_call(std::string_view(buffer.data(), static_cast<std::size_t>(n)), call);
    if (failed == 0) {
      calls.push_back(call);
    } else {
      ::close(call.channel);
      if (failed == EMFILE) send_report(kControlFd, std::string(1, kBrokenByte));
    }
  }
}

}  // namespace brisendal
