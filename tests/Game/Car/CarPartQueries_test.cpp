// Spatial queries of a car: segments through its parts with one ignored, shapes sinking in up to the
// tolerance, and the nearest part of a point near and far.
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <lua.hpp>

#include <string>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/Services/CarActionRules.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"

namespace Game_Car_CarPartQueries_test {
namespace carpartqueries_test {

using car_test::CarFixture;

const char* const kBlockDefs = R"(
Def.QueryBlock = { class = "CarPart", physics = { mass = 50 }, hitboxes = { { collision_group = "default" } } }
Def.GlassBlock = { class = "CarPart", physics = { mass = 50 }, block_own_projectiles = false,
                   hitboxes = { { collision_group = "default" } } }
)";

class CarPartQueries : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBlockDefs);
  }
  void StartYard() {
    CarFixture::StartYard();
    for (const char* def : {"QueryBlock", "GlassBlock"}) {
      ScriptTable boxes, box;
      ASSERT_TRUE(DefTable(def).GetTable("hitboxes", boxes));
      ASSERT_TRUE(boxes.GetTableAt(0, box));
      lua_State* L = ScriptSystem::GetState();
      box.Push(L);
      ScriptValueAccess::PushVec3(L, Vec3(0.5f, 0.5f, 0.5f));
      lua_setfield(L, -2, "half_extent");
      lua_pop(L, 1);
    }
  }
};

TEST_F(CarPartQueries, ASegmentTouchesThePartsItCrossesButNeverTheIgnoredOne) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.5f, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  EngineEntity* a = Make("QueryBlock", At(Vec3(0, 3, 0)), nullptr);
  EngineEntity* b = Make("QueryBlock", At(Vec3(3, 3, 0)), nullptr);
  ASSERT_TRUE(car->AddPart(a) && car->AddPart(b));
  car->RefreshHitCollision();
  ASSERT_EQ(car->HitChildren().Size(), 2u);
  const Vec3 over(0, 3, -5), under(0, 3, 5);
  EXPECT_TRUE(car->SegmentHitsCar(over, under, nullptr));
  EXPECT_FALSE(car->SegmentHitsCar(over, under, a));
  EXPECT_TRUE(car->SegmentHitsCar(Vec3(-5, 3, 0), Vec3(5, 3, 0), a));  // on through b
  EXPECT_FALSE(car->SegmentHitsCar(Vec3(-5, 5, 0), Vec3(5, 5, 0), nullptr));
  EXPECT_TRUE(HitShapesIntersectSegment(*car, *b, Vec3(3, 0, 0), Vec3(3, 6, 0)));
  EXPECT_FALSE(HitShapesIntersectSegment(*car, *b, Vec3(1.4f, 0, 0), Vec3(1.4f, 6, 0)));
}

TEST_F(CarPartQueries, AShapeMaySinkInUpToTheTolerance) {
  StartYard();
  struct Case {
    f32 depth;
    bool penetrates;
  } const cases[] = {{0.17f, false}, {0.18f, true}, {0.0f, false}};
  for (const Case& c : cases) {
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.5f, 0)), nullptr));
    ASSERT_NE(car, nullptr);
    // A block whose face lies `depth` inside a 0.2 m sphere at the car's origin.
    EngineEntity* block = Make("QueryBlock", At(Vec3(0.7f - c.depth, 0.5f, 0)), nullptr);
    ASSERT_TRUE(car->AddPart(block));
    car->RefreshHitCollision();
    btSphereShape probe(0.2f);
    EXPECT_EQ(car->ShapePenetratesCar(probe, Vec3(-0.2f, -0.2f, -0.2f), Vec3(0.2f, 0.2f, 0.2f), nullptr), c.penetrates)
        << c.depth;
    EXPECT_FALSE(car->ShapePenetratesCar(probe, Vec3(-0.2f, -0.2f, -0.2f), Vec3(0.2f, 0.2f, 0.2f), block));
  }
}

