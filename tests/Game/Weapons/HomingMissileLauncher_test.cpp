// The guided launchers: the lock cone's boundary for a player's aim, the AI's turning-circle path
// (a target inside the circle cannot be reached), the target tags' draw (best tag first, the whole car
// without a match), the block reason without a target, the laser angles' 16-bit packing, the swarm
// grid, and the multi-target salvo's list (first in the world's order, the radius excluded).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Core/FileSystem/TempDir.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Weapons/HomingMissileLauncher.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Weapons/WeaponTally.h"
#include "Game/CarParts/Hooks/ItemTags.h"
#include "Game/Entity/GameplayHooks.h"
#include "Core/Console/CVar.h"

namespace Game_Weapons_HomingMissileLauncher_test {
namespace {

const char* const kDefs = R"(
Def.Missile = { class = "HomingMissile", projectile_speed = 50, projectile_ttl = 4, projectile_rot_radius = 10 }
Def.LaserMissile = { class = "HomingMissile", laser_guidance = true }
Def.Launcher = { class = "HomingMissileLauncher", projectile = "Missile", lock_angle = 30, ammo = 10,
                 max_range = 500, target_tags = { { "armor", "gun" }, { "nothing" } } }
Def.PickyLauncher = { class = "HomingMissileLauncher", projectile = "Missile", fire_without_target = false, ammo = 10 }
Def.LaserLauncher = { class = "HomingMissileLauncher", projectile = "LaserMissile", ammo = 10 }
Def.LaserRay = { class = "BeamEffectEntity" }
Def.FxLauncher = { class = "HomingMissileLauncher", projectile = "LaserMissile", laser_effect = "fx/dot", laser_beam = "FxRay" }
Def.FxRay = { class = "Projectile", effect = "fx/ray" }
Def.FxCruise = { class = "CruiseMissile", exhaust_effect = "fx/exhaust", exhaust2_effect = "fx/exhaust2",
                 motor_start_effect = "fx/start" }
Def.FxZapper = { class = "LightningGun", beam_loop_effect = "fx/zap", hits_beam_effect = "fx/arc", shot2_effect = "fx/glow" }
Def.FxSmart = { class = "SmartMachineGun", shot2_effect = "fx/smart" }
Def.BeamLauncher = { class = "HomingMissileLauncher", projectile = "LaserMissile", ammo = 10, laser_beam = "LaserRay",
                     laser_rotation_speed = 90 }
Def.SwarmLauncher = { class = "HomingMissileLauncher", projectile = "Missile", swarm_strike = true,
                      pellet_count = 2, burst_size = 3, target_area_radius = 1000, targets_margin_width = 2,
                      targets_margin_height = 3, ammo = 10 }
Def.Multi = { class = "MultiTargetHomingMissileLauncher", projectile = "Missile", lock_radius = 50, burst_size = 2,
              ammo = 10 }
Def.Tagged = { class = "CarPart" }
Def.ArmorPlate = { class = "CarPart", item_tags = { "plating", "heavy" } }
Def.GunMount = { class = "CarPart", item_tags = "mount|heavy" }
Def.PlateLauncher = { class = "HomingMissileLauncher", projectile = "Missile", ammo = 10, max_range = 500,
                      target_tags = { { "plating", "mount" } } }
Def.BotLauncher = { class = "HomingMissileLauncher", projectile = "Missile", ammo = 10, max_range = 500,
                    innate_ai = true, lock_range = 100, ai_min_dist = 20 }
Def.WideSwarm = { class = "HomingMissileLauncher", projectile = "Missile", swarm_strike = true, ammo = 10,
                  target_area_radius = 10, targets_margin_width = 2, targets_margin_height = 2,
                  swarm_target_area_mul = 0.5 }
)";

class LauncherTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    g_FrameTimer.gameTime = 20.0;
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    GetWeaponServices().itemTagBit = [](const char* name) -> u64 {
      if (std::strcmp(name, "armor") == 0) return 1;
      if (std::strcmp(name, "gun") == 0) return 2;
      return 0;
    };
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  template <class T>
  T* Gun(const char* def, Car* car) {
    EngineEntity* e = Make(def, At(Vec3(0, 2, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(T::s_class)) << def;
    if (!e || !e->IsA(T::s_class)) return nullptr;
    if (car) {
      EXPECT_TRUE(car->AddPart(e));
    }
    return static_cast<T*>(e);
  }
  Car* Enemy(const Vec3& at) {
    Car* c = MakeCar(at, false, false);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    c->SetRelationshipGroup(2);
    AggroTargetComponentType::GetOrAdd(c);
    return c;
  }
};

TEST_F(LauncherTest, PlayerLockOnlyInsideTheHalfAngle) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  auto* gun = Gun<HomingMissileLauncher>("Launcher", car);
  ASSERT_NE(gun, nullptr);
  EXPECT_NEAR(gun->LockCos(), std::cos(15.0f * 0.017453292f), 1e-6f);
  const Vec3 origin = WeaponTargeting::BoundsCentre(*gun);
  const Vec3 dir(0, 0, -1);
  struct Case {
    f32 degrees;
    bool locks;
  };
  for (const Case& c : {Case{14.5f, true}, Case{15.5f, false}, Case{40.0f, false}}) {
    Car* enemy = Enemy(Vec3(0, 0, 0));
    ASSERT_NE(enemy, nullptr);
    const f32 a = c.degrees * 0.017453292f;
    // Placed so that its bounds centre lies on the wanted angle off the ray.
    const Vec3 want = origin + Vec3(std::sin(a), 0, -std::cos(a)) * 60.0f;
    Transform t = At(Vec3());
    t.position = want - (WeaponTargeting::BoundsCentre(*enemy) - enemy->GetTransform().position);
    enemy->SetTransform(t);
    EXPECT_EQ(gun->SearchTarget(origin, dir) == enemy, c.locks) << c.degrees;
    enemy->SetRelationshipGroup(1);  // out of the next case
  }
}

// A player whose view record is valid aims with that ray, not with the car's aim point.
TEST_F(LauncherTest, PlayersViewRayReplacesTheAimRay) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  auto* gun = Gun<HomingMissileLauncher>("Launcher", car);
  Car* ahead = Enemy(Vec3(0, 0.3f, -60));
  Car* aside = Enemy(Vec3(60, 0.3f, 0));
  ASSERT_TRUE(gun && ahead && aside);
  car->m_controlState.aimOffset = Vec3(0, 1, -60);  // the car aims ahead
  gun->UpdateTarget();
  EXPECT_EQ(gun->GetLockedTarget(), ahead);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 3));
  const auto saved = CarBehaviour().viewRay;
  CarBehaviour().viewRay = [](i32 slot, Vec3* origin, Vec3* direction) {
    if (slot != 3) return false;
    *origin = Vec3(0, 2, 0);
    *direction = Vec3(1, 0, 0);  // the player looks to the side
    return true;
  };
  gun->UpdateTarget();
  EXPECT_EQ(gun->GetLockedTarget(), aside);
  CarBehaviour().viewRay = saved;
}

