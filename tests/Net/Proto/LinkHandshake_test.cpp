// The handshake run by two servers over the in-memory pipe: channels, keys, names, the identity
// allow-list, versions and encryption.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "ProtoTestSupport.h"

namespace Net_Proto_LinkHandshake_test {
using namespace prototest;

namespace {

// Servers of their own roles and keys, joined like TwoServers but not yet ready.
class Handshaking : public ::testing::Test {
 protected:
  // Declared before the servers, so they are destroyed after them; members go in reverse order.
  TestRoles rolesA{2}, rolesB{2};
  TestRoles looseA{2, false}, looseB{2, false}, client{0};  // outlive the servers that use them
  ParserScope parser;
  std::unique_ptr<ProtoServer> a = std::make_unique<ProtoServer>(), b = std::make_unique<ProtoServer>();
  ProtoMemoryTransport ta, tb;
  RecordingHandler hb;
  ProtoLink* ab = nullptr;
  ProtoLink* ba = nullptr;
  std::unique_ptr<ProtoMemoryPipe> pipe;

  // A test that needs other roles redirects these before Start, which hands them to Init.
  // AllowBoth reads the keys through the same pointers, so the lists match the roles in use.
  ProtoRoleProvider* pa = &rolesA;
  ProtoRoleProvider* pb = &rolesB;