TEST_F(CarPartQueries, TheNearestPartOfAPointNearAndFar) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  CarNearestPart near;
  // Half a metre over the chassis box's roof (its top at 1.4 m over the car): the car itself.
  EXPECT_EQ(car->FindNearestPart(Vec3(0, 0.5f + 1.4f + 0.5f, 0), near), car);
  EXPECT_TRUE(near.found);
  EXPECT_NEAR(near.distance, 0.5f, 0.12f);
  CarNearestPart far;
  EXPECT_EQ(car->FindNearestPart(Vec3(5000, 0, 0), far), nullptr);
  EXPECT_FALSE(far.found);
  EXPECT_EQ(far.distance, 3.4028235e38f);
}

TEST_F(CarPartQueries, APointUnderAWheelFindsTheWheelsPart) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  // The wheel parts carry no hit shapes: only the wheel itself can answer.
  const CarWheelRecord& w = car->Wheels()[2];
  const btVector3 tread = w.unit->GetBottomPoint();
  const Vec3 probe(tread.x(), tread.y() - 0.04f, tread.z());
  CarNearestPart near;
  EXPECT_EQ(car->FindNearestPart(probe, near), EntityIdTable::Get(w.part));
  EXPECT_TRUE(near.found);
  EXPECT_NEAR(near.distance, 0.04f, 1e-3f);
  EXPECT_NEAR(near.pointOnPart.y, tread.y(), 1e-3f);
  EXPECT_NEAR(near.pointOnProbe.y, probe.y, 1e-5f);
}

TEST_F(CarPartQueries, TheOwnCarRayPassesAnotherCarAndStopsAtItsOwn) {
  StartYard();
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  Car* other = MakeCar(Vec3(0, 0.5f, -8));
  ASSERT_TRUE(own && other);
  own->RefreshHitCollision();
  other->RefreshHitCollision();
  CarRayHit hit;
  ASSERT_TRUE(own->RayTestOwnCar(Vec3(0, 1.5f, -15), Vec3(0, 1.5f, 0), nullptr, hit));
  EXPECT_EQ(hit.entity, own);
  EXPECT_NEAR(hit.distance, 13.0f, 0.2f);  // the chassis box's front face, 2 m ahead of the car
  // Through the other car alone: nothing.
  EXPECT_FALSE(own->RayTestOwnCar(Vec3(0, 1.5f, -15), Vec3(0, 1.5f, -4), nullptr, hit));
  EXPECT_EQ(hit.entity, nullptr);
  // The other car's own ray stops at it, not at ours.
  ASSERT_TRUE(other->RayTestOwnCar(Vec3(0, 1.5f, 8), Vec3(0, 1.5f, -8), nullptr, hit));
  EXPECT_EQ(hit.entity, other);
  // A box over the own car's roof overlaps only when it reaches down into the chassis.
  EXPECT_TRUE(own->BoxOverlapsOwnCar(Vec3(0, 1.9f, 0), Quat::Identity(), Vec3(0.5f, 0.2f, 0.5f), 0xFFFFFFFFu, nullptr));
  EXPECT_FALSE(own->BoxOverlapsOwnCar(Vec3(0, 0.5f, -8), Quat::Identity(), Vec3(0.5f, 0.5f, 0.5f), 0xFFFFFFFFu, nullptr));
}

TEST_F(CarPartQueries, APartThatLetsOwnShotsPassIsInvisibleToThem) {
  StartYard();
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(own, nullptr);
  EngineEntity* glass = Make("GlassBlock", At(Vec3(0, 1.5f, -4)), nullptr);
  ASSERT_TRUE(own->AddPart(glass));
  own->RefreshHitCollision();
  CarRayHit hit;
  ASSERT_TRUE(own->RayTestOwnCar(Vec3(0, 1.5f, -15), Vec3(0, 1.5f, 0), nullptr, hit));
  EXPECT_NE(hit.entity, glass);
  EXPECT_GT(hit.distance, 12.0f);
  // A part that blocks them stops the ray at its face.
  EngineEntity* block = Make("QueryBlock", At(Vec3(0, 1.5f, -6)), nullptr);
  ASSERT_TRUE(own->AddPart(block));
  own->RefreshHitCollision();
  ASSERT_TRUE(own->RayTestOwnCar(Vec3(0, 1.5f, -15), Vec3(0, 1.5f, 0), nullptr, hit));
  EXPECT_NEAR(hit.distance, 8.5f, 0.1f);
  // Never the source part itself.
  ASSERT_TRUE(own->RayTestOwnCar(Vec3(0, 1.5f, -15), Vec3(0, 1.5f, 0), block, hit));
  EXPECT_GT(hit.distance, 12.0f);
}

