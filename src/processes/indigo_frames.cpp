/*
 * Turns job and result lists into payloads, wraps each payload in a length-prefixed frame, and
 * moves frames over a stream socket against a deadline. The encoders append little-endian counts
 * and entries through put_u32 and put_entry. The decoders walk a PayloadReader and refuse the
 * whole payload on a bad kind byte, a length beyond what is left, or trailing bytes. send_frame
 * and receive_frame first try the socket without blocking and fall back to poll until the
 * deadline; receive_frame takes the prefix and any early payload bytes in one read.
 */
#include "processes/indigo_frames.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brisendal {

namespace {

using Clock = std::chrono::steady_clock;

// Least significant byte first: 258 becomes the bytes 2, 1, 0, 0.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xffu);
}

// Reads the payload front to back; every read checks what is left.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view payload) : rest_(payload) {}

  // The mirror of put_u32; fewer than 4 bytes left yields nullopt, and nothing is consumed.
  std::optional<std::uint32_t> u32() {
    if (rest_.size() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest_[i])) << (8 * i);
    rest_.remove_prefix(4);
    return v;
  }
  std::optional<unsigned char> byte() {
    if (rest_.empty()) return std::nullopt;
    const auto v = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return v;
  }
  // The length's 4 bytes are consumed even when the text is then refused, but every caller drops
  // the whole payload on nullopt.
  std::optional<std::string> text() {
    const auto length = u32();
    if (!length || *length > rest_.size()) return std::nullopt;
    std::string out(rest_.substr(0, *length));
    rest_.remove_prefix(*length);
    return out;
  }
  bool at_end() const { return rest_.empty(); }
  // Each entry needs at least 5 bytes: a count above that cannot be true.
  bool count_fits(std::uint32_t count) const { return count <= rest_.size() / 5; }

 private:
  std::string_view rest_;
};

// The kind byte of a job: what is loaded, and what is done to it.
constexpr unsigned char kReactionBit = 1u;
constexpr unsigned char kDearomatizeBit = 2u;

// A dearomatized reaction gives kind 3; an aromatized molecule gives 0.
unsigned char job_kind(const IndigoJob& job) {
  unsigned char kind = job.reaction ? kReactionBit : 0u;
  if (job.operation == IndigoOperation::kDearomatize) kind |= kDearomatizeBit;
  return kind;
}

// A molecule text "abc" to aromatize is written as 0, 3, 0, 0, 0, 'a', 'b', 'c'.
void put_entry(std::string& out, unsigned char flag, std::string_view text) {
  out += static_cast<char>(flag);
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Milliseconds to the deadline for poll(), at least 0.
int millis_left(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // The 60 s cap keeps the int cast in range for far deadlines, including time_point::max().
  // wait_for then polls again after a capped wait.
  return left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits until the socket is ready for `events`: kDone then, kTimedOut at the
// deadline, kFailed when poll fails.
FrameStatus wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const int left = millis_left(deadline);
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, left);
    if (n > 0) return FrameStatus::kDone;
    if (n == 0) {
      // poll can time out while time is still left, after a capped wait or a millisecond count
      // rounded down. Only a deadline really passed ends the wait.
      if (Clock::now() >= deadline) return FrameStatus::kTimedOut;
      continue;
    }
    // An interrupted poll is retried with the timeout recomputed from the same deadline.
    if (errno != EINTR) return FrameStatus::kFailed;
  }
}

// Receives at least one byte (at most `size`) into `data`; `got` is set to
// the count. Tries the socket first and waits only when it has nothing.
FrameStatus receive_some(int fd, char* data, std::size_t size, std::size_t& got,
                         Clock::time_point deadline) {
  // Without a deadline the call itself waits: one system call per read.
  const int flags = deadline == Clock::time_point::max() ? 0 : MSG_DONTWAIT;
  while (true) {
    const ssize_t n = ::recv(fd, data, size, flags);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return FrameStatus::kDone;
    }
    if (n == 0) return FrameStatus::kClosed;
    if (errno == EINTR) continue;
    // A reset is reported like end of file, as the other end gone.
    if (errno == ECONNRESET) return FrameStatus::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FrameStatus::kFailed;
    // Reached only on EAGAIN or EWOULDBLOCK: the socket had nothing, so wait until it is readable,
    // then read again.
    const FrameStatus ready = wait_for(fd, POLLIN, deadline);
    if (ready != FrameStatus::kDone) return ready;
  }
}