  // Sets up both servers and their links but starts no handshake, so a test can still change
  // allow-lists, served ids or callbacks before Run. Differing versions make the two ends disagree
  // about the one registered channel set.
  void Start(u32 versionA = kTestSetVersion, u32 versionB = kTestSetVersion) {
    EnsureSettings();
    // This is a static call, so the state it resets is shared by all servers in the process and
    // would otherwise carry over from an earlier test.
    ProtoServer::ResetSecondStep();
    a->SetClock(TestClock);
    b->SetClock(TestClock);
    a->Init(pa);
    b->Init(pb);
    a->Channels().Register(kTestSetId, versionA, TestFactory);
    b->Channels().Register(kTestSetId, versionB, TestFactory);
    ProtoRouteQuery any;
    any.mask = 0xFFFF;
    any.value = kServiceType;
    b->Channels().AddHandler(kTestSetId, any, &hb);
    a->SetTransport(&ta);
    b->SetTransport(&tb);
    a->SetMyPeerId(PeerID("alpha"));
    b->SetMyPeerId(PeerID("beta"));
    ab = &a->CreateLink(PeerID("10.0.0.2:7000-proto://beta"), true);
    // The accepting side knows just the remote address at first. The name "alpha" reaches it
    // during the handshake, after which the link is found under that name.
    ba = &b->CreateLink(PeerID("10.0.0.1:5555"), false);
    // The pipe takes references to both servers and both links, so it can only be built once the
    // links exist.
    pipe = std::make_unique<ProtoMemoryPipe>(*a, *ab, *b, *ba);
  }
  // Call it after Start and before Run: each list must hold the other side's key by the time that
  // identity is checked.
  void AllowBoth() {
    a->AllowServerIdentity(pb->GetIdentityPublicKey());
    b->AllowServerIdentity(pa->GetIdentityPublicKey());
  }
  void Run(int frames = 6) {
    a->OnPeerConnected(*ab, true);
    b->OnPeerConnected(*ba, false);
    // Both servers update before the pipe moves any bytes, so what one side sends in a frame is
    // handled by the other in the next. A question and its answer therefore need two frames, which
    // is why the count is a parameter.
    for (int i = 0; i < frames; ++i) {
      a->Update();
      b->Update();
      pipe->Pump();
    }
  }
  void TearDown() override {
    a->Shutdown();
    b->Shutdown();
    // The pipe goes last, since shutting down the servers may still touch the links it joins.
    pipe.reset();
  }
};

}  // namespace

TEST_F(Handshaking, ServersAgreeOnChannelsKeysAndNames) {
  Start();
  AllowBoth();
  Run();
  ProtoLink* onA = a->FindLink(PeerID("beta"));
  ASSERT_NE(onA, nullptr) << "the connecting side renames its link after the remote";
  ASSERT_EQ(onA, ab);
  ProtoLink* onB = b->FindLink(PeerID("alpha"));
  ASSERT_NE(onB, nullptr) << "the accepting side takes the name the Fin gives";
  EXPECT_EQ(ab->state, PPS_READY);
  EXPECT_EQ(ba->state, PPS_READY);
  EXPECT_TRUE(ab->encrypted && ba->encrypted) << "inter-server encryption is on by default";
  // The keys are directional: what alpha sends with, beta receives with, and the reverse.
  // Comparing sendKey with sendKey would be wrong.
  EXPECT_EQ(0, std::memcmp(ab->sendKey, ba->recvKey, 32));
  EXPECT_EQ(0, std::memcmp(ab->recvKey, ba->sendKey, 32));
  EXPECT_EQ(ab->handshake, nullptr) << "the context goes when the link is ready";
  NetObjID to;
  to.peerId = PeerID("beta");
  to.objId.idType = kServiceType;
  ASSERT_EQ(a->SendTo(to, MakeEcho(99)), PEC_OK);
  for (int i = 0; i < 3; ++i) {
    a->Update();
    b->Update();
    pipe->Pump();
  }
  ASSERT_EQ(hb.seen.size(), 1u);
  EXPECT_EQ(hb.seen[0].first, "alpha");
}

TEST_F(Handshaking, ServerRoleWithAKeyNotAllowedIsRefused) {
  Start();
  a->AllowServerIdentity(rolesB.GetIdentityPublicKey());  // beta does not allow alpha's key
  LogLines log;
  // Starts as OK so that the check at the end also fails if the callback is never called.
  ErrorCode told = ErrorCode::OK;
  ab->onConnected = [&told](ErrorCode e) { told = e; };
  Run();
  EXPECT_TRUE(log.Has("claimed by an identity key that may not hold it"));
  EXPECT_TRUE(log.Has("PEC_BAD_SIGNATURE"));
  EXPECT_EQ(b->LinkCount(), 0u) << "the link was closed and finished off";
  EXPECT_NE(told, ErrorCode::OK) << "alpha's link never became ready";
}

TEST_F(Handshaking, ConnectingSideRefusesAnAcceptingServerOffTheList) {
  Start();
  // The mirror of the test above: beta accepts alpha's key, while alpha's own list stays empty, so
  // the refusal comes from the connecting side.
  b->AllowServerIdentity(rolesA.GetIdentityPublicKey());
  LogLines log;
  ErrorCode told = ErrorCode::OK;
  ab->onConnected = [&told](ErrorCode e) { told = e; };
  Run();
  EXPECT_TRUE(log.Has("remote sent wrong identity"));
  EXPECT_EQ(told, ErrorCode::NETWORK);
  EXPECT_EQ(a->LinkCount(), 0u);
}

TEST_F(Handshaking, StrictVersionMismatchClosesWithTheReason) {
  Start(kTestSetVersion, kTestSetVersion + 1);
  AllowBoth();
  ErrorCode told = ErrorCode::OK;
  ab->onConnected = [&told](ErrorCode e) { told = e; };
  // Two frames more than the default, because after the mismatch is found the goodbye still has to
  // cross the pipe and be handled by alpha.
  Run(8);
  EXPECT_EQ(told, ErrorCode::PROTO_VERSION_MISMATCH) << "the goodbye's reason reaches the connect callback";
}

TEST_F(Handshaking, LooseVersionsUseJsonAndInterServerEncryptionCanBeTurnedOff) {
  // Loose roles must be chosen before Start, as Init takes the provider. With them the version
  // difference that closed the link above makes both ends fall back to JSON.
  pa = &looseA;
  pb = &looseB;
  Start(kTestSetVersion, kTestSetVersion + 1);
  AllowBoth();
  proto_interServerEncryption.value.i = 0;
  Run();
  // The setting is global, so it is restored before the first ASSERT; a failed ASSERT returns at
  // once and would leave encryption off for later tests.
  proto_interServerEncryption.ResetToDefault();
  ASSERT_EQ(ab->state, PPS_READY);
  ASSERT_EQ(ba->state, PPS_READY);
  EXPECT_TRUE(ab->channelMap[0].useJson && ba->channelMap[0].useJson) << "both sides send the set as JSON";
  EXPECT_FALSE(ab->encrypted || ba->encrypted);
  NetObjID to;
  to.peerId = PeerID("beta");
  to.objId.idType = kServiceType;
  ASSERT_EQ(a->SendTo(to, MakeEcho(5, "json")), PEC_OK);
  for (int i = 0; i < 3; ++i) {
    a->Update();
    b->Update();
    pipe->Pump();
  }
  ASSERT_EQ(hb.seen.size(), 1u);
  EXPECT_EQ(hb.seen[0].second, 5u);
}

TEST_F(Handshaking, ClientTakesTheNameTheServerGivesAndIsAlwaysEncrypted) {
  pa = &client;
  Start();
  // Start named this side "alpha"; the empty id removes that, so the client has no name until the
  // server gives it one.
  a->SetMyPeerId(PeerID());
  // Only the client checks a key here. Beta's list stays empty and the link still becomes ready,
  // so a client's key need not be listed.
  a->AllowServerIdentity(rolesB.GetIdentityPublicKey());
  // Turned off to show that the setting covers links between servers only: the client link is
  // encrypted all the same.
  proto_interServerEncryption.value.i = 0;
  Run();
  proto_interServerEncryption.ResetToDefault();
  // The given name is the address under which beta created its accepting link.
  EXPECT_EQ(a->MyPeerId(), PeerID("10.0.0.1:5555"));
  ASSERT_EQ(ab->state, PPS_READY);
  ASSERT_EQ(ba->state, PPS_READY);
  EXPECT_EQ(b->FindLink(PeerID("10.0.0.1:5555")), ba) << "the name it gave comes back: no rename";
  EXPECT_TRUE(ab->encrypted && ba->encrypted);
}

TEST_F(Handshaking, ClientClaimingAPeerIdIsClosed) {
  pb = &client;  // the accepting side has no server role but names itself
  Start();
  b->AllowServerIdentity(rolesA.GetIdentityPublicKey());
  ErrorCode told = ErrorCode::OK;
  ab->onConnected = [&told](ErrorCode e) { told = e; };
  Run(8);
  EXPECT_EQ(told, ErrorCode::PROTO_PEER_DUP);
}

TEST_F(Handshaking, SecondHelloIsOutOfPlace) {
  Start();
  AllowBoth();
  Run();
  ASSERT_EQ(ba->state, PPS_READY);
  ProtoLink* link = b->FindLink(PeerID("alpha"));
  ASSERT_NE(link, nullptr);
  // One byte gives a valid pointer to pass with length zero. The error is still about the link's
  // state and not the empty body, so on a ready link a Hello is refused whatever it holds.
  const u8 empty[1] = {0};
  EXPECT_FALSE(b->ProcessHandshakeHello(*link, empty, 0));
  EXPECT_EQ(link->lastError, PEC_BAD_PEER_STATE);
}

// Two servers that connect to each other at once end with one link each way: the one opened by the
// side with the smaller PeerID hash.
TEST(HandshakeDuplicates, CrossedConnectionsLeaveOneLink) {
  EnsureSettings();
  ProtoServer::ResetSecondStep();
  TestRoles ra{2}, rb{2};
  ParserScope parser;
  ProtoServer a, b;
  ProtoMemoryTransport ta, tb;
  // Both tuples deduce to the same type, as the names decay to const char*, which lets them share
  // one initializer list. The pointers make the loop set up the real servers and not copies.
  for (auto [s, r, t, name] : {std::tuple{&a, &ra, &ta, "alpha"}, std::tuple{&b, &rb, &tb, "beta"}}) {
    s->SetClock(TestClock);
    s->Init(r);
    s->Channels().Register(kTestSetId, kTestSetVersion, TestFactory);
    s->SetTransport(t);
    s->SetMyPeerId(PeerID(name));
  }
  a.AllowServerIdentity(rb.GetIdentityPublicKey());
  b.AllowServerIdentity(ra.GetIdentityPublicKey());
  ProtoLink& aOut = a.CreateLink(PeerID("to-beta"), true);
  ProtoLink& bIn = b.CreateLink(PeerID("from-a"), false);
  ProtoLink& bOut = b.CreateLink(PeerID("to-alpha"), true);
  ProtoLink& aIn = a.CreateLink(PeerID("from-b"), false);
  // Each pipe joins one side's outgoing link to the other's incoming one: p1 carries the
  // connection alpha opened, p2 the one beta opened. Both handshakes run in the same frames, so
  // the duplicate is met while each is under way.
  ProtoMemoryPipe p1(a, aOut, b, bIn), p2(b, bOut, a, aIn);
  a.OnPeerConnected(aOut, true);
  b.OnPeerConnected(bIn, false);
  b.OnPeerConnected(bOut, true);
  a.OnPeerConnected(aIn, false);
  LogLines log;
  for (int i = 0; i < 10; ++i) {
    a.Update();
    b.Update();
    p1.Pump();
    p2.Pump();
  }
  // Worked out at run time, so the test does not depend on which name hashes lower. If beta's hash
  // is smaller, the connection beta opened survives: it is incoming on alpha and outgoing on beta.
  const bool betaSmaller = PeerID("beta").Hash() < PeerID("alpha").Hash();
  ASSERT_EQ(a.LinkCount(), 1u);
  ASSERT_EQ(b.LinkCount(), 1u);
  ProtoLink* onA = a.FindLink(PeerID("beta"));
  ProtoLink* onB = b.FindLink(PeerID("alpha"));
  ASSERT_TRUE(onA && onB);
  EXPECT_EQ(onA->state, PPS_READY);
  EXPECT_EQ(onB->state, PPS_READY);
  EXPECT_EQ(onA->outgoing, !betaSmaller) << "alpha keeps the link the smaller hash opened";
  EXPECT_EQ(onB->outgoing, betaSmaller);
  EXPECT_TRUE(log.Has("-peerdup-"));
  a.Shutdown();
  b.Shutdown();
}

namespace {
// Each event stores the link's name at the moment of the call. "ready beta" therefore also shows
// that the link was already renamed when the watcher heard of it.
struct RecordingWatcher final : ProtoLinkWatcher {
  std::vector<std::string> events;
  void OnLinkReady(ProtoLink& link) override { events.push_back(std::string("ready ") + link.peerId.c_str()); }
  void OnLinkClosing(ProtoLink& link, bool local) override {
    events.push_back(std::string(local ? "closing here " : "closed there ") + link.peerId.c_str());
  }
};
}  // namespace

TEST_F(Handshaking, WatchersFollowLinksThatServeWhatTheyWatch) {
  Start();
  AllowBoth();
  ObjID served;
  served.idType = 0x4077;
  served.id64 = 5;
  // Added before Run, because alpha learns beta's served ids through the handshake and matches its
  // watch rules against them.
  b->ServedIds().PushBack(served);
  RecordingWatcher watcher, other;
  ProtoRouteQuery rule;
  rule.mask = 0xFFFF;
  rule.value = 0x4077;
  a->AddWatchRule(rule, &watcher);
  a->AddWatchRule(rule, &watcher);  // the same watcher twice is attached once
  // The same rule object is changed and used again, while the first watcher goes on matching
  // 0x4077. No served id has type 0x4078, so this watcher must stay silent.
  rule.value = 0x4078;
  a->AddWatchRule(rule, &other);
  Run();
  ASSERT_EQ(ab->state, PPS_READY);
  EXPECT_EQ(ab->watchers.Size(), 1u);
  ProtoRouteQuery route;
  route.mask = 0xFFFF;
  route.value = 0x4077;
  EXPECT_EQ(a->FindRoute(route).peerId, PeerID("beta")) << "the served id routes to the link";
  a->Disconnect(*ab, ErrorCode::GENERIC);
  // No Update runs after Disconnect, so the closing event has to be delivered inside that call,
  // with local set because alpha closed the link.
  EXPECT_EQ(watcher.events, (std::vector<std::string>{"ready beta", "closing here beta"}));
  EXPECT_TRUE(other.events.empty());
}
}  // namespace Net_Proto_LinkHandshake_test
