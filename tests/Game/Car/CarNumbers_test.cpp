// The car's numbers: the modifier fold, tyre grip presets, body torques and the barrier coefficient of
// running-gear parts, part masses, and the parameters computed from the cabin and the parts.
#include <cfloat>
#include <cmath>
#include <map>
#include <string>

#include "CarTestSupport.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Entity/KepItemComponent.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/Services/CarPower.h"

namespace Game_Car_CarNumbers_test {
namespace carnumbers_test {

using car_test::CarFixture;

// The items of these tests: item 1 has subtype 3, item 2 subtype 5; their perks are in a table by key.
struct PerkValue {
  u32 item;
  const char* key;
  f32 value;
};
std::vector<PerkValue>& Perks() {
  static std::vector<PerkValue> perks;
  return perks;
}
DamageItems::ItemRef Item(u32 n) {
  DamageItems::ItemRef r;
  r.name = NameTable::Intern(n == 1 ? "item_one" : "item_two");
  return r;
}

class CarNumbers : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Perks().clear();
    CarItems().itemDefinition = [](const DamageItems::ItemRef& item, u32* def, i32* subtype) {
      if (item.name != Item(1).name && item.name != Item(2).name) return false;
      *def = item.name;
      *subtype = item.name == Item(1).name ? 3 : 5;
      return true;
    };
    CarItems().perkNumber = [](const DamageItems::ItemRef& item, const char* key, f32* out) {
      for (const PerkValue& p : Perks())
        if (Item(p.item).name == item.name && std::string(p.key) == key) {
          *out = p.value;
          return true;
        }
      return false;
    };
  }
  void TearDown() override {
    CarItems() = CarItemServices{};
    CarFixture::TearDown();
  }
  // A table made from Lua text.
  ScriptTable Table(const char* text) {
    const std::string code = std::string("CarNumbersTable = ") + text;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(code.c_str(), "=test", false)) << text;
    ScriptTable t;
    EXPECT_TRUE(ScriptSystem::Get()->Globals().GetTable("CarNumbersTable", t)) << text;
    return t;
  }
};

CarModifier Mod(u8 kind, f32 value, u32 movementMask = 0, u64 subtypes = 0) {
  CarModifier m;
  m.kind = kind;
  m.value = value;
  m.movementMask = movementMask;
  m.subtypeMask = subtypes;
  return m;
}

TEST_F(CarNumbers, TheModifierFoldAndItsFilters) {
  struct Case {
    std::vector<CarModifier> mods;
    CarModifierTarget target;
    f32 expected;
  };
  CarModifierTarget ground{Item(1).name, 3, 0};
  CarModifierTarget propellers{Item(1).name, 3, 1};
  const Case cases[] = {
      {{Mod(2, 10), Mod(1, 0.5f)}, ground, 165.0f},
      {{Mod(2, 10), Mod(1, 0.5f), Mod(3, 50)}, ground, 50.0f},
      {{Mod(1, -1)}, ground, 50.0f},
      {{Mod(1, 1)}, ground, 200.0f},
      {{Mod(1, 0)}, ground, 100.0f},
      // Movement mask 2 is propeller cars only.
      {{Mod(2, 10, 2)}, ground, 100.0f},
      {{Mod(2, 10, 2)}, propellers, 110.0f},
      // A subtype mask without the item's subtype (3) does not apply.
      {{Mod(2, 10, 0, 1u << 5)}, ground, 100.0f},
      {{Mod(2, 10, 0, 1u << 3)}, ground, 110.0f},
      // An unknown kind is ignored.
      {{Mod(7, 10)}, ground, 100.0f},
  };
  for (const Case& c : cases) {
    CarModifierSet set;
    CarModifierList& list = set.Add("sideGripFriction");
    for (const CarModifier& m : c.mods) list.modifiers.PushBack(m);
    f32 v = 100.0f;
    set.Apply(v, "sideGripFriction", c.target);
    EXPECT_NEAR(v, c.expected, 1e-4f);
    f32 other = 100.0f;
    set.Apply(other, "forwardGripFriction", c.target);
    EXPECT_EQ(other, 100.0f);
  }
  // The factor rule itself.
  EXPECT_FLOAT_EQ(ModifierFactor(-1.0f), 0.5f);
  EXPECT_FLOAT_EQ(ModifierFactor(1.0f), 2.0f);
  EXPECT_FLOAT_EQ(ModifierFactor(0.0f), 1.0f);
}

