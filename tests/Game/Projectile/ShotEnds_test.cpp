// How a shell's flight and end reach further than its own pool, over a real physics world: the pellets
// of a detonation and the fixed blasts of a terminal hit laid out by the definition's pattern, the hit
// spells, breakables in the way, the proximity sweep for one definition, the impact of a part passed
// through, the heat of the first hit and the decoy that turns enemy missiles.
#include "Game/Projectile/Projectile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/InstantShot.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Projectile/ShotTally.h"
#include "Game/Projectile/Tracer.h"

namespace Game_Projectile_ShotEnds_test {
namespace {

// Sink for what the hooks installed in SetUp report. Those lambdas capture nothing, so they can
// reach a test's results only through file-level state. Entity and spell pointers are plain
// addresses compared for identity, not owned. SetUp empties it, and tests that loop over cases
// assign a fresh Seen{} so that counts start at zero for each case.
struct Seen {
  std::vector<BlastDamageParams> blasts;
  std::vector<HitGeometry> fixedBlastShows;
  std::vector<EngineEntity*> impacts;
  struct Cast {
    const SpellDef* spell;
    EngineEntity* target;
    Vec3 at;
    f32 strength;
  };
  std::vector<Cast> casts;
};
Seen g_seen;

// Vec2(x, y) for the patterns written in Lua.
int LuaVec2(lua_State* L) {
  // luaL_checknumber raises a Lua error when an argument is not a number, so a malformed pattern
  // does not slip through as zeros. The returned 1 is the number of results Lua takes from the
  // stack, here the pushed vector.
  ScriptValueAccess::PushVec2(L, Vec2(static_cast<f32>(luaL_checknumber(L, 1)), static_cast<f32>(luaL_checknumber(L, 2))));
  return 1;
}

// Blast damage is written down and never applied, so health lost in these scenes comes from direct
// hits and pellets alone. That is why a test can expect exactly 100 on a target although a blast
// of 50 went off beside it.
struct RecordingBlasts final : BlastServices {
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { g_seen.blasts.push_back(p); }
};

// Scene shared by the tests below. Part() places targets, Shell() makes a projectile of shotDef,
// the test adjusts its params or the definition's keys, then Fly() or Detonate() ends it, and the
// results are read from Taken() and g_seen. SetUp points many global services at members of this
// object, so TearDown has to detach them before the object goes away.
class ShotEndScene : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    RegisterProjectileComponentTypes();
    PhysicsWorldFixture::SetUp();
    // The script system is created only when none is running, and ownsScripts remembers that, so
    // TearDown does not shut down a system that something else started.
    ownsScripts = !ScriptSystem::Get() && ScriptSystem::Create();
    // The pattern chunks call Vec2 as a Lua global, so it has to be registered before SetPattern
    // runs one.
    lua_register(ScriptSystem::GetState(), "Vec2", &LuaVec2);
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Projectile::s_class);
    Rtti::RegisterClass(&HomingMissile::s_class);
    Rtti::RegisterClass(&Tracer::s_class);
    Rtti::RegisterClass(&Breakable::s_class);
    keys = ScriptTable::CreateTable(ScriptSystem::GetState());
    shotDef.classRecord = &Projectile::s_class;
    shotDef.nameId = NameTable::Intern(StringView("ends_shell"));
    // The definition points at the member table instead of holding a copy of its own, so a key a
    // test sets later, even after the shell exists, is seen when the shell detonates. TearDown
    // clears this pointer before it releases the table.
    shotDef.scriptTable = &keys;
    // The pellets' definition and one that is no instant shot, found by name.
    EntityDefEntry entries[2];
    // Both entries share this one table and differ by name and class. When ends_not_a_tracer
    // yields no pellets, the class is therefore the reason and not a missing key.
    pelletKeys = ScriptTable::CreateTable(ScriptSystem::GetState());
    entries[0].nameId = NameTable::Intern(StringView("ends_pellet"));
    entries[0].classRecord = &Tracer::s_class;
    entries[0].table = pelletKeys;
    entries[1].nameId = NameTable::Intern(StringView("ends_not_a_tracer"));
    entries[1].classRecord = &Projectile::s_class;
    entries[1].table = pelletKeys;
    defs.AddDefinitions(entries, 2);
    EntityDefTable::Install(&defs);
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    BlastServices::Set(&blasts);
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);  // the shots' group 1 is an enemy of group 2
    table.SetRelationship(1, 3, 0);  // and a friend of group 3
    g_seen = Seen{};
    // Only the fixed blasts of a terminal hit are kept here. The shell's own blast also comes
    // through this hook, but the tests count that one through RecordingBlasts.
    ProjectileEvents().presentBlast = [](u32, const HitEvent& e, const HitGeometry& g) {
      if (e.fixedBlast) g_seen.fixedBlastShows.push_back(g);
      return true;
    };
    ProjectileEvents().presentImpact = [](u32, const HitEvent& e, const HitGeometry&) {
      g_seen.impacts.push_back(e.hitEntity);
    };
    // Stores the spell's address without reading through it, which lets a test pass a made-up
    // SpellDef pointer. The null result means that no aura was created.
    GetProjectileFeedback().castHitSpell = [](EngineEntity&, EntityHandle, const SpellDef& spell, EngineEntity* target,
                                              const Vec3& at, f32 strength) -> AuraEntity* {
      g_seen.casts.push_back({&spell, target, at, strength});
      return nullptr;
    };
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  // Order matters. The hooks and services go first, while the members they refer to are still
  // alive; the world is torn down before the definitions its entities were made from are cleared;
  // and the script tables are released before Shutdown, because they belong to its Lua state.
  void TearDown() override {
    ProjectileEvents() = ProjectileEventHookTable{};
    GetProjectileFeedback() = ProjectileFeedback{};
    BlastServices::Set(nullptr);
    RelationshipTable::Install(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    EntityDefTable::Install(nullptr);
    ProjectileList::Clear();
    PhysicsWorldFixture::TearDown();
    defs.Clear();
    shotDef.scriptTable = nullptr;
    keys.Release();
    pelletKeys.Release();
    if (ownsScripts) ScriptSystem::Shutdown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  // Makes a box target with its body centred at `at`. Group 2 by default makes it an enemy of the
  // shells. With health 0 it gets neither the damageable flag nor a health component, so it serves
  // as a wall or ground. The face a shell meets lies half.z nearer: a part at z = -20 with half
  // 0.5 is hit at -19.5.
  EngineEntity* Part(const char* name, const Vec3& at, const Vec3& half, f32 health, i32 group = 2) {
    EngineEntity* e = Entity(name, at);
    const ShapeDesc d = Box(half);
    Body(e, at, &d, 1);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    if (health > 0.0f) {
      e->m_setupFlags |= kEntityDamageable;
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      h->resists.maxHealth = h->resists.health = health;
    }
    return e;
  }
  // Damage is read as the drop from full health, which works because Part() starts both values
  // equal. An entity without a health component reads 0, the same as one that was not hurt.
  static f32 Taken(EngineEntity* e) {
    const HealthComponent* h = HealthComponentType::Get(e);
    return h ? h->resists.maxHealth - h->resists.health : 0.0f;
  }
  // A shell at `at` flying along -z at 200 m/s.
  Projectile* Shell(const Vec3& at, f32 radius = 0.0f) {
    Transform t = Transform::Identity();
    t.position = at;
    Projectile* p = AsProjectile(
        world.Container().CreateEntity(&shotDef, Projectile::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
    EXPECT_NE(p, nullptr);
    // ASSERT macros cannot be used in a function that returns a value, so a failed creation is
    // recorded by EXPECT and handed back as null. Callers check the pointer before they use it.
    if (!p) return nullptr;
    // The owner stands 50 m above the line of flight, out of the way of the shots. The member is
    // overwritten by each call, so after several shells it names the owner of the last one.
    owner = Entity("owner", Vec3(0, 50, 0));
    p->SetOwner(owner->Handle());
    p->SetRelationshipGroup(1);
    p->params.damage = 100.0f;
    p->params.projectile_speed = 200.0f;
    // Optimal and maximum range are equal and far longer than these scenes, so distance takes
    // nothing off and a full hit can be expected to cost exactly 100.
    p->params.optimal_range = p->params.max_range = 1000.0f;
    p->projectileRadius = radius;
    p->expiryTime = g_FrameTimer.gameTime + 5.0;
    return p;
  }
  // The clock moves before each Think. At 200 m/s a frame of 0.1 s covers 20 m, so 3 frames reach
  // 60 m and the default 10 reach 200 m, or 1 s of the shell's 5 s life. The loop stops as soon as
  // the shell is removed, so Think is not called on a removed one.
  void Fly(Projectile* p, u32 frames = 10) {
    for (u32 i = 0; i < frames && !p->IsRemoved(); ++i) {
      g_FrameTimer.gameTime += 0.1;
      g_FrameTimer.gameDelta = 0.1f;
      p->Think();
    }
  }
  // A pattern of angle pairs (degrees) under `key` of the shell's definition: `n` copies of one pair,
  // or the pairs given.
  void Pattern(const char* key, u32 n, f32 sideways, f32 upwards = 0.0f) {
    std::string list = "ShotEndsPattern = {";
    // Each copy is followed by a comma, including the last, which Lua accepts in a table
    // constructor. For n = 2 and 0 degrees the text is {Vec2(0.000000, 0.000000),Vec2(0.000000,
    // 0.000000),}.
    for (u32 i = 0; i < n; ++i) list += "Vec2(" + std::to_string(sideways) + ", " + std::to_string(upwards) + "),";
    SetPattern(key, list + "}");
  }
  // Runs the chunk, fetches the global it assigned and stores that table under `key`. The code
  // must therefore assign to ShotEndsPattern; under another name the lookup would fail or find the
  // table of an earlier call. A failed ASSERT here leaves this helper but not the calling test.
  void SetPattern(const char* key, const std::string& code) {
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(code.c_str(), "=test", false)) << code;
    ScriptTable list;
    ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("ShotEndsPattern", list));
    keys.SetTable(key, list);
  }
  // The pellets' hits land where the instant shots end: a target ahead on the axis takes each one.
  void ArmPellets(Projectile* p, i32 count) {
    // Writes ends_pellet as the pellet definition, so a test that wants another one has to set
    // pellet_def after this call. Each pellet does 10 damage with no loss over distance, which
    // makes Taken() divided by 10 the number of pellets that hit.
    keys.SetNumber("pellet_count", count);
    keys.SetString("pellet_def", "ends_pellet");
    p->params.deploy_damage = 10.0f;
    p->params.deploy_optimal_range = p->params.deploy_max_range = 1000.0f;
  }

  EntityDef shotDef;
  ScriptTable keys, pelletKeys;
  EntityDefTable defs;
  std::unique_ptr<WorldBodyMaker> maker;
  RecordingBlasts blasts;
  RelationshipTable table;
  EngineEntity* owner = nullptr;
  bool ownsScripts = false;
};

TEST_F(ShotEndScene, ADetonationFiresAtMostEightPelletsAndNoneFromAShortOrWrongPattern) {
  struct Case {
    i32 count;
    u32 patternEntries;
    const char* pelletDef;
    f32 expectedTaken;
    u32 subShots;  // the battle's tally
  } cases[] = {
      {12, 12, "ends_pellet", 80.0f, 8},       // eight at most
      {3, 3, "ends_pellet", 30.0f, 3},         // one per count
      {6, 5, "ends_pellet", 0.0f, 0},          // the pattern is one short: none at all
      {0, 4, "ends_pellet", 0.0f, 0},          // no count, no pellets
      {3, 3, "ends_not_a_tracer", 0.0f, 0},    // the pellets must be instant shots
  };
  // Each case gets its own lane. Targets from earlier cases stay in the world, but they are 2 m
  // wide and 20 m apart, so the straight pellets of one case cannot reach those of another.
  f32 x = 0.0f;
  for (const Case& c : cases) {
    EngineEntity* target = Part("target", Vec3(x, 0, -30), Vec3(1, 1, 0.5f), 1000.0f);
    Projectile* p = Shell(Vec3(x, 0, 0));
    ASSERT_NE(p, nullptr);
    ArmPellets(p, c.count);
    keys.SetString("pellet_def", c.pelletDef);
    // All angles are 0, so every pellet flies straight from z = -10 to the target's face at -29.5.
    // The damage then shows how many were fired and not how they spread.
    Pattern("fixed_pellet_spread", c.patternEntries, 0.0f);
    ResetShotActionTally();
    p->Detonate(Vec3(x, 0, -10), Vec3(0, 0, -1), false, false);
    EXPECT_TRUE(p->IsRemoved());
    EXPECT_NEAR(Taken(target), c.expectedTaken, 0.01f) << c.count << " of " << c.patternEntries << " " << c.pelletDef;
    // A detonation counts as one burst however many pellets it fires: 8 pellets give subShotBursts
    // 1 and subShots 8. When no pellet is fired, the burst is not counted either.
    EXPECT_EQ(ShotActionTally().subShotBursts, c.subShots ? 1u : 0u) << c.count << " " << c.pelletDef;
    EXPECT_EQ(ShotActionTally().subShots, c.subShots) << c.count << " " << c.pelletDef;
    EXPECT_EQ(ShotActionTally().instantHits, c.subShots) << "each sub-shot an instant shot that hit";
    x += 20.0f;
  }
  // The pattern as the definitions write it: pairs of numbers.
  EngineEntity* target = Part("target", Vec3(x, 0, -30), Vec3(1, 1, 0.5f), 1000.0f);
  Projectile* p = Shell(Vec3(x, 0, 0));
  ASSERT_NE(p, nullptr);
  ArmPellets(p, 2);
  keys.SetString("pellet_def", "ends_pellet");
  SetPattern("fixed_pellet_spread", "ShotEndsPattern = { { 0, 0 }, { 0.5, 0 } }");
  p->Detonate(Vec3(x, 0, -10), Vec3(0, 0, -1), false, false);
  // The second pair is slightly off the axis yet still on target. Even if 0.5 degrees were doubled
  // to 1, the pellet would drift about 0.34 m over the 19.5 m to the face, within the half width
  // of 1 m.
  EXPECT_NEAR(Taken(target), 20.0f, 0.01f) << "both pellets of a pattern of number pairs";
}

TEST_F(ShotEndScene, PelletAnglesFollowTheSpreadMultiplierUpToSeventyDegrees) {
  // Targets 10 m from the burst point at 60 and 70 degrees off the axis on both sides, and one at 15.
  auto at = [](f32 degrees, f32 r) {
    // Angles are measured from the -z axis, positive towards +x. For example, 60 degrees at 10 m
    // gives (8.66, 0, -5).
    const f32 a = degrees * 0.017453292f;
    return Vec3(r * std::sin(a), 0.0f, -r * std::cos(a));
  };
  // The results fit a factor of 2 to the power of spreadMul: 30 degrees with 1 gives 60, and with
  // -1 gives 15. 50 with 1 would give 100 and is held at 70, while 90 with 0 is cut to 70 without
  // being widened.
  struct Case {
    f32 patternDegrees;
    f32 spreadMul;
    f32 hitDegrees;
  } cases[] = {
      {30.0f, 1.0f, 60.0f},   // doubled
      {50.0f, 1.0f, 70.0f},   // doubled, held at 70
      {90.0f, 0.0f, 70.0f},   // read as 70
      {30.0f, -1.0f, 15.0f},  // halved
  };
  for (const Case& c : cases) {
    // Targets stand on both sides and their damage is summed, so the test does not depend on which
    // side a positive sideways angle turns to. Seen from 10 m, boxes of 0.4 m half size leave
    // clear gaps between 15, 60 and 70 degrees.
    EngineEntity* near15[2] = {Part("p15", at(15, 10), Vec3(0.4f, 0.4f, 0.4f), 1000.0f),
                               Part("m15", at(-15, 10), Vec3(0.4f, 0.4f, 0.4f), 1000.0f)};
    EngineEntity* near60[2] = {Part("p60", at(60, 10), Vec3(0.4f, 0.4f, 0.4f), 1000.0f),
                               Part("m60", at(-60, 10), Vec3(0.4f, 0.4f, 0.4f), 1000.0f)};
    EngineEntity* near70[2] = {Part("p70", at(70, 10), Vec3(0.4f, 0.4f, 0.4f), 1000.0f),
                               Part("m70", at(-70, 10), Vec3(0.4f, 0.4f, 0.4f), 1000.0f)};
    // The shell stands 10 m behind the burst point. The pellets must start from the position given
    // to Detonate, the origin, because the targets are laid out around that and not around the
    // shell.
    Projectile* p = Shell(Vec3(0, 0, 10));
    ASSERT_NE(p, nullptr);
    ArmPellets(p, 1);
    p->params.launch_spread_mul = c.spreadMul;
    Pattern("fixed_pellet_spread", 1, c.patternDegrees);
    p->Detonate(Vec3(0, 0, 0), Vec3(0, 0, -1), false, false);
    const f32 on15 = Taken(near15[0]) + Taken(near15[1]);
    const f32 on60 = Taken(near60[0]) + Taken(near60[1]);
    const f32 on70 = Taken(near70[0]) + Taken(near70[1]);
    EXPECT_NEAR(on15, c.hitDegrees == 15.0f ? 10.0f : 0.0f, 0.01f) << c.patternDegrees << " x " << c.spreadMul;
    EXPECT_NEAR(on60, c.hitDegrees == 60.0f ? 10.0f : 0.0f, 0.01f) << c.patternDegrees << " x " << c.spreadMul;
    EXPECT_NEAR(on70, c.hitDegrees == 70.0f ? 10.0f : 0.0f, 0.01f) << c.patternDegrees << " x " << c.spreadMul;
    // All cases burst at the same point, so the targets are removed here; otherwise those of the
    // previous case would stand inside the new ones and could take the pellet.
    for (EngineEntity* e : {near15[0], near15[1], near60[0], near60[1], near70[0], near70[1]}) e->Remove();
  }
}

TEST_F(ShotEndScene, ATerminalHitSetsOffTheFixedBlastsThatFindASurface) {
  struct Case {
    f32 deployRadius;
    f32 range;
    f32 sideways;  // degrees of the pattern's second and third entries
    size_t fixedBlasts;
  } cases[] = {
      {2.0f, 1.0f, 20.0f, 3},   // every ray meets the wall
      {0.0f, 1.0f, 20.0f, 0},   // no deploy radius: none
      {2.0f, 0.0f, 60.0f, 1},   // 0.21 m rays: only the one along the axis reaches the wall
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    // With no health this wall takes no damage, so the hit is terminal and the shell ends at its
    // face, z = -29.5.
    Part("wall", Vec3(x, 0, -30), Vec3(4, 4, 0.5f), 0.0f);
    Projectile* p = Shell(Vec3(x, 0, 0));
    ASSERT_NE(p, nullptr);
    p->params.blast_radius = 3.0f;
    p->params.blast_damage = 40.0f;
    p->params.blast_optimal_range = p->params.blast_max_range = 1000.0f;
    p->params.has_fixed_blast_spread = true;
    p->params.deploy_blast_radius = c.deployRadius;
    p->params.deploy_blast_damage = 25.0f;
    keys.SetNumber("fixed_blast_count", 3);
    keys.SetNumber("fixed_blast_range", c.range);
    keys.SetNumber("fixed_shrapnels_count", 2);
    // One entry along the axis and two mirrored ones. In the last case a ray of 0.21 m turned 60
    // degrees advances only about 0.105 m towards the wall, half of what the straight ray does,
    // and falls short.
    SetPattern("fixed_blast_spread", "ShotEndsPattern = { Vec2(0, 0), Vec2(" + std::to_string(c.sideways) +
                                         ", 0), Vec2(" + std::to_string(-c.sideways) + ", 0) }");
    g_seen = Seen{};
    Fly(p);
    ASSERT_TRUE(p->IsRemoved());
    ASSERT_EQ(g_seen.blasts.size(), 1u + c.fixedBlasts) << c.deployRadius << " " << c.range;
    EXPECT_FLOAT_EQ(g_seen.blasts[0].damage, 40.0f) << "the shell's own blast first";
    EXPECT_EQ(g_seen.fixedBlastShows.size(), c.fixedBlasts);
    // Starts at 1 because entry 0 is the shell's own blast, checked above. The remaining entries
    // must carry the deploy values and the shrapnel count from the definition, and must sit on the
    // surface the ray found, not at the shell.
    for (size_t i = 1; i < g_seen.blasts.size(); ++i) {
      const BlastDamageParams& b = g_seen.blasts[i];
      EXPECT_FLOAT_EQ(b.damage, 25.0f);
      EXPECT_FLOAT_EQ(b.radius, c.deployRadius);
      EXPECT_EQ(b.shrapnelCount, 2u);
      EXPECT_TRUE(b.perkFlagB);
      EXPECT_NEAR(b.position.z, -29.5f, 0.05f) << "on the wall";
    }
    x += 20.0f;
  }
}

TEST_F(ShotEndScene, HitSpellsAreCastAtTheFirstPartAndAgainWithoutTargetAtADetonation) {
  // Supplies an address that is distinct and valid to compare. The recording hook keeps the
  // pointer and does not look at what it points to.
  static const int spellTokens[2] = {};
  const SpellDef* spell = reinterpret_cast<const SpellDef*>(&spellTokens[0]);
  EngineEntity* a = Part("a", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 10.0f);
  Part("b", Vec3(0, 0, -40), Vec3(1, 1, 0.5f), 10.0f);
  Projectile* p = Shell(Vec3(0, 0, 0));
  ASSERT_NE(p, nullptr);
  // The spell goes into slot 1 and slot 0 is left alone, so the cast also shows that the search
  // does not stop at the first slot.
  p->params.hit_spells[1] = spell;
  p->params.spell_strength = 1.5f;
  p->params.penetration_limit_add = 0.5f;  // passes both parts
  // Three frames carry the shell 60 m, past both parts at -20 and -40. The single cast shows that
  // the second part does not trigger the spell again, and the shell is still alive for the
  // detonation that follows.
  Fly(p, 3);
  ASSERT_EQ(g_seen.casts.size(), 1u) << "once, when the pool starts";
  EXPECT_EQ(g_seen.casts[0].spell, spell);
  EXPECT_EQ(g_seen.casts[0].target, a);
  EXPECT_NEAR(g_seen.casts[0].at.z, -19.5f, 0.05f);
  EXPECT_FLOAT_EQ(g_seen.casts[0].strength, 1.5f);
  ASSERT_FALSE(p->IsRemoved());
  p->Detonate(Vec3(0, 0, -70), Vec3(0, 0, -1), false, false);
  ASSERT_EQ(g_seen.casts.size(), 2u);
  EXPECT_EQ(g_seen.casts[1].target, nullptr);
  EXPECT_NEAR(g_seen.casts[1].at.z, -70.0f, 1e-4f);
}

TEST_F(ShotEndScene, AHitThatPlacesNoTurretTellsTheWeaponItsShotIsBack) {
  // Static because the hook lambda captures nothing, and cleared at the start because a static
  // keeps its contents when the test is repeated in one process.
  static std::vector<EngineEntity*> back;
  back.clear();
  GetProjectileFeedback().weaponProjectileHit = [](EngineEntity& weapon) { back.push_back(&weapon); };
  // Answers true for both shells, so this stub does not make the difference between them. They
  // differ in the part they hit, with or without health, and in deploy_distance_before_explosion,
  // which is set for the second one.
  GetProjectileFeedback().spawnDeployablesOnHit = [](Projectile&, const Vec3&, const Vec3&, f32, const SweepHit&,
                                                     bool, bool*) { return true; };
  EngineEntity* weapon = Entity("weapon", Vec3(0, 60, 0));
  Part("target", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 1000.0f);
  Projectile* p = Shell(Vec3(0, 0, 0));
  ASSERT_NE(p, nullptr);
  p->weaponHandle = weapon->Handle();
  Fly(p, 3);
  ASSERT_TRUE(p->IsRemoved());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], weapon);
  // A shell that drops a turret on what takes no damage: the turret speaks for it.
  Part("ground", Vec3(20, 0, -20), Vec3(1, 1, 0.5f), 0.0f);
  Projectile* q = Shell(Vec3(20, 0, 0));
  ASSERT_NE(q, nullptr);
  q->weaponHandle = weapon->Handle();
  q->params.deploy_distance_before_explosion = 100.0f;
  Fly(q, 3);
  ASSERT_TRUE(q->IsRemoved());
  EXPECT_EQ(back.size(), 1u);
}

