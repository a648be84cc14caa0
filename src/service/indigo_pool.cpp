#include "service/indigo_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"

extern char** environ;

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;

// The worker's end of its channel, as the worker sees it.
constexpr int kChannelFd = 3;
// How long a request waits for a free worker before its structures go on
// unaromatized.
constexpr std::chrono::seconds kWaitForWorker{30};
constexpr std::chrono::seconds kRespawnPause{1};
// Set in the environment of a test service: a directory for the markers of
// the test faults below; unset in production, where no fault exists.
constexpr const char* kTestFaultsVariable = "BRISENDAL_INDIGO_TEST_FAULTS";

struct Worker {
  pid_t pid = -1;
  int fd = -1;  // the service's end of the channel
};

std::string errno_text(int err) { return std::strerror(err); }

std::string describe_exit(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + format_int(WTERMSIG(status));
  if (WIFEXITED(status)) return "exited with code " + format_int(WEXITSTATUS(status));
  return "ended";
}

// Waits for a worker that closed its channel; one that is still there after a
// second is killed.
int reap_closed(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return 0;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

class Pool {
 public:
  // Deliberately never destroyed: its spawning thread lives as long as the
  // process, and the workers end with the process (their channel closes).
  static Pool& instance() {
    static Pool* const pool = new Pool();
    return *pool;
  }

  // `name` is the workers' argv[0]: the executable's real name when `path`
  // is /proc/self/exe.
  void set_executable(std::string path, std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;
    executable_ = std::move(path);
    name_ = std::move(name);
  }

  // Starts the pool if needed and waits until it is full or a start failed.
  bool start_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    start_locked();
    full_.wait(lock, [this] { return live_ == size_ || spawn_failures_ > 0; });
    return live_ > 0;
  }

  std::optional<Worker> acquire(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    start_locked();
    if (!idle_ready_.wait_until(lock, deadline, [this] { return !idle_.empty(); }))
      return std::nullopt;
    const Worker worker = idle_.back();
    idle_.pop_back();
    return worker;
  }

  void give_back(const Worker& worker) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      idle_.push_back(worker);
    }
    idle_ready_.notify_one();
  }

  // Ends a worker that failed, reaps it and has it replaced; says how it ended.
  std::string discard(const Worker& worker, FrameStatus why) {
    std::string how;
    switch (why) {
      case FrameStatus::kClosed:
        how = describe_exit(reap_closed(worker.pid));
        break;
      case FrameStatus::kTimedOut:
        kill_and_reap(worker.pid);
        how = "passed the " + format_int(static_cast<int>(kIndigoWorkerDeadline.count())) +
              " s deadline and was killed";
        break;
      case FrameStatus::kMalformed:
      case FrameStatus::kDone:
        kill_and_reap(worker.pid);
        how = "wrote a malformed answer and was killed";
        break;
      case FrameStatus::kFailed:
        how = "could not be reached (" + errno_text(errno) + ") and was killed";
        kill_and_reap(worker.pid);
        break;
    }
    ::close(worker.fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --live_;
    }
    replace_.notify_all();
    return how;
  }

 private:
  Pool() {
    const unsigned n = std::thread::hardware_concurrency();
    size_ = n == 0 ? 1 : static_cast<int>(n);
  }

  void start_locked() {
    if (started_) return;
    if (executable_.empty()) throw Error("The Indigo worker pool has no worker executable");
    started_ = true;
    std::thread([this] { keep_full(); }).detach();
  }

  // The one thread that starts workers, so that their parent-death signal
  // refers to a thread that lives as long as the process.
  void keep_full() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      replace_.wait(lock, [this] { return live_ < size_; });
      const std::string executable = executable_;
      const std::string name = name_;
      lock.unlock();
      std::string error;
      const std::optional<Worker> worker = spawn(executable, name, error);
      lock.lock();
      if (worker) {
        ++live_;
        idle_.push_back(*worker);
        idle_ready_.notify_one();
        full_.notify_all();
        continue;
      }
      ++spawn_failures_;
      full_.notify_all();
      lock.unlock();
      console_line("Cannot start an Indigo worker from " + executable + ": " + error +
                   "; trying again in " + format_int(static_cast<int>(kRespawnPause.count())) +
                   " s");
      std::this_thread::sleep_for(kRespawnPause);
      lock.lock();
    }
  }

  static std::optional<Worker> spawn(const std::string& executable, const std::string& name,
                                     std::string& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      error = "socketpair: " + errno_text(errno);
      return std::nullopt;
    }
    int child_end = ends[1];
    if (child_end <= kChannelFd) {
      // dup2 onto itself would keep the close-on-exec flag.
      const int moved = ::fcntl(child_end, F_DUPFD_CLOEXEC, kChannelFd + 1);
      ::close(child_end);
      if (moved < 0) {
        error = "fcntl: " + errno_text(errno);
        ::close(ends[0]);
        return std::nullopt;
      }
      child_end = moved;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child_end, kChannelFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kChannelFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = name;
    std::string mode(kIndigoWorkerArgument);
    std::string parent = format_int(static_cast<int>(::getpid()));
    char* argv[] = {program.data(), mode.data(), parent.data(), nullptr};
    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(child_end);
    if (failed != 0) {
      error = errno_text(failed);
      ::close(ends[0]);
      return std::nullopt;
    }
    return Worker{pid, ends[0]};
  }

  std::mutex mutex_;
  std::condition_variable idle_ready_;  // a worker became idle
  std::condition_variable full_;        // the pool grew, or a start failed
  std::condition_variable replace_;     // a worker was lost
  std::string executable_;
  std::string name_;
  int size_ = 1;
  int live_ = 0;  // started and not lost, idle or busy
  int spawn_failures_ = 0;
  bool started_ = false;
  std::vector<Worker> idle_;
};

