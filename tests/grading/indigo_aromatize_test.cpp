// Aromatization, and the Kekulé form of the stereo comparison, through the
// real Indigo library.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/string_list.h"
#include "grading/reaction_prep.h"
#include "processes/indigo_adapter.h"

namespace brisendal {
namespace {

// Kekulé benzene, atoms mapped 1..6.
constexpr const char* kKekuleBenzene = R"MOL(benzene
  hand-made

  6  6  0  0  0  0  0  0  0  0999 V2000
    1.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    0.5000    0.8660    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0
   -0.5000    0.8660    0.0000 C   0  0  0  0  0  0  0  0  0  3  0  0
   -1.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  4  0  0
   -0.5000   -0.8660    0.0000 C   0  0  0  0  0  0  0  0  0  5  0  0
    0.5000   -0.8660    0.0000 C   0  0  0  0  0  0  0  0  0  6  0  0
  1  2  2  0  0  0  0
  2  3  1  0  0  0  0
  3  4  2  0  0  0  0
  4  5  1  0  0  0  0
  5  6  2  0  0  0  0
  6  1  1  0  0  0  0
M  END
)MOL";

constexpr const char* kUnreadable = R"MOL(not a molecule
  hand-made

  x  y  0  0  0  0  0  0  0  0999 V2000
garbage
M  END
)MOL";

std::string columns(const std::string& line, std::size_t col, std::size_t width) {
  return line.size() >= col ? line.substr(col - 1, width) : std::string();
}

// The lines of a written molfile except line 1, which carries the time.
std::vector<std::string> without_time_line(const StringList& molfile) {
  std::vector<std::string> lines = molfile.lines();
  if (lines.size() > 1) lines.erase(lines.begin() + 1);
  return lines;
}

void expect_aromatic_benzene(const StringList& out) {
  ASSERT_GE(out.count(), 17);
  EXPECT_EQ(columns(out[3], 1, 6), "  6  6");
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(columns(out[4 + k], 32, 3), "C  ");
    EXPECT_EQ(columns(out[4 + k], 61, 3), "  " + std::to_string(k + 1)) << "map of atom " << k + 1;
  }
  for (int b = 0; b < 6; ++b) EXPECT_EQ(columns(out[10 + b], 7, 3), "  4") << out[10 + b];
  EXPECT_EQ(out[16], "M  END");
}

TEST(IndigoAromatize, KekuleBenzeneBecomesAromaticAndKeepsItsMapNumbers) {
  const StringList in = StringList::from_text(kKekuleBenzene);
  const StringList out = AROMFROMTSTRINGLIST(in);
  expect_aromatic_benzene(out);
  EXPECT_EQ(in, StringList::from_text(kKekuleBenzene));  // the input is not changed
}

TEST(IndigoAromatize, UnreadableMoleculeComesBackUnchangedAndDoesNotStopLaterOnes) {
  const StringList bad = StringList::from_text(kUnreadable);
  EXPECT_EQ(AROMFROMTSTRINGLIST(bad), bad);
  // The library keeps the error text of the bad molecule; the next good one
  // is still aromatized.
  expect_aromatic_benzene(AROMFROMTSTRINGLIST(StringList::from_text(kKekuleBenzene)));
  EXPECT_EQ(AROMFROMTSTRINGLIST(bad), bad);
  expect_aromatic_benzene(AROMFROMTSTRINGLIST(StringList::from_text(kKekuleBenzene)));
}

TEST(IndigoAromatize, ReactionTextIsAromatizedWholeWithItsMaps) {
  std::string rxn = "$RXN\n\n  hand-made\n\n  1  1\n$MOL\n";
  rxn += kKekuleBenzene;
  rxn += "$MOL\n";
  rxn += kKekuleBenzene;
  const StringList out = AROMFROMTSTRINGLIST(StringList::from_text(rxn));
  ASSERT_GE(out.count(), 6);
  EXPECT_EQ(out[0], "$RXN");
  EXPECT_EQ(out[4], "  1  1");
  int aromatic = 0;
  int mapped = 0;
  for (const std::string& line : out) {
    if (line.size() == 21 && columns(line, 7, 3) == "  4") ++aromatic;
    if (line.size() >= 63 && columns(line, 32, 1) == "C" && columns(line, 61, 3) != "  0") ++mapped;
  }
  EXPECT_EQ(aromatic, 12);
  EXPECT_EQ(mapped, 12);
}

