// The grading route in process: a scratch working directory per test, the
// real Indigo and InChI, the shipped scheme file or none.

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json_writer.h"
#include "fragment/scheme.h"
#include "grading/grading.h"
#include "grading/grading_requests.h"
#include "json/json_document.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;

using testing::reaction;
using testing::read_file;
using Request = testing::GradingRequest;

// A reaction as the platform sends it: a JSON string whose line breaks are \n.
std::string json_reaction(const std::string& rxn) { return json_quoted(rxn); }

Request req(std::string student, std::vector<std::string> corrections, std::string scaffold) {
  Request r;
  r.student = std::move(student);
  r.corrections = std::move(corrections);
  r.scaffold = std::move(scaffold);
  return r;
}

class Grading : public testing::GradingInWorkdir {
 protected:
  // The grade of the answer, as written.
  static std::string grade_of(const GradingAnswer& a) {
    const JsonDocument doc = JsonDocument::parse(a.body);
    const JsonNode* g = doc.find("student/grade");
    return g ? g->value_text() : "(none)";
  }

  // How grading `body` failed: the error's class and message, and its status.
  struct Failure {
    std::string thrown = "(nothing)";
    int status = 0;
  };
  Failure failure_of(const std::string& body) {
    Failure f;
    try {
      grade(body);
    } catch (const Error& e) {
      f.thrown = e.class_name() + ": " + e.what();
      f.status = e.http_status();
    }
    return f;
  }
};

TEST_F(Grading, AnswerIdenticalToItsReferenceGradesOne) {
  for (const char* name : {"substitution", "addition", "oxidation", "diene_ee"}) {
    Request r = req(reaction(name), {reaction(name)}, "");
    const GradingAnswer a = grade(r.body());
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(grade_of(a), "1") << name;
  }
}

TEST_F(Grading, DifferentReactionGradesBelowOne) {
  Request r = req(reaction("substitution"), {reaction("oxidation")}, "");
  const std::string g = grade_of(grade(r.body()));
  EXPECT_NE(g, "1");
  EXPECT_EQ(g.rfind("0.", 0), 0u) << g;  // shares the atom counts, not the changes
}

// The reaction with the map number (columns 61-63) of every atom line set to 0.
std::string without_maps(const std::string& rxn) {
  std::istringstream in(rxn);
  std::string out;
  int atom_lines_left = 0;
  int header_left = -1;  // lines of the molfile header still to pass, after "$MOL"
  for (std::string line; std::getline(in, line); out += line + "\n") {
    if (atom_lines_left > 0) {
      if (line.size() >= 63) line.replace(60, 3, "  0");
      --atom_lines_left;
    } else if (line == "$MOL") {
      header_left = 3;
    } else if (header_left > 0) {
      --header_left;
    } else if (header_left == 0) {
      atom_lines_left = std::stoi(line.substr(0, 3));
      header_left = -1;
    }
  }
  return out;
}

// The reaction with every atom of the element `from` drawn as `to` (the
// symbol field, columns 32-34).
std::string with_element(std::string rxn, const std::string& from, const std::string& to) {
  const auto field = [](std::string s) { return " " + s.append(3 - s.size(), ' '); };
  for (auto at = rxn.find(field(from)); at != std::string::npos; at = rxn.find(field(from), at + 4))
    rxn.replace(at, 4, field(to));
  return rxn;
}

// Iodomethane unchanged, its carbon mapped `c` and its iodine `i` on both sides.
std::string iodomethane_unchanged(int c, int i) {
  char atoms[160];
  std::snprintf(atoms, sizeof atoms,
                "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0%3d  0  0\n"
                "    2.1000    0.0000    0.0000 I   0  0  0  0  0  0  0  0  0%3d  0  0\n",
                c, i);
  return testing::unchanged("\n  brisendal\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n" +
                            std::string(atoms) + "  1  2  1  0  0  0  0\nM  END\n");
}

