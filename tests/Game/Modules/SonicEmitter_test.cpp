// The sonic emitter on a car: the rating table, the openness map within its budgets, the wind-up and
// reload, and which cars a blast reaches with how much.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/SonicEmitter.h"
#include "Game/Modules/Turret.h"
#include "Core/Console/CVar.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/CarSkill.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/WorldBodyMaker.h"

namespace Game_Modules_SonicEmitter_test {
namespace {

const char* const kSonicDefs = R"(
Def.Sonic = { class = "SonicEmitter", damage = 100, blast_impulse = 1000, max_range = 30, optimal_range = 30,
              shooting_cooldown = 2, charging_time = 0.5, penetrating_reduction_coef = 0.5, physics = { mass = 20 } }
Def.WornSonic = { class = "SonicEmitter", damage = 100, max_range = 30, shooting_cooldown = 2,
                  shooting_cooldown_mul_weapons_health = 0.5 }
Def.BlastTurret = { class = "Turret", health = 100 }
Def.BlastDrone = { class = "Quadrocopter", health = 50, behavior = "NONE" }
Def.EffectEntity = { class = "EffectEntity" }
Def.LoudSonic = { class = "SonicEmitter", damage = 100, max_range = 30, sonic_blast_effect = "fx_sonic" }
Def.ThinTurret = { class = "Turret", health = 10, damageable = true }
Def.HardTurret = { class = "Turret", health = 100, damageable = true }
Def.PerkSonic = { class = "SonicEmitter", damage = 100, max_range = 30, shooting_cooldown = 2 }
Def.RatedSonic = { class = "SonicEmitter", damage = 100, max_range = 30, blast_impulse = 1000, universal_rating = 200,
                   blast_impulse_coef = { [100] = 1, [300] = 3 } }
)";

TEST(SonicImpulseTable, InterpolatesAndFallsBack) {
  const ImpulseCoefEntry table[] = {{100, 0.5f}, {300, 1.5f}};
  EXPECT_NEAR(SonicImpulseCoef(table, 2, 200.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(SonicImpulseCoef(table, 2, 50.0f), 0.5f, 1e-6f);
  EXPECT_NEAR(SonicImpulseCoef(table, 2, 400.0f), 1.5f, 1e-6f);
  const ImpulseCoefEntry withZero[] = {{0, 9.0f}, {100, 0.5f}, {300, 1.5f}};
  EXPECT_NEAR(SonicImpulseCoef(withZero, 3, 50.0f), 0.5f, 1e-6f);  // the zero key counts as absent
  EXPECT_EQ(SonicImpulseCoef(nullptr, 0, 50.0f), 1.0f);
}

std::vector<EngineEntity*> g_targets;
u32 g_segments = 0;
bool g_blocked = false;
std::vector<f32> g_pushes;
bool Touches(Car&, const SonicEmitter&, const Vec3&, const Vec3&) {
  ++g_segments;
  return g_blocked;
}
void Targets(SonicEmitter& e, void (*visit)(SonicEmitter&, EngineEntity&)) {
  for (EngineEntity* t : g_targets) visit(e, *t);
}
void Push(EngineEntity&, const Vec3& impulse, const Vec3&) { g_pushes.push_back(impulse.Length()); }

class SonicTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSonicDefs);
    StartYard();
    saved = GetSonicEmitterServices();
    GetSonicEmitterServices() = SonicEmitterServices{};
    GetSonicEmitterServices().touchesOwnCar = &Touches;
    GetSonicEmitterServices().forEachTarget = &Targets;
    GetSonicEmitterServices().applyImpulse = &Push;
    g_targets.clear();
    g_pushes.clear();
    g_segments = 0;
    g_blocked = false;
    g_FrameTimer.gameTime = 10.0;
    ASSERT_NE(RelationshipTable::Get(), nullptr);
    RelationshipTable::Get()->SetRelationship(1, 5, static_cast<u8>(Game::ERelationshipKind::Enemy));
  }
  void TearDown() override {
    GetSonicEmitterServices() = saved;
    CarFixture::TearDown();
  }
  SonicEmitter* OnCar(Car* car) {
    SonicEmitter* e = AsSonicEmitter(Make("Sonic", car->GetTransform(), nullptr));
    EXPECT_TRUE(e && car->AddPart(e));
    return e;
  }
  void Frame(f32 dt) {
    g_FrameTimer.gameDelta = dt;
    g_FrameTimer.gameTime += dt;
    ++g_FrameTimer.frameCounter;
  }
  SonicEmitterServices saved;
};

