// The deployer on a car in a running world: what its definition keys load, the one-shot and the
// tension requests, the unit list behind its work state, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Gameplay/Modes/CarAiSetup.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Entity/LightEntities.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Skills/DeployableServices.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Modules/DeployerSkill.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Modules/Turret.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Skills/StealthDetection.h"
#include "Game/Weapons/PreDeployComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarModifiers.h"
#include "Game/App/CarDeathPresentation.h"
#include "Game/Car/Services/CarDeath.h"

namespace Game_Modules_DeployerSkill_test {
namespace {

const char* const kDeployDefs = R"(
Def.DeployedTurret = { class = "Turret", ai_optimal_dist = 40 }
Def.Unit = { class = "SquibSkill", health = 10, physics = { mass = 1 } }
Def.Deployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", deployment_slots = 12,
                 ai_activation_hint = "defend", physics = { mass = 10 } }
Def.SingleDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", ai_optimal_dist = 12,
                       physics = { mass = 10 } }
Def.TensionDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", tension_mechanic = true,
                        deployment_size = 2, ai_activation_hint = "sometimes", physics = { mass = 10 } }
Def.MissingDeployer = { class = "DeployerSkill", deploy_def = "Nope", physics = { mass = 10 } }
Def.EmptyDeployer = { class = "DeployerSkill", physics = { mass = 10 } }
Def.PrepDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", preparation_time = 0.5,
                     deployment_size = 2, physics = { mass = 10 } }
Def.SizeDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", deployment_size = 3, deploy_ammo = 5,
                     physics = { mass = 10 } }
Def.SlotDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", deployment_slots = 3, deploy_ammo = 5,
                     multi_slot_launch_time = 0.5, physics = { mass = 10 } }
Def.PoleUnit = { class = "BaseEntity", is_electric_pole = true, deploy_effect = "fx_pole_deploy",
                 electric_pole_beam_effect = "fx_pole_beam", work_effect = "fx_pole_work" }
Def.PoleDeployer = { class = "DeployerSkill", deploy_def = "PoleUnit", preview_model = "models/pole_preview",
                     activate_effect = "fx_pole_on", physics = { mass = 10 } }
Def.VendettaDrone = { class = "Quadrocopter", health = 50, behavior = "static", fly_height = 5, damage = 20 }
Def.PickyDrone = { class = "Quadrocopter", health = 50, behavior = "static", fly_height = 5, max_range = 100,
                   optimal_range = 50, enemy_priority = { "drone", "turret" } }
Def.PickyDroneDeployer = { class = "DeployerSkill", deploy_def = "PickyDrone", physics = { mass = 10 } }
Def.PerkLamp = { class = "PointLight", perk_effect = true }
Def.DroneDeployer = { class = "DeployerSkill", deploy_def = "VendettaDrone", deployment_size = 2, deploy_ammo = 5,
                      physics = { mass = 10 } }
Def.KitDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", firing_delay = 2,
                   leviathan_damage_coef = -0.5, physics = { mass = 10 } }
Def.PlacedBubble = { class = "ProjectileShield", health = 1000, radius = 4, damageable = true }
Def.BubbleDeployer = { class = "DeployerSkill", deploy_def = "PlacedBubble", physics = { mass = 10 } }
Def.GreenDye = { class = "CarPart", dye = "green" }
Def.StickyDroneDeployer = { class = "DeployerSkill", deploy_def = "VendettaDrone", ignore_sticky_bombs = true,
                            manual_lock = true, physics = { mass = 10 } }
Def.StockDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", deploy_ammo = 1,
                      car_ammo_type = "rocket", physics = { mass = 10 } }
Def.ClipDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", deploy_ammo = 4, clip_capacity = 2,
                     physics = { mass = 10 } }
Def.ShieldTurret = { class = "Turret", shield_def = "PlacedBubble" }
Def.ShieldTurretDeployer = { class = "DeployerSkill", deploy_def = "ShieldTurret", physics = { mass = 10 } }
Def.LockDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", manual_lock = true, max_range = 100,
                     physics = { mass = 10 } }
Def.KeptDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", disable_deactivate = true,
                     physics = { mass = 10 } }
)";

class DeployerSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDeployDefs);
    StartYard();
    s_fixture = this;
    s_spawned = 0;
    m_saved = GetDeployerServices();
    GetDeployerServices().spawnUnit = [](EngineEntity&, const DeployerLogic&, Vec3* position) -> EngineEntity* {
      ++s_spawned;
      *position = Vec3(0, 0, 10);
      return s_fixture->Make(s_unitDef, s_fixture->At(Vec3(0, 1, 10)), nullptr);
    };
    s_unitDef = "Unit";
    // The yard's cars have no player slot: they deploy as players' cars do (the bot rule has its own test).
    GetDeployerServices().botMayUseModule = nullptr;
  }
  void TearDown() override {
    GetDeployerServices() = m_saved;
    s_fixture = nullptr;
    CarFixture::TearDown();
  }
  DeployerSkill* Deployer(const char* def, Car* car) {
    DeployerSkill* d = AsDeployerSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(d, nullptr);
    if (d && car) {
      EXPECT_TRUE(car->AddPart(d));
    }
    return d;
  }
  static DeployerSkillTest* s_fixture;
  static u32 s_spawned;
  static const char* s_unitDef;  // what the module places
  // One frame of the module at `dt` seconds later.
  static void Step(DeployerSkill& d, f64 dt) {
    g_FrameTimer.gameTime += dt;
    d.Think();
  }
  static void Press(DeployerSkill& d) { EXPECT_TRUE(d.RequestActivation(true)); }
  // The driver's key on the module's group (the car's control state holds it while it is down).
  static void Key(Car& car, DeployerSkill& d, bool down) {
    FireKey(car, static_cast<i32>(WeaponGroupComponent::GetGroup(&d)), down);
  }
  // The module's item (its own definition's name, with that qualifier perk), then its parameters read.
  static void GiveItem(DeployerSkill& d, u32 qualifier) {
    DamageItems::ItemRef item;
    item.name = d.Def()->nameId;
    item.qualifier = qualifier;
    SetEntityKepItem(&d, item);
    d.ReadPartParams(SkillTimingArgs{});
  }
  DeployerServices m_saved;
};
DeployerSkillTest* DeployerSkillTest::s_fixture = nullptr;
u32 DeployerSkillTest::s_spawned = 0;
const char* DeployerSkillTest::s_unitDef = "Unit";

// The slot signal reaches a car's own deployer as it reaches a module's: a forged slot is refused
// against the car's slot count; a car whose own deployer places plain entities takes no signal.
TEST_F(DeployerSkillTest, TheSlotSignalReachesACarsOwnDeployer) {
  RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitPreparationEffect"));
  ASSERT_TRUE(cell && cell->handler);
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  SkillTimer timer;
  DeployerLogic own(car, &timer);
  car->m_deployer = &own;
  RpcCall call;
  call.entities[0] = Game::MakeEntityReference(car);
  call.u32s[0] = 5;
  call.u32s[1] = kSlotReady;
  for (const i32 kind : {static_cast<i32>(kDeployTurret), static_cast<i32>(kDeployEntity)}) {
    own.kind = kind;
    LogCapture log;
    cell->handler(call);
    EXPECT_EQ(log.Has(LOG_ERROR, "EmitPreparationEffect: slot 5 of 0"), kind != kDeployEntity) << kind;
  }
  car->m_deployer = nullptr;
}

TEST_F(DeployerSkillTest, DefinitionKeys) {
  DeployerSkill* d = Deployer("Deployer", nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->logic.kind, kDeployTurret);
  EXPECT_TRUE(d->logic.isPet);
  // The deploy def's distance, three quarters of it, and twice that as the far keep distance.
  EXPECT_FLOAT_EQ(d->GetAiOptimalDistance(), 30.0f);
  EXPECT_FLOAT_EQ(d->logic.aiKeepMaxDistance, 60.0f);
  // Twelve asked, nine at most, none with an attachment point (no model).
  ASSERT_EQ(d->logic.slots.Size(), 9u);
  for (const DeploymentSlot& s : d->logic.slots) EXPECT_EQ(s.dummy, -1);
  EXPECT_EQ(d->logic.RemainingCapacity(), 9);
  EXPECT_EQ(d->aiHint, kAiHintDefend);

  DeployerSkill* single = Deployer("SingleDeployer", nullptr);
  ASSERT_NE(single, nullptr);
  EXPECT_FLOAT_EQ(single->GetAiOptimalDistance(), 12.0f);  // the module's own key wins as it stands
  EXPECT_EQ(single->logic.slots.Size(), 1u);
  EXPECT_EQ(single->aiHint, kAiHintEnemyClose);  // no key
  DeployerSkill* tension = Deployer("TensionDeployer", nullptr);
  ASSERT_NE(tension, nullptr);
  EXPECT_EQ(tension->aiHint, kAiHintNone);  // an unknown word

  LogCapture log;
  DeployerSkill* missing = Deployer("MissingDeployer", nullptr);
  DeployerSkill* empty = Deployer("EmptyDeployer", nullptr);
  ASSERT_NE(missing, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'MissingDeployer': cannot find accepted deploy_def 'Nope'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "'EmptyDeployer': not setuped deploy_def or deploy_design"));
  EXPECT_FALSE(missing->logic.CanDeploy(true, true));
  EXPECT_FALSE(empty->logic.CanDeploy(true, true));
  EXPECT_EQ(empty->logic.slots.Size(), 1u);  // never without a slot
}

