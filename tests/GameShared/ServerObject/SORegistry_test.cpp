// The registry client: the ownership filter's readings; heartbeats, owner look-ups, refreshes and
// releases against the stand-in registry over a real loopback link, with their failures; what the
// client remembers for "may I save"; and the mode without a registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "GameShared/ServerObject/SORegistry.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Net/AsyncService.h"
#include "SORegistryDouble.h"

namespace GameShared_ServerObject_SORegistry_test {
using namespace prototest;
using Vesnor::async::AsyncService;

namespace {

// Hashes a name without making it known: "Nonesuch" passes through here in the table below and the
// filter still logs it as unknown.
u16 ClassHash(const char* name) { return SOClassNameHashOnly(StringView(name)); }

// The client keeps its class list in order of hash value, which has nothing to do with the order
// of the names, so expected lists are sorted too.
std::vector<u16> Sorted(std::vector<u16> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<u16> ListOf(const CL_SORegistry& r) { return std::vector<u16>(r.ClassList().begin(), r.ClassList().end()); }

// A back-end node: an SOService proto server with the registry's set.
struct Node {
  TestRoles roles{SVC_SO_SERVICE};
  std::unique_ptr<ProtoServer> server = std::make_unique<ProtoServer>();
  ProtoSocketTransport transport;
  explicit Node(const char* name) {
    server->Init(&roles);
    server->SetTransport(&transport);
    server->SetMyPeerId(PeerID(name));
    // The node needs the message set to read the registry's answers. It adds no handler, since
    // here it only asks.
    SORegistryP::Set().RegisterInto(server->Channels());
  }
  // The server was given pointers to roles and transport. Members are destroyed in reverse order,
  // transport first, so the server is shut down while both still exist.
  ~Node() { server->Shutdown(); }
  SOAddress Service() const { return SOAddress{server->MyPeerId(), SOObjId{SVC_SO_SERVICE, 0}}; }
};

// Sets the console variables that the client reads to known values and registers the class names
// used in the filters. A name not registered here, such as "Nonesuch", gives the log line about an
// unknown class.
class SORegistryBase : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureSettings();
    for (const char* c : {"Clan", "Party", "DedicatedServerSO", "KepUser"}) SOClassNameHash(StringView(c));
    soReg_ownFilter.SetString(StringView(""));
    soReg_hbInterval.SetString(StringView("3000"));
    soReg_verbosity.SetString(StringView("1"));
  }
  // Console variables outlive the test, so a filter or a short interval left behind would change
  // the next one.
  void TearDown() override {
    soReg_ownFilter.SetString(StringView(""));
    soReg_hbInterval.SetString(StringView("3000"));
  }
};

class SORegistryOwnFilter : public SORegistryBase {};

// Runs the registry double and a node in one process, joined over loopback, with the client under
// test on the node's server. Nothing is linked until a test calls Link, and traffic moves while
// Run or Wait drives the servers.
class SORegistryLinked : public SORegistryBase {
 protected:
  ParserScope parser;
  std::unique_ptr<SORegistryDouble> registry;
  std::unique_ptr<Node> node;
  std::unique_ptr<CL_SORegistry> client;

