// The battle's queued script events: their tables, their mode and the car death road into them.
#include "Game/App/BattleScriptEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/GameplayHooks.h"
#include "../Entity/DamageFixture.h"

namespace Game_App_BattleScriptEvents_test {
namespace {

// Each test queues script events from C++ and reads back what script handlers made of them. The
// handlers append a short record per event to the script global `trace`, which the tests compare
// as text. Nothing is appended at queue time: `ProcessQueue` on the installed `GameEvents` runs
// the handlers. One fixture queues events directly or through the car death services, the other
// goes through the `scriptEntityDeath` hook with real entities. Both create the script system and
// install the event queue before registering handlers.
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
  // `m_events` is a member of the fixture, so the global pointer to it is cleared before it dies.
  // The queue is emptied while the script system is still up, and the death services are reset
  // because a test may have installed them.
  void TearDown() override {
    CarDeathServices::Set(nullptr);
    GameEvents::Install(nullptr);
    m_events.DropAll();
    ScriptSystem::Shutdown();
  }
  static bool Run(const char* text) { return ScriptSystem::Get()->RunScriptChunk(text, StringView("test"), true); }
  // A missing `trace` leaves the pointer null and reads as an empty string.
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
  // Records come out in queue order. K lists victim, killer, victim's player and killer's player;
  // D leaves out the victim's player. The "intro" stop leaves no record.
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
  // The trace is not cleared between the two checks, so an event kept from the uninstalled spell
  // would show up as an extra "D1,2,3;".
  EXPECT_EQ(Trace(), "K7,9,-1,4;");
}

// A world entity's death reaches the listeners through the hook the start-up installs: the killer is
// the one its attacker records select, else the damage's attacker with that attacker's player.
class EntityDeathEvents : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    DamageFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    GameEvents::Install(&m_events);
    // Handles are not known in advance, so the handler compares them with the globals `victim` and
    // `killer` and writes V or K for a match, '?' otherwise.
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "trace = ''\n"
        "Sys_RegisterGameEventsHandler('t', { SV_OnEntityDeath = function(self, p) trace = trace .. "
        "(p.victimId == victim and 'V' or '?') .. (p.killerEntityId == killer and 'K' or '?') .. p.killerPlayerIdx"
        " .. ';' end })",
        StringView("test"), true));
    BattleScriptEvents::Install();
  }
  void TearDown() override {
    CarDeathServices::Set(nullptr);
    GameEvents::Install(nullptr);
    m_events.DropAll();
    ScriptSystem::Shutdown();
    DamageFixture::TearDown();
  }
  // The globals must be set before `ProcessQueue`, since the handler reads them then. Clearing
  // `trace` makes each call return its own death alone.
  std::string DeathOf(BaseEntity* victim, BaseEntity* expectedKiller, const DamageInfo& damage) {
    ScriptTable g = ScriptSystem::Get()->Globals();
    g.SetNumber("victim", static_cast<double>(victim->Handle()));
    g.SetNumber("killer", static_cast<double>(expectedKiller->Handle()));
    g.SetString("trace", "");
    EXPECT_NE(Gameplay().scriptEntityDeath, nullptr);
    // `EXPECT_NE` does not stop the function, so a null hook still has to be skipped here.
    if (Gameplay().scriptEntityDeath) Gameplay().scriptEntityDeath(victim, damage);
    m_events.ProcessQueue();
    const char* t = nullptr;
    g.GetString("trace", t);
    return t ? t : "";
  }
  GameEvents m_events;
};

TEST_F(EntityDeathEvents, TheKillerIsTheRecordedOneElseTheDamagesAttacker) {
  BaseEntity* shooter = Fighter("shooter", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(shooter, 4));
  BaseEntity* finisher = Fighter("finisher", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(finisher, 6));
  // No records: the damage's attacker and his player.
  BaseEntity* plain = Fighter("mine", 1);
  EXPECT_EQ(DeathOf(plain, finisher, DamageInfo(finisher, finisher, 10.0f, DMG_DIRECT)), "VK6;");
  // Records that select a killer win over the damage's attacker.
  BaseEntity* tracked = Fighter("mine", 1);
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(tracked);
  const i32 i = t->FindOrAddAttacker(shooter->Handle(), -1, 2, 4, 0);
  t->attackers[static_cast<u32>(i)].AddHit(DamageSource{}, 10.0f, 1.0f, 0, g_FrameTimer.gameTime);
  t->killerHandle = shooter->Handle();
  // The damage still names the finisher, so falling back to it would give "V?6;" instead of the
  // shooter's "VK4;".
  EXPECT_EQ(DeathOf(tracked, shooter, DamageInfo(finisher, finisher, 10.0f, DMG_DIRECT)), "VK4;");
}

}  // namespace
}  // namespace Game_App_BattleScriptEvents_test
