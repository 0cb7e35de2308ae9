// The collision check of an assembled car: overlapping parts just inside and past the tolerance, the
// silent and the reporting forms, blocked barrels, cutting blades and their switch, and the editor's
// no-grid designs.
#include <lua.hpp>

#include <string>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/DamageInfo.h"

namespace Game_Car_CarPartsCollision_test {
namespace carpartscollision_test {

using car_test::CarFixture;

// Builds cars from two bare blocks whose spacing sets the overlap, runs the car's collision check
// on them and compares its answer with the log and the items it hands back. Each test calls
// StartYard first, which gives the blocks their size, and then TwoBlocks, which leaves the parts
// in m_a and m_b for the test to label or to block. Barrel and blade answers come from hooks in
// CarWeapons(), so no real weapon is needed.
const char* const kBlockDefs = R"(
Def.Block = { class = "CarPart", physics = { mass = 50 }, hitboxes = { { collision_group = "default" } } }
Def.GridlessCar = { class = "Car", editor_no_grid = true }
)";

// The part that the barrel and blade hooks single out. The hook lambdas capture nothing, so they
// can only reach it through a static.
EngineEntity* s_blocked = nullptr;

class CarPartsCollision : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // TestCar comes from the shared definitions and the block from the local ones, so both texts
    // go into the one file. It has to be in place before StartYard, which looks up Block straight
    // away.
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBlockDefs);
  }
  void TearDown() override {
    // The hook table outlives the fixture: a hook left here would answer for the cars of later
    // tests, and s_blocked would point at a part of a yard that is gone.
    CarWeapons().checkBarrelBlocked = nullptr;
    CarWeapons().bladeCutsCar = nullptr;
    s_blocked = nullptr;
    CarFixture::TearDown();
  }
  // Hides the fixture's StartYard and adds the box size to the loaded Block definition. It must
  // run before a Block is made, since the size is not in the script text.
  void StartYard() {
    CarFixture::StartYard();
    ScriptTable boxes, box;
    ASSERT_TRUE(DefTable("Block").GetTable("hitboxes", boxes));
    ASSERT_TRUE(boxes.GetTableAt(0, box));
    lua_State* L = ScriptSystem::GetState();
    box.Push(L);
    // Half of 1 m on each axis. The table lies on the Lua stack below the vector, hence index -2
    // in the next call, which also pops the vector; the last pop removes the table and leaves the
    // stack balanced.
    ScriptValueAccess::PushVec3(L, Vec3(0.5f, 0.5f, 0.5f));
    lua_setfield(L, -2, "half_extent");
    lua_pop(L, 1);
  }
  // A car without a body model holding two 1 m blocks side by side that overlap by `overlap`.
  Car* TwoBlocks(const char* carDef, f32 overlap) {
    Car* car = AsCar(Make(carDef, At(Vec3(0, 0.5f, 0)), nullptr));
    if (!car) return nullptr;
    m_a = Make("Block", At(Vec3(0, 3, 0)), nullptr);
    // The centres lie 1 - overlap apart. With 0.19 the second block sits at x = 0.81 and its near
    // face at 0.31, while the first block's far face is at 0.5: 0.19 m of shared depth.
    m_b = Make("Block", At(Vec3(1.0f - overlap, 3, 0)), nullptr);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // Car*.
    EXPECT_TRUE(car->AddPart(m_a) && car->AddPart(m_b));
    // The hit shapes are gathered after both parts are on the car; the count of 2 confirms that
    // neither block is left out of the check.
    car->RefreshHitCollision();
    EXPECT_EQ(car->HitChildren().Size(), 2u);
    return car;
  }
  EngineEntity* m_a = nullptr;
  EngineEntity* m_b = nullptr;
};

// Brackets the limit from both sides: 0.19 m passes and 0.2 m already fails.
TEST_F(CarPartsCollision, PartsMaySinkInUpToTheTolerance) {
  StartYard();
  Car* inside = TwoBlocks("TestCar", 0.19f);
  ASSERT_NE(inside, nullptr);
  {
    LogCapture log(LOG_ERROR);
    EXPECT_TRUE(inside->CheckCarPartsCollision(true, nullptr, nullptr));
    EXPECT_FALSE(log.Has(LOG_ERROR, "collision"));
  }
  Car* past = TwoBlocks("TestCar", 0.2f);
  ASSERT_NE(past, nullptr);
  {
    // Silent: false at the first failure, nothing logged.
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(past->CheckCarPartsCollision(false, nullptr, nullptr));
    EXPECT_FALSE(log.Has(LOG_ERROR, "collision"));
  }
  {
    LogCapture log(LOG_ERROR);
    DamageItems::ItemRef pair[2];
    EXPECT_FALSE(past->CheckCarPartsCollision(true, pair, nullptr));
    EXPECT_TRUE(log.Has(LOG_ERROR, "Car::CheckCarPartsCollision: collision parts"));
  }
  // A no-grid design always passes.
  Car* gridless = TwoBlocks("GridlessCar", 0.5f);
  ASSERT_NE(gridless, nullptr);
  EXPECT_TRUE(gridless->CheckCarPartsCollision(true, nullptr, nullptr));
}

