// What a weapon makes of its projectiles' reports: the perk stacks of each mechanic on enemy hits,
// other hits and misses, the car hero's combo, the cooldown bonus a distant hit earns, the deployed
// entities with their limit and reload timer, and the time-driven perk rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarHeroStats.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/PerkComponent.h"
#include "Core/Containers/NameTable.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Weapons/WeaponTally.h"
#include "Game/Weapons/BallLightningComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace Game_Weapons_WeaponHits_test {
namespace {

const char* const kHitDefs = R"(
Def.HitGun = { class = "Weapon", fire_rate = 600, ammo = 10, damage = 40, shooting_cooldown = 2, cooldown_bonus_unmerged_mul = 0.25,
               cooldown_bonus_from_range_mul = 0.5, cooldown_bonus_from_range_distance = 100 }
Def.SturdyGun = { class = "Weapon", fire_rate = 600, damage = 40, damageable = true, health = 100 }
Def.BurstHitGun = { class = "Weapon", burst_size = 3, fire_rate = 600, damage = 25 }
Def.ModeClipGun = { class = "Weapon", fire_rate = 600, ammo = 30, clip_capacity = 3, one_ammo_is_clip = false,
                    alt_mode_modifiers = { { fire_rate_mul = 1 } } }
Def.MineGun = { class = "Weapon", max_deployed_entities = 2, reload_on_destruction_deployed_entities = true,
                shooting_cooldown = 3 }
Perk = Perk or {}
Perk.HitDamage = { perk_stages = { { stage_type = "ACCURATE_DAMAGE", max_stack = 5, max_value = 10, max_param = 10,
                                     max_param2 = 15, max_param3 = 0.5 } } }
Perk.LostHealth = { perk_stages = { { stage_type = "WEAPONS_LOST_HEALTH_COEF", max_value = 10 } } }
Perk.ModeAndClip = { perk_stages = { { stage_type = "WAIT_TIME", max_param = 100, triggers = {
  { trigger_type = "WEAPON_MODE", max_stack = 2 }, { trigger_type = "TARGET_AMMO_CLIP", max_stack = 3 } } } } }
Perk.RowPerk = { mechanics = "N_IN_A_ROW", max_stack = 4, perk_max_value = 2 }
Perk.SpinPerk = { mechanics = "BURST_SPECIAL_PROJECTILE_TYPE", max_stack = 3 }
Perk.HitCount = { perk_stages = { { stage_type = "ACCURATE_HITS", max_stack = 5, max_value = 1, max_param = 1,
                                    max_param2 = 0.5 } } }
)";

using M = PerkMechanic;

class WeaponHits : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kHitDefs);
    StartYard();
    // A running battle's clock: "now is past the perk-until time" of 0.
    g_FrameTimer.gameTime = 100.0;
    RelationshipTable* rel = RelationshipTable::Get();
    ASSERT_NE(rel, nullptr);
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_own = MakeCar(Vec3(0, 0.3f, 0), false, false);
    m_enemy = MakeCar(Vec3(20, 0.3f, 0), false, false);
    m_friend = MakeCar(Vec3(-20, 0.3f, 0), false, false);
    ASSERT_TRUE(m_own && m_enemy && m_friend);
    ASSERT_TRUE(m_own->SetRelationshipGroup(1));
    ASSERT_TRUE(m_enemy->SetRelationshipGroup(2));
    ASSERT_TRUE(m_friend->SetRelationshipGroup(1));
    for (Car* c : {m_own, m_enemy, m_friend}) c->m_setupFlags |= kEntityDamageable;
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  Weapon* Gun(const char* def) {
    Weapon* w = AsWeapon(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(w, nullptr) << def;
    if (w) {
      EXPECT_TRUE(m_own->AddPart(w));
    }
    return w;
  }
  static void Advance(f64 seconds) { g_FrameTimer.gameTime += seconds; }

  Car* m_own = nullptr;
  Car* m_enemy = nullptr;
  Car* m_friend = nullptr;
};

