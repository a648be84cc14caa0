// The same chemistry drawn in two conventions that the preparation does not
// bring together: the grades of docs/grading.md, "Drawing conventions". Each
// row is one small reaction; a change to the aromatization or to the stereo
// comparison shows up in its grade.

#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "grading/grading_requests.h"
#include "json/json_document.h"

namespace brisendal {
namespace {

using Request = testing::GradingRequest;

// 2-pyridone unchanged, its ring drawn with aromatic bonds (type 4). The
// library does not take the ring as aromatic and leaves each drawing as it is.
constexpr const char* kPyridoneAromaticBonds = R"RXN($RXN

      brisendal

  1  1
$MOL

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
$MOL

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
)RXN";

// The same reaction with the ring in its Kekule form.
constexpr const char* kPyridoneKekule = R"RXN($RXN

      brisendal

  1  1
$MOL

  brisendal

  7  7  0  0  0  0  0  0  0  0999 V2000
    0.0000   -1.4000    0.0000 N   0  0  0  0  0  0  0  0  0  1  0  0
    1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0
    1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  3  0  0
    0.0000    1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  4  0  0
   -1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  5  0  0
   -1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  6  0  0
    2.4248   -1.4000    0.0000 O   0  0  0  0  0  0  0  0  0  7  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
  3  4  2  0  0  0  0
  4  5  1  0  0  0  0
  5  6  2  0  0  0  0
  6  1  1  0  0  0  0
  2  7  2  0  0  0  0
M  END
$MOL

  brisendal

  7  7  0  0  0  0  0  0  0  0999 V2000
    0.0000   -1.4000    0.0000 N   0  0  0  0  0  0  0  0  0  1  0  0
    1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0
    1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  3  0  0
    0.0000    1.4000    0.0000 C   0  0  0  0  0  0  0  0  0  4  0  0
   -1.2124    0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  5  0  0
   -1.2124   -0.7000    0.0000 C   0  0  0  0  0  0  0  0  0  6  0  0
    2.4248   -1.4000    0.0000 O   0  0  0  0  0  0  0  0  0  7  0  0
  1  2  1  0  0  0  0
  2  3  1  0  0  0  0
  3  4  2  0  0  0  0
  4  5  1  0  0  0  0
  5  6  2  0  0  0  0
  6  1  1  0  0  0  0
  2  7  2  0  0  0  0
M  END
)RXN";

// Nitromethane unchanged, its nitrogen five-valent: N(=O)=O.
constexpr const char* kNitromethaneFiveValentN = R"RXN($RXN

      brisendal

  1  1
$MOL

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
$MOL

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
)RXN";

// The same reaction with the nitro group charge-separated: N+ (charge code 3)
// with =O and -O- (charge code 5).
constexpr const char* kNitromethaneChargeSeparated = R"RXN($RXN

      brisendal

  1  1
$MOL

  brisendal

  4  3  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.5000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  2  0  0
    2.2500    1.3000    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
    2.2500   -1.3000    0.0000 O   0  5  0  0  0  0  0  0  0  4  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
  2  4  1  0  0  0  0
M  END
$MOL

  brisendal

  4  3  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.5000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  2  0  0
    2.2500    1.3000    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
    2.2500   -1.3000    0.0000 O   0  5  0  0  0  0  0  0  0  4  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
  2  4  1  0  0  0  0
M  END
)RXN";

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

// The same reaction with the C=N bond unmarked: its geometry (E) comes from
// the coordinates.
constexpr const char* kImineFormationGeometryFromCoordinates = R"RXN($RXN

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
  2  3  2  0  0  0  0
  3  4  1  0  0  0  0
M  END
$MOL

  brisendal

  1  0  0  0  0  0  0  0  0  0999 V2000
    6.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
M  END
)RXN";

class DrawingConventions : public testing::GradingInWorkdir {
 protected:
  // The grade of `student` against the one correction, as the answer writes
  // it, or the class and message of the error the request failed with.
  std::string outcome(const char* student, const char* correction, const char* stereo) {
    Request r;
    r.student = student;
    r.corrections = {correction};
    r.stereo = stereo;
    try {
      const JsonDocument doc = JsonDocument::parse(grade(r.body()).body);
      const JsonNode* g = doc.find("student/grade");
      return g ? g->value_text() : "(none)";
    } catch (const Error& e) {
      return e.class_name() + ": " + e.what();
    }
  }
};

TEST_F(DrawingConventions, SameChemistryInTwoConventions) {
  struct Row {
    const char* what;
    const char* correction;
    const char* answer;
    const char* stereo;     // stereoopt/opt as sent
    const char* grade;      // as the answer writes it
    bool answer_alone;      // the answer against itself grades 1, with the same option
    bool correction_alone;  // the correction against itself grades 1, with the same option
  };
  const Row rows[] = {
      {"2-pyridone, aromatic answer, Kekule correction", kPyridoneKekule, kPyridoneAromaticBonds,
       "\"0\"", "0.25", true, true},
      // A grade below 1 becomes 0. Of the two drawings only the Kekule one
      // grades 1 against itself: the InChI program cannot read the ring's
      // aromatic bonds.
      {"2-pyridone, stereo on", kPyridoneKekule, kPyridoneAromaticBonds, "\"1\"", "0", false, true},
      {"nitromethane, charge-separated answer, five-valent correction", kNitromethaneFiveValentN,
       kNitromethaneChargeSeparated, "\"0\"", "0.130434782608696", true, true},
      // The answer's descriptor of the C=N bond is "+", the correction's "?".
      {"imine, C=N either in the correction, from coordinates in the answer, stereo on",
       kImineFormationEitherBond, kImineFormationGeometryFromCoordinates, "\"1\"", "0", true, true},
      {"imine, stereo off", kImineFormationEitherBond, kImineFormationGeometryFromCoordinates,
       "\"0\"", "1", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(outcome(row.answer, row.correction, row.stereo), row.grade);
    EXPECT_EQ(outcome(row.correction, row.answer, row.stereo), row.grade);
    if (row.answer_alone) {
      EXPECT_EQ(outcome(row.answer, row.answer, row.stereo), "1");
    }
    if (row.correction_alone) {
      EXPECT_EQ(outcome(row.correction, row.correction, row.stereo), "1");
    }
  }
}

}  // namespace
}  // namespace brisendal