TEST_F(SonicTest, OpennessIsMeasuredWithinTheBudgets) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* a = OnCar(car);
  SonicEmitter* b = OnCar(car);
  SonicEmitter* c = OnCar(car);
  ASSERT_TRUE(a && b && c);
  Frame(0.03f);
  a->Think();
  b->Think();
  c->Think();
  // 16 each until the 32 of the frame are spent.
  EXPECT_EQ(a->OpennessIndex(), 16u);
  EXPECT_EQ(b->OpennessIndex(), 16u);
  EXPECT_EQ(c->OpennessIndex(), 0u);
  for (int i = 0; i < 60; ++i) {
    Frame(0.03f);
    a->Think();
  }
  EXPECT_EQ(a->OpennessIndex(), 642u);
  EXPECT_FLOAT_EQ(a->Openness(), 1.0f);
}

// The map waits for the car's bodies, which its segments meet; with the traces shown every segment is
// drawn, red where it touches the car and green where it is open.
TEST_F(SonicTest, OpennessWaitsForTheCarsBodiesAndShowsItsTraces) {
  Car* bare = MakeCar(Vec3(0, 1, 0), false, false);
  SonicEmitter* waiting = OnCar(bare);
  ASSERT_NE(waiting, nullptr);
  Frame(0.03f);
  waiting->Think();
  EXPECT_EQ(waiting->OpennessIndex(), 0u) << "no bodies yet";
  EXPECT_EQ(g_segments, 0u);

  Car* car = MakeCar(Vec3(0, 1, 20));
  SonicEmitter* e = OnCar(car);
  ASSERT_NE(e, nullptr);
  CVar* show = CVar::Find(StringView("Weapon.SonicEmitter.ShowOpennessMapTraces"));
  ASSERT_NE(show, nullptr);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(car->GetScene());
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    queue.Clear();
    g_blocked = blocked;
    show->SetInt(1);
    Frame(0.03f);
    const u32 before = e->OpennessIndex();
    e->Think();
    show->SetInt(0);
    const u32 traced = e->OpennessIndex() - before;
    ASSERT_GT(traced, 0u);
    Vector<DebugDrawQueue::Entry> lines;
    queue.Snapshot(lines);
    ASSERT_EQ(lines.Size(), traced);
    for (const DebugDrawQueue::Entry& l : lines) {
      EXPECT_EQ(l.kind, DebugDrawQueue::kLine);
      EXPECT_EQ(l.argb, blocked ? 0x40ff0000u : 0x4000ff00u);
    }
  }
  queue.Clear();
  Frame(0.03f);
  const u32 before = e->OpennessIndex();
  e->Think();
  EXPECT_GT(e->OpennessIndex(), before);
  EXPECT_EQ(queue.Size(), 0u) << "nothing drawn with the traces hidden";
}

// A player's press reaches the emitter only as the car's held fire input of its group (the press
// command carries no hold, and no command releases it): held past the wind-up it fires, let go during
// the wind-up it disarms.
TEST_F(SonicTest, TheCarsHeldGroupArmsAndFiresIt) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  Car* enemy = MakeCar(Vec3(10, 1, 0));
  ASSERT_TRUE(e && enemy);
  ASSERT_NE(car->Vehicle(), nullptr);
  enemy->SetRelationshipGroup(5);
  car->SetRelationshipGroup(1);
  g_targets = {enemy};
  for (int i = 0; i < 50; ++i) {
    Frame(0.03f);
    e->Think();
  }
  const u8 bit = static_cast<u8>(1u << WeaponGroupComponent::GetGroup(e));
  car->m_controlState.fireMask = bit;
  Frame(0.1f);
  e->Think();
  EXPECT_GT(e->FireTime(), 0.0) << "armed by the held group";
  car->m_controlState.fireMask = 0;
  Frame(0.1f);
  e->Think();
  EXPECT_EQ(e->FireTime(), 0.0) << "let go during the wind-up";
  car->m_controlState.fireMask = bit;
  for (int i = 0; i < 8; ++i) {
    Frame(0.1f);
    e->Think();
  }
  EXPECT_EQ(g_pushes.size(), 1u);
  EXPECT_GT(e->Reload().fraction, 0.0f);
}

