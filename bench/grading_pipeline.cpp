// The whole grading route in process for a typical request: a mapped
// esterification of 28 atoms (bench/data/esterification.rxn) as the student's
// answer and as the one correction, the shipped scheme, stereo off and on.
// The same inputs also go through the Indigo step (lone pairs and
// aromatization, and with stereo on the Kekulé form) and the InChI step
// (stereo layers) alone; the "Split" benchmark times all three in each
// iteration and reports which share of a request's time each takes, and
// what is left for our own code. The Indigo step runs in worker processes,
// as in the service; "IndigoIpcShare" reports which share of that step is
// the round trip rather than the library.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/json_writer.h"
#include "common/string_list.h"
#include "grading/grading.h"
#include "grading/reaction_conversions.h"
#include "grading/reaction_prep.h"
#include "grading/stereo_inchi.h"
#include "json/json_document.h"
#include "processes/child_launcher.h"
#include "processes/indigo_adapter.h"
#include "processes/indigo_pool.h"
#include "service/startup.h"

namespace brisendal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string request_body(const std::string& rxn, const char* stereo) {
  const std::string mol = json_quoted(rxn);
  return "{\"student\": {\"mol\": " + mol + "},\n\"corectopt\": {\"nbmol\": 1},\n" +
         "\"correction\": {\"mol_1\": " + mol + "},\n\"scaffold\": {\"scaffold\": \"\"},\n" +
         "\"stereoopt\": {\"opt\": \"" + stereo + "\"},\n\"attemptid\": {\"id\": \"bench-1\"}}";
}

// The inputs, made once: a scratch working directory holding the shipped
// scheme (removed at exit), the request bodies and the union graphs the
// stereo step reads (of the reaction in the Kekulé form its Indigo worker
// writes).
struct Inputs {
  fs::path workdir;
  StringList reaction;
  std::string body_plain;
  std::string body_stereo;
  StringList reacts, prods;

  Inputs() {
    tune_allocator();  // as the service does at start
    use_indigo_worker_executable(BRISENDAL_BINARY);
    use_child_launcher_executable(BRISENDAL_BINARY);
    workdir = fs::temp_directory_path() / ("brisendal-bench-" + std::to_string(::getpid()));
    fs::create_directories(workdir);
    fs::copy_file(fs::path(BRISENDAL_SOURCEDIR) / "run" / kSchemeFileName, workdir / kSchemeFileName,
                  fs::copy_options::overwrite_existing);
    const std::string rxn = read_file(fs::path(BRISENDAL_SOURCEDIR) / "bench" / "data" / "esterification.rxn");
    reaction = StringList::from_text(rxn);
    body_plain = request_body(rxn, "0");
    body_stereo = request_body(rxn, "1");
    RXN_TO_UNCGRAPHS(LP_DEAROMATIZE_REAC(reaction), reacts, prods);
    STRIP_LP(reacts);
    STRIP_LP(prods);
  }
  ~Inputs() {
    std::error_code ec;
    fs::remove_all(workdir, ec);
  }
  GradingSettings settings() const {
    GradingSettings s;
    s.workdir = workdir;
    return s;
  }
};

const Inputs& inputs() {
  static const Inputs in;
  return in;
}

std::string grade_of(const std::string& answer) {
  const JsonDocument doc = JsonDocument::parse(answer);
  const JsonNode* g = doc.find("student/grade");
  return g ? g->value_text() : "(none)";
}

// What the route does outside our code, on the same inputs: the Indigo step
// runs once per structure (student, correction), and with stereo on once
// more on each for its Kekulé form (`kekule`); the InChI step runs on both
// sides of the student and of the reference.
void indigo_steps(const Inputs& in, int calls, bool kekule = false) {
  for (int i = 0; i < calls; ++i) {
    benchmark::DoNotOptimize(LP_AROMATIZE_REAC(in.reaction));
    if (kekule) benchmark::DoNotOptimize(LP_DEAROMATIZE_REAC(in.reaction));
  }
}

