// The HTTP client beside wrk on the same local nginx: requests per second of small keep-alive GETs
// with 16 requests in flight (16 is the client's per-host connection cap; wrk runs -t1 -c16, one
// thread like our main thread).
//
// Goal: at least half of wrk's figure (vs_wrk >= 0.5). wrk runs first and ours reports the ratio to
// the mean figure wrk reached in this run as the counter vs_wrk. nginx runs one worker with `return 200`
// of a short JSON text, started on a free loopback port in a temporary folder and stopped by pid.
// The request log is off here (a program logs to a sink; the print behind it is not what is
// measured). Each of our batches is preceded by one untimed batch that opens the connections.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Net/HTTPClient.h"
#include "LocalNginx.h"
#include "Net/LoopbackPorts.h"

namespace {

constexpr u32 kInFlight = 16;
constexpr u32 kBatch = 4000;
double g_wrkRate = 0;  // the mean of wrk's runs so far
u32 g_wrkRuns = 0;

LocalNginx& Nginx() {
  static LocalNginx n("{\"ok\":true}");
  return n;
}

void SetUpClient() {
  static bool done = false;
  if (done) return;
  done = true;
  CmdStringList::Clear();
  CmdSystem::Init();
  CVar::Find("HTTPClient.RequestLogVerbosity")->SetInt(0);
  HTTPClient::Create();
}

void BM_Wrk(benchmark::State& state) {
  const std::string cmd = "wrk -t1 -c" + std::to_string(kInFlight) + " -d3s " + Nginx().Url() + " 2>&1";
  double rate = 0;
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
      state.SkipWithError("wrk did not start");
      return;
    }
    char line[512];
    while (fgets(line, sizeof line, p))
      if (sscanf(line, "Requests/sec: %lf", &rate) == 1) break;
    while (fgets(line, sizeof line, p)) {
    }
    pclose(p);
    state.SetIterationTime(3.0);
  }
  g_wrkRate = (g_wrkRate * g_wrkRuns + rate) / (g_wrkRuns + 1);
  ++g_wrkRuns;
  state.counters["requests_per_s"] = rate;
}
BENCHMARK(BM_Wrk)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Keeps kInFlight requests running until kBatch have completed.
u32 RunBatch(HTTPClient* client, const std::string& url) {
  u32 started = 0, completed = 0, failed = 0;
  HTTPRequestOptions options;
  auto start = [&] {
    ++started;
    client->StartRequest(url.c_str(), HTTPCompletion([&](HTTPResponse& r) {
                           ++completed;
                           failed += r.httpStatus != 200;
                         }),
                         options);
  };
  for (u32 i = 0; i < kInFlight; ++i) start();
  while (completed < kBatch) {
    client->Update();
    while (started < kBatch && started - completed < kInFlight) start();
    if (completed < kBatch) client->WaitForActivity(5);
  }
  return failed;
}

void BM_HTTPClient(benchmark::State& state) {
  SetUpClient();
  HTTPClient* client = HTTPClient::Get();
  const std::string url = Nginx().Url();
  RunBatch(client, url);  // connections open
  u64 done = 0;
  u32 failed = 0;
  for (auto _ : state) {
    failed += RunBatch(client, url);
    done += kBatch;
  }
  if (failed) state.SkipWithError("requests failed");
  state.SetItemsProcessed(static_cast<int64_t>(done));
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  // The same rate divided by wrk's, for the same-run ratio.
  if (g_wrkRate > 0)
    state.counters["vs_wrk"] = benchmark::Counter(static_cast<double>(done) / g_wrkRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HTTPClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