TEST_F(ShotEndScene, ALeviathansPartTakesTheShotsCoefficientOfThePool) {
  static EngineEntity* leviathanPart = nullptr;
  leviathanPart = Part("leviathan", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 1000.0f);
  EngineEntity* plain = Part("plain", Vec3(10, 0, -20), Vec3(1, 1, 0.5f), 1000.0f);
  GetDamagingAreaServices().isLeviathan = [](EngineEntity& e) { return &e == leviathanPart; };
  for (const f32 x : {0.0f, 10.0f}) {
    Projectile* p = Shell(Vec3(x, 0, 0));
    ASSERT_NE(p, nullptr);
    // Both shells carry the coefficient, but it counts only for the part the hook names: 100 x
    // 0.25 = 25 there, and the full 100 on the plain part.
    p->params.shot_coef = 0.25f;
    Fly(p, 3);
  }
  // TearDown does not reset this table, so the test does it here; otherwise the lambda and the
  // entity pointer it compares with would remain for later tests.
  GetDamagingAreaServices() = DamagingAreaServices{};
  EXPECT_NEAR(Taken(leviathanPart), 25.0f, 0.01f);
  EXPECT_NEAR(Taken(plain), 100.0f, 0.01f);
}

// A burning shot of an owner with the fire perk blasts in the perk's look; without the area colour of the
// perk it does not.
// A shot's hit and blast tell the presentation the shot's own player slot (the launcher's, given at
// its spawn), so that its shooter is told of the hit and sees his own colours.
TEST_F(ShotEndScene, AShotsHitAndBlastCarryItsPlayerSlot) {
  // Both hooks append to the same list, so the final {3, 5} checks more than the slots: the first
  // shell presented one event, its hit, and the second one event, its blast, in that order.
  static std::vector<i32> slots;
  slots.clear();
  ProjectileEvents().presentBlast = [](u32, const HitEvent& e, const HitGeometry&) {
    slots.push_back(e.playerIndex);
    return true;
  };
  ProjectileEvents().presentHit = [](u32, const HitEvent& e, const HitGeometry&, const HitGeometry&) {
    slots.push_back(e.playerIndex);
  };
  Part("wall", Vec3(0, 0, -20), Vec3(2, 2, 0.5f), 0.0f);
  Projectile* hitting = Shell(Vec3(0, 0, 0));
  ASSERT_NE(hitting, nullptr);
  PlayerIndexComponent::SetPlayerIndex(hitting, 3);
  Fly(hitting);
  ASSERT_TRUE(hitting->IsRemoved());
  Projectile* aged = Shell(Vec3(10, 0, 0));
  ASSERT_NE(aged, nullptr);
  PlayerIndexComponent::SetPlayerIndex(aged, 5);
  aged->Detonate(aged->GetTransform().position, Vec3(0, 0, -1), false, false);
  EXPECT_EQ(slots, (std::vector<i32>{3, 5}));
}

