// The server container's inbound messages over the in-memory link pair: who may log in, who may
// ghost, whose principal a call runs with, and the replicas a subscriber receives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Core/Stats/StatsTable.h"
#include "Core/FileSystem/TempDir.h"
#include "GameShared/ServerObject/SOCallStats.h"
#include "GameShared/ServerObject/SOReplicaStats.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "Net/AsyncService.h"
#include "Net/Proto/ProtoTestSupport.h"
#include "SOTestObjects.h"

namespace GameShared_ServerObject_ServerSOContainerHandlers_test {
using namespace prototest;
using namespace sotest;

// The user's own objects of a session, each recording the calls a log-in starts on it.
namespace sessiontest {
// Plain values only: the list outlives the test, and a Dict must not outlive its pools at exit.
struct Heard {
  // `object` is the recorder's fixed name, not an object id. Just the three parameters the session
  // calls use are kept; `paramCount` reveals whether a call carried anything else.
  std::string object;
  std::string method;
  u32 paramCount = 0;
  i64 sessionId = 0, time = 0, macHash = 0;
};
// Shared by the three recorder classes and not reset between tests, so a test clears it before it
// starts to count.
inline std::vector<Heard> g_heard;

// Stamps out one recorder class per object kind, differing in class name, descriptor and recorded
// label. Dispatch takes any method name, notes it and answers at once with 0, so the caller is not
// kept waiting and no TestParty method runs.
#define SESSION_RECORDER(Cls, Name)                                                             \
  class Cls : public sotest::TestParty {                                                        \
   public:                                                                                      \
    static ClassDescriptor s_class;                                                             \
    SOCallFuture Dispatch(StringView method, Dict&& params, const SOCallContext&) override {    \
      g_heard.push_back(Heard{Name, std::string(method.data(), method.size()), params.Count(),   \
                              params.GetInt64("sessionId"), params.GetInt64("time"),            \
                              params.GetInt64("macHash")});                                     \
      return MakeReadyValueFuture(DictValue::FromInt(0));                                       \
    }                                                                                           \
  };
SESSION_RECORDER(UserRecorder, "KepUser")
SESSION_RECORDER(AchievementsRecorder, "Achievements")
SESSION_RECORDER(PresenceRecorder, "RichPresence")
#undef SESSION_RECORDER
}  // namespace sessiontest

// Ties the recorders to the class names the node uses for a user's objects. The C++ names differ,
// so the explicit string is what makes a lookup for `KepUser` end at UserRecorder.
DURN_RTTI_CLASS_NAMED(sessiontest::UserRecorder, sotest::TestParty, "KepUser");
DURN_RTTI_CLASS_NAMED(sessiontest::AchievementsRecorder, sotest::TestParty, "Achievements");
DURN_RTTI_CLASS_NAMED(sessiontest::PresenceRecorder, sotest::TestParty, "RichPresence");

namespace {

class AcceptSigned final : public SOTokenVerifier {
 public:
  // The signature alone decides: 77 passes and anything else is refused. The time argument and the
  // token's other fields are ignored, so expiry is not exercised through this verifier.
  ErrorCode Verify(const AuthToken& t, i64) override {
    return t.signature == 77 ? ErrorCode::OK : ErrorCode::NOT_LOGGED_IN;
  }
};

// Every object is owned by one peer.
class OwnedBy final : public SOOwnerRegistry {
 public:
  explicit OwnedBy(const char* peer) : owner(peer) {}
  PeerID owner;
  // The answer is ready at once and names the same owner for whatever id is asked, which lets a
  // test place an object on another peer without a real registry.
  Future<SOAddress> FindOrCreate(const SOObjId& id, bool) override {
    SOAddress a;
    a.peerId = owner;
    a.objId = id;
    return MakeReadyValueFuture(static_cast<SOAddress&&>(a));
  }
  void RemoveIfMine(const SOObjId&) override {}
  Future<SOOwnageRefresh> RefreshOwnage(const Vector<SOObjId>&) override {
    return MakeReadyValueFuture(SOOwnageRefresh());
  }
};

// Loads give an empty record, so objects start from their defaults (a party at level 3), and saves
// report success while keeping nothing. Both futures are ready at once, so no database or timer is
// involved.
class NoStorage final : public SOStorage {
 public:
  Future<Dict> LoadRecord(i32, u64) override { return MakeReadyValueFuture(Dict()); }
  ResultFuture SaveRecord(i32, i64, const Dict&) override { return MakeOkResultFuture(); }
};

// What reaches alpha's objects: replicas.
class ReplicaSink final : public ProtoHandler {
 public:
  // `contents` and `partials` grow together: index i of both belongs to the same replica. An empty
  // `partials` entry means a full replica, otherwise it lists the indexes of the fields sent.
  std::vector<Dict> contents;
  std::vector<std::vector<u8>> partials;
  std::vector<std::string> notifications;
  std::vector<u8> wantGhostFlags;  // ghost requests of the node, as the owner of their objects
  // Needed to answer ghost requests; SetUp fills it with alpha's server once the handler is
  // installed.
  ProtoServer* server = nullptr;
  // A ghost request is accepted but no replica follows it. That leaves the asking node's object
  // waiting for data, a state BareGhostGainingAFullSubscriberAsksForData relies on. Message kinds
  // other than the three handled here are rejected.
  PeerErrorCode Handle(ProtoLink&, ProtoMessage& m) override {
    if (m.GetCode() == SOContainerP::SV_WantGhost::kId) {
      wantGhostFlags.push_back(static_cast<SOContainerP::SV_WantGhost&>(m).flags);
      ProtoMsgPtr answer(SOContainerP::Result::Create());
      static_cast<SOContainerP::Result&>(*answer).result = ErrorCode::OK;
      server->Reply(m, static_cast<ProtoMsgPtr&&>(answer));
      return PEC_OK;
    }
    if (m.GetCode() == SOContainerP::ClientNotification::kId) {
      notifications.emplace_back(static_cast<SOContainerP::ClientNotification&>(m).method.c_str());
      return PEC_OK;
    }
    if (m.GetCode() != SOContainerP::Replica::kId) return PEC_BAD_DISPATCH;
    auto& r = static_cast<SOContainerP::Replica&>(m);
    contents.push_back(r.content);
    partials.emplace_back(r.partials.begin(), r.partials.end());
    return PEC_OK;
  }
};

// Beta runs the node's container; alpha sends raw messages as a client (its link on beta has role 0)
// or, when the test says so, as a server.
class NodeHandlers : public TwoServers {
 protected:
  // The node is handed plain pointers to the storage, registry and verifier, so these belong to
  // the fixture and TearDown destroys the node first.
  NoStorage storage;
  SOSelfOwnerRegistry registry{PeerID("beta")};
  AcceptSigned verifier;
  ReplicaSink sink;
  std::unique_ptr<SV_SOContainer> node;

