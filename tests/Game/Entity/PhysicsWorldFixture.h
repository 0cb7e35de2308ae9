// A real physics world of static bodies made by the test, each owned by an entity of one entity world.
#pragma once
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Game/Entity/BaseEntity.h"

// The core and the physics module started for a test, every pair of groups colliding, and a world
// made that reports its contacts to `listener` (may be null).
inline PhysicsWorld* StartTestPhysics(PhysicsStepListener* listener) {
  CoreStartup();
  CVarRegistry::Init();
  Physics::Init();
  Physics::GroupMasks().Fill([](u32, u32, void*) { return true; }, nullptr);
  return Physics::CreateWorld(PhysicsWorldDesc{}, listener);
}

// A static floor box whose top is y = 0, `halfExtent` wide each way (group 0, layer 1).
inline RigidObject* MakeTestFloor(PhysicsWorld* physics, f32 halfExtent) {
  btBoxShape* floor = new btBoxShape(btVector3(halfExtent, 1, halfExtent));
  Physics::SetShapeMaterial(floor, Physics::DefaultMaterial());
  return Physics::CreateRigidObject(physics, Pose{Vec3(0, -1, 0), Quat::Identity()}, Vec3::One(), Pose{}, floor, 0, 1,
                                    0.0f, 0.0f, 0.0f);
}

class PhysicsWorldFixture : public testing::Test {
 protected:
  void SetUp() override {
    physics = StartTestPhysics(nullptr);
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("query_def"));
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    world.Shutdown();
    EntitySystem::Shutdown();
    for (RigidObject* o : bodies) o->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
  }
  EngineEntity* Entity(const char* name, const Vec3& at = Vec3(0, 0, 0)) {
    Transform t = Transform::Identity();
    t.position = at;
    return world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), NameTable::Intern(StringView(name)), 3,
                                          nullptr, t, 0, nullptr, false);
  }
  static ShapeDesc Box(const Vec3& half, const Vec3& offset = Vec3(0, 0, 0)) {
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = half;
    d.m_position = offset;
    d.m_material = Physics::DefaultMaterial();
    return d;
  }
  // A body of the shapes at `at` (static for mass 0), owned by `owner`; destroyed by the fixture.
  RigidObject* Body(EngineEntity* owner, const Vec3& at, const ShapeDesc* shapes, u32 count, f32 mass = 0.0f) {
    RigidObject* o = Physics::CreateRigidObjectFromDescs(physics, Pose{at, Quat::Identity()}, Vec3::One(), shapes,
                                                         count, 0, 1, mass, 0.0f, 0.0f);
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    o->owner = owner;
    bodies.push_back(o);
    return o;
  }
  EngineEntity* BoxEntity(const char* name, const Vec3& at, f32 half) {
    EngineEntity* e = Entity(name, at);
    const ShapeDesc d = Box(Vec3(half, half, half));
    Body(e, at, &d, 1);
    return e;
  }
  PhysicsWorld* physics = nullptr;
  EntityDef def;
  EntityWorld world;
  std::vector<RigidObject*> bodies;
};
