#include "processes/indigo_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "common/convert.h"
#include "processes/indigo_adapter.h"
#include "processes/indigo_frames.h"
#include "processes/own_children.h"
#include "processes/process_hold.h"
#include "processes/process_spawn.h"

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;

// The worker's end of its channel, as the worker sees it.
constexpr int kChannelFd = 3;
// Set in the environment of a test service: a directory for the markers of
// the test faults below; unset in production, where no fault exists.
constexpr const char* kTestFaultsVariable = "BRISENDAL_INDIGO_TEST_FAULTS";
// What a worker writes on its channel once it can take work, before any
// answer.
constexpr char kReadyByte = 'R';

std::string errno_text(int err) { return std::strerror(err); }

void close_descriptors(IndigoWorker& worker) {
  if (worker.channel >= 0) ::close(worker.channel);
  if (worker.pidfd >= 0) ::close(worker.pidfd);
  worker.channel = -1;
  worker.pidfd = -1;
}

// The signals of a fault in the code a worker runs; the same signal sent by
// another process is not the code's fault.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

bool is_fault_signal(int sig) {
  for (const int fault : kFaultSignals) {
    if (sig == fault) return true;
  }
  return false;
}

// A fault the kernel raised (si_code > 0) or the worker raised itself (an
// abort) ends the worker by that signal, as without a handler; one that
// another process sent ends it with an exit code that says so.
void on_fault_signal(int sig, siginfo_t* info, void*) {
  const bool sent = info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
  if (sent) ::_exit(kIndigoWorkerSentSignalExit + sig);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Pending until the handler returns, then the default action: the end by
  // this signal.
  ::raise(sig);
}

void watch_fault_signals() {
  struct sigaction action {};
  action.sa_sigaction = on_fault_signal;
  action.sa_flags = SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  for (const int sig : kFaultSignals) ::sigaction(sig, &action, nullptr);
}

// An allocation that fails is the machine's failure, not the structure's:
// the worker ends at once with the exit code that says so, before anything
// (an abort, a caught exception, an error text) could be taken for the
// library's failure on the structure.
[[noreturn]] void out_of_memory() { ::_exit(kIndigoWorkerOutOfMemoryExit); }

// Fault injection of test services only: a structure whose first line is a
// marker below makes its worker misbehave.
enum class TestFault { kNone, kGarble };

