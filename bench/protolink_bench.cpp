// Proto links over loopback (Listen on one server, Connect from another, both driven in one loop as
// the frame would) beside redis-benchmark -t ping -c1 -P16 against a redis-server started here: both
// are framed TCP on an event loop with sixteen requests in flight, and both count request/reply
// pairs. Each round sends sixteen requests and waits until all sixteen answers came back (the
// answering side replies to each with a small message, as redis answers PING with PONG). Read the
// figures as same-run ratios: answered requests/s ("ops") on both sides, and MB/s of requests.
//
// Links: plain TCP with and without the link cipher, and wss: TLS to an nginx started here (a
// certificate made for the run) that passes the WebSocket upgrade on to our HTTP server, whose
// session the accepting proto server takes over; the wss figure thus carries nginx's hop as well.
//
// The messages come from a pool of their own and keep their text inline, so that creating, decoding
// and releasing one allocates nothing: "allocs/op" (every operator new and every block of the global
// heap per request and its answer in steady state, on the thread that runs the loop) is the link
// path's own. Blocks that libuv and OpenSSL take from the C library are not seen.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <memory>
#include <new>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include <cstring>
#include <vector>

#include "LocalNginx.h"
#include "Net/AsyncService.h"
#include "Net/HTTPServer.h"
#include "Net/LoopbackPorts.h"
#include "Net/Proto/ProtoSocketTransport.h"
#include "Net/Proto/ProtoTestMessages.h"
#include "Net/TlsConnection.h"

namespace {
std::atomic<u64> g_news{0};
}
// Set while a benchmark measures (a debugger can stop on allocations made then).
volatile int g_measuring = 0;

void* operator new(size_t size) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  std::abort();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using Vesnor::async::AsyncService;

constexpr int kInFlight = 16;
constexpr u32 kBenchSetId = 0xBE7C0001u;
constexpr u16 kBlobCode = 1;

// A message with a number and up to 4 KB of inline bytes, taken from and given back to a free list.
class PooledBlob final : public ProtoMessage {
 public:
  static constexpr u32 kMaxBytes = 4096;
  u32 value = 0;
  u32 length = 0;
  u8 bytes[kMaxBytes];

  static PooledBlob* Get() {
    if (Free().empty()) return new PooledBlob();
    PooledBlob* m = Free().back();
    Free().pop_back();
    m->refs = 1;
    m->dest = NetObjID();
    m->src = NetObjID();
    m->rid = 0;
    m->length = 0;
    return m;
  }
  // Fills the pool before the measurement, so that it never grows inside it.
  static void Reserve(u32 count) {
    Free().reserve(count);
    while (Free().size() < count) Free().push_back(new PooledBlob());
  }
  u16 GetCode() const override { return kBlobCode; }
  const char* GetName() const override { return "BenchP::Blob"; }
  u32 GetSetId() const override { return kBenchSetId; }
  void Write(BitStream& s) const override {
    ProtoMessage::Write(s);
    s.WriteUInt32(value);
    s.WriteUInt32(length);
    s.WriteBits(bytes, length * 8);
  }
  void Read(BitStream& s) override {
    ProtoMessage::Read(s);
    value = s.ReadUInt32Value();
    length = s.ReadUInt32Value();
    if (length > kMaxBytes) length = 0;
    s.ReadBits(bytes, length * 8);
  }
  void ReleaseToPool() override { Free().push_back(this); }
  ProtoMessage* Clone() const override {
    PooledBlob* m = Get();
    m->value = value;
    m->length = length;
    std::memcpy(m->bytes, bytes, length);
    return m;
  }

 private:
  static std::vector<PooledBlob*>& Free() {
    static std::vector<PooledBlob*> free;
    return free;
  }
};

ProtoMessage* BlobFactory(u16 code) { return code == kBlobCode ? PooledBlob::Get() : nullptr; }

// Answers every request with a one-byte blob.
class AnsweringHandler final : public ProtoHandler {
 public:
  ProtoServer* server = nullptr;
  PeerErrorCode Handle(ProtoLink&, ProtoMessage& request) override {
    PooledBlob* answer = PooledBlob::Get();
    answer->value = static_cast<PooledBlob&>(request).value;
    answer->length = 1;
    answer->bytes[0] = 'a';
    return server->Reply(request, ProtoMsgPtr(answer));
  }
};

struct Node {
  prototest::TestRoles roles{2};
  ProtoServer server;
  ProtoSocketTransport transport;
  AnsweringHandler handler;
  explicit Node(const char* name) {
    handler.server = &server;
    server.Init(&roles);
    server.SetTransport(&transport);
    server.SetMyPeerId(PeerID(name));
    server.Channels().Register(kBenchSetId, 1, BlobFactory);
    ProtoRouteQuery any;
    any.mask = 0xFFFF;
    any.value = prototest::kServiceType;
    server.Channels().AddHandler(kBenchSetId, any, &handler);
  }
  ~Node() { server.Shutdown(); }
};

