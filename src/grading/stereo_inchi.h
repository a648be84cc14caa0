#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/string_list.h"

namespace brisendal {

// The stereo descriptors of one structure, as the InChI program gives them.
struct record_output {
  std::vector<std::string> ATOM_STEREO;  // "/t" layer entries, signs swapped where "/m" asks
  std::vector<std::string> BOND_STEREO;  // "/b" layer entries
};

// The InChI program could not be run or gave no result.
class InchiError : public Error {
 public:
  explicit InchiError(const std::string& message);
};

// The stereo layers cut from the first line of the InChI program's output.
// Only the main layer is read (the text before the isotopic "/i", fixed-H
// "/f" or reconnected "/r" layer); each layer runs from its marker to the
// next "/". A component entry written with a multiplier ("2*4-") stands for
// that many entries.
struct StereoLayers {
  std::string B_BLOCK;               // the "/b" text
  std::vector<std::string> T_BLOCK;  // the "/t" entries (empty ones kept when "/m" is present)
  std::string M_BLOCK;               // the "/m" text, only when "/t" is present too
};
StereoLayers cut_stereo_layers(std::string_view line);

// Swaps "+" and "-" in entry i of T_BLOCK when character i of M_BLOCK is "1";
// entries without a flag character keep their signs.
void swap_stereo_signs(StereoLayers& layers);

// The bond descriptors of a "/b" text: its component entries (a multiplier
// expanded) split at every ",", empty pieces dropped.
std::vector<std::string> bond_stereo_entries(std::string_view b_block);

// Every character that is not an ASCII letter, digit, "-" or "_" becomes "_";
// then the text is cut to its first 64 bytes.
std::string restrict_attempt_id(std::string_view id);

// True for the name of a work file or of one of its companions: the time
// stamp "yy-mm-dd-hh-nn-ss", an identifier of letters, digits, "-" and "_"
// (of any length: older versions did not cut it), "-" and a number of 1 to 3
// digits, then nothing or ".txt", ".log" or ".prb".
bool is_work_file_name(std::string_view name);

// Removes the work files (by their names) in `workdir`/temp_stock that were
// last written `older_than` ago or earlier: no running call keeps one longer
// than the program's deadline. Returns how many were removed; a missing
// folder or a file that cannot be removed is passed over.
int remove_stale_work_files(const std::filesystem::path& workdir,
                            std::chrono::seconds older_than);

// How long the InChI program may run on one work file.
inline constexpr std::chrono::milliseconds kInchiDeadline{10000};

// The InChI program's argument vector for one work file: the program, the
// work file and the options "-Tabbed", "-NoLabels", "-AuxNone", "-SUU". The
// program is "inchi-1" in `workdir` when there is one, else Debian's
// /usr/bin/inchi_main.
std::vector<std::string> inchi_arguments(const std::filesystem::path& workdir,
                                         const std::string& work_file);

// Runs the InChI program on MOL (a molfile line list) in the work folder
// "temp_stock" of the current directory and returns its stereo descriptors.
// A program still running after `deadline` (kInchiDeadline unless given) is
// killed with everything it started, and the call fails with InchiError "The
// InChI program did not finish within 10 s"; when the current thread's work
// budget ends first, the run ends with it and the call raises the budget's
// EWorkBudgetExceeded. A program that exits with a status other than 0 or is
// ended by a signal fails the call (InchiError); so does an output that is
// not a regular file, has no first line, a first line beyond 1 MiB or one
// without its line end (cut, as by a full disc), or that changes size while
// it is read: only the output's first MiB is read. The work files are removed in every case,
// once the program's process group has ended: those of a group held from outside past the
// call (a tracer, a frozen cgroup) go when it ends.
// When layers are found, data-field lines are appended to MOL: "> <Stereo_E_Z>"
// and the "/b" text, "> <Stereo_S_R>" and each "/t" entry. ID is the
// request's attempt identifier; it only goes into the work-file name.
record_output ADD_STEREOUNC(StringList& MOL, std::string_view ID);
// The same with `workdir` in place of the current directory.
record_output ADD_STEREOUNC(StringList& MOL, std::string_view ID,
                            const std::filesystem::path& workdir,
                            std::chrono::milliseconds deadline = kInchiDeadline);

}  // namespace brisendal
