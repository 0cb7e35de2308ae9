// The sudden-death front: its advance along the horizontal facing, the once-a-second tick by depth
// behind the front, the lucky player spared when every player would die, the effect count's cap,
// the script's speed and the replicated speed with a refused record.
#include "Game/WorldEntities/SuddenDeathArea.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_WorldEntities_SuddenDeathArea_test {
namespace {
bool s_allow = true;
bool Allow() { return s_allow; }
EngineEntity* s_players[4] = {};
EngineEntity* PlayerOf(i32 slot) { return slot >= 0 && slot < 4 ? s_players[slot] : nullptr; }

class SuddenDeathTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    Rtti::RegisterClass(&SuddenDeathArea::s_class);
    AggroTargetComponentType::Register();
    for (EngineEntity*& p : s_players) p = nullptr;
    Gameplay().playerEntity = &PlayerOf;
    s_allow = true;
    SuddenDeathTick::s_rulesAllowMovement = &Allow;
    areaDef.classRecord = &SuddenDeathArea::s_class;
    areaDef.nameId = NameTable::Intern(StringView("storm_front"));
  }
  void TearDown() override {
    SuddenDeathTick::s_rulesAllowMovement = nullptr;
    DamageFixture::TearDown();
  }
  // A front at the origin facing -Z (so everything at z > 0 is behind it).
  SuddenDeathArea* Front(f32 damage) {
    auto* a = static_cast<SuddenDeathArea*>(world.Container().CreateEntity(
        &areaDef, SuddenDeathArea::s_class, Guid(), NameTable::Intern(StringView("front")), 3, nullptr,
        Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(a, nullptr);
    a->m_damage = damage;
    return a;
  }
  BaseEntity* Target(const char* name, f32 z, f32 health, i32 playerSlot = -1) {
    BaseEntity* e = Fighter(name, 1, health);
    Transform t = Transform::Identity();
    t.position = Vec3(3.0f, 0.0f, z);
    e->SetTransform(t);
    AggroTargetComponentType::GetOrAdd(e);
    if (playerSlot >= 0) {
      PlayerIndexComponent::SetPlayerIndex(e, playerSlot);
      s_players[playerSlot] = e;
    }
    return e;
  }
  f32 HealthOf(EngineEntity* e) { return Health(e)->resists.health; }

  EntityDef areaDef;
};

TEST_F(SuddenDeathTest, TheTickHurtsByDepthOnceASecondAndSparesNothingOnTheFront) {
  SuddenDeathArea* a = Front(10.0f);
  BaseEntity* deep = Target("deep", 4.0f, 1000.0f);
  BaseEntity* onFront = Target("on_front", 0.0f, 1000.0f);
  BaseEntity* ahead = Target("ahead", -5.0f, 1000.0f);
  a->DamageTick(100.0);
  EXPECT_FLOAT_EQ(HealthOf(deep), 960.0f);
  EXPECT_FLOAT_EQ(HealthOf(onFront), 1000.0f);
  EXPECT_FLOAT_EQ(HealthOf(ahead), 1000.0f);
  a->DamageTick(100.5);  // not due yet
  EXPECT_FLOAT_EQ(HealthOf(deep), 960.0f);
  a->DamageTick(101.0);
  EXPECT_FLOAT_EQ(HealthOf(deep), 920.0f);
}

TEST_F(SuddenDeathTest, TheLuckyRuleNeedsTwoPlayersWhoWouldAllDie) {
  struct Case {
    const char* what;
    f32 healthA, healthB;  // players at depth 5 and 8 (damage 50 and 80 at 10 a metre)
    bool aAlive, bAlive;
  } cases[] = {
      {"both would die: the one with most left is spared", 40.0f, 75.0f, false, true},
      {"the deeper one would survive: both are hit", 40.0f, 100.0f, false, true},
      {"the shallower one would survive: nobody is spared", 60.0f, 70.0f, true, false},
  };
  for (const Case& c : cases) {
    TearDown();  // a fresh world for each case
    SetUp();
    SuddenDeathArea* a = Front(10.0f);
    BaseEntity* pa = Target("pa", 5.0f, c.healthA, 0);
    BaseEntity* pb = Target("pb", 8.0f, c.healthB, 1);
    a->DamageTick(100.0);
    EXPECT_EQ(HealthOf(pa) > 0.0f, c.aAlive) << c.what;
    EXPECT_EQ(HealthOf(pb) > 0.0f, c.bAlive) << c.what;
  }
}

TEST_F(SuddenDeathTest, OnePlayerAloneDiesAndOthersNeverCountAsPlayers) {
  SuddenDeathArea* a = Front(10.0f);
  BaseEntity* alone = Target("alone", 5.0f, 40.0f, 0);
  BaseEntity* bot = Target("bot", 5.0f, 40.0f);  // no player slot: in the other list
  a->DamageTick(100.0);
  EXPECT_LE(HealthOf(alone), 0.0f);
  EXPECT_LE(HealthOf(bot), 0.0f);
  EXPECT_EQ(a->LastTick().Players().Size(), 1u);
  EXPECT_EQ(a->LastTick().Others().Size(), 1u);
}

TEST_F(SuddenDeathTest, TheFrontAdvancesOnlyWhileAllowedAndAnUprightOneStays) {
  SuddenDeathArea* a = Front(0.0f);
  a->m_speed = 4.0f;
  g_FrameTimer.gameDelta = 0.5f;
  a->Think();
  EXPECT_NEAR(a->GetTransform().position.z, -2.0f, 1e-5f);
  s_allow = false;
  a->Think();
  EXPECT_NEAR(a->GetTransform().position.z, -2.0f, 1e-5f);
  s_allow = true;
  Transform up = a->GetTransform();
  up.rotation = Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), 1.5707964f);  // facing straight up or down
  a->SetTransform(up);
  EXPECT_EQ(a->HorizontalForward().LengthSq(), 0.0f);
  a->Think();
  EXPECT_NEAR(a->GetTransform().position.z, -2.0f, 1e-5f);
  EXPECT_TRUE(std::isfinite(a->GetTransform().rotation.w));
  g_FrameTimer.gameDelta = 0.0f;
}

