// Calls of a server object's method by name (`MakeCall` from a client container to a back-end
// node's container) beside the bare proto request and reply that carries them (`RPCP::Call` answered
// by `RPCP::Result` from a plain handler), both over one loopback link driven in one loop with 64
// calls in flight. Read "calls" (round trips per second) as a same-run ratio of the two.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "GameShared/ServerObject/ClientSOContainer.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "Net/AsyncService.h"
#include "Net/Proto/ProtoSocketTransport.h"
#include "Net/Proto/ProtoTestMessages.h"

namespace {

using Vesnor::async::AsyncService;

// Each round sends this many calls as one batch and waits for them all before the next, so the
// window empties between rounds; both benchmarks use it alike.
constexpr int kInFlight = 64;

// The called object: one listed method that answers its argument.
class BenchParty final : public ServerObject {
 public:
  static ClassDescriptor s_class;
  bool IsListedMethod(StringView m) const override { return m == StringView("Echo"); }
  ErrorCode CheckCallAccess(const SOCallContext&) override { return ErrorCode::OK; }
  bool IsPersistent() const override { return false; }
  // Echo returns a future that is already completed, so the call never waits inside the object.
  // Other names fall through to the base class.
  SOCallFuture Dispatch(StringView method, Dict&& params, const SOCallContext& context) override {
    if (method == StringView("Echo")) return MakeReadyValueFuture(DictValue::FromInt(params.GetInt64("n")));
    return ServerObject::Dispatch(method, static_cast<Dict&&>(params), context);
  }
};

// Accepts whatever token the login below presents.
class AcceptAll final : public SOTokenVerifier {
 public:
  ErrorCode Verify(const AuthToken&, i64) override { return ErrorCode::OK; }
};

// The peer: answers every call with its "n" at once, as the container's dispatch of a ready object.
class EchoHandler final : public ProtoHandler {
 public:
  // Borrowed, not owned; it must be set before the first message arrives, as Handle replies
  // through it.
  ProtoServer* server = nullptr;
  PeerErrorCode Handle(ProtoLink&, ProtoMessage& message) override {
    // The cast is unchecked and holds because the benchmark sends the node nothing but RPCP::Call
    // in the message set this handler is added for.
    auto& call = static_cast<RPCP::Call&>(message);
    ProtoMsgPtr answer(RPCP::Result::Create());
    auto& r = static_cast<RPCP::Result&>(*answer);
    r.callError = ErrorCode::OK;
    r.result.SetInt(call.params.GetInt64("n"));
    server->Reply(message, static_cast<ProtoMsgPtr&&>(answer));
    return PEC_OK;
  }
};

// The server is given pointers to roles and transport. The destructor's body runs before any
// member is destroyed, so Shutdown still finds both alive, although transport, declared last, is
// destroyed first.
struct Endpoint {
  prototest::TestRoles roles;
  ProtoServer server;
  ProtoSocketTransport transport;
  Endpoint(const char* name, u32 role) : roles(role) {
    server.Init(&roles);
    server.SetTransport(&transport);
    server.SetMyPeerId(PeerID(name));
    for (SOMessageSet* set : {&SOContainerP::Set(), &GameDataP::Set(), &RPCP::Set()})
      set->RegisterInto(server.Channels());
  }
  ~Endpoint() { server.Shutdown(); }
};

// A node and a player joined over loopback; `viaContainers` puts the two containers on them.
struct Pair {
  Endpoint node{"node", SVC_SO_SERVICE};
  Endpoint player{"player", 0};
  Pair() { player.server.ServedIds().PushBack(SOObjId{SVC_CL_SO_SERVICE, 0}); }
  // One thread drives both ends: socket events first, then each server's update. Nothing moves on
  // the link unless this is called.
  void Step() {
    AsyncService::Poll(0);
    node.server.Update();
    player.server.Update();
  }
  // Tests the condition before each step, so one that already holds costs no step. The limit
  // counts steps, not time, and the closing test covers what the last step brought.
  template <class Done>
  bool Until(Done done) {
    for (int i = 0; i < 200000; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  bool Connect() {
    // The player is told the node's public key before it dials.
    player.server.AllowServerIdentity(node.roles.GetIdentityPublicKey());
    Net::NetAddress at;
    at.host = 0x7F000001;
    if (!node.server.Listen(at)) return false;
    // The port is read back from the transport, so this line has to follow a successful Listen.
    const std::string url = "proto://127.0.0.1:" + std::to_string(node.transport.ListenAddress().port);
    // UNKNOWN marks "no answer yet": the wait ends once the callback stores another code, and only
    // OK counts as connected.
    ErrorCode told = ErrorCode::UNKNOWN;
    player.server.Connect(StringView(url.c_str()), [&](ErrorCode e) { told = e; });
    return Until([&] { return told != ErrorCode::UNKNOWN; }) && told == ErrorCode::OK;
  }
};

void BM_MakeCall(benchmark::State& state) {
  // The inner block ends before Shutdown at the bottom, so the pair and its transports are gone by
  // the time the async service stops.
  AsyncService::Init();
  {
    Rtti::RegisterClass(&ServerObject::s_class);
    Rtti::RegisterClass(&BenchParty::s_class);
    SOClassNameHash(StringView("Party"));
    Pair pair;
    SOSelfOwnerRegistry registry(PeerID("node"));
    AcceptAll verifier;
    auto node = std::make_unique<SV_SOContainer>();
    node->Init();
    node->SetProto(&pair.node.server);
    node->SetRegistry(&registry);
    node->SetTokenVerifier(&verifier);
    node->SetStartupComplete(true);
    auto client = std::make_unique<CL_SOContainer>();  // the process's instance: MakeCall goes out
    client->Init();
    client->SetProto(&pair.player.server);
    ServerObject* ghost = nullptr;
    // The login below starts only once the link is open and the client knows exactly one server
    // that can ghost objects.
    if (pair.Connect() && pair.Until([&] { return client->GhostableServers().Size() == 1; })) {
      AuthToken token;
      token.uid = 1;
      token.expiresAt = SONow() + 3600000;
      client->LogIn(token);
      // The condition also updates the node's container, because Step drives only the two servers.
      // Whether the login worked is checked further down.
      pair.Until([&] {
        node->Update();
        return client->LoggedIn();
      });
      ghost = client->GetOrCreateSO(SOMakeClassId(StringView("Party"), 1), Dict(), 0);  // a bare ghost: an address
    }
    if (!ghost || !client->LoggedIn()) {
      state.SkipWithError("the client did not log in");
    } else {
      // The same slots serve every round, so each future is reset after its code is read.
      SOCallFuture calls[kInFlight];
      u64 done = 0;
      auto round = [&] {
        for (int i = 0; i < kInFlight; ++i) {
          Dict params;
          params.SetInt64("n", i);
          calls[i] = SOContainer::MakeCall(ghost, "Echo", static_cast<Dict&&>(params));
        }
        // Every pass updates the container once, then scans the futures up to the first that is
        // not ready.
        pair.Until([&] {
          node->Update();
          for (const SOCallFuture& f : calls)
            if (!f.IsReady()) return false;
          return true;
        });
        for (SOCallFuture& f : calls) {
          if (f.Code() != ErrorCode::OK) state.SkipWithError("a call failed");
          f.Reset();
        }
      };
      // Fifty untimed rounds, 3,200 calls, warm the path up; they are not added to the total.
      for (int i = 0; i < 50; ++i) round();
      for (auto _ : state) {
        round();
        done += kInFlight;
      }
      // The rate is calls divided by measured time: 10 iterations make 640 calls, which over 0.01
      // s would read 64,000 per second.
      state.counters["calls"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
    }
    // The containers hold pointers to the pair's servers, and the node's also to the registry and
    // verifier, so they are released while all of those still exist.
    client.reset();
    node.reset();
  }
  AsyncService::Shutdown();
}

void BM_BareRequestReply(benchmark::State& state) {
  AsyncService::Init();
  {
    Pair pair;
    EchoHandler echo;
    echo.server = &pair.node.server;
    ProtoRouteQuery objects;
    objects.mask = 0xC000;
    objects.value = 0x4000;
    pair.node.server.Channels().AddHandler(RPCP::kMsgSetId, objects, &echo);
    if (!pair.Connect()) {
      state.SkipWithError("the link did not open");
    } else {
      NetObjID to;
      to.peerId = PeerID("node");
      // The same object id that the other benchmark calls, but no object or container exists here;
      // it serves as an address for the message.
      to.objId = SOMakeClassId(StringView("Party"), 1);
      // Lives outside the round because the callbacks hold a reference to it; each round sets it
      // back to zero before sending.
      int answered = 0;
      u64 done = 0;
      auto round = [&] {
        answered = 0;
        for (int i = 0; i < kInFlight; ++i) {
          ProtoMsgPtr msg(RPCP::Call::Create());
          auto& call = static_cast<RPCP::Call&>(*msg);
          call.method.Assign(StringView("Echo"));
          call.params.SetInt64("n", i);
          call.dest = to;
          call.src.peerId = pair.player.server.MyPeerId();
          call.src.objId = to.objId;
          ProtoResponseHandler h;
          // Names the message type that answers this request, the one EchoHandler creates.
          h.expectedCode = RPCP::Result::kId;
          h.callback = [&](ErrorCode, ProtoMessage*) { ++answered; };
          pair.player.server.SendRequest(PeerID("node"), static_cast<ProtoMsgPtr&&>(msg),
                                         static_cast<ProtoResponseHandler&&>(h));
        }
        pair.Until([&] { return answered == kInFlight; });
      };
      // The same warm-up as for MakeCall, so both timed loops start from a like state.
      for (int i = 0; i < 50; ++i) round();
      for (auto _ : state) {
        round();
        done += kInFlight;
      }
      state.counters["calls"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
    }
  }
  AsyncService::Shutdown();
}

// Wall-clock time makes the "calls" rate include any time the loop spends waiting on the link, and
// both rows must use it for their ratio to mean anything.
BENCHMARK(BM_MakeCall)->MinTime(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRequestReply)->MinTime(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// Registered as "Party", the name from which the benchmarks build their object ids, not under the
// C++ class name.
DURN_RTTI_CLASS_NAMED(BenchParty, ServerObject, "Party");

int main(int argc, char** argv) {
  // Only errors and fatal messages pass, which keeps routine logging out of the timings.
  LogDispatcher::SetGlobalMask(LOG_ERROR | LOG_FATAL);
  CmdSystem::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