TEST_F(ShotEndScene, AnOwnersFirePerkGivesABurningShotsBlastThePerkLook) {
  static std::vector<bool> looks;
  looks.clear();
  ProjectileEvents().presentBlast = [](u32, const HitEvent& e, const HitGeometry&) {
    looks.push_back(e.perk);
    return true;
  };
  GetProjectileFeedback().ownerFirePerk = [](const EngineEntity&) { return true; };
  keys.SetString("burning_area_def", "ends_fire_area");
  // The perk hook says yes for both shells and both have the same burning area key, so
  // areaColourVariant is the one thing that can change the look.
  for (const bool coloured : {true, false}) {
    Projectile* p = Shell(Vec3(coloured ? 0.0f : 10.0f, 0, 0));
    ASSERT_NE(p, nullptr);
    p->areaColourVariant = coloured;
    p->Detonate(p->GetTransform().position, Vec3(0, 0, -1), false, false);
  }
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_TRUE(looks[0]);
  EXPECT_FALSE(looks[1]);
}

// A shell of the burst perk blasts, at a hit or a detonation, only while its weapon's burst perk
// counters meet; without a weapon it never does.
TEST_F(ShotEndScene, ABurstPerkShellBlastsOnlyWhenItsWeaponsCountersMeet) {
  static PerkDef burst;
  static bool s_meet = false;
  GetProjectileFeedback().shotPerk = [](const PerkDef& perk, ShotPerkRecord* out) {
    // Recognises the perk by its address, so the contents of `burst` do not matter. Another perk
    // would get kind 0.
    out->kind = &perk == &burst ? kShotPerkOmegaOfBurst : 0;
    return true;
  };
  GetProjectileFeedback().weaponBurstPerkDone = [](const EngineEntity&) { return s_meet; };
  EngineEntity* weapon = Entity("weapon", Vec3(0, 60, 0));
  struct Case {
    const char* what;
    bool meet, withWeapon, detonate;
    // The expected blast; a damage of 0 means that no blast may be recorded at all. All five
    // shells are given radius 4 and damage 50, so an empty list comes from the perk and not from
    // missing blast values.
    f32 radius, damage;
  } cases[] = {
      {"a hit, counters meet", true, true, false, 4.0f, 50.0f},
      {"a hit, counters differ", false, true, false, 0.0f, 0.0f},
      {"a hit, no weapon", true, false, false, 0.0f, 0.0f},
      {"a detonation, counters meet", true, true, true, 4.0f, 50.0f},
      {"a detonation, counters differ", false, true, true, 0.0f, 0.0f},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = Seen{};
    s_meet = c.meet;
    EngineEntity* target = Part("target", Vec3(x, 0, -20), Vec3(1, 1, 0.5f), 1000.0f);
    Projectile* p = Shell(Vec3(x, 0, 0));
    ASSERT_NE(p, nullptr);
    p->params.perk = &burst;
    p->params.blast_radius = 4.0f;
    p->params.blast_damage = 50.0f;
    p->params.blast_optimal_range = p->params.blast_max_range = 1000.0f;
    if (c.withWeapon) p->weaponHandle = weapon->Handle();
    if (c.detonate)
      p->Detonate(p->GetTransform().position, Vec3(0, 0, -1), true, false);
    else
      Fly(p, 3);
    ASSERT_TRUE(p->IsRemoved());
    // A shell detonated at its start never reaches the target 20 m ahead and does no direct
    // damage. One that flies does its full 100 whether or not the blast is withheld.
    EXPECT_NEAR(Taken(target), c.detonate ? 0.0f : 100.0f, 0.01f) << "the direct damage stays";
    if (c.damage > 0.0f) {
      ASSERT_EQ(g_seen.blasts.size(), 1u);
      EXPECT_EQ(g_seen.blasts[0].radius, c.radius);
      EXPECT_EQ(g_seen.blasts[0].damage, c.damage);
    } else {
      EXPECT_TRUE(g_seen.blasts.empty());
    }
    x += 10.0f;
  }
}

