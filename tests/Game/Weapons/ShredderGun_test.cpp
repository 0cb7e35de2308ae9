// The shredder: its activation keys, the pre-deployed blade's health (the self damage only while the
// saw reaches something, at most every half second; 0 self damage sends no health byte), the launched
// blade's health share and ramming coefficient, and its record.
#include <gtest/gtest.h>

#include "Engine/Renderer/RenderModel.h"
#include <lua.hpp>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Game/Car/CarModifiers.h"

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/CarParts/Garage/PartTraceFilters.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Weapons/WeaponNetState.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/Weapons/ShredderGun.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SawTestSupport.h"

namespace Game_Weapons_ShredderGun_test {
namespace {

// The guns differ in the few settings the tests compare. Shredder sets both activation keys, a
// blade model and the ramming values. SafeShredder has a self damage of 0 and only the fire-ready
// key. KeenShredder adds the perk that FakePerkNumber answers for. BareShredder has the same blade
// health and self damage as Shredder but no blade model.
const char* const kGunDefs = R"(
Def.Shredder = { class = "ShredderGun", saw_damage = 10, saw_activate_auto = true, saw_activate_fire_ready = true,
  pre_deploy_max_health = 100, pre_deploy_self_damage = 20, pre_deploy_health_coef_ram_damage_mul = 2,
  pre_deploy_health_coef_ram_damage_min = 0.3, shooting_cooldown = 5, pre_deploy_detach_effect = "fx_blade_off",
  pre_deploy_model = "models/blade" }
Def.AnimatedEntity = { class = "AnimatedEntity" }
Def.BareShredder = { class = "ShredderGun", saw_damage = 10, saw_activate_auto = true,
  pre_deploy_max_health = 100, pre_deploy_self_damage = 20 }
Def.KeenShredder = { class = "ShredderGun", saw_damage = 10, saw_activate_auto = true, perk = "BladeKeen",
  pre_deploy_max_health = 100, pre_deploy_self_damage = 20 }
Def.SafeShredder = { class = "ShredderGun", saw_damage = 10, saw_activate_fire_ready = true,
  pre_deploy_max_health = 100, pre_deploy_self_damage = 0 }
)";

using saw_test::SetVec;

// The test perk's blade multipliers.
bool FakePerkNumber(const DamageItems::ItemRef& item, const char* key, f32* out) {
  // An item without a qualifier has no perk name, so the null check has to come before strcmp,
  // which can't take a null pointer.
  const char* name = item.qualifier ? NameTable::GetText(item.qualifier) : nullptr;
  // Returning false leaves the output untouched, so a gun without this perk keeps its plain
  // multipliers even while the hook is installed.
  if (!name || std::strcmp(name, "BladeKeen") != 0) return false;
  // These numbers are bonuses counted from 1, not finished factors: 1.0 turns a saw damage of 10
  // into 10 * (1 + 1) = 20, and 0.5 gives a launched health factor of 1.5. The negative one
  // becomes a divisor, 1 / (1 + 1) = 0.5.
  if (std::strcmp(key, "saw_damage_mul") == 0) *out = 1.0f;
  else if (std::strcmp(key, "pre_deploy_self_damage_mul") == 0) *out = -1.0f;
  else if (std::strcmp(key, "pre_deploy_launched_health_mul") == 0) *out = 0.5f;
  else return false;
  return true;
}

class ShredderTest : public car_test::CarFixture {
 protected:
  // The order matters: the definitions are put in place before StartYard, and the damage boxes are
  // written into the definition tables before a test creates a gun from them.
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kGunDefs);
    StartYard();
    // The clock is global and some tests advance it, so each test begins again from the same time.
    g_FrameTimer.gameTime = 100.0;
    // The box is a vector and is set from here instead of in the definition text. A gun made
    // afterwards ends up with exactly one saw box, which KeysAndPreDeployHealth checks.
    for (const char* def : {"Shredder", "SafeShredder", "KeenShredder", "BareShredder"})
      SetVec(DefTable(def), "saw_damage_box", Vec3(1, 1, 1));
    // Copied before a test can install its own perk hook, so that TearDown can put the previous
    // services back.
    m_items = CarItems();
  }
  CarItemServices m_items;
  void TearDown() override {
    CarItems() = m_items;
    // Weapon services are not saved like the car item services. They go back to their default
    // state, which drops the hooks that single tests install.
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  // Creates a gun high above the ground, away from the cars the tests place near height 0.5. A
  // wrong or missing entity is recorded as a failure and returned as null, because a fatal
  // assertion can't be used in a function that returns a value. Callers therefore assert on the
  // pointer before using it.
  ShredderGun* Gun(const char* def) {
    EngineEntity* e = Make(def, At(Vec3(0, 30, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(ShredderGun::s_class)) << def;
    return e && e->IsA(ShredderGun::s_class) ? static_cast<ShredderGun*>(e) : nullptr;
  }
};

TEST_F(ShredderTest, KeysAndPreDeployHealth) {
  ShredderGun* gun = Gun("Shredder");
  ShredderGun* safe = Gun("SafeShredder");
  ASSERT_TRUE(gun && safe);
  // This definition sets both activation keys, so the check is about which one takes precedence.
  EXPECT_EQ(gun->sawActivation, ShredderGun::kSawAuto) << "auto wins";
  EXPECT_EQ(safe->sawActivation, ShredderGun::kSawFireReady);
  EXPECT_TRUE(gun->PreDeployHealthConfigured());
  EXPECT_FALSE(safe->PreDeployHealthConfigured()) << "no self damage: the blade never loses health";
  EXPECT_FLOAT_EQ(gun->preDeployHealth, 100.0f);
  EXPECT_EQ(gun->saw.boxes.Size(), 1u);
}

// A cooling-down gun reports no work time and is not ready to fire, even with ammunition.
TEST_F(ShredderTest, ACoolingDownGunHasNoWorkTimeAndIsNotReady) {
  ShredderGun* gun = Gun("Shredder");
  ASSERT_NE(gun, nullptr);
  // Ammunition is asserted first, so that the later "not ready" result can only come from the
  // cooldown.
  ASSERT_TRUE(gun->HasAmmo());
  gun->ResetCooldown();
  EXPECT_FLOAT_EQ(gun->GetWorkTime(), 1.0f);
  EXPECT_TRUE(gun->FireReady());
  // Halfway through the cooldown the work time is 0, not 0.5: it is a switch and does not follow
  // the fraction.
  gun->Cooldown().fraction = 0.5f;
  EXPECT_FLOAT_EQ(gun->GetWorkTime(), 0.0f);
  EXPECT_FALSE(gun->FireReady());
}

TEST_F(ShredderTest, TheItemsPerksSetTheBladesDamageAndHealthMultipliers) {
  // The hook has to be installed before the guns are made, because the checks below read
  // multipliers that were set during creation.
  CarItems().perkNumber = &FakePerkNumber;
  ShredderGun* keen = Gun("KeenShredder");
  ShredderGun* plain = Gun("Shredder");
  ASSERT_TRUE(keen && plain);
  EXPECT_FLOAT_EQ(keen->saw.sawDamage, 20.0f);
  EXPECT_FLOAT_EQ(keen->selfDamageMul, 0.5f) << "a negative sum divides";
  EXPECT_FLOAT_EQ(keen->launchedHealthMul, 1.5f);
  EXPECT_FLOAT_EQ(plain->saw.sawDamage, 10.0f);
  EXPECT_FLOAT_EQ(plain->selfDamageMul, 1.0f);
  // The car's parts refresh reads them again.
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  ASSERT_TRUE(car && car->AddPart(plain));
  // Clearing the damage makes the refresh visible. It has to rebuild the value from the
  // definition's 10, since scaling the current value would leave it at 0.
  plain->saw.sawDamage = 0.0f;
  car->RefreshParts(false);
  EXPECT_FLOAT_EQ(plain->saw.sawDamage, 10.0f);
}

TEST_F(ShredderTest, LaunchedBladeKeepsItsHealthShareAndRamsByIt) {
  ShredderGun* gun = Gun("Shredder");
  ASSERT_NE(gun, nullptr);
  // Both arguments are bonuses on top of 1, so the factors become 1 + 0.5 = 1.5 and 1 + 1 = 2.
  gun->SetPerkMultipliers(0.5f, 1.0f);
  EXPECT_FLOAT_EQ(gun->selfDamageMul, 1.5f);
  EXPECT_FLOAT_EQ(gun->launchedHealthMul, 2.0f);
  gun->preDeployHealth = 40.0f;
  f32 maxHealth = 0.0f, health = 0.0f;
  // The projectile's maximum is scaled first, 50 * 2 = 100. The blade's share, 40 of 100, is then
  // applied to that result and gives 40.
  gun->LaunchedBladeHealth(50.0f, &maxHealth, &health);
  EXPECT_FLOAT_EQ(maxHealth, 100.0f);
  EXPECT_FLOAT_EQ(health, 40.0f) << "a blade at 40 % gives the projectile 40 % of its maximum";
  // The share times the definition's multiplier: 0.4 * 2 = 0.8. The perk's launched health factor
  // of 2 plays no part here.
  EXPECT_FLOAT_EQ(gun->RamCoefficient(), 0.8f);
  // A share of 0.05 would give 0.05 * 2 = 0.1, which is raised to the configured minimum of 0.3.
  gun->preDeployHealth = 5.0f;
  EXPECT_FLOAT_EQ(gun->RamCoefficient(), 0.3f) << "never below the minimum";
}

// The launched blade rams by its health: the shot's collision damage factor is the gun's own factor
// times the ram coefficient; a gun without blade health rules keeps its plain factor.
TEST_F(ShredderTest, TheShotsRammingFactorFollowsTheBladesHealth) {
  ShredderGun* gun = Gun("Shredder");
  ShredderGun* safe = Gun("SafeShredder");
  ASSERT_TRUE(gun && safe);
  gun->preDeployHealth = 40.0f;
  EXPECT_FLOAT_EQ(gun->GetProjectileCollisionDamageMul(), 0.8f);
  EXPECT_FLOAT_EQ(safe->GetProjectileCollisionDamageMul(), 1.0f);
  ShotModifiers shot;
  gun->BuildShotModifiers(shot, 0, 0, 1, nullptr);
  // The shot's damage factor is read back from the result, so the check holds whatever value the
  // gun gives it.
  EXPECT_FLOAT_EQ(shot.collisionDamageFactor, 0.8f * shot.damageFactor);
}

TEST_F(ShredderTest, ALaunchedBladeTakesTheCarriedBladesHealthShare) {
  ShredderGun* gun = Gun("Shredder");
  ShredderGun* safe = Gun("SafeShredder");
  // Two more shredder entities play the projectiles. For this test they only need a health
  // component and a network id.
  EngineEntity* blade = Make("Shredder", At(Vec3(0, 30, -5)), nullptr);
  EngineEntity* other = Make("Shredder", At(Vec3(0, 30, -9)), nullptr);
  ASSERT_TRUE(gun && safe && blade && other);
  for (EngineEntity* e : {blade, other}) {
    HealthComponentType::GetOrAdd(e);
    HealthComponent::SetMaxHealth(e, 50.0f);
    HealthComponent::SetHealth(e, 50.0f);
    // The shot record names its projectiles by network id alone, so each entity must be registered
    // before the gun can find it.
    EntityList::AddForceId(e, EntityList::kNone, 0);
    ASSERT_NE(e->NetworkId(), kNoNetworkId);
  }
  // Only the launched health bonus is set: the blade's maximum goes from 50 to 50 * 2 = 100, and
  // the carried share of 0.4 leaves it 40.
  gun->SetPerkMultipliers(0.0f, 1.0f);
  gun->preDeployHealth = 40.0f;
  WeaponShotRecord shot;
  shot.count = 1;
  shot.projectiles[0].networkId = static_cast<i32>(blade->NetworkId());
  gun->OnProjectilesLaunched(shot);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(blade), 100.0f) << "the perk doubles the blade's maximum";
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(blade), 40.0f) << "40 % of the blade's health is left";
  // Without pre-deploy health the launched blade keeps its own values.
  shot.projectiles[0].networkId = static_cast<i32>(other->NetworkId());
  safe->OnProjectilesLaunched(shot);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(other), 50.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(other), 50.0f);
  // An id the shot names but nothing holds is passed over.
  shot.projectiles[0].networkId = 0x3FFF;
  // Nothing is compared afterwards. The check is that the call returns normally when the lookup
  // finds no entity.
  gun->OnProjectilesLaunched(shot);
  EntityList::Remove(blade);
  EntityList::Remove(other);
}