TEST_F(SonicTest, WindUpFiresOnceThenReloads) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  Car* enemy = MakeCar(Vec3(10, 1, 0));
  ASSERT_TRUE(e && enemy);
  enemy->SetRelationshipGroup(5);
  car->SetRelationshipGroup(1);
  g_targets = {enemy};
  for (int i = 0; i < 50; ++i) {  // a full openness map
    Frame(0.03f);
    e->Think();
  }
  // Held 0.4 s and released: nothing.
  e->SetFireHeld(true);
  for (int i = 0; i < 4; ++i) {
    Frame(0.1f);
    e->Think();
  }
  e->SetFireHeld(false);
  Frame(0.1f);
  e->Think();
  EXPECT_TRUE(g_pushes.empty());
  EXPECT_EQ(e->FireTime(), 0.0);
  // Held past the wind-up: one blast, then the reload runs.
  e->SetFireHeld(true);
  for (int i = 0; i < 8; ++i) {
    Frame(0.1f);
    e->Think();
  }
  ASSERT_EQ(g_pushes.size(), 1u);
  EXPECT_GT(e->Reload().fraction, 0.0f);
  EXPECT_NEAR(g_pushes[0], 1000.0f, 1e-2f);
}

TEST_F(SonicTest, BlastReachesEnemiesOnlyAndScalesWithOpenness) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  Car* enemy = MakeCar(Vec3(10, 1, 0));
  Car* friendCar = MakeCar(Vec3(-10, 1, 0));
  Car* far = MakeCar(Vec3(200, 1, 0));
  ASSERT_TRUE(e && enemy && friendCar && far);
  car->SetRelationshipGroup(1);
  friendCar->SetRelationshipGroup(1);
  enemy->SetRelationshipGroup(5);
  far->SetRelationshipGroup(5);
  // A buried emitter: every segment touches the car, openness 0, no damage and no push.
  g_blocked = true;
  for (int i = 0; i < 50; ++i) {
    Frame(0.03f);
    e->Think();
  }
  EXPECT_EQ(e->Openness(), 0.0f);
  e->BlastTarget(*enemy);
  ASSERT_EQ(g_pushes.size(), 1u);
  EXPECT_EQ(g_pushes[0], 0.0f);
  e->ReadParams();
  g_blocked = false;
  for (int i = 0; i < 50; ++i) {
    Frame(0.03f);
    e->Think();
  }
  g_pushes.clear();
  e->BlastTarget(*friendCar);
  e->BlastTarget(*far);
  EXPECT_TRUE(g_pushes.empty());
  e->BlastTarget(*enemy);
  ASSERT_EQ(g_pushes.size(), 1u);
  EXPECT_NEAR(g_pushes[0], 1000.0f, 1e-2f);
  // A negative or non-numeric push moves nothing.
  e->ApplySonicImpulse(-1.0f, *enemy, Vec3(1, 0, 0), Vec3());
  e->ApplySonicImpulse(NAN, *enemy, Vec3(1, 0, 0), Vec3());
  EXPECT_EQ(g_pushes.size(), 1u);
}

