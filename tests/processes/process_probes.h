#pragma once

// Test helpers: what /proc tells about the service's processes.

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brisendal::testing {

// Peak resident memory (VmHWM of /proc/<pid>/status) of a process in KiB;
// -1 when it is not known.
inline long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Resident memory now (VmRSS of /proc/<pid>/status) of a process in KiB;
// -1 when it is not known.
inline long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The three load averages of /proc/loadavg as written ("1.02 0.87 0.55").
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The text of /proc/<pid>/<name>; "" when the process is gone, also when
// it goes while the file is read (the read then fails with ESRCH).
inline std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in(std::filesystem::path("/proc") / std::to_string(pid) / name, std::ios::binary);
  try {
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// The state and the parent of a process (/proc/<pid>/stat); nullopt once it
// is gone.
struct ProcStat {
  char state = 0;  // 'Z' for a zombie
  pid_t ppid = 0;
};

inline std::optional<ProcStat> proc_stat(pid_t pid) {
  const std::string text = proc_file(pid, "stat");
  // The command name in parentheses may hold anything, ')' included.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  ProcStat out;
  rest >> out.state >> out.ppid;
  return out;
}

// The processor time, user and system, a process and its reaped children
// have spent, in seconds; 0 once it is gone.
inline double cpu_seconds(pid_t pid) {
  const std::string text = proc_file(pid, "stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // After the name: state (field 3) ... utime stime cutime cstime (14-17).
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  for (int k = 3; k < 14 && rest >> field; ++k) {
  }
  long long ticks[4] = {0, 0, 0, 0};
  for (long long& t : ticks) rest >> t;
  return static_cast<double>(ticks[0] + ticks[1] + ticks[2] + ticks[3]) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The children of a process, from each of its threads' children list.
inline std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "children");
    pid_t child = 0;
    while (in >> child) out.push_back(child);
  }
  return out;
}

// cpu_seconds of a process and of every live process below it: the work of
// the service with its worker processes, which a busy machine stretches far
// less than the wall-clock time.
inline double tree_cpu_seconds(pid_t pid) {
  double total = cpu_seconds(pid);
  for (const pid_t child : children_of(pid)) total += tree_cpu_seconds(child);
  return total;
}

// Every process id in /proc.
inline std::vector<pid_t> all_processes() {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// True for one of the service's Indigo worker processes.
inline bool is_indigo_worker(pid_t pid) {
  return proc_file(pid, "cmdline").find("--indigo-worker") != std::string::npos;
}

// True for an Indigo worker that has said it is ready: it then takes its
// name, which a starting one does not bear yet.
inline bool is_ready_indigo_worker(pid_t pid) {
  return is_indigo_worker(pid) && proc_file(pid, "comm") == "indigo-worker\n";
}

// True for the service's launcher of outside programs, which lives as long
// as the service.
inline bool is_child_launcher(pid_t pid) {
  return proc_file(pid, "cmdline").find("--child-launcher") != std::string::npos;
}

// Raises this process's soft limit of open descriptors towards `wanted`
// (never above the hard limit): the clients of a row with many sockets.
inline void raise_own_descriptor_limit(rlim_t wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The process ids written to `file`, blank-separated (by a stand-in program
// of a test that records what it started); none when it is not there.
inline std::vector<pid_t> read_pids(const std::filesystem::path& file) {
  std::vector<pid_t> out;
  std::ifstream in(file);
  long long pid = 0;
  while (in >> pid) out.push_back(static_cast<pid_t>(pid));
  return out;
}

// The process ids that name the files "<prefix><pid>" in `directory` (where
// the test faults of a worker say who holds one); none when it is not there.
inline std::set<pid_t> pids_of_markers(const std::filesystem::path& directory,
                                       std::string_view prefix) {
  std::set<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    int pid = 0;
    const auto parsed = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), pid);
    if (parsed.ec == std::errc()) out.insert(static_cast<pid_t>(pid));
  }
  return out;
}

}  // namespace brisendal::testing
