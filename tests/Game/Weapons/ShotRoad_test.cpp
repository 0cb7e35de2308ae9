// The whole shot road in one server world, as the game logic's start-up joins it: a weapon fires,
// its projectile flies through the frames, hits a car part (or stops at a shield in front of it) and
// the weapon hears the hit, the miss or the blast; the barrel blast, the ballistics the artillery
// reads, and a client's copies of a shot under the server's ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Game/App/GameLogic.h"
#include "Game/App/ShotRoad.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Engine/Entity/EngineComponents.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileSpiral.h"
#include "Game/Weapons/BallLightningComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/CarHero.h"
#include "../../GameShared/FakeGameDefinitions.h"

namespace Game_Weapons_ShotRoad_test {
namespace {

const char* const kRoadDefs = R"(
Def.EffectEntity = { class = "EffectEntity" }
Def.RoadShell = { class = "Projectile", effect = "fx/trail", perk_effect = "fx/trail_perk" }
Def.PerkGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", damage = 30, blast_radius = 4,
                hit_impulse = 12, same_weapon_hit_impulse_mul = -0.2, special_params = { { damage = 10 } } }
Def.PerkGunItem = { class = "CarPart", perk = "RoadLong", same_weapon_hit_impulse_mul = -0.2,
                    item_type = "major_car_part" }
Perk = Perk or {}
Perk.RoadLong = { max_range_mul = 1 }
Perk.RoadSharp = { damage_mul = 0.5 }
Perk.RoadWide = { blast_radius_mul = 1, damage_mul = 5 }
Def.RoadGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", damage = 30,
                projectile_speed = 300, max_range = 400 }
Def.BlastGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", damage = 30,
                 projectile_speed = 100, projectile_ttl = 0.15, blast_radius = 6, blast_damage = 80 }
Def.LobGun = { class = "Weapon", fire_rate = 60, ammo = 5, projectile = "RoadShell", projectile_speed = 150,
               gravity_multiplyer = 2 }
Def.ScatterGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", damage = 5, pellet_count = 4,
                   spread_stat = 6, spread_stat_max = 6 }
Def.SpiralShell = { class = "ProjectileSpiral", max_spiral_radius = 3, max_spiral_radius_deviation = 2,
                    spiral_twisting_speed = 4, spiral_twisting_speed_deviation = 1, spiral_pellet_antiphase = true }
Def.SpiralGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "SpiralShell", pellet_count = 2 }
Def.NoShellGun = { class = "Weapon", fire_rate = 600, ammo = 5 }
Def.TwoShellMortar = { class = "ArtilleryWeapon", fire_rate = 60, ammo = 5, projectile = "RoadShell", projectile_speed = 150,
                       charging_time = 2, direct_fire_mode_charge_limit = 0.3, min_pitch = -10, max_pitch = 60,
                       special_params = { { projectile = "RoadShell", projectile_speed = 60 } } }
Def.ChainBomb = { class = "EngineEntity", bomb_timer = 3 }
Def.StickyShell = { class = "Projectile", sticky_bomb_def = "ChainBomb" }
Def.StickyGun = { class = "Weapon", fire_rate = 600, ammo = 5, projectile = "StickyShell" }
Def.MineA = { class = "Projectile", physic_mine_def = "MineB", next_explode_projectile_ttl = 0.5 }
Def.MineB = { class = "Projectile", physic_mine_def = "MineC", next_explode_projectile_ttl = 0.7 }
Def.MineC = { class = "Projectile" }
Def.MineGun2 = { class = "Weapon", fire_rate = 600, ammo = 5, projectile = "MineA", pellet_count = 2 }
Def.MineGun5 = { class = "Weapon", fire_rate = 600, ammo = 5, projectile = "MineA", pellet_count = 5 }
Def.BlockBare = { class = "Weapon" }
Def.DampedGun = { class = "Weapon", projectile_damping = 0.3, special_params = { { projectile_damping = 0.2 } } }
Def.DampedMortar = { class = "ArtilleryWeapon", projectile_damping = 0.3,
                     special_params = { { projectile_damping = 0.2 } } }
Def.BlockClamps = { class = "Weapon", projectile_speed = 3, projectile_ttl = 100, optimal_range = 800, max_range = 600,
                    min_damage = 50, damage = 30, damage_type_direct = "lava", deploy_blast_damage_type = "lava",
                    projectile_apply_launch_speed = true }
Def.BlockFast = { class = "Weapon", projectile_speed = 5000, projectile_min_speed = 50, projectile_ttl = 0,
                  max_range = 9000, projectile_apply_launch_speed = true }
Def.BlockSpecial = { class = "Weapon", damage = 10,
                     special_params = { { damage = 70, projectile_speed = 20, projectile_min_speed = 50 } } }
Def.BurstGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", damage = 30, pellet_count = 4,
                 burst_damage_mul = 0.1, heat_inc = 10, heat_max = 1000, heat_dec = 5 }
Def.MixGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", damage = 10,
               alternation_projectile_types_per_shot = true,
               special_params = { { projectile = "RoadShell", damage = 20 }, { projectile = "RoadShell", damage = 40 } } }
Def.RecoilGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", recoil_impulse = 2,
                  recoil_impulse_y_scale = 0.5, recoil_impulse_uses_fly_breaker = true }
Def.BallShell = { class = "Projectile", ball_lightning_projectile_index = 1 }
Def.BallCore = { class = "Projectile" }
Def.BallGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "BallShell", damage = 10, pellet_count = 2,
                projectile_ttl = 2, special_params = { { projectile = "BallCore", damage = 50, projectile_ttl = 3 } } }
Def.BadIndexShell = { class = "Projectile", ball_lightning_projectile_index = 4 }
Def.BadBallGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "BadIndexShell", pellet_count = 2 }
Def.PatternGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", pellet_count = 2,
                   fixed_pellet_spread = { Vec2(10, 0), Vec2(-10, 0) } }
Def.PatternUiGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", pellet_count = 2,
                     fixed_pellet_spread = { Vec2(10, 0), Vec2(-10, 0) }, ui_fixed_spread = 7 }
Def.TagGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", damage = 100,
               projectile_speed = 100, item_tags = "Cannon", same_item_tags = "Cannon", same_weapon_damage_mul = -0.1 }
Def.TagGunItem = { class = "CarPart", same_item_tags = "Cannon", same_weapon_damage_mul = -0.1,
                   item_type = "major_car_part", subtype = "Cannons", rarity = "RARE" }
Def.RocketItem = { class = "CarPart", item_type = "major_car_part", subtype = "Rockets", rarity = "RARE" }
Def.BannedItem = { class = "CarPart", item_type = "major_car_part", subtype = "Cannons", rarity = "RARE" }
Def.TagCabinItem = { class = "CarPart", tags_to_improve = "Cannon", tagged_damage_mul = 1, item_type = "major_car_part" }
Def.UntypedCabin = { class = "CarPart", tags_to_improve = "Cannon", tagged_damage_mul = 1 }
CarHero = { Gunner = { projectile_speed_mul = 1, restrictions = { projectile_speed_mul = "Cannons" },
                       prohibitions = { projectile_speed_mul = { "BannedItem" } } } }
Def.RoadDye = { class = "EngineEntity", dye = "ember" }
Def.DyeGun = { class = "Weapon", fire_rate = 600, ammo = 50, projectile = "RoadShell", projectile_apply_dye = true,
               projectile_ttl = 0.5 }
Def.RoadMine = { class = "PhysicMine" }
Def.MineLayer = { class = "Weapon", fire_rate = 600, ammo = 5, projectile = "RoadMine" }
Def.RoadDome = { class = "ProjectileShield", health = 1000, damageable = 1, impenetrable = true,
                 shield_type = "sphere", radius = 2, shield_invulnerability_duration = 5 }
)";

using M = PerkMechanic;

int LuaVec2(lua_State* L) {
  ScriptValueAccess::PushVec2(L, Vec2(static_cast<f32>(luaL_checknumber(L, 1)), static_cast<f32>(luaL_checknumber(L, 2))));
  return 1;
}

// A stand-in for the part perk component's stage (its owner is not built yet): a kind-4 stage whose
// progress the blast reports move.
struct Stage {
  WeaponPerkStage stage;
  std::vector<f32> deltas;
};
Stage g_stage;