// The program's answers: the openness map meets the car's own body; a blast reaches the world's enemy
// cars, turrets and drones in range, and no friend; the push is scaled by the target car's hit-impulse
// resistance.
std::vector<EngineEntity*> g_pushed;
void RecordPush(EngineEntity& target, const Vec3&, const Vec3&) { g_pushed.push_back(&target); }
TEST_F(SonicTest, TheProgramsBlastReachesEnemyCarsTurretsAndDrones) {
  GetSonicEmitterServices() = SonicEmitterServices{};
  InstallSonicEmitterServices();
  ASSERT_NE(GetSonicEmitterServices().forEachTarget, nullptr);
  ASSERT_NE(GetSonicEmitterServices().impulseResistance, nullptr);
  GetSonicEmitterServices().applyImpulse = &RecordPush;
  // The yard has no hit boxes for the line of fire to meet: each target is met at its closest point.
  GetSonicEmitterServices().lineOfFire = nullptr;
  g_pushed.clear();
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  Car* enemy = MakeCar(Vec3(10, 1, 0));
  Turret* turret = AsTurret(Make("BlastTurret", At(Vec3(0, 1, 8)), nullptr));
  Turret* friendly = AsTurret(Make("BlastTurret", At(Vec3(0, 1, -8)), nullptr));
  Quadrocopter* drone = AsQuadrocopter(Make("BlastDrone", At(Vec3(-6, 3, 0)), nullptr));
  ASSERT_TRUE(e && enemy && turret && friendly && drone);
  car->SetRelationshipGroup(1);
  friendly->SetRelationshipGroup(1);
  for (BaseEntity* foe : {static_cast<BaseEntity*>(enemy), static_cast<BaseEntity*>(turret), static_cast<BaseEntity*>(drone)})
    foe->SetRelationshipGroup(5);
  for (int i = 0; i < 50; ++i) {
    Frame(0.03f);
    e->Think();
  }
  // The car's own body closes part of the sphere around a muzzle at its centre, not all of it.
  EXPECT_GT(e->Openness(), 0.0f);
  EXPECT_LT(e->Openness(), 1.0f);
  e->Fire();
  auto pushed = [](EngineEntity* t) { return std::find(g_pushed.begin(), g_pushed.end(), t) != g_pushed.end(); };
  EXPECT_TRUE(pushed(enemy));
  EXPECT_TRUE(pushed(turret));
  EXPECT_TRUE(pushed(drone));
  EXPECT_FALSE(pushed(friendly));
  EXPECT_FALSE(pushed(car));
  EXPECT_EQ(GetSonicEmitterServices().impulseResistance(*enemy), enemy->Params().hitImpulseResistance);
  EXPECT_EQ(GetSonicEmitterServices().impulseResistance(*turret), 1.0f) << "no car: no resistance";
}

// The program's reach: the blast sphere meets a car's body, not its centre. A car whose centre lies
// beyond the radius while its chassis reaches in is hit on its surface; one whose body stays outside
// the sphere is not.
std::vector<Vec3> g_pushPoints;
void RecordPushPoint(EngineEntity& target, const Vec3&, const Vec3& point) {
  g_pushed.push_back(&target);
  g_pushPoints.push_back(point);
}
TEST_F(SonicTest, TheBlastReachesTheNearestPointOfATargetsBody) {
  GetSonicEmitterServices() = SonicEmitterServices{};
  InstallSonicEmitterServices();
  ASSERT_NE(GetSonicEmitterServices().closestPoint, nullptr);
  GetSonicEmitterServices().applyImpulse = &RecordPushPoint;
  GetSonicEmitterServices().lineOfFire = nullptr;  // as above: no hit boxes in the yard
  g_pushed.clear();
  g_pushPoints.clear();
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  Car* reaching = MakeCar(Vec3(30.6f, 1, 0));
  Car* outside = MakeCar(Vec3(-33.0f, 1, 0));
  ASSERT_TRUE(e && reaching && outside);
  car->SetRelationshipGroup(1);
  reaching->SetRelationshipGroup(5);
  outside->SetRelationshipGroup(5);
  const Vec3 m = e->Muzzle();
  ASSERT_GT((reaching->GetTransform().position - m).Length(), e->BlastRadius());
  e->BlastTarget(*outside);
  EXPECT_TRUE(g_pushed.empty()) << "a body apart from the sphere is not reached";
  e->BlastTarget(*reaching);
  ASSERT_EQ(g_pushed.size(), 1u);
  EXPECT_EQ(g_pushed[0], reaching);
  // The hit point lies on the chassis' near face (x = 29.6), within the sphere.
  EXPECT_LE((g_pushPoints[0] - m).Length(), e->BlastRadius() + 1e-3f);
  EXPECT_NEAR(g_pushPoints[0].x, 29.6f, 0.05f);
}

