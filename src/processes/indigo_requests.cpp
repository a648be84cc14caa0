// The request side of the Indigo pool: one message per reaction, the redo of
// a lost message, and the bounds of one request (its work budget, the
// workers it holds at once and the workers it may cost).

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "common/work_budget.h"
#include "processes/indigo_pool.h"
#include "processes/indigo_pool_internal.h"
#include "processes/process_hold.h"

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;
namespace pool = indigo_pool_detail;

// How often a request looks whether its busy worker was stopped.
constexpr std::chrono::milliseconds kStopCheck{100};
// How long a request without a work budget waits for a worker.
constexpr std::chrono::seconds kWaitWithoutBudget{30};

// Why a message has no answer.
enum class Loss {
  kNone,
  kLibrary,    // the library failed on it: its worker faulted, exited, garbled or overran
  kOutside,    // the worker was lost to something else: the message is sent again
  kBudget,     // the request's work budget ran out while the worker worked on it
  kMachine,    // an allocation failed in the worker: the machine's failure; the request ends
  kCancelled,  // the request gave up on it
  kError,      // an exception left the exchange (the worker was ended and counted)
};

struct Outcome {
  std::optional<IndigoResults> results;
  Loss loss = Loss::kNone;
  pid_t pid = -1;
  std::string how;  // how the worker was lost
  std::exception_ptr error;  // with kError
};

[[noreturn]] void raise_budget_spent(const std::string& without_budget) {
  const work_budget_detail::State& budget = work_budget_detail::state();
  if (budget.active) work_budget_detail::raise_spent(budget);
  throw EWorkBudgetExceeded(without_budget);
}

[[noreturn]] void raise_out_of_memory() {
  throw Error("An Indigo worker ran out of memory on the request's structures", "EOutOfMemory",
              503);
}

// Set by tests: the redo's threads cannot be created.
std::atomic<bool> redo_threads_fail{false};

std::thread start_thread(std::function<void()> body) {
  if (redo_threads_fail.load()) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "Cannot create a thread");
  }
  return std::thread(std::move(body));
}

// A worker a request holds. It goes back to the pool or is counted lost
// once; when an exception leaves its holder first, it is killed, reaped and
// counted lost, so that no failure keeps a worker from the pool.
class HeldWorker {
 public:
  HeldWorker(IndigoWorker worker, bool extra) : worker_(worker), extra_(extra) {}
  ~HeldWorker() {
    if (!held_) return;
    if (worker_.channel >= 0) kill_and_reap(worker_);  // not reaped yet
    pool::worker_lost(extra_);
  }
  HeldWorker(const HeldWorker&) = delete;
  HeldWorker& operator=(const HeldWorker&) = delete;

  IndigoWorker& worker() { return worker_; }
  void give_back() {
    held_ = false;
    pool::give_back_worker(worker_, extra_);
  }
  // The worker was ended and reaped.
  void lost() {
    held_ = false;
    pool::worker_lost(extra_);
  }

 private:
  IndigoWorker worker_;
  const bool extra_;
  bool held_ = true;
};

enum class Wait { kReadable, kEnded, kStopped, kTimedOut, kCancelled };

// Waits until the worker's answer begins, the worker ends or is stopped, the
// deadline passes or the request gives up.
Wait await_answer(const IndigoWorker& worker, Clock::time_point deadline,
                  const std::atomic<bool>* cancel) {
  while (true) {
    const auto now = Clock::now();
    if (now >= deadline) return Wait::kTimedOut;
    if (cancel != nullptr && cancel->load()) return Wait::kCancelled;
    const auto slice = std::min<Clock::duration>(deadline - now, kStopCheck);
    const int millis =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
    pollfd fds[2] = {{worker.channel, POLLIN, 0}, {worker.pidfd, POLLIN, 0}};
    const int n = ::poll(fds, worker.pidfd >= 0 ? 2 : 1, millis);
    if (n < 0 && errno != EINTR) return Wait::kEnded;
    if (n > 0) return fds[0].revents != 0 ? Wait::kReadable : Wait::kEnded;
    const WorkerState state = worker_state(worker);
    if (state == WorkerState::kStopped) return Wait::kStopped;
    if (state == WorkerState::kEnded) return Wait::kEnded;
  }
}

