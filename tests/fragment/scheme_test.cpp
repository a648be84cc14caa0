/*
 * Tests the fragmentation-scheme reader TXMLFrg and its helpers: word-to-enum conversions,
 * FAMILYCODE, INITDEFFRG and the DefFrg record. Most tests write XML to a temporary file through
 * SchemeFile and build a TXMLFrg in read mode. They then call READFRAGMENTATIONS once for the root
 * and header, and repeat READFRAGMENTATION and NEXTFRAGMENTATION until STOP turns true. Failures
 * are checked by exception class, message and whatever the reader printed to stdout meanwhile.
 */
#include "fragment/scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace brisendal {
namespace {

namespace fs = std::filesystem;

// Writes `xml` to a file of its own in the temporary folder and removes it at the end.
class SchemeFile {
 public:
  // Must be built while a test runs, since the test info pointer is dereferenced. The suite and
  // test names plus the shared static counter give each file its own name, so several files made
  // in one loop do not collide.
  explicit SchemeFile(const std::string& xml) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            (std::string("brisendal_scheme_") + info->test_suite_name() + "_" + info->name() + "_" +
             std::to_string(counter_++) + ".xml");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any reader opens it.
    std::ofstream(path_, std::ios::binary) << xml;
  }
  // Reader tests declare the SchemeFile before the TXMLFrg, so the reader is destroyed first and
  // the file is removed last.
  ~SchemeFile() { fs::remove(path_); }
  std::string name() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Reads every entry of a scheme text the way the grading route does.
std::vector<DefFrg> read_all(const std::string& xml) {
  // The header must be read before the first entry. A fresh DefFrg per entry keeps fields from one
  // entry out of the next. Exceptions pass through, and the file is still removed while unwinding.
  SchemeFile f(xml);
  TXMLFrg r(f.name(), true);
  r.READFRAGMENTATIONS();
  std::vector<DefFrg> out;
  while (!r.STOP()) {
    DefFrg d;
    r.READFRAGMENTATION(&d);
    out.push_back(d);
    r.NEXTFRAGMENTATION();
  }
  return out;
}

// `header_attrs` is appended right after "<Header", so it must start with a space. The header text
// is non-empty because an empty Header is refused.
std::string one_entry(const std::string& attributes, const std::string& header_attrs = "") {
  return "<?xml version=\"1.0\"?>\n<Fragmentations>\n  <Header" + header_attrs +
         ">scheme</Header>\n  <Fragmentation " + attributes + "/>\n</Fragmentations>\n";
}

DefFrg read_one(const std::string& attributes, const std::string& header_attrs = "") {
  // Returns a default DefFrg when nothing was read, so later checks fail instead of indexing an
  // empty vector.
  auto v = read_all(one_entry(attributes, header_attrs));
  EXPECT_EQ(v.size(), 1u);
  return v.empty() ? DefFrg{} : v[0];
}

// These are the five attributes whose absence makes READFRAGMENTATION throw. I/A/B gives family 3,
// and the trailing space lets callers append more attributes.
const std::string kRequired = "Min=\"2\" Max=\"4\" Topology=\"I\" Atom=\"A\" Bond=\"B\" ";

// Runs `f`, expecting an exception of type E with message `message`; returns
// what the console got meanwhile.
template <typename E, typename F>
std::string expect_throw_msg(F&& f, const std::string& message) {
  // Capture starts before the call and is always ended, so the console text is returned whether
  // the call threw E, threw something else or did not throw.
  testing::internal::CaptureStdout();
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other exception: " << e.what();
  }
  return testing::internal::GetCapturedStdout();
}

