#include "processes/child_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "processes/child_launcher_wire.h"
#include "processes/own_children.h"
#include "processes/process_hold.h"
#include "processes/process_spawn.h"

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;
using namespace launcher_wire;

// How long start_child_launcher() waits for a ready launcher.
constexpr std::chrono::milliseconds kLauncherStart{30000};
// How long a call waits, once it is over, for the launcher to end its program
// and for the program's group to end.
constexpr std::chrono::milliseconds kCleanupWait{1000};
// How long a ready launcher may leave every call unanswered (a call is
// answered once its program started, or with why it could not be): it
// starts each program at once, so one silent that long while a call waits
// is stuck, and is replaced like a stopped one.
constexpr std::chrono::seconds kAnswerBound{3};

std::string errno_text(int err) { return std::strerror(err); }

// How often the watching thread looks at the launcher's state (a stop wakes
// no descriptor).
constexpr std::chrono::milliseconds kWatchTick{100};
// How long a new launcher may take to say it is ready: far more than a
// start takes, also in a sanitized build on a busy machine. One still silent
// then is killed and another started, unless it still spends processor
// time: on a machine whose load is many times its cores a sound start took
// more than that. Past the deadline it is looked at every kStartProgress
// and given up once it spent none since the last look, or at kStartCap.
constexpr std::chrono::seconds kStartDeadline{5};
constexpr std::chrono::seconds kStartProgress{1};
constexpr std::chrono::seconds kStartCap{60};
// The pause after a launcher that could not be started or ended before it
// was ready (a broken executable must not be started in a tight loop).
constexpr std::chrono::seconds kRespawnPause{1};
// How long after a launcher's loss the watching thread looks for what its
// programs left behind, counted from the last one found.
constexpr std::chrono::seconds kOrphanWatch{3};
// How often it looks then.
constexpr std::chrono::milliseconds kSweepTick{20};
// One running launcher. Callers hold it while they send to it, so its
// control socket is closed only when the last of them is done.
struct LauncherProcess {
  pid_t pid = -1;
  int pidfd = -1;
  int control = -1;  // non-blocking
  // Readable once the watching thread has given this launcher up: its calls
  // stop waiting for it even where its sockets stay open (a launcher in a
  // frozen cgroup of the v1 freezer ends only when it is thawed).
  int lost = -1;
  // When it last answered a call (the steady clock's count), and whether a
  // call found it silent past kAnswerBound.
  std::atomic<Clock::rep> last_answer{0};
  std::atomic<bool> unanswering{false};
  Clock::time_point started{};
  // Past its start deadline: its processor time at the last look, and when.
  long long start_ticks = 0;
  Clock::time_point start_look{};
  LauncherProcess() = default;
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;
  ~LauncherProcess() {
    if (control >= 0) ::close(control);
    if (pidfd >= 0) ::close(pidfd);
    if (lost >= 0) ::close(lost);
  }
};

// How a lost launcher ended, for its console line; "was killed" when its end
// is not known yet (a tracer holds it: it is reaped later).
std::string describe_launcher_end(const std::optional<int>& status) {
  if (!status) return "was killed";
  if (WIFSIGNALED(*status)) return "ended by signal " + format_int(WTERMSIG(*status));
  if (WIFEXITED(*status)) return "exited with code " + format_int(WEXITSTATUS(*status));
  return "ended";
}

// Only a subreaper gets what a lost launcher's programs leave.
bool is_subreaper() {
  int flag = 0;
  return ::prctl(PR_GET_CHILD_SUBREAPER, &flag) == 0 && flag != 0;
}

// Reads one byte the launcher wrote on its control socket: the byte, 0 when
// the socket closed or failed, nullopt when nothing is there.
std::optional<char> control_byte(int control) {
  char byte = 0;
  while (true) {
    const ssize_t n = ::recv(control, &byte, 1, MSG_DONTWAIT);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    return '\0';
  }
}