  void SetUp() override {
    TwoServers::SetUp();
    RegisterTestClasses();
    // The test clock stands at this value. Tokens expire relative to it, and the session test
    // expects SetLastLoginTime to carry exactly this number.
    g_now = 1700000000000ll;
    SOStorage::SetInstance(&storage);
    node = std::make_unique<SV_SOContainer>();
    node->Init();
    node->SetProto(b);
    node->SetRegistry(&registry);
    node->SetTokenVerifier(&verifier);
    node->SetStartupComplete(true);
    // Alpha runs no container, so its message sets are registered by hand. The channel is then
    // added on both ends of the link, since requests go one way and answers and replicas the
    // other.
    for (SOMessageSet* set : {&SOContainerP::Set(), &GameDataP::Set(), &RPCP::Set()}) {
      set->RegisterInto(a->Channels());
      ASSERT_TRUE(a->AddLinkChannel(*ab, set->GetSetId(), PMF_BINARY));
      ASSERT_TRUE(b->AddLinkChannel(*ba, set->GetSetId(), PMF_BINARY));
    }
    ProtoRouteQuery objects;
    // The mask keeps the top two of 16 bits, so object types from 0x4000 to 0x7FFF reach the sink
    // whatever their class, while 0x8000 and above do not.
    objects.mask = 0xC000;
    objects.value = 0x4000;
    a->Channels().AddHandler(SOContainerP::kMsgSetId, objects, &sink);
    sink.server = a;
    // Beta's record of what alpha offers. Without the client service in it a log-in ends with
    // PROTO_VERSION_MISMATCH, as the log-in cases show.
    ba->servedIds.PushBack(SOObjId{SVC_CL_SO_SERVICE, 0});
    Ready();
  }
  void TearDown() override {
    // The node goes while the links and the storage instance still exist; taking those away first
    // would leave it with pointers to things already torn down.
    node.reset();
    TwoServers::TearDown();
    SOStorage::SetInstance(nullptr);
    SOSetClock(nullptr);
  }
  // The node updates before the frame, so what it queues can travel in the same round. An exchange
  // with an answer takes several rounds, hence the default of four.
  void Run(int frames = 4) {
    for (int i = 0; i < frames; ++i) {
      node->Update();
      Frame();
    }
  }
  // Sends the request from alpha to the address and returns the answer's code after a few frames.
  template <class Msg>
  ErrorCode Ask(ProtoMsgPtr msg, SOObjId dest) {
    // `Msg` is the expected answer type, not the type of the request. The source object equals the
    // destination, the way a ghost addresses its owner, so replicas for Party 7 come back to an id
    // the sink's route matches.
    msg->dest.peerId = PeerID("beta");
    msg->dest.objId = dest;
    msg->src.peerId = PeerID("alpha");
    msg->src.objId = dest;
    // UNKNOWN stands for "no answer yet". The loop ends as soon as the callback sets another code
    // and gives up after 8 rounds, so a lost answer shows up as UNKNOWN in the caller's
    // comparison.
    ErrorCode got = ErrorCode::UNKNOWN;
    ProtoResponseHandler h;
    h.expectedCode = Msg::kId;
    h.callback = [&got](ErrorCode e, ProtoMessage* m) { got = AnswerOutcome(e, m); };
    EXPECT_TRUE(IsSendAccepted(
        a->SendRequest(PeerID("beta"), static_cast<ProtoMsgPtr&&>(msg), static_cast<ProtoResponseHandler&&>(h))));
    for (int i = 0; i < 8 && got == ErrorCode::UNKNOWN; ++i) Run(1);
    return got;
  }
  // The default uid of 5 becomes the object id in the principal the node keeps for alpha. The
  // token outlives the frozen clock by 60000.
  ErrorCode LogIn(i64 signature, i64 uid = 5) {
    ProtoMsgPtr msg(SOContainerP::CL_LogIn::Create());
    auto& login = static_cast<SOContainerP::CL_LogIn&>(*msg);
    login.token.uid = uid;
    login.token.expiresAt = g_now + 60000;
    login.token.signature = signature;
    login.token.role = "none";
    return Ask<SOContainerP::LoginResult>(static_cast<ProtoMsgPtr&&>(msg), SOObjId{SVC_SO_SERVICE, 0});
  }
  ErrorCode WantGhost(u8 flags) {
    ProtoMsgPtr msg(SOContainerP::CL_WantGhost::Create());
    static_cast<SOContainerP::CL_WantGhost&>(*msg).flags = flags;
    return Ask<SOContainerP::Result>(static_cast<ProtoMsgPtr&&>(msg), PartyId(7));
  }
  // The level of 9 is sent whatever the method is. `pt` and the service address are claims by the
  // sender; whether the node believes them depends on the link's role, which is what the call
  // tests check.
  ErrorCode Call(const char* method, i32 pt) {
    ProtoMsgPtr msg(RPCP::Call::Create());
    auto& call = static_cast<RPCP::Call&>(*msg);
    call.method.Assign(StringView(method));
    call.params.SetInt("level", 9);
    call.principal.pt = pt;  // what the sender claims
    call.principal.at = 3;
    call.principal.netObjId.objId = SOObjId{SVC_SO_SERVICE, 0};
    return Ask<RPCP::Result>(static_cast<ProtoMsgPtr&&>(msg), PartyId(7));
  }
};

}  // namespace

// Each case breaks one condition and keeps the others good, so the code names the check that
// failed. The successful case stands last because the refused ones also expect alpha to have no
// principal, and the checks after the loop need the one it leaves.
TEST_F(NodeHandlers, LogInChecksTheSenderAndTheToken) {
  struct Case {
    const char* what;
    bool startup;
    u32 senderRole;
    bool offersClientService;
    i64 signature;
    ErrorCode expected;
  } cases[] = {
      {"before start-up", false, 0, true, 77, ErrorCode::SERVER_STARTING_UP},
      {"from a server", true, 8, true, 77, ErrorCode::INVALID_PARAMS},
      {"without the client service", true, 0, false, 77, ErrorCode::PROTO_VERSION_MISMATCH},
      {"with a forged signature", true, 0, true, 76, ErrorCode::NOT_LOGGED_IN},
      {"signed", true, 0, true, 77, ErrorCode::OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    node->SetStartupComplete(c.startup);
    // Role and grant are set together so that the link looks like a server's with role 8 and like
    // a client's with role 0. The list of served ids is rebuilt so that nothing carries over from
    // the previous case.
    ba->peerRole = c.senderRole;
    ba->serverRoleGranted = c.senderRole == 8;
    ba->servedIds.Clear();
    if (c.offersClientService) ba->servedIds.PushBack(SOObjId{SVC_CL_SO_SERVICE, 0});
    EXPECT_EQ(LogIn(c.signature), c.expected);
    EXPECT_EQ(node->PeerPrincipal(PeerID("alpha")) != nullptr, c.expected == ErrorCode::OK);
  }
  const Principal* p = node->PeerPrincipal(PeerID("alpha"));
  ASSERT_NE(p, nullptr);
  // A log-in yields a principal of kind 1 whose object id is the token's uid, 5 by default.
  EXPECT_EQ(p->pt, 1);
  EXPECT_EQ(u64(p->netObjId.objId.id64), 5u);
}

TEST_F(NodeHandlers, ALogInWithoutACircuitStartsTheSessionCallsOnTheUsersObjects) {
  using sessiontest::g_heard;
  // The descriptors have to be registered before the log-in, because the node creates these
  // objects by class name while handling it.
  for (ClassDescriptor* c : {&sessiontest::UserRecorder::s_class, &sessiontest::AchievementsRecorder::s_class,
                             &sessiontest::PresenceRecorder::s_class})
    Rtti::RegisterClass(c);
  for (const char* name : {"KepUser", "Achievements", "RichPresence"}) SOClassNameHash(StringView(name));
  // The fixture's LogIn sets no session id, machine hash or circuit. The values 12, 4321 and
  // 0x5EED differ from one another, so a mix-up between uid, session and hash would fail the
  // comparison.
  auto logIn = [&](const char* circuit) {
    ProtoMsgPtr msg(SOContainerP::CL_LogIn::Create());
    auto& login = static_cast<SOContainerP::CL_LogIn&>(*msg);
    login.token.uid = 12;
    login.token.expiresAt = g_now + 60000;
    login.token.signature = 77;
    login.token.sessionId = 4321;
    login.token.role = "none";
    login.token.circuit = SharedString(StringView(circuit));
    login.macHash = 0x5EED;
    return Ask<SOContainerP::LoginResult>(static_cast<ProtoMsgPtr&&>(msg), SOObjId{SVC_SO_SERVICE, 0});
  };
  g_heard.clear();
  ASSERT_EQ(logIn("eu-2"), ErrorCode::OK);
  Run(6);
  EXPECT_TRUE(g_heard.empty()) << "a log-in through a circuit starts nothing";

  ASSERT_EQ(logIn(""), ErrorCode::OK);
  Run(6);
  // Fatal on purpose: the loop below runs over `g_heard` and uses the same index in `expected`,
  // which has five entries.
  ASSERT_EQ(g_heard.size(), 5u);
  // Compared position by position, so the order of the calls is part of the expectation: three on
  // the user, then one on the achievements, then one on the presence. A null key marks a call
  // without parameters.
  const struct {
    const char* object;
    const char* method;
    const char* key;
    i64 value;
  } expected[] = {
      {"KepUser", "SetSessionId", "sessionId", 4321},   {"KepUser", "SetLastLoginTime", "time", g_now},
      {"KepUser", "Fen_CheckPurchases", nullptr, 0},    {"Achievements", "SetSessionId", "sessionId", 4321},
      {"RichPresence", "SetCurrentMACHash", "macHash", 0x5EED},
  };
  for (size_t i = 0; i < g_heard.size(); ++i) {
    SCOPED_TRACE(expected[i].method);
    EXPECT_EQ(g_heard[i].object, expected[i].object);
    EXPECT_EQ(g_heard[i].method, expected[i].method);
    const sessiontest::Heard& h = g_heard[i];
    if (expected[i].key) {
      const std::string key = expected[i].key;
      // Picks the recorded field that belongs to the expected key; the count of 1 then shows that
      // the call carried this parameter and no second one.
      EXPECT_EQ(key == "sessionId" ? h.sessionId : key == "time" ? h.time : h.macHash, expected[i].value);
      EXPECT_EQ(h.paramCount, 1u);
    } else {
      EXPECT_EQ(h.paramCount, 0u);
    }
  }
  // The objects are the user's: the class and the token's uid.
  EXPECT_NE(node->GetSO(SOMakeClassId(StringView("KepUser"), 12), false), nullptr);
  EXPECT_NE(node->GetSO(SOMakeClassId(StringView("RichPresence"), 12), false), nullptr);
}

// Signature 77, which the fixture's verifier would take, is refused here and leaves no principal:
// a node without a verifier accepts no token.
TEST_F(NodeHandlers, TokenIsRefusedWithoutAVerifier) {
  node->SetTokenVerifier(nullptr);
  EXPECT_EQ(LogIn(77), ErrorCode::NOT_LOGGED_IN);
  EXPECT_EQ(node->PeerPrincipal(PeerID("alpha")), nullptr);
}

// Follows one subscriber through its life: refused before log-in, a full replica after it, a
// partial one after a change, and a full one again when it asks anew.
TEST_F(NodeHandlers, GhostOnlyAfterLogInThenFullAndPartialReplicas) {
  EXPECT_EQ(WantGhost(SOGF_FULL), ErrorCode::NOT_LOGGED_IN);
  ASSERT_EQ(LogIn(77), ErrorCode::OK);
  EXPECT_EQ(WantGhost(SOGF_FULL), ErrorCode::OK);
  Run(6);
  ASSERT_EQ(sink.contents.size(), 1u) << "the first replica is full";
  EXPECT_TRUE(sink.partials[0].empty());
  EXPECT_EQ(sink.contents[0].GetInt("level"), 3);
  // The subscription is counted on the node under the object's id. Further requests from the same
  // subscriber must not raise this number, which is checked again at the end.
  EXPECT_EQ(node->GhosterCount(PartyId(7)), 1u);
  ServerObject* so = node->GetSO(PartyId(7), false);
  ASSERT_NE(so, nullptr);
  EXPECT_FALSE(node->ShoudSOSuicide(so)) << "a ghosted object does not die of its countdown";

  EXPECT_EQ(Call("SetLevel", 1), ErrorCode::OK);
  Run(4);
  ASSERT_EQ(sink.contents.size(), 2u);
  EXPECT_EQ(sink.partials[1], std::vector<u8>{u8(TestParty::F_LEVEL)}) << "the changed field alone";
  EXPECT_EQ(sink.contents[1].GetInt("level"), 9);
  // A partial replica's content can hold more than the fields it lists: `_bsign` comes along
  // although `partials` names just the level field. Unchanged fields such as the name stay out.
  EXPECT_TRUE(sink.contents[1].Contains("_bsign"));
  EXPECT_FALSE(sink.contents[1].Contains("name"));

  // Asking again empties what the node believes the subscriber holds: the next replica is full.
  EXPECT_EQ(WantGhost(SOGF_FULL), ErrorCode::OK);
  Run(4);
  ASSERT_EQ(sink.contents.size(), 3u);
  EXPECT_TRUE(sink.partials[2].empty());
  EXPECT_EQ(node->GhosterCount(PartyId(7)), 1u) << "one record per subscriber";
}

TEST_F(NodeHandlers, DebugSendDelayHoldsBackReplicasOfTheNamedClassOnly) {
  // The delayed send needs the async service. The test starts one if none is running and shuts
  // down only what it started itself.
  const bool ownService = Vesnor::async::AsyncService::Get() == nullptr;
  if (ownService) Vesnor::async::AsyncService::Init();
  so_debugSendDelay.SetInt(1);
  // Another class named: sent at once.
  so_debugSendDelayFilter.SetString("Clan");
  ASSERT_EQ(LogIn(77), ErrorCode::OK);
  EXPECT_EQ(WantGhost(SOGF_FULL), ErrorCode::OK);
  Run(6);
  EXPECT_EQ(sink.contents.size(), 1u);

  // Its own class named: the change leaves from the service timer, a second later.
  so_debugSendDelayFilter.SetString("Party");
  EXPECT_EQ(Call("SetLevel", 1), ErrorCode::OK);
  Run(4);
  EXPECT_EQ(sink.contents.size(), 1u) << "held back";
  // One live timer shows that the replica is waiting to be sent and was not simply lost.
  EXPECT_EQ(Vesnor::async::AsyncService::Get()->LiveTimerCount(), 1u);
  // The wait ends when the second replica arrives. The 10 seconds are an upper limit well above
  // the one-second delay, so a slow machine does not fail the test and a missing replica cannot
  // hang it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sink.contents.size() < 2 && std::chrono::steady_clock::now() < until) {
    Vesnor::async::AsyncService::Poll(20);
    Run(1);
  }
  ASSERT_EQ(sink.contents.size(), 2u);
  EXPECT_EQ(sink.contents[1].GetInt("level"), 9);
  EXPECT_EQ(sink.partials[1], std::vector<u8>{u8(TestParty::F_LEVEL)});

  // The container gone before the timer: nothing is sent and nothing breaks.
  EXPECT_EQ(Call("SetLevel", 1), ErrorCode::OK);
  Run(4);
  node->Reset();
  node.reset();
  // 1500 ms is longer than the one-second delay, so the timer of the last call falls due inside
  // this loop. Frame is called directly because Run would use the node that was just destroyed.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < settle) {
    Vesnor::async::AsyncService::Poll(20);
    Frame();
  }
  EXPECT_EQ(sink.contents.size(), 2u);
  // These settings are process-wide; left as they are, they would hold back the replicas of later
  // tests.
  so_debugSendDelay.ResetToDefault();
  so_debugSendDelayFilter.ResetToDefault();
  if (ownService) Vesnor::async::AsyncService::Shutdown();
}