TEST(LauncherPath, TurningCircleAndArc) {
  const Vec3 o(0, 0, 0), a(0, 0, -1);
  EXPECT_NEAR(WeaponTargeting::TurnPathLength(o, a, Vec3(0, 0, -30), 10.0f, 1e9f), 30.0f, 1e-4f) << "straight ahead";
  EXPECT_EQ(WeaponTargeting::TurnPathLength(o, a, Vec3(5, 0, -1), 10.0f, 1e9f), 3.4028235e38f)
      << "inside the turning circle: unreachable";
  // Abeam at 30 m: the tangent sqrt(400 - 100) and the arc (pi - pi/3) x 10.
  EXPECT_NEAR(WeaponTargeting::TurnPathLength(o, a, Vec3(30, 0, 0), 10.0f, 1e9f),
              std::sqrt(300.0f) + (3.14159265f - 1.04719755f) * 10.0f, 1e-3f);
}

TEST_F(LauncherTest, TargetTagsPreferTheFirstTagAndDrawAmongEquals) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* enemy = Enemy(Vec3(0, 0.3f, -50));
  ASSERT_TRUE(car && enemy);
  auto* gun = Gun<HomingMissileLauncher>("Launcher", car);
  ASSERT_NE(gun, nullptr);
  EngineEntity* gunOnly = Make("Tagged", At(Vec3(0, 1, -50)), nullptr);
  EngineEntity* armorA = Make("Tagged", At(Vec3(1, 1, -50)), nullptr);
  EngineEntity* armorB = Make("Tagged", At(Vec3(-1, 1, -50)), nullptr);
  ASSERT_TRUE(gunOnly && armorA && armorB);
  // Without any matching part the whole car is the target.
  HomingMissileLauncher::PartPick pick = gun->PickTargetPart(enemy, 0);
  EXPECT_EQ(pick.entity, enemy);
  EXPECT_EQ(pick.tagMask, 0u);
  ASSERT_TRUE(enemy->AddPart(gunOnly) && enemy->AddPart(armorA) && enemy->AddPart(armorB));
  ItemTagComponent::Add(gunOnly)->mask = 2;
  ItemTagComponent::Add(armorA)->mask = 1 | 2;
  ItemTagComponent::Add(armorB)->mask = 1;
  bool sawA = false, sawB = false;
  for (u32 seed = 1; seed < 40; ++seed) {
    SharedRandom::Seed(seed);
    pick = gun->PickTargetPart(enemy, 0);
    ASSERT_TRUE(pick.entity == armorA || pick.entity == armorB) << "the first tag wins over the second";
    EXPECT_EQ(pick.tagMask, 1u);
    sawA |= pick.entity == armorA;
    sawB |= pick.entity == armorB;
  }
  EXPECT_TRUE(sawA && sawB) << "drawn among the parts with the best tag";
  pick = gun->PickTargetPart(enemy, 1);  // a tag without a bit: the whole car
  EXPECT_EQ(pick.entity, enemy);
  EXPECT_EQ(pick.tagMask, 0u);
}

