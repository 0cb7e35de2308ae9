// What a node loads for whom, against a real PostgreSQL (tests/Support/TestServers.h): calls of links
// that never logged in and calls the ghost rules refuse make and read nothing; a logged-in link loads
// at most its budget; the loading queue holds at most its limit. Alpha is the client, beta the node,
// over the in-memory link pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameShared/ServerObject/SOVariables.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "GameShared/ServerObject/ServerSOContainerStorage.h"
#include "Net/AsyncService.h"
#include "Net/NetTestSupport.h"
#include "Net/Proto/ProtoTestSupport.h"
#include "Persistence/VesnoPQ/PersistTables.h"
#include "Persistence/VesnoPQ/TPQEndpoint.h"
#include "SOTestObjects.h"
#include "Support/TestServers.h"

namespace GameShared_ServerObject_ServerSOContainerLoadLimits_test {
using namespace prototest;
using namespace sotest;
using Vesnor::async::AsyncService;

namespace {

class AnyToken final : public SOTokenVerifier {
 public:
  ErrorCode Verify(const AuthToken&, i64) override { return ErrorCode::OK; }
};

class LoadLimits : public TwoServers {
 protected:
  TestServers::PostgresServer* pg = nullptr;
  TPQEndpoint endpoint;
  PersistTables tables;
  SOPersistStorage storage;
  SOSelfOwnerRegistry registry{PeerID("beta")};
  AnyToken verifier;
  std::unique_ptr<SV_SOContainer> node;
  std::string table;

  void SetUp() override {
    if (!TestServers::HavePostgres() || !(pg = TestServers::SharedPostgres())) GTEST_SKIP() << "no PostgreSQL here";
    TwoServers::SetUp();
    RegisterTestClasses();
    SOSetClock(nullptr);  // the storage answers in real time
    table = std::string(PersistTableName(TestParty::kTable).ptr, PersistTableName(TestParty::kTable).len);
    bool ok = false;
    pg->Psql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id bigint PRIMARY KEY, data jsonb);" +
                 "INSERT INTO " + table + " VALUES (5, '{\"level\": 4, \"name\": \"Own\"}');",
             &ok);
    ASSERT_TRUE(ok);
    AsyncService::Init();
    ASSERT_TRUE(endpoint.Connect(pg->ConnInfo().c_str()));
    SetPQEndpoint(0, &endpoint);
    SetPersistTables(&tables);
    SOStorage::SetInstance(&storage);
    node = std::make_unique<SV_SOContainer>();
    node->Init();
    node->SetProto(b);
    node->SetRegistry(&registry);
    node->SetTokenVerifier(&verifier);
    node->SetStartupComplete(true);
    for (SOMessageSet* set : {&SOContainerP::Set(), &GameDataP::Set(), &RPCP::Set()}) {
      set->RegisterInto(a->Channels());
      ASSERT_TRUE(a->AddLinkChannel(*ab, set->GetSetId(), PMF_BINARY));
      ASSERT_TRUE(b->AddLinkChannel(*ba, set->GetSetId(), PMF_BINARY));
    }
    ba->servedIds.PushBack(SOObjId{SVC_CL_SO_SERVICE, 0});
    Ready();
  }
  void TearDown() override {
    if (!pg) return;
    node.reset();
    TwoServers::TearDown();
    SOStorage::SetInstance(nullptr);
    SetPersistTables(nullptr);
    ClearPQEndpoints();
    endpoint.Disconnect();
    AsyncService::Shutdown();
    for (CVar* v : {&so_loadingQueueLimit, &so_peerLoadRate, &so_peerLoadBurst}) v->ResetToDefault();
  }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      node->Update();
      Frame();
      AsyncService::Poll(0);
    }
  }
  // Frames, the storage polled between them, until every answer is in (bounded by the poll's own limit).
  bool UntilAnswered(const std::vector<ErrorCode>& answers) {
    return NetTest::PollUntil([&] {
      Frames();
      for (ErrorCode e : answers)
        if (e == ErrorCode::UNKNOWN) return false;
      return true;
    });
  }
  template <class Msg>
  void Send(ProtoMsgPtr msg, const SOObjId& dest, ErrorCode& answer) {
    msg->dest.peerId = PeerID("beta");
    msg->dest.objId = dest;
    msg->src.peerId = PeerID("alpha");
    msg->src.objId = dest;
    ProtoResponseHandler h;
    h.expectedCode = Msg::kId;
    h.callback = [&answer](ErrorCode e, ProtoMessage* m) { answer = AnswerOutcome(e, m); };
    ASSERT_TRUE(IsSendAccepted(
        a->SendRequest(PeerID("beta"), static_cast<ProtoMsgPtr&&>(msg), static_cast<ProtoResponseHandler&&>(h))));
  }
  void Call(const SOObjId& dest, ErrorCode& answer) {
    ProtoMsgPtr msg(RPCP::Call::Create());
    auto& call = static_cast<RPCP::Call&>(*msg);
    call.method.Assign(StringView("SetLevel"));
    call.params.SetInt("level", 9);
    Send<RPCP::Result>(static_cast<ProtoMsgPtr&&>(msg), dest, answer);
  }
  void WantGhost(const SOObjId& dest, ErrorCode& answer) {
    ProtoMsgPtr msg(SOContainerP::CL_WantGhost::Create());
    static_cast<SOContainerP::CL_WantGhost&>(*msg).flags = SOGF_FULL;
    Send<SOContainerP::Result>(static_cast<ProtoMsgPtr&&>(msg), dest, answer);
  }
  ErrorCode LogIn(i64 uid) {
    ProtoMsgPtr msg(SOContainerP::CL_LogIn::Create());
    auto& login = static_cast<SOContainerP::CL_LogIn&>(*msg);
    login.token.uid = uid;
    login.token.expiresAt = SONow() + 60000;
    login.token.role = "none";
    std::vector<ErrorCode> answer{ErrorCode::UNKNOWN};
    Send<SOContainerP::LoginResult>(static_cast<ProtoMsgPtr&&>(msg), SOObjId{SVC_SO_SERVICE, 0}, answer[0]);
    EXPECT_TRUE(UntilAnswered(answer));
    // The session's own objects (of the classes this binary registers) load before the test goes on.
    EXPECT_TRUE(NetTest::PollUntil([&] {
      Frames();
      return node->LoadingQueueSize() == 0;
    }));
    return answer[0];
  }
  static u32 Count(const std::vector<ErrorCode>& answers, ErrorCode code) {
    u32 n = 0;
    for (ErrorCode e : answers) n += e == code;
    return n;
  }
};

}  // namespace

