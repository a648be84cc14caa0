// Stereo descriptors from the real InChI program, each test in a scratch
// working directory of its own.
#include "grading/stereo_inchi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/string_list.h"
#include "grading/reaction_prep.h"
#include "grading/stereo_scratch_dir.h"
#include "processes/child_launcher.h"
#include "processes/process_probes.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

StringList fixture(const std::string& name) {
  return StringList::from_text(read_file(fs::path(TESTDATADIR) / "stereo" / (name + ".mol")));
}

constexpr const char* kEmptyMolecule = R"MOL(empty
  hand-made

  0  0  0  0  0  0  0  0  0  0999 V2000
M  END
)MOL";

TEST(StereoInchi, TransButeneGivesItsBondDescriptorAndDataFieldLines) {
  ScratchDir dir;
  StringList mol = fixture("trans_2_butene");
  const StringList before = mol;
  const record_output out = ADD_STEREOUNC(mol, "attempt-1", dir.path());
  EXPECT_EQ(out.BOND_STEREO, std::vector<std::string>{"4-3+"});
  EXPECT_TRUE(out.ATOM_STEREO.empty());
  ASSERT_EQ(mol.count(), before.count() + 2);
  EXPECT_EQ(mol[before.count()], "> <Stereo_E_Z>");
  EXPECT_EQ(mol[before.count() + 1], "4-3+");
  EXPECT_TRUE(dir.work_files().empty());
}

TEST(StereoInchi, MirrorImagesGetOppositeSigns) {
  ScratchDir dir;
  StringList a = fixture("chfclbr_a");
  StringList b = fixture("chfclbr_b");
  const record_output ra = ADD_STEREOUNC(a, "x", dir.path());
  const record_output rb = ADD_STEREOUNC(b, "x", dir.path());
  ASSERT_EQ(ra.ATOM_STEREO.size(), 1u);
  ASSERT_EQ(rb.ATOM_STEREO.size(), 1u);
  EXPECT_NE(ra.ATOM_STEREO[0], rb.ATOM_STEREO[0]);
  EXPECT_EQ(a[a.count() - 2], "> <Stereo_S_R>");
  EXPECT_EQ(a[a.count() - 1], ra.ATOM_STEREO[0]);
  EXPECT_TRUE(dir.work_files().empty());
}

// The molecules RDKit drew and perceived: same molecule in another atom
// order gives the same descriptors, the other isomer different ones, and the
// numbers of centres and of E/Z bonds agree with RDKit's.
TEST(StereoInchi, AgreesWithTheStereoRdkitAssigns) {
  ScratchDir dir;
  std::map<std::string, record_output> results;
  std::istringstream expected(read_file(fs::path(TESTDATADIR) / "stereo" / "expected.txt"));
  std::string name, smiles, labels;
  int centres = 0;
  int double_bonds = 0;
  int seen = 0;
  while (expected >> name >> smiles >> centres >> double_bonds >> labels) {
    SCOPED_TRACE(name);
    StringList mol = fixture(name);
    const record_output out = ADD_STEREOUNC(mol, "rdkit", dir.path());
    int atom_descriptors = 0;
    for (const std::string& entry : out.ATOM_STEREO) {
      for (char c : entry) atom_descriptors += (c == '+' || c == '-') ? 1 : 0;
    }
    EXPECT_EQ(atom_descriptors, centres);
    EXPECT_EQ(static_cast<int>(out.BOND_STEREO.size()), double_bonds);
    results[name] = out;
    ++seen;
  }
  EXPECT_GE(seen, 20);
  for (const auto& [n, out] : results) {
    const auto shuffled = results.find(n + "_shuffled");
    if (shuffled == results.end()) continue;
    SCOPED_TRACE(n);
    EXPECT_EQ(out.ATOM_STEREO, shuffled->second.ATOM_STEREO);
    EXPECT_EQ(out.BOND_STEREO, shuffled->second.BOND_STEREO);
  }
  EXPECT_NE(results["trans_2_butene"].BOND_STEREO, results["cis_2_butene"].BOND_STEREO);
  EXPECT_NE(results["butan2ol_a"].ATOM_STEREO, results["butan2ol_b"].ATOM_STEREO);
  EXPECT_NE(results["chfclbr_a"].ATOM_STEREO, results["chfclbr_b"].ATOM_STEREO);
  EXPECT_TRUE(dir.work_files().empty());
}

