#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace brisendal {

// A value that does not fit the fixed-width molfile field it is written to.
// Writing it in full would shift the rest of the line and the reader would
// misread it, so the writer refuses instead. The value of a data S-group
// ("M  SED") is the one exception: the last field of its line, it is written
// whole.
class EMolfileWrite : public Error {
 public:
  explicit EMolfileWrite(const std::string& message) : Error(message, "EMolfileWrite") {}
};

// The fixed-column lines of a V2000 molfile as the CGR writer lays them out.
// Every number is checked against its field width.
namespace molfile_lines {

// "%3d%3d" for the atom and bond counts, then the fixed rest of the counts line.
std::string counts_line(long long atoms, long long bonds);

// One atom line: x, y, z in 10 columns with 4 decimals and a full stop, the
// symbol left-justified in 3 columns, the mass difference, the charge column
// (`charge_code`, normally 0), six more zero fields, the atom map number in
// columns 61-63 and two zero fields. 69 characters.
std::string atom_line(double x, double y, double z, std::string_view symbol, long long charge_code,
                      long long map);

// One bond line: first atom, second atom, type, stereo, a zero field, topology,
// a zero field. 21 characters.
std::string bond_line(long long first, long long second, long long type, long long stereo,
                      long long topology);

// The "M  CHG" / "M  ISO" / "M  RAD" lines of `keyword` for (atom, value)
// entries, at most 8 entries per line. No entry gives no line.
std::vector<std::string> property_lines(std::string_view keyword,
                                        const std::vector<std::pair<long long, long long>>& entries);

// "M  STY" with the count n and the groups 1..n as data S-groups, one line.
std::string sgroup_types_line(long long n);

// The four lines of data S-group k on one atom (field "dynatom"): its label
// sits half a unit up and right of the atom. `text` is right-justified in 4
// columns, or written whole when it is longer.
std::vector<std::string> atom_group_lines(long long k, long long atom, double x, double y,
                                          std::string_view text);

// The four lines of data S-group k on the bond first-second (field "dynbond"):
// its label sits at (x, y), the bond's midpoint.
std::vector<std::string> bond_group_lines(long long k, long long first, long long second,
                                          double x, double y, std::string_view text);

// The number written in a field of `width` columns, right-justified; raises
// EMolfileWrite naming `what` when it needs more columns.
std::string fixed_int(long long value, int width, std::string_view what);
// A real with 4 decimals in 10 columns; raises EMolfileWrite when it needs more.
std::string fixed_coordinate(double value, std::string_view what);

}  // namespace molfile_lines
}  // namespace brisendal