// The size a replica's content is counted with: 5, and per top-level key its length + 5 + the value.
static u64 ReplicaSize(const Dict& content) {
  u64 n = 5;
  // With a value of 8 bytes the key `level` adds 5 + 5 + 8 = 18, so a content holding nothing else
  // counts 5 + 18 = 23.
  for (const DictEntry& e : content) n += e.key.View().len + 5 + e.value.BinarySize();
  return n;
}

TEST_F(NodeHandlers, ReplicaStatisticsWeighEveryReplicaSent) {
  SOReplicaStats stats;
  node->SetReplicaStats(&stats);
  const StringView bytes("replica-bytes");
  const StringView tag("direction=out,so=Party");
  // The container's statistics are static and may already hold replicas of other tests, so the
  // total is read first and compared as a difference at the end.
  const u64 before = SV_SOContainer::Stats().Total(bytes, tag);
  ASSERT_EQ(LogIn(77), ErrorCode::OK);
  EXPECT_EQ(WantGhost(SOGF_FULL), ErrorCode::OK);
  Run(6);
  ASSERT_EQ(sink.contents.size(), 1u);
  EXPECT_EQ(stats.Replicas(), 1u);
  EXPECT_EQ(stats.Partials(), 0u);
  EXPECT_EQ(stats.TotalBytes(), ReplicaSize(sink.contents[0]));
  const SOReplicaStats::KeyStats* level = stats.Key(StringView("level"));
  ASSERT_NE(level, nullptr);
  // The level's 8 bytes fall into the first bucket, which reaches up to 128.
  EXPECT_EQ(level->bySize[0], 1u);
  EXPECT_EQ(level->largest, 8u) << "an integer";

  EXPECT_EQ(Call("SetLevel", 1), ErrorCode::OK);
  Run(4);
  ASSERT_EQ(sink.contents.size(), 2u);
  EXPECT_EQ(stats.Replicas(), 2u);
  EXPECT_EQ(stats.Partials(), 1u);
  const u32 keys = sink.contents[1].Count();
  ASSERT_GE(keys, 1u);
  // Partials are counted by their number of keys minus one, with 5 and more sharing the last slot:
  // 1 key gives index 0, 4 keys give 3, and 7 keys give 4.
  EXPECT_EQ(stats.PartialsWithKeys(keys >= 5 ? 4 : keys - 1), 1u);
  EXPECT_EQ(stats.TotalBytes(), ReplicaSize(sink.contents[0]) + ReplicaSize(sink.contents[1]));
  EXPECT_EQ(SV_SOContainer::Stats().Total(bytes, tag) - before, stats.TotalBytes());

  // Switched off: replicas still go, uncounted.
  so_collectReplicaStats.SetInt(0);
  EXPECT_EQ(Call("SetLevel", 1), ErrorCode::OK);
  EXPECT_EQ(WantGhost(SOGF_FULL), ErrorCode::OK);
  Run(4);
  EXPECT_EQ(sink.contents.size(), 3u);
  EXPECT_EQ(stats.Replicas(), 2u);
  so_collectReplicaStats.ResetToDefault();
}

