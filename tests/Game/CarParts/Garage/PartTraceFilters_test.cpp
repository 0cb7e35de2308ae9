// The car parts' trace filters: the editor's filter of one design's parts (owner, empty list, the two
// cabins, a list that outgrows its inline room) and the cutting blade's rules in their order, on cars,
// parts, friends, shields, breakables and collectables of a running game logic.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelTestSupport.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/CarParts/Garage/PartTraceFilters.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Collectable.h"

namespace Game_CarParts_Garage_PartTraceFilters_test {
namespace parttracefilters_test {

EditorPartRecord Record(EntityHandle h) {
  EditorPartRecord r;
  r.handle = h;
  return r;
}

class BladeWorld : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua",
        "Def = { Floor = { class = \"Clip\" }, BladeCar = { class = \"Car\" }, BladePart = { class = \"CarPart\" },"
        " Dome = { class = \"ProjectileShield\", radius = 2 }, Crate = { class = \"Breakable\" },"
        " Coin = { class = \"CollectableEntity\" } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }
  EngineEntity* Make(const char* def) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(def));
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        d, *d->classRecord, Guid{}, 0, 3, nullptr, Transform::Identity(),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    EXPECT_NE(e, nullptr) << def;
    return e;
  }
  // A car of the group with two parts, the second one (the saw) carrying a child.
  struct Rig {
    Car* car;
    EngineEntity* hull;
    EngineEntity* saw;
    EngineEntity* tooth;
  };
  Rig MakeRig(i32 group) {
    Rig r{static_cast<Car*>(Make("BladeCar")), Make("BladePart"), Make("BladePart"), Make("BladePart")};
    EXPECT_TRUE(r.car->AttachChild(r.hull));
    EXPECT_TRUE(r.car->AttachChild(r.saw));
    EXPECT_TRUE(r.saw->AttachChild(r.tooth));
    for (EngineEntity* e : {static_cast<EngineEntity*>(r.car), r.hull, r.saw, r.tooth}) {
      static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
      e->m_setupFlags |= kEntityDamageable;
    }
    return r;
  }
};

TEST_F(BladeWorld, EditorFilterPassesOnlyTheDesignsPartsButNeverTheOwner) {
  Rig mine = MakeRig(1), other = MakeRig(2);
  EditorPartRecords records;
  records.cabin = Record(mine.car->Handle());
  records.secondCabin = Record(EditorPartRecord::kNoHandle);
  for (EngineEntity* e : {mine.hull, mine.saw}) records.parts.PushBack(Record(e->Handle()));
  EditorPartsTraceFilter filter(records);
  EXPECT_EQ(filter.Allowed().Size(), 4u);
  filter.owner = mine.saw;
  EXPECT_TRUE(filter.ShouldSkip(nullptr, other.hull, 0));   // another car's part
  EXPECT_FALSE(filter.ShouldSkip(nullptr, mine.hull, 0));   // the design's own
  EXPECT_FALSE(filter.ShouldSkip(nullptr, mine.car, 0));    // the cabin record
  EXPECT_TRUE(filter.ShouldSkip(nullptr, mine.saw, 0));     // the owner, although listed
  EXPECT_FALSE(filter.ShouldSkip(mine.hull, nullptr, 0));   // no hit entity counts

  // No part records: the two cabins only; 200 parts: all 202 handles, on the heap.
  EditorPartRecords bare;
  bare.cabin = Record(other.car->Handle());
  bare.secondCabin = Record(other.hull->Handle());
  EditorPartsTraceFilter two(bare);
  EXPECT_EQ(two.Allowed().Size(), 2u);
  EXPECT_FALSE(two.ShouldSkip(nullptr, other.hull, 0));
  EXPECT_TRUE(two.ShouldSkip(nullptr, other.saw, 0));
  for (u32 i = 0; i < 200; ++i) bare.parts.PushBack(Record(1000 + i));
  bare.parts.Back().handle = other.saw->Handle();
  EditorPartsTraceFilter many(bare);
  EXPECT_EQ(many.Allowed().Size(), 202u);
  EXPECT_TRUE(many.Allowed().OnHeap());
  EXPECT_FALSE(many.ShouldSkip(nullptr, other.saw, 0));
  EXPECT_FALSE(two.Allowed().OnHeap());
}

