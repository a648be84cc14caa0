#pragma once

// Test helpers: what the kernel tells about a server's loopback sockets
// (/proc/net/tcp), so that a test waits for the server to have accepted a
// connection or read what was sent to it instead of sleeping and hoping.

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace brisendal::testing {

// One line of /proc/net/tcp: the ports of both ends, the state, the queues
// (the receive queue of a listening socket: the connections waiting for
// accept; else the bytes received that its owner has not read; the send
// queue: the bytes its owner wrote that the peer has not taken) and the
// socket's inode.
struct TcpEntry {
  int local_port = 0;
  int remote_port = 0;
  int state = 0;  // 0x0A listening, 0x01 established
  std::size_t send_queue = 0;
  std::size_t receive_queue = 0;
  unsigned long inode = 0;
};

inline int port_of(const std::string& address) {
  const auto colon = address.find(':');
  return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
}

// The port as /proc/net/tcp writes it after an address: ":C350 ".
inline std::string port_text(int port) {
  static const char* const digits = "0123456789ABCDEF";
  std::string text = ":0000 ";
  for (int i = 4; i >= 1; --i, port >>= 4) text[static_cast<std::size_t>(i)] = digits[port & 15];
  return text;
}

// The first entry of /proc/net/tcp with `port` at either end that `match`
// accepts. On a busy machine the table holds many thousands of sockets of
// others: lines without the port are passed over unparsed.
template <typename Match>
std::optional<TcpEntry> find_tcp_entry(int port, Match match) {
  const std::string wanted = port_text(port);
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    if (line.find(wanted) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    TcpEntry entry;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> entry.inode)) {
      continue;
    }
    entry.local_port = port_of(local);
    entry.remote_port = port_of(remote);
    entry.state = std::stoi(state, nullptr, 16);
    const auto colon = queues.find(':');
    if (colon == std::string::npos) continue;
    entry.send_queue = std::stoul(queues.substr(0, colon), nullptr, 16);
    entry.receive_queue = std::stoul(queues.substr(colon + 1), nullptr, 16);
    if (match(entry)) return entry;
  }
  return std::nullopt;
}

inline int local_port_of(int sock) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return -1;
  return ntohs(addr.sin_port);
}

// Waits (up to a generous cap) until `done()` holds; false when it never did.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds cap = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + cap;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// True once the server listening on `port` has accepted every connection
// made to it so far (none waits in its listen backlog).
inline bool backlog_empty(int port) {
  const auto listening = find_tcp_entry(
      port, [port](const TcpEntry& e) { return e.state == 0x0A && e.local_port == port; });
  return listening && listening->receive_queue == 0;
}

// The server's end (on `port`) of the connection of the client socket
// `client`, while it is established.
inline std::optional<TcpEntry> server_end_of(int port, int client) {
  const int client_port = local_port_of(client);
  return find_tcp_entry(port, [&](const TcpEntry& e) {
    return e.state == 0x01 && e.local_port == port && e.remote_port == client_port;
  });
}

// True once the server on `port` has read every byte the client socket
// `client` sent it: none waits in the client's send queue nor unread at the
// server's end.
inline bool read_by_server(int port, int client) {
  const int client_port = local_port_of(client);
  const auto client_end = find_tcp_entry(port, [&](const TcpEntry& e) {
    return e.state == 0x01 && e.local_port == client_port && e.remote_port == port;
  });
  const auto server_end = server_end_of(port, client);
  return client_end && client_end->send_queue == 0 && server_end &&
         server_end->receive_queue == 0;
}

// True while this process holds a descriptor of the socket with `inode`
// (an in-process server has not closed its end yet).
inline bool holds_socket(unsigned long inode) {
  const std::string name = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec).string() == name) return true;
  }
  return false;
}

}  // namespace brisendal::testing
