// The laser's charge and damage per think, the sky-ray column's foot, timers and targets, and the sonic
// blaster's rating coefficient and cone test.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

#include "../../Engine/Renderer/FakeParticles.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Core/Containers/NameTable.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Modules/SonicEmitter.h"
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include "Game/Weapons/LaserGun.h"
#include "Game/Weapons/SkyRayWeapon.h"
#include "Game/Modules/SonicBlaster.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/SceneQueries.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Weapons_BeamWeapons_test {
namespace {

TEST(LaserGun, ChargesUpThenDischarges) {
  LaserCharge c;
  c.Step(true, 0.5f, 1.0f, 2.0f);
  EXPECT_EQ(c.state, kBeamCharging);
  EXPECT_FLOAT_EQ(c.charge, 0.5f);
  c.Step(true, 0.5f, 1.0f, 2.0f);
  EXPECT_EQ(c.state, kBeamCharged);
  c.Step(false, 1.0f, 1.0f, 2.0f);
  EXPECT_EQ(c.state, kBeamDischarging);
  EXPECT_FLOAT_EQ(c.charge, 0.5f);
  c.Step(false, 1.0f, 1.0f, 2.0f);
  EXPECT_EQ(c.state, kBeamIdle);
  LaserCharge instant;
  instant.Step(true, 0.01f, 0.0f, 0.0f);
  EXPECT_EQ(instant.state, kBeamCharged) << "no spin-up: charged at once";
  instant.Step(false, 0.01f, 0.0f, 0.0f);
  EXPECT_EQ(instant.state, kBeamIdle);
  EXPECT_EQ(instant.charge, 0.0f);
}

TEST(LaserGun, DamagePerThink) {
  EXPECT_FLOAT_EQ(LaserDamage(100.0f, 0.02f, 1, 1, 1, 1, 1, 0.0f), 2.0f) << "100 per second, a 0.02 s think";
  EXPECT_FLOAT_EQ(LaserDamage(100.0f, 0.02f, 1, 1, 1, 1, 1, 0.5f), 3.0f) << "modifier 0.5: x 1.5";
  EXPECT_FLOAT_EQ(LaserDamage(100.0f, 0.02f, 1, 1, 1, 1, 1, -1.0f), 1.0f) << "modifier -1: / 2";
  EXPECT_FLOAT_EQ(LaserDamage(100.0f, 0.02f, 2, 1.5f, 1, 1, 1, 0.0f), 6.0f);
  EXPECT_EQ(LaserDamage(100.0f, 0.02f, 1, NAN, 1, 1, 1, 0.0f), 0.0f) << "a factor that is no number deals nothing";
}

// A perk that buffs by its value or by its stacks scales the beam by counter x "perk_damage_mul" under
// the percent rule; a zero counter, another perk or none leaves it.
TEST(LaserGun, PerkFactor) {
  PerkDef byValue, byStacks, other;
  byValue.mechanics = PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF;
  byStacks.mechanics = PerkMechanic::SCRIPT_PERK_STACK_PARAM_BUFF;
  other.mechanics = PerkMechanic::PERSISTANT_SHOOTER;
  byValue.perk_damage_mul = byStacks.perk_damage_mul = other.perk_damage_mul = 0.25f;
  const struct {
    const PerkDef* perk;
    f32 value;
    i32 stacks;
    f32 factor;
  } cases[] = {
      {nullptr, 2.0f, 2, 1.0f},    {&byValue, 2.0f, 0, 1.5f},  {&byValue, 0.0f, 4, 1.0f},
      {&byStacks, 9.0f, 4, 2.0f},  {&byStacks, 9.0f, 0, 1.0f}, {&other, 2.0f, 2, 1.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(LaserPerkFactor(c.perk, c.value, c.stacks), c.factor);
  byStacks.perk_damage_mul = -0.5f;
  EXPECT_FLOAT_EQ(LaserPerkFactor(&byStacks, 0.0f, 2), 0.5f) << "x = -1: 1 / (1 - x)";
}

TEST(SkyRay, TheFootFollowsTheAimAtItsHorizontalSpeed) {
  const Vec3 foot(0, 0, 0), aim(10, 5, 0);
  const Vec3 step = SkyRayStep(foot, aim, 10.0f, 1.0f / 60.0f, false);
  EXPECT_NEAR(step.x, 1.0f / 6.0f, 1e-5f) << "at most 1/6 m a think at 10 m/s and 60 thinks a second";
  EXPECT_NEAR(step.y, 0.5f / 6.0f, 1e-5f) << "the vertical part moves with the same share";
  const Vec3 up = SkyRayStep(foot, Vec3(0, 50, 0), 10.0f, 1.0f / 60.0f, false);
  EXPECT_FLOAT_EQ(up.y, 50.0f) << "height differences do not slow it";
  EXPECT_FLOAT_EQ(SkyRayStep(foot, aim, -1.0f, 0.01f, false).x, 10.0f) << "a negative speed jumps";
  EXPECT_FLOAT_EQ(SkyRayStep(foot, aim, 10.0f, 0.01f, true).x, 10.0f) << "the first think jumps";
}

TEST(SkyRay, TargetsAreHitOnEntryThenEveryHalfSecond) {
  f32 timer = 0.0f;
  u32 hits = 0;
  for (u32 i = 0; i < 60; ++i) hits += SkyRayTimerStep(timer, 1.0f / 60.0f) ? 1 : 0;  // one second inside
  EXPECT_EQ(hits, 2u) << "at once and after 0.5 s";
  Vector<SkyRayTarget> old;
  old.PushBack(SkyRayTarget{7, 0.3f, false, false});
  old.PushBack(SkyRayTarget{9, 0.1f, false, false});
  Vector<SkyRayTarget> hitsNow;
  hitsNow.PushBack(SkyRayTarget{9, 0.0f, true, false});
  hitsNow.PushBack(SkyRayTarget{11, 0.0f, false, true});
  SkyRayRebuildTargets(old, hitsNow);
  EXPECT_FLOAT_EQ(hitsNow[0].timer, 0.1f) << "a target still inside keeps its timer";
  EXPECT_EQ(hitsNow[1].timer, 0.0f) << "a new one starts at 0";
  EXPECT_TRUE(hitsNow[0].flagA);
}

TEST(SonicBlaster, RatingCoefficientBrackets) {
  const ImpulseCoefEntry table[] = {{10, 2.0f}, {20, 4.0f}, {0, 9.0f}};
  const struct {
    i32 rating;
    f32 coefficient;
  } cases[] = {
      {15, 3.0f},  // interpolated between 10 and 20
      {20, 4.0f},  // a rating equal to a key takes it as the upper bracket: 10 .. 20 at 20
      {30, 4.0f},  // no upper key: the lower value
      {5, 1.0f},   // the nearest lower key is 0
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SonicImpulseCoefficient(table, 3, c.rating), c.coefficient) << c.rating;
  const ImpulseCoefEntry above[] = {{10, 2.0f}};
  EXPECT_FLOAT_EQ(SonicImpulseCoefficient(above, 1, 3), 2.0f) << "no lower key: the upper value";
  EXPECT_FLOAT_EQ(SonicImpulseCoefficient(nullptr, 0, 3), 1.0f);
}

TEST(SonicBlaster, ConeReach) {
  const Vec3 ahead(0, 0, -1);
  const f32 angle = 0.7853982f;  // 45 degrees
  EXPECT_TRUE(SonicConeReaches(Vec3(0, 0, -10), 1.0f, ahead, angle, 20.0f));
  EXPECT_FALSE(SonicConeReaches(Vec3(0, 0, -30), 1.0f, ahead, angle, 20.0f)) << "beyond the length";
  EXPECT_FALSE(SonicConeReaches(Vec3(10, 0, 0), 1.0f, ahead, angle, 20.0f)) << "to the side";
  EXPECT_TRUE(SonicConeReaches(Vec3(10, 0, -9), 1.0f, ahead, angle, 20.0f)) << "inside the angle plus the sphere";
  EXPECT_TRUE(SonicConeReaches(Vec3(0, 0, 1), 2.0f, ahead, angle, 20.0f)) << "a sphere holding the muzzle skips the angle";
}

const char* const kDefs = R"(
Def.EffectEntity = { class = "EffectEntity" }
Def.BeamEffectEntity = { class = "BeamEffectEntity" }
Def.Laser = { class = "LaserGun", fire_rate = 600, damage = 100, speedup_time = 0.5, ammo = 100 }
Def.BeamLaser = { class = "LaserGun", fire_rate = 600, damage = 100, ammo = 100, max_range = 100,
                  beam_loop_effect = "fx/laser_beam", shot2_effect = "fx/laser_muzzle" }
Def.ImpactLaser = { class = "LaserGun", fire_rate = 600, damage = 100, ammo = 100, max_range = 100, impact_type = "laser" }
Def.Crate = { class = "Breakable" }
Def.Column = { class = "SkyRayWeapon", fire_rate = 600, damage = 30, ammo = 100, cylinder_radius = 3, area_speed = -1 }
Def.AiColumn = { class = "SkyRayWeapon", fire_rate = 600, damage = 30, ammo = 100, cylinder_radius = 3, area_speed = -1,
                innate_ai = true }
Def.Sonic = { class = "SonicBlaster", charging_time = 1, ammo = 100, sonic_blast_angle = 120, damage = 40,
              blast_impulse = 10, blast_impulse_coef = { [10] = 2, [20] = 4 } }
Def.MuffledSonic = { class = "SonicBlaster", charging_time = 1, ammo = 100, sonic_blast_angle = 60, damage = 40,
                     blast_impulse = 10, penetrating_reduction_coef = 0 }
Def.ThroughSonic = { class = "SonicBlaster", charging_time = 1, ammo = 100, sonic_blast_angle = 60, damage = 40,
                     blast_impulse = 10, penetrating_reduction_coef = 1 }
)";

// What the weapons ask of the car: its damage multiplier for a kind (2 here, with the leviathan
// question recorded) and the weapon-fired report.
struct CarAsks {
  u32 fired = 0;
  u32 leviathanAsks = 0;
};
CarAsks g_asks;

class BeamWeaponTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    g_FrameTimer.gameTime = 20.0;
    g_asks = CarAsks{};
  }
  void TearDown() override {
    for (RigidObject* o : m_bodies) o->Destroy();
    m_bodies.clear();
    GetWeaponServices().sawDamageFactor = nullptr;
    GetWeaponServices().carWeaponUsed = nullptr;
    CarFixture::TearDown();
  }
  static void CarHooks() {
    GetWeaponServices().sawDamageFactor = [](const Car&, u32, bool cutting, bool leviathan) {
      g_asks.leviathanAsks += leviathan ? 1u : 0u;
      return cutting ? 0.0f : 2.0f;
    };
    GetWeaponServices().carWeaponUsed = [](Car&) { ++g_asks.fired; };
  }
  void Box(EngineEntity* owner, const Vec3& at, f32 half) {
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = Vec3(half, half, half);
    d.m_material = Physics::DefaultMaterial();
    RigidObject* o = Physics::CreateRigidObjectFromDescs(GameLogic::LevelPhysics(), Pose{at, Quat::Identity()},
                                                         Vec3::One(), &d, 1, 0, 1, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(o, nullptr);
    o->owner = owner;
    m_bodies.push_back(o);
  }
  // Two cars 30 m apart along -Z, groups 1 and `enemyGroup`; the second car's cabin is a 1 m box 2 m
  // up, with 400 health.
  void TwoCars(u8 enemyGroup) {
    RelationshipTable* rel = RelationshipTable::Get();
    ASSERT_NE(rel, nullptr);
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_own = MakeCar(Vec3(0, 0.3f, 0), false, false);
    m_other = MakeCar(Vec3(0, 0.3f, -30), false, false);
    ASSERT_TRUE(m_own && m_other);
    ASSERT_TRUE(m_own->SetRelationshipGroup(1));
    ASSERT_TRUE(m_other->SetRelationshipGroup(enemyGroup));
    for (Car* c : {m_own, m_other}) c->m_setupFlags |= kEntityDamageable;
    m_target = m_other->PartAt(0);
    ASSERT_NE(m_target, nullptr);
    m_target->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(m_target);
    h->resists.maxHealth = h->resists.health = 400.0f;
    Box(m_target, Vec3(0, 2, -30), 1.0f);
  }
  template <class T>
  T* Mount(const char* def, T* (*as)(EngineEntity*)) {
    T* w = as(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(w, nullptr) << def;
    if (!w) return nullptr;
    EXPECT_TRUE(m_own->AddPart(w));
    w->SetRelationshipGroup(1);
    // Straight ahead along -Z at the weapon's range.
    w->UpdateTurret(0.0f);
    w->UpdateAimPoint();
    return w;
  }
  f32 Health() const { return HealthComponentType::Get(m_target)->resists.health; }
  // A slab of the level 200 m wide whose top is at y = 0, in collision group `group`.
  void Slab(u32 group) {
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = Vec3(100, 0.5f, 100);
    d.m_material = Physics::DefaultMaterial();
    RigidObject* o = Physics::CreateRigidObjectFromDescs(GameLogic::LevelPhysics(), Pose{Vec3(0, -0.5f, 0), Quat::Identity()},
                                                         Vec3::One(), &d, 1, group, 1, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(o, nullptr);
    m_bodies.push_back(o);
  }
  // The ground the column stands on: a static plane at y = 0.
  void Ground() {
    RigidObject* plane = Physics::CreateAxisPlane(GameLogic::LevelPhysics(), 1, 1.0f, 0.0f, 1);
    ASSERT_NE(plane, nullptr);
    m_bodies.push_back(plane);
  }

  Car* m_own = nullptr;
  Car* m_other = nullptr;
  EngineEntity* m_target = nullptr;
  std::vector<RigidObject*> m_bodies;
};

// The beam hits the first thing ahead: damage per second x dt x the car's multiplier, friends spared
// unless they take friendly fire, the car told of every firing think; the beam and the barrel effect
// stand while it fires and go when it stops or the gun is destroyed.
TEST_F(BeamWeaponTest, LaserBeamDamagesAndShowsWhileFiring) {
  CarHooks();
  TwoCars(2);
  LaserGun* laser = Mount("BeamLaser", &AsLaserGun);
  ASSERT_NE(laser, nullptr);
  laser->SetTrigger(true);
  laser->UpdateFiring(0.25f);
  ASSERT_EQ(laser->BeamState(), kBeamFiring) << "no spin-up: fires at once";
  EXPECT_FLOAT_EQ(Health(), 400.0f - 100.0f * 0.25f * 2.0f);
  EXPECT_NEAR(laser->BeamEnd().z, -29.0f, 0.01f) << "the beam ends on the box's face";
  EXPECT_EQ(g_asks.fired, 1u);
  EXPECT_EQ(g_asks.leviathanAsks, 0u);
  laser->UpdateBeam();
  laser->UpdateShot2Effects();
  EXPECT_NE(EntityIdTable::Get(laser->BeamEffect()), nullptr) << "the beam is drawn while firing";
  EXPECT_NE(EntityIdTable::Get(laser->Shot2Effect(0)), nullptr) << "the barrel effect runs while firing";

  laser->SetTrigger(false);
  laser->UpdateFiring(0.1f);
  laser->UpdateBeam();
  laser->UpdateShot2Effects();
  EXPECT_EQ(laser->BeamEffect(), kNoEntityHandle) << "no beam once it stops";
  EXPECT_EQ(laser->Shot2Effect(0), kNoEntityHandle);
  EXPECT_EQ(g_asks.fired, 1u) << "no report without firing";

  laser->SetTrigger(true);
  laser->UpdateFiring(0.1f);
  laser->UpdateBeam();
  ASSERT_NE(laser->BeamEffect(), kNoEntityHandle);
  const EntityHandle beam = laser->BeamEffect();
  laser->OnDestroyed(DamageInfo());
  EXPECT_EQ(laser->BeamState(), kBeamIdle);
  EXPECT_EQ(laser->BeamEffect(), kNoEntityHandle);
  EngineEntity* gone = EntityIdTable::Get(beam);
  EXPECT_TRUE(!gone || gone->IsRemoved()) << "the destroyed gun's beam is removed";
}

// Every fire interval of the beam is one shot of the battle's shot list, and the beam's damage in that
// interval counts toward it: a shot that hit.
TEST_F(BeamWeaponTest, EachBeamIntervalIsAShotItsDamageCountsToward) {
  TwoCars(2);
  LaserGun* laser = Mount("BeamLaser", &AsLaserGun);
  ASSERT_NE(laser, nullptr);
  laser->SetTrigger(true);
  const u32 before = WeaponShotTracker::LastShotId();
  laser->UpdateFiring(0.04f);
  const u32 first = WeaponShotTracker::LastShotId();
  ASSERT_EQ(first, before + 1) << "the first think opens a shot";
  const WeaponShotTracker::Entry* shot = WeaponShotTracker::Find(first);
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(shot->hit) << "the cabin took the beam";
  laser->UpdateFiring(0.04f);
  EXPECT_EQ(WeaponShotTracker::LastShotId(), first) << "0.08 s into the 0.1 s interval: the same shot";
  laser->UpdateFiring(0.04f);
  EXPECT_EQ(WeaponShotTracker::LastShotId(), first + 1) << "the next interval: a new shot";
}

TEST_F(BeamWeaponTest, FriendsTakeTheBeamAndTheColumnOnlyWithFriendlyFire) {
  CarHooks();
  TwoCars(1);
  Ground();
  LaserGun* laser = Mount("BeamLaser", &AsLaserGun);
  SkyRayWeapon* column = Mount("Column", &AsSkyRayWeapon);
  ASSERT_TRUE(laser && column);
  laser->SetTrigger(true);
  laser->UpdateFiring(0.25f);
  EXPECT_FLOAT_EQ(Health(), 400.0f) << "a friend is spared";
  column->SetTrigger(true);
  column->Think();
  ASSERT_TRUE(column->IsActive());
  EXPECT_FLOAT_EQ(Health(), 400.0f) << "a friend in the column is spared";
  m_target->m_setupFlags |= kEntityFriendlyFireResist;
  laser->UpdateFiring(0.25f);
  const f32 afterBeam = Health();
  EXPECT_LT(afterBeam, 400.0f) << "unless it takes friendly fire (the health rule takes its share)";
  g_FrameTimer.gameTime += 1.0;
  column->Think();
  EXPECT_LT(Health(), afterBeam) << "the column too";
}

// The column stands on the maps' floors, vehicle clips (group 10), as on the ground (group 2); a clip
// of another group (11, clip type 0) is no ground, and the column stays off.
TEST_F(BeamWeaponTest, TheColumnStandsOnTheMapsFloors) {
  CarHooks();
  TwoCars(2);
  struct Case {
    u32 group;
    bool on;
  } cases[] = {{11, false}, {10, true}, {2, true}};
  for (const Case& c : cases) {
    Slab(c.group);
    SkyRayWeapon* column = Mount("Column", &AsSkyRayWeapon);
    ASSERT_NE(column, nullptr);
    column->SetTrigger(true);
    column->Think();
    EXPECT_EQ(column->IsActive(), c.on) << "group " << c.group;
    m_bodies.back()->Destroy();
    m_bodies.pop_back();
    Physics::EndFrame();  // the slab leaves the world before the next one comes
  }
}

// A blast pushes what is in its cone away from the muzzle and damages it on the authority; the shot
// effects play with it.
TEST_F(BeamWeaponTest, SonicBlastPushesAndDamagesItsCone) {
  TwoCars(2);
  GetSonicEmitterServices().applyImpulse = &PushFirstBody;
  SonicBlaster* sonic = Mount("Sonic", &AsSonicBlaster);
  ASSERT_NE(sonic, nullptr);
  RigidObject* body = m_bodies.back();
  body->body->setMassProps(10.0f, btVector3(1, 1, 1));
  body->body->updateInertiaTensor();
  body->body->setLinearVelocity(btVector3(0, 0, 0));
  ASSERT_NE(m_target->GetRigidObject(), nullptr);
  RigidObject* previous = m_target->GetRigidObject()->mainBody;
  m_target->GetRigidObject()->mainBody = body;
  sonic->Fire();
  m_target->GetRigidObject()->mainBody = previous;
  const btVector3 v = body->body->getLinearVelocity();
  EXPECT_LT(v.z(), -0.5f) << "pushed away along -Z (impulse 20 on mass 10)";
  EXPECT_LT(Health(), 400.0f) << "the cabin in the cone takes the blast's damage";
  GetSonicEmitterServices().applyImpulse = nullptr;
}

std::vector<EngineEntity*> g_pushed;
void RecordPush(EngineEntity& target, const Vec3&, const Vec3&) { g_pushed.push_back(&target); }

// A blast breaks the breakables in its cone up to its level; a target whose line from the muzzle meets
// a wall first takes the reduced share: nothing at all with a reduction of 0, the whole damage on its
// own hits behind the wall with a reduction of 1. The line runs to where the cone meets the target's
// body, not to its centre.
TEST_F(BeamWeaponTest, SonicBlastBreaksBreakablesAndAWallTakesTheBlockedShare) {
  TwoCars(2);
  g_pushed.clear();
  GetSonicEmitterServices().applyImpulse = &RecordPush;
  Breakable* crates[2] = {};
  const u32 levels[2] = {1, 3};
  const Vec3 spots[2] = {Vec3(4, 2, -10), Vec3(0, 2, -20)};  // the second, unbreakable, walls the target off
  for (u32 i = 0; i < 2; ++i) {
    EngineEntity* e = Make("Crate", At(spots[i]), nullptr);
    ASSERT_TRUE(e && e->IsA(Breakable::s_class));
    crates[i] = static_cast<Breakable*>(e);
    crates[i]->m_resistanceLevel = levels[i];
    Box(e, spots[i], i == 0 ? 0.5f : 2.0f);
    RigidObjectComponent* bodies = e->GetRigidObject();
    ASSERT_NE(bodies, nullptr);
    bodies->mainBody = m_bodies.back();  // the crate's own body, which the blast meets
  }
  // The target's body: a box on the cabin, its centre 1.7 m under the line to the box's near face.
  RigidObject* body = m_bodies.back();
  RigidObject* previous = m_target->GetRigidObject()->mainBody;
  m_target->GetRigidObject()->mainBody = body;

  SonicBlaster* muffled = Mount("MuffledSonic", &AsSonicBlaster);
  ASSERT_NE(muffled, nullptr);
  muffled->Fire();
  EXPECT_TRUE(crates[0]->IsDestroyed()) << "level 1 breaks at the blaster's level 2";
  EXPECT_FALSE(crates[1]->IsDestroyed()) << "level 3 is above it";
  EXPECT_FLOAT_EQ(Health(), 400.0f) << "behind the wall with a reduction of 0: no damage";
  EXPECT_EQ(std::count(g_pushed.begin(), g_pushed.end(), m_target), 0) << "and no push";
  EXPECT_EQ(std::count(g_pushed.begin(), g_pushed.end(), static_cast<EngineEntity*>(crates[0])), 0)
      << "a broken breakable is not pushed";

  SonicBlaster* through = Mount("ThroughSonic", &AsSonicBlaster);
  ASSERT_NE(through, nullptr);
  through->Fire();
  EXPECT_LT(Health(), 400.0f) << "a reduction of 1: the target's own hit behind the wall takes the damage";
  EXPECT_EQ(std::count(g_pushed.begin(), g_pushed.end(), m_target), 1);
  m_target->GetRigidObject()->mainBody = previous;
  for (Breakable* crate : crates) crate->GetRigidObject()->mainBody = nullptr;
  GetSonicEmitterServices().applyImpulse = nullptr;
}

// The blast takes what it can change: a body that moves, or on the authority a thing that takes damage;
// a fixed crate that takes no damage stays whole, the same crate taking damage breaks.
TEST_F(BeamWeaponTest, SonicBlastLeavesFixedThingsThatTakeNoDamage) {
  TwoCars(2);
  EngineEntity* e = Make("Crate", At(Vec3(4, 2, -10)), nullptr);
  ASSERT_TRUE(e && e->IsA(Breakable::s_class));
  Breakable* crate = static_cast<Breakable*>(e);
  crate->m_resistanceLevel = 1;
  Box(e, Vec3(4, 2, -10), 0.5f);  // a static body
  ASSERT_NE(crate->GetRigidObject(), nullptr);
  crate->GetRigidObject()->mainBody = m_bodies.back();
  crate->m_setupFlags &= ~kEntityDamageable;
  SonicBlaster* sonic = Mount("MuffledSonic", &AsSonicBlaster);
  ASSERT_NE(sonic, nullptr);
  sonic->Fire();
  EXPECT_FALSE(crate->IsDestroyed()) << "fixed and taking no damage: left alone";
  crate->m_setupFlags |= kEntityDamageable;
  sonic->Fire();
  EXPECT_TRUE(crate->IsDestroyed()) << "taking damage: broken";
  crate->GetRigidObject()->mainBody = nullptr;
}

// With the weapons' debug variable on, a blast draws its cone (apex at the muzzle, its base the blast's
// length ahead, as wide as the blast angle makes it) and the sphere of its length. A target without
// bodies is hit at its centre when it carries hit boxes, with nothing to push, and not at all without
// them; every target hit gets an arrow from the muzzle, green for a clear line.
TEST_F(BeamWeaponTest, SonicBlastDrawsItsReachAndHitsABodylessTargetOnlyByItsHitBoxes) {
  TwoCars(2);
  g_pushed.clear();
  GetSonicEmitterServices().applyImpulse = &RecordPush;
  SonicBlaster* sonic = Mount("MuffledSonic", &AsSonicBlaster);
  ASSERT_NE(sonic, nullptr);
  CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debug, nullptr);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(sonic->GetScene());
  queue.Clear();
  debug->SetInt(1);
  sonic->Fire();
  Vector<DebugDrawQueue::Entry> entries;
  queue.Snapshot(entries);
  ASSERT_GE(entries.Size(), 2u);
  const DebugDrawQueue::Entry& cone = entries[0];
  const DebugDrawQueue::Entry& sphere = entries[1];
  const f32 L = sonic->Params().maxRange;
  ASSERT_EQ(cone.kind, DebugDrawQueue::kCone);
  EXPECT_NEAR((cone.to - cone.from).Length(), L, 1e-3f);
  EXPECT_LT(cone.to.z, cone.from.z) << "ahead along -Z";
  EXPECT_NEAR(cone.radius, L * std::tan(60.0f * 3.14159265f / 180.0f), 1e-2f);
  ASSERT_EQ(sphere.kind, DebugDrawQueue::kSphere);
  EXPECT_FLOAT_EQ(sphere.radius, L);
  EXPECT_EQ(sphere.from.x, cone.from.x);

  // Off the line to the enemy cabin, so that its own line is clear.
  EngineEntity* e = Make("Crate", At(Vec3(3, 2, -10)), nullptr);
  ASSERT_TRUE(e && e->IsA(Breakable::s_class));
  Breakable* crate = static_cast<Breakable*>(e);
  crate->m_resistanceLevel = 1;
  crate->m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
  crate->m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
  ASSERT_FALSE(crate->GetRigidObject() && crate->GetRigidObject()->HasBodies());
  const Vec3 origin = cone.from, direction = (cone.to - cone.from).Normalized();
  queue.Clear();
  g_pushed.clear();  // what the whole blast pushed
  sonic->BlastTarget(*crate, *m_own, origin, direction, true);
  EXPECT_EQ(queue.Size(), 0u) << "neither bodies nor hit boxes: not hit";
  EXPECT_FALSE(crate->IsDestroyed());
  HitCollisionComponent* boxes = crate->GetOrCreateHitCollision();
  ASSERT_NE(boxes, nullptr);
  boxes->entries.PushBack(HitCollisionComponent::Entry{});
  sonic->BlastTarget(*crate, *m_own, origin, direction, true);
  queue.Snapshot(entries);
  debug->SetInt(0);
  ASSERT_EQ(entries.Size(), 1u);
  EXPECT_EQ(entries[0].kind, DebugDrawQueue::kArrow);
  EXPECT_EQ(entries[0].argb, 0xff00ff00u) << "a clear line";
  EXPECT_NEAR((entries[0].to - Vec3(3, 2, -10)).Length(), 0.0f, 1e-3f) << "at its centre";
  EXPECT_TRUE(crate->IsDestroyed()) << "the hit boxes take the blast";
  EXPECT_TRUE(g_pushed.empty()) << "no body to push";
  boxes->entries.Clear();
  GetSonicEmitterServices().applyImpulse = nullptr;
}

EngineEntity* g_localEntity = nullptr;
u32 g_rumbles = 0;

// The driver of a firing laser feels it on every think it fires, and only its own driver; with the
// weapons' debug variable on, the beam's line goes to the debug drawing, red where it hits.
TEST_F(BeamWeaponTest, TheFiringLaserRumblesForItsDriverAndDrawsItsLine) {
  TwoCars(2);
  LaserGun* laser = Mount("BeamLaser", &AsLaserGun);
  ASSERT_NE(laser, nullptr);
  g_rumbles = 0;
  g_localEntity = nullptr;
  GetWeaponServices().rumble = [](Weapon&) { ++g_rumbles; };
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32) { return g_localEntity; };
  g_FrameTimer.gameDelta = 0.02f;
  laser->SetTrigger(true);
  laser->Think();
  ASSERT_EQ(laser->BeamState(), kBeamFiring);
  EXPECT_EQ(g_rumbles, 0u) << "another player's car";
  g_localEntity = m_own;
  laser->Think();
  EXPECT_EQ(g_rumbles, 1u) << "the local player's own car";
  laser->SetTrigger(false);
  laser->Think();
  EXPECT_EQ(g_rumbles, 1u) << "not once the beam is off";

  CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debug, nullptr);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(laser->GetScene());
  const u32 before = queue.Size();
  laser->SetTrigger(true);
  laser->Think();
  EXPECT_EQ(queue.Size(), before) << "no line with the variable off";
  debug->SetInt(1);
  laser->Think();
  debug->SetInt(0);
  ASSERT_EQ(queue.Size(), before + 1);
  Vector<DebugDrawQueue::Entry> entries;
  queue.Snapshot(entries);
  EXPECT_EQ(entries.Back().kind, DebugDrawQueue::kLine);
  EXPECT_EQ(entries.Back().argb, 0xffff0000u) << "the beam hits the target's box";
  GetWeaponServices().rumble = nullptr;
  Gameplay().localPlayerSlot = nullptr;
  Gameplay().playerEntity = nullptr;
  g_FrameTimer.gameDelta = 0.0f;
}