bool send_with_descriptor(int socket, const std::string& data, int fd) {
  DescriptorMessage out(const_cast<char*>(data.data()), data.size());
  msghdr& message = out.message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n == static_cast<ssize_t>(data.size())) return true;
  if (n >= 0) errno = EMSGSIZE;
  return false;
}

int millis_until(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

class Launcher {
 public:
  // Deliberately never destroyed: its watching thread lives as long as the
  // process.
  static Launcher& instance() {
    static Launcher* const launcher = new Launcher();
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

  // Waits until a launcher is ready or a start failed (one that could not be
  // started, or ended before it was ready); a start that is replaced (a
  // launcher found stopped or silent) is waited past.
  bool start() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!watch_locked()) return false;
    const int failures = start_failures_;
    ready_.wait_for(lock, kLauncherStart,
                    [&] { return current_ != nullptr || start_failures_ != failures; });
    return current_ != nullptr;
  }

  // The ready launcher other than `failed` (one a caller could not reach),
  // waiting for one until `until`; nullptr when none came by then.
  std::shared_ptr<LauncherProcess> acquire(Clock::time_point until,
                                           const std::shared_ptr<LauncherProcess>& failed) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!watch_locked()) return nullptr;
    ready_.wait_until(lock, until, [&] { return current_ != nullptr && current_ != failed; });
    return current_ != failed ? current_ : nullptr;
  }

  // A caller found `process` unusable (its control socket failed): the
  // watching thread looks at it now.
  void suspect(const std::shared_ptr<LauncherProcess>& process) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ == process) wake();
  }

  // A caller found `process` silent past kAnswerBound: the watching thread
  // replaces it now.
  void abandon(const std::shared_ptr<LauncherProcess>& process) {
    process->unanswering = true;
    suspect(process);
  }

  pid_t pid() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_ ? current_->pid : -1;
  }

 private:
  // Starts the watching thread once; false when there is nothing to start.
  bool watch_locked() {
    if (executable_.empty()) return false;
    if (watching_) return true;
    if (wake_fd_ < 0) wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A thread that cannot be created throws here, and the next call tries
    // again: watching_ says only that a watcher runs.
    std::thread watcher([this] { watch(); });
    watching_ = true;
    watcher.detach();
    return true;
  }

  void wake() {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }

  // The one thread that starts, watches and replaces the launcher, and
  // clears away what a lost one leaves. Nothing it meets ends it: a failure
  // of one turn (out of memory, a /proc read) is said and the next turn
  // comes after a pause.
  void watch() {
    Clock::time_point sweep_until{};
    while (true) {
      try {
        watch_turn(sweep_until);
      } catch (const std::exception& e) {
        try {
          console_line(std::string("The program launcher's watch failed: ") + e.what());
        } catch (...) {
        }
        std::this_thread::sleep_for(kRespawnPause);
      }
    }
  }

  // One turn of the watch: starts a launcher when there is none; else waits
  // one tick for a sign of the starting or the ready one; after a loss,
  // sweeps what it left.
  void watch_turn(Clock::time_point& sweep_until) {
    std::shared_ptr<LauncherProcess> process;
    std::string executable;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      process = current_;
      executable = executable_;
    }
    const bool ready = process != nullptr;
    if (!ready) process = std::move(starting_);
    if (!process) {
      std::string error;
      starting_ = spawn(executable, error);
      if (!starting_) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++start_failures_;
          ready_.notify_all();
        }
        console_line("Cannot start the program launcher from " + executable + ": " + error +
                     "; trying again in " + format_int(static_cast<int>(kRespawnPause.count())) +
                     " s");
        std::this_thread::sleep_for(kRespawnPause);
      }
      return;
    }
    const auto tick = Clock::now() < sweep_until ? kSweepTick : kWatchTick;
    auto wait_until = Clock::now() + tick;
    if (!ready && process->started + kStartDeadline > Clock::now()) {
      wait_until = std::min(wait_until, process->started + kStartDeadline);
    }
    pollfd fds[3] = {
        {wake_fd_, POLLIN, 0}, {process->control, POLLIN, 0}, {process->pidfd, POLLIN, 0}};
    const int woke = ::poll(fds, process->pidfd >= 0 ? 3 : 2, millis_until(wait_until));
    if (woke > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
    std::optional<char> said;
    if (woke > 0 && fds[1].revents != 0) said = control_byte(process->control);
    const ChildState state = child_state(process->pid);
    // A launcher in a frozen cgroup apart from the service's looks asleep.
    const bool frozen =
        state == ChildState::kRunning && process_hold(process->pid) == ProcessHold::kFrozen;
    if (!ready) {
      watch_start(std::move(process), said, state, frozen);
    } else if (state != ChildState::kRunning || said || frozen || process->unanswering) {
      // After its ready byte the launcher writes only to say it is broken;
      // anything else there (or its close) means it is gone.
      std::string how;
      if (state == ChildState::kStopped) {
        how = describe_stop(process->pid) + " and was killed";
      } else if (frozen) {
        how = describe_hold(ProcessHold::kFrozen) + " and was killed";
      } else if (state == ChildState::kRunning && !said && process->unanswering) {
        how = "did not answer a call within " +
              format_int(static_cast<int>(kAnswerBound.count())) + " s and was killed";
      } else if (state == ChildState::kRunning && said == kBrokenByte) {
        how = "could not take a call (out of descriptors) and was killed";
      } else if (state == ChildState::kRunning) {
        how = "closed its control socket and was killed";
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        current_.reset();
      }
      lose(std::move(process), how, "", "it is replaced");
      sweep_until = Clock::now() + kOrphanWatch;
    }
    // The sweep for what a lost launcher left runs from its end.
    std::erase_if(unended_, [&](int pidfd) {
      if (!process_fd_ended(pidfd)) return false;
      ::close(pidfd);
      sweep_until = Clock::now() + kOrphanWatch;
      return true;
    });
    if (Clock::now() < sweep_until && is_subreaper()) {
      if (sweep_children_not_ours()) sweep_until = Clock::now() + kOrphanWatch;
    }
  }

  // A starting launcher is watched as a ready one: ready once it says so;
  // killed and replaced when it is found stopped, traced or frozen, has
  // ended or closed its socket, or is still silent at its start deadline.
  void watch_start(std::shared_ptr<LauncherProcess> process, std::optional<char> said,
                   ChildState state, bool frozen) {
    if (state == ChildState::kRunning && said == kReadyByte && !frozen) {
      std::lock_guard<std::mutex> lock(mutex_);
      current_ = std::move(process);
      ready_.notify_all();
      return;
    }
    const bool silent =
        Clock::now() >= process->started + kStartDeadline && !start_goes_on(*process);
    if (state == ChildState::kRunning && !said && !silent && !frozen) {
      starting_ = std::move(process);  // still starting
      return;
    }
    std::string how;
    const char* when = " before it was ready";
    bool failed = false;
    if (state == ChildState::kStopped) {
      how = describe_stop(process->pid) + " before it was ready and was killed";
      when = "";
    } else if (frozen) {
      how = describe_hold(ProcessHold::kFrozen) + " before it was ready and was killed";
      when = "";
    } else if (state == ChildState::kRunning && !said) {
      how = "was not ready within " + format_int(static_cast<int>(kStartDeadline.count())) +
            " s and was killed";
      when = "";
    } else if (state == ChildState::kRunning) {
      failed = true;
      how = "closed its control socket before it was ready and was killed";
      when = "";
    } else {
      failed = true;  // ended: a launcher that cannot run
    }
    lose(std::move(process), how, when, "another is started");
    if (failed) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++start_failures_;
        ready_.notify_all();
      }
      std::this_thread::sleep_for(kRespawnPause);
    }
  }

  // Past its start deadline, a launcher still silent goes on starting while
  // it spends processor time, up to kStartCap.
  static bool start_goes_on(LauncherProcess& process) {
    const auto now = Clock::now();
    if (now >= process.started + kStartCap) return false;
    if (now < process.start_look + kStartProgress) return true;
    const long long ticks = processor_ticks(process.pid);
    const bool spent = ticks > process.start_ticks;
    process.start_ticks = ticks;
    process.start_look = now;
    return spent;
  }

  // Kills a lost launcher and reaps it (later, when it does not end at once)
  // and says so on the console: `how` it was found, or how it ended when
  // `how` is empty, then `when`.
  void lose(std::shared_ptr<LauncherProcess> process, std::string how, const char* when,
            const char* consequence) {
    const pid_t pid = process->pid;
    if (process->lost >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(process->lost, &one, sizeof one);
    }
    const std::optional<int> status = kill_and_reap_soon(pid);
    if (how.empty()) how = describe_launcher_end(status);
    // One that has not ended yet (a frozen cgroup of the v1 freezer holds it
    // until it is thawed) leaves its programs to the service only then.
    if (!status && process->pidfd >= 0) {
      unended_.push_back(process->pidfd);
      process->pidfd = -1;
    }
    process.reset();
    console_line("The program launcher " + format_int(static_cast<int>(pid)) + " " + how + when +
                 "; " + consequence);
  }

  // Starts a launcher; it is ready once its ready byte comes, which the
  // watching thread waits for as it watches it.
  static std::shared_ptr<LauncherProcess> spawn(const std::string& executable, std::string& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      error = "socketpair: " + errno_text(errno);
      return nullptr;
    }
    auto process = std::make_shared<LauncherProcess>();
    process->control = ends[0];
    process->lost = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (process->lost < 0) {
      error = "eventfd: " + errno_text(errno);
      ::close(ends[1]);
      return nullptr;
    }
    const int child_end = ends[1];
    SpawnSetup setup;
    setup.handed_fd = child_end;
    setup.handed_as = kControlFd;
    std::string program = executable;
    std::string mode(kChildLauncherArgument);
    char* argv[] = {program.data(), mode.data(), nullptr};
    pid_t pid = -1;
    const int failed = spawn_own_child(pid, executable.c_str(), argv, setup);
    ::close(child_end);
    if (failed != 0) {
      error = "cannot start " + executable + ": " + errno_text(failed);
      return nullptr;
    }
    process->pid = pid;
    process->pidfd = open_process_fd(pid);
    process->started = Clock::now();
    const int flags = ::fcntl(process->control, F_GETFL);
    ::fcntl(process->control, F_SETFL, flags | O_NONBLOCK);
    return process;
  }

  std::mutex mutex_;
  std::condition_variable ready_;  // a launcher is ready, or a start failed
  std::string executable_;
  std::shared_ptr<LauncherProcess> current_;  // the ready launcher, if any
  std::shared_ptr<LauncherProcess> starting_;  // the watching thread's own: one not ready yet
  int start_failures_ = 0;
  bool watching_ = false;
  // The watching thread's own: process descriptors of lost launchers that
  // had not ended when they were killed.
  std::vector<int> unended_;
  int wake_fd_ = -1;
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

