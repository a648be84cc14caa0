#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brisendal {

// Strict split at `delimiter`: cuts at every delimiter; empty pieces stay,
// also one after a final delimiter; an empty text gives no piece. A piece
// that begins with a double quote runs to the next double quote that is not
// doubled, and two double quotes inside it stand for one.
std::vector<std::string> strict_split(std::string_view text, char delimiter);

// Loose split: as the strict split, but every character with a code from 0 to
// 32 also separates pieces and is dropped.
std::vector<std::string> loose_split(std::string_view text, char delimiter);

}  // namespace brisendal
