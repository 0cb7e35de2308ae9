// A launcher's block from its definition and the car: the definition's defaults and limits, the
// modifier rule over summed shares (perks, same weapons, cabin, car hero), the cabin perk's fixed-
// weapon bonus and the messages for bad texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "../Entity/ScriptDefs.h"
#include "Core/Console/CVar.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Services/ItemModifierDefs.h"
#include "Game/Projectile/Services/ItemTagDef.h"

namespace Game_Projectile_ProjectileParamsCompute_test {
namespace {

// Projectile classes the limits tell apart, by name.
ClassDescriptor g_mineClass, g_physicMineClass;

// The table that the findPerk hook searches. Names are interned when added, so a lookup compares
// numbers rather than texts; of two entries with the same name the earlier one is found.
struct Perks {
  std::vector<std::pair<u32, PerkParams>> table;
  void Add(const char* name, const PerkParams& p) { table.emplace_back(NameTable::Intern(StringView(name)), p); }
};
// The hooks set in SetUp are lambdas without captures, so they reach the running fixture's perks
// and items through these two pointers. SetUp aims them at the fixture's members and TearDown
// clears them.
Perks* g_perks = nullptr;
std::vector<const KepItemDef*>* g_items = nullptr;

class ProjectileParamsComputeTest : public ScriptEntityFixture {
 protected:
  void SetUp() override {
    ScriptEntityFixture::SetUp();
    Rtti::InitDescriptor(g_mineClass, StringView("Mine"), 8, 8, &BaseEntity::s_class, nullptr, nullptr);
    Rtti::InitDescriptor(g_physicMineClass, StringView("PhysicMine"), 8, 8, &BaseEntity::s_class, nullptr, nullptr);
    ASSERT_EQ(Run("Def = { mine = {}, physic = {}, shell = {} }"), "ok");
    // Of the three script tables 'mine' alone gets an entry here; the physic mine's entry is added
    // by the test that needs it, with the other class.
    AddScriptDefs(L, defs, {"mine"}, &g_mineClass);
    // Tags are read as a plain number, so a definition writes its mask directly, as in item_tags =
    // 4. A missing key gives 0, a mask that shares no bit with any other.
    ItemTagDef::Reader().maskOf = [](const ScriptTable& d, const char* key) -> u64 {
      u32 v = 0;
      return d.GetUInt(key, v) ? v : 0;
    };
    g_perks = &perks;
    g_items = &items;
    ItemModifierDefs& m = ItemModifierDefs::Get();
    // The result points into the vector, so it holds only until the next Add, which may move the
    // entries. The tests therefore add their perks before they compute. An unknown name gives
    // null.
    m.findPerk = [](u32 name) -> const PerkParams* {
      for (auto& e : g_perks->table)
        if (e.first == name) return &e.second;
      return nullptr;
    };
    // Finds an item only if the test has put its definition into items; a definition handed over
    // through EquippedItem alone is not found by name here.
    m.findItem = [](const char* name) -> const KepItemDef* {
      for (const KepItemDef* d : *g_items)
        if (d->name == NameTable::Intern(StringView(name))) return d;
      return nullptr;
    };
  }
  // The tag reader and the modifier definitions are shared by the whole process. They are reset
  // before the fixture goes away, or a later test could call a hook that follows pointers to a
  // dead fixture.
  void TearDown() override {
    ItemTagDef::Reader().maskOf = nullptr;
    ItemModifierDefs::Get() = ItemModifierDefs{};
    g_perks = nullptr;
    g_items = nullptr;
    ScriptEntityFixture::TearDown();
  }
  // Evaluates the text as a Lua table and runs the definition step alone, without weapon, cabin or
  // hero. The table reference is released before the block is returned, so the block is all that a
  // test looks at.
  ProjectileParams Base(const char* def) {
    ScriptTable t = Table(def);
    ProjectileParams b;
    ProjectileParams::ComputeBase(b, "weapon", &t);
    t.Release();
    return b;
  }
  // Runs the full computation with the cabin, the other items and the hero left out by default.
  // The list in others is passed as it stands: a test that wants the weapon counted among the
  // car's items must list it too.
  ProjectileParams Compute(const char* def, const EquippedItem& weapon, const EquippedItem& cabin = {},
                           const std::vector<EquippedItem>& others = {}, const CarHeroModifierSet* hero = nullptr) {
    ScriptTable t = Table(def);
    ProjectileParams b;
    ProjectileParams::Compute(b, &t, weapon, cabin, others.data(), static_cast<u32>(others.size()), hero,
                              GameplayModifier{}, "weapon");
    t.Release();
    return b;
  }
  // The qualifier can name a perk by itself: an item with a null definition and the qualifier
  // "weaker" still gets that perk's share.
  static EquippedItem Item(const char* name, const KepItemDef* def, const char* qualifier = nullptr) {
    EquippedItem e;
    e.item.name = name;
    e.item.qualifier = qualifier;
    e.def = def;
    return e;
  }
  Perks perks;
  std::vector<const KepItemDef*> items;
};

// The explosion type is read from its name (case-sensitive; another text is type 3, which no blast
// takes) or as a number; the deploy blast's likewise.
TEST_F(ProjectileParamsComputeTest, TheBlastTypeIsReadFromItsName) {
  // Each row checks both fields, so a row that sets one key also shows that the other keeps its 0.
  const struct {
    const char* def;
    i32 blast, deploy;
  } cases[] = {
      {"{}", 0, 0},
      {"{ blast_type = 'high_explosive' }", 0, 0},
      {"{ blast_type = 'shrapnel', deploy_blast_type = 'cumulative' }", 1, 2},
      {"{ blast_type = 'cumulative' }", 2, 0},
      {"{ blast_type = 'Shrapnel', deploy_blast_type = 'flak' }", 3, 3},
      {"{ blast_type = 1, deploy_blast_type = 2 }", 1, 2},
  };
  for (const auto& c : cases) {
    const ProjectileParams b = Base(c.def);
    EXPECT_EQ(b.blast_type, c.blast) << c.def;
    EXPECT_EQ(b.deploy_blast_type, c.deploy) << c.def;
  }
}

TEST_F(ProjectileParamsComputeTest, ADefinitionWithoutKeysGetsTheDefaults) {
  const ProjectileParams b = Base("{}");
  EXPECT_EQ(b.projectile_speed, 100.0f);
  EXPECT_EQ(b.projectile_min_speed, 5.0f);
  EXPECT_EQ(b.projectile_max_speed, 1000.0f);
  EXPECT_EQ(b.projectile_ttl, 5.0f);
  EXPECT_EQ(b.damage, 0.0f);
  EXPECT_EQ(b.damage_type_direct, 2u);
  EXPECT_EQ(b.damage_type_blast, 4u);
  EXPECT_EQ(b.optimal_range, 1000.0f);
  EXPECT_EQ(b.max_range, 1000.0f);
  EXPECT_EQ(b.deploy_optimal_range, 0.0f);
  EXPECT_EQ(b.deploy_max_range, 0.0f);
  EXPECT_EQ(b.projectile_rot_radius, 100.0f);
  EXPECT_EQ(b.gravity_multiplyer, 1.0f);
  EXPECT_EQ(b.transmission_coef, 1.0f);
  EXPECT_EQ(b.saw_entity_ttl, 3.0f);
  // The angle is kept as its cosine, about 0.99619 for 5 degrees. The tolerance of 1e-6 is tight
  // enough to tell it from the 0.9961 that a fresh block holds.
  EXPECT_NEAR(b.aim_correction_max_angular_dev, std::cos(5.0f * 3.14159265f / 180.0f), 1e-6f);
  EXPECT_EQ(b.burst_first_blast_calcination_inc_min_burst_size, 1);
  EXPECT_EQ(b.blast_count, 1u);
  EXPECT_EQ(b.calcination_mul, 1.0f);
}

TEST_F(ProjectileParamsComputeTest, TheLimits) {
  struct Case {
    const char* def;
    // A pointer to a member lets one table check a different field in each row.
    f32 ProjectileParams::*field;
    f32 expected;
  };
  // The bounds give way in different directions. A speed of 3 is raised to 5, but a minimum of 50
  // above a speed of 20 comes down to 20, and a maximum of 10 below a minimum of 20 goes up to 20.
  // An optimal range of 800 is cut to the maximum range of 600, while a damage of 30 is lifted to
  // the minimum damage of 50. The lifetime stops at 20 for an ordinary shot, yet a mine keeps its
  // 100.
  const Case cases[] = {
      {"{ projectile_speed = 3 }", &ProjectileParams::projectile_speed, 5.0f},
      {"{ projectile_speed = 5000 }", &ProjectileParams::projectile_speed, 1000.0f},
      {"{ projectile_speed = 20, projectile_min_speed = 50 }", &ProjectileParams::projectile_min_speed, 20.0f},
      {"{ projectile_min_speed = 20, projectile_max_speed = 10 }", &ProjectileParams::projectile_max_speed, 20.0f},
      {"{ projectile_ttl = 100 }", &ProjectileParams::projectile_ttl, 20.0f},
      {"{ projectile_ttl = 100, projectile = 'mine' }", &ProjectileParams::projectile_ttl, 100.0f},
      {"{ projectile_ttl = 0 }", &ProjectileParams::projectile_ttl, 0.1f},
      {"{ optimal_range = 800, max_range = 600 }", &ProjectileParams::optimal_range, 600.0f},
      {"{ optimal_range = 800, max_range = 600 }", &ProjectileParams::max_range, 600.0f},
      {"{ max_range = 9000 }", &ProjectileParams::max_range, 5000.0f},
      {"{ min_damage = 50, damage = 30 }", &ProjectileParams::damage, 50.0f},
      {"{ transmission_coef = 3 }", &ProjectileParams::transmission_coef, 1.0f},
      {"{ projectile_launch_angle = 120 }", &ProjectileParams::projectile_launch_angle, 90.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Base(c.def).*c.field, c.expected) << c.def;
}

TEST_F(ProjectileParamsComputeTest, APhysicMineLivesUpToThirtySeconds) {
  std::vector<EntityDefEntry> entries(1);
  ASSERT_EQ(Run("Physic = {}"), "ok");
  // The table must still be on the Lua stack when FromStack reads it, so the pop comes last.
  lua_getglobal(L, "Physic");
  entries[0].table = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  // The entry is found through the text of the 'projectile' key, so its name must be interned from
  // the same spelling, 'physic'.
  entries[0].nameId = NameTable::Intern(StringView("physic"));
  entries[0].classRecord = &g_physicMineClass;
  defs.AddDefinitions(entries.data(), 1);
  EXPECT_EQ(Base("{ projectile_ttl = 100, projectile = 'physic' }").projectile_ttl, 30.0f);
  // A physic mine may carry the car's speed up to 200 m/s, other shots up to 120.
  LogCapture log;
  EXPECT_TRUE(Base("{ projectile = 'physic', projectile_speed = 150, projectile_apply_launch_speed = true }")
                  .projectile_apply_launch_speed);
  // The speed of 150 lies between the two limits, so the same number keeps the flag for the physic
  // mine and clears it here. Clearing it is reported as an error, which the capture opened above
  // picks up.
  EXPECT_FALSE(Base("{ projectile_speed = 150, projectile_apply_launch_speed = true }").projectile_apply_launch_speed);
  EXPECT_TRUE(log.Has(LOG_ERROR, "has 'projectile_apply_launch_speed' = true"));
}

TEST_F(ProjectileParamsComputeTest, PerkSharesSumBeforeTheyApply) {
  PerkParams weaker, stronger, calcination;
  weaker.damage_mul = -0.5f;
  stronger.damage_mul = 0.2f;
  calcination.blast_calcination_inc_add = 0.5f;
  perks.Add("weaker", weaker);
  perks.Add("stronger", stronger);
  perks.Add("hot", calcination);
  KepItemDef gun;
  gun.name = NameTable::Intern(StringView("gun"));
  // The gun's definition brings one perk and the item's qualifier another. Where both say
  // "stronger" the share counts twice, which gives the 0.4 checked below.
  gun.perk = NameTable::Intern(StringView("stronger"));
  // -0.5 divides by 1.5; two shares of 0.2 give 1.4, not 1.2 x 1.2.
  EXPECT_NEAR(Compute("{ damage = 100 }", Item("gun", nullptr, "weaker")).damage, 66.6667f, 1e-3f);
  EXPECT_NEAR(Compute("{ damage = 100 }", Item("gun", &gun, "stronger")).damage, 140.0f, 1e-3f);
  // The additive share counts in hundredths: 1 + 0.5 x 100 = 51.
  EXPECT_NEAR(Compute("{ blast_calcination_inc = 1 }", Item("gun", nullptr, "hot")).blast_calcination_inc, 51.0f,
              1e-3f);
  // A perk that is not in the table adds nothing; the base block ignores perks altogether.
  EXPECT_EQ(Compute("{ damage = 100 }", Item("gun", nullptr, "unknown")).damage, 100.0f);
}

TEST_F(ProjectileParamsComputeTest, EachOtherCopyOfTheSameWeaponCountsOnce) {
  WeaponDefComponent same;
  same.same_weapon_damage_mul = -0.1f;
  same.same_item_tags = 1;
  KepItemDef gun;
  gun.index = 7;
  gun.weapon = &same;
  // Two sets of tags are at work. Those in the component let a listed copy count, and those in
  // this text let the weapon cancel its own share. The last case changes same_item_tags in the
  // text alone to 2 and loses just the cancelling: -0.1 - 0.1 divides by 1.2.
  const char* def = "{ damage = 100, same_weapon_damage_mul = -0.1, same_item_tags = 1, item_tags = 1 }";
  const EquippedItem me = Item("gun", &gun);
  // This copy and a second one listed: +0.1 - 0.1 - 0.1.
  EXPECT_NEAR(Compute(def, me, {}, {me, me}).damage, 100.0f / 1.1f, 1e-3f);
  // Alone among the items it cancels out.
  EXPECT_NEAR(Compute(def, me, {}, {me}).damage, 100.0f, 1e-3f);
  // The definition's own tags that do not match leave its own share uncancelled: both copies count.
  EXPECT_NEAR(Compute("{ damage = 100, same_weapon_damage_mul = -0.1, same_item_tags = 2, item_tags = 1 }", me, {},
                      {me, me})
                  .damage,
              100.0f / 1.2f, 1e-3f);
}

TEST_F(ProjectileParamsComputeTest, TheCabinPerkHelpsOnlyWeaponsThatCannotTurnAllTheWay) {
  PerkParams p;
  p.nonrotated_weapon_damage_mul = 0.5f;
  perks.Add("steady", p);
  KepItemDef cabin;
  // This perk comes from the cabin's definition, not from the gun, which has neither a definition
  // nor a qualifier here.
  cabin.perk = NameTable::Intern(StringView("steady"));
  const EquippedItem c = Item("cabin", &cabin);
  const EquippedItem gun = Item("gun", nullptr);
  struct Case {
    const char* def;
    f32 damage;
  };
  // Yaw limits of 180 or more to both sides count as a full turn, and a fixed barrel outweighs
  // them. With max_yaw = 90 the weapon counts as limited, so it gets 100 x 1.5 = 150.
  const Case cases[] = {
      {"{ damage = 100, fixed_barrel = true, max_yaw = 180, min_yaw = -180 }", 150.0f},
      {"{ damage = 100, max_yaw = 180, min_yaw = -180 }", 100.0f},
      {"{ damage = 100, max_yaw = 400, min_yaw = -400 }", 100.0f},
      {"{ damage = 100, max_yaw = 90 }", 150.0f},
  };
  for (const Case& k : cases) EXPECT_NEAR(Compute(k.def, gun, c).damage, k.damage, 1e-3f) << k.def;
}

TEST_F(ProjectileParamsComputeTest, TheCabinImprovesWeaponsOfItsTags) {
  CabinDefComponent comp;
  // Both sides are bit masks: a weapon with item_tags = 4 shares a bit with this one and is
  // improved, a weapon with item_tags = 1 is not.
  comp.tags_to_improve = 4;
  comp.tagged_damage_mul = 0.25f;
  comp.tagged_blast_impulse = -1.0f;
  comp.spread_mul = 0.3f;
  KepItemDef cabin;
  cabin.cabin = &comp;
  const EquippedItem c = Item("cabin", &cabin);
  const ProjectileParams tagged = Compute("{ damage = 100, blast_impulse = 10, item_tags = 4 }", Item("gun", nullptr), c);
  EXPECT_NEAR(tagged.damage, 125.0f, 1e-3f);
  EXPECT_NEAR(tagged.blast_impulse, 5.0f, 1e-4f);  // 10 / (1 + 1)
  // The spread is handed on as a share, so the block holds 0.3 and not the factor 1.3.
  EXPECT_NEAR(tagged.spread_mul, 0.3f, 1e-6f);
  const ProjectileParams other = Compute("{ damage = 100, blast_impulse = 10, item_tags = 1 }", Item("gun", nullptr), c);
  EXPECT_NEAR(other.damage, 100.0f, 1e-3f);
  EXPECT_NEAR(other.blast_impulse, 10.0f, 1e-4f);
}

TEST_F(ProjectileParamsComputeTest, TheCarHeroSkipsRestrictedAndProhibitedWeapons) {
  KepItemDef gun;
  gun.name = NameTable::Intern(StringView("gun"));
  gun.subtype = 3;
  gun.index = 11;
  // Makes the gun known to findItem under its name, in addition to the definition that the
  // equipped item carries.
  items.push_back(&gun);
  const i32 banned[] = {11};
  struct Case {
    u64 restriction;
    bool prohibited;
    f32 speed;
  };
  // The restriction is a mask of the subtypes the modifier may reach, not of those it skips. For
  // the gun's subtype 3, bit 3 lets the bonus through (100 x 1.5 = 150) and bit 4 alone keeps it
  // out; 0 sets no restriction. The prohibited list works by item index and blocks the gun's 11
  // even without a restriction.
  const Case cases[] = {{0, false, 150.0f}, {u64{1} << 3, false, 150.0f}, {u64{1} << 4, false, 100.0f},
                        {0, true, 100.0f}};
  for (const Case& k : cases) {
    CarHeroModifier m;
    m.key = "projectile_speed_mul";
    m.value = 0.5f;
    m.restriction = k.restriction;
    m.prohibited = k.prohibited ? banned : nullptr;
    m.prohibitedCount = k.prohibited ? 1 : 0;
    // The set holds a pointer to m and a count, so m has to outlive the Compute call.
    const CarHeroModifierSet hero{&m, 1};
    EXPECT_NEAR(Compute("{ projectile_speed = 100 }", Item("gun", &gun), {}, {}, &hero).projectile_speed, k.speed, 1e-3f)
        << k.restriction << " " << k.prohibited;
  }
}

TEST_F(ProjectileParamsComputeTest, BadDamageTypeTextsAreNamedByTheWeaponItem) {
  LogCapture log;
  const ProjectileParams b = Compute("{ damage_type_direct = 'plasma', deploy_blast_damage_type = 'plasma' }",
                                     Item("gun", nullptr, "perk"));
  EXPECT_EQ(b.damage_type_direct, 2u);
  EXPECT_EQ(b.deploy_blast_damage_type, 0u);  // silently none
  // The message names the item by its name, its qualifier and a number, not by the "weapon" label
  // that Compute also passes. The direct type falls back to its default of 2 with this error,
  // while the deploy type above becomes 0.
  EXPECT_TRUE(log.Has(LOG_ERROR, "Weapon 'gun:perk:0': Incorrect value 'plasma' for 'damage_type_direct'"));
  EXPECT_EQ(Base("{ damage_type_blast = 'frost' }").damage_type_blast, 64u);
}

}  // namespace
}  // namespace Game_Projectile_ProjectileParamsCompute_test