TEST(SchemeRecord, InitDefFrgClearsEveryFieldAndSetsDefaultColours) {
  DefFrg d;
  d.FRGTYPE = 7;
  d.LMIN = d.LMAX = d.MARKATOM = d.DYNBND = 9;
  d.DOALLWAYS = d.EQFUZAT = d.USEFORMALCHARGE = d.USERADICAL = d.USEISOTOPE = true;
  d.ATOMPAIRS = d.STRICTFRG = d.GETATOMFRG = d.CYCLE = true;
  d.COLORAFIELDS = "x;y";
  d.COLORBFIELDS = "z";
  // INITDEFFRG must reset every field that == compares. The colour fields end up as "Default", the
  // same as in a default-built DefFrg.
  INITDEFFRG(&d);
  DefFrg expected;
  expected.FRGTYPE = 0;
  EXPECT_EQ(d, expected);
  EXPECT_EQ(d.COLORAFIELDS, "Default");
  EXPECT_EQ(d.COLORBFIELDS, "Default");
  EXPECT_EQ(d.FRGTYPE, 0);
}

TEST(SchemeWords, ExactCaseSensitiveWordsAndNoMatchMembers) {
  // Matching is exact: a case change, a leading or trailing space, or empty text gives the UNK
  // member rather than an exception.
  EXPECT_EQ(STRTOTOPFRG("E"), ENUMTOPFRG::E);
  EXPECT_EQ(STRTOTOPFRG("III"), ENUMTOPFRG::III);
  EXPECT_EQ(STRTOTOPFRG("i"), ENUMTOPFRG::UNKTOPFRG);
  EXPECT_EQ(STRTOTOPFRG(" I"), ENUMTOPFRG::UNKTOPFRG);
  EXPECT_EQ(STRTOCOLATM("Ba"), ENUMCOLATM::Ba);
  EXPECT_EQ(STRTOCOLATM("noca"), ENUMCOLATM::UNKCOLATM);
  EXPECT_EQ(STRTOCOLBND("NoCB"), ENUMCOLBND::NoCB);
  EXPECT_EQ(STRTOCOLBND(""), ENUMCOLBND::UNKCOLBND);
  EXPECT_EQ(STRTOEXTTOPFRG("FX"), ENUMEXTTOPFRG::FX);
  EXPECT_EQ(STRTOEXTTOPFRG("FX "), ENUMEXTTOPFRG::UNKFX);
  EXPECT_EQ(TOPFRGTOSTR(ENUMTOPFRG::II), "II");
  EXPECT_EQ(COLATMTOSTR(ENUMCOLATM::NoCA), "NoCA");
}