TEST_F(CarNumbers, TyrePresetsFromTheTableThroughModifiersPerksAndCaps) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3()), nullptr));
  ASSERT_NE(car, nullptr);
  // Absent keys give 0, not the defaults; speeds are km/h.
  TyreGripPreset p = car->ReadTyreGripPreset(Table("{ forwardGripFriction = 200, forwardGripDeltaVelocity = 36 }"), DamageItems::ItemRef{});
  EXPECT_EQ(p.forwardGripFriction, 200.0f);
  EXPECT_EQ(p.sideGripFriction, 0.0f);
  EXPECT_EQ(p.skidToGripSideDelta, 0.0f);
  EXPECT_NEAR(p.gripToSkidForwardDelta, 10.0f, 1e-5f);
  // The car's modifiers for the item's field, then the perk's factor.
  car->m_modifiers.Add("sideGripFriction").modifiers.PushBack(Mod(2, 10));
  Perks().push_back({1, "gripToSkidForwardDelta_mul", -0.5f});
  p = car->ReadTyreGripPreset(Table("{ sideGripFriction = 100, forwardGripDeltaVelocity = 36 }"), Item(1));
  EXPECT_NEAR(p.sideGripFriction, 110.0f, 1e-4f);
  EXPECT_NEAR(p.gripToSkidForwardDelta, 10.0f / 1.5f, 1e-4f);
  // An item without a definition takes no modifiers (its perk still counts: none here).
  p = car->ReadTyreGripPreset(Table("{ sideGripFriction = 100 }"), Item(2));
  EXPECT_NEAR(p.sideGripFriction, 110.0f, 1e-4f);
  p = car->ReadTyreGripPreset(Table("{ sideGripFriction = 100 }"), DamageItems::ItemRef{});
  EXPECT_NEAR(p.sideGripFriction, 100.0f, 1e-4f);
}

TEST_F(CarNumbers, TheCarsDefinitionCapsTheSpeedThresholds) {
  StartYard();
  Car* car = AsCar(Make("CappedCar", At(Vec3()), nullptr));
  ASSERT_NE(car, nullptr);
  Perks().push_back({1, "gripToSkidForwardDelta_mul", -0.5f});
  const TyreGripPreset p = car->ReadTyreGripPreset(Table("{ forwardGripDeltaVelocity = 36, sideGripDeltaVelocity = 72 }"), Item(1));
  EXPECT_NEAR(p.gripToSkidForwardDelta, 5.0f, 1e-5f);
  EXPECT_NEAR(p.gripToSkidSideDelta, 20.0f, 1e-4f);  // no cap given
}

TEST_F(CarNumbers, TyreBehaviourPresetsPerSurface) {
  StartYard();
  LogLines log;
  Car* car = AsCar(Make("TestCar", At(Vec3()), nullptr));
  ASSERT_NE(car, nullptr);
  TyreBehaviourTables& tables = TyreBehaviourTables::Global();
  tables.Clear();
  for (const char* s : {"asphalt", "sand", "ice"}) tables.surfaces.PushBack(NameTable::Intern(s));
  TyreBehaviourTables::FrictionPreset preset;
  preset.name = NameTable::Intern("offroad");
  preset.pairs.PushBack({NameTable::Intern("sand"), NameTable::Intern("loose")});
  preset.pairs.PushBack({NameTable::Intern("ice"), NameTable::Intern("unknown")});
  preset.pairs.PushBack({NameTable::Intern("lava"), NameTable::Intern("loose")});
  tables.presets.PushBack(preset);
  TyreBehaviourTables::Behaviour loose;
  loose.name = NameTable::Intern("loose");
  loose.values.forwardGripFriction = 80.0f;
  loose.values.sideGripFriction = 60.0f;
  tables.behaviours.PushBack(loose);
  car->m_modifiers.Add("sideGripFriction").modifiers.PushBack(Mod(2, 10));

  Vector<TyreGripPreset> out;
  car->LoadTyreBehaviourPresets(Table("{ tires_behaviour_preset = \"offroad\" }"), Item(1), out);
  ASSERT_EQ(out.Size(), 3u);
  // Asphalt is not named: defaults without modifiers. Sand: the behaviour, then the modifiers. Ice: a
  // behaviour that does not exist keeps the defaults, the modifiers still apply.
  EXPECT_EQ(out[0].sideGripFriction, 150.0f);
  EXPECT_EQ(out[1].forwardGripFriction, 80.0f);
  EXPECT_NEAR(out[1].sideGripFriction, 70.0f, 1e-4f);
  EXPECT_NEAR(out[2].sideGripFriction, 160.0f, 1e-4f);
  EXPECT_EQ(out[2].sideSkidFriction, 100.0f);

  // No key: every surface the defaults; an unknown preset: reported, the defaults.
  car->LoadTyreBehaviourPresets(Table("{ }"), Item(1), out);
  EXPECT_EQ(out.Size(), 3u);
  EXPECT_EQ(out[1].sideGripFriction, 150.0f);
  car->LoadTyreBehaviourPresets(Table("{ tires_behaviour_preset = \"slick\" }"), Item(1), out);
  EXPECT_TRUE(log.Has("Cannot find tires_behavior_preset 'slick'! Entity def name: 'item_one'.", LOG_ERROR));
  EXPECT_EQ(out[1].forwardGripFriction, 150.0f);
  tables.Clear();
}

