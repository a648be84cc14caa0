#include "processes/own_children.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;

// How long a killed child is given to end before the watcher takes it.
constexpr std::chrono::milliseconds kEndAtOnce{50};
// How soon the watcher looks again at the killed children it holds after a
// hand-over; each look that reaps none doubles the pause, up to the longest
// pause, so that ends a tracer holds for long cost next to nothing.
constexpr std::chrono::milliseconds kReapTick{100};
constexpr std::chrono::milliseconds kLongestReapTick{1600};

// The children of this process, from each of its threads' children list.
std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    long long pid = 0;
    while (in >> pid) out.push_back(static_cast<pid_t>(pid));
  }
  return out;
}

// The wait status of a child that has ended, reaped; nullopt while it runs
// (or is stopped); 0 when it is no child of ours any more.
std::optional<int> reap_if_ended(pid_t pid) {
  int status = 0;
  while (true) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r == 0) return std::nullopt;
    if (errno != EINTR) return 0;
  }
}

int send_through_descriptor(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

class OwnChildren {
 public:
  // Deliberately never destroyed: its watcher lives as long as the process.
  static OwnChildren& instance() {
    static OwnChildren* const children = new OwnChildren();
    return *children;
  }

  int spawn(pid_t& pid, const char* path, char* const argv[], const SpawnSetup& setup) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int failed = spawn_process(pid, path, argv, setup);
    if (failed == 0) ours_.insert(pid);
    return failed;
  }

  void count(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    ours_.insert(pid);
  }

  void forget(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    ours_.erase(pid);
  }

  std::optional<int> try_reap(pid_t pid) {
    const std::optional<int> status = reap_if_ended(pid);
    if (status) forget(pid);
    return status;
  }

  std::optional<int> kill_and_reap_soon(pid_t pid) {
    ::kill(pid, SIGKILL);
    const auto until = Clock::now() + kEndAtOnce;
    auto pause = std::chrono::microseconds(50);
    while (true) {
      if (const std::optional<int> status = try_reap(pid)) return status;
      if (Clock::now() >= until) break;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    hand_over_locked(pid);
    return std::nullopt;
  }

  void reap_when_ended(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    hand_over_locked(pid);
  }

  bool sweep() {
    std::lock_guard<std::mutex> lock(mutex_);
    const pid_t our_group = ::getpgrp();
    bool found = false;
    for (const pid_t child : children_of_this_process()) {
      if (ours_.count(child) != 0) continue;
      const int pidfd = open_process_fd(child);
      if (pidfd < 0) continue;  // gone already
      // Still our child, not reaped: then the pid names it until this sweep
      // reaps it (no other code reaps a child that is not ours), and its
      // group cannot be another one while it is a member.
      siginfo_t info{};
      if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        ::close(pidfd);
        continue;
      }
      found = true;
      if (info.si_pid == 0) {
        const pid_t group = ::getpgid(child);
        if (group > 0 && group != our_group) ::kill(-group, SIGKILL);
        send_through_descriptor(pidfd, SIGKILL);
      }
      info = siginfo_t{};
      const bool reaped =
          ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0 &&
          info.si_pid != 0;
      ::close(pidfd);
      if (!reaped) hand_over_locked(child);
    }
    return found;
  }

 private:
  OwnChildren() = default;

  // The child stays counted as ours (no sweep takes it) until the watcher
  // has reaped it.
  void hand_over_locked(pid_t pid) {
    ours_.insert(pid);
    killed_.push_back(pid);
    reap_tick_ = kReapTick;
    if (!watching_) {
      // A thread that cannot be created now is tried again at the next
      // hand-over; the child waits in the list meanwhile.
      try {
        std::thread([this] { watch(); }).detach();
        watching_ = true;
      } catch (...) {
      }
    }
    wake_.notify_one();
  }

  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      if (killed_.empty()) {
        wake_.wait(lock);
        continue;
      }
      wake_.wait_for(lock, reap_tick_);
      bool reaped = false;
      for (auto it = killed_.begin(); it != killed_.end();) {
        if (reap_if_ended(*it)) {
          ours_.erase(*it);
          it = killed_.erase(it);
          reaped = true;
        } else {
          ++it;
        }
      }
      reap_tick_ = reaped ? kReapTick : std::min(reap_tick_ * 2, kLongestReapTick);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<pid_t> ours_;        // started by us, not reaped yet
  std::vector<pid_t> killed_;   // of them, killed and left to the watcher
  std::chrono::milliseconds reap_tick_ = kReapTick;  // the watcher's next pause
  bool watching_ = false;
};

}  // namespace

int spawn_own_child(pid_t& pid, const char* path, char* const argv[], const SpawnSetup& setup) {
  return OwnChildren::instance().spawn(pid, path, argv, setup);
}

void count_own_child(pid_t pid) { OwnChildren::instance().count(pid); }

void forget_own_child(pid_t pid) { OwnChildren::instance().forget(pid); }

std::optional<int> try_reap_own_child(pid_t pid) { return OwnChildren::instance().try_reap(pid); }

std::optional<int> kill_and_reap_soon(pid_t pid) {
  return OwnChildren::instance().kill_and_reap_soon(pid);
}

void reap_when_ended(pid_t pid) { OwnChildren::instance().reap_when_ended(pid); }

bool sweep_children_not_ours() { return OwnChildren::instance().sweep(); }

}  // namespace brisendal
