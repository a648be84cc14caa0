#pragma once

// Outside programs (the InChI program) are started through a launcher
// process of our own executable, so that they and whatever they start end
// with the service however it ends, SIGKILL included, and with the launcher
// however it ends.
//
// The launcher is one small single-threaded process, the subreaper of what
// it starts. It runs each program in a process group of its own, with
// SIGKILL as its parent-death signal, tells the service the group, and
// shares a socket of that call with the service. When the socket closes
// (the call gave up at its deadline, or the service ended: the kernel closes
// a dead process's descriptors, however it died) the launcher kills the
// program's group. It serves its calls from one loop and never waits for one
// program: a killed program's end is collected when it comes, so a program
// held from outside (a tracer that does not wait, a frozen cgroup) holds
// only its own call. When its control socket closes (the service is gone),
// or on SIGTERM, it ends every program with its group and then itself.
// Descendants that leave the group and whose parent ends come to the
// launcher, which kills them.
//
// In the service one thread watches the launcher as the Indigo pool watches
// its workers (its process descriptor, its control socket and its state),
// from its first moment: one that ends, is found stopped, in a trace stop or
// in a frozen cgroup apart from the service's, says it could not take a call
// (it is out of descriptors), is not ready within a few seconds of its start
// or does not answer a call within a few seconds is killed and replaced at
// once; its reaping never waits (see own_children.h). Its programs die with
// it (their parent-death signal); a call it held kills its program's group
// itself and fails, and a call it never started goes to the next launcher. The service
// is itself a subreaper (see startup.h): what is left of a lost launcher's
// programs comes to it, and the watching thread kills and reaps every child
// that is neither a worker nor a launcher, whatever its process group, for a
// while after each such loss.
//
// No call holds a lock while it talks to the launcher: the control socket is
// non-blocking and every send and receive waits at most until the call's
// deadline.

#include <sys/types.h>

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
  // The launcher ended or was stopped before it told how the program ended;
  // the program's group was killed.
  bool lost = false;
};

// Runs `arguments` (the program first; no shell) in `workdir`, standard
// streams on /dev/null, and waits until it ends, `deadline` after the
// launcher took the request or at `until`, whichever comes first (waiting
// for a launcher and sending to it count against the same limits). nullopt
// then, once the program and everything it started are killed. Raises Error
// when no launcher can be had or reached in that time. `group`, when given,
// is set to the program's process group once it was started (else -1); a
// program held from outside (a tracer, a frozen cgroup) may leave members of
// it after the call (see process_group_ended).
std::optional<GuardedEnd> run_guarded(
    const std::vector<std::string>& arguments, const std::filesystem::path& workdir,
    std::chrono::milliseconds deadline,
    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max(),
    pid_t* group = nullptr);

// True once no process of the group is left (zombies count until reaped).
bool process_group_ended(pid_t group);

// The process id of the running launcher; -1 when there is none (for tests).
int child_launcher_pid();

// The launcher's whole life, for main(): serves the service's requests on
// descriptor 3 until it closes or SIGTERM comes. Returns the exit code.
int run_child_launcher(int argc, char** argv);

}  // namespace brisendal