TEST_F(CarNumbers, BodyTorquesAndTheBarrierCoefficient) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3()), nullptr));
  ASSERT_NE(car, nullptr);
  BodyTorques t = car->ReadBodyTorques(Table("{ yaw_torque = 4 }"), DamageItems::ItemRef{});
  const f32 yawOnly[6] = {0, 0, 4, 0, 0, 0};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(t[i], yawOnly[i]);
  struct Case {
    f32 traction;
    f32 factor;
  };
  for (const Case& c : {Case{0.25f, 1.25f}, Case{-0.25f, 1.0f / 1.25f}}) {
    Perks().clear();
    Perks().push_back({1, "traction_mul", c.traction});
    t = car->ReadBodyTorques(Table("{ roll_torque = 2, up_force_mul = 8 }"), Item(1));
    EXPECT_NEAR(t[0], 2.0f * c.factor, 1e-5f);
    EXPECT_NEAR(t[5], 8.0f * c.factor, 1e-5f);
  }
  // A value that overflows is stored as the largest float.
  Perks().clear();
  Perks().push_back({1, "traction_mul", 1.0f});
  t = car->ReadBodyTorques(Table("{ yaw_torque = 3e38 }"), Item(1));
  EXPECT_EQ(t[2], FLT_MAX);
  EXPECT_EQ(car->GetBarrierNonlinearityCoef(Table("{ }"), Item(1)), 1.0f);
  // An override for vertical-leg cars only (mask 4): this wheeled car keeps 1.
  car->m_modifiers.Add("barrier_nonlinearity_coef").modifiers.PushBack(Mod(3, 2, 4));
  EXPECT_EQ(car->GetBarrierNonlinearityCoef(Table("{ }"), Item(1)), 1.0f);
  car->m_modifiers.Add("barrier_nonlinearity_coef");
  EXPECT_EQ(car->GetBarrierNonlinearityCoef(Table("{ barrier_nonlinearity_coef = 3 }"), Item(1)), 3.0f);
}

TEST_F(CarNumbers, PartMassesFollowTheirPerks) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3()), nullptr));
  EngineEntity* decor = Make("Decor", At(Vec3()), nullptr);  // mass 100
  ASSERT_TRUE(car && decor);
  EXPECT_FLOAT_EQ(car->GetPartMass(decor), 100.0f);
  SetEntityKepItem(decor, Item(1));
  for (const auto& c : {std::pair<f32, f32>{0.5f, 150.0f}, {-1.0f, 50.0f}}) {
    Perks().clear();
    Perks().push_back({1, "mass_mul", c.first});
    EXPECT_FLOAT_EQ(car->GetPartMass(decor), c.second);
  }
  EXPECT_EQ(car->GetPartMass(nullptr), 0.0f);
  // The car hero's 0.2, restricted to items of subtype 3, comes first; the perk adds to it.
  CarItems().heroNumber = [](const Car&, const DamageItems::ItemRef& item, const char* key, f32* out) {
    u32 def = 0;
    i32 subtype = -1;
    if (std::string(key) != "mass_mul" || !CarItems().itemDefinition(item, &def, &subtype) || subtype != 3) return false;
    *out = 0.2f;
    return true;
  };
  struct HeroCase {
    u32 item;
    f32 perk;
    f32 mass;
  };
  for (const HeroCase& c : {HeroCase{1, 0.0f, 120.0f}, HeroCase{1, 0.5f, 170.0f}, HeroCase{2, 0.5f, 150.0f}}) {
    Perks().clear();
    Perks().push_back({c.item, "mass_mul", c.perk});
    SetEntityKepItem(decor, Item(c.item));
    EXPECT_FLOAT_EQ(car->GetPartMass(decor), c.mass) << c.item << " " << c.perk;
  }
}

