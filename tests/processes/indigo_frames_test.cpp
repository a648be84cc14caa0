// The messages to and from the Indigo workers: what is encoded decodes to the
// same, and any damaged payload is refused whole.

#include "processes/indigo_frames.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace brisendal {
namespace {

using namespace std::chrono_literals;

// Little-endian 32-bit encoding, as used in the frames: 3 gives the bytes 03 00 00 00.
std::string u32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xffu);
  return s;
}

TEST(IndigoFrames, JobsAndResultsSurviveTheRoundTrip) {
  constexpr IndigoOperation kKekule = IndigoOperation::kDearomatize;
  // The job sets cover no jobs, an empty text, an embedded NUL, a text longer than 65535 bytes,
  // non-ASCII bytes, and the Kekulé operation mixed with the default.
  const std::vector<std::vector<IndigoJob>> job_sets = {
      {},
      {{false, ""}},
      {{true, "$RXN\r\n\r\n  1  1\r\n"}, {false, std::string("a\0b", 3)}},
      {{false, std::string(70000, 'x')}, {true, "M  END\r\n"}, {false, "\xc2\xa7"}},
      {{false, "M  END\r\n", kKekule}, {true, "$RXN\r\n", kKekule}, {true, "$RXN\r\n"}},
  };
  for (const auto& jobs : job_sets) {
    const auto back = decode_indigo_jobs(encode_indigo_jobs(jobs));
    ASSERT_TRUE(back.has_value()) << jobs.size();
    ASSERT_EQ(back->size(), jobs.size());
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      EXPECT_EQ((*back)[k].reaction, jobs[k].reaction);
      EXPECT_EQ((*back)[k].text, jobs[k].text);
      EXPECT_EQ((*back)[k].operation, jobs[k].operation) << k;
    }
  }
  // The kind byte: bit 0 a reaction, bit 1 a Kekulé form.
  EXPECT_EQ(encode_indigo_jobs({{true, "r", kKekule}, {false, "m", kKekule}, {true, "a"}}),
            u32(3) + "\x03" + u32(1) + "r" + "\x02" + u32(1) + "m" + "\x01" + u32(1) + "a");
  // A failed result (nullopt) and an empty text must stay distinct after the round trip.
  const std::vector<IndigoResults> result_sets = {
      {},
      {std::nullopt},
      {std::string()},
      {std::string("mol\n"), std::nullopt, std::string(5000, 'y')}};
  for (const auto& results : result_sets) {
    EXPECT_EQ(decode_indigo_results(encode_indigo_results(results), results.size()), results);
  }
}

TEST(IndigoFrames, DamagedAnswersAreRefused) {
  const std::string good = encode_indigo_results({std::string("abc"), std::nullopt});
  struct Case {
    const char* what;
    std::string payload;
    std::size_t expected;
  };
  // A results payload is a count that must equal the expected number, then for each result a flag
  // byte of 0 or 1, a length and a text. A failed result must have length 0, and the payload must
  // end exactly after the last text.
  const Case cases[] = {
      {"empty payload", "", 0},
      {"count only, short", good.substr(0, 3), 2},
      {"fewer results than jobs", good, 3},
      {"more results than jobs", good, 1},
      {"cut in a text", good.substr(0, good.size() - 6), 2},
      {"a byte too many", good + "x", 2},
      {"written flag not 0 or 1", u32(1) + "\x02" + u32(0), 1},
      {"failed result with text", u32(1) + std::string(1, '\0') + u32(1) + "z", 1},
      {"text length beyond the payload", u32(1) + "\x01" + u32(0xffffffffu), 1},
      {"huge count", u32(0x7fffffffu) + "\x01" + u32(0), 0x7fffffffu},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(decode_indigo_results(c.payload, c.expected).has_value()) << c.what;
  }
  // Kind bytes with any bit other than bits 0 and 1 set are refused.
  for (const char kind : {'\x04', '\x07', '\x80'}) {
    EXPECT_FALSE(decode_indigo_jobs(u32(1) + kind + u32(0)).has_value())
        << "unknown kind " << int(static_cast<unsigned char>(kind));
  }
  EXPECT_FALSE(decode_indigo_jobs(encode_indigo_jobs({{true, "ab"}}) + "!").has_value())
      << "trailing byte";
}

// Frames over a real socket pair: whole frames arrive, a closed peer and an
// oversized length prefix are told apart, and a silent peer times out.
TEST(IndigoFrames, FramesOverASocketPair) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const auto soon = [] { return std::chrono::steady_clock::now() + 2s; };
  const std::string payload(300000, 'p');  // larger than the socket buffer: sent in pieces
  std::string got;
  // The reader runs on its own thread because the sender blocks once the socket buffer fills until
  // the other end drains it.
  std::thread reader([&] { EXPECT_EQ(receive_frame(ends[1], got, soon()), FrameStatus::kDone); });
  EXPECT_EQ(send_frame(ends[0], indigo_frame(payload), soon()), FrameStatus::kDone);
  reader.join();
  EXPECT_EQ(got, payload);

  const auto before = std::chrono::steady_clock::now();
  // Nothing has been sent, so the wait ends with kTimedOut and no earlier than its deadline.
  EXPECT_EQ(receive_frame(ends[1], got, before + 200ms), FrameStatus::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);

  // The bare prefix announces more than kMaxIndigoPayload, so the frame is refused from the prefix
  // alone.
  EXPECT_EQ(send_frame(ends[0], u32(kMaxIndigoPayload + 1), soon()), FrameStatus::kDone);
  EXPECT_EQ(receive_frame(ends[1], got, soon()), FrameStatus::kMalformed);

  // The prefix announces 10 bytes but only 3 follow. When the peer then closes, the cut frame
  // reads as kClosed.
  EXPECT_EQ(send_frame(ends[0], u32(10) + "abc", soon()), FrameStatus::kDone);
  ::close(ends[0]);
  EXPECT_EQ(receive_frame(ends[1], got, soon()), FrameStatus::kClosed);
  // Sending to a closed peer is also reported as kClosed.
  EXPECT_EQ(send_frame(ends[1], indigo_frame("x"), soon()), FrameStatus::kClosed);
  ::close(ends[1]);
}

}  // namespace
}  // namespace brisendal