// A bucket's upper bound belongs to it: 128 is in bucket 0 and 129 in bucket 1, 4096 in bucket 5
// and 4097 in bucket 6. The last bucket is open, so 1u << 30 lands there too.
TEST(SOReplicaStats, ValueSizesFallIntoTheirBuckets) {
  const struct {
    u64 bytes;
    u32 bucket;
  } cases[] = {{0, 0},    {128, 0},  {129, 1},  {256, 1},  {257, 2},
               {1024, 3}, {2048, 4}, {4096, 5}, {4097, 6}, {1u << 30, 6}};
  for (const auto& c : cases) EXPECT_EQ(SOReplicaStats::SizeBucket(c.bytes), c.bucket) << c.bytes;
}

TEST_F(NodeHandlers, ClientCallsRunAsTheirLogInWhateverTheyClaim) {
  ASSERT_EQ(LogIn(77), ErrorCode::OK);
  // A client claiming to be a server object is still its user: an unlisted method is refused.
  EXPECT_EQ(Call("Unlisted", 2), ErrorCode::ACCESS_DENIED);
  EXPECT_EQ(Call("SetLevel", 2), ErrorCode::OK);
  // A server's claim is taken: the same unlisted method reaches the object, which has no such method.
  ba->peerRole = 8;
  ba->serverRoleGranted = true;
  EXPECT_EQ(Call("Unlisted", 2), ErrorCode::INVALID_FUNCTION);
}