TEST_F(CarNumbers, ParametersFromTheCabinAndParts) {
  StartYard();
  const ScriptTable cabin = Table(
      "{ health = 400, engine_power = 1000, engine_max_speed = 80, tonnage = 3000, critical_mass = 5000, "
      "brake_value = 0.4, speed_limit = 120 }");
  const ScriptTable engineA = Table("{ engine_power = 2000, engine_max_speed = 90, engine_power_mul = 0.5 }");
  const ScriptTable engineB = Table("{ engine_power = 3000, engine_max_speed = 100 }");
  const ScriptTable armour = Table("{ car_health = 100, tonnage_add = 500, critical_mass_add = 1000 }");
  const ScriptTable legs = Table("{ speed_limit = 40, impulse_resistance_mul = -1 }");
  const ScriptTable heavy = Table("{ tonnage_add = 100000 }");
  auto part = [](const ScriptTable* t, u8 kind = kWheelNone) {
    CarParamsPart p;
    p.definition = t;
    p.kind = kind;
    return p;
  };
  struct Case {
    std::vector<CarParamsPart> parts;
    f32 healthMultiplier;
    bool leviathan;
    f32 health, enginePower, maxSpeed, tonnage, criticalMass, speedLimit, overallLimit, hitResistance;
  };
  const Case cases[] = {
      // The cabin alone.
      {{}, 1.0f, false, 400, 1000, 80, 3000, 5000, 120, 120, 1},
      // A later engine replaces the earlier one whole; the parts' multipliers still count.
      {{part(&engineA), part(&engineB)}, 1.0f, false, 400, 3000 * 1.5f, 100, 3000, 5000, 120, 120, 1},
      // Parts add health, tonnage and critical mass; half the health multiplier halves the health.
      {{part(&armour)}, 0.5f, false, 250, 1000, 80, 3500, 6000, 120, 120, 1},
      // A wheeling leg lowers only the overall limit; its negative impulse value lowers the resistance.
      {{part(&legs, kWheelWheelingLeg)}, 1.0f, false, 400, 1000, 80, 3000, 5000, 120, 40, 0.5f},
      // Tonnage stays one below the critical mass; a Leviathan gets 20000 and 40000 more.
      {{part(&heavy)}, 1.0f, false, 400, 1000, 80, 4999, 5000, 120, 120, 1},
      {{}, 1.0f, true, 400, 11000, 80, 23000, 45000, 120, 120, 1},
  };
  for (const Case& c : cases) {
    CarParamsInputs in;
    in.cabin = part(&cabin);
    in.parts = c.parts.data();
    in.partCount = static_cast<u32>(c.parts.size());
    in.healthMultiplier = c.healthMultiplier;
    in.leviathan = c.leviathan;
    CarParams out;
    ASSERT_TRUE(ComputeCarParams(out, in));
    EXPECT_NEAR(out.health, c.health, 1e-2f);
    EXPECT_NEAR(out.enginePower, c.enginePower, 1e-1f);
    EXPECT_NEAR(out.maxSpeed, c.maxSpeed, 1e-3f);
    EXPECT_NEAR(out.tonnage, c.tonnage, 1e-1f);
    EXPECT_NEAR(out.criticalMass, c.criticalMass, 1e-1f);
    EXPECT_NEAR(out.speedLimit, c.speedLimit, 1e-3f);
    EXPECT_NEAR(out.overallSpeedLimit, c.overallLimit, 1e-3f);
    EXPECT_NEAR(out.hitImpulseResistance, c.hitResistance, 1e-4f);
    EXPECT_NEAR(out.brakeValue, 0.4f, 1e-6f);
  }
  // Health never drops below 1; a cabin without a definition is no car.
  const ScriptTable frail = Table("{ health = 0 }");
  CarParamsInputs in;
  in.cabin = part(&frail);
  CarParams out;
  ASSERT_TRUE(ComputeCarParams(out, in));
  EXPECT_EQ(out.health, 1.0f);
  in.cabin = part(nullptr);
  EXPECT_FALSE(ComputeCarParams(out, in));
}

