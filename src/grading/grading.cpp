#include "grading/grading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "common/json_writer.h"
#include "common/work_budget.h"
#include "fragment/fragment_driver.h"
#include "fragment/scheme.h"
#include "grading/descriptor.h"
#include "grading/jwt.h"
#include "grading/reaction_conversions.h"
#include "grading/reaction_prep.h"
#include "grading/stereo_inchi.h"
#include "json/json_document.h"

namespace brisendal {
namespace {

// Appends of concurrent refusals to the log are serialised, one whole line each.
std::mutex& refusal_log_mutex() {
  static std::mutex m;
  return m;
}

std::filesystem::path in_workdir(const GradingSettings& settings, const char* name) {
  return settings.workdir.empty() ? std::filesystem::path(name) : settings.workdir / name;
}

// The first line of the key file without its line break; "" when the file is
// missing or unreadable.
std::string read_key(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  if (in.bad()) return {};
  const auto cut = line.find_first_of("\r\n");
  if (cut != std::string::npos) line.erase(cut);
  return line;
}

// One log line: a reason never carries a line break into the log.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Appends one whole line with one write of an append-mode descriptor: a
// write cut short (a file-size limit, a full disc) is reported like any other
// failure of the log, and never ends the service (SIGXFSZ is ignored).
void append_refusal(const std::filesystem::path& log, const std::string& reason) {
  const std::string line = one_line(reason) + "\r\n";
  std::lock_guard<std::mutex> lock(refusal_log_mutex());
  // The log must already exist: the route never creates it. The open never
  // blocks (a FIFO in its place is refused, not waited on).
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    console_line("File error. Elaboration: Cannot open file \"" + log.string() +
                 "\". The system cannot find the file specified");
    return;
  }
  if (fd < 0) {
    console_line("File error. Elaboration: Cannot open file \"" + log.string() +
                 "\" for appending: " + std::system_category().message(errno));
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    console_line("File error. Elaboration: Cannot open file \"" + log.string() +
                 "\". The system cannot find the file specified");
    return;
  }
  std::size_t done = 0;
  int err = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      err = n < 0 ? errno : EIO;
      break;
    }
  }
  ::close(fd);
  if (err != 0) {
    console_line("File error. Elaboration: Cannot write to \"" + log.string() +
                 "\": " + std::system_category().message(err));
  }
}

const JsonNode& required(const JsonDocument& doc, const std::string& path) {
  const JsonNode* node = doc.find(path);
  if (!node) throw Error("The request has no member \"" + path + "\"", "EGradingError");
  return *node;
}

std::string without_quotes(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '"') out += c;
  }
  return out;
}

// One structure: reaction text, lone pairs and aromatization, CGR, CGR
// molfile, fragments, descriptor vector (appended to `vectors`). `attempt`
// names the request in console lines.
void run_structure(TFragment& driver, LRSMFv2& vectors, const StringList& reaction,
                   std::string_view attempt) {
  check_work_budget_now();
  StringList cgr_lines;
  {
    const StringList aromatized = LP_AROMATIZE_REAC(reaction, attempt);
    auto cgr = RXN_TO_FRG(aromatized);
    cgr_lines = cgr->RETURNSDFTSTRINGLIST();
  }
  driver.FRGRESET();
  driver.MOLTOFRGLST(cgr_lines);
  vectors.ADD();
  LRDSC_CREATION(driver.GETFRGLST(), vectors.LAST());
}

// Counts the reference's descriptors (B) and those the answer (A) matches at
// the same position, ignoring letter case. Positions the answer lacks count as
// mismatches.
void count_stereo(const std::vector<std::string>& a, const std::vector<std::string>& b,
                  std::int32_t& matched, std::int32_t& total) {
  total += static_cast<std::int32_t>(b.size());
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (j < a.size() && iequals(a[j], b[j])) ++matched;
  }
}

}  // namespace