TEST_F(LauncherTest, NoTargetBlocksALauncherThatNeedsOne) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  auto* gun = Gun<HomingMissileLauncher>("PickyLauncher", car);
  ASSERT_TRUE(car && gun);
  EXPECT_TRUE(gun->GetFireBlockReasons() & 0x40);
  EXPECT_FALSE(gun->CanKeepCharging());
  Car* enemy = Enemy(Vec3(0, 0.3f, -50));
  ASSERT_NE(enemy, nullptr);
  gun->OnTargetCandidate(enemy);
  EXPECT_EQ(gun->GetLockedTarget(), enemy);
  EXPECT_TRUE(gun->TargetAssigned());
  EXPECT_FALSE(gun->GetFireBlockReasons() & 0x40);
}

TEST_F(LauncherTest, LaserAnglesPackIntoSixteenBits) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  auto* server = Gun<HomingMissileLauncher>("LaserLauncher", car);
  auto* client = Gun<HomingMissileLauncher>("LaserLauncher", nullptr);
  ASSERT_TRUE(server && client && server->LaserGuidance());
  client->m_stateFlags |= ENTITY_REPLICA;
  GetWeaponServices().lookingAround = [](const Car&) { return true; };
  // One launcher's record read by the client copy.
  auto send = [&](HomingMissileLauncher& from) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    context.clientSlot = 32;
    from.WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), copy2;
    BitStreamDelta r(nullptr, &copy2, nullptr, &in);
    SnapshotContext read;
    return client->ReadNetState(read, r);
  };
  struct Case {
    f32 yaw, pitch;
  };
  for (const Case& c : {Case{0.0f, -90.0f}, Case{360.0f, 90.0f}, Case{-125.5f, 12.25f}}) {
    server->SetLaserAngles(c.yaw, c.pitch);
    ASSERT_TRUE(send(*server));
    EXPECT_NEAR(client->LaserYaw(), c.yaw, 0.006f);
    EXPECT_NEAR(client->LaserPitch(), c.pitch, 0.0014f);
  }
  // Out of range: clamped before packing, reported once for the definition however many launchers.
  {
    LogCapture log;
    auto* second = Gun<HomingMissileLauncher>("LaserLauncher", car);
    ASSERT_NE(second, nullptr);
    for (HomingMissileLauncher* g : {server, second, server}) {
      g->SetLaserAngles(500.0f, -120.0f);
      ASSERT_TRUE(send(*g));
      EXPECT_NEAR(client->LaserYaw(), 360.0f, 0.006f);
      EXPECT_NEAR(client->LaserPitch(), -90.0f, 0.0014f);
    }
    u32 errors = 0;
    for (const auto& line : log.lines) errors += line.first == LOG_ERROR && line.second.find("laser angles") != std::string::npos;
    EXPECT_EQ(errors, 1u);
  }
  // The beam's far point follows the angles: yaw 90 points along -x of the launcher.
  server->SetLaserAngles(90.0f, 0.0f);
  const Vec3 up = server->GetTransform().position + Vec3(0, 50, 0);  // above everything: nothing in the way
  server->UpdateLaserHitPoint(up);
  const Vec3 far = server->LaserHitPoint() - server->GetTransform().position;
  EXPECT_NEAR(far.x, -10000.0f, 1.0f);
  EXPECT_NEAR(far.z, 0.0f, 1.0f);
  // 32768 for yaw 0 and 0 / 65535 at the pitch ends: the quantisation's fixed points.
  EXPECT_EQ(static_cast<u32>(std::floor((0.0f + 360.0f) / 720.0f * 65535.0f + 0.5f)), 32768u);
}

