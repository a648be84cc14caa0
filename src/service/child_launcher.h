#pragma once

// Outside programs (the InChI program) are started through a launcher
// process of our own executable, so that they and whatever they start end
// with the service however it ends, SIGKILL included.
//
// The launcher is one small single-threaded process, started once. For each
// program it forks a guardian that starts the program in a process group of
// its own and is its subreaper. The service and the guardian share a socket
// of their own; the guardian kills the program's group and every
// descendant left to it as soon as that socket closes, which the kernel does
// when the service ends in any way. That is the guarantee relied on: no
// parent-death signal (which follows the thread that started a child and is
// reset by set-user-id programs) is needed.
//
// A descendant that leaves the group and is not orphaned while its own
// parent lives (a daemon that double-forks) ends when it is reparented to
// the guardian, at the latest when the guardian cleans up.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisendal {

// The first command-line argument that runs the executable as the launcher.
inline constexpr std::string_view kChildLauncherArgument = "--child-launcher";

// The executable whose launcher mode starts outside programs: the service's
// own (/proc/self/exe) in the service, the service binary in tests and
// benchmarks. Without one, programs are started directly (and are not
// guaranteed to end with the process).
void use_child_launcher_executable(std::string path);
bool child_launcher_configured();

// How a guarded program ended.
struct GuardedEnd {
  bool started = false;  // false: it could not be started (`error` is its errno)
  int error = 0;
  int status = 0;  // its wait status, when started
};

// Runs `arguments` (the program first; no shell) in `workdir`, standard
// streams on /dev/null, and waits until it ends or `deadline` has passed.
// nullopt at the deadline, once the program and everything it started are
// gone. Raises Error (with `what` in the message) when the launcher cannot
// be reached.
std::optional<GuardedEnd> run_guarded(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workdir,
                                      std::chrono::milliseconds deadline);

// The launcher's whole life, for main(): serves the service's requests on
// descriptor 3 until it closes. Returns the exit code.
int run_child_launcher(int argc, char** argv);

}  // namespace brisendal