class ShotRoad : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kRoadDefs);
    // The item subtypes the game data's items and the hero's restriction name.
    Put("gamedata/item_subtypes.xml", "<ItemSubtypes><Item name='Rockets'/><Item name='Cannons'/></ItemSubtypes>");
    // The definitions write fixed pellet patterns as Vec2 values.
    if (!ScriptSystem::GetState()) ScriptSystem::Create();
    lua_register(ScriptSystem::GetState(), "Vec2", &LuaVec2);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
    RelationshipTable* rel = RelationshipTable::Get();
    ASSERT_NE(rel, nullptr);
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_own = MakeCar(Vec3(0, 0.3f, 0), false, false);
    m_enemy = MakeCar(Vec3(0, 0.3f, -30), false, false);
    ASSERT_TRUE(m_own && m_enemy);
    ASSERT_TRUE(m_own->SetRelationshipGroup(1));
    ASSERT_TRUE(m_enemy->SetRelationshipGroup(2));
    for (Car* c : {m_own, m_enemy}) c->m_setupFlags |= kEntityDamageable;
    // The enemy's cabin as the body a shot meets: a 1 m box 2 m up, right ahead of the guns.
    m_target = m_enemy->PartAt(0);
    ASSERT_NE(m_target, nullptr);
    m_target->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(m_target);
    h->resists.maxHealth = h->resists.health = 400.0f;
    Box(m_target, Vec3(0, 2, -30), 1.0f);
    g_stage = Stage{};
    g_stage.stage.kind = 4;
    g_stage.stage.threshold = 0.0f;
    g_stage.stage.step = 1;
    g_stage.stage.decrement = 0.5f;
  }
  void TearDown() override {
    for (RigidObject* o : m_bodies) o->Destroy();
    m_bodies.clear();
    GetWeaponServices().perkComponentStage = nullptr;
    GetWeaponServices().perkStageAddProgress = nullptr;
    CarFixture::TearDown();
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
  Weapon* Gun(const char* def, Car* car) {
    Weapon* w = AsWeapon(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(w, nullptr) << def;
    if (!w) return nullptr;
    EXPECT_TRUE(car->AddPart(w));
    w->SetRelationshipGroup(car->RelationshipGroup());
    return w;
  }
  // Frames of the game logic (each a frame of its own for the think pass) until the shots are gone,
  // at most two seconds.
  static void Fly() {
    for (u32 i = 0; i < 120 && ProjectileCount() > 0; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, false);
    }
  }
  static u32 ProjectileCount() {
    u32 n = 0;
    GameLogic::MainWorld()->Container().ForEachLive([&n](EngineEntity* e) {
      if (AsProjectile(e) && !e->IsRemoved()) ++n;
    });
    return n;
  }
  static Projectile* FirstProjectile() {
    Projectile* found = nullptr;
    GameLogic::MainWorld()->Container().ForEachLive([&found](EngineEntity* e) {
      if (!found && AsProjectile(e) && !e->IsRemoved()) found = AsProjectile(e);
    });
    return found;
  }
  static f32 Health(EngineEntity* e) { return HealthComponentType::Get(e)->resists.health; }
  static void StageHooks() {
    GetWeaponServices().perkComponentStage = [](Weapon&) { return &g_stage.stage; };
    GetWeaponServices().perkStageAddProgress = [](Weapon&, f32 delta, i32) { g_stage.deltas.push_back(delta); };
  }

  Car* m_own = nullptr;
  Car* m_enemy = nullptr;
  EngineEntity* m_target = nullptr;
  std::vector<RigidObject*> m_bodies;
};

// A dyed weapon whose block applies its dye fires shots of its colour; one that does not keeps its
// shots plain.
TEST_F(ShotRoad, AShotWearsItsWeaponsDyeOnlyWhenTheWeaponAppliesIt) {
  const EntityDef* dye = EntityDefTable::Get()->Find(NameTable::Intern(StringView("RoadDye")));
  ASSERT_NE(dye, nullptr);
  for (const char* name : {"DyeGun", "RoadGun"}) {
    Weapon* gun = Gun(name, m_own);
    ASSERT_NE(gun, nullptr);
    DyeingComponentType::GetOrAdd(gun)->SetDye(dye);
    ASSERT_TRUE(gun->Fire(0, 0, 1)) << name;
    Projectile* p = FirstProjectile();
    ASSERT_NE(p, nullptr);
    const DyeingComponent* worn = GetDyeingComponent(p);
    if (std::string(name) == "DyeGun") {
      ASSERT_NE(worn, nullptr);
      EXPECT_EQ(worn->definition, dye->index);
      EXPECT_EQ(std::string(worn->dye.c_str()), "ember");
    } else {
      EXPECT_TRUE(!worn || worn->definition == DyeingComponent::kNoDefinition);
    }
    Fly();
    ASSERT_EQ(ProjectileCount(), 0u);
  }
}

// A mine leaves from where the car's body is now, not from the car entity's lagging placement; a
// shell leaves from the muzzle as the entity places it.
TEST_F(ShotRoad, AMineLeavesFromTheCarBodysCurrentPose) {
  InitPhysics(m_own);
  RigidObject* body = m_own->GetRigidObject() ? m_own->GetRigidObject()->mainBody : nullptr;
  ASSERT_TRUE(body && body->body);
  btTransform moved = body->body->getWorldTransform();
  moved.setOrigin(moved.getOrigin() + btVector3(4, 0, 0));
  body->body->setWorldTransform(moved);
  Vec3 from[2];
  const char* guns[2] = {"RoadGun", "MineLayer"};
  for (u32 i = 0; i < 2; ++i) {
    Weapon* gun = Gun(guns[i], m_own);
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(gun->Fire(0, 0, 1)) << guns[i];
    Projectile* p = FirstProjectile();
    ASSERT_NE(p, nullptr) << guns[i];
    from[i] = p->GetTransform().position;
    p->Remove();
  }
  EXPECT_NEAR(from[1].x - from[0].x, 4.0f, 1e-3f);
  EXPECT_NEAR(from[1].y - from[0].y, 0.0f, 1e-3f);
  EXPECT_NEAR(from[1].z - from[0].z, 0.0f, 1e-3f);
}

TEST_F(ShotRoad, AShotHitsTheEnemyCarAndTheWeaponHearsIt) {
  Weapon* gun = Gun("RoadGun", m_own);
  ASSERT_NE(gun, nullptr);
  PerkDef perk;
  perk.mechanics = M::ACCURATE_HIT_IMPULSE;  // an enemy hit adds a stack, a miss clears them
  perk.max_stack = 10;
  gun->SetPerk(&perk);
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  const WeaponShotRecord& shot = gun->LastShot();
  ASSERT_EQ(shot.count, 1u) << "one pellet launched";
  Projectile* p = FirstProjectile();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(shot.projectiles[0].networkId, static_cast<i32>(p->NetworkId()));
  EXPECT_EQ(p->weaponHandle, gun->Handle());
  EXPECT_EQ(p->GetOwnerHandle(), m_own->Handle()) << "the car owns its shot";
  // The fire is a registered shot, and the pellet carries its id to the damage it deals.
  const u32 shotId = static_cast<u32>(p->shotTag);
  EXPECT_EQ(shotId, WeaponShotTracker::LastShotId());
  ASSERT_NE(WeaponShotTracker::Find(shotId), nullptr);
  EXPECT_FALSE(WeaponShotTracker::Find(shotId)->hit);
  EXPECT_FLOAT_EQ(p->params.damage, 30.0f) << "the launcher block from the weapon's keys";
  EXPECT_EQ(p->RelationshipGroup(), 1);
  EXPECT_TRUE(p->placed);
  EXPECT_EQ(p->harpoonAnchor, gun->Handle()) << "the launcher is the shot's anchor";
  EffectEntity* trail = EffectEntity::FromHandle(p->trailEffect);
  ASSERT_NE(trail, nullptr) << "the definition's flight effect";
  EXPECT_EQ(trail->Parent(), p);
  EXPECT_FALSE(p->specialHit);
  p->CreateTrailEffect(1, 1, 0, -1.0f);
  EXPECT_EQ(EntityIdTable::Get(trail->Handle()) != nullptr && !trail->IsRemoved(), false) << "the old trail goes";
  EXPECT_NE(EffectEntity::FromHandle(p->trailEffect), nullptr);
  EXPECT_TRUE(p->specialHit) << "a perk variant marks the shot";

  Fly();
  EXPECT_EQ(ProjectileCount(), 0u);
  // The enemy car's own hit shape, in front of the cabin's body, met the shot first.
  EXPECT_FLOAT_EQ(Health(m_enemy), 370.0f) << "the car took the shot's damage";
  EXPECT_FLOAT_EQ(Health(m_target), 400.0f);
  ASSERT_NE(WeaponShotTracker::Find(shotId), nullptr);
  EXPECT_TRUE(WeaponShotTracker::Find(shotId)->hit) << "the damage found its shot";
  EXPECT_EQ(gun->PerkStacks(), 1) << "the weapon heard an enemy hit";
  EXPECT_GT(m_own->m_damage.lastHitTime, 100.0) << "its car booked the hit";

  // Turned away from the car, the next shot flies to its range and ends without a hit.
  gun->SetTransform(At(Vec3(0, 2, 0)));
  Transform away = gun->GetTransform();
  away.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 3.14159265f);
  gun->SetTransform(away);
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  Fly();
  EXPECT_FLOAT_EQ(Health(m_enemy), 370.0f);
  EXPECT_EQ(gun->PerkStacks(), 0) << "the miss reached the weapon";
  gun->SetPerk(nullptr);
}

