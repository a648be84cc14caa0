#pragma once

// Test helpers: raw HTTP exchanges over loopback and the real binary started
// in a scratch directory.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brisendal::testing {

struct RawAnswer {
  std::string text;        // everything the server sent
  bool closed_by_server;   // the server ended the connection after it
  int status() const { return text.size() >= 12 ? std::stoi(text.substr(9, 3)) : 0; }
  std::string body() const {
    const auto at = text.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : text.substr(at + 4);
  }
  std::string header(const std::string& name) const {
    const auto end = text.find("\r\n\r\n");
    std::size_t at = text.find("\r\n");
    while (at != std::string::npos && at < end) {
      const std::size_t next = text.find("\r\n", at + 2);
      const std::string line = text.substr(at + 2, next - at - 2);
      if (line.compare(0, name.size() + 2, name + ": ") == 0) return line.substr(name.size() + 2);
      at = next;
    }
    return {};
  }
};

// A connected socket to 127.0.0.1:port; with `receive_buffer`, that much
// room for what the socket receives and the caller has not read.
inline int connect_loopback(int port, int receive_buffer = 0) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) throw std::runtime_error("socket");
  if (receive_buffer > 0) {
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(sock);
    throw std::runtime_error("connect to port " + std::to_string(port));
  }
  return sock;
}

// A non-blocking socket whose connect to 127.0.0.1:port is in progress
// (the clients of a crowd on one poll loop); -1 when there is no socket.
inline int start_connect_loopback(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (sock < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // in progress
  return sock;
}

// Closes with a reset, leaving no TIME_WAIT on the client's side (a crowd
// that churns fast would run out of ports).
inline void close_at_once(int sock) {
  linger hard{1, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(sock);
}

// Counts of answers by status as "408:12 500:3" ("none" without any); 0
// stands for a connection closed without an answer.
inline std::string status_counts(const std::map<int, int>& statuses) {
  std::string out;
  for (const auto& [status, n] : statuses) {
    out += (out.empty() ? "" : " ") + std::to_string(status) + ":" + std::to_string(n);
  }
  return out.empty() ? "none" : out;
}

// Sends all of `bytes` (blocking); false when the connection failed first.
inline bool send_all(int sock, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what arrives within `timeout_ms` into `text`; true once the server
// has closed (or reset) the connection.
inline bool read_for(int sock, int timeout_ms, std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    if (n <= 0) return true;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// Sends `request` as it is to 127.0.0.1:port and reads until the server
// closes the connection or `timeout_ms` passes without data.
inline RawAnswer raw_exchange(int port, const std::string& request, int timeout_ms = 5000) {
  const int sock = connect_loopback(port);
  send_all(sock, request);
  RawAnswer answer{{}, false};
  char buf[4096];
  while (true) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    if (n == 0) {
      answer.closed_by_server = true;
      break;
    }
    if (n < 0) break;
    answer.text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(sock);
  return answer;
}

inline RawAnswer http_request(int port, const std::string& method, const std::string& path,
                              const std::string& body = {}) {
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (method != "GET" || !body.empty()) {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  return raw_exchange(port, request);
}

#ifdef BRISENDAL_BINARY
// The real binary (or `binary`), started in a fresh scratch directory with
// its standard output (and error) read through a pipe. Killed when destroyed.
// `environment` entries ("NAME=value") are added to the inherited environment.
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {},
                          const std::string& binary = BRISENDAL_BINARY) {
    char pattern[] = "/tmp/brisendal-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    std::vector<std::string> env_text = environment;
    for (char** e = environ; *e != nullptr; ++e) env_text.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      if (::chdir(directory_.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv;
      std::string program = binary;
      argv.push_back(program.data());
      std::vector<std::string> copy = arguments;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~ServiceProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (out_ >= 0) ::close(out_);
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }

  // Reads output until a line starting with `prefix` arrives (returned) or
  // the output ends or `timeout_ms` passes (nullopt).
  std::optional<std::string> wait_for_line(const std::string& prefix, int timeout_ms = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t scanned = 0;
    while (true) {
      std::size_t eol;
      while ((eol = output_.find('\n', scanned)) != std::string::npos) {
        const std::string line = output_.substr(scanned, eol - scanned);
        scanned = eol + 1;
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
      }
      if (!read_some(deadline)) return std::nullopt;
    }
  }

  // The port of the ready line "API is ready at http://localhost:PORT/".
  int wait_until_ready() {
    const auto line = wait_for_line("API is ready at http://localhost:");
    if (!line) throw std::runtime_error("no ready line; output: " + output_);
    return std::stoi(line->substr(std::string("API is ready at http://localhost:").size()));
  }

  // Waits for the process to end; its exit code, or nullopt on time-out.
  std::optional<int> wait_for_exit(int timeout_ms = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (read_some(deadline)) {
    }
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return std::nullopt;
  }

  const std::string& output() const { return output_; }
  const std::string& directory() const { return directory_; }
  pid_t pid() const { return pid_; }

  // From now on the output is read and dropped on a thread of its own, so
  // that a long run never blocks the service on a full pipe; nothing else
  // reads it afterwards.
  void drain_output() {
    drain_ = std::thread([fd = out_] {
      char sink[512];
      while (::read(fd, sink, sizeof sink) > 0) {
      }
    });
  }

  // Reads whatever output arrives within `timeout_ms`.
  void read_output_for(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (read_some(deadline)) {
    }
  }

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[1024];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  std::string directory_;
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
  std::thread drain_;
};
#endif  // BRISENDAL_BINARY

}  // namespace brisendal::testing
