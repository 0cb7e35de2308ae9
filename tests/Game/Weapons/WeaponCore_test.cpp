// The weapon core without a world: the ammunition store's own-kind tables, the heat parameters and
// their running state, the parameter clamps, the automatic fire timer, the snapshot and shot records
// on the wire, and the fire command's groups.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "Game/Weapons/AmmoStore.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponHeat.h"
#include "Game/Weapons/WeaponNetState.h"
#include "Game/Weapons/WeaponParams.h"

namespace Game_Weapons_WeaponCore_test {
namespace {

struct PerkValue {
  const char* key;
  f32 value;
};
std::vector<PerkValue>& Perks() {
  static std::vector<PerkValue> perks;
  return perks;
}
// Perks by name, as an item definition's "perk" key names them.
struct NamedPerkValue {
  const char* perk;
  const char* key;
  f32 value;
};
std::vector<NamedPerkValue>& NamedPerks() {
  static std::vector<NamedPerkValue> perks;
  return perks;
}
DamageItems::ItemRef PerkItem() {
  DamageItems::ItemRef r;
  r.name = NameTable::Intern("weapon_item");
  return r;
}

class WeaponCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ScriptSystem::Create());
    Perks().clear();
    NamedPerks().clear();
    CarItems().perkNumber = [](const DamageItems::ItemRef& item, const char* key, f32* out) {
      if (item.name == 0) {
        for (const NamedPerkValue& p : NamedPerks())
          if (item.qualifier == NameTable::Intern(p.perk) && std::string(p.key) == key) {
            *out = p.value;
            return true;
          }
        return false;
      }
      if (item.name != PerkItem().name) return false;
      for (const PerkValue& p : Perks())
        if (std::string(p.key) == key) {
          *out = p.value;
          return true;
        }
      return false;
    };
  }
  void TearDown() override {
    CarItems() = CarItemServices{};
    for (ScriptTable& t : m_tables) t.Release();
    m_tables.clear();
    ScriptSystem::Shutdown();
  }
  const ScriptTable* Table(const char* text) {
    const std::string code = std::string("WeaponCoreTable = ") + text;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(code.c_str(), "=test", false)) << text;
    ScriptTable t;
    EXPECT_TRUE(ScriptSystem::Get()->Globals().GetTable("WeaponCoreTable", t)) << text;
    m_tables.push_back(t);
    return &m_tables.back();
  }
  AmmoStore Store(const char* def, bool initial = true) {
    AmmoStore s;
    AmmoSetupSource source{Table(def), "TestGun", {}};
    s.Setup(source, "ammo", initial, nullptr, nullptr, 0.0f, 1.0f, nullptr);
    return s;
  }
  std::deque<ScriptTable> m_tables;  // stable addresses: the stores keep pointers
};

TEST_F(WeaponCore, AmmoStoreOwnKindCountsAndStartingAmmo) {
  struct Case {
    const char* def;
    i32 count, maximum;
  } cases[] = {
      {"{}", -1, -1},  // no "ammo": unlimited
      {"{ ammo = 10 }", 10, 10},
      {"{ ammo = 10, starting_ammo = 4 }", 4, 10},
      {"{ ammo = 10, starting_ammo = -3 }", 0, 10},  // a negative start empties it
      {"{ ammo = 10, starting_ammo = 40 }", 10, 10},
  };
  for (const Case& c : cases) {
    const AmmoStore s = Store(c.def);
    EXPECT_EQ(s.count, c.count) << c.def;
    EXPECT_EQ(s.maximum, c.maximum) << c.def;
  }
  AmmoStore unlimited = Store("{}");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(unlimited.Consume());
  EXPECT_EQ(unlimited.count, -1);
  // "-1 means unlimited": adding to it changes nothing, and never traps.
  unlimited.Add(3);
  unlimited.Add(-1);
  EXPECT_EQ(unlimited.count, -1);
}