// Every Topology/Atom/Bond/Extended combination (an empty Extended meaning
// the attribute is absent) against the family table written out by hand.
TEST(SchemeWords, FamilyCodeOfEveryWordCombination) {
  // Each list holds an unknown word "x", and an empty Extended means the attribute is left out.
  // That gives 5*6*3*4 = 360 combinations.
  const std::vector<std::string> tops = {"E", "I", "II", "III", "x"};
  const std::vector<std::string> atms = {"A", "Ph", "Ep", "Ba", "NoCA", "x"};
  const std::vector<std::string> bnds = {"B", "NoCB", "x"};
  const std::vector<std::string> exts = {"", "FX", "NoFX", "x"};
  const std::map<std::tuple<std::string, std::string, std::string, std::string>, int> rows = {
      {{"I", "A", "NoCB", "*"}, 1},    {{"I", "NoCA", "B", "*"}, 2},     {{"I", "A", "B", "*"}, 3},
      {{"II", "A", "NoCB", "NoFX"}, 4}, {{"II", "NoCA", "B", "NoFX"}, 5}, {{"II", "A", "B", "NoFX"}, 6},
      {{"II", "A", "NoCB", "FX"}, 7},  {{"II", "NoCA", "B", "FX"}, 8},   {{"II", "A", "B", "FX"}, 9},
  };
  int checked = 0;
  for (const auto& t : tops) {
    for (const auto& a : atms) {
      for (const auto& b : bnds) {
        for (const auto& e : exts) {
          // Start from 255 (no family). E and III set their code whatever the other words are. A
          // row match overrides the start value, first for any Extended and then for the exact
          // one.
          int expected = 255;
          if (t == "E") expected = 0;
          if (t == "III") expected = 10;
          const std::string ext_word = e.empty() ? "NoFX" : e;  // absent reads as NoFX
          if (auto it = rows.find({t, a, b, "*"}); it != rows.end()) expected = it->second;
          if (auto it = rows.find({t, a, b, ext_word}); it != rows.end()) expected = it->second;
          EXPECT_EQ(FAMILYCODE(STRTOTOPFRG(t), STRTOCOLATM(a), STRTOCOLBND(b), STRTOEXTTOPFRG(ext_word)),
                    expected)
              << t << "/" << a << "/" << b << "/" << e;
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 360);
  // The same table through the reader, one file holding all 360 entries.
  std::string xml = "<Fragmentations><Header>h</Header>";
  // The entries are written in the same nested order as the codes, so entry i pairs with code i.
  // The codes come from FAMILYCODE, already checked above, so this checks that the reader maps the
  // words, including an absent Extended, the same way.
  std::vector<int> expected_codes;
  for (const auto& t : tops) {
    for (const auto& a : atms) {
      for (const auto& b : bnds) {
        for (const auto& e : exts) {
          xml += "<Fragmentation Min=\"1\" Max=\"2\" Topology=\"" + t + "\" Atom=\"" + a + "\" Bond=\"" + b +
                 "\"" + (e.empty() ? "" : " Extended=\"" + e + "\"") + "/>";
          const std::string ext_word = e.empty() ? "NoFX" : e;
          expected_codes.push_back(
              FAMILYCODE(STRTOTOPFRG(t), STRTOCOLATM(a), STRTOCOLBND(b), STRTOEXTTOPFRG(ext_word)));
        }
      }
    }
  }
  xml += "</Fragmentations>";
  const auto entries = read_all(xml);
  ASSERT_EQ(entries.size(), expected_codes.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].FRGTYPE, expected_codes[i]) << i;
}

TEST(SchemeReader, RequiredAttributesOnlyGiveDefaults) {
  // Only FRGTYPE, LMIN and LMAX differ from a default DefFrg when no optional attribute is given.
  const DefFrg d = read_one(kRequired);
  DefFrg expected;
  expected.FRGTYPE = 3;
  expected.LMIN = 2;
  expected.LMAX = 4;
  EXPECT_EQ(d, expected);
}

TEST(SchemeReader, OptionalAttributesAreStored) {
  // The boolean words are matched without regard to case, and a non-zero integer such as "-7" also
  // reads as true.
  const DefFrg d = read_one(kRequired +
                            "MarkAtom=\"3\" DynBnd=\"1\" ColorAField=\"ms1;ms2\" ColorBField=\"bc\" "
                            "DoAllWays=\"TRUE\" AtomPairs=\"1\" FuzzyAtom=\"true\" FormalCharge=\"True\" "
                            "Isotope=\"-7\" Radical=\"tRuE\" Cycle=\"1\" StrictFrg=\"1\" AtomFrg=\"1\"");
  EXPECT_EQ(d.MARKATOM, 3);
  EXPECT_EQ(d.DYNBND, 1);
  EXPECT_EQ(d.COLORAFIELDS, "ms1;ms2");
  EXPECT_EQ(d.COLORBFIELDS, "bc");
  EXPECT_TRUE(d.DOALLWAYS && d.ATOMPAIRS && d.EQFUZAT && d.USEFORMALCHARGE && d.USEISOTOPE &&
              d.USERADICAL && d.CYCLE && d.STRICTFRG && d.GETATOMFRG);
}

TEST(SchemeReader, BooleanValues) {
  struct Case {
    std::string value;
    bool expected;
  };
  // Accepted values are true or false in any case, or an integer where only zero is false. A sign
  // is allowed, so "+0" is false.
  for (const Case& c : std::vector<Case>{{"True", true}, {"false", false}, {"FALSE", false}, {"0", false},
                                         {"1", true}, {"-3", true}, {"+0", false}}) {
    EXPECT_EQ(read_one(kRequired + "DoAllWays=\"" + c.value + "\"").DOALLWAYS, c.expected) << c.value;
  }
  // The header is read before the throw is expected, so only READFRAGMENTATION is under test. A
  // refused boolean throws ConvertError quoting the value and prints nothing.
  for (const std::string bad : {"yes", "", " True", "1.0"}) {
    SchemeFile f(one_entry(kRequired + "Cycle=\"" + bad + "\""));
    TXMLFrg r(f.name(), true);
    r.READFRAGMENTATIONS();
    DefFrg d;
    const std::string out = expect_throw_msg<ConvertError>([&] { r.READFRAGMENTATION(&d); },
                                                           "\"" + bad + "\" is not a valid boolean.");
    EXPECT_EQ(out, "");
  }
}

TEST(SchemeReader, IntegerOutsideByteRangeIsRefusedNotWrapped) {
  struct Case {
    std::string value;
    int expected;
  };
  // Values from 0 to 255 are kept, and a leading plus sign or leading zeros are allowed.
  for (const Case& c : std::vector<Case>{{"0", 0}, {"255", 255}, {"+7", 7}, {"007", 7}}) {
    EXPECT_EQ(read_one(kRequired + "MarkAtom=\"" + c.value + "\"").MARKATOM, c.expected) << c.value;
  }
  // Out of range is refused like any text that is no integer, so the built-in
  // scheme takes over instead of a silently wrapped value.
  for (const std::string bad : {"300", "256", "-1", "", "2a", " 2"}) {
    for (const std::string attr : {"Min", "Max", "MarkAtom", "DynBnd"}) {
      std::string attrs = "Min=\"2\" Max=\"4\" Topology=\"I\" Atom=\"A\" Bond=\"B\"";
      // Min and Max are left out of the base attributes here, because repeating an attribute would
      // make the XML itself malformed. The other bound is still given so that no missing-keyword
      // error interferes.
      if (attr == "Min" || attr == "Max") {
        attrs = "Topology=\"I\" Atom=\"A\" Bond=\"B\" " + std::string(attr == "Min" ? "Max" : "Min") + "=\"3\"";
      }
      attrs += " " + attr + "=\"" + bad + "\"";
      SchemeFile f(one_entry(attrs));
      TXMLFrg r(f.name(), true);
      r.READFRAGMENTATIONS();
      DefFrg d;
      expect_throw_msg<ConvertError>([&] { r.READFRAGMENTATION(&d); },
                                     "'" + bad + "' is not a valid integer value");
    }
  }
}

TEST(SchemeReader, EmptyColourFieldsMeanDefault) {
  // An empty colour field is stored as "Default", the same as an absent one.
  const DefFrg d = read_one(kRequired + "ColorAField=\"\" ColorBField=\"\"");
  EXPECT_EQ(d.COLORAFIELDS, "Default");
  EXPECT_EQ(d.COLORBFIELDS, "Default");
}

TEST(SchemeReader, HeaderStrictModeIsExactTrueAndIsTheEntryDefault) {
  // In the header only the exact word "True" turns strict mode on, and that becomes the entry
  // default. An entry's own StrictFrg uses the ordinary boolean rules and wins either way; for
  // example, header True with entry False gives false.
  EXPECT_TRUE(read_one(kRequired, " StrictFrg=\"True\"").STRICTFRG);
  EXPECT_FALSE(read_one(kRequired, " StrictFrg=\"true\"").STRICTFRG);
  EXPECT_FALSE(read_one(kRequired, " StrictFrg=\"1\"").STRICTFRG);
  EXPECT_TRUE(read_one(kRequired + "StrictFrg=\"true\"").STRICTFRG);
  EXPECT_FALSE(read_one(kRequired + "StrictFrg=\"False\"", " StrictFrg=\"True\"").STRICTFRG);
}

TEST(SchemeReader, LowerCaseTopologyAndUnsupportedAtomWordsGiveNoFamily) {
  EXPECT_EQ(read_one("Min=\"2\" Max=\"4\" Topology=\"i\" Atom=\"A\" Bond=\"B\"").FRGTYPE, 255);
  EXPECT_EQ(read_one("Min=\"2\" Max=\"4\" Topology=\"E\" Atom=\"Ph\" Bond=\"B\"").FRGTYPE, 0);
  EXPECT_EQ(read_one("Min=\"2\" Max=\"4\" Topology=\"I\" Atom=\"Ph\" Bond=\"B\"").FRGTYPE, 255);
  EXPECT_EQ(read_one("Min=\"2\" Max=\"4\" Topology=\"II\" Atom=\"A\" Bond=\"B\"").FRGTYPE, 6);
  EXPECT_EQ(read_one("Min=\"2\" Max=\"4\" Topology=\"II\" Atom=\"A\" Bond=\"B\" Extended=\"fx\"").FRGTYPE, 255);
}

TEST(SchemeReader, ReaderStateAndTexts) {
  // The reader's state is checked step by step. LOF ends in ".hdr" before anything is read, holds
  // the header text after READFRAGMENTATIONS, and holds the entry text after READFRAGMENTATION.
  // Stepping past the only entry sets STOP.
  SchemeFile f("<Fragmentations UseHDR=\"hdr1\"><Header StrictFrg=\"True\">the header</Header>"
               "<Fragmentation " + kRequired + ">entry text</Fragmentation></Fragmentations>");
  TXMLFrg r(f.name(), true);
  EXPECT_TRUE(r.RW());
  EXPECT_FALSE(r.STOP());
  EXPECT_EQ(r.FILENAME(), f.name());
  EXPECT_EQ(r.LOF().substr(r.LOF().size() - 4), ".hdr");
  r.READFRAGMENTATIONS();
  EXPECT_EQ(r.LOF(), "the header");
  EXPECT_TRUE(r.BSTRICTFRG());
  EXPECT_EQ(r.USEHDR(), "hdr1");
  DefFrg d;
  r.READFRAGMENTATION(d);
  EXPECT_EQ(r.LOF(), "entry text");
  r.NEXTFRAGMENTATION();
  EXPECT_TRUE(r.STOP());

  // A default-built reader reports STOP and RW both true.
  TXMLFrg empty;
  EXPECT_TRUE(empty.STOP());
  EXPECT_TRUE(empty.RW());
}

TEST(SchemeReader, RunOfEntriesEndsAtTheFirstOtherElement) {
  // Reading starts at the first element named Fragmentation and goes through its following
  // siblings. It ends at the first sibling that is not an entry, wherever the header is. Entries
  // come out in document order, so e2 (E, 0) comes before e (I/A/B, 3).
  const std::string e = "<Fragmentation " + kRequired + "/>";
  const std::string e2 = "<Fragmentation Min=\"1\" Max=\"1\" Topology=\"E\" Atom=\"A\" Bond=\"B\"/>";
  // A header after the entries is still found.
  EXPECT_EQ(read_all("<Fragmentations>" + e + e2 + "<Header>h</Header></Fragmentations>").size(), 2u);
  // A header between two entries ends the run at the first one.
  EXPECT_EQ(read_all("<Fragmentations>" + e + "<Header>h</Header>" + e2 + "</Fragmentations>").size(), 1u);
  // Entries before the first Fragmentation element are found by name.
  const auto v = read_all("<Fragmentations><Header>h</Header><Other/>" + e2 + e + "</Fragmentations>");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].FRGTYPE, 0);
  EXPECT_EQ(v[1].FRGTYPE, 3);
}

