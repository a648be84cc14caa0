/*
 * Appends one label choice of a path to OUT, forwards or backwards. The path frame writes both
 * directions and keeps the byte-wise smaller one.
 */
#include "fragment/generators/path_forms.h"

#include "common/convert.h"

namespace brisendal {

void ATOMSREADING(const PathReading& R, bool BACKWARD, std::string& OUT) {
  for (int i = 0; i < R.n; ++i) OUT += *R.labels[BACKWARD ? R.n - 1 - i : i];
}

void BONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT) {
  const int nb = R.n - 1;
  for (int i = 0; i < nb; ++i) OUT += R.bonds[BACKWARD ? nb - 1 - i : i];
}

void ATOMBONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT) {
  for (int i = 0; i < R.n; ++i) {
    const int a = BACKWARD ? R.n - 1 - i : i;
    // Backwards, atom a follows a+1, so its bond is bonds[a]; forwards it is bonds[a-1].
    if (i > 0) OUT += R.bonds[BACKWARD ? a : a - 1];
    OUT += *R.labels[a];
  }
}

void PAIRREADING(const PathReading& R, bool BACKWARD, std::string& OUT) {
  // Only the two ends carry labels here: index 0 is the first atom, 1 the last.
  OUT += *R.labels[BACKWARD ? 1 : 0];
  OUT += format_int(R.distance);
  OUT += *R.labels[BACKWARD ? 0 : 1];
}

// For C-N=O at distance 2 this gives C-2=O forwards and O=2-C backwards.
void PAIRBONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT) {
  const std::string_view first = R.bonds[0];
  const std::string_view last = R.bonds[R.n - 2];
  OUT += *R.labels[BACKWARD ? 1 : 0];
  OUT += BACKWARD ? last : first;
  OUT += format_int(R.distance);
  OUT += BACKWARD ? first : last;
  OUT += *R.labels[BACKWARD ? 0 : 1];
}

}  // namespace brisendal
