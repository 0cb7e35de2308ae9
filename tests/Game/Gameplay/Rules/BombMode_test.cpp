// BombPlanting's bomb on a loaded level: the portable bomb at the navigation mesh or the "Bomb" tag
// point for the round's attackers, its pick-up, the dropped bomb on the carrier's car, and a pick-up
// that cannot go to a car leaving the bomb free to take.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/BombSite.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_BombMode_test {
using namespace Rules;

const char* const kDefs = R"(Def = {
  PortableBomb = { class = "DvBaseEntity", use_type = "switch", user_type = "Car", use_cooldown = 2 },
  DroppedBomb = { class = "DvBaseEntity", use_type = "switch", user_type = "Car" },
  Marker = { class = "TagPoint" },
  Truck = { class = "Car" },
  PlantedBomb = { class = "DvBaseEntity", use_type = "switch", user_type = "Car", use_time = 0 },
  Site = { class = "BombSite", installItemDef = "PlantedBomb", use_radius = 12 },
})";
const char* const kField =
    "<EntityContainer>"
    "<Entity Def=\"Marker\" Name=\"Bomb\" Guid=\"7a3e0c41-0031-4b2d-8e11-3c5f9d2a0001\" PosHex=\"40a00000 0 40e00000\"/>"
    "<Entity Def=\"Truck\" Name=\"truck\" Guid=\"7a3e0c41-0032-4b2d-8e11-3c5f9d2a0002\" PosHex=\"41200000 0 0\"/>"
    "<Entity Def=\"Site\" Name=\"site\" Guid=\"7a3e0c41-0033-4b2d-8e11-3c5f9d2a0003\" PosHex=\"41000000 0 0\"/>"
    "</EntityContainer>";
const char* const kBare = "<EntityContainer></EntityContainer>";

// A navigation mesh that finds its one point within the box, or nothing.
struct OnePointMesh : NavMesh {
  bool FindOffMeshConnection(const Vec4&, const Vec4&, f32, Vec4&, Vec4&) override { return false; }
  bool FindNearestPoint(const Vec4& p, const Vec3& half, Vec4& found) override {
    if (std::fabs(p.x - point.x) > half.x || std::fabs(p.y - point.y) > half.y || std::fabs(p.z - point.z) > half.z)
      return false;
    found = Vec4(point, 1.0f);
    return true;
  }
  Vec3 point{30.0f, 1.0f, 30.0f};
};

std::vector<u32> s_siteMasks;
bool IsCarEntity(const EngineEntity* e) { return e && e->IsA(Car::s_class); }

class BombMode : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/field/scene.mxml", kField);
    Put("levels/maps/bare/scene.mxml", kBare);
    ASSERT_TRUE(GameLogic::Init());
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    RulesExternal().setBombSitesMask = [](u32 mask) { s_siteMasks.push_back(mask); };
    s_siteMasks.clear();
    savedIsCar = Gameplay().isCar;
    Gameplay().isCar = &IsCarEntity;
    rules = new GameplayRules_Kep();
    rules->gameplayType = MODE_BOMB_PLANTING;
    rules->portableBombDef = NameTable::Intern(StringView("PortableBomb"));
    rules->droppedBombDef = NameTable::Intern(StringView("DroppedBomb"));
    // Slots 0 and 2 on team 2, slot 1 on team 1; slot 2 has not come in yet.
    Seat(0, 2, PlayerTable::PLAYER_ACTIVE);
    Seat(1, 1, PlayerTable::PLAYER_ACTIVE);
    Seat(2, 2, PlayerTable::PLAYER_RESERVED);
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    delete rules;
    SetGroundNavMesh(nullptr);
    Gameplay().isCar = savedIsCar;
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    GameLogicLevelTest::TearDown();
  }
  static void Seat(u32 slot, i32 team, u32 state) {
    PlayerTable::At(slot).state = state;
    PlayerTable::At(slot).relationshipGroup = team;
  }
  // Slot 0 drives the level's truck.
  EngineEntity* Drive() {
    EngineEntity* truck = Named("truck");
    EXPECT_TRUE(truck && PlayerIndexComponent::SetPlayerIndex(truck, 0));
    PlayerTable::At(0).entity = truck->Handle();
    return truck;
  }
  GameplayRules_Kep* rules = nullptr;
  bool (*savedIsCar)(const EngineEntity*) = nullptr;
};