TEST_F(NodeHandlers, ReceivedCallsAreMeasuredAsSuch) {
  SOCallStats stats;
  node->SetCallStats(&stats);
  ASSERT_EQ(LogIn(77), ErrorCode::OK);
  LogCapture log;
  EXPECT_EQ(Call("SetLevel", 1), ErrorCode::OK);
  const SOCallStatEntry* set = stats.Entry(StringView("SetLevel"));
  // Fatal because the entry is read next; a method without a recorded call has no entry at all, as
  // the last check of this test shows.
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->calls, 1u);
  bool line = false;
  // Scans the captured lines for the marker that a received call leaves; one match is enough, as
  // the flag only ever turns true.
  for (const auto& l : log.lines) line |= l.second.find("][P   ][") != std::string::npos;
  EXPECT_TRUE(line) << "a received call";
  EXPECT_EQ(Call("Unlisted", 1), ErrorCode::ACCESS_DENIED);
  EXPECT_EQ(stats.Entry(StringView("Unlisted")), nullptr) << "refused before it ran";
}

// The claimed kind of 2 does not help a client without a log-in. The second call comes from the
// same unknown peer yet gets SERVER_STARTING_UP, so the start-up check runs before the log-in
// check.
TEST_F(NodeHandlers, CallsFromPeersThatNeverLoggedInAreRefused) {
  EXPECT_EQ(Call("SetLevel", 2), ErrorCode::NOT_LOGGED_IN);
  node->SetStartupComplete(false);
  EXPECT_EQ(Call("SetLevel", 2), ErrorCode::SERVER_STARTING_UP);
}

