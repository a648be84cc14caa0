// The same chemistry drawn in two conventions that the preparation does not
// bring together: the grades of docs/grading.md, "Drawing conventions". Each
// row is one small reaction; a change to the aromatization or to the stereo
// comparison shows up in its grade.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "grading/grading_requests.h"

namespace brisendal {
namespace {

using Request = testing::GradingRequest;

// 2-pyridone, its ring drawn with aromatic bonds (type 4). The library does
// not take the ring as aromatic and leaves the drawing as it is.
constexpr const char* kPyridoneAromaticBonds = R"MOL(
  brisendal

  7  7  0  0  0  0  0  0  0  0999 V2000
    0.0000   -1.4000    0.0000 N   0  0  0  0  0  0  0  0  0  1  0  0
    1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0
    1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  3  0  0
    0.0000    1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  4  0  0
   -1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  5  0  0
   -1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  6  0  0
    2.4248   -1.4000    0.0000 O   0  0  0  0  0  0  0  0  0  7  0  0
  1  2  4  0  0  0  0
  2  3  4  0  0  0  0
  3  4  4  0  0  0  0
  4  5  4  0  0  0  0
  5  6  4  0  0  0  0
  6  1  4  0  0  0  0
  2  7  2  0  0  0  0
M  END
)MOL";

// Nitromethane, its nitrogen five-valent: N(=O)=O.
constexpr const char* kNitromethaneFiveValentN = R"MOL(
  brisendal

  4  3  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.5000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  2  0  0
    2.2500    1.3000    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
    2.2500   -1.3000    0.0000 O   0  0  0  0  0  0  0  0  0  4  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
  2  4  2  0  0  0  0
M  END
)MOL";

// Acetaldehyde and methylamine to N-methylethanimine and water, the C=N
// bond marked "either" (bond stereo 3).
constexpr const char* kImineFormationEitherBond = R"RXN($RXN

      brisendal

  2  2
$MOL

  brisendal

  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.3000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0
    2.6000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
M  END
$MOL

  brisendal

  2  1  0  0  0  0  0  0  0  0999 V2000
    4.5000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  4  0  0
    5.8000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  5  0  0
  1  2  1  0  0  0  0
M  END
$MOL

  brisendal

  4  3  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.3000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0
    2.6000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  4  0  0
    3.9000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  5  0  0
  1  2  1  0  0  0  0
  2  3  2  3  0  0  0
  3  4  1  0  0  0  0
M  END
$MOL

  brisendal

  1  0  0  0  0  0  0  0  0  0999 V2000
    6.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
M  END
)RXN";

// `text` with each pair's first text replaced by its second, in turn.
std::string edited(std::string text,
                   std::initializer_list<std::pair<const char*, const char*>> edits) {
  for (const auto& [from, to] : edits) text = testing::replaced(text, from, to);
  return text;
}

// 2-pyridone with its ring in a Kekule form, the NH lactam.
std::string pyridone_in_kekule_form() {
  return edited(kPyridoneAromaticBonds, {{"  1  2  4", "  1  2  1"},
                                         {"  2  3  4", "  2  3  1"},
                                         {"  3  4  4", "  3  4  2"},
                                         {"  4  5  4", "  4  5  1"},
                                         {"  5  6  4", "  5  6  2"},
                                         {"  6  1  4", "  6  1  1"}});
}

// Nitromethane with the nitro group charge-separated: N+ (charge code 3) with
// =O and -O- (charge code 5).
std::string nitromethane_charge_separated() {
  return edited(kNitromethaneFiveValentN,
                {{"0.0000 N   0  0", "0.0000 N   0  3"},
                 {"-1.3000    0.0000 O   0  0", "-1.3000    0.0000 O   0  5"},
                 {"  2  4  2", "  2  4  1"}});
}

// The same reaction with the C=N bond unmarked: its geometry (E) comes from
// the coordinates.
std::string imine_formation_geometry_from_coordinates() {
  return testing::replaced(kImineFormationEitherBond, "  2  3  2  3  0  0  0\n",
                           "  2  3  2  0  0  0  0\n");
}

class DrawingConventions : public testing::GradingInWorkdir {
 protected:
  // The grade of `student` against the one correction, or the class of the
  // error the request failed with (its message names a work file).
  std::string outcome(const std::string& student, const std::string& correction,
                      const char* stereo) {
    Request r;
    r.student = student;
    r.corrections = {correction};
    r.stereo = stereo;
    const std::string out = GradingInWorkdir::outcome(r);
    return out.rfind('E', 0) == 0 ? out.substr(0, out.find(':')) : out;
  }
};

TEST_F(DrawingConventions, SameChemistryInTwoConventions) {
  const std::string pyridone_aromatic = testing::unchanged(kPyridoneAromaticBonds);
  const std::string pyridone_kekule = testing::unchanged(pyridone_in_kekule_form());
  const std::string imine_either = kImineFormationEitherBond;
  const std::string imine_drawn = imine_formation_geometry_from_coordinates();
  struct Row {
    const char* what;
    std::string correction;
    std::string answer;
    const char* stereo;            // stereoopt/opt as sent
    const char* grade;             // as the answer writes it, either way round
    const char* answer_alone;      // the answer against itself, same option; nullptr: not looked at
    const char* correction_alone;  // the correction against itself, likewise
  };
  const Row rows[] = {
      {"2-pyridone, aromatic answer, Kekule correction", pyridone_kekule, pyridone_aromatic,
       "\"0\"", "0.25", "1", "1"},
      // A grade below 1 becomes 0. The library gives the aromatic ring no
      // Kekule form, and the InChI program cannot read its aromatic bonds:
      // two such drawings fail with the stereo option on.
      {"2-pyridone, stereo on", pyridone_kekule, pyridone_aromatic, "\"1\"", "0", "EInChIError",
       "1"},
      {"nitromethane, charge-separated answer, five-valent correction",
       testing::unchanged(kNitromethaneFiveValentN),
       testing::unchanged(nitromethane_charge_separated()), "\"0\"", "0.130434782608696", "1", "1"},
      // The answer's descriptor of the C=N bond is "+", the correction's "?".
      {"imine, C=N either in the correction, from coordinates in the answer, stereo on",
       imine_either, imine_drawn, "\"1\"", "0", "1", "1"},
      {"imine, stereo off", imine_either, imine_drawn, "\"0\"", "1", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(outcome(row.answer, row.correction, row.stereo), row.grade);
    EXPECT_EQ(outcome(row.correction, row.answer, row.stereo), row.grade);
    if (row.answer_alone) {
      EXPECT_EQ(outcome(row.answer, row.answer, row.stereo), row.answer_alone);
    }
    if (row.correction_alone) {
      EXPECT_EQ(outcome(row.correction, row.correction, row.stereo), row.correction_alone);
    }
  }
}

}  // namespace
}  // namespace brisendal
