// The real binary on loopback against hostile clients. Each row runs its own
// service, attacks it while a good client asks for the time, and checks the
// attack's status or close, its deadline, the good answer and the growth of
// the service's peak memory (VmHWM).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "http/http_exchange.h"
#include "http/socket_state.h"
#include "processes/process_probes.h"

namespace brisendal {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::connect_loopback;
using testing::http_request;
using testing::peak_rss_kib;
using testing::read_for;
using testing::send_all;
using testing::ServiceProcess;

const std::regex kTimeAnswer(R"(\{ "time" : "\d\d:\d\d:\d\d" \})");

// What one hostile client saw.
struct Outcome {
  std::string answer;      // every byte the server sent
  bool closed = false;     // the server closed the connection
  Clock::duration took{};  // from connect to the close (or giving up)
  int status() const { return answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : 0; }
};

// Sends `head`, then (after `pause`) `unit` over and over (up to `cap` bytes)
// as fast as the server takes it, until the server answers or closes.
Outcome stream(int port, const std::string& head, const std::string& unit, std::size_t cap,
               std::chrono::milliseconds pause = 0ms) {
  const auto started = Clock::now();
  const int sock = connect_loopback(port);
  Outcome out;
  send_all(sock, head);
  std::this_thread::sleep_for(pause);
  std::string block;
  while (block.size() < 64 * 1024) block += unit;
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  std::size_t sent = 0;
  while (Clock::now() - started < 20s) {
    pollfd p{sock, static_cast<short>(POLLIN | (sent < cap ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 100) < 0) break;
    if (p.revents & (POLLIN | POLLERR | POLLHUP)) break;
    if (p.revents & POLLOUT) {
      const ssize_t n = ::send(sock, block.data(), block.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
  }
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) & ~O_NONBLOCK);
  out.closed = read_for(sock, 15000, out.answer);
  out.took = Clock::now() - started;
  ::close(sock);
  return out;
}

// Sends `head`, then one byte of `unit` every second until the server closes.
Outcome trickle(int port, const std::string& head, char unit, std::chrono::seconds limit) {
  const auto started = Clock::now();
  const int sock = connect_loopback(port);
  Outcome out;
  send_all(sock, head);
  while (!out.closed && Clock::now() - started < limit) {
    out.closed = read_for(sock, 1000, out.answer);
    if (!out.closed && out.answer.empty()) send_all(sock, std::string(1, unit));
  }
  out.took = Clock::now() - started;
  ::close(sock);
  return out;
}

// Sends `request`; with a `pause`, all but its last two bytes, then (after
// the pause, while the good client is served) the rest.
Outcome whole(int port, const std::string& request, std::chrono::milliseconds pause = 0ms) {
  const auto started = Clock::now();
  const int sock = connect_loopback(port);
  Outcome out;
  if (pause > 0ms) {
    send_all(sock, request.substr(0, request.size() - 2));
    std::this_thread::sleep_for(pause);
    send_all(sock, request.substr(request.size() - 2));
  } else {
    send_all(sock, request);
  }
  out.closed = read_for(sock, 15000, out.answer);
  out.took = Clock::now() - started;
  ::close(sock);
  return out;
}

// 1,000 connections that send nothing: each must be closed with a 408 within
// the deadline. Reports the first failure, or the last connection's outcome;
// its time runs from the moment the service had accepted all of them (the
// head deadline counts for each from its accept, and a busy machine takes a
// while to open and accept a thousand) to the last close.
Outcome idle_flood(int port) {
  constexpr int kIdle = 1000;
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < kIdle + 200) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, kIdle + 200);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::vector<int> socks;
  std::vector<Clock::time_point> connected;
  for (int i = 0; i < kIdle; ++i) {
    socks.push_back(connect_loopback(port));
    connected.push_back(Clock::now());
  }
  testing::wait_until([port] { return testing::backlog_empty(port); }, 60s);
  const auto accepted = Clock::now();
  std::vector<std::string> answers(kIdle);
  std::vector<bool> closed(kIdle, false);
  Clock::time_point last_close = accepted;
  int open = kIdle;
  // Until every one is closed; one the server forgot stays open for ever.
  while (open > 0 && Clock::now() - connected.back() < 60s) {
    std::vector<pollfd> polls;
    for (int i = 0; i < kIdle; ++i) {
      if (!closed[static_cast<std::size_t>(i)])
        polls.push_back({socks[static_cast<std::size_t>(i)], POLLIN, 0});
    }
    if (::poll(polls.data(), polls.size(), 200) <= 0) continue;
    for (int i = 0; i < kIdle; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (closed[k]) continue;
      pollfd p{socks[k], POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) continue;
      char buf[512];
      const ssize_t n = ::recv(socks[k], buf, sizeof buf, 0);
      if (n <= 0) {
        closed[k] = true;
        --open;
        last_close = Clock::now();
      } else {
        answers[k].append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  Outcome out;
  out.took = open == 0 ? last_close - accepted : Clock::now() - connected.front();
  out.closed = open == 0;
  out.answer = answers.back();
  for (std::size_t k = 0; k < answers.size(); ++k) {
    if (answers[k].rfind("HTTP/1.1 408 ", 0) != 0) {
      out.answer = "connection " + std::to_string(k) + ": " + answers[k];
      break;
    }
  }
  for (const int s : socks) ::close(s);
  return out;
}

struct Attack {
  const char* name;
  std::function<Outcome(int port)> run;
  int status;                      // the status expected on the attack's connection
  std::chrono::seconds deadline;   // its answer and close come within this
  const char* body_has = nullptr;  // a text the answer's body must hold
  const char* body_lacks = nullptr;
};

const std::string kGzipOfEmptyObject(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\xae\x05\x00\x43\xbf\xa6\xa3\x02\x00\x00\x00", 22);

// The rows answered at once pause before their last bytes, so that the good
// client is served while the attack's connection is open.
constexpr std::chrono::milliseconds kPause{1000};

const std::string kChunkedGrading =
    "POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

const Attack kAttacks[] = {
    {"LongRequestLine", [](int port) { return stream(port, "GET /", "a", 256u << 20); }, 400, 12s},
    {"LongHeader",
     [](int port) { return stream(port, "GET /time HTTP/1.1\r\nX-Long: ", "a", 256u << 20); }, 431,
     12s},
    {"ManyHeaders",
     [](int port) { return stream(port, "GET /time HTTP/1.1\r\n", "X-h: 1\r\n", 256u << 20); }, 431,
     12s},
    {"OversizeChunkedBody",
     [](int port) {
       return stream(port,
                     "POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                     "10000\r\n" + std::string(0x10000, 'c') + "\r\n", 200u << 20);
     },
     413, 12s},
    {"OversizeAnnouncedBody",
     [](int port) {
       return stream(port,
                     "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n\r\n", "{",
                     200u << 20);
     },
     413, 12s},
    // Taken raw, the gzip bytes are no JSON document; inflated, they would be
    // "{}" and fail on the missing member instead.
    {"GzipMarkedBodyTakenRaw",
     [](int port) {
       return whole(
           port,
           "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: " +
               std::to_string(kGzipOfEmptyObject.size()) + "\r\n\r\n" + kGzipOfEmptyObject);
     },
     500, 12s, "Invalid JSON", "student/mol"},
    // Trailers and chunk lines: a trailer field beyond the parser's 64 KiB
    // once ended the service; trailer lines and chunk extensions without end
    // were kept as far as they came.
    {"TrailerValueOf64KiB",
     [](int port) {
       return whole(port,
                    kChunkedGrading + "1\r\n{\r\n0\r\nX-T: " + std::string(65536, 'v') + "\r\n\r\n",
                    kPause);
     },
     431, 12s, "Request Header Fields Too Large"},
    {"TrailerNameOf70000Bytes",
     [](int port) {
       return whole(port,
                    kChunkedGrading + "1\r\n{\r\n0\r\n" + std::string(70000, 'n') + ": v\r\n\r\n",
                    kPause);
     },
     431, 12s, "Request Header Fields Too Large"},
    {"TrailerLinesOf32MiB",
     [](int port) {
       return stream(port, kChunkedGrading + "1\r\n{\r\n0\r\n", "X-T: a\r\n", 32u << 20, kPause);
     },
     431, 12s, "Request Header Fields Too Large"},
    {"ChunkExtensionOf64MiB",
     [](int port) { return stream(port, kChunkedGrading + "1;", "e", 64u << 20, kPause); }, 400,
     12s, "Bad Request"},
    // Framing: chunked is the one transfer coding and must come last; an
    // absolute-form target is routed by its path; HTTP/1.1 needs Host.
    {"GzipThenChunked",
     [](int port) {
       return whole(port,
                    "POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                    "2\r\n{}\r\n0\r\n\r\n",
                    kPause);
     },
     501, 12s, R"({ "success" : "False", "reason" : "Not Implemented" })"},
    {"ChunkedThenGzip",
     [](int port) {
       return whole(port,
                    "POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"
                    "2\r\n{}\r\n0\r\n\r\n",
                    kPause);
     },
     400, 12s, "Bad Request"},
    {"XChunked",
     [](int port) {
       return whole(port,
                    "POST /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n\r\n"
                    "2\r\n{}\r\n0\r\n\r\n",
                    kPause);
     },
     400, 12s, "Bad Request"},
    {"AbsoluteFormTarget",
     [](int port) {
       return whole(
           port,
           "POST http://127.0.0.1/veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}",
           kPause);
     },
     500, 12s, "student/mol", "\"time\""},
    {"Http11WithoutHost",
     [](int port) { return whole(port, "GET /time HTTP/1.1\r\n\r\n", kPause); }, 400, 12s,
     "Bad Request"},
    {"HeaderTrickle",
     [](int port) { return trickle(port, "GET /time HTTP/1.1\r\nX-Slow: ", 'a', 20s); }, 408, 12s},
    {"BodyTrickle",
     [](int port) {
       return trickle(port, "POST /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n",
                      ' ', 40s);
     },
     408, 33s},
    {"IdleFloodOf1000", [](int port) { return idle_flood(port); }, 408, 13s},
    // Every method reads the body its headers announce: the grading route
    // sees "{}" and names the first missing member.
    {"GetWithBody",
     [](int port) {
       return whole(port, "GET /veskacgr HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
     },
     500, 12s, "student/mol"},
    {"OptionsWithChunkedBody",
     [](int port) {
       return whole(port,
                    "OPTIONS /veskacgr HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                    "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
     },
     500, 12s, "student/mol"},
    {"Trace", [](int port) { return whole(port, "TRACE /nothing HTTP/1.1\r\nHost: x\r\n\r\n"); },
     200, 12s, "\"time\""},
    {"UnknownMethod",
     [](int port) {
       return whole(port, "BREW /time HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\ntea");
     },
     200, 12s, "\"time\""},
};

void PrintTo(const Attack& attack, std::ostream* os) { *os << attack.name; }

class HostileClient : public ::testing::TestWithParam<Attack> {};

TEST_P(HostileClient, GetsItsStatusWithinItsDeadlineWhileAGoodClientIsServed) {
  const Attack& attack = GetParam();
  ServiceProcess service({"--Port=0"});
  const int port = service.wait_until_ready();
  ASSERT_EQ(http_request(port, "GET", "/time").status(), 200);
  const long peak_before = peak_rss_kib(service.pid());
  ASSERT_GT(peak_before, 0);

  auto attacking = std::async(std::launch::async, [&] { return attack.run(port); });
  // The good client, while the attack goes on.
  if (attacking.wait_for(300ms) != std::future_status::ready) {
    const auto good = http_request(port, "GET", "/time");
    EXPECT_EQ(good.status(), 200) << good.text;
    EXPECT_TRUE(std::regex_match(good.body(), kTimeAnswer)) << good.body();
  }
  const Outcome out = attacking.get();
  EXPECT_EQ(out.status(), attack.status) << out.answer.substr(0, 400);
  EXPECT_TRUE(out.closed);
  EXPECT_LT(out.took, attack.deadline);
  const std::string body = out.answer.find("\r\n\r\n") == std::string::npos
                               ? ""
                               : out.answer.substr(out.answer.find("\r\n\r\n") + 4);
  if (attack.body_has) {
    EXPECT_NE(body.find(attack.body_has), std::string::npos) << body;
  }
  if (attack.body_lacks) {
    EXPECT_EQ(body.find(attack.body_lacks), std::string::npos) << body;
  }

  const auto after = http_request(port, "GET", "/time");
  EXPECT_EQ(after.status(), 200) << after.text;
  const long peak_after = peak_rss_kib(service.pid());
  // In the XML report (--gtest_output=xml): the figures behind the checks.
  RecordProperty(
      "attack_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(out.took).count()));
  RecordProperty("vmhwm_growth_kib", static_cast<int>(peak_after - peak_before));
  EXPECT_LE(peak_after - peak_before, 64 * 1024)
      << "peak RSS " << peak_before << " KiB -> " << peak_after << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileClient, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brisendal
