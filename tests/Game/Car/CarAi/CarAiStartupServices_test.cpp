// What the game's start-up tells the bots about real weapons, real modules and the mode's domination
// points, and a bot that, told so, attacks and fires its real gun at an enemy in range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/CarAiSetup.h"
#include "Game/Car/HeatState.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Cinematics/CarMovementManager.h"
#include "Game/Modules/BoosterSkill.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Modules/Turret.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/ConquerPoint.h"
#include "Game/Gameplay/Objectives/RivalryPoint.h"
#include "Game/Gameplay/Objectives/ControlPoint.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/RadarVision.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Weapons/WeaponAimGrid.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Weapons/HarpoonGun.h"
#include "Game/Weapons/SmartMachineGun.h"
#include "Game/Skills/Rope.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/Weapon.h"
#include "Game/WorldEntities/Nav3dManager.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "../CarTestSupport.h"
#include "../../WorldEntities/NavMeshLevels.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Car_CarAi_CarAiStartupServices_test {
namespace {
using car_test::CarFixture;

const char* const kDefs = R"(
Def.BotShell = { class = "Projectile" }
Def.BotGun = { class = "Weapon", fire_rate = 600, ammo = 500, projectile = "BotShell", damage = 30,
               projectile_speed = 300, ai_optimal_dist = 80, ai_min_dist = 5, sniper_weapon = true,
               ai_aiming_delay_min = 0.2, ai_aiming_delay_max = 0.1, ai_aiming_delay_first_attack_max = 1,
               ai_aiming_instant = true }
Def.FlatGun = { class = "Weapon", ammo = 500, projectile = "BotShell", projectile_speed = 500, gravity_multiplyer = 0,
                blast_damage = 40, sniper_weapon = false, optimal_range = 400, ai_heat_based_bursts = true,
                ai_min_heat_based_burst = 0.4, ai_max_rapid_burst_time = 9 }
Def.DudGun = { class = "Weapon", ammo = 500, ai_min_rapid_burst_time = 0.5, ai_min_rapid_burst_time_first_attack = 0,
               ai_min_time_between_rapid_bursts = 2, ai_max_time_between_rapid_bursts = 1 }
Def.Caster = { class = "SpellSkill", spell = "Guard", ai_activation_hint = "enemy_close", ai_optimal_dist = 40,
               ai_activation_delay = 1.5, ai_required_number_of_targets = 2 }
Def.Pusher = { class = "BoosterSkill" }
Def.BotHoldSaw = { class = "ChainSaw", saw_damage = 10, activate_hold = true, ai_primary_weapon = true }
Def.BotPlainSaw = { class = "ChainSaw", saw_damage = 10 }
Def.GuardTurret = { class = "Turret", ai_optimal_dist = 40, enemy_priority = { "projectile", "turret" } }
Def.BotMortar = { class = "ArtilleryWeapon", ammo = 10, projectile = "BotShell", projectile_speed = 80 }
Def.TurretDeployer = { class = "DeployerSkill", deploy_def = "GuardTurret", physics = { mass = 10 } }
Def.BotSmart = { class = "SmartMachineGun", fire_rate = 600, ammo = 100, charging_time = 1, charging_need_hold = true,
                 max_range = 200 }
Def.BotPoint = { class = "DominationPoint", capture_radius = 12 }
Def.BotBase = { class = "ControlPoint", capture_radius = 9 }
Def.BotFlag = { class = "ConquerPoint", capture_radius = 7 }
Def.BotRival = { class = "RivalryPoint", capture_radius = 11 }
Def.BotLink = { class = "NavigationHelper" }
Def.BotHarpoon = { class = "HarpoonGun", ammo = 10, fire_rate = 600, shooting_cooldown = 1, ai_optimal_dist = 80,
                  fixed_barrel = true }
Def.BotRope = { class = "Rope" }
Def.FixedGun = { class = "Weapon", ammo = 500, projectile = "BotShell", damage = 30, projectile_speed = 300,
                 ai_optimal_dist = 70, fixed_barrel = true }
Def.SideGun = { class = "Weapon", ammo = 500, projectile = "BotShell", damage = 30, projectile_speed = 300,
                ai_optimal_dist = 70 }
Def.FallingShell = { class = "ProjectileBallistic" }
Def.LobMortar = { class = "ArtilleryWeapon", ammo = 10, projectile = "FallingShell", projectile_speed = 30 }
Def.BotClip = { class = "Weapon", ammo = 60, clip_capacity = 30, one_ammo_is_clip = false, ammo_refill_time = 3 }
Def.Repairer = { class = "SpellSkill", spell = "Mend" }
Def.StealthCar = { class = "Car", has_stealth = true, ai_activation_hint = "enemy_visible",
                   ai_required_number_of_targets = 2, ai_optimal_dist = 30, physics = { mass = 1500 } }
Def.DeployCar = { class = "Car", deploy_def = "GuardTurret", deployment_mode = "manual", ai_optimal_dist = 25,
                  physics = { mass = 1500 } }
)";
const char* const kSpells =
    "<SpellList>"
    "<Spell name=\"Guard\" aura=\"PROTECTION\" duration=\"30\"/>"
    "<Spell name=\"Cooler\" aura=\"SHOOTING_COOLDOWN_MOD\" duration=\"5\"/>"
    "<Spell name=\"Mend\" influence=\"HEAL\" influence_param=\"50\"/>"
    "</SpellList>";

class CarAiStartupServices : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    Put("gamedata/spell/spell.xml", kSpells);
    StartYard();
  }
  CarPart* Part(const char* def, Car* car, const Vec3& at = Vec3(0, 1.5f, 0)) {
    CarPart* p = AsCarPart(Make(def, At(at), nullptr));
    EXPECT_NE(p, nullptr) << def;
    if (p && car) {
      EXPECT_TRUE(car->AddPart(p)) << def;
    }
    return p;
  }
  // A bot at the origin and an enemy car 60 m ahead of it.
  void Duel(Car*& bot, Car*& enemy) {
    bot = MakeCar(Vec3(0, 0.3f, 0));
    enemy = MakeCar(Vec3(0, 0.3f, -60));
    ASSERT_TRUE(bot && enemy);
    bot->m_relationshipGroup = 1;
    enemy->m_relationshipGroup = 2;
    ASSERT_TRUE(RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  }
  static void Run(u32 count) {
    for (u32 i = 0; i < count; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, true);
    }
  }
};
}  // namespace

