/*
 * Reads every SDF record found under the RDKit data directory into both molecule classes and
 * checks the result against each record's counts line. sdf_files collects the files in sorted
 * order, records_of splits each file at its "$$$$" lines, and count_field reads the atom and bond
 * counts. A record may be refused only when it has more atoms than MAXNODE. At least 900 records
 * must load, and console warnings are captured and only counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/error.h"
#include "common/string_list.h"
#include "molecule/molecule_frg.h"
#include "molecule/molecule_rxn.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;

const char* const RDKIT_DATA = "/usr/share/RDKit";

std::vector<fs::path> sdf_files() {
  std::vector<fs::path> files;
  // A missing directory yields no files; checked_files reports that as a failure.
  if (!fs::is_directory(RDKIT_DATA)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(RDKIT_DATA)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sdf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The SDF records of a file, each up to (not including) its "$$$$" line.
std::vector<StringList> records_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Starts with one empty record so lines before the first "$$$$" land in it. The empty record
  // left after the last separator is dropped.
  std::vector<StringList> records(1);
  for (const std::string& line : StringList::from_text(text.str())) {
    if (line.rfind("$$$$", 0) == 0) {
      records.emplace_back();
    } else {
      records.back().add(line);
    }
  }
  if (records.back().empty()) records.pop_back();
  return records;
}

// Counts are three-character fields: atoms at column 0, bonds at column 3. A blank field reads as
// 0.
int count_field(const std::string& counts, std::size_t at) {
  std::string f = counts.substr(at, 3);
  f.erase(0, f.find_first_not_of(' '));
  return f.empty() ? 0 : to_int32(f);
}

template <typename Mol>
void read_every_record(const std::vector<fs::path>& files) {
  int read = 0;
  int refused = 0;
  // One molecule, cleared before each record, as the fragmentation driver does.
  Mol m;
  testing::internal::CaptureStdout();  // warning lines of unusual symbols
  for (const auto& file : files) {
    const auto records = records_of(file);
    for (std::size_t r = 0; r < records.size(); ++r) {
      const StringList& lines = records[r];
      ASSERT_GT(lines.count(), 3) << file << " record " << r;
      const int atoms = count_field(lines[3], 0);
      const int bonds = count_field(lines[3], 3);
      // CLEAR before each load, so the counts compared below reflect this record alone.
      m.CLEAR();
      try {
        m.LOADSDF(lines);
        EXPECT_EQ(m.NX, atoms) << file << " record " << r;
        // M counts arcs, two per bond, and HEAD[NX+1] is one past the last arc.
        EXPECT_EQ(m.M, 2u * static_cast<unsigned>(bonds)) << file << " record " << r;
        EXPECT_EQ(m.HEAD[m.NX + 1], m.M + 1);
        ++read;
      } catch (const Error& e) {
        // Only a molecule beyond the limits may be refused.
        EXPECT_GT(atoms, MAXNODE) << file << " record " << r << ": " << e.what();
        ++refused;
      }
    }
  }
  const std::string warnings = testing::internal::GetCapturedStdout();
  EXPECT_GT(read, 900);
  std::cout << read << " molecules read, " << refused << " refused, "
            << std::count(warnings.begin(), warnings.end(), '\n') << " warning lines\n";
}

std::vector<fs::path> checked_files() {
  const auto files = sdf_files();
  EXPECT_FALSE(files.empty()) << "no .sdf under " << RDKIT_DATA << " (Debian package rdkit-data)";
  EXPECT_NE(std::find(files.begin(), files.end(),
                      fs::path(RDKIT_DATA) / "Data/NCI/first_200.props.sdf"),
            files.end());
  return files;
}

TEST(ReaderRdkitData, EveryMoleculeReadsAsAFragmentMolecule) {
  read_every_record<TMoleculeFrg>(checked_files());
}

TEST(ReaderRdkitData, EveryMoleculeReadsAsAReactionMolecule) {
  read_every_record<TMoleculeRXN>(checked_files());
}

}  // namespace
}  // namespace brisendal