// How a worker that did not answer is held from outside, if it is: found
// stopped while it worked, or at the deadline stopped, in a trace stop or in
// a frozen cgroup. Its silence then is not the library's hang.
ProcessHold held_from_outside(const IndigoWorker& worker, Wait wait) {
  if (wait != Wait::kStopped && wait != Wait::kTimedOut) return ProcessHold::kNone;
  const ProcessHold hold = process_hold(worker.pid);
  if (hold != ProcessHold::kNone) return hold;
  // A stop that waitid() showed and /proc no more (continued since).
  if (wait == Wait::kStopped || worker_state(worker) == WorkerState::kStopped) {
    return ProcessHold::kStopped;
  }
  return ProcessHold::kNone;
}

std::string deadline_text() {
  return "passed the " + format_int(static_cast<int>(kIndigoWorkerDeadline.count())) +
         " s deadline and was killed";
}

// One message to one worker the caller acquired (as an `extra` one or not).
// The worker goes back to the pool after a good answer; otherwise it is
// ended, reaped and replaced, and the outcome says whose failure it was.
Outcome exchange(IndigoWorker acquired, bool extra, const std::vector<IndigoJob>& jobs,
                 Clock::time_point budget_end, const std::atomic<bool>* cancel) {
  HeldWorker held(acquired, extra);
  IndigoWorker& worker = held.worker();
  const auto cap = Clock::now() + kIndigoWorkerDeadline;
  const bool budget_first = budget_end < cap;
  const auto deadline = budget_first ? budget_end : cap;
  Outcome out;
  out.pid = worker.pid;

  FrameStatus status = send_frame(worker.channel, indigo_frame(encode_indigo_jobs(jobs)), deadline);
  if (status == FrameStatus::kClosed || status == FrameStatus::kFailed) {
    // The channel closed: the worker ends, or is killed if it has not
    // within a second.
    const std::optional<int> end = reap_ended(worker);
    out.loss = classify_end(end) == WorkerEnd::kOutOfMemory ? Loss::kMachine : Loss::kOutside;
    out.how = describe_end(end) + " before the message reached it";
    held.lost();
    return out;
  }
  Wait wait = Wait::kTimedOut;
  if (status == FrameStatus::kDone) wait = await_answer(worker, deadline, cancel);
  std::string payload;
  if (wait == Wait::kReadable) {
    status = receive_frame(worker.channel, payload, deadline);
    if (status == FrameStatus::kDone) {
      out.results = decode_indigo_results(payload, jobs.size());
      if (out.results) {
        held.give_back();
        return out;
      }
      status = FrameStatus::kMalformed;
    }
    if (status == FrameStatus::kTimedOut) wait = Wait::kTimedOut;
    if (status == FrameStatus::kClosed || status == FrameStatus::kFailed) wait = Wait::kEnded;
  }

  if (wait == Wait::kReadable) {  // a malformed answer
    kill_and_reap(worker);
    out.loss = Loss::kLibrary;
    out.how = "wrote a malformed answer and was killed";
  } else if (wait == Wait::kCancelled) {
    kill_and_reap(worker);
    out.loss = Loss::kCancelled;
    out.how = "was killed when the request ended";
  } else if (const ProcessHold hold = held_from_outside(worker, wait);
             hold != ProcessHold::kNone) {
    kill_and_reap(worker);
    out.loss = Loss::kOutside;
    out.how = describe_hold(hold) + " and was killed";
  } else if (wait == Wait::kTimedOut) {
    kill_and_reap(worker);
    out.loss = budget_first ? Loss::kBudget : Loss::kLibrary;
    out.how = budget_first ? "was killed when the request's work budget ran out" : deadline_text();
  } else {  // ended: by its own work, from outside, or short of memory
    const std::optional<int> end = reap_ended(worker);
    switch (classify_end(end)) {
      case WorkerEnd::kOwnWork:
        out.loss = Loss::kLibrary;
        break;
      case WorkerEnd::kOutside:
        out.loss = Loss::kOutside;
        break;
      case WorkerEnd::kOutOfMemory:
        out.loss = Loss::kMachine;
        break;
    }
    out.how = describe_end(end);
  }
  held.lost();
  return out;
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
  return format_int(static_cast<long long>(n)) + (n == 1 ? " structure" : " structures");
}

// One request's work in the pool.
class RequestWork {
 public:
  RequestWork(const std::vector<IndigoJob>& jobs, std::string_view attempt)
      : jobs_(jobs), attempt_(printable(attempt)), budget_end_(work_budget_deadline()) {}

  IndigoResults run() {
    if (std::optional<IndigoResults> whole = whole_message()) return std::move(*whole);
    return one_at_a_time();
  }

