// Instant shots over a real physics world: the ray and the sphere beside it, the range and fly-distance
// factors of the hit, a miss that blasts at the end of its range, the carry through parts behind the
// hit, the scripts' bullets at listed targets and the launchers' road for instant definitions.
#include "Game/Projectile/InstantShot.h"
#include "Game/Projectile/Tracer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/ShotTally.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

namespace Game_Projectile_InstantShot_test {
namespace {

// Fires hitscan shots through a physics world and judges them by the health the parts lose and by
// what the presentation, blast and weapon hooks report. SetUp installs the hooks, a test places
// targets with Part() and calls FireInstantShot, mostly through Fire(), and the results are read
// from Taken() and g_seen. The hook lambdas capture nothing, so they share data with the tests
// through g_seen and function-level statics. Tests that fire several rounds clear g_seen between
// them. Script bullets take a separate road through FireBulletsAtTargets and their own range
// factor.
struct Recorded {
  std::vector<BlastDamageParams> blasts;
  std::vector<EngineEntity*> hits;
  std::vector<i32> surfaces;
  std::vector<HitGeometry> blastCentres;
  std::vector<HitGeometry> hitCentres;
  std::vector<EngineEntity*> impacts;
  u32 misses = 0;
  std::vector<Vec3> beamEnds;
  struct Cast {
    EngineEntity* caster;
    EntityHandle credited;
    const SpellDef* spell;
    EngineEntity* target;
    Vec3 at;
    f32 strength;
  };
  std::vector<Cast> casts;
};
Recorded g_seen;

// Stands in for the blast service and only stores the requests. No blast harms a part, so the
// health that Taken() reports lost is the direct damage alone, and blast figures are checked on
// the stored requests.
struct RecordingBlasts final : BlastServices {
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { g_seen.blasts.push_back(p); }
};

class InstantShotScene : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    RegisterProjectileComponentTypes();
    PhysicsWorldFixture::SetUp();
    // Scripts are created only when no system is running yet, and the flag records that this
    // fixture did it, so TearDown shuts down just what it started.
    ownsScripts = !ScriptSystem::Get() && ScriptSystem::Create();
    // Hit boxes live in a world of their own, apart from the bodies that the ray meets. The sphere
    // beside the ray searches this one, so a part can be visible to one query and not to the
    // other.
    hitWorld = HitObjects::CreateWorld();
    SetInstantShotHitWorld(hitWorld);
    Rtti::RegisterClass(&Tracer::s_class);
    Rtti::RegisterClass(&Breakable::s_class);
    tracerDef.classRecord = &Tracer::s_class;
    tracerDef.nameId = NameTable::Intern(StringView("test_bullet"));
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    BlastServices::Set(&blasts);
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);  // the gun's group 1 is an enemy of the parts' group 2
    table.SetRelationship(1, 3, 0);  // and a friend of group 3
    g_seen = Recorded{};
    // Silent hits are left out. The entity, surface and centre of a hit are pushed together, so
    // the same index in those three lists describes the same hit.
    ProjectileEvents().presentHit = [](u32, const HitEvent& e, const HitGeometry&, const HitGeometry& centre) {
      if (!e.silent) g_seen.hits.push_back(e.hitEntity);
      if (!e.silent) g_seen.surfaces.push_back(e.surfaceIndex);
      if (!e.silent) g_seen.hitCentres.push_back(centre);
    };
    ProjectileEvents().presentImpact = [](u32, const HitEvent& e, const HitGeometry&) {
      g_seen.impacts.push_back(e.hitEntity);
    };
    ProjectileEvents().presentBlast = [](u32, const HitEvent&, const HitGeometry& g) {
      g_seen.blastCentres.push_back(g);
      return true;
    };
    ProjectileEvents().emitLaserBeam = [](EngineEntity*, const char*, const Vec3&, const Vec3& to) {
      g_seen.beamEnds.push_back(to);
    };
    GetProjectileFeedback().weaponMiss = [](EngineEntity&, u8, EngineEntity*) { ++g_seen.misses; };
    // The gun stands 50 m above the firing lines, so its place has no part in the geometry of the
    // shots.
    gun = Entity("gun", Vec3(0, 50, 0));
    static_cast<BaseEntity*>(gun)->SetRelationshipGroup(1);
    params.damage = 100.0f;
    // Direct damage is full up to 100 m and falls towards 300 m, where a shot that meets nothing
    // ends. The blast's own range of 1000 m lies far beyond that, so by default its 10 damage is
    // not reduced.
    params.optimal_range = 100.0f;
    params.max_range = 300.0f;
    params.blast_radius = 2.0f;
    params.blast_damage = 10.0f;
    params.blast_optimal_range = params.blast_max_range = 1000.0f;
  }
  void TearDown() override {
    // The hook tables are global and would carry one test's lambdas into the next. The blast
    // recorder, relationship table and body maker are members of this fixture, so the globals
    // pointing at them are cleared before they are destroyed.
    ProjectileEvents() = ProjectileEventHookTable{};
    GetProjectileFeedback() = ProjectileFeedback{};
    BlastServices::Set(nullptr);
    RelationshipTable::Install(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    PartDamagePenetration() = PartPenetrationReduction{};
    SetInstantShotHitWorld(nullptr);
    // The hit boxes go before the world that holds them.
    for (CollisionObject* o : hitBoxes) HitObjects::Destroy(o);
    HitObjects::DestroyWorld(hitWorld);
    PhysicsWorldFixture::TearDown();
    if (ownsScripts) ScriptSystem::Shutdown();
  }
  // `hitBox` puts the part's box in the hit-box world (that the sphere beside the ray searches) instead.
  EngineEntity* Part(const char* name, const Vec3& at, const Vec3& half, f32 health, i32 group = 2,
                     bool hitBox = false) {
    EngineEntity* e = Entity(name, at);
    if (hitBox) {
      CollisionObject* o = Physics::CreateHitBox(hitWorld, half, Pose{at, Quat::Identity()}, Vec3::One(), Pose{}, 3,
                                                 nullptr);
      EXPECT_NE(o, nullptr);
      if (o) {
        // The owner link is what lets a sphere hit on this box lead back to the part's entity.
        HitObjects::SetOwner(o, e);
        hitBoxes.push_back(o);
      }
    } else {
      const ShapeDesc d = Box(half);
      Body(e, at, &d, 1);
    }
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    // A part with zero health gets no health component and no damageable flag, and Taken() then
    // reports 0 for it. The others start full, so the health lost is simply maximum minus current.
    if (health > 0.0f) {
      e->m_setupFlags |= kEntityDamageable;
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      h->resists.maxHealth = h->resists.health = health;
    }
    return e;
  }
  static f32 Taken(EngineEntity* e) {
    const HealthComponent* h = HealthComponentType::Get(e);
    return h ? h->resists.maxHealth - h->resists.health : 0.0f;
  }
  // A shot from the origin along -z.
  void Fire(ProjectileParams p, const Vec3& from = Vec3(0, 0, 0)) {
    Transform t = Transform::Identity();
    t.position = from;
    // The start comes from the transform and not from the gun, so a test can shoot down any
    // column. The owner is left empty and the gun serves as both launcher and weapon; tests that
    // check who is credited call FireInstantShot themselves.
    FireInstantShot(&tracerDef, gun, kNoEntityHandle, gun->Handle(), 0, p, ShotModifiers{}, t, false);
  }
  EntityDef tracerDef;
  std::unique_ptr<WorldBodyMaker> maker;
  RecordingBlasts blasts;
  RelationshipTable table;
  EngineEntity* gun = nullptr;
  ProjectileParams params;
  bool ownsScripts = false;
  HitCollisionWorld* hitWorld = nullptr;
  std::vector<CollisionObject*> hitBoxes;
};