// Each weapon read through the installed answers, against what its definition says; a plain part is
// no weapon and answers the controller's defaults.
TEST_F(CarAiStartupServices, WeaponQueriesOfRealWeapons) {
  const CarAiWeaponService& w = CarAiWeapons();
  for (auto hook : {(void*)w.isWeapon, (void*)w.isUsable, (void*)w.dealsDamage, (void*)w.shotDistance,
                    (void*)w.minShotDistance, (void*)w.forceSniper, (void*)w.noSniper, (void*)w.aiSettings,
                    (void*)w.ballistic})
    ASSERT_NE(hook, nullptr) << "installed at start-up";
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  const struct {
    const char* def;
    bool weapon, damage, force, no, ballistic;
    f32 shot, minimum, speed;
  } cases[] = {
      {"BotGun", true, true, true, false, true, 80.0f, 5.0f, 300.0f},
      // The optimal range stands in for a missing AI distance, held to 50..300 m.
      {"FlatGun", true, true, false, true, false, 300.0f, 0.0f, 500.0f},
      {"DudGun", true, false, false, false, false, 300.0f, 0.0f, 0.0f},
      {"Decor", false, false, false, false, false, 100.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    CarPart* p = Part(c.def, car);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w.isWeapon(*p), c.weapon);
    EXPECT_EQ(w.isUsable(*p), c.weapon);
    EXPECT_EQ(w.dealsDamage(*p), c.damage);
    EXPECT_FLOAT_EQ(w.shotDistance(*p), c.shot);
    EXPECT_FLOAT_EQ(w.minShotDistance(*p), c.minimum);
    EXPECT_EQ(w.forceSniper(*p), c.force);
    EXPECT_EQ(w.noSniper(*p), c.no);
    f32 speed = -1.0f, gravity = -1.0f;
    EXPECT_EQ(w.ballistic(*p, &speed, &gravity), c.ballistic);
    if (c.ballistic) {
      EXPECT_FLOAT_EQ(speed, c.speed);
      EXPECT_FLOAT_EQ(gravity, 1.0f);
    }
    WeaponAiSettings s;
    w.aiSettings(*p, s);
    if (c.weapon) {
      EXPECT_FLOAT_EQ(s.projectileSpeed, c.speed);
      EXPECT_EQ(s.ballistic, c.ballistic);
    }
  }
  // The AI keys, with the definition's defaults and the pairs held in order.
  WeaponAiSettings bot, flat, dud, plain;
  w.aiSettings(*Part("BotGun", nullptr), bot);
  EXPECT_TRUE(bot.instantAim);
  EXPECT_FLOAT_EQ(bot.aimDelay[0], 0.2f);
  EXPECT_FLOAT_EQ(bot.aimDelay[1], 0.2f) << "the max raised to the min";
  EXPECT_FLOAT_EQ(bot.firstAttackAimDelay[0], 1.0f);
  EXPECT_FLOAT_EQ(bot.firstAttackAimDelay[1], 1.0f);
  EXPECT_FLOAT_EQ(bot.fireRate, 600.0f);
  EXPECT_FALSE(bot.heatBasedBursts);
  w.aiSettings(*Part("FlatGun", nullptr), flat);
  EXPECT_TRUE(flat.heatBasedBursts);
  EXPECT_FLOAT_EQ(flat.minHeatBurst, 0.4f);
  EXPECT_FLOAT_EQ(flat.maxHeatBurst, 1.0f);
  EXPECT_FLOAT_EQ(flat.burstTime[1], 1.7f) << "timed bursts are not read with heat-based ones";
  EXPECT_FLOAT_EQ(flat.gravityFactor, 0.0f);
  w.aiSettings(*Part("DudGun", nullptr), dud);
  EXPECT_FLOAT_EQ(dud.burstTime[0], 0.5f);
  EXPECT_FLOAT_EQ(dud.firstAttackBurstTime[0], 0.5f) << "0 takes the plain burst's value";
  EXPECT_FLOAT_EQ(dud.firstAttackBurstTime[1], 1.7f);
  EXPECT_FLOAT_EQ(dud.timeBetweenBursts[0], 2.0f);
  EXPECT_FLOAT_EQ(dud.timeBetweenBursts[1], 2.0f);
  EXPECT_FLOAT_EQ(dud.aimDelay[0], 1.0f);
  EXPECT_FLOAT_EQ(dud.aimDelay[1], 2.0f);
  w.aiSettings(*Part("Decor", nullptr), plain);
  EXPECT_FLOAT_EQ(plain.aimDelay[0], WeaponAiSettings().aimDelay[0]) << "no weapon: untouched";

  // The scan of the car: the sniper key makes the longest-reaching damaging gun a sniper weapon.
  car->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  car->m_ai.RefreshStructure();
  const CarPart* main = AsCarPart(EntityIdTable::Get(car->m_ai.primaryWeapon));
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->Def() ? NameTable::GetText(main->Def()->nameId) : "", "FlatGun") << "300 m beats 80 m";
  EXPECT_TRUE(car->m_ai.driveFlags & kDriveHasWeapon);
  EXPECT_TRUE(car->m_ai.driveFlags & kDriveLongRange);
  EXPECT_FALSE(car->m_ai.weaponFlags & kWeaponSniper) << "its definition says it is no sniper weapon";
}

// Every saw of the car is listed for the bot's saw pass, and only one marked as the main weapon makes
// it a sawing rammer; the pass reads each saw's activation mode and state from the saw itself.
TEST_F(CarAiStartupServices, SawsAreListedAndDescribedFromRealSaws) {
  const CarAiSkillService& s = CarAiSkills();
  ASSERT_NE(s.saw, nullptr);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* plain = Part("BotPlainSaw", car, Vec3(0, 1.0f, -1.0f));
  ASSERT_NE(plain, nullptr);
  car->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  car->m_ai.RefreshStructure();
  EXPECT_EQ(car->m_ai.sawParts.Size(), 1u) << "an unflagged saw is listed too";
  EXPECT_FALSE(car->m_ai.weaponFlags & kWeaponSaw);
  CarPart* hold = Part("BotHoldSaw", car, Vec3(0, 1.0f, -1.5f));
  ASSERT_NE(hold, nullptr);
  car->m_ai.RefreshStructure();
  EXPECT_EQ(car->m_ai.sawParts.Size(), 2u);
  EXPECT_TRUE(car->m_ai.weaponFlags & kWeaponSaw) << "the main-weapon saw";
  CarAiSawInfo info;
  ASSERT_TRUE(s.saw(*hold, &info));
  EXPECT_EQ(info.activationMode, 2);
  EXPECT_FALSE(info.active);
  EXPECT_FALSE(info.coolingDown);
  ASSERT_TRUE(s.saw(*plain, &info));
  EXPECT_EQ(info.activationMode, 0) << "runs by itself: the bot leaves it alone";
  EXPECT_FALSE(s.saw(*car, &info)) << "no saw";
}

// A spell module and a booster described from their own queries; a part that is no module is not
// described; the car's enabled groups; the aura kind of a spell by its name.
TEST_F(CarAiStartupServices, SkillDescriptionsOfRealModules) {
  const CarAiSkillService& s = CarAiSkills();
  ASSERT_NE(s.describe, nullptr);
  ASSERT_NE(s.spellAuraType, nullptr);
  g_FrameTimer.gameTime = 50.0;
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* caster = Part("Caster", car);
  CarPart* pusher = Part("Pusher", car, Vec3(0, 1.0f, 1.0f));
  CarPart* decor = Part("Decor", car, Vec3(0, 1.0f, -1.0f));
  ASSERT_TRUE(caster && pusher && decor);
  CarAiSkillInfo info;
  ASSERT_TRUE(s.describe(*caster, &info));
  EXPECT_EQ(info.condition, AI_ACTIVATION_ENEMY_IN_RANGE);
  EXPECT_FLOAT_EQ(info.range, 40.0f);
  EXPECT_FLOAT_EQ(info.delay, 1.5f);
  EXPECT_EQ(info.count, 2);
  EXPECT_FALSE(info.working);
  EXPECT_FALSE(info.booster);
  EXPECT_FALSE(info.blocked);
  EXPECT_LE(info.readyTime, g_FrameTimer.gameTime) << "no cooldown yet";
  EXPECT_EQ(info.layerMask, caster->m_layerMask);
  AsCarSkill(caster)->StartCooldown();
  ASSERT_TRUE(s.describe(*caster, &info));
  EXPECT_GT(info.readyTime, g_FrameTimer.gameTime) << "ready at the end of its cooldown";
  CarAiSkillInfo boost;
  ASSERT_TRUE(s.describe(*pusher, &boost));
  EXPECT_TRUE(boost.booster);
  EXPECT_EQ(boost.condition, AI_ACTIVATION_NONE);
  AsBoosterSkill(pusher)->sinceLastPush = 3.25f;
  ASSERT_TRUE(s.describe(*pusher, &boost));
  EXPECT_FLOAT_EQ(boost.idleTime, 3.25f);
  CarAiSkillInfo none;
  EXPECT_FALSE(s.describe(*decor, &none));
  // The heat record tells a booster's cooling from any other part's; no race, no race counters.
  const HeatServices& heat = HeatServicesSlots();
  ASSERT_NE(heat.isBooster, nullptr);
  EXPECT_TRUE(heat.isBooster(*pusher));
  EXPECT_FALSE(heat.isBooster(*caster));
  u8 counter = 0;
  ASSERT_NE(heat.raceCounter, nullptr);
  EXPECT_FALSE(heat.raceCounter(0, &counter)) << "outside a race";
  // The bot lists both modules among its skills.
  car->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  car->m_ai.RefreshStructure();
  EXPECT_EQ(car->m_ai.skillParts.Size(), 2u);
  // The car's enabled fire groups.
  ASSERT_NE(s.enabledGroups, nullptr);
  EXPECT_EQ(s.enabledGroups(*car), 0xFF);
  car->m_netSetup.enabledGroups = 0x0F;
  EXPECT_EQ(s.enabledGroups(*car), 0x0F);

  i32 aura = -1;
  EXPECT_TRUE(s.spellAuraType(NameTable::Intern("Cooler"), &aura));
  EXPECT_EQ(aura, static_cast<i32>(SpellAuraType::SHOOTING_COOLDOWN_MOD));
  EXPECT_TRUE(s.spellAuraType(NameTable::Intern("Guard"), &aura));
  EXPECT_EQ(aura, static_cast<i32>(SpellAuraType::PROTECTION));
  EXPECT_FALSE(s.spellAuraType(NameTable::Intern("NoSuchSpell"), &aura));
  EXPECT_FALSE(s.spellAuraType(0, &aura));
}