 private:
  void report(const Outcome& lost, const std::string& what_held, const std::string& consequence) {
    console_line("Indigo worker " + format_int(static_cast<int>(lost.pid)) + " (attempt " +
                 attempt_ + "): " + lost.how + " while holding " + what_held + "; " + consequence);
  }

  // Before every message: the budget, and the workers the request has cost.
  void check_bounds() {
    check_work_budget_now();
    if (budget_end_ != Clock::time_point::max() && Clock::now() >= budget_end_) {
      raise_budget_spent("");
    }
    if (restarts_ > kIndigoRestartsPerRequest) {
      raise_budget_spent("The Indigo workers were lost more than " +
                         format_int(kIndigoRestartsPerRequest) + " times for one request");
    }
  }

  Clock::time_point wait_until() const {
    if (budget_end_ != Clock::time_point::max()) return budget_end_;
    return Clock::now() + kWaitWithoutBudget;
  }

  IndigoWorker first_worker() {
    std::optional<IndigoWorker> worker = pool::acquire_worker(wait_until(), false);
    if (!worker) {
      raise_budget_spent("No Indigo worker could be had within " +
                         format_int(static_cast<int>(kWaitWithoutBudget.count())) + " s");
    }
    return *worker;
  }

  // The whole reaction in one message, sent again while its workers are
  // lost to something else than the library. nullopt when the library
  // failed on it.
  std::optional<IndigoResults> whole_message() {
    const std::string held = structures(jobs_.size());
    while (true) {
      check_bounds();
      Outcome outcome = exchange(first_worker(), false, jobs_, budget_end_, nullptr);
      if (outcome.results) return std::move(outcome.results);
      ++restarts_;
      if (outcome.loss == Loss::kBudget) {
        report(outcome, held, "the request ends");
        raise_budget_spent("");
      }
      if (outcome.loss == Loss::kMachine) {
        report(outcome, held, "the request ends");
        raise_out_of_memory();
      }
      if (outcome.loss == Loss::kLibrary) {
        // Also a lone structure is tried once more: each one that goes on
        // as it was given has failed in two workers, however the reaction
        // was sent.
        report(outcome, held,
               jobs_.size() == 1 ? "it is tried again alone" : "they are tried again one at a time");
        return std::nullopt;
      }
      report(outcome, held,
             jobs_.size() == 1 ? "it is sent again" : "they are sent again");
    }
  }

  struct Landed {
    std::size_t job;
    Outcome outcome;
  };

  // Every structure alone, side by side in up to kIndigoWorkersPerRequest
  // workers. A structure on which the library fails again goes on as it was
  // given (unaromatized, or as drawn when it was to be dearomatized); one
  // whose worker is lost otherwise is sent again.
  IndigoResults one_at_a_time() {
    IndigoResults results(jobs_.size());
    std::deque<std::size_t> pending;
    for (std::size_t k = 0; k < jobs_.size(); ++k) pending.push_back(k);
    Flights flights;
    bool spent = false;
    bool out_of_memory = false;
    std::exception_ptr failure;
    while (true) {
      while (!spent && !pending.empty() && flights.in_air < kIndigoWorkersPerRequest) {
        if (!within_bounds()) {
          spent = true;
          break;
        }
        std::optional<IndigoWorker> worker;
        const bool extra = flights.in_air != 0;
        if (!extra) {
          worker = pool::acquire_worker(wait_until(), false);
          if (!worker) {
            spent = true;
            break;
          }
        } else {
          worker = pool::acquire_worker(Clock::now() + kStopCheck, true);
          if (!worker) break;
        }
        // A flight that cannot start gives its worker back; the flights in
        // the air are cancelled and waited for by the destructor.
        flights.launch(*worker, extra, jobs_[pending.front()], pending.front(), budget_end_);
        pending.pop_front();
      }
      if (flights.in_air == 0) break;
      for (Landed& landed : flights.wait()) {
        Outcome& outcome = landed.outcome;
        const std::size_t k = landed.job;
        if (outcome.results) {
          results[k] = std::move((*outcome.results)[0]);
          continue;
        }
        ++restarts_;
        const std::string held =
            "structure " + format_int(static_cast<long long>(k + 1)) + " of " +
            format_int(static_cast<long long>(jobs_.size()));
        switch (outcome.loss) {
          case Loss::kLibrary:
            report(outcome, held,
                   jobs_[k].operation == IndigoOperation::kDearomatize ? "it goes on as drawn"
                                                                       : "it goes on unaromatized");
            break;
          case Loss::kOutside:
            report(outcome, held, "it is sent again");
            pending.push_front(k);
            break;
          case Loss::kBudget:
            report(outcome, held, "the request ends");
            spent = true;
            break;
          case Loss::kMachine:
            report(outcome, held, "the request ends");
            out_of_memory = true;
            spent = true;
            break;
          case Loss::kError:
            if (!failure) failure = outcome.error;
            spent = true;
            break;
          case Loss::kCancelled:
          case Loss::kNone:
            break;
        }
      }
      if (spent) flights.cancel();
    }
    if (failure) std::rethrow_exception(failure);
    if (out_of_memory) raise_out_of_memory();
    if (spent || !pending.empty()) {
      check_bounds();
      raise_budget_spent("No Indigo worker could be had within " +
                         format_int(static_cast<int>(kWaitWithoutBudget.count())) + " s");
    }
    return results;
  }

