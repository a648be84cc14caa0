#pragma once

// The messages between the service and its Indigo worker processes, over a
// stream socket. Every message is one frame: its payload length as 4 bytes
// (least significant first), then the payload.
//
//   jobs payload:    count (4 bytes), then per job: kind (1 byte: bit 0 set
//                    for a reaction, else a molecule; bit 1 set to
//                    dearomatize, else aromatize; no other bit), text length
//                    (4 bytes), text
//   answer payload:  count (4 bytes), then per job: written (1 byte: 1 yes,
//                    0 the library failed on it), text length (4 bytes), text
//
// Decoding checks every length against what is left, so a short, long or
// garbled payload is refused as a whole.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processes/indigo_adapter.h"

namespace brisendal {

// The largest payload either side accepts.
inline constexpr std::uint32_t kMaxIndigoPayload = 256u * 1024u * 1024u;

using IndigoResults = std::vector<std::optional<std::string>>;

std::string encode_indigo_jobs(const std::vector<IndigoJob>& jobs);
std::optional<std::vector<IndigoJob>> decode_indigo_jobs(std::string_view payload);

std::string encode_indigo_results(const IndigoResults& results);
// nullopt unless the payload is well formed and holds exactly `expected` results.
std::optional<IndigoResults> decode_indigo_results(std::string_view payload, std::size_t expected);

// The frame of a payload: length prefix and payload.
std::string indigo_frame(std::string_view payload);

enum class FrameStatus {
  kDone,       // the whole frame was sent or received
  kClosed,     // the other end closed the connection (end of file, or a reset)
  kTimedOut,   // the deadline passed first
  kMalformed,  // a length prefix above kMaxIndigoPayload
  kFailed,     // another error of the socket
};

// Sends a whole frame, giving up at the deadline. Never raises SIGPIPE.
FrameStatus send_frame(int fd, std::string_view frame,
                       std::chrono::steady_clock::time_point deadline);

// Receives one frame's payload into `payload`, giving up at the deadline;
// time_point::max() waits in the read itself (a blocking descriptor).
FrameStatus receive_frame(int fd, std::string& payload,
                          std::chrono::steady_clock::time_point deadline);

}  // namespace brisendal
