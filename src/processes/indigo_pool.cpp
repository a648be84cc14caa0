#include "processes/indigo_pool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "processes/indigo_pool_internal.h"
#include "processes/process_hold.h"

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;

// The pause after a worker that could not be started or ended before it
// was ready (a broken executable must not be started in a tight loop).
constexpr std::chrono::seconds kRespawnPause{1};
// How long a new worker may take to say it is ready: far more than a start
// takes (the library loaded, its session made), also in a sanitized build on
// a machine whose load is many times its cores, where a sound start took
// more than 10 s. One still silent then is killed and another started.
constexpr std::chrono::seconds kStartDeadline{60};
// How often the watching thread looks for stopped idle workers (a stop
// wakes no descriptor) and for spare workers idle too long.
constexpr std::chrono::milliseconds kWatchTick{100};

struct IdleWorker {
  IndigoWorker worker;
  Clock::time_point since;  // idle since; for a starting worker, started at
};

std::size_t hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// How long an idle worker whose channel closed is given to be seen ended: a
// process that ends closes its descriptors a moment before its end can be
// read.
constexpr std::chrono::milliseconds kEndAfterHangUp{1000};

// Kills a worker found stopped; says how it was held.
std::string end_stopped(IndigoWorker& worker) {
  std::string how = describe_stop(worker.pid) + " and was killed";
  kill_and_reap(worker);
  return how;
}

// Ends an idle worker that is of no use any more; says how it was found.
std::string end_unsound(IndigoWorker& worker) {
  switch (worker_state(worker)) {
    case WorkerState::kEnded:
      return describe_end(reap_ended(worker));
    case WorkerState::kStopped:
      return end_stopped(worker);
    case WorkerState::kRunning:
      break;
  }
  if (!channel_closed(worker)) {
    kill_and_reap(worker);
    return "wrote to its channel unasked and was killed";
  }
  if (await_end(worker, kEndAfterHangUp)) return describe_end(reap_ended(worker));
  if (worker_state(worker) == WorkerState::kStopped) return end_stopped(worker);
  kill_and_reap(worker);
  return "closed its channel unasked and was killed";
}

class Pool {
 public:
  // Deliberately never destroyed: its watching thread lives as long as the
  // process, and the workers end with the process.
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

  void set_limit(std::size_t workers) {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = std::max(base_, workers == 0 ? default_indigo_pool_limit() : workers);
  }

