// Bursts of simultaneous connections to an in-process server with the
// service's routes: each connection carries one GET /time.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "service/http_exchange.h"
#include "service/http_server.h"
#include "service/routes.h"

namespace {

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
  state.counters["connections/s"] =
      benchmark::Counter(static_cast<double>(connections) * state.iterations(), benchmark::Counter::kIsRate);
  server.stop();
  runner.join();
}
BENCHMARK(BM_ConnectionBurst)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