  void SetUp() override {
    SORegistryBase::SetUp();
    ProtoServer::ResetSecondStep();
    AsyncService::Init();
    registry = std::make_unique<SORegistryDouble>();
    node = std::make_unique<Node>("node-1");
    // Each side is given the other's public identity key before the two are linked.
    registry->server->AllowServerIdentity(node->roles.GetIdentityPublicKey());
    node->server->AllowServerIdentity(registry->roles.GetIdentityPublicKey());
    // Made last, as the client works on the node's server.
    client = std::make_unique<CL_SORegistry>(*node->server);
  }
  // The reverse of SetUp: the client goes before the server it refers to, and AsyncService stops
  // after both servers are gone. Tests that already dropped the client or the registry are fine,
  // since resetting an empty pointer does nothing.
  void TearDown() override {
    client.reset();
    node.reset();
    registry.reset();
    AsyncService::Shutdown();
    SORegistryBase::TearDown();
  }
  void Link() {
    const u16 port = registry->Listen();
    ASSERT_NE(port, 0);
    char url[64];
    std::snprintf(url, sizeof url, "proto://127.0.0.1:%u", unsigned(port));
    // UNKNOWN stands for "not told yet"; the callback replaces it, and the wait below watches for
    // that change.
    ErrorCode told = ErrorCode::UNKNOWN;
    node->server->Connect(StringView(url), [&](ErrorCode e) { told = e; });
    ASSERT_TRUE(Run([&] { return told != ErrorCode::UNKNOWN; }));
    ASSERT_EQ(told, ErrorCode::OK);
  }
  // Drives both servers until done holds or ms milliseconds have passed. Either server may be
  // absent, because some tests drop the registry midway and go on running the node.
  template <class Done>
  bool Run(Done done, int ms = 10000) {
    return RunServersUntil({registry ? registry->server.get() : nullptr, node ? node->server.get() : nullptr}, done,
                           ms);
  }
  // Waits for an answer of either kind: a future that failed is ready too, so tests check Code()
  // separately.
  template <class T>
  bool Wait(const Future<T>& f) {
    return Run([&] { return f.IsReady(); });
  }
};

}  // namespace

// [SECTION] the filter

TEST_F(SORegistryOwnFilter, Readings) {
  ProtoServer server;
  CL_SORegistry r(server);
  const u16 ds = CL_SORegistry::DedicatedServerClassHash();
  struct Case {
    const char* text;
    bool exclusive;
    std::vector<u16> list;
    const char* error;  // a log line the text must give, or null
  } cases[] = {
      {"", true, {ds}, nullptr},
      {"+*", true, {ds}, nullptr},
      {"-*", false, {}, nullptr},
      {"+Clan,Party", false, Sorted({ClassHash("Clan"), ClassHash("Party")}), nullptr},
      {"-Clan Party", true, Sorted({ClassHash("Clan"), ClassHash("Party"), ds}), nullptr},
      {"+Clan", false, {ClassHash("Clan")}, nullptr},
      {"Clan", false, {ClassHash("lan")}, "incorrect soReg_ownFilter format"},
      {"+Clan,,  ,Party   ", false, Sorted({ClassHash("Clan"), ClassHash("Party")}), nullptr},
      {"+Clan,Party,Clan", false, Sorted({ClassHash("Clan"), ClassHash("Party")}), nullptr},
      {"+'Clan'\"Party\"", false, Sorted({ClassHash("Clan"), ClassHash("Party")}), nullptr},
      {"+Clan,DedicatedServerSO", false, {ClassHash("Clan")}, nullptr},
      {"+Nonesuch", false, {ClassHash("Nonesuch")}, "unknown so class 'Nonesuch'"},
      {"-*x", true, Sorted({ClassHash("*x"), ds}), "unknown so class"},
  };
  // One client reads all the rows in turn, so each text must fully replace the list of the one
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // New for each row, so a line logged by an earlier text cannot satisfy this one.
    LogLines log;
    ASSERT_TRUE(soReg_ownFilter.SetString(StringView(c.text)));
    r.ApplyOwnFilter();
    EXPECT_EQ(r.Exclusive(), c.exclusive);
    EXPECT_EQ(ListOf(r), c.list);
    if (c.error) {
      EXPECT_TRUE(log.Has(c.error));
    }
  }
}