// The column's damage goes through the car's multiplier, the car hears of every think it stands, and a
// destroyed weapon's column goes off.
TEST_F(BeamWeaponTest, ColumnDamageTakesTheCarMultiplier) {
  CarHooks();
  TwoCars(2);
  Ground();
  SkyRayWeapon* column = Mount("Column", &AsSkyRayWeapon);
  ASSERT_NE(column, nullptr);
  column->SetTrigger(true);
  column->Think();
  ASSERT_TRUE(column->IsActive());
  ASSERT_FALSE(column->Targets().Empty());
  EXPECT_FLOAT_EQ(Health(), 400.0f - 30.0f * 2.0f);
  EXPECT_EQ(g_asks.fired, 1u);
  column->OnDestroyed(DamageInfo());
  EXPECT_FALSE(column->IsActive());
  EXPECT_TRUE(column->Targets().Empty());
}

struct ImpactRecorder final : HitPresentationServices {
  std::vector<MaterialImpactRequest> impacts;
  void SpawnMaterialImpactEffect(const MaterialImpactRequest& r) override { impacts.push_back(r); }
};

// The beam stops at the first thing, but every breakable on its line that its level breaks goes, and
// each hit shows its surface's impact effect once per fire interval.
TEST_F(BeamWeaponTest, LaserBreaksEveryBreakableOnItsLineAndShowsEachImpact) {
  ImpactRecorder recorder;
  HitPresentationServices::Install(&recorder);
  m_own = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(m_own, nullptr);
  Breakable* crates[3] = {};
  const u32 levels[3] = {0, 3, 1};  // the third, behind a level-3 crate, still breaks at level 2
  for (u32 i = 0; i < 3; ++i) {
    const f32 z = -10.0f - 5.0f * static_cast<f32>(i);
    EngineEntity* e = Make("Crate", At(Vec3(0, 2, z)), nullptr);
    ASSERT_TRUE(e && e->IsA(Breakable::s_class));
    crates[i] = static_cast<Breakable*>(e);
    crates[i]->m_resistanceLevel = levels[i];
    Box(e, Vec3(0, 2, z), 0.5f);
  }
  LaserGun* laser = Mount("ImpactLaser", &AsLaserGun);
  ASSERT_NE(laser, nullptr);
  laser->SetTrigger(true);
  laser->UpdateFiring(0.02f);
  ASSERT_EQ(laser->BeamState(), kBeamFiring);
  EXPECT_NEAR(laser->BeamEnd().z, -9.5f, 0.01f) << "the beam ends on the first crate";
  EXPECT_TRUE(crates[0]->IsDestroyed());
  EXPECT_FALSE(crates[1]->IsDestroyed()) << "level 3 is above the gun's level 2";
  EXPECT_TRUE(crates[2]->IsDestroyed()) << "behind the first hit, on the line";

  laser->UpdateBeam();
  ASSERT_EQ(recorder.impacts.size(), laser->BeamHits().Size());
  ASSERT_FALSE(recorder.impacts.empty());
  for (const MaterialImpactRequest& r : recorder.impacts) {
    EXPECT_EQ(r.impactType, NameTable::Intern("laser"));
    EXPECT_NEAR(r.direction.z, -1.0f, 1e-3f);
  }
  EXPECT_EQ(recorder.impacts[0].hitEntity, crates[0]) << "nearest first";
  laser->UpdateBeam();
  EXPECT_EQ(recorder.impacts.size(), laser->BeamHits().Size()) << "not again within the fire interval";
  g_FrameTimer.gameTime += 0.15;  // past the 0.1 s interval of 600 shots a minute
  laser->UpdateBeam();
  EXPECT_EQ(recorder.impacts.size(), 2 * laser->BeamHits().Size()) << "again once the interval has passed";

  // Without an impact type nothing shows.
  LaserGun* plain = Mount("BeamLaser", &AsLaserGun);
  ASSERT_NE(plain, nullptr);
  const size_t before = recorder.impacts.size();
  plain->SetTrigger(true);
  plain->UpdateFiring(0.02f);
  plain->UpdateBeam();
  EXPECT_EQ(recorder.impacts.size(), before);
  HitPresentationServices::Install(nullptr);
}