// The void-blast perk takes over a detonation that is not important or came from a proximity fuse, and,
// when its flag is set, a terminal hit on what is no valid target: its damage and radius factors, no
// distance coefficient and the perk's look.
TEST_F(ShotEndScene, TheVoidBlastPerkTakesOverWeakDetonationsAndMissedHits) {
  static PerkDef voidBlast;
  static bool s_flag = false;
  static std::vector<bool> looks;
  looks.clear();
  GetProjectileFeedback().shotPerk = [](const PerkDef& perk, ShotPerkRecord* out) {
    out->kind = &perk == &voidBlast ? kShotPerkVoidBlast : 0;
    // These factors give the expected numbers below: damage 50 x 3 = 150 and radius 4 x 0.5 = 2.
    out->value = 3.0f;
    out->second = 0.5f;
    out->flag = s_flag;
    return true;
  };
  ProjectileEvents().presentBlast = [](u32, const HitEvent& e, const HitGeometry&) {
    looks.push_back(e.perk);
    return true;
  };
  ProjectileEvents().presentHit = [](u32, const HitEvent& e, const HitGeometry&, const HitGeometry&) {
    looks.push_back(e.perk);
  };
  enum How { kDetonate, kHitEnemy, kHitWall };
  struct Case {
    const char* what;
    How how;
    // The detonation rows leave the flag off, which shows that a takeover there does not need it.
    // For hits the flag alone is not enough: the flagged hit on an enemy keeps the ordinary blast.
    bool important, proximity, flag, takesOver;
  } cases[] = {
      {"an important detonation", kDetonate, true, false, false, false},
      {"a detonation that is not important", kDetonate, false, false, false, true},
      {"a proximity detonation", kDetonate, true, true, false, true},
      {"a flagged hit on no valid target", kHitWall, false, false, true, true},
      {"an unflagged hit on no valid target", kHitWall, false, false, false, false},
      {"a flagged hit on an enemy", kHitEnemy, false, false, true, false},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = Seen{};
    looks.clear();
    s_flag = c.flag;
    // Detonations need nothing to hit. The wall is a part without health, which makes it no valid
    // target, while the enemy differs from it only by having 1000 health.
    if (c.how != kDetonate) Part("target", Vec3(x, 0, -20), Vec3(1, 1, 0.5f), c.how == kHitEnemy ? 1000.0f : 0.0f);
    Projectile* p = Shell(Vec3(x, 0, 0));
    ASSERT_NE(p, nullptr);
    p->params.perk = &voidBlast;
    p->params.blast_radius = 4.0f;
    p->params.blast_damage = 50.0f;
    p->params.blast_optimal_range = p->params.blast_max_range = 1000.0f;
    if (c.how == kDetonate)
      p->Detonate(p->GetTransform().position, Vec3(0, 0, -1), c.important, c.proximity);
    else
      Fly(p, 3);
    ASSERT_TRUE(p->IsRemoved());
    ASSERT_EQ(g_seen.blasts.size(), 1u);
    EXPECT_EQ(g_seen.blasts[0].damage, c.takesOver ? 150.0f : 50.0f);
    EXPECT_EQ(g_seen.blasts[0].radius, c.takesOver ? 2.0f : 4.0f);
    EXPECT_EQ(g_seen.blasts[0].ignoreDistanceCoef, c.takesOver);
    ASSERT_FALSE(looks.empty());
    // Hit and blast hooks both write here, so the last entry is the look of whatever was presented
    // last, for a flight as well as for a detonation.
    EXPECT_EQ(looks.back(), c.takesOver);
    x += 10.0f;
  }
}