TEST_F(ShotRoad, AShieldInFrontTakesTheShot) {
  Weapon* gun = Gun("RoadGun", m_own);
  ASSERT_NE(gun, nullptr);
  ProjectileShield* dome = AsProjectileShield(Make("RoadDome", At(Vec3(0, 2, -15)), nullptr));
  ASSERT_NE(dome, nullptr);
  dome->SetRelationshipGroup(2);
  Box(dome, Vec3(0, 2, -15), 1.0f);
  ASSERT_TRUE(dome->IsInvulnerable());
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  Fly();
  EXPECT_FLOAT_EQ(Health(m_target), 400.0f) << "nothing passed the shield";
  EXPECT_EQ(dome->buffGrants, 1u) << "the shield showed the hit (its damage buff inside the window)";
}

TEST_F(ShotRoad, AnExpiringShellsBlastReachesTheWeaponAndItsMissToo) {
  // 100 m/s for 0.15 s: the shell bursts 15 m out, short of the part 19 m off but within its 6 m blast.
  for (RigidObject* o : m_bodies) o->Destroy();
  m_bodies.clear();
  Box(m_target, Vec3(0, 2, -19), 1.0f);
  Weapon* gun = Gun("BlastGun", m_own);
  ASSERT_NE(gun, nullptr);
  StageHooks();
  PerkDef perk;
  perk.mechanics = M::ACCURATE_HIT_IMPULSE;
  perk.max_stack = 10;
  gun->SetPerk(&perk);
  gun->HandleProjectileHit(m_enemy, nullptr, 10.0f, 0, -1, 0.0f, 1);
  ASSERT_EQ(gun->PerkStacks(), 1);
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  Fly();
  EXPECT_LT(Health(m_target), 400.0f) << "the blast hurt the part";
  // The blast's hostile hit adds the stage's step; the miss that follows takes its decrement.
  EXPECT_EQ(g_stage.deltas, (std::vector<f32>{1.0f, -0.5f}));
  EXPECT_EQ(gun->PerkStacks(), 0) << "the shot ended without a direct hit";
  gun->SetPerk(nullptr);
}

TEST_F(ShotRoad, BarrelBlastStopBallisticsAndArtilleryLaunch) {
  const WeaponServices& s = GetWeaponServices();
  ASSERT_TRUE(s.detonateAtWeapon && s.stopProjectile && s.projectileBallistics && s.artilleryLaunch &&
              s.launchProjectiles && s.spawnMergedProjectile);
  // The blast gun's own shell set off at its barrel, next to the enemy part.
  for (RigidObject* o : m_bodies) o->Destroy();
  m_bodies.clear();
  Box(m_target, Vec3(0, 2, -3), 1.0f);
  Weapon* gun = Gun("BlastGun", m_own);
  ASSERT_NE(gun, nullptr);
  s.detonateAtWeapon(*gun, 1.0f, 1.0f);
  const f32 once = 400.0f - Health(m_target);
  EXPECT_GT(once, 0.0f);
  s.detonateAtWeapon(*gun, 2.0f, 1.0f);
  EXPECT_NEAR(400.0f - Health(m_target) - once, 2.0f * once, 0.01f * once) << "the damage multiplier scales it";

  // A stopped shot ends at once and tells the weapon nothing more.
  PerkDef perk;
  perk.mechanics = M::ACCURATE_HIT_IMPULSE;
  perk.max_stack = 10;
  gun->SetPerk(&perk);
  // (The perk clears its stacks as a burst begins, so the hit comes after the shot.)
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  gun->HandleProjectileHit(m_enemy, nullptr, 10.0f, 0, -1, 0.0f, 1);
  Projectile* p = FirstProjectile();
  ASSERT_NE(p, nullptr);
  s.stopProjectile(*p);
  EXPECT_TRUE(p->IsRemoved());
  EXPECT_EQ(gun->PerkStacks(), 1) << "no miss for a stopped shot";
  gun->SetPerk(nullptr);

  Weapon* lob = Gun("LobGun", m_own);
  ASSERT_NE(lob, nullptr);
  f32 speed = 0.0f, g = 0.0f;
  ASSERT_TRUE(s.projectileBallistics(*lob, &speed, &g));
  EXPECT_FLOAT_EQ(speed, 150.0f);
  EXPECT_FLOAT_EQ(g, GameLogic::LevelPhysics()->Gravity().y() * 2.0f);
  Vec3 at, v, gravity;
  f32 pitch = 99.0f;
  ASSERT_TRUE(s.artilleryLaunch(*lob, &at, &v, &pitch, &gravity));
  EXPECT_NEAR(v.Length(), 150.0f, 1e-3f);
  EXPECT_NEAR(v.z, -150.0f, 1e-3f) << "along the barrel";
  EXPECT_NEAR(pitch, 0.0f, 1e-3f);
  EXPECT_FLOAT_EQ(gravity.y, g);

  // The sight's prediction: a level shot from 2 m up drops a little over 29 m and meets the part's face.
  ASSERT_NE(s.predictTrajectory, nullptr);
  Vec3 impact, normal;
  f32 flight = 0.0f, apex = 0.0f;
  ASSERT_TRUE(s.predictTrajectory(*lob, at, v, gravity, &impact, &normal, &flight, &apex));
  EXPECT_NEAR(impact.z, -2.0f, 0.01f) << "the part's box moved to 3 m off above";
  EXPECT_NEAR(flight, (at.z - impact.z) / 150.0f, 1e-4f);
  EXPECT_NEAR(normal.z, 1.0f, 1e-3f);
  EXPECT_NEAR(apex, at.y, 1e-3f) << "a level shot's highest point is its start";

  // A mortar with a direct-fire limit that is not raised would fire its last description: the sight
  // predicts that one.
  Weapon* mortar = Gun("TwoShellMortar", m_own);
  ASSERT_NE(mortar, nullptr);
  ASSERT_TRUE(s.artilleryLaunch(*mortar, &at, &v, &pitch, &gravity));
  EXPECT_NEAR(v.Length(), 60.0f, 1e-3f) << "direct fire now: the last description";
  EXPECT_NEAR(WeaponProjectileBlock(*mortar, 0)->projectile_speed, 150.0f, 1e-3f);

  Weapon* bare = Gun("NoShellGun", m_own);
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(s.projectileBallistics(*bare, &speed, &g)) << "no projectile, no model";
  ASSERT_TRUE(bare->Fire(0, 0, 1));
  EXPECT_EQ(bare->LastShot().count, 0u) << "nothing to launch";
}