TEST_F(SORegistryOwnFilter, SameTextIsNotReadAgainAndLongNamesAreSkipped) {
  ProtoServer server;
  CL_SORegistry r(server);
  ASSERT_TRUE(soReg_ownFilter.SetString(StringView("+Clan")));
  {
    LogLines log;
    r.ApplyOwnFilter();
    EXPECT_TRUE(log.Has("filtering IN so class Clan"));
  }
  {
    LogLines log;
    r.ApplyOwnFilter();
    // An unchanged text must log nothing at all; that silence is how the test sees that it was not
    // read again.
    EXPECT_TRUE(log.lines.empty());
  }
  // 64 characters is already too long for a class name. That entry alone is dropped, and the names
  // on either side of it still count.
  const std::string longName(64, 'L');
  const std::string text = "+Party," + longName + ",Clan";
  ASSERT_TRUE(soReg_ownFilter.SetString(StringView(text.c_str())));
  LogLines log;
  r.ApplyOwnFilter();
  EXPECT_EQ(ListOf(r), Sorted({ClassHash("Clan"), ClassHash("Party")}));
  EXPECT_TRUE(log.Has("longer than a class name"));
  // Only the first 512 characters are read: a name past them is not listed.
  const std::string padded = "+Clan" + std::string(600, ' ') + "Party";
  // "Party" begins after 5 + 600 = 605 characters, and the cut at 512 falls among the spaces, so
  // no half name is read.
  ASSERT_TRUE(soReg_ownFilter.SetString(StringView(padded.c_str())));
  r.ApplyOwnFilter();
  EXPECT_EQ(ListOf(r), std::vector<u16>{ClassHash("Clan")});
}

// [SECTION] over a link to the stand-in registry

TEST_F(SORegistryLinked, HeartBeatCarriesTheFilterAndLearnsTheLeader) {
  Link();
  ASSERT_TRUE(soReg_ownFilter.SetString(StringView("+Clan")));
  // 3000 / 4 = 750.
  EXPECT_EQ(client->NextHeartBeatPeriodMs(), 750) << "a quarter while no leader is known";
  // Starts the heartbeats and puts the filter into force: the ownership checks below hold before
  // any answer has come.
  client->SetServiceAddress(node->Service());
  EXPECT_TRUE(client->HeartBeatRunning());
  struct Owns {
    const char* cls;
    bool may;
  } owns[] = {{"Clan", true}, {"Party", false}, {"DedicatedServerSO", false}};
  for (const Owns& o : owns) EXPECT_EQ(client->MayOwnClass(SOMakeClassId(StringView(o.cls), 1).idType), o.may) << o.cls;
  ASSERT_TRUE(Run([&] { return client->Leader().IsPresent(); }));
  // Still one: with a leader known the next heartbeat is 3000 ms away.
  EXPECT_EQ(registry->heartbeats, 1);
  EXPECT_FALSE(registry->lastFilter.exclusive);
  EXPECT_EQ(std::vector<u16>(registry->lastFilter.incExcGroup.begin(), registry->lastFilter.incExcGroup.end()),
            std::vector<u16>{ClassHash("Clan")});
  EXPECT_EQ(registry->lastService, node->Service());
  EXPECT_EQ(client->Leader(), registry->Address());
  EXPECT_EQ(client->GetLeaderAddress(), registry->Address());
  EXPECT_EQ(client->NextHeartBeatPeriodMs(), 3000);
  // Every class but the dedicated server's once the filter is emptied (read again before each heartbeat).
  ASSERT_TRUE(soReg_ownFilter.SetString(StringView("")));
  // Called directly instead of waiting for the next heartbeat to read the text again.
  client->ApplyOwnFilter();
  EXPECT_TRUE(client->MayOwnClass(ClassHash("Party")));
  EXPECT_FALSE(client->MayOwnClass(CL_SORegistry::DedicatedServerClassHash()));

  // A refusing registry clears the leader; the short period comes back.
  soReg_hbInterval.SetString(StringView("40"));
  registry->answerError = ErrorCode::ACCESS_DENIED;
  LogLines log;
  ASSERT_TRUE(Run([&] { return !client->Leader().IsPresent(); }));
  EXPECT_TRUE(log.Has("clearing leader cache"));
  EXPECT_TRUE(log.Has("ErrorCode::ACCESS_DENIED"));
  // A quarter again: 40 / 4 = 10.
  EXPECT_EQ(client->NextHeartBeatPeriodMs(), 10);
  // And answering again makes it known again, at the quicker pace.
  registry->answerError = ErrorCode::OK;
  // Three more heartbeats are asked for, not one, to show that they keep coming once the leader is
  // known again.
  const int before = registry->heartbeats;
  ASSERT_TRUE(Run([&] { return client->Leader().IsPresent() && registry->heartbeats >= before + 3; }, 5000));
}