// A press deploys once on the next think; the unit keeps the module working after its work period and
// fills the single slot, so nothing more is placed.
TEST_F(DeployerSkillTest, PressDeploysOnceAndTheUnitKeepsItActive) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->IsActive());
  EXPECT_TRUE(d->RequestActivation(true));
  EXPECT_FALSE(d->RequestActivation(true));  // one waits already
  d->Think();
  EXPECT_EQ(s_spawned, 1u);
  EXPECT_FALSE(d->deployTrigger);
  EXPECT_TRUE(d->logic.HasSingleUnit());
  EXPECT_NE(d->logic.GetUnit(0), nullptr);
  EXPECT_EQ(d->logic.GetUnit(1), nullptr);
  EXPECT_TRUE(d->IsActive());
  EXPECT_EQ(d->logic.RemainingCapacity(), 0);
  EXPECT_FALSE(d->logic.CanDeploy(true, true));
  EXPECT_TRUE(d->RequestActivation(true));
  d->Think();
  EXPECT_EQ(s_spawned, 1u);  // full: the trigger is consumed, nothing placed
  EXPECT_FALSE(d->deployTrigger);

  d->logic.RemoveAllUnits(true);
  EXPECT_EQ(d->logic.units.Size(), 1u);  // entries stay, reset
  EXPECT_EQ(d->logic.GetUnit(0), nullptr);
  EXPECT_TRUE(d->IsActive()) << "the charge's work period still runs";
  g_FrameTimer.gameTime = d->timer.workEnd;
  EXPECT_FALSE(d->IsActive());
}

// With the tension mechanic a press does nothing; holding fire requests, releasing deploys once. The
// hold is the car's control state: the module's group bit or fire all, on a car that may act.
TEST_F(DeployerSkillTest, TensionDeploysOnRelease) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("TensionDeployer", car);
  ASSERT_NE(d, nullptr);
  InitPhysics(car);
  EXPECT_FALSE(d->RequestActivation(true));
  Key(*car, *d, true);
  d->Think();
  EXPECT_TRUE(d->deployRequested);
  EXPECT_TRUE(d->IsTensionHeld());
  d->Think();
  EXPECT_EQ(s_spawned, 0u);  // still held
  Key(*car, *d, false);
  d->Think();
  EXPECT_EQ(s_spawned, 1u);
  EXPECT_FALSE(d->deployRequested);
  d->Think();
  EXPECT_EQ(s_spawned, 1u);
  EXPECT_EQ(d->logic.RemainingCapacity(), 1);  // two per charge

  // Another group held places nothing; fire all holds every group; blocked controls let go.
  const u8 group = static_cast<u8>(1u << WeaponGroupComponent::GetGroup(d));
  car->m_controlState.fireMask = static_cast<u8>(0xFFu & ~group);
  d->Think();
  EXPECT_FALSE(d->deployRequested) << "another group";
  car->m_controlState.fireMask = 0;
  car->m_controlState.fireAll = true;
  d->Think();
  EXPECT_TRUE(d->deployRequested) << "fire all";
  car->m_controlHold = true;
  d->Think();
  EXPECT_EQ(s_spawned, 2u) << "blocked controls count as a release";
  car->m_controlHold = false;
  car->m_controlState.fireAll = false;
}

// A car without a player slot deploys only while its bot drives it and the module's group is among the
// bot's enabled weapon groups; a player's car always may.
TEST_F(DeployerSkillTest, ABotCarDeploysOnlyWithItsModulesGroupEnabled) {
  ASSERT_EQ(m_saved.botMayUseModule, &BotMayUseModule) << "installed at start-up";
  GetDeployerServices().botMayUseModule = m_saved.botMayUseModule;
  DeployerSkill* probe = Deployer("SingleDeployer", nullptr);
  ASSERT_NE(probe, nullptr);
  const u8 group = static_cast<u8>(1u << WeaponGroupComponent::GetGroup(probe));  // every module's group
  struct Case {
    i32 playerIndex;
    bool aiActive;
    u8 enabledGroups;
    bool deploys;
    const char* what;
  } cases[] = {
      {-1, false, 0xFF, false, "no bot drives it"},
      {-1, true, static_cast<u8>(0xFF & ~group), false, "the module's group is not the bot's"},
      {-1, true, group, true, "the bot may use the group"},
      {3, false, 0, true, "a player's car"},
  };
  for (const Case& c : cases) {
    s_spawned = 0;
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = Deployer("SingleDeployer", car);
    ASSERT_NE(d, nullptr);
    if (c.playerIndex >= 0) {
      ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, c.playerIndex));
    }
    car->m_aiActive = c.aiActive;
    car->m_script.ai.weaponGroupMask = c.enabledGroups;
    Press(*d);
    d->Think();
    EXPECT_EQ(s_spawned, c.deploys ? 1u : 0u) << c.what;
    EXPECT_FALSE(d->deployTrigger) << c.what;
  }
}

// A deploy that places nothing consumes nothing.
TEST_F(DeployerSkillTest, FailedPlacementConsumesNothing) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  ASSERT_NE(d, nullptr);
  GetDeployerServices().spawnUnit = [](EngineEntity&, const DeployerLogic&, Vec3*) -> EngineEntity* { return nullptr; };
  EXPECT_TRUE(d->RequestActivation(true));
  d->Think();
  EXPECT_FALSE(d->deployTrigger);
  EXPECT_EQ(d->logic.RemainingCapacity(), 1);
  EXPECT_EQ(d->logic.units.Size(), 0u);
}

// Without a preparation time a slot goes straight from Ready to Empty once its units are out; with one,
// each deploy holds the slot in Preparing for that long before it is Ready again.
TEST_F(DeployerSkillTest, PreparationHoldsTheSlotBetweenDeploys) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* single = Deployer("SingleDeployer", car);
  ASSERT_NE(single, nullptr);
  Press(*single);
  Step(*single, 0.02);
  Step(*single, 0.02);
  EXPECT_EQ(single->logic.slots[0].state, kSlotEmpty) << "no preparation: empty at once";

  DeployerSkill* d = Deployer("PrepDeployer", car);
  ASSERT_NE(d, nullptr);
  Press(*d);
  Step(*d, 0.02);
  ASSERT_EQ(s_spawned, 2u);
  EXPECT_EQ(d->logic.slots[0].state, kSlotPreparing);
  Press(*d);
  Step(*d, 0.3);
  EXPECT_EQ(s_spawned, 2u) << "a preparing slot places nothing";
  Step(*d, 0.25);
  EXPECT_EQ(d->logic.slots[0].state, kSlotReady);
  Press(*d);
  Step(*d, 0.02);
  EXPECT_EQ(s_spawned, 3u);
  // The slot's last unit is out: it does not prepare again but closes (Hiding needs room left).
  Step(*d, 0.6);
  EXPECT_EQ(d->logic.slots[0].state, kSlotEmpty);

  // A slot with room left and several slots stay Ready between deploys: nothing opens for no time.
  for (const char* def : {"SizeDeployer", "SlotDeployer"}) {
    DeployerSkill* quick = Deployer(def, car);
    ASSERT_NE(quick, nullptr);
    Press(*quick);
    Step(*quick, 0.02);
    ASSERT_EQ(quick->logic.units.Size(), 1u) << def;
    for (const DeploymentSlot& slot : quick->logic.slots) EXPECT_EQ(slot.state, kSlotReady) << def;
  }
}

