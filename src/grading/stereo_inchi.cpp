#include "grading/stereo_inchi.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "common/convert.h"
#include "common/work_budget.h"
#include "processes/child_launcher.h"
#include "processes/process_spawn.h"

namespace brisendal {

namespace fs = std::filesystem;

InchiError::InchiError(const std::string& message) : Error(message, "EInChIError") {}

namespace {

constexpr const char* kWorkFolder = "temp_stock";
constexpr const char* kLocalProgram = "inchi-1";
constexpr const char* kSystemProgram = "/usr/bin/inchi_main";
// Far more than the 1000 numbers a second and an identifier can give.
constexpr int kMaxNameAttempts = 5000;
// A multiplier beyond the atom limit cannot come from one of our molecules.
constexpr int kMaxMultiplier = 333;
// Longest attempt identifier that goes into a work-file name: with the time
// stamp, the number and the companions' suffixes the name stays far below
// the 255 bytes a file name may have.
constexpr std::size_t kMaxIdInName = 64;

std::string error_text(int err) { return std::generic_category().message(err); }

// The characters an attempt identifier keeps in a work-file name.
bool id_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The process-wide generator of work-file numbers: seeded once, draws serialised.
int draw_work_file_number() {
  static std::mutex mutex;
  static std::mt19937 generator = [] {
    std::random_device device;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::seed_seq seed{device(), device(), static_cast<unsigned>(ticks),
                       static_cast<unsigned>(static_cast<unsigned long long>(ticks) >> 32)};
    return std::mt19937(seed);
  }();
  std::lock_guard<std::mutex> lock(mutex);
  return std::uniform_int_distribution<int>(0, 999)(generator);
}

// The local date and time as "yy-mm-dd-hh-nn-ss".
std::string local_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  auto two = [](int v) { return format_int(v, 0, 2); };
  return two(local.tm_year % 100) + "-" + two(local.tm_mon + 1) + "-" + two(local.tm_mday) + "-" +
         two(local.tm_hour) + "-" + two(local.tm_min) + "-" + two(local.tm_sec);
}

// The three files the InChI program derives from a work file's name.
void remove_companions(const fs::path& base) {
  std::error_code ec;
  for (const char* suffix : {".txt", ".log", ".prb"}) fs::remove(base.string() + suffix, ec);
}

// Removes a work file's companions, then the work file itself, so that its
// name stays reserved until the companions are gone.
void remove_work_files(const fs::path& base) {
  remove_companions(base);
  std::error_code ec;
  fs::remove(base, ec);
}

// How often the work files of a call whose program's group outlived it are
// looked at.
constexpr std::chrono::milliseconds kLeftFilesTick{50};

// The work files of calls whose program's group had not ended when the call
// did (a program held from outside at its deadline, one whose launcher was
// lost as it started): a program of it may still be creating one, so the
// files go once the group has ended. One thread looks after them, only while
// there are some.
class LeftWorkFiles {
 public:
  // Deliberately never destroyed: its thread lives as long as the process.
  static LeftWorkFiles& instance() {
    static LeftWorkFiles* const left = new LeftWorkFiles();
    return *left;
  }

  void add(pid_t group, fs::path base) {
    std::lock_guard<std::mutex> lock(mutex_);
    left_.push_back(Left{group, std::move(base)});
    if (!watching_) {
      // A thread that cannot be created now is tried again with the next
      // one; the files wait meanwhile (a later start-up removes them).
      try {
        std::thread([this] { watch(); }).detach();
        watching_ = true;
      } catch (...) {
      }
    }
    wake_.notify_one();
  }