TEST_F(LoadLimits, RefusedCallersMakeAndLoadNothing) {
  // A link that never logged in: every call and ghost request is refused with nothing made.
  std::vector<ErrorCode> anonymous(400, ErrorCode::UNKNOWN);
  for (u32 i = 0; i < 200; ++i) Call(PartyId(1000 + i), anonymous[i]);
  for (u32 i = 200; i < 400; ++i) WantGhost(PartyId(1000 + i), anonymous[i]);
  ASSERT_TRUE(UntilAnswered(anonymous));
  EXPECT_EQ(Count(anonymous, ErrorCode::NOT_LOGGED_IN), 400u);
  EXPECT_EQ(node->ObjectCount(), 0u);
  EXPECT_EQ(node->LoadingQueueSize(), 0u);

  // Logged in as user 5: another user's private object is refused by the ghost rules, again with
  // nothing made or read.
  ASSERT_EQ(LogIn(5), ErrorCode::OK);
  const u32 sessionObjects = node->ObjectCount();  // the log-in's own, of the classes registered here
  const u16 mailbox = u16(kSOClassTypeBase | SOClassNameHash(StringView("Mailbox")));
  std::vector<ErrorCode> foreign(50, ErrorCode::UNKNOWN);
  for (u32 i = 0; i < foreign.size(); ++i) Call(SOObjId{mailbox, 6000 + i}, foreign[i]);
  ASSERT_TRUE(UntilAnswered(foreign));
  EXPECT_EQ(Count(foreign, ErrorCode::ACCESS_DENIED), 50u);
  EXPECT_EQ(node->ObjectCount(), sessionObjects);

  // The user's own call loads its row and runs.
  std::vector<ErrorCode> own{ErrorCode::UNKNOWN};
  Call(PartyId(5), own[0]);
  ASSERT_TRUE(UntilAnswered(own));
  EXPECT_EQ(own[0], ErrorCode::OK);
  auto* party = static_cast<TestParty*>(node->GetSO(PartyId(5), false));
  ASSERT_NE(party, nullptr);
  EXPECT_STREQ(party->name.c_str(), "Own") << "read from its row";
  EXPECT_EQ(party->level, 9);
}

TEST_F(LoadLimits, ALinkLoadsAtMostItsBudgetAndObjectsHereCostNothing) {
  so_peerLoadBurst.SetInt(30);
  so_peerLoadRate.SetInt(0);  // no refill while the test runs
  ASSERT_EQ(LogIn(5), ErrorCode::OK);
  std::vector<ErrorCode> answers(100, ErrorCode::UNKNOWN);
  for (u32 i = 0; i < answers.size(); ++i) Call(PartyId(2000 + i), answers[i]);
  ASSERT_TRUE(UntilAnswered(answers));
  EXPECT_EQ(Count(answers, ErrorCode::OK), 30u);
  EXPECT_EQ(Count(answers, ErrorCode::SERVER_UNAVAILABLE), 70u);
  // Calls on objects already here take nothing from the spent budget.
  std::vector<ErrorCode> again(10, ErrorCode::UNKNOWN);
  for (u32 i = 0; i < again.size(); ++i) Call(PartyId(2000 + i), again[i]);
  ASSERT_TRUE(UntilAnswered(again));
  EXPECT_EQ(Count(again, ErrorCode::OK), 10u);
}

TEST_F(LoadLimits, TheLoadingQueueHoldsAtMostItsLimit) {
  so_loadingQueueLimit.SetInt(10);
  ASSERT_EQ(LogIn(5), ErrorCode::OK);
  // The links alone run, so no row is read before every ask has arrived: the queue takes ten.
  std::vector<ErrorCode> answers(60, ErrorCode::UNKNOWN);
  for (u32 i = 0; i < answers.size(); ++i) Call(PartyId(3000 + i), answers[i]);
  ASSERT_TRUE(NetTest::PollUntil([&] {
    Frame();
    return Count(answers, ErrorCode::UNKNOWN) <= 10;
  }));
  EXPECT_EQ(Count(answers, ErrorCode::SERVER_UNAVAILABLE), 50u);
  EXPECT_EQ(node->LoadingQueueSize(), 10u);
  ASSERT_TRUE(UntilAnswered(answers));
  EXPECT_EQ(Count(answers, ErrorCode::OK), 10u) << "the queued ones load and run";
  EXPECT_EQ(Count(answers, ErrorCode::SERVER_UNAVAILABLE), 50u);
  // With room again, new objects are taken.
  std::vector<ErrorCode> later{ErrorCode::UNKNOWN};
  Call(PartyId(4000), later[0]);
  ASSERT_TRUE(UntilAnswered(later));
  EXPECT_EQ(later[0], ErrorCode::OK);
}
}  // namespace GameShared_ServerObject_ServerSOContainerLoadLimits_test