// One slot of three units spends one ammunition and starts the work period once; three slots of one
// spend one each, wait the launch time between launches and rotate through the slots.
TEST_F(DeployerSkillTest, ChargesSpendAmmunitionBySlots) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* one = Deployer("SizeDeployer", car);
  ASSERT_NE(one, nullptr);
  f64 workEnd = 0.0;
  for (u32 i = 0; i < 3; ++i) {
    Press(*one);
    Step(*one, 0.1);
    if (i == 0) workEnd = one->timer.workEnd;
  }
  EXPECT_EQ(s_spawned, 3u);
  EXPECT_EQ(one->logic.ammo.count, 4);
  EXPECT_GT(workEnd, 0.0);
  EXPECT_EQ(one->timer.workEnd, workEnd) << "the work period started once";

  DeployerSkill* three = Deployer("SlotDeployer", car);
  ASSERT_NE(three, nullptr);
  ASSERT_EQ(three->logic.slots.Size(), 3u);
  Press(*three);
  Step(*three, 0.02);
  EXPECT_EQ(three->logic.currentSlot, 1);
  Press(*three);
  Step(*three, 0.2);
  EXPECT_EQ(s_spawned, 4u) << "the launch time has not passed";
  Press(*three);
  Step(*three, 0.4);
  EXPECT_EQ(s_spawned, 5u);
  EXPECT_EQ(three->logic.currentSlot, 2);
  Press(*three);
  Step(*three, 0.6);
  EXPECT_EQ(s_spawned, 6u);
  EXPECT_EQ(three->logic.currentSlot, 0) << "back to the first slot";
  EXPECT_EQ(three->logic.ammo.count, 2);
  for (const DeploymentSlot& slot : three->logic.slots) EXPECT_EQ(slot.unitsDeployed, 1);
}

// A deployer of the car's ammunition kind deploys while the car's pool has some and spends from it;
// an own count survives a parts refresh (no refill) and takes a perk's refill by a share of its
// maximum; a clip is logged and kept.
TEST_F(DeployerSkillTest, TheDeployAmmunitionComesFromTheCarOrTheModule) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  const i32 rocket = CarAmmoTypeFromName("rocket");
  ASSERT_GE(rocket, 0);
  DeployerSkill* stock = Deployer("StockDeployer", car);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(stock->logic.ammo.kind, rocket);
  car->m_script.ammo[rocket] = 0;
  EXPECT_FALSE(stock->logic.HasAmmo());
  EXPECT_FALSE(stock->logic.CanDeploy(true, true));
  car->m_script.ammo[rocket] = 2;
  EXPECT_TRUE(stock->logic.HasAmmo());
  Press(*stock);
  Step(*stock, 0.1);
  EXPECT_EQ(s_spawned, 1u);
  EXPECT_EQ(car->m_script.ammo[rocket], 1) << "one charge from the car's pool";

  DeployerSkill* own = Deployer("SizeDeployer", car);
  ASSERT_NE(own, nullptr);
  DamageItems::ItemRef item;
  item.name = own->Def()->nameId;
  SetEntityKepItem(own, item);
  own->ReadPartParams(SkillTimingArgs{});
  EXPECT_EQ(own->logic.ammo.count, 5);
  own->logic.ammo.count = 2;
  own->ReadPartParams(SkillTimingArgs{});
  EXPECT_EQ(own->logic.ammo.count, 2) << "a parts refresh is no refill";
  // The module's queries and a perk's refill by a share of the maximum.
  car->m_script.ammoMax[rocket] = 3;
  EXPECT_EQ(stock->GetAmmo(), 1);
  EXPECT_EQ(stock->GetMaxAmmo(), 3);
  EXPECT_TRUE(stock->UsesAmmo());
  EXPECT_FALSE(stock->IsAmmoFull());
  EXPECT_EQ(std::string(own->GetAmmoKeyName()), "deploy_ammo");
  EXPECT_EQ(own->GetAmmo(), 2);
  EXPECT_EQ(own->GetMaxAmmo(), 5);
  own->RefillAmmo(0.4f, nullptr);
  EXPECT_EQ(own->GetAmmo(), 4);
  EXPECT_FALSE(own->IsAmmoFull());
  own->RefillAmmo(1.0f, nullptr);
  EXPECT_EQ(own->GetAmmo(), 5);
  EXPECT_TRUE(own->IsAmmoFull());
  // The car script's refill of every part reaches the module's own refill.
  own->logic.ammo.count = 2;
  ASSERT_NE(CarScriptOps().refillPartsAmmo, nullptr);
  CarScriptOps().refillPartsAmmo(*car, 0.4f);
  EXPECT_EQ(own->GetAmmo(), 4);
  DeployerSkill* endless = Deployer("TensionDeployer", car);
  ASSERT_NE(endless, nullptr);
  EXPECT_FALSE(endless->UsesAmmo());
  EXPECT_TRUE(endless->IsAmmoFull());

  DeployerSkill* clip = Deployer("ClipDeployer", car);
  ASSERT_NE(clip, nullptr);
  item.name = clip->Def()->nameId;
  SetEntityKepItem(clip, item);
  LogCapture log;
  clip->ReadPartParams(SkillTimingArgs{});
  EXPECT_TRUE(log.Has(LOG_ERROR, "DeployerLogic: ClipDeployer has clip_capacity > 0"));
  EXPECT_EQ(clip->logic.ammo.clipCapacity, 2u);
  EXPECT_TRUE(clip->logic.HasAmmo());
}

// The slots' pre-deploy models: a ready slot's model follows the module's hidden flag, one of an empty
// slot stays hidden while the module has no CLOSE activity, one of a preparing slot shows only while
// its models carry a preparation effect; hiding the module hides them all, showing it brings back
// what its slot allows.
TEST_F(DeployerSkillTest, TheSlotModelsFollowTheModuleAndTheirSlots) {
  DeployerSkill* d = Deployer("SlotDeployer", nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->logic.slots.Size(), 3u);
  PreDeployComponent* pre = PreDeployComponent::Add(d);
  ASSERT_NE(pre, nullptr);
  EngineEntity* shown[3] = {};
  for (u32 i = 0; i < 3; ++i) {
    shown[i] = Make("GreenDye", At(Vec3(0, 2, 0)), nullptr);
    ASSERT_NE(shown[i], nullptr);
    pre->models.PushBack(shown[i]->Handle());
  }
  const auto hidden = [](const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; };
  d->logic.slots[0].state = kSlotReady;
  d->logic.slots[1].state = kSlotEmpty;
  d->logic.slots[2].state = kSlotPreparing;
  struct Case {
    bool effect, moduleHidden;
    bool ready, empty, preparing;
  } cases[] = {{false, false, false, true, true}, {true, false, false, true, false}, {true, true, true, true, true},
               {false, true, true, true, true}};
  for (const Case& c : cases) {
    pre->active = c.effect;
    d->SetHidden(c.moduleHidden);
    EXPECT_EQ(hidden(shown[0]), c.ready) << c.effect << c.moduleHidden;
    EXPECT_EQ(hidden(shown[1]), c.empty) << c.effect << c.moduleHidden;
    EXPECT_EQ(hidden(shown[2]), c.preparing) << c.effect << c.moduleHidden;
  }
  // Each frame's update keeps them in step with the slots.
  d->SetHidden(false);
  d->logic.slots[1].state = kSlotReady;
  d->logic.RefreshSlotModels();
  EXPECT_FALSE(hidden(shown[1]));
}

// Holding fire destroys the units after a full second, only once fire was released after the deploy,
// and never with "disable_deactivate"; the charge comes back only once every unit is gone.
TEST_F(DeployerSkillTest, HoldingFireDestroysTheUnits) {
  struct Case {
    const char* def;
    bool releaseFirst;
    f64 hold;
    bool destroyed;
    const char* what;
  } cases[] = {
      {"SingleDeployer", true, 0.9, false, "0.9 s is too short"},
      {"SingleDeployer", true, 1.05, true, "a second destroys"},
      {"SingleDeployer", false, 1.05, false, "a hold from before the release does not count"},
      {"KeptDeployer", true, 1.05, false, "disable_deactivate"},
  };
  for (const Case& c : cases) {
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = Deployer(c.def, car);
    ASSERT_NE(d, nullptr);
    InitPhysics(car);
    Key(*car, *d, true);  // the press requests the deploy
    Step(*d, 0.02);
    EngineEntity* unit = d->logic.GetUnit(0);
    ASSERT_NE(unit, nullptr) << c.what;
    unit->m_setupFlags |= kEntityDamageable;
    if (HealthComponentType::GetOrAdd(unit)) {
      HealthComponent::SetMaxHealth(unit, 10.0f);
      HealthComponent::SetHealth(unit, 10.0f);
    }
    if (c.releaseFirst) {
      Key(*car, *d, false);
      Step(*d, 0.02);
      Key(*car, *d, true);
    }
    for (f64 t = 0.0; t < c.hold; t += 0.05) Step(*d, 0.05);
    EXPECT_EQ(d->logic.GetUnit(0) == nullptr || (unit->m_stateFlags & ENTITY_DEAD) != 0, c.destroyed) << c.what;
    Key(*car, *d, false);
  }
}

