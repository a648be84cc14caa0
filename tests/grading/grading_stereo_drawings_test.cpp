// The stereo factor on reactions as drawing tools save them: bonds with a
// reacting-centre mark, and NH-heteroaromatic rings drawn with aromatic bonds
// (with or without the editor's hydrogen S-group on the NH). Each drawing is
// graded, stereo on, against the same chemistry drawn without the feature:
// the InChI program reads the Kekulé form the Indigo worker writes, which
// has neither.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/convert.h"
#include "grading/grading_requests.h"

namespace brisendal {
namespace {

using testing::reaction;
using Request = testing::GradingRequest;

// The smallest reaction with a mark: methanol's C-O to formaldehyde's C=O,
// the double bond marked 4 (made or broken) in its reacting-centre field
// (columns 19-21).
constexpr const char* kMarkedOxidation = R"RXN($RXN



  1  1
$MOL



  2  1  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  2  0  0
  1  2  1  0
M  END
$MOL



  2  1  0  0  0  0  0  0  0  0999 V2000
    5.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    6.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  2  0  0
  1  2  2  0  0  0  4
M  END
)RXN";

// 2-Bromobutane (the bromine wedged) and hydroxide to butan-2-ol and
// bromide, with inversion: the oxygen hashed (`oxygen_stereo` 6), or wedged
// (1) for the mirror image at the centre. `mark` is written in the
// reacting-centre field of the broken C-Br and of the made C-O bond (0: no
// mark).
std::string substitution_at_a_stereocentre(int mark, int oxygen_stereo = 6) {
  const auto block = [](const char* counts, const std::string& atoms, const std::string& bonds) {
    return "$MOL\n\n  test\n\n" + std::string(counts) + "  0  0  0  0  0  0  0  0999 V2000\n" +
           atoms + bonds + "M  END\n";
  };
  const auto bond = [](int first, int second, int stereo, int centre) {
    return format_int(first, 3) + format_int(second, 3) + "  1" + format_int(stereo, 3) + "  0  0" +
           format_int(centre, 3) + "\n";
  };
  const std::string butyl =
      "   -1.3000   -0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0\n"
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0\n"
      "    1.3000   -0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  3  0  0\n"
      "    2.6000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  4  0  0\n";
  const std::string bromine =
      "    0.0000    1.5000    0.0000 Br  0  0  0  0  0  0  0  0  0  5  0  0\n";
  const std::string oxygen =
      "    0.0000    1.5000    0.0000 O   0  0  0  0  0  0  0  0  0  6  0  0\n";
  const std::string hydroxide =
      "    4.0000    1.5000    0.0000 O   0  5  0  0  0  0  0  0  0  6  0  0\n";
  const std::string bromide =
      "    4.0000    1.5000    0.0000 Br  0  5  0  0  0  0  0  0  0  5  0  0\n";
  const std::string chain = bond(2, 1, 0, 0) + bond(2, 3, 0, 0) + bond(3, 4, 0, 0);
  return "$RXN\n\n  test\n\n  2  2\n" +
         block("  5  4", butyl + bromine, chain + bond(2, 5, 1, mark)) +
         block("  1  0", hydroxide, "") +
         block("  5  4", butyl + oxygen, chain + bond(2, 5, oxygen_stereo, mark)) +
         block("  1  0", bromide, "");
}

class StereoDrawings : public testing::GradingInWorkdir {
 protected:
  // The grade of the student's reaction against the one correction, or the
  // class and message of the error it raised.
  std::string outcome(const std::string& student, const std::string& correction,
                      const char* stereo = "1") {
    Request r;
    r.student = student;
    r.corrections = {correction};
    r.stereo = stereo;
    r.id = "\"drawings-1\"";
    return GradingInWorkdir::outcome(r);
  }

  struct Case {
    std::string name;
    std::string student;
    std::string correction;
    const char* grade;  // with the stereo factor on; with it off, each grades 1
  };

  void expect_grades(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(outcome(c.student, c.correction), c.grade);
      EXPECT_EQ(outcome(c.student, c.correction, "0"), "1");
    }
  }
};

// The molfile reader takes a bond's type and its reacting-centre mark
// together for a bond code of the CGR: the union graph read as drawn gave
// the InChI program a bond of type 15 and the request failed with
// EInChIError. Marks as an automapper writes them and as ISIS- and
// ChemDraw-style files mark made, broken and changed bonds, in the student's
// reaction or in the correction.
TEST_F(StereoDrawings, ReactingCentreMarksNoLongerFailInTheInchiProgram) {
  const std::string oxidation =
      testing::replaced(kMarkedOxidation, "  1  2  2  0  0  0  4\n", "  1  2  2  0\n");
  std::vector<Case> cases = {
      {"oxidation, marked answer", kMarkedOxidation, oxidation, "1"},
      {"oxidation, marked correction", oxidation, kMarkedOxidation, "1"},
  };
  const std::string plain = substitution_at_a_stereocentre(0);
  for (const int mark : {1, -1, 4, 8, 12}) {
    const std::string marked = substitution_at_a_stereocentre(mark);
    cases.push_back({"mark " + format_int(mark) + " in the answer", marked, plain, "1"});
    cases.push_back({"mark " + format_int(mark) + " in the correction", plain, marked, "1"});
  }
  // The mirror image: each side's layer has an entry per component, empty
  // for the one without a centre; the reactants' two agree, of the products'
  // two the butan-2-ol's does not.
  cases.push_back(
      {"mark 4 on the mirror image", substitution_at_a_stereocentre(4, 1), plain, "0.75"});
  expect_grades(cases);
}

// A molecule editor saves aromatic rings with aromatic bonds (type 4), the
// hydrogen of an aromatic NH at most in a data S-group (MRV_IMPLICIT_H) that
// the InChI program does not read: it could not place the NH and the
// request failed with EInChIError. Against the Kekulé drawing of the same
// N-alkylation by 2-bromobutane, and against its mirror image at the new
// centre (0.75, as between Kekulé drawings: the alkylated ring's entry of
// the products' two differs).
TEST_F(StereoDrawings, AromaticDrawingsOfNHRingsNoLongerFailInTheInchiProgram) {
  std::vector<Case> cases;
  for (const std::string ring : {"indole", "pyrazole"}) {
    const std::string kekule = reaction(ring + "_alkylation");
    for (const std::string form : {"_alkylation_aromatic", "_alkylation_aromatic_implicit_h"}) {
      const std::string aromatic = reaction(ring + form);
      const std::string mirror = reaction(ring + form + "_mirror");
      cases.push_back({ring + form + " against the Kekulé drawing", aromatic, kekule, "1"});
      cases.push_back({"the Kekulé drawing against " + ring + form, kekule, aromatic, "1"});
      cases.push_back({ring + form + " against itself", aromatic, aromatic, "1"});
      cases.push_back({ring + form + "_mirror against the Kekulé drawing", mirror, kekule, "0.75"});
    }
  }
  expect_grades(cases);
}

}  // namespace
}  // namespace brisendal