  // Starts the pool if needed and waits until it has its base size of
  // ready workers, or a start failed and none is starting.
  bool start_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    start_locked();
    full_.wait(lock, [this] {
      return ready_locked() >= base_ || (spawn_failures_ > 0 && starting_.empty());
    });
    return ready_locked() > 0;
  }

  // A live worker with nothing in its channel: an idle one, or one started
  // for the caller. Waits until `until` only when the pool is at its limit
  // with every worker busy. An `extra` worker (beside one the caller already
  // holds) is had only while fewer extra workers than hardware threads are
  // held in all, and no request waits for its first worker; else nullopt at
  // once. The pool's limit leaves room for every handler thread's first
  // worker beside the extra ones, so a first worker is never held up by the
  // extra workers of other requests.
  std::optional<IndigoWorker> acquire(Clock::time_point until, bool extra) {
    std::unique_lock<std::mutex> lock(mutex_);
    start_locked();
    while (true) {
      if (extra && (extras_ >= base_ || first_waiting_ > 0)) return std::nullopt;
      if (!idle_.empty()) {
        IndigoWorker worker = idle_.back().worker;
        idle_.pop_back();
        // Counted before the check, so that no other extra one passes the
        // bound meanwhile.
        if (extra) ++extras_;
        lock.unlock();
        if (idle_worker_is_sound(worker)) return worker;
        lock.lock();
        if (extra) --extras_;
        lock.unlock();
        drop(worker);
        lock.lock();
        continue;
      }
      ++waiting_;
      if (!extra) ++first_waiting_;
      wake();
      const bool woke = idle_ready_.wait_until(lock, until, [this] { return !idle_.empty(); });
      --waiting_;
      if (!extra) --first_waiting_;
      if (!woke) return std::nullopt;
    }
  }

  // Never raises: a worker that cannot be listed as idle (no memory) is
  // ended and replaced.
  void give_back(const IndigoWorker& worker, bool extra) {
    bool listed = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (extra) --extras_;
      try {
        idle_.push_back(IdleWorker{worker, Clock::now()});
      } catch (...) {
        --live_;
        listed = false;
      }
    }
    if (!listed) {
      IndigoWorker ended = worker;
      kill_and_reap(ended);
      wake();
      return;
    }
    // The watching thread takes the worker into its watch within one tick;
    // waking it for every answer would cost each request a switch.
    idle_ready_.notify_one();
  }

  // A busy worker was ended and reaped by the request that held it.
  void lost(bool extra) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --live_;
      if (extra) --extras_;
    }
    wake();
  }

  IndigoPoolCounts counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return IndigoPoolCounts{live_, idle_.size()};
  }

 private:
  Pool() : base_(hardware_threads()), limit_(std::max(base_, default_indigo_pool_limit())) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }

  void start_locked() {
    if (started_) return;
    if (executable_.empty()) throw Error("The Indigo worker pool has no worker executable");
    started_ = true;
    std::thread([this] { watch(); }).detach();
  }

  void wake() {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }

  // The workers that said they are ready and are not lost: idle or busy.
  std::size_t ready_locked() const { return live_ - starting_.size(); }

  // The size the pool should have now: its base, and one worker for every
  // busy one and every request waiting, up to the limit of first workers
  // plus the extra ones.
  std::size_t target_locked() const {
    const std::size_t busy = ready_locked() - idle_.size();
    return std::clamp(busy + waiting_, base_, limit_ + base_);
  }

  // Ends an idle worker found unsound (taken out of the idle list already).
  void drop(IndigoWorker worker) {
    const pid_t pid = worker.pid;
    const std::string how = end_unsound(worker);
    lost(false);
    console_line("Indigo worker " + format_int(static_cast<int>(pid)) + " " + how +
                 " while idle; it is replaced");
  }

  // The one thread that starts workers, so that their parent-death signal
  // refers to a thread that lives as long as the process; it also watches
  // the idle workers and ends the spare ones.
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    auto last_scan = Clock::now();
    while (true) {
      if (live_ < target_locked() && Clock::now() >= respawn_at_) {
        spawn_one(lock);
        continue;
      }
      const auto now = Clock::now();
      if (live_ > base_ && !idle_.empty() && waiting_ == 0 &&
          now - idle_.front().since >= kIndigoSpareIdleTime) {
        IndigoWorker spare = idle_.front().worker;
        idle_.erase(idle_.begin());
        --live_;
        lock.unlock();
        kill_and_reap(spare);
        lock.lock();
        continue;
      }

      std::vector<pollfd> fds;
      fds.push_back(pollfd{wake_fd_, POLLIN, 0});
      std::vector<pid_t> owners;
      for (const std::vector<IdleWorker>* list : {&idle_, &starting_}) {
        for (const IdleWorker& idle : *list) {
          fds.push_back(pollfd{idle.worker.channel, POLLIN, 0});
          owners.push_back(idle.worker.pid);
          if (idle.worker.pidfd >= 0) {
            fds.push_back(pollfd{idle.worker.pidfd, POLLIN, 0});
            owners.push_back(idle.worker.pid);
          }
        }
      }
      lock.unlock();
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(kWatchTick.count()));
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
      }
      std::set<pid_t> flagged;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents != 0) flagged.insert(owners[i - 1]);
      }
      const bool scan = Clock::now() - last_scan >= kWatchTick;
      if (scan) last_scan = Clock::now();
      std::vector<IndigoWorker> unsound;
      std::vector<FailedStart> failed;
      lock.lock();
      if (!flagged.empty() || scan) {
        watch_starts_locked(flagged, failed);
        for (auto it = idle_.begin(); it != idle_.end();) {
          const bool suspect = flagged.count(it->worker.pid) != 0 ||
                               worker_state(it->worker) != WorkerState::kRunning;
          if (suspect && !idle_worker_is_sound(it->worker)) {
            unsound.push_back(it->worker);
            it = idle_.erase(it);
          } else {
            ++it;
          }
        }
      }
      if (unsound.empty() && failed.empty()) continue;
      lock.unlock();
      for (IndigoWorker& worker : unsound) drop(worker);
      for (FailedStart& start : failed) end_start(start);
      lock.lock();
    }
  }

  // A worker that did not become ready: `silent` when its start deadline
  // passed without a word from it.
  struct FailedStart {
    IndigoWorker worker;
    bool silent = false;
  };

  // Lists as idle each starting worker that has said it is ready, and takes
  // out those whose start failed: found stopped, ended, closed its channel
  // or wrote anything else, or silent at its start deadline. A worker that
  // ended before its ready byte (a signal that came before its fault
  // handlers were in place included) has ended a start, never the library's
  // work; one that ended after it is an idle worker lost, and found so by
  // the look at the idle workers that follows.
  void watch_starts_locked(const std::set<pid_t>& flagged, std::vector<FailedStart>& failed) {
    const auto now = Clock::now();
    for (auto it = starting_.begin(); it != starting_.end();) {
      IndigoWorker& worker = it->worker;
      const StartWord word =
          flagged.count(worker.pid) != 0 ? read_start_word(worker) : StartWord::kNothing;
      if (word == StartWord::kReady) {
        idle_.push_back(IdleWorker{worker, now});
        it = starting_.erase(it);
        idle_ready_.notify_one();
        full_.notify_all();
        continue;
      }
      // Running and silent so far: still starting, unless its deadline passed.
      const bool quiet =
          word == StartWord::kNothing && worker_state(worker) == WorkerState::kRunning;
      if (quiet && now - it->since < kStartDeadline) {
        ++it;
        continue;
      }
      failed.push_back(FailedStart{worker, quiet});
      it = starting_.erase(it);
    }
  }

  // Ends a worker whose start failed, says how, and pauses the starts.
  void end_start(FailedStart& start) {
    const pid_t pid = start.worker.pid;
    std::string how;
    if (start.silent) {
      kill_and_reap(start.worker);
      how = "was not ready within " + format_int(static_cast<int>(kStartDeadline.count())) +
            " s and was killed";
    } else {
      how = end_unsound(start.worker) + " before it was ready";
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --live_;
      ++spawn_failures_;
      respawn_at_ = Clock::now() + kRespawnPause;
      full_.notify_all();
    }
    console_line("Indigo worker " + format_int(static_cast<int>(pid)) + " " + how +
                 "; another is started in " +
                 format_int(static_cast<int>(kRespawnPause.count())) + " s");
  }

  void spawn_one(std::unique_lock<std::mutex>& lock) {
    const std::string executable = executable_;
    const std::string name = name_;
    lock.unlock();
    std::string error;
    const std::optional<IndigoWorker> worker = spawn_indigo_worker(executable, name, error);
    lock.lock();
    if (worker) {
      // Listed as idle once it says it is ready (watch_starts_locked).
      ++live_;
      starting_.push_back(IdleWorker{*worker, Clock::now()});
      return;
    }
    ++spawn_failures_;
    respawn_at_ = Clock::now() + kRespawnPause;
    full_.notify_all();
    lock.unlock();
    console_line("Cannot start an Indigo worker from " + executable + ": " + error +
                 "; trying again in " + format_int(static_cast<int>(kRespawnPause.count())) + " s");
    lock.lock();
  }

  std::mutex mutex_;
  std::condition_variable idle_ready_;  // a worker became idle
  std::condition_variable full_;        // the pool grew, or a start failed
  std::string executable_;
  std::string name_;
  const std::size_t base_;
  std::size_t limit_;
  std::size_t live_ = 0;     // started and not lost: starting, idle or busy
  std::size_t waiting_ = 0;  // requests waiting for a worker
  std::size_t first_waiting_ = 0;  // of them, those that hold none yet
  std::size_t extras_ = 0;   // workers held beside a request's first one
  int spawn_failures_ = 0;  // workers that could not be started or were never ready
  Clock::time_point respawn_at_{};  // no worker is started before
  bool started_ = false;
  int wake_fd_ = -1;
  std::vector<IdleWorker> idle_;  // the longest idle first
  std::vector<IdleWorker> starting_;  // started, not ready yet
};

}  // namespace

std::size_t default_indigo_pool_limit() {
  return std::max<std::size_t>(16, 4 * hardware_threads());
}

void set_indigo_pool_limit(std::size_t workers) { Pool::instance().set_limit(workers); }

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

IndigoPoolCounts indigo_pool_counts() { return Pool::instance().counts(); }

namespace indigo_pool_detail {

std::optional<IndigoWorker> acquire_worker(Clock::time_point until, bool extra) {
  return Pool::instance().acquire(until, extra);
}

void give_back_worker(const IndigoWorker& worker, bool extra) {
  Pool::instance().give_back(worker, extra);
}

void worker_lost(bool extra) { Pool::instance().lost(extra); }

}  // namespace indigo_pool_detail

}  // namespace brisendal