// The detach call is the server's word: a client that sends it to the server is not heard, while the
// same bytes from the server reach the gun on a client.
TEST_F(ShredderTest, TheDetachCallRunsOnlyWhenTheServerSendsIt) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  ShredderGun* gun = Gun("Shredder");
  ASSERT_TRUE(car && gun && car->AddPart(gun));
  EntityList::AddForceId(gun, EntityList::kNone, 0);
  ASSERT_NE(gun->NetworkId(), kNoNetworkId);
  // A static can be used by a lambda without captures. It outlives a single run of the test, so it
  // is set back to 0 before use.
  static int s_detached = 0;
  s_detached = 0;
  GetWeaponServices().shredderDetachEffect = [](Weapon&, u32) { ++s_detached; };
  // Writes the call's hash and then the id of the gun it is meant for. Both directions are built
  // by this one function, so the sender is the only difference between them.
  auto message = [&](BitStream& m) {
    m.WriteUInt32(GameRpcManager::RpcHash(StringView("ShredderGunEmitPredeployProjectileDetachEffect")));
    m.WriteUInt32(gun->NetworkId());
  };
  BitStream forged;
  message(forged);
  EXPECT_FALSE(GameRpcManager::ServerReceive(forged, 3));
  EXPECT_EQ(s_detached, 0) << "a client-sent copy of the call is dropped";
  BitStream told;
  message(told);
  EXPECT_TRUE(GameRpcManager::ClientReceive(told));
  // A count of exactly 1 also shows that the dropped copy did not take effect later.
  EXPECT_EQ(s_detached, 1);
  EntityList::Remove(gun);
}