// A product atom that pairs with a reactant atom whose mass is 100 or more
// apart (unmapped atoms all pair with the other side's last unmapped atom;
// one map number may stand on two atoms) gives an isotope change of five
// characters, such as "i-114". The CGR writer refused it with EMolfileWrite
// "S-group value ... does not fit in 4 columns" where a grade was due.
TEST_F(Grading, HeavyAtomPairedWithALightOneIsGradedNotRefused) {
  const std::string substitution = reaction("substitution");
  const std::string iodide = with_element(substitution, "Br", "I");
  ASSERT_NE(iodide, substitution);
  const struct {
    const char* name;
    std::string student;
    std::string correction;
    const char* grade;
  } cases[] = {
      {"the bromide example, the student's maps set to 0", without_maps(substitution),
       substitution, "0.111111111111111"},
      {"the iodide example, the student's maps set to 0", without_maps(iodide), iodide,
       "0.111111111111111"},
      {"iodomethane unmapped against itself", iodomethane_unchanged(0, 0),
       iodomethane_unchanged(0, 0), "1"},
      {"iodomethane with map 1 on both atoms against itself", iodomethane_unchanged(1, 1),
       iodomethane_unchanged(1, 1), "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(req(c.student, {c.correction}, "")), c.grade) << c.name;
  }
}

TEST_F(Grading, FirstBestCorrectionWinsAndItIsTheStereoReference) {
  // Corrections 1 and 2 are equally good (both identical to the answer, one
  // E,E and one E,Z); the stereo reference is the first, so the grade is 1.
  Request r = req(reaction("diene_ee"), {reaction("diene_ee"), reaction("diene_ez")}, "");
  r.stereo = "1";
  EXPECT_EQ(grade_of(grade(r.body())), "1");
  Request swapped = req(reaction("diene_ee"), {reaction("diene_ez"), reaction("diene_ee")}, "");
  swapped.stereo = "1";
  EXPECT_EQ(grade_of(grade(swapped.body())), "0.5");
}

TEST_F(Grading, NoCorrectionAndNoScaffoldGradesZero) {
  Request r = req(reaction("substitution"), {}, "");
  EXPECT_EQ(grade_of(grade(r.body())), "0");
}

TEST_F(Grading, ScaffoldWithoutCorrectionGradesZero) {
  Request r = req(reaction("substitution"), {}, reaction("oxidation"));
  EXPECT_EQ(grade_of(grade(r.body())), "0");
}

TEST_F(Grading, ScaffoldIsComparedWithTheBestCorrection) {
  // The best correction is the first (identical to the answer); the scaffold
  // shares nothing with it, so the grade stays 1 whatever the last correction is.
  Request r = req(reaction("substitution"),
            {reaction("substitution"), reaction("oxidation")},
            reaction("oxidation"));
  EXPECT_EQ(grade_of(grade(r.body())), "1");
}

TEST_F(Grading, ScaffoldEqualToTheBestCorrectionFailsClearly) {
  Request r = req(reaction("substitution"), {reaction("substitution")}, reaction("substitution"));
  EXPECT_THROW(grade(r.body()), MathError);
}

TEST_F(Grading, StereoOptionValues) {
  // E,Z against E,E: one of the two bond descriptors matches.
  struct Case {
    const char* opt;
    const char* grade;
  } cases[] = {{"\"1\"", "0.5"}, {"1", "0.5"}, {"\"0\"", "1"}, {"0", "1"}, {"\"yes\"", "1"}};
  for (const auto& c : cases) {
    Request r = req(reaction("diene_ez"), {reaction("diene_ee")}, "");
    r.stereo = c.opt;
    EXPECT_EQ(grade_of(grade(r.body())), c.grade) << c.opt;
  }
}

TEST_F(Grading, StereoOnWithGradeBelowOneGivesZero) {
  Request r = req(reaction("substitution"), {reaction("oxidation")}, "");
  r.stereo = "1";
  EXPECT_EQ(grade_of(grade(r.body())), "0");
}

TEST_F(Grading, StereoOnAndReferenceWithoutStereoKeepsOne) {
  Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  r.stereo = "1";
  r.id = "42";
  EXPECT_EQ(grade_of(grade(r.body())), "1");
  EXPECT_TRUE(fs::is_empty(dir_ / "temp_stock"));
}

// N-alkylation of an NH-heteroaromatic ring by a chiral 2-bromobutane, drawn
// in a Kekule form: the right answer (inversion) and its mirror image at the
// new stereocentre. Aromatized, the NH nitrogen of the reactant ring cannot
// be told from a pyridine-type one and the InChI program gives no result, so
// the stereo layers are read from each side in the Kekulé form the Indigo
// worker writes.
TEST_F(Grading, StereoNextToAnNHHeteroaromaticRingIsGradedNotRefused) {
  for (const std::string ring : {"indole", "imidazole", "pyrazole", "benzimidazole"}) {
    SCOPED_TRACE(ring);
    const std::string right = reaction(ring + "_alkylation");
    const std::string mirror = reaction(ring + "_alkylation_mirror");
    Request self = req(right, {right}, "");
    self.stereo = "1";
    EXPECT_EQ(outcome(self), "1");
    // Each side's layer has an entry per component, empty for the one
    // without a centre: the reactants' two agree, of the products' two the
    // alkylated ring's does not.
    Request mirrored = req(mirror, {right}, "");
    mirrored.stereo = "1";
    EXPECT_EQ(outcome(mirrored), "0.75");
    mirrored.stereo = "0";
    EXPECT_EQ(outcome(mirrored), "1");
  }
}

// The lone-pair atoms of a reaction as drawn are gone from what the InChI
// program reads.
TEST_F(Grading, StereoOfReactionsDrawnWithLonePairsGradesOne) {
  for (const std::string name : {"esterification", "alkene_bromination", "phenylethanol_acetylation"}) {
    const std::string drawn = read_file(fs::path(TESTDATADIR) / "stereo" / (name + "_lp.rxn"));
    Request r = req(drawn, {drawn}, "");
    r.stereo = "1";
    EXPECT_EQ(grade_of(grade(r.body())), "1") << name;
  }
}

// An indole drawn with aromatic bonds and no hydrogen count on its NH was
// given to the InChI program as drawn, which cannot place the NH: with the
// stereo option on, the answer failed with EInChIError "The InChI program
// gave no result for <work file> (empty output)". Its Kekulé form from the
// Indigo worker is read instead.
TEST_F(Grading, IndoleDrawnWithAromaticBondsNoLongerFailsInTheInchiProgram) {
  const std::string drawn = reaction("indole_alkylation_aromatic");
  Request r = req(drawn, {drawn}, "");
  r.stereo = "1";
  r.id = "\"aromatic-1\"";
  EXPECT_EQ(outcome(r), "1");
  r.stereo = "0";
  EXPECT_EQ(outcome(r), "1");
}

// The substitution of the fixtures with V3000 molecule blocks under a V2000
// reaction header, as some drawing tools write it.
constexpr const char* kSubstitutionInV3000Blocks = R"RXN($RXN

      brisendal

  2  2
$MOL

  brisendal

  0  0  0     0  0            999 V3000
M  V30 BEGIN CTAB
M  V30 COUNTS 2 1 0 0 0
M  V30 BEGIN ATOM
M  V30 1 C 0 0 0 1
M  V30 2 Br 1.5 0 0 2
M  V30 END ATOM
M  V30 BEGIN BOND
M  V30 1 1 1 2
M  V30 END BOND
M  V30 END CTAB
M  END
$MOL

  brisendal

  0  0  0     0  0            999 V3000
M  V30 BEGIN CTAB
M  V30 COUNTS 1 0 0 0 0
M  V30 BEGIN ATOM
M  V30 1 O 3 0 0 3 CHG=-1
M  V30 END ATOM
M  V30 END CTAB
M  END
$MOL

  brisendal

  0  0  0     0  0            999 V3000
M  V30 BEGIN CTAB
M  V30 COUNTS 2 1 0 0 0
M  V30 BEGIN ATOM
M  V30 1 C 0 0 0 1
M  V30 2 O 1.5 0 0 3
M  V30 END ATOM
M  V30 BEGIN BOND
M  V30 1 1 1 2
M  V30 END BOND
M  V30 END CTAB
M  END
$MOL

  brisendal

  0  0  0     0  0            999 V3000
M  V30 BEGIN CTAB
M  V30 COUNTS 1 0 0 0 0
M  V30 BEGIN ATOM
M  V30 1 Br 3 0 0 2 CHG=-1
M  V30 END ATOM
M  V30 END CTAB
M  END
)RXN";