// The press that places a unit while others are out does not count towards destroying them: only a
// hold begun after a release does. Placing is a use of the part, so a stealthed car leaves stealth.
TEST_F(DeployerSkillTest, TheDeployingPressNeitherDestroysTheUnitsOutNorKeepsStealth) {
  GetDeployerServices().spawnUnit = nullptr;
  static u32 s_left = 0;
  s_left = 0;
  const CarBehaviourHooks saved = CarBehaviour();
  CarBehaviour().leaveStealth = [](Car&, EngineEntity*) { ++s_left; };
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SlotDeployer", car);
  ASSERT_NE(d, nullptr);
  InitPhysics(car);
  car->m_stealth.hasModule = true;
  car->m_stealth.moduleEntity = d->Handle();
  car->m_stealth.active = true;
  car->m_stealth.revealAllowed = true;
  const auto press = [&] {
    Key(*car, *d, true);
    Step(*d, 0.02);
  };
  const auto release = [&] {
    Key(*car, *d, false);
    Step(*d, 0.6);  // past the next slot's launch time
  };
  press();
  EXPECT_EQ(s_left, 1u) << "the deploy took the car out of stealth";
  release();
  std::vector<EngineEntity*> units;
  const auto hold = [&] {  // a little over the second from the frame the hold starts
    for (f64 t = 0.0; t < 1.15; t += 0.05) Step(*d, 0.05);
  };
  // The second and the third slot's deploys, each press held on for a second.
  for (u32 n = 2; n <= 3; ++n) {
    press();
    ASSERT_EQ(d->logic.units.Size(), n);
    units.clear();
    for (u32 i = 0; i < n; ++i) {
      EngineEntity* unit = d->logic.GetUnit(i);
      ASSERT_NE(unit, nullptr);
      unit->m_setupFlags |= kEntityDamageable;
      ASSERT_NE(HealthComponentType::GetOrAdd(unit), nullptr);
      HealthComponent::SetMaxHealth(unit, 10.0f);
      HealthComponent::SetHealth(unit, 10.0f);
      units.push_back(unit);
    }
    hold();
    for (EngineEntity* unit : units) EXPECT_EQ(unit->m_stateFlags & ENTITY_DEAD, 0) << "held on from the deploying press";
    release();
  }
  // Nothing left to place: this press only holds.
  Key(*car, *d, true);
  hold();
  for (EngineEntity* unit : units) EXPECT_NE(unit->m_stateFlags & ENTITY_DEAD, 0) << "a hold after a release destroys";
  EXPECT_EQ(d->logic.units.Size(), 0u) << "the charge is spent";
  Key(*car, *d, false);
  CarBehaviour() = saved;
}

// The charge is not refilled while a unit lives, even after the cooldown; once the last one is gone
// the cooldown starts, shortened by the vendetta refund (0.5 of a 20 s cooldown: 10 s).
TEST_F(DeployerSkillTest, TheChargeEndsWhenTheUnitsAreGone) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  ASSERT_NE(d, nullptr);
  d->timer.cooldown = 20.0f;
  Press(*d);
  Step(*d, 0.02);
  EngineEntity* unit = d->logic.GetUnit(0);
  ASSERT_NE(unit, nullptr);
  g_FrameTimer.gameTime = d->timer.workEnd + 30.0;
  Step(*d, 0.02);
  EXPECT_EQ(d->logic.RemainingCapacity(), 0) << "a live unit keeps the charge spent";
  EXPECT_EQ(d->timer.cooldownEnd, 0.0);
  d->logic.vendettaCooldownRefund = 0.5f;
  unit->Remove();
  Step(*d, 0.02);
  EXPECT_NEAR(d->timer.cooldownEnd - g_FrameTimer.gameTime, 10.0, 1e-3);
  EXPECT_EQ(d->logic.vendettaCooldownRefund, 0.0f);
  EXPECT_EQ(d->logic.units.Size(), 0u);
  g_FrameTimer.gameTime = d->timer.cooldownEnd;
  Step(*d, 0.02);
  EXPECT_EQ(d->logic.RemainingCapacity(), 1) << "refilled after the cooldown";
  Step(*d, 0.02);
  EXPECT_EQ(d->logic.slots[0].state, kSlotReady);
}

// With the drone vendetta perk, a hostile hit on a unit while ammunition is left sets the stack (and the
// cooldown refund by "perk_duration"); friendly fire clears it; without ammunition a hit clears it too.
TEST_F(DeployerSkillTest, DamageToAUnitDrivesTheVendetta) {
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SizeDeployer", car);
  ASSERT_NE(d, nullptr);
  d->m_perkMechanics = static_cast<u32>(PerkMechanic::DRONE_VENDETTA);
  Press(*d);
  Step(*d, 0.02);
  auto* unit = static_cast<BaseEntity*>(d->logic.GetUnit(0));
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(unit->SetRelationshipGroup(1));
  auto* enemy = static_cast<BaseEntity*>(Make("Unit", At(Vec3(5, 1, 5)), nullptr));
  auto* friendly = static_cast<BaseEntity*>(Make("Unit", At(Vec3(-5, 1, 5)), nullptr));
  ASSERT_TRUE(enemy && friendly && enemy->SetRelationshipGroup(2) && friendly->SetRelationshipGroup(1));
  DamageInfo hostile(enemy, enemy, 1.0f, 0), own(friendly, friendly, 1.0f, 0);
  hostile.attackerHandle = enemy->Handle();
  own.attackerHandle = friendly->Handle();
  d->logic.OnUnitDamaged(*unit, hostile);
  EXPECT_EQ(d->logic.VendettaStacks(), 1);
  EXPECT_TRUE(d->logic.vendettaActive);
  EXPECT_FLOAT_EQ(d->logic.vendettaCooldownRefund, 1.0f);
  d->logic.OnUnitDamaged(*unit, own);
  EXPECT_EQ(d->logic.VendettaStacks(), 0) << "friendly fire";
  d->logic.ammo.count = 0;
  d->logic.OnUnitDamaged(*unit, hostile);
  EXPECT_EQ(d->logic.VendettaStacks(), 0) << "no ammunition left";
  d->m_perkMechanics = 0;
  Step(*d, 0.02);
  d->logic.ammo.count = 3;
  d->logic.OnUnitDamaged(*unit, hostile);
  EXPECT_EQ(d->logic.VendettaStacks(), 0) << "without the perk nothing changes";
}

// The part's vendetta perk gives the refund per stack its "perk_duration" (one cooldown when it names
// none), and a drone placed during a vendetta carries the damage scale times the stacks times
// "perk_damage_mul", and shots whose direct damage takes the stacks times "perk_param" by the modifier
// rule; a drone placed without one keeps the plain values.
TEST_F(DeployerSkillTest, TheVendettaPerkScalesRefundAndDroneDamage) {
  GetDeployerServices().spawnUnit = nullptr;
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("DroneDeployer", car);
  ASSERT_NE(d, nullptr);
  PerkDef perk;
  perk.mechanics = PerkMechanic::DRONE_VENDETTA;
  perk.perk_duration = 0.25f;
  perk.perk_damage_mul = 3.0f;
  perk.perk_param = 0.5f;
  d->perk.def = &perk;
  d->m_perkMechanics = static_cast<u32>(PerkMechanic::DRONE_VENDETTA);
  Press(*d);
  Step(*d, 0.02);
  auto* first = AsQuadrocopter(d->logic.GetUnit(0));
  ASSERT_NE(first, nullptr);
  const f32 plain = first->DamageMultiplier();
  EXPECT_GT(plain, 0.0f);
  ASSERT_TRUE(first->SetRelationshipGroup(1));
  auto* enemy = static_cast<BaseEntity*>(Make("Unit", At(Vec3(5, 1, 5)), nullptr));
  ASSERT_TRUE(enemy && enemy->SetRelationshipGroup(2));
  DamageInfo hostile(enemy, enemy, 1.0f, 0);
  hostile.attackerHandle = enemy->Handle();
  d->logic.OnUnitDamaged(*first, hostile);
  EXPECT_FLOAT_EQ(d->logic.vendettaCooldownRefund, 0.25f);

  g_FrameTimer.gameTime += 5.0;
  Press(*d);
  Step(*d, 0.02);
  ASSERT_EQ(d->logic.units.Size(), 2u);
  auto* second = AsQuadrocopter(d->logic.GetUnit(1));
  ASSERT_NE(second, nullptr);
  EXPECT_FLOAT_EQ(second->DamageMultiplier(), plain * 3.0f);
  ASSERT_GT(first->Projectile().damage, 0.0f);
  EXPECT_FLOAT_EQ(second->Projectile().damage, first->Projectile().damage * 1.5f);

  perk.perk_duration = 0.0f;
  Step(*d, 0.02);
  d->logic.OnUnitDamaged(*first, hostile);
  EXPECT_FLOAT_EQ(d->logic.vendettaCooldownRefund, 1.0f) << "no duration named";
}