 private:
  struct Left {
    pid_t group;
    fs::path base;
  };

  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      if (left_.empty()) {
        wake_.wait(lock);
        continue;
      }
      wake_.wait_for(lock, kLeftFilesTick);
      std::erase_if(left_, [](const Left& left) {
        if (!process_group_ended(left.group)) return false;
        remove_work_files(left.base);
        return true;
      });
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Left> left_;
  bool watching_ = false;
};

// The work file and the three files the InChI program derives from its name;
// all four are removed when the object goes, the work file last. When the
// group of the program that ran on them is not over by then, the companions
// go at once and all four again once the group has ended, the work file
// keeping its name reserved until then.
class WorkFiles {
 public:
  explicit WorkFiles(fs::path base) : base_(std::move(base)) {}
  ~WorkFiles() {
    if (group_ > 0 && !process_group_ended(group_)) {
      remove_companions(base_);
      try {
        LeftWorkFiles::instance().add(group_, base_);
        return;
      } catch (...) {
      }
    }
    remove_work_files(base_);
  }
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;

  const fs::path& base() const { return base_; }
  fs::path companion(const char* suffix) const { return fs::path(base_.string() + suffix); }
  // Where the call puts the process group of the program that ran on them.
  pid_t* group() { return &group_; }

 private:
  fs::path base_;
  pid_t group_ = -1;
};

void write_all(int fd, const std::string& text, const fs::path& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InchiError("Cannot write the work file " + path.filename().string() + ": " +
                       error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

// Creates a new work file exclusively (a new number on a clash) holding
// `text`; the returned object owns the file and its companions.
std::unique_ptr<WorkFiles> create_work_file(const fs::path& folder, const std::string& id,
                                            const std::string& text) {
  std::error_code ec;
  fs::create_directory(folder, ec);  // a failure shows when the file cannot be created
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const fs::path path =
        folder / (local_time_stamp() + id + "-" + std::to_string(draw_work_file_number()));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      throw InchiError("Cannot create the work file " + path.filename().string() + " in " +
                       kWorkFolder + ": " + error_text(errno));
    }
    auto files = std::make_unique<WorkFiles>(path);
    try {
      write_all(fd, text, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) {
      throw InchiError("Cannot write the work file " + path.filename().string() + ": " +
                       error_text(errno));
    }
    return files;
  }
  throw InchiError(std::string("Cannot find a free work-file name in ") + kWorkFolder);
}

// "10 s", or "500 ms" for a deadline that is not whole seconds.
std::string deadline_text(std::chrono::milliseconds deadline) {
  const long long ms = deadline.count();
  if (ms % 1000 == 0) return format_int(ms / 1000) + " s";
  return format_int(ms) + " ms";
}

std::string program_name(const std::string& program) {
  return fs::path(program).filename().string();
}

// Waits for the program until `deadline` has passed; its wait status, or
// nullopt when it was still running then. Sleeps on a process descriptor of
// the program, so its end is seen at once; where the system gives none, polls
// in short sleeps.
std::optional<int> wait_with_deadline(pid_t pid, std::chrono::milliseconds deadline) {
  using clock = std::chrono::steady_clock;
  const clock::time_point end = clock::now() + deadline;
  const int pidfd = open_process_fd(pid);
  auto pause = std::chrono::microseconds(100);
  std::optional<int> result;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      result = status;
      break;
    }
    if (r < 0 && errno != EINTR) {
      const int err = errno;
      if (pidfd >= 0) ::close(pidfd);
      kill_group_and_reap(pid);
      throw InchiError("Cannot wait for the InChI program: " + error_text(err));
    }
    const clock::time_point now = clock::now();
    if (now >= end) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min<clock::duration>(pause, end - now));
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return result;
}

// The wait status of a program that failed, as the error's message says it;
// empty for a clean exit.
std::string failure_text(int status) {
  if (WIFSIGNALED(status)) return "was ended by signal " + format_int(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return "exited with code " + format_int(WEXITSTATUS(status));
  }
  if (!WIFEXITED(status)) return "ended abnormally";
  return {};
}

// When a program run was cut short by the request's budget rather than by
// its own deadline, the request ends with the budget's error.
void raise_if_budget_spent(bool budget_first) {
  if (budget_first || std::chrono::steady_clock::now() >= work_budget_deadline()) {
    check_work_budget_now();
  }
}