// Alpha's link has role 0 here, so both messages reserved for servers come from a client. They are
// answered with INVALID_PARAMS rather than dropped, which lets Ask see the refusal.
TEST_F(NodeHandlers, ServerMessagesFromClientsAreRefused) {
  ProtoMsgPtr msg(SOContainerP::SV_Unghost::Create());
  LogLines log;
  EXPECT_EQ(Ask<SOContainerP::Result>(static_cast<ProtoMsgPtr&&>(msg), PartyId(7)), ErrorCode::INVALID_PARAMS);
  EXPECT_TRUE(log.Has("clients should not SV_Unghost"));
  ProtoMsgPtr want(SOContainerP::SV_WantGhost::Create());
  EXPECT_EQ(Ask<SOContainerP::Result>(static_cast<ProtoMsgPtr&&>(want), PartyId(7)), ErrorCode::INVALID_PARAMS);
}

TEST_F(NodeHandlers, GhostAccessByKindOfSubscriber) {
  // An object's type is the class base combined with the hash of its class name, cut to 16 bits.
  // The same number with two types therefore means two objects: user 5 and mailbox 5.
  const u16 user = u16(kSOClassTypeBase | SOClassNameHash(StringView("KepUser")));
  const u16 mailbox = u16(kSOClassTypeBase | SOClassNameHash(StringView("Mailbox")));
  struct Case {
    const char* what;
    SOObjId subscriber;
    SOObjId target;
    ErrorCode expected;
  } cases[] = {
      {"a server sees anything", SOObjId{SVC_SO_SERVICE, 0}, SOObjId{mailbox, 3}, ErrorCode::OK},
      {"a user sees a party", SOObjId{user, 5}, PartyId(9), ErrorCode::OK},
      {"a user sees its own mailbox", SOObjId{user, 5}, SOObjId{mailbox, 5}, ErrorCode::OK},
      {"but not another's", SOObjId{user, 5}, SOObjId{mailbox, 6}, ErrorCode::ACCESS_DENIED},
      {"a party is no user", PartyId(1), SOObjId{mailbox, 1}, ErrorCode::ACCESS_DENIED},
  };
  // The rule is asked directly, without messages or a log-in. A mailbox needs both a user as
  // subscriber and the same number: user 5 sees mailbox 5 but not 6, and party 1 does not see
  // mailbox 1.
  for (const Case& c : cases) {
    SOAddress who;
    who.peerId = PeerID("alpha");
    who.objId = c.subscriber;
    EXPECT_EQ(node->CheckGhostAccess(who, c.target), c.expected) << c.what;
  }
}

TEST_F(NodeHandlers, NotificationsReachSubscribersThatAskedForThem) {
  struct Case {
    const char* what;
    u8 flags;
    size_t replicas;
    size_t notifications;
  } cases[] = {
      {"full data and notifications", SOGF_FULL | SOGF_NOTIFICATIONS, 1, 1},
      {"notifications of a bare ghost", SOGF_NOTIFICATIONS, 0, 1},
      {"full data alone", SOGF_FULL, 1, 0},
  };
  ASSERT_EQ(LogIn(77), ErrorCode::OK);
  // The cases share one log-in and one subscriber, so a later request replaces the flags of the
  // earlier one. The last case depends on this: it must get no notification although the two
  // before it did.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.contents.clear();
    sink.partials.clear();
    sink.notifications.clear();
    ASSERT_EQ(WantGhost(c.flags), ErrorCode::OK);
    Run(4);
    ServerObject* so = node->GetSO(PartyId(7), false);
    ASSERT_NE(so, nullptr);
    node->SendClientNotification(so->GetId(), "OnInvite", Dict());
    Run(4);
    EXPECT_EQ(sink.contents.size(), c.replicas);
    // Fatal because the first entry is read below when one is expected.
    ASSERT_EQ(sink.notifications.size(), c.notifications);
    if (c.notifications) {
      EXPECT_EQ(sink.notifications[0], "OnInvite");
    }
  }
}