// A part acts on its own unless the AI is off, it has no car or a car held by a forced parking brake,
// its car is an AI car that keeps the part's weapon group from its AI, or the rules keep AI cars back
// and the car is a bot's or nobody's with a behaviour other than companion, caravan or kamikaze companion.
Car* s_playerCar = nullptr;
bool s_bot = false, s_restricted = false;
TEST_F(CarPartQueries, APartsActionIsBlockedByItsCarItsGroupAndTheRules) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.5f, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  CarPart* part = AsCarPart(Make("QueryBlock", At(Vec3(0, 3, 0)), nullptr));
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(part->IsActionBlocked());  // no car
  ASSERT_TRUE(car->AddPart(part));
  GameplayHooks& hooks = Gameplay();
  const GameplayHooks saved = hooks;
  hooks.playerEntity = [](i32 slot) -> EngineEntity* { return slot == 4 ? s_playerCar : nullptr; };
  hooks.playerIsBot = [](i32 slot) { return slot == 4 && s_bot; };
  CarActionRules().aiActionsRestricted = [] { return s_restricted; };
  CVar* think = CVar::Find(StringView("ai_think"));
  ASSERT_NE(think, nullptr);
  const struct Case {
    const char* what;
    bool aiThink, player, bot, brake, restricted;
    i32 group;  // -1: no weapon-group record
    u8 mask;
    u32 behavior;
    bool blocked;
  } cases[] = {
      {"a human's car", true, true, false, false, false, 3, 0x00, BEHAVIOR_NONE, false},
      {"AI thinking off", false, true, false, false, false, -1, 0xFF, BEHAVIOR_NONE, true},
      {"a forced parking brake", true, true, false, true, false, -1, 0xFF, BEHAVIOR_NONE, true},
      {"an AI car without the group", true, false, false, false, false, 3, 0xF7, BEHAVIOR_NONE, true},
      {"an AI car with the group", true, false, false, false, false, 3, 0x08, BEHAVIOR_NONE, false},
      {"an AI car, group 8", true, false, false, false, false, 8, 0xFF, BEHAVIOR_NONE, true},
      {"an AI car without a group record", true, false, false, false, false, -1, 0x00, BEHAVIOR_NONE, false},
      {"restricted: a human's car", true, true, false, false, true, -1, 0xFF, BEHAVIOR_NONE, false},
      {"restricted: a bot", true, true, true, false, true, -1, 0xFF, BEHAVIOR_ASSAULT, true},
      {"restricted: a companion bot", true, true, true, false, true, -1, 0xFF, BEHAVIOR_COMPANION, false},
      {"restricted: a caravan", true, false, false, false, true, -1, 0xFF, BEHAVIOR_CARAVAN, false},
      {"restricted: a kamikaze companion", true, false, false, false, true, -1, 0xFF, BEHAVIOR_KAMIKAZE_COMPANION,
       false},
      {"restricted: a kamikaze", true, false, false, false, true, -1, 0xFF, BEHAVIOR_KAMIKAZE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    think->SetInt(c.aiThink ? 1 : 0);
    s_playerCar = c.player ? car : nullptr;
    s_bot = c.bot;
    s_restricted = c.restricted;
    car->m_parkingBrakeForced = c.brake;
    car->m_script.ai.weaponGroupMask = c.mask;
    car->m_ai.behavior = c.behavior;
    if (c.group < 0)
      WeaponGroupComponentType::Remove(part);
    else
      WeaponGroupComponentType::GetOrAdd(part)->SetGroup(static_cast<u32>(c.group));
    EXPECT_EQ(part->IsActionBlocked(), c.blocked);
  }
  think->SetInt(1);
  car->m_parkingBrakeForced = false;
  s_playerCar = nullptr;
  CarActionRules().aiActionsRestricted = nullptr;
  hooks = saved;
}

}  // namespace carpartqueries_test
}  // namespace Game_Car_CarPartQueries_test