// A leader named by the registry but not linked from here: requests go to a registry that is.
TEST_F(SORegistryLinked, UnlinkedLeaderFallsBackToAnyRegistry) {
  Link();
  registry->leaderPeer = "registry-2";
  client->SetServiceAddress(node->Service());
  ASSERT_TRUE(Run([&] { return client->Leader().IsPresent(); }));
  EXPECT_EQ(client->Leader().peerId, PeerID("registry-2"));
  EXPECT_EQ(client->GetLeaderAddress(), registry->Address());
  EXPECT_EQ(client->NextHeartBeatPeriodMs(), 3000) << "the long period while a leader is known";
  Future<SOAddress> found = client->FindOrCreate(SOMakeClassId(StringView("Party"), 2), 1);
  ASSERT_TRUE(Wait(found));
  EXPECT_EQ(found.Code(), ErrorCode::OK);
  // The double counted the look-up, so it did not go to the unlinked "registry-2".
  EXPECT_EQ(registry->finds, 1);
}

TEST_F(SORegistryLinked, OwnersAndWhatMayBeSaved) {
  Link();
  client->SetServiceAddress(node->Service());
  const SOObjId party = SOMakeClassId(StringView("Party"), 7);
  EXPECT_EQ(client->Ownage(party), SOOwnage::UNKNOWN);
  // Saving needs a positive answer: an id nobody has asked about is refused just like one owned
  // elsewhere.
  EXPECT_FALSE(client->MaySave(party));

  // The owner is whoever asks.
  Future<SOAddress> mine = client->FindOrCreate(party, 1);
  ASSERT_TRUE(Wait(mine));
  ASSERT_EQ(mine.Code(), ErrorCode::OK);
  EXPECT_EQ(mine.GetResult().value.peerId, PeerID("node-1"));
  EXPECT_EQ(registry->lastSource, (SOAddress{PeerID("node-1"), SOObjId{SVC_CL_SO_REGISTRY, 0}}));
  EXPECT_EQ(registry->lastAssignOwner, 1);
  EXPECT_EQ(client->Ownage(party), SOOwnage::OWNED_HERE);
  EXPECT_TRUE(client->MaySave(party));

  // Told it is not owned: never saved from here again.
  const SOObjId clan = SOMakeClassId(StringView("Clan"), 3);
  // Owned before the refresh, so the later check shows that an id missing from both answer lists
  // keeps its standing.
  ASSERT_TRUE(Wait(client->FindOrCreate(clan, 1)));
  registry->notOwned = {party};
  Future<RefreshOwnageOutcome> refreshed = client->RefreshOwnage(Vector<SOObjId>{party, clan});
  ASSERT_TRUE(Wait(refreshed));
  ASSERT_EQ(refreshed.Code(), ErrorCode::OK);
  EXPECT_EQ(refreshed.GetResult().value.notOwner.Size(), 1u);
  EXPECT_TRUE(refreshed.GetResult().value.failed.Empty());
  EXPECT_EQ(client->Ownage(party), SOOwnage::NOT_OWNED);
  EXPECT_FALSE(client->MaySave(party));
  EXPECT_TRUE(client->MaySave(clan));

  // Another node named owner.
  registry->ownerPeer = "node-2";
  // A look-up with assignOwner 0 also updates what is remembered: the clan goes from owned here to
  // owned elsewhere.
  Future<SOAddress> theirs = client->FindOrCreate(clan, 0);
  ASSERT_TRUE(Wait(theirs));
  EXPECT_EQ(theirs.GetResult().value.peerId, PeerID("node-2"));
  EXPECT_EQ(client->Ownage(clan), SOOwnage::OWNED_ELSEWHERE);
  EXPECT_FALSE(client->MaySave(clan));

  // Dedicated servers are never assigned through a node.
  ASSERT_TRUE(Wait(client->FindOrCreate(SOMakeClassId(StringView("DedicatedServerSO"), 1), 1)));
  EXPECT_EQ(registry->lastAssignOwner, 0);

  // Given up: the registry hears {this node, the id}, and the id is not saved any more.
  registry->ownerPeer = nullptr;
  // A new answer naming this node overrides the earlier NOT_OWNED, so the party may be saved
  // again.
  ASSERT_TRUE(Wait(client->FindOrCreate(party, 1)));
  EXPECT_TRUE(client->MaySave(party));
  // The right to save ends inside this call, before the message has reached the registry; only the
  // count of removals has to be waited for.
  client->RemoveIfMine(party);
  EXPECT_FALSE(client->MaySave(party));
  ASSERT_TRUE(Run([&] { return registry->removes == 1; }));
  EXPECT_EQ(registry->lastRemoved, (SOAddress{PeerID("node-1"), party}));
}

