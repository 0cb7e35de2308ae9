// The hurting volume over real entities: the half-second ticks of max damage per second x 0.5 scaled
// by the coefficient, who is listed (active trigger, damageable, not a friend), the one tick of an
// entity that leaves before its first, the 64-entity list and the authority rule.
#include <gtest/gtest.h>

#include "../../Core/Utils/Misc/TestLog.h"
#include "ContentFixture.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/TriggerBase.h"

namespace Game_GameEntity_TriggerHurt_test {
namespace {

// Victims start with 100 health, so each expected value below is 100 minus the ticks taken, with
// 10 x 0.5 = 5 per tick at the default damage. Tests call OnTriggerEnter and OnTriggerLeave
// themselves, then move time on with Run.
class TriggerHurtTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    hurtDef = Def(TriggerHurt::s_class, "lava_pit");
  }
  TriggerHurt* Trigger(f32 maxDamage = 10.0f) {
    auto* t = static_cast<TriggerHurt*>(Make(*hurtDef, "lava", Vec3()));
    // Group 1 makes victims of group 2 fair targets, while those of group 3 count as friends.
    t->SetRelationshipGroup(1);
    t->m_maxDamage = maxDamage;
    t->Activate();
    return t;
  }
  // Thinks in frames of 0.125 s (exact in binary) for `seconds`.
  static void Run(TriggerHurt* t, f64 seconds) {
    g_FrameTimer.gameDelta = 0.125f;
    // The loop rounds `seconds` up to whole frames: 1.2 gives 10 frames (1.25 s), 0.125 exactly
    // one. The small margin keeps a rounding error from adding a frame.
    for (f64 s = 0.0; s < seconds - 1e-9; s += 0.125) {
      g_FrameTimer.gameTime += 0.125;
      // A trigger that has switched its thinking off gets no Think call, though game time still
      // moves on.
      if (t->IsThinkEnabled()) t->Think();
    }
  }
  EntityDef* hurtDef = nullptr;
};

TEST_F(TriggerHurtTest, AnEntityInsideForOnePointTwoSecondsTakesThreeTicksOfFive) {
  TriggerHurt* t = Trigger();
  BaseEntity* car = Victim("car", 2);
  EXPECT_FALSE(t->IsThinkEnabled()) << "nothing inside: no thinking";
  t->OnTriggerEnter(car);
  EXPECT_TRUE(t->IsThinkEnabled());
  // The ten frames tick at 0.125, 0.625 and 1.125 s, so health goes 100, 95, 90, 85, and the next
  // tick would fall at 1.625 s.
  Run(t, 1.2);  // ticks at the first think, then 0.5 s and 1.0 s later
  EXPECT_FLOAT_EQ(HealthOf(car), 85.0f);
  t->OnTriggerLeave(car);
  EXPECT_FLOAT_EQ(HealthOf(car), 85.0f) << "its next tick was not due";
  EXPECT_EQ(t->ListedCount(), 0u);
  Run(t, 0.25);
  EXPECT_FALSE(t->IsThinkEnabled()) << "an empty list stops the thinking";
}

TEST_F(TriggerHurtTest, WhoIsListedAndWhatATickCarries) {
  struct Case {
    const char* what;
    i32 group;
    bool damageable;
    bool active;
    f32 coef;
    f32 minDamage;
    bool listed;
    // This is 100 - 10 x 0.5 x coef for a listed victim: a coefficient of 2 gives 90, and 0 leaves
    // 100 although the victim is listed.
    f32 healthAfterOneTick;
  } cases[] = {
      {"an enemy", 2, true, true, 1.0f, 10.0f, true, 95.0f},
      {"a friend of the trigger's group is never listed", 3, true, true, 1.0f, 10.0f, false, 100.0f},
      {"what cannot be damaged", 2, false, true, 1.0f, 10.0f, false, 100.0f},
      {"an inactive trigger adds nobody", 2, true, false, 1.0f, 10.0f, false, 100.0f},
      {"a coefficient of 0 keeps it listed with ticks of nothing", 2, true, true, 0.0f, 10.0f, true, 100.0f},
      {"twice the coefficient", 2, true, true, 2.0f, 10.0f, true, 90.0f},
      {"the minimum plays no part", 2, true, true, 1.0f, 500.0f, true, 95.0f},
  };
  for (const Case& c : cases) {
    TriggerHurt* t = Trigger();
    t->SetDamageCoef(c.coef);
    t->m_minDamage = c.minDamage;
    // Deactivated before the victim enters, so this row tests the refusal to list and not the
    // dropping of an existing list.
    if (!c.active) t->Deactivate();
    BaseEntity* v = Victim("v", c.group);
    if (!c.damageable) v->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
    t->OnTriggerEnter(v);
    EXPECT_EQ(t->ListedCount(), c.listed ? 1u : 0u) << c.what;
    Run(t, 0.125);
    EXPECT_FLOAT_EQ(HealthOf(v), c.healthAfterOneTick) << c.what;
    t->Remove();
    v->Remove();
  }
}