// One message to one worker. Holds the results, or how the worker was lost.
struct Attempt {
  std::optional<IndigoResults> results;
  pid_t pid = -1;       // the worker, -1 when none was free
  std::string failure;  // how it was lost
};

Attempt run_on_worker(const std::vector<IndigoJob>& jobs) {
  Pool& pool = Pool::instance();
  const std::optional<Worker> worker = pool.acquire(Clock::now() + kWaitForWorker);
  if (!worker) {
    return Attempt{
        std::nullopt, -1,
        "no worker was free within " + format_int(static_cast<int>(kWaitForWorker.count())) + " s"};
  }
  const auto deadline = Clock::now() + kIndigoWorkerDeadline;
  FrameStatus status = send_frame(worker->fd, indigo_frame(encode_indigo_jobs(jobs)), deadline);
  std::string payload;
  if (status == FrameStatus::kDone) status = receive_frame(worker->fd, payload, deadline);
  if (status == FrameStatus::kDone) {
    std::optional<IndigoResults> results = decode_indigo_results(payload, jobs.size());
    if (results) {
      pool.give_back(*worker);
      return Attempt{std::move(results), worker->pid, {}};
    }
  }
  return Attempt{std::nullopt, worker->pid, pool.discard(*worker, status)};
}

// The attempt id as one console line can hold it.
std::string printable(std::string_view attempt) {
  if (attempt.empty()) return "(none)";
  std::string out(attempt);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

std::string structures(std::size_t n) {
  return format_int(static_cast<int>(n)) + (n == 1 ? " structure" : " structures");
}

void report(std::string_view attempt, const Attempt& lost, const std::string& what_held,
            const std::string& consequence) {
  std::string line = "Indigo ";
  if (lost.pid > 0) {
    line += "worker " + format_int(static_cast<int>(lost.pid)) + " (attempt " + printable(attempt) +
            "): " + lost.failure + " while holding " + what_held;
  } else {
    line += "pool (attempt " + printable(attempt) + "): " + lost.failure + " for " + what_held;
  }
  console_line(line + "; " + consequence);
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

bool start_indigo_pool() {
  Pool& pool = Pool::instance();
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::read_symlink("/proc/self/exe", ec);
  pool.set_executable("/proc/self/exe", ec ? std::string("/proc/self/exe") : real.string());
  return pool.start_and_wait();
}

void use_indigo_worker_executable(std::string path) {
  std::string name = path;
  Pool::instance().set_executable(std::move(path), std::move(name));
}

IndigoResults aromatize_in_workers(const std::vector<IndigoJob>& jobs, std::string_view attempt) {
  if (jobs.empty()) return {};
  Attempt whole = run_on_worker(jobs);
  if (whole.results) return std::move(*whole.results);
  // Also a lone structure is tried once more: each one that goes on
  // unaromatized has failed in two workers, however the reaction was sent.
  report(attempt, whole, structures(jobs.size()),
         jobs.size() == 1 ? "it is tried again alone" : "they are tried again one at a time");
  IndigoResults results;
  results.reserve(jobs.size());
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    Attempt alone = run_on_worker({jobs[k]});
    if (alone.results) {
      results.push_back(std::move((*alone.results)[0]));
    } else {
      report(attempt, alone,
             "structure " + format_int(static_cast<int>(k + 1)) + " of " +
                 format_int(static_cast<int>(jobs.size())),
             "it goes on unaromatized");
      results.emplace_back();
    }
  }
  return results;
}

int run_indigo_worker(int argc, char** argv) {
  // Ends with the service even if the channel stays open somewhere.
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
