// Test helper: the physics scene (a real world without gravity whose bodies the game entities make)
// with the entity core's components, a `vec(x, y, z)` constructor for definition tables, neutral
// gameplay hooks and the game clock at 100 s.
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
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "PhysicsSceneFixture.h"

namespace hazardtest {

// Lua calls this with the numbers on its stack; a missing or non-numeric argument becomes 0
// through lua_tonumber. The returned 1 is the count of results left on the stack.
inline int MakeVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L, Vec3(static_cast<f32>(lua_tonumber(L, 1)), static_cast<f32>(lua_tonumber(L, 2)),
                                      static_cast<f32>(lua_tonumber(L, 3))));
  return 1;
}

class HazardFixture : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class});
    lua_register(ScriptSystem::GetState(), "vec", &MakeVec3);
    RegisterEntityCoreComponentTypes();
    OpenWorld();
    // The hooks are shared state, so they are reset here and again in TearDown to keep one test's
    // hooks out of the next.
    Gameplay() = GameplayHooks{};
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    // A test may already have destroyed an entity, leaving its pointer stale. The handle lookup
    // must therefore match before the pointer is followed. This relies on made and handles being
    // filled in step.
    for (size_t i = 0; i < made.size(); ++i)
      if (EntityIdTable::Get(handles[i]) == made[i] && !made[i]->IsRemoved()) made[i]->Remove();
    made.clear();
    SweepPendingDeletes();
    tables.clear();  // before the script system goes
    Gameplay() = GameplayHooks{};
    g_FrameTimer.gameTime = 0.0;
    PhysicsSceneFixture::TearDown();
  }

  // A definition of the class with a table from Lua constructor text.
  EntityDef& Definition(const ClassDescriptor& cls, const char* name, const char* table = "{ }") {
    const std::string chunk = std::string("HazardDef = ") + table;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("fixture"), true)) << table;
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "HazardDef");
    // The definition keeps a raw pointer to this table. Holding each table through its own
    // unique_ptr keeps that address fixed when the vector grows.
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
    // Only the first byte varies, so guids start to repeat after 256 spawns.
    guid.bytes[0] = ++seed;
    EngineEntity* e = world.Container().CreateEntity(&def, *def.classRecord, guid, NameTable::Intern(StringView(name)),
                                                     3, node, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr) << name;
    // EXPECT_NE records a failure but does not stop the test, so null can get here; it is returned
    // but not recorded.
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
    // The cast holds because the definition names BaseEntity's own class record.
    return static_cast<BaseEntity*>(Spawn(d, name, at));
  }
  // The entity must have a rigid object with a main body; nothing here checks for null.
  static Vec3 Velocity(EngineEntity* e) {
    const btVector3 v = e->GetRigidObject()->mainBody->body->getLinearVelocity();
    return Vec3(v.x(), v.y(), v.z());
  }

  // A deque, because emplace_back leaves references to existing elements valid: callers keep the
  // EntityDef& from Definition while more are added.
  std::deque<EntityDef> defs;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  std::vector<EngineEntity*> made;
  std::vector<EntityHandle> handles;
};

}  // namespace hazardtest