// The launcher block a weapon definition gives with nothing on the car: its defaults and limits.
TEST_F(ShotRoad, LauncherBlockFromTheDefinitionAlone) {
  const auto block = [](const char* def, u32 index) {
    return WeaponProjectileBlock(*EntityDefTable::Get()->Find(NameTable::Intern(def)), index);
  };
  const ProjectileParams* bare = block("BlockBare", 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_FLOAT_EQ(bare->projectile_speed, 100.0f);
  EXPECT_FLOAT_EQ(bare->projectile_min_speed, 5.0f);
  EXPECT_FLOAT_EQ(bare->projectile_max_speed, 1000.0f);
  EXPECT_FLOAT_EQ(bare->projectile_ttl, 5.0f);
  EXPECT_FLOAT_EQ(bare->damage, 0.0f);
  EXPECT_EQ(bare->damage_type_direct, 2u);
  EXPECT_EQ(bare->damage_type_blast, 4u);
  EXPECT_FLOAT_EQ(bare->optimal_range, 1000.0f);
  EXPECT_FLOAT_EQ(bare->max_range, 1000.0f);
  EXPECT_FLOAT_EQ(bare->deploy_optimal_range, 0.0f);
  EXPECT_FLOAT_EQ(bare->deploy_max_range, 0.0f);
  EXPECT_FLOAT_EQ(bare->projectile_rot_radius, 100.0f);
  EXPECT_FLOAT_EQ(bare->gravity_multiplyer, 1.0f);
  EXPECT_FLOAT_EQ(bare->transmission_coef, 1.0f);
  EXPECT_FLOAT_EQ(bare->saw_entity_ttl, 3.0f);
  EXPECT_NEAR(bare->aim_correction_max_angular_dev, 0.9961947f, 1e-6f) << "cos 5 degrees";
  EXPECT_EQ(bare->burst_first_blast_calcination_inc_min_burst_size, 1);
  EXPECT_EQ(bare->blast_count, 1u);
  EXPECT_EQ(bare->projectile_def, nullptr);
  EXPECT_EQ(block("BlockBare", 0), bare) << "computed once per definition";

  const ProjectileParams* c = block("BlockClamps", 0);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->projectile_speed, 5.0f);
  EXPECT_FLOAT_EQ(c->projectile_ttl, 20.0f);
  EXPECT_FLOAT_EQ(c->max_range, 600.0f);
  EXPECT_FLOAT_EQ(c->optimal_range, 600.0f);
  EXPECT_FLOAT_EQ(c->damage, 50.0f) << "at least the minimum";
  EXPECT_EQ(c->damage_type_direct, 2u) << "an unknown text keeps the default";
  EXPECT_EQ(c->deploy_blast_damage_type, 0u) << "the deploy type takes what the text parses to";
  EXPECT_TRUE(c->projectile_apply_launch_speed) << "a slow projectile keeps the car's motion";

  const ProjectileParams* f = block("BlockFast", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->projectile_speed, 1000.0f);
  EXPECT_FLOAT_EQ(f->projectile_min_speed, 50.0f);
  EXPECT_FLOAT_EQ(f->projectile_ttl, 0.1f);
  EXPECT_FLOAT_EQ(f->max_range, 5000.0f);
  EXPECT_FALSE(f->projectile_apply_launch_speed) << "refused for a fast projectile";

  const ProjectileParams* main = block("BlockSpecial", 0);
  const ProjectileParams* special = block("BlockSpecial", 1);
  ASSERT_TRUE(main && special);
  EXPECT_FLOAT_EQ(main->damage, 10.0f);
  EXPECT_FLOAT_EQ(special->damage, 70.0f) << "the special_params element's own keys";
  EXPECT_FLOAT_EQ(special->projectile_speed, 20.0f);
  EXPECT_FLOAT_EQ(special->projectile_min_speed, 20.0f) << "held to the speed";
  EXPECT_EQ(block("BlockSpecial", 2), nullptr) << "past the descriptions";

  // A mortar's main shell flies undamped, whatever its definition says; other guns keep their damping.
  EXPECT_FLOAT_EQ(block("DampedGun", 0)->projectile_damping, 0.3f);
  EXPECT_FLOAT_EQ(block("DampedMortar", 0)->projectile_damping, 0.0f);
  EXPECT_FLOAT_EQ(block("DampedMortar", 1)->projectile_damping, 0.2f) << "only the current (main) projectile";
}

// On a car a weapon's blocks take its item's perks and the cabin's: the item definition's perk, the
// qualifier's damage, the cabin perk's blast radius but not its damage, and a second copy of the same
// item lowers the impulse; the definition's block and a bare copy of the gun keep theirs.
TEST_F(ShotRoad, OnACarTheWeaponsBlocksTakeItsItemAndItsCabin) {
  const auto item = [](EngineEntity* e, const char* name, const char* perk) {
    DamageItems::ItemRef ref;
    ref.name = NameTable::Intern(name);
    ref.qualifier = NameTable::Intern(perk);
    SetEntityKepItem(e, ref);
  };
  Weapon* gun = Gun("PerkGun", m_own);
  Weapon* bare = Gun("PerkGun", m_enemy);
  ASSERT_TRUE(gun && bare);
  item(gun, "PerkGunItem", "RoadSharp");
  item(m_own->PartAt(0), "road_cabin", "RoadWide");
  m_own->RefreshParts(false);
  m_enemy->RefreshParts(false);

  const ProjectileParams* main = WeaponProjectileBlock(*gun, 0);
  const ProjectileParams* special = WeaponProjectileBlock(*gun, 1);
  ASSERT_TRUE(main && special);
  EXPECT_FLOAT_EQ(main->damage, 45.0f) << "the weapon perk, not the cabin perk's damage";
  EXPECT_FLOAT_EQ(main->blast_radius, 8.0f) << "the cabin perk's blast radius";
  EXPECT_FLOAT_EQ(special->damage, 15.0f) << "every description of the weapon";
  EXPECT_FLOAT_EQ(main->max_range, 2000.0f) << "the item definition's own perk";
  EXPECT_FLOAT_EQ(main->hit_impulse, 12.0f) << "one copy: its own share cancels";
  EXPECT_EQ(WeaponProjectileBlock(*gun, 2), nullptr) << "past the descriptions";
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*bare, 0)->damage, 30.0f);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*gun->Def(), 0)->damage, 30.0f) << "the definition's block stays";

  ASSERT_TRUE(gun->Fire(0, 0, 1));
  Projectile* p = FirstProjectile();
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->params.damage, 45.0f) << "the shot carries the car's block";
  Fly();

  Weapon* twin = Gun("PerkGun", m_own);
  ASSERT_NE(twin, nullptr);
  item(twin, "PerkGunItem", "");
  m_own->RefreshParts(false);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*gun, 0)->hit_impulse, 10.0f) << "12 / (1 + 0.2): the other copy counts";
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*twin, 0)->hit_impulse, 10.0f);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*twin, 0)->damage, 30.0f) << "the twin's item has no qualifier perk";

  // A new read on the car without the perks gives the plain values again, in the blocks of the old
  // read: a respawned car's weapons take no new ones.
  const ProjectileParams* old[] = {WeaponProjectileBlock(*gun, 0), WeaponProjectileBlock(*gun, 1),
                                   WeaponProjectileBlock(*twin, 0), WeaponProjectileBlock(*twin, 1)};
  item(gun, "PerkGunItem", "");
  item(m_own->PartAt(0), "road_cabin", "");
  m_own->RefreshParts(false);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*gun, 0)->damage, 30.0f);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*gun, 0)->blast_radius, 4.0f);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*gun, 0)->max_range, 2000.0f);
  EXPECT_NE(std::find(std::begin(old), std::end(old), WeaponProjectileBlock(*gun, 0)), std::end(old));
  EXPECT_NE(std::find(std::begin(old), std::end(old), WeaponProjectileBlock(*gun, 1)), std::end(old));
}

// A wreck's weapons fire nothing: their blocks serve the next car's weapons, and a lookup for them
// gives the definition's block.
TEST_F(ShotRoad, AWrecksWeaponBlocksServeTheNextCarsWeapons) {
  Weapon* gun = Gun("PerkGun", m_own);
  ASSERT_NE(gun, nullptr);
  m_own->RefreshParts(false);
  const ProjectileParams* held[] = {WeaponProjectileBlock(*gun, 0), WeaponProjectileBlock(*gun, 1)};
  ASSERT_NE(held[0], WeaponProjectileBlock(*gun->Def(), 0));
  m_own->m_stateFlags |= ENTITY_DEAD;
  Weapon* next = Gun("PerkGun", m_enemy);
  ASSERT_NE(next, nullptr);
  m_enemy->RefreshParts(false);
  EXPECT_EQ(WeaponProjectileBlock(*gun, 0), WeaponProjectileBlock(*gun->Def(), 0));
  for (u32 i = 0; i < 2; ++i) {
    const ProjectileParams* b = WeaponProjectileBlock(*next, i);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(std::find(std::begin(held), std::end(held), b), std::end(held)) << "description " << i;
    EXPECT_FLOAT_EQ(b->damage, WeaponProjectileBlock(*next->Def(), i)->damage) << "clean: the plain values";
  }
  m_own->m_stateFlags &= ~ENTITY_DEAD;
}

void Equip(EngineEntity* e, const char* name) {
  DamageItems::ItemRef ref;
  ref.name = NameTable::Intern(name);
  SetEntityKepItem(e, ref);
}

// Takes every shot out of the world (the next frame's sweep ends them).
void EndShots() {
  std::vector<Projectile*> shots;
  GameLogic::MainWorld()->Container().ForEachLive([&shots](EngineEntity* e) {
    if (Projectile* p = AsProjectile(e); p && !e->IsRemoved()) shots.push_back(p);
  });
  for (Projectile* p : shots) p->Remove();
}

