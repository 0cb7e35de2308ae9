// The PvE kill score: shared by the players' damage, each hit weighted by its source's score coefficient.
#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/GameplayHooks.h"
#include "../../Entity/DamageFixture.h"

namespace Game_Gameplay_Modes_PveKillScore_test {
using namespace Rules;

// Checks how the kill reward in a victim's script table is split among the players who damaged it.
// Each case loads a definition through Definition, fills the victim's attacker records by hand,
// calls AddKillScore and reads the result through Kill. The script system must be up before a
// definition is loaded, and the rules and the table are let go before it shuts down.
class PveKillScore : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    DamageFixture::SetUp();
    PlayerTable::Clear();
    ASSERT_TRUE(ScriptSystem::Create());
    // The whole hook set is copied before one hook is replaced, so TearDown can restore it in one
    // assignment.
    m_hooks = Gameplay();
    // Item 7 counts double.
    Gameplay().itemScoreCoef = [](const DamageItems::ItemRef& item) { return item.name == 7 ? 2.0f : 1.0f; };
    rules = new GameplayRules_Pve();
  }
  void TearDown() override {
    delete rules;
    table = ScriptTable();
    Gameplay() = m_hooks;
    ScriptSystem::Shutdown();
    PlayerTable::Clear();
    DamageFixture::TearDown();
  }
  void Definition(const char* lua) {
    // The Lua text is stored in a global first, so that the table can be fetched onto the stack
    // and referenced from there.
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk((std::string("__victim = ") + lua).c_str(), StringView("=v"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "__victim");
    table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    baseDef.scriptTable = &table;
  }
  i32 Kill(u32 slot) const { return rules->m_playerStats[slot].scoreByReason[SCORE_KILL]; }

  GameplayRules_Pve* rules = nullptr;
  ScriptTable table;
  GameplayHooks m_hooks;
};

TEST_F(PveKillScore, SharesFollowWeightedDamageAndSkipHitsWithoutAPlayer) {
  // The weighted damage is 30 and 10, so the shares are 3/4 and 1/4: a reward of 100 gives 75 and
  // 25, while 10 gives 7.5 and 2.5, cut to 7 and 2.
  struct Case {
    const char* def;
    i32 a, b;
  } cases[] = {
      {"{ score_reward_kill = 100 }", 75, 25},
      {"{ score_reward_kill = 10 }", 7, 2},  // truncated
      {"{ score_reward_kill = 0 }", 0, 0},
      {"{}", 0, 0},
  };
  for (const Case& c : cases) {
    Definition(c.def);
    BaseEntity* victim = Fighter("turret", 2);
    BaseEntity* a = Fighter("a", 1);
    BaseEntity* b = Fighter("b", 1);
    BaseEntity* stray = Fighter("stray", 1);
    AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
    DamageSource doubled;
    doubled.item.name = 7;
    // A: 15 with the doubled item = 30; B: 10 plain; a hit without a player counts for nobody.
    t->attackers[static_cast<u32>(t->FindOrAddAttacker(a->Handle(), -1, 1, 0, 0))].AddHit(doubled, 15.0f, 1, 0, 1.0);
    t->attackers[static_cast<u32>(t->FindOrAddAttacker(b->Handle(), -1, 1, 1, 0))].AddHit({}, 10.0f, 1, 0, 1.0);
    // If these 500 entered the total, A's share of 100 would fall to 30 / 540, about 5.
    t->attackers[static_cast<u32>(t->FindOrAddAttacker(stray->Handle(), -1, 1, -1, 0))].AddHit({}, 500.0f, 1, 0, 1.0);
    // One rules object serves all the cases, so scores left from the previous case must be
    // cleared.
    for (u32 s = 0; s < GameplayRules_Kep::kSlots; ++s) rules->m_playerStats[s] = PlayerStats();
    rules->AddKillScore(victim, DamageInfo(a, a, 10.0f, DMG_DIRECT));
    EXPECT_EQ(Kill(0), c.a) << c.def;
    EXPECT_EQ(Kill(1), c.b) << c.def;
  }
}
}  // namespace Game_Gameplay_Modes_PveKillScore_test