// The weapon's perk stage machine hears what its projectiles report, through the start-up's hooks: an
// accurate-damage stage gains a level on a hit or blast at its threshold, nothing below it, and loses
// its decrement on a miss or a missed blast; an accurate-hits stage loses a level on a miss.
TEST_F(WeaponHits, ThePerkStageMachineHearsHitsBlastsAndMisses) {
  Weapon* gun = Gun("HitGun");
  ASSERT_NE(gun, nullptr);
  const auto stage = [&](const char* perk, Weapon& on) {
    PerkComponent* c = PerkComponent::CreateForPart(PerkDefTable::Get().Find(NameTable::Intern(perk)), on);
    EXPECT_NE(c, nullptr) << perk;
    if (c) c->Update(nullptr);
    return c;
  };
  PerkComponent* c = stage("HitDamage", *gun);
  ASSERT_NE(c, nullptr);
  c->stacks = 2;
  struct Step {
    const char* what;
    void (*report)(Weapon&, Car*);
    i32 stacks;
    f32 progress;
  };
  const Step steps[] = {
      {"a hit below the threshold", [](Weapon& w, Car* t) { w.HandleProjectileHit(t, nullptr, 0.4f, 0, -1, 0.0f, 1); }, 2, 0.0f},
      {"a hit at the threshold", [](Weapon& w, Car* t) { w.HandleProjectileHit(t, nullptr, 0.6f, 0, -1, 0.0f, 1); }, 3, 0.0f},
      {"a blast below it", [](Weapon& w, Car*) { w.HandleBlastHit(true, 0.4f, false, false); }, 3, 0.0f},
      {"a blast at it", [](Weapon& w, Car*) { w.HandleBlastHit(true, 0.6f, false, false); }, 4, 0.0f},
      {"a missed blast", [](Weapon& w, Car*) { w.HandleBlastHit(false, 0.0f, false, false); }, 2, 5.0f},
      {"a miss", [](Weapon& w, Car*) { w.HandleProjectileMiss(0, nullptr); }, 1, 0.0f},
  };
  for (const Step& st : steps) {
    const f32 before = c->progress;
    st.report(*gun, m_enemy);
    EXPECT_EQ(c->stacks, st.stacks) << st.what;
    if (st.progress != 0.0f) {
      EXPECT_FLOAT_EQ(c->progress, st.progress) << st.what << " from " << before;
    }
  }
  Weapon* other = Gun("HitGun");
  ASSERT_NE(other, nullptr);
  PerkComponent* hits = stage("HitCount", *other);
  ASSERT_NE(hits, nullptr);
  hits->stacks = 3;
  other->HandleProjectileMiss(0, nullptr);
  EXPECT_EQ(hits->stacks, 2) << "a miss costs the accurate-hits stage a level";
}

// A weapon's stage machine reads the weapon's active alternate mode (its index + 1 against the trigger's
// max stack) and the rounds in its clip.
TEST_F(WeaponHits, StageTriggersReadTheAlternateModeAndTheClip) {
  Weapon* gun = Gun("ModeClipGun");
  ASSERT_NE(gun, nullptr);
  PerkComponent* c = PerkComponent::CreateForPart(PerkDefTable::Get().Find(NameTable::Intern("ModeAndClip")), *gun);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(gun->Ammo().clipCapacity, 3u);
  gun->Ammo().clip = 3;
  c->Update(nullptr);
  EXPECT_FALSE(c->triggers[0].active) << "no alternate mode";
  EXPECT_TRUE(c->triggers[1].active) << "a full clip of three";
  gun->AltModes().Select(1);
  gun->Ammo().clip = 2;
  c->Update(nullptr);
  EXPECT_TRUE(c->triggers[0].active) << "the first alternate mode";
  EXPECT_FALSE(c->triggers[1].active) << "two rounds left";
}