TEST(SchemeReader, CommentBetweenEntriesNoLongerFailsTheFile) {
  const std::string e = "<Fragmentation " + kRequired + "/>";
  // Comments and processing instructions before, between and inside entries are skipped, so both
  // files read fully.
  const auto v = read_all("<?xml version=\"1.0\"?>\n<!-- scheme -->\n<Fragmentations>\n <Header>h</Header>\n " + e +
                          "\n <!-- the second entry -->\n <?note x?>\n " + e + "<!-- c -->\n</Fragmentations>");
  EXPECT_EQ(v.size(), 2u);
  const auto w = read_all("<Fragmentations><Header>h</Header><Fragmentation " + kRequired +
                          "><!-- c --></Fragmentation></Fragmentations>");
  EXPECT_EQ(w.size(), 1u);
}

TEST(SchemeReader, TextBetweenEntriesIsAnInvalidCast) {
  // Stray text between two entries makes NEXTFRAGMENTATION throw rather than end the run.
  SchemeFile f("<Fragmentations><Header>h</Header><Fragmentation " + kRequired + "/>stray<Fragmentation " +
               kRequired + "/></Fragmentations>");
  TXMLFrg r(f.name(), true);
  r.READFRAGMENTATIONS();
  DefFrg d;
  r.READFRAGMENTATION(&d);
  EXPECT_THROW(r.NEXTFRAGMENTATION(), Error);
}

