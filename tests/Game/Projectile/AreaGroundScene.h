// A projectile entity world over a real physics world of static boxes (ground group 1, which the
// areas' ground rays look for), with the areas' ground-effect slots recording what they are asked.
#pragma once
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "Core/Math/Quat.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/ProjectileFixture.h"

// The service lambdas capture nothing, so they reach the vectors through the static pointers that
// SetUp aims at the running fixture. Only one fixture can record at a time.
class AreaGroundScene : public ProjectileEntityFixture {
 protected:
  // One call of addWorkSpot. The members follow the order of the braces in SetUp's push_back, so
  // reorder both together. The area is not owned and is good only while its entity lives.
  struct Spot {
    EngineEntity* area;
    Vec3 position, normal;
    f32 radius;
    i32 kind;
    bool variant;
    f32 size;
  };
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    Physics::Init();
    Physics::GroupMasks().Fill([](u32, u32, void*) { return true; }, nullptr);
    physics = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    // The link goes both ways: the queries know the world, and the world's user pointer leads back
    // to them. TearDown cuts the second half before the world goes.
    queries.physicsWorld = physics;
    physics->SetUserPointer(&queries);
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    // Copied whole before two slots are replaced, so TearDown can restore them all.
    kept = GetDamagingAreaServices();
    s_spots = &spots;
    s_removed = &removed;
    GetDamagingAreaServices().addWorkSpot = [](EngineEntity& area, const Vec3& p, const Vec3& n, f32 r, i32 kind,
                                               bool variant, f32 size) {
      s_spots->push_back({&area, p, n, r, kind, variant, size});
      // The size is taken after the push, so the first spot gets id 101 and an id belongs to
      // spots[id - 101].
      return 100u + static_cast<u32>(s_spots->size());
    };
    GetDamagingAreaServices().removeWorkSpot = [](u32 id) { s_removed->push_back(id); };
  }
  // The slots are restored first, so removals during the world's shutdown are not recorded. The
  // entities go while the physics world still exists, and the boxes before it is destroyed.
  void TearDown() override {
    GetDamagingAreaServices() = kept;
    world.Shutdown();
    world.Init(nullptr, nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    physics->SetUserPointer(nullptr);
    for (RigidObject* o : bodies) o->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
    ScriptEntityFixture::TearDown();
  }

 public:
  // A static box of half extents `half` centred at `at`.
  void Box(const Vec3& at, const Vec3& half) {
    // Bullet takes half extents too: centre (-10, -1, 0) with half (15, 1, 30) spans x from -25 to
    // 5 and has its top at y 0.
    btBoxShape* shape = new btBoxShape(btVector3(half.x, half.y, half.z));
    Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
    bodies.push_back(Physics::CreateRigidObject(physics, Pose{at, Quat::Identity()}, Vec3::One(), Pose{}, shape, 1, 1,
                                                0.0f, 0.0f, 0.0f));
  }

 protected:
  EngineEntity* Make(const char* def, const ClassDescriptor& cls, const Vec3& at = Vec3(0, 0, 0)) {
    Transform t = Transform::Identity();
    t.position = at;
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), cls, Guid(), 0, 3, nullptr, t,
                                          0, nullptr, false);
  }

 public:
  PhysicsWorld* physics = nullptr;
  PhysicsQueryWorld queries;
  std::unique_ptr<WorldBodyMaker> maker;
  std::vector<RigidObject*> bodies;
  DamagingAreaServices kept;
  std::vector<Spot> spots;
  std::vector<u32> removed;
  static inline std::vector<Spot>* s_spots = nullptr;
  static inline std::vector<u32>* s_removed = nullptr;
};