// A ball-lightning gun whose item halves its damage up (the ball description's 50 is 75 on the car)
// leaves its car with its shot in flight: broken off and lying apart, or on a car that died. While the
// shot flies its lookup gives the car's block (what a merge of the ball reads), not the definition's;
// once the shot is gone the next read on any car takes the block back as a spare.
TEST_F(ShotRoad, AWeaponOffItsCarKeepsItsBlocksWhileItsShotsFly) {
  Car* wrecked = MakeCar(Vec3(8, 0.3f, 0), false, false);
  ASSERT_NE(wrecked, nullptr);
  ASSERT_TRUE(wrecked->SetRelationshipGroup(1));
  struct Case {
    const char* how;
    Car* car;
    Weapon* gun = nullptr;
    const ProjectileParams* block = nullptr;
  } cases[] = {{"broken off", m_own}, {"on a wreck", wrecked}};
  for (Case& c : cases) {
    c.gun = Gun("BallGun", c.car);
    ASSERT_NE(c.gun, nullptr);
    DamageItems::ItemRef ref;
    ref.name = NameTable::Intern("PerkGunItem");
    ref.qualifier = NameTable::Intern("RoadSharp");
    SetEntityKepItem(c.gun, ref);
    c.car->RefreshParts(false);
    c.block = WeaponProjectileBlock(*c.gun, 1);
    ASSERT_NE(c.block, nullptr);
    ASSERT_FLOAT_EQ(c.block->damage, 75.0f) << c.how;
    ASSERT_TRUE(c.gun->Fire(0, 0, 1)) << c.how;
  }
  m_own->DetachChild(cases[0].gun);
  ASSERT_EQ(cases[0].gun->FindParentCar(), nullptr);
  wrecked->m_stateFlags |= ENTITY_DEAD;
  Weapon* next = Gun("PerkGun", m_enemy);
  ASSERT_NE(next, nullptr);
  m_enemy->RefreshParts(false);
  for (const Case& c : cases) {
    EXPECT_EQ(WeaponProjectileBlock(*c.gun, 1), c.block) << c.how << ": its ball still flies";
    EXPECT_FLOAT_EQ(WeaponProjectileBlock(*c.gun, 1)->damage, 75.0f) << c.how;
  }
  EndShots();
  ++g_FrameTimer.frameCounter;
  Frames(1, false);
  m_enemy->RefreshParts(false);
  for (const Case& c : cases)
    EXPECT_EQ(WeaponProjectileBlock(*c.gun, 1), WeaponProjectileBlock(*c.gun->Def(), 1)) << c.how << ": spare now";
  wrecked->m_stateFlags &= ~ENTITY_DEAD;
}

// The room is made at the first car: every further spawn of a design no larger, by as many players as
// a battle holds, and a respawn beside a wreck whose shot still flies, takes spares and no new block.
TEST_F(ShotRoad, SpawnsAndRespawnsTakeTheirBlocksFromTheRoom) {
  Weapon* gun = Gun("BallGun", m_own);
  ASSERT_NE(gun, nullptr);
  m_own->RefreshParts(false);
  const u32 room = HeldWeaponProjectileBlocks();
  EXPECT_EQ(room, 2u * WeaponShotTracker::kPlayerSlots) << "two descriptions for every player";
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  m_own->m_stateFlags |= ENTITY_DEAD;
  std::vector<Weapon*> guns;
  for (u32 i = 0; i < 6; ++i) {
    Car* car = MakeCar(Vec3(8.0f * static_cast<f32>(i + 1), 0.3f, 10), false, false);
    ASSERT_NE(car, nullptr);
    guns.push_back(Gun(i % 2 ? "BallGun" : "PerkGun", car));
    ASSERT_NE(guns.back(), nullptr);
    car->RefreshParts(false);
    EXPECT_EQ(HeldWeaponProjectileBlocks(), room) << "car " << i;
  }
  EXPECT_NE(WeaponProjectileBlock(*gun, 1), WeaponProjectileBlock(*gun->Def(), 1)) << "the wreck's ball still flies";
  for (Weapon* w : guns)
    EXPECT_FLOAT_EQ(WeaponProjectileBlock(*w, 0)->damage, WeaponProjectileBlock(*w->Def(), 0)->damage)
        << "a spare comes back clean";
  m_own->m_stateFlags &= ~ENTITY_DEAD;
}

// Every item of a car counts, however many parts come before it: a second copy of the gun after
// sixty-odd other items still takes its share of the hit impulse (12 / (1 + 0.2)).
TEST_F(ShotRoad, ACarsLastItemsCountInItsWeaponsBlocks) {
  Weapon* gun = Gun("PerkGun", m_own);
  ASSERT_NE(gun, nullptr);
  Equip(gun, "PerkGunItem");
  for (u32 i = 0; i < 70; ++i) {
    EngineEntity* filler = Make("RocketItem", At(Vec3(0, 1, 0)), nullptr);
    ASSERT_NE(filler, nullptr);
    ASSERT_TRUE(m_own->AddPart(filler));
    Equip(filler, "RocketItem");
  }
  Weapon* twin = Gun("PerkGun", m_own);
  ASSERT_NE(twin, nullptr);
  Equip(twin, "PerkGunItem");
  m_own->RefreshParts(false);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*gun, 0)->hit_impulse, 10.0f);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*twin, 0)->hit_impulse, 10.0f);
}

// The definitions' item tags decide the cabin's tagged multipliers and which copies share the
// same-weapon damage: a gun without the cabin's tag keeps its damage, a lone tagged gun takes the
// cabin's +1, and a second tagged copy takes -0.1 more (100 * (1 + 1 - 0.1)).
TEST_F(ShotRoad, TheItemTagsPickTheCabinsBonusAndTheSameWeaponShare) {
  Weapon* gun = Gun("TagGun", m_own);
  Weapon* plain = Gun("RoadGun", m_own);
  ASSERT_TRUE(gun && plain);
  Equip(gun, "TagGunItem");
  Equip(m_own->PartAt(0), "TagCabinItem");
  m_own->RefreshParts(false);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*gun, 0)->damage, 200.0f) << "the cabin improves the tagged gun";
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*plain, 0)->damage, 30.0f) << "not a gun without its tag";

  Weapon* twin = Gun("TagGun", m_own);
  ASSERT_NE(twin, nullptr);
  Equip(twin, "TagGunItem");
  m_own->RefreshParts(false);
  EXPECT_NEAR(WeaponProjectileBlock(*gun, 0)->damage, 190.0f, 1e-3f) << "the other copy's share";
  EXPECT_NEAR(WeaponProjectileBlock(*twin, 0)->damage, 190.0f, 1e-3f);

  // A cabin whose definition has no item type is no item of the loaded table: it gives nothing.
  Equip(m_own->PartAt(0), "UntypedCabin");
  m_own->RefreshParts(false);
  EXPECT_NEAR(WeaponProjectileBlock(*gun, 0)->damage, 100.0f / 1.1f, 1e-3f) << "only the copies' share is left";
}

// The hero's speed key is restricted to the "Cannons" subtype of the game data's item table and
// prohibited for one item: only the cannon that is not prohibited flies twice as fast.
TEST_F(ShotRoad, TheCarHerosSpeedFollowsTheItemsSubtypeAndProhibition) {
  settingstest::FakeGameDefinitions defs;
  defs.subtypes = {"None", "Rockets", "Cannons"};
  defs.AddItem("TagGunItem").subtype = 2;
  defs.AddItem("BannedItem").subtype = 2;
  defs.AddItem("RocketItem").subtype = 1;
  // The hero table reads its restrictions against the game data's subtypes, so it loads after them.
  CarHeroDef::LoadDefs(ScriptSystem::Get()->Globals());
  m_own->m_hero.def = CarHeroDef::Find(NameTable::Intern("Gunner"));
  ASSERT_NE(m_own->m_hero.def, nullptr);
  const struct {
    const char* item;
    f32 speed;
  } cases[] = {{"TagGunItem", 200.0f}, {"RocketItem", 100.0f}, {"BannedItem", 100.0f}};
  std::vector<Weapon*> guns;
  for (const auto& c : cases) {
    guns.push_back(Gun("TagGun", m_own));
    ASSERT_NE(guns.back(), nullptr);
    Equip(guns.back(), c.item);
  }
  m_own->RefreshParts(false);
  for (size_t i = 0; i < guns.size(); ++i)
    EXPECT_FLOAT_EQ(WeaponProjectileBlock(*guns[i], 0)->projectile_speed, cases[i].speed) << cases[i].item;
  m_own->m_hero.def = nullptr;
  m_own->RefreshParts(false);
  EXPECT_FLOAT_EQ(WeaponProjectileBlock(*guns[0], 0)->projectile_speed, 100.0f) << "no hero, no bonus";
}

// A car spawned from a design that names the hero fires the hero's faster shells, but only from the
// weapon whose item is of the subtype the hero's restriction names in the loaded item table; a car
// without a hero fires the plain shells.
TEST_F(ShotRoad, ACarOfAHerosDesignFiresTheHerosShots) {
  ASSERT_TRUE(GameDefinitions::IsLoaded()) << "the game data's item table, installed at load";
  CarDesignLayout layout;
  layout.chassisName = NameTable::Intern("TestCar");
  layout.carHero = NameTable::Intern("Gunner");
  CarDesignPartEntry cabin;
  cabin.defName = NameTable::Intern("TestCabin");
  layout.parts.PushBack(cabin);
  Car* hero = SpawnCarDesign(GameLogic::MainWorld()->Container(), false, layout, At(Vec3(10, 0.3f, 0)), "hero",
                             false, -1, kCarSpawnNoWeld);
  ASSERT_NE(hero, nullptr);
  ASSERT_NE(hero->m_hero.def, nullptr) << "the design's hero from the loaded table";
  EXPECT_NE(hero->m_hero.def->RestrictionMask("projectile_speed_mul"), 0u) << "its restriction kept";
  ASSERT_TRUE(hero->SetRelationshipGroup(1));
  const struct {
    Car* car;
    const char* item;
    f32 speed;
    const char* why;
  } cases[] = {{hero, "TagGunItem", 200.0f, "the hero's car, a cannon"},
               {hero, "RocketItem", 100.0f, "the hero's car, a rocket: another subtype"},
               {m_own, "TagGunItem", 100.0f, "no hero"}};
  for (const auto& c : cases) {
    Weapon* gun = Gun("TagGun", c.car);
    ASSERT_NE(gun, nullptr);
    Equip(gun, c.item);
    c.car->RefreshParts(false);
    ASSERT_TRUE(gun->Fire(0, 0, 1)) << c.why;
    Projectile* shot = nullptr;
    GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity* e) {
      if (Projectile* p = AsProjectile(e); p && !p->IsRemoved() && p->weaponHandle == gun->Handle()) shot = p;
    });
    ASSERT_NE(shot, nullptr) << c.why;
    EXPECT_FLOAT_EQ(shot->params.projectile_speed, c.speed) << c.why;
  }
}

