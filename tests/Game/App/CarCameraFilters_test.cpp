// What the car camera's collision and aiming queries leave out: cars and their parts, the querying
// entity's own tree, entities the network does not carry, friends, shields, breakables, collectables by
// the player's bit, clips marked for the camera and trigger objects.
#include "Game/App/CarCameraFilters.h"

#include <gtest/gtest.h>

#include "Engine/Physics/PhysicsObject.h"
#include "Game/Car/Car.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/ClipEntities.h"
#include "Game/GameEntity/Collectable.h"
#include "LevelTestSupport.h"

namespace Game_App_CarCameraFilters_test {
namespace {
const char* const kDefs = R"(Def = {
  Truck = { class = "Car" },
  Walker = { class = "DvCharacter" },
  Crate = { class = "BaseEntity" },
  Gem = { class = "CollectableEntity" },
})";
const char* const kYard =
    "<EntityContainer>"
    "<Entity Def=\"Truck\" Name=\"truck\" Guid=\"7a3e0c41-0122-4b2d-8e11-3c5f9d2a0002\" PosHex=\"41200000 0 0\"/>"
    "<Entity Def=\"Truck\" Name=\"other\" Guid=\"7a3e0c41-0125-4b2d-8e11-3c5f9d2a0005\" PosHex=\"42200000 0 0\"/>"
    "<Entity Def=\"Walker\" Name=\"walker\" Guid=\"7a3e0c41-0123-4b2d-8e11-3c5f9d2a0003\" PosHex=\"40a00000 0 0\"/>"
    "<Entity Def=\"Crate\" Name=\"crate\" Guid=\"7a3e0c41-0124-4b2d-8e11-3c5f9d2a0004\" PosHex=\"0 41000000 0\"/>"
    "<Entity Def=\"Crate\" Name=\"holder\" Guid=\"7a3e0c41-0126-4b2d-8e11-3c5f9d2a0006\"/>"
    "<Entity Def=\"Crate\" Name=\"rock\" Guid=\"7a3e0c41-0127-4b2d-8e11-3c5f9d2a0007\"/>"
    "<Entity Def=\"Gem\" Name=\"gem\" Guid=\"7a3e0c41-0128-4b2d-8e11-3c5f9d2a0008\"/>"
    "</EntityContainer>";

class CameraFilterLevel : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/yard/scene.mxml", kYard);
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
    for (const char* name : {"truck", "other", "walker", "crate", "holder", "rock", "gem"}) {
      EngineEntity* e = Named(name);
      ASSERT_NE(e, nullptr) << name;
    }
    truck = Named("truck");
    walker = Named("walker");
    // As the network layer numbers what it carries (a parent before its children).
    u32 id = 100;
    for (const char* name : {"truck", "other", "walker", "crate", "holder", "gem"}) Named(name)->m_networkId = id++;
  }
  EngineEntity* truck = nullptr;
  EngineEntity* walker = nullptr;
};

TEST_F(CameraFilterLevel, TheCameraLeavesOutCarsTheOwnTreeAndWhatTheNetworkDoesNotCarry) {
  EntityWorld* world = GameLogic::MainWorld();
  EngineEntity* crate = Named("crate");
  EngineEntity* holder = Named("holder");
  EngineEntity* other = Named("other");
  ASSERT_TRUE(truck->AttachChild(crate));   // a part under the querying car
  ASSERT_TRUE(holder->AttachChild(other));  // another car hangs under the holder
  struct Case {
    const EngineEntity* self;
    const char* hit;
    u32 flags;
    bool ignored;
  } cases[] = {
      {walker, "walker", 0, true},   // itself
      {walker, "truck", 0, true},    // a car
      {walker, "crate", 0, true},    // a car's part
      {walker, "holder", 0, true},   // a car hangs under it
      {walker, "rock", 0, true},     // the network does not carry it
      {walker, "rock", CarCameraFilters::kQueryLocalEntities, false},
      {crate, "truck", 0, true},     // the querying part's own car (and a car anyway)
      {nullptr, "walker", 0, false},  // no querying entity: only the rules about the hit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hit);
    EXPECT_EQ(CarCameraFilters::IgnoreOwnVehicle(c.self, Named(c.hit), c.flags, world), c.ignored);
  }
  EXPECT_FALSE(CarCameraFilters::IgnoreOwnVehicle(walker, holder, 0, nullptr)) << "without the world's car list";
  EXPECT_FALSE(CarCameraFilters::IgnoreOwnVehicle(walker, nullptr, 0, world)) << "a body without an entity";

  // A collectable is out of the camera's way once this player's bit is set in its mask, and for a
  // querying entity without a player.
  auto* gem = static_cast<CollectableEntity*>(Named("gem"));
  for (i32 slot = 0; slot < 32; ++slot) gem->SetCollectedBy(slot, false);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(walker, 3));
  EXPECT_FALSE(CarCameraFilters::IgnoreOwnVehicle(walker, gem, 0, world));
  gem->SetCollectedBy(3, true);
  EXPECT_TRUE(CarCameraFilters::IgnoreOwnVehicle(walker, gem, 0, world));
  gem->SetCollectedBy(3, false);
  gem->SetCollectedBy(4, true);
  EXPECT_FALSE(CarCameraFilters::IgnoreOwnVehicle(walker, gem, 0, world)) << "another player's bit";
  EXPECT_TRUE(CarCameraFilters::IgnoreOwnVehicle(Named("holder"), gem, 0, world)) << "no player index";
}