// One report the launcher said on a call's socket (child_launcher_wire.h).
struct Report {
  char tag = 0;
  long long value = 0;
};

std::optional<Report> decode_report(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const auto value = try_parse_int<long long>(text.substr(1));
  if (!value) return std::nullopt;
  return Report{text[0], *value};
}

// What one call learnt from the launcher.
struct CallState {
  pid_t group = -1;
  std::optional<GuardedEnd> end;
  bool killed = false;  // the launcher said "K"
  bool gone = false;    // the socket closed without an end, or the launcher was given up
};

// Reads the launcher's reports until an end comes, the socket closes, the
// launcher is given up (`lost` readable) or `until` passes. What the
// launcher said before it was given up is read first.
void await_reports(int call, LauncherProcess& launcher, Clock::time_point until,
                   CallState& state) {
  const int lost = launcher.lost;
  char buffer[64];
  while (!state.end && !state.killed && !state.gone) {
    if (Clock::now() >= until) return;
    pollfd p[2] = {{call, POLLIN, 0}, {lost, POLLIN, 0}};
    const int n = ::poll(p, 2, millis_until(until));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    if (p[0].revents == 0) {
      state.gone = true;
      return;
    }
    const ssize_t got = ::recv(call, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      state.gone = true;
      return;
    }
    const auto report = decode_report(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (!report) continue;
    if (report->tag == 'P' || report->tag == 'E') {
      launcher.last_answer = Clock::now().time_since_epoch().count();
    }
    switch (report->tag) {
      case 'P':
        state.group = static_cast<pid_t>(report->value);
        break;
      case 'X':
        state.end = GuardedEnd{true, 0, static_cast<int>(report->value), false};
        break;
      case 'E':
        state.end = GuardedEnd{false, static_cast<int>(report->value), 0, false};
        break;
      case 'K':
        state.killed = true;
        break;
      default:
        break;
    }
  }
}

// Waits for the launcher's answer to a call it has (or for the call's end,
// or `until`); false when it answered none of its calls for kAnswerBound
// meanwhile (a request queued behind others waits as long as the launcher
// answers those).
bool await_answer(int call, LauncherProcess& launcher, Clock::time_point until,
                  CallState& state) {
  Clock::time_point answer_by = Clock::now() + kAnswerBound;
  while (true) {
    await_reports(call, launcher, std::min(until, answer_by), state);
    const auto now = Clock::now();
    if (state.group >= 0 || state.end || state.gone || state.killed || now >= until) return true;
    const Clock::time_point last{Clock::duration(launcher.last_answer.load())};
    if (last + kAnswerBound <= now) return false;
    answer_by = last + kAnswerBound;
  }
}

// Sends one request with its call socket to a ready launcher, each wait
// bounded by `until`; the service's end of the call socket, or -1 (errno
// set) when the launcher could not take it.
int send_request(LauncherProcess& launcher, const std::string& request, Clock::time_point until) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    throw Error("Cannot reach the program launcher: socketpair: " + errno_text(errno));
  }
  while (true) {
    if (send_with_descriptor(launcher.control, request, ends[1])) {
      ::close(ends[1]);
      return ends[0];
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // The launcher does not read: it is stopped, frozen or overrun. Its
      // watcher finds a held one within a tick; this call waits no longer
      // than its deadline.
      pollfd p[2] = {{launcher.control, POLLOUT, 0}, {launcher.lost, POLLIN, 0}};
      const int n = ::poll(p, 2, millis_until(until));
      if (n > 0 && p[1].revents == 0 && (p[0].revents & (POLLHUP | POLLERR)) == 0) continue;
      if (n < 0 && errno == EINTR) continue;
      errno = n == 0 ? ETIMEDOUT : EPIPE;
    } else {
      errno = err;
    }
    const int failed = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    errno = failed;
    return -1;
  }
}