TEST_F(TriggerHurtTest, ScriptCoefficientsAndDamageFlags) {
  TriggerHurt* t = Trigger();
  // Negative and NaN inputs both end as 0, so a script can neither heal with the trigger nor
  // spread NaN into health.
  struct Coef {
    f32 in, out;
  } coefs[] = {{-3.0f, 0.0f}, {0.25f, 0.25f}, {std::nanf(""), 0.0f}};
  for (const Coef& c : coefs) {
    t->SetDamageCoef(c.in);
    EXPECT_EQ(t->m_damageCoef, c.out) << c.in;
  }
  struct Flags {
    i32 type;
    // A type from 0 to 31 selects the bit 1 << type, so 3 gives 8. Types outside that range must
    // give 0, because shifting a 32-bit value by them is undefined in C++.
    u32 flags;
  } flags[] = {{0, 1u}, {3, 8u}, {31, 0x80000000u}, {32, 0u}, {-1, 0u}};
  for (const Flags& f : flags) {
    t->m_damageType = f.type;
    EXPECT_EQ(t->DamageFlags(), f.flags) << f.type;
  }
}

TEST_F(TriggerHurtTest, LeavingBeforeTheFirstTickStillCostsOneAndDeactivationDropsTheList) {
  TriggerHurt* t = Trigger(40.0f);
  BaseEntity* quick = Victim("quick", 2);
  t->OnTriggerEnter(quick);
  // No Think has run yet, so leaving itself deals the tick: 40 x 0.5 = 20, and 100 falls to 80.
  t->OnTriggerLeave(quick);
  EXPECT_FLOAT_EQ(HealthOf(quick), 80.0f);
  BaseEntity* stays = Victim("stays", 2);
  t->OnTriggerEnter(stays);
  t->Deactivate();
  EXPECT_EQ(t->ListedCount(), 0u);
  EXPECT_FALSE(t->IsThinkEnabled());
  t->OnTriggerLeave(stays);
  EXPECT_FLOAT_EQ(HealthOf(stays), 100.0f) << "no longer listed: no tick on leaving";
  // A gone entity drops out at its tick.
  t->Activate();
  BaseEntity* gone = Victim("gone", 2);
  t->OnTriggerEnter(gone);
  gone->Remove();
  Run(t, 0.125);
  EXPECT_EQ(t->ListedCount(), 0u);
}

TEST_F(TriggerHurtTest, TheListHoldsSixtyFourAndAReplicaHurtsNobody) {
  TriggerHurt* t = Trigger();
  TestLog log;
  BaseEntity* last = nullptr;
  // The `<=` makes one victim more than the list holds, so `last` is the one turned away.
  for (u32 i = 0; i <= TriggerHurt::kMaxListed; ++i) {
    last = Victim("crowd", 2);
    t->OnTriggerEnter(last);
  }
  EXPECT_EQ(t->ListedCount(), TriggerHurt::kMaxListed);
  EXPECT_TRUE(log.Has(LOG_ERROR, "TriggerHurt::AddToDamageList: Too many entities in TriggerHurt 'lava'"));
  Run(t, 0.125);
  EXPECT_FLOAT_EQ(HealthOf(last), 100.0f) << "the 65th was not listed";

  TriggerHurt* copy = Trigger();
  // With authority the eight frames below would hold two ticks and bring health to 90, so an
  // unchanged 100 shows that the replica flag stops the damage.
  copy->m_stateFlags |= ENTITY_REPLICA;
  BaseEntity* v = Victim("v", 2);
  copy->OnTriggerEnter(v);
  Run(copy, 1.0);
  copy->OnTriggerLeave(v);
  EXPECT_FLOAT_EQ(HealthOf(v), 100.0f);
  copy->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

}  // namespace
}  // namespace Game_GameEntity_TriggerHurt_test
