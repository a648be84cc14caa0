/*
 * Turns the command line into StartOptions and carries out the process-wide start-up steps:
 * allocator limits, signal and subreaper setup, removal of stale work files, and keeping the
 * arguments for later reads. The kept arguments live in one function-local static.
 * keep_command_line replaces it and command_line_arguments returns it, so the replacement has to
 * come before any reader.
 */
#include "service/startup.h"

#include <signal.h>
#include <sys/prctl.h>

#include <cstdint>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <filesystem>

#include "common/convert.h"
#include "grading/stereo_inchi.h"

namespace brisendal {
namespace {

constexpr const char* kTokenOption = "--JWTNEEDED";

std::vector<std::string>& kept_arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

StartOptions read_start_arguments(const std::vector<std::string>& arguments) {
  StartOptions o;
  o.SUBSTRPORT = "--Port=";
  for (const std::string& argument : arguments) {
    if (argument == kTokenOption) {
      o.console_lines.emplace_back("JWT Being used");
      o.TEXTJWT = "Yes";
    }
    // This is a substring match, not a prefix test. For example "x--Port=80" also matches, leaves
    // PORTNB as "x80", fails to parse and falls back to 9090. A later match overwrites PORTNB, so
    // the last one wins.
    const std::size_t at = argument.find(o.SUBSTRPORT);
    if (at != std::string::npos) {
      o.TEXTPORT = "Yes";
      o.PORTNB = argument;
      o.PORTNB.erase(at, o.SUBSTRPORT.size());
      o.console_lines.push_back("Port used: " + o.PORTNB);
    }
  }
  if (o.TEXTJWT != "Yes") {
    o.console_lines.emplace_back(
        "JWT not used. If you want to use JWT security, please use \"Brisendal --JWTNEEDED\".");
  }
  if (o.TEXTPORT != "Yes") {
    o.console_lines.emplace_back(
        "Default port used. If you want to parameter the port, please use \"--Port=\".");
  }
  // An empty PORTNB (no option given) and out-of-range text both give the default; "--Port=70000"
  // parses but exceeds 65535.
  const auto port = try_parse_int<std::int32_t>(o.PORTNB);
  o.port = (port && *port >= 0 && *port <= 65535) ? *port : kDefaultPort;
  return o;
}

void tune_allocator() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

std::string ready_line(int bound_port) {
  return "API is ready at http://localhost:" + format_int(bound_port) + "/";
}

bool token_check_requested(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == kTokenOption) return true;
  }
  return false;
}

void keep_command_line(std::vector<std::string> arguments) {
  kept_arguments() = std::move(arguments);
}

const std::vector<std::string>& command_line_arguments() { return kept_arguments(); }

bool prepare_service_process() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Both calls are made even when the first fails, and the result is true only if both succeed.
  const bool ignored = ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
  const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  return ignored && subreaper;
}

void clean_work_folder() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return;
  remove_stale_work_files(here, std::chrono::seconds(60));
}

}  // namespace brisendal