// While its last missile flies the laser shows a beam from bone "fx1" to its end point, turning toward
// the aim at its rotation speed; when the missile is gone (or the part loses power) the beam goes.
TEST_F(LauncherTest, LaserBeamShowsWhileTheLastMissileFlies) {
  RenderModel model;
  AddBone(model, "root", Vec3());
  AddBone(model, "fx1", Vec3(0, 0.5f, -1));
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  auto* gun = static_cast<HomingMissileLauncher*>(Make("BeamLauncher", At(Vec3(0, 2, 0)), &model));
  HomingMissile* missile = AsHomingMissile(Make("LaserMissile", At(Vec3(0, 2, -20)), nullptr));
  ASSERT_TRUE(car && gun && missile && car->AddPart(gun));
  ASSERT_TRUE(gun->LaserGuidance());
  car->m_controlState.aimOffset = Vec3(100, 1.7f, 0);  // off to the side: the beam must turn
  g_FrameTimer.gameDelta = 0.5f;
  const WeaponActions before = WeaponActionTally();
  gun->UpdateLaser();
  EXPECT_EQ(gun->LaserBeam(), kNoEntityHandle) << "no missile in flight: no beam";
  EXPECT_NEAR(gun->LaserYaw(), -45.0f, 1e-3f) << "at most 90 degrees a second";
  EXPECT_EQ(WeaponActionTally().laserSteers, before.laserSteers) << "nothing to steer";
  gun->OnMissileLaunched(missile, 0);
  EXPECT_EQ(WeaponActionTally().laserMissiles, before.laserMissiles + 1);
  gun->UpdateLaser();
  EXPECT_EQ(WeaponActionTally().laserSteers, before.laserSteers + 1);
  EXPECT_NEAR(gun->LaserYaw(), -90.0f, 0.5f);
  auto* beam = static_cast<BeamEffectEntity*>(EntityIdTable::GetAs(gun->LaserBeam(), BeamEffectEntity::s_class));
  ASSERT_NE(beam, nullptr) << "the beam entity of its definition";
  const Vec3 origin = gun->BoneWorldMatrix(model.FindBone(NameTable::Intern("fx1"))).Axis(3);
  EXPECT_NEAR(Distance(Vec3(beam->m_startOffset.x, beam->m_startOffset.y, beam->m_startOffset.z), origin), 0.0f, 1e-4f);
  EXPECT_NEAR(Distance(Vec3(beam->m_endOffset.x, beam->m_endOffset.y, beam->m_endOffset.z), gun->LaserHitPoint()), 0.0f,
              1e-3f);
  EXPECT_GT(gun->LaserHitPoint().x, origin.x + 10.0f) << "toward +x, where the aim lies";
  missile->Remove();
  gun->UpdateLaser();
  EXPECT_EQ(gun->LaserBeam(), kNoEntityHandle);
  EXPECT_EQ(WeaponActionTally().laserSteers, before.laserSteers + 1) << "the missile is gone";
  EXPECT_TRUE(beam->IsRemoved());
  g_FrameTimer.gameDelta = 0.0f;
}