TEST_F(ShredderTest, TheCarriedBladeHidesItsIndicatorsWithoutAmmunition) {
  ShredderGun* gun = Gun("Shredder");
  ShredderGun* safe = Gun("SafeShredder");
  ASSERT_TRUE(gun && safe);
  ASSERT_TRUE(gun->HasAmmo());
  // The qualified call bypasses the shredder's override and gives the base weapon's answer to
  // compare with.
  EXPECT_EQ(gun->GetIndicatorMask(4, true), gun->Weapon::GetIndicatorMask(4, true)) << "loaded: the gun's own rule";
  gun->Ammo().count = 0;
  gun->Ammo().maximum = 5;
  ASSERT_FALSE(gun->HasAmmo());
  // A set bit hides an indicator, so four indicators give the four low bits, 0xF.
  EXPECT_EQ(gun->GetIndicatorMask(4, false), 0xFu) << "empty: every indicator hidden";
  safe->Ammo().count = 0;
  safe->Ammo().maximum = 5;
  EXPECT_EQ(safe->GetIndicatorMask(4, true), 0u) << "no pre-deploy health: none hidden";
}

// Idle, the cooldown (37) with a short turn into it from idle, and the blade being put on (16).
struct ShredderRig {
  static AnimSequence Seq(i32 activity, f32 duration) {
    AnimSequence s;
    s.activity = activity;
    s.duration = duration;
    s.boneCount = 1;
    s.keyCount = 2;
    s.keys.Resize(2);
    s.touches.Resize(1, 0);
    return s;
  }
  AnimSkeleton skeleton;
  AnimSequence idle = Seq(kActivityIdle, 1.0f), cooldown = Seq(37, 2.0f), preDeploy = Seq(16, 1.0f),
               toCooldown = Seq(kTransitionActivity, 0.5f), empty = Seq(19, 1.0f),
               toEmpty = Seq(kTransitionActivity, 0.5f);
  // The skeleton must stay declared above the model: members are initialised in declaration order,
  // and the model's initialiser takes the skeleton.
  AnimModel model{skeleton};
  ShredderRig() {
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    // A turn is described by the pair of activities it joins. The rig has turns only from idle
    // into 37 and from idle into 19. Activity 16 and the way back to idle have none, so the tests
    // expect those to start directly.
    toCooldown.transitionFrom = kActivityIdle;
    toCooldown.transitionTo = 37;
    toEmpty.transitionFrom = kActivityIdle;
    toEmpty.transitionTo = 19;
    for (const AnimSequence* s : {&idle, &cooldown, &preDeploy, &toCooldown, &empty, &toEmpty}) model.AddSequence(s);
  }
};