// The column takes what its round side touches: a body reaching in from beside it counts though its
// entity stands outside the radius; one a little farther out does not.
TEST_F(BeamWeaponTest, ColumnTakesTheBodiesItsRoundSideTouches) {
  TwoCars(2);
  Ground();
  EngineEntity* reaching = Make("Crate", At(Vec3(3.3f, 2, -29)), nullptr);
  EngineEntity* outside = Make("Crate", At(Vec3(2.75f, 2, -26.25f)), nullptr);
  ASSERT_TRUE(reaching && outside);
  Box(reaching, Vec3(3.3f, 2, -29), 0.5f);   // its near face 2.8 m from the axis
  Box(outside, Vec3(2.75f, 2, -26.25f), 0.5f);  // its near corner 3.18 m out, inside the column's box
  SkyRayWeapon* column = Mount("Column", &AsSkyRayWeapon);
  ASSERT_NE(column, nullptr);
  column->SetTrigger(true);
  column->Think();
  ASSERT_TRUE(column->IsActive());
  bool sawReaching = false, sawOutside = false;
  for (const SkyRayTarget& t : column->Targets()) {
    sawReaching |= t.handle == reaching->Handle();
    sawOutside |= t.handle == outside->Handle();
  }
  EXPECT_TRUE(sawReaching);
  EXPECT_FALSE(sawOutside);
}