// A lost-health stage gains what the car's weapons lose together (1 - their health / their maximum)
// when a part takes damage.
TEST_F(WeaponHits, ALostHealthStageFollowsTheCarsWeapons) {
  Weapon* a = Gun("SturdyGun");
  Weapon* b = Gun("SturdyGun");
  ASSERT_TRUE(a && b);
  HealthComponent* ha = HealthComponentType::Get(a);
  HealthComponent* hb = HealthComponentType::Get(b);
  ASSERT_TRUE(ha && hb);
  ha->resists.maxHealth = ha->resists.health = 100.0f;
  hb->resists.maxHealth = hb->resists.health = 300.0f;
  PerkComponent* c = PerkComponent::CreateForPart(PerkDefTable::Get().Find(NameTable::Intern("LostHealth")), *a);
  ASSERT_NE(c, nullptr);
  c->Update(nullptr);
  EXPECT_FLOAT_EQ(c->aux, 0.0f) << "all whole at the stage's start";
  hb->resists.health = 200.0f;  // a quarter of 400 lost
  c->OnDamageTaken(DamageInfo{}, 100.0f, b);
  EXPECT_FLOAT_EQ(c->aux, 0.25f);
  EXPECT_FLOAT_EQ(c->progress, 0.25f);
}

TEST_F(WeaponHits, EnemyHitTest) {
  Weapon* gun = Gun("HitGun");
  EXPECT_TRUE(gun->IsEnemyHit(m_enemy));
  EXPECT_TRUE(gun->IsEnemyHit(m_enemy->PartAt(0))) << "a part of a live enemy car";
  EXPECT_FALSE(gun->IsEnemyHit(m_friend));
  EXPECT_FALSE(gun->IsEnemyHit(nullptr));
  m_enemy->m_damage.immune = true;
  EXPECT_FALSE(gun->IsEnemyHit(m_enemy)) << "invulnerable";
  m_enemy->m_damage.immune = false;
  m_enemy->m_setupFlags &= ~kEntityDamageable;
  EXPECT_FALSE(gun->IsEnemyHit(m_enemy)) << "not damageable";
  m_enemy->m_setupFlags |= kEntityDamageable;
  m_enemy->m_stateFlags |= ENTITY_DEAD;
  EXPECT_FALSE(gun->IsEnemyHit(m_enemy)) << "being removed";
}

