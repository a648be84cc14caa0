#pragma once

// Test helpers for grading requests: the fixture reactions, generated ones,
// one request-body builder with defaulted fields, the grade of an answer that
// came over loopback, and a scratch working directory with the scheme file
// for the route in process.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/json_writer.h"
#include "grading/grading.h"
#include "http/http_exchange.h"
#include "json/json_document.h"

namespace brisendal::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture reaction tests/data/grading/<name>.rxn.
inline std::string reaction(const std::string& name) {
  return read_file(std::filesystem::path(TESTDATADIR) / "grading" / (name + ".rxn"));
}

// The scheme file the service ships, copied into the working directory `dir`.
inline void copy_shipped_scheme(const std::filesystem::path& dir) {
  std::filesystem::copy_file(std::filesystem::path(BRISENDAL_SOURCEDIR) / "run" / kSchemeFileName,
                             dir / kSchemeFileName);
}

// A molfile of `n` carbon atoms (atom i mapped i) with the given single bonds.
inline std::string molfile(int n, const std::vector<std::pair<int, int>>& bonds) {
  std::string m = "\n  hostile\n\n";
  char line[128];
  std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", n,
                static_cast<int>(bonds.size()));
  m += line;
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0%3d  0  0\n",
                  1.5 * i, 0.0, 0.0, i);
    m += line;
  }
  for (const auto& [a, b] : bonds) {
    std::snprintf(line, sizeof line, "%3d%3d  1  0  0  0  0\n", a, b);
    m += line;
  }
  return m + "M  END\n";
}

// An unchanged reaction of a random graph of 255 carbon atoms and 999 bonds
// drawn with `seed`. One structure of it takes far more than a tenth of a
// second of searches.
inline std::string dense_reaction(unsigned seed) {
  constexpr int kAtoms = 255;
  constexpr std::size_t kBonds = 999;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> atom(1, kAtoms);
  std::set<std::pair<int, int>> bonds;
  while (bonds.size() < kBonds) {
    const int a = atom(rng);
    const int b = atom(rng);
    if (a != b) bonds.insert({std::min(a, b), std::max(a, b)});
  }
  const std::string mol = molfile(kAtoms, {bonds.begin(), bonds.end()});
  return "$RXN\n\n  hostile\n\n  1  1\n$MOL\n" + mol + "$MOL\n" + mol;
}

// A grading request as the platform sends it. The reactions are texts (sent
// as JSON strings whose line breaks are \n); the other fields are JSON values
// as they are written.
struct GradingRequest {
  std::string student;
  std::vector<std::string> corrections;
  std::string scaffold;              // "": no scaffold
  std::string stereo = "\"0\"";      // stereoopt/opt
  std::string nbmol;                 // corectopt/nbmol; "": the number of corrections
  std::string id = "\"attempt-7\"";  // attemptid/id

  std::string body() const {
    std::string out = "{\"student\": {\"mol\": " + json_quoted(student) + "},\n";
    out += "\"corectopt\": {\"nbmol\": " +
           (nbmol.empty() ? std::to_string(corrections.size()) : nbmol) + "},\n";
    out += "\"correction\": {";
    for (std::size_t i = 0; i < corrections.size(); ++i) {
      if (i) out += ", ";
      out += "\"mol_" + std::to_string(i + 1) + "\": " + json_quoted(corrections[i]);
    }
    out += "},\n\"scaffold\": {\"scaffold\": " + json_quoted(scaffold) + "},\n";
    out += "\"stereoopt\": {\"opt\": " + stereo + "},\n";
    out += "\"attemptid\": {\"id\": " + id + "}}";
    return out;
  }
};

// The grade of an answer as written, "(none)" when it has none, or what
// came instead of a JSON document.
inline std::string grade_of(const RawAnswer& a) {
  const auto doc = JsonDocument::try_parse(a.body());
  if (!doc) return "(no document: " + a.text.substr(0, 300) + ")";
  const JsonNode* g = doc->find("student/grade");
  return g ? g->value_text() : "(none)";
}

// A reaction whose one reactant is its one product, both drawn as `molfile`
// (a V2000 block through its "M  END" line).
inline std::string unchanged(const std::string& molfile) {
  return "$RXN\n\n      brisendal\n\n  1  1\n$MOL\n" + molfile + "$MOL\n" + molfile;
}

// `text` with its first `from` replaced by `to`; a test failure when there is none.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << from << "\" in the text";
    return text;
  }
  return text.replace(at, from.size(), to);
}

// The grading route in process, in a scratch working directory of its own
// that holds the shipped scheme file and goes with everything in it at the end.
class GradingInWorkdir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brisendal-grading-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    copy_shipped_scheme(dir_);
    settings_.workdir = dir_;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  GradingAnswer grade(const std::string& body, const std::string& authorization = {},
                      const std::string& method = "POST") {
    return grade_request(GradingCall{authorization, method, "127.0.0.1", body}, settings_);
  }

  // The grade of the request as its answer writes it, or the class and
  // message of the error it failed with.
  std::string outcome(const GradingRequest& r) {
    try {
      const JsonDocument doc = JsonDocument::parse(grade(r.body()).body);
      const JsonNode* g = doc.find("student/grade");
      return g ? g->value_text() : "(none)";
    } catch (const Error& e) {
      return e.class_name() + ": " + e.what();
    }
  }

  std::filesystem::path dir_;
  GradingSettings settings_;
};

}  // namespace brisendal::testing
