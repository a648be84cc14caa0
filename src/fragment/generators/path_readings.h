#pragma once

// How one label choice of a path is written, in each direction, by the path
// generator forms. Nothing separates the pieces of a reading.

#include <string>

#include "fragment/generators/path_frame.h"

namespace brisendal {

// Atom labels one after the other: x1 x2 ... xn.
void ATOMSREADING(const PathReading& R, bool BACKWARD, std::string& OUT);
// Bond texts one after the other: b1 b2 ... b(n-1); backwards the texts come
// in reverse order, each text unchanged.
void BONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT);
// Atom and bond labels alternating: x1 b1 x2 ... b(n-1) xn.
void ATOMBONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT);
// End labels around the distance: h d t.
void PAIRREADING(const PathReading& R, bool BACKWARD, std::string& OUT);
// End labels and end bonds around the distance: h b1 d b(n-1) t.
void PAIRBONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT);

}  // namespace brisendal