TEST_F(ShredderTest, IndicatorsHideWhileTheBladeGoesOnAndWhileTheCooldownTurnsIn) {
  ShredderRig rig;
  ShredderGun* gun = Gun("Shredder");
  ASSERT_TRUE(gun);
  gun->SetAnimationModel(&rig.model);
  ASSERT_TRUE(gun->Controller() && gun->HasAmmo());
  // The base rule's mask is taken once as the reference for each moment when the shredder adds
  // nothing of its own.
  const u64 shown = gun->Weapon::GetIndicatorMask(4, true);
  gun->StartActivity(kActivityIdle, true);
  EXPECT_EQ(gun->GetIndicatorMask(4, true), shown);
  gun->StartActivity(37, false);
  ASSERT_TRUE(gun->IsActivityInTransition());
  EXPECT_EQ(gun->GetIndicatorMask(4, true), 0xFu) << "turning into the cooldown: hidden";
  // 0.6 seconds is longer than the 0.5 second turn but far shorter than the 2 second cooldown
  // animation, so the gun is now in the cooldown activity itself.
  gun->Controller()->Update(0.6f, true);
  ASSERT_EQ(gun->CurrentActivity(), 37);
  ASSERT_FALSE(gun->IsActivityInTransition());
  EXPECT_EQ(gun->GetIndicatorMask(4, true), shown) << "the cooldown's own animation: the gun's rule again";
  gun->StartActivity(16, false);
  EXPECT_EQ(gun->GetIndicatorMask(4, true), 0xFu) << "the blade going on: hidden";
  // 1.5 seconds outlasts the 1 second animation of the blade going on.
  gun->Controller()->Update(1.5f, true);
  EXPECT_EQ(gun->GetIndicatorMask(4, true), shown) << "once it is on";
  // The rig is a local variable and the gun is not destroyed here, so the gun must let go of the
  // model before the rig disappears.
  gun->SetAnimationModel(nullptr);
}

