// TLS client connects per second beside `openssl s_time -new`, both against the same local
// `openssl s_server` started here (certificates made here with `openssl req`).
//
// s_time runs as its own process for a fixed time and reports its full handshakes per second; ours
// connects a socket of the socket service, runs the handshake through TlsConnection driven by the
// socket's readability, closes with close-notify and releases the socket, in a loop. Ours reports the
// ratio to the figure s_time reached in this run as the counter vs_s_time. Ours also verifies the
// server's certificate and name, which s_time does not; that cost is part of what is measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Net/AsyncService.h"
#include "Net/NetTestSupport.h"
#include "Net/TlsConnection.h"

using namespace Vesnor::async;
using Net::TlsConnection;

namespace {

NetTest::TempDir* g_dir = nullptr;
NetTest::Child* g_server = nullptr;
u16 g_port = 0;
double g_sTimeRate = 0;

// Warnings and errors go to stderr, so that a failed run says why.
struct StderrLog : ILogListener {
  void Write(u32 level, const char*, int, const char* text) override {
    std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text);
  }
} g_stderrLog;

bool StartServer() {
  g_dir = new NetTest::TempDir();
  const std::string d = g_dir->Path();
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  if (!NetTest::Run("cd " + d + " && openssl req -x509 " + ec +
                    " -keyout ca.key -out ca.crt -days 2 -subj '/CN=bench CA' -addext basicConstraints=critical,CA:TRUE"
                    " -addext keyUsage=keyCertSign,cRLSign >/dev/null 2>&1 && openssl req " +
                    ec +
                    " -keyout s.key -out s.csr -subj '/CN=localhost' >/dev/null 2>&1 && printf "
                    "'subjectAltName=DNS:localhost\\n' > ext && openssl x509 -req -in s.csr -CA ca.crt -CAkey ca.key"
                    " -CAcreateserial -out s.crt -days 2 -extfile ext >/dev/null 2>&1"))
    return false;
  g_port = NetTest::FreePort();
  g_server = new NetTest::Child();
  return g_server->Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(g_port), "-cert",
                          d + "/s.crt", "-key", d + "/s.key", "-quiet"},
                         d + "/server.log") &&
         g_server->WaitForPort(g_port);
}

void StopServer() {
  delete g_server;  // stopped by pid
  g_server = nullptr;
  delete g_dir;
  g_dir = nullptr;
}

void BM_OpensslSTimeNew(benchmark::State& state) {
  for (auto _ : state) {
    const std::string command =
        "openssl s_time -connect 127.0.0.1:" + std::to_string(g_port) + " -new -time 3 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    char line[512];
    double rate = 0;
    while (p && std::fgets(line, sizeof(line), p)) {
      // "<n> connections in <t> real seconds, <b> bytes read per connection"
      long connections = 0;
      double seconds = 0;
      if (std::sscanf(line, "%ld connections in %lf real seconds", &connections, &seconds) == 2 && seconds > 0)
        rate = double(connections) / seconds;
    }
    if (p) pclose(p);
    g_sTimeRate = rate;
    state.counters["connects_per_s"] = rate;
  }
}
BENCHMARK(BM_OpensslSTimeNew)->Iterations(1)->Unit(benchmark::kSecond);

// One full connect: TCP connect, TLS handshake with verification, close-notify, socket released.
bool ConnectOnce(AsyncService* service) {
  AsyncSocket socket;
  service->AllocateSocket(socket, "bench-tls");
  bool connected = false;
  i32 status = 1;
  Net::NetAddress to;
  to.host = 0x7F000001;
  to.port = g_port;
  if (!service->SocketConnect(socket, to, [&](AsyncSocket&, i32 st) {
        status = st;
        connected = true;
      }))
    return false;
  while (!connected) AsyncService::Poll(0);
  if (status != 0) return false;
  TlsConnection* c = TlsConnection::Create(TlsConnection::Context(), AsyncService::SocketFd(socket), "localhost");
  u8 scratch[16];
  bool done = false;
  AsyncService::SetSocketPolling(socket, [&](AsyncSocket&, i32, bool readable, bool) {
    if (!readable || done) return;
    TlsConnection::Read(c, scratch, sizeof(scratch));
    done = TlsConnection::HandshakeFinished(c) || c->state == Net::TLS_FAILED || c->state == Net::TLS_CLOSED;
  });
  TlsConnection::Write(c, scratch, 1);  // sends the client hello (the byte goes only after the handshake)
  while (!done) AsyncService::Poll(0);
  const bool ok = TlsConnection::HandshakeFinished(c) && c->state != Net::TLS_FAILED;
  if (!ok) std::fprintf(stderr, "net_bench: connection ended in state %d\n", c->state);
  TlsConnection::Destroy(TlsConnection::Context(), c);
  AsyncService::StopSocketPolling(socket);
  socket.Reset();
  return ok;
}

void BM_TlsConnectionConnects(benchmark::State& state) {
  AsyncService* service = AsyncService::Get();
  u64 connects = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!ConnectOnce(service)) {
      state.SkipWithError("handshake failed");
      break;
    }
    ++connects;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = seconds > 0 ? double(connects) / seconds : 0;
  state.counters["connects_per_s"] = rate;
  if (g_sTimeRate > 0) state.counters["vs_s_time"] = rate / g_sTimeRate;
  while (service->LiveSocketCount() != 0) AsyncService::Poll(1);
}
BENCHMARK(BM_TlsConnectionConnects)->MinTime(3.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!StartServer()) {
    std::fprintf(stderr, "net_bench: could not start openssl s_server\n");
    StopServer();
    return 1;
  }
  LogDispatcher::AddListener(&g_stderrLog, LOG_WARNING | LOG_ERROR | LOG_FATAL);
  CmdSystem::Init();
  CVar::Find(StringView("tls_caFile"))->SetString(StringView((g_dir->Path() + "/ca.crt").c_str()));
  AsyncService::Init();
  TlsConnection::GlobalInit();
  benchmark::RunSpecifiedBenchmarks();
  TlsConnection::GlobalRelease();
  AsyncService::Shutdown();
  StopServer();
  benchmark::Shutdown();
  return 0;
}