// Under LeakSanitizer this also pins that the library never runs on the
// calling threads: it keeps per-thread state that it never frees, and calls
// made on these 16 threads directly would leak it once per thread.
TEST(IndigoAromatize, ConcurrentCallsGiveIdenticalOutput) {
  const StringList in = StringList::from_text(kKekuleBenzene);
  const std::vector<std::string> expected = without_time_line(AROMFROMTSTRINGLIST(in));
  constexpr int kThreads = 16;
  constexpr int kCalls = 200;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const StringList bad = StringList::from_text(kUnreadable);
      for (int i = 0; i < kCalls; ++i) {
        // Every fourth call of a thread is a bad molecule: errors of one
        // thread must not leak into the results of another.
        if (i % 4 == 3) {
          if (!(AROMFROMTSTRINGLIST(bad) == bad)) ++mismatches[t];
        } else if (without_time_line(AROMFROMTSTRINGLIST(in)) != expected) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// An empty block with an S-group line: the library dereferences a null
// pointer writing it and its process dies.
constexpr const char* kCrashingBlock = "\n\n\n  0  0\nM  STY  1   2 DAT\nM  END\n";

// The RXN lines with the program/time line of every block (the line after
// its name line) blanked.
std::vector<std::string> without_time_lines(const StringList& rxn) {
  std::vector<std::string> lines = rxn.lines();
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] == "$MOL") lines[i + 2].clear();
  }
  return lines;
}

// The library crashed the process on such a block; now only the block itself
// goes on unaromatized (a copy of its lines), and the blocks around it come
// out as they would alone, wherever the crashing block stands.
TEST(IndigoAromatize, ToolkitCrashLeavesOnlyItsOwnBlockUnaromatized) {
  EXPECT_EQ(AROMFROMTSTRINGLIST(StringList::from_text(kCrashingBlock)),
            StringList::from_text(kCrashingBlock));
  const std::vector<std::vector<std::string>> layouts = {
      {kCrashingBlock},
      {kCrashingBlock, kKekuleBenzene},
      {kKekuleBenzene, kCrashingBlock, kKekuleBenzene},
      {kCrashingBlock, kKekuleBenzene, kCrashingBlock},
  };
  for (const auto& blocks : layouts) {
    std::string rxn = "$RXN\n\n  hand-made\n\n  1  " + std::to_string(blocks.size() - 1) + "\n";
    StringList alone =
        StringList::from_text("$RXN\n\n  hand-made\n\n  1  " + std::to_string(blocks.size() - 1));
    for (const std::string& block : blocks) {
      rxn += "$MOL\n" + block;
      alone.add("$MOL");
      StringList copy = StringList::from_text(block);
      for (const std::string& line : AROMATIZE_LP(copy)) alone.add(line);
    }
    const StringList out = LP_AROMATIZE_REAC(StringList::from_text(rxn), "crash-test");
    EXPECT_EQ(without_time_lines(out), without_time_lines(alone)) << rxn;
    // The crashing block is there as it was given.
    EXPECT_NE(out.text().find("$MOL\r\n\r\n\r\n\r\n  0  0\r\nM  STY  1   2 DAT\r\nM  END\r\n"),
              std::string::npos);
  }
}

// Benzene drawn with aromatic bonds, atoms mapped 1..6, and the reacting-
// centre field (columns 19-21) of every bond marked 4, a bond made or broken.
std::string aromatic_marked_benzene() {
  std::istringstream in(kKekuleBenzene);
  std::string out;
  int n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    if (n >= 10 && n < 16) line = line.substr(0, 6) + "  4  0  0  0  4";  // the bond lines
    out += line + "\n";
  }
  return out;
}

// A written benzene block from its counts line on: six carbons with their
// map numbers, and six ring bonds, single and double in turn (each atom in
// one double bond), none with a reacting-centre mark.
void expect_kekule_benzene(const std::vector<std::string>& block) {
  ASSERT_GE(block.size(), 14u);
  EXPECT_EQ(columns(block[0], 1, 6), "  6  6");
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(columns(block[1 + k], 32, 3), "C  ");
    EXPECT_EQ(columns(block[1 + k], 61, 3), "  " + std::to_string(k + 1))
        << "map of atom " << k + 1;
  }
  std::multiset<std::string> double_bond_atoms;
  for (int b = 0; b < 6; ++b) {
    const std::string& line = block[7 + b];
    const std::string type = columns(line, 7, 3);
    EXPECT_TRUE(type == "  1" || type == "  2") << line;
    if (type == "  2") {
      double_bond_atoms.insert(columns(line, 1, 3));
      double_bond_atoms.insert(columns(line, 4, 3));
    }
    EXPECT_TRUE(columns(line, 19, 3) == "  0" || columns(line, 19, 3).empty()) << line;
  }
  EXPECT_EQ(double_bond_atoms,
            (std::multiset<std::string>{"  1", "  2", "  3", "  4", "  5", "  6"}));
  EXPECT_EQ(block[13], "M  END");
}