TEST_F(SORegistryLinked, FailedAnswersAndSends) {
  Link();
  client->SetServiceAddress(node->Service());
  const SOObjId party = SOMakeClassId(StringView("Party"), 8);
  LogLines log;
  registry->answerError = ErrorCode::SERVER_STARTING_UP;
  Future<SOAddress> found = client->FindOrCreate(party, 1);
  ASSERT_TRUE(Wait(found));
  EXPECT_EQ(found.Code(), ErrorCode::SERVER_STARTING_UP) << "the registry's error reaches the caller unchanged";
  // A failed look-up says nothing about the owner, so the id stays unknown and is not marked as
  // owned elsewhere.
  EXPECT_EQ(client->Ownage(party), SOOwnage::UNKNOWN);

  // The future itself succeeds even when the registry refuses. Ids without a verdict go to failed,
  // ids that were denied go to notOwner, and callers must read both lists before they treat an id
  // as still owned.
  Future<RefreshOwnageOutcome> refreshed = client->RefreshOwnage(Vector<SOObjId>{party});
  ASSERT_TRUE(Wait(refreshed));
  ASSERT_EQ(refreshed.Code(), ErrorCode::OK) << "the caller decides by the two lists";
  EXPECT_EQ(refreshed.GetResult().value.failed.Size(), 1u);
  EXPECT_TRUE(refreshed.GetResult().value.notOwner.Empty());
  EXPECT_TRUE(log.Has("CL_SORegistry::RefreshOwnage: failed for 1 objects: ErrorCode::SERVER_STARTING_UP"));

  // With the link gone and no registry known, a look-up fails at once.
  registry.reset();
  // The node has to notice the lost link first, or the look-up below would still find a route.
  ASSERT_TRUE(Run([&] { return node->server->FindLink(PeerID("registry")) == nullptr; }));
  Future<SOAddress> unrouted = client->FindOrCreate(party, 1);
  // Ready without a Run in between: with no route there is nothing to wait for.
  EXPECT_TRUE(unrouted.IsReady());
  EXPECT_EQ(unrouted.Code(), ErrorCode::NETWORK);
  // An empty list completes with OK even without a route, and it accounts for the "0 failed
  // refreshes" in the log.
  Future<RefreshOwnageOutcome> none = client->RefreshOwnage(Vector<SOObjId>());
  ASSERT_TRUE(none.IsReady());
  EXPECT_EQ(none.Code(), ErrorCode::OK);
  EXPECT_TRUE(none.GetResult().value.failed.Empty() && none.GetResult().value.notOwner.Empty());
  EXPECT_TRUE(log.Has("no available SV_SORegistry, 0 failed refreshes"));
}