// The molfile reader cannot read V3000 blocks, so the stereo layers of such a
// reaction come from the Indigo worker's V2000 text of it; read as drawn, its
// sides had no atoms and the InChI program gave no result.
TEST_F(Grading, ReactionInV3000BlocksKeepsItsStereoGrade) {
  Request r = req(kSubstitutionInV3000Blocks, {kSubstitutionInV3000Blocks}, "");
  r.stereo = "1";
  EXPECT_EQ(grade_of(grade(r.body())), "1");
  EXPECT_TRUE(fs::is_empty(dir_ / "temp_stock"));
}

TEST_F(Grading, NbmolAsAStringFails) {
  Request r = req(reaction("substitution"), {reaction("substitution"), reaction("substitution")}, "");
  r.nbmol = "\"2\"";
  EXPECT_THROW(grade(r.body()), ConvertError);
}

TEST_F(Grading, MissingMembersAndInvalidJsonFail) {
  EXPECT_THROW(grade("{\"student\": {\"mol\": \"x\"}"), JsonError);
  EXPECT_THROW(grade("\"just a string\""), JsonError);
  EXPECT_THROW(grade(std::string("\x01\xff\xfe garbage", 12)), JsonError);
  Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  std::string body = r.body();
  const std::string without_id = body.substr(0, body.find(",\n\"attemptid\"")) + "}";
  try {
    grade(without_id);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The request has no member \"attemptid/id\"");
  }
}