// The molfile blocks of an RXN text, in order (marker lines left out).
std::vector<StringList> rxn_blocks(const StringList& rxn) {
  std::vector<StringList> blocks;
  for (int i = 5; i < rxn.count(); ++i) {
    if (rxn[i] != "$MOL") continue;
    StringList block;
    for (++i; i < rxn.count(); ++i) {
      block.add(rxn[i]);
      if (rxn[i] == "M  END") break;
    }
    blocks.push_back(block);
  }
  return blocks;
}

// Indigo rewrites every component; its wedges and double bonds must keep the
// stereo that InChI reads from the drawing.
TEST(StereoInchi, AromatizationKeepsTheStereoOfEveryComponent) {
  ScratchDir dir;
  int with_stereo = 0;
  for (const char* name : {"esterification", "alkene_bromination", "phenylethanol_acetylation"}) {
    SCOPED_TRACE(name);
    const StringList rxn = StringList::from_text(
        read_file(fs::path(TESTDATADIR) / "stereo" / (std::string(name) + ".rxn")));
    const std::vector<StringList> before = rxn_blocks(rxn);
    const std::vector<StringList> after = rxn_blocks(LP_AROMATIZE_REAC(rxn));
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
      StringList a = before[k];
      StringList b = after[k];
      const record_output ra = ADD_STEREOUNC(a, "arom", dir.path());
      const record_output rb = ADD_STEREOUNC(b, "arom", dir.path());
      EXPECT_EQ(ra.ATOM_STEREO, rb.ATOM_STEREO) << "component " << k;
      EXPECT_EQ(ra.BOND_STEREO, rb.BOND_STEREO) << "component " << k;
      if (!ra.ATOM_STEREO.empty() || !ra.BOND_STEREO.empty()) ++with_stereo;
    }
  }
  EXPECT_GE(with_stereo, 5);
  EXPECT_TRUE(dir.work_files().empty());
}

// The program exits 0 when it cannot read a structure and leaves an empty
// output file; as first written that read as "no stereo" and graded on.
TEST(StereoInchi, EmptyOutputIsAnErrorAndLeavesNoFiles) {
  ScratchDir dir;
  StringList mol = StringList::from_text(kEmptyMolecule);
  const StringList before = mol;
  try {
    ADD_STEREOUNC(mol, "empty", dir.path());
    FAIL() << "no error";
  } catch (const InchiError& e) {
    EXPECT_EQ(e.class_name(), "EInChIError");
    EXPECT_NE(std::string(e.what()).find("The InChI program gave no result for "),
              std::string::npos);
    EXPECT_NE(std::string(e.what()).find("(empty output)"), std::string::npos);
  }
  EXPECT_EQ(mol, before);
  EXPECT_TRUE(fs::is_directory(dir.path() / "temp_stock"));  // created when missing
  EXPECT_TRUE(dir.work_files().empty());
}