TEST_F(SORegistryLinked, AnswerAfterTheClientIsGoneChangesNothing) {
  Link();
  client->SetServiceAddress(node->Service());
  registry->holdAnswers = true;
  const SOObjId party = SOMakeClassId(StringView("Party"), 9);
  Future<SOAddress> pending = client->FindOrCreate(party, 1);
  Future<RefreshOwnageOutcome> refresh = client->RefreshOwnage(Vector<SOObjId>{party});
  // Both requests must have reached the double before the client goes, otherwise there would be no
  // late answers to test.
  ASSERT_TRUE(Run([&] { return registry->HeldCount() == 2; }));
  // Destroying the client completes its open futures as cancelled, so nobody is left waiting on
  // them.
  client.reset();
  EXPECT_EQ(pending.Code(), ErrorCode::OPERATION_CANCELLED);
  EXPECT_EQ(refresh.Code(), ErrorCode::OPERATION_CANCELLED);
  registry->ReleaseAnswers();
  // Waits until the node has no request open, so the late answers are dealt with before the code
  // is checked again.
  ASSERT_TRUE(Run([&] { return node->server->RequestsInFlight() == 0; }));
  EXPECT_EQ(pending.Code(), ErrorCode::OPERATION_CANCELLED);
}

// [SECTION] without a registry

TEST_F(SORegistryOwnFilter, WithoutARegistryTheFirstServiceOwnsEverything) {
  ProtoServer server;
  TestRoles roles(SVC_DEDICATED_SERVER);
  server.Init(&roles);
  server.SetMyPeerId(PeerID("ds-1"));
  CL_SORegistry r(server);
  // An empty service address selects the mode without a registry: no heartbeat starts, and
  // look-ups are answered from the ids this server itself serves.
  r.SetServiceAddress(SOAddress());
  EXPECT_FALSE(r.HeartBeatRunning());
  const SOObjId id = SOMakeClassId(StringView("Party"), 1);

  Future<SOAddress> nobody = r.FindOrCreate(id, 1);
  ASSERT_TRUE(nobody.IsReady()) << "complete before the call returns";
  EXPECT_EQ(nobody.Code(), ErrorCode::OK);
  // The code is OK although there is no owner, so a caller in this mode must check the peer and
  // not only the code.
  EXPECT_FALSE(nobody.GetResult().value.peerId.IsValid());
  EXPECT_FALSE(r.MaySave(id));

  // Once the server serves an SO service id, the same look-up names this server as owner and the
  // id may be saved.
  server.ServedIds().PushBack(SOObjId{SVC_SO_SERVICE, 0});
  Future<SOAddress> self = r.FindOrCreate(id, 1);
  ASSERT_TRUE(self.IsReady());
  EXPECT_EQ(self.GetResult().value, (SOAddress{PeerID("ds-1"), id}));
  EXPECT_TRUE(r.MaySave(id));
  EXPECT_TRUE(r.MayOwnClass(CL_SORegistry::DedicatedServerClassHash())) << "no filter without a registry";

  Future<RefreshOwnageOutcome> refresh = r.RefreshOwnage(Vector<SOObjId>{id});
  ASSERT_TRUE(refresh.IsReady());
  // Without a registry there is nobody to confirm ownage, so a refresh with ids in it is refused
  // at once.
  EXPECT_EQ(refresh.Code(), ErrorCode::INVALID_PARAMS);
  r.RemoveIfMine(id);
  // RemoveIfMine sent nothing, so no request is left open.
  EXPECT_EQ(server.RequestsInFlight(), 0u);
  // roles is declared after server and so is destroyed before it; the server has to stop using it
  // first.
  server.Shutdown();
}
}  // namespace GameShared_ServerObject_SORegistry_test
