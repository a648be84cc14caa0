/*
 * Builds the triplet strings of one structure: computes window distances, per-atom labels and atom
 * marks once, then for each colour key prepares labels with INITMF and passes every triplet text,
 * with weight IW, to ADDFRAGMENT.
 */
#include "fragment/generators/triplet.h"

#include <vector>

#include "molecule/molecule_frg.h"

namespace brisendal {

void TTriplet::PATHFILTER(TMoleculeFrg&) {}

void TTriplet::MOLTOFRGLST(TMoleculeFrg& MOL) {
  const Node n = to_node(MOL.READPNX());
  TRIPLETDISTANCES(MOL, LENMIN(), LENMAX(), DISTANCECAP, FDIST);
  INITCOLORPERATOM(MOL);
  // Indexed by atom number 1..n, so entry 0 stays unused.
  std::vector<char> marked(static_cast<std::size_t>(n) + 1, 0);
  for (Node a = 1; a <= n; ++a) marked[a] = MOL.ISMARKEDAT(a) ? 1 : 0;
  for (int k = 0; k < COLORKEYS().count(); ++k) {
    std::int32_t IW = 1;
    INITMF(COLORKEYS()[k], IW, FREPA, MOL);
    WRITETRIPLETS(FDIST, COLORPERATOM(), marked, MARKATOM(), IW,
                  [this](const std::string& text, std::int32_t w) { ADDFRAGMENT(text, w); });
  }
}

}  // namespace brisendal