// Beta ghosts an object alpha owns: a bare ghost is ready once alpha accepts; a subscriber that wants
// the data makes beta look the owner up again and ask for a full ghost.
TEST_F(NodeHandlers, BareGhostGainingAFullSubscriberAsksForData) {
  OwnedBy alphaOwns("alpha");
  // Replaced before the object is created, because the owner found at that point decides whether
  // beta owns the object or ghosts it.
  node->SetRegistry(&alphaOwns);
  ba->peerRole = 8;  // alpha is a server here
  ba->serverRoleGranted = true;
  auto* ghost = static_cast<TestParty*>(node->GetOrCreateSO(PartyId(7), Dict(), 0));
  ASSERT_NE(ghost, nullptr);
  Run(6);
  // Flags of 0 ask for a bare ghost. Alpha's acceptance alone makes it ready, with no replica
  // received.
  ASSERT_EQ(sink.wantGhostFlags, std::vector<u8>{0});
  EXPECT_TRUE(ghost->IsReady());
  EXPECT_EQ(ghost->GetMode(), ServerObject::MODE_GHOST);
  EXPECT_TRUE(ghost->GetId().peerId == PeerID("alpha"));

  SOAddress subscriber;
  subscriber.peerId = PeerID("gamma");
  subscriber.objId = SOObjId{SVC_SO_SERVICE, 0};
  // A subscriber wanting full data cannot be served from a bare ghost, so the ghost's own flags
  // rise to SOGF_FULL and it starts to reload within this call, before any frame runs.
  ASSERT_EQ(node->AddGhoster(subscriber, PartyId(7), 2, SOGF_FULL), ErrorCode::OK);
  EXPECT_EQ(ghost->GetLifecycleState(), ServerObject::RELOADING);
  EXPECT_EQ(ghost->GhostingFlags(), SOGF_FULL);
  Run(6);
  ASSERT_EQ(sink.wantGhostFlags, (std::vector<u8>{0, SOGF_FULL})) << "asked again, now for the record";
  // The sink accepts the second request too but sends no replica, so loading stops at this state.
  EXPECT_EQ(ghost->GetLoadingState(), ServerObject::LS_AWAITING_RESPONSE) << "ready with the owner's first replica";
  node->RemoveGhoster(subscriber, PartyId(7));
  EXPECT_EQ(node->GhosterCount(PartyId(7)), 0u);
}

TEST(ApplyLuaConfig, RunsTheTextWithTheRoleAndReportsFailures) {
  ASSERT_TRUE(ScriptSystem::Create());
  {
    LogLines log;
    EXPECT_TRUE(ApplyLuaConfig(StringView(""), SVC_SO_SERVICE));
    EXPECT_TRUE(log.lines.empty()) << "an empty text changes nothing";
  }
  // The text finds the node's role as the first entry of the global `services`; Lua counts from 1.
  // The value is copied to a global of its own so that it can be read back from the state.
  EXPECT_TRUE(ApplyLuaConfig(StringView("configuredRole = services[1]"), SVC_SO_SERVICE));
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "configuredRole");
  EXPECT_STREQ(lua_tostring(L, -1), "SOService");
  // lua_getglobal pushed the value, so one pop brings the stack back to where it was.
  lua_pop(L, 1);
  LogLines log;
  EXPECT_FALSE(ApplyLuaConfig(StringView("this is not lua ("), SVC_SO_SERVICE));
  EXPECT_TRUE(log.Has("ApplyLuaConfig: Failed to apply new config"));
  // The text before this one fails to parse, while this one parses and fails when run. Both give
  // false, and here the message raised by the script must reach the log.
  EXPECT_FALSE(ApplyLuaConfig(StringView("error('refused')"), SVC_SO_SERVICE));
  EXPECT_TRUE(log.Has("refused"));
  ScriptSystem::Shutdown();
}

namespace {

class FixedCounts final : public SOOnlineCounter {
 public:
  SOOnlineCount CountOnline() const override {
    SOOnlineCount c;
    c.online = 12;
    c.ingame = 4;
    c.uniqMacHashes = 99;  // a node never reports machines
    return c;
  }
};

// What reaches alpha's client object service: system notifications.
class ServiceSink final : public ProtoHandler {
 public:
  std::vector<std::pair<i32, i64>> notices;
  // Messages other than system notifications are rejected, so `notices` holds one pair of type and
  // parameter per notification.
  PeerErrorCode Handle(ProtoLink&, ProtoMessage& m) override {
    if (m.GetCode() != SOContainerP::SystemNotification::kId) return PEC_BAD_DISPATCH;
    auto& n = static_cast<SOContainerP::SystemNotification&>(m);
    notices.emplace_back(n.notificationType, n.param);
    return PEC_OK;
  }
};

}  // namespace

