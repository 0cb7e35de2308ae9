// The car's script methods called from Lua as level scripts call them: every name answers with method
// syntax, the dot-instead-of-colon error, and the edge cases of the AI masks and orders, name lookups,
// scales, countdown, view effect, brawl slots and the parts array.
#include <cstdio>
#include <string>

#include "CarTestSupport.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarScriptServices.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HudComponent.h"

namespace Game_Car_CarScriptMethods_test {
namespace carscriptmethods_test {

using car_test::CarFixture;

// Runs Lua chunks against one car and checks the outcome in C++. The fixture publishes the car and
// a few vectors as Lua globals; a script leaves its answers in other globals, which small readers
// fetch back, while effects on the car are read straight from its fields. Calls that leave the car
// go through a global operation table, whose entries a test replaces with recorders or fills with
// the real services. This listener gathers log lines so that a test can search them for a warning.
struct Warnings : ILogListener {
  std::string text;
  // The line break keeps two messages from running together into a text that neither of them
  // contains.
  void Write(u32, const char*, int, const char* line) override {
    text += line;
    text += "\n";
  }
};

// Starts at a value no check expects, so an icon call that never arrived would be noticed.
i32 g_quickIndex = -100;
// The recorders are lambdas without captures, so what they see is stored in globals.
CarAiRandomDrive g_drive;
bool g_firstPlanner = false;

// Each test gets a fresh yard and car. Several tests replace entries of the operation table, which
// is global and therefore reset after each test.
class CarScriptMethods : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_car = MakeCar(Vec3(0, 0.5f, 0));
    ASSERT_NE(m_car, nullptr);
    // PushObject leaves the car on the Lua stack, and lua_setglobal pops it while naming it, so
    // the stack ends level.
    ScriptSystem::Get()->PushObject(m_car);
    lua_State* L = ScriptSystem::GetState();
    lua_setglobal(L, "car");
    // Vectors the scripts refer to by name. The zero vector serves as a direction without length.
    const struct {
      const char* name;
      Vec3 v;
    } vectors[] = {{"pointA", Vec3(5, 0, 5)}, {"centre", Vec3(1, 2, 3)}, {"above", Vec3(0, 1, 0)}, {"zero", Vec3()}};
    for (const auto& v : vectors) {
      ScriptValueAccess::PushVec3(L, v.v);
      lua_setglobal(L, v.name);
    }
  }
  // Assigning a default table drops whatever a test installed, be it a single recorder or the full
  // services, before the base class tears down.
  void TearDown() override {
    CarScriptOps() = CarScriptOpsTable();
    CarFixture::TearDown();
  }
  // Runs the text as one chunk; the globals it sets stay readable for later calls and for the
  // readers below.
  bool Run(const char* text) { return ScriptSystem::Get()->RunScriptChunk(text, StringView("carscript"), true); }
  // Reads a global as a number. Lua's conversion gives 0 for nil and for anything not numeric, so
  // a global that was never set also reads as 0.
  f64 Number(const char* global) {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, global);
    const f64 v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  }
  // Follows Lua's rule of truth: nil and false read as false, while everything else, the number 0
  // included, reads as true.
  bool Truth(const char* global) {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, global);
    const bool v = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return v;
  }
  // The text is copied before the pop, because the characters belong to Lua and may be collected
  // once the value is off the stack. Values that are neither string nor number come back as
  // "<nil>".
  std::string Text(const char* global) {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, global);
    const char* s = lua_tostring(L, -1);
    std::string v = s ? s : "<nil>";
    lua_pop(L, 1);
    return v;
  }
  Car* m_car = nullptr;
};