// A deployer names what its units shoot first; a turret chooses its target with the shared selector
// (its memory filled from sight within its range), and the kinds a selector tells apart.
TEST_F(CarAiStartupServices, TurretTargetsAndDeployerPriorities) {
  ASSERT_NE(GetTurretServices().chooseTarget, nullptr) << "installed at start-up";
  ASSERT_NE(TargetKinds().kindOf, nullptr);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  Car* enemy = MakeCar(Vec3(0, 0.3f, -30));
  Car* far = MakeCar(Vec3(60, 0.3f, -100));  // off the line past the enemy
  ASSERT_TRUE(car && enemy && far);
  CarPart* deployer = Part("TurretDeployer", car);
  ASSERT_NE(deployer, nullptr);
  CarAiSkillInfo info;
  ASSERT_TRUE(CarAiSkills().describe(*deployer, &info));
  EXPECT_TRUE(info.hasPriorityTargets);
  EXPECT_EQ(info.priorities, 0xF8u);
  Turret* turret = AsTurret(Make("GuardTurret", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(turret, nullptr);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  car->m_relationshipGroup = turret->m_relationshipGroup = 1;
  enemy->m_relationshipGroup = far->m_relationshipGroup = 2;
  Run(3);
  const struct {
    EngineEntity* entity;
    EnemyPriorityMask kind;
  } kinds[] = {{car, kPriorityCar}, {turret, kPriorityTargetableTurret}, {deployer, 0u}};
  for (const auto& k : kinds) EXPECT_EQ(TargetKinds().kindOf(*k.entity), k.kind);
  if (EnemyMemoryType::StorageOf(turret)) EnemyMemoryType::GetOrAdd(turret);
  ASSERT_NE(EnemyMemory::Get(turret), nullptr);
  ASSERT_NE(GetTurretServices().scanMemory, nullptr) << "installed at start-up";
  // As the turret's think does: its memory is refreshed from sight within its range, then the
  // shared selector chooses over it.
  const auto choose = [turret](f32 range, EngineEntity* current, EngineEntity* priority) {
    GetTurretServices().scanMemory(*turret, 0.85f * range, 1.3f * range);
    return GetTurretServices().chooseTarget(*turret, turret->m_layerMask, range, current, priority);
  };
  // The turret's own thinks already chose with its weapon's range; start from an empty memory.
  EnemyMemory::Get(turret)->entries.Clear();
  EXPECT_EQ(choose(50.0f, nullptr, nullptr), enemy) << "seen within its range";
  EXPECT_EQ(EnemyMemory::Get(turret)->Find(far->Handle()), nullptr) << "beyond 0.85 of its range: not seen";
  EXPECT_EQ(choose(200.0f, enemy, far), far) << "the priority target first";
  EXPECT_EQ(choose(200.0f, enemy, car), enemy) << "a friend is no target";
  EXPECT_EQ(choose(10.0f, nullptr, nullptr), nullptr);
  EXPECT_EQ(choose(0.0f, nullptr, nullptr), nullptr) << "no range, nothing seen";
  turret->m_stateFlags |= kEntityStateNotTargetable;
  EXPECT_EQ(TargetKinds().kindOf(*turret), kPriorityTurret);
  // What the main weapon tells the selector and the sight test: its two ranges, artillery or not.
  const CarAiWeaponService& w = CarAiWeapons();
  ASSERT_TRUE(w.rangeValues && w.isArtillery && CarAiServices().accuracyCurve);
  CarPart* flat = Part("FlatGun", nullptr);
  CarPart* mortar = Part("BotMortar", nullptr);
  ASSERT_TRUE(flat && mortar);
  f32 first = 0.0f, second = 0.0f;
  ASSERT_TRUE(w.rangeValues(*flat, &first, &second));
  EXPECT_FLOAT_EQ(first, 400.0f);
  EXPECT_FLOAT_EQ(second, 1000.0f);
  EXPECT_FALSE(w.rangeValues(*deployer, &first, &second)) << "no weapon";
  EXPECT_FALSE(w.isArtillery(*flat));
  EXPECT_TRUE(w.isArtillery(*mortar));
  EXPECT_TRUE(car->m_ai.IsPrimaryNotArtillery()) << "no main weapon";
  ASSERT_TRUE(car->AddPart(mortar));
  car->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  car->m_ai.RefreshStructure();
  ASSERT_EQ(car->m_ai.primaryWeapon, mortar->Handle());
  EXPECT_FALSE(car->m_ai.IsPrimaryNotArtillery());
}

// A deployer makes the bot a deployer only while it can place something: empty, it is no longer
// counted, and the think's check asks for the weapon scan again.
TEST_F(CarAiStartupServices, ADeployerCountsOnlyWhileItHasSomethingToPlace) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  DeployerSkill* deployer = AsDeployerSkill(Part("TurretDeployer", car));
  ASSERT_NE(deployer, nullptr);
  deployer->logic.ammo.kind = kCarAmmoOwn;
  deployer->logic.ammo.count = 2;
  CarAi& ai = car->m_ai;
  ai.RefreshStructure();
  EXPECT_TRUE(ai.weaponFlags & kWeaponDeployer);
  EXPECT_EQ(ai.deployerSkill, deployer->Handle());
  EXPECT_TRUE(ai.weaponFlags & kWeaponArmed);
  EXPECT_FALSE(ai.WeaponRefreshNeeded());
  deployer->logic.ammo.count = 0;
  EXPECT_TRUE(ai.WeaponRefreshNeeded()) << "the deployer ran empty";
  ai.RefreshWeapons();
  EXPECT_FALSE(ai.weaponFlags & kWeaponDeployer);
  EXPECT_EQ(ai.deployerSkill, kNoEntityHandle);
  EXPECT_FALSE(ai.weaponFlags & kWeaponArmed);
}

// The level's capture points in their list order, domination points also as points: each class as
// its own zone kind, with its box centre, radius, layers and switch; the
// home point of a bot whose area centre is the second domination point.
TEST_F(CarAiStartupServices, CapturePointsAndZonesFromRealPoints) {
  const CarAiRulesService& r = CarAiServices();
  ASSERT_NE(r.dominationPointCount, nullptr);
  ASSERT_NE(r.zoneAt, nullptr);
  const u32 before = r.dominationPointCount();
  const u32 controlBefore = r.zoneCount(kZoneControl), conquerBefore = r.zoneCount(kZoneConquer);
  const u32 rivalryBefore = r.zoneCount(kZoneRivalry);
  DominationPoint* a = static_cast<DominationPoint*>(Make("BotPoint", At(Vec3(10, 0, 5)), nullptr));
  DominationPoint* b = static_cast<DominationPoint*>(Make("BotPoint", At(Vec3(-20, 2, 40)), nullptr));
  ASSERT_TRUE(a && b && a->IsA(DominationPoint::s_class) && b->IsA(DominationPoint::s_class));
  ControlPoint* base = ControlPoint::Cast(Make("BotBase", At(Vec3(60, 1, -30)), nullptr));
  ControlPoint* base2 = ControlPoint::Cast(Make("BotBase", At(Vec3(-60, 1, -30)), nullptr));
  EngineEntity* flagEntity = Make("BotFlag", At(Vec3(0, 3, 90)), nullptr);
  ASSERT_TRUE(base && base2 && flagEntity && flagEntity->IsA(ConquerPoint::s_class));
  ConquerPoint* flag = static_cast<ConquerPoint*>(flagEntity);
  RivalryPoint* rival = RivalryPoint::Cast(Make("BotRival", At(Vec3(30, 0, 70)), nullptr));
  ASSERT_NE(rival, nullptr);
  ASSERT_EQ(r.dominationPointCount(), before + 2);
  const Vec3 ca = r.dominationPointCentre(before), cb = r.dominationPointCentre(before + 1);
  EXPECT_EQ(ca, CapturePointRules::BoxCentre(*a));
  EXPECT_EQ(cb, CapturePointRules::BoxCentre(*b));
  EXPECT_EQ(r.dominationPointCentre(before + 2), Vec3()) << "past the list";
  ASSERT_NE(r.dominationPointTeams, nullptr);
  i32 owner = 7, capturing = 7;
  ASSERT_TRUE(r.dominationPointTeams(before, &owner, &capturing));
  EXPECT_EQ(owner, -1) << "a new point is held by no group";
  EXPECT_EQ(capturing, -1);
  EXPECT_FALSE(r.dominationPointTeams(before + 2, &owner, &capturing)) << "past the list";
  EXPECT_EQ(r.zoneCount(kZoneDomination), before + 2);
  EXPECT_EQ(r.zoneCount(kZoneControl), controlBefore + 2);
  EXPECT_EQ(r.zoneCount(kZoneConquer), conquerBefore + 1);
  EXPECT_EQ(r.zoneCount(kZoneRivalry), rivalryBefore + 1);
  b->SetDisabled(true);
  base2->SetDisabled(true);
  flag->ResetForRules(true);
  const struct {
    u32 kind, index;
    const BaseEntity* point;
    f32 radius;
    bool disabled;
  } cases[] = {{kZoneDomination, before, a, 12.0f, false},     {kZoneDomination, before + 1, b, 12.0f, true},
               {kZoneControl, controlBefore, base, 9.0f, false}, {kZoneControl, controlBefore + 1, base2, 9.0f, true},
               {kZoneConquer, conquerBefore, flag, 7.0f, true},   {kZoneRivalry, rivalryBefore, rival, 11.0f, false}};
  for (const auto& c : cases) {
    CarAiZone z;
    ASSERT_TRUE(r.zoneAt(c.kind, c.index, &z)) << c.kind << " " << c.index;
    EXPECT_EQ(z.entity, c.point->Handle()) << c.kind;
    EXPECT_EQ(z.position, CapturePointRules::BoxCentre(*c.point)) << c.kind;
    EXPECT_FLOAT_EQ(z.radius, c.radius) << c.kind;
    EXPECT_EQ(z.layerMask, c.point->m_layerMask) << c.kind;
    EXPECT_EQ(z.disabled, c.disabled) << c.kind << " " << c.index;
  }
  CarAiZone z;
  EXPECT_FALSE(r.zoneAt(kZoneDomination, before + 2, &z));
  EXPECT_FALSE(r.zoneAt(kZoneControl, controlBefore + 2, &z));
  EXPECT_FALSE(r.zoneAt(kZoneConquer, conquerBefore + 1, &z));
  EXPECT_FALSE(r.zoneAt(kZoneRivalry, rivalryBefore + 1, &z));
  EXPECT_FALSE(r.zoneAt(99, 0, &z)) << "no such kind";
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->m_ai.areaCentre = Vec4(cb, 0.0f);
  EXPECT_EQ(car->m_ai.FindHomeDominationPoint(), static_cast<i32>(before + 1));
}

// The areas the objective behaviours take from the level's points: an assault bot the first friendly
// control point past an enemy one (at least 50 m around it), a conquer bot the first conquer point,
// a pvp bot the conquer point and then its own base; without points, 150 m around the car.
TEST_F(CarAiStartupServices, ObjectiveBehavioursTakeTheirAreaFromRealPoints) {
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  ASSERT_TRUE(relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  Car* car = MakeCar(Vec3(5, 0.3f, 5));
  ASSERT_NE(car, nullptr);
  car->m_relationshipGroup = 1;
  const Vec3 here = car->GetTransform().position;
  const struct {
    u32 behaviour;
    Vec3 centre;
    f32 radius;
  } bare[] = {{BEHAVIOR_ASSAULT, here, 150.0f}, {BEHAVIOR_CONQUER, here, 150.0f}, {BEHAVIOR_PVP, here, 150.0f}};
  ASSERT_EQ(CarAiServices().zoneCount(kZoneControl) + CarAiServices().zoneCount(kZoneConquer), 0u) << "a fresh level";
  for (const auto& c : bare) {
    car->m_ai.SetBehavior(c.behaviour, nullptr);
    EXPECT_EQ(car->m_ai.areaCentre.Xyz(), c.centre) << c.behaviour;
    EXPECT_FLOAT_EQ(car->m_ai.areaRadius, c.radius) << c.behaviour;
  }
  ControlPoint* theirs = ControlPoint::Cast(Make("BotBase", At(Vec3(60, 1, -30)), nullptr));
  ControlPoint* ours = ControlPoint::Cast(Make("BotBase", At(Vec3(-60, 1, -30)), nullptr));
  EngineEntity* flag = Make("BotFlag", At(Vec3(0, 3, 90)), nullptr);
  ASSERT_TRUE(theirs && ours && flag);
  theirs->m_relationshipGroup = 2;
  ours->m_relationshipGroup = 1;
  const Vec3 base = CapturePointRules::BoxCentre(*ours), point = CapturePointRules::BoxCentre(*flag);
  const struct {
    u32 behaviour;
    Vec3 centre;
    f32 radius;
  } cases[] = {{BEHAVIOR_ASSAULT, base, 50.0f}, {BEHAVIOR_CONQUER, point, 7.0f}, {BEHAVIOR_PVP, base, 50.0f}};
  for (const auto& c : cases) {
    car->m_ai.SetBehavior(c.behaviour, nullptr);
    EXPECT_EQ(car->m_ai.areaCentre.Xyz(), c.centre) << c.behaviour;
    EXPECT_FLOAT_EQ(car->m_ai.areaRadius, c.radius) << c.behaviour;
  }
  // A friendly base on other layers is passed over; with none left the assault area stays at the car.
  ours->m_layerMask = 0;
  car->m_ai.SetBehavior(BEHAVIOR_ASSAULT, nullptr);
  EXPECT_EQ(car->m_ai.areaCentre.Xyz(), here);
  EXPECT_FLOAT_EQ(car->m_ai.areaRadius, 150.0f);
}

// A hunter with a real gun and nothing set by hand: through the start-up's answers it knows it is
// armed, attacks the enemy 60 m away (inside the gun's 80 m), aims at it and fires the gun's group,
// which pulls the gun's own trigger.
TEST_F(CarAiStartupServices, ABotWithARealGunFiresAtAnEnemyInRange) {
  Car* bot = MakeCar(Vec3(0, 0.3f, 0));
  Car* enemy = MakeCar(Vec3(0, 0.3f, -60));
  ASSERT_TRUE(bot && enemy);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  bot->m_relationshipGroup = 1;
  enemy->m_relationshipGroup = 2;
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  Weapon* gun = AsWeapon(Part("BotGun", bot));
  ASSERT_NE(gun, nullptr);
  Run(10);
  const u32 group = WeaponGroupComponent::GetGroup(gun);
  ASSERT_LT(group, 8u);
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  EXPECT_EQ(bot->m_ai.primaryWeapon, gun->Handle());
  EXPECT_TRUE(bot->m_ai.driveFlags & kDriveHasWeapon) << "the gun deals damage";
  EXPECT_TRUE(bot->m_ai.weaponFlags & kWeaponArmed);
  EXPECT_TRUE(bot->m_ai.weaponFlags & kWeaponSniper) << "its definition's sniper key";
  EXPECT_FLOAT_EQ(bot->m_ai.GetShotDistance(), 80.0f);
  EXPECT_FLOAT_EQ(bot->m_ai.GetMinShotDistance(), 5.0f);
  u32 firingFrames = 0;
  bool attacked = false, pulled = false;
  for (u32 i = 0; i < 240; ++i) {
    Run(1);
    attacked = attacked || bot->m_ai.aimState.target == enemy->Handle();
    if (bot->m_controlState.fireMask & (1u << group)) ++firingFrames;
    pulled = pulled || gun->TriggerHeld();
  }
  EXPECT_TRUE(attacked) << "the enemy became the aim target";
  EXPECT_GT(firingFrames, 0u) << "the gun's group fires once aimed";
  EXPECT_TRUE(pulled) << "the car's fire group reached the gun";
}

// Guns in other groups than the main gun's fire when they point at the target: a turning gun mounted
// backwards does once it has turned to the target's side, a fixed barrel mounted backwards never does.
TEST_F(CarAiStartupServices, ASecondGunFiresWhenItPointsAtTheTargetNotWhenItsMountDoes) {
  Car *bot = nullptr, *enemy = nullptr;
  Duel(bot, enemy);
  if (HasFatalFailure()) return;
  Weapon* gun = AsWeapon(Part("BotGun", bot));
  Weapon* turning = AsWeapon(Part("SideGun", bot, Vec3(0.5f, 1.5f, 1)));
  Weapon* fixed = AsWeapon(Part("FixedGun", bot, Vec3(-0.5f, 1.5f, 1)));
  ASSERT_TRUE(gun && turning && fixed);
  WeaponGroupComponentType::GetOrAdd(gun)->group = 1;
  WeaponGroupComponentType::GetOrAdd(turning)->group = 3;
  WeaponGroupComponentType::GetOrAdd(fixed)->group = 5;
  for (Weapon* w : {turning, fixed}) {
    Transform back = w->GetLocalTransform();
    back.rotation = Quat(0.0f, 1.0f, 0.0f, 0.0f);
    w->SetLocalTransform(back);
  }
  Run(10);
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  ASSERT_EQ(bot->m_ai.primaryWeapon, gun->Handle());
  u32 turningFrames = 0, fixedFrames = 0;
  for (u32 i = 0; i < 240; ++i) {
    Run(1);
    if (bot->m_ai.aimState.target != enemy->Handle()) continue;
    if (bot->m_ai.control.wantFire & (1u << 3)) ++turningFrames;
    if (bot->m_ai.control.wantFire & (1u << 5)) ++fixedFrames;
  }
  EXPECT_GT(turningFrames, 0u) << "the turning gun came round to the target";
  EXPECT_EQ(fixedFrames, 0u) << "the fixed barrel points away";
}

// With the line to the enemy blocked a gun cannot engage it; an artillery piece fires over the cover at
// what the radar shows.
TEST_F(CarAiStartupServices, BehindCoverOnlyArtilleryEngagesWhatTheRadarShows) {
  Car *bot = nullptr, *enemy = nullptr;
  Duel(bot, enemy);
  if (HasFatalFailure()) return;
  Weapon* gun = AsWeapon(Part("BotGun", bot));
  Weapon* mortar = AsWeapon(Part("BotMortar", nullptr));
  ASSERT_TRUE(gun && mortar);
  Run(10);
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  ASSERT_EQ(bot->m_ai.primaryWeapon, gun->Handle());
  GameEntityServices* services = FindGameEntityServices(bot->World());
  ASSERT_NE(services, nullptr);
  // A fresh answer of the cache that says the line is blocked.
  auto block = [&]() {
    services->visibility.Purge(bot->Handle());
    ASSERT_GE(services->visibility.Insert(bot->Handle(), enemy->Handle(), g_FrameTimer.gameTime), 0);
  };
  EXPECT_TRUE(bot->m_ai.CanEngage(enemy)) << "a clear line";
  block();
  EXPECT_FALSE(bot->m_ai.CanEngage(enemy)) << "a gun behind cover";
  bot->m_ai.primaryWeapon = mortar->Handle();
  EXPECT_TRUE(bot->m_ai.CanEngage(enemy)) << "the radar shows a car without radar vision of its own";
  RadarVisionComponent::GetOrAdd(enemy)->visionType = VISION_NONE;
  EXPECT_FALSE(bot->m_ai.CanEngage(enemy)) << "hidden from the radar as well";
  EXPECT_FALSE(bot->m_ai.CanEngage(nullptr));
}

// A gun whose every direction its own car blocks cannot hit the enemy; a fixed barrel needs no free
// direction.
TEST_F(CarAiStartupServices, AGunBlockedByItsOwnCarInEveryDirectionCannotHitTheEnemy) {
  Car *bot = nullptr, *enemy = nullptr;
  Duel(bot, enemy);
  if (HasFatalFailure()) return;
  Weapon* gun = AsWeapon(Part("BotGun", bot));
  ASSERT_NE(gun, nullptr);
  Run(10);
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  EXPECT_FALSE(bot->m_ai.CanAnyWeaponHitEnemy()) << "no current enemy";
  bot->m_ai.currentEnemy = enemy->Handle();
  auto fill = [&](u32 state) {
    for (i32 r = 0; r < WeaponAimGrid::kRows; ++r)
      for (i32 c = 0; c < WeaponAimGrid::kColumns; ++c) gun->AimGrid().Set(r, c, state);
  };
  fill(WeaponAimGrid::kFree);
  EXPECT_TRUE(bot->m_ai.CanAnyWeaponHitEnemy());
  fill(WeaponAimGrid::kBlocked);
  EXPECT_FALSE(bot->m_ai.CanAnyWeaponHitEnemy()) << "every direction blocked";
  // Only the enemy's direction free: the gun can hit it again.
  const Vec3 d = gun->GetTransform().rotation.InverseRotate((enemy->GetTargetPoint() - gun->GetTransform().position).Normalized());
  gun->AimGrid().Set(WeaponAimGrid::RowOfPitch(std::asin(d.y) * 57.29578f),
                     WeaponAimGrid::ColumnOfYaw(std::atan2(-d.x, -d.z) * 57.29578f), WeaponAimGrid::kFree);
  EXPECT_TRUE(bot->m_ai.CanAnyWeaponHitEnemy()) << "the enemy's own direction is free";
}

// A harpoon beside the main gun: with its rope on something else it keeps firing (to let go) whatever
// its aim; with its rope on the bot's target it holds fire.
TEST_F(CarAiStartupServices, AHarpoonFiresByItsHookNotItsAim) {
  Car* bot = MakeCar(Vec3(0, 0.3f, 0));
  Car* enemy = MakeCar(Vec3(0, 0.3f, -40));
  ASSERT_TRUE(bot && enemy);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  bot->m_relationshipGroup = 1;
  enemy->m_relationshipGroup = 2;
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  Weapon* gun = AsWeapon(Part("BotGun", bot));
  CarPart* harpoonPart = Part("BotHarpoon", bot, Vec3(0, 1.5f, 1));
  ASSERT_TRUE(gun && harpoonPart && harpoonPart->IsA(HarpoonGun::s_class));
  HarpoonGun* harpoon = static_cast<HarpoonGun*>(harpoonPart);
  WeaponGroupComponentType::GetOrAdd(harpoon)->group = 4;
  // The harpoon's fixed barrel points back, away from the enemy: only its hook can make it fire.
  Transform back = harpoon->GetLocalTransform();
  back.rotation = Quat(0.0f, 1.0f, 0.0f, 0.0f);
  harpoon->SetLocalTransform(back);
  Run(10);
  bool hookOut = true;
  EntityHandle held = 0;
  ASSERT_TRUE(CarAiWeapons().harpoonHook);
  ASSERT_TRUE(CarAiWeapons().harpoonHook(*harpoon, &hookOut, &held));
  EXPECT_FALSE(hookOut);
  EXPECT_FALSE(CarAiWeapons().harpoonHook(*gun, &hookOut, &held)) << "no harpoon";
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  auto harpoonFrames = [&](u32 frames) {
    u32 n = 0;
    for (u32 i = 0; i < frames; ++i) {
      Run(1);
      if (bot->m_ai.aimState.target == enemy->Handle() && (bot->m_ai.control.wantFire & (1u << 4))) ++n;
    }
    return n;
  };
  EXPECT_EQ(harpoonFrames(120), 0u) << "no hook out, aimed away: it holds fire";
  EngineEntity* post = Make("Decor", At(Vec3(30, 1, 0)), nullptr);
  ASSERT_NE(post, nullptr);
  Rope* rope = AsRope(Make("BotRope", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(rope, nullptr);
  rope->target = Game::MakeEntityReference(post);
  harpoon->AttachRope(rope);
  ASSERT_TRUE(CarAiWeapons().harpoonHook(*harpoon, &hookOut, &held));
  EXPECT_TRUE(hookOut);
  EXPECT_EQ(held, post->Handle());
  EXPECT_GT(harpoonFrames(60), 0u) << "hooked on a post: it fires to let go";
  EXPECT_EQ(harpoon->GetRope(), nullptr) << "and the press let the rope go";
  Rope* onTarget = AsRope(Make("BotRope", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(onTarget, nullptr);
  onTarget->target = Game::MakeEntityReference(enemy);
  harpoon->AttachRope(onTarget);
  EXPECT_EQ(harpoonFrames(60), 0u) << "hooked on the target: it holds";
  EXPECT_EQ(harpoon->GetRope(), onTarget);
}

// A harpoon in the main gun's group, pointing at the enemy: the gun keeps the group firing, and the
// harpoon, which shoots on a press, still shoots again each time it is ready, not once for good.
TEST_F(CarAiStartupServices, AHarpoonSharingTheMainGunsGroupShootsAgainOnceReady) {
  Car *bot = nullptr, *enemy = nullptr;
  Duel(bot, enemy);
  if (HasFatalFailure()) return;
  Weapon* gun = AsWeapon(Part("BotGun", bot));
  CarPart* harpoonPart = Part("BotHarpoon", bot, Vec3(0, 1.5f, -1));
  ASSERT_TRUE(gun && harpoonPart && harpoonPart->IsA(HarpoonGun::s_class));
  HarpoonGun* harpoon = static_cast<HarpoonGun*>(harpoonPart);
  WeaponGroupComponentType::GetOrAdd(gun)->group = 2;
  WeaponGroupComponentType::GetOrAdd(harpoon)->group = 2;
  Run(10);
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  ASSERT_EQ(bot->m_ai.primaryWeapon, gun->Handle());
  const i32 before = harpoon->Ammo().GetCount();
  // The cooldown runs on the frame's length.
  const auto delta = g_FrameTimer.gameDelta;
  g_FrameTimer.gameDelta = 1.0f / 60.0f;
  u32 heldFrames = 0;
  for (u32 i = 0; i < 600; ++i) {
    Run(1);
    if (bot->m_controlState.fireMask & (1u << 2)) ++heldFrames;
  }
  g_FrameTimer.gameDelta = delta;
  EXPECT_GT(heldFrames, 500u) << "the main gun kept its group firing";
  EXPECT_GE(before - harpoon->Ammo().GetCount(), 3) << "the harpoon shot again after each cooldown";
}

// A flying bot's questions to its world's 3D mesh and route manager, on a small generated mesh: a wall
// across x = 0 with a hole high in one corner, in a cube of half size 96 (finest sectors 12 m).
TEST_F(CarAiStartupServices, FlightAnswersOnASmallRealMesh) {
  const CarAiFlightService& f = CarAiFlight();
  ASSERT_NE(f.agent, nullptr);
  Car* car = MakeCar(Vec3(-50, -50, -50));
  ASSERT_NE(car, nullptr);
  NavMesh3d* mesh = NavMesh3d::Of(car->World());
  Nav3dManager* manager = Nav3dManager::Of(car->World());
  ASSERT_TRUE(mesh && manager) << "the world makes both";
  EXPECT_FALSE(f.ready(*car)) << "nothing generated yet";
  navtest::BoxLevel level;
  level.WallWithHole();
  level.sources.push_back(Vec3(-50, -50, -50));
  mesh->SetLevel(&level);
  // The world's mesh forgets this level however the test ends.
  struct Forget {
    NavMesh3d* mesh;
    ~Forget() {
      mesh->Clear();
      mesh->SetLevel(nullptr);
    }
  } forget{mesh};
  ASSERT_TRUE(mesh->GenerateBlocking(96.0f, false, nullptr));
  EXPECT_TRUE(f.ready(*car));
  EXPECT_TRUE(f.isPointInside(*car, Vec3(-50, -50, -50)));
  EXPECT_FALSE(f.isPointInside(*car, Vec3(0, 0, 0))) << "inside the wall";
  const struct {
    Vec3 from, to;
    f32 radius;
    bool blocked;
  } rays[] = {{Vec3(-50, -50, -50), Vec3(50, -50, -50), 0.0f, true},
              {Vec3(-50, 72, 72), Vec3(50, 72, 72), 5.0f, false},
              {Vec3(-50, 50, 72), Vec3(50, 50, 72), 5.0f, true}};
  for (const auto& r : rays) EXPECT_EQ(f.raycast(*car, r.from, r.to, r.radius), r.blocked) << r.from.y;
  EXPECT_NEAR(f.traceFreeDistance(*car, Vec3(-50, -50, -50), Vec3(1, 0, 0)), 38.0f, 0.01f);
  EXPECT_FLOAT_EQ(f.minSectorHalfSize(*car), mesh->MinSectorHalfSize());
  EXPECT_GT(f.minSectorHalfSize(*car), 0.0f);
  EXPECT_TRUE(f.sameSector(*car, Vec3(-60, -60, -60), Vec3(-55, -58, -61)));
  EXPECT_FALSE(f.sameSector(*car, Vec3(-60, -60, -60), Vec3(60, -60, -60)));
  Vec3 snapped;
  ASSERT_TRUE(f.findClosestPoint(*car, Vec3(0, -50, -50), snapped));
  EXPECT_TRUE(mesh->IsPointInside(snapped)) << "snapped out of the wall";
  Vec3 random;
  if (f.findRandomPos(*car, random, Vec3(-50, -50, -50), Vec3(0, 0, 1), 5.0f, 30.0f)) {
    EXPECT_TRUE(mesh->IsPointInside(random));
  }
  // The agent: made on first use and the same after; a route through the hole, destination first.
  void* agent = f.agent(*car);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(f.agent(*car), agent);
  EXPECT_EQ(manager->Component(car->Handle()), agent);
  EXPECT_FALSE(f.hasLiveRequest(agent));
  NavRoute route;
  ASSERT_TRUE(f.searchNow(agent, Vec3(60, -50, -50), route));
  ASSERT_GE(route.Size(), 2u);
  EXPECT_GT(route[0].position.x, 12.0f) << "the destination's end on the far side";
  bool throughHole = false;
  for (u32 i = 0; i < route.Size(); ++i) throughHole = throughHole || (route[i].position.y > 40.0f && route[i].position.z > 40.0f);
  EXPECT_TRUE(throughHole) << "round the wall through its hole";
  f.cancel(agent);
  EXPECT_FALSE(f.hasLiveRequest(agent));
  f.releaseAgent(*car);
  EXPECT_EQ(manager->Component(car->Handle()), nullptr);
  mesh->Clear();
  EXPECT_FALSE(f.ready(*car));
  EXPECT_TRUE(f.raycast(*car, Vec3(-50, -50, -50), Vec3(-40, -50, -50), 0.0f)) << "without a mesh: blocked";
}

// A bot's lift parts follow the travel it wants, through the start-up's part activation: a rotor that
// is off switches on while the bot may fly, a running one switches off once the bot is grounded; a
// disabled group, a script-driven car and a car with a behaviour outside a bot's slot (a mob) leave
// their rotor alone.
TEST_F(CarAiStartupServices, BotsSwitchTheirRotorsOnToFlyAndOffWhenGrounded) {
  ASSERT_NE(CarAiServices().spawnKind, nullptr) << "installed at start-up";
  const GameplayHooks savedHooks = Gameplay();
  Gameplay().playerIsBot = [](i32 slot) { return slot == 5; };
  const struct {
    const char* name;
    bool behaviour, botSlot, groupEnabled;
    HelicoptersPropeller::State afterFirstThink;
  } cases[] = {
      {"a bot may fly: the rotor starts", true, true, true, HelicoptersPropeller::kStarting},
      {"its rotor's group disabled", true, true, false, HelicoptersPropeller::kOff},
      {"a script-driven car without a behaviour", false, false, true, HelicoptersPropeller::kOff},
      {"a behaviour outside a bot's slot", true, false, true, HelicoptersPropeller::kOff},
  };
  f32 x = -40.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Car* car = MakeCar(Vec3(x, 0.3f, 0), false, false);
    ASSERT_NE(car, nullptr);
    if (c.botSlot) {
      ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 5));
    }
    HelicoptersPropeller* rotor = AsHelicoptersPropeller(Make("SwitchedRotor", At(Vec3(x, 1.9f, 0)), &m_rotor));
    ASSERT_NE(rotor, nullptr);
    ASSERT_TRUE(car->AddPart(rotor));
    InitPhysics(car);
    x += 20.0f;
    WeaponGroupComponentType::GetOrAdd(rotor)->group = 3;
    if (!c.groupEnabled) car->m_netSetup.enabledGroups = static_cast<u8>(0xFF & ~(1u << 3));
    Run(2);
    ASSERT_EQ(rotor->GetState(), HelicoptersPropeller::kOff) << "off at spawn";
    if (c.behaviour) {
      car->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
    } else {
      car->m_ai.DriveToPoint(Vec4(x, 0.3f, -30.0f, 0.0f), true);
    }
    Run(1);
    EXPECT_EQ(rotor->GetState(), c.afterFirstThink);
    if (c.afterFirstThink != HelicoptersPropeller::kStarting) continue;
    EXPECT_TRUE(car->m_ai.canFly || car->CountActivePropellers() > 0);
    // A starting single rotor gives no control yet: the grounding clock runs.
    Run(1);
    EXPECT_FALSE(car->HasPropellerControl());
    EXPECT_GT(car->m_ai.propellersDisableTime, g_FrameTimer.gameTime);
    // Started (2 s): the rotor gives control and the bot flies; grounded, the running rotor stops.
    Run(130);
    ASSERT_EQ(rotor->GetState(), HelicoptersPropeller::kWorking);
    EXPECT_TRUE(car->HasPropellerControl());
    EXPECT_TRUE(car->m_ai.IsFlying());
    car->m_ai.forceGround = 1;
    Run(1);
    EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kStopping);
    EXPECT_FALSE(car->m_ai.IsFlying());
  }
  Gameplay() = savedHooks;
}

// A weapon-test bot presses and activates every group each think: its skill is used (its cooldown
// starts), its guns are held, it aims 100 m ahead and 2 m up, and it never runs a state.
TEST_F(CarAiStartupServices, AWeaponTestBotPressesAndActivatesEveryGroup) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* caster = Part("Caster", car);
  CarPart* gun = Part("BotGun", car, Vec3(0, 1.5f, -1.0f));
  ASSERT_TRUE(caster && gun);
  WeaponGroupComponentType::GetOrAdd(caster)->group = 4;
  WeaponGroupComponentType::GetOrAdd(gun)->group = 1;
  Run(2);
  ASSERT_FALSE(AsCarSkill(caster)->IsCoolingDown());
  car->m_ai.SetBehavior(BEHAVIOR_WEAPON_TEST, nullptr);
  ASSERT_EQ(car->m_ai.behavior, BEHAVIOR_WEAPON_TEST);
  const i32 stateBefore = car->m_ai.stateMachine.State();
  Run(1);
  EXPECT_TRUE(car->m_aiActive);
  EXPECT_TRUE(AsCarSkill(caster)->IsCoolingDown() || AsCarSkill(caster)->IsActive()) << "activated by the think";
  EXPECT_EQ(car->m_controlState.fireMask & 0xFE, 0xFE);
  const Vec3 fwd = car->GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  const Vec3 expected = fwd * 100.0f + Vec3(0, 2.0f, 0);
  EXPECT_NEAR(car->m_controlState.aimOffset.x, expected.x, 0.5f);
  EXPECT_NEAR(car->m_controlState.aimOffset.y, expected.y, 0.5f);
  EXPECT_NEAR(car->m_controlState.aimOffset.z, expected.z, 0.5f);
  Run(10);
  EXPECT_EQ(car->m_ai.stateMachine.State(), stateBefore) << "no state runs";
  EXPECT_EQ(car->m_ai.goal.kind, GOAL_NONE);
}

// The main weapon's lock keeps its target before the script's, through the start-up's lock answer: a
// smart gun building a lock on one enemy, another enemy named by the script.
TEST_F(CarAiStartupServices, ASmartGunsLockKeepsItsTargetBeforeTheScriptsOne) {
  const CarAiWeaponService& w = CarAiWeapons();
  ASSERT_NE(w.lockingOn, nullptr) << "installed at start-up";
  Car* bot = MakeCar(Vec3(0, 0.3f, 0));
  Car* locked = MakeCar(Vec3(1, 0.3f, -40));
  Car* scripted = MakeCar(Vec3(30, 0.3f, -20));
  ASSERT_TRUE(bot && locked && scripted);
  // Cars a gun may lock on, as their spawn makes them.
  AggroTargetComponentType::GetOrAdd(locked);
  AggroTargetComponentType::GetOrAdd(scripted);
  ASSERT_TRUE(RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_TRUE(bot->SetRelationshipGroup(1) && locked->SetRelationshipGroup(2) && scripted->SetRelationshipGroup(2));
  SmartMachineGun* gun = AsSmartMachineGun(Part("BotSmart", bot, Vec3(0, 2, 0)));
  ASSERT_NE(gun, nullptr);
  bot->m_ai.RefreshStructure();
  bot->m_ai.RefreshWeapons();
  ASSERT_EQ(bot->m_ai.primaryWeapon, gun->Handle());
  const EntityHandle a = locked->Handle(), b = scripted->Handle();
  EXPECT_FALSE(w.lockingOn(*gun, a)) << "no lock yet";
  EXPECT_EQ(bot->m_ai.FindTarget(300.0f, a, b, false, true), scripted) << "unlocked: the script's target";
  // The lock starts on the enemy the car aims at.
  gun->SetTrigger(true);
  bot->m_controlState.aimOffset = locked->GetTransform().position - bot->GetTransform().position;
  gun->ChooseTarget();
  ASSERT_EQ(gun->GetCandidateTarget(), locked);
  ASSERT_TRUE(gun->OnTriggerPressed());
  gun->ChooseTarget();
  ASSERT_TRUE(gun->IsLocking());
  EXPECT_TRUE(w.lockingOn(*gun, a));
  EXPECT_FALSE(w.lockingOn(*gun, b));
  EXPECT_EQ(bot->m_ai.FindTarget(300.0f, a, b, false, true), locked) << "the lock keeps its target";
  EXPECT_EQ(bot->m_ai.FindTarget(300.0f, b, b, false, true), scripted) << "a current target not locked on";
}

namespace {
u32 s_searches = 0;
bool (*s_realSearch)(void*, const Vec3&, NavRoute&) = nullptr;
// The real search runs; its route is dropped, as a search cut at its step cap leaves none (on a mesh of
// one connected space every search of this small level succeeds).
bool SearchFindingNothing(void* agent, const Vec3& finish, NavRoute&) {
  ++s_searches;
  NavRoute dropped;
  s_realSearch(agent, finish, dropped);
  return true;
}
}  // namespace

// A flying bot whose search finds nothing waits 2 s before the next one instead of searching every
// think (each search may run to its cap); the same goal set again still waits, another goal is searched
// at once.
TEST_F(CarAiStartupServices, AFlyingSearchThatFoundNothingWaitsTwoSeconds) {
  CarAiFlightService& f = CarAiFlight();
  ASSERT_NE(f.searchNow, nullptr);
  Car* car = MakeCar(Vec3(-50, -50, -50), false, false);
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestRotor", At(Vec3(-50, -48.4f, -50)), &m_rotor)));
  InitPhysics(car);
  NavMesh3d* mesh = NavMesh3d::Of(car->World());
  ASSERT_NE(mesh, nullptr);
  navtest::BoxLevel level;
  level.WallWithHole();
  level.sources.push_back(Vec3(-50, -50, -50));
  mesh->SetLevel(&level);
  struct Restore {
    NavMesh3d* mesh;
    CarAiFlightService& f;
    ~Restore() {
      if (s_realSearch) f.searchNow = s_realSearch;
      s_realSearch = nullptr;
      mesh->Clear();
      mesh->SetLevel(nullptr);
    }
  } restore{mesh, f};
  ASSERT_TRUE(mesh->GenerateBlocking(96.0f, false, nullptr));
  s_realSearch = f.searchNow;
  f.searchNow = &SearchFindingNothing;
  s_searches = 0;
  Run(2);
  CarAiGoal g;
  g.kind = GOAL_POINT;
  g.position = Vec4(60, -50, -50, 0);  // beyond the wall, in another sector
  car->m_ai.SetGoal(g, true);
  car->m_ai.Wake();
  Run(1);
  ASSERT_TRUE(car->m_ai.IsFlying()) << "its rotor runs from the spawn";
  EXPECT_EQ(s_searches, 1u) << "searched at once";
  EXPECT_TRUE(car->m_ai.route.Empty());
  Run(100);  // 1.7 s
  EXPECT_EQ(s_searches, 1u) << "no search each think";
  Run(30);
  EXPECT_EQ(s_searches, 2u) << "again after 2 s";
  // The same goal set again still waits; another goal is searched at once.
  car->m_ai.SetGoal(g, false);
  Run(1);
  EXPECT_EQ(s_searches, 2u);
  g.position = Vec4(60, -40, -50, 0);
  car->m_ai.SetGoal(g, true);
  Run(1);
  EXPECT_EQ(s_searches, 3u);
}

// What the start-up tells the bots of the car itself and of the rules: a car waiting for its jack lies
// overturned and is being lifted until its upright turn; hovers and legs strafe, wheels and hover
// platforms do not; a ground link's mouth is known; the
// rules' overturned-help switch gives the lift radius (none without rules); and a scripted route that
// ends reaches the mission script with the car.
TEST_F(CarAiStartupServices, TheCarAndTheRulesAnswerTheBotsOwnQuestions) {
  const CarAiRulesService& r = CarAiServices();
  ASSERT_TRUE(r.isOverturned && r.isBeingLifted && r.canStrafe && r.liftTeammates && r.scriptedRouteDone);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EXPECT_FALSE(r.isOverturned(*car));
  car->m_netSetup.needsJack = true;
  EXPECT_TRUE(r.isOverturned(*car));
  EXPECT_FALSE(r.isBeingLifted(*car));
  car->m_jack.uprightStartTime = g_FrameTimer.gameTime + 0.1;
  EXPECT_TRUE(r.isBeingLifted(*car)) << "between the lift and its upright turn";
  car->m_netSetup.needsJack = false;
  car->m_jack.uprightStartTime = 0.0;

  const struct {
    const char* part;
    bool strafes;
  } movers[] = {{"TestWheel", false}, {"Walker", true}, {"SpiderLeg", true}, {"Platform", false}};
  f32 x = 30.0f;
  for (const auto& m : movers) {
    SCOPED_TRACE(m.part);
    Car* c = AsCar(Make("TestCar", At(Vec3(x, 0.3f, 0)), nullptr));
    ASSERT_NE(c, nullptr);
    Part(m.part, c, Vec3(x, 0.5f, 0));
    x += 10.0f;
    EXPECT_EQ(r.canStrafe(*c), m.strafes);
  }

  // A ground link's mouth: within its half width plus the car's radius no edge rays are cast.
  ASSERT_TRUE(r.nearLinkMouth);
  EngineEntity* link = Make("BotLink", At(Vec3(0, 0, 0)), nullptr);
  ASSERT_NE(link, nullptr);
  link->m_localBoundsMin = Vec3(-3, 0, -5);
  link->m_localBoundsMax = Vec3(3, 2, 5);
  EXPECT_TRUE(r.nearLinkMouth(Vec3(5, 0, 5), 2.5f));
  EXPECT_FALSE(r.nearLinkMouth(Vec3(7, 0, 5), 2.5f));
  EXPECT_FALSE(r.nearLinkMouth(Vec3(0, 0, -5), 2.5f)) << "the far end is no mouth";

  DestroyGameplayRules();
  f32 radius = 0.0f;
  EXPECT_FALSE(r.liftTeammates(&radius));
  EXPECT_LT(radius, 0.0f) << "no rules: no lift radius";
  Car* mate = MakeCar(Vec3(6, 0.3f, 0));
  ASSERT_NE(mate, nullptr);
  mate->m_netSetup.needsJack = true;
  car->m_ai.liftTarget = mate->Handle();
  EXPECT_FALSE(car->m_ai.IsLiftTargetInRange()) << "an overturned car beside it, but no rules";

  InstallGameplayDefHooks();
  Put("scripts/heard.lua",
      "heard = '' Mission = {} function Mission:OnCarNavigationComplete(id) heard = heard .. id .. ';' end");
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "GameplayDef = { T = { gamemode = 'TeamPvp', mission_script = 'scripts/heard.lua', "
      "ai_help_overturned_logic = true, ai_help_overturned_logic_spot_radius = 22 } }",
      StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
  GameplayRules_KepScript* rules = GameplayRules_KepScript::Current();
  ASSERT_NE(rules, nullptr);
  EXPECT_TRUE(r.liftTeammates(&radius));
  EXPECT_FLOAT_EQ(radius, 22.0f);
  ASSERT_TRUE(r.captureOnly);
  EXPECT_FALSE(r.captureOnly()) << "the mode keeps the bots' base defence";
  EXPECT_TRUE(car->m_ai.IsLiftTargetInRange());
  car->m_ai.liftTarget = kNoEntityHandle;

  // A scripted drive to a point beside the car ends at once; the mission hears of it once.
  car->m_ai.DriveToPoint(Vec4(car->GetTransform().position + Vec3(0.5f, 0, 0), 0.0f), true);
  ASSERT_TRUE(car->m_ai.goal.byScript);
  Run(3);
  EXPECT_EQ(car->m_ai.goal.kind, static_cast<u32>(GOAL_NONE)) << "arrived";
  rules->Update(0.1f);
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "heard");
  const std::string heard = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  EXPECT_EQ(heard, std::to_string(static_cast<i32>(car->Handle())) + ";");
  DestroyGameplayRules();
  // A mode whose definition turns its bots' base defence off: they only capture.
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef.U = { gamemode = 'TeamPvp', disable_ai_defender_base = true }",
                                                  StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "U")));
  EXPECT_TRUE(r.captureOnly());
  DestroyGameplayRules();
  EXPECT_FALSE(r.captureOnly()) << "no rules";
  RemoveGameplayDefHooks();
}