TEST_F(SuddenDeathTest, ATooLargeEffectCountIsClampedAndTheBoxIsTheWall) {
  SuddenDeathArea* a = Front(0.0f);
  a->m_stormEffectCount = 25;
  a->Spawn(Transform::Identity(), nullptr, nullptr);
  EXPECT_EQ(a->m_stormEffectCount, 20);
  EXPECT_EQ(a->LocalBoundsMin(), Vec3(-1000.0f, -50.0f, -1.0f));
  EXPECT_EQ(a->LocalBoundsMax(), Vec3(1000.0f, 50.0f, 1.0f));
}

TEST_F(SuddenDeathTest, EffectOffsetsAlternateAlongTheFront) {
  SuddenDeathArea* a = Front(0.0f);
  a->m_stormEffectInterval = 50.0f;
  const f32 expected[] = {0.0f, -50.0f, 50.0f, -100.0f, 100.0f};
  for (u32 i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(a->EffectOffset(i), expected[i]) << i;
}

TEST_F(SuddenDeathTest, TheSpeedReplicatesAndACutRecordKeepsIt) {
  SuddenDeathArea* a = Front(0.0f);
  a->m_speed = 7.5f;
  BitStream bits, copy;
  BitStreamDelta out(nullptr, &copy, &bits, nullptr);
  a->WriteNetState(SnapshotContext(), out);
  SuddenDeathArea* b = Front(0.0f);
  BitStream in(bits.data, bits.BytesUsed());
  BitStream inCopy;
  BitStreamDelta reader(nullptr, &inCopy, nullptr, &in);
  ASSERT_TRUE(b->ReadNetState(SnapshotContext(), reader));
  EXPECT_FLOAT_EQ(b->m_speed, 7.5f);
  // Cut inside the speed: refused, the speed held stays.
  b->m_speed = 2.0f;
  ASSERT_GE(bits.BytesUsed(), 2u);
  BitStream cut(bits.data, bits.BytesUsed() - 2);
  BitStream cutCopy;
  BitStreamDelta shortReader(nullptr, &cutCopy, nullptr, &cut);
  EXPECT_FALSE(b->ReadNetState(SnapshotContext(), shortReader));
  EXPECT_FLOAT_EQ(b->m_speed, 2.0f);
}
}  // namespace
}  // namespace Game_WorldEntities_SuddenDeathArea_test