// The families load their own effects with their definitions (the laser's beam by its own definition).
TEST_F(LauncherTest, FamiliesPrecacheTheirEffects) {
  struct Case {
    const char* def;
    std::vector<const char*> effects;
  };
  const Case cases[] = {
      {"FxLauncher", {"fx/dot", "fx/ray"}},
      {"FxCruise", {"fx/exhaust", "fx/exhaust2", "fx/start"}},
      {"FxZapper", {"fx/zap", "fx/arc", "fx/glow"}},
      {"FxSmart", {"fx/smart"}},
  };
  for (const Case& c : cases) {
    PreservedAssetSet set;
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(c.def));
    ASSERT_NE(def, nullptr) << c.def;
    EXPECT_TRUE(PrecacheHandlerTable::Precache(set, *def, nullptr));
    for (const char* e : c.effects)
      EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(e)), set.effects.end())
          << c.def << " " << e;
  }
}

// The swarm's aim finds the ground under its target on the maps' floors, vehicle clips (group 10), as
// on the ground (group 2); through a clip of group 11 it goes on to the yard's ground below.
TEST_F(LauncherTest, TheSwarmAimFindsTheMapsFloors) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  auto* gun = Gun<HomingMissileLauncher>("SwarmLauncher", car);
  ASSERT_TRUE(car && gun);
  struct Case {
    u32 group;
    f32 x;
    bool met;
  } cases[] = {{11, -60.0f, false}, {10, 0.0f, true}, {2, 60.0f, true}};
  std::vector<RigidObject*> slabs;
  for (const Case& c : cases) {
    // A level block 20 m wide whose top is 3 m up, under the aim 40 m ahead.
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = Vec3(10, 0.5f, 10);
    d.m_material = Physics::DefaultMaterial();
    RigidObject* slab = Physics::CreateRigidObjectFromDescs(
        GameLogic::LevelPhysics(), Pose{Vec3(c.x, 2.5f, -40), Quat::Identity()}, Vec3::One(), &d, 1, c.group,
        car->m_layerMask, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(slab, nullptr);
    slab->owner = Make("Floor", At(Vec3(c.x, 2.5f, -40)), nullptr);  // a level block's body
    slabs.push_back(slab);
  }
  for (const Case& c : cases) {
    const SwarmAimResult aim = gun->Area().TraceAimPoint(true, *car, Vec3(c.x, 3.5f, -40));
    EXPECT_GT(aim.direction.LengthSq(), 0.0f) << "group " << c.group;
    EXPECT_NEAR(aim.point.y, c.met ? 3.0f : 0.0f, 0.01f) << "group " << c.group;
  }
  for (RigidObject* slab : slabs) slab->Destroy();
}

