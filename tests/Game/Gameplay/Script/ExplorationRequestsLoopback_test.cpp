// The exploration functions of a single-player level, with the back-end link the game logic installs
// at start-up, against a back end on a real loopback link: each request reaches the local user's object
// by name with its arguments, a back-end error is logged by the function's completion, and nothing is
// sent before the user has logged in.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CarScriptFixture.h"
#include "Game/Gameplay/Script/ExplorationBackEnd.h"
#include "Net/AsyncService.h"
#include "../../App/UserObjectPeer.h"

namespace Game_Gameplay_Script_ExplorationRequestsLoopback_test {
using namespace userobjecttest;

namespace {

class ExplorationLoopback : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    ProtoServer::ResetSecondStep();
    Vesnor::async::AsyncService::Init();
    CarScriptTest::SetUp();
    SOInstallIdTextHooks();
    m_local = GameLogic::LocalPlayerSlot();
  }
  void TearDown() override {
    back.reset();
    SetObjIDTextHooks(nullptr, nullptr);
    CarScriptTest::TearDown();
    Vesnor::async::AsyncService::Shutdown();
  }
  std::string Local() const { return std::to_string(m_local); }
  // Lets the link carry what the call sent (and its answer back).
  void Settle(size_t calls) {
    back->Run([&] { return back->peer.calls.size() >= calls; });
    back->Pump(50);
  }
  prototest::ParserScope parser;
  std::unique_ptr<LoopbackBackEnd> back = std::make_unique<LoopbackBackEnd>();
  i32 m_local = -1;
};

TEST_F(ExplorationLoopback, RequestsReachTheLocalUsersObjects) {
  ASSERT_GE(m_local, 0);
  ASSERT_NE(ExplorationBackEnd::Get(), nullptr) << "installed by the game logic's start-up";
  // Before the log-in the local services are not ready: nothing goes out.
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + Local() + ", 'patrol', 3)"), "ok");
  ASSERT_TRUE(back->Start(42));
  EXPECT_TRUE(back->peer.calls.empty());

  back->peer.answers["IncExplorationStat"] = [] { return UserObjectPeer::Answer{}; };
  back->peer.answers["HangarRace_GiveReward"] = [] { return UserObjectPeer::Answer{}; };
  back->peer.answers["ProcessExplorationReward"] = [] { return UserObjectPeer::Answer{}; };
  struct Case {
    std::string call;
    const char* className;
    const char* method;
    const char* params;  // the arguments' JSON text, or null to leave unchecked
  } cases[] = {
      {"DS_IncExplorationStatistic(" + Local() + ", 'scatteredLoot', 3)", "UserProfile", "IncExplorationStat",
       "{\"name\":\"scatteredLoot\",\"amount\":3}"},
      {"CL_GiveRewardForHangarRace()", "KepUser", "HangarRace_GiveReward", "{}"},
      {"DS_GiveExplorationReward(" + Local() + ", {exp = 10})", "KepUser", "ProcessExplorationReward", nullptr},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.call), "ok") << c.call;
    Settle(++sent);
    ASSERT_EQ(back->peer.calls.size(), sent) << c.call;
    const ReceivedCall& got = back->peer.calls.back();
    EXPECT_EQ(got.target, SOMakeClassId(StringView(c.className), 42)) << c.call;
    EXPECT_EQ(got.method, c.method) << c.call;
    if (c.params) {
      EXPECT_EQ(got.params, c.params) << c.call;
    }
  }
  EXPECT_NE(back->peer.calls.back().params.find("\"exp\":10"), std::string::npos) << back->peer.calls.back().params;
}

TEST_F(ExplorationLoopback, ABackEndErrorIsLoggedByTheCompletion) {
  ASSERT_GE(m_local, 0);
  ASSERT_TRUE(back->Start(42));
  back->peer.answers["ProcessExplorationReward"] = [] {
    UserObjectPeer::Answer a;
    a.code = ErrorCode::ACCESS_DENIED;
    return a;
  };
  LogLines log;
  EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {exp = 10})"), "ok");
  Settle(1);
  ASSERT_EQ(back->peer.calls.size(), 1u);
  EXPECT_TRUE(back->Run([&] { return log.Has("DS_GiveExplorationReward. error 'ErrorCode::ACCESS_DENIED'", LOG_ERROR); }));
}

}  // namespace
}  // namespace Game_Gameplay_Script_ExplorationRequestsLoopback_test