// Messages of a total wire size near the argument: the blob fills it. Compression is off so that both
// sizes measure the link itself.
void BM_ProtoLink(benchmark::State& state) {
  const u32 size = u32(state.range(0));
  const bool encrypted = state.range(1) != 0;
  const bool wss = state.range(2) != 0;
  proto_interServerEncryption.SetInt(encrypted ? 1 : 0);
  proto_compressFromSize.SetInt(0x7FFFFFFF);
  PooledBlob::Reserve(8 * kInFlight);  // requests, their clones held for the answers, answers
  AsyncService::Init();
  {
    Node alpha("alpha"), beta("beta");
    alpha.server.AllowServerIdentity(beta.roles.GetIdentityPublicKey());
    beta.server.AllowServerIdentity(alpha.roles.GetIdentityPublicKey());
    HTTPServer http;
    std::unique_ptr<LocalTlsProxy> proxy;
    std::string url;
    if (wss) {
      ProtoServer* accepting = &alpha.server;
      http.Router().AddRoute(
          HTTPRequestMethod::GET, "/proto",
          [accepting](HTTPResponseHandle&& h) {
            h.AcceptWebSocket([accepting](HTTPServerSession& s) { accepting->UpgradeHTTPSession(s); }, "proto");
          },
          "proto");
      http.Start(0);
      proxy = std::make_unique<LocalTlsProxy>(http.Port(), "/proto");
      CVar::Find(StringView("tls_caFile"))->SetString(StringView(proxy->CertPath().c_str()));
      Net::TlsConnection::GlobalInit();
      url = "wss://127.0.0.1:" + std::to_string(proxy->port) + "/proto";
    } else {
      Net::NetAddress at;
      at.host = 0x7F000001;
      alpha.server.Listen(at);
      url = "proto://127.0.0.1:" + std::to_string(alpha.transport.ListenAddress().port);
    }
    ErrorCode told = ErrorCode::UNKNOWN;
    if (!wss || proxy->ready) beta.server.Connect(StringView(url.c_str()), [&](ErrorCode e) { told = e; });
    auto step = [&] {
      AsyncService::Poll(0);
      if (wss) http.Update();
      alpha.server.Update();
      beta.server.Update();
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (told == ErrorCode::UNKNOWN && (!wss || proxy->ready) && std::chrono::steady_clock::now() < giveUp) step();
    ProtoLink* link = beta.server.FindLink(PeerID("alpha"));
    if (told != ErrorCode::OK || !link || link->encrypted != encrypted || (link->peer.tls != nullptr) != wss) {
      state.SkipWithError("the link did not open as asked");
    } else {
      NetObjID to, from;
      to.peerId = PeerID("alpha");
      to.objId.idType = prototest::kServiceType;
      from.peerId = PeerID("beta");
      const u32 length = size > 40 ? size - 40 : 1;
      u64 answered = 0, failed = 0;
      auto round = [&] {
        const u64 target = answered + kInFlight;
        for (int i = 0; i < kInFlight; ++i) {
          PooledBlob* m = PooledBlob::Get();
          m->value = u32(i);
          m->length = length;
          std::memset(m->bytes, 't', length);
          m->dest = to;
          m->src = from;
          ProtoResponseHandler h;
          h.expectedCode = kBlobCode;
          // Every request hears once (a failure too, at the latest when it times out).
          h.callback = [&answered, &failed](ErrorCode e, ProtoMessage*) {
            ++answered;
            failed += e != ErrorCode::OK;
          };
          beta.server.SendRequest(to.peerId, ProtoMsgPtr(m), static_cast<ProtoResponseHandler&&>(h));
        }
        while (answered < target) step();
      };
      for (int i = 0; i < 200; ++i) round();  // buffers grown, pools filled
      const u64 newsBefore = g_news.load();
      const u64 heapBefore = GlobalMemoryHeap::ThreadCounters().allocCount;
      g_measuring = 1;
      u64 sent = 0;
      for (auto _ : state) {
        round();
        sent += kInFlight;
      }
      g_measuring = 0;
      const u64 news = g_news.load() - newsBefore + GlobalMemoryHeap::ThreadCounters().allocCount - heapBefore;
      state.counters["ops"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
      state.counters["allocs/op"] = sent ? double(news) / double(sent) : 0.0;
      if (failed) state.SkipWithError("requests went unanswered");
      state.SetBytesProcessed(i64(sent) * size);
    }
    if (wss) http.Stop();
  }
  for (int i = 0; i < 100; ++i) AsyncService::Poll(1);
  if (wss) {
    // After the links (and their TLS sessions) went with the servers.
    Net::TlsConnection::GlobalRelease();
    CVar::Find(StringView("tls_caFile"))->ResetToDefault();
  }
  AsyncService::Shutdown();
  proto_interServerEncryption.SetInt(1);
  proto_compressFromSize.SetInt(128);
}

// The output of a command run through the shell.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// redis-benchmark's PING with sixteen in flight over one connection, against a redis-server started
// here on a free port (no persistence) and stopped by its pid; its figure is requests/s.
void BM_RedisBenchmarkPing(benchmark::State& state) {
  const int port = FreePort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string p = std::to_string(port);
    ::execlp("redis-server", "redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly",
             "no", "--daemonize", "no", "--loglevel", "warning", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 250 && !PortAccepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  double ops = 0;
  for (auto _ : state) {
    const std::string out = Output("redis-benchmark -h 127.0.0.1 -p " + std::to_string(port) +
                                   " -c 1 -P 16 -t ping -n 300000 --csv 2>/dev/null");
    // "PING_MBULK","<requests per second>",...
    const size_t at = out.find("\"PING_MBULK\",\"");
    if (at == std::string::npos) {
      state.SkipWithError("redis-benchmark gave no figure");
      break;
    }
    ops = std::strtod(out.c_str() + at + 14, nullptr);
  }
  state.counters["ops"] = ops;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

BENCHMARK(BM_ProtoLink)
    ->ArgNames({"bytes", "encrypted", "wss"})
    ->Args({64, 0, 0})
    ->Args({64, 1, 0})
    ->Args({64, 1, 1})
    ->Args({4096, 0, 0})
    ->Args({4096, 1, 0})
    ->Args({4096, 1, 1})
    ->MinTime(2)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedisBenchmarkPing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  LogDispatcher::SetGlobalMask(LOG_ERROR | LOG_FATAL);
  CmdSystem::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
