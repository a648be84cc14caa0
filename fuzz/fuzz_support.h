#pragma once

// What every fuzz target shares: the input as text, and the check that turns a
// broken property into a finding. A finding is anything but the project's own
// refusal: an exception not derived from brisendal::Error, a crash, a
// sanitizer report, or a failed check below (which aborts, so that libFuzzer
// keeps the input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace brisendal::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborts with `what` (and `detail`, cut to a readable length) when `ok` is false.
inline void expect(bool ok, const char* what, std::string_view detail = {}) {
  if (ok) return;
  if (detail.size() > 4000) detail = detail.substr(0, 4000);
  std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace brisendal::fuzz
