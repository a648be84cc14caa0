#pragma once

// The grading route "/veskacgr": one call grades one answer.
//
// The request document holds the student's reaction ("student/mol"), the
// number of corrections ("corectopt/nbmol"), the corrections
// ("correction/mol_1" ...), the scaffold ("scaffold/scaffold", "" for none),
// the stereo option ("stereoopt/opt") and the attempt id ("attemptid/id").
// The answer is the same document with "grade" set in "student".
//
// `grade_request` does the whole work on plain values, so that it can be run
// in process; `VESKA_CGR` (service/route_table.h) is the route handler around it.

#include <chrono>
#include <filesystem>
#include <string>

#include "common/string_list.h"

namespace brisendal {

class TFragment;

// The file names the route reads and appends to, in its working directory.
inline constexpr const char* kSchemeFileName = "t0t3l2u4FCUR.xml";
inline constexpr const char* kKeyFileName = "JWTKEY.txt";
inline constexpr const char* kRefusalLogName = "errors_log.txt";

// The work one grading request may take; past it the request fails with
// EWorkBudgetExceeded (status 503).
inline constexpr std::chrono::seconds kGradingWorkBudget{30};

struct GradingCall {
  std::string authorization;  // the Authorization header, "" when absent
  std::string method;         // the request method
  std::string remote_addr;    // the caller's address
  std::string body;           // the request document
};

struct GradingSettings {
  bool token_check = false;           // "--JWTNEEDED" on the command line
  std::filesystem::path workdir;      // where the scheme, key, log and work folder live ("" = current)
  std::chrono::steady_clock::duration work_budget = kGradingWorkBudget;
  // When the budget began: the request's last byte, so that its wait for a
  // handler thread is spent too. The epoch (the default): when grading starts.
  std::chrono::steady_clock::time_point work_start{};
};

struct GradingAnswer {
  int status = 200;
  std::string body;
};

// Grades one request. Every failure other than a refused token raises; a
// budget already spent raises EWorkBudgetExceeded before any work.
GradingAnswer grade_request(const GradingCall& call, const GradingSettings& settings);

// The reaction text of a member's value text: the enclosing quotes removed,
// every backslash followed by "n" or "N" made a line break, nothing else
// decoded; split into lines.
StringList reaction_text(const std::string& value_text);

// Adds one generator per entry of the scheme file to the driver; when the
// file is missing or malformed, the built-in entries (atom-and-bond
// sequences over shortest paths of 2 to 6 atoms, then atom counts) are added
// after the generators made before the failure. A file that exists but
// cannot be opened or read raises ESchemeFileUnreadable (status 503) after a
// console line naming the error.
void load_scheme(TFragment& driver, const std::filesystem::path& scheme_file);

}  // namespace brisendal