// One table of (mechanic, reports) -> stacks: 'E' a hit on the enemy at 20 m, 'F' a hit on the
// friend, 'M' a miss, 'f' an enemy hit with the shot's flag byte set. The battle's tally counts the
// enemy hits that moved the stacks (raised them, or filled them and started them over): `moved`.
TEST_F(WeaponHits, PerkStacksByMechanic) {
  struct Row {
    M mechanic;
    i32 maxStack;
    i32 stackDec;
    const char* reports;
    i32 stacks;
    u32 moved;
    const char* why;
  };
  const Row rows[] = {
      {M::AMMO_REFUND, 3, 1, "EE", 2, 2, "counts enemy hits"},
      {M::AMMO_REFUND, 3, 1, "EEF", 0, 2, "a friendly hit takes the other column"},
      {M::AMMO_REFUND, 3, 1, "EEM", 0, 2, "a miss resets"},
      {M::ACCURATE_SHOOTER, 5, 1, "EEEF", 2, 3, "no stack_dec key: one at a time"},
      {M::ACCURATE_SHOOTER, 5, 2, "EEEF", 1, 3, "stack_dec 2"},
      {M::ACCURATE_SHOOTER, 2, 1, "EEEE", 2, 2, "held at max_stack"},
      {M::PERSISTANT_SHOOTER, 5, 1, "EEE", 2, 2, "the first hit marks the target"},
      {M::PERSISTANT_SHOOTER, 5, 1, "EEM", 0, 1, "a miss forgets the target"},
      {M::ACCURATE_BLOWER, 2, 1, "EEEM", 1, 2, "clamped, then one down"},
      {M::ACCURATE_BLOWER, 2, 1, "Ef", 1, 1, "a flagged shot counts nothing"},
      {M::N_IN_A_ROW, 3, 1, "EEE", 0, 3, "the third completes the row and starts the wait"},
      {M::N_IN_A_ROW, 3, 1, "EEEE", 0, 3, "no stacks while the wait runs"},
      {M::N_IN_A_ROW, 3, 1, "EEM", 1, 2, "a miss takes one"},
      {M::ACCURATE_DIRECT_FIRE, 2, 1, "EEM", 2, 2, "only below max_stack it moves"},
      {M::ACCURATE_DIRECT_FIRE, 2, 1, "EM", 0, 1, ""},
      {M::INCREASED_DAMAGE_FOR_PARTS_HIT, 1, 1, "EEEE", 4, 4, "no cap"},
      {M::ACCURATE_HIT_IMPULSE, 1, 1, "EEEF", 0, 3, "no cap, a miss resets"},
      {M::STRONG_FINISH, 3, 1, "EEF", 1, 2, "a friendly hit counts down"},
      {M::BURST_SPECIAL_PROJECTILE_TYPE, 2, 1, "EEE", 2, 2, "up to max_stack"},
      {M::SPEEDUP_SHOOTER, 2, 1, "EE", 0, 0, "keeps no stacks"},
  };
  for (const Row& row : rows) {
    Weapon* gun = Gun("HitGun");
    PerkDef def;
    def.mechanics = row.mechanic;
    def.max_stack = row.maxStack;
    def.stack_dec = row.stackDec;
    def.perk_range = 10.0f;
    def.perk_time = 5.0f;
    def.perk_param = 1.0f;
    gun->SetPerk(&def);
    ResetWeaponActionTally();
    for (const char* c = row.reports; *c; ++c) {
      if (*c == 'M') gun->HandleProjectileMiss(0, nullptr);
      if (*c == 'E' || *c == 'f') gun->HandleProjectileHit(m_enemy, nullptr, 20.0f, *c == 'f' ? 1 : 0, -1, 0.0f, 1);
      if (*c == 'F') gun->HandleProjectileHit(m_friend, nullptr, 20.0f, 0, -1, 0.0f, 1);
    }
    EXPECT_EQ(gun->PerkStacks(), row.stacks) << PerkMechanicName(row.mechanic) << " " << row.reports << ": " << row.why;
    EXPECT_EQ(WeaponActionTally().perkStacks, row.moved) << PerkMechanicName(row.mechanic) << " " << row.reports;
    gun->SetPerk(nullptr);
  }
}

