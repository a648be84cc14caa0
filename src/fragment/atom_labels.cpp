/*
 * Implements atom labels and the symbol table. Labels live in a StringList indexed by atom number
 * and padded with STRDFLT; INITATOMSTRINGWEIGHT refills them from a microspecies line and returns
 * its weight. ATOMSTABLE_ is a fixed table read and written with 1-based indexes, filled by
 * TAtomSymbol on construction.
 */
#include "fragment/atom_labels.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "common/split.h"
#include "molecule/code_tables.h"

namespace brisendal {

void TRepresentationBase::CLEAR() {
  FUSEMARKATOM = false;
  FUSEFORMALCHARGE = false;
}

void TAtomBase::CLEAR() {
  TRepresentationBase::CLEAR();
  for (auto& entry : ATOMSTABLE_) entry.clear();
  FATOMSTRING.clear();
  FUSESTEREO = false;
  FSTEREOPARITY = 0;
}

std::string TAtomBase::GETSYMBOL(std::int32_t ID) const { return GETATOMSTRING(ID); }

std::string TAtomBase::CONVERTFORMALCHARGE(std::int32_t ID) const {
  return CONVERTFORMALCHARGEP(ID);
}

std::string TAtomBase::GETATOMSTRING(std::int32_t INDX) const {
  // Reads at or past the end give STRDFLT instead of an error; a negative INDX passes this test
  // and raises in the list's own check.
  if (INDX >= FATOMSTRING.count()) return std::string(STRDFLT);
  return FATOMSTRING[INDX];
}

void TAtomBase::SETATOMSTRING(std::int32_t INDX, std::string_view AVALUE) {
  while (FATOMSTRING.count() < static_cast<long long>(INDX) + 1) FATOMSTRING.add(std::string(STRDFLT));
  FATOMSTRING[INDX] = std::string(AVALUE);
}

std::int32_t TAtomBase::INITATOMSTRINGWEIGHT(std::string_view MSSTR) {
  FATOMSTRING.clear();
  const StringList tokens(strict_split(MSSTR, ' '));
  // Token 0 is the weight, read after the labels. For "2 1:C 3:N/O", atom 1 gets C, atom 3 gets
  // N/O, and atoms 0 and 2 read STRDFLT.
  for (int k = 1; k < tokens.count(); ++k) {
    // An empty token, as from two blanks in a row, has no pieces and pieces[0] raises ListError; a
    // token without a colon raises the same way at pieces[1].
    const StringList pieces(strict_split(tokens[k], ':'));
    const std::int32_t atom = to_int32(pieces[0]);
    // Without this bound a stray number would pad the label list for ever.
    if (atom > MICROSPECIES_ATOM_LAST) {
      throw RangeError("microspecies atom number " + std::to_string(atom) + " in '" +
                       std::string(MSSTR) + "'");
    }
    const std::string& label = pieces[1];
    SETATOMSTRING(atom, label);
  }
  // An empty line gives weight 1 before tokens[0] is read, which an empty split would not have.
  if (MSSTR.empty()) return 1;
  const std::string& weight = tokens[0];
  if (weight == "?") return 1;
  if (auto w = try_parse_int<std::int32_t>(weight)) return *w;
  static constexpr std::string_view message =
      "Error - could not recognise weight format of microspecies: should be either \"?\" or an "
      "integer";
  console_line(message);
  throw ConvertError(std::string(message) + " (weight '" + weight + "')");
}

std::string_view TAtomBase::ATOMSTABLE(int i) const {
  // Index 1 reads slot 0; 0 and MAXATOMSUM + 1 raise RangeError.
  check_range(i, 1, MAXATOMSUM, "ATOMSTABLE index");
  return ATOMSTABLE_[static_cast<std::size_t>(i - 1)];
}

void TAtomBase::SETATOMSTABLE(int i, std::string_view text) {
  check_range(i, 1, MAXATOMSUM, "ATOMSTABLE index");
  ATOMSTABLE_[static_cast<std::size_t>(i - 1)] =
      std::string(text.substr(0, static_cast<std::size_t>(ATSYMMAX)));
}

TAtomSymbol::TAtomSymbol() { INIT_ATOMSTABLE(); }

void TAtomSymbol::INIT_ATOMSTABLE() {
  for (int z = 1; z <= 103; ++z) SETATOMSTABLE(z, ATOMSYMBOL[z]);
  static constexpr std::array<std::string_view, 9> extra = {"CD", "CT", "CB", "CA", "CO",
                                                            "CN", "NI", "NA", "LP"};
  for (std::size_t k = 0; k < extra.size(); ++k) SETATOMSTABLE(104 + static_cast<int>(k), extra[k]);
  // Entries from 113 to MAXATOMSUM stay empty, and ATOMSTABLE_SIZE counts them too.
  for (int i = 113; i <= MAXATOMSUM; ++i) SETATOMSTABLE(i, "");
  ATOMSTABLE_SIZE = MAXATOMSUM;
}

}  // namespace brisendal