// A merged ball is spawned from the ball's own block, by the definition its payload names.
TEST_F(ShotRoad, AMergedBallSpawnsTheProjectileItsPayloadNames) {
  Weapon* gun = Gun("RoadGun", m_own);
  ASSERT_NE(gun, nullptr);
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  Projectile* ball = FirstProjectile();
  ASSERT_NE(ball, nullptr);
  BallLightningPayload payload;
  Transform at = At(Vec3(5, 2, -5));
  const WeaponServices& s = GetWeaponServices();
  EXPECT_EQ(s.spawnMergedProjectile(*ball, payload, m_own->Handle(), 0, at, kNoNetworkId), nullptr)
      << "no definition, nothing spawned";
  payload.projectileDef = NameTable::Intern("RoadShell");
  Projectile* merged = AsProjectile(s.spawnMergedProjectile(*ball, payload, m_own->Handle(), 0, at, kNoNetworkId));
  ASSERT_NE(merged, nullptr);
  EXPECT_NE(merged, ball);
  EXPECT_EQ(merged->weaponHandle, gun->Handle()) << "its hits still report to the weapon";
  EXPECT_EQ(merged->GetOwnerHandle(), m_own->Handle());
  EXPECT_FLOAT_EQ(merged->params.damage, ball->params.damage);
  EXPECT_NEAR(merged->GetTransform().position.x, 5.0f, 1e-4f);
}

// Pellets without a fixed pattern scatter in the weapon's spread cone about the barrel.
TEST_F(ShotRoad, PelletsScatterInTheSpreadCone) {
  Weapon* gun = Gun("ScatterGun", m_own);
  ASSERT_NE(gun, nullptr);
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  ASSERT_GT(gun->GetSpread(), 0.0f) << "the shot's spread, held within its limits";
  const WeaponShotRecord& shot = gun->LastShot();
  ASSERT_EQ(shot.count, 4u);
  u32 distinct = 0;
  for (u32 i = 0; i < shot.count; ++i) {
    const Vec3 f = shot.projectiles[i].rotation.Rotate(Vec3(0, 0, -1, 0));
    EXPECT_GE(-f.z, std::cos(gun->GetSpread() * 3.14159265f / 180.0f)) << i;
    if (i > 0 && Distance(f, shot.projectiles[0].rotation.Rotate(Vec3(0, 0, -1, 0))) > 1e-5f) ++distinct;
  }
  EXPECT_GT(distinct, 0u) << "the pellets do not all fly one line";
}

// A spiral shell's deviations scale with the shot's random factor, drawn afresh for each shot and
// the same for every pellet of it; the pellets start evenly around the circle.
TEST_F(ShotRoad, SpiralPelletsTakeTheShotsRandomFactor) {
  Weapon* gun = Gun("SpiralGun", m_own);
  ASSERT_NE(gun, nullptr);
  f32 previous = 2.0f;
  for (u32 round = 0; round < 2; ++round) {
    ASSERT_TRUE(gun->Fire(0, 0, 1)) << round;
    const f32 s = gun->ShotRandomFactor();
    EXPECT_GE(s, -1.0f);
    EXPECT_LT(s, 1.0f);
    EXPECT_NE(s, 0.0f) << "a factor was drawn";
    EXPECT_NE(s, previous) << "each shot draws its own";
    previous = s;
    std::vector<const SpiralPath*> paths;
    GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity* e) {
      if (e->IsA(ProjectileSpiral::s_class) && !e->IsRemoved() && static_cast<ProjectileSpiral*>(e)->Path().launchTime != 0.0)
        paths.push_back(&static_cast<ProjectileSpiral*>(e)->Path());
    });
    ASSERT_EQ(paths.size(), 2u) << round;
    f32 phases = 0.0f;
    for (const SpiralPath* p : paths) {
      EXPECT_FLOAT_EQ(p->radiusDeviation, 2.0f * s);
      EXPECT_FLOAT_EQ(p->twistDeviation, 1.0f * s);
      EXPECT_FLOAT_EQ(p->radius, 3.0f);
      phases += p->startPhase;
    }
    EXPECT_NEAR(phases, 3.14159265f, 1e-5f) << "phases 0 and pi for the two pellets";
    GameLogic::MainWorld()->Container().ForEachLive([](EngineEntity* e) {
      if (AsProjectile(e) && !e->IsRemoved()) e->Remove();
    });
    Frames(1, false);
    g_FrameTimer.gameTime += 1.0;
  }
}

// With a replicated shell definition in a networked world the server's shot carries its shell's
// id; a client copy takes the id it is given, as a replica, and refuses one already in use.
TEST_F(ShotRoad, AClientCopiesTheServersShotUnderItsIds) {
  EntityDef* shell = const_cast<EntityDef*>(EntityDefTable::Get()->Find(NameTable::Intern("RoadShell")));
  ASSERT_NE(shell, nullptr);
  shell->networkKind = 1;
  int network = 0;
  GameLogic::MainWorld()->SetNetworkSystem(&network);
  Weapon* server = Gun("RoadGun", m_own);
  Weapon* client = Gun("RoadGun", m_own);
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  ASSERT_TRUE(server->Fire(0, 0, 1));
  WeaponShotRecord shot = server->LastShot();
  ASSERT_EQ(shot.count, 1u);
  ASSERT_GE(shot.projectiles[0].networkId, 0) << "the notification carries the server's id";
  EXPECT_EQ(EntityList::GetByNetworkId(static_cast<u32>(shot.projectiles[0].networkId)), FirstProjectile());
  const u32 before = ProjectileCount();
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  // Both copies share this process's id list, so the server's id is taken: the copy is refused.
  GetWeaponServices().launchProjectiles(*client, shot.count, shot);
  EXPECT_EQ(ProjectileCount(), before) << "an id in use is refused";
  // A pellet the server could not launch (-1) is skipped; a free id is taken as given.
  shot.count = 2;
  shot.projectiles[1] = shot.projectiles[0];
  shot.projectiles[0].networkId = -1;
  shot.projectiles[1].networkId = 60000;
  GetWeaponServices().launchProjectiles(*client, shot.count, shot);
  EngineFlags::SetBattleClient(wasClient);
  Projectile* copy = AsProjectile(EntityList::GetByNetworkId(60000));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsReplica());
  EXPECT_EQ(ProjectileCount(), before + 1);
  EXPECT_NEAR(Distance(copy->GetTransform().position, shot.projectiles[1].position), 0.0f, 1e-4f);
  copy->Remove();
  GameLogic::MainWorld()->SetNetworkSystem(nullptr);
  shell->networkKind = 0;
}

}  // namespace
// The alternation rules as the definition's switches give them: each row a rule, the descriptions,
// the burst length, the remaining charge fraction and the descriptions shot after shot.
TEST(ShotAlternation, EachRuleWalksTheDescriptions) {
  struct Row {
    const char* what;
    ProjectileAlternation rule;
    u32 count;
    i32 burst;
    bool tension;
    f32 t;
    u32 requested;
    std::vector<u32> expected;
  };
  const auto rule = [](auto set) {
    ProjectileAlternation a;
    set(a);
    return a;
  };
  const Row rows[] = {
      {"per series: a burst keeps its description", rule([](auto& a) { a.perSeries = true; }), 2, 3, false, 0.0f, 0,
       {0, 0, 0, 1, 1, 1, 0, 0, 0}},
      {"per beginning series: every burst starts over", rule([](auto& a) { a.perBeginningSeries = true; }), 3, 4,
       false, 0.0f, 0, {0, 1, 2, 0, 0, 1, 2, 0}},
      {"per shot", rule([](auto& a) { a.perShot = true; }), 3, 1, false, 0.0f, 0, {0, 1, 2, 0, 1}},
      {"iterate per beginning series", rule([](auto& a) { a.iteratePerBeginningSeries = true; }), 3, 3, false, 0.0f,
       0, {0, 1, 1, 0, 1, 1}},
      {"by tension, no limit, full charge", rule([](auto& a) { a.byTension = true; }), 3, 1, true, 0.0f, 0, {2, 2}},
      {"by tension, no limit, half charge", rule([](auto& a) { a.byTension = true; }), 3, 1, true, 0.5f, 0, {1}},
      {"by tension, no limit, no charge", rule([](auto& a) { a.byTension = true; }), 3, 1, true, 1.0f, 0, {0}},
      {"by tension, limit 0.4 reached", rule([](auto& a) { a.byTension = true, a.switchingLimit = 0.4f; }), 3, 1,
       true, 0.5f, 0, {1}},
      {"by tension, limit 0.4 not reached", rule([](auto& a) { a.byTension = true, a.switchingLimit = 0.4f; }), 3, 1,
       true, 0.7f, 0, {0}},
      {"inverted at full tension: down from the last", rule([](auto& a) { a.invertByFullTension = true; }), 3, 4, true,
       0.0f, 0, {2, 1, 0, 0}},
      {"inverted with charge left: up from the first", rule([](auto& a) { a.invertByFullTension = true; }), 3, 4, true,
       0.5f, 0, {0, 1, 2, 0}},
      {"tension rules without tension: the caller's", rule([](auto& a) { a.byTension = a.invertByFullTension = true; }),
       3, 1, false, 0.0f, 1, {1, 1}},
      {"no rule: the caller's, held within the list", ProjectileAlternation{}, 2, 1, false, 0.0f, 5, {1, 1}},
  };
  for (const Row& row : rows) {
    u32 current = 0;
    std::vector<u32> got;
    for (u32 i = 0; i < row.expected.size(); ++i) {
      const i32 shot = static_cast<i32>(i) % row.burst;
      got.push_back(ChooseAlternatingDescription(row.rule, row.count, current, shot == 0, shot == row.burst - 1,
                                                 row.tension, row.t, row.requested));
      EXPECT_LT(current, row.count) << row.what;
    }
    EXPECT_EQ(got, row.expected) << row.what;
  }
}

