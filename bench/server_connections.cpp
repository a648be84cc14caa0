// The HTTP front end under simultaneous connections.
//
// - BM_ConnectionBurst: bursts of connections to an in-process server with
//   the service's routes, each carrying one GET /time.
// - BM_HoldOrderRead: what a read of an unfinished connection costs the
//   choice at the cap (its lock, its record and the order), among 64 or
//   4,096 of them, with a newcomer's choice every tenth read.
// - BM_Time, BM_Grading: the service binary itself, started in a scratch
//   working directory with the shipped scheme, asked by 1, 8 or 64 clients at
//   once, each sending its requests one after the other (one connection
//   each, whole with the connect). The binary is the one of this build, or
//   the one named by BRISENDAL_SERVICE, so that two builds can be compared
//   with one bench program, run after run in turn:
//
//     BRISENDAL_SERVICE=/path/to/other/brisendal build/bench/bench_server_connections

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/json_writer.h"
#include "grading/grading.h"
#include "http/cap_choice.h"
#include "http/http_exchange.h"
#include "http/http_server.h"
#include "http/routes.h"
#include "processes/process_probes.h"
#include "service/route_table.h"

namespace {

namespace fs = std::filesystem;

void BM_ConnectionBurst(benchmark::State& state) {
  using namespace brisendal;
  HttpServer server(route_table());
  const int port = server.bind("127.0.0.1", 0);
  std::thread runner([&] { server.run(); });
  const int connections = static_cast<int>(state.range(0));
  int failures = 0;
  for (auto _ : state) {
    std::vector<std::thread> clients;
    std::vector<int> status(static_cast<std::size_t>(connections), 0);
    for (int i = 0; i < connections; ++i) {
      clients.emplace_back([&, i] {
        status[static_cast<std::size_t>(i)] = testing::http_request(port, "GET", "/time").status();
      });
    }
    for (auto& c : clients) c.join();
    for (int s : status) failures += s != 200;
  }
  state.counters["failures"] = failures;
  state.counters["connections/s"] = benchmark::Counter(
      static_cast<double>(connections) * state.iterations(), benchmark::Counter::kIsRate);
  server.stop();
  runner.join();
}
BENCHMARK(BM_ConnectionBurst)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HoldOrderRead(benchmark::State& state) {
  using brisendal::CapChoice;
  using brisendal::HoldClock;
  const auto connections = static_cast<std::size_t>(state.range(0));
  const HoldClock::time_point start = HoldClock::now();
  CapChoice<std::size_t> choice;
  std::vector<CapChoice<std::size_t>::Seat> seats;
  std::vector<std::size_t> to_come(connections, 16u << 20);
  for (std::size_t i = 0; i < connections; ++i) {
    const auto accepted = start + std::chrono::microseconds(i);
    seats.push_back(choice.join(i, accepted, accepted + std::chrono::seconds(10)));
  }
  std::size_t k = 0;
  auto now = start + std::chrono::seconds(1);
  for (auto _ : state) {
    const std::size_t i = k % connections;
    now += std::chrono::microseconds(1);
    to_come[i] = to_come[i] > 113 ? to_come[i] - 113 : 16u << 20;
    choice.arrived(seats[i], now, 113, to_come[i], false, true,
                   now + std::chrono::seconds(30));
    if (++k % 10 == 0) {
      // A newcomer: the chosen one goes, a fresh connection takes its place.
      const std::size_t gone = *choice.take(now);
      choice.leave(seats[gone]);
      to_come[gone] = 16u << 20;
      seats[gone] = choice.join(gone, now, now + std::chrono::seconds(10));
    }
  }
  benchmark::DoNotOptimize(choice.unfinished_count());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_HoldOrderRead)->Arg(64)->Arg(4096);

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The service binary (the one BRISENDAL_SERVICE names, else the one built
// beside this program) running in a scratch directory of its own, for the
// whole bench program; killed at exit.
class Service {
 public:
  Service() : process_({"--Port=0"}, {}, chosen_binary()) {
    const fs::path dir = process_.directory();
    fs::copy_file(fs::path(BRISENDAL_SOURCEDIR) / "run" / brisendal::kSchemeFileName,
                  dir / brisendal::kSchemeFileName);
    std::ofstream(dir / brisendal::kRefusalLogName).close();
    port_ = process_.wait_until_ready();
    process_.drain_output();
  }
  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }

 private:
  static std::string chosen_binary() {
    const char* chosen = std::getenv("BRISENDAL_SERVICE");
    return chosen && *chosen ? chosen : BRISENDAL_BINARY;
  }

  brisendal::testing::ServiceProcess process_;
  int port_ = 0;
};

Service& service() {
  static Service s;
  return s;
}

std::string grading_request() {
  const std::string mol = brisendal::json_quoted(
      read_file(fs::path(BRISENDAL_SOURCEDIR) / "bench" / "data" / "esterification.rxn"));
  const std::string body =
      "{\"student\": {\"mol\": " + mol +
      "},\n\"corectopt\": {\"nbmol\": 1},\n\"correction\": {\"mol_1\": " + mol +
      "},\n\"scaffold\": {\"scaffold\": \"\"},\n" +
      "\"stereoopt\": {\"opt\": \"0\"},\n\"attemptid\": {\"id\": \"bench-1\"}}";
  return "POST /veskacgr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// `clients` threads at once, each sending `request` `each` times in turn.
// Beside the rate, the processor time the service (with its workers) spent
// per request: what a machine busy with other work stretches far less.
void clients_at_once(benchmark::State& state, const std::string& request, int each,
                     const char* expect) {
  const int port = service().port();
  const int clients = static_cast<int>(state.range(0));
  // One request first, so that the service's workers are warm.
  if (brisendal::testing::raw_exchange(port, request, 30000).status() != 200) {
    state.SkipWithError("the service does not answer");
    return;
  }
  long failures = 0;
  const double cpu_before = brisendal::testing::tree_cpu_seconds(service().pid());
  for (auto _ : state) {
    std::vector<std::thread> threads;
    std::vector<long> failed(static_cast<std::size_t>(clients), 0);
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        for (int k = 0; k < each; ++k) {
          const auto answer = brisendal::testing::raw_exchange(port, request, 30000);
          if (answer.status() != 200 || answer.body().find(expect) == std::string::npos) {
            ++failed[static_cast<std::size_t>(i)];
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    for (const long f : failed) failures += f;
  }
  const double cpu = brisendal::testing::tree_cpu_seconds(service().pid()) - cpu_before;
  const double requests = static_cast<double>(clients) * each * state.iterations();
  state.counters["service_us/request"] = cpu * 1e6 / requests;
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["requests/s"] = benchmark::Counter(
      static_cast<double>(clients) * each * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Time(benchmark::State& state) {
  static const std::string request = "GET /time HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  clients_at_once(state, request, 64 / static_cast<int>(std::min<long>(state.range(0), 8)),
                  "\"time\"");
}
BENCHMARK(BM_Time)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Grading(benchmark::State& state) {
  static const std::string request = grading_request();
  clients_at_once(state, request, 8 / static_cast<int>(std::min<long>(state.range(0), 4)),
                  "\"grade\"");
}
BENCHMARK(BM_Grading)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