TEST_F(BombMode, ThePortableBombLiesAtTheMeshOrTheTagPointForTheRoundsAttackers) {
  Start("levels/maps/field");
  OnePointMesh mesh;
  SetGroundNavMesh(&mesh);
  struct Case {
    i32 round;
    bool hasPosition;
    Vec3 from;
    Vec3 expected;
    i32 team;
    u32 mask;
  } cases[] = {
      // Round 0: team 2 attacks; within 50 of the mesh point the bomb goes there.
      {0, true, Vec3(60.0f, 0.0f, 10.0f), Vec3(30.0f, 1.0f, 30.0f), 2, 1u << 0},
      // 80 away from the mesh: back to the tag point.
      {1, true, Vec3(110.0f, 0.0f, 30.0f), Vec3(5.0f, 0.0f, 7.0f), 1, 1u << 1},
      // No position at all (battle start): the tag point.
      {2, false, Vec3(), Vec3(5.0f, 0.0f, 7.0f), 2, 1u << 0},
  };
  for (const Case& c : cases) {
    rules->roundNumber = c.round;
    s_siteMasks.clear();
    EngineEntity* bomb = rules->SpawnPortableBomb(c.hasPosition ? &c.from : nullptr);
    ASSERT_NE(bomb, nullptr) << c.round;
    EXPECT_EQ(s_siteMasks, std::vector<u32>{0u});
    const Vec3& at = bomb->GetTransform().position;
    EXPECT_NEAR(at.x, c.expected.x, 1e-4f) << c.round;
    EXPECT_NEAR(at.y, c.expected.y, 1e-4f) << c.round;
    EXPECT_NEAR(at.z, c.expected.z, 1e-4f) << c.round;
    ASSERT_TRUE(bomb->IsA(BaseEntity::s_class));
    EXPECT_EQ(static_cast<BaseEntity*>(bomb)->RelationshipGroup(), c.team);
    const UsableComponent* usable = GameplayRules_Kep::GetUsableComponent(bomb);
    ASSERT_NE(usable, nullptr);
    // Only active attackers, and only once the use delay has passed.
    EXPECT_EQ(usable->enabledMask, c.mask) << c.round;
    const u32 slot = c.team == 2 ? 0u : 1u;
    EXPECT_DOUBLE_EQ(usable->useTimes[slot], 102.0);
    bomb->Remove();
  }
}

TEST_F(BombMode, APickedUpBombGoesOnTheCarriersCarForHimAlone) {
  Start("levels/maps/field");
  EngineEntity* truck = Drive();
  EngineEntity* portable = rules->SpawnPortableBomb(nullptr);
  ASSERT_NE(portable, nullptr);
  rules->bombEntity = Game::MakeEntityReference(portable);
  UsableComponent* usable = GameplayRules_Kep::GetUsableComponent(portable);
  ASSERT_TRUE(usable && usable->onUsed);
  usable->onUsed(usable->onUsedContext, *portable, truck->Handle());
  EXPECT_EQ(rules->bombCarrierSlot, 0);
  EXPECT_EQ(rules->bombState, 1);

  s_siteMasks.clear();
  rules->SV_UpdateBomb();
  EXPECT_EQ(rules->bombState, 0);
  EXPECT_TRUE(portable->IsRemoved());
  EXPECT_EQ(rules->bombEntity.index, -1);
  EXPECT_EQ(s_siteMasks, std::vector<u32>{1u << 0});
  EngineEntity* carried = EntityIdTable::Get(rules->carriedBombEntityId);
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->Parent(), truck);
  UsableComponent* onCar = GameplayRules_Kep::GetUsableComponent(carried);
  ASSERT_TRUE(onCar && onCar->onUsed);
  EXPECT_EQ(onCar->enabledMask, 1u << 0);
  // Using it at a site is the planting's business: the state says so.
  onCar->onUsed(onCar->onUsedContext, *carried, truck->Handle());
  EXPECT_EQ(rules->bombState, 2);
  rules->SV_UpdateBomb();
  EXPECT_EQ(rules->bombState, 2);
}