TEST_F(ShotEndScene, BreakablesArePassedOrStopTheShellByTheirLevelAndBlocking) {
  EntityDef breakDef;
  breakDef.classRecord = &Breakable::s_class;
  auto breakable = [&](const Vec3& at, u32 level, bool blocks) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e =
        world.Container().CreateEntity(&breakDef, Breakable::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    Breakable* b = static_cast<Breakable*>(e);
    const ShapeDesc d = Box(Vec3(1, 1, 0.5f));
    Body(b, at, &d, 1);
    // Level and blocking are set on the finished entity, so one definition serves both the fence
    // and the wall.
    b->m_resistanceLevel = level;
    b->m_blockProjectiles = blocks;
    return b;
  };
  // A fence of level 1 that does not block: broken, shown, and the shell flies on into the part.
  Breakable* fence = breakable(Vec3(0, 0, -10), 1, false);
  EngineEntity* behindFence = Part("behind", Vec3(0, 0, -30), Vec3(1, 1, 0.5f), 1000.0f);
  Projectile* p = Shell(Vec3(0, 0, 0));
  ASSERT_NE(p, nullptr);
  Fly(p);
  EXPECT_TRUE(fence->IsDestroyed());
  ASSERT_FALSE(g_seen.impacts.empty());
  EXPECT_EQ(g_seen.impacts[0], fence);
  // The full 100 arrives behind the fence, so breaking it took nothing from the shell's pool.
  EXPECT_NEAR(Taken(behindFence), 100.0f, 0.01f);

  // A wall of level 5 that blocks: neither broken nor passed.
  Breakable* wall = breakable(Vec3(20, 0, -10), 5, true);
  EngineEntity* behindWall = Part("behind_wall", Vec3(20, 0, -30), Vec3(1, 1, 0.5f), 1000.0f);
  Projectile* q = Shell(Vec3(20, 0, 0));
  ASSERT_NE(q, nullptr);
  Fly(q);
  // The shell has to end at the wall. An unhurt part behind it would not prove that alone, since
  // the shell could also have missed.
  EXPECT_TRUE(q->IsRemoved());
  EXPECT_FALSE(wall->IsDestroyed());
  EXPECT_FLOAT_EQ(Taken(behindWall), 0.0f);
}

