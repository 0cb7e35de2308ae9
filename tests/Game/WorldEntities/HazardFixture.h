// Test helper: an entity world with the entity core's components over a real physics world whose
// bodies the game entities make, a script system with a `vec(x, y, z)` constructor for definition
// tables, neutral gameplay hooks and the game clock at 100 s.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldBodyMaker.h"

namespace hazardtest {

inline int MakeVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L, Vec3(static_cast<f32>(lua_tonumber(L, 1)), static_cast<f32>(lua_tonumber(L, 2)),
                                      static_cast<f32>(lua_tonumber(L, 3))));
  return 1;
}

class HazardFixture : public physics_test::PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    physics = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 9.8f, 0.8f});
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    ClassRegistry::Reset();
    EntitySystem::Init();
    ASSERT_TRUE(ScriptSystem::Create());
    lua_register(ScriptSystem::GetState(), "vec", &MakeVec3);
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    Gameplay() = GameplayHooks{};
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    for (size_t i = 0; i < made.size(); ++i)
      if (EntityIdTable::Get(handles[i]) == made[i] && !made[i]->IsRemoved()) made[i]->Remove();
    made.clear();
    world.Shutdown();
    tables.clear();
    EntitySystem::Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    ScriptSystem::Shutdown();
    Gameplay() = GameplayHooks{};
    g_FrameTimer.gameTime = 0.0;
    PhysicsFixture::TearDown();
  }

  // A definition of the class with a table from Lua constructor text.
  EntityDef& Definition(const ClassDescriptor& cls, const char* name, const char* table = "{ }") {
    const std::string chunk = std::string("HazardDef = ") + table;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("fixture"), true)) << table;
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "HazardDef");
    tables.push_back(std::make_unique<ScriptTable>(ScriptTable::FromStack(L)));
    lua_pop(L, 1);
    EntityDef& d = defs.emplace_back();
    d.classRecord = &cls;
    d.nameId = NameTable::Intern(StringView(name));
    d.scriptTable = tables.back().get();
    return d;
  }
  EngineEntity* Spawn(const EntityDef& def, const char* name, const Vec3& at = Vec3(), const XmlNode* node = nullptr) {
    Transform t = Transform::Identity();
    t.position = at;
    Guid guid;
    guid.bytes[0] = ++seed;
    EngineEntity* e = world.Container().CreateEntity(&def, *def.classRecord, guid, NameTable::Intern(StringView(name)),
                                                     3, node, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr) << name;
    if (e) {
      made.push_back(e);
      handles.push_back(e->Handle());
    }
    return e;
  }
  // A BaseEntity with a moving unit box of that mass.
  BaseEntity* Box(const char* name, const Vec3& at, f32 mass = 10.0f) {
    EntityDef& d = defs.emplace_back();
    d.classRecord = &BaseEntity::s_class;
    d.nameId = NameTable::Intern(StringView("box_def"));
    d.solidType = 2;
    d.physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    d.mass = mass;
    return static_cast<BaseEntity*>(Spawn(d, name, at));
  }
  static Vec3 Velocity(EngineEntity* e) {
    const btVector3 v = e->GetRigidObject()->mainBody->body->getLinearVelocity();
    return Vec3(v.x(), v.y(), v.z());
  }

  PhysicsWorld* physics = nullptr;
  std::unique_ptr<WorldBodyMaker> maker;
  EntityWorld world;
  std::deque<EntityDef> defs;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  std::vector<EngineEntity*> made;
  std::vector<EntityHandle> handles;
  u8 seed = 0;
};

}  // namespace hazardtest