TEST(SchemeReader, ElementAsFirstChildOfAnEntryIsAnInvalidCast) {
  // An element inside an entry is refused as EInvalidCast, and the message gives the line of the
  // fault.
  SchemeFile f("<Fragmentations><Header>h</Header><Fragmentation " + kRequired +
               "><x/></Fragmentation></Fragmentations>");
  TXMLFrg r(f.name(), true);
  r.READFRAGMENTATIONS();
  DefFrg d;
  try {
    r.READFRAGMENTATION(&d);
    ADD_FAILURE() << "no exception";
  } catch (const Error& e) {
    EXPECT_EQ(e.class_name(), "EInvalidCast");
    EXPECT_NE(std::string(e.what()).find("line 1"), std::string::npos) << e.what();
  }
}

TEST(SchemeReader, ConsoleLinesAndMessagesOfTheStructuralErrors) {
  struct Case {
    const char* what;
    std::string xml;
    std::string console;
    std::string message;
  };
  // Each of these faults prints one "XML read error at node" line and then throws Error with a
  // fixed message naming a routine. A missing root and a missing entry both use the Create
  // message, even though READFRAGMENTATIONS raises them. An empty Header fails even when it has
  // attributes.
  const std::vector<Case> cases = {
      {"no root", "<Other><Header>h</Header></Other>", "XML read error at node: Fragmentations\n",
       "*** ERROR: TXMLFrg.Create ***"},
      {"empty header", "<Fragmentations><Header/><Fragmentation " + kRequired + "/></Fragmentations>",
       "XML read error at node: Header\n", "*** ERROR: TXMLFrg.ReadHeader ***"},
      {"empty header with attribute",
       "<Fragmentations><Header StrictFrg=\"True\"></Header><Fragmentation " + kRequired + "/></Fragmentations>",
       "XML read error at node: Header\n", "*** ERROR: TXMLFrg.ReadHeader ***"},
      {"no entry", "<Fragmentations><Header>h</Header><Other/></Fragmentations>",
       "XML read error at node: Fragmentation\n", "*** ERROR: TXMLFrg.Create ***"},
  };
  for (const Case& c : cases) {
    SchemeFile f(c.xml);
    TXMLFrg r(f.name(), true);
    EXPECT_EQ(expect_throw_msg<Error>([&] { r.READFRAGMENTATIONS(); }, c.message), c.console) << c.what;
  }
}