// Out of ammunition the gun turns into its "no ammo" activity and holds still in that turn; loaded
// again, it goes back to idle at its own pace.
TEST_F(ShredderTest, TheEmptyGunHoldsInItsTurnIntoNoAmmoUntilItIsLoaded) {
  ShredderRig rig;
  RenderModel look;  // the activities run only on a gun with a model
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  EngineEntity* e = Make("SafeShredder", At(Vec3(0, 30, 0)), &look);
  ASSERT_TRUE(car && e && e->IsA(ShredderGun::s_class) && car->AddPart(e));
  ShredderGun* gun = static_cast<ShredderGun*>(e);
  gun->SetAnimationModel(&rig.model);
  ASSERT_TRUE(gun->Controller());
  gun->StartActivity(kActivityIdle, true);
  g_FrameTimer.gameDelta = 0.1f;
  gun->Ammo().count = 0;
  gun->Ammo().maximum = 5;
  gun->Think();
  ASSERT_EQ(gun->CurrentActivity(), 19);
  ASSERT_TRUE(gun->IsActivityInTransition());
  EXPECT_EQ(gun->PlaybackRate(), 0.0f) << "held in the turn";
  // The update is four times as long as the 0.5 second turn. At a playback rate of 0 it moves
  // nothing, so the turn can't finish.
  gun->Controller()->Update(2.0f, true);
  gun->Think();
  EXPECT_TRUE(gun->IsActivityInTransition()) << "still held";
  EXPECT_EQ(gun->PlaybackRate(), 0.0f);
  gun->Ammo().count = 5;
  gun->Think();
  EXPECT_EQ(gun->CurrentActivity(), kActivityIdle);
  // The hold has to be lifted along with the activity change, otherwise idle would stay frozen at
  // rate 0.
  EXPECT_EQ(gun->PlaybackRate(), 1.0f) << "idle plays at its own pace";
  gun->SetAnimationModel(nullptr);
}