StringList reaction_text(const std::string& value_text) {
  std::string inner;
  if (value_text.size() >= 2) inner = value_text.substr(1, value_text.size() - 2);
  std::string text;
  text.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == 'n' || inner[i + 1] == 'N')) {
      text += "\r\n";
      ++i;
    } else {
      text += inner[i];
    }
  }
  return StringList::from_text(text);
}

void load_scheme(TFragment& driver, const std::filesystem::path& scheme_file) {
  try {
    TXMLFrg reader(scheme_file.string(), true);
    reader.READFRAGMENTATIONS();
    while (!reader.STOP()) {
      DefFrg entry;
      reader.READFRAGMENTATION(entry);
      driver.ADDTESSARON(entry);
      reader.NEXTFRAGMENTATION();
    }
  } catch (const ESchemeFileUnreadable& e) {
    // Not a missing or malformed scheme: no other scheme may stand in.
    console_line(std::string("File error. Elaboration: ") + e.what());
    throw;
  } catch (const std::bad_alloc&) {
    // Out of memory while the scheme is read: the machine's failure, and no
    // other scheme may stand in for the file's.
    console_line("The service ran out of memory while reading the scheme file; the request ends");
    throw Error("The service ran out of memory while reading the scheme file", "EOutOfMemory", 503);
  } catch (const std::exception&) {
    DefFrg a;
    INITDEFFRG(a);
    a.FRGTYPE = 3;
    a.LMIN = 2;
    a.LMAX = 6;
    a.MARKATOM = 0;
    a.DYNBND = 0;
    a.USEFORMALCHARGE = true;
    a.USERADICAL = true;
    driver.ADDTESSARON(a);
    DefFrg b;
    INITDEFFRG(b);
    b.FRGTYPE = 0;
    b.LMIN = 0;
    b.LMAX = 0;
    b.USEFORMALCHARGE = true;
    b.USERADICAL = true;
    driver.ADDTESSARON(b);
  }
}