TEST(SchemeReader, MissingRequiredAttribute) {
  // Topology, Atom and Bond get the unknown word "A" here, which raises nothing. Only the missing
  // keyword fails, and the console line names it.
  for (const std::string missing : {"Min", "Max", "Topology", "Atom", "Bond"}) {
    std::string attrs;
    for (const std::string a : {"Min", "Max", "Topology", "Atom", "Bond"}) {
      if (a != missing) attrs += a + "=\"" + (a == "Min" || a == "Max" ? "2" : "A") + "\" ";
    }
    SchemeFile f(one_entry(attrs));
    TXMLFrg r(f.name(), true);
    r.READFRAGMENTATIONS();
    DefFrg d;
    EXPECT_EQ(expect_throw_msg<Error>([&] { r.READFRAGMENTATION(&d); }, "*** ERROR: TXMLFrg.ReadFragmentation ***"),
              "XML read error at node: Fragmentation Missing keyword\n")
        << missing;
  }
}

TEST(SchemeReader, MissingHeaderRaisesWithoutConsoleLine) {
  // A file without a Header throws with no console line, unlike the faults above.
  SchemeFile f("<Fragmentations><Fragmentation " + kRequired + "/></Fragmentations>");
  TXMLFrg r(f.name(), true);
  testing::internal::CaptureStdout();
  EXPECT_THROW(r.READFRAGMENTATIONS(), Error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SchemeReader, UnreadableFilesRaiseFromTheConstructor) {
  // In read mode the constructor loads the file, so a bad path or truncated XML throws before any
  // read call. A parse failure's message names a line.
  EXPECT_THROW(TXMLFrg("/nonexistent/dir/t0t3l2u4FCUR.xml", true), Error);
  SchemeFile f("<Fragmentations>\n<Header>h</Header>\n<Fragmentation Min=\"2\n");
  try {
    TXMLFrg r(f.name(), true);
    ADD_FAILURE() << "no exception";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("line"), std::string::npos) << e.what();
  }
}

