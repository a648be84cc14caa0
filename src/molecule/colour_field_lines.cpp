/*
 * Reads SDF data fields for colour terms. key_line finds a field's header line, and trimmed strips
 * characters of code 0 to 32 from both ends. collect turns the non-empty lines of each requested
 * field into numbered keys mapped to their values.
 */
#include "molecule/colour_field_lines.h"

#include "common/console.h"

namespace brisendal::colour_field_lines {

int key_line(const StringList& lines, std::string_view name) {
  return lines.index_of(">  <" + std::string(name) + ">");
}

std::string trimmed(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return std::string(text.substr(b, e - b));
}

void collect(const StringList& lines, const StringList& terms, StringList& keys, StringTable& table) {
  table.clear();
  keys.clear();
  for (const std::string& term : terms) {
    if (term == "Default") {
      keys.add("Default");
    } else {
      const int key = key_line(lines, term);
      if (key > 0) {
        int number = 0;
        for (long long i = key + 1;; ++i) {
          const std::string& line = lines[i];
          if (line.compare(0, 4, ">  <") == 0 || line.compare(0, 4, "$$$$") == 0) break;
          std::string value = trimmed(line);
          if (value.empty()) continue;
          ++number;
          std::string name = term + "_" + std::to_string(number);
          keys.add(name);
          table.add(name, std::move(value));
        }
      }
    }
    // This is checked after each term, so a term raises only while no key exists yet: if "A" gave
    // values, a missing "B" that follows loads nothing and raises nothing.
    if (keys.empty()) {
      console_line(kAtomColourMissing);
      throw EColourField(std::string(kAtomColourMissing) + " (\"" + term + "\")");
    }
  }
}

}  // namespace brisendal::colour_field_lines
