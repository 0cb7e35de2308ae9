// The shot's perk as the car layer hands it to the projectiles: a long-range perk turns the range
// falloff into a factor that grows with the distance, in the flight's damage pool and in the blast of
// the terminal hit.
#include "Game/Combat/ShotCarJoins.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/App/ShotRoad.h"
#include "Game/Entity/DvBaseEntity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HighExplosiveBlast.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace Game_App_ShotCarJoins_test {
namespace {

// Builds a perk whose factor is 1 + distance × damageMul / range. With 0.5 and 50, a shot at 100
// metres gets 1 + 100 × 0.5 / 50 = 2.
PerkDef LongRange(f32 damageMul, f32 range) {
  PerkDef d;
  d.mechanics = PerkMechanic::LONG_RANGE;
  d.perk_damage_mul = damageMul;
  d.perk_range = range;
  return d;
}

// Installs the car layer's hooks around each test without building a world, which is enough for
// calling ShotRangeFactor directly.
class ShotPerkJoin : public ::testing::Test {
 protected:
  void SetUp() override { ShotCarJoins::Install(); }
  void TearDown() override {
    ShotCarJoins::Remove();
    // The feedback hooks are shared by the whole process, so they go back to their defaults before
    // another test runs.
    GetProjectileFeedback() = ProjectileFeedback{};
  }
};

// The distances are picked so that growth and falloff give different answers. At 400 metres, past
// the far range of 300, the falloff is 0, while the perk counted per 100 metres gives 1 + 400 ×
// 0.5 / 100 = 3.
TEST_F(ShotPerkJoin, ALongRangePerkGrowsPerItsRangeAndOtherPerksKeepTheFalloff) {
  const PerkDef perRange = LongRange(0.5f, 50.0f);
  EXPECT_FLOAT_EQ(ShotRangeFactor(&perRange, 100.0f, 10.0f, 300.0f), 2.0f);
  EXPECT_FLOAT_EQ(ShotRangeFactor(&perRange, 0.0f, 10.0f, 300.0f), 1.0f) << "full damage at the muzzle";
  const PerkDef perHundred = LongRange(0.5f, 0.0f);
  EXPECT_FLOAT_EQ(ShotRangeFactor(&perHundred, 100.0f, 10.0f, 300.0f), 1.5f) << "an unset range counts 100 metres";
  EXPECT_FLOAT_EQ(ShotRangeFactor(&perHundred, 400.0f, 10.0f, 300.0f), 3.0f) << "no drop at the far range";

  PerkDef other = LongRange(0.5f, 50.0f);
  // The damage and range values stay those of a long-range perk, so the mechanic alone decides
  // which formula is used. 155 is midway between 10 and 300, where the falloff is neither full nor
  // zero.
  other.mechanics = PerkMechanic::PERSISTANT_SHOOTER;
  EXPECT_FLOAT_EQ(ShotRangeFactor(&other, 155.0f, 10.0f, 300.0f), ComputeRangeFalloff(155.0f, 10.0f, 300.0f));
  EXPECT_FLOAT_EQ(ShotRangeFactor(nullptr, 400.0f, 10.0f, 300.0f), 0.0f);

  // The same perk would give 1 + 400 × 0.5 / 50 = 5 with the hooks in place; once they are removed
  // the perk is ignored.
  ShotCarJoins::Remove();
  EXPECT_FLOAT_EQ(ShotRangeFactor(&perRange, 400.0f, 10.0f, 300.0f), 0.0f) << "without the car layer: the falloff";
}

// An infinite multiplier makes the growth formula give NaN at distance 0 (0 × infinity) and
// infinity at 155. Neither may reach the damage, so both distances must answer the plain falloff.
TEST_F(ShotPerkJoin, AWildPerkValueFallsBackToTheFalloff) {
  const PerkDef wild = LongRange(std::numeric_limits<f32>::infinity(), 50.0f);
  EXPECT_FLOAT_EQ(ShotRangeFactor(&wild, 0.0f, 10.0f, 300.0f), 1.0f);
  EXPECT_FLOAT_EQ(ShotRangeFactor(&wild, 155.0f, 10.0f, 300.0f), ComputeRangeFalloff(155.0f, 10.0f, 300.0f));
}

// Stands in for the blast service and keeps a copy of each request. No blast damage is dealt
// through it, so the health a plate loses is that of the direct hit alone.
struct RecordingBlasts final : BlastServices {
  std::vector<BlastDamageParams> blasts;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { blasts.push_back(p); }
};

// Flies real projectiles through a physics world at plates. Shells start at z = 0 and travel
// towards negative z; tests that need several shots give each its own x, so one shell cannot meet
// another's plate.
class LongRangeFlight : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    RegisterProjectileComponentTypes();
    PhysicsWorldFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Projectile::s_class);
    Rtti::RegisterClass(&Weapon::s_class);
    weaponDef.classRecord = &Weapon::s_class;
    weaponDef.nameId = NameTable::Intern(StringView("long_range_gun"));
    shotDef.classRecord = &Projectile::s_class;
    shotDef.nameId = NameTable::Intern(StringView("long_range_shell"));
    // The maker needs the physics world, which is why it is built after the base SetUp. BaseEntity
    // gets a raw pointer while the fixture keeps ownership.
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    BlastServices::Set(&blasts);
    RelationshipTable::Install(&table);
    // Shell puts its projectiles in group 1 and Plate its targets in group 2; this entry sets how
    // the first regards the second.
    table.SetRelationship(1, 2, 2);
    ShotCarJoins::Install();
    // A fixed start time makes expiry and flight time predictable: a shell made now expires at
    // 105.
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  // The global services point at members of this fixture, so they are cleared here, before those
  // members are destroyed. The clock is reset as well, since it outlives the test.
  void TearDown() override {
    ShotCarJoins::Remove();
    GetProjectileFeedback() = ProjectileFeedback{};
    BlastServices::Set(nullptr);
    RelationshipTable::Install(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    ProjectileList::Clear();
    PhysicsWorldFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  // A plate of plenty of health whose near face is 19.5 m down the lane at `x`.
  EngineEntity* Plate(f32 x) {
    // The centre is at z = -20 and the box reaches 0.5 to each side, which puts the near face at
    // -19.5.
    const Vec3 at(x, 0, -20);
    EngineEntity* e = Entity("plate", at);
    const ShapeDesc d = Box(Vec3(1, 1, 0.5f));
    Body(e, at, &d, 1);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(2);
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    // Current and maximum health start equal, so Taken begins at 0. With 1000 points a plate
    // outlasts the hardest hit here, 125, and the loss can be read in full.
    h->resists.maxHealth = h->resists.health = 1000.0f;
    return e;
  }
  // A shell down the lane at `x`, whose falloff would take 30 % at the plate.
  Projectile* Shell(f32 x, const PerkDef* perk) {
    Transform t = Transform::Identity();
    t.position = Vec3(x, 0, 0);
    Projectile* p = AsProjectile(world.Container().CreateEntity(&shotDef, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                                t, 0, nullptr, false));
    // A function that returns a value cannot use ASSERT, so the failure is recorded and null is
    // returned; the callers assert on it.
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    p->SetRelationshipGroup(1);
    p->params.perk = perk;
    p->params.damage = 100.0f;
    // At 200 metres a second a 0.1 s frame covers 20 metres, more than the 19.5 to the plate, so
    // the hit falls in the first frame.
    p->params.projectile_speed = 200.0f;
    // Hit and blast get the same range limits, so one factor serves both: at 19.5 metres the loss
    // is 0.7 × 19.5 / 45.5 = 0.3.
    p->params.optimal_range = p->params.blast_optimal_range = 0.0f;
    p->params.max_range = p->params.blast_max_range = 45.5f;
    p->params.blast_radius = 3.0f;
    p->params.blast_damage = 40.0f;
    p->params.projectile_ttl = 5.0f;
    p->projectileRadius = 0.0f;  // a ray: the hit is at the plate's face
    p->expiryTime = g_FrameTimer.gameTime + 5.0;
    return p;
  }
  // The clock moves before each Think, as the projectile reads its time from it. The loop ends at
  // removal or after five frames, 0.5 s, well before the 5 s expiry, so a shell that misses is
  // still there for the caller's IsRemoved check.
  void Fly(Projectile* p) {
    for (u32 i = 0; i < 5 && !p->IsRemoved(); ++i) {
      g_FrameTimer.gameTime += 0.1;
      g_FrameTimer.gameDelta = 0.1f;
      p->Think();
    }
  }
  static f32 Taken(EngineEntity* e) { return HealthComponent::GetMaxHealth(e) - HealthComponent::GetHealth(e); }
  Weapon* Gun() {
    Weapon* w = AsWeapon(world.Container().CreateEntity(&weaponDef, Weapon::s_class, Guid(), 0, 3, nullptr,
                                                        Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(w, nullptr);
    return w;
  }
  EntityDef shotDef, weaponDef;
  std::unique_ptr<WorldBodyMaker> maker;
  RecordingBlasts blasts;
  RelationshipTable table;
};

TEST_F(LongRangeFlight, TheHitAndItsBlastGrowWithTheDistanceInsteadOfFallingOff) {
  const PerkDef perk = LongRange(0.5f, 39.0f);  // 19.5 m out: 1 + 19.5 × 0.5 / 39 = 1.25
  EngineEntity* far = Plate(0.0f);
  Projectile* p = Shell(0.0f, &perk);
  ASSERT_NE(p, nullptr);
  Fly(p);
  ASSERT_TRUE(p->IsRemoved());
  // The factor 1.25 applies to the direct damage, 100 × 1.25 = 125, and below to the blast, 40 ×
  // 1.25 = 50.
  EXPECT_NEAR(Taken(far), 125.0f, 0.3f);
  ASSERT_EQ(blasts.blasts.size(), 1u);
  EXPECT_NEAR(blasts.blasts[0].damage, 50.0f, 0.1f);

  // The same shot without the perk falls off to 1 − 0.7 × 19.5 / 45.5 = 0.7.
  EngineEntity* plain = Plate(20.0f);
  // The second lane lies 20 metres aside, clear of the first plate. Its factor of 0.7 gives 70 for
  // the hit and 40 × 0.7 = 28 for the blast.
  Projectile* q = Shell(20.0f, nullptr);
  ASSERT_NE(q, nullptr);
  Fly(q);
  EXPECT_NEAR(Taken(plain), 70.0f, 0.3f);
  ASSERT_EQ(blasts.blasts.size(), 2u);
  EXPECT_NEAR(blasts.blasts[1].damage, 28.0f, 0.1f);
}

TEST_F(LongRangeFlight, ASlowShotsBlastGrowsWithItsTimeInFlightButItsHitDoesNot) {
  PerkDef slow;
  slow.mechanics = PerkMechanic::TAKE_IT_SLOW;
  slow.perk_damage_mul = 2.0f;
  EngineEntity* plate = Plate(0.0f);
  Projectile* p = Shell(0.0f, &slow);
  ASSERT_NE(p, nullptr);
  Fly(p);  // the plate is met in the first 0.1 s frame
  ASSERT_TRUE(p->IsRemoved());
  EXPECT_NEAR(Taken(plate), 70.0f, 0.3f) << "the hit keeps its falloff";
  ASSERT_EQ(blasts.blasts.size(), 1u);
  // The blast factor is 1 + 2 × 0.1 = 1.2, from the multiplier and one whole frame of flight, and
  // the falloff of 0.7 still applies: 40 × 1.2 × 0.7 = 33.6.
  EXPECT_NEAR(blasts.blasts[0].damage, 40.0f * 1.2f * 0.7f, 0.1f);

  // A detonation takes none of the hit's factors.
  Projectile* q = Shell(30.0f, &slow);
  ASSERT_NE(q, nullptr);
  // After one second in flight the slow-shot factor would be 1 + 2 × 1 = 3, so a blast of exactly
  // 40 shows that Detonate leaves it out.
  g_FrameTimer.gameTime += 1.0;
  q->Detonate(Vec3(30, 0, -5), Vec3(0, 0, -1), false, false);
  ASSERT_EQ(blasts.blasts.size(), 2u);
  EXPECT_FLOAT_EQ(blasts.blasts[1].damage, 40.0f);
}

// The first-bullet victim-tag perk of the weapon raises a shell's pool on a plate carrying one of its
// tags; an instant shot takes it only while the perk's counter is set.
TEST_F(LongRangeFlight, AVictimTagPerkRaisesTheShotOnATaggedTarget) {
  PerkDef tagged;
  tagged.mechanics = PerkMechanic::VICTIM_ITEM_TAG_FIRST_BULLET;
  tagged.perk_damage_mul = 0.5f;
  tagged.victim_item_tags = 0x4;
  Weapon* gun = Gun();
  ASSERT_NE(gun, nullptr);
  // The gun points at the local perk, so changes to tagged.mechanics below take effect without
  // setting the pointer again.
  gun->perk.def = &tagged;
  // Tags match when the masks share a bit: 0x6 and 0x4 do, 0x1 and 0x4 do not. A match gives 100 ×
  // 0.7 × 1.5 = 105, otherwise the falloff leaves 70. The last row carries the right tag, so only
  // its mechanic rules it out.
  struct Case {
    const char* what;
    u64 plateTags;
    PerkMechanic mechanics;
    f32 taken;
  } cases[] = {
      {"a tagged plate", 0x6, PerkMechanic::VICTIM_ITEM_TAG_FIRST_BULLET, 105.0f},
      {"a plate of other tags", 0x1, PerkMechanic::VICTIM_ITEM_TAG_FIRST_BULLET, 70.0f},
      {"another perk", 0x4, PerkMechanic::VICTIM_ITEM_TAG, 70.0f},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tagged.mechanics = c.mechanics;
    EngineEntity* plate = Plate(x);
    ItemTagComponentType::GetOrAdd(plate)->mask = c.plateTags;
    Projectile* p = Shell(x, nullptr);
    ASSERT_NE(p, nullptr);
    // The shell reaches the gun's perk through this handle, so it must be set before the flight.
    p->weaponHandle = gun->Handle();
    Fly(p);
    ASSERT_TRUE(p->IsRemoved());
    EXPECT_NEAR(Taken(plate), c.taken, 0.3f);
    x += 10.0f;
  }
  // The loop ended on another mechanic, so the first-bullet one is put back before the hook is
  // asked directly.
  tagged.mechanics = PerkMechanic::VICTIM_ITEM_TAG_FIRST_BULLET;
  EngineEntity* plate = Plate(x);
  ItemTagComponentType::GetOrAdd(plate)->mask = 0x4;
  const ProjectileFeedback& f = GetProjectileFeedback();
  ASSERT_NE(f.weaponVictimTagScale, nullptr);
  // The last argument marks an instant shot. With the counter at 0 the shell still gets 1 + 0.5 =
  // 1.5, while the instant shot gets 1.
  gun->perk.stack = 0;
  EXPECT_FLOAT_EQ(f.weaponVictimTagScale(*gun, *plate, false), 1.5f) << "a shell asks no counter";
  EXPECT_FLOAT_EQ(f.weaponVictimTagScale(*gun, *plate, true), 1.0f) << "a later bullet of the clip";
  gun->perk.stack = 1;
  EXPECT_FLOAT_EQ(f.weaponVictimTagScale(*gun, *plate, true), 1.5f) << "the clip's first bullet";
  // The gun lives in the world until TearDown, longer than the local perk, so the pointer is
  // dropped here.
  gun->perk.def = nullptr;
}

// The burst perk adds its calcination bonus to a hit's heat while its charge is above 0; without a
// charge, or with another perk, the shot heats by its own value only.
TEST_F(LongRangeFlight, AChargedBurstPerkAddsItsHeatBonusToTheHit) {
  WeaponServices& services = GetWeaponServices();
  // The weapon services are shared by the process; the old lookup is kept here and put back at the
  // end of the test.
  const auto oldKey = services.itemKey;
  // The replacement answers one perk key with 15 and reports every other lookup as not found, so
  // the bonus does not depend on item data.
  services.itemKey = [](const Weapon&, bool perk, const char* key, f32* out) {
    if (!perk || std::strcmp(key, "perk_calcination_inc") != 0) return false;
    *out = 15.0f;
    return true;
  };
  PerkDef burst;
  Weapon* gun = Gun();
  ASSERT_NE(gun, nullptr);
  gun->perk.def = &burst;
  // Heat values count in hundredths of a level: the shell's own 5 gives 0.05, and with the bonus
  // of 15 it is 0.20. The last row has a charge but the wrong mechanic, so the charge alone is not
  // enough.
  struct Case {
    const char* what;
    PerkMechanic mechanics;
    f32 charge;
    f32 level;
  } cases[] = {
      {"a charged burst perk", PerkMechanic::OMEGA_OF_BURST, 1.0f, 0.20f},
      {"a burst perk without a charge", PerkMechanic::OMEGA_OF_BURST, 0.0f, 0.05f},
      {"another perk with a value", PerkMechanic::ACCURATE_BURST, 1.0f, 0.05f},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    burst.mechanics = c.mechanics;
    gun->perk.value = c.charge;
    EngineEntity* plate = Plate(x);
    CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(plate);
    ASSERT_NE(heat, nullptr);
    Projectile* p = Shell(x, nullptr);
    ASSERT_NE(p, nullptr);
    p->weaponHandle = gun->Handle();
    p->params.calcination_inc = 5.0f;
    Fly(p);
    ASSERT_TRUE(p->IsRemoved());
    // Level takes a time, so it is read at the clock where the flight stopped.
    EXPECT_NEAR(heat->Level(g_FrameTimer.gameTime), c.level, 1e-4f);
    x += 10.0f;
  }
  gun->perk.def = nullptr;
  services.itemKey = oldKey;
}

// A blast's part hit counts for the weapon's parts-hit perk only; other perks keep their stacks.
TEST_F(LongRangeFlight, ABlastsPartHitStacksOnlyThePartsHitPerk) {
  // The hook is called directly, without a flight, so the stack changes by nothing but these
  // calls.
  const ProjectileFeedback& f = GetProjectileFeedback();
  ASSERT_NE(f.weaponBlastPartHit, nullptr);
  Weapon* gun = Gun();
  ASSERT_NE(gun, nullptr);
  PerkDef perk;
  gun->perk.def = &perk;
  perk.mechanics = PerkMechanic::INCREASED_DAMAGE_FOR_PARTS_HIT;
  f.weaponBlastPartHit(*gun);
  f.weaponBlastPartHit(*gun);
  EXPECT_EQ(gun->perk.stack, 2);
  // The gun sees the new mechanic through its pointer, and the stack keeps the 2 gained before:
  // the call neither adds to it nor clears it.
  perk.mechanics = PerkMechanic::ACCURATE_BURST;
  f.weaponBlastPartHit(*gun);
  EXPECT_EQ(gun->perk.stack, 2);
  gun->perk.def = nullptr;
}

// The heat hero: a hit that lifts a car's heat across the hero's threshold charges the hero once per
// car until that car's hold runs out; a full hero turns itself on.
TEST_F(LongRangeFlight, AHeatHeroChargesWhenAHitLiftsACarsHeatAcrossItsThreshold) {
  const ProjectileFeedback& f = GetProjectileFeedback();
  ASSERT_NE(f.calcinationPerkHit, nullptr);
  Rtti::RegisterClass(&Car::s_class);
  EntityDef carDef;
  carDef.classRecord = &Car::s_class;
  carDef.nameId = NameTable::Intern(StringView("heat_car"));
  auto car = [&](f32 x) {
    Transform t = Transform::Identity();
    t.position = Vec3(x, 0, 50);
    return static_cast<Car*>(world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr, t, 0,
                                                            nullptr, false));
  };
  Car* shooter = car(0.0f);
  Car* victim = car(10.0f);
  // The hold is kept per car, so a second target is needed to charge the hero again while the
  // first is held.
  Car* other = car(20.0f);
  ASSERT_TRUE(shooter && victim && other);
  // Two charges of 25 reach the activation threshold of 50. The param of 0.3 is the heat level a
  // hit has to cross.
  CarHeroDef hero;
  hero.mechanics = CarHeroMechanics::GreenFlame;
  hero.param = 0.3f;
  hero.progress_unit = 25.0f;
  hero.delay = 4.0f;
  hero.activation_threshold = 50.0f;
  shooter->m_hero.def = &hero;
  const EntityHandle owner = shooter->Handle();
  // The last two arguments are the heat before and after the hit. From 0.1 to 0.25 stays under
  // 0.3, and from 0.35 to 0.5 starts above it; from 0.25 to 0.35 crosses and charges.
  f.calcinationPerkHit(owner, *victim, 0.1f, 0.25f);
  EXPECT_EQ(shooter->m_hero.energy, 0.0f) << "still below the threshold";
  f.calcinationPerkHit(owner, *victim, 0.35f, 0.5f);
  EXPECT_EQ(shooter->m_hero.energy, 0.0f) << "already above it";
  f.calcinationPerkHit(owner, *victim, 0.25f, 0.35f);
  EXPECT_EQ(shooter->m_hero.energy, 25.0f);
  EXPECT_FALSE(shooter->m_hero.active);
  // This hit crosses the threshold as well. The clock stands still in this test, so the victim's
  // hold cannot have run out.
  f.calcinationPerkHit(owner, *victim, 0.1f, 0.4f);
  EXPECT_EQ(shooter->m_hero.energy, 25.0f) << "the same car waits out its hold";
  f.calcinationPerkHit(owner, *other, 0.1f, 0.4f);
  EXPECT_EQ(shooter->m_hero.energy, 50.0f);
  EXPECT_TRUE(shooter->m_hero.active) << "charged to its threshold";

  // Another hero hears nothing.
  CarHeroDef bomber = hero;
  // The copy keeps all the numbers of the charging hero, and the hit crosses 0.3, so the mechanic
  // is the one reason for no charge.
  bomber.mechanics = CarHeroMechanics::Bomber;
  victim->m_hero.def = &bomber;
  f.calcinationPerkHit(victim->Handle(), *other, 0.1f, 0.4f);
  EXPECT_EQ(victim->m_hero.energy, 0.0f);
  // Both states point at hero definitions local to this test, while the cars live until TearDown,
  // so they are reset first.
  shooter->m_hero = CarHeroState();
  victim->m_hero = CarHeroState();
}

// A car part that no longer sits on a car lies about as scenery: a blast beside it leaves it whole, while
// a plate beside it of the same health takes the blast.
TEST_F(LongRangeFlight, ABlastLeavesADetachedCarPartAlone) {
  Rtti::RegisterClass(&CarPart::s_class);
  EntityDef partDef;
  partDef.classRecord = &CarPart::s_class;
  partDef.nameId = NameTable::Intern(StringView("loose_part"));
  Transform t = Transform::Identity();
  t.position = Vec3(2, 0, -20);
  EngineEntity* loose =
      world.Container().CreateEntity(&partDef, CarPart::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
  ASSERT_NE(loose, nullptr);
  const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f));
  Body(loose, t.position, &d, 1);
  // The part gets the plate's group, damageable flag and health, so none of these can explain why
  // it is spared.
  static_cast<BaseEntity*>(loose)->SetRelationshipGroup(2);
  loose->m_setupFlags |= kEntityDamageable;
  HealthComponent* h = HealthComponentType::GetOrAdd(loose);
  h->resists.maxHealth = h->resists.health = 1000.0f;
  // Plate and part stand 2 metres to either side of the blast's centre, so the distance to their
  // centres is the same.
  EngineEntity* plate = Plate(-2.0f);
  EngineEntity* source = Entity("shell", Vec3(0, 0, -20));
  static_cast<BaseEntity*>(source)->SetRelationshipGroup(1);
  BlastDamageParams params(source, Vec3(0, 0, -20), 5.0f, 100.0f, 0.0f);
  params.ignoreDistanceCoef = true;
  // The real blast code is called directly; the fixture's recording service would note the request
  // and hurt nothing.
  DoHighExplosiveBlastDamage(physics, params);
  EXPECT_GT(Taken(plate), 0.0f);
  EXPECT_EQ(Taken(loose), 0.0f);
}

// A shell's terminal hit is offered to the rules with its owner and player index; the rules hear only
// of the level entities that asked for hit reports.
TEST_F(LongRangeFlight, AShellsHitReachesTheRulesOnlyForAnEntityThatAskedForIt) {
  struct Offer {
    EngineEntity* target;
    EntityHandle owner;
    i32 player;
  };
  // Static storage lets the hook's lambda reach the list without a capture. It is cleared first
  // because it keeps its contents if the test runs again in the same process.
  static std::vector<Offer> s_offers;
  s_offers.clear();
  GetProjectileFeedback().reportHitToRules = [](EngineEntity& target, EntityHandle owner, i32 player, bool) {
    s_offers.push_back({&target, owner, player});
  };
  EngineEntity* plate = Plate(0.0f);
  Projectile* p = Shell(0.0f, nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(p, 4));
  // The owner is read before the flight, since the shell is removed by its hit.
  const EntityHandle owner = p->GetOwnerHandle();
  Fly(p);
  ASSERT_TRUE(p->IsRemoved());
  ASSERT_EQ(s_offers.size(), 1u);
  EXPECT_EQ(s_offers[0].target, plate);
  EXPECT_EQ(s_offers[0].owner, owner);
  EXPECT_EQ(s_offers[0].player, 4);

  // Keeps what the rules are told, so that a report that was passed on can be told from one that
  // was held back.
  struct EarRules final : GameplayRules {
    void OnHitReport(EngineEntity& target, EntityHandle owner, i32 player, bool rope) override {
      heard.push_back({&target, owner, player, rope});
    }
    struct Heard {
      EngineEntity* target;
      EntityHandle owner;
      i32 player;
      bool rope;
    };
    std::vector<Heard> heard;
  } rules;
  Rtti::RegisterClass(&DvBaseEntity::s_class);
  EntityDef gateDef;
  gateDef.classRecord = &DvBaseEntity::s_class;
  gateDef.nameId = NameTable::Intern(StringView("hit_gate"));
  auto* gate = static_cast<DvBaseEntity*>(world.Container().CreateEntity(
      &gateDef, DvBaseEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(gate, nullptr);
  ReportShotHitToRules(&rules, *gate, 9, 2, true);
  EXPECT_TRUE(rules.heard.empty()) << "the gate has not asked";
  gate->m_reportHitsToRules = true;
  // The gate now asks for reports, so the null rules are what stops the first call; the second has
  // rules but a target of another class.
  ReportShotHitToRules(nullptr, *gate, 9, 2, true);
  ReportShotHitToRules(&rules, *plate, 9, 2, true);
  EXPECT_TRUE(rules.heard.empty()) << "no rules, or not a level entity";
  ReportShotHitToRules(&rules, *gate, 9, 2, true);
  // A count of one also shows that the three earlier calls left nothing behind.
  ASSERT_EQ(rules.heard.size(), 1u);
  EXPECT_EQ(rules.heard[0].target, gate);
  EXPECT_EQ(rules.heard[0].owner, 9u);
  EXPECT_EQ(rules.heard[0].player, 2);
  EXPECT_TRUE(rules.heard[0].rope);
}

}  // namespace
}  // namespace Game_App_ShotCarJoins_test
