// The hit shapes a part brings to its car: its collision model's boxes and spheres, and its hitbox table.
#include <btBulletDynamicsCommon.h>
#include <lua.hpp>

#include <utility>
#include <vector>

#include "CarTestSupport.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Game/Car/MultiPartComponent.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Engine/Physics/BulletHooks.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/CollisionComponents.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/HighExplosiveBlast.h"

namespace Game_Car_CarHitShapes_test {
namespace carhitshapes_test {

using car_test::CarFixture;

class CarHitShapes : public CarFixture {
 protected:
  // Vectors reach definitions as script values; the hitbox table of "Plated" gets its extents here.
  static void SetVec(const ScriptTable& t, const char* key, const Vec3& v) {
    lua_State* L = ScriptSystem::GetState();
    t.Push(L);
    ScriptValueAccess::PushVec3(L, v);
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
  }
  // The "Plated" part's hitboxes get 0.3 half extents, the last one none (it stays out).
  void SizePlatedHitboxes() {
    ScriptTable boxes;
    ASSERT_TRUE(DefTable("Plated").GetTable("hitboxes", boxes));
    for (i32 i = 0; i < 5; ++i) {
      ScriptTable box;
      ASSERT_TRUE(boxes.GetTableAt(i, box));
      SetVec(box, "half_extent", i == 4 ? Vec3() : Vec3(0.3f, 0.3f, 0.3f));
    }
  }
};

TEST_F(CarHitShapes, HitboxesByGroupSizeAndFlags) {
  StartYard();
  ScriptTable boxes;
  ASSERT_TRUE(DefTable("Plated").GetTable("hitboxes", boxes));
  const Vec3 halves[5] = {Vec3(0.5f, 0.5f, 0.5f), Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(0.2f, 0.2f, 0.2f), Vec3()};
  for (i32 i = 0; i < 5; ++i) {
    ScriptTable box;
    ASSERT_TRUE(boxes.GetTableAt(i, box));
    SetVec(box, "half_extent", halves[i]);
    SetVec(box, "position", Vec3(0, static_cast<f32>(i), 0));
  }
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  Transform at = At(Vec3(2, 0.3f, 0));
  at.scale = Vec3(2, 2, 2);
  EngineEntity* part = Make("Plated", at, nullptr);
  ASSERT_TRUE(car->AddPart(part));
  Vector<CarHitShape> list;
  // "ram" boxes and the box of zero size are left out; the flags: weak point 1, high resist 2.
  ASSERT_EQ(car->AddPartHitboxes(*part, 3, list), 3u);
  EXPECT_EQ(list[0].flags, 1u);
  EXPECT_EQ(list[1].flags, 2u);
  EXPECT_EQ(list[2].flags, 3u);
  EXPECT_EQ(list[0].material, 3);
  // Placed by the part: position scaled and moved into car coordinates, the box scaled.
  EXPECT_NEAR(list[1].position.x, 2.0f, 1e-5f);
  EXPECT_NEAR(list[1].position.y, 2.0f, 1e-5f);
  EXPECT_NEAR(list[1].halfExtents.x, 2.0f, 1e-5f);
  // A part without hitboxes brings none.
  EXPECT_EQ(car->AddPartHitboxes(*car, 3, list), 0u);
}

TEST_F(CarHitShapes, ModelShapesSkipBonesOtherUsesAndDisabledOnesOfSubParts) {
  StartYard();
  test::CollisionChunkWriter w;
  auto shape = [&](u32 type, const char* bone, u32 usage, u32 flags) {
    test::ChunkShape s;
    s.m_type = type;
    s.m_bone = bone;
    s.m_usage = usage;
    s.m_filterMask = flags;
    s.m_params[0] = s.m_params[1] = s.m_params[2] = 0.5f;
    w.AddShape(s);
  };
  shape(kCollisionBox, "", 0, 0);         // taken
  shape(kCollisionBox, "", 0, 0x4);       // left out of a sub-part marked in the mask (mode 3)
  shape(kCollisionSphere, "", 1, 0x2);    // high resist
  shape(kCollisionBox, "turret", 0, 0);   // on a bone: the part's own hit collision
  shape(kCollisionBox, "", 2, 0);         // another use
  test::ModelPtr model = test::LoadModel(w.Build(21), "plates");
  ASSERT_NE(model, nullptr);
  Car* car = AsCar(Make("TestCar", At(Vec3()), nullptr));
  EngineEntity* part = Make("Plated", At(Vec3(0, 1, 0)), nullptr);
  ASSERT_TRUE(car && car->AddPart(part));
  Vector<CarHitShape> list;
  ASSERT_EQ(car->AddPartCollisionShapes(*part, model.get(), 5, list, 2), 3u);
  EXPECT_EQ(list[0].material, 5);
  EXPECT_EQ(list[1].flags, 0x4u);
  EXPECT_EQ(list[2].kind, kCollisionSphere);
  EXPECT_NEAR(list[0].position.y, 1.0f, 1e-5f);
  // The high-resist shape takes the part's high-resist surface when the surface table knows it.
  const GameMaterialTable* surfaces = Physics::GameMaterials();
  ASSERT_NE(surfaces, nullptr);
  EXPECT_EQ(list[2].material, surfaces->FindMaterial(NameTable::Intern("Default")));
  list.Clear();
  EXPECT_EQ(car->AddPartCollisionShapes(*part, model.get(), 5, list, 3), 2u);
  EXPECT_EQ(car->AddPartCollisionShapes(*part, nullptr, 5, list, 3), 0u);
}

TEST_F(CarHitShapes, TheHitCollisionFollowsThePartList) {
  StartYard();
  SizePlatedHitboxes();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  auto owned = [&](const EngineEntity* e) {
    u32 n = 0;
    for (const Car::CarHitChild& c : car->HitChildren()) n += c.owner == e->Handle();
    return n;
  };
  car->Think();  // the parts' joining refreshes the hit collision
  ASSERT_NE(car->HitObject(), nullptr);
  EXPECT_EQ(owned(car), 1u);  // the chassis box; the wheels have no collision model
  CarPart* plated = AsCarPart(Make("Plated", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_TRUE(car->AddPart(plated));
  car->Think();
  EXPECT_EQ(owned(plated), 3u);
  EXPECT_TRUE(plated->hitShapesAdded);
  // Hit flags carried with the shapes.
  u32 weak = 0;
  for (const Car::CarHitChild& c : car->HitChildren()) weak += (c.flags & 1u) ? 1u : 0u;
  EXPECT_EQ(weak, 2u);
  // A dirty part goes out and in again in one refresh; its added flag stays.
  plated->hitShapesDirty = true;
  car->RefreshHitCollision();
  EXPECT_EQ(owned(plated), 3u);
  EXPECT_FALSE(plated->hitShapesDirty);
  // The part's impact material is that of its first hit shape; an entity outside a car has none.
  EXPECT_EQ(GetEntityGameMaterial(plated), car->HitChildren().Back().material);
  EXPECT_NE(GetEntityGameMaterial(plated), -1);
  EXPECT_EQ(GetEntityGameMaterial(Named("floor")), -1);
  EXPECT_EQ(GetEntityGameMaterial(nullptr), -1);
  // The car's own material is that of its compound's first child, the chassis.
  const i32 chassis = car->HitChildren()[0].material;
  ASSERT_NE(chassis, -1);
  EXPECT_EQ(car->HitChildren()[0].owner, car->Handle());
  EXPECT_EQ(GetEntityGameMaterial(car), chassis);
  // An entity with a hit object of its own: the material of that object's shape, whatever car it is in.
  EngineEntity* crate = Make("Decor", At(Vec3(6, 1, 0)), nullptr);
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(GetEntityGameMaterial(crate), -1);
  btBoxShape* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
  Physics::SetShapeMaterial(shape, Physics::GameMaterialPhysics(chassis));
  const GameEntityServices* services = FindGameEntityServices(GameLogic::MainWorld());
  ASSERT_TRUE(services && services->hitWorld);
  CollisionObject* object = Physics::CreateHitCollisionObject(services->hitWorld, Vec3(6, 1, 0), Quat::Identity(),
                                                              Vec3(1, 1, 1), Vec3(), Quat::Identity(), shape, 3);
  ASSERT_NE(object, nullptr);
  HitCollision::AddObject(crate, object, 0, Vec3(1, 1, 1));
  EXPECT_EQ(GetEntityGameMaterial(crate), chassis);
  // A part that leaves takes its shapes with it.
  ASSERT_TRUE(car->RemovePart(plated));
  car->Think();
  EXPECT_EQ(owned(plated), 0u);
  EXPECT_EQ(owned(car), 1u);
}

// A hit on the car's hit object names the part whose shape was hit, also once a part has left and the
// hit object's shapes have moved; the car's own shapes answer with the car.
TEST_F(CarHitShapes, AHitShapeResolvesToThePartThatBroughtIt) {
  StartYard();
  InstallCarHitBoxOwners();
  SizePlatedHitboxes();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* first = AsCarPart(Make("Plated", At(Vec3(0, 1.5f, 0)), nullptr));
  CarPart* second = AsCarPart(Make("Plated", At(Vec3(0, 2.5f, 0)), nullptr));
  ASSERT_TRUE(car->AddPart(first) && car->AddPart(second));
  car->Think();
  ASSERT_NE(car->HitObject(), nullptr);
  auto check = [&](u32 expectedShapes) {
    const btCollisionShape* s = car->HitObject()->m_object.getCollisionShape();
    ASSERT_TRUE(s && s->isCompound());
    const auto* hit = static_cast<const btCompoundShape*>(s);
    ASSERT_EQ(static_cast<u32>(hit->getNumChildShapes()), expectedShapes);
    for (int i = 0; i < hit->getNumChildShapes(); ++i) {
      const btCollisionShape* shape = hit->getChildShape(i);
      EntityHandle owner = kNoEntityHandle;
      for (const Car::CarHitChild& c : car->HitChildren())
        if (c.shape == shape) owner = c.owner;
      const HitOwner resolved = Physics::ResolveHitOwner(car->HitObject(), shape);
      EXPECT_EQ(static_cast<EngineEntity*>(resolved.owner), EntityIdTable::Get(owner)) << "shape " << i;
    }
  };
  check(7);  // the chassis box and three boxes of each plated part
  ASSERT_TRUE(car->RemovePart(first));
  car->Think();
  check(4);
  RemoveCarHitBoxOwners();
}

// Blasts, mines, fuses and saws ask with the hit-box bit (0x20000003): they meet a car through its parts'
// hit boxes, naming the part; the car's body itself sits in a group those queries leave out.
TEST_F(CarHitShapes, AnOverlapWithTheHitBoxBitMeetsTheCarsPartsByTheirHitBoxes) {
  StartYard();
  InstallCarHitBoxOwners();
  SizePlatedHitboxes();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* plated = AsCarPart(Make("Plated", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_TRUE(car->AddPart(plated));
  car->Think();
  ASSERT_NE(car->HitObject(), nullptr);
  const PhysicsWorld* physics = GameLogic::LevelPhysics();
  ASSERT_NE(physics, nullptr);

  class RejectCar final : public EntityQueryFilter {
   public:
    explicit RejectCar(const Car* car) : m_car(car) {}
    bool Reject(EngineEntity* owner, EngineEntity*, u32) override { return owner == m_car; }

   private:
    const Car* m_car;
  } rejectCar(car);

  const QuerySphere atPlate{Vec3(0, 1.5f, 0), 0.5f};
  const QuerySphere farAway{Vec3(40, 1.5f, 0), 0.5f};
  struct Case {
    const char* what;
    QuerySphere sphere;
    u32 flags;
    EntityQueryFilter* filter;
    bool hits;
  } cases[] = {
      {"hit-box bit at the plate", atPlate, 0x20000003u, nullptr, true},
      {"hit-box bit alone", atPlate, 0x20000000u, nullptr, true},
      {"groups 0 and 1 only: the car's body is in group 8", atPlate, 0x3u, nullptr, false},
      {"a filter that rejects the car", atPlate, 0x20000003u, &rejectCar, false},
      {"nothing there", farAway, 0x20000003u, nullptr, false},
  };
  Vector<EntityQueryHit> hits;
  for (const Case& c : cases) {
    EXPECT_EQ(OverlapSphereAny(physics, c.sphere, true, c.flags, c.filter), c.hits) << c.what;
    EXPECT_EQ(OverlapSphereAny(physics, c.sphere, false, c.flags, c.filter), c.hits) << c.what << " (bounds)";
    OverlapCollect(hits, physics, c.sphere, c.flags, c.filter, EntityCollectMode::PerEntity);
    EXPECT_EQ(!hits.Empty(), c.hits) << c.what;
    if (!c.hits) continue;
    bool plate = false;
    for (const EntityQueryHit& h : hits) {
      plate |= h.entity == plated;
      // The plate's boxes are weak points or high-resist ones: their entry flags say which.
      if (h.entity == plated) {
        EXPECT_NE(h.flags & (0x1000u | 0x40u), 0u) << c.what;
      }
      EXPECT_EQ(h.flags & ~(0x1000u | 0x40u), 0u) << c.what;
      EXPECT_TRUE(h.entity == plated || h.entity == car) << c.what << ": a hit box names its part, or the chassis the car";
    }
    EXPECT_TRUE(plate) << c.what << ": the plate's hit boxes answer with the plate";
  }
  Vector<EntityContact> contacts;
  CollectContacts(contacts, physics, atPlate, 0x20000003u, nullptr);
  bool plateContact = false;
  for (const EntityContact& c : contacts) {
    plateContact |= c.hit.entity == plated;
    EXPECT_LE(c.distance, 0.0f);
  }
  EXPECT_TRUE(plateContact);

  // The crushers' and beams' pair collections meet the car through the plate's boxes: the car owns them.
  struct Meets final : SceneMeetVisitor {
    std::vector<std::pair<EngineEntity*, EngineEntity*>> met;
    void Visit(const SceneMeet& m) override { met.emplace_back(m.owner, m.entity); }
  } meets;
  SceneQueries::CollectSpherePairs(physics, 0.5f, Vec3(0, 1.5f, 0), 0x20000003u, ~0u, nullptr, meets);
  bool plateMet = false;
  for (const auto& [owner, entity] : meets.met) {
    EXPECT_EQ(owner, car);
    plateMet |= entity == plated;
  }
  EXPECT_TRUE(plateMet);
  meets.met.clear();
  SceneQueries::CollectSpherePairs(physics, 0.5f, Vec3(0, 1.5f, 0), 0x3u, ~0u, nullptr, meets);
  EXPECT_TRUE(meets.met.empty()) << "without the hit-box bit the car's body (group 8) is not asked";

  // The closest line and sweep queries stop at the plate's top box and name the car and the plate.
  for (const bool sweep : {false, true}) {
    QueryHit hit;
    SceneMeet met;
    const Vec3 from(0, 6, 0), to(0, 1.5f, 0);  // down onto the plate, which sits above the chassis
    const bool found = sweep ? SceneQueries::SweepClosest(&hit, &met, physics, QueryShape::Sphere(from, 0.1f), to - from,
                                                          0x20000003u, ~0u, nullptr)
                             : SceneQueries::RayTestClosest(&hit, &met, physics, from, to, 0x20000003u, ~0u, nullptr);
    ASSERT_TRUE(found) << (sweep ? "sweep" : "ray");
    EXPECT_EQ(met.owner, car);
    EXPECT_EQ(met.entity, plated);
    EXPECT_NEAR(hit.position.y, 1.8f, sweep ? 0.15f : 0.05f) << "the top face of the plate's boxes";
    EXPECT_FALSE(sweep ? SceneQueries::SweepClosest(nullptr, nullptr, physics, QueryShape::Sphere(from, 0.1f),
                                                    to - from, 0x3u, ~0u, nullptr)
                       : SceneQueries::RayTestClosest(nullptr, nullptr, physics, from, to, 0x3u, ~0u, nullptr));
  }

  // A blast above the floor reaches the car only through the hit boxes.
  plated->m_setupFlags |= kEntityDamageable;
  EngineEntity* source = Make("Decor", At(Vec3(30, 1, 0)), nullptr);
  ASSERT_NE(source, nullptr);
  BlastDamageParams blast(source, Vec3(0, 1.6f, 0), 1.0f, 50.0f, 0.0f);
  EXPECT_GE(DoHighExplosiveBlastDamage(physics, blast), 1u);
  blast.position = Vec3(20, 1.6f, 0);
  EXPECT_EQ(DoHighExplosiveBlastDamage(physics, blast), 0u);
  RemoveCarHitBoxOwners();
}

// The shapes of every part a refresh adds go into the hit object at once, in part order: the compound's
// child list takes the block of its final size, not one for each part on the way (whose size classes
// may have nothing kept when a car respawns in battle).
TEST_F(CarHitShapes, ARefreshAddsEveryPartsShapesAtOnceInPartOrder) {
  StartYard();
  SizePlatedHitboxes();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->Think();
  ASSERT_NE(car->HitObject(), nullptr);
  ASSERT_EQ(car->HitChildren().Size(), 1u);  // the chassis box
  CarPart* plated[2] = {AsCarPart(Make("Plated", At(Vec3(0, 1.5f, 0)), nullptr)),
                        AsCarPart(Make("Plated", At(Vec3(0, 1.5f, 1.0f)), nullptr))};
  for (CarPart* p : plated) ASSERT_TRUE(p && car->AddPart(p));
  // One box each of their own and of the tree nodes they bring is kept; every block of the classes the
  // child list passes through on its way from one child to four is held.
  const size_t child = sizeof(btCompoundShapeChild);
  Physics::ReserveRecords(sizeof(btBoxShape), 8);
  Physics::ReserveRecords(sizeof(btDbvtNode), 16);
  Physics::ReserveRecords(8 * child, 1);
  u64 heapCalls = 0;
  {
    physics_test::HeldKeptBlocks held({2 * child, 4 * child});
    const u64 before = Physics::BulletHeapCalls();
    car->RefreshHitCollision();
    heapCalls = Physics::BulletHeapCalls() - before;
  }
  EXPECT_EQ(heapCalls, 0u);  // one call a part: the list of four children first, from the heap
  const Vector<Car::CarHitChild>& children = car->HitChildren();
  ASSERT_EQ(children.Size(), 7u);
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(car->HitObject()->m_object.getCollisionShape());
  ASSERT_EQ(compound->getNumChildShapes(), 7);
  EXPECT_EQ(children[0].owner, car->Handle());
  for (u32 i = 0; i < children.Size(); ++i) {
    EXPECT_EQ(compound->getChildShape(static_cast<int>(i)), children[i].shape);
    if (i > 0) {
      EXPECT_EQ(children[i].owner, plated[(i - 1) / 3]->Handle()) << i;
    }
  }
  // A part that goes dirty comes out and in again on its own.
  plated[0]->hitShapesDirty = true;
  car->RefreshHitCollision();
  ASSERT_EQ(car->HitChildren().Size(), 7u);
  EXPECT_EQ(car->HitChildren().Back().owner, plated[0]->Handle());
}

TEST_F(CarHitShapes, ACarSpawnedWithoutHitCollisionGetsNone) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->m_spawnFlags = 0x8;
  car->Think();
  car->RefreshHitCollision();
  EXPECT_EQ(car->HitObject(), nullptr);
  EXPECT_TRUE(car->HitChildren().Empty());
}

}  // namespace carhitshapes_test
}  // namespace Game_Car_CarHitShapes_test

namespace Game_Car_CarHitShapes_test {
namespace carhitshapes_kinds_test {

using car_test::CarFixture;

class CarHitKinds : public CarFixture {
 protected:
  test::ModelPtr Model(const std::vector<test::ChunkShape>& shapes) {
    test::CollisionChunkWriter w;
    for (const test::ChunkShape& s : shapes) w.AddShape(s);
    return test::LoadModel(w.Build(21), "kinds");
  }
  static test::ChunkShape Shape(u32 type, f32 a, f32 b = 0.0f, u32 flags = 0, const char* bone = "") {
    test::ChunkShape s;
    s.m_type = type;
    s.m_params[0] = a;
    s.m_params[1] = b;
    s.m_params[2] = a;
    s.m_filterMask = flags;
    s.m_bone = bone;
    return s;
  }
  u32 Owned(const Car& car, const EngineEntity* e) const {
    u32 n = 0;
    for (const Car::CarHitChild& c : car.HitChildren()) n += c.owner == e->Handle();
    return n;
  }
};

TEST_F(CarHitKinds, AUniformScaleModelScalesItsHitObjectByTheLargestComponent) {
  StartYard();
  struct Case {
    bool uniform;
    Vec3 scale;
  };
  f32 x = 0.0f;
  for (const Case& c : {Case{true, Vec3(2, 2, 2)}, Case{false, Vec3(1, 2, 1)}}) {
    RenderModel model = m_chassis;
    model.uniformScaleHitCollision = c.uniform;
    Transform at = At(Vec3(x, 5, 0));
    x += 10.0f;
    at.scale = Vec3(1, 2, 1);
    Car* car = AsCar(Make("TestCar", at, &model));
    ASSERT_NE(car, nullptr);
    car->RefreshHitCollision();
    ASSERT_NE(car->HitObject(), nullptr);
    EXPECT_FLOAT_EQ(car->HitObject()->m_scale.x, c.scale.x) << c.uniform;
    EXPECT_FLOAT_EQ(car->HitObject()->m_scale.y, c.scale.y) << c.uniform;
    EXPECT_FLOAT_EQ(car->HitObject()->m_scale.z, c.scale.z) << c.uniform;
    car->Remove();
  }
}

TEST_F(CarHitKinds, CapsulesAndHullsBecomeHitShapesAndBoneShapesThePartsOwn) {
  StartYard();
  std::vector<test::ChunkShape> shapes = {Shape(kCollisionCapsule, 0.3f, 1.0f), Shape(kCollisionBox, 0.2f, 0.2f, 0, "wheel")};
  test::ModelPtr collision = Model(shapes);
  ASSERT_NE(collision, nullptr);
  RenderModel model = m_wheel;
  model.collision = collision.get();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* part = Make("Decor", At(Vec3(0, 2, 0)), &model);
  ASSERT_TRUE(car->AddPart(part));
  Vector<CarHitShape> list;
  ASSERT_EQ(car->AddPartCollisionShapes(*part, collision.get(), 3, list, 0), 1u);
  EXPECT_EQ(list[0].kind, kCollisionCapsule);
  EXPECT_FLOAT_EQ(list[0].radius, 0.3f);
  EXPECT_FLOAT_EQ(list[0].height, 1.0f);
  LogLines log;
  car->RefreshHitCollision();
  // The capsule joins the car's compound; the box on the bone is left to the part's own hit collision,
  // which places it on its bone (this code-built part has no pose, so its bone is reported).
  EXPECT_EQ(Owned(*car, part), 1u);
  EXPECT_TRUE(log.Has("attached to invalid bone 'wheel'", LOG_ERROR));
}

TEST_F(CarHitKinds, SubPartsBringTheirShapesByModeAndKeepTheirHitboxes) {
  StartYard();
  ScriptTable boxes;
  ASSERT_TRUE(DefTable("Plated").GetTable("hitboxes", boxes));
  for (i32 i = 0; i < 5; ++i) {
    ScriptTable box;
    ASSERT_TRUE(boxes.GetTableAt(i, box));
    lua_State* L = ScriptSystem::GetState();
    box.Push(L);
    ScriptValueAccess::PushVec3(L, i == 4 ? Vec3() : Vec3(0.3f, 0.3f, 0.3f));
    lua_setfield(L, -2, "half_extent");
    lua_pop(L, 1);
  }
  // Each sub-part: a box, and a box a sub-part marked in the mask leaves out; and the three "Plated" hitboxes.
  test::ModelPtr collision = Model({Shape(kCollisionBox, 0.2f, 0.2f), Shape(kCollisionBox, 0.1f, 0.1f, 0x4)});
  RenderModel model;
  model.collision = collision.get();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* multi = AsCarPart(Make("Decor", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(multi, nullptr);
  multi->multiPart = true;
  std::vector<EngineEntity*> subs;
  for (u32 i = 0; i < 2; ++i) {
    EngineEntity* sub = Make("Plated", At(Vec3(static_cast<f32>(i), 2, 0)), &model);
    ASSERT_TRUE(multi->AttachChild(sub));
    ASSERT_TRUE(MultiPartComponentType::GetOrAdd(multi)->AddSubPart(sub->Handle()));
    subs.push_back(sub);
  }
  MultiPartComponentType::GetOrAdd(multi)->disabledMask = 0b01;  // the first marked in the mask (mode 3), the second not (mode 2)
  ASSERT_TRUE(car->AddPart(multi));
  car->RefreshHitCollision();
  // Model shapes under the part's id (1 + 2), hitboxes under each sub-part's.
  EXPECT_EQ(Owned(*car, multi), 3u);
  EXPECT_EQ(Owned(*car, subs[0]), 3u);
  EXPECT_EQ(Owned(*car, subs[1]), 3u);
  // A later refresh keeps them; a dirty part takes its sub-parts' shapes out and in again.
  car->RefreshHitCollision();
  EXPECT_EQ(Owned(*car, subs[0]), 3u);
  multi->hitShapesDirty = true;
  car->RefreshHitCollision();
  EXPECT_EQ(Owned(*car, multi), 3u);
  EXPECT_EQ(Owned(*car, subs[1]), 3u);
  // The part leaves: everything of it goes.
  ASSERT_TRUE(car->RemovePart(multi));
  car->RefreshHitCollision();
  EXPECT_EQ(Owned(*car, multi), 0u);
  EXPECT_EQ(Owned(*car, subs[0]), 0u);
}

}  // namespace carhitshapes_kinds_test
}  // namespace Game_Car_CarHitShapes_test
