// The mission's events that the level itself raises, over a running level: a player's character
// spawned by the script, a cargo item lost by the player and the battle's clean-up at the level's end.
#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "../../App/LevelTestSupport.h"
#include "../Script/CarScriptFixture.h"

namespace Game_Gameplay_Modes_MissionRoad_test {
namespace {
// Runs a scripted mission over a running level and checks which events reach it, in what order and
// with which arguments. Each callback of this mission appends its name and arguments to the global
// string "seen", which the tests read back as one exact text, so a missing, doubled or reordered
// event fails the comparison. The fixture writes the script, defines a gameplay that names it and
// creates the rules from that definition before a test body starts.
const char* kMission = R"(
seen = ''
Mission = {}
for _, name in ipairs({'SV_OnPlayerCharacterSpawned', 'SV_OnCargoKilled', 'SV_OnCleanupGameplay'}) do
  Mission[name] = function(self, ...)
    local parts = {}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    seen = seen .. name .. '(' .. table.concat(parts, ',') .. ') '
  end
end
)";

class MissionRoad : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    InstallGameplayDefHooks();
    Put("scripts/mission.lua", kMission);
    // The request below selects "T", and "T" leads to the mission file, so both the file and this
    // table must exist before the rules are created.
    ASSERT_TRUE(Lua("GameplayDef = { T = { gamemode = 'TeamPvp', mission_script = 'scripts/mission.lua' } }"));
    ASSERT_TRUE(CreateGameplayRules(StringView("yard"), LevelRequest("levels/maps/yard", "T")));
    ASSERT_NE(GameplayRules_KepScript::Current(), nullptr);
  }
  void TearDown() override {
    RemoveGameplayDefHooks();
    CarScriptTest::TearDown();
  }
  // Reads the log from the script globals; a missing string gives an empty text instead of a null
  // pointer.
  static std::string Seen() {
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("seen", s);
    return s ? s : "";
  }
};

TEST_F(MissionRoad, TheScriptsCharacterCargoLossAndTheLevelsEndReachTheMission) {
  PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
  EngineEntity* crate = Crate();
  // The handle is kept because the spawn replaces this entity: later the pointer may dangle, while
  // a handle can still be looked up.
  const EntityHandle crateHandle = crate->Handle();
  PlayerControl::SV_SetPlayerControlledEntity(2, crate);

  ASSERT_TRUE(Lua("pos = TestVec3(1, 0, 2)"));
  ASSERT_EQ(Call("SV_SpawnPlayerDvCharacter(2, 'Hiker', pos)"), "ok");
  auto* character = static_cast<EngineEntity*>(Global("r"));
  ASSERT_NE(AsCharacter(character), nullptr);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), character);
  EXPECT_EQ(GetEntityPlayerIndex(character), 2);
  EXPECT_NEAR(character->GetTransform().position.z, 2.0f, 1e-4f);
  const EngineEntity* left = EntityIdTable::Get(crateHandle);
  // Either outcome counts as gone: the handle no longer resolves, or the entity is still listed
  // but already marked as removed.
  EXPECT_TRUE(!left || left->IsRemoved()) << "the player's previous entity goes";
  // The mission logs the character as its handle in signed decimal, so the expected text is built
  // the same way.
  const std::string id = std::to_string(static_cast<i32>(character->Handle()));

  DamageItems::ItemRef gold;
  gold.name = NameTable::Intern(StringView("gold_bar"));
  ASSERT_NE(Gameplay().itemLost, nullptr) << "the game logic tells the rules of lost cargo";
  Gameplay().itemLost(2, gold);
  EXPECT_EQ(Seen(), "SV_OnPlayerCharacterSpawned(2," + id + ") SV_OnCargoKilled(2," + id + ",gold_bar) ");

  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  // The log is still readable here, so the script state must outlive the logic's shutdown.
  EXPECT_EQ(Seen(), "SV_OnPlayerCharacterSpawned(2," + id + ") SV_OnCargoKilled(2," + id +
                        ",gold_bar) SV_OnCleanupGameplay() ");
  EXPECT_EQ(CurrentGameplayRules(), nullptr);
}
// A level loaded over the battle's cleans that battle up first; the later end of the level does not
// clean it up again.
TEST_F(MissionRoad, ALevelLoadedOverTheBattleCleansItUpFirst) {
  // The battle created by the fixture is still current at this point, which is what the new level
  // has to clean up.
  Start("levels/maps/yard");
  EXPECT_EQ(Seen(), "SV_OnCleanupGameplay() ");
  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  EXPECT_EQ(Seen(), "SV_OnCleanupGameplay() ");
}
}  // namespace
}  // namespace Game_Gameplay_Modes_MissionRoad_test