TEST_F(CarPartsCollision, TheReportNamesBothPartsByTheirFullItemText) {
  StartYard();
  // Each row: the second part's item; the first is "gun:gold". The time follows the qualifier (one
  // more ":" without one, and another for an absolute time).
  const char* const rows[] = {"plate", "plate:gold", "plate::60", "plate:gold:60", "plate:::1700000000000"};
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    Car* car = TwoBlocks("TestCar", 0.3f);
    ASSERT_NE(car, nullptr);
    DamageItems::ItemRef a, b;
    ASSERT_TRUE(GameScript::ParseScriptItemText(StringView("gun:gold"), a));
    ASSERT_TRUE(GameScript::ParseScriptItemText(StringView(row), b));
    // The items are set after TwoBlocks has refreshed the hit collision, so the report has to take
    // them from the parts as they are when the check runs.
    SetEntityKepItem(m_a, a);
    SetEntityKepItem(m_b, b);
    LogCapture log(LOG_ERROR);
    DamageItems::ItemRef pair[2];
    EXPECT_FALSE(car->CheckCarPartsCollision(true, pair, nullptr));
    // The expected text is the row itself, so an item must print exactly as it was written:
    // "plate::60" has to keep its empty qualifier.
    const std::string line = std::string("collision parts 'gun:gold' and '") + row + "'";
    EXPECT_TRUE(log.Has(LOG_ERROR, line.c_str()));
    // The pair comes back in the order in which the parts were added, the same order as in the
    // message.
    EXPECT_EQ(pair[0], a);
    EXPECT_EQ(pair[1], b);
  }
}

TEST_F(CarPartsCollision, BarrelsAndBladesFailTheCheckUnlessBladesAreOff) {
  StartYard();
  Car* car = TwoBlocks("TestCar", 0.0f);
  ASSERT_NE(car, nullptr);
  // Blocks that only touch pass, so the failures below come from the hooks and not from the
  // overlap.
  ASSERT_TRUE(car->CheckCarPartsCollision(true, nullptr, nullptr));
  s_blocked = m_b;
  CarWeapons().checkBarrelBlocked = [](CarPart& weapon, i32) { return &weapon == s_blocked ? 2 : 0; };
  {
    LogCapture log(LOG_ERROR);
    DamageItems::ItemRef barrel;
    // A value set beforehand, which the check has to overwrite with the blocked part's name.
    barrel.name = 1;
    EXPECT_FALSE(car->CheckCarPartsCollision(true, nullptr, &barrel));
    EXPECT_TRUE(log.Has(LOG_ERROR, "barrel collision"));
    EXPECT_EQ(barrel.name, m_b->Def()->nameId);  // the blocked part's item: its definition's
  }
  // With the barrel hook gone, the next failure can only come from the blades.
  CarWeapons().checkBarrelBlocked = nullptr;
  // Says yes to every cabin question, but to the other question only for m_b, so both kinds of
  // message are produced in one run.
  CarWeapons().bladeCutsCar = [](Car&, EngineEntity& blade, bool cabin) { return cabin || &blade == s_blocked; };
  {
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(car->CheckCarPartsCollision(true, nullptr, nullptr));
    EXPECT_TRUE(log.Has(LOG_ERROR, "saw collision"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "cabin saw collision"));
  }
  CVar* blades = CVar::Find("Car.CuttingBladeCollision");
  ASSERT_NE(blades, nullptr);
  // The blade hook stays installed and still says yes; the switch alone turns the failure into a
  // pass.
  blades->SetInt(0);
  {
    LogCapture log(LOG_ERROR);
    EXPECT_TRUE(car->CheckCarPartsCollision(true, nullptr, nullptr));
    // This text is also part of "cabin saw collision", so its absence rules out both messages.
    EXPECT_FALSE(log.Has(LOG_ERROR, "saw collision"));
  }
  // TearDown does not touch this setting, so the test puts it back for those that follow.
  blades->SetInt(1);
}

}  // namespace carpartscollision_test
}  // namespace Game_Car_CarPartsCollision_test