// A weapon of three descriptions alternating per shot launches each description's own block.
TEST_F(ShotRoad, AlternatingShotsLaunchEachDescription) {
  Weapon* gun = Gun("MixGun", m_own);
  ASSERT_NE(gun, nullptr);
  ASSERT_EQ(gun->ProjectileDescriptionCount(), 3u);
  const f32 damage[] = {10.0f, 20.0f, 40.0f, 10.0f};
  for (u32 i = 0; i < 4; ++i) {
    ASSERT_TRUE(gun->Fire(0, 0, 1)) << i;
    EXPECT_EQ(gun->LastShot().projectileIndex, i % 3) << i;
    Projectile* p = AsProjectile(Game::ResolveEntityReference(gun->LastProjectile()));
    ASSERT_NE(p, nullptr) << i;
    EXPECT_FLOAT_EQ(p->params.damage, damage[i]) << i;
  }
}

// Every pellet takes the weapon's shot terms: the perk's damage, the burst's damage bonus, the perk's
// flags; the perk's counters move after each launch, so a perk spent by the first pellet leaves the
// others plain. The shot's record lives for the burst at its period plus the projectile's life.
TEST_F(ShotRoad, PelletsTakeThePerkAndShotDamageTerms) {
  Weapon* gun = Gun("BurstGun", m_own);
  ASSERT_NE(gun, nullptr);
  const auto damages = [] {
    std::vector<f32> d;
    GameLogic::MainWorld()->Container().ForEachLive([&d](EngineEntity* e) {
      if (Projectile* p = AsProjectile(e); p && !e->IsRemoved()) d.push_back(p->params.damage);
    });
    std::sort(d.begin(), d.end());
    return d;
  };
  const auto clear = [] {
    GameLogic::MainWorld()->Container().ForEachLive([](EngineEntity* e) {
      if (AsProjectile(e) && !e->IsRemoved()) e->Remove();
    });
    Frames(1, false);
  };
  struct Row {
    const char* what;
    M mechanics;
    i32 stacks;
    i32 shotIndex, burst;
    std::vector<f32> expected;
    u32 flags;
    i32 stacksAfter;
  };
  const Row rows[] = {
      {"no perk, first of a burst", M::NONE, 0, 0, 3, {30, 30, 30, 30}, 0, 0},
      {"no perk, third of a burst: 1 + 0.1 x 2", M::NONE, 0, 2, 3, {36, 36, 36, 36}, 0, 0},
      {"electro at 2 stacks: 2 x 0.5 + 1", M::ELECTRO, 2, 0, 3, {60, 60, 60, 60}, 0, 2},
      {"electro's last shot clears its stacks", M::ELECTRO, 2, 2, 3, {72, 72, 72, 72}, 0, 0},
      {"piping hot spends a stack a pellet", M::PIPING_HOT, 2, 0, 1, {30, 30, 45, 45}, 0, 0},
      {"sacrificial: only the first pellet", M::SACRIFICIAL_SHOOTING, 3, 0, 1, {30, 30, 30, 45}, 0, 0},
      {"merciful marks the damage", M::MERCIFUL, 0, 0, 1, {30, 30, 30, 30}, 0x10000000u, 0},
  };
  for (const Row& row : rows) {
    PerkDef perk;
    perk.mechanics = row.mechanics;
    perk.max_stack = 5;
    perk.perk_damage_mul = 0.5f;
    gun->SetPerk(row.mechanics == M::NONE ? nullptr : &perk);
    gun->perk.stack = row.stacks;
    ASSERT_TRUE(gun->Fire(0, row.shotIndex, row.burst)) << row.what;
    EXPECT_EQ(damages(), row.expected) << row.what;
    Projectile* p = AsProjectile(Game::ResolveEntityReference(gun->LastProjectile()));
    ASSERT_NE(p, nullptr) << row.what;
    EXPECT_EQ(p->params.damage_flags & 0x10000000u, row.flags) << row.what;
    EXPECT_EQ(gun->PerkStacks(), row.stacksAfter) << row.what;
    const WeaponShotTracker::Entry* entry = WeaponShotTracker::Find(static_cast<u32>(p->shotTag));
    ASSERT_NE(entry, nullptr) << row.what;
    EXPECT_NEAR(entry->expiry - g_FrameTimer.gameTime, row.burst * gun->ShotPeriod() + 5.0, 1e-3) << row.what;
    clear();
    gun->SetPerk(nullptr);
  }
}

// A shot's heat: ACCURATE_HEAT takes a stack and lowers that shot's heat by its parameter; without
// stacks the shot heats fully.
TEST_F(ShotRoad, AccurateHeatLowersAShotsHeat) {
  Weapon* gun = Gun("BurstGun", m_own);
  ASSERT_NE(gun, nullptr);
  PerkDef perk;
  perk.mechanics = M::ACCURATE_HEAT;
  perk.perk_param = 0.75f;
  gun->SetPerk(&perk);
  gun->perk.stack = 1;
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  const f32 eased = gun->GetHeat();
  EXPECT_EQ(gun->PerkStacks(), 0);
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  const f32 full = gun->GetHeat() - eased;
  EXPECT_GT(full, 0.0f);
  EXPECT_NEAR(eased, 0.25f * full, 1e-4f);
  gun->SetPerk(nullptr);
}