TEST_F(Grading, BadReactionTextsFailOneRequest) {
  std::string sub = reaction("substitution");
  std::string truncated = sub.substr(0, sub.size() / 2);
  std::string letter = sub;
  letter.replace(letter.find("  2  1  0"), 3, "  X");
  for (const std::string& bad : {truncated, letter}) {
    Request r = req(bad, {reaction("substitution")}, "");
    EXPECT_THROW(grade(r.body()), std::exception);
  }
  Request good = req(sub, {sub}, "");
  EXPECT_EQ(grade_of(grade(good.body())), "1");
}

TEST_F(Grading, GradeAlreadyPresentIsReplacedInPlace) {
  Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  std::string body = r.body();
  body.replace(body.find("{\"mol\""), 1, "{\"grade\": 0.25, ");
  const GradingAnswer a = grade(body);
  const JsonDocument doc = JsonDocument::parse(a.body);
  const JsonNode* student = doc.find("student");
  ASSERT_EQ(student->children().size(), 2u);
  EXPECT_EQ(student->children()[0].name(), "grade");
  EXPECT_EQ(student->children()[0].value_text(), "1");
}

// A wrong answer whose "student" object already holds grades of its own,
// one written with an escape: a reader that keeps the last of duplicate
// names must read the computed grade, and only one grade is left.
TEST_F(Grading, PlantedGradeMembersCannotOverrideTheComputedGrade) {
  Request r = req(reaction("substitution"), {reaction("oxidation")}, "");
  const std::string computed = grade_of(grade(r.body()));
  ASSERT_NE(computed, "1");
  std::string body = r.body();
  body.replace(body.find("{\"mol\""), 1,
               "{\"grade\": 7, \"gr\\u0061de\": 1, \"name\": \"x\", ");
  body.replace(body.find("}", body.find("\"mol\"")), 1, ", \"\\u0067rade\": \"1\"}");
  const GradingAnswer a = grade(body);
  ASSERT_EQ(a.status, 200);
  const JsonDocument doc = JsonDocument::parse(a.body);
  std::vector<std::string> names;
  const JsonNode* last_wins = nullptr;
  for (const JsonNode& m : doc.find("student")->children()) {
    names.push_back(m.name());
    if (m.name() == "grade") last_wins = &m;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"grade", "name", "mol"}));
  ASSERT_NE(last_wins, nullptr);
  EXPECT_EQ(last_wins->value_text(), computed);
  // The rest is as the plain request's answer has it.
  const JsonDocument plain = JsonDocument::parse(grade(r.body()).body);
  EXPECT_EQ(doc.find("student/mol")->value_text(), plain.find("student/mol")->value_text());
  EXPECT_EQ(doc.find("student/name")->value_text(), "\"x\"");
  std::vector<std::string> rest, plain_rest;
  for (const JsonNode& m : doc.root().children()) {
    if (m.name() != "student") rest.push_back(m.name() + ": " + m.value_text());
  }
  for (const JsonNode& m : plain.root().children()) {
    if (m.name() != "student") plain_rest.push_back(m.name() + ": " + m.value_text());
  }
  EXPECT_EQ(rest, plain_rest);
}