// The blast shows its named effect on every machine, and the level loads it with the part.
TEST_F(SonicTest, TheBlastEffectPlaysAtTheMuzzleAndIsPrecached) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* loud = AsSonicEmitter(Make("LoudSonic", car->GetTransform(), nullptr));
  SonicEmitter* quiet = OnCar(car);
  ASSERT_TRUE(loud && car->AddPart(loud) && quiet);
  EXPECT_TRUE(loud->PlayBlastEffect());
  EXPECT_FALSE(quiet->PlayBlastEffect()) << "no effect named";
  EXPECT_EQ(PrecacheHandlerTable::Find(&SonicEmitter::s_class), &SonicEmitter::Precache);
  PreservedAssetSet set;
  SonicEmitter::Precache(set, *loud->Def(), nullptr);
  EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern("fx_sonic")), set.effects.end());
}

// With cl_debugWeapons on, a blast draws its sphere at the muzzle and a line to each target it
// reaches (green when clear); off, nothing.
TEST_F(SonicTest, DebugWeaponsDrawsTheBlastSphereAndItsLines) {
  GetSonicEmitterServices().closestPoint = nullptr;
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  Car* enemy = MakeCar(Vec3(10, 1, 0));
  ASSERT_TRUE(e && enemy);
  car->SetRelationshipGroup(1);
  enemy->SetRelationshipGroup(5);
  g_targets = {enemy};
  CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debug, nullptr);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(e->GetScene());
  for (const bool on : {false, true}) {
    debug->SetInt(on ? 1 : 0);
    queue.Clear();
    e->Fire();
    Vector<DebugDrawQueue::Entry> drawn;
    queue.Snapshot(drawn);
    ASSERT_EQ(drawn.Size(), on ? 2u : 0u) << on;
    if (!on) continue;
    EXPECT_EQ(drawn[0].kind, DebugDrawQueue::kSphere);
    EXPECT_EQ(drawn[0].radius, e->BlastRadius());
    EXPECT_EQ(drawn[1].kind, DebugDrawQueue::kLine);
    EXPECT_EQ(drawn[1].argb, 0x8000ff00u) << "clear";
  }
  debug->SetInt(0);
  queue.Clear();
}

// A static sphere body of the level's world in collision group 1, which the line of fire meets.
bool GiveSphereBody(EngineEntity* e, f32 radius) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  if (!maker || !e) return false;
  SolidSize size;
  size.radius = radius;
  SolidDesc desc;
  RigidObject* body = maker->MakePrimitiveBody(SolidKind::Sphere, size, desc, 0, 1);
  if (!body) return false;
  e->GetRigidObject()->mainBody = body;
  body->owner = e;
  TeleportEntityBodies(e);
  return true;
}

// The program's line of fire: the hits on the target's family are kept, nearest first, and the blast
// is marked occluded only when something else stands first.
TEST_F(SonicTest, TheProgramsLineOfFireKeepsTheTargetsHitsBehindWhatStandsBefore) {
  GetSonicEmitterServices() = SonicEmitterServices{};
  InstallSonicEmitterServices();
  ASSERT_NE(GetSonicEmitterServices().lineOfFire, nullptr);
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  Turret* blocker = AsTurret(Make("BlastTurret", At(Vec3(8, 1, 0)), nullptr));
  Turret* behind = AsTurret(Make("BlastTurret", At(Vec3(16, 1, 0)), nullptr));
  Turret* open = AsTurret(Make("BlastTurret", At(Vec3(0, 1, 12)), nullptr));
  ASSERT_TRUE(e && blocker && behind && open);
  for (Turret* t : {blocker, behind, open}) ASSERT_TRUE(GiveSphereBody(t, 1.0f));
  const Vec3 m = e->Muzzle();
  struct Case {
    Turret* target;
    Vec3 direction;
    bool occluded;
  };
  for (const Case& c : {Case{behind, Vec3(1, 0, 0), true}, Case{blocker, Vec3(1, 0, 0), false},
                        Case{open, Vec3(0, 0, 1), false}}) {
    SonicLineOfFire line;
    GetSonicEmitterServices().lineOfFire(*e, *c.target, m, m + c.direction * 30.0f, &line);
    EXPECT_EQ(line.occluded, c.occluded);
    ASSERT_EQ(line.count, 1u) << "only the target's own body is kept";
    EXPECT_EQ(line.hits[0].entity, c.target);
    EXPECT_NEAR(line.hits[0].distance, (c.target->GetTransform().position - m).Length() - 1.0f, 0.05f);
  }
}