TEST_F(ShredderTest, SelfDamageOnlyWhileCuttingAndAtMostEveryHalfSecond) {
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  // The hook hands the decision to the cutting blade's trace filter, built for the blade that
  // asks. A true result means the contact is skipped.
  GetWeaponServices().meleeContactSkip = [](EngineEntity& blade, EngineEntity* body, EngineEntity* hit, u32 flags) {
    CuttingBladeTraceFilter filter(&blade);
    return filter.ShouldSkip(body, hit, flags);
  };
  Car* own = MakeCar(Vec3(0, 0.5f, 0));
  Car* enemy = MakeCar(Vec3(0, 0.5f, -6));
  ASSERT_TRUE(own && enemy);
  ASSERT_TRUE(own->SetRelationshipGroup(1) && enemy->SetRelationshipGroup(2));
  // The enemy's body stays in the group its physics made; its first think puts its parts' hit boxes in.
  enemy->Think();
  enemy->m_setupFlags |= kEntityDamageable;
  HealthComponentType::GetOrAdd(enemy);
  HealthComponent::SetMaxHealth(enemy, 1000.0f);
  // A large reserve compared with a saw damage of 10, so that the repeated cuts don't use up the
  // target during the test.
  HealthComponent::SetHealth(enemy, 1000.0f);
  const ScriptTable& d = DefTable("Shredder");
  // The default box is replaced before the gun is made, because the gun takes its boxes from the
  // definition. With the gun at z = -2.5 and an offset of -1, the box is centred near z = -3.5,
  // towards the enemy at -6.
  SetVec(d, "saw_damage_box", Vec3(1, 1, 2));
  SetVec(d, "saw_position", Vec3(0, 0, -1));
  EngineEntity* e = Make("Shredder", At(Vec3(0, 1.5f, -2.5f)), nullptr);
  ASSERT_TRUE(e && e->IsA(ShredderGun::s_class) && own->AddPart(e));
  ShredderGun* gun = static_cast<ShredderGun*>(e);
  ASSERT_TRUE(gun->FireReady());
  g_FrameTimer.gameDelta = 0.1f;
  // Moves the clock before each think, by the same 0.1 seconds that the frame delta states, so
  // elapsed time and frame length agree.
  auto step = [&](int n) {
    for (int i = 0; i < n; ++i) {
      g_FrameTimer.gameTime += 0.1;
      gun->Think();
    }
  };
  // The first contact costs health at once: 100 - 20 = 80. The next four steps end only 0.4
  // seconds later, so they must not cost any more.
  step(1);
  EXPECT_TRUE(gun->saw.working);
  EXPECT_FLOAT_EQ(gun->preDeployHealth, 80.0f);
  EXPECT_LT(HealthComponent::GetHealth(enemy), 1000.0f) << "the carried blade cuts";
  step(4);
  EXPECT_FLOAT_EQ(gun->preDeployHealth, 80.0f) << "at most every half second";
  step(2);  // past the half second, whatever the clock's rounding
  EXPECT_FLOAT_EQ(gun->preDeployHealth, 60.0f);
  EXPECT_NEAR(gun->healthFraction, 0.8f, 1e-6f) << "the shown share is taken before this think's cut";
  // Turned away from everything: no cut, no self damage.
  gun->SetPos(Vec3(0, 1.5f, 20));
  // 1.2 seconds covers two full half-second intervals, so wear without contact would show up here.
  step(12);
  EXPECT_FLOAT_EQ(gun->preDeployHealth, 60.0f);
  // Back at the target with little health left: the blade breaks off and the gun cools down.
  gun->SetPos(Vec3(0, 1.5f, -2.5f));
  // Exactly one self damage is left, so the next cut brings the blade to 0. The six steps take 0.6
  // seconds, well within the 5 second cooldown, so the gun is still cooling down when it is
  // checked.
  gun->preDeployHealth = 20.0f;
  step(6);
  EXPECT_FLOAT_EQ(gun->preDeployHealth, 0.0f);
  EXPECT_FALSE(gun->preDeployed);
  EXPECT_TRUE(gun->IsCoolingDown());
  EXPECT_FALSE(gun->saw.working) << "no cutting while the gun cools down";
}