TEST_F(LauncherTest, SwarmSalvoOfSixIsAThreeByThreeGridWithShiftedRows) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  auto* gun = Gun<HomingMissileLauncher>("SwarmLauncher", car);
  ASSERT_TRUE(car && gun);
  SwarmStrikeArea& area = gun->Area();
  ASSERT_TRUE(area.swarmStrike);
  EXPECT_EQ(area.SalvoSize(), 6);
  SwarmAimResult aim;
  aim.valid = true;
  aim.point = Vec3(0, 0, -100);
  aim.direction = Vec3(0, 0, -1);
  aim.normal = Vec3(0, 1, 0);
  Vector<Vec4> points;
  area.GeneratePoints(aim, points);
  ASSERT_EQ(points.Size(), 9u);
  // Aiming along -z the columns (first axis, the width 2) lie across the aim and the rows (the height
  // 3) along it. Column i, row j is point 3i + j; rows 1 (the parity of g = 3) sit half a width over.
  EXPECT_NEAR(std::fabs(points[1].z - points[0].z), 3.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(points[1].x - points[0].x), 1.0f, 1e-3f) << "the shifted row";
  EXPECT_NEAR(points[2].x, points[0].x, 1e-3f);
  EXPECT_NEAR(std::fabs(points[3].x - points[0].x), 2.0f, 1e-3f) << "one width per column";
  EXPECT_NEAR(points[3].z, points[0].z, 1e-3f);
  // A huge salvo traces at most 64 cells.
  area.fixedCount = true;
  area.burstSize = 127;
  Vector<Vec4> many;
  area.GeneratePoints(aim, many);
  EXPECT_EQ(many.Size(), SwarmStrikeArea::kMaxTraces);
  gun->Area().ApplyAreaMultiplier(-1.0f);
  EXPECT_NEAR(area.effectiveMarginWidth, 1.0f, 1e-6f) << "-1 halves the spacing";
  EXPECT_NEAR(area.effectiveAreaRadius, 500.0f, 1e-3f);
}

TEST_F(LauncherTest, MultiTargetTakesTheFirstEnemiesWithinTheRadius) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  auto* gun = Gun<MultiTargetHomingMissileLauncher>("Multi", car);
  ASSERT_NE(gun, nullptr);
  const Vec3 c = WeaponTargeting::BoundsCentre(*gun);
  Car* far = Enemy(Vec3(0, 0, 0));
  ASSERT_NE(far, nullptr);
  Transform t = At(Vec3());
  t.position = c + Vec3(0, 0, -50) - (WeaponTargeting::BoundsCentre(*far) - far->GetTransform().position);
  far->SetTransform(t);  // exactly at the radius: not taken
  Car* a = Enemy(Vec3(0, 0.3f, -20));
  Car* b = Enemy(Vec3(5, 0.3f, -20));
  Car* d = Enemy(Vec3(-5, 0.3f, -20));
  ASSERT_TRUE(a && b && d);
  gun->CollectTargets();
  ASSERT_EQ(gun->TargetCount(), 2u);
  EXPECT_EQ(gun->TargetAt(0), a->Handle());
  EXPECT_EQ(gun->TargetAt(1), b->Handle());
  EXPECT_TRUE(gun->AiWantsShot()) << "enemies 20 m away: between a tenth of the radius and the radius";
  gun->OnTargetCandidate(d);
  gun->CollectTargets();
  ASSERT_EQ(gun->TargetCount(), 1u) << "an assigned list stands for the next shot";
  EXPECT_EQ(gun->TargetAt(0), d->Handle());
  // Only one enemy left, closer than a tenth of the radius: the AI holds its fire.
  for (Car* c : {far, a, b}) c->SetRelationshipGroup(1);
  Transform close = At(Vec3());
  close.position = c + Vec3(0, 0, -3) - (WeaponTargeting::BoundsCentre(*d) - d->GetTransform().position);
  d->SetTransform(close);
  EXPECT_FALSE(gun->AiWantsShot());
}


