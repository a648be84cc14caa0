#pragma once

// Test helper: a process that holds others in a trace stop, as a debugger
// that attaches does (PTRACE_SEIZE, then PTRACE_INTERRUPT). It is a child
// of the test process, so the test process is the parent of neither tracer
// nor tracee in ptrace's eyes.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace brisendal::testing {

class Tracer {
 public:
  // `collect`: the tracer reaps what it traces once it ends (and leaves the
  // stops as they are); otherwise it never waits for anything.
  Tracer(const std::vector<pid_t>& pids, bool collect) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(ready[0]);
      char held = 0;
      for (const pid_t pid : pids) {
        if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 &&
            ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0) {
          ++held;
        }
      }
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &held, 1);
      while (true) {
        if (!collect || ::waitpid(-1, nullptr, __WALL) < 0) ::pause();
      }
    }
    ::close(ready[1]);
    char held = 0;
    const ssize_t n = ::read(ready[0], &held, 1);
    ::close(ready[0]);
    held_ = n == 1 ? held : 0;
  }
  ~Tracer() { end(); }
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // How many of the processes it holds.
  int held() const { return held_; }

  // Ends the tracer: what it held is let go (and, if killed meanwhile, ends).
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int held_ = 0;
};

}  // namespace brisendal::testing
