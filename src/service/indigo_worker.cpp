#include "service/indigo_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/convert.h"
#include "service/indigo_adapter.h"
#include "service/indigo_frames.h"
#include "service/process_spawn.h"


namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;

// The worker's end of its channel, as the worker sees it.
constexpr int kChannelFd = 3;
// Set in the environment of a test service: a directory for the markers of
// the test faults below; unset in production, where no fault exists.
constexpr const char* kTestFaultsVariable = "BRISENDAL_INDIGO_TEST_FAULTS";

std::string errno_text(int err) { return std::strerror(err); }

void close_descriptors(IndigoWorker& worker) {
  if (worker.channel >= 0) ::close(worker.channel);
  if (worker.pidfd >= 0) ::close(worker.pidfd);
  worker.channel = -1;
  worker.pidfd = -1;
}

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
  if (first == "indigo-test-pause") {
    // Says who is busy, then takes three seconds.
    std::ofstream(std::filesystem::path(directory) /
                  ("paused-" + format_int(static_cast<int>(::getpid()))));
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  return TestFault::kNone;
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
  const int failed = spawn_process(pid, executable.c_str(), argv, setup);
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
  siginfo_t info{};
  while (true) {
    info.si_pid = 0;
    const int r = ::waitid(P_PID, static_cast<id_t>(worker.pid), &info,
                           WEXITED | WSTOPPED | WNOHANG | WNOWAIT);
    if (r == 0) break;
    if (errno == EINTR) continue;
    return WorkerState::kEnded;  // not our child any more: nothing to work with
  }
  if (info.si_pid == 0) return WorkerState::kRunning;
  if (info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED) return WorkerState::kStopped;
  return WorkerState::kEnded;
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
  ::kill(worker.pid, SIGKILL);
  const int status = reap_blocking(worker.pid);
  close_descriptors(worker);
  return status;
}

int reap_ended(IndigoWorker& worker) {
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (worker.pidfd >= 0) {
      pollfd p{worker.pidfd, POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    const pid_t done = ::waitpid(worker.pid, &status, WNOHANG);
    if (done == worker.pid) {
      close_descriptors(worker);
      return status;
    }
    if (done < 0 && errno != EINTR) {
      close_descriptors(worker);
      return 0;
    }
    if (worker.pidfd < 0) ::usleep(10000);
  }
  return kill_and_reap(worker);
}

std::string describe_end(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + format_int(WTERMSIG(status));
  if (WIFEXITED(status)) return "exited with code " + format_int(WEXITSTATUS(status));
  return "ended";
}

bool ended_by_own_work(int status) {
  if (WIFEXITED(status)) return true;
  if (!WIFSIGNALED(status)) return false;
  switch (WTERMSIG(status)) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
      return true;
    default:
      return false;
  }
}

int run_indigo_worker(int argc, char** argv) {
  // Ends with the service even if the channel stays open somewhere. The
  // signal follows the service's thread that started the worker: the pool's
  // one watching thread, which lives as long as the service.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::prctl(PR_SET_NAME, "indigo-worker");
  if (argc >= 3) {
    const auto parent = try_parse_int<int>(argv[2]);
    if (!parent || ::getppid() != *parent) return 0;  // the service is gone already
  }
  IndigoSession session;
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
      results.push_back(aromatize_with_library(session, job));
    }
    if (garble) results.emplace_back();  // one result too many
    if (send_frame(kChannelFd, indigo_frame(encode_indigo_results(results)), never) !=
        FrameStatus::kDone) {
      return 0;
    }
  }
}

}  // namespace brisendal
