#include "service/child_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/convert.h"
#include "common/error.h"
#include "service/process_spawn.h"


namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;

// The launcher's end of its control socket, as the launcher sees it.
constexpr int kControlFd = 3;
// The largest request: a folder and an argument vector.
constexpr std::size_t kMaxRequest = 60000;
// How long the service waits for the launcher to start.
constexpr std::chrono::milliseconds kLauncherStart{30000};
// How long the service waits for the launcher to end a program after a deadline.
constexpr std::chrono::milliseconds kCleanupWait{2000};

std::string errno_text(int err) { return std::strerror(err); }

// One socket message of one data part with room for one passed descriptor:
// what a call's request is, in both directions.
struct DescriptorMessage {
  DescriptorMessage(char* data, std::size_t size) : part{data, size} {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;

  iovec part;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
};

// ---- the service's side ----------------------------------------------------

class Launcher {
 public:
  static Launcher& instance() {
    static Launcher* const launcher = new Launcher();  // lives as long as the process
    return *launcher;
  }

  void set_executable(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    executable_ = std::move(path);
  }

  bool configured() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !executable_.empty();
  }

  // Sends one request with a new call socket; returns the service's end.
  bool start() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    return control_ >= 0 || (!executable_.empty() && spawn_locked(error));
  }

  int launch(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) forget_locked();
      if (control_ < 0 && !spawn_locked(error)) break;
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = "socketpair: " + errno_text(errno);
        break;
      }
      if (send_with_descriptor(control_, request, ends[1])) {
        ::close(ends[1]);
        return ends[0];
      }
      error = "the launcher is gone (" + errno_text(errno) + ")";
      ::close(ends[0]);
      ::close(ends[1]);
      end_locked();
    }
    throw Error("Cannot reach the program launcher: " + error);
  }

 private:
  static bool send_with_descriptor(int socket, const std::string& data, int fd) {
    DescriptorMessage out(const_cast<char*>(data.data()), data.size());
    msghdr& message = out.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    while (true) {
      const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(data.size())) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

  bool spawn_locked(std::string& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      error = "socketpair: " + errno_text(errno);
      return false;
    }
    const int child_end = ends[1];
    SpawnSetup setup;
    setup.handed_fd = child_end;
    setup.handed_as = kControlFd;
    std::string program = executable_;
    std::string mode(kChildLauncherArgument);
    char* argv[] = {program.data(), mode.data(), nullptr};
    pid_t pid = -1;
    const int failed = spawn_process(pid, executable_.c_str(), argv, setup);
    ::close(child_end);
    if (failed != 0) {
      error = "cannot start " + executable_ + ": " + errno_text(failed);
      ::close(ends[0]);
      return false;
    }
    pid_ = pid;
    control_ = ends[0];
    // The launcher says it is ready once it runs, so that no call's deadline
    // pays for its start.
    char hello = 0;
    pollfd p{control_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kLauncherStart.count())) != 1 ||
        ::recv(control_, &hello, 1, 0) != 1 || hello != 'R') {
      error = "the launcher did not start";
      end_locked();
      return false;
    }
    return true;
  }

  // The launcher is of no use any more: it goes, and the next call starts another.
  void end_locked() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    forget_locked();
  }

  void forget_locked() {
    if (control_ >= 0) ::close(control_);
    control_ = -1;
    pid_ = -1;
  }

  std::mutex mutex_;
  std::string executable_;
  pid_t pid_ = -1;
  int control_ = -1;
};

std::string encode_request(const std::vector<std::string>& arguments,
                           const std::filesystem::path& workdir) {
  std::string out = workdir.string();
  out += '\0';
  for (const std::string& a : arguments) {
    out += a;
    out += '\0';
  }
  return out;
}

std::string encode_number(char tag, long long value) {
  char text[32];
  text[0] = tag;
  const auto r = std::to_chars(text + 1, text + sizeof text, value);
  return std::string(text, r.ptr);
}

std::optional<GuardedEnd> decode_report(std::string_view report) {
  if (report.size() < 2) return std::nullopt;
  const auto value = try_parse_int<int>(report.substr(1));
  if (!value) return std::nullopt;
  if (report[0] == 'E') return GuardedEnd{false, *value, 0};
  if (report[0] == 'X') return GuardedEnd{true, 0, *value};
  return std::nullopt;  // "K": killed after the service gave up
}

// Waits for the launcher's report until `until`; nullopt when none came by
// then; `gone` is set when the socket closed without one.
std::optional<GuardedEnd> await_report(int call, Clock::time_point until, bool& gone) {
  char buffer[64];
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{call, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    const ssize_t got = ::recv(call, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      gone = true;
      return std::nullopt;
    }
    const std::string_view report(buffer, static_cast<std::size_t>(got));
    if (auto end = decode_report(report)) return end;
  }
}

// ---- the launcher's side ---------------------------------------------------