// A vendetta shows on the first unit when it is a car: its perk light (a child light whose definition
// sets "perk_effect", off from its spawn) comes on and the perk's sound plays once on the unit's channel
// 51 while the part has stacks.
TEST_F(DeployerSkillTest, AVendettaLightsTheBotCarsPerkLight) {
  FakeSoundSystem sound;
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  Car* bot = MakeCar(Vec3(10, 1, 0), false, false);
  ASSERT_TRUE(d && bot);
  EngineEntity* lamp = Make("PerkLamp", At(Vec3(10, 2, 0)), nullptr);
  ASSERT_TRUE(lamp && lamp->IsA(PointLight::s_class));
  bot->OnChildSpawned(*lamp, lamp->Def());
  auto* light = static_cast<PointLight*>(lamp);
  EXPECT_EQ(bot->m_perkLight, lamp->Handle());
  EXPECT_FALSE(light->m_isTurnedOn) << "off until a perk lights it";
  d->m_perkMechanics = static_cast<u32>(PerkMechanic::DRONE_VENDETTA);
  d->logic.vendettaSound = NameTable::Intern("snd_vendetta");
  d->logic.RegisterUnit(bot);
  const auto started = [&sound] {
    u32 n = 0;
    for (const FakeSoundSystem::Instance* i : sound.Started()) n += i->cue == NameTable::Intern("snd_vendetta");
    return n;
  };
  Step(*d, 0.02);
  EXPECT_FALSE(light->m_isTurnedOn) << "no stacks";
  EXPECT_EQ(started(), 0u);
  d->logic.SetVendettaStacks(1);
  EXPECT_EQ(d->perk.stack, 1) << "the stacks are the part's perk stacks";
  Step(*d, 0.02);
  EXPECT_TRUE(light->m_isTurnedOn);
  EXPECT_TRUE(bot->IsSoundEventPlaying(51));
  Step(*d, 0.02);
  EXPECT_EQ(started(), 1u) << "started once while it plays";
}

// A placed drone takes the module's leviathan multiplier, the item's range sums by the modifier rule and
// its definition's target priorities.
TEST_F(DeployerSkillTest, APlacedDroneTakesTheLeviathanRangeAndPriorityValues) {
  GetDeployerServices().spawnUnit = nullptr;
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("PickyDroneDeployer", car);
  ASSERT_NE(d, nullptr);
  d->logic.leviathanDamageCoef = 0.25f;
  d->logic.maxRangeMultiplier = 1.0f;
  d->logic.optimalRangeMultiplier = -1.0f;
  Press(*d);
  Step(*d, 0.02);
  auto* drone = AsQuadrocopter(d->logic.GetUnit(0));
  ASSERT_NE(drone, nullptr);
  EXPECT_EQ(drone->GetOwnerHandle(), car->Handle());
  EXPECT_EQ(drone->Chief(), d->Handle()) << "the module that launched the drone leads it";
  EXPECT_FLOAT_EQ(drone->LeviathanDamageMultiplier(), 0.25f);
  EXPECT_FLOAT_EQ(drone->Weapon().maxRange, 200.0f) << "+1 doubles";
  EXPECT_FLOAT_EQ(drone->Weapon().optimalRange, 25.0f) << "-1 halves";
  EXPECT_EQ(drone->TargetSelectorFlags(), 0x2u | 0xC0u) << "a drone and the turret group";
}

// The item's own perk (1) and its qualifier perk (2) add to the unit multipliers; a negative sum divides.
// Only the item's perk stretches the item's firing delay; a negative leviathan coefficient counts as 0.
// A part without an item keeps what it had.
TEST_F(DeployerSkillTest, TheItemSetsTheUnitMultipliers) {
  const CarSkillServices saved = GetCarSkillServices();
  CarSkillServices& s = GetCarSkillServices();
  s.itemDefinitionPerk = [](u32, u32* perk) {
    *perk = 1;
    return true;
  };
  s.perkFloat = [](u32 perk, const char* key, f32* out) {
    const std::string k(key);
    if (k == "deploy_health_mul") return *out = 0.5f, true;
    if (k == "deploy_damage_mul") return *out = -0.5f, true;
    if (k == "deploy_max_range_mul") return *out = perk == 1 ? 0.1f : 0.2f, true;
    if (k == "firing_delay_mul") return *out = perk == 1 ? 0.5f : 10.0f, true;
    return false;
  };
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("KitDeployer", car);
  ASSERT_NE(d, nullptr);
  GiveItem(*d, 2);
  EXPECT_FLOAT_EQ(d->logic.healthMultiplier, 2.0f);
  EXPECT_FLOAT_EQ(d->logic.damageMultiplier, 0.5f);
  EXPECT_FLOAT_EQ(d->logic.maxRangeMultiplier, 0.3f);
  EXPECT_FLOAT_EQ(d->logic.optimalRangeMultiplier, 0.0f);
  EXPECT_FLOAT_EQ(d->logic.firingDelay, 3.0f);
  EXPECT_EQ(d->logic.leviathanDamageCoef, 0.0f);
  SetEntityKepItem(d, DamageItems::ItemRef{});
  d->ReadPartParams(SkillTimingArgs{});
  EXPECT_FLOAT_EQ(d->logic.healthMultiplier, 2.0f) << "no item";
  EXPECT_FLOAT_EQ(d->logic.firingDelay, 3.0f);
  GetCarSkillServices() = saved;
}

// A placed turret deals the car's outgoing damage multiplier times the module's deploy damage, by the
// placing part's spot boost under the modifier rule (the hooks installed at start-up).
TEST_F(DeployerSkillTest, APlacedTurretDealsTheCarsDamageMultiplier) {
  ASSERT_EQ(GetDeployableServices().carDeployDamageScale, &CarDeployDamageScale);
  ASSERT_EQ(GetDeployableServices().partDeployDamageModifier, &PartDeployDamageModifier);
  GetDeployerServices().spawnUnit = nullptr;
  struct Case {
    f32 carScale, spotBoost, expected;
  } cases[] = {{1.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 2.0f}, {2.0f, 0.5f, 3.0f}, {2.0f, -1.0f, 1.0f}};
  for (const Case& c : cases) {
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = Deployer("SingleDeployer", car);
    ASSERT_NE(d, nullptr);
    car->m_script.weaponDamageScale = c.carScale;
    d->m_spotBoost = c.spotBoost;
    Press(*d);
    Step(*d, 0.02);
    auto* turret = AsTurret(d->logic.GetUnit(0));
    ASSERT_NE(turret, nullptr) << c.carScale << " " << c.spotBoost;
    EXPECT_FLOAT_EQ(turret->WeaponDamageScale(), c.expected * d->logic.damageMultiplier) << c.carScale << " " << c.spotBoost;
  }
}