// Looks each name up on the car object and gathers those that are nil, so a failure lists all the
// missing methods at once. A few methods are then called for real; the dot call runs inside pcall
// so that its error becomes a value to inspect.
TEST_F(CarScriptMethods, EveryMethodAnswersWithMethodSyntax) {
  ASSERT_TRUE(Run(R"(
    names = { "GetMobDefName", "GetSpawnUniversalRating", "GetCarUiName", "GetCarDesignName", "GetInitialHealth",
      "IsLeviathan", "IsHelicopter", "IsWalkerMode", "IsNestedCar", "IsDeployedBySkill", "IsInStealth",
      "GetCarMassParamArray", "DropToGround", "GetCarSpeed", "ResetCarSpeed", "SetContinuousVelocity", "IsInTheAir",
      "IsDriftingOnWheels", "ScaleCarParams", "CreateStaticPhysics", "SetCarKinematicPhysics", "SetCarDominantPhysics",
      "FullActivate", "ForceParkingBrake", "DeactivateJoints", "Suicide", "SetSuicideControl", "DisableSuicideControl",
      "SetWeaponDamageScale", "GetWeaponDamageScale", "SetHealthScale", "GetHealthScale", "SetDamageTypeScale",
      "SetOutgoingContactDamageScale", "MakeChassisUndamageable", "MakeCarPartsUndamageable", "MakeFullUndamageable",
      "SetUndying", "SetTargetable", "SetNotifyContact", "CheckCarPartsCollision", "SetPersonalMobDifficulty",
      "Ai_DriveToPoint", "Ai_DriveAlongPath", "Ai_DriveAlongCycledPath", "Ai_DriveRandom", "Ai_PursuitEntity",
      "Ai_FollowEntity", "Ai_RotateToPoint", "Ai_LimitSpeed", "Ai_SetAgressive", "Ai_SetCaravanMoveDir",
      "Ai_SetWeaponGroupEnabled", "Ai_SetAllWeaponGroupsEnabled", "Ai_ForceAimToPoint", "Ai_ForceWantFire",
      "Ai_ForceWantFireAll", "Ai_CancelScriptShooting", "Ai_ForceEnemy", "Ai_AddToAggroList", "Ai_SetBehavior",
      "Ai_ForceIgnoreObstacles", "GetPartsArray", "EquipCarPart", "EquipBrawlCarPart", "GetBrawlPart",
      "IsBrawlPartCoolingDown", "EquipDye", "AddCarAmmo", "GetCarAmmo", "RefillCarPartsAmmo", "GetInventory",
      "GetOwnedEntities", "SetRadarVisionAlways", "SetHudVisibility", "SetHudTypeDef", "GetHudTypeDefName", "ShowInHud",
      "MarkAsImportantMob", "FadeIn", "SetCarMaxOpacity", "SetCountdownTimer", "SetScriptPlayerViewEffect",
      "GetScriptPlayerViewEffectName", "SetScriptPlayerViewUserParam", "GetScriptPlayerViewUserParam",
      "ResetScriptPlayerViewEffect", "SetScriptColorRemapTex", "ShowQuickMsgIcon", "CheckAura", "ForceHorn",
      "ForceHeadlights", "EnableEngineSound", "SetDisableCombineSound", "SetOverrideDetachSound", "ActivateRepair",
      "DeactivateRepair", "AddRepairKit", "GetRepairKit", "GetRepairProgress", "GetRepairProgressMax",
      "SetAdventureData", "ResetAdventureData", "StartRandomFireTest" }
    missing = ""
    for _, n in ipairs(names) do if car[n] == nil then missing = missing .. n .. " " end end
    speed = car:GetCarSpeed()
    walker = car:IsWalkerMode()
    mass = car:GetCarMassParamArray()
    tonnage = mass.tonnage
    dotCall, dotError = pcall(function() return car.GetCarSpeed() end)
    fireTest = select('#', car:StartRandomFireTest())
  )"));
  EXPECT_EQ(Text("missing"), "");
  EXPECT_NEAR(Number("speed"), 0.0, 1e-3);
  EXPECT_FALSE(Truth("walker"));
  // Lua holds doubles, so the value is narrowed to the float it came from before comparing.
  EXPECT_FLOAT_EQ(static_cast<f32>(Number("tonnage")), m_car->Params().tonnage);
  EXPECT_FALSE(Truth("dotCall"));
  EXPECT_NE(Text("dotError").find("Most likely you've typed '.' instead of ':'"), std::string::npos) << Text("dotError");
  // select('#') counts returned values, so 0 means nothing at all was returned; a returned nil
  // would count as 1.
  EXPECT_EQ(Number("fireTest"), 0.0);
}

TEST_F(CarScriptMethods, AiMasksOrdersAndRandomDrive) {
  // Stands in for the planner: it keeps the request and which planner was asked for, and drives
  // nowhere.
  CarScriptOps().planRandomDrive = [](Car&, const CarAiRandomDrive& r, bool first) {
    g_drive = r;
    g_firstPlanner = first;
  };
  // Both fire masks start empty, so the bits found afterwards come from the script.
  m_car->m_script.ai.fireMask = 0;
  m_car->m_script.ai.stickyFireMask = 0;
  // The order of calls matters in two places: group 3 is asked to fire and then told to stop, and
  // ignoring obstacles is switched on before the rotate order is given.
  ASSERT_TRUE(Run(R"(
    car:Ai_LimitSpeed(36)
    car:Ai_SetAllWeaponGroupsEnabled(false)
    car:Ai_ForceWantFire(true, 3)
    car:Ai_ForceWantFire(false, 3)
    car:Ai_SetWeaponGroupEnabled(9, true)
    car:Ai_ForceIgnoreObstacles(true)
    car:Ai_RotateToPoint(pointA)
    car:Ai_SetBehavior("kamikaze", nil)
  )"));
  EXPECT_EQ(m_car->m_script.ai.behaviour, 13);  // the rules' enumeration, installed at start-up
  const CarAiScriptState& ai = m_car->m_script.ai;
  // The script gives 36 km/h and the car stores metres per second: 36 / 3.6 = 10.
  EXPECT_NEAR(ai.speedLimit, 10.0f, 1e-5f);
  EXPECT_EQ(ai.weaponGroupMask, 0x01);  // bit 0 kept; group 9 names no bit
  EXPECT_EQ(m_car->m_netSetup.enabledGroups, 0x01) << "the replicated set-up carries the same mask";
  EXPECT_EQ(ai.fireMask, 0);
  // Group 3 is bit 3, so 1 << 3 = 0x08. After the true and false calls the plain mask is empty,
  // while the sticky one still remembers the group and scriptShooting stays set.
  EXPECT_EQ(ai.stickyFireMask, 0x08);
  EXPECT_TRUE(ai.scriptShooting);
  EXPECT_EQ(ai.order.kind, 8);
  EXPECT_TRUE(ai.order.active);
  // The flag was set before the rotate order, so a new order must not wipe it.
  EXPECT_TRUE(ai.order.ignoreObstacles);
  EXPECT_FLOAT_EQ(ai.order.point.x, 5.0f);
  // The planner's numbers do not simply scale with the distance: for 1000 the step is a fifth of
  // it, for 40 a quarter, and the shortest leg goes from 20 down to 10.
  struct Case {
    const char* call;
    f32 step, radius, shortest;
  } const cases[] = {{"car:Ai_DriveRandom(1000, centre)", 200, 1000, 20}, {"car:Ai_DriveRandom(40, centre)", 10, 40, 10}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.call));
    EXPECT_FLOAT_EQ(g_drive.step, c.step) << c.call;
    EXPECT_FLOAT_EQ(g_drive.radius, c.radius) << c.call;
    EXPECT_FLOAT_EQ(g_drive.shortest, c.shortest) << c.call;
    EXPECT_FLOAT_EQ(g_drive.spare, 0.0f) << c.call;
    // The z of the global centre, which is (1, 2, 3), shows that the point was passed through.
    EXPECT_FLOAT_EQ(g_drive.centre.z, 3.0f) << c.call;
    EXPECT_FALSE(g_firstPlanner) << c.call;  // navigation on, no test installed: the second planner
  }
  EXPECT_TRUE(m_car->m_script.ai.randomDrive);
  // A distance that is not finite is refused: the last request stays.
  for (const char* call : {"car:Ai_DriveRandom(0/0, centre)", "car:Ai_DriveRandom(1/0, centre)",
                           "car:Ai_DriveRandom(-1/0, centre)"}) {
    // The record is put back to its defaults before each call, so an untouched radius proves that
    // the planner was not reached.
    g_drive = CarAiRandomDrive();
    // The chunk still succeeds: a refused distance raises no script error.
    ASSERT_TRUE(Run(call));
    EXPECT_FLOAT_EQ(g_drive.radius, CarAiRandomDrive().radius) << call << ": nothing planned";
    // 40 is the distance of the last accepted row, so the stored request survives each refusal.
    EXPECT_FLOAT_EQ(m_car->m_script.ai.randomRequest.radius, 40.0f) << call;
  }
}

