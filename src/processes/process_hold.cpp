#include "processes/process_hold.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "common/convert.h"

namespace brisendal {

namespace {

// The text of a small file of /proc or /sys, at most `limit` bytes; empty
// when it cannot be read (the process is gone, no such file).
std::string read_small_file(const std::string& path, std::size_t limit = 65536) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string proc_path(pid_t pid, const char* name) {
  return "/proc/" + format_int(static_cast<long long>(pid)) + "/" + name;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// True when the comma-separated `list` holds `item`.
bool listed(std::string_view list, std::string_view item) {
  while (true) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// Where the cgroup file systems are mounted: the v2 one, and the v1
// hierarchy of the freezer; empty when there is none.
struct CgroupMounts {
  std::string unified;
  std::string freezer;
};

CgroupMounts find_cgroup_mounts() {
  CgroupMounts out;
  const std::string text = read_small_file("/proc/self/mountinfo", 1 << 20);
  for (const std::string_view line : lines_of(text)) {
    // "id parent maj:min root mount-point options [optional...] - type source super-options"
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    std::vector<std::string_view> head;
    std::string_view rest = line.substr(0, dash);
    while (!rest.empty()) {
      const std::size_t blank = rest.find(' ');
      head.push_back(rest.substr(0, blank));
      if (blank == std::string_view::npos) break;
      rest.remove_prefix(blank + 1);
    }
    if (head.size() < 5) continue;
    const std::string_view tail = line.substr(dash + 3);
    const std::size_t type_end = tail.find(' ');
    const std::string_view type = tail.substr(0, type_end);
    const std::string_view options =
        type_end == std::string_view::npos ? std::string_view() : tail.substr(tail.rfind(' ') + 1);
    if (type == "cgroup2" && out.unified.empty()) out.unified = std::string(head[4]);
    if (type == "cgroup" && out.freezer.empty() && listed(options, "freezer")) {
      out.freezer = std::string(head[4]);
    }
  }
  return out;
}

const CgroupMounts& cgroup_mounts() {
  static const CgroupMounts mounts = find_cgroup_mounts();
  return mounts;
}

// A process's cgroup paths from /proc/<pid>/cgroup: the v2 one ("0::path")
// and the freezer's ("n:freezer:path"); empty when absent.
struct CgroupPaths {
  std::string unified;
  std::string freezer;
};

CgroupPaths cgroup_paths(const std::string& file) {
  CgroupPaths out;
  const std::string text = read_small_file(file);
  for (const std::string_view line : lines_of(text)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) out.unified = std::string(path);
    if (listed(controllers, "freezer")) out.freezer = std::string(path);
  }
  return out;
}

bool in_frozen_cgroup(pid_t pid) {
  const CgroupPaths theirs = cgroup_paths(proc_path(pid, "cgroup"));
  const CgroupPaths ours = cgroup_paths("/proc/self/cgroup");
  const CgroupMounts& mounts = cgroup_mounts();
  if (!mounts.unified.empty() && !theirs.unified.empty() && theirs.unified != ours.unified) {
    const std::string events = read_small_file(mounts.unified + theirs.unified + "/cgroup.events");
    for (const std::string_view line : lines_of(events)) {
      if (line == "frozen 1") return true;
    }
  }
  if (!mounts.freezer.empty() && !theirs.freezer.empty() && theirs.freezer != ours.freezer) {
    const std::string state = read_small_file(mounts.freezer + theirs.freezer + "/freezer.state");
    // FREEZING: on the way, its tasks already held.
    if (state.rfind("FROZEN", 0) == 0 || state.rfind("FREEZING", 0) == 0) return true;
  }
  return false;
}

// What /proc/<pid>/stat holds after the command name, from the blank before
// the state on; empty when the process is gone. The name, in parentheses,
// may hold anything, ')' included.
std::string stat_after_name(pid_t pid) {
  const std::string text = read_small_file(proc_path(pid, "stat"), 4096);
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  return text.substr(close + 1);
}

}  // namespace

ProcessHold stop_state(pid_t pid) {
  const std::string rest = stat_after_name(pid);
  if (rest.size() < 2) return ProcessHold::kNone;
  switch (rest[1]) {
    case 'T':
      return ProcessHold::kStopped;
    case 't':
      return ProcessHold::kTraced;
    default:
      return ProcessHold::kNone;
  }
}

long long processor_ticks(pid_t pid) {
  const std::string after_name = stat_after_name(pid);
  // After the name: state (field 3) ... utime (14) and stime (15).
  std::string_view rest = after_name;
  long long ticks = 0;
  for (int field = 3; field <= 15; ++field) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return -1;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (field >= 14) {
      const auto value = try_parse_int<long long>(rest.substr(0, end));
      if (!value) return -1;
      ticks += *value;
    }
    rest.remove_prefix(end);
  }
  return ticks;
}

ProcessHold process_hold(pid_t pid) {
  const ProcessHold stopped = stop_state(pid);
  if (stopped != ProcessHold::kNone) return stopped;
  return in_frozen_cgroup(pid) ? ProcessHold::kFrozen : ProcessHold::kNone;
}

ChildState child_state(pid_t pid) {
  siginfo_t info{};
  while (true) {
    info.si_pid = 0;
    const int r =
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT);
    if (r == 0) break;
    if (errno != EINTR) return ChildState::kEnded;  // not our child any more
  }
  if (info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED) return ChildState::kStopped;
  if (info.si_pid != 0) return ChildState::kEnded;
  // A trace stop shows only to the tracer.
  return stop_state(pid) == ProcessHold::kNone ? ChildState::kRunning : ChildState::kStopped;
}

std::string describe_hold(ProcessHold hold) {
  switch (hold) {
    case ProcessHold::kStopped:
      return "was found stopped";
    case ProcessHold::kTraced:
      return "was found held by a tracer";
    case ProcessHold::kFrozen:
      return "was found in a frozen cgroup";
    case ProcessHold::kNone:
      break;
  }
  return {};
}

std::string describe_stop(pid_t pid) {
  const ProcessHold hold = stop_state(pid);
  return describe_hold(hold == ProcessHold::kNone ? ProcessHold::kStopped : hold);
}

}  // namespace brisendal