TEST_F(WeaponCore, AmmoStoreUnknownTypeFallsBackToOwn) {
  const AmmoStore rocket = Store("{ car_ammo_type = 'rocket', ammo = 5 }");
  EXPECT_EQ(rocket.kind, 3);
  EXPECT_EQ(rocket.GetCount(), 0);  // no car: an empty pool
  EXPECT_FALSE(rocket.HasReserve());
  const AmmoStore odd = Store("{ car_ammo_type = 'Rocket', ammo = 5 }");  // case counts
  EXPECT_EQ(odd.kind, kCarAmmoOwn);
  EXPECT_EQ(odd.count, 5);
  EXPECT_EQ(CarAmmoTypeFromName("repair"), 4);
  EXPECT_EQ(CarAmmoTypeFromName(""), -1);
}

TEST_F(WeaponCore, AmmoStoreClipWithOneAmmoIsClip) {
  // Clip 5 and three units: spawn gives a full clip and 2 left.
  AmmoStore s = Store("{ ammo = 3, clip_capacity = 5, one_ammo_is_clip = true, ammo_refill_time = 2 }");
  EXPECT_EQ(s.clip, 5u);
  EXPECT_EQ(s.count, 2);
  EXPECT_FALSE(s.refilling);
  // Without a car nothing is charged: the shots come out of the clip alone.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.Consume());
  EXPECT_EQ(s.clip, 0u);
  EXPECT_TRUE(s.refilling);
  EXPECT_FALSE(s.Consume());  // an empty clip fires nothing
  s.UpdateRefill(false, 1.0f, 1.0f);
  EXPECT_TRUE(s.refilling);
  EXPECT_NEAR(s.refillProgress, 0.5f, 1e-6f);
  s.UpdateRefill(true, 1.0f, 5.0f);  // paused while firing
  EXPECT_NEAR(s.refillProgress, 0.5f, 1e-6f);
  s.UpdateRefill(false, 1.0f, 1.0f);
  EXPECT_FALSE(s.refilling);
  EXPECT_EQ(s.clip, 5u);
}

TEST_F(WeaponCore, AmmoStoreOneShotRefills) {
  AmmoStore s = Store("{ ammo = 20, clip_capacity = 5, one_ammo_is_clip = false, ammo_refill_time = 1 }");
  EXPECT_EQ(s.clip, 5u);
  EXPECT_EQ(s.count, 15);
  EXPECT_TRUE(s.Consume());
  EXPECT_TRUE(s.refilling);
  EXPECT_TRUE(s.Consume());  // during the refill
  EXPECT_EQ(s.clip, 3u);
  s.UpdateRefill(false, 1.0f, 1.0f);
  EXPECT_EQ(s.clip, 4u);
  EXPECT_TRUE(s.refilling);  // the next shot's refill goes on
  s.UpdateRefill(false, 1.0f, 1.0f);
  EXPECT_EQ(s.clip, 5u);
  EXPECT_FALSE(s.refilling);
  // A refill speed of 0 or NaN holds the refill; it never runs backwards.
  EXPECT_TRUE(s.Consume());
  s.UpdateRefill(false, 0.0f, 1.0f);
  s.UpdateRefill(false, std::nanf(""), 1.0f);
  EXPECT_EQ(s.refillProgress, 1.0f);
}