// Waits, in short sleeps, until no process of `group` is left or `until`
// passes; true when none is.
bool await_group_end(pid_t group, Clock::time_point until) {
  auto pause = std::chrono::microseconds(100);
  while (!process_group_ended(group)) {
    const auto now = Clock::now();
    if (now >= until) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, until - now));
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
  return true;
}

// The end of a call the launcher took: at its deadline (no end yet) the
// launcher ends the program and all it started, then says so, or closes
// (its watcher kills a held one); when the launcher went before the
// program's end, the program got its parent-death signal and what is left of
// its group goes now. Either way the call then waits a moment for the
// group's end, which a program held from outside may put off.
std::optional<GuardedEnd> finish_call(int call, LauncherProcess& launcher, CallState& state) {
  const Clock::time_point cleanup_until = Clock::now() + kCleanupWait;
  std::optional<GuardedEnd> out;
  if (!state.end && !state.gone && !state.killed) {
    ::shutdown(call, SHUT_WR);
    await_reports(call, launcher, cleanup_until, state);
    // An end reported meanwhile means the launcher reaped the program: its
    // group id may already name another group.
    if (!state.killed && !state.end && state.group > 0) ::kill(-state.group, SIGKILL);
  } else if (state.end) {
    out = state.end;
  } else {
    if (state.group > 0) ::kill(-state.group, SIGKILL);
    GuardedEnd lost_end;
    lost_end.started = true;
    lost_end.status = SIGKILL;
    lost_end.lost = true;
    out = lost_end;
  }
  ::close(call);
  if (state.group > 0) await_group_end(state.group, cleanup_until);
  return out;
}

}  // namespace

