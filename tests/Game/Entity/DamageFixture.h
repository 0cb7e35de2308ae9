// A world with the entity core's component types, a relationship table and neutral gameplay hooks,
// for the damage road and its bookkeeping. Game time starts at 100 s; entities are BaseEntity objects
// with health, or auras.
#pragma once
#include <gtest/gtest.h>

#include <deque>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

// Puts the process-wide state that damage code reads into a known condition before a test, and
// takes much of it back afterwards. Entities are created in the one world from two shared
// definitions, one for fighters and one for auras, which SetUp fills in. A test makes fighters,
// adds auras to the holder component of their target itself, and then reads the results from the
// health component. The world and the relationship table are members, so the globals that refer to
// them must be released in TearDown, before the fixture is destroyed.
class DamageFixture : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&AuraEntity::s_class);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    RelationshipTable::Install(&relations);
    // The hooks live in one global object, so a default-constructed set drops whatever an earlier
    // test assigned.
    Gameplay() = GameplayHooks{};
    WeaponShotTracker::Clear();
    HealthVariables::friendlyFireResist.ResetToDefault();
    HealthVariables::fortifierMaxResist.ResetToDefault();
    HealthVariables::debugDamage.ResetToDefault();
    g_FrameTimer.gameTime = 100.0;
    baseDef.classRecord = &BaseEntity::s_class;
    baseDef.nameId = NameTable::Intern(StringView("fighter"));
    auraDefRecord.classRecord = &AuraEntity::s_class;
    auraDefRecord.nameId = NameTable::Intern(StringView("aura"));
  }
  void TearDown() override {
    Gameplay() = GameplayHooks{};
    WeaponShotTracker::Clear();
    RelationshipTable::Install(nullptr);
    world.Shutdown();
    EntitySystem::Shutdown();
    g_FrameTimer.gameTime = 0.0;
  }

  // A damageable BaseEntity of the group with the given health.
  BaseEntity* Fighter(const char* name, i32 group = 1, f32 health = 100.0f) {
    BaseEntity* e = static_cast<BaseEntity*>(
        world.Container().CreateEntity(&baseDef, BaseEntity::s_class, Guid(), NameTable::Intern(StringView(name)), 3,
                                       nullptr, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(e, nullptr);
    e->SetRelationshipGroup(group);
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    // Current and maximum health get the same value, so a fighter starts at full health whatever
    // number is passed.
    h->resists.health = h->resists.maxHealth = health;
    return e;
  }
  HealthComponent* Health(EngineEntity* e) { return HealthComponentType::Get(e); }

  // An aura of a spell on `target` (not yet added to its holder).
  AuraEntity* Aura(u32 kind, f32 value, u32 stacks = 1, u32 spell = 1, bool exclusive = false) {
    // The aura keeps a pointer to this element. A deque's emplace_back leaves earlier elements
    // where they are, so auras made before stay valid; a vector could move them.
    AuraDef& def = auraDefs.emplace_back();
    def.kind = kind;
    def.exclusive = exclusive;
    AuraEntity* a = static_cast<AuraEntity*>(world.Container().CreateEntity(
        &auraDefRecord, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(a, nullptr);
    a->m_auraDef = &def;
    a->m_value = value;
    a->m_stacks = stacks;
    a->m_spellId = spell;
    return a;
  }
  // Adds the component on first use, whereas Health only looks one up.
  AuraHolderComponent* Holder(EngineEntity* e) { return AuraHolderComponentType::GetOrAdd(e); }

  EntityWorld world;
  RelationshipTable relations;
  EntityDef baseDef, auraDefRecord;
  std::deque<AuraDef> auraDefs;
};