void write_script(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// A stand-in "inchi-1" in the working directory records how it was started.
TEST(StereoInchi, RunsTheLocalProgramWithSixArgumentsAndNoInheritedDescriptors) {
  ScratchDir dir;
  write_script(dir.path() / "inchi-1",
               "#!/bin/sh\n"
               "echo \"$#\" > args.txt\n"
               "for a in \"$@\"; do echo \"$a\" >> args.txt; done\n"
               "if [ -e /proc/$$/fd/50 ]; then echo leaked > fds.txt; else echo clean > fds.txt; fi\n"
               "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
               "echo \"$streams\" >> fds.txt\n"
               "printf 'InChI=1/C4H8/b4-3-/t2-;3+/m01/s1\\n' > \"$1.txt\"\n",
               fs::perms::owner_all);
  // A descriptor without close-on-exec, as a server socket may be.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 50), 50);
  StringList mol = fixture("trans_2_butene");
  const record_output out = ADD_STEREOUNC(mol, "12/../x y", dir.path());
  ::close(50);
  ::close(fd);

  EXPECT_EQ(out.BOND_STEREO, std::vector<std::string>{"4-3-"});
  EXPECT_EQ(out.ATOM_STEREO, (std::vector<std::string>{"2-", "3-"}));
  const StringList args = StringList::from_text(read_file(dir.path() / "args.txt"));
  ASSERT_EQ(args.count(), 6);  // "$#", then the five arguments after the program
  EXPECT_EQ(args[0], "5");
  const std::string work_file = args[1];
  EXPECT_EQ(fs::path(work_file).parent_path(), dir.path() / "temp_stock");
  EXPECT_NE(fs::path(work_file).filename().string().find("12____x_y-"), std::string::npos);
  EXPECT_EQ(args[2], "-Tabbed");
  EXPECT_EQ(args[3], "-NoLabels");
  EXPECT_EQ(args[4], "-AuxNone");
  EXPECT_EQ(args[5], "-SUU");
  const StringList fds = StringList::from_text(read_file(dir.path() / "fds.txt"));
  ASSERT_EQ(fds.count(), 4);
  EXPECT_EQ(fds[0], "clean");
  EXPECT_EQ(fds[1], "/dev/null");
  EXPECT_EQ(fds[2], "/dev/null");
  EXPECT_EQ(fds[3], "/dev/null");
  EXPECT_TRUE(dir.work_files().empty());
}

// The message of the InChIError that ADD_STEREOUNC raises in `dir`.
std::string inchi_error_in(const ScratchDir& dir) {
  StringList mol = fixture("trans_2_butene");
  try {
    ADD_STEREOUNC(mol, "x", dir.path());
  } catch (const InchiError& e) {
    return e.what();
  }
  return "no error";
}

TEST(StereoInchi, ProgramThatCannotStartOrFolderThatCannotBeWrittenIsAnError) {
  {
    ScratchDir dir;
    write_script(dir.path() / "inchi-1", "not a program\n", fs::perms::owner_read);
    const std::string message = inchi_error_in(dir);
    EXPECT_EQ(message.rfind("Cannot start the InChI program ", 0), 0u) << message;
    // The program by its file name, never by the path of the working directory.
    EXPECT_EQ(message.rfind("Cannot start the InChI program inchi-1: ", 0), 0u) << message;
    EXPECT_EQ(message.find(dir.path().string()), std::string::npos) << message;
    EXPECT_TRUE(dir.work_files().empty());
  }
  {
    ScratchDir dir;
    std::ofstream(dir.path() / "temp_stock") << "a file where the folder should be\n";
    const std::string message = inchi_error_in(dir);
    EXPECT_EQ(message.rfind("Cannot create the work file ", 0), 0u) << message;
  }
}

// Calls in the same second with one attempt id draw numbers below 1000, so
// names clash now and then; calls that run at the same time must still use
// different files. The stand-in program holds a marker beside its work file
// while it runs and reports a name that another running call holds.
TEST(StereoInchi, ConcurrentCallsGetDistinctWorkFiles) {
  ScratchDir dir;
  write_script(dir.path() / "inchi-1",
               "#!/bin/sh\n"
               "mkdir \"$1.busy\" 2>/dev/null || echo \"$1\" >> clashes.txt\n"
               "echo \"$1\" >> names.txt\n"
               "sleep 0.05\n"
               "printf 'InChI=1/C4H8/b4-3+\\n' > \"$1.txt\"\n"
               "rmdir \"$1.busy\"\n",
               fs::perms::owner_all);
  constexpr int kCalls = 50;
  std::atomic<int> ready{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&] {
      StringList mol = fixture("trans_2_butene");
      ready.fetch_add(1);
      while (ready.load() < kCalls) std::this_thread::yield();
      try {
        if (ADD_STEREOUNC(mol, "same", dir.path()).BOND_STEREO != std::vector<std::string>{"4-3+"}) {
          failed.fetch_add(1);
        }
      } catch (const std::exception&) {
        failed.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(StringList::from_text(read_file(dir.path() / "names.txt")).count(), kCalls);
  EXPECT_FALSE(fs::exists(dir.path() / "clashes.txt")) << read_file(dir.path() / "clashes.txt");
  EXPECT_TRUE(dir.work_files().empty());
}

TEST(StereoInchi, FiftyConcurrentCallsWithOneIdUseTheirOwnFiles) {
  ScratchDir dir;
  const StringList trans = fixture("trans_2_butene");
  const StringList cis = fixture("cis_2_butene");
  StringList probe_t = trans;
  StringList probe_c = cis;
  const std::vector<std::string> want_trans = ADD_STEREOUNC(probe_t, "same", dir.path()).BOND_STEREO;
  const std::vector<std::string> want_cis = ADD_STEREOUNC(probe_c, "same", dir.path()).BOND_STEREO;
  ASSERT_NE(want_trans, want_cis);

  constexpr int kCalls = 50;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&, i] {
      StringList mol = i % 2 ? cis : trans;
      ready.fetch_add(1);
      while (ready.load() < kCalls) std::this_thread::yield();
      try {
        const record_output out = ADD_STEREOUNC(mol, "same", dir.path());
        if (out.BOND_STEREO != (i % 2 ? want_cis : want_trans)) wrong.fetch_add(1);
      } catch (const std::exception&) {
        failed.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(dir.work_files().empty());
}

// True while a process with this id exists and is not a zombie.
bool process_runs(pid_t pid) {
  const auto stat = testing::proc_stat(pid);
  return stat && stat->state != 'Z';
}

// A program that never ends (here a script whose own child sleeps) is
// killed at the deadline with what it started; the call fails and leaves no
// work file and no child. The launcher is ready before the call, so that the
// deadline is the program's alone, and it is long enough for the script to
// start its child on a busy machine.
TEST(StereoInchi, HangingProgramIsKilledAtTheDeadline) {
  ASSERT_TRUE(start_child_launcher());
  ScratchDir dir;
  write_script(dir.path() / "inchi-1",
               "#!/bin/sh\n"
               "sleep 30 &\n"
               "echo $! > sleeper.txt\n"
               "printf 'InChI=1/C4H8/b4-3+\\n' > \"$1.log\"\n"
               "wait\n",
               fs::perms::owner_all);
  StringList mol = fixture("trans_2_butene");
  const auto deadline = std::chrono::milliseconds(2500);
  const auto start = std::chrono::steady_clock::now();
  try {
    ADD_STEREOUNC(mol, "hang", dir.path(), deadline);
    ADD_FAILURE() << "no error";
  } catch (const InchiError& e) {
    EXPECT_STREQ(e.what(), "The InChI program did not finish within 2500 ms");
  }
  // Ended by the deadline, long before the sleeper's 30 s.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, deadline);
  EXPECT_LT(took, deadline + std::chrono::seconds(10));
  EXPECT_TRUE(dir.work_files().empty());
  const std::string sleeper = read_file(dir.path() / "sleeper.txt");
  ASSERT_FALSE(sleeper.empty());
  const pid_t pid = std::stoi(sleeper);
  // The killed sleeper may take a moment to be gone; one left would run on
  // for 30 s.
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (process_runs(pid) && std::chrono::steady_clock::now() < gone_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(process_runs(pid));
}

// Work files left behind by a process that ended before removing them go at
// start-up; a fresh one (a running call of another process may own it) and
// anything that is not a work file stay.
TEST(StereoInchi, StaleWorkFilesAreRemoved) {
  ScratchDir dir;
  const fs::path folder = dir.path() / "temp_stock";
  fs::create_directory(folder);
  const auto two_minutes_ago = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  struct File {
    const char* name;
    bool old;
    bool removed;
  };
  const File files[] = {
      {"26-12-15-23-59-07t-5", true, true},
      {"26-12-15-23-59-07t-5.txt", true, true},
      {"26-12-15-23-59-07t-5.prb", true, true},
      {"26-12-15-23-59-58u-6", false, false},
      {"notes.txt", true, false},
      {"26-12-15-23-59-07t-5.mol", true, false},
  };
  for (const File& f : files) {
    std::ofstream(folder / f.name) << "x\n";
    if (f.old) fs::last_write_time(folder / f.name, two_minutes_ago);
  }
  fs::create_directory(folder / "26-12-15-23-59-07t-8");
  fs::last_write_time(folder / "26-12-15-23-59-07t-8", two_minutes_ago);
  EXPECT_EQ(remove_stale_work_files(dir.path(), std::chrono::seconds(60)), 3);
  for (const File& f : files) EXPECT_EQ(fs::exists(folder / f.name), !f.removed) << f.name;
  EXPECT_TRUE(fs::is_directory(folder / "26-12-15-23-59-07t-8"));
  // No folder: nothing to do.
  ScratchDir empty;
  EXPECT_EQ(remove_stale_work_files(empty.path(), std::chrono::seconds(60)), 0);
}

}  // namespace
}  // namespace brisendal
