#pragma once

// Colour fields: SDF data fields after a molfile that label its atoms or its
// bonds for the fragment engine. The methods that read them and mark ring
// bonds (LOADSDFFIELD, ANNOTATECYCLEBND, LOADSDFFIELDBDCOLOR) belong to
// TMoleculeFrg (molecule_frg.h); this header holds what they share.

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/string_list.h"
#include "common/string_table.h"

namespace brisendal {

// A colour field that a fragmentation scheme names and the SDF record does
// not hold. The console line has been written when this is raised.
class EColourField : public Error {
 public:
  explicit EColourField(const std::string& message) : Error(message, "EColourField") {}
};

inline constexpr std::string_view kAtomColourMissing =
    "ERROR - atom colour indicated could not be found as an SDF field";
inline constexpr std::string_view kBondColourMissing =
    "ERROR - bond colour indicated could not be found as an SDF field";

namespace colour_field_lines {

// The line of the data field `name` (">  <" + name + ">", letter case
// ignored), -1 when there is none.
int key_line(const StringList& lines, std::string_view name);

// A text without the characters of codes 0 to 32 at both ends.
std::string trimmed(std::string_view text);

// Empties `keys` and `table`, then fills them from the colour terms: "Default"
// as it stands, or one key name_1, name_2, ... per non-empty value line of the
// field `name`, mapped to that line trimmed. While no term has given a key, a
// missing field writes the atom colour console line and raises EColourField.
void collect(const StringList& lines, const StringList& terms, StringList& keys, StringTable& table);

}  // namespace colour_field_lines
}  // namespace brisendal