// The request document is read at most 64 levels deep, the root counted; a
// deeper one is refused by its depth, and one whose answer would be longer
// than twice the request plus 1 MiB by the answer's size.
TEST_F(Grading, RequestDepthAndAnswerSizeAreBounded) {
  const Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  auto with_member = [&](int levels, int zeros) {
    std::string member = "\"extra\": " + std::string(static_cast<std::size_t>(levels), '[');
    for (int i = 0; i < zeros; ++i) member += i ? ",0" : "0";
    member += std::string(static_cast<std::size_t>(levels), ']') + ",";
    std::string body = r.body();
    return body.insert(1, member);
  };
  const GradingAnswer deepest = grade(with_member(63, 3));
  EXPECT_EQ(deepest.status, 200);
  const JsonDocument answer = JsonDocument::parse(deepest.body);
  EXPECT_EQ(answer.find("student/grade")->value_text(), "1");
  // The innermost zeros, on lines of 64 TABs.
  EXPECT_NE(deepest.body.find("\n" + std::string(64, '\t') + "0,\n"), std::string::npos);
  EXPECT_THROW(grade(with_member(64, 3)), JsonDepthError);
  // 200,000 zeros 63 levels down take 0.4 MB of request and 13 MB of answer.
  EXPECT_THROW(grade(with_member(63, 200000)), JsonSizeError);
  // Within the bound: the same zeros one level down.
  const std::string flat = with_member(1, 200000);
  const GradingAnswer wide = grade(flat);
  EXPECT_EQ(wide.status, 200);
  EXPECT_LE(wide.body.size(), 2 * flat.size() + (std::size_t{1} << 20));
}

TEST_F(Grading, AnswerKeepsEveryTokenOfTheRequest) {
  const std::string rxn = json_reaction(reaction("substitution"));
  const std::string body = "{\"student\":{\"mol\":" + rxn +
                           ",\"name\":\"Ren\\u00e9e\"},\"corectopt\":{\"nbmol\":1},"
                           "\"correction\":{\"mol_1\":" + rxn +
                           "},\"scaffold\":{\"scaffold\":\"\"},\"stereoopt\":{\"opt\":\"0\"},"
                           "\"attemptid\":{\"id\":\"a\\/b\"},\"extra\":[1.50,1E2,{},[]]}";
  const std::string expected = "{\n\t\"student\": {\n\t\t\"mol\": " + rxn +
                               ",\n\t\t\"name\": \"Ren\\u00e9e\",\n\t\t\"grade\": 1\n\t},\n"
                               "\t\"corectopt\": {\n\t\t\"nbmol\": 1\n\t},\n"
                               "\t\"correction\": {\n\t\t\"mol_1\": " + rxn + "\n\t},\n"
                               "\t\"scaffold\": {\n\t\t\"scaffold\": \"\"\n\t},\n"
                               "\t\"stereoopt\": {\n\t\t\"opt\": \"0\"\n\t},\n"
                               "\t\"attemptid\": {\n\t\t\"id\": \"a\\/b\"\n\t},\n"
                               "\t\"extra\": [\n\t\t1.50,\n\t\t1E2,\n\t\t{ },\n\t\t[ ]\n\t]\n}";
  EXPECT_EQ(grade(body).body, expected);
}