// The car's perk parameter list adds its "deploy_health_mul" (here one the list keeps from some items)
// and its "firing_delay_mul" for the module's own item; a module off a car does without. A module that
// names no manual lock shows the unstable lock on its aim; one with its own manual lock keeps its mark.
bool g_listTakesItem = true;
TEST_F(DeployerSkillTest, TheCarsPerkListCountsForTheModulesItem) {
  const CarItemServices savedItems = CarItems();
  static u32 s_item = 0;
  CarItems().perkParameter = [](const Car&, const DamageItems::ItemRef& item, const char* key, f32* out) {
    if (item.name != s_item) return false;
    const std::string k(key);
    if (k == "deploy_health_mul" && g_listTakesItem) return *out = 1.0f, true;
    if (k == "firing_delay_mul") return *out = 0.5f, true;
    return false;
  };
  struct Case {
    bool onCar, takesItem;
    f32 health, delay;
  } cases[] = {{true, true, 2.0f, 3.0f}, {true, false, 1.0f, 3.0f}, {false, true, 1.0f, 2.0f}};
  for (const Case& c : cases) {
    g_listTakesItem = c.takesItem;
    Car* car = c.onCar ? MakeCar(Vec3(0, 1, 0), false, false) : nullptr;
    DeployerSkill* d = Deployer("KitDeployer", car);
    ASSERT_NE(d, nullptr);
    DamageItems::ItemRef item;
    item.name = s_item = d->Def()->nameId;
    SetEntityKepItem(d, item);
    d->ReadPartParams(SkillTimingArgs{});
    EXPECT_FLOAT_EQ(d->logic.healthMultiplier, c.health) << c.onCar << c.takesItem;
    EXPECT_FLOAT_EQ(d->logic.firingDelay, c.delay) << c.onCar << c.takesItem;
    EXPECT_EQ(d->m_uiAimPerkType, 12);
  }
  DeployerSkill* own = Deployer("StickyDroneDeployer", nullptr);
  ASSERT_NE(own, nullptr);
  DamageItems::ItemRef item;
  item.name = own->Def()->nameId;
  SetEntityKepItem(own, item);
  own->ReadPartParams(SkillTimingArgs{});
  EXPECT_EQ(own->m_uiAimPerkType, 1);
  CarItems() = savedItems;
}

// A placed turret's own shield takes the module's item: the radius from its qualifier perk's
// "shield_radius_mul" (-3: a quarter), the health from the perk's and the car's perk parameter list's
// "shield_health_mul" (0.5 + 0.25: 1.75); a module without them leaves the shield as it is.
TEST_F(DeployerSkillTest, APlacedTurretsShieldTakesTheModulesPerks) {
  GetDeployerServices().spawnUnit = nullptr;
  const CarSkillServices saved = GetCarSkillServices();
  GetCarSkillServices().perkFloat = [](u32 perk, const char* key, f32* out) {
    if (perk != 2) return false;
    const std::string k(key);
    if (k == "shield_radius_mul") return *out = -3.0f, true;
    if (k == "shield_health_mul") return *out = 0.5f, true;
    return false;
  };
  const CarItemServices savedItems = CarItems();
  CarItems().perkParameter = [](const Car&, const DamageItems::ItemRef&, const char* key, f32* out) {
    if (std::string(key) != "shield_health_mul") return false;
    *out = 0.25f;
    return true;
  };
  struct Case {
    u32 qualifier;
    f32 radius, health;
  } cases[] = {{2u, 0.25f, 1.75f}, {0u, 1.0f, 1.25f}};
  for (const Case& c : cases) {
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = Deployer("ShieldTurretDeployer", car);
    ASSERT_NE(d, nullptr);
    GiveItem(*d, c.qualifier);
    Press(*d);
    Step(*d, 0.02);
    EngineEntity* unit = d->logic.GetUnit(0);
    ASSERT_TRUE(unit && unit->IsA(Turret::s_class)) << c.qualifier;
    ShieldComponentRecord& shield = static_cast<Turret*>(unit)->ShieldRecord();
    ASSERT_NE(shield.shieldDef, nullptr);
    EXPECT_FLOAT_EQ(shield.radiusMul, c.radius) << c.qualifier;
    EXPECT_FLOAT_EQ(shield.healthMul, c.health) << c.qualifier;
    g_FrameTimer.gameTime += 60.0;
  }
  CarItems() = savedItems;
  GetCarSkillServices() = saved;
}

// A deployer that places shields takes the car's perk parameter list's "shields_work_time_mul" into
// its work time; one placing turrets does not.
TEST_F(DeployerSkillTest, AShieldDeployerWorksLongerWithTheShieldModifier) {
  SkillTimingSources& timing = SkillTimingHooks();
  const SkillTimingSources savedTiming = timing;
  static const SkillTimingDef kTiming{0, 0, 0, 5.0f, 10.0f};
  timing.itemDefinition = [](u32 name, SkillTimingItem* out) {
    if (name != 91) return false;
    out->timing = &kTiming;
    return true;
  };
  const CarItemServices savedItems = CarItems();
  CarItems().perkParameter = [](const Car&, const DamageItems::ItemRef& item, const char* key, f32* out) {
    if (item.name != 91 || std::string(key) != "shields_work_time_mul") return false;
    *out = 0.5f;
    return true;
  };
  struct Case {
    const char* def;
    f32 workTime;
  } cases[] = {{"BubbleDeployer", 15.0f}, {"SingleDeployer", 10.0f}};
  for (const Case& c : cases) {
    DeployerSkill* d = Deployer(c.def, MakeCar(Vec3(0, 1, 0), false, false));
    ASSERT_NE(d, nullptr);
    DamageItems::ItemRef item;
    item.name = 91;
    SetEntityKepItem(d, item);
    d->ReadPartParams(SkillTimingArgs{});
    EXPECT_FLOAT_EQ(d->timer.workTime, c.workTime) << c.def;
  }
  CarItems() = savedItems;
  timing = savedTiming;
}

// A placed turret wears the module's dye; an undyed module leaves the turret's own.
TEST_F(DeployerSkillTest, APlacedTurretWearsTheModulesDye) {
  GetDeployerServices().spawnUnit = nullptr;
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SizeDeployer", car);
  ASSERT_NE(d, nullptr);
  Press(*d);
  Step(*d, 0.02);
  EngineEntity* undyed = d->logic.GetUnit(0);
  ASSERT_NE(undyed, nullptr);
  const DyeingComponent* plain = GetDyeingComponent(undyed);
  EXPECT_TRUE(!plain || plain->definition == DyeingComponent::kNoDefinition);

  const EntityDef* green = EntityDefTable::Get()->Find(NameTable::Intern(StringView("GreenDye")));
  ASSERT_NE(green, nullptr);
  ASSERT_NE(DyeingComponentType::GetOrAdd(d), nullptr);
  DyeingComponentType::Get(d)->SetDye(green);
  g_FrameTimer.gameTime += 5.0;
  Press(*d);
  Step(*d, 0.02);
  ASSERT_EQ(d->logic.units.Size(), 2u);
  const DyeingComponent* dye = GetDyeingComponent(d->logic.GetUnit(1));
  ASSERT_NE(dye, nullptr);
  EXPECT_EQ(dye->definition, green->index);
  EXPECT_EQ(dye->dye, String("green"));
}

// A placed drone takes the deployer's flags and rises: up at "fly_height" / "launch_time" (5 / 0.3 s)
// until it has climbed its height; the plain deployer's drone keeps the defaults.
TEST_F(DeployerSkillTest, APlacedDroneTakesTheFlagsAndRises) {
  GetDeployerServices().spawnUnit = nullptr;
  struct Case {
    const char* def;
    bool flags;
  } cases[] = {{"StickyDroneDeployer", true}, {"DroneDeployer", false}};
  for (const Case& c : cases) {
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = Deployer(c.def, car);
    ASSERT_NE(d, nullptr);
    const f64 now = g_FrameTimer.gameTime;
    Press(*d);
    d->Think();
    auto* drone = AsQuadrocopter(d->logic.GetUnit(0));
    ASSERT_NE(drone, nullptr) << c.def;
    EXPECT_EQ(drone->CrushesStickyBombs(), c.flags) << c.def;
    EXPECT_EQ(drone->PlacedByManualLock(), c.flags) << c.def;
    EXPECT_FALSE(drone->TargetsAllies()) << c.def;
    const Vec3 up = drone->GetTransform().rotation.Rotate(Vec3(0, 1, 0));
    const f32 along = drone->Velocity().x * up.x + drone->Velocity().y * up.y + drone->Velocity().z * up.z;
    EXPECT_NEAR(along, 5.0f / 0.3f, 0.05f) << c.def;
    EXPECT_NEAR(drone->LaunchEnd() - now, 0.3, 0.01) << c.def;
    car->Remove();
    g_FrameTimer.gameTime += 1.0;
  }
}

