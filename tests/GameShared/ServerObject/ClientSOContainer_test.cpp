// The client container against a stand-in back end: log-in, ghosts (bare, full, promoted), full and
// partial replicas, calls by name with their results and errors, notifications, disconnects and
// stubs. Over the in-memory link pair and over a real loopback link.
#include <gtest/gtest.h>

#include <string>

#include "GameShared/ServerObject/ClientSOContainer.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Net/Proto/ProtoTestSupport.h"
#include "Net/Proto/SocketTestSupport.h"
#include "SOTestBackEnd.h"

namespace GameShared_ServerObject_ClientSOContainer_test {
using namespace prototest;
using namespace sotest;

// The player's own record with the two ids a dead party or lobby must not leave behind.
namespace clienttest {
// A record that hands out its id fields by name. The pointer leads into the object itself, so
// whoever asks can clear the id in place; an unknown name gives null.
class TestUser : public sotest::TestParty {
 public:
  static ClassDescriptor s_class;
  SOObjId party;
  SOObjId lobby;
  SOObjId* ObjIdFieldByName(StringView n) override {
    if (n == StringView("party")) return &party;
    if (n == StringView("lobby")) return &lobby;
    return nullptr;
  }
};
}  // namespace clienttest
DURN_RTTI_CLASS_NAMED(clienttest::TestUser, sotest::TestParty, "TestUser");

namespace {

// The expiry is counted from g_now, which SetUp sets, so call this from a test body and not
// earlier. The token is not signed here.
AuthToken Token(i64 uid) {
  AuthToken t;
  t.uid = uid;
  t.expiresAt = g_now + 3600000;
  t.role = "none";
  return t;
}

// Alpha is the client, beta the back end that serves SOService.
class ClientContainer : public TwoServers {
 protected:
  std::unique_ptr<CL_SOContainer> client;
  std::unique_ptr<TestBackEnd> back;

