// The scheme reader on arbitrary XML, then every generator it read run on one
// small fixed CGR that carries atom and bond colour fields.

#include "fragment/scheme.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/string_list.h"
#include "fragment/fragment_driver.h"
#include "fuzz_support.h"
#include "grading/reaction_conversions.h"

namespace {

using brisendal::DefFrg;
using brisendal::Error;
using brisendal::StringList;
using brisendal::fuzz::expect;

// More entries only repeat the work on the same molecule.
constexpr int kMaxEntries = 12;

// The CGR of an epoxide opening (a ring with a broken bond, a charge that
// moves) followed by colour fields named as in the dictionary: ACOL labels
// the atoms, BCOL the bonds.
StringList fixed_cgr() {
  const StringList rxn = StringList::from_text(R"RXN($RXN

      fuzz

  2  1
$MOL

  fuzz

  3  3  0  0  0  0  0  0  0  0999 V2000
    0.8660    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
   -0.4330    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0
   -0.4330   -0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  3  0  0
  1  2  1  0
  2  3  1  0
  3  1  1  0
M  END
$MOL

  fuzz

  1  0  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 O   0  0  0  0  0  1  0  0  0  4  0  0
M  CHG  1   1  -1
M  END
$MOL

  fuzz

  4  3  0  0  0  0  0  0  0  0999 V2000
   -1.2990    0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  4  0  0
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  1  0  0
    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  2  0  0
    2.5981   -0.0000    0.0000 O   0  0  0  0  0  1  0  0  0  3  0  0
  1  2  1  0
  2  3  1  0
  3  4  1  0
M  CHG  1   4  -1
M  END
)RXN");
  StringList lines = brisendal::RXN_TO_FRG(rxn)->RETURNSDFTSTRINGLIST();
  for (const char* line : {">  <ACOL>", "O1/O2", "C", "C1/C", "Ox", "", ">  <BCOL>",
                           "bonds,1:b1,2:b2,3:b3", "", "$$$$"}) {
    lines.add(line);
  }
  return lines;
}

// The reader takes a file name: each input is written to a file of this
// process, removed when the process ends normally.
struct ScratchFile {
  std::string path = "/tmp/brisendal-fuzz-scheme-" + std::to_string(::getpid()) + ".xml";
  ~ScratchFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile scratch;
  const std::string& file = scratch.path;
  static const StringList cgr = fixed_cgr();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    expect(static_cast<bool>(out), "cannot write the scratch scheme file", file);
  }

  std::vector<DefFrg> entries;
  try {
    brisendal::TXMLFrg reader(file, true);
    reader.READFRAGMENTATIONS();
    while (!reader.STOP() && static_cast<int>(entries.size()) < kMaxEntries) {
      DefFrg entry;
      reader.READFRAGMENTATION(entry);
      entries.push_back(entry);
      reader.NEXTFRAGMENTATION();
    }
  } catch (const Error&) {
    // Entries read before the failure still make generators, as at start-up.
  }

  brisendal::TFragment driver;
  for (const DefFrg& entry : entries) {
    try {
      driver.ADDTESSARON(entry);
    } catch (const brisendal::TUFragmentException&) {
    }
  }
  if (driver.FRGMNTCOUNT() == 0) return 0;
  try {
    driver.FRGRESET();
    driver.MOLTOFRGLST(cgr);
  } catch (const Error&) {
    return 0;
  }
  const auto& vocabulary = driver.GETFRGLST();
  for (int i = 0; i < vocabulary.count(); ++i) {
    expect(!vocabulary[i].empty(), "an empty fragment string in the vocabulary");
  }
  return 0;
}
