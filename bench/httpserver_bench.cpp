// The HTTP server beside nginx in one run, both on loopback and both answering `return 200` of the same
// JSON text: wrk -t1 -c50 -d3s (keep-alive) against each, requests per second and the 99th percentile
// latency; then 4,096 idle connections held open on each, with the serving process's resident memory.
//
// Goals: requests per second at least half of nginx's (vs_nginx >= 0.5), p99 at most twice nginx's
// (p99_vs_nginx <= 2); idle connections held with flat memory (rss_growth_kb near 0 while they are
// held). nginx runs one process (master_process off) so that its memory is the serving process's. The
// request log is off for ours (a program logs to a sink; the print behind it is not measured).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Logging/Logger.h"
#include "LocalNginx.h"
#include "Net/AsyncService.h"
#include "Net/HTTPServer.h"

using Vesnor::async::AsyncService;

namespace {

const char kJson[] = "{\"status\":\"ok\",\"players\":128,\"region\":\"eu-west\",\"uptime\":86400}";
constexpr int kIdleConnections = 4096;

struct WrkFigures {
  double rate = 0;
  double p99Ms = 0;
};
WrkFigures g_nginx;
long g_nginxIdleKb = 0;

double ToMs(double value, const char* unit) {
  if (!std::strcmp(unit, "us")) return value / 1000;
  if (!std::strcmp(unit, "s")) return value * 1000;
  return value;  // "ms"
}

// Runs wrk on another thread while `drive` keeps this one busy (our server needs its loop polled).
template <class Drive>
WrkFigures RunWrk(const std::string& url, Drive drive) {
  WrkFigures f;
  std::atomic<bool> done{false};
  std::thread t([&] {
    FILE* p = popen(("wrk -t1 -c50 -d3s --latency " + url + " 2>&1").c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
      double v;
      char unit[8];
      if (sscanf(line, " 99%% %lf%7s", &v, unit) == 2) f.p99Ms = ToMs(v, unit);
      sscanf(line, "Requests/sec: %lf", &f.rate);
    }
    if (p) pclose(p);
    done = true;
  });
  while (!done) drive();
  t.join();
  return f;
}

long RssKb(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE* f = std::fopen(path, "r");
  long kb = 0;
  char line[256];
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  if (f) std::fclose(f);
  return kb;
}

// Non-blocking connects; true when every one completed.
bool OpenIdle(int port, std::vector<int>& fds, int count, const std::function<void()>& drive) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(u16(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    fds.push_back(fd);
    if (i % 128 == 127) drive();
  }
  return true;
}

void CloseAll(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

void RaiseFileLimit() {
  rlimit r;
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
}

struct OurServer {
  HTTPServer server;
  int port = 0;
  OurServer() {
    if (!CmdSystem::IsInitialized()) {
      CmdStringList::Clear();
      CmdSystem::Init();
    }
    AsyncService::Init();
    HTTPServerRequestLogger.SetMinSeverity(LogSeverity::Warning);
    server.Router().AddRoute(
        HTTPRequestMethod::Unknown, "/**",
        [](HTTPResponseHandle&& h) {
          h.SetStatus(200);
          h.AddHeader("Content-Type: application/json");
          h.AppendBody(StringView(kJson, sizeof(kJson) - 1));
        },
        "all");
    port = FreePort();
    HTTPServerSettings settings;
    settings.bindAddress = 0x7F000001;
    server.Start(u16(port), settings);
  }
  ~OurServer() {
    server.Stop();
    AsyncService::Shutdown();
  }
  void Drive() {
    AsyncService::Poll(1);
    server.Update();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

void BM_NginxWrk(benchmark::State& state) {
  LocalNginx nginx(kJson, 8192, true);
  for (auto _ : state) {
    g_nginx = RunWrk(nginx.Url(), [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    state.SetIterationTime(3.0);
  }
  state.counters["requests_per_s"] = g_nginx.rate;
  state.counters["p99_ms"] = g_nginx.p99Ms;
}
BENCHMARK(BM_NginxWrk)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_HTTPServerWrk(benchmark::State& state) {
  OurServer ours;
  WrkFigures f;
  for (auto _ : state) {
    f = RunWrk(ours.Url(), [&] { ours.Drive(); });
    state.SetIterationTime(3.0);
  }
  state.counters["requests_per_s"] = f.rate;
  state.counters["p99_ms"] = f.p99Ms;
  if (g_nginx.rate > 0) state.counters["vs_nginx"] = f.rate / g_nginx.rate;
  if (g_nginx.p99Ms > 0) state.counters["p99_vs_nginx"] = f.p99Ms / g_nginx.p99Ms;
}
BENCHMARK(BM_HTTPServerWrk)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_NginxIdleConnections(benchmark::State& state) {
  RaiseFileLimit();
  LocalNginx nginx(kJson, 8192, true);
  std::vector<int> fds;
  for (auto _ : state) {
    const long before = RssKb(nginx.pid);
    OpenIdle(nginx.port, fds, kIdleConnections, [] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long open = RssKb(nginx.pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long held = RssKb(nginx.pid);
    g_nginxIdleKb = open - before;
    state.counters["rss_before_kb"] = double(before);
    state.counters["rss_open_kb"] = double(open);
    state.counters["rss_growth_kb"] = double(held - open);
    state.counters["bytes_per_conn"] = double(open - before) * 1024 / kIdleConnections;
    CloseAll(fds);
  }
}
BENCHMARK(BM_NginxIdleConnections)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HTTPServerIdleConnections(benchmark::State& state) {
  RaiseFileLimit();
  OurServer ours;
  // Every idle connection comes from 127.0.0.1: lift the per-address share for the measurement.
  CVar* perAddress = CVar::Find(StringView("HTTPServer.MaxConnectionsPerAddress"));
  if (perAddress) perAddress->SetString(StringView("0"));
  std::vector<int> fds;
  for (auto _ : state) {
    const long before = RssKb(getpid());
    OpenIdle(ours.port, fds, kIdleConnections, [&] { ours.Drive(); });
    for (int i = 0; i < 5000 && ours.server.SessionCount() < u32(kIdleConnections); ++i) ours.Drive();
    const long open = RssKb(getpid());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) ours.Drive();
    const long held = RssKb(getpid());
    state.counters["sessions"] = double(ours.server.SessionCount());
    state.counters["rss_before_kb"] = double(before);
    state.counters["rss_open_kb"] = double(open);
    state.counters["rss_growth_kb"] = double(held - open);
    state.counters["bytes_per_conn"] = double(open - before) * 1024 / kIdleConnections;
    if (g_nginxIdleKb > 0) state.counters["vs_nginx_open"] = double(open - before) / double(g_nginxIdleKb);
    CloseAll(fds);
    for (int i = 0; i < 5000 && ours.server.SessionCount() > 0; ++i) ours.Drive();
  }
  if (perAddress) perAddress->SetString(StringView("64"));
}
BENCHMARK(BM_HTTPServerIdleConnections)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