TEST_F(CarNumbers, TheCarHeroAppliesToTheItemsItsRestrictionsAllow) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3()), nullptr));
  ASSERT_NE(car, nullptr);
  // The hero's values apply to items of subtype 3 (item 1) only.
  static std::map<std::string, f32> hero;
  CarItems().heroNumber = [](const Car&, const DamageItems::ItemRef& item, const char* key, f32* out) {
    u32 def = 0;
    i32 subtype = -1;
    auto it = hero.find(key);
    if (it == hero.end() || !CarItems().itemDefinition(item, &def, &subtype) || subtype != 3) return false;
    *out = it->second;
    return true;
  };
  const ScriptTable cabin =
      Table("{ health = 400, engine_power = 1000, engine_max_speed = 80, tonnage = 3000, critical_mass = 5000 }");
  const ScriptTable armour = Table("{ car_health = 100, speed_limit = 100 }");
  const DamageItems::ItemRef mine = Item(1), other = Item(2);
  struct Case {
    std::map<std::string, f32> values;
    const DamageItems::ItemRef* cabinItem;
    const DamageItems::ItemRef* partItem;
    f32 health, enginePower, maxSpeed, tonnage, criticalMass, speedLimit;
  };
  const Case cases[] = {
      // No hero values: the plain numbers.
      {{}, &mine, &mine, 500, 1000, 80, 3000, 5000, 100},
      // The cabin's item takes the final multipliers and adds.
      {{{"car_max_health_mul", 1.0f}, {"engine_power_add", 500.0f}, {"engine_power_mul", 1.0f},
        {"engine_max_speed_add", 10.0f}, {"engine_max_speed_mul", -1.0f}, {"tonnage_add", 1000.0f},
        {"critical_mass_mul", 1.0f}},
       &mine, &mine, 1000, 3000, 45, 4000, 10000, 100},
      // The part multiplier of health comes from the cabin's item; the speed-limit terms from the part's.
      {{{"car_health_mul", 1.0f}, {"speed_limit_add", 20.0f}, {"speed_limit_mul", -1.0f}}, &mine, &mine, 600, 1000, 80,
       3000, 5000, 60},
      {{{"car_health_mul", 1.0f}, {"speed_limit_add", 20.0f}, {"speed_limit_mul", -1.0f}}, &other, &mine, 500, 1000, 80,
       3000, 5000, 60},
      {{{"car_health_mul", 1.0f}, {"speed_limit_add", 20.0f}}, &mine, &other, 600, 1000, 80, 3000, 5000, 100},
  };
  for (const Case& c : cases) {
    hero = c.values;
    CarParamsPart cab, plate;
    cab.definition = &cabin;
    cab.item = c.cabinItem;
    plate.definition = &armour;
    plate.item = c.partItem;
    CarParamsInputs in;
    in.cabin = cab;
    in.parts = &plate;
    in.partCount = 1;
    in.heroCar = car;
    CarParams out;
    ASSERT_TRUE(ComputeCarParams(out, in));
    const std::string what = std::to_string(&c - cases);
    EXPECT_NEAR(out.health, c.health, 1e-2f) << what;
    EXPECT_NEAR(out.enginePower, c.enginePower, 1e-1f) << what;
    EXPECT_NEAR(out.maxSpeed, c.maxSpeed, 1e-3f) << what;
    EXPECT_NEAR(out.tonnage, c.tonnage, 1e-1f) << what;
    EXPECT_NEAR(out.criticalMass, c.criticalMass, 1e-1f) << what;
    EXPECT_NEAR(out.speedLimit, c.speedLimit, 1e-3f) << what;
  }
  hero.clear();
}