  void SetUp() override {
    TwoServers::SetUp();
    RegisterTestClasses();
    // A fixed clock value, set before anything below makes a token or an object.
    g_now = 1700000000000ll;
    SOInstallIdTextHooks();
    back = std::make_unique<TestBackEnd>(7);
    back->Attach(b);
    // Both ends of the link need a channel for each message set, or messages of that set could not
    // cross. Alpha also has the sets registered into its own channels here.
    for (SOMessageSet* set : {&SOContainerP::Set(), &GameDataP::Set(), &RPCP::Set()}) {
      set->RegisterInto(a->Channels());
      ASSERT_TRUE(a->AddLinkChannel(*ab, set->GetSetId(), PMF_BINARY));
      ASSERT_TRUE(b->AddLinkChannel(*ba, set->GetSetId(), PMF_BINARY));
    }
    // The ids each side serves are filled in by hand on this in-memory link. IndexServedIds then
    // lets alpha find beta under SVC_SO_SERVICE, which is how the container comes to have one
    // ghostable server.
    a->ServedIds().PushBack(SOObjId{SVC_CL_SO_SERVICE, 0});
    ab->servedIds.PushBack(SOObjId{SVC_SO_SERVICE, 0});
    a->IndexServedIds(*ab);
    Ready();
    client = std::make_unique<CL_SOContainer>();
    client->Init();
    // Comes after the link and its served ids are ready, so the container finds beta as soon as it
    // gets its server.
    client->SetProto(a);
  }
  void TearDown() override {
    // The order matters: the container uses server a and must go before it, while the back end is
    // attached to b and stays until the servers are gone. The id text hooks and the clock are
    // global, so they are put back last.
    client.reset();
    TwoServers::TearDown();
    back.reset();
    SetObjIDTextHooks(nullptr, nullptr);
    SOSetClock(nullptr);
  }
  template <class Done>
  bool Run(Done done) {
    // The condition is tested before each of up to 20 frames and once more after the last, so one
    // that already holds costs no frame. Run with a condition that is never true is a plain wait
    // of 20 frames, used to show that nothing arrives.
    for (int i = 0; i < 20; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  TestParty* Ghost(u8 flags) { return static_cast<TestParty*>(client->GetOrCreateSO(PartyId(7), Dict(), flags)); }
};

}  // namespace

TEST_F(ClientContainer, LogInReachesTheServiceAndKeepsItsMeta) {
  // Holds straight after SetUp, without a frame having run in the test.
  ASSERT_EQ(client->GhostableServers().Size(), 1u);
  client->LogIn(Token(77));
  ASSERT_TRUE(Run([&] { return client->LoggedIn(); }));
  EXPECT_EQ(back->logins, 1);
  EXPECT_STREQ(client->LoginMeta().GetString("motd", ""), "welcome");

  // A refusal keeps the error and leaves the client logged out.
  back->loginAnswer = ErrorCode::SERVER_AT_MAINTENANCE;
  // The client is still logged in from the first attempt. The check right after this call runs
  // before any frame, so it sees the reset made by LogIn itself and not the server's answer.
  client->LogIn(Token(77));
  EXPECT_FALSE(client->LoggedIn()) << "a new attempt starts logged out";
  ASSERT_TRUE(Run([&] { return client->LoginError() != ErrorCode::OK; }));
  EXPECT_EQ(client->LoginError(), ErrorCode::SERVER_AT_MAINTENANCE);
  EXPECT_FALSE(client->LoggedIn());
}

TEST_F(ClientContainer, LogInWithoutServerSendsNothing) {
  // Tells the container alone that beta is gone; the link stays up. That no log-in arrives is
  // therefore the container's doing and not that of a broken link.
  client->OnPeerDisconnected(PeerID("beta"));
  LogLines log;
  client->LogIn(Token(77));
  EXPECT_EQ(client->LoginError(), ErrorCode::PROTO_VERSION_MISMATCH);
  EXPECT_TRUE(log.Has("m_ghostableServers.empty()"));
  // Waits the full 20 frames, time enough for a log-in to arrive had one been sent.
  Run([] { return false; });
  EXPECT_EQ(back->logins, 0);
}

TEST_F(ClientContainer, FullGhostLoadsFromItsReplicaAndCallsChangeIt) {
  TestParty* ghost = Ghost(SOGF_FULL);
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->GetMode(), ServerObject::MODE_GHOST);
  EXPECT_EQ(ghost->GetLifecycleState(), ServerObject::INITIAL_LOADING);
  // A call made while loading waits for the replica.
  Dict params;
  // 12 differs from the record's starting level of 3, so the later check on ghost->level can't
  // pass before the change has come back.
  params.SetInt("level", 12);
  SOCallFuture call = SOContainer::MakeCall(ghost, "SetLevel", static_cast<Dict&&>(params));
  int changed = 0;
  // Added before the first frame, so the full replica is counted too.
  client->AddDirtyListener(&TestParty::s_class, [&](ServerObject*) { ++changed; });

  ASSERT_TRUE(Run([&] { return call.IsReady(); }));
  ASSERT_EQ(back->wantGhostFlags.size(), 1u);
  EXPECT_EQ(back->wantGhostFlags[0], SOGF_FULL);
  EXPECT_TRUE(ghost->IsReady());
  EXPECT_STREQ(ghost->name.c_str(), "Crew");
  EXPECT_EQ(back->lastMethod, "SetLevel");
  EXPECT_EQ(call.Code(), ErrorCode::OK);
  // The answer carries the new level, but the ghost's own field changes through the replica. That
  // is why the test waits again before it looks at ghost->level.
  EXPECT_EQ(call.GetResult().value.AsInt(), 12);
  // The partial replica of the change follows the answer.
  ASSERT_TRUE(Run([&] { return ghost->level == 12; }));
  EXPECT_GE(changed, 2) << "the full replica and the partial one";

