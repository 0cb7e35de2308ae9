// Test helper: level content entities over a real physics world (every group colliding), a body
// maker, the core component kinds, the script system for definition tables and a relationship table
// in which groups 1 and 2 are enemies and 1 and 3 friends. The game clock starts at 100 s.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "GameEntityFixtures.h"

extern "C" {
#include <lua.h>
}

namespace contenttest {

class ContentFixture : public testing::Test {
 protected:
  void SetUp() override {
    physics = StartTestPhysics(nullptr);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    ASSERT_TRUE(ScriptSystem::Create());
    gameentitytest::RegisterVec3Constructor();  // V(x, y, z) in definition text
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 3, static_cast<u8>(Game::ERelationshipKind::Friend));
    RelationshipTable::Install(&relations);
    Gameplay() = GameplayHooks{};
    g_FrameTimer.gameTime = 100.0;
  }
  // Classes registered after the base; the world is made afterwards.
  void StartWorld() { world.Init(nullptr, nullptr); }
  void TearDown() override {
    Gameplay() = GameplayHooks{};
    RelationshipTable::Install(nullptr);
    world.Shutdown();
    tables.clear();
    ScriptSystem::Shutdown();
    EntitySystem::Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  EntityDef* Def(const ClassDescriptor& cls, const char* name, const char* fields = nullptr) {
    EntityDef& d = defs.emplace_back();
    d.classRecord = &cls;
    d.nameId = NameTable::Intern(StringView(name));
    if (fields) {
      const std::string chunk = std::string("ContentDef = { ") + fields + " }";
      EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("def"), true)) << fields;
      lua_State* L = ScriptSystem::GetState();
      lua_getglobal(L, "ContentDef");
      tables.push_back(std::make_unique<ScriptTable>(ScriptTable::FromStack(L)));
      lua_pop(L, 1);
      d.scriptTable = tables.back().get();
    }
    return &d;
  }
  EngineEntity* Make(const EntityDef& def, const char* name, const Vec3& at) {
    return gameentitytest::MakeEntityAt(world, def, *def.classRecord, name, at, seed);
  }
  // A damageable entity of the relationship group with `health` points.
  BaseEntity* Victim(const char* name, i32 group, f32 health = 100.0f, const Vec3& at = Vec3()) {
    if (!victimDef) victimDef = Def(BaseEntity::s_class, "victim_def");
    auto* e = static_cast<BaseEntity*>(Make(*victimDef, name, at));
    e->SetRelationshipGroup(group);
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.health = health;
    h->resists.maxHealth = health;
    return e;
  }
  static f32 HealthOf(EngineEntity* e) { return HealthComponentType::Get(e)->Health(); }

  PhysicsWorld* physics = nullptr;
  WorldBodyMaker* maker = nullptr;
  EntityWorld world;
  RelationshipTable relations;
  std::deque<EntityDef> defs;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  EntityDef* victimDef = nullptr;
  u8 seed = 0;
};

}  // namespace contenttest