// What the parts tell the bots beside their guns: a falling artillery shell holds the mortar to what it
// can reach, a healing spell makes a module the car's repair module, a reloading gun counts for a reload
// module, a part's kind is its definition's type. Each reaches the bot's own scan and target test.
TEST_F(CarAiStartupServices, ReachRepairReloadAndKindFromRealParts) {
  const CarAiWeaponService& w = CarAiWeapons();
  const CarAiSkillService& s = CarAiSkills();
  ASSERT_TRUE(w.ignoresReach && w.isRepairModule && s.weaponInFlaggedState && s.partKind) << "installed at start-up";
  const struct {
    const char* def;
    bool ignoresReach, repair;
    i32 kind;
  } cases[] = {
      {"BotGun", true, false, kWheelNone},
      {"BotMortar", true, false, kWheelNone},  // its shell flies straight
      {"LobMortar", false, false, kWheelNone},
      {"Repairer", true, true, kWheelNone},
      {"Caster", true, false, kWheelNone},  // a guarding aura heals nothing
      {"TestWheel", true, false, kWheelRegular},
      {"Walker", true, false, kWheelVerticalLeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    CarPart* p = Part(c.def, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w.ignoresReach(*p), c.ignoresReach);
    EXPECT_EQ(w.isRepairModule(*p), c.repair);
    EXPECT_EQ(s.partKind(*p), c.kind);
    EXPECT_FALSE(s.weaponInFlaggedState(*p)) << "nothing reloads, cools or is overheated yet";
  }

  // The mortar's shell at 30 m/s reaches about 92 m on the flat: a car at 60 m is a target for it,
  // one at 150 m is not; a gun ignores reach.
  Car* bot = MakeCar(Vec3(0, 0.3f, 0));
  Car* near = MakeCar(Vec3(0, 0.3f, -60));
  Car* far = MakeCar(Vec3(0, 0.3f, -150));
  ASSERT_TRUE(bot && near && far);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  bot->m_relationshipGroup = 1;
  near->m_relationshipGroup = far->m_relationshipGroup = 2;
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  TargetFilter f;
  f.owner = bot;
  f.rangeSq = 400.0f * 400.0f;
  f.layerMask = bot->m_layerMask;
  f.weapon = Part("LobMortar", nullptr);
  EXPECT_TRUE(IsValidTarget(f, near));
  EXPECT_FALSE(IsValidTarget(f, far)) << "beyond the shell's reach";
  f.weapon = Part("BotGun", nullptr);
  EXPECT_TRUE(IsValidTarget(f, far));

  // A clip being refilled counts for a reload module's hint, the bot's kind-7 condition.
  Weapon* clip = AsWeapon(Part("BotClip", bot));
  ASSERT_NE(clip, nullptr);
  EXPECT_FALSE(bot->m_ai.CheckActivationCondition(*bot, AI_ACTIVATION_WEAPONS_FLAGGED, 0.0f, 1));
  ASSERT_TRUE(clip->ForceRefill(0));
  EXPECT_TRUE(s.weaponInFlaggedState(*clip));
  EXPECT_TRUE(bot->m_ai.CheckActivationCondition(*bot, AI_ACTIVATION_WEAPONS_FLAGGED, 0.0f, 1));
  EXPECT_FALSE(bot->m_ai.CheckActivationCondition(*bot, AI_ACTIVATION_WEAPONS_FLAGGED, 0.0f, 2));

  // The scan takes the repair module's time from now (no mob definition: no delay); a car with only a
  // guarding module has none.
  g_FrameTimer.gameTime = 50.0;
  Part("Caster", near);
  near->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  EXPECT_EQ(near->m_ai.repairActivationTime, 0.0);
  Part("Repairer", bot);
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  bot->m_ai.RefreshStructure();
  EXPECT_DOUBLE_EQ(bot->m_ai.repairActivationTime, 50.0);
}

// The car's cabin ability as the bots read it: the car's own stealth with the cabin's AI keys; a car
// without an ability, or without the hint, is never used by its bot. A leviathan spawns as kind 1.
TEST_F(CarAiStartupServices, TheCabinAbilityAndTheSpawnKindOfRealCars) {
  const CarAiSkillService& s = CarAiSkills();
  ASSERT_TRUE(s.cabinAbility && CarAiServices().spawnKind) << "installed at start-up";
  Car* hider = AsCar(Make("StealthCar", At(Vec3(0, 0.3f, 0)), nullptr));
  ASSERT_NE(hider, nullptr);
  Part("TestCabin", hider);
  Car* plain = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(plain, nullptr);
  Run(2);
  CarAiCabinAbility a;
  ASSERT_TRUE(s.cabinAbility(*hider, &a));
  EXPECT_TRUE(a.present) << "its own stealth, set up from its definition";
  EXPECT_EQ(a.hint, AI_ACTIVATION_ENEMY_IN_SIGHT);
  EXPECT_EQ(a.requiredTargets, 2);
  EXPECT_FLOAT_EQ(a.optimalDistance, 30.0f);
  EXPECT_FALSE(a.hasDeploySettings);
  EXPECT_DOUBLE_EQ(a.readyTime, hider->m_ability.timer.readyTime);
  CarAiCabinAbility none;
  ASSERT_TRUE(s.cabinAbility(*plain, &none));
  EXPECT_FALSE(none.present);
  EXPECT_EQ(none.hint, AI_ACTIVATION_NONE);
  EXPECT_EQ(none.requiredTargets, -1) << "the key's default";

  // A cabin that deploys: its optimal distance is the condition's range.
  Car* deployer = AsCar(Make("DeployCar", At(Vec3(-20, 0.3f, 0)), nullptr));
  ASSERT_NE(deployer, nullptr);
  CarAiCabinAbility d;
  ASSERT_TRUE(s.cabinAbility(*deployer, &d));
  EXPECT_TRUE(d.present) << "its own deployer, made at spawn from its deployment mode";
  EXPECT_TRUE(d.hasDeploySettings);
  EXPECT_FLOAT_EQ(d.optimalDistance, 25.0f);

  EXPECT_EQ(CarAiServices().spawnKind(*plain), 0);
  plain->m_carClass = 1;
  EXPECT_EQ(CarAiServices().spawnKind(*plain), 1);
}

// A movement manager that replays one entity (or none).
class ReplayingOne : public CarMovementManager {
 public:
  const EngineEntity* replayed = nullptr;
  i32 FindRecord(StringView) const override { return -1; }
  i32 GetFrameCount(i32) const override { return -1; }
  f32 GetFrameTime(i32, i32) const override { return 0.0f; }
  bool GetFramePosDir(i32, i32, Vec3&, Vec3&) const override { return false; }
  bool StartPlay(EngineEntity*, StringView, f32) override { return false; }
  i32 FindPlayback(const EngineEntity* entity) const override { return entity && entity == replayed ? 0 : -1; }
  const Playback& PlaybackAt(i32) const override { return m_playback; }

 private:
  Playback m_playback;
};

// A car the movement manager replays follows its record: its bot does not think (and the car's AI
// activity drops) until the replay ends; other bots think on.
TEST_F(CarAiStartupServices, ACarBeingReplayedIsNotDrivenByItsBot) {
  ASSERT_TRUE(CarAiServices().movementPlaybackIndex) << "installed at start-up";
  Car* bot = MakeCar(Vec3(0, 0.3f, 0));
  Car* other = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_TRUE(bot && other);
  bot->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  other->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  Run(5);
  EXPECT_TRUE(bot->m_aiActive);
  ReplayingOne manager;
  manager.replayed = bot;
  CarMovementManager* before = CarMovementManager::Get();
  CarMovementManager::Install(&manager);
  EXPECT_EQ(CarAiServices().movementPlaybackIndex(*bot), 0);
  EXPECT_EQ(CarAiServices().movementPlaybackIndex(*other), -1);
  Run(3);
  const bool replayedActive = bot->m_aiActive, otherActive = other->m_aiActive;
  manager.replayed = nullptr;
  Run(3);
  const bool afterReplay = bot->m_aiActive;
  CarMovementManager::Install(before);
  EXPECT_FALSE(replayedActive) << "the replay drives the car";
  EXPECT_TRUE(otherActive);
  EXPECT_TRUE(afterReplay) << "the bot takes the car back when the replay ends";
}
}  // namespace Game_Car_CarAi_CarAiStartupServices_test