// A drone whose time runs out ends with its module's detector looking round where it was: an enemy
// target within the detector's radius of the drone is seen (its stealth ends), a friend or one farther
// away is not; a module without a detector sees nothing.
TEST_F(DeployerSkillTest, ADronesEndRevealsStealthedEnemiesNearItWhenTheModuleDetects) {
  GetDeployerServices().spawnUnit = nullptr;
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  for (const bool detects : {true, false}) {
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    ASSERT_TRUE(car && car->SetRelationshipGroup(1));
    DeployerSkill* d = Deployer("DroneDeployer", car);
    ASSERT_NE(d, nullptr);
    if (detects) {
      StealthDetectionComponent* detector = StealthDetectionComponentType::GetOrAdd(d);
      ASSERT_NE(detector, nullptr);
      detector->entity = d;
      detector->SetRadius(30.0f, 0.0f, 0.0f);
    }
    Press(*d);
    Step(*d, 0.02);
    auto* drone = AsQuadrocopter(d->logic.GetUnit(0));
    ASSERT_NE(drone, nullptr);
    const Vec3 end = drone->GetTransform().position;
    struct Target {
      Vec3 offset;
      i32 group;
      bool seen;
    } targets[] = {{Vec3(20, 0, 0), 2, true}, {Vec3(0, 0, 40), 2, false}, {Vec3(-10, 0, 0), 1, false}};
    std::vector<BaseEntity*> made;
    for (const Target& t : targets) {
      auto* e = static_cast<BaseEntity*>(Make("Unit", At(end + t.offset), nullptr));
      ASSERT_TRUE(e && e->SetRelationshipGroup(t.group));
      ASSERT_NE(StealthDetectionTargetComponentType::GetOrAdd(e), nullptr);
      made.push_back(e);
    }
    g_FrameTimer.gameTime += d->timer.workTime + 1.0;
    AutoSuicideSystem().Run(*d->World());
    for (u32 i = 0; i < made.size(); ++i) {
      const StealthDetectionTargetComponent* seen = StealthDetectionTargetComponentType::Get(made[i]);
      ASSERT_NE(seen, nullptr);
      EXPECT_EQ(seen->value != 0, detects && targets[i].seen) << i << " detects " << detects;
      made[i]->Remove();
    }
    car->Remove();
    g_FrameTimer.gameTime += 1.0;
  }
}

// A placed pole's beam takes the module item's perks' beam bonuses (damage +1: twice, range -1: half);
// the deploy bonuses of turrets and drones (damage, reach) leave the pole as it is.
TEST_F(DeployerSkillTest, APlacedPoleTakesTheItemsBeamBonusesOnly) {
  GetDeployerServices().spawnUnit = nullptr;
  const CarSkillServices saved = GetCarSkillServices();
  static bool s_beamBonuses = false;
  GetCarSkillServices().perkFloat = [](u32 perk, const char* key, f32* out) {
    if (perk != 2) return false;
    const std::string k(key);
    if (k == "deploy_damage_mul" || k == "deploy_max_range_mul") return *out = 3.0f, true;
    if (!s_beamBonuses) return false;
    if (k == "electric_pole_beam_damage_mul") return *out = 1.0f, true;
    if (k == "electric_pole_beam_range_mul") return *out = -1.0f, true;
    return false;
  };
  // The beam's energy damage takes the car's energy damage scale.
  struct Case {
    bool beamBonuses;
    f32 energyScale, damage, range;
  } cases[] = {{true, 1.0f, 2.0f, 0.5f}, {false, 1.0f, 1.0f, 1.0f}, {false, 3.0f, 3.0f, 1.0f}};
  for (const Case& c : cases) {
    s_beamBonuses = c.beamBonuses;
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = Deployer("PoleDeployer", car);
    ASSERT_NE(d, nullptr);
    car->m_script.damageScales[kScaleEnergy] = c.energyScale;
    GiveItem(*d, 2);
    Press(*d);
    Step(*d, 0.02);
    const ElectricPoleComponent* pole = ElectricPoleComponent::GetComponent(d->logic.GetUnit(0));
    ASSERT_NE(pole, nullptr) << c.beamBonuses;
    EXPECT_FLOAT_EQ(pole->damageMultiplier, c.damage) << c.beamBonuses;
    EXPECT_FLOAT_EQ(pole->rangeMultiplier, c.range) << c.beamBonuses;
    car->Remove();
    g_FrameTimer.gameTime += 60.0;
  }
  GetCarSkillServices() = saved;
}

// A pole deployer places a charging pole of the car on the yard, and its precache names the deployed
// pole's effects and the preview model beside the skill's own.
TEST_F(DeployerSkillTest, APoleDeployerPlacesPolesAndPrecachesTheirEffects) {
  GetDeployerServices().spawnUnit = nullptr;
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("PoleDeployer", car);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->logic.isElectricPole);
  Press(*d);
  Step(*d, 0.02);
  EngineEntity* unit = d->logic.GetUnit(0);
  ASSERT_NE(unit, nullptr);
  const ElectricPoleComponent* pole = ElectricPoleComponent::GetComponent(unit);
  ASSERT_NE(pole, nullptr);
  EXPECT_EQ(pole->state, ElectricPoleComponent::kDeployed);
  EXPECT_EQ(pole->owner, car->Handle());
  EXPECT_LT(unit->GetTransform().position.z, -4.0f) << "ahead of the car";

  PreservedAssetSet set;
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("PoleDeployer"));
  ASSERT_NE(def, nullptr);
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *def, nullptr));
  for (const char* effect : {"fx_pole_on", "fx_pole_deploy", "fx_pole_beam", "fx_pole_work"})
    EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern(effect)), set.effects.end()) << effect;
  EXPECT_NE(std::find(set.models.begin(), set.models.end(), NameTable::Intern("models/pole_preview")), set.models.end());
}

// A peer's slot signal is checked against the deployer: a slot past its count or an unknown state is
// refused with an error; the replicated slot count must be 1 to 9 with a current slot below it.
TEST_F(DeployerSkillTest, PeerSlotStatesAreChecked) {
  DeployerSkill* client = Deployer("TensionDeployer", nullptr);
  ASSERT_NE(client, nullptr);
  struct Case {
    u8 slots, current, state;
    bool accepted;
  } cases[] = {{1, 0, 3, true}, {0, 0, 0, false}, {2, 2, 0, false}, {1, 0, 4, false}, {9, 8, 1, true}};
  for (const Case& c : cases) {
    BitStream bytes;
    BitStreamDelta out;
    out.outStream = &bytes;
    out.WriteUInt32(0xFFFFFFFFu);  // the own ammunition: unlimited
    out.WriteU8(c.slots);
    for (u32 i = 0; i < c.slots; ++i) {
      out.WriteU8(0);
      out.WriteU8(c.state);
    }
    out.WriteU8(c.current);
    out.WriteBool(false);
    out.WriteU8Sticky(0);
    BitStreamDelta in;
    in.inStream = &bytes;
    SnapshotContext read;
    LogCapture log;
    EXPECT_EQ(client->logic.ReadNetState(read, in), c.accepted) << int(c.slots) << " " << int(c.current) << " "
                                                                << int(c.state);
    if (!c.accepted) {
      EXPECT_TRUE(log.Has(LOG_ERROR, "DeployerLogic: ")) << int(c.slots);
    }
  }
}

// The module's death destroys its units (made damageable for it), so their own deaths play.
TEST_F(DeployerSkillTest, TheModulesDeathDestroysItsUnits) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  ASSERT_NE(d, nullptr);
  Press(*d);
  Step(*d, 0.02);
  EngineEntity* unit = d->logic.GetUnit(0);
  ASSERT_NE(unit, nullptr);
  unit->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  ASSERT_NE(HealthComponentType::GetOrAdd(unit), nullptr);
  HealthComponent::SetMaxHealth(unit, 10.0f);
  HealthComponent::SetHealth(unit, 10.0f);
  d->OnDestroyed(DamageInfo(car, car, 100.0f, 0));
  EXPECT_TRUE((unit->m_stateFlags & (ENTITY_DEAD | ENTITY_REMOVED)) != 0);
}

