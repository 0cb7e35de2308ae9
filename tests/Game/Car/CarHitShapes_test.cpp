// The hit shapes a part brings to its car: its collision model's boxes and spheres, and its hitbox table.
#include <lua.hpp>

#include "CarTestSupport.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"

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
  shape(kCollisionBox, "", 0, 0x4);       // left out of an enabled sub-part (mode 3)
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
  ScriptTable boxes;
  ASSERT_TRUE(DefTable("Plated").GetTable("hitboxes", boxes));
  for (i32 i = 0; i < 5; ++i) {
    ScriptTable box;
    ASSERT_TRUE(boxes.GetTableAt(i, box));
    SetVec(box, "half_extent", i == 4 ? Vec3() : Vec3(0.3f, 0.3f, 0.3f));
  }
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
  // A part that leaves takes its shapes with it.
  ASSERT_TRUE(car->RemovePart(plated));
  car->Think();
  EXPECT_EQ(owned(plated), 0u);
  EXPECT_EQ(owned(car), 1u);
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