void inchi_steps(const Inputs& in) {
  for (int i = 0; i < 2; ++i) {
    StringList r = in.reacts;
    StringList p = in.prods;
    benchmark::DoNotOptimize(ADD_STEREOUNC(r, "bench-1", in.workdir));
    benchmark::DoNotOptimize(ADD_STEREOUNC(p, "bench-1", in.workdir));
  }
}

void BM_GradeRequest(benchmark::State& state) {
  const Inputs& in = inputs();
  const bool stereo = state.range(0) != 0;
  const GradingCall call{"", "POST", "127.0.0.1", stereo ? in.body_stereo : in.body_plain};
  const GradingSettings settings = in.settings();
  state.SetLabel("grade " + grade_of(grade_request(call, settings).body));
  for (auto _ : state) benchmark::DoNotOptimize(grade_request(call, settings));
}
BENCHMARK(BM_GradeRequest)->ArgName("stereo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The request scripts/load.sh posts, for comparison with the service's figures.
void BM_ExampleRequest(benchmark::State& state) {
  const Inputs& in = inputs();
  const GradingCall call{"", "POST", "127.0.0.1",
                         read_file(fs::path(BRISENDAL_SOURCEDIR) / "examples" / "substitution-request.json")};
  const GradingSettings settings = in.settings();
  state.SetLabel("grade " + grade_of(grade_request(call, settings).body));
  for (auto _ : state) benchmark::DoNotOptimize(grade_request(call, settings));
}
BENCHMARK(BM_ExampleRequest)->Unit(benchmark::kMillisecond);

// The same on a fresh thread per request, as the service serves each
// connection.
void BM_ExampleRequestFreshThread(benchmark::State& state) {
  const Inputs& in = inputs();
  const GradingCall call{"", "POST", "127.0.0.1",
                         read_file(fs::path(BRISENDAL_SOURCEDIR) / "examples" / "substitution-request.json")};
  const GradingSettings settings = in.settings();
  double inner = 0, faults = 0, cpu = 0;
  for (auto _ : state) {
    std::thread t([&] {
      rusage r0, r1;
      getrusage(RUSAGE_THREAD, &r0);
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(grade_request(call, settings));
      inner += std::chrono::duration<double>(Clock::now() - t0).count();
      getrusage(RUSAGE_THREAD, &r1);
      faults += r1.ru_minflt - r0.ru_minflt;
      cpu += (r1.ru_utime.tv_sec - r0.ru_utime.tv_sec) + (r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) +
             1e-6 * ((r1.ru_utime.tv_usec - r0.ru_utime.tv_usec) + (r1.ru_stime.tv_usec - r0.ru_stime.tv_usec));
    });
    t.join();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["inner_ms"] = inner / n * 1e3;
  state.counters["thread_cpu_ms"] = cpu / n * 1e3;
  state.counters["minor_faults"] = faults / n;
}
BENCHMARK(BM_ExampleRequestFreshThread)->Unit(benchmark::kMillisecond);

// The document steps of the route alone: read the request, set the grade,
// render the answer. Arg 0 is the example request; arg 1 adds a member of
// 100,000 numbers four levels deep, where the rendering's own work shows.
void BM_AnswerDocument(benchmark::State& state) {
  inputs();  // the allocator tuned as the service has it
  std::string body = read_file(fs::path(BRISENDAL_SOURCEDIR) / "examples" / "substitution-request.json");
  if (state.range(0) != 0) {
    std::string extra = "\"extra\": [[[[";
    for (int i = 0; i < 100000; ++i) extra += i ? ",0.25" : "0.25";
    extra += "]]]],";
    body.insert(body.find('{') + 1, extra);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    JsonDocument doc = JsonDocument::parse(body);
    doc.find("student")->set_single_number_member("grade", 1.0 / 3.0);
    const std::string answer = doc.render();
    bytes += answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_AnswerDocument)->ArgName("big")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_IndigoStep(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) indigo_steps(in, 1);
}
BENCHMARK(BM_IndigoStep)->Unit(benchmark::kMillisecond);

void BM_InchiStep(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) inchi_steps(in);
}
BENCHMARK(BM_InchiStep)->Unit(benchmark::kMillisecond);

// The library jobs of one reaction: each molecule block as the library gets it.
std::vector<IndigoJob> block_jobs(const StringList& rxn) {
  std::vector<IndigoJob> jobs;
  StringList block;
  bool inside = false;
  for (const std::string& line : rxn) {
    if (line == "$MOL") {
      inside = true;
      block = StringList();
      continue;
    }
    if (!inside) continue;
    block.add(line);
    if (line == "M  END") {
      jobs.push_back(IndigoJob{false, block.text()});
      inside = false;
    }
  }
  return jobs;
}

// Each iteration sends one reaction's blocks to a worker in one message, then
// does the same library work in this process. The difference is what the
// worker costs: the messages, the copies and the switch between processes.
void BM_IndigoIpcShare(benchmark::State& state) {
  const Inputs& in = inputs();
  const std::vector<IndigoJob> jobs = block_jobs(in.reaction);
  IndigoSession session;
  Clock::duration through_worker{}, in_process{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(run_in_indigo_workers(jobs, "bench-1"));
    const auto t1 = Clock::now();
    for (const IndigoJob& job : jobs) {
      benchmark::DoNotOptimize(run_with_library(session, job));
    }
    const auto t2 = Clock::now();
    through_worker += t1 - t0;
    in_process += t2 - t1;
  }
  const double w = std::chrono::duration<double>(through_worker).count();
  const double p = std::chrono::duration<double>(in_process).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["blocks"] = static_cast<double>(jobs.size());
  state.counters["worker_ms"] = w / n * 1e3;
  state.counters["library_ms"] = p / n * 1e3;
  state.counters["ipc_share"] = w > 0 ? (w - p) / w : 0.0;
}
BENCHMARK(BM_IndigoIpcShare)->Unit(benchmark::kMillisecond);

// One message to a worker and its answer, with a job the library refuses at
// once (an empty text): what a round trip costs by itself.
void BM_IndigoRoundTrip(benchmark::State& state) {
  inputs();
  const std::vector<IndigoJob> jobs = {IndigoJob{false, ""}};
  for (auto _ : state) benchmark::DoNotOptimize(run_in_indigo_workers(jobs, "bench-1"));
}
BENCHMARK(BM_IndigoRoundTrip)->Unit(benchmark::kMicrosecond);

// Each iteration: one whole request, then its Indigo and InChI steps alone.
// The shares are those of the request's own time.
void BM_Split(benchmark::State& state) {
  const Inputs& in = inputs();
  const bool stereo = state.range(0) != 0;
  const GradingCall call{"", "POST", "127.0.0.1", stereo ? in.body_stereo : in.body_plain};
  const GradingSettings settings = in.settings();
  Clock::duration request{}, indigo{}, inchi{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(grade_request(call, settings));
    const auto t1 = Clock::now();
    indigo_steps(in, 2, stereo);
    const auto t2 = Clock::now();
    if (stereo) inchi_steps(in);
    const auto t3 = Clock::now();
    request += t1 - t0;
    indigo += t2 - t1;
    inchi += t3 - t2;
  }
  const double r = std::chrono::duration<double>(request).count();
  const double a = std::chrono::duration<double>(indigo).count();
  const double b = std::chrono::duration<double>(inchi).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["request_ms"] = r / n * 1e3;
  state.counters["indigo_share"] = a / r;
  state.counters["inchi_share"] = b / r;
  state.counters["own_share"] = 1.0 - (a + b) / r;
}
BENCHMARK(BM_Split)->ArgName("stereo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brisendal

BENCHMARK_MAIN();
