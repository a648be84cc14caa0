// The parts of the generator base that do not look at a molecule: life cycle,
// the vocabulary entry point and the byte-wise comparison.

#include "fragment/frg_base.h"

#include "common/split.h"
#include "fragment/vocabulary.h"

namespace brisendal {

TFrgBase::TFrgBase() = default;

TFrgBase::TFrgBase(FragmentVocabulary* S) : TFrgBase() { FFRGLST = S; }

TFrgBase::~TFrgBase() = default;

void TFrgBase::CLEAR() {
  FNEWFRG = false;
  FFRGLST = nullptr;
  FCOLORPERATOM.clear();
  FCOLORTERMS.clear();
  FCOLORKEYS.clear();
  FCOLORHASH.clear();
  FCOLORBONDSDFIELD = std::string(COLORKEY_DEFAULT);
}

void TFrgBase::INITMF(std::string_view MFSTR, StringList& MF) {
  MF.clear();
  for (auto& piece : strict_split(MFSTR, '/')) MF.add(std::move(piece));
}

std::int32_t TFrgBase::ADDFRAGMENT(std::string_view FRG, std::int32_t IW) {
  if (FFRGLST == nullptr) throw Error("TFrgBase - ERROR: no fragment list");
  const int p = FFRGLST->index_of(FRG);
  if (p >= 0) {
    FFRGLST->add_to(p, IW);
    return p;
  }
  FNEWFRG = true;
  if (FSTRICTFRG) return -1;
  return FFRGLST->append(FRG, IW);
}

std::int32_t TSLCOMPARESTR(const StringList& LIST, std::int32_t INDEX1, std::int32_t INDEX2) {
  return byte_compare(LIST[INDEX1], LIST[INDEX2]);
}

}  // namespace brisendal
