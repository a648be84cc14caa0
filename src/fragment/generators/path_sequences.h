#pragma once

// Base of every generator that works with paths or atom distances: the size
// window LENMIN..LENMAX, counted in atoms, and the path filter.

#include <cstdint>

#include "fragment/frg_base.h"

namespace brisendal {

class TSequences : public TFrgBase {
 public:
  TSequences() = default;
  explicit TSequences(FragmentVocabulary* S) : TFrgBase(S) {}

  // Sets the keep flag of every path of the generator's path table.
  virtual void PATHFILTER(TMoleculeFrg& MOL) = 0;

  std::int32_t LENMIN() const noexcept { return FLENMIN; }
  void LENMIN(std::int32_t v) noexcept { FLENMIN = v; }
  std::int32_t LENMAX() const noexcept { return FLENMAX; }
  void LENMAX(std::int32_t v) noexcept { FLENMAX = v; }

 protected:
  std::int32_t FLENMIN = 0;  // smallest fragment size in atoms
  std::int32_t FLENMAX = 0;  // largest fragment size in atoms (0..255)
  std::int32_t START = 0;    // unused
  std::int32_t FINISH = 0;   // unused
  std::int32_t NAS = 0;      // unused
};

}  // namespace brisendal
