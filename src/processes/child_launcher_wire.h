#pragma once

// What the service and its program launcher (child_launcher.h) share on the
// wire: the launcher's control socket, the request message with its one
// passed descriptor, the bytes the launcher says on its control socket, and
// the reports of a call.

#include <sys/socket.h>

#include <charconv>
#include <cstddef>
#include <string>

namespace brisendal::launcher_wire {

// The launcher's end of its control socket, as the launcher sees it.
constexpr int kControlFd = 3;
// The largest request: a folder and an argument vector.
constexpr std::size_t kMaxRequest = 60000;
// What the launcher writes on its control socket: its ready byte once it
// runs, and later only the byte that says it could not take a call (it is
// out of descriptors): a launcher in that state is broken.
constexpr char kReadyByte = 'R';
constexpr char kBrokenByte = 'F';

// One socket message of one data part with room for one passed descriptor:
// what a call's request is, in both directions.
struct DescriptorMessage {
  DescriptorMessage(char* data, std::size_t size) : part{data, size} {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;

  iovec part;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
};

// A report on a call's socket: a tag and a number. The launcher says "P"
// and the program's process group once it runs, then one end: "X" and its
// wait status, "E" and the errno of a failed start, or "K" once it was
// killed after the service gave up.
inline std::string encode_number(char tag, long long value) {
  char text[32];
  text[0] = tag;
  const auto r = std::to_chars(text + 1, text + sizeof text, value);
  return std::string(text, r.ptr);
}

}  // namespace brisendal::launcher_wire