void send_report(int channel, const std::string& report) {
  while (::send(channel, report.data(), report.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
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

// One program the launcher runs for a call of the service.
struct Call {
  int channel = -1;  // the launcher's end of the call's socket
  pid_t program = -1;
  int pidfd = -1;
};

// Starts the program of one request in a process group of its own; false
// (after the report) when it cannot be started.
bool start_call(std::string_view request, Call& call) {
  std::vector<std::string> parts;
  while (!request.empty()) {
    const std::size_t end = request.find('\0');
    if (end == std::string_view::npos) break;
    parts.emplace_back(request.substr(0, end));
    request.remove_prefix(end + 1);
  }
  if (parts.size() < 2) {
    send_report(call.channel, encode_number('E', EINVAL));
    return false;
  }
  std::vector<char*> argv;
  for (std::size_t i = 1; i < parts.size(); ++i) argv.push_back(parts[i].data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  setup.directory = parts[0].c_str();
  setup.own_group = true;
  pid_t pid = -1;
  const int failed = spawn_process(pid, argv[0], argv.data(), setup);
  if (failed != 0) {
    send_report(call.channel, encode_number('E', failed));
    return false;
  }
  call.program = pid;
  call.pidfd = open_process_fd(pid);
  return true;
}

// Ends the program with all it started, and reaps it.
int end_program(const Call& call) { return kill_group_and_reap(call.program); }

void close_call(Call& call) {
  ::close(call.channel);
  if (call.pidfd >= 0) ::close(call.pidfd);
}

bool program_ended(const Call& call) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(call.program), &info, WEXITED | WNOHANG | WNOWAIT) ==
             0 &&
         info.si_pid == call.program;
}

// Descendants that came to this subreaper (their parent ended) and are no
// program of a call: what a program left behind. They are killed and reaped.
void sweep_orphans(const std::vector<Call>& calls) {
  for (const pid_t child : own_children()) {
    bool program = false;
    for (const Call& call : calls) program = program || call.program == child;
    if (program) continue;
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, WNOHANG);
  }
}

// The service is gone: every program ends, with all it started.
void end_everything(std::vector<Call>& calls) {
  for (Call& call : calls) {
    end_program(call);
    close_call(call);
  }
  calls.clear();
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until) {
    sweep_orphans(calls);
    const pid_t done = ::waitpid(-1, nullptr, WNOHANG);
    if (done < 0 && errno == ECHILD) return;
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// How often the launcher looks for descendants left to it.
constexpr int kSweepMillis = 200;

}  // namespace

void use_child_launcher_executable(std::string path) {
  Launcher::instance().set_executable(std::move(path));
}

bool child_launcher_configured() { return Launcher::instance().configured(); }

bool start_child_launcher() { return Launcher::instance().start(); }

std::optional<GuardedEnd> run_guarded(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workdir,
                                      std::chrono::milliseconds deadline) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(workdir, ec);
  const std::string request = encode_request(arguments, ec ? workdir : absolute);
  if (request.size() > kMaxRequest) throw RangeError("the program's arguments are too long");
  // The deadline counts once a ready launcher has the request (the first
  // call waits for the launcher to start).
  const int call = Launcher::instance().launch(request);
  bool gone = false;
  std::optional<GuardedEnd> end = await_report(call, Clock::now() + deadline, gone);
  if (!end && !gone) {
    // Past the deadline: the launcher ends the program and all it started,
    // then says so (or closes).
    ::shutdown(call, SHUT_WR);
    bool closed = false;
    await_report(call, Clock::now() + kCleanupWait, closed);
    ::close(call);
    return std::nullopt;
  }
  ::close(call);
  if (!end) return GuardedEnd{true, 0, SIGKILL};  // the launcher was killed
  return end;
}

int run_child_launcher(int, char**) {
  ::prctl(PR_SET_NAME, "child-launcher");
  // What the programs leave behind comes to the launcher, which ends it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Holds no directory: every request names its own as an absolute path.
  [[maybe_unused]] const int moved = ::chdir("/");
  std::vector<char> buffer(kMaxRequest + 1);
  std::vector<Call> calls;
  send_report(kControlFd, "R");
  auto last_sweep = Clock::now();
  while (true) {
    std::vector<pollfd> fds;
    fds.push_back(pollfd{kControlFd, POLLIN, 0});
    for (const Call& call : calls) {
      fds.push_back(pollfd{call.channel, POLLIN, 0});
      fds.push_back(pollfd{call.pidfd, POLLIN, 0});  // -1 is passed over by poll
    }
    const int ready = ::poll(fds.data(), fds.size(), kSweepMillis);
    if (ready < 0 && errno != EINTR) {
      end_everything(calls);
      return 2;
    }
    // Calls whose program ended, or that the service gave up on.
    std::vector<Call> running;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      Call& call = calls[i];
      if (program_ended(call)) {
        const int status = end_program(call);
        send_report(call.channel, encode_number('X', status));
        close_call(call);
      } else if (fds[1 + 2 * i].revents != 0) {
        end_program(call);
        send_report(call.channel, "K0");
        close_call(call);
      } else {
        running.push_back(call);
      }
    }
    calls.swap(running);
    // Reading the children list on every wake would cost each call a /proc
    // read; what is left behind is found within one sweep period.
    if (Clock::now() - last_sweep >= std::chrono::milliseconds(kSweepMillis)) {
      sweep_orphans(calls);
      last_sweep = Clock::now();
    }
    if (fds[0].revents == 0) continue;

    DescriptorMessage in(buffer.data(), buffer.size());
    msghdr& message = in.message;
    const ssize_t n = ::recvmsg(kControlFd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n == 0) {  // the service is gone
      end_everything(calls);
      return 0;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      end_everything(calls);
      return 2;
    }
    Call call;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&call.channel, CMSG_DATA(h), sizeof call.channel);
      }
    }
    if (call.channel < 0) continue;
    if (start_call(std::string_view(buffer.data(), static_cast<std::size_t>(n)), call)) {
      calls.push_back(call);
    } else {
      ::close(call.channel);
    }
  }
}

}  // namespace brisendal