TEST_F(Grading, CommaDecimalLocaleStillWritesAFullStop) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  Request r = req(reaction("diene_ez"), {reaction("diene_ee")}, "");
  r.stereo = "1";
  EXPECT_EQ(grade_of(grade(r.body())), "0.5");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(Grading, NoSchemeFileUsesTheBuiltInScheme) {
  fs::remove(dir_ / kSchemeFileName);
  Request same = req(reaction("substitution"), {reaction("substitution")}, "");
  EXPECT_EQ(grade_of(grade(same.body())), "1");
  Request other = req(reaction("substitution"), {reaction("addition")}, "");
  EXPECT_NE(grade_of(grade(other.body())), "1");
}

TEST_F(Grading, MalformedSchemeFileGradesAsAMissingOne) {
  Request other = req(reaction("substitution"), {reaction("addition")}, "");
  fs::remove(dir_ / kSchemeFileName);
  const std::string without = grade_of(grade(other.body()));
  std::ofstream(dir_ / kSchemeFileName) << "<Fragmentations><Header>x</Header>";
  EXPECT_EQ(grade_of(grade(other.body())), without);
}

// The lowest descriptor number free: with the soft limit there, no file can
// be opened.
rlim_t lowest_free_descriptor() {
  const int fd = ::dup(0);
  ::close(fd);
  return static_cast<rlim_t>(fd);
}

// A descriptor limit too low to open the scheme file was taken for a missing
// file: the built-in scheme graded the request, silently, with another grade.
TEST_F(Grading, SchemeFileThatExistsButCannotBeOpenedFailsTheRequest) {
  struct Case {
    const char* name;
    const char* reason;  // in the error message and the console line
  };
  const Case cases[] = {
      {"no descriptor left", "Too many open files"},
      {"a directory in its place", "Is a directory"},
      {"a FIFO in its place", "not a regular file"},
  };
  const Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  const fs::path scheme = dir_ / kSchemeFileName;
  for (const Case& c : cases) {
    const std::string name = c.name;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors of their own.
    if (name == "no descriptor left") continue;
#endif
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (name == "a directory in its place") {
      fs::remove(scheme);
      fs::create_directory(scheme);
    } else if (name == "a FIFO in its place") {
      fs::remove_all(scheme);
      ASSERT_EQ(::mkfifo(scheme.c_str(), 0600), 0);
    }
    ::testing::internal::CaptureStdout();
    if (name == "no descriptor left") {
      rlimit low = saved;
      low.rlim_cur = lowest_free_descriptor();
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    }
    const auto [thrown, status] = failure_of(r.body());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 503) << c.name << ": " << thrown;
    EXPECT_EQ(thrown.rfind("EInOutError: Cannot ", 0), 0u) << c.name << ": " << thrown;
    EXPECT_NE(thrown.find(c.reason), std::string::npos) << c.name << ": " << thrown;
    EXPECT_NE(out.find("File error. Elaboration: Cannot "), std::string::npos) << c.name << ": " << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.name << ": " << out;
    fs::remove_all(scheme);
    testing::copy_shipped_scheme(dir_);
  }
  EXPECT_EQ(grade_of(grade(r.body())), "1");
}