// A target met through a hit box takes that box's surface flags (resistant, weak point) into its
// record; with the weapons' debug variable on the column draws its aim arrow and its outline; a gun its
// own AI drives stands its column on the AI's request, not on the car's key.
TEST_F(BeamWeaponTest, TheColumnKeepsSurfaceFlagsDrawsItselfAndFollowsItsOwnRequest) {
  TwoCars(2);
  Ground();
  HitCollisionWorld* boxes = SceneQueries::HitBoxesOf(GameLogic::LevelPhysics());
  ASSERT_NE(boxes, nullptr);
  EngineEntity* flagged = Make("Crate", At(Vec3(2, 2, -30)), nullptr);
  ASSERT_NE(flagged, nullptr);
  CollisionObject* box = Physics::CreateHitBox(boxes, Vec3(0.5f, 0.5f, 0.5f), Pose{Vec3(2, 2, -30), Quat::Identity()},
                                               Vec3::One(), Pose{}, 3, nullptr);
  ASSERT_NE(box, nullptr);
  HitObjects::SetOwner(box, flagged);
  box->m_flags |= 0x40u | 0x1000u;
  SkyRayWeapon* column = Mount("Column", &AsSkyRayWeapon);
  ASSERT_NE(column, nullptr);
  CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debug, nullptr);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(column->GetScene());
  queue.Clear();
  debug->SetInt(1);
  column->SetTrigger(true);
  column->Think();
  debug->SetInt(0);
  ASSERT_TRUE(column->IsActive());
  bool sawFlagged = false, sawCabin = false;
  for (const SkyRayTarget& t : column->Targets()) {
    if (t.handle == flagged->Handle()) {
      sawFlagged = true;
      EXPECT_TRUE(t.flagA && t.flagB) << "the box's resistant and weak-point flags";
    }
    if (t.handle == m_target->Handle()) {
      sawCabin = true;
      EXPECT_FALSE(t.flagA || t.flagB) << "a plain body carries neither";
    }
  }
  EXPECT_TRUE(sawFlagged && sawCabin);
  Vector<DebugDrawQueue::Entry> entries;
  queue.Snapshot(entries);
  ASSERT_FALSE(entries.Empty());
  EXPECT_EQ(entries[0].kind, DebugDrawQueue::kArrow);
  EXPECT_NEAR((entries[0].to - column->AimHitPoint()).Length(), 0.0f, 1e-4f) << "to the aim hit";
  f32 top = -1e9f, widest = 0.0f;
  for (u32 i = 1; i < entries.Size(); ++i) {
    EXPECT_EQ(entries[i].kind, DebugDrawQueue::kLine);
    top = std::max(top, entries[i].to.y);
    const Vec3 d = entries[i].from - column->AreaPoint();
    widest = std::max(widest, std::sqrt(d.x * d.x + d.z * d.z));
  }
  EXPECT_NEAR(top, column->AreaPoint().y + SkyRayWeapon::kHeight, 1e-3f) << "the outline stands the column's height";
  EXPECT_NEAR(widest, 3.0f, 1e-3f) << "at the column's radius";
  queue.Clear();
  column->SetTrigger(false);
  column->Think();
  EXPECT_EQ(queue.Size(), 0u) << "nothing drawn while the column is off";
  HitObjects::Destroy(box);

  SkyRayWeapon* own = Mount("AiColumn", &AsSkyRayWeapon);
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(own->UsesOwnFireRequest());
  own->SetTrigger(true);
  own->Think();
  EXPECT_FALSE(own->IsActive()) << "the car's key is not its request";
  own->SetTrigger(false);
  own->SetOwnFireRequest(1);
  own->Think();
  EXPECT_TRUE(own->IsActive()) << "its AI's request stands the column";
}

