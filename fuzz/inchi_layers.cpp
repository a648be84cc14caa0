// The InChI output line cut into its stereo layers, the sign swap of the
// inverted layer, the bond descriptor entries, and the attempt id restriction
// that goes into work-file names.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "grading/stereo_inchi.h"

namespace {

using brisendal::fuzz::expect;

// The characters a work-file name may hold: ASCII letters, digits, '-' and '_'; the restricted id
// is checked against this set.
bool allowed_in_file_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisendal;
  const std::string_view text = fuzz::as_text(data, size);

  // Neither the /b text nor any /t entry may hold a '/', since that would mean it ran into the
  // next layer.
  StereoLayers layers = cut_stereo_layers(text);
  expect(layers.B_BLOCK.find('/') == std::string::npos, "a /b text runs past its layer",
         layers.B_BLOCK);
  for (const std::string& entry : layers.T_BLOCK) {
    expect(entry.find('/') == std::string::npos, "a /t entry runs past its layer", entry);
  }
  // A copy of the /t entries taken before the swap, so that the swap can be checked to keep the
  // entry count and each entry's length.
  const auto before = layers.T_BLOCK;
  swap_stereo_signs(layers);
  expect(before.size() == layers.T_BLOCK.size(), "the sign swap changed the entry count");
  for (std::size_t i = 0; i < before.size(); ++i) {
    expect(before[i].size() == layers.T_BLOCK[i].size(), "the sign swap changed an entry's length");
  }
  for (const std::string& entry : bond_stereo_entries(layers.B_BLOCK)) {
    expect(!entry.empty() && entry.find_first_of(",;") == std::string::npos,
           "a bond descriptor entry holds a separator", entry);
  }
  (void)bond_stereo_entries(text);

  const std::string id = restrict_attempt_id(text);
  // The id is the text cut to 64 bytes; a 100-byte input gives 64, a 10-byte input gives 10.
  expect(id.size() == std::min<std::size_t>(text.size(), 64),
         "the restricted id is not the text cut to 64 bytes", id);
  for (std::size_t i = 0; i < id.size(); ++i) {
    expect(allowed_in_file_name(id[i]),
           "the restricted id keeps a character a file name must not hold", id);
    // text[i] is in range because id is never longer than text.
    if (allowed_in_file_name(text[i]))
      expect(id[i] == text[i], "the restricted id changed an allowed character", id);
  }
  return 0;
}
