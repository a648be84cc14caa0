#pragma once

// Work tables of the path searches, kept by a graph between calls.

#include "molecule/graph.h"

namespace brisendal {

struct PathWorkspace {};

}  // namespace brisendal