// The penetrating damage along the kept hits: the first takes the damage, the next what the first let
// through, but only within the piercing depth behind the first; friends of the attacker take nothing.
TEST_F(SonicTest, PenetratingDamagePassesOnWithinThePiercingDepth) {
  GetSonicEmitterServices() = SonicEmitterServices{};
  InstallSonicEmitterServices();
  ASSERT_NE(GetSonicEmitterServices().penetratingDamage, nullptr);
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  ASSERT_TRUE(e);
  car->SetRelationshipGroup(1);
  struct Case {
    f32 gap;          // metres between the two hits
    u8 secondGroup;   // relationship group of the one behind
    bool secondHurt;  // whether the one behind loses health
  };
  RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  for (const Case& c : {Case{1.0f, 5, true}, Case{3.0f, 5, false}, Case{1.0f, 1, false}}) {
    Turret* first = AsTurret(Make("ThinTurret", At(Vec3(10, 1, 0)), nullptr));
    Turret* second = AsTurret(Make("HardTurret", At(Vec3(10 + c.gap, 1, 0)), nullptr));
    ASSERT_TRUE(first && second);
    first->SetRelationshipGroup(5);
    second->SetRelationshipGroup(c.secondGroup);
    SonicLineOfFire line;
    line.count = 2;
    line.hits[0] = SonicBlastHit{first, nullptr, nullptr, Vec3(10, 1, 0), 9.0f, 0};
    line.hits[1] = SonicBlastHit{second, nullptr, nullptr, Vec3(10 + c.gap, 1, 0), 9.0f + c.gap, 0};
    SonicDamageRequest request;
    request.source = e;
    request.attacker = car;
    request.hits = &line;
    request.damage = 30.0f;
    request.damageType = DMG_DIRECT;
    request.piercingDepth = 2.0f;
    request.direction = Vec3(1, 0, 0);
    GetSonicEmitterServices().penetratingDamage(request);
    EXPECT_EQ(HealthComponent::GetHealth(first), 0.0f) << "the first takes the whole pulse";
    const f32 left = HealthComponent::GetHealth(second);
    if (c.secondHurt) {
      EXPECT_LT(left, 100.0f);
      EXPECT_GE(left, 80.0f) << "no more than what the first let through (20)";
    } else {
      EXPECT_EQ(left, 100.0f);
    }
  }
}

// The reload runs on its car's state: a worn car (30 % durability, weapons-health coefficient 0.5)
// reloads 1.5 times as fast; a whole one at the plain time.
TEST_F(SonicTest, TheReloadRunsFasterOnAWornCar) {
  struct Case {
    f32 healthShare;
    f32 reloadTime;
  } cases[] = {{1.0f, 2.0f}, {0.3f, 2.0f / 1.5f}, {0.8f, 2.0f / (1.0f + 0.5f * (0.2f / 0.65f))}};
  for (const Case& c : cases) {
    Car* car = MakeCar(Vec3(0, 1, 0));
    ASSERT_NE(car, nullptr);
    SonicEmitter* e = AsSonicEmitter(Make("WornSonic", car->GetTransform(), nullptr));
    ASSERT_TRUE(e && car->AddPart(e));
    car->RecalcParams();
    HealthComponent::SetMaxHealth(car, 1000.0f);
    HealthComponent::SetHealth(car, 1000.0f * c.healthShare);
    const ShotCooldownCar state = SonicReloadCar(*car, *e);
    EXPECT_FLOAT_EQ(state.lowDurabilityCoef, 0.5f);
    EXPECT_NEAR(state.durabilityShare, c.healthShare, 1e-6f);
    e->Reload().fraction = 1.0f;
    Frame(0.1f);
    e->Think();
    EXPECT_NEAR(1.0f - e->Reload().fraction, 0.1f / c.reloadTime, 1e-4f) << c.healthShare;
    car->Remove();
  }
}

// A design change reads the emitter's parameters again: the openness map is measured anew.
TEST_F(SonicTest, ADesignChangeMeasuresTheOpennessAgain) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  ASSERT_TRUE(car && e);
  Frame(0.03f);
  e->Think();
  ASSERT_EQ(e->OpennessIndex(), 16u);
  car->RefreshParts(false);
  EXPECT_EQ(e->OpennessIndex(), 0u);
}