TEST(SchemeReader, WriteModeSavesTheEmptyDocument) {
  const fs::path out = fs::temp_directory_path() / "brisendal_scheme_write_mode.xml";
  fs::remove(out);
  {
    // False selects write mode, so RW is false. The file is checked once the reader's scope has
    // ended, where the empty document has been written.
    TXMLFrg w(out.string(), false);
    EXPECT_FALSE(w.RW());
  }
  EXPECT_TRUE(fs::exists(out));
  fs::remove(out);
}

}  // namespace
}  // namespace brisendal

namespace brisendal {
namespace {

TEST(SchemeReader, ShippedSchemeFileSpellsItsName) {
  // BRISENDAL_SOURCEDIR must be defined by the build. The shipped scheme holds an E entry (family
  // 0) and an I/A/B entry (family 3, lengths 2 to 4), which share the flags checked below.
  TXMLFrg r(std::string(BRISENDAL_SOURCEDIR) + "/run/t0t3l2u4FCUR.xml", true);
  r.READFRAGMENTATIONS();
  std::vector<DefFrg> v;
  while (!r.STOP()) {
    DefFrg d;
    r.READFRAGMENTATION(&d);
    v.push_back(d);
    r.NEXTFRAGMENTATION();
  }
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].FRGTYPE, 0);
  EXPECT_EQ(v[1].FRGTYPE, 3);
  EXPECT_EQ(v[1].LMIN, 2);
  EXPECT_EQ(v[1].LMAX, 4);
  EXPECT_FALSE(v[1].DOALLWAYS || v[1].ATOMPAIRS);
  for (const DefFrg& d : v) {
    EXPECT_TRUE(d.USEFORMALCHARGE && d.USERADICAL);
    EXPECT_FALSE(d.USEISOTOPE || d.CYCLE || d.STRICTFRG);
    EXPECT_EQ(d.MARKATOM, 0);
    EXPECT_EQ(d.COLORAFIELDS, "Default");
  }
}

// Only a file that is not there is missing; one that is there but cannot be
// read is another failure, which no built-in scheme may hide.
TEST(SchemeReader, MissingFileIsToldApartFromOneThatCannotBeRead) {
  const fs::path dir = fs::temp_directory_path() / "brisendal_scheme_unreadable";
  // Leftovers from an earlier run are cleared first. A directory named like a scheme file exists
  // but cannot be read as one.
  fs::remove_all(dir);
  fs::create_directories(dir / "a directory.xml");
  struct Case {
    fs::path file;
    const char* class_name;
    int status;
  };
  // A missing file, even inside a missing folder, gives EFOpenError with status 0. An existing
  // file that cannot be read gives EInOutError with status 503, of the ESchemeFileUnreadable kind.
  const Case cases[] = {
      {dir / "missing.xml", "EFOpenError", 0},
      {dir / "no folder" / "missing.xml", "EFOpenError", 0},
      {dir / "a directory.xml", "EInOutError", 503},
  };
  for (const Case& c : cases) {
    try {
      TXMLFrg reader(c.file.string(), true);
      ADD_FAILURE() << c.file << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.class_name(), c.class_name) << c.file << ": " << e.what();
      EXPECT_EQ(e.http_status(), c.status) << c.file;
      EXPECT_EQ(dynamic_cast<const ESchemeFileUnreadable*>(&e) != nullptr, c.status == 503);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brisendal