TEST_F(BladeWorld, CuttingBladeRulesInOrder) {
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  relations->SetRelationship(1, 2, 2);
  relations->SetRelationship(1, 3, 0);
  Rig mine = MakeRig(1), enemy = MakeRig(2), friendCar = MakeRig(3);
  CuttingBladeTraceFilter blade(mine.saw);

  // The level (no entity at all), its own car and what hangs below the saw are skipped.
  EXPECT_TRUE(blade.ShouldSkip(nullptr, nullptr, 0));
  EXPECT_TRUE(blade.ShouldSkip(nullptr, mine.car, 0));
  EXPECT_FALSE(blade.ShouldSkip(nullptr, mine.hull, 0));  // a sibling part is neither above nor below
  EXPECT_TRUE(blade.ShouldSkip(nullptr, mine.tooth, 0));
  EXPECT_TRUE(blade.ShouldSkip(nullptr, mine.saw, 0));
  EXPECT_FALSE(blade.ShouldSkip(nullptr, enemy.hull, 0));

  // Undamageable: a part of a damageable car counts, of an undamageable car not; anything else not.
  enemy.hull->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  EXPECT_FALSE(blade.ShouldSkip(nullptr, enemy.hull, 0));
  enemy.car->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  EXPECT_TRUE(blade.ShouldSkip(nullptr, enemy.hull, 0));
  EXPECT_TRUE(blade.ShouldSkip(nullptr, enemy.car, 0));
  // Without a hit entity the body entity is tested without the dead and damageable rules.
  EXPECT_FALSE(blade.ShouldSkip(enemy.car, nullptr, 0));
  enemy.saw->m_stateFlags |= ENTITY_DEAD;
  EXPECT_TRUE(blade.ShouldSkip(nullptr, enemy.saw, 0));
  EXPECT_FALSE(blade.ShouldSkip(enemy.saw, nullptr, 0));

  // Friends are skipped unless they carry the friendly-fire mark.
  EXPECT_TRUE(blade.ShouldSkip(nullptr, friendCar.hull, 0));
  friendCar.hull->m_setupFlags |= kEntityFriendlyFireResist;
  EXPECT_FALSE(blade.ShouldSkip(nullptr, friendCar.hull, 0));

  // Shields and breakables never count.
  EngineEntity* dome = Make("Dome");
  EngineEntity* crate = Make("Crate");
  ASSERT_TRUE(dome && crate);
  dome->m_setupFlags |= kEntityDamageable;
  crate->m_setupFlags |= kEntityDamageable;
  EXPECT_TRUE(blade.ShouldSkip(nullptr, dome, 0));
  EXPECT_TRUE(blade.ShouldSkip(nullptr, crate, 0));

  // A collectable: skipped for a saw of no player and for a player who has it already.
  auto* coin = static_cast<CollectableEntity*>(Make("Coin"));
  ASSERT_NE(coin, nullptr);
  coin->m_setupFlags |= kEntityDamageable;
  for (u32 s = 0; s < 32; ++s) coin->SetCollectedBy(static_cast<i32>(s), false);
  EXPECT_TRUE(blade.ShouldSkip(nullptr, coin, 0));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(mine.car, 4));
  EXPECT_FALSE(blade.ShouldSkip(nullptr, coin, 0));
  coin->SetCollectedBy(4, true);
  EXPECT_TRUE(blade.ShouldSkip(nullptr, coin, 0));

  // Removed entities are gone for the blade.
  enemy.tooth->m_stateFlags |= ENTITY_REMOVED;
  EXPECT_TRUE(blade.ShouldSkip(enemy.tooth, nullptr, 0));
  enemy.tooth->m_stateFlags &= static_cast<u8>(~ENTITY_REMOVED);
}

}  // namespace parttracefilters_test
}  // namespace Game_CarParts_Garage_PartTraceFilters_test