// The tags the definitions list get their bits in the registry; a part's tag component takes its
// definition's mask, and a shot whose tags name them picks the part with the best tag.
TEST_F(LauncherTest, DefinitionTagsPickThePartOfTheBestTag) {
  GetWeaponServices().itemTagBit = nullptr;
  ItemTags::Install();
  const u64 plating = ItemTags::GetBit("plating"), mount = ItemTags::GetBit("mount");
  const u64 heavy = ItemTags::GetBit("heavy");
  ASSERT_NE(plating, 0u);
  ASSERT_NE(mount, 0u);
  EXPECT_NE(plating, mount);
  EXPECT_EQ(ItemTags::Register("heavy"), heavy) << "a known name keeps its bit";
  EXPECT_EQ(ItemTags::GetBit("no_such_tag"), 0u);
  const u64 past = ItemTags::GetTagMask("no_such_tag");
  EXPECT_NE(past, 0u);
  for (const char* known : {"plating", "mount", "heavy"}) EXPECT_EQ(past & ItemTags::GetBit(known), 0u) << known;

  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* enemy = Enemy(Vec3(0, 0.3f, -50));
  ASSERT_TRUE(car && enemy);
  auto* gun = Gun<HomingMissileLauncher>("PlateLauncher", car);
  EngineEntity* plate = Make("ArmorPlate", At(Vec3(1, 1, -50)), nullptr);
  EngineEntity* mountPart = Make("GunMount", At(Vec3(-1, 1, -50)), nullptr);
  ASSERT_TRUE(gun && plate && mountPart);
  const ItemTagComponent* plateTags = ItemTagComponent::Get(plate);
  const ItemTagComponent* mountTags = ItemTagComponent::Get(mountPart);
  ASSERT_TRUE(plateTags && mountTags) << "a part carries the tags of its definition";
  EXPECT_EQ(plateTags->mask, plating | heavy);
  EXPECT_EQ(mountTags->mask, mount | heavy) << "a text list splits at |";
  ASSERT_TRUE(enemy->AddPart(mountPart));
  HomingMissileLauncher::PartPick pick = gun->PickTargetPart(enemy, 0);
  EXPECT_EQ(pick.entity, mountPart) << "the second tag when no part has the first";
  EXPECT_EQ(pick.tagMask, mount);
  ASSERT_TRUE(enemy->AddPart(plate));
  pick = gun->PickTargetPart(enemy, 0);
  EXPECT_EQ(pick.entity, plate);
  EXPECT_EQ(pick.tagMask, plating);
}

// A bot in a player slot takes its AI's enemy, off the cone and past a better-scored candidate, when
// that enemy lies between the minimum distance and the lock reach; otherwise the search decides.
TEST_F(LauncherTest, BotTakesItsOwnEnemyInsideTheLockReach) {
  CVar* dynAngle = CVar::Find(StringView("sv_weaponDynAngle"));
  ASSERT_NE(dynAngle, nullptr);
  dynAngle->SetInt(0);  // every direction reachable
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1));
  auto* gun = Gun<HomingMissileLauncher>("BotLauncher", car);
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->Params().lockRange, 100.0f);
  EXPECT_EQ(gun->Params().aiMinDist, 20.0f);
  Car* ahead = Enemy(Vec3(0, 0.3f, -40));
  Car* own = Enemy(Vec3(50, 0.3f, 0));
  ASSERT_TRUE(ahead && own);
  const Vec3 origin = WeaponTargeting::BoundsCentre(*gun);
  const Vec3 dir(0, 0, -1);
  EngineEntity* searched = gun->SearchTarget(origin, dir);
  ASSERT_NE(searched, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 5));
  Gameplay().playerIsBot = [](i32 slot) { return slot == 5; };
  car->m_ai.currentEnemy = own->Handle();
  ASSERT_TRUE(car->IsBotWithSlot());
  EXPECT_EQ(car->GetBotTarget(), own);
  EXPECT_EQ(gun->SearchTarget(origin, dir), own);
  struct Case {
    Vec3 at;
    const char* why;
  };
  for (const Case& c : {Case{Vec3(10, 0.3f, 0), "nearer than the minimum distance"},
                        Case{Vec3(150, 0.3f, 0), "beyond the lock range"}}) {
    own->SetTransform(At(c.at));
    EXPECT_EQ(gun->SearchTarget(origin, dir), searched) << c.why;
  }
  Gameplay().playerIsBot = nullptr;
  dynAngle->SetInt(1);
}

