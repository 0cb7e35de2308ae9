// The battle's queued script events: their tables, their mode and the car death road into them.
#include "Game/App/BattleScriptEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/App/GameEvents.h"
#include "Game/Car/Services/CarDeath.h"

namespace Game_App_BattleScriptEvents_test {
namespace {

class BattleEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    GameEvents::Install(&m_events);
    ASSERT_TRUE(Run("trace = ''\n"
                    "Sys_RegisterGameEventsHandler('t', {\n"
                    "  SV_OnCarKilled = function(self, p) trace = trace .. 'K' .. p.victimId .. ',' .. p.killerEntityId"
                    " .. ',' .. p.victimPlayerIdx .. ',' .. p.killerPlayerIdx .. ';' end,\n"
                    "  SV_OnEntityDeath = function(self, p) trace = trace .. 'D' .. p.victimId .. ',' .. p.killerEntityId"
                    " .. ',' .. p.killerPlayerIdx .. ';' end,\n"
                    "  SV_OnCinematicStop = function(self, p) trace = trace .. 'C' .. p.playerIdx .. p.cinematicName .. ';'"
                    " end })"));
  }
  void TearDown() override {
    CarDeathServices::Set(nullptr);
    GameEvents::Install(nullptr);
    m_events.DropAll();
    ScriptSystem::Shutdown();
  }
  static bool Run(const char* text) { return ScriptSystem::Get()->RunScriptChunk(text, StringView("test"), true); }
  static std::string Trace() {
    const char* t = nullptr;
    ScriptSystem::Get()->Globals().GetString("trace", t);
    return t ? t : "";
  }
  GameEvents m_events;
};

TEST_F(BattleEvents, EventsWaitForTheQueueAndCarryTheirTables) {
  BattleScriptEvents::QueueCarKilled(12, kNoEntityHandle, 3, -1);  // no killer: -1
  BattleScriptEvents::QueueEntityDeath(40, 12, 5);
  BattleScriptEvents::QueueCinematicStop(2, "intro", false);  // not asked to report
  BattleScriptEvents::QueueCinematicStop(2, "outro", true);
  EXPECT_EQ(Trace(), "");
  m_events.ProcessQueue();
  EXPECT_EQ(Trace(), "K12,-1,3,-1;D40,12,5;C2outro;");
}

TEST_F(BattleEvents, ACarsDeathReachesTheListenersThroughTheDeathServices) {
  BattleScriptEvents::Install();
  CarDeathServices::Get().CarKilledEvent(7, 9, -1, 4);
  m_events.ProcessQueue();
  EXPECT_EQ(Trace(), "K7,9,-1,4;");
  // Without the event system nothing is queued and nothing breaks.
  GameEvents::Install(nullptr);
  BattleScriptEvents::QueueEntityDeath(1, 2, 3);
  GameEvents::Install(&m_events);
  m_events.ProcessQueue();
  EXPECT_EQ(Trace(), "K7,9,-1,4;");
}

}  // namespace
}  // namespace Game_App_BattleScriptEvents_test
