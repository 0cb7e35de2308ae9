// The level's own turrets and land mines in a PvE battle: they spawn before the battle runs, so the
// PvE scale reaches them when the active game starts, each by its own group.
#include <gtest/gtest.h>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Types/Json.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Modules/Turret.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/LandMine.h"
#include "GameShared/DataStorage.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_PveDeployableScale_test {
namespace {

// Places turrets and a mine of two relationship groups in a yard, starts a PvE battle over them
// and checks which have their damage and health multiplied. The fixture supplies the data the test
// relies on: entity definitions, a relationship table, a scale table in the data storage and two
// active players. The test makes the entities first, creates the rules next and sets the battle
// active last, so health can be compared before and after. TearDown undoes the changes to the
// shared tables and script globals.
const char* kDeployableDefs = R"(
Def.LevelTurret = { class = "Turret", health = 100 }
Def.LevelMine = { class = "LandMine" }
)";

class PveDeployableScale : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDeployableDefs);
    StartYard();
    // Read before Install replaces it, so that TearDown can put the same table back; m_relations
    // lives only as long as the fixture.
    m_relationsBefore = RelationshipTable::Get();
    m_relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    // Group 2 is the enemy of group 1, so the test expects its entities to be scaled and those of
    // group 1 to stay as made.
    m_relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RelationshipTable::Install(&m_relations);
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    // The test overwrites the GameplayDef global, so its value is parked in a second global until
    // TearDown copies it back.
    ScriptSystem::Get()->RunScriptChunk("saved_gameplay_defs = GameplayDef", StringView("save"), false);
    DataStorage::Reset();
    RegisterDataStorages();
    DataStorage::CreateAll();
    Dict scale;
    // The first entry is neutral and the second gives damage 1.2 and health 1.5, so picking the
    // wrong entry would show as no change.
    ASSERT_TRUE(ParseJSONToDict(
        StringView(R"({"pveMobScale": [{"mobScaleByPlayersNum": [{"damage": 1.0, "health": 1.0},)"
                   R"( {"damage": 1.2, "health": 1.5}]}]})"),
        scale));
    ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("pve_mob_scale"), scale, 1));
    PlayerTable::Clear();
    // Two players are active, with a gap between their slots; the test expects the factors of the
    // second entry.
    PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(5).state = PlayerTable::PLAYER_ACTIVE;
  }
  void TearDown() override {
    DestroyGameplayRules();
    ScriptSystem::Get()->RunScriptChunk("GameplayDef = saved_gameplay_defs; saved_gameplay_defs = nil; Mission = nil",
                                        StringView("restore"), false);
    RelationshipTable::Install(m_relationsBefore);
    RemoveGameplayDefHooks();
    PlayerTable::Clear();
    DataStorage::Reset();
    CarFixture::TearDown();
  }
  template <typename T>
  T* MakeIn(const char* def, i32 group) {
    EngineEntity* e = Make(def, At(Vec3(0, 0, 0)), nullptr);
    EXPECT_NE(e, nullptr) << def;
    if (!e || !e->IsA(T::s_class)) return nullptr;
    static_cast<T*>(e)->SetRelationshipGroup(group);
    return static_cast<T*>(e);
  }

  RelationshipTable m_relations;
  RelationshipTable* m_relationsBefore = nullptr;
};

TEST_F(PveDeployableScale, TheLevelsTurretsAndMinesTakeTheirGroupsScaleWhenTheBattleRuns) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef = { T = { gamemode = 'Pve' } }", StringView("defs"), true));
  // The level's entities are there before the rules run the battle.
  Turret* hostile = MakeIn<Turret>("LevelTurret", 2);
  Turret* friendly = MakeIn<Turret>("LevelTurret", 1);
  LandMine* mine = MakeIn<LandMine>("LevelMine", 2);
  ASSERT_TRUE(hostile && friendly && mine);
  HealthComponent* mineHealth = HealthComponentType::GetOrAdd(mine);
  // The mine's definition names no health, so it gets 40 by hand, which the factor 1.5 turns into
  // 60.
  mineHealth->resists.maxHealth = mineHealth->resists.health = 40.0f;
  ASSERT_TRUE(CreateGameplayRules(StringView("yard"), LevelRequest("levels/maps/yard", "T")));
  GameplayRules_KepScript* rules = GameplayRules_KepScript::Current();
  ASSERT_NE(rules, nullptr);
  ASSERT_TRUE(rules->IsA(GameplayRules_Pve::s_class));
  ASSERT_FLOAT_EQ(HealthComponentType::Get(hostile)->MaxHealth(), 100.0f) << "no scale before the battle runs";

  rules->SetState(Rules::BATTLE_ACTIVE, 0);
  ASSERT_EQ(rules->BattleStateId(), Rules::BATTLE_ACTIVE);
  rules->SV_OnGameEntitiesActivated();
  EXPECT_FLOAT_EQ(hostile->WeaponDamageScale(), 1.2f);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(hostile)->MaxHealth(), 150.0f);
  EXPECT_FLOAT_EQ(mine->damageScale, 1.2f);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(mine)->MaxHealth(), 60.0f);
  EXPECT_FLOAT_EQ(friendly->WeaponDamageScale(), 1.0f) << "a friendly turret keeps its own";
  EXPECT_FLOAT_EQ(HealthComponentType::Get(friendly)->MaxHealth(), 100.0f);

  // A second pass (the next round's start) leaves what the first set.
  static_cast<GameplayRules_Pve*>(rules)->ApplyDeployableScales();
  // Applying the factor twice would show here as 150 * 1.5 = 225, and as 60 * 1.5 = 90 for the
  // mine.
  EXPECT_FLOAT_EQ(HealthComponentType::Get(hostile)->MaxHealth(), 150.0f);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(mine)->MaxHealth(), 60.0f);
}
}  // namespace
}  // namespace Game_Gameplay_Modes_PveDeployableScale_test