// The surface loop stands where the beam ends while a view sees that point, stays the same effect
// while the beam holds on the surface, and goes when the beam stops.
// The level's scene with a view from the origin that sees x, y in [-10, 10], z in [-100, 0].
class SeenBeamTest : public BeamWeaponTest {
 protected:
  void TearDown() override {
    if (view) view->ReleaseNow();
    BeamWeaponTest::TearDown();
  }
  void Watch() {
    Scene* scene = GameLogic::MainWorld()->GetScene();
    ASSERT_NE(scene, nullptr);
    view = scene->CreateView({});
    const Vec4 planes[6] = {{1, 0, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, -1, 0}, {0, 0, 1, 100}};
    view->SetCamera(Vec3(0, 0, 0), planes, Aabb{Vec3(-10, -10, -100), Vec3(10, 10, 0)});
    scene->Update(0.0f, 1);
    view->MarkRendered(1);
  }
  particletest::FakeParticles particles;  // outlives the scene's effect items
  SceneView* view = nullptr;
};

TEST_F(SeenBeamTest, LaserSurfaceLoopSitsWhereASeenBeamEnds) {
  particles.Add("fx/glass_loop", true);
  GetWeaponServices().impactLoopEffect = [](i32, u32 type, bool* ricochet) -> u32 {
    if (ricochet) *ricochet = false;
    return type == NameTable::Intern("laser") ? NameTable::Intern("fx/glass_loop") : 0u;
  };
  m_own = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(m_own, nullptr);
  EngineEntity* crate = Make("Crate", At(Vec3(0, 2, -10)), nullptr);
  ASSERT_NE(crate, nullptr);
  static_cast<Breakable*>(crate)->m_resistanceLevel = 9;  // stays whole
  Box(crate, Vec3(0, 2, -10), 0.5f);
  LaserGun* laser = Mount("ImpactLaser", &AsLaserGun);
  ASSERT_NE(laser, nullptr);
  laser->SetTrigger(true);
  laser->UpdateFiring(0.02f);
  ASSERT_EQ(laser->BeamState(), kBeamFiring);
  laser->UpdateBeam();
  EXPECT_EQ(laser->SurfaceLoop(), kNoEntityHandle) << "no view sees the point";

  Watch();
  laser->UpdateBeam();
  EffectEntity* loop = EffectEntity::FromHandle(laser->SurfaceLoop());
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->RequestedEffect(), NameTable::Intern("fx/glass_loop"));
  EXPECT_NEAR(loop->GetTransform().position.z, -9.5f, 0.01f);
  const Vec3 up = loop->GetTransform().rotation.Rotate(Vec3(0, 1, 0));
  EXPECT_NEAR(up.z, 1.0f, 1e-3f) << "standing on the crate's face";
  const EntityHandle first = laser->SurfaceLoop();
  laser->UpdateBeam();
  EXPECT_EQ(laser->SurfaceLoop(), first) << "the same surface keeps its effect";
  laser->SetTrigger(false);
  laser->UpdateFiring(0.02f);
  laser->UpdateBeam();
  EXPECT_EQ(laser->SurfaceLoop(), kNoEntityHandle);
  GetWeaponServices().impactLoopEffect = nullptr;
}