TEST_F(CarNumbers, TheCarPassesWhatItsPartsAreNow) {
  // A loaded wheel that needs power; the cabin's definition names a perk of its own.
  std::string defs = car_test::kDefs;
  defs.insert(defs.find("Def = {") + 7,
              "\n  LoadWheel = { class = \"CarPart\", type = \"Regular\", radius = 0.4, width = 0.3, tonnage_add = 500,"
              " impulse_resistance_mul = -0.5, power_require = 1, physics = { mass = 60 } },"
              "\n  PerkCabin = { class = \"CarPart\", perk = \"armour_perk\", physics = { mass = 500 }, health = 400,"
              " tonnage = 4000, critical_mass = 8000 },");
  Put("gamedata/def/main.lua", defs);
  StartYard();
  // The cabin definition's perk doubles the health; the cabin item's own perk adds to the same modifier.
  CarItems().perkNumber = [](const DamageItems::ItemRef& item, const char* key, f32* out) {
    const bool health = std::string(key) == "health_mul";
    if (health && item.qualifier == NameTable::Intern("armour_perk")) *out = 1.0f;
    else if (health && item.name == Item(1).name) *out = 1.0f;
    else return false;
    return true;
  };
  Car* car = AsCar(Make("TestCar", At(Vec3()), nullptr));
  ASSERT_NE(car, nullptr);
  CarPart* cabin = AsCarPart(Make("PerkCabin", At(Vec3()), nullptr));
  CarPart* wheel = AsCarPart(Make("LoadWheel", At(Vec3(1, 0, 1)), &m_wheel));
  ASSERT_TRUE(car->AddPart(cabin) && car->AddPart(wheel));
  car->RecalcParams();
  EXPECT_NEAR(car->Params().health, 800.0f, 1e-2f);
  EXPECT_NEAR(car->Params().tonnage, 4500.0f, 1e-2f);
  EXPECT_NEAR(car->Params().hitImpulseResistance, 1.0f / 1.5f, 1e-5f);
  SetEntityKepItem(cabin, Item(1));
  car->RecalcParams();
  EXPECT_NEAR(car->Params().health, 1200.0f, 1e-2f);

  struct Case {
    const char* what;
    bool switchedOff, flight, suspended;
    u8 subParts, disabledMask;
    f32 tonnage, resistance;
  };
  const Case cases[] = {
      {"as built", false, false, false, 0, 0, 4500, 1.0f / 1.5f},
      // A powered part switched off gives nothing.
      {"switched off", true, false, false, 0, 0, 4000, 1},
      // In flight only the rotors count for resistance; the tonnage still does.
      {"in flight", false, true, false, 0, 0, 4500, 1},
      // A suspended part hangs in the air: neither its tonnage nor its resistance counts.
      {"suspended", false, false, true, 0, 0, 4000, 1},
      // A multi-part with two of its four sub-parts down carries half its tonnage.
      {"half a multi-part", false, false, false, 4, 0b0101, 4250, 1.0f / 1.5f},
  };
  for (const Case& c : cases) {
    PowerComponent* power = FindPowerComponent(wheel);
    ASSERT_NE(power, nullptr);
    if (c.switchedOff) power->SwitchOff(); else power->SwitchOn();
    car->m_flightActive = c.flight;
    car->m_netSetup.suspendedWheels.Clear();
    if (c.suspended) {
      if (wheel->NetworkId() == kNoNetworkId) EntityList::AddForceId(wheel, EntityList::kNone, 0);
      car->m_netSetup.suspendedWheels.PushBack(static_cast<CarNetId>(wheel->NetworkId()));
    }
    MultiPartComponent* multi = MultiPartComponentType::GetOrAdd(wheel);
    multi->subPartCount = c.subParts;
    multi->disabledMask = c.disabledMask;
    car->RecalcParams();
    EXPECT_NEAR(car->Params().tonnage, c.tonnage, 1e-2f) << c.what;
    EXPECT_NEAR(car->Params().hitImpulseResistance, c.resistance, 1e-5f) << c.what;
  }
}

}  // namespace carnumbers_test
}  // namespace Game_Car_CarNumbers_test