GradingAnswer grade_request(const GradingCall& call, const GradingSettings& settings) {
  // Token check.
  if (settings.token_check) {
    const std::string key = read_key(in_workdir(settings, kKeyFileName));
    std::string reason;
    if (!JWTPARSE(call.authorization, key, call.method, reason)) {
      const std::string text = "You're not authorized to enter. " + reason +
                               " . Trying to connect from this ip: " + call.remote_addr;
      JsonObjectWriter refusal;
      refusal.add_string("success", "False");
      refusal.add_string("reason", text);
      append_refusal(in_workdir(settings, kRefusalLogName), text);
      return GradingAnswer{401, refusal.render()};
    }
  }

  const auto start = settings.work_start == std::chrono::steady_clock::time_point{}
                         ? std::chrono::steady_clock::now()
                         : settings.work_start;
  WorkBudgetGuard budget(start + settings.work_budget, settings.work_budget);
  check_work_budget_now();

  // Scheme.
  TFragment driver;
  load_scheme(driver, in_workdir(settings, kSchemeFileName));

  LRSMFv2 vectors;
  JsonDocument doc = JsonDocument::parse(call.body);
  // For console lines only; a missing member fails the request below, where
  // it is read.
  const JsonNode* attempt_node = doc.find("attemptid/id");
  const std::string attempt = attempt_node ? without_quotes(attempt_node->value_text()) : "";

  // Student, corrections, scaffold.
  const StringList student_rxn = reaction_text(required(doc, "student/mol").value_text());
  run_structure(driver, vectors, student_rxn, attempt);
  const std::int32_t NBCORRECTION = to_int32(required(doc, "corectopt/nbmol").value_text());
  for (std::int32_t i = 1; i <= NBCORRECTION; ++i) {
    run_structure(driver, vectors,
                  reaction_text(required(doc, "correction/mol_" + std::to_string(i)).value_text()),
                  attempt);
  }
  const StringList scaffold = reaction_text(required(doc, "scaffold/scaffold").value_text());
  const bool has_scaffold = !scaffold.empty();
  if (has_scaffold) run_structure(driver, vectors, scaffold, attempt);

  // Best correction: the first maximum wins.
  vectors.set_METRIC(2);
  double NOTEMAX = 0.0;
  std::int32_t MOLMAX = 1;
  for (std::int32_t i = 1; i <= NBCORRECTION; ++i) {
    const double sim = vectors.COMPAREELEMENTS(0, i);
    if (sim > NOTEMAX) {
      NOTEMAX = sim;
      MOLMAX = i;
    }
  }
  double NOTE = NOTEMAX;

  // Scaffold correction, relative to the best correction.
  if (has_scaffold) {
    if (NBCORRECTION < 1) {
      NOTE = 0.0;
    } else {
      const double NOTESCAFFOLD = vectors.COMPAREELEMENTS(NBCORRECTION + 1, MOLMAX);
      if (NOTESCAFFOLD == 1.0) {
        throw MathError(
            "The scaffold is as similar to the correction as a whole answer: the scaffold "
            "correction divides by zero");
      }
      NOTE = (NOTEMAX - NOTESCAFFOLD) / (1.0 - NOTESCAFFOLD);
      if (NOTE < 0) NOTE = 0.0;
    }
  }

  const std::string SSTEREO = without_quotes(required(doc, "stereoopt/opt").value_text());
  const std::string SUNIQUEID = without_quotes(required(doc, "attemptid/id").value_text());

  // Stereo factor.
  check_work_budget_now();
  if (SSTEREO == "1") {
    if (NOTE != 1.0) {
      NOTE = 0.0;
    } else {
      // Both reactions in the Kekulé form the Indigo worker writes, not
      // aromatized: the InChI program perceives aromaticity itself, and it
      // cannot read the aromatic bonds of a ring with a pyrrole-type NH,
      // which a molfile without hydrogen counts does not tell from a
      // pyridine-type nitrogen. Nor as drawn: the molfile reader takes a
      // bond's reacting-centre mark for part of its type, and cannot read
      // V3000 blocks; the worker writes neither.
      const StringList reference = LP_DEAROMATIZE_REAC(
          reaction_text(required(doc, "correction/mol_" + std::to_string(MOLMAX)).value_text()),
          SUNIQUEID);
      const StringList student = LP_DEAROMATIZE_REAC(student_rxn, SUNIQUEID);
      StringList ref_reacts, ref_prods, stu_reacts, stu_prods;
      RXN_TO_UNCGRAPHS(reference, ref_reacts, ref_prods);
      RXN_TO_UNCGRAPHS(student, stu_reacts, stu_prods);
      STRIP_LP(stu_reacts);
      STRIP_LP(ref_reacts);
      STRIP_LP(stu_prods);
      STRIP_LP(ref_prods);
      std::int32_t STEREO_COUNTER = 0;
      std::int32_t MAX_STEREO = 0;
      const std::filesystem::path workdir =
          settings.workdir.empty() ? std::filesystem::current_path() : settings.workdir;
      for (auto side : {std::pair<StringList*, StringList*>{&stu_reacts, &ref_reacts},
                        std::pair<StringList*, StringList*>{&stu_prods, &ref_prods}}) {
        check_work_budget_now();
        const record_output a = ADD_STEREOUNC(*side.first, SUNIQUEID, workdir);
        const record_output b = ADD_STEREOUNC(*side.second, SUNIQUEID, workdir);
        count_stereo(a.BOND_STEREO, b.BOND_STEREO, STEREO_COUNTER, MAX_STEREO);
        count_stereo(a.ATOM_STEREO, b.ATOM_STEREO, STEREO_COUNTER, MAX_STEREO);
      }
      if (MAX_STEREO >= 1) {
        NOTE = static_cast<double>(STEREO_COUNTER) / static_cast<double>(MAX_STEREO) * NOTE;
      }
    }
  }

  if (std::isnan(NOTE)) NOTE = 0.0;

  JsonNode* student = doc.find("student");
  student->set_single_number_member("grade", NOTE);
  return GradingAnswer{200, doc.render()};
}

}  // namespace brisendal