// The reload takes the perks that apply to the emitter's item (the one its definition names and its
// qualifier): their "shooting_cooldown_mul" shortens it, their "perk_cooldown_mul" is the stack bonus a
// value perk (kind 118) turns into a faster rate while its value is up.
TEST_F(SonicTest, TheItemsPerksShapeTheReload) {
  const CarSkillServices savedSkills = GetCarSkillServices();
  CarSkillServices& skills = GetCarSkillServices();
  skills.itemDefinitionPerk = [](u32, u32* perk) {
    *perk = 7;
    return true;
  };
  skills.perkFloat = [](u32 perk, const char* key, f32* out) {
    if (perk != 7 && perk != 9) return false;
    const std::string k(key);
    if (k == "shooting_cooldown_mul") *out = -0.5f;
    else if (k == "perk_cooldown_mul") *out = perk == 7 ? 0.25f : 0.5f;
    else return false;
    return true;
  };
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  SonicEmitter* e = AsSonicEmitter(Make("PerkSonic", car->GetTransform(), nullptr));
  ASSERT_TRUE(e && car->AddPart(e));
  DamageItems::ItemRef item;
  item.name = NameTable::Intern("PerkSonic");
  item.qualifier = 9;
  SetEntityKepItem(e, item);
  e->ReadParams();
  EXPECT_FLOAT_EQ(e->Reload().baseDuration, 1.0f);  // 2 s x factor(-0.5 - 0.5)
  EXPECT_FLOAT_EQ(e->Reload().stackBonus, 0.75f);
  PerkDef valuePerk;
  valuePerk.mechanics = PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF;
  struct Case {
    f32 value;
    f32 reloadTime;
  } cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f / 1.75f}};
  for (const Case& c : cases) {
    e->perk.def = &valuePerk;
    e->perk.value = c.value;
    e->Reload().fraction = 1.0f;
    Frame(0.1f);
    e->Think();
    EXPECT_NEAR(1.0f - e->Reload().fraction, 0.1f / c.reloadTime, 1e-4f) << c.value;
  }
  e->perk.def = nullptr;
  skills = savedSkills;
}

// The program's rating of the car is that of its design as it stands: the chassis and every part
// item; with it the push follows "blast_impulse_coef".
TEST_F(SonicTest, TheCarsDesignRatingScalesThePush) {
  GetSonicEmitterServices().universalRating = &CarUniversalRating;
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  SonicEmitter* e = AsSonicEmitter(Make("RatedSonic", car->GetTransform(), nullptr));
  ASSERT_TRUE(e && car->AddPart(e));
  f32 rating = 0.0f;
  ASSERT_TRUE(CarUniversalRating(*car, &rating));
  EXPECT_FLOAT_EQ(rating, 200.0f);
  e->ReadParams();
  EXPECT_FLOAT_EQ(e->BlastImpulse(), 2000.0f);
}

// An emitter its power switched off neither arms nor fires while the input is held; switched on again it
// winds up and fires.
TEST_F(SonicTest, ASwitchedOffEmitterDoesNotFire) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  SonicEmitter* e = OnCar(car);
  Car* enemy = MakeCar(Vec3(10, 1, 0));
  ASSERT_TRUE(e && enemy);
  enemy->SetRelationshipGroup(5);
  car->SetRelationshipGroup(1);
  g_targets = {enemy};
  for (int i = 0; i < 50; ++i) {  // a full openness map
    Frame(0.03f);
    e->Think();
  }
  PowerComponent* power = FindPowerComponent(e);
  ASSERT_NE(power, nullptr);
  power->on = false;
  e->SetFireHeld(true);
  for (int i = 0; i < 10; ++i) {
    Frame(0.1f);
    e->Think();
  }
  EXPECT_TRUE(g_pushes.empty());
  EXPECT_EQ(e->FireTime(), 0.0);
  power->on = true;
  for (int i = 0; i < 10; ++i) {
    Frame(0.1f);
    e->Think();
  }
  EXPECT_FALSE(g_pushes.empty());
}

}  // namespace
}  // namespace Game_Modules_SonicEmitter_test