TEST_F(NodeHandlers, OnlineCountsComeFromTheInstalledCounter) {
  struct Case {
    const SOOnlineCounter* counter;
    i32 online, ingame;
  };
  FixedCounts counts;
  // Without a counter the node still answers, with zeros; with one it passes on 12 and 4.
  for (const Case& c : {Case{nullptr, 0, 0}, Case{&counts, 12, 4}}) {
    node->SetOnlineCounter(c.counter);
    ProtoMsgPtr msg(SOContainerP::GetOnlineCount::Create());
    static_cast<SOContainerP::GetOnlineCount&>(*msg).needUniqMacHashes = true;
    msg->dest.peerId = PeerID("beta");
    msg->dest.objId = SOObjId{SVC_SO_SERVICE, 0};
    msg->src.peerId = PeerID("alpha");
    msg->src.objId = SOObjId{SVC_SO_SERVICE, 0};
    SOOnlineCount got;
    // Set to -1 so that the expected zero of the first case can come only from a real answer and
    // not from the initial value.
    got.online = -1;
    ProtoResponseHandler h;
    // Sent by hand instead of through Ask, which returns just a code, while this test needs the
    // counts inside the answer.
    h.expectedCode = SOContainerP::GetOnlineCountResult::kId;
    h.callback = [&got](ErrorCode e, ProtoMessage* m) {
      if (e == ErrorCode::OK && m) got = static_cast<SOContainerP::GetOnlineCountResult&>(*m).onlineCount;
    };
    ASSERT_TRUE(IsSendAccepted(
        a->SendRequest(PeerID("beta"), static_cast<ProtoMsgPtr&&>(msg), static_cast<ProtoResponseHandler&&>(h))));
    Run(6);
    EXPECT_EQ(got.online, c.online);
    EXPECT_EQ(got.ingame, c.ingame);
    // Stays 0 although the request asks for machines and the installed counter says 99.
    EXPECT_EQ(got.uniqMacHashes, 0);
  }
}

TEST_F(NodeHandlers, BroadcastReachesClientLinksOnly) {
  ServiceSink service;
  ProtoRouteQuery own;
  // The full mask compares all 16 bits, so this handler gets messages for the client object
  // service alone, next to the fixture's sink for class objects.
  own.mask = 0xFFFF;
  own.value = SVC_CL_SO_SERVICE;
  a->Channels().AddHandler(SOContainerP::kMsgSetId, own, &service);
  ProtoMsgPtr msg(SOContainerP::BroadcastSystemNotification::Create());
  auto& b = static_cast<SOContainerP::BroadcastSystemNotification&>(*msg);
  b.notificationType = 3;
  // 1ll << 40 does not fit in 32 bits, so a parameter cut short on either leg of the way would be
  // noticed.
  b.param = 1ll << 40;
  msg->dest.peerId = PeerID("beta");
  msg->dest.objId = SOObjId{SVC_SO_SERVICE, 0};
  ASSERT_TRUE(IsSendAccepted(a->Send(PeerID("beta"), static_cast<ProtoMsgPtr&&>(msg))));
  Run(6);
  ASSERT_EQ(service.notices.size(), 1u) << "alpha's link on beta is a client's";
  EXPECT_EQ(service.notices[0], (std::pair<i32, i64>{3, 1ll << 40}));
  ba->peerRole = 8;  // now a server's link: nothing goes out
  // The result counts the links the notification went to. Alpha's is the one link here, and with
  // role 8 it no longer counts as a client's.
  EXPECT_EQ(node->BroadcastSystemNotification(4, 0), 0u);
}

TEST_F(NodeHandlers, StressMessagesAreAnsweredAtOnce) {
  ProtoMsgPtr msg(SOContainerP::StressMsg::Create());
  // The payload is filler that gives the message some size; the test looks only at the answer,
  // which has to arrive within Ask's 8 rounds.
  static_cast<SOContainerP::StressMsg&>(*msg).payload.Resize(100, 0xAB);
  EXPECT_EQ(Ask<SOContainerP::Result>(static_cast<ProtoMsgPtr&&>(msg), SOObjId{SVC_SO_SERVICE, 0}), ErrorCode::OK);
}

TEST_F(NodeHandlers, StateDumpListsEverySubscription) {
  ASSERT_EQ(LogIn(77), ErrorCode::OK);
  ASSERT_EQ(WantGhost(SOGF_FULL), ErrorCode::OK);
  Run(4);
  Dict state;
  node->DumpState(state);
  const DictArray* ghosters = state.FindArray("ghosters");
  ASSERT_NE(ghosters, nullptr);
  ASSERT_EQ(ghosters->Size(), 1u);
  const Dict* g = (*ghosters)[0].AsDict();
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->GetString("peer", ""), "alpha");
  // The subscription came from a CL_WantGhost message, and the dump names that origin.
  EXPECT_STREQ(g->GetString("reason", ""), "CLIENT");
  ServerObject* so = node->GetSO(PartyId(7), false);
  ASSERT_NE(so, nullptr);
  EXPECT_STREQ(g->GetString("id", ""), so->GetDescription().c_str()) << "a loaded object by its description";
  // The subscriber's peer goes: its subscriptions go with it.
  node->OnPeerDisconnected(*ba);
  Dict after;
  node->DumpState(after);
  // The array is present even without subscriptions, so a reader of the dump finds an empty list
  // and not a missing key.
  ASSERT_NE(after.FindArray("ghosters"), nullptr);
  EXPECT_TRUE(after.FindArray("ghosters")->Empty());
}
}  // namespace GameShared_ServerObject_ServerSOContainerHandlers_test
