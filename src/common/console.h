#pragma once

#include <string_view>

namespace brisendal {

// Writes one whole line (a line feed added) to standard output and flushes it.
// Lines from different threads never interleave.
void console_line(std::string_view line);

}  // namespace brisendal