// Runs the program through the launcher (child_launcher.h): the program and
// all it started also end when the service or the launcher ends, however it
// ends. A program that fails (a start that fails, a non-zero exit, an end by
// signal) fails the call: its output is never read.
void run_guarded_program(const std::vector<std::string>& arguments, const fs::path& workdir,
                         std::chrono::milliseconds deadline,
                         std::chrono::steady_clock::time_point until, bool budget_first,
                         pid_t* group) {
  std::optional<GuardedEnd> ended;
  try {
    ended = run_guarded(arguments, workdir, deadline, until, group);
  } catch (const InchiError&) {
    throw;
  } catch (const EWorkBudgetExceeded&) {
    throw;
  } catch (const Error& e) {
    raise_if_budget_spent(false);
    throw InchiError("Cannot start the InChI program " + program_name(arguments[0]) + ": " +
                     e.what());
  }
  if (!ended) {
    raise_if_budget_spent(budget_first);
    throw InchiError("The InChI program did not finish within " + deadline_text(deadline));
  }
  if (ended->lost) {
    raise_if_budget_spent(false);
    throw InchiError("The InChI program's launcher ended before the program did");
  }
  if (!ended->started) {
    throw InchiError("Cannot start the InChI program " + program_name(arguments[0]) + ": " +
                     error_text(ended->error));
  }
  const std::string failed = failure_text(ended->status);
  if (!failed.empty()) throw InchiError("The InChI program " + failed);
}

// Runs the program with its arguments (no shell), its standard streams on
// /dev/null, no other inherited descriptor and a process group of its own,
// and waits until it ends. A run may take `deadline` or what is left of the
// request's work budget, whichever is less; past it the program and
// everything it started are killed and the call fails (with the budget's
// error when the budget was the limit). `group` is set to the program's
// process group where a launcher ran it.
void run_program(const std::vector<std::string>& arguments, const fs::path& workdir,
                 std::chrono::milliseconds deadline, pid_t* group) {
  using clock = std::chrono::steady_clock;
  const clock::time_point now = clock::now();
  const clock::time_point budget_end = work_budget_deadline();
  if (budget_end <= now) check_work_budget_now();
  const bool budget_first = budget_end - now < deadline;
  if (child_launcher_configured()) {
    run_guarded_program(arguments, workdir, deadline, budget_end, budget_first, group);
    return;
  }
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  setup.directory = workdir.c_str();
  setup.own_group = true;
  pid_t pid = 0;
  const int err = spawn_process(pid, argv[0], argv.data(), setup);
  if (err != 0) {
    throw InchiError("Cannot start the InChI program " + program_name(arguments[0]) + ": " +
                     error_text(err));
  }
  const auto allowed =
      budget_first ? std::chrono::ceil<std::chrono::milliseconds>(budget_end - now) : deadline;
  const std::optional<int> ended = wait_with_deadline(pid, allowed);
  if (!ended) {
    kill_group_and_reap(pid);
    raise_if_budget_spent(budget_first);
    throw InchiError("The InChI program did not finish within " + deadline_text(deadline));
  }
  const std::string failed = failure_text(*ended);
  if (!failed.empty()) throw InchiError("The InChI program " + failed);
}

// The most of the output that is read: its first line holds the layers.
constexpr std::size_t kMaxOutputRead = std::size_t{1} << 20;

