#include "service/child_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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

extern char** environ;

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;

// The launcher's end of its control socket, as the launcher sees it.
constexpr int kControlFd = 3;
// The largest request: a folder and an argument vector.
constexpr std::size_t kMaxRequest = 60000;
// How long the service waits for a guardian to clean up after a deadline.
constexpr std::chrono::milliseconds kCleanupWait{2000};

std::string errno_text(int err) { return std::strerror(err); }

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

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
    iovec part{const_cast<char*>(data.data()), data.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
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
    int child_end = ends[1];
    if (child_end <= kControlFd) {
      // dup2 onto itself would keep the close-on-exec flag.
      const int moved = ::fcntl(child_end, F_DUPFD_CLOEXEC, kControlFd + 1);
      ::close(child_end);
      if (moved < 0) {
        error = "fcntl: " + errno_text(errno);
        ::close(ends[0]);
        return false;
      }
      child_end = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child_end, kControlFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kControlFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = executable_;
    std::string mode(kChildLauncherArgument);
    char* argv[] = {program.data(), mode.data(), nullptr};
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(child_end);
    if (failed != 0) {
      error = "cannot start " + executable_ + ": " + errno_text(failed);
      ::close(ends[0]);
      return false;
    }
    pid_ = pid;
    control_ = ends[0];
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
  return std::nullopt;
}

// Waits for the guardian's report until `until`; nullopt when none came by
// then; `gone` is set when the guardian closed the socket without one.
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
    if (auto end = decode_report(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      return end;
    }
  }
}

// ---- the launcher's and the guardian's side --------------------------------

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

// Kills the program's process group and every descendant that came to this
// subreaper, and reaps them all. The program is not reaped before its group
// is killed, so the group id cannot name another group.
int end_everything(pid_t program) {
  ::kill(-program, SIGKILL);
  ::kill(program, SIGKILL);
  int program_status = 0;
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until) {
    for (const pid_t child : own_children()) {
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done == program) program_status = status;
    if (done < 0 && errno == ECHILD) break;
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return program_status;
}

// One guarded program: started, watched, ended with everything it started.
int guard(int channel, std::string_view request) {
  ::signal(SIGCHLD, SIG_DFL);  // the launcher's children are reaped by the system, ours are not
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::vector<std::string> parts;
  while (!request.empty()) {
    const std::size_t end = request.find('\0');
    if (end == std::string_view::npos) break;
    parts.emplace_back(request.substr(0, end));
    request.remove_prefix(end + 1);
  }
  if (parts.size() < 2) {
    send_report(channel, encode_number('E', EINVAL));
    return 0;
  }
  std::vector<char*> argv;
  for (std::size_t i = 1; i < parts.size(); ++i) argv.push_back(parts[i].data());
  argv.push_back(nullptr);

  int failure[2];
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    send_report(channel, encode_number('E', errno));
    return 0;
  }
  const pid_t program = ::fork();
  if (program == 0) {
    ::setpgid(0, 0);
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int null_out = ::open("/dev/null", O_WRONLY);
    ::dup2(null_in, 0);
    ::dup2(null_out, 1);
    ::dup2(null_out, 2);
    int err = 0;
    if (::chdir(parts[0].c_str()) != 0) {
      err = errno;
    } else {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(argv[0], argv.data());
      err = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(failure[1], &err, sizeof err);
    ::_exit(127);
  }
  if (program < 0) {
    send_report(channel, encode_number('E', errno));
    return 0;
  }
  ::setpgid(program, program);  // also here, so that no kill can come before it
  ::close(failure[1]);
  int err = 0;
  ssize_t got = 0;
  while ((got = ::read(failure[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(failure[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    end_everything(program);
    send_report(channel, encode_number('E', err));
    return 0;
  }

  const int pidfd = pidfd_open(program);
  while (true) {
    pollfd fds[2] = {{channel, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int n = ::poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 10);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && fds[0].revents != 0) break;  // the service gave up on it, or is gone
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == program) {
      const int status = end_everything(program);
      send_report(channel, encode_number('X', status));
      return 0;
    }
  }
  end_everything(program);
  send_report(channel, "K0");
  return 0;
}

}  // namespace

void use_child_launcher_executable(std::string path) {
  Launcher::instance().set_executable(std::move(path));
}

bool child_launcher_configured() { return Launcher::instance().configured(); }

std::optional<GuardedEnd> run_guarded(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workdir,
                                      std::chrono::milliseconds deadline) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(workdir, ec);
  const std::string request = encode_request(arguments, ec ? workdir : absolute);
  if (request.size() > kMaxRequest) throw RangeError("the program's arguments are too long");
  // The deadline is the program's: it counts once the launcher has the
  // request (the first call also starts the launcher).
  const int call = Launcher::instance().launch(request);
  const auto until = Clock::now() + deadline;
  bool gone = false;
  std::optional<GuardedEnd> end = await_report(call, until, gone);
  if (!end && !gone) {
    // Past the deadline: the guardian ends the program and all it started,
    // then says so (or closes).
    ::shutdown(call, SHUT_WR);
    bool closed = false;
    await_report(call, Clock::now() + kCleanupWait, closed);
    ::close(call);
    return std::nullopt;
  }
  ::close(call);
  if (!end) return GuardedEnd{true, 0, SIGKILL};  // the guardian was killed, and the program with it
  return end;
}

int run_child_launcher(int, char**) {
  ::prctl(PR_SET_NAME, "child-launcher");
  ::signal(SIGCHLD, SIG_IGN);  // the guardians are reaped by the system
  // Holds no directory: every request names its own as an absolute path.
  [[maybe_unused]] const int moved = ::chdir("/");
  std::vector<char> buffer(kMaxRequest + 1);
  while (true) {
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(kControlFd, &message, MSG_CMSG_CLOEXEC);
    if (n == 0) return 0;  // the service is gone
    if (n < 0) {
      if (errno == EINTR) continue;
      return 2;
    }
    int channel = -1;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
        std::memcpy(&channel, CMSG_DATA(h), sizeof channel);
      }
    }
    if (channel < 0) continue;
    const pid_t guardian = ::fork();
    if (guardian == 0) {
      ::close(kControlFd);
      ::_exit(guard(channel, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    }
    if (guardian < 0) send_report(channel, encode_number('E', errno));
    ::close(channel);
  }
}

}  // namespace brisendal