TEST_F(ShotEndScene, TheProximitySweepFindsOnlyItsDefinitionBesideThePath) {
  EntityDef mineDef;
  mineDef.classRecord = &BaseEntity::s_class;
  mineDef.nameId = NameTable::Intern(StringView("ends_mine"));
  // Does the work of Part() but with a chosen definition, because the sweep tells candidates apart
  // by definition and Part() cannot set one. Group, health and body are the same for both entities
  // made here.
  auto beside = [&](EntityDef* d, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e =
        world.Container().CreateEntity(d, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    const ShapeDesc s = Box(Vec3(0.3f, 0.3f, 0.3f));
    Body(e, at, &s, 1);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(2);
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.maxHealth = h->resists.health = 1000.0f;
    return e;
  };
  // Set before Shell(), since the radius is already expected on the newly created projectile,
  // before it flies.
  keys.SetNumber("sweep_radius", 3.0);
  keys.SetString("sweep_def", "ends_mine");
  // At x = 2 with a half size of 0.3 the nearest side is 1.7 m from the path: a straight flight
  // misses it, a sweep of 3 m reaches it. The wrong definition comes first, at -15, so it must be
  // passed for the mine at -35 to be hit.
  EngineEntity* other = beside(&def, Vec3(2.0f, 0, -15));
  EngineEntity* mine = beside(&mineDef, Vec3(2.0f, 0, -35));
  Projectile* p = Shell(Vec3(0, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->sweepRadius, 3.0f);
  Fly(p, 3);
  EXPECT_FLOAT_EQ(Taken(other), 0.0f) << "another definition is not swept for";
  EXPECT_NEAR(Taken(mine), 100.0f, 0.01f);
  EXPECT_TRUE(p->IsRemoved());
}

TEST_F(ShotEndScene, APartPassedIsShownAndTheFirstHitHeatsAnEnemyButNotAFriend) {
  EngineEntity* enemy = Part("enemy", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 10.0f);
  Part("wall", Vec3(0, 0, -40), Vec3(4, 4, 0.5f), 0.0f);
  EngineEntity* friendPart = Part("friend", Vec3(20, 0, -20), Vec3(1, 1, 0.5f), 10.0f, 3);
  // The heat component is added to both parts beforehand, so the friend's level of 0 is a real
  // reading and not the lack of a component to read.
  for (EngineEntity* e : {enemy, friendPart}) CalcinationComponentType::GetOrAdd(e);
  Projectile* p = Shell(Vec3(0, 0, 0));
  Projectile* q = Shell(Vec3(20, 0, 0));
  ASSERT_TRUE(p && q);
  for (Projectile* s : {p, q}) {
    s->params.calcination_inc = 40.0f;
    s->params.penetration_limit_add = 0.5f;
  }
  Fly(p);
  Fly(q);
  // Both flights share this list. The one entry is the enemy passed by the first shell; neither
  // the wall that ended it nor the friend in the other lane adds another.
  ASSERT_EQ(g_seen.impacts.size(), 1u) << "the part passed before the pool started";
  EXPECT_EQ(g_seen.impacts[0], enemy);
  const f64 now = g_FrameTimer.gameTime;
  EXPECT_GT(CalcinationComponentType::Get(enemy)->Level(now), 0.0f);
  EXPECT_FLOAT_EQ(CalcinationComponentType::Get(friendPart)->Level(now), 0.0f);
  EXPECT_FLOAT_EQ(Taken(friendPart), 0.0f) << "friends take no direct damage";
}

TEST_F(ShotEndScene, ADecoyTurnsEnemyMissilesInItsTrapRadiusOnly) {
  EntityDef missileDef;
  missileDef.classRecord = &HomingMissile::s_class;
  auto missile = [&](const Vec3& at, i32 group) {
    Transform t = Transform::Identity();
    t.position = at;
    HomingMissile* m = AsHomingMissile(world.Container().CreateEntity(&missileDef, HomingMissile::s_class, Guid(), 0,
                                                                      3, nullptr, t, 0, nullptr, false));
    EXPECT_NE(m, nullptr);
    if (m) m->SetRelationshipGroup(group);
    return m;
  };
  Projectile* decoy = Shell(Vec3(0, 0, 0));
  ASSERT_NE(decoy, nullptr);
  decoy->params.homing_missile_trap_radius = 30.0f;
  HomingMissile* enemy = missile(Vec3(10, 0, 0), 2);
  HomingMissile* friendly = missile(Vec3(-10, 0, 0), 3);
  HomingMissile* far = missile(Vec3(100, 0, 0), 2);
  ASSERT_TRUE(enemy && friendly && far);
  // Gives the missile a lock to lose, so the cleared handle checked below is a change made by the
  // decoy and not the starting value.
  enemy->lockedEntity = owner->Handle();
  decoy->DecoyMissiles();
  EXPECT_EQ(enemy->Target(), decoy);
  EXPECT_EQ(enemy->lockedEntity, kNoEntityHandle);
  EXPECT_TRUE(enemy->lockedLaunch);
  EXPECT_EQ(friendly->Target(), nullptr);
  EXPECT_EQ(far->Target(), nullptr);

  // A missile already on a decoy stays on it.
  Projectile* second = Shell(Vec3(5, 0, 0));
  ASSERT_NE(second, nullptr);
  second->params.homing_missile_trap_radius = 30.0f;
  // The second decoy is 5 m from the missile and the first 10 m, so a nearer decoy does not take
  // over one that is already trapped.
  second->DecoyMissiles();
  EXPECT_EQ(enemy->Target(), decoy);
}

TEST_F(ShotEndScene, ADamageableProjectileCarriesAHitSphereAndIsShotDown) {
  EntityDef missileDef;
  missileDef.classRecord = &Projectile::s_class;
  missileDef.nameId = NameTable::Intern(StringView("ends_target_missile"));
  missileDef.damageable = true;
  missileDef.health = 5.0f;
  auto make = [&](const EntityDef* d, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return AsProjectile(world.Container().CreateEntity(d, Projectile::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr,
                                                       false));
  };
  Projectile* target = make(&missileDef, Vec3(0, 0, -30));
  Projectile* plain = make(&shotDef, Vec3(10, 0, -30));
  ASSERT_TRUE(target && plain);
  // This target is not made by Shell(), so owner, group, speed and expiry are set by hand. Group 2
  // makes it an enemy of the shell that is to hit it.
  target->SetOwner(Entity("enemy", Vec3(0, 60, 0))->Handle());
  target->SetRelationshipGroup(2);
  target->params.projectile_speed = 50.0f;
  target->expiryTime = g_FrameTimer.gameTime + 5.0;
  // The game entity layer marks it damageable from its definition before its physics; so here.
  target->m_setupFlags |= kEntityDamageable;
  ProjectileList::Add(target);
  target->InitPhysics();
  plain->InitPhysics();
  ASSERT_NE(target->GetRigidObject()->mainBody, nullptr) << "a damageable projectile has its sphere";
  EXPECT_EQ(plain->GetRigidObject()->mainBody, nullptr) << "a plain one has none";
  EXPECT_EQ(ProjectileList::Count(), 1u);

  Projectile* shell = Shell(Vec3(0, 0, 0));
  ASSERT_NE(shell, nullptr);
  // Fly drives only the shell, so the target stays at z = -30 and is met in the second frame,
  // between -20 and -40. The shell's 100 damage is well above the target's health of 5.
  Fly(shell, 3);
  EXPECT_TRUE(shell->IsRemoved());
  EXPECT_TRUE(target->IsDetonated()) << "shot down, it went off";
  EXPECT_TRUE(target->IsRemoved());
}

TEST_F(ShotEndScene, APrecacheTakesTheEffectsImpactsAndNamedDefinitionsAndEndsChains) {
  PrecacheHandlerTable::Register(Projectile::s_class, &Projectile::Precache);
  keys.SetString("effect", "fx_trail");
  keys.SetString("blast_effect", "fx_blast");
  keys.SetString("impact_type", "impact_shell");
  keys.SetString("projectile_def", "ends_shell");  // names itself
  // This definition has the Projectile class and so uses the handler registered above, with
  // pelletKeys as its table. fx_child_hit is written in that table alone, so finding it in the set
  // proves that the named definition was followed.
  keys.SetString("sticky_bomb_def", "ends_not_a_tracer");
  pelletKeys.SetString("hit_effect", "fx_child_hit");
  pelletKeys.SetString("projectile_def", "ends_not_a_tracer");  // and the child names itself
  PreservedAssetSet set;
  Projectile::Precache(set, shotDef, nullptr);
  // Unregistered before the checks, so the handler does not stay behind for later tests whatever
  // their outcome.
  PrecacheHandlerTable::Register(Projectile::s_class, nullptr);
  auto has = [](const std::vector<u32>& v, const char* n) {
    const u32 id = NameTable::Intern(StringView(n));
    return std::find(v.begin(), v.end(), id) != v.end();
  };
  EXPECT_TRUE(has(set.effects, "fx_trail"));
  EXPECT_TRUE(has(set.effects, "fx_blast"));
  EXPECT_TRUE(has(set.effects, "fx_child_hit")) << "the named definition was precached by its class";
  EXPECT_TRUE(has(set.keys, "impact_shell"));
}

}  // namespace
}  // namespace Game_Projectile_ShotEnds_test