// The first line of the program's output; the program exits 0 also when it
// fails, leaving an empty output file, so anything but an InChI is an error.
// The output is read only when it is a regular file (no link followed, no
// FIFO or device opened for good), and at most kMaxOutputRead bytes of it.
// The program ends its line with a line end; a line without one was cut
// (a full disc cuts the program's output at a block and it still exits 0),
// and so is one of an output that changes size while it is read: neither is
// a result.
std::string read_first_output_line(const WorkFiles& files) {
  const fs::path output = files.companion(".txt");
  const std::string name = files.base().filename().string();
  int fd = -1;
  while ((fd = ::open(output.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         errno == EINTR) {
  }
  if (fd < 0) {
    if (errno == ENOENT) throw InchiError("The InChI program wrote no output for " + name);
    if (errno == ELOOP) {
      throw InchiError("The InChI program's output for " + name + " is a symbolic link");
    }
    throw InchiError("Cannot open the InChI program's output for " + name + ": " +
                     error_text(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto size_now = [&] {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      throw InchiError("Cannot read the InChI program's output for " + name + ": " +
                       error_text(errno));
    }
    if (!S_ISREG(info.st_mode)) {
      throw InchiError("The InChI program's output for " + name + " is not a regular file");
    }
    return static_cast<std::size_t>(info.st_size);
  };
  const std::size_t size = size_now();
  std::string text(std::min(kMaxOutputRead, size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw InchiError("Cannot read the InChI program's output for " + name + ": " +
                       error_text(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != text.size() || size_now() != size) {
    throw InchiError("The InChI program's output for " + name +
                     " was cut: it changed size while it was read");
  }
  const std::size_t end = text.find_first_of("\r\n");
  if (end == std::string::npos && size > text.size()) {
    throw InchiError("The InChI program's output for " + name +
                     " has a first line longer than 1 MiB");
  }
  if (text.empty()) {
    throw InchiError("The InChI program gave no result for " + name + " (empty output)");
  }
  if (end == std::string::npos) {
    throw InchiError("The InChI program's output for " + name + " was cut: its first line (" +
                     format_int(static_cast<long long>(text.size())) +
                     " bytes) has no line end");
  }
  const std::string line = text.substr(0, end);
  if (line.empty()) {
    throw InchiError("The InChI program gave no result for " + name + " (empty output)");
  }
  if (line.rfind("InChI=", 0) != 0) {
    throw InchiError("The InChI program gave no InChI for " + name + ": '" + line + "'");
  }
  return line;
}

std::vector<std::string> split_at(std::string_view text, char c) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(c, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// "n*entry" stands for n copies of entry.
void expand_multipliers(std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (std::string& entry : entries) {
    const std::size_t star = entry.find('*');
    std::optional<int> n;
    if (star != std::string::npos) n = try_parse_int<int>(std::string_view(entry).substr(0, star));
    if (n && *n >= 1 && *n <= kMaxMultiplier && entry[0] >= '0' && entry[0] <= '9') {
      for (int k = 0; k < *n; ++k) out.push_back(entry.substr(star + 1));
    } else {
      out.push_back(std::move(entry));
    }
  }
  entries = std::move(out);
}

// The InChI text that holds the main layer: up to a tab, and before the
// isotopic, fixed-H or reconnected layer.
std::string_view main_layer(std::string_view line) {
  std::size_t end = line.find('\t');
  if (end == std::string_view::npos) end = line.size();
  line = line.substr(0, end);
  for (const char* marker : {"/i", "/f", "/r"}) {
    const std::size_t at = line.find(marker);
    if (at != std::string_view::npos) line = line.substr(0, at);
  }
  return line;
}

// The text of a layer, from after its marker to the next "/"; nullopt when absent.
std::optional<std::string_view> layer_text(std::string_view main, char marker) {
  const char tag[] = {'/', marker, '\0'};
  const std::size_t at = main.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + 2;
  const std::size_t end = main.find('/', start);
  return main.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

StereoLayers cut_stereo_layers(std::string_view line) {
  const std::string_view main = main_layer(line);
  StereoLayers layers;
  if (auto b = layer_text(main, 'b')) layers.B_BLOCK = std::string(*b);
  const auto t = layer_text(main, 't');
  const auto m = layer_text(main, 'm');
  if (t) {
    layers.T_BLOCK = split_at(*t, ';');
    if (!m) std::erase(layers.T_BLOCK, std::string());
    expand_multipliers(layers.T_BLOCK);
    if (m) layers.M_BLOCK = std::string(*m);
  }
  return layers;
}

void swap_stereo_signs(StereoLayers& layers) {
  for (std::size_t i = 0; i < layers.T_BLOCK.size() && i < layers.M_BLOCK.size(); ++i) {
    if (layers.M_BLOCK[i] != '1') continue;
    for (char& c : layers.T_BLOCK[i]) {
      if (c == '+') {
        c = '-';
      } else if (c == '-') {
        c = '+';
      }
    }
  }
}

std::vector<std::string> bond_stereo_entries(std::string_view b_block) {
  std::vector<std::string> components = split_at(b_block, ';');
  expand_multipliers(components);
  std::vector<std::string> entries;
  for (const std::string& component : components) {
    for (std::string& piece : split_at(component, ',')) {
      if (!piece.empty()) entries.push_back(std::move(piece));
    }
  }
  return entries;
}

std::string restrict_attempt_id(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (!id_character(c)) c = '_';
  }
  if (out.size() > kMaxIdInName) out.resize(kMaxIdInName);
  return out;
}

bool is_work_file_name(std::string_view name) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const char* suffix : {".txt", ".log", ".prb"}) {
    if (name.size() > 4 && name.substr(name.size() - 4) == suffix) {
      name.remove_suffix(4);
      break;
    }
  }
  // "yy-mm-dd-hh-nn-ss", the restricted identifier, "-" and 1 to 3 digits.
  constexpr std::size_t kStamp = 17;
  if (name.size() < kStamp + 2) return false;
  for (std::size_t i = 0; i < kStamp; ++i) {
    if (i % 3 == 2 ? name[i] != '-' : !digit(name[i])) return false;
  }
  const std::size_t dash = name.rfind('-');
  if (dash < kStamp || name.size() - dash - 1 < 1 || name.size() - dash - 1 > 3) return false;
  for (std::size_t i = dash + 1; i < name.size(); ++i) {
    if (!digit(name[i])) return false;
  }
  // Any length: files of older versions may hold longer identifiers.
  for (const char c : name.substr(kStamp, dash - kStamp)) {
    if (!id_character(c)) return false;
  }
  return true;
}

int remove_stale_work_files(const fs::path& workdir, std::chrono::seconds older_than) {
  int removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(workdir / kWorkFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code e;
    if (!entry.is_regular_file(e) || !is_work_file_name(entry.path().filename().string())) {
      continue;
    }
    const auto written = entry.last_write_time(e);
    if (e || now - written < older_than) continue;
    if (fs::remove(entry.path(), e)) ++removed;
  }
  return removed;
}

std::vector<std::string> inchi_arguments(const fs::path& workdir, const std::string& work_file) {
  const fs::path local = workdir / kLocalProgram;
  std::error_code ec;
  const std::string program = fs::is_regular_file(local, ec) ? local.string() : kSystemProgram;
  return {program, work_file, "-Tabbed", "-NoLabels", "-AuxNone", "-SUU"};
}

record_output ADD_STEREOUNC(StringList& MOL, std::string_view ID) {
  return ADD_STEREOUNC(MOL, ID, fs::current_path());
}

record_output ADD_STEREOUNC(StringList& MOL, std::string_view ID, const fs::path& workdir,
                            std::chrono::milliseconds deadline) {
  const std::unique_ptr<WorkFiles> files =
      create_work_file(workdir / kWorkFolder, restrict_attempt_id(ID), MOL.text());
  run_program(inchi_arguments(workdir, files->base().string()), workdir, deadline,
              files->group());
  StereoLayers layers = cut_stereo_layers(read_first_output_line(*files));
  swap_stereo_signs(layers);

  record_output result;
  if (!layers.B_BLOCK.empty()) {
    MOL.add("> <Stereo_E_Z>");
    MOL.add(layers.B_BLOCK);
    result.BOND_STEREO = bond_stereo_entries(layers.B_BLOCK);
  }
  if (!layers.T_BLOCK.empty()) {
    MOL.add("> <Stereo_S_R>");
    for (const std::string& entry : layers.T_BLOCK) MOL.add(entry);
    result.ATOM_STEREO = std::move(layers.T_BLOCK);
  }
  return result;
}

}  // namespace brisendal
