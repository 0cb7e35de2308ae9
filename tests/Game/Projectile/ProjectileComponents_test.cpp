/*
 * Checks the small records that projectiles attach to entities: item tag masks, delayed stops and
 * glow values, along with the class tests for weapon, turret and quadrocopter. Records are added
 * to an entity and later looked up through it. A tag mask is read from the definition when the
 * record is made, while a delayed stop does its work when its store is updated. The tests share a
 * world fixture with a second definition for effect entities, since only an effect can be stopped.
 */
#include "Game/Projectile/ProjectileComponents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Game/Entity/EntityWorldFixture.h"
#include "Game/Projectile/Services/ItemTagDef.h"

namespace Game_Projectile_ProjectileComponents_test {
namespace {

class ProjectileComponentsTest : public EntityWorldFixture {
 protected:
  void SetUp() override {
    RegisterProjectileComponentTypes();
    EntityWorldFixture::SetUp();
    Rtti::RegisterClass(&EffectEntity::s_class);
    effectDef.classRecord = &EffectEntity::s_class;
    effectDef.nameId = NameTable::Intern(StringView("projectile_components_effect"));
  }
  // The tag reader is shared by all tests, so it is reset to keep one test's hook from answering
  // in the next.
  void TearDown() override {
    ItemTagDef::Reader() = ItemTagDef();
    EntityWorldFixture::TearDown();
  }
  EngineEntity* Effect(const char* name) {
    return world.Container().CreateEntity(&effectDef, EffectEntity::s_class, Guid(), NameTable::Intern(StringView(name)),
                                          3, nullptr, Transform::Identity(), 0, nullptr, false);
  }
  EntityDef effectDef;
};

TEST_F(ProjectileComponentsTest, ItemTagsComeFromTheDefinitionAndEveryRecordStaysFound) {
  EngineEntity* first = Create("untagged");
  ItemTagComponent* none = ItemTagComponent::Add(first);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->mask, 0u) << "no tag reader, no tags";
  EXPECT_EQ(ItemTagComponent::Add(first), none) << "a second add finds the record";

  // From here on the definition has a table (an empty one: the reader answers for every table).
  static const ScriptTable s_table;
  def.scriptTable = &s_table;
  // Answers only for "item_tags", so reading another key would give 0. The mask has bits 63, 2 and
  // 0 set, so cutting it to 32 bits would show.
  ItemTagDef::Reader().maskOf = [](const ScriptTable&, const char* key) -> u64 {
    return StringView(key) == StringView("item_tags") ? 0x8000000000000005ull : 0;
  };
  std::vector<EngineEntity*> entities;
  for (int i = 0; i < 1025; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "tagged_%d", i);
    entities.push_back(Create(name));
    ItemTagComponent::Add(entities.back());
  }
  // The lookups wait until all records are added, so one lost or mixed up while the storage grew
  // would be noticed.
  for (EngineEntity* e : entities) {
    const ItemTagComponent* c = ItemTagComponent::Get(e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->entity, e);
    EXPECT_EQ(c->mask, 0x8000000000000005ull);
  }
  EXPECT_EQ(ItemTagComponent::Get(first)->mask, 0u) << "a record keeps the mask it was made with";
  EXPECT_EQ(ItemTagComponent::Get(nullptr), nullptr);
}

TEST_F(ProjectileComponentsTest, ADelayedStopCountsDownAndStopsTheEffectOnce) {
  EngineEntity* fx = Effect("trail");
  EngineEntity* plain = Create("not_an_effect");
  DelayedStopAndKillComponent* c = DelayedStopAndKillComponent::Add(fx);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->duration, 0.0f);
  EXPECT_FALSE(c->done);
  // A new record has a duration of 0, so the caller sets both the duration and the time remaining.
  c->duration = c->remaining = 2.0f;
  DelayedStopAndKillComponent* p = DelayedStopAndKillComponent::Add(plain);
  p->duration = p->remaining = 0.5f;
  auto* store = DelayedStopAndKillComponentType::StorageOf(fx);
  ASSERT_NE(store, nullptr);
  // The effect goes from 2 s to 1 s. The plain entity's 0.5 s run out in this same step, yet its
  // record is never marked done.
  store->Update(1.0f);
  c = DelayedStopAndKillComponentType::Get(fx);
  EXPECT_EQ(c->remaining, 1.0f);
  EXPECT_FALSE(c->done);
  EXPECT_FALSE(fx->IsRemoved());
  store->Update(1.0f);
  EXPECT_TRUE(fx->IsRemoved()) << "stopped in the frame the time ran out; without particles it goes at once";
  // The record may be gone along with its removed owner, so it is checked only if still found.
  if ((c = DelayedStopAndKillComponentType::Get(fx))) {
    EXPECT_TRUE(c->done);
  }
  p = DelayedStopAndKillComponentType::Get(plain);
  ASSERT_NE(p, nullptr) << "an owner that is no effect keeps its record";
  EXPECT_FALSE(p->done);
  EXPECT_FALSE(plain->IsRemoved());
  DelayedStopAndKillComponentType::Remove(Create("never_added"));  // nothing to remove
  EXPECT_EQ(store->Count(), 2u);
}

TEST_F(ProjectileComponentsTest, ClassTestsAnswerTheEntityOrNull) {
  EngineEntity* e = Create("plain");
  EXPECT_EQ(EntityIsWeapon(nullptr), nullptr);
  EXPECT_EQ(EntityIsWeapon(e), nullptr);
  EXPECT_EQ(EntityIsTurret(e), nullptr);
  EXPECT_EQ(EntityIsQuadrocopter(e), nullptr);
  EXPECT_NE(GlowAnimComponent::Add(e), nullptr);
  EXPECT_EQ(GlowAnimComponentType::Get(e)->value, 0.0f);
}

}  // namespace
}  // namespace Game_Projectile_ProjectileComponents_test
