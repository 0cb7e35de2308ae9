// TLS client connects per second beside OpenSSL's own SSL API driven in-process, both against the same
// local `openssl s_server` started here (certificates made here with `openssl req`).
//
// Each side, in a loop: a TCP connect to the server, the full handshake with the same settings (TLS
// 1.2 at least, the server's certificate verified against the same CA file and its name checked),
// one byte written, close-notify and the socket closed. The peer drives a blocking socket through
// SSL_connect, SSL_write and SSL_shutdown; ours connects a socket of the socket service, runs the
// handshake through TlsConnection driven by the socket's readability and releases the socket. Ours
// reports its ratio to the peer's figure of this run as the counter vs_openssl.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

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
double g_peerRate = 0;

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

// The peer's connect: the same steps through OpenSSL directly on a blocking socket.
bool OpensslConnectOnce(SSL_CTX* ctx) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(g_port);
  to.sin_addr.s_addr = htonl(0x7F000001);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  SSL* ssl = ok ? SSL_new(ctx) : nullptr;
  if (ssl) {
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    SSL_set_fd(ssl, fd);
    const u8 byte = 0;
    ok = SSL_connect(ssl) == 1 && SSL_write(ssl, &byte, 1) == 1;
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  if (!ok) ERR_clear_error();
  close(fd);
  return ok;
}

void BM_OpensslConnects(benchmark::State& state) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  if (SSL_CTX_load_verify_locations(ctx, (g_dir->Path() + "/ca.crt").c_str(), nullptr) != 1) {
    state.SkipWithError("CA file");
    SSL_CTX_free(ctx);
    return;
  }
  u64 connects = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!OpensslConnectOnce(ctx)) {
      state.SkipWithError("handshake failed");
      break;
    }
    ++connects;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_peerRate = seconds > 0 ? double(connects) / seconds : 0;
  state.counters["connects_per_s"] = g_peerRate;
  SSL_CTX_free(ctx);
}
BENCHMARK(BM_OpensslConnects)->MinTime(3.0)->Unit(benchmark::kMillisecond);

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
  if (g_peerRate > 0) state.counters["vs_openssl"] = rate / g_peerRate;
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