// The blocks of a written reaction, each from its counts line on.
std::vector<std::vector<std::string>> blocks_of(const StringList& rxn) {
  std::vector<std::vector<std::string>> out;
  for (int i = 0; i < rxn.count(); ++i) {
    if (rxn[i] != "$MOL") continue;
    out.emplace_back();
    for (int j = i + 4; j < rxn.count() && rxn[j] != "$MOL"; ++j) out.back().push_back(rxn[j]);
  }
  return out;
}

// The stereo comparison reads the reactions in the Kekulé form the worker
// writes: aromatic bonds as single and double ones, the map numbers kept,
// and no reacting-centre mark, which the molfile reader would take for part
// of the bond type.
TEST(IndigoDearomatize, AromaticBlocksComeBackInAKekuleFormWithoutReactingCentreMarks) {
  const std::string benzene = aromatic_marked_benzene();
  const std::string rxn =
      std::string("$RXN\n\n  hand-made\n\n  1  1\n$MOL\n") + benzene + "$MOL\n" + benzene;
  const StringList out = LP_DEAROMATIZE_REAC(StringList::from_text(rxn), "kekule-test");
  ASSERT_GE(out.count(), 5);
  EXPECT_EQ(out[4], "  1  1");
  const auto blocks = blocks_of(out);
  ASSERT_EQ(blocks.size(), 2u);
  for (const auto& block : blocks) expect_kekule_benzene(block);
  // The same blocks aromatized keep their aromatic bonds.
  for (const auto& block : blocks_of(LP_AROMATIZE_REAC(StringList::from_text(rxn)))) {
    ASSERT_GE(block.size(), 8u);
    EXPECT_EQ(columns(block[7], 7, 3), "  4") << block[7];
  }
}

// A block the library fails on is used as drawn, as in the aromatization;
// only it, and its console line says so.
TEST(IndigoDearomatize, BlockTheLibraryFailsOnComesBackAsDrawn) {
  const std::string benzene = aromatic_marked_benzene();
  const std::string rxn = std::string("$RXN\n\n  hand-made\n\n  2  1\n$MOL\n") + benzene +
                          "$MOL\n" + kCrashingBlock + "$MOL\n" + benzene;
  ::testing::internal::CaptureStdout();
  const StringList out = LP_DEAROMATIZE_REAC(StringList::from_text(rxn), "kekule-crash");
  const std::string console = ::testing::internal::GetCapturedStdout();
  const auto blocks = blocks_of(out);
  ASSERT_EQ(blocks.size(), 3u);
  expect_kekule_benzene(blocks[0]);
  EXPECT_EQ(blocks[1], (std::vector<std::string>{"  0  0", "M  STY  1   2 DAT", "M  END"}));
  expect_kekule_benzene(blocks[2]);
  EXPECT_NE(out.text().find("$MOL\r\n\r\n\r\n\r\n  0  0\r\nM  STY  1   2 DAT\r\nM  END\r\n"),
            std::string::npos);
  EXPECT_NE(console.find("(attempt kekule-crash): "), std::string::npos) << console;
  EXPECT_NE(console.find(" while holding structure 2 of 3; it goes on as drawn"), std::string::npos)
      << console;
  EXPECT_EQ(console.find("unaromatized"), std::string::npos) << console;
}

// The library reports its failed allocations as error texts; the worker
// takes those for the machine's failure, and the errors of a structure it
// cannot read for the library's.
TEST(IndigoAromatize, OutOfMemoryErrorsAreToldApartFromTheStructuresErrors) {
  for (const char* text : {"array: reserve(): no memory", "not enough memory", "Allocation failed",
                           "std::bad_alloc"}) {
    EXPECT_TRUE(is_out_of_memory_error(text)) << text;
  }
  IndigoSession session;
  std::vector<std::string> errors;
  for (const IndigoJob& job : {IndigoJob{false, StringList::from_text(kUnreadable).text()},
                               IndigoJob{true, "$RXN\r\n\r\n\r\n\r\n  x  y\r\n"}}) {
    EXPECT_FALSE(run_with_library(session, job));
    errors.push_back(session.last_error());
  }
  for (const std::string& text : errors) {
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(is_out_of_memory_error(text)) << text;
  }
}

}  // namespace
}  // namespace brisendal