// The rating factor waits for the car: a blaster spawned alone pushes with "blast_impulse" itself, and
// once it sits on a car whose driver is rated 15 the bracket 10..20 (x2..x4) gives x3.
TEST_F(BeamWeaponTest, TheSonicBlastImpulseFollowsTheRatingOfTheCarItJoins) {
  SonicBlaster* alone = AsSonicBlaster(Make("Sonic", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(alone, nullptr);
  EXPECT_FLOAT_EQ(alone->BlastImpulse(), 10.0f);
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  PlayerTable::At(3).designUr = 15;
  ASSERT_TRUE(car->AddPart(alone));
  alone->ReadPartParams(false);
  EXPECT_FLOAT_EQ(alone->BlastImpulse(), 30.0f);
  PlayerTable::At(3).designUr = 20;
  alone->ReadPartParams(false);
  EXPECT_FLOAT_EQ(alone->BlastImpulse(), 40.0f) << "a rating equal to a key takes that key as the upper bracket";
  PlayerTable::At(3).designUr = 0;
}

TEST_F(BeamWeaponTest, LaserChargesBeforeFiringAndSonicChargeCompletesIntoABlast) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  LaserGun* laser = AsLaserGun(Make("Laser", At(Vec3(0, 2, 0)), nullptr));
  SonicBlaster* sonic = AsSonicBlaster(Make("Sonic", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(laser && sonic && car->AddPart(laser) && car->AddPart(sonic));
  laser->SetTrigger(true);
  laser->UpdateFiring(0.25f);
  EXPECT_EQ(laser->BeamState(), kBeamCharging);
  laser->UpdateFiring(0.25f);
  EXPECT_EQ(laser->BeamState(), kBeamFiring) << "charged and able: the beam fires";
  EXPECT_EQ(laser->BreakableLevel(), 2);
  laser->SetTrigger(false);
  laser->UpdateFiring(0.1f);
  EXPECT_EQ(laser->BeamState(), kBeamIdle) << "no spin-down time";

  EXPECT_FLOAT_EQ(sonic->BlastAngle(), 90.0f * 0.017453292f) << "the angle is held to 90 degrees";
  sonic->ReadPartParams(false);  // as the car's part refresh does once the part sits on it
  EXPECT_FLOAT_EQ(sonic->BlastImpulse(), 20.0f) << "rating 0: no lower key, the upper key 10's value 2";
  sonic->SetTrigger(true);
  sonic->UpdateCharge();
  EXPECT_DOUBLE_EQ(sonic->ChargeEnd(), 21.0);
  g_FrameTimer.gameTime = 20.5;
  sonic->SetTrigger(false);
  sonic->UpdateCharge();
  EXPECT_EQ(sonic->ChargeEnd(), 0.0) << "released before the end: cancelled";
  sonic->SetTrigger(true);
  sonic->UpdateCharge();
  g_FrameTimer.gameTime = 21.6;
  sonic->UpdateCharge();
  EXPECT_EQ(sonic->BlastsFired(), 1u);
  EXPECT_EQ(sonic->ChargeEnd(), 0.0);
}

}  // namespace
}  // namespace Game_Weapons_BeamWeapons_test