// The blade is worn only while the shot carries it: a gun that shows no blade model has no blade on
// it, its health stays 0 and nothing wears down; the one with the model carries its blade at once.
TEST_F(ShredderTest, OnlyAShotWithItsBladeModelCarriesTheBlade) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  ShredderGun* bare = Gun("BareShredder");
  ShredderGun* bladed = Gun("Shredder");
  ASSERT_TRUE(car && bare && bladed && car->AddPart(bare) && car->AddPart(bladed));
  // Both guns have the same maximum health and self damage, so the result depends on the blade
  // model and not on the health settings.
  EXPECT_FALSE(bare->CurrentShotHasAttachedObject());
  EXPECT_TRUE(bladed->CurrentShotHasAttachedObject());
  g_FrameTimer.gameDelta = 0.1f;
  g_FrameTimer.gameTime += 0.1;
  bare->Think();
  bladed->Think();
  EXPECT_FALSE(bare->preDeployed);
  EXPECT_FLOAT_EQ(bare->preDeployHealth, 0.0f);
  EXPECT_TRUE(bladed->preDeployed);
  EXPECT_FLOAT_EQ(bladed->preDeployHealth, 100.0f);
}

TEST_F(ShredderTest, RecordCarriesTheSawBlockAndTheHealthByte) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  ShredderGun* server = Gun("Shredder");
  ShredderGun* client = Gun("Shredder");
  ShredderGun* safeServer = Gun("SafeShredder");
  ShredderGun* safeClient = Gun("SafeShredder");
  ASSERT_TRUE(car && server && client && safeServer && safeClient);
  ASSERT_TRUE(car->AddPart(server) && car->AddPart(safeServer));
  // The receiving guns are marked as replicas and are not added to the car; only the sending guns
  // are mounted.
  client->m_stateFlags |= ENTITY_REPLICA;
  safeClient->m_stateFlags |= ENTITY_REPLICA;
  server->healthFraction = 0.4f;
  server->saw.working = true;
  // Writes one gun's record, reads it into the other and returns the length in bits. Bits are
  // compared so that a single extra field can be measured exactly.
  auto bits = [](ShredderGun* from, ShredderGun* to) {
    BitStream out, c;
    BitStreamDelta w(nullptr, &c, &out, nullptr);
    SnapshotContext context;
    from->WriteNetState(context, w);
    // The reader works on the written buffer, so the output stream has to stay alive until reading
    // is done.
    BitStream in(out.data, out.BytesUsed()), c2;
    BitStreamDelta r(nullptr, &c2, nullptr, &in);
    EXPECT_TRUE(to->ReadNetState(SnapshotContext{}, r));
    return out.bitsUsed;
  };
  const u32 withHealth = bits(server, client);
  // The share travels as one byte: 0.4 * 255 = 102, which reads back as 102 / 255. The client
  // works out its blade health from that, 100 * 102 / 255 = 40.
  EXPECT_NEAR(client->healthFraction, 102.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(client->preDeployHealth, 100.0f * 102.0f / 255.0f, 1e-4f);
  EXPECT_TRUE(client->saw.working);
  // The same share is set on the gun without blade health, so the shorter record comes from its
  // definition and not from an empty value.
  safeServer->healthFraction = 0.4f;
  const u32 without = bits(safeServer, safeClient);
  EXPECT_EQ(withHealth, without + 8) << "the health byte goes only with pre-deploy health";
}

}  // namespace
}  // namespace Game_Weapons_ShredderGun_test