// True for the first worker that asks: the marker file tells the others.
bool first_to_ask(const char* directory, const char* name) {
  const std::string marker = std::string(directory) + "/" + name;
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TestFault inject_test_fault(const IndigoJob& job) {
  static const char* const directory = std::getenv(kTestFaultsVariable);
  if (directory == nullptr || *directory == '\0') return TestFault::kNone;
  const std::string_view text = job.text;
  const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
  if (first == "indigo-test-hang-once" && first_to_ask(directory, "hung")) {
    while (true) ::pause();
  }
  if (first == "indigo-test-garble-once" && first_to_ask(directory, "garbled")) {
    return TestFault::kGarble;
  }
  if (first == "indigo-test-out-of-memory") {
    // More than any machine has; the barrier keeps the allocation.
    void* const block = ::operator new(std::numeric_limits<std::size_t>::max() / 4);
    asm volatile("" : : "r"(block) : "memory");
    ::operator delete(block);
  }
  if (first == "indigo-test-pause") {
    // Says who is busy, then takes three seconds.
    std::ofstream(std::filesystem::path(directory) /
                  ("paused-" + format_int(static_cast<int>(::getpid()))));
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  return TestFault::kNone;
}

// Fault injection of test services only: while the marker "hold-start" is
// in the faults directory, a starting worker says who it is
// ("starting-<pid>") and waits there, before its fault handlers are in
// place, as every worker is for a moment of its start.
void hold_start_for_tests() {
  const char* const directory = std::getenv(kTestFaultsVariable);
  if (directory == nullptr || *directory == '\0') return;
  const std::filesystem::path marker = std::filesystem::path(directory) / "hold-start";
  std::error_code ec;
  if (!std::filesystem::exists(marker, ec)) return;
  std::ofstream(std::filesystem::path(directory) /
                ("starting-" + format_int(static_cast<int>(::getpid()))));
  while (std::filesystem::exists(marker, ec)) ::usleep(10000);
}

// Tells the service the worker can take work; false when the channel is
// gone already.
bool say_ready() {
  while (true) {
    const ssize_t n = ::send(kChannelFd, &kReadyByte, 1, MSG_NOSIGNAL);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

std::optional<IndigoWorker> spawn_indigo_worker(const std::string& executable,
                                                const std::string& name, std::string& error) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = "socketpair: " + errno_text(errno);
    return std::nullopt;
  }
  const int child_end = ends[1];

  SpawnSetup setup;
  setup.quiet = false;  // the worker's own console lines reach the service's console
  setup.handed_fd = child_end;
  setup.handed_as = kChannelFd;

  std::string program = name;
  std::string mode(kIndigoWorkerArgument);
  std::string parent = format_int(static_cast<int>(::getpid()));
  char* argv[] = {program.data(), mode.data(), parent.data(), nullptr};
  pid_t pid = -1;
  const int failed = spawn_own_child(pid, executable.c_str(), argv, setup);
  ::close(child_end);
  if (failed != 0) {
    error = errno_text(failed);
    ::close(ends[0]);
    return std::nullopt;
  }
  // The child is not reaped yet, so its pid cannot name another process.
  const int pidfd = open_process_fd(pid);
  return IndigoWorker{pid, ends[0], pidfd};
}

WorkerState worker_state(const IndigoWorker& worker) {
  switch (child_state(worker.pid)) {
    case ChildState::kRunning:
      // Ended, though waitid() shows no end: a tracer holds it.
      return process_fd_ended(worker.pidfd) ? WorkerState::kEnded : WorkerState::kRunning;
    case ChildState::kStopped:
      return WorkerState::kStopped;
    case ChildState::kEnded:
      break;
  }
  return WorkerState::kEnded;
}

StartWord read_start_word(const IndigoWorker& worker) {
  char byte = 0;
  while (true) {
    const ssize_t n = ::recv(worker.channel, &byte, 1, MSG_DONTWAIT);
    if (n > 0) return byte == kReadyByte ? StartWord::kReady : StartWord::kBroken;
    if (n == 0) return StartWord::kBroken;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? StartWord::kNothing : StartWord::kBroken;
  }
}

bool idle_worker_is_sound(const IndigoWorker& worker) {
  if (worker_state(worker) != WorkerState::kRunning) return false;
  pollfd p{worker.channel, POLLIN, 0};
  while (true) {
    const int n = ::poll(&p, 1, 0);
    if (n == 0) return true;
    if (n > 0) return false;  // something to read, or the channel closed
    if (errno != EINTR) return false;
  }
}

int kill_and_reap(IndigoWorker& worker) {
  // Not ended at once (held by a tracer that does not wait), it is reaped
  // later; to the caller it ended by the signal it was sent.
  const int status = kill_and_reap_soon(worker.pid).value_or(SIGKILL);
  close_descriptors(worker);
  return status;
}

std::optional<int> reap_ended(IndigoWorker& worker) {
  for (int i = 0; i < 100; ++i) {
    if (const std::optional<int> ended = try_reap_own_child(worker.pid)) {
      close_descriptors(worker);
      return *ended;
    }
    // Seen ended first, then still not to be reaped: its end is held, and a
    // descriptor that stays readable must not be polled again.
    if (process_fd_ended(worker.pidfd)) {
      if (const std::optional<int> ended = try_reap_own_child(worker.pid)) {
        close_descriptors(worker);
        return *ended;
      }
      reap_when_ended(worker.pid);
      close_descriptors(worker);
      return std::nullopt;
    }
    if (worker.pidfd >= 0) {
      pollfd p{worker.pidfd, POLLIN, 0};
      ::poll(&p, 1, 10);
    } else {
      ::usleep(10000);
    }
  }
  return kill_and_reap(worker);
}

bool await_end(const IndigoWorker& worker, std::chrono::milliseconds bound) {
  const auto until = Clock::now() + bound;
  while (true) {
    if (worker_state(worker) == WorkerState::kEnded) return true;
    const auto now = Clock::now();
    if (now >= until) return false;
    const int millis = static_cast<int>(
        std::min<long long>(10, std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    if (worker.pidfd >= 0) {
      pollfd p{worker.pidfd, POLLIN, 0};
      ::poll(&p, 1, millis);
    } else {
      ::usleep(static_cast<useconds_t>(millis) * 1000);
    }
  }
}

bool channel_closed(const IndigoWorker& worker) {
  char byte = 0;
  while (true) {
    const ssize_t n = ::recv(worker.channel, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    if (n > 0) return false;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;  // a reset, or no channel at all
  }
}

namespace {

// The fault signal another process sent a worker, from its exit code; 0 for
// any other end.
int sent_fault_signal(int status) {
  if (!WIFEXITED(status)) return 0;
  const int sig = WEXITSTATUS(status) - kIndigoWorkerSentSignalExit;
  return is_fault_signal(sig) ? sig : 0;
}

}  // namespace

std::string describe_end(std::optional<int> end) {
  if (!end) return "ended under a tracer";
  const int status = *end;
  if (WIFSIGNALED(status)) return "ended by signal " + format_int(WTERMSIG(status));
  if (const int sig = sent_fault_signal(status); sig != 0) {
    return "ended by signal " + format_int(sig) + " sent by another process";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kIndigoWorkerOutOfMemoryExit) {
    return "ran out of memory";
  }
  if (WIFEXITED(status)) return "exited with code " + format_int(WEXITSTATUS(status));
  return "ended";
}

WorkerEnd classify_end(std::optional<int> end) {
  if (!end) return WorkerEnd::kOutside;
  const int status = *end;
  if (WIFSIGNALED(status)) {
    return is_fault_signal(WTERMSIG(status)) ? WorkerEnd::kOwnWork : WorkerEnd::kOutside;
  }
  if (!WIFEXITED(status)) return WorkerEnd::kOutside;
  if (sent_fault_signal(status) != 0) return WorkerEnd::kOutside;
  if (WEXITSTATUS(status) == kIndigoWorkerOutOfMemoryExit) return WorkerEnd::kOutOfMemory;
  return WorkerEnd::kOwnWork;
}

int run_indigo_worker(int argc, char** argv) {
  // Ends with the service even if the channel stays open somewhere. The
  // signal follows the service's thread that started the worker: the pool's
  // one watching thread, which lives as long as the service.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  hold_start_for_tests();
  std::set_new_handler(out_of_memory);
  watch_fault_signals();
  if (argc >= 3) {
    const auto parent = try_parse_int<int>(argv[2]);
    if (!parent || ::getppid() != *parent) return 0;  // the service is gone already
  }
  IndigoSession session;
  // Until this byte the service hands the worker nothing: a signal that
  // ends it before its handlers are in place ends a start, not the
  // library's work.
  if (!say_ready()) return 0;
  // Its name tells an onlooker it is ready (before, it bears the name of the
  // executable).
  ::prctl(PR_SET_NAME, "indigo-worker");
  const auto never = Clock::time_point::max();
  std::string payload;
  while (true) {
    const FrameStatus got = receive_frame(kChannelFd, payload, never);
    if (got == FrameStatus::kClosed) return 0;
    if (got != FrameStatus::kDone) return 2;
    const std::optional<std::vector<IndigoJob>> jobs = decode_indigo_jobs(payload);
    if (!jobs) return 3;
    IndigoResults results;
    results.reserve(jobs->size());
    bool garble = false;
    for (const IndigoJob& job : *jobs) {
      garble = inject_test_fault(job) == TestFault::kGarble || garble;
      try {
        results.push_back(run_with_library(session, job));
      } catch (const std::bad_alloc&) {
        out_of_memory();
      }
      // The library reports its own failed allocations as errors; the
      // structure then is not the library's failure. An earlier error text
      // that survives cannot be one of these: the worker would have ended.
      if (!results.back() && is_out_of_memory_error(session.last_error())) out_of_memory();
    }
    if (garble) results.emplace_back();  // one result too many
    if (send_frame(kChannelFd, indigo_frame(encode_indigo_results(results)), never) !=
        FrameStatus::kDone) {
      return 0;
    }
  }
}

}  // namespace brisendal