TEST_F(CarScriptMethods, ScalesCountdownViewEffectAndLookups) {
  CarScriptOps().quickMsgIcon = [](Car&, i32 index) { g_quickIndex = index; };
  // The starting values are chosen so that each later check can tell a change from a default: a
  // partly filled kit, 12 rockets and a suicide flag that is set.
  m_car->m_netBattle.repairKit = 0.7f;
  m_car->m_script.ammo[kCarAmmoRocket] = 12;
  m_car->m_damage.suicideControlDisabled = true;
  Warnings warnings;
  LogDispatcher::AddListener(&warnings, LOG_ALL);
  // The clock is not advanced during the test, so the countdown's end can be compared exactly.
  const f64 now = g_FrameTimer.gameTime;
  ASSERT_TRUE(Run(R"(
    car:SetWeaponDamageScale(-1)
    car:AddRepairKit(-500)
    rocket = car:GetCarAmmo("rocket")
    unknownAmmo = car:GetCarAmmo("laser")
    car:SetDamageTypeScale("BLAST", 2.5)
    car:SetDamageTypeScale("frost", 3)
    car:SetDamageTypeScale("plasma", 3)
    car:SetCountdownTimer(30, 20, false)
    car:ShowQuickMsgIcon("HUD_QUICK_MSG_THANKS")
    car:SetScriptPlayerViewEffect("pulse")
    effect = car:GetScriptPlayerViewEffectName()
    car:ResetScriptPlayerViewEffect()
    viewParam = car:GetScriptPlayerViewUserParam()
    car:SetSuicideControl(true)
    inventory = car:GetInventory()
    inventoryIsTable = type(inventory) == "table" and next(inventory) == nil
    brawl7 = car:GetBrawlPart(7)
    brawlNegative = car:GetBrawlPart(-1)
    cooling = car:IsBrawlPartCoolingDown(7)
    aura = car:CheckAura("NOT_AN_AURA")
    dropped = car:DropToGround(above, zero)
  )"));
  LogDispatcher::RemoveListener(&warnings);
  // A reference, so the checks after the second script see the new state without fetching it
  // again.
  const CarScriptState& s = m_car->m_script;
  // The script asked for -1; negative scales stop at 0.
  EXPECT_FLOAT_EQ(s.weaponDamageScale, 0.0f);
  // The script counts in hundredths of a kit, so -500 takes 5 from 0.7, and the result is held at
  // 0.
  EXPECT_FLOAT_EQ(m_car->m_netBattle.repairKit, 0.0f);
  EXPECT_EQ(Number("rocket"), 12.0);
  EXPECT_EQ(Number("unknownAmmo"), 0.0);
  // The name is accepted in capitals, and the neighbouring direct scale keeps its 1.
  EXPECT_FLOAT_EQ(s.damageScales[kScaleBlast], 2.5f);
  EXPECT_FLOAT_EQ(s.damageScales[kScaleDirect], 1.0f);
  // Two different refusals: 'frost' is a known damage type without a scale of its own, 'plasma' is
  // no damage type at all.
  EXPECT_NE(warnings.text.find("Scale is not supported for damage type: 'frost'"), std::string::npos) << warnings.text;
  EXPECT_NE(warnings.text.find("Unknown damage type: 'plasma'"), std::string::npos) << warnings.text;
  // With 30 and 20 given, the duration is the 20 and the end is 20 seconds from now. The flag
  // comes out true although the script passed false.
  EXPECT_FLOAT_EQ(s.countdownDuration, 20.0f);
  EXPECT_DOUBLE_EQ(s.countdownEnd, now + 20.0);
  EXPECT_TRUE(s.countdownFlag);
  EXPECT_EQ(g_quickIndex, 2);
  // The name was read before the reset in the same script, so it still shows the effect that had
  // been set.
  EXPECT_EQ(Text("effect"), "pulse");
  // After the reset the parameter reads -1.
  EXPECT_EQ(Number("viewParam"), -1.0);
  // The field is the inverse of the script's argument: turning control on clears the disabled
  // flag, which the test had set beforehand.
  EXPECT_FALSE(m_car->m_damage.suicideControlDisabled) << "the delayed suicide reads this flag";
  // True just for a table without entries; a nil inventory would fail the type check.
  EXPECT_TRUE(Truth("inventoryIsTable"));
  // Slot numbers 7 and -1 both answer nil instead of raising an error.
  EXPECT_EQ(Text("brawl7"), "<nil>");
  EXPECT_EQ(Text("brawlNegative"), "<nil>");
  EXPECT_FALSE(Truth("cooling"));
  EXPECT_FALSE(Truth("aura"));
  EXPECT_FALSE(Truth("dropped"));  // a direction without length is refused
  // Duration 0: duration 0, end 0 and the flag true whatever else is given.
  ASSERT_TRUE(Run("car:SetCountdownTimer(30, 0, true) car:ShowQuickMsgIcon('HUD_QUICK_MSG_LOL')"));
  EXPECT_FLOAT_EQ(s.countdownDuration, 0.0f);
  EXPECT_DOUBLE_EQ(s.countdownEnd, 0.0);
  EXPECT_TRUE(s.countdownFlag);
  EXPECT_EQ(g_quickIndex, 4);
}

TEST_F(CarScriptMethods, PartsArrayScalingAndTargetability) {
  // The component is made first so that the visibility calls have something to write to and the
  // test can read it directly.
  HudComponent* hud = HudComponentType::GetOrAdd(m_car);
  ASSERT_NE(hud, nullptr);
  ASSERT_TRUE(Run("car:SetHudVisibility('radius')"));
  EXPECT_EQ(hud->shown.visibility[0], 4);
  EXPECT_EQ(hud->shown.visibility[2], 4);
  // The same word with a capital is a different value, 7 instead of 4, so names must be matched
  // with their case.
  ASSERT_TRUE(Run("car:SetHudVisibility('Radius')"));
  EXPECT_EQ(hud->shown.visibility[1], 7);
  // Lua arrays start at 1, so parts[1] is the first part. The last call passes a number where a
  // table is expected and catches the error with pcall.
  ASSERT_TRUE(Run(R"(
    parts = car:GetPartsArray()
    partCount = #parts
    firstIsCabin = parts[1] ~= nil
    car:ScaleCarParams({ car_size = 2 }, 0)
    car:SetTargetable(false)
    badTable, badTableError = pcall(function() car:ScaleCarParams(5, 0) end)
  )"));
  // The array's length has to equal the car's own count, so no part is left out or listed twice
  // without a matching loss.
  EXPECT_EQ(Number("partCount"), static_cast<f64>(m_car->PartCount()));
  EXPECT_TRUE(Truth("firstIsCabin"));
  EXPECT_FLOAT_EQ(m_car->GetTransform().scale.y, 2.0f);
  // The flag is the negative of the script's argument: SetTargetable(false) sets the bit, and true
  // clears it again below.
  EXPECT_NE(m_car->m_stateFlags & kEntityStateNotTargetable, 0);
  EXPECT_FALSE(Truth("badTable"));
  EXPECT_NE(Text("badTableError").find("'table' type is expected"), std::string::npos);
  ASSERT_TRUE(Run("car:SetTargetable(true)"));
  EXPECT_EQ(m_car->m_stateFlags & kEntityStateNotTargetable, 0);
}

// The methods that forward to the car's own operations reach them once the car's services are in,
// and a suicide asked of a replica is refused with a warning rather than trapping.
TEST_F(CarScriptMethods, ForwardedOperationsReachTheCar) {
  // Fills the operation table with the real services; the fixture's TearDown empties it again.
  InstallCarScriptServices();
  ASSERT_TRUE(Run("car:SetCarKinematicPhysics(true) car:SetCarDominantPhysics(true)"));
  EXPECT_TRUE(m_car->m_kinematicPhysics);
  EXPECT_TRUE(m_car->m_dominantPhysics);
  ASSERT_TRUE(Run("car:SetCarKinematicPhysics(false) car:SetCarDominantPhysics(false)"));
  EXPECT_FALSE(m_car->m_kinematicPhysics);
  EXPECT_FALSE(m_car->m_dominantPhysics);

  HealthComponent* health = HealthComponentType::GetOrAdd(m_car);
  ASSERT_NE(health, nullptr);
  // The car starts with full health, so the death checked at the end is the suicide's doing.
  health->resists.maxHealth = health->resists.health = 100.0f;
  Warnings log;
  LogDispatcher::AddListener(&log, LOG_ALL);
  // The replica flag is raised around this one call and cleared straight after, because the same
  // call must succeed at the end of the test.
  m_car->m_stateFlags |= ENTITY_REPLICA;
  ASSERT_TRUE(Run("car:Suicide(false)"));
  m_car->m_stateFlags &= ~ENTITY_REPLICA;
  LogDispatcher::RemoveListener(&log);
  EXPECT_FALSE(m_car->IsKilled());
  EXPECT_NE(log.text.find("Suicide called on a replica"), std::string::npos) << log.text;
  // The kit a script adds is the one the repair spends: with it a repair can start.
  m_car->m_netBattle.repairActive = true;
  m_car->m_netBattle.repairProgressMax = 100.0f;
  // With the kit at 0 the repair is refused while its other fields are already filled in, so the
  // kit alone makes the difference below.
  m_car->m_netBattle.repairKit = 0.0f;
  EXPECT_FALSE(m_car->CanStartRepair(true));
  ASSERT_TRUE(Run("car:AddRepairKit(50) kit = car:GetRepairKit() progressMax = car:GetRepairProgressMax()"));
  // 50 in the script is half a kit in the car: 50 / 100 = 0.5.
  EXPECT_FLOAT_EQ(static_cast<f32>(Number("kit")), 0.5f);
  EXPECT_FLOAT_EQ(static_cast<f32>(Number("progressMax")), 100.0f);
  EXPECT_TRUE(m_car->CanStartRepair(true));
  // The same call that was refused on the replica now kills the car.
  ASSERT_TRUE(Run("car:Suicide(false)"));
  EXPECT_TRUE(m_car->IsKilled());
}

// The speed a script reads is the car's running-gear reading, not its body's; the entities it owns are
// those that name it as their owner, live ones only.
TEST_F(CarScriptMethods, SpeedAndOwnedEntitiesAreTheCarsOwn) {
  InstallCarScriptServices();
  // The two components combine as a vector length: sqrt(3 * 3 + 4 * 4) = 5 m/s, and 5 * 3.6 = 18
  // km/h.
  m_car->m_wheelDriveSpeed[0] = 3.0f;
  m_car->m_wheelDriveSpeed[1] = 4.0f;
  ASSERT_TRUE(Run("speed = car:GetCarSpeed()"));
  EXPECT_NEAR(Number("speed"), 18.0, 1e-3);  // 5 m/s from the wheels while the body stands still

  // One drone will be owned, one has no owner, and one is owned but removed before the script
  // asks.
  auto* mine = static_cast<Quadrocopter*>(Make("TestDrone", At(Vec3(5, 2, 0)), nullptr));
  auto* stranger = static_cast<Quadrocopter*>(Make("TestDrone", At(Vec3(9, 2, 0)), nullptr));
  auto* gone = static_cast<Quadrocopter*>(Make("TestDrone", At(Vec3(12, 2, 0)), nullptr));
  Car* pet = MakeCar(Vec3(20, 0.5f, 0));
  ASSERT_TRUE(mine && stranger && gone && pet);
  mine->SetOwner(m_car);
  gone->SetOwner(m_car);
  gone->Remove();
  // Ownership is recorded in two ways, through SetOwner on a drone and through the owner handle on
  // a car; the script's list has to cover both.
  pet->m_ownerCar = m_car->Handle();
  lua_State* L = ScriptSystem::GetState();
  // The script receives the same objects as globals, so it can pick them out of the list with ==.
  ScriptSystem::Get()->PushObject(mine);
  lua_setglobal(L, "mine");
  ScriptSystem::Get()->PushObject(pet);
  lua_setglobal(L, "pet");
  ASSERT_TRUE(Run(R"(
    owned = car:GetOwnedEntities()
    ownedCount = #owned
    hasMine, hasPet = false, false
    for _, e in ipairs(owned) do
      if e == mine then hasMine = true end
      if e == pet then hasPet = true end
    end
  )"));
  // The drone and the pet car; the stranger has no owner and the removed drone is no longer alive.
  EXPECT_EQ(Number("ownedCount"), 2.0);
  EXPECT_TRUE(Truth("hasMine"));
  EXPECT_TRUE(Truth("hasPet"));
  // A car that owns more than a handful gets every one of them.
  for (u32 i = 0; i < 80; ++i) {
    // The drones stand one unit apart along z, from 3 to 82.
    auto* drone = static_cast<Quadrocopter*>(Make("TestDrone", At(Vec3(5, 2, 3.0f + i)), nullptr));
    ASSERT_NE(drone, nullptr);
    drone->SetOwner(m_car);
  }
  ASSERT_TRUE(Run("ownedCount = #car:GetOwnedEntities()"));
  // 80 new drones and the 2 entities from before, so the list has no small fixed limit.
  EXPECT_EQ(Number("ownedCount"), 82.0);
}

// A mob's personal difficulty refreshes its scale without rules or while the battle runs (state 5).
i32 g_refreshes = 0;
// The battle's answers are globals because the hooks installed below capture nothing; each row
// sets them before its call.
bool g_rules = false;
i32 g_battleState = -1;
TEST_F(CarScriptMethods, PersonalDifficultyRefreshesTheMobScaleWhileTheBattleRuns) {
  // The whole hook table is saved and put back at the end, since two of its entries are replaced.
  const GameplayHooks saved = Gameplay();
  CarScriptOps().refreshPveMobScale = [](Car&) { ++g_refreshes; };
  Gameplay().rulesExist = [] { return g_rules; };
  Gameplay().rulesBattleState = [] { return g_battleState; };
  // The rows cover no rules at all, rules in state 5, and rules in states 2 and 6, where the value
  // is stored without a refresh. A difficulty of -2 is stored as 0, and a car that is no mob keeps
  // its 0 whatever it is given.
  struct Case {
    bool mob, rules;
    i32 state, difficulty;
    i32 stored, refreshes;
  } const cases[] = {{true, false, -1, 3, 3, 1}, {true, true, 5, 4, 4, 1}, {true, true, 2, 6, 6, 0},
                     {true, true, 6, -2, 0, 0},  {false, false, -1, 7, 0, 0}};
  for (const Case& c : cases) {
    // A car counts as a mob when its definition name is set; name 0 stands for none.
    m_car->m_script.mobDefName = c.mob ? NameTable::Intern(StringView("mob_def")) : 0u;
    // Stored value and counter start at 0 for each row, so nothing carries over from the row
    // before.
    m_car->m_script.personalMobDifficulty = 0;
    g_rules = c.rules;
    g_battleState = c.state;
    g_refreshes = 0;
    char text[64];
    // The longest possible call, with an 11-character number, takes 42 bytes with its terminator
    // and fits the 64.
    std::snprintf(text, sizeof(text), "car:SetPersonalMobDifficulty(%d)", c.difficulty);
    ASSERT_TRUE(Run(text));
    EXPECT_EQ(m_car->m_script.personalMobDifficulty, c.stored) << c.state << " " << c.difficulty;
    EXPECT_EQ(g_refreshes, c.refreshes) << c.state << " " << c.difficulty;
  }
  Gameplay() = saved;
}

// The joints the script releases are those the car's couplers hold; a release that takes the joint out
// of the car's list does not disturb the walk.
EntityHandle g_released[4];
u32 g_releasedCount = 0;
bool g_releaseFlag = false;
// Lets the recorder reach the car whose joint list it empties.
Car* g_jointOwner = nullptr;
TEST_F(CarScriptMethods, DeactivateJointsWalksTheCarsJoints) {
  Car* other = MakeCar(Vec3(10, 0.5f, 0));
  ASSERT_NE(other, nullptr);
  g_releasedCount = 0;
  g_jointOwner = m_car;
  // Empties the car's list during the first release. A walk over the live list would end there or
  // read removed entries, so the second release shows that the walk does not depend on it.
  CarScriptOps().deactivateJoint = [](EngineEntity& joint, bool release) {
    g_released[g_releasedCount++] = joint.Handle();
    g_releaseFlag = release;
    g_jointOwner->m_coupling.joints.Clear();
  };
  // Two live entities stand in for joints, and one stale handle.
  m_car->m_coupling.joints.PushBack(other->Handle());
  // The stale handle sits between the two live ones, so skipping it must not end the walk.
  m_car->m_coupling.joints.PushBack(kNoEntityHandle);
  m_car->m_coupling.joints.PushBack(m_car->Handle());
  ASSERT_TRUE(Run("car:DeactivateJoints(true)"));
  // Checked with ASSERT because the entries read next exist only if both releases came through.
  ASSERT_EQ(g_releasedCount, 2u);
  EXPECT_EQ(g_released[0], other->Handle());
  EXPECT_EQ(g_released[1], m_car->Handle());
  EXPECT_TRUE(g_releaseFlag);
}

}  // namespace carscriptmethods_test
}  // namespace Game_Car_CarScriptMethods_test