TEST_F(CameraFilterLevel, TheAimLeavesOutFriendsTheOwnTreeShieldsAndBreakables) {
  RelationshipTable* table = RelationshipTable::Get();
  ASSERT_NE(table, nullptr);
  auto* self = static_cast<BaseEntity*>(truck);
  auto* rock = static_cast<BaseEntity*>(Named("rock"));
  ASSERT_TRUE(self->SetRelationshipGroup(3));
  ASSERT_TRUE(rock->SetRelationshipGroup(7));
  table->SetRelationship(3, 7, 2);
  EXPECT_FALSE(CarCameraFilters::IgnoreFriendly(self, rock)) << "an enemy is aimed at";
  table->SetRelationship(3, 7, 0);
  table->SetRelationship(7, 3, 0);
  EXPECT_TRUE(CarCameraFilters::IgnoreFriendly(self, rock));
  table->SetRelationship(3, 7, 2);
  table->SetRelationship(7, 3, 2);

  EngineEntity* crate = Named("crate");
  ASSERT_TRUE(truck->AttachChild(crate));
  EXPECT_TRUE(CarCameraFilters::IgnoreFriendly(self, crate)) << "the own tree";
  EXPECT_TRUE(CarCameraFilters::IgnoreFriendly(crate, self));
  ASSERT_TRUE(static_cast<BaseEntity*>(walker)->SetRelationshipGroup(7));  // an enemy, so only the tree rule speaks
  ASSERT_TRUE(truck->AttachChild(walker));
  EXPECT_FALSE(CarCameraFilters::IgnoreFriendly(self, walker)) << "a character in the own tree is aimed at";

  ProjectileShield shield;  // made by hand: the class record is the factory's to set
  shield.SetClass(&ProjectileShield::s_class);
  EXPECT_TRUE(CarCameraFilters::IgnoreFriendly(self, &shield));
  Breakable glass;
  glass.SetClass(&Breakable::s_class);
  EXPECT_TRUE(CarCameraFilters::IgnoreFriendly(self, &glass));
  Weapon_AimIgnoreBreakable.SetInt(0);
  EXPECT_FALSE(CarCameraFilters::IgnoreFriendly(self, &glass));
  Weapon_AimIgnoreBreakable.ResetToDefault();

  auto* gem = static_cast<CollectableEntity*>(Named("gem"));
  for (i32 slot = 0; slot < 32; ++slot) gem->SetCollectedBy(slot, false);
  EXPECT_TRUE(CarCameraFilters::IgnoreFriendly(self, gem)) << "no player index";
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(truck, 5));
  EXPECT_FALSE(CarCameraFilters::IgnoreFriendly(self, gem));
  gem->SetCollectedBy(5, true);
  EXPECT_TRUE(CarCameraFilters::IgnoreFriendly(self, gem));
}

TEST_F(CameraFilterLevel, ClipsMarkedForTheCameraAndTriggerObjects) {
  Clip clip;
  AreaClipVolume area;
  clip.SetClass(&Clip::s_class);
  area.SetClass(&AreaClipVolume::s_class);
  EXPECT_FALSE(CarCameraFilters::PerClassFlag(&clip));
  clip.m_isIgnoredByCamera = true;
  area.m_isIgnoredByCamera = true;
  EXPECT_TRUE(CarCameraFilters::PerClassFlag(&clip));
  EXPECT_TRUE(CarCameraFilters::PerClassFlag(&area));
  EXPECT_FALSE(CarCameraFilters::PerClassFlag(Named("crate")));
  EXPECT_FALSE(CarCameraFilters::PerClassFlag(nullptr));

  RigidObject object;
  TriggerFlagFilter triggers;
  EXPECT_FALSE(triggers.Ignore(&object));
  object.flags = CarCameraFilters::kTriggerObjectFlag;
  EXPECT_TRUE(triggers.Ignore(&object));
  object.flags = ~CarCameraFilters::kTriggerObjectFlag;
  EXPECT_FALSE(triggers.Ignore(&object));
}
}  // namespace
}  // namespace Game_App_CarCameraFilters_test