bool process_group_ended(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

void use_child_launcher_executable(std::string path) {
  Launcher::instance().set_executable(std::move(path));
}

bool child_launcher_configured() { return Launcher::instance().configured(); }

bool start_child_launcher() { return Launcher::instance().start(); }

int child_launcher_pid() { return Launcher::instance().pid(); }

std::optional<GuardedEnd> run_guarded(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workdir,
                                      std::chrono::milliseconds deadline, Clock::time_point until,
                                      pid_t* group) {
  if (group != nullptr) *group = -1;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(workdir, ec);
  const std::string request = encode_request(arguments, ec ? workdir : absolute);
  if (request.size() > kMaxRequest) throw RangeError("the program's arguments are too long");
  const Clock::time_point reach_until = std::min(until, Clock::now() + deadline);
  // A launcher found gone, held or silent before it started the program
  // (before it took the request, or with the request still in its queue)
  // costs a new launcher, not the call; at most a few within the call's
  // time.
  std::string error = "no launcher was ready in time";
  std::shared_ptr<LauncherProcess> failed;
  for (int attempt = 0; attempt < 3 && Clock::now() < reach_until; ++attempt) {
    const std::shared_ptr<LauncherProcess> launcher =
        Launcher::instance().acquire(reach_until, failed);
    if (!launcher) break;
    const int call = send_request(*launcher, request, reach_until);
    if (call < 0) {
      error = errno == ETIMEDOUT ? std::string("it took no request in time")
                                 : "it is gone (" + errno_text(errno) + ")";
      Launcher::instance().suspect(launcher);
      failed = launcher;
      continue;
    }
    // The program's time counts once a ready launcher has the request.
    const Clock::time_point program_until = std::min(until, Clock::now() + deadline);
    CallState state;
    if (!await_answer(call, *launcher, program_until, state)) {
      ::close(call);
      error = "it did not answer within " + format_int(static_cast<int>(kAnswerBound.count())) +
              " s";
      Launcher::instance().abandon(launcher);
      failed = launcher;
      continue;
    }
    await_reports(call, *launcher, program_until, state);
    if (state.gone && state.group < 0) {
      ::close(call);
      error = "it was lost before it started the program";
      Launcher::instance().suspect(launcher);
      failed = launcher;
      continue;
    }
    // A launcher out of descriptors could not take the call: it is broken
    // and replaced, and the call goes to the next one.
    if (state.end && !state.end->started && state.end->error == EMFILE) {
      ::close(call);
      error = "it could not take the call (out of descriptors)";
      Launcher::instance().suspect(launcher);
      failed = launcher;
      continue;
    }
    if (group != nullptr) *group = state.group;
    return finish_call(call, *launcher, state);
  }
  throw Error("Cannot reach the program launcher: " + error);
}

}  // namespace brisendal