// While a lock resolves the launcher aims its shots at the target's bounds centre; without one at the
// weapon's own aim point.
TEST_F(LauncherTest, ShotsAimAtTheLock) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* enemy = Enemy(Vec3(30, 0.3f, -50));
  auto* gun = Gun<HomingMissileLauncher>("Launcher", car);
  ASSERT_TRUE(car && enemy && gun);
  Weapon& weapon = *gun;
  EXPECT_EQ(weapon.GetAimPoint(), weapon.AcceptedAimPoint());
  gun->OnTargetCandidate(enemy);
  const Vec3 centre = WeaponTargeting::BoundsCentre(*enemy);
  EXPECT_EQ(weapon.GetAimPoint(), centre);
  EXPECT_NE(weapon.AcceptedAimPoint(), centre);
}

// The weapon's part queries reach the launcher through the weapon: the lock release (none with a
// laser), the swarm mode query and the readiness to activate.
TEST_F(LauncherTest, PartQueriesReachTheLauncher) {
  auto* plain = Gun<HomingMissileLauncher>("Launcher", nullptr);
  auto* laser = Gun<HomingMissileLauncher>("LaserLauncher", nullptr);
  auto* swarm = Gun<HomingMissileLauncher>("SwarmLauncher", nullptr);
  ASSERT_TRUE(plain && laser && swarm);
  const Weapon& a = *plain;
  const Weapon& b = *laser;
  EXPECT_TRUE(a.IsLockReleased());
  EXPECT_FALSE(b.IsLockReleased());
  const Weapon& s = *swarm;
  EXPECT_EQ(s.ModeQuery(1), 1);
  EXPECT_EQ(a.ModeQuery(1), 0);
  EXPECT_TRUE(s.IsReadyToActivate()) << "a swarm launcher needs no lock";
  EXPECT_FALSE(a.IsReadyToActivate()) << "no lock yet";
}

// The swarm area takes the item tables' "swarm_target_area_mul" (percent rule) once on a car, and the
// group centre counts only working launchers of its kind.
TEST_F(LauncherTest, SwarmAreaScalesByTheItemUpgrade) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  auto* gun = Gun<HomingMissileLauncher>("WideSwarm", car);
  ASSERT_TRUE(car && gun);
  gun->Think();
  EXPECT_NEAR(gun->Area().effectiveAreaRadius, 15.0f, 1e-4f);
  EXPECT_NEAR(gun->Area().effectiveMarginWidth, 3.0f, 1e-4f);
  const Vec3 alone = gun->Area().groupCentre;
  auto* dead = Gun<HomingMissileLauncher>("WideSwarm", nullptr);
  ASSERT_NE(dead, nullptr);
  Transform t = At(Vec3(40, 2, 0));
  dead->SetTransform(t);
  ASSERT_TRUE(car->AddPart(dead));
  dead->m_stateFlags |= ENTITY_DEAD;
  gun->Area().UpdateGroupCentre(*car);
  EXPECT_EQ(gun->Area().groupCentre, alone) << "a dead launcher is not functional";
  dead->m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
  gun->Area().UpdateGroupCentre(*car);
  EXPECT_GT(gun->Area().groupCentre.x, alone.x + 1.0f);
}
}  // namespace
}  // namespace Game_Weapons_HomingMissileLauncher_test
