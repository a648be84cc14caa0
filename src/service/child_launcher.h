#pragma once

// Outside programs (the InChI program) are started through a launcher
// process of our own executable, so that they and whatever they start end
// with the service however it ends, SIGKILL included.
//
// The launcher is one small single-threaded process, started once, and the
// subreaper of what it starts. It runs each program in a process group of
// its own and shares a socket of that call with the service. When the
// socket closes (the call gave up at its deadline, or the service ended: the
// kernel closes a dead process's descriptors, however it died) the
// launcher kills the program's group. When its control socket closes (the
// service is gone) it ends every program and then itself. Descendants that
// leave the group and whose parent ends come to the launcher, which kills
// them. That is the guarantee relied on: no parent-death signal (which
// follows the thread that started a child and is reset by set-user-id
// programs) is needed.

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

// Starts the launcher now rather than on the first call; false when it
// cannot be started (the first call tries again).
bool start_child_launcher();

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