TEST_F(InstantShotScene, AFriendOnTheLineLetsTheSphereFindAnEnemyBesideItAnEnemyOnTheLineDoesNot) {
  // The enemy's box reaches 0.3 m from the line, before the friend: only the 0.4 m sphere meets it.
  EngineEntity* pal = Part("pal", Vec3(0, 0, -20), Vec3(0.5f, 0.5f, 0.5f), 100.0f, 3);
  EngineEntity* enemy = Part("enemy", Vec3(0.5f, 0, -15), Vec3(0.2f, 0.5f, 0.5f), 1000.0f, 2, true);
  Fire(params);
  ASSERT_EQ(g_seen.hits.size(), 1u);
  EXPECT_EQ(g_seen.hits[0], enemy) << "the friend does not settle the shot; the sphere beside the line does";
  EXPECT_EQ(Taken(pal), 0.0f);
  EXPECT_GT(Taken(enemy), 0.0f);

  g_seen = Recorded{};
  // An enemy on the line behind the side one: were the sphere swept, the nearer side enemy would win.
  EngineEntity* blocker = Part("blocker", Vec3(0, 0, -18), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  // The side enemy was already hurt by the first shot, so the check compares with this reading and
  // not with full health.
  const f32 before = Taken(enemy);
  Fire(params);
  ASSERT_EQ(g_seen.hits.size(), 1u);
  EXPECT_EQ(g_seen.hits[0], blocker) << "an enemy on the line settles the shot";
  EXPECT_EQ(Taken(enemy), before);
}

TEST_F(InstantShotScene, AHitNamesTheGameMaterialOfTheSurfaceItMet) {
  Material* mud = Physics::AllocMaterial();
  mud->gameMaterialIndex = 7;
  EngineEntity* wall = Entity("wall", Vec3(10, 0, -30));
  ShapeDesc d = Box(Vec3(2, 2, 0.5f));
  // The material goes in through the shape description because Part() builds its box without one,
  // and the plain part then serves as the -1 case.
  d.m_material = mud;
  Body(wall, Vec3(10, 0, -30), &d, 1);
  EngineEntity* plain = Part("plain", Vec3(0, 0, -10), Vec3(0.5f, 0.5f, 0.5f), 100.0f);
  Fire(params);
  Fire(params, Vec3(10, 0, 0));
  ASSERT_EQ(g_seen.hits.size(), 2u);
  EXPECT_EQ(g_seen.hits[0], plain);
  EXPECT_EQ(g_seen.surfaces[0], -1) << "a surface without a game material";
  EXPECT_EQ(g_seen.hits[1], wall);
  EXPECT_EQ(g_seen.surfaces[1], 7);
  Physics::FreeMaterial(mud);
}

TEST_F(InstantShotScene, ASphereThatStartsInsideABodyIsIgnored) {
  EngineEntity* pal = Part("pal", Vec3(0, 0, -20), Vec3(0.5f, 0.5f, 0.5f), 100.0f, 3);
  // The box spans 0.3 to 0.9 m beside the start. The 0.4 m sphere overlaps it from the outset,
  // while the ray itself passes clear of it.
  EngineEntity* around = Part("around", Vec3(0.6f, 0, 0), Vec3(0.3f, 0.5f, 0.5f), 1000.0f, 2, true);
  Fire(params);
  ASSERT_EQ(g_seen.hits.size(), 1u);
  EXPECT_EQ(g_seen.hits[0], pal) << "the ray's friend stays the hit";
  EXPECT_EQ(Taken(around), 0.0f);
  EXPECT_EQ(Taken(pal), 0.0f) << "a friend takes nothing";
}

TEST_F(InstantShotScene, DirectDamageFollowsTheRangeAndFlyDistanceFactors) {
  struct Case {
    f32 at, flyDist, maxMul, expected;
  };
  // Hits land on the near face, half a metre before the part's centre.
  const Case cases[] = {{50.5f, 0.0f, 0.0f, 100.0f},   {200.5f, 0.0f, 0.0f, 65.0f},
                        {50.5f, 100.0f, 1.0f, 150.0f}, {200.5f, 100.0f, 1.0f, 130.0f}};
  f32 x = 0.0f;
  for (const Case& c : cases) {
    // Cases stand 10 m apart sideways, because targets of earlier cases stay in the world and
    // would otherwise block the line.
    x += 10.0f;
    EngineEntity* target = Part("target", Vec3(x, 0, -c.at), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
    ProjectileParams p = params;
    p.param_change_fly_dist = c.flyDist;
    p.damage_max_mul = c.maxMul;
    Fire(p, Vec3(x, 0, 0));
    EXPECT_NEAR(Taken(target), c.expected, 0.5f) << c.at << " m, ramp " << c.flyDist;
  }
  ASSERT_FALSE(g_seen.blasts.empty());
  EXPECT_TRUE(g_seen.blasts.back().perkFlagB) << "the blast knows the shot hit";
  EXPECT_NEAR(g_seen.blasts.back().shotDistance, 200.0f, 0.1f);
}

TEST_F(InstantShotScene, TheWeaponsScaleAndTheHitSpellsGoWithTheShotButNoSpellPassesAShield) {
  static SpellDef frost, slow;
  GetProjectileFeedback().castHitSpell = [](EngineEntity& caster, EntityHandle credited, const SpellDef& spell,
                                            EngineEntity* target, const Vec3& at, f32 strength) -> AuraEntity* {
    g_seen.casts.push_back({&caster, credited, &spell, target, at, strength});
    return nullptr;
  };
  GetProjectileFeedback().weaponDamageScale = [](EngineEntity&) { return 2.0f; };
  // Static because the hook compares against it without capturing; it is filled in once the shield
  // part exists.
  static EngineEntity* s_shield = nullptr;
  GetProjectileFeedback().isShield = [](const EngineEntity& e) { return &e == s_shield; };
  EngineEntity* target = Part("target", Vec3(0, 0, -50.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  s_shield = Part("shield", Vec3(10, 0, -50.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  ProjectileParams p = params;
  p.spell_strength = 3.0f;
  ShotModifiers m;  // the launch hands the shot its spells
  m.hitSpells[0] = &frost;
  m.hitSpells[1] = &slow;
  Transform t = Transform::Identity();
  const EntityHandle owner = gun->Handle();
  FireInstantShot(&tracerDef, gun, owner, gun->Handle(), 0, p, m, t, false);
  EXPECT_NEAR(Taken(target), 200.0f, 0.5f) << "the weapon's damage scale doubles the direct damage";
  ASSERT_FALSE(g_seen.blasts.empty());
  EXPECT_NEAR(g_seen.blasts.back().damage, 20.0f, 0.01f) << "and the blast's";
  ASSERT_EQ(g_seen.casts.size(), 2u);
  // Both spells arrive with the launcher as caster, the owner handle as the one credited and the
  // near face of the target as the place, in the order of their slots.
  for (const Recorded::Cast& c : g_seen.casts) {
    EXPECT_EQ(c.caster, gun);
    EXPECT_EQ(c.credited, owner);
    EXPECT_EQ(c.target, target);
    EXPECT_NEAR(c.at.z, -50.0f, 0.05f);
    EXPECT_EQ(c.strength, 3.0f);
  }
  EXPECT_EQ(g_seen.casts[0].spell, &frost);
  EXPECT_EQ(g_seen.casts[1].spell, &slow);

  g_seen = Recorded{};
  // This column is empty, so the shot runs its full 300 m and the casts carry a place but no
  // target.
  t.position = Vec3(20, 0, 0);
  FireInstantShot(&tracerDef, gun, owner, gun->Handle(), 0, p, m, t, false);
  ASSERT_EQ(g_seen.casts.size(), 2u) << "a miss casts at the end of the range";
  EXPECT_EQ(g_seen.casts[0].target, nullptr);
  EXPECT_NEAR(g_seen.casts[0].at.z, -300.0f, 1e-3f);

  g_seen = Recorded{};
  t.position = Vec3(10, 0, 0);
  FireInstantShot(&tracerDef, gun, owner, gun->Handle(), 0, p, m, t, false);
  ASSERT_EQ(g_seen.hits.size(), 1u);
  EXPECT_EQ(g_seen.hits[0], s_shield);
  // The hit on the shield is still reported above; only the spells are held back.
  EXPECT_TRUE(g_seen.casts.empty());
}

// A shot of the burst perk deals its direct damage, but blasts only when its weapon's burst perk
// counters meet once the weapon has heard of the hit (and never without a weapon).
TEST_F(InstantShotScene, ABurstPerkShotBlastsOnlyWhenItsWeaponsCountersMeet) {
  static bool s_countersMeet = false, s_hitCompletes = false;
  // The hook can turn the counters to met while it runs. The third case therefore passes only if
  // the weapon hears of the hit before the shot asks whether the burst is complete.
  GetProjectileFeedback().weaponHit = [](EngineEntity&, EngineEntity*, EngineEntity*, f32, u8, EntityHandle, f32,
                                         i32) { s_countersMeet = s_countersMeet || s_hitCompletes; };
  static PerkDef burst;
  GetProjectileFeedback().shotPerk = [](const PerkDef& perk, ShotPerkRecord* out) {
    // The perk is recognised by its address, so the definition needs no contents.
    out->kind = &perk == &burst ? kShotPerkOmegaOfBurst : 0;
    return true;
  };
  GetProjectileFeedback().weaponBurstPerkDone = [](const EngineEntity&) { return s_countersMeet; };
  struct Case {
    const char* what;
    bool meet, hitCompletes, withWeapon;
    f32 blastDamage, blastRadius;
  } cases[] = {
      {"the counters differ", false, false, true, 0.0f, 0.0f},
      {"the counters meet", true, false, true, 10.0f, 2.0f},
      {"this shot's hit completes the burst", false, true, true, 10.0f, 2.0f},
      {"no weapon", true, false, false, 0.0f, 0.0f},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = Recorded{};
    // Set again for every case, because the hit hook may have left the counters met in the one
    // before.
    s_countersMeet = c.meet;
    s_hitCompletes = c.hitCompletes;
    EngineEntity* target = Part("target", Vec3(x, 0, -50.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
    ProjectileParams p = params;
    ShotModifiers m;  // the launch hands the shot its perk
    m.perk = &burst;
    Transform t = Transform::Identity();
    t.position = Vec3(x, 0, 0);
    // The last case keeps the launcher but drops the weapon handle. The counters would meet, so
    // the missing blast shows that the question goes to the weapon and not to the launcher.
    FireInstantShot(&tracerDef, gun, kNoEntityHandle, c.withWeapon ? gun->Handle() : kNoEntityHandle, 0, p, m, t,
                    false);
    EXPECT_NEAR(Taken(target), 100.0f, 0.5f) << "the direct damage stays";
    // A held-back blast still reaches the service as one request, with damage and radius 0, so the
    // count stays 1 in all four cases.
    ASSERT_EQ(g_seen.blasts.size(), 1u);
    EXPECT_EQ(g_seen.blasts[0].damage, c.blastDamage);
    EXPECT_EQ(g_seen.blasts[0].radius, c.blastRadius);
    x += 10.0f;
  }
}

TEST_F(InstantShotScene, ALeviathanTakesTheShotsCoefficientOfTheDirectDamage) {
  static EngineEntity* s_leviathan = nullptr;
  GetDamagingAreaServices().isLeviathan = [](EngineEntity& e) { return &e == s_leviathan; };
  s_leviathan = Part("leviathan", Vec3(0, 0, -50.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* plain = Part("plain", Vec3(10, 0, -50.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  ProjectileParams p = params;
  // The coefficient multiplies the direct damage for a leviathan only: 100 * 3 = 300, against 100
  // for the plain part at the same distance.
  p.shot_coef = 3.0f;
  Fire(p);
  Fire(p, Vec3(10, 0, 0));
  // The fixture's TearDown resets the feedback hooks but not this service table, so the test takes
  // its own hook out again.
  GetDamagingAreaServices().isLeviathan = nullptr;
  EXPECT_NEAR(Taken(s_leviathan), 300.0f, 0.5f);
  EXPECT_NEAR(Taken(plain), 100.0f, 0.5f);
}

TEST_F(InstantShotScene, AMissBlastsAtTheEndOfItsRangeAndTellsTheWeapon) {
  ProjectileParams p = params;
  p.blast_radius_inc = 1.0f;
  p.blast_radius_inc_distance = 100.0f;
  // The tally is shared by all shots of the process, so it starts from zero here for the exact
  // counts below.
  ResetShotActionTally();
  Fire(p);
  EXPECT_TRUE(g_seen.hits.empty());
  EXPECT_EQ(g_seen.misses, 1u);
  EXPECT_EQ(ShotActionTally().instantShots, 1u);
  EXPECT_EQ(ShotActionTally().instantHits, 0u) << "a miss is no hit in the battle's tally";
  ASSERT_EQ(g_seen.blastCentres.size(), 1u);
  EXPECT_NEAR(g_seen.blastCentres[0].position.z, -300.0f, 1e-3f);
  EXPECT_NEAR(g_seen.blastCentres[0].normal.z, 1.0f, 1e-5f) << "facing back along the shot";
  ASSERT_EQ(g_seen.blasts.size(), 1u);
  EXPECT_FALSE(g_seen.blasts[0].perkFlagB);
  // The growth follows the distance flown: 2 + 1 * 300 / 100 = 5.
  EXPECT_NEAR(g_seen.blasts[0].radius, 5.0f, 1e-4f) << "2 m and 1 m for each 100 m flown";
  EXPECT_NEAR(g_seen.blasts[0].position.z, -300.0f, 1e-3f);
  // A copy of the server's launcher shoots nothing.
  g_seen = Recorded{};
  gun->m_stateFlags |= ENTITY_REPLICA;
  Fire(params);
  // The replica flag is taken off straight after the refused shot, so the gun is an ordinary
  // launcher again for anything that follows.
  gun->m_stateFlags &= ~ENTITY_REPLICA;
  EXPECT_TRUE(g_seen.blasts.empty());
  EXPECT_EQ(ShotActionTally().instantShots, 1u) << "nor does the copy's refused shot count";
}

// A miss blasts at the end of its range with the blast's range factor of that distance: a blast whose
// reach ends where the shot's does deals nothing there.
TEST_F(InstantShotScene, AMissBlastTakesTheBlastRangeFactorOfTheShotsRange) {
  struct Case {
    const char* what;
    f32 optimal, far;
    f32 damage;
  } cases[] = {
      {"the blast reaches beyond the shot", 1000.0f, 1000.0f, 10.0f},
      {"the blast's reach ends at the shot's", 100.0f, 300.0f, 0.0f},
      {"half way between optimal and far", 100.0f, 500.0f, 6.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = Recorded{};
    ProjectileParams p = params;
    // The distance is the shot's full 300 m in all cases. With 100 and 500 the factor is 1 - 0.7 *
    // 200 / 400 = 0.65, hence 6.5; with a far range of 300 the end is reached and the factor drops
    // to 0.
    p.blast_optimal_range = c.optimal;
    p.blast_max_range = c.far;
    Fire(p);
    ASSERT_EQ(g_seen.blasts.size(), 1u);
    EXPECT_NEAR(g_seen.blasts[0].damage, c.damage, 1e-4f);
  }
}

TEST_F(InstantShotScene, PiercingDamageCarriesToThePartsBehindLessItsShare) {
  // A share of 0.2 is lost on the way to the next part, so 100 becomes 80. The second box begins
  // 0.5 m behind the first, while the deep one begins 9 m behind it.
  PartDamagePenetration().piercing = 0.2f;
  EngineEntity* first = Part("first", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 1000.0f);
  EngineEntity* second = Part("second", Vec3(0, 0, -21.5f), Vec3(1, 1, 0.5f), 1000.0f);
  EngineEntity* deep = Part("deep", Vec3(0, 0, -30), Vec3(1, 1, 0.5f), 1000.0f);
  ProjectileParams p = params;
  p.damage_flags = DMG_PIERCING;
  Fire(p);
  EXPECT_NEAR(Taken(first), 100.0f, 0.5f);
  EXPECT_NEAR(Taken(second), 80.0f, 0.5f);
  EXPECT_EQ(Taken(deep), 0.0f) << "beyond the penetration reach";
}

// A launcher whose own projectile parameters pierce makes the shot's request piercing at its loss per
// part, whatever the request's own flags.
TEST_F(InstantShotScene, ALauncherWhoseShotsPierceCarriesItsDamageAtItsOwnLoss) {
  // The shot parameters carry no piercing flag here, so the hook alone makes the damage go on: 100
  // * (1 - 0.5) = 50 for the second part.
  GetProjectileFeedback().weaponPiercingLoss = [](const EngineEntity&) { return 0.5f; };
  EngineEntity* first = Part("first", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 1000.0f);
  EngineEntity* second = Part("second", Vec3(0, 0, -21.5f), Vec3(1, 1, 0.5f), 1000.0f);
  Fire(params);
  EXPECT_NEAR(Taken(first), 100.0f, 0.5f);
  EXPECT_NEAR(Taken(second), 50.0f, 0.5f);
}

// A hit on a car's decoration blasts where the decoration pass says (the first part behind the
// decorations), dealt by the launcher, its owner, weapon and shot tag.
TEST_F(InstantShotScene, AHitBlastsWhereTheDecorationPassEnds) {
  static DecorPassShot s_shot;
  static EngineEntity* s_partHit = nullptr;
  static f32 s_radius = 0.0f, s_damage = 0.0f;
  // The point this hook returns becomes the centre of the blast and of the shown hit. It moves the
  // entry 2 m along the shot, so a hit on the face at -50 m goes off at -52 m.
  GetProjectileFeedback().passThroughDecorParts = [](const DecorPassShot& shot, const Vec3& entry,
                                                     const Vec3& direction, f32 radius, f32 damage, u32,
                                                     EngineEntity* partHit, EngineEntity**, u32, u32* count) {
    s_shot = shot;
    s_partHit = partHit;
    s_radius = radius;
    s_damage = damage;
    *count = 0;
    return entry + direction * 2.0f;
  };
  EngineEntity* decor = Part("decor", Vec3(0, 0, -50.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  const EntityHandle owner = gun->Handle();
  // The shot tag 7 differs from the 0 used elsewhere, so a tag dropped on the way would be
  // noticed.
  FireInstantShot(&tracerDef, gun, owner, gun->Handle(), 7, params, ShotModifiers{}, Transform::Identity(), false);
  EXPECT_EQ(s_shot.source, gun);
  EXPECT_EQ(s_shot.owner, owner);
  EXPECT_EQ(s_shot.weapon, gun->Handle());
  EXPECT_EQ(s_shot.shotTag, 7);
  EXPECT_EQ(s_partHit, decor);
  EXPECT_EQ(s_radius, 2.0f);
  EXPECT_NEAR(s_damage, 10.0f, 1e-4f) << "the blast's damage after its range factor";
  ASSERT_EQ(g_seen.blasts.size(), 1u);
  EXPECT_NEAR(g_seen.blasts[0].position.z, -52.0f, 0.05f) << "the blast goes off behind the decoration";
  ASSERT_EQ(g_seen.hitCentres.size(), 1u);
  EXPECT_NEAR(g_seen.hitCentres[0].position.z, -52.0f, 0.05f) << "and is shown there";
}

// The heat of a hit feeds the target, credited to the owner, and the owner's heat perk hears the levels
// before and after; a friend takes none.
TEST_F(InstantShotScene, AHitHeatsAnEnemyAndTellsTheOwnersPerkButLeavesAFriendCold) {
  struct Heard {
    EntityHandle owner;
    EngineEntity* target;
    f32 before, after;
  };
  static std::vector<Heard> s_heard;
  // The list is static and outlives the test, so it is emptied in case the test runs more than
  // once in a process.
  s_heard.clear();
  GetProjectileFeedback().calcinationPerkHit = [](EntityHandle owner, EngineEntity& target, f32 before, f32 after) {
    s_heard.push_back({owner, &target, before, after});
  };
  EngineEntity* enemy = Part("enemy", Vec3(0, 0, -20.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* pal = Part("pal", Vec3(10, 0, -20.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f, 3);
  // Both parts get the heat component beforehand. The friend's level of 0 then comes from its
  // group and not from having nowhere to keep heat.
  CalcinationComponent* enemyHeat = CalcinationComponentType::GetOrAdd(enemy);
  CalcinationComponent* palHeat = CalcinationComponentType::GetOrAdd(pal);
  ASSERT_NE(enemyHeat, nullptr);
  ASSERT_NE(palHeat, nullptr);
  ProjectileParams p = params;
  p.calcination_inc = 20.0f;
  const EntityHandle owner = gun->Handle();
  for (const f32 x : {0.0f, 10.0f}) {
    Transform t = Transform::Identity();
    t.position = Vec3(x, 0, 0);
    FireInstantShot(&tracerDef, gun, owner, gun->Handle(), 0, p, ShotModifiers{}, t, false);
  }
  // Level() is asked for a moment in time, and the test does not advance the clock, so this is the
  // heat at the moment of the hit: 20 / 100 = 0.2.
  const f64 now = g_FrameTimer.gameTime;
  EXPECT_NEAR(enemyHeat->Level(now), 0.2f, 1e-4f);
  EXPECT_EQ(palHeat->Level(now), 0.0f);
  // Both shots hit, but one call is heard, so a hit on a friend does not reach the perk either.
  ASSERT_EQ(s_heard.size(), 1u);
  EXPECT_EQ(s_heard[0].owner, owner);
  EXPECT_EQ(s_heard[0].target, enemy);
  EXPECT_EQ(s_heard[0].before, 0.0f);
  EXPECT_NEAR(s_heard[0].after, 0.2f, 1e-4f);
}

// The weapon's burst-perk heat bonus joins the shot's own heat on a hit.
TEST_F(InstantShotScene, TheWeaponsBurstPerkHeatJoinsTheShotsHeat) {
  static f32 s_bonus;
  GetProjectileFeedback().weaponBurstPerkHeat = [](const EngineEntity&) { return s_bonus; };
  ProjectileParams p = params;
  p.calcination_inc = 5.0f;
  f32 x = 0.0f;
  // The first round gives (5 + 15) / 100 = 0.2. The round without a bonus gives 0.05 and shows
  // that the shot's own heat stands by itself.
  for (const f32 bonus : {15.0f, 0.0f}) {
    s_bonus = bonus;
    EngineEntity* enemy = Part("enemy", Vec3(x, 0, -20.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
    CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(enemy);
    ASSERT_NE(heat, nullptr);
    Transform t = Transform::Identity();
    t.position = Vec3(x, 0, 0);
    FireInstantShot(&tracerDef, gun, gun->Handle(), gun->Handle(), 0, p, ShotModifiers{}, t, false);
    EXPECT_NEAR(heat->Level(g_FrameTimer.gameTime), (5.0f + bonus) / 100.0f, 1e-4f) << bonus;
    x += 10.0f;
  }
}

// Every hit is offered to the rules with the shot's owner, the launcher's player index and no rope; a
// miss is not.
TEST_F(InstantShotScene, AHitIsOfferedToTheRulesWithTheOwnerAndTheLaunchersPlayer) {
  struct Offer {
    EngineEntity* target;
    EntityHandle owner;
    i32 player;
    bool rope;
  };
  static std::vector<Offer> s_offers;
  s_offers.clear();
  GetProjectileFeedback().reportHitToRules = [](EngineEntity& target, EntityHandle owner, i32 player, bool rope) {
    s_offers.push_back({&target, owner, player, rope});
  };
  EngineEntity* enemy = Part("enemy", Vec3(0, 0, -20.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  // The index is set on the gun, which launches the shot, and not on the owner, so the two values
  // in the offer come from different sources.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(gun, 5));
  for (const f32 x : {0.0f, 30.0f}) {  // the second shot meets nothing
    Transform t = Transform::Identity();
    t.position = Vec3(x, 0, 0);
    // The owner 77 is a made-up handle, unlike the gun's own, so the check can tell whether the
    // owner or the launcher was passed on.
    FireInstantShot(&tracerDef, gun, 77, gun->Handle(), 0, params, ShotModifiers{}, t, false);
  }
  ASSERT_EQ(s_offers.size(), 1u);
  EXPECT_EQ(s_offers[0].target, enemy);
  EXPECT_EQ(s_offers[0].owner, 77u);
  EXPECT_EQ(s_offers[0].player, 5);
  EXPECT_FALSE(s_offers[0].rope);
}

// The ray passes breakables that let shots through, each showing the impact and breaking when the
// shot's level (2 by default) reaches its resistance; one that blocks shots is the hit.
TEST_F(InstantShotScene, TheRayPassesBreakablesThatLetShotsThroughAndBreaksThoseOfItsLevel) {
  EntityDef breakDef;
  breakDef.classRecord = &Breakable::s_class;
  // Builds a breakable with a physics body 2 m wide and high, then sets its resistance and
  // blocking flag directly, since the definition carries no script keys.
  auto breakable = [&](const Vec3& at, u32 level, bool blocks) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e =
        world.Container().CreateEntity(&breakDef, Breakable::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    Breakable* b = static_cast<Breakable*>(e);
    const ShapeDesc d = Box(Vec3(1, 1, 0.5f));
    Body(b, at, &d, 1);
    b->m_resistanceLevel = level;
    b->m_blockProjectiles = blocks;
    return b;
  };
  struct Case {
    const char* what;
    u32 level;
    bool blocks, broken, passed;
  } cases[] = {
      {"a fence of the shot's level", 2, false, true, true},
      {"a fence above the shot's level", 3, false, false, true},
      {"a wall that blocks shots", 1, true, false, false},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = Recorded{};
    Breakable* b = breakable(Vec3(x, 0, -10), c.level, c.blocks);
    EngineEntity* behind = Part("behind", Vec3(x, 0, -30.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
    Fire(params, Vec3(x, 0, 0));
    EXPECT_EQ(b->IsDestroyed(), c.broken);
    EXPECT_EQ(Taken(behind) > 0.0f, c.passed);
    ASSERT_EQ(g_seen.hits.size(), 1u);
    EXPECT_EQ(g_seen.hits[0], c.passed ? behind : static_cast<EngineEntity*>(b));
    // The blocking wall is reported as the hit itself, so it adds nothing to the list of impacts
    // shown in passing.
    EXPECT_EQ(g_seen.impacts.size(), c.passed ? 1u : 0u) << "a passed breakable shows the impact";
    x += 10.0f;
  }
}

TEST_F(InstantShotScene, TheLaserBeamEndsAtTheHitOrAtTheRange) {
  ScriptTable keys = ScriptTable::CreateTable(ScriptSystem::GetState());
  keys.SetString("laser_tracer_instant_beam", "test_beam");
  tracerDef.scriptTable = &keys;
  Part("target", Vec3(0, 0, -40), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  Fire(params);
  Fire(params, Vec3(10, 0, 0));
  // The definition belongs to the fixture but the table is local, so the pointer is cleared before
  // the table is released. This comes ahead of the ASSERT, which would leave the test early on
  // failure.
  tracerDef.scriptTable = nullptr;
  keys.Release();
  ASSERT_EQ(g_seen.beamEnds.size(), 2u);
  // The first beam stops at the near face of the target, 39.5 m away, and the second meets nothing
  // and runs the full range.
  EXPECT_NEAR(g_seen.beamEnds[0].z, -39.5f, 0.05f);
  EXPECT_NEAR(g_seen.beamEnds[1].z, -300.0f, 1e-3f);
}

TEST_F(InstantShotScene, ScriptBulletsTakeTheirOwnRangeFactorAndMayPassOtherEntities) {
  ScriptTable keys = ScriptTable::CreateTable(ScriptSystem::GetState());
  keys.SetNumber("damage", 100.0);
  keys.SetNumber("max_range", 100.0);
  keys.SetNumber("optimal_range", 50.0);
  EntityDef def;
  def.scriptTable = &keys;
  EngineEntity* farTarget = Part("far", Vec3(0, 0, -150), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* nearTarget = Part("near", Vec3(10, 0, -75.5f), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  // The null in the middle checks that an empty entry is skipped and the bullets after it are
  // still fired.
  EngineEntity* const targets[] = {farTarget, nullptr, nearTarget};
  FireBulletsAtTargets(&def, gun, Vec3(0, 0, 0), targets, 3, false);
  // The part stands at 150 m and the script's range is 100 m, so the bullet aimed at it deals
  // nothing.
  EXPECT_EQ(Taken(farTarget), 0.0f) << "beyond the range";
  // Hit at ~75.6 m: 1 - 0.7 * 25.6 / 50.
  EXPECT_NEAR(Taken(nearTarget), 100.0f * ScriptBulletRangeFactor(75.66f, 50.0f, 100.0f), 0.5f);

  // A car part between the start and the target stops the bullet unless others are ignored; a wall
  // (the level's geometry, which has no entity of its own) always does.
  EngineEntity* goal = Part("goal", Vec3(30, 0, -20), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* between = Part("between", Vec3(30, 0, -10), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  EngineEntity* const one[] = {goal};
  // The last argument tells whether other entities are passed. With false the bullet stops at the
  // part 10 m away; the same shot with true reaches the goal behind it.
  FireBulletsAtTargets(&def, gun, Vec3(30, 0, 0), one, 1, false);
  EXPECT_GT(Taken(between), 0.0f);
  EXPECT_EQ(Taken(goal), 0.0f);
  FireBulletsAtTargets(&def, gun, Vec3(30, 0, 0), one, 1, true);
  EXPECT_GT(Taken(goal), 0.0f);
  // The definition must let go of the table before it is released, because it holds a plain
  // pointer to it.
  def.scriptTable = nullptr;
  keys.Release();
}

// A script's bullet flies at the target's aim point (the middle of its bounds), not at its origin.
TEST_F(InstantShotScene, ScriptBulletsAimAtTheTargetsAimPoint) {
  ScriptTable keys = ScriptTable::CreateTable(ScriptSystem::GetState());
  // Damage is the one key given. The target is about 20 m away and takes the full 100, so missing
  // range keys cost nothing at this distance.
  keys.SetNumber("damage", 100.0);
  EntityDef def;
  def.scriptTable = &keys;
  // The body and the bounds stand 3 m above the origin; a bullet at the origin would pass below.
  EngineEntity* target = Entity("raised", Vec3(0, 0, -20));
  static_cast<BaseEntity*>(target)->SetRelationshipGroup(2);
  // The second argument shifts the box 3 m up from the entity's origin. Part() has no such offset,
  // which is why the group, health and damageable flag are set by hand here.
  const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 3, 0));
  Body(target, Vec3(0, 0, -20), &d, 1);
  // The middle of these bounds is (0, 3, 0), so the bullet flies level from its start at 3 m.
  // Aimed at the origin instead, it would be near 0.1 m high at the box, whose lower edge is at
  // 2.5 m.
  target->m_localBoundsMin = Vec3(-0.5f, 2.5f, -0.5f);
  target->m_localBoundsMax = Vec3(0.5f, 3.5f, 0.5f);
  target->m_setupFlags |= kEntityDamageable;
  HealthComponent* h = HealthComponentType::GetOrAdd(target);
  h->resists.maxHealth = h->resists.health = 1000.0f;
  EngineEntity* const one[] = {target};
  FireBulletsAtTargets(&def, gun, Vec3(0, 3, 0), one, 1, false);
  EXPECT_NEAR(Taken(target), 100.0f, 0.01f);
  def.scriptTable = nullptr;
  keys.Release();
}

// Needs no world, since the factor depends on its three numbers alone. Half way it is 1 - 0.7 * 25
// / 50 = 0.65. Just before the end it nears 0.3, and at the end itself it drops to 0.
TEST(ScriptBulletRange, FallsFromFullToThreeTenthsAndIsZeroAtTheEnd) {
  EXPECT_FLOAT_EQ(ScriptBulletRangeFactor(10.0f, 50.0f, 100.0f), 1.0f);
  EXPECT_FLOAT_EQ(ScriptBulletRangeFactor(75.0f, 50.0f, 100.0f), 0.65f);
  EXPECT_FLOAT_EQ(ScriptBulletRangeFactor(100.0f, 50.0f, 100.0f), 0.0f);
  // Optimal and maximum range are equal here, which leaves no stretch to fall over; a distance
  // inside both keeps the full factor.
  EXPECT_FLOAT_EQ(ScriptBulletRangeFactor(60.0f, 100.0f, 100.0f), 1.0f);
}

TEST_F(InstantShotScene, TheLaunchersRoadFiresAnInstantDefinitionWithoutAnEntity) {
  EngineEntity* target = Part("target", Vec3(0, 0, -20), Vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  Transform t = Transform::Identity();
  ShotModifiers shot;
  // On this road the weapon travels inside the shot's modifiers, whereas FireInstantShot takes its
  // handle as an argument.
  shot.weaponHandle = gun->Handle();
  ResetShotActionTally();
  // A null result does not mean failure here. The shot is resolved within the call, as the damage,
  // the tally and the single blast below show, and there is no projectile to hand back.
  EXPECT_EQ(Projectile::SpawnFromLauncher(&tracerDef, params, shot, gun, kNoEntityHandle, 0, t, kNoNetworkId, 0, 1, 0),
            nullptr);
  EXPECT_NEAR(Taken(target), 100.0f, 0.5f);
  EXPECT_EQ(ShotActionTally().instantShots, 1u);
  EXPECT_EQ(ShotActionTally().instantHits, 1u);
  ASSERT_EQ(g_seen.blasts.size(), 1u);
}

}  // namespace
}  // namespace Game_Projectile_InstantShot_test