  bool within_bounds() const {
    if (restarts_ > kIndigoRestartsPerRequest) return false;
    return budget_end_ == Clock::time_point::max() || Clock::now() < budget_end_;
  }

  // The messages of the redo in the air, each on a thread of its own; every
  // one is waited for before the request goes on, whatever happens. A
  // flight's thread only exchanges its message and lands the outcome in a
  // slot made for it beforehand, so nothing it does can lose its worker.
  class Flights {
   public:
    Flights() = default;
    Flights(const Flights&) = delete;
    Flights& operator=(const Flights&) = delete;
    ~Flights() {
      cancel();
      for (Flight& flight : flights_) {
        if (flight.thread.joinable()) flight.thread.join();
      }
    }

    // Takes the worker: it goes back to the pool when the flight cannot
    // start (no thread, no memory), and the failure is raised.
    void launch(IndigoWorker worker, bool extra, const IndigoJob& job, std::size_t k,
                Clock::time_point budget_end) {
      try {
        Flight& flight = flights_.emplace_back();
        try {
          flight.job = k;
          flight.jobs.push_back(job);
          flight.thread = start_thread([this, &flight, worker, extra, budget_end] {
            Outcome outcome;
            try {
              outcome = exchange(worker, extra, flight.jobs, budget_end, &cancelled_);
            } catch (...) {
              outcome.loss = Loss::kError;
              outcome.error = std::current_exception();
            }
            {
              std::lock_guard<std::mutex> lock(mutex_);
              flight.outcome = std::move(outcome);
              flight.landed = true;
              ++landed_;
            }
            landed_ready_.notify_one();
          });
        } catch (...) {
          flights_.pop_back();
          throw;
        }
      } catch (...) {
        pool::give_back_worker(worker, extra);
        throw;
      }
      ++in_air;
    }

    // Waits until at least one message has landed; returns those that have.
    std::vector<Landed> wait() {
      std::vector<Flight*> done;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        landed_ready_.wait(lock, [this] { return landed_ > collected_; });
        for (Flight& flight : flights_) {
          if (flight.landed && !flight.collected) {
            flight.collected = true;
            ++collected_;
            done.push_back(&flight);
          }
        }
      }
      std::vector<Landed> out;
      for (Flight* flight : done) {
        flight->thread.join();
        --in_air;
        out.push_back(Landed{flight->job, std::move(flight->outcome)});
      }
      return out;
    }

    void cancel() { cancelled_.store(true); }

    std::size_t in_air = 0;

   private:
    struct Flight {
      std::size_t job = 0;
      std::vector<IndigoJob> jobs;  // the one structure it carries
      std::thread thread;
      Outcome outcome;
      bool landed = false;     // guarded by mutex_
      bool collected = false;  // guarded by mutex_
    };

    std::mutex mutex_;
    std::condition_variable landed_ready_;
    std::deque<Flight> flights_;  // a flight never moves once made
    std::size_t landed_ = 0;
    std::size_t collected_ = 0;
    std::atomic<bool> cancelled_{false};
  };

  const std::vector<IndigoJob>& jobs_;
  const std::string attempt_;
  const Clock::time_point budget_end_;
  int restarts_ = 0;  // workers lost while holding this request's structures
};

}  // namespace

namespace indigo_pool_detail {

void fail_redo_threads_for_tests(bool fail) { redo_threads_fail.store(fail); }

}  // namespace indigo_pool_detail

IndigoResults run_in_indigo_workers(const std::vector<IndigoJob>& jobs, std::string_view attempt) {
  if (jobs.empty()) return {};
  return RequestWork(jobs, attempt).run();
}

}  // namespace brisendal