// The part's first read installs its item's perk on the weapon: the definition with its limits, its
// index in the perk table and its mechanics number (what the net state sends), and a fresh state; a
// weapon that has its perk keeps it and its stacks.
TEST_F(WeaponHits, TheItemsPerkIsInstalledWithItsLimitsAndIndex) {
  Weapon* gun = Gun("HitGun");
  ASSERT_NE(gun, nullptr);
  const PerkDef* row = PerkDefTable::Get().Find(NameTable::Intern("RowPerk"));
  const PerkDef* spin = PerkDefTable::Get().Find(NameTable::Intern("SpinPerk"));
  ASSERT_TRUE(row && spin);
  gun->perk.stack = 3;
  gun->m_perkProgress = 0.5f;
  gun->m_perkTimer = 200.0;
  InstallPartPerks(*gun, row, spin, "HitGun");
  EXPECT_EQ(gun->Perk(), row) << "the innate perk comes first";
  EXPECT_GE(gun->m_perkDefIndex, 0);
  EXPECT_EQ(gun->m_perkDefIndex, PerkDefTable::Get().IndexOf(row));
  EXPECT_EQ(gun->m_perkMechanics, static_cast<u32>(M::N_IN_A_ROW));
  EXPECT_TRUE(gun->perk.hasDef);
  EXPECT_EQ(gun->perk.maxStack, 4);
  EXPECT_FLOAT_EQ(gun->perk.maxValue, 2.0f);
  EXPECT_EQ(gun->PerkStacks(), 0);
  EXPECT_FLOAT_EQ(gun->PerkProgress(), 0.0f);
  EXPECT_EQ(gun->PerkUntil(), 0.0);
  gun->HandleProjectileHit(m_enemy, nullptr, 20.0f, 0, -1, 0.0f, 1);
  ASSERT_EQ(gun->PerkStacks(), 1);
  InstallPartPerks(*gun, spin, nullptr, "HitGun");
  EXPECT_EQ(gun->Perk(), row);
  EXPECT_EQ(gun->PerkStacks(), 1);
  gun->SetPerk(nullptr);
  EXPECT_EQ(gun->Perk(), nullptr);
  EXPECT_EQ(gun->m_perkDefIndex, -1);
  EXPECT_EQ(gun->m_perkMechanics, 0u);
  EXPECT_FALSE(gun->perk.hasDef);
}

// The refund perk gives one unit back to a counted store at its limit and raises the perk-stack event;
// an unlimited store takes nothing.
TEST_F(WeaponHits, AmmoRefundAtTheLimit) {
  static std::vector<M> events;
  events.clear();
  GetWeaponServices().perkStackEvent = [](Weapon&, M m) { events.push_back(m); };
  Weapon* gun = Gun("HitGun");
  PerkDef def;
  def.mechanics = M::AMMO_REFUND;
  def.max_stack = 2;
  gun->SetPerk(&def);
  gun->Ammo().count = 5;
  ResetWeaponActionTally();
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(gun->PerkStacks(), 0);
  EXPECT_EQ(gun->Ammo().count, 6);
  // The battle's tally: two hits the perk took, and both moved its stacks (the second filled them).
  EXPECT_EQ(WeaponActionTally().perkHits, 2u);
  EXPECT_EQ(WeaponActionTally().perkStacks, 2u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], M::AMMO_REFUND);
  gun->Ammo().count = -1;  // unlimited
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(gun->Ammo().count, -1);
  EXPECT_EQ(gun->PerkStacks(), 2) << "an unlimited store keeps counting";
}