// Recoil: the car's mass times "recoil_impulse" back along the barrel, its vertical part scaled; the shot
// pushes the car and carries the impulse to the clients. On the ground the fly breaker never cuts
// it; in the air, at a sure chance, it cuts it to within the breaker's range.
TEST_F(ShotRoad, RecoilPushesTheCarAlongTheBarrel) {
  Car* car = MakeCar(Vec3(40, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  Weapon* gun = Gun("RecoilGun", car);
  ASSERT_NE(gun, nullptr);
  RigidObjectComponent* rigid = car->GetRigidObject();
  ASSERT_TRUE(rigid && rigid->mainBody) << "the car's body takes the push";
  const f32 mass = car->GetMass();
  ASSERT_GT(mass, 0.0f);
  Vec3 impulse;
  bool breaker = true;
  // A barrel raised 30 degrees: the vertical part at half.
  Transform raised = gun->GetTransform();
  raised.rotation = Quat::FromAxisAngle(Vec3(1, 0, 0), 0.52359878f);
  gun->SetTransform(raised);
  ASSERT_TRUE(gun->ComputeRecoilImpulse(0, &impulse, &breaker, false));
  EXPECT_FALSE(breaker);
  const Vec3 shot = gun->GetFireBoneTransform(0).rotation.Rotate(Vec3(0, 0, -1));
  ASSERT_GT(shot.y, 0.4f) << "the barrel points up";
  EXPECT_NEAR(impulse.z, -2.0f * mass * shot.z, 1e-3f * mass) << "against the shot";
  EXPECT_NEAR(impulse.y, 0.5f * -2.0f * mass * shot.y, 1e-3f * mass);
  // Whatever the draws, a car on the ground keeps its full recoil.
  Weapon_Recoil_FlyBreaker_Chance_Start.SetFloat(1.0f);
  Weapon_Recoil_FlyBreaker_Chance_End.SetFloat(1.0f);
  car->m_airborne = false;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(gun->ComputeRecoilImpulse(0, &impulse, &breaker, false));
    EXPECT_FALSE(breaker);
  }
  car->m_airborne = true;
  car->m_contacts.flightStart = g_FrameTimer.gameTime - 5.0;
  const f32 full = 2.0f * mass;
  ASSERT_TRUE(gun->ComputeRecoilImpulse(0, &impulse, &breaker, false));
  EXPECT_TRUE(breaker);
  EXPECT_LT(Vec3(impulse.x, impulse.y / 0.5f, impulse.z).Length(), 0.4f * full + 1e-3f);
  car->m_airborne = false;
  Weapon_Recoil_FlyBreaker_Chance_Start.SetFloat(0.05f);
  Weapon_Recoil_FlyBreaker_Chance_End.SetFloat(0.4f);
  // The shot itself: the car moves along the impulse and the record carries it.
  rigid->mainBody->body->activate(true);
  const Vec3 before = car->GetLinearVelocity();
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  const Vec3 pushed = gun->LastShot().recoil;
  EXPECT_GT(pushed.Length(), 0.0f);
  const Vec3 dv = car->GetLinearVelocity() - before;
  EXPECT_GT(Dot(dv, pushed), 0.0f) << "the car moved with the push";
  // No "recoil_impulse": nothing to push.
  Weapon* plain = Gun("RoadGun", car);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->ComputeRecoilImpulse(0, &impulse, &breaker, false));
}

// A ball-lightning shot: of its two projectiles the first is the ball, anchored to the second and
// aimed at the weapon's aim point; it carries the ball description (its projectile and values, the
// shot's terms) for a merge, and two such payloads merge into the ball projectile at their means. The
// shot's record lives as long as the ball. An index past the descriptions is refused at spawn.
TEST_F(ShotRoad, ABallLightningShotAnchorsItsBallAndCarriesItsDescription) {
  Weapon* gun = Gun("BallGun", m_own);
  ASSERT_NE(gun, nullptr);
  ASSERT_EQ(gun->BallLightningIndex(), 1);
  PerkDef perk;
  perk.mechanics = M::ELECTRO;
  perk.perk_damage_mul = 1.0f;
  perk.max_stack = 5;
  gun->SetPerk(&perk);
  gun->perk.stack = 1;  // the shot's terms double the damage
  ASSERT_TRUE(gun->Fire(0, 0, 1));
  ASSERT_EQ(gun->LastShot().count, 2u);
  std::vector<Projectile*> shots;
  GameLogic::MainWorld()->Container().ForEachLive([&shots](EngineEntity* e) {
    if (Projectile* p = AsProjectile(e); p && !e->IsRemoved()) shots.push_back(p);
  });
  ASSERT_EQ(shots.size(), 2u);
  BallLightningComponent* ball = nullptr;
  Projectile* anchor = nullptr;
  for (Projectile* p : shots) {
    if (BallLightningComponent* c = BallLightningComponentType::Get(p)) ball = c;
    else anchor = p;
  }
  ASSERT_NE(ball, nullptr) << "the first projectile is the ball";
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(Game::ResolveEntityReference(ball->anchor), anchor);
  EXPECT_NEAR(ball->direction.Length(), 1.0f, 1e-4f);
  EXPECT_EQ(ball->payload.projectileDef, NameTable::Intern("BallCore"));
  EXPECT_FLOAT_EQ(ball->payload.description[0], 50.0f) << "the ball description's damage";
  EXPECT_FLOAT_EQ(ball->payload.shot[2], 2.0f) << "the shot's damage term";
  const WeaponShotTracker::Entry* entry = WeaponShotTracker::Find(static_cast<u32>(anchor->shotTag));
  ASSERT_NE(entry, nullptr);
  EXPECT_NEAR(entry->expiry - g_FrameTimer.gameTime, gun->ShotPeriod() + 2.0 + 3.0, 1e-3);
  // A merge of this payload with one of half its damage: the ball projectile at the mean.
  BallLightningPayload other = ball->payload;
  other.description[0] = 30.0f;
  const BallLightningPayload mean = BallLightningPayload::Mean(ball->payload, other);
  Projectile* merged = AsProjectile(GetWeaponServices().spawnMergedProjectile(
      *static_cast<Projectile*>(ball->entity), mean, m_own->Handle(), 0, At(Vec3(3, 2, -3)), kNoNetworkId));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->Def()->nameId, NameTable::Intern("BallCore"));
  EXPECT_FLOAT_EQ(merged->params.damage, 80.0f) << "(50 + 30) / 2 under the doubled damage";
  gun->SetPerk(nullptr);

  Weapon* bad = Gun("BadBallGun", m_own);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->BallLightningIndex(), -1) << "an index past the descriptions is refused";
}

// The fixed pattern's pellets leave at the weapon's pattern scale: STEPWISE_PRECISION's stacks widen
// it by the percent rule, N_IN_A_ROW's parameter narrows it while its time runs; the HUD shows the
// pattern at that scale unless the definition names its own spread.
TEST_F(ShotRoad, FixedPatternPelletsTakeThePatternScale) {
  Weapon* gun = Gun("PatternGun", m_own);
  ASSERT_NE(gun, nullptr);
  const auto pelletAngle = [gun] {
    const WeaponShotRecord& shot = gun->LastShot();
    EXPECT_EQ(shot.count, 2u);
    const Vec3 barrel = gun->GetFireBoneTransform(0).rotation.Rotate(Vec3(0, 0, -1));
    const Vec3 f = shot.projectiles[0].rotation.Rotate(Vec3(0, 0, -1));
    return std::acos(std::clamp(Dot(f, barrel), -1.0f, 1.0f)) * 57.29578f;
  };
  struct Row {
    const char* what;
    M mechanics;
    i32 stacks;
    f32 param;
    f64 perkUntil;
    f32 scale;
  };
  const Row rows[] = {
      {"no perk: the pattern as written", M::NONE, 0, 0.0f, 0.0, 1.0f},
      {"stepwise precision, 2 stacks of 0.5: twice as wide", M::STEPWISE_PRECISION, 2, 0.5f, 0.0, 2.0f},
      {"stepwise precision, negative: narrower", M::STEPWISE_PRECISION, 1, -1.0f, 0.0, 0.5f},
      {"n in a row while its time runs", M::N_IN_A_ROW, 0, 0.5f, 1e9, 0.5f},
      {"n in a row after its time", M::N_IN_A_ROW, 0, 0.5f, 0.0, 1.0f},
  };
  for (const Row& row : rows) {
    PerkDef perk;
    perk.mechanics = row.mechanics;
    perk.perk_param = row.param;
    gun->SetPerk(row.mechanics == M::NONE ? nullptr : &perk);
    gun->perk.stack = row.stacks;
    if (row.perkUntil > 0.0) gun->m_perkTimer = row.perkUntil;
    EXPECT_FLOAT_EQ(gun->GetPelletSpreadScale(), row.scale) << row.what;
    ASSERT_TRUE(gun->Fire(0, 0, 1)) << row.what;
    EXPECT_NEAR(pelletAngle(), 10.0f * row.scale, 0.05f) << row.what;
    EXPECT_NEAR(gun->GetUiSpread(), gun->PelletSpread().widestAngle * row.scale * 114.59155f, 1e-3f) << row.what;
    gun->SetPerk(nullptr);
  }
  Weapon* named = Gun("PatternUiGun", m_own);
  ASSERT_NE(named, nullptr);
  EXPECT_FLOAT_EQ(named->GetUiSpread(), 7.0f);
}

// The time a spent shot's explosive chain takes: the sticky bomb's timer, each further pellet's mine in
// the chain (as far as the chain goes), and a quarter second.
TEST_F(ShotRoad, TheChainDetonationTimeFollowsTheBombAndItsMines) {
  struct Case {
    const char* gun;
    f32 seconds;
  };
  const Case cases[] = {{"StickyGun", 3.25f}, {"MineGun2", 0.75f}, {"MineGun5", 1.45f}, {"RoadGun", 0.25f}};
  for (const Case& c : cases) {
    Weapon* gun = Gun(c.gun, m_own);
    ASSERT_NE(gun, nullptr);
    EXPECT_NEAR(gun->GetChainDetonationTime(), c.seconds, 1e-5f) << c.gun;
  }
}

}  // namespace Game_Weapons_ShotRoad_test