TEST_F(WeaponCore, AmmoStoreRecordAndBonus) {
  // A store of a car kind sends nothing.
  const AmmoStore car = Store("{ car_ammo_type = 'explosive' }");
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  car.WriteNetState(w);
  EXPECT_EQ(out.bitsUsed, 0u);
  // A forged clip is held to the capacity both ends know.
  AmmoStore own = Store("{ ammo = 9, clip_capacity = 3 }");
  BitStream wire;
  BitStreamDelta w2(nullptr, nullptr, &wire, nullptr);
  w2.WriteUInt32(7);
  w2.WriteUInt32(1000);
  w2.WriteBool(true);
  w2.WriteFloat(std::nanf(""));
  w2.WriteFloat(-4.0f);
  BitStream in(wire.data, (wire.bitsUsed + 7) / 8);
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  own.refillProgress = 0.25f;
  own.ReadNetState(r);
  EXPECT_EQ(own.count, 7);
  EXPECT_EQ(own.clip, 3u);
  EXPECT_EQ(own.refillProgress, 0.25f);
  // Base 8, a box sum 0.5 and a part "ammo_mul" 0.25: ceil(8 x 0.25 x 1.5) = 3; a negative mul adds
  // nothing (the box sum never amplifies it).
  EXPECT_EQ(AmmoStore::EntityBonus(Table("{ ammo_mul = 0.25 }"), {}, 8, 0.5f, "ammo"), 3);
  EXPECT_EQ(AmmoStore::EntityBonus(Table("{ ammo_mul = -0.25 }"), {}, 8, 0.5f, "ammo"), 0);
  Perks().push_back({"perk_ammo_mul", -0.25f});
  EXPECT_EQ(AmmoStore::EntityBonus(Table("{}"), PerkItem(), 8, 0.0f, "ammo"), -2);
  EXPECT_EQ(AmmoCeil(2.0f), 2);
  EXPECT_EQ(AmmoCeil(2.01f), 3);
  EXPECT_EQ(AmmoCeil(-1.5f), -1);
}

