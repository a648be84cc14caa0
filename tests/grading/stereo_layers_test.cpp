// Reading the stereo layers of an InChI line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "grading/stereo_inchi.h"

namespace brisendal {
namespace {

struct LayerCase {
  const char* name;
  const char* line;
  std::string b_block;
  std::vector<std::string> t_block;  // after the sign swap
  std::string m_block;
};

TEST(StereoLayers, CutsTheMainLayersOfRealInchiLines) {
  const std::vector<LayerCase> cases = {
      {"trans-2-butene", "InChI=1/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+", "4-3+", {}, ""},
      {"wedged CHFClBr", "InChI=1/CHBrClF/c2-1(3)4/h1H/t1-/m0/s1", "", {"1-"}, "0"},
      {"its mirror image", "InChI=1/CHBrClF/c2-1(3)4/h1H/t1-/m1/s1", "", {"1+"}, "1"},
      {"two components",
       "InChI=1/C4H10O.C4H8/c1-3-4(2)5;1-3-4-2/h4-5H,3H2,1-2H3;3-4H,1-2H3/b;4-3+/t4-;/m1./s1",
       ";4-3+", {"4+", ""}, "1."},
      {"isotope layer after the main layer", "InChI=1/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+/i1+1", "4-3+",
       {}, ""},
      {"stereo only in the isotopic layer", "InChI=1/C2H6O/c1-2-3/h3H,2H2,1H3/i2D/t2-/m0/s1", "", {},
       ""},
      {"undefined centre", "InChI=1/C4H10O/c1-3-4(2)5/h4-5H,3H2,1-2H3/t4?", "", {"4?"}, ""},
      {"relative stereo without /m", "InChI=1/C8H14O2/c1-6-2-4-7(5-3-6)8(9)10/h6-7H/t6-,7+", "",
       {"6-,7+"}, ""},
      {"identical components with a multiplier",
       "InChI=1/2C4H10O/c2*1-3-4(2)5/h2*4-5H,3H2,1-2H3/t2*4-/m10/s1", "", {"4+", "4-"}, "10"},
      {"two centres swapped at once", "InChI=1/C4H10/t2-,3+/m1/s1", "", {"2+,3-"}, "1"},
      {"empty entries kept when /m is present", "InChI=1/X/t2-;;4+/m0", "", {"2-", "", "4+"}, "0"},
      {"empty entries dropped without /m", "InChI=1/X/t;4-;", "", {"4-"}, ""},
      {"tabbed output", "InChI=1/C4H8/c1-3-4-2/h3-4H,1-2H3/b4-3+\tAuxInfo=1/1/N:1", "4-3+", {}, ""},
      {"no stereo", "InChI=1/CH4/h1H4", "", {}, ""},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    StereoLayers layers = cut_stereo_layers(c.line);
    swap_stereo_signs(layers);
    EXPECT_EQ(layers.B_BLOCK, c.b_block);
    EXPECT_EQ(layers.T_BLOCK, c.t_block);
    EXPECT_EQ(layers.M_BLOCK, c.m_block);
  }
}

// As first written, the bond layer ran to the "/t" marker or the end of the
// line, so "/b4-3+/i1+1" gave the descriptor "4-3+/i1+1" and a correct
// answer drawn with an isotope was graded 0.
TEST(StereoLayers, IsotopeLayerIsNotPartOfTheBondDescriptor) {
  const StereoLayers layers = cut_stereo_layers("InChI=1/C4H8/b4-3+/i1+1");
  EXPECT_EQ(bond_stereo_entries(layers.B_BLOCK), std::vector<std::string>{"4-3+"});
}

// As first written, an /m layer shorter than the /t entries made the swap
// read past its end and fail the request with a range error.
TEST(StereoLayers, SignSwapStopsWhereTheFlagsEnd) {
  StereoLayers layers = cut_stereo_layers("InChI=1/X/t2-;;4+/m1");
  EXPECT_NO_THROW(swap_stereo_signs(layers));
  EXPECT_EQ(layers.T_BLOCK, (std::vector<std::string>{"2+", "", "4+"}));
}

// "2*4-" stands for two identical components with one flag each in "/m";
// read as one entry, "/m10" (one of each hand) and "/m11" (both inverted)
// gave the same descriptor "2*4+".
TEST(StereoLayers, MultipliedComponentsEachKeepTheirOwnSign) {
  StereoLayers mixed = cut_stereo_layers("InChI=1/2C4H10O/c2*1-3-4(2)5/t2*4-/m10/s1");
  StereoLayers inverted = cut_stereo_layers("InChI=1/2C4H10O/c2*1-3-4(2)5/t2*4-/m11/s1");
  swap_stereo_signs(mixed);
  swap_stereo_signs(inverted);
  EXPECT_EQ(mixed.T_BLOCK, (std::vector<std::string>{"4+", "4-"}));
  EXPECT_EQ(inverted.T_BLOCK, (std::vector<std::string>{"4+", "4+"}));
}

TEST(StereoLayers, BondEntriesSplitAtSemicolonsAndCommas) {
  EXPECT_EQ(bond_stereo_entries("3-2+,5-4-;7-6+"), (std::vector<std::string>{"3-2+", "5-4-", "7-6+"}));
  EXPECT_EQ(bond_stereo_entries(";4-3+"), std::vector<std::string>{"4-3+"});
  EXPECT_EQ(bond_stereo_entries("2*4-3+;6-5-"), (std::vector<std::string>{"4-3+", "4-3+", "6-5-"}));
  EXPECT_TRUE(bond_stereo_entries("").empty());
}

TEST(StereoLayers, AttemptIdIsRestrictedAndTheCommandLineHasSixArguments) {
  EXPECT_EQ(restrict_attempt_id("12/../x y"), "12____x_y");
  EXPECT_EQ(restrict_attempt_id("Ab-9_z"), "Ab-9_z");
  EXPECT_EQ(restrict_attempt_id("a\"b;c|d\\e\xc3\xa9"), "a_b_c_d_e__");
  const std::vector<std::string> args =
      inchi_arguments("/nonexistent-dir", "/w/temp_stock/26-01-01-00-00-0012____x_y-5");
  EXPECT_EQ(args, (std::vector<std::string>{"/usr/bin/inchi_main",
                                            "/w/temp_stock/26-01-01-00-00-0012____x_y-5", "-Tabbed",
                                            "-NoLabels", "-AuxNone", "-SUU"}));
}

// An identifier is cut to 64 bytes after its characters were replaced, so a
// replaced multi-byte character counts one byte per byte it had.
TEST(StereoLayers, AttemptIdIsCutTo64BytesAfterTheReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(240, 'a'), std::string(64, 'a')},
      {std::string(64, 'b'), std::string(64, 'b')},
      {std::string(63, 'c') + "/x", std::string(63, 'c') + "_"},
      {std::string(62, 'd') + "\xc3\xa9" + "zz", std::string(62, 'd') + "__"},
      {"", ""},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(restrict_attempt_id(id), expected) << id;
}

TEST(StereoLayers, WorkFileNames) {
  const std::pair<const char*, bool> cases[] = {
      {"26-12-15-23-59-07t-5", true},
      {"26-12-15-23-59-07t-999", true},
      {"26-12-15-23-59-07t-999.txt", true},
      {"26-12-15-23-59-07t-1.log", true},
      {"26-12-15-23-59-07t-1.prb", true},
      {"26-12-15-23-59-0712____x_y-42", true},
      {"26-12-15-23-59-07-7", true},           // empty identifier
      {"26-12-15-23-59-07a-b-7", true},        // a "-" inside the identifier
      {"26-12-15-23-59-07t-1000", false},      // four digits
      {"26-12-15-23-59-07t-", false},
      {"26-12-15-23-59-07t-5.mol", false},
      {"26-12-15-23-59-07t.5", false},
      {"26-12-15-23-5907t-5", false},          // stamp broken
      {"2x-12-15-23-59-07t-5", false},
      {"26-12-15-23-59-07a b-5", false},       // not a restricted identifier
      {"notes.txt", false},
      {"inchi-1", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_work_file_name(name), expected) << name;
  EXPECT_TRUE(is_work_file_name("26-12-15-23-59-07" + std::string(64, 'i') + "-3"));
  // Left by a version that did not cut the identifier.
  EXPECT_TRUE(is_work_file_name("26-12-15-23-59-07" + std::string(200, 'i') + "-3.log"));
}

}  // namespace
}  // namespace brisendal