// A pick-up that cannot reach a car (the carrier has none, or the carried form has no definition)
// leaves the bomb where it lay for the attackers again, once, instead of a new bomb every frame.
TEST_F(BombMode, APickUpWithoutACarOrDefinitionLeavesTheBombToTakeAgain) {
  Start("levels/maps/field");
  for (const bool withDefinition : {true, false}) {
    LogLines log;
    if (!withDefinition) {
      Drive();
      rules->droppedBombDef = 0;
    }
    EngineEntity* portable = rules->SpawnPortableBomb(nullptr);
    ASSERT_NE(portable, nullptr);
    rules->bombEntity = Game::MakeEntityReference(portable);
    GameplayRules_Kep::GetUsableComponent(portable)->enabledMask = 0;  // taken: nobody else may
    rules->bombCarrierSlot = 0;
    rules->bombState = 1;
    rules->SV_UpdateBomb();
    EXPECT_EQ(rules->bombState, 0) << withDefinition;
    EXPECT_EQ(rules->bombCarrierSlot, -1);
    EXPECT_FALSE(portable->IsRemoved());
    EXPECT_EQ(ResolveEntityReference(rules->bombEntity), portable);
    EXPECT_EQ(GameplayRules_Kep::GetUsableComponent(portable)->enabledMask, 1u << 0);
    EXPECT_EQ(log.Has("GameplayRules can't found def of dropped bomb.", LOG_ERROR), !withDefinition);
    EXPECT_EQ(rules->carriedBombEntityId, 0u);
    portable->Remove();
  }
}

TEST_F(BombMode, WithoutDefinitionOrTagPointTheErrorsAreLogged) {
  Start("levels/maps/bare");
  {
    LogLines log;
    const Vec3 far(500.0f, 0.0f, 0.0f);
    EngineEntity* bomb = rules->SpawnPortableBomb(&far);
    ASSERT_NE(bomb, nullptr);
    EXPECT_TRUE(log.Has("GameplayRules can't find tag point for spawn 'Bomb'", LOG_ERROR));
    EXPECT_NEAR(bomb->GetTransform().position.x, 0.0f, 1e-6f);
  }
  LogLines log;
  rules->portableBombDef = 0;
  EXPECT_EQ(rules->SpawnPortableBomb(nullptr), nullptr);
  EXPECT_TRUE(log.Has("GameplayRules can't found def of portable bomb.", LOG_ERROR));
}
}  // namespace Game_Gameplay_Rules_BombMode_test

namespace Game_Gameplay_Rules_BombMode_test {
// The carrier's use of a site plants the bomb: the rules' state, the plant time, the bomb timer and the
// defenders' permission; a defender's use defuses it; a round won by the explosion blows it up.
TEST_F(BombMode, ACarriersPlantChargesTheRoundAndTheDefendersMayDefuse) {
  Start("levels/maps/field");
  GameplayRules_Kep::InstallBombSiteHooks();
  EngineEntity* truck = Drive();
  auto* site = static_cast<BombSite*>(Named("site"));
  ASSERT_TRUE(site && site->IsA(BombSite::s_class));
  rules->bombCarrierSlot = 0;
  rules->gameDurationAfterInstallation = 45.0f;
  rules->SetBattleTimer(300.0f);
  g_FrameTimer.realTime += 20.0;  // 20 s into the round
  BombSite::SetDefenderGroup(1);
  site->OnUsed(truck->Handle());
  site->Think();
  EngineEntity* bomb = site->PlantedBomb();
  ASSERT_NE(bomb, nullptr);
  EXPECT_EQ(rules->bombState, 3);
  EXPECT_EQ(rules->bombCarrierSlot, -1);
  ASSERT_EQ(rules->bombTimesToCharged.size(), 1u);
  EXPECT_NEAR(rules->bombTimesToCharged[0], 20.0f, 1e-3f);
  EXPECT_NEAR(rules->timerEnd - g_FrameTimer.realTime, 45.0, 1e-6);
  const UsableComponent* defuse = GameplayRules_Kep::GetUsableComponent(bomb);
  ASSERT_NE(defuse, nullptr);
  EXPECT_EQ(defuse->enabledMask, 1u << 1);  // team 1's active slot
  defuse->onUsed(defuse->onUsedContext, *bomb, truck->Handle());
  EXPECT_EQ(rules->bombState, 4);
  // The explosion at the round's end takes the planted bomb away.
  site->Explode();
  EXPECT_EQ(site->PlantedBomb(), nullptr);
  EXPECT_TRUE(bomb->IsRemoved());
  GameplayRules_Kep::RemoveBombSiteHooks();
}
}  // namespace Game_Gameplay_Rules_BombMode_test