  // Error paths: the method's own error with its details, and an unknown method.
  SOCallFuture failed = SOContainer::MakeCall(ghost, "Fail", Dict());
  SOCallFuture unknown = SOContainer::MakeCall(ghost, "NoSuchMethod", Dict());
  ASSERT_TRUE(Run([&] { return failed.IsReady() && unknown.IsReady(); }));
  EXPECT_EQ(failed.Code(), ErrorCode::INVALID_PARAMS);
  ASSERT_TRUE(failed.GetResult().detail.IsObject());
  EXPECT_STREQ(failed.GetResult().detail.AsDict()->GetString("why", ""), "asked to");
  EXPECT_EQ(unknown.Code(), ErrorCode::INVALID_FUNCTION);
}

TEST_F(ClientContainer, LoadTimeLogFollowsFullGhostsFromRequestToReplicaOrEnd) {
  // Off: nothing is logged.
  {
    LogLines log;
    TestParty* ghost = Ghost(SOGF_FULL);
    ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
    EXPECT_FALSE(log.Has("DebugLogOnReplica"));
    // Removes the ghost so that the next Ghost() makes a new one and starts a new load.
    ghost->Die("test");
  }
  cl_debugLogSoReplicaLoadingTime.SetInt(1);
  LogLines log;
  TestParty* ghost = Ghost(SOGF_FULL);
  // No frame has run since the ghost was asked for, so the start is logged within the call itself.
  EXPECT_EQ(log.Count(LOG_INFO, "DebugLogOnReplicaStartLoad: replica loading has started."), 1);
  ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
  EXPECT_EQ(log.Count(LOG_INFO, "DebugLogOnReplicaLoadingComplete: loading is complete: "), 1);
  EXPECT_TRUE(log.Has(" ms")) << "with the elapsed time";
  // Its end after the load logs nothing more.
  ghost->Die("test");
  EXPECT_EQ(log.Count(LOG_WARNING, "loading is stoped or failed"), 0) << "its entry ended with the load";

  // A bare ghost is an address, not a load; a full one that ends before its replica ends as failed.
  ServerObject* bare = client->GetOrCreateSO(PartyId(8), Dict(), 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(log.Count(LOG_INFO, "replica loading has started."), 1);
  ServerObject* gone = client->GetOrCreateSO(PartyId(9), Dict(), SOGF_FULL);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(log.Count(LOG_INFO, "replica loading has started."), 2);
  // No frame runs between request and end, so the replica can't have arrived and the load has to
  // end as failed.
  gone->Die("test");
  EXPECT_EQ(log.Count(LOG_WARNING, "DebugLogOnReplicaLoadingComplete: loading is stoped or failed: "), 1);
  // The setting is global, and later tests would otherwise log load times as well.
  cl_debugLogSoReplicaLoadingTime.ResetToDefault();
}

TEST_F(ClientContainer, PartialReplicaAppliesItsKeysAndMarksItsFields) {
  TestParty* ghost = Ghost(SOGF_FULL);
  ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
  u32 seenBits = 0;
  // A null class listens to objects of any class. The bits are read inside the callback, at the
  // moment the change is announced.
  client->AddDirtyListener(nullptr, [&](ServerObject* so) { seenBits = static_cast<TestParty*>(so)->dirtyBits; });
  back->record->motto.Assign(StringView("onward"));
  // The field is written directly, so it has to be marked by hand for the partial replica to carry
  // it.
  back->record->SetFieldDirty(TestParty::F_MOTTO);
  back->SendPartial();
  ASSERT_TRUE(Run([&] { return ghost->motto.View() == StringView("onward"); }));
  // F_MOTTO is 3, so the expected mask is 1 << 3 = 8, with no bit for level or name.
  EXPECT_EQ(seenBits, 1u << TestParty::F_MOTTO) << "only field 3 is dirty";
  EXPECT_EQ(ghost->level, 3);

  // A diff made against another baseline is refused and changes nothing.
  ProtoMsgPtr bad = back->NewReplica();
  auto& r = static_cast<SOContainerP::Replica&>(*bad);
  // The diff goes from level 1 to level 99, but the ghost holds level 3. The baselines don't
  // match, so the diff can't be applied.
  Dict other;
  other.SetInt("level", 1);
  Dict newer;
  newer.SetInt("level", 99);
  r.content = Dict::MakeDiff(other, newer, true);
  r.partials.PushBack(TestParty::F_LEVEL);
  LogLines log;
  // Calls the handler directly to see its return code, which a message sent over the link would
  // not show.
  EXPECT_EQ(client->ReplicaHandler(r), PEC_BAD_DISPATCH);
  EXPECT_TRUE(log.Has("!ApplyDiff()"));
  EXPECT_EQ(ghost->level, 3);
  EXPECT_TRUE(ghost->IsReady());
}

TEST_F(ClientContainer, BareGhostIsReadyAtOnceAndPromotesToFull) {
  TestParty* ghost = Ghost(0);
  ASSERT_NE(ghost, nullptr);
  EXPECT_TRUE(ghost->IsReady()) << "a bare ghost is only an address";
  EXPECT_TRUE(ghost->GetId().peerId == PeerID("beta"));
  // Even a bare ghost sends one request. Waiting for it here makes the promotion's request the
  // second entry, index 1.
  Run([&] { return back->wantGhostFlags.size() == 1; });
  LogLines log;
  // The promotion happens in place: the same pointer comes back, so references held to the bare
  // ghost stay good.
  EXPECT_EQ(Ghost(SOGF_FULL), ghost);
  EXPECT_TRUE(log.Has("had flags 0, promoting to 1"));
  // RELOADING and not INITIAL_LOADING, because the ghost was already ready once as a bare address.
  EXPECT_EQ(ghost->GetLifecycleState(), ServerObject::RELOADING);
  ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
  ASSERT_EQ(back->wantGhostFlags.size(), 2u);
  EXPECT_EQ(back->wantGhostFlags[1], SOGF_FULL);
  EXPECT_STREQ(ghost->name.c_str(), "Crew");
}

TEST_F(ClientContainer, RefusedGhostFailsItsWaiters) {
  back->ghostAnswer = ErrorCode::ACCESS_DENIED;
  TestParty* ghost = Ghost(SOGF_FULL);
  // Two kinds of waiter on one load, a future for the load itself and a call held back until the
  // replica comes. The refusal has to reach both with the same code.
  Future<SOObjId> loaded = ghost->WhenLoaded();
  SOCallFuture call = SOContainer::MakeCall(ghost, "SetLevel", Dict());
  ASSERT_TRUE(Run([&] { return call.IsReady(); }));
  EXPECT_EQ(loaded.Code(), ErrorCode::ACCESS_DENIED);
  EXPECT_EQ(call.Code(), ErrorCode::ACCESS_DENIED);
  EXPECT_EQ(client->GetSO(PartyId(7), false), nullptr);
  // The held-back call failed on the client and never reached the back end.
  EXPECT_EQ(back->calls, 0);
}

TEST_F(ClientContainer, ErrorReplicaRemovesAGhostButNotTheOwnUser) {
  struct Case {
    const char* what;
    bool ownUser;
  } cases[] = {{"another object", false}, {"the player's own user", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two rows differ just in whether the ghost's class counts as the own user's. Null means
    // that no class does.
    client->SetOwnUserClass(c.ownUser ? &TestParty::s_class : nullptr);
    TestParty* ghost = Ghost(SOGF_FULL);
    ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
    LogLines log;
    back->SendError(ErrorCode::SO_NOT_FOUND);
    // The two cases log different texts, so either one ends the wait. The 20 frames after it leave
    // time for a removal, without which the check that the own user survives could pass too early.
    Run([&] { return log.Has("ReplicaHandler: ErrorCode::SO_NOT_FOUND") || log.Has("SO_NOT_FOUND on"); });
    Run([] { return false; });
    EXPECT_EQ(client->GetSO(PartyId(7), false) != nullptr, c.ownUser);
    EXPECT_EQ(log.Has("our user is dead, panic"), c.ownUser);
    // The own user is still there after its case and is ended here, so that it doesn't outlast the
    // row.
    if (ServerObject* so = client->GetSO(PartyId(7), false)) so->Die("test");
  }
}

TEST_F(ClientContainer, AnOwnerThatDiedClearsTheUsersPartyAndAsksTheNewOwnerForAGhost) {
  Rtti::RegisterClass(&clienttest::TestUser::s_class);
  client->SetOwnUserClass(&clienttest::TestUser::s_class);
  auto* user = static_cast<clienttest::TestUser*>(clienttest::TestUser::s_class.Create());
  // The user is placed in the container by hand as a loading object and then completed. No request
  // goes to the back end for it, which is why the count below is still 1 and belongs to the ghost.
  AdoptLoading(*client, user, SOMakeClassId(StringView("TestUser"), 5));
  user->LoadingComplete();
  ASSERT_TRUE(user->IsReady());
  TestParty* ghost = Ghost(SOGF_FULL);
  ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
  // One id names the object whose owner will die, the other an object that isn't involved. The
  // second shows that the container compares ids and doesn't clear each field it knows.
  user->party = PartyId(7);
  user->lobby = PartyId(8);
  ASSERT_EQ(back->wantGhostFlags.size(), 1u);

  LogLines log;
  back->SendOriginDied();
  ASSERT_TRUE(Run([&] { return log.Has("message.originDied for"); }));
  EXPECT_TRUE(user->party.IsZero()) << "the dead party's id is cleared";
  EXPECT_TRUE(user->lobby == PartyId(8)) << "another object's id stays";
  // The second request shows that the ghost is kept and loaded again from the new owner, not
  // dropped.
  ASSERT_TRUE(Run([&] { return back->wantGhostFlags.size() == 2; })) << "the ghost is asked for again";
  EXPECT_TRUE(Run([&] { return ghost->IsReady(); }));
  client->SetOwnUserClass(nullptr);
}

TEST_F(ClientContainer, DyingGhostUnghostsItself) {
  TestParty* ghost = Ghost(SOGF_FULL);
  ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
  ghost->Die("test");
  // Nothing but the ghost's end triggers this message; the count on the back end shows it was sent
  // once.
  ASSERT_TRUE(Run([&] { return back->unghosts == 1; }));
}

TEST_F(ClientContainer, NotificationsReachTheirObject) {
  TestParty* ghost = Ghost(SOGF_FULL);
  ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
  ProtoMsgPtr msg(SOContainerP::ClientNotification::Create());
  // Refers into msg, which is handed over by the Send below. Fill in the fields before that and
  // don't touch n afterwards.
  auto& n = static_cast<SOContainerP::ClientNotification&>(*msg);
  n.method.Assign(StringView("OnInvite"));
  n.dest.peerId = PeerID("alpha");
  n.dest.objId = PartyId(7);
  n.src = back->record->GetId();
  ASSERT_TRUE(IsSendAccepted(b->Send(PeerID("alpha"), static_cast<ProtoMsgPtr&&>(msg))));
  i32 type = 0;
  i64 param = 0;
  // Set before any frame has run, so it is in place when the messages are delivered.
  client->SetSystemNotificationHandler([&](i32 t, i64 p) {
    type = t;
    param = p;
  });
  ProtoMsgPtr sys(SOContainerP::SystemNotification::Create());
  auto& s = static_cast<SOContainerP::SystemNotification&>(*sys);
  s.notificationType = 4;
  s.param = 99;
  s.dest.peerId = PeerID("alpha");
  // A system notification goes to the client's service id and not to an object, so it reaches the
  // handler; the one above is addressed to id 7 and reaches the ghost.
  s.dest.objId = SOObjId{SVC_CL_SO_SERVICE, 0};
  ASSERT_TRUE(IsSendAccepted(b->Send(PeerID("alpha"), static_cast<ProtoMsgPtr&&>(sys))));
  ASSERT_TRUE(Run([&] { return ghost->clientNotifications == 1 && type == 4; }));
  EXPECT_EQ(ghost->lastNotification, "OnInvite");
  EXPECT_EQ(param, 99);
}

TEST_F(ClientContainer, DumpCommandLogsTheObjects) {
  // A bare ghost is ready at once, so the dump can show READY without a frame being run.
  Ghost(0);
  const CmdRecord* dump = CmdSystem::FindCommand(StringView("Dump"));
  ASSERT_NE(dump, nullptr);
  LogLines log;
  dump->handler(CmdArgs(StringView("Dump")));
  EXPECT_TRUE(log.Has("CL_SOContainer::Dump:"));
  EXPECT_TRUE(log.Has("\"serverObjects\""));
  EXPECT_TRUE(log.Has("READY"));
}

TEST_F(ClientContainer, StubsSurviveTheLossOfTheServer) {
  TestParty* stub = static_cast<TestParty*>(client->CreateStubSO(PartyId(40), true));
  ASSERT_NE(stub, nullptr);
  EXPECT_TRUE(stub->IsReady());
  // Stubs are objects of the client's own, not ghosts of a server's object. That difference is
  // what lets them outlive the server below.
  EXPECT_EQ(stub->GetMode(), ServerObject::MODE_NORMAL);
  TestParty* ghost = Ghost(SOGF_FULL);
  ASSERT_TRUE(Run([&] { return ghost->IsReady(); }));
  bool told = false;
  client->SetDisconnectHandler([&] { told = true; });
  // Ghosts go and the disconnect handler runs within this call, since no frame follows before the
  // checks.
  client->OnPeerDisconnected(PeerID("beta"));
  EXPECT_TRUE(told);
  EXPECT_EQ(client->GetSO(PartyId(7), false), nullptr);
  EXPECT_EQ(client->GetSO(PartyId(40), false), stub);
  client->OnPeerConnected(PeerID("beta"));
  EXPECT_EQ(client->GetSO(PartyId(40), false), stub);
  // A change of a file stub asks for it to be written.
  stub->MarkDirty(&stub->level);
  ASSERT_EQ(client->Stubs().Size(), 1u);
  EXPECT_TRUE(client->Stubs()[0].needsSave);
}

// In a developer run of the client, a file stub reads its record from so_stub/<class><suffix>.json
// and writes it back after a change; a file that does not parse leaves the defaults.
TEST_F(ClientContainer, StubFilesAreReadAndWrittenBack) {
  TempDir dir;
  // Both values are global. They are saved here and put back at the end, or later tests would run
  // as a developer's client.
  const u32 kind = ProgramKind;
  const bool developer = DeveloperRun;
  ProgramKind = 1;
  DeveloperRun = true;
  user_dbgSaveSuffix.SetString(StringView("_b"));
  client->SetStubFolderBase(StringView(dir.path().c_str()));
  // The path is made from the folder base, so_stub/, the class name and the suffix: Party + _b +
  // .json gives so_stub/Party_b.json.
  const std::string path = dir / "so_stub/Party_b.json";
  EXPECT_EQ(std::string(client->MakeStubFilePath(StringView("Party")).c_str()), path);
  dir.Put("so_stub/Party_b.json", "{\"level\": 8, \"name\": \"Stub\"}");

  auto* stub = static_cast<TestParty*>(client->CreateStubSO(PartyId(40), true));
  // The record is read here and not on creation, so the file's level 8 and name can be checked
  // after this call.
  client->LoadStubs();
  EXPECT_TRUE(stub->IsReady());
  EXPECT_EQ(stub->level, 8);
  EXPECT_STREQ(stub->name.c_str(), "Stub");
  stub->level = 9;
  // Assigning the field alone is not noticed; this mark is what makes SaveStubs write the record.
  stub->MarkDirty(&stub->level);
  client->SaveStubs();
  const std::string text = TempDir::Read(path);
  // rfind with position 0 tests whether the text starts with this. It fixes the layout of the
  // file: tab indents, level as the first key, and a line break after the closing brace.
  EXPECT_EQ(text.rfind("{\n\t\"level\": 9,\n", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");

  // A broken file is logged and leaves the record's defaults.
  dir.Put("so_stub/Party_b.json", "{\"level\": ");
  LogLines log;
  client->LoadStubs();
  EXPECT_TRUE(log.Has("Cannot parse file"));
  // The level was 9 before the load, so 3 shows that the record goes back to its defaults and
  // doesn't keep its last values.
  EXPECT_EQ(stub->level, 3);
  user_dbgSaveSuffix.SetString(StringView(""));
  ProgramKind = kind;
  DeveloperRun = developer;
}

TEST(ClientContainerScripts, ContainerIsNamedToScriptsWhileItRuns) {
  // The script system must be up before the container's Init, which gives it the name, and stay up
  // until the container is gone. The inner block ends the container before the shutdown below.
  ASSERT_TRUE(ScriptSystem::Create());
  {
    CL_SOContainer client;
    client.Init();
    EXPECT_EQ(ScriptSystem::Get()->FindNamedObject(StringView("CL_SOContainer")), &client);
    client.Shutdown();
    EXPECT_EQ(ScriptSystem::Get()->FindNamedObject(StringView("CL_SOContainer")), nullptr);
  }
  ScriptSystem::Shutdown();
}

// The same conversation over a real loopback link: a call by name and the replica it causes.
TEST(ClientContainerSockets, CallByNameOverLoopback) {
  EnsureSettings();
  ProtoServer::ResetSecondStep();
  // Started before the block and stopped after it, so the nodes, the back end and the container
  // are gone by the time the service stops.
  Vesnor::async::AsyncService::Init();
  {
    ParserScope parser;
    RegisterTestClasses();
    SOInstallIdTextHooks();
    SocketNode server("beta", SVC_SO_SERVICE, true, kTestSetVersion);
    SocketNode player("alpha", 0, true, kTestSetVersion);
    // The player has to know the server's identity key before it connects.
    player.server->AllowServerIdentity(server.roles.GetIdentityPublicKey());
    server.server->ServedIds().PushBack(SOObjId{SVC_SO_SERVICE, 0});
    player.server->ServedIds().PushBack(SOObjId{SVC_CL_SO_SERVICE, 0});
    TestBackEnd back(7);
    back.Attach(server.server.get());
    auto client = std::make_unique<CL_SOContainer>();
    client->Init();
    client->SetProto(player.server.get());
    ASSERT_TRUE(server.server->Listen(Loopback(0)));
    char url[64];
    // Listening on port 0 lets the system choose a free port, so the address can be built just
    // after Listen has succeeded.
    std::snprintf(url, sizeof url, "proto://127.0.0.1:%u", unsigned(server.transport.ListenAddress().port));
    // UNKNOWN marks that the callback has not run yet; any other value, including an error, ends
    // the wait and is then checked.
    ErrorCode connected = ErrorCode::UNKNOWN;
    player.server->Connect(StringView(url), [&](ErrorCode e) { connected = e; });
    // Both servers have to be run in turn, since each one needs the other to move the conversation
    // on.
    auto run = [&](auto done) { return RunServersUntil({server.server.get(), player.server.get()}, done); };
    ASSERT_TRUE(run([&] { return connected != ErrorCode::UNKNOWN; }));
    ASSERT_EQ(connected, ErrorCode::OK);
    // The finished connection and the container's knowledge of the service are separate steps, so
    // each has its own wait. A log-in sent before the second would find no server.
    ASSERT_TRUE(run([&] { return client->GhostableServers().Size() == 1; })) << "the watch saw SOService";

    client->LogIn(Token(5));
    ASSERT_TRUE(run([&] { return client->LoggedIn(); }));
    auto* ghost = static_cast<TestParty*>(client->GetOrCreateSO(PartyId(7), Dict(), SOGF_FULL));
    ASSERT_NE(ghost, nullptr);
    Dict params;
    params.SetInt("level", 21);
    SOCallFuture call = SOContainer::MakeCall(ghost, "SetLevel", static_cast<Dict&&>(params));
    // Waits for the answer and for the replica together, as the ghost's level is not set by the
    // answer.
    ASSERT_TRUE(run([&] { return call.IsReady() && ghost->level == 21; }));
    EXPECT_EQ(call.Code(), ErrorCode::OK);
    EXPECT_EQ(call.GetResult().value.AsInt(), 21);
    SOCallFuture bad = SOContainer::MakeCall(ghost, "Fail", Dict());
    ASSERT_TRUE(run([&] { return bad.IsReady(); }));
    EXPECT_EQ(bad.Code(), ErrorCode::INVALID_PARAMS);

    // Losing the link is losing the server: the ghost goes.
    server.server->DisconnectAll(ErrorCode::SERVER_SHUTDOWN);
    ASSERT_TRUE(run([&] { return client->GhostableServers().Empty(); }));
    EXPECT_EQ(client->GetSO(PartyId(7), false), nullptr);
    // The container goes while its server still exists. The hooks and the clock are global and are
    // cleared for the tests that follow.
    client.reset();
    SetObjIDTextHooks(nullptr, nullptr);
    SOSetClock(nullptr);
  }
  Vesnor::async::AsyncService::Shutdown();
}
}  // namespace GameShared_ServerObject_ClientSOContainer_test