// A killed car's deployers take their units with them, made damageable first, but only for a car
// whose deployment is manual or automatic.
TEST_F(DeployerSkillTest, AKilledCarsDeployersDestroyTheirUnitsByTheCarsDeploymentMode) {
  struct Services final : GameCarDeathPresentation {} services;
  CarDeathServices::Set(&services);
  struct Reset {
    ~Reset() { CarDeathServices::Set(nullptr); }
  } reset;
  const struct {
    EDeploymentMode mode;
    bool destroyed;
  } rows[] = {{EDeploymentMode::Manual, true}, {EDeploymentMode::AutomaticAllyNear, true}, {EDeploymentMode::None, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = Deployer("SingleDeployer", car);
    ASSERT_TRUE(car && d);
    car->m_deploymentMode = row.mode;
    Press(*d);
    Step(*d, 0.02);
    EngineEntity* unit = d->logic.GetUnit(0);
    ASSERT_NE(unit, nullptr);
    unit->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
    ASSERT_NE(HealthComponentType::GetOrAdd(unit), nullptr);
    HealthComponent::SetMaxHealth(unit, 10.0f);
    HealthComponent::SetHealth(unit, 10.0f);
    EXPECT_EQ(services.DeployedObjectCount(*car), 1u);
    // What the car's health component calls at its death.
    car->OnKilled(DamageInfo(car, car, 100.0f, DMG_DIRECT));
    EXPECT_EQ((unit->m_stateFlags & (ENTITY_DEAD | ENTITY_REMOVED)) != 0, row.destroyed);
  }
}

// The module's removal takes its units with it.
TEST_F(DeployerSkillTest, RemovalTakesTheUnits) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->RequestActivation(true));
  d->Think();
  EngineEntity* unit = d->logic.GetUnit(0);
  ASSERT_NE(unit, nullptr);
  const Game::EntityReference ref = Game::MakeEntityReference(unit);
  d->Remove();
  EXPECT_EQ(Game::ResolveEntityReference(ref), nullptr);
  EXPECT_EQ(d->logic.GetUnit(0), nullptr);
}

// The slots reach every client; the hold time only a receiver without a player slot (or the owner's
// own player); a slot count no deployer can have is refused with nothing taken.
TEST_F(DeployerSkillTest, Replication) {
  DeployerSkill* server = Deployer("TensionDeployer", nullptr);
  DeployerSkill* client = Deployer("TensionDeployer", nullptr);
  ASSERT_TRUE(server && client);
  server->logic.slots[0].unitsDeployed = 1;
  server->logic.slots[0].state = kSlotPreparing;
  server->logic.deactivationHoldStart = 20.0;
  struct Case {
    i32 clientSlot;
    bool detail;
  } cases[] = {{-1, true}, {40, true}, {5, false}};
  for (const Case& c : cases) {
    client->logic.deactivationHoldStart = 0.0;
    BitStream bytes;
    BitStreamDelta out;
    out.outStream = &bytes;
    SnapshotContext write;
    write.clientSlot = c.clientSlot;
    server->WriteNetState(write, out);
    SnapshotContext read;
    read.serverTime = 19.0;
    g_FrameTimer.gameTime = 100.0;
    BitStreamDelta in;
    in.inStream = &bytes;
    ASSERT_TRUE(client->ReadNetState(read, in)) << c.clientSlot;
    EXPECT_EQ(client->logic.slots[0].unitsDeployed, 1);
    EXPECT_EQ(client->logic.slots[0].state, kSlotPreparing);
    EXPECT_NEAR(client->logic.deactivationHoldStart, c.detail ? 101.0 : 0.0, 1e-3) << c.clientSlot;
  }

  BitStream bad;
  BitStreamDelta out;
  out.outStream = &bad;
  out.WriteUInt32(0xFFFFFFFFu);  // the own ammunition: unlimited
  out.WriteU8(200);
  BitStreamDelta in;
  in.inStream = &bad;
  LogCapture log;
  SnapshotContext read;
  EXPECT_FALSE(client->logic.ReadNetState(read, in));
  EXPECT_TRUE(log.Has(LOG_ERROR, "DeployerLogic: 200 slots in the stream, at most 9"));
  EXPECT_EQ(client->logic.slots.Size(), 1u);
}

// The bots read the module's distances, ranges and answers through their skill queries.
TEST_F(DeployerSkillTest, BotQueries) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("Deployer", car);
  ASSERT_NE(d, nullptr);
  InstallCarAiQueries();
  CarAiDeployerInfo info;
  ASSERT_NE(CarAiServices().deployerInfo, nullptr);
  EXPECT_FALSE(CarAiServices().deployerInfo(*car, *car, &info));  // not a deployer
  ASSERT_TRUE(CarAiServices().deployerInfo(*d, *car, &info));
  EXPECT_FLOAT_EQ(info.deployDistance, 30.0f);
  EXPECT_FLOAT_EQ(info.outerRange, 60.0f);
  EXPECT_TRUE(info.canDeploy);
  EXPECT_EQ(info.mode, 0);
  d->timer.cooldownEnd = g_FrameTimer.gameTime + 5.0;
  ASSERT_TRUE(CarAiServices().deployerInfo(*d, *car, &info));
  EXPECT_FALSE(info.canDeploy);  // cooling down
  CarAiSkillInfo skill;
  ASSERT_NE(CarAiSkills().describe, nullptr);
  ASSERT_TRUE(CarAiSkills().describe(*d, &skill));
  EXPECT_EQ(skill.condition, kAiHintDefend);
  EXPECT_FLOAT_EQ(skill.range, 30.0f);
  EXPECT_FALSE(skill.working);
  RemoveCarAiQueries();
}

// A bot's working deployer locks its single unit on an enemy its car sees: the bot's skill pass runs the
// deployer's own step while its unit is out.
TEST_F(DeployerSkillTest, ABotsWorkingDeployerLocksItsUnitOnAnEnemy) {
  s_unitDef = "DeployedTurret";
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  Car* enemy = MakeCar(Vec3(0, 1, -30), false, false);
  ASSERT_TRUE(car && enemy);
  car->m_relationshipGroup = 1;
  enemy->m_relationshipGroup = 2;
  ASSERT_TRUE(RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_NE(AggroTargetComponentType::Get(enemy), nullptr) << "a spawned car is something to attack";
  DeployerSkill* d = Deployer("LockDeployer", car);
  ASSERT_NE(d, nullptr);
  d->m_relationshipGroup = 1;
  d->m_stateFlags |= 0x08;  // in use (the car's AI commands set it)
  Press(*d);
  d->Think();
  ASSERT_TRUE(d->logic.HasSingleUnit());
  Turret* unit = AsTurret(d->logic.GetUnit(0));
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(d->IsActive()) << "working while its unit is out";
  ASSERT_NE(CarAiSkills().workingStep, nullptr) << "installed at start-up";
  Frames(3, true);  // the sight between the cars is known after a frame or two
  EXPECT_EQ(unit->PriorityTarget(), nullptr) << "no lock of its own";
  CarAiSkills().workingStep(*d, *car);
  EXPECT_EQ(unit->PriorityTarget(), enemy);
  // The same through the bot's own skill pass, after the lock is let go.
  unit->SetPriorityTarget(nullptr);
  d->logic.botLockNext = 0.0;
  d->timer.cooldownEnd = g_FrameTimer.gameTime;  // a skill in its cooldown is passed over
  car->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
  car->m_ai.UpdateSkills();
  EXPECT_EQ(unit->PriorityTarget(), enemy);
}

// A car owns what its deployers placed and still stands: the kill stripes of its owner killers read it.
TEST_F(DeployerSkillTest, ACarOwnsTheUnitsItsDeployersPlaced) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  DeployerSkill* turrets = Deployer("Deployer", car);
  DeployerSkill* drones = Deployer("DroneDeployer", car);
  ASSERT_TRUE(turrets && drones);
  DeployedUnitKinds none = DeployedKindsOf(*car);
  EXPECT_FALSE(none.turret || none.quadrocopter || none.car);
  EngineEntity* turret = Make("DeployedTurret", At(Vec3(5, 1, 0)), nullptr);
  EngineEntity* drone = Make("VendettaDrone", At(Vec3(-5, 1, 0)), nullptr);
  ASSERT_TRUE(turret && drone);
  turrets->logic.RegisterUnit(turret);
  DeployedUnitKinds kinds = DeployedKindsOf(*car);
  EXPECT_TRUE(kinds.turret);
  EXPECT_FALSE(kinds.quadrocopter);
  drones->logic.RegisterUnit(drone);
  kinds = DeployedKindsOf(*car);
  EXPECT_TRUE(kinds.turret && kinds.quadrocopter);
  EXPECT_FALSE(kinds.car);
  // A unit that is gone is owned no longer.
  turret->Remove();
  Step(*turrets, 0.02);
  kinds = DeployedKindsOf(*car);
  EXPECT_FALSE(kinds.turret);
  EXPECT_TRUE(kinds.quadrocopter);
}

}  // namespace
}  // namespace Game_Modules_DeployerSkill_test