TEST_F(WeaponCore, HeatParameters) {
  WeaponHeat none;
  none.maxHeat = 55.0f;
  none.Setup(Table("{ fire_rate = 10 }"), {}, 0, 0, 0, nullptr, nullptr, 0, nullptr);
  EXPECT_FALSE(none.enabled);
  EXPECT_EQ(none.maxHeat, 55.0f);  // the other fields keep their values

  WeaponHeat zero;
  zero.Setup(Table("{ heat_max = 0 }"), {}, 0, 0, 0, nullptr, nullptr, 0, nullptr);
  EXPECT_TRUE(zero.enabled);
  EXPECT_FLOAT_EQ(zero.maxHeat, 0.1f);

  Perks().push_back({"heat_inc_mul", -0.5f});
  WeaponHeat perk;
  perk.Setup(Table("{ heat_inc = 10 }"), PerkItem(), 0, 0, 0, nullptr, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(perk.heatIncStill, 10.0f / 1.5f);

  WeaponHeat hs;
  hs.Setup(Table("{ heat_inc = 10, heat_inc_high_speed_self = -0.5 }"), {}, 0, 0, 0, nullptr, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(hs.heatIncFast, 10.0f / 1.5f);
  WeaponHeat hsUp;
  hsUp.Setup(Table("{ heat_inc = 10, heat_inc_high_speed_self = 2 }"), {}, 0, 0, 0, nullptr, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(hsUp.heatIncFast, 10.0f);  // never above the increase

  // A module "heat_dec_low_speed" 0.5 on heat_dec 2: 3; a negative one cannot go below heat_dec.
  WeaponHeatPart module{nullptr, Table("{ heat_dec_low_speed = 0.5 }"), {}};
  WeaponHeat low;
  low.Setup(Table("{ heat_dec = 2 }"), {}, 0, 0, 0, nullptr, &module, 1, nullptr);
  EXPECT_FLOAT_EQ(low.coolStill, 3.0f);
  WeaponHeatPart down{nullptr, Table("{ heat_dec_low_speed = -0.5 }"), {}};
  low.Setup(Table("{ heat_dec = 2 }"), {}, 0, 0, 0, nullptr, &down, 1, nullptr);
  EXPECT_FLOAT_EQ(low.coolStill, 2.0f);
  // A module's "heat_inc_mul" 0.2 scaled by its perk's "heat_inc_mul_mul" 1: +0.4.
  Perks().clear();
  Perks().push_back({"heat_inc_mul_mul", 1.0f});
  WeaponHeatPart scaled{nullptr, Table("{ heat_inc_mul = 0.2 }"), PerkItem()};
  WeaponHeat inc;
  inc.Setup(Table("{ heat_inc = 10 }"), {}, 0, 0, 0, nullptr, &scaled, 1, nullptr);
  EXPECT_FLOAT_EQ(inc.heatIncStill, 14.0f);
}

TEST_F(WeaponCore, HeatHoldsAfterAShotThenFalls) {
  WeaponHeat h;
  h.Setup(Table("{ heat_inc = 40, heat_max = 100, heat_dec = 50 }"), {}, 0, 0, 0, nullptr, nullptr, 0, nullptr);
  EXPECT_FALSE(h.AddHeat(0.5f, 1.0f, 10.0));
  EXPECT_FALSE(h.AddHeat(0.5f, 1.0f, 10.0));
  EXPECT_TRUE(h.AddHeat(0.5f, 1.0f, 10.0));  // 120 >= 100
  EXPECT_TRUE(h.overheated);
  bool was = false;
  EXPECT_FALSE(h.Update(1.0f, 10.55, &was));  // held until 10.6
  EXPECT_FLOAT_EQ(h.heat, 120.0f);
  EXPECT_FALSE(h.Update(1.0f, 10.6, &was));
  EXPECT_FLOAT_EQ(h.heat, 70.0f);
  EXPECT_TRUE(h.overheated);
  EXPECT_FALSE(h.Update(1.0f, 11.0, &was));
  EXPECT_TRUE(h.Update(1.0f, 12.0, &was));  // 20 -> 0
  EXPECT_TRUE(was);
  h.Update(1.0f, 13.0, &was);
  EXPECT_FALSE(h.overheated);
}

TEST_F(WeaponCore, ParameterClamps) {
  struct Case {
    const char* def;
    f32 rate;
    u32 pellets;
    f32 aiDist;
  } cases[] = {
      {"{ fire_rate = 0 }", 1.0f, 1, 300.0f},
      {"{ fire_rate = 1000 }", 600.0f, 1, 300.0f},
      {"{ pellet_count = 0 }", 60.0f, 1, 300.0f},
      {"{ pellet_count = 12 }", 60.0f, 8, 300.0f},
      {"{ optimal_range = 20 }", 60.0f, 1, 50.0f},
      {"{ optimal_range = 1000 }", 60.0f, 1, 300.0f},
      {"{ optimal_range = 1000, ai_optimal_dist = 120 }", 60.0f, 1, 120.0f},
  };
  for (const Case& c : cases) {
    WeaponParams p;
    p.Build(Table(c.def), {}, "TestGun");
    EXPECT_EQ(p.fireRate, c.rate) << c.def;
    EXPECT_EQ(p.pelletCount, c.pellets) << c.def;
    EXPECT_EQ(p.aiOptimalDist, c.aiDist) << c.def;
  }
  WeaponParams both;
  both.Build(Table("{ launch_projectiles_from_all_barrels = true, pellet_count = 2 }"), {}, "TestGun");
  EXPECT_EQ(both.pelletCount, 2u);  // logged, kept
  Perks().push_back({"fire_rate_mul", -0.5f});
  WeaponParams slow;
  slow.Build(Table("{ fire_rate = 300 }"), PerkItem(), "TestGun");
  EXPECT_FLOAT_EQ(slow.fireRate, 200.0f);
  Perks()[0].value = 0.5f;
  WeaponParams fast;
  fast.Build(Table("{ fire_rate = 300 }"), PerkItem(), "TestGun");
  EXPECT_FLOAT_EQ(fast.fireRate, 450.0f);
  // An alternate mode passes the limit: no clamp follows it.
  WeaponParams alt;
  alt.Build(Table("{ fire_rate = 600 }"), {}, "TestGun");
  alt.ApplyAltMode(*Table("{ fire_rate_mul = 1.0 }"));
  EXPECT_FLOAT_EQ(alt.fireRate, 1200.0f);
  // Bursts travel in a signed byte.
  WeaponParams burst;
  burst.Build(Table("{ burst_size = 100000 }"), {}, "TestGun");
  EXPECT_EQ(burst.burstSize, 127u);
}

// The perk that an item's definition names counts beside the item's own perk: in the parameters,
// the heat and the store's own bonus; a weapon without an item takes neither.
TEST_F(WeaponCore, PerkNamedByTheDefinitionCounts) {
  NamedPerks().push_back({"rapid", "fire_rate_mul", 0.5f});
  NamedPerks().push_back({"rapid", "heat_inc_mul", 1.0f});
  NamedPerks().push_back({"rapid", "self_ammo_mul", 0.5f});
  Perks().push_back({"fire_rate_mul", 0.5f});
  const ScriptTable* def = Table("{ fire_rate = 300, heat_inc = 10, ammo = 8, perk = 'rapid' }");
  WeaponParams both;
  both.Build(def, PerkItem(), "TestGun");
  EXPECT_FLOAT_EQ(both.fireRate, 600.0f);  // 300 x (1 + 0.5 + 0.5)
  WeaponParams bare;
  bare.Build(def, {}, "TestGun");
  EXPECT_FLOAT_EQ(bare.fireRate, 300.0f);

  WeaponHeat heat;
  heat.Setup(def, PerkItem(), 0, 0, 0, nullptr, nullptr, 0, nullptr);
  EXPECT_FLOAT_EQ(heat.heatIncStill, 20.0f);
  // A part whose definition names the perk scales its own multiplier with "heat_inc_mul_mul".
  NamedPerks().push_back({"cooler", "heat_inc_mul_mul", 1.0f});
  WeaponHeatPart module{nullptr, Table("{ heat_inc_mul = 0.25, perk = 'cooler' }"), {}};
  WeaponHeat scaled;
  scaled.Setup(Table("{ heat_inc = 10 }"), {}, 0, 0, 0, nullptr, &module, 1, nullptr);
  EXPECT_FLOAT_EQ(scaled.heatIncStill, 15.0f);

  AmmoStore store;
  AmmoSetupSource source{def, "TestGun", {}};
  store.Setup(source, "ammo", true, nullptr, nullptr, 0.0f, 1.0f, nullptr);
  EXPECT_EQ(store.maximum, 12);  // 8 + ceil(8 x 0.5)
  // The named perk's "perk_ammo_mul" counts for a part that names an item.
  NamedPerks().push_back({"cooler", "perk_ammo_mul", 0.25f});
  DamageItems::ItemRef partItem;
  partItem.name = NameTable::Intern("part_item");
  EXPECT_EQ(AmmoStore::EntityBonus(Table("{ perk = 'cooler' }"), partItem, 8, 0.0f, "ammo"), 2);
  EXPECT_EQ(AmmoStore::EntityBonus(Table("{ perk = 'cooler' }"), {}, 8, 0.0f, "ammo"), 0);
}

// Damage: a weapon tagged like its own "same_item_tags" loses "same_weapon_damage_mul"; the projectile
// collision multiplier starts from 1 whatever the definition says and takes the perks.
TEST_F(WeaponCore, DamageTermsOfTheParameters) {
  const auto saved = ItemTagDef::Reader().maskOf;
  ItemTagDef::Reader().maskOf = [](const ScriptTable& t, const char* key) {
    i32 v = 0;
    t.GetInt(key, v);
    return static_cast<u64>(v);
  };
  struct Case {
    const char* def;
    f32 damage;
  } cases[] = {
      {"{ damage = 100, item_tags = 1, same_item_tags = 3, same_weapon_damage_mul = 0.25 }", 80.0f},
      {"{ damage = 100, item_tags = 1, same_item_tags = 2, same_weapon_damage_mul = 0.25 }", 100.0f},
      {"{ damage = 10, min_damage = 30, item_tags = 1, same_item_tags = 1, same_weapon_damage_mul = 0.25 }", 24.0f},
  };
  for (const Case& c : cases) {
    WeaponParams p;
    p.Build(Table(c.def), {}, "TestGun");
    EXPECT_FLOAT_EQ(p.damage, c.damage) << c.def;
  }
  ItemTagDef::Reader().maskOf = saved;
  WeaponParams keyed;
  keyed.Build(Table("{ projectile_collision_damage_mul = 3 }"), {}, "TestGun");
  EXPECT_FLOAT_EQ(keyed.projectileCollisionDamageMul, 1.0f);
  Perks().push_back({"projectile_collision_damage_mul", 1.0f});
  WeaponParams perked;
  perked.Build(Table("{}"), PerkItem(), "TestGun");
  EXPECT_FLOAT_EQ(perked.projectileCollisionDamageMul, 2.0f);
}

// Frames between shots of the automatic loop at 30 frames per second.
std::vector<int> ShotFrames(f32 period, int frames) {
  std::vector<int> shots;
  f32 timer = 0.0f;
  for (int f = 0; f < frames; ++f)
    if (AutomaticFireTimerStep(timer, true, 1.0f / 30.0f, period)) shots.push_back(f);
  return shots;
}

TEST(WeaponCycle, AutomaticFireTimerCarriesTheOvershootButFiresOncePerFrame) {
  const std::vector<int> slow = ShotFrames(60.0f / 500.0f, 300);
  for (size_t i = 1; i < slow.size(); ++i) {
    const int gap = slow[i] - slow[i - 1];
    EXPECT_TRUE(gap == 3 || gap == 4) << gap;
  }
  EXPECT_NEAR(static_cast<f32>(slow.size()) / 10.0f, 8.33f, 0.15f);
  EXPECT_EQ(ShotFrames(60.0f / 3600.0f, 30).size(), 30u);  // 30 per second, not 60
  f32 timer = 0.5f;
  EXPECT_FALSE(AutomaticFireTimerStep(timer, false, 1.0f, 0.1f));
  EXPECT_EQ(timer, 0.0f);  // not firing: falls and stays at 0
}

// The barrel arrow: a vertical barrel has no blue part, a level one about 238 of it.
TEST(WeaponDebug, BarrelArrowColour) {
  EXPECT_EQ(WeaponBarrelArrowColour(Vec3(0, -1, 0)) & 0xFFu, 0u);
  const u32 level = WeaponBarrelArrowColour(Vec3(0, 0, -1));
  EXPECT_EQ(level & 0xFFu, 238u);
  EXPECT_EQ((level >> 8) & 0xFFu, 238u);
  EXPECT_EQ(level >> 24, (level >> 16) & 0xFFu);
  EXPECT_LE(level >> 24, 255u);
}

TEST(WeaponNet, QuantisersMatchTheirFormulas) {
  EXPECT_EQ(QuantiseFraction(1.0f), 255);
  EXPECT_EQ(QuantiseFraction(-1.0f), 0);
  EXPECT_EQ(QuantiseFraction(0.5f), 128);
  EXPECT_EQ(QuantiseYaw(-360.0f), 0);
  EXPECT_EQ(QuantiseYaw(360.0f), 65535);
  EXPECT_EQ(QuantisePitch(90.0f), 65535);
  EXPECT_NEAR(DequantiseYaw(QuantiseYaw(33.3f)), 33.3f, 720.0f / 65535.0f);
  EXPECT_NEAR(DequantisePitch(QuantisePitch(-12.5f)), -12.5f, 180.0f / 65535.0f);
}

WeaponNetRecord RoundTrip(const WeaponNetRecord& in, const WeaponNetLayout& layout, bool* ok) {
  BitStream wire;
  BitStreamDelta w(nullptr, nullptr, &wire, nullptr);
  WriteWeaponNetRecord(in, layout, w, "TestGun");
  BitStream read(wire.data, (wire.bitsUsed + 7) / 8);
  BitStreamDelta r(nullptr, nullptr, nullptr, &read);
  WeaponNetRecord out;
  *ok = ReadWeaponNetRecord(out, layout, r);
  return out;
}

TEST(WeaponNet, RecordRoundTripAndClamps) {
  WeaponNetLayout layout;
  layout.clipCapacity = 6;
  layout.highlight = true;
  WeaponNetRecord r;
  r.projectileIndex = 2;
  r.group = 3;
  r.stickyTarget = -1;
  r.highlightStart = Vec3(1, 2, 3);
  r.deployedCount = 2;
  r.deployed[0] = 7;
  r.deployed[1] = -1;
  r.groupFlags = kWeaponGroupOwner | kWeaponGroupTurret | kWeaponGroupAiAim;
  r.ammoCount = 40;
  r.clip = 5;
  r.refilling = true;
  r.refillProgress = 0.25f;
  r.cooldown = 1.5f;  // out of range: clamped to 1 before packing
  r.spread = 100.0f;  // clamped to 70
  r.heat = 12.0f;
  r.overheated = true;
  r.aiAimPoint = Vec3(10, 0, -20);
  r.yaw = 500.0f;           // clamped to 360
  r.pitch = std::nanf("");  // NaN: the lower end
  bool ok = false;
  const WeaponNetRecord back = RoundTrip(r, layout, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back.projectileIndex, 2);
  EXPECT_EQ(back.group, 3);
  EXPECT_EQ(back.stickyTarget, -1);
  EXPECT_EQ(back.deployedCount, 2);
  EXPECT_EQ(back.deployed[0], 7);
  EXPECT_EQ(back.deployed[1], -1);
  EXPECT_EQ(back.ammoCount, 40);
  EXPECT_EQ(back.clip, 5u);
  EXPECT_TRUE(back.refilling);
  EXPECT_EQ(back.cooldown, 1.0f);
  EXPECT_EQ(back.spread, 70.0f);
  EXPECT_EQ(back.heat, 12.0f);
  EXPECT_TRUE(back.overheated);
  EXPECT_NEAR(back.aiAimPoint.z, -20.0f, 0.01f);
  EXPECT_NEAR(back.yaw, 360.0f, 0.02f);
  EXPECT_NEAR(back.pitch, -90.0f, 0.01f);
  // Without the owner group the spread, heat and fire bone stay out of the record.
  r.groupFlags = 0;
  const WeaponNetRecord plain = RoundTrip(r, layout, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(plain.heat, 0.0f);
}

TEST(WeaponNet, ReaderBoundsForgedCounts) {
  // Nine deployed references where four fit: the surplus is read and dropped, the rest stays aligned.
  WeaponNetLayout layout;
  layout.ownStore = false;
  BitStream wire;
  BitStreamDelta w(nullptr, nullptr, &wire, nullptr);
  w.WriteU8(0);
  w.WriteU8(1);
  w.WriteVarUInt32(0);
  w.WriteU8Sticky(9);
  for (u32 i = 0; i < 9; ++i) w.WriteVarUInt32(i + 1);
  w.WriteUInt32(0);
  w.WriteU8Sticky(0);
  w.WriteU8(255);
  w.WriteFloat(0);
  w.WriteFloat(0);
  w.WriteFloat(std::nanf(""));
  w.WriteU8(0);
  BitStream read(wire.data, (wire.bitsUsed + 7) / 8);
  BitStreamDelta r(nullptr, nullptr, nullptr, &read);
  WeaponNetRecord out;
  out.reloadDuration = 2.0f;
  ASSERT_TRUE(ReadWeaponNetRecord(out, layout, r));
  EXPECT_EQ(out.deployedCount, kWeaponMaxDeployed);
  EXPECT_EQ(out.deployed[3], 3);
  EXPECT_EQ(out.cooldown, 1.0f);
  EXPECT_EQ(out.reloadDuration, 2.0f);  // a NaN keeps ours
  // A cut record fails rather than inventing the rest.
  BitStream cut(wire.data, 2);
  BitStreamDelta rc(nullptr, nullptr, nullptr, &cut);
  WeaponNetRecord partial;
  EXPECT_FALSE(ReadWeaponNetRecord(partial, layout, rc));
}

TEST(WeaponNet, ShotRecordBitsAndBounds) {
  WeaponShotRecord shot;
  shot.flags = 5;
  shot.shotIndex = -2;
  shot.burstSize = 4;
  shot.projectileIndex = 1;
  shot.period = 0.12f;
  shot.recoil = Vec3(0, 0, -3);
  shot.count = 2;
  shot.projectiles[0].networkId = 77;
  shot.projectiles[0].position = Vec3(1, 2, 3);
  shot.projectiles[1].networkId = 78;
  shot.fireBone = 3;
  shot.effectBits = 0x1555;
  shot.overcharge = true;
  BitStream out;
  WriteWeaponShotRecord(shot, true, out);
  // 8+8+8+8+32, recoil 64, n 8, 2 x (compact id + 64 + 32 + 96), bone 8, 13 + 1 bits.
  BitStream ids;
  ids.WriteCompactIndex(77);
  ids.WriteCompactIndex(78);
  EXPECT_EQ(out.bitsUsed, 64u + 64u + 8u + ids.bitsUsed + 2u * 192u + 8u + 14u);
  BitStream in(out.data, (out.bitsUsed + 7) / 8);
  WeaponShotRecord back;
  ASSERT_TRUE(ReadWeaponShotRecord(in, true, back));
  EXPECT_EQ(back.shotIndex, -2);
  EXPECT_EQ(back.count, 2);
  EXPECT_EQ(back.projectiles[1].networkId, 78);
  EXPECT_NEAR(back.projectiles[0].position.y, 2.0f, 0.01f);
  EXPECT_NEAR(back.recoil.z, -3.0f, 0.01f);
  EXPECT_EQ(back.effectBits, 0x1555);
  EXPECT_TRUE(back.overcharge);

  // A forged count of 200: 64 are kept, the rest read and dropped; a zero scale fails the stream.
  BitStream forged;
  forged.WriteU8(0);
  forged.WriteS8(0);
  forged.WriteS8(1);
  forged.WriteU8(0);
  forged.WriteFloat(0.1f);
  forged.WriteU8(200);
  for (u32 i = 0; i < 200; ++i) {
    forged.WriteCompactIndex(static_cast<i32>(i));
    forged.Write64(0);
    forged.WriteUInt32(0);
    for (int k = 0; k < 3; ++k) forged.WriteFloat(1.0f);
  }
  forged.WriteU8(0);
  for (int b = 0; b < 14; ++b) forged.WriteBool(false);
  BitStream fin(forged.data, (forged.bitsUsed + 7) / 8);
  WeaponShotRecord many;
  EXPECT_TRUE(ReadWeaponShotRecord(fin, false, many));
  EXPECT_EQ(many.count, kWeaponMaxShotProjectiles);
  EXPECT_EQ(many.projectiles[63].networkId, 63);
  BitStream bad;
  bad.WriteU8(0);
  bad.WriteS8(0);
  bad.WriteS8(1);
  bad.WriteU8(0);
  bad.WriteFloat(std::nanf(""));
  BitStream bin(bad.data, (bad.bitsUsed + 7) / 8);
  WeaponShotRecord nan;
  EXPECT_FALSE(ReadWeaponShotRecord(bin, false, nan));
}

}  // namespace
}  // namespace Game_Weapons_WeaponCore_test
