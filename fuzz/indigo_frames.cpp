// The payloads of the messages between the service and its Indigo workers:
// the jobs (a molecule or a reaction, to aromatize or to dearomatize) and
// the answers. Any payload is decoded or refused whole, and whatever decodes
// encodes back to the same bytes, so no two payloads mean the same message
// and no decoded job carries a kind the encoder would not write.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "processes/indigo_frames.h"

namespace {

using brisendal::fuzz::expect;

// The count an answer payload announces in its first 4 bytes, 0 without them.
std::size_t announced_count(std::string_view payload) {
  if (payload.size() < 4) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(payload[i])) << (8 * i);
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisendal;
  const std::string_view payload = fuzz::as_text(data, size);

  if (const auto jobs = decode_indigo_jobs(payload)) {
    for (const IndigoJob& job : *jobs) {
      expect(job.operation == IndigoOperation::kAromatize ||
                 job.operation == IndigoOperation::kDearomatize,
             "a decoded job holds an operation that is neither");
    }
    expect(encode_indigo_jobs(*jobs) == payload, "decoded jobs encode to other bytes", payload);
  }

  const std::size_t count = announced_count(payload);
  if (const auto results = decode_indigo_results(payload, count)) {
    expect(results->size() == count, "an answer decoded to another count than expected");
    expect(encode_indigo_results(*results) == payload, "a decoded answer encodes to other bytes",
           payload);
    // The answer to another number of jobs is refused.
    expect(!decode_indigo_results(payload, count + 1), "an answer fits one job more");
  }

  // The frame is the payload behind its length.
  const std::string frame = indigo_frame(payload);
  expect(frame.size() == payload.size() + 4 && frame.compare(4, std::string::npos, payload) == 0 &&
             announced_count(frame) == payload.size(),
         "the frame is not the length and the payload");
  return 0;
}