// The strong finish fires exactly one extra burst at its maximum and starts again at 0; the burst
// shooter's finishing hit deals the weapon's damage by the perk's percent and stops the projectile.
TEST_F(WeaponHits, FinishingShots) {
  Weapon* gun = Gun("BurstHitGun");
  PerkDef finish;
  finish.mechanics = M::STRONG_FINISH;
  finish.max_stack = 2;
  gun->SetPerk(&finish);
  const u32 before = gun->ShotsFired();
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(gun->ShotsFired(), before);
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(gun->ShotsFired(), before + 1);
  EXPECT_EQ(gun->PerkStacks(), 0);
  EXPECT_EQ(gun->LastHitCarId(), static_cast<i32>(m_enemy->Handle()));

  static u32 stopped;
  stopped = 0;
  GetWeaponServices().stopProjectile = [](EngineEntity&) { ++stopped; };
  HealthComponentType::GetOrAdd(m_enemy);
  HealthComponent::SetMaxHealth(m_enemy, 1000.0f);
  HealthComponent::SetHealth(m_enemy, 1000.0f);
  PerkDef burst;
  burst.mechanics = M::BURST_SHOOTER;
  burst.perk_param = 1.0f;  // x2
  gun->SetPerk(&burst);
  EngineEntity* shell = Make("Floor", At(Vec3(20, 1, 0)), nullptr);
  gun->HandleProjectileHit(m_enemy, shell, 5.0f, 0, -1, 0.0f, 1);
  gun->HandleProjectileHit(m_friend, shell, 5.0f, 0, -1, 0.0f, 1);  // a friend resets the count
  EXPECT_EQ(gun->PerkStacks(), 0);
  for (int i = 0; i < 3; ++i) gun->HandleProjectileHit(m_enemy, shell, 5.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(stopped, 1u);
  EXPECT_EQ(gun->PerkStacks(), 0);
  EXPECT_LT(HealthComponent::GetHealth(m_enemy), 1000.0f);
}

// A burst whose every shot hit an enemy car raises the weapon's damage factor by "perk_param"; a miss
// before the burst completes takes it away, and an incomplete burst gives nothing.
TEST_F(WeaponHits, ACompletedBurstRaisesTheDamageFactor) {
  Weapon* gun = Gun("BurstHitGun");
  PerkDef omega;
  omega.mechanics = M::OMEGA_OF_BURST;
  omega.perk_param = 0.5f;
  omega.perk_damage_mul = 0.25f;
  gun->SetPerk(&omega);
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  EXPECT_FLOAT_EQ(gun->GetPerkDamageFactor(), 1.0f) << "two of three shots";
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  EXPECT_FLOAT_EQ(gun->GetPerkDamageFactor(), 1.5f) << "the burst is complete on a car";
  gun->HandleProjectileMiss(0, nullptr);
  EXPECT_FLOAT_EQ(gun->GetPerkDamageFactor(), 1.5f) << "a completed burst keeps its bonus";
  gun->SetPerk(nullptr);
  gun->SetPerk(&omega);
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  gun->HandleProjectileMiss(0, nullptr);
  EXPECT_FLOAT_EQ(gun->GetPerkDamageFactor(), 1.0f) << "a miss in an incomplete burst";
}

// A distant enemy hit earns a cooldown bonus of mul x distance / reference; a friendly one none.
TEST_F(WeaponHits, CooldownBonusFromRange) {
  Weapon* gun = Gun("HitGun");
  gun->HandleProjectileHit(m_friend, nullptr, 200.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(gun->Cooldown().pendingBonus, 0.0f);
  gun->HandleProjectileHit(m_enemy, nullptr, 200.0f, 0, -1, 0.0f, 1);
  EXPECT_FLOAT_EQ(gun->Cooldown().pendingBonus, 1.0f);
  gun->HandleProjectileHit(m_enemy, nullptr, 50.0f, 0, -1, 0.0f, 1);
  EXPECT_FLOAT_EQ(gun->Cooldown().pendingBonus, 1.0f) << "a smaller gain leaves the larger";
  EXPECT_GT(m_own->m_damage.lastHitTime, 0.0);
}

// The sniper hero: a near hit sets the penalty charge; a far one charges and activates once past the
// threshold, then its own cool-off holds further charges; a miss marks the hero once.
TEST_F(WeaponHits, SniperHeroCombo) {
  CarHeroDef hero;
  hero.mechanics = CarHeroMechanics::Sniper;
  hero.range = 50.0f;
  hero.penalty = 5.0f;
  hero.activation_threshold = 20.0f;
  hero.max_value = 100.0f;
  hero.progress_unit = 15.0f;
  hero.delay = 1.0f;
  hero.param = 2.0f;
  m_own->m_hero.def = &hero;
  m_own->m_hero.energy = 10.0f;
  Weapon* gun = Gun("HitGun");
  gun->HandleProjectileHit(m_enemy, nullptr, 30.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(m_own->m_hero.energy, 5.0f);
  EXPECT_FALSE(m_own->m_hero.active);
  gun->HandleProjectileHit(m_enemy, nullptr, 80.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(m_own->m_hero.energy, 20.0f);
  EXPECT_TRUE(m_own->m_hero.active);
  gun->HandleProjectileHit(m_enemy, nullptr, 80.0f, 0, -1, 0.0f, 1);
  EXPECT_EQ(m_own->m_hero.energy, 20.0f) << "the own car cools off for 'delay'";
  // The hero's alternative distance applies when the reported id is the hit car's.
  Advance(1.5);
  gun->HandleProjectileHit(m_enemy, nullptr, 80.0f, 0, static_cast<i32>(m_enemy->Handle()), 10.0f, 1);
  EXPECT_EQ(m_own->m_hero.energy, 5.0f);
  gun->HandleProjectileMiss(0, nullptr);
  EXPECT_EQ(m_own->m_hero.missedMark, 1);
  m_own->m_hero.def = nullptr;
}

EngineEntity* s_driver = nullptr;

// The combo charges and switches the hero through its own operations: the charge and activation
// sounds reach the owning player's client once each, and the hero figures count the energy gained.
TEST_F(WeaponHits, HeroComboSoundsReachTheOwnerOnceAndCountTheGain) {
  CarHeroDef hero;
  hero.name = NameTable::Intern(StringView("Sniper"));
  hero.mechanics = CarHeroMechanics::Sniper;
  hero.range = 50.0f;
  hero.activation_threshold = 20.0f;
  hero.max_value = 100.0f;
  hero.progress_unit = 15.0f;
  hero.delay = 1.0f;
  m_own->m_hero.def = &hero;
  m_own->m_hero.owner = m_own->Handle();
  m_own->m_hero.energy = 10.0f;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(m_own, 3));
  const GameplayHooks saved = Gameplay();
  Gameplay().localPlayerSlot = [] { return -1; };  // a dedicated server
  s_driver = m_own;  // slot 3 drives the hero's car
  Gameplay().playerEntity = [](i32 slot) { return slot == 3 ? s_driver : nullptr; };
  CarHeroStats::Activate();
  FakeNetworkSystem net(true);
  Weapon* gun = Gun("HitGun");
  gun->HandleProjectileHit(m_enemy, nullptr, 80.0f, 0, -1, 0.0f, 1);
  EXPECT_TRUE(m_own->m_hero.active);
  std::vector<std::string> keys;
  for (const FakeNetworkSystem::Sent& m : net.sent) {
    BitStream r(m.bytes.data(), static_cast<u32>(m.bytes.size()));
    if (r.ReadU8Value() != 164u || r.ReadUInt32Value() != GameRpcManager::RpcHash(StringView("PlayCarHeroSound")))
      continue;
    EXPECT_EQ(m.client, 3);
    r.ReadCompactIndex();
    char name[32] = {}, key[64] = {};
    EXPECT_TRUE(r.ReadCString(name, sizeof name));
    EXPECT_TRUE(r.ReadCString(key, sizeof key));
    keys.emplace_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"hero_charge_sound", "hero_activation_sound"}));
  const CarHeroStatsRecord* stats = CarHeroStats::Find(3);
  ASSERT_NE(stats, nullptr);
  EXPECT_FLOAT_EQ(stats->totalEnergy, 15.0f);
  EXPECT_EQ(stats->activationCount, 1u);
  CarHeroStats::Deactivate();
  Gameplay() = saved;
  m_own->m_hero.def = nullptr;
}

// Two live mines under a limit of 2: the third destroys the oldest; the cooldown restarts in full only
// once every mine is gone and no deployment is pending.
TEST_F(WeaponHits, DeployedEntitiesLimitAndReload) {
  Weapon* gun = Gun("MineGun");
  ASSERT_EQ(gun->MaxDeployedEntities(), 2u);
  Car* mines[3];
  for (Car*& m : mines) {
    m = MakeCar(Vec3(0, 0.3f, 30), false, false);
    ASSERT_NE(m, nullptr);
    m->m_setupFlags |= kEntityDamageable;
    HealthComponentType::GetOrAdd(m);
    HealthComponent::SetMaxHealth(m, 100.0f);
    HealthComponent::SetHealth(m, 100.0f);
  }
  gun->SetPendingDeployReloads(3);
  gun->AddDeployedEntity(mines[0], 4.0f);
  EXPECT_FLOAT_EQ(gun->GetTimerDuration(), 4.0f);
  gun->AddDeployedEntity(mines[1], 1.0f);
  EXPECT_NEAR(gun->GetTimerRemaining(), 4.0f, 1e-4) << "the longer of what is left and the new time";
  gun->AddDeployedEntity(mines[2], 1.0f);
  EXPECT_EQ(gun->DeployedCount(), 2u);
  EXPECT_EQ(gun->DeployedAt(0), mines[1]);
  EXPECT_EQ(gun->DeployedAt(1), mines[2]);
  EXPECT_LE(HealthComponent::GetHealth(mines[0]), 0.0f) << "the oldest gets its full health as damage";
  EXPECT_EQ(gun->PendingDeployReloads(), 0);

  gun->ResetCooldown();
  mines[1]->Remove();
  gun->OnDeployedEntityRemoved();
  EXPECT_FALSE(gun->IsCoolingDown()) << "one mine still lies";
  mines[2]->Remove();
  gun->OnDeployedEntityRemoved();
  EXPECT_TRUE(gun->IsCoolingDown());
  EXPECT_EQ(gun->ReloadOnDestructionEnd(), 0.0);
}

// The time-driven rules: the resist shooter's stacks end with their time; an overcharge with a zero
// "perk_param" does not divide by it.
TEST_F(WeaponHits, PerkStateOverTime) {
  Weapon* gun = Gun("HitGun");
  PerkDef resist;
  resist.mechanics = M::RESIST_SHOOTER;
  resist.max_stack = 3;
  resist.perk_time = 2.0f;
  gun->SetPerk(&resist);
  gun->HandleProjectileHit(m_enemy, nullptr, 5.0f, 0, -1, 0.0f, 1);
  gun->UpdatePerkState(0.1f);
  EXPECT_EQ(gun->PerkStacks(), 1);
  Advance(2.5);
  gun->UpdatePerkState(0.1f);
  EXPECT_EQ(gun->PerkStacks(), 0);

  PerkDef over;
  over.mechanics = M::OVERCHARGE;
  over.perk_time = 3.0f;
  over.perk_param = 0.0f;
  gun->SetPerk(&over);
  gun->SetTrigger(true);
  gun->UpdatePerkState(1.0f);
  EXPECT_FLOAT_EQ(gun->PerkProgress(), 1.0f);
  gun->SetTrigger(false);
  gun->UpdatePerkState(1.0f);
  EXPECT_FLOAT_EQ(gun->PerkProgress(), 1.0f);
  over.perk_param = 0.5f;
  gun->UpdatePerkState(0.25f);
  EXPECT_FLOAT_EQ(gun->PerkProgress(), 0.5f);
}

// A hit by a ball lightning that no merge removed takes "cooldown_bonus_unmerged_mul" off a running
// cooldown; a merged ball's hit takes nothing.
TEST_F(WeaponHits, UnmergedBallShortensTheCooldown) {
  InstallWeaponServices();
  Weapon* gun = Gun("HitGun");
  EngineEntity* ball = Make("HitGun", At(Vec3(0, 5, 0)), nullptr);
  BallLightningComponent* c = BallLightningComponent::GetOrAdd(ball);
  ASSERT_NE(c, nullptr);
  gun->Cooldown().fraction = 1.0f;
  gun->HandleProjectileHit(m_enemy, ball, 5.0f, 0, -1, 0.0f, 1);
  EXPECT_FLOAT_EQ(gun->Cooldown().fraction, 0.75f);
  c->merged = true;
  gun->HandleProjectileMiss(0, ball);
  EXPECT_FLOAT_EQ(gun->Cooldown().fraction, 0.75f);
}

}  // namespace
}  // namespace Game_Weapons_WeaponHits_test