FrameStatus receive_exactly(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  // recv may deliver fewer bytes than asked, so this loops until `size` bytes are in.
  while (done < size) {
    std::size_t got = 0;
    const FrameStatus status = receive_some(fd, data + done, size - done, got, deadline);
    if (status != FrameStatus::kDone) return status;
    done += got;
  }
  return FrameStatus::kDone;
}

}  // namespace

std::string encode_indigo_jobs(const std::vector<IndigoJob>& jobs) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(jobs.size()));
  for (const IndigoJob& job : jobs) put_entry(out, job_kind(job), job.text);
  return out;
}

std::optional<std::vector<IndigoJob>> decode_indigo_jobs(std::string_view payload) {
  PayloadReader in(payload);
  const auto count = in.u32();
  // Checking the count against the remaining bytes before reserve stops a 4-byte payload that
  // claims 4 billion jobs from reserving memory for them.
  if (!count || !in.count_fits(*count)) return std::nullopt;
  std::vector<IndigoJob> jobs;
  jobs.reserve(*count);
  for (std::uint32_t k = 0; k < *count; ++k) {
    const auto kind = in.byte();
    // Any bit beyond the two known ones refuses the payload; kind 4, for example, is rejected.
    if (!kind || (*kind & ~(kReactionBit | kDearomatizeBit)) != 0) return std::nullopt;
    auto text = in.text();
    if (!text) return std::nullopt;
    jobs.push_back(IndigoJob{(*kind & kReactionBit) != 0, std::move(*text),
                             (*kind & kDearomatizeBit) != 0 ? IndigoOperation::kDearomatize
                                                            : IndigoOperation::kAromatize});
  }
  // Bytes left after the last entry mean the count and the payload disagree.
  if (!in.at_end()) return std::nullopt;
  return jobs;
}

std::string encode_indigo_results(const IndigoResults& results) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(results.size()));
  for (const auto& result : results) {
    // A failed result travels as flag 0 with an empty text.
    put_entry(out, result ? 1 : 0, result ? std::string_view(*result) : std::string_view());
  }
  return out;
}

std::optional<IndigoResults> decode_indigo_results(std::string_view payload, std::size_t expected) {
  PayloadReader in(payload);
  const auto count = in.u32();
  // A well-formed payload with a different number of results than jobs sent is refused too.
  if (!count || *count != expected || !in.count_fits(*count)) return std::nullopt;
  IndigoResults results;
  results.reserve(*count);
  for (std::uint32_t k = 0; k < *count; ++k) {
    const auto written = in.byte();
    if (!written || *written > 1) return std::nullopt;
    auto text = in.text();
    if (!text) return std::nullopt;
    // A failed result must carry no text; any text with flag 0 counts as garbled.
    if (*written == 0 && !text->empty()) return std::nullopt;
    results.push_back(*written == 1 ? std::optional<std::string>(std::move(*text)) : std::nullopt);
  }
  if (!in.at_end()) return std::nullopt;
  return results;
}

std::string indigo_frame(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 4);
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

FrameStatus send_frame(int fd, std::string_view frame, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. MSG_DONTWAIT lets the
    // deadline be kept through wait_for even on a blocking descriptor.
    const ssize_t n =
        ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) return FrameStatus::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FrameStatus::kFailed;
    const FrameStatus ready = wait_for(fd, POLLOUT, deadline);
    if (ready != FrameStatus::kDone) return ready;
  }
  return FrameStatus::kDone;
}

// The first read takes the length prefix and as much of the payload as has
// arrived; the two sides take turns, so nothing beyond one frame can be there.
FrameStatus receive_frame(int fd, std::string& payload, Clock::time_point deadline) {
  // A first read of up to 16 KiB lets a small frame arrive in a single call.
  char head[16384];
  std::size_t have = 0;
  while (have < 4) {
    std::size_t got = 0;
    const FrameStatus status = receive_some(fd, head + have, sizeof head - have, got, deadline);
    if (status != FrameStatus::kDone) return status;
    have += got;
  }
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
  const std::size_t early = have - 4;
  // More early bytes than the frame's length is also refused; with a length of 10 and 20 bytes
  // read, the result is kMalformed.
  if (length > kMaxIndigoPayload || early > length) return FrameStatus::kMalformed;
  payload.resize(length);
  std::memcpy(payload.data(), head + 4, early);
  // For an empty payload, or one already complete in the first read, this asks for 0 bytes and
  // returns kDone at once.
  return receive_exactly(fd, payload.data() + early, length - early, deadline);
}

}  // namespace brisendal