// An allocation that failed while the scheme file was parsed was taken for a
// malformed file, and the built-in scheme graded the request.
TEST_F(Grading, SchemeParserOutOfMemoryFailsTheRequestRatherThanGradingByTheBuiltInScheme) {
  const Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  const pugi::allocation_function allocate = pugi::get_memory_allocation_function();
  const pugi::deallocation_function deallocate = pugi::get_memory_deallocation_function();
  pugi::set_memory_management_functions([](std::size_t) -> void* { return nullptr; }, deallocate);
  ::testing::internal::CaptureStdout();
  const auto [thrown, status] = failure_of(r.body());
  pugi::set_memory_management_functions(allocate, deallocate);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 503) << thrown;
  EXPECT_EQ(thrown.rfind("EOutOfMemory: ", 0), 0u) << thrown;
  EXPECT_NE(out.find("ran out of memory while reading the scheme file"), std::string::npos) << out;
  EXPECT_EQ(grade_of(grade(r.body())), "1");
}

TEST_F(Grading, TokenCheckWithoutKeyRefusesAndLogs) {
  settings_.token_check = true;
  { std::ofstream(dir_ / kRefusalLogName); }
  Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  for (bool empty_key_file : {false, true}) {
    if (empty_key_file) std::ofstream(dir_ / kKeyFileName) << "";
    const GradingAnswer a = grade(r.body(), "Bearer abc.def.ghi");
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body.rfind("{ \"success\" : \"False\", \"reason\" : \"You're not authorized to enter. ", 0), 0u)
        << a.body;
    EXPECT_NE(a.body.find(" . Trying to connect from this ip: 127.0.0.1\" }"), std::string::npos);
  }
  const std::string log = read_file(dir_ / kRefusalLogName);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_EQ(log.rfind("You're not authorized to enter. ", 0), 0u);
}

TEST_F(Grading, RefusalWithoutLogFileIsStillAnswered) {
  settings_.token_check = true;
  Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  ::testing::internal::CaptureStdout();
  const GradingAnswer a = grade(r.body(), "");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(out.rfind("File error. Elaboration: ", 0), 0u) << out;
  EXPECT_FALSE(fs::exists(dir_ / kRefusalLogName));
}

// A file-size limit below the log's size killed the service with SIGXFSZ
// (which the service ignores); the failed write now gives a console line,
// and a FIFO in the log's place is refused rather than waited on.
TEST_F(Grading, RefusalLogThatCannotBeWrittenGivesAConsoleLine) {
  settings_.token_check = true;
  const fs::path log = dir_ / kRefusalLogName;
  const Request r = req(reaction("substitution"), {reaction("substitution")}, "");
  struct Case {
    const char* name;
    const char* console;
  };
  const Case cases[] = {
      {"a file-size limit below its size", "Cannot write to \"" },
      {"a FIFO in its place", "Cannot open file \""},
  };
  const auto saved_handler = ::signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    const std::string name = c.name;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    fs::remove_all(log);
    if (name == "a FIFO in its place") {
      ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    } else {
      std::ofstream(log) << std::string(4000, 'x') << "\r\n";
    }
    ::testing::internal::CaptureStdout();
    if (name == "a file-size limit below its size") {
      rlimit low = saved;
      low.rlim_cur = 3000;  // above what the captured console gets
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    }
    const GradingAnswer a = grade(r.body(), "Bearer abc.def.ghi");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.status, 401) << c.name;
    EXPECT_EQ(out.rfind(std::string("File error. Elaboration: ") + c.console + log.string(), 0), 0u)
        << c.name << ": " << out;
    if (name == "a file-size limit below its size") {
      EXPECT_EQ(fs::file_size(log), 4002u);
    }
  }
  ::signal(SIGXFSZ, saved_handler);
}

TEST(ReactionText, OnlyBackslashNIsALineBreak) {
  EXPECT_EQ(reaction_text("\"a\\nb\\Nc\""), (StringList{"a", "b", "c"}));
  EXPECT_EQ(reaction_text("\"a\\r\\nb\""), (StringList{"a\\r", "b"}));
  EXPECT_EQ(reaction_text("\"a\\tb\\\"c\""), (StringList{"a\\tb\\\"c"}));
  EXPECT_EQ(reaction_text("\"\""), StringList{});
}

}  // namespace
}  // namespace brisendal
