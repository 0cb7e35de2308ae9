// The sudden-death front: its advance along the horizontal facing, the once-a-second tick by depth
// behind the front, the lucky player spared when every player would die, the effect count's cap,
// the script's speed and the replicated speed with a refused record.
#include "Game/WorldEntities/SuddenDeathArea.h"

#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/WorldEntities/Services/CalcinationServices.h"

namespace Game_WorldEntities_SuddenDeathArea_test {
namespace {
// Drives the straight storm front and the round storm circle by hand, passing explicit times to
// DamageTick and Advance or a set frame step to Think, then reads positions and health. A target's
// damage is its depth beyond the boundary times the damage per metre. Replication tests write one
// area's state into a bit stream and read it into another, whole and cut short. The movement
// permission and the player list are file-level, because the hooks that read them are plain
// functions.
bool s_allow = true;
bool Allow() { return s_allow; }
EngineEntity* s_players[4] = {};
EngineEntity* PlayerOf(i32 slot) { return slot >= 0 && slot < 4 ? s_players[slot] : nullptr; }

class SuddenDeathTest : public DamageFixture {
 protected:
  // One test calls this again in mid-body, so everything kept outside the fixture is reset here.
  // Player pointers left from the previous world would otherwise point at entities that are gone.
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
  // A target given a player slot is entered in s_players and counts among the tick's players;
  // without one it counts among the others. The x of 3 is a sideways offset, which does not change
  // the depth behind a front facing -Z.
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
  // Depth 4 at 10 a metre takes 40 from 1000. Depth 0 and a negative depth take nothing.
  EXPECT_FLOAT_EQ(HealthOf(deep), 960.0f);
  EXPECT_FLOAT_EQ(HealthOf(onFront), 1000.0f);
  EXPECT_FLOAT_EQ(HealthOf(ahead), 1000.0f);
  a->DamageTick(100.5);  // not due yet
  EXPECT_FLOAT_EQ(HealthOf(deep), 960.0f);
  // A full second after the tick at 100.0, so the next 40 is due: 960 becomes 920. The call at
  // 100.5 in between changed nothing.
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
  // In the first row A is 10 short of surviving and B is 5 short, so all would die and B is
  // spared. In the second B would keep 20, so the rule does not apply and A dies. In the third A
  // keeps 10 and B dies, although B had more health before the hit.
  for (const Case& c : cases) {
    // The test framework has already run SetUp once and runs TearDown once after the body, so this
    // order keeps the pairs balanced: the first call closes the framework's world, and the last
    // world made here is closed by the framework.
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
  // Both take 50 against a health of 40. Had the bot counted as a second player, the lucky rule
  // would have spared one of them.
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
  // Speed 4 over a step of 0.5 s moves the front 2 m along its facing, from z = 0 to z = -2.
  EXPECT_NEAR(a->GetTransform().position.z, -2.0f, 1e-5f);
  s_allow = false;
  a->Think();
  EXPECT_NEAR(a->GetTransform().position.z, -2.0f, 1e-5f);
  s_allow = true;
  Transform up = a->GetTransform();
  up.rotation = Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), 1.5707964f);  // facing straight up or down
  a->SetTransform(up);
  // The comparison is exact: an upright front must report a true zero vector, not a tiny remainder
  // that normalising would blow up into an arbitrary direction. The finite rotation checked below
  // shows that no division by zero length reached the transform.
  EXPECT_EQ(a->HorizontalForward().LengthSq(), 0.0f);
  a->Think();
  EXPECT_NEAR(a->GetTransform().position.z, -2.0f, 1e-5f);
  EXPECT_TRUE(std::isfinite(a->GetTransform().rotation.w));
  g_FrameTimer.gameDelta = 0.0f;
}

TEST_F(SuddenDeathTest, ATooLargeEffectCountIsClampedAndTheBoxIsTheWall) {
  SuddenDeathArea* a = Front(0.0f);
  a->m_stormEffectCount = 25;
  // The cap is applied in Spawn, so it is called after the field is set: 25 becomes 20. The box is
  // a wall 2000 wide, 100 high and 2 thick, centred on the area's origin.
  a->Spawn(Transform::Identity(), nullptr, nullptr);
  EXPECT_EQ(a->m_stormEffectCount, 20);
  EXPECT_EQ(a->LocalBoundsMin(), Vec3(-1000.0f, -50.0f, -1.0f));
  EXPECT_EQ(a->LocalBoundsMax(), Vec3(1000.0f, 50.0f, 1.0f));
}

TEST_F(SuddenDeathTest, BothAreasSkipFourSnapshotsThenSend) {
  SuddenDeathArea* a = Front(0.0f);
  // The argument is the number of snapshots skipped so far. Counts 0 to 3 skip again and 4 sends,
  // so the area goes out in one snapshot of five.
  for (u32 skipped = 0; skipped < 4; ++skipped) EXPECT_TRUE(a->SkipInSnapshot(skipped)) << skipped;
  EXPECT_FALSE(a->SkipInSnapshot(4));
}

TEST_F(SuddenDeathTest, EffectOffsetsAlternateAlongTheFront) {
  SuddenDeathArea* a = Front(0.0f);
  a->m_stormEffectInterval = 50.0f;
  // Odd indices go to the negative side and even ones to the positive, each pair one interval
  // further out: index 3 gives -100 and index 4 gives 100. An offset depends on the index and not
  // on the effect count, so adding effects leaves the earlier ones in place.
  const f32 expected[] = {0.0f, -50.0f, 50.0f, -100.0f, 100.0f};
  for (u32 i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(a->EffectOffset(i), expected[i]) << i;
}

TEST_F(SuddenDeathTest, TheSpeedReplicatesAndACutRecordKeepsIt) {
  SuddenDeathArea* a = Front(0.0f);
  a->m_speed = 7.5f;
  BitStream bits, copy;
  // The writer takes its stream as the third argument, the reader below takes its own as the
  // fourth. Each passes null for the direction it does not use.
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
  // Keeps the subtraction below from going under zero.
  ASSERT_GE(bits.BytesUsed(), 2u);
  BitStream cut(bits.data, bits.BytesUsed() - 2);
  BitStream cutCopy;
  BitStreamDelta shortReader(nullptr, &cutCopy, nullptr, &cut);
  EXPECT_FALSE(b->ReadNetState(SnapshotContext(), shortReader));
  // The held value differs from the 7.5 in the record, so a speed taken over from a refused record
  // would show.
  EXPECT_FLOAT_EQ(b->m_speed, 2.0f);
}

// Takes the place of the heating service and records each call, so a test can tell whether a tick
// tried to heat anything.
struct HeatLog final : CalcinationServices {
  bool AddCalcination(EngineEntity* entity, f32 amount, f32) override {
    ++count;
    last = entity;
    lastAmount = amount;
    return true;
  }
  u32 count = 0;
  EngineEntity* last = nullptr;
  f32 lastAmount = 0.0f;
};

class RoundSuddenDeathTest : public SuddenDeathTest {
 protected:
  void SetUp() override {
    SuddenDeathTest::SetUp();
    Rtti::RegisterClass(&RoundSuddenDeathArea::s_class);
    roundDef.classRecord = &RoundSuddenDeathArea::s_class;
    roundDef.nameId = NameTable::Intern(StringView("storm_circle"));
  }
  // Writes the fields directly and so bypasses the clamps of SetRadius and SetDamage. That is how
  // other tests get a damage of exactly 0, which SetDamage would raise to 0.001.
  RoundSuddenDeathArea* Circle(f32 radius, f32 damage) {
    auto* a = static_cast<RoundSuddenDeathArea*>(world.Container().CreateEntity(
        &roundDef, RoundSuddenDeathArea::s_class, Guid(), NameTable::Intern(StringView("circle")), 3, nullptr,
        Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(a, nullptr);
    a->m_radius = radius;
    a->m_damage = damage;
    return a;
  }
  // Target first puts the entity at x = 3, z = 0; the second transform replaces that with the full
  // position, height included.
  BaseEntity* At(const char* name, const Vec3& p, f32 health) {
    BaseEntity* e = Target(name, 0.0f, health);
    Transform t = Transform::Identity();
    t.position = p;
    e->SetTransform(t);
    return e;
  }
  EntityDef roundDef;
};

TEST_F(RoundSuddenDeathTest, OutsideTheCircleHurtsByHorizontalDistanceAndTheEdgeIsSafe) {
  RoundSuddenDeathArea* a = Circle(20.0f, 2.0f);
  BaseEntity* edge = At("edge", Vec3(20.0f, 0.0f, 0.0f), 1000.0f);
  BaseEntity* high = At("high", Vec3(0.0f, 500.0f, 10.0f), 1000.0f);  // height does not count
  BaseEntity* out = At("out", Vec3(0.0f, 3.0f, -30.0f), 1000.0f);
  HeatLog heat;
  // The log is a local object, so it is uninstalled right after the tick, before it goes out of
  // scope.
  CalcinationServices::Install(&heat);
  a->m_calcination = 4.0f;
  a->DamageTick(100.0);
  CalcinationServices::Install(nullptr);
  // The edge target is exactly 20 m out, equal to the radius, and is not hurt. The high one is
  // only 10 m away horizontally. The last is 30 m away, 10 m beyond the edge, and loses 10 * 2 =
  // 20.
  EXPECT_FLOAT_EQ(HealthOf(edge), 1000.0f);
  EXPECT_FLOAT_EQ(HealthOf(high), 1000.0f);
  EXPECT_NEAR(HealthOf(out), 980.0f, 1e-3f);  // the box centre sits 1 m above the origin of the entity
  EXPECT_EQ(heat.count, 0u);                  // no car among them: nothing heated
}

TEST_F(RoundSuddenDeathTest, ScriptArgumentsAreClamped) {
  RoundSuddenDeathArea* a = Circle(100.0f, 1.0f);
  a->SetRadius(3.0f);
  EXPECT_FLOAT_EQ(a->m_radius, 10.0f);
  a->SetDamage(0.0f);
  EXPECT_FLOAT_EQ(a->m_damage, 0.001f);
  a->SetDamage(5000.0f);
  EXPECT_FLOAT_EQ(a->m_damage, 1000.0f);
  // The arguments after the position are radius, duration, delay and current time. The radius of 2
  // is raised to 10, and the negative duration and delay count as zero, so the move starts and
  // ends at 100.
  a->StartMove(Vec3(1, 0, 1), 2.0f, -4.0f, -1.0f, 100.0);
  EXPECT_FLOAT_EQ(a->targetRadius, 10.0f);
  EXPECT_DOUBLE_EQ(a->moveStartTime, 100.0);
  EXPECT_DOUBLE_EQ(a->moveEndTime, 100.0);
  a->StartMove(Vec3(std::nanf(""), 0, 0), 20.0f, 1.0f, 0.0f, 100.0);  // refused, the move above stays
  // A position that is not finite rejects the whole call before any field changes, so x keeps the
  // 1 of the earlier move.
  EXPECT_FLOAT_EQ(a->targetPosition.x, 1.0f);
}

TEST_F(RoundSuddenDeathTest, MovesSnapWaitForTheirDelayAndReachTheTargetOnTime) {
  RoundSuddenDeathArea* a = Circle(100.0f, 0.0f);
  a->StartMove(Vec3(10.0f, 0.0f, 0.0f), 50.0f, 0.0f, 0.0f, 100.0);
  // With no duration and no delay the first step lands on the target whatever its length, and the
  // move ends there.
  a->Advance(0.1f, 100.0);
  EXPECT_FLOAT_EQ(a->GetTransform().position.x, 10.0f);
  EXPECT_FLOAT_EQ(a->m_radius, 50.0f);
  EXPECT_FALSE(a->moving);

  a->StartMove(Vec3(30.0f, 0.0f, 0.0f), 10.0f, 4.0f, 5.0f, 100.0);
  // Ten steps from 100.0 to 104.5 all fall inside the 5 s delay. The move itself runs from 105 to
  // 109.
  for (f64 t = 100.0; t < 105.0; t += 0.5) a->Advance(0.5f, t);
  EXPECT_FLOAT_EQ(a->GetTransform().position.x, 10.0f);  // still waiting
  EXPECT_NEAR(a->MoveTimeRemaining(105.0), 4.0, 1e-9);
  // Each step closes its share of the remaining gap: two 1 s steps of the 4 s are half-way.
  a->Advance(1.0f, 105.0);
  // At 105 a 1 s step is a quarter of the 4 s left, taking x from 10 to 15 and the radius from 50
  // to 40. At 106 it is a third of the 3 s left, giving 20 and 30. Dividing by the time left, not
  // the whole duration, is what brings the move in on time with uneven steps.
  a->Advance(1.0f, 106.0);
  EXPECT_NEAR(a->GetTransform().position.x, 20.0f, 1e-3f);
  EXPECT_NEAR(a->m_radius, 30.0f, 1e-3f);
  a->Advance(2.0f, 107.0);
  EXPECT_NEAR(a->GetTransform().position.x, 30.0f, 1e-3f);
  a->Advance(0.1f, 109.0);  // the end: exact, and the move clears itself
  EXPECT_FLOAT_EQ(a->GetTransform().position.x, 30.0f);
  EXPECT_FLOAT_EQ(a->m_radius, 10.0f);
  EXPECT_FALSE(a->moving);

  a->StartMove(Vec3(0.0f, 0.0f, 0.0f), 40.0f, 10.0f, 0.0f, 110.0);
  a->StopMove();
  // Without the stop 9 s would remain, since the move was to end at 120.
  EXPECT_EQ(a->MoveTimeRemaining(111.0), 0.0);
}

TEST_F(RoundSuddenDeathTest, TheCircleSkipsFourSnapshotsThenSends) {
  RoundSuddenDeathArea* a = Circle(100.0f, 0.0f);
  EXPECT_TRUE(a->SkipInSnapshot(3));
  EXPECT_FALSE(a->SkipInSnapshot(4));
}

TEST_F(RoundSuddenDeathTest, RingStepsCoverSmallCirclesAndSpaceLargeOnes) {
  // Fifty metres of arc on a radius of 10 would be 5 rad, more than an even share of the circle,
  // so the step is limited to a quarter turn for four effects. On a radius of 1000 the step is
  // 0.05 rad, which is 50 m along the ring.
  EXPECT_NEAR(RoundSuddenDeathArea::RingStep(4, 10.0f, 50.0f), 1.5707964f, 1e-5f);  // a quarter turn
  EXPECT_NEAR(RoundSuddenDeathArea::RingStep(4, 1000.0f, 50.0f) * 1000.0f, 50.0f, 1e-3f);
  EXPECT_EQ(RoundSuddenDeathArea::RingFirst(4), -2);
  // Half the count is rounded down before the sign is applied, so five effects start at -2 just as
  // four do.
  EXPECT_EQ(RoundSuddenDeathArea::RingFirst(5), -2);
}

TEST_F(RoundSuddenDeathTest, TheMoveReplicatesOnTheLocalClockAndACutRecordIsRefused) {
  RoundSuddenDeathArea* a = Circle(300.0f, 0.0f);
  a->StartMove(Vec3(100.0f, 0.0f, -50.0f), 120.0f, 10.0f, 2.0f, 100.0);
  BitStream bits, copy;
  BitStreamDelta out(nullptr, &copy, &bits, nullptr);
  a->WriteNetState(SnapshotContext(), out);
  RoundSuddenDeathArea* b = Circle(500.0f, 0.0f);
  SnapshotContext context;
  context.serverTime = 100.0;
  g_FrameTimer.gameTime = 40.0;  // the client's clock runs 60 s behind
  BitStream in(bits.data, bits.BytesUsed());
  BitStream inCopy;
  BitStreamDelta reader(nullptr, &inCopy, nullptr, &in);
  ASSERT_TRUE(b->ReadNetState(context, reader));
  EXPECT_FLOAT_EQ(b->m_radius, 300.0f);
  EXPECT_TRUE(b->moving);
  EXPECT_FLOAT_EQ(b->targetRadius, 120.0f);
  EXPECT_NEAR(b->targetPosition.x, 100.0f, 0.1f);
  EXPECT_NEAR(b->targetPosition.z, -50.0f, 0.1f);
  // The move was started at 100 with a delay of 2 and a duration of 10, so it runs from 102 to 112
  // on the server. The reader's clock shows 40 when the server's shows 100, and both ends shift by
  // -60 to 42 and 52.
  EXPECT_NEAR(b->moveStartTime, 42.0, 1e-3);
  EXPECT_NEAR(b->moveEndTime, 52.0, 1e-3);

  RoundSuddenDeathArea* late = Circle(500.0f, 0.0f);
  BitStream cut(bits.data, bits.BytesUsed() - 3);
  BitStream cutCopy;
  BitStreamDelta shortReader(nullptr, &cutCopy, nullptr, &cut);
  EXPECT_FALSE(late->ReadNetState(context, shortReader));
  // A refused record must leave no trace: neither the radius nor the move may be taken from the
  // part that did arrive.
  EXPECT_FLOAT_EQ(late->m_radius, 500.0f);
  EXPECT_FALSE(late->moving);
}
// An area the rules make from a definition alone (the sandstorm's) takes its fields from the
// definition's keys; a key the placement carries stays the placement's. Its ticks that hurt count in
// the battle's tally, a tick that meets nobody does not.
TEST_F(RoundSuddenDeathTest, TheDefinitionsKeysSetTheAreaAndThePlacementsAttributesWin) {
  // The script system is global. The test creates it only when none is running and later shuts
  // down only one it created, so an instance owned by others survives.
  const bool ownScripts = !ScriptSystem::Get();
  if (ownScripts) {
    ASSERT_TRUE(ScriptSystem::Create());
  }
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("StormDef = { radius = 60, damage = 3, calcination = 2 }",
                                                  StringView("storm_def"), true));
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "StormDef");
  // The table is built from the value on top of the Lua stack, so this has to come before the pop.
  auto table = std::make_unique<ScriptTable>(ScriptTable::FromStack(L));
  lua_pop(L, 1);
  roundDef.scriptTable = table.get();
  auto make = [&](const XmlNode* xml) {
    return static_cast<RoundSuddenDeathArea*>(world.Container().CreateEntity(
        &roundDef, RoundSuddenDeathArea::s_class, Guid(), NameTable::Intern(StringView("storm")), 3, xml,
        Transform::Identity(), 0, nullptr, false));
  };
  RoundSuddenDeathArea* fromDef = make(nullptr);
  ASSERT_NE(fromDef, nullptr);
  EXPECT_FLOAT_EQ(fromDef->m_radius, 60.0f);
  EXPECT_FLOAT_EQ(fromDef->m_damage, 3.0f);
  EXPECT_FLOAT_EQ(fromDef->m_calcination, 2.0f);
  XmlDocument doc;
  const std::string text = "<Entity radius=\"40\"/>";
  ASSERT_TRUE(doc.LoadBuffer(text.data(), text.size()));
  const XmlNode node = doc.DocumentElement();
  RoundSuddenDeathArea* placed = make(&node);
  ASSERT_NE(placed, nullptr);
  // The placement carries only a radius, so 40 replaces the definition's 60 while the damage still
  // comes from the definition.
  EXPECT_FLOAT_EQ(placed->m_radius, 40.0f);
  EXPECT_FLOAT_EQ(placed->m_damage, 3.0f);
  // The order matters: the definition outlives the table, so its pointer is cleared first, and the
  // table is released while the Lua state it came from still exists.
  roundDef.scriptTable = nullptr;
  table.reset();
  if (ownScripts) ScriptSystem::Shutdown();

  // The tally is shared by the whole process, so it is cleared before counting and again at the
  // end.
  WorldEntityTally::ResetCounts();
  fromDef->DamageTick(100.0);  // nobody outside yet
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::RoundSuddenDeathArea).acted, 0u);
  At("outside", Vec3(70.0f, 0.0f, 0.0f), 1000.0f);
  // One second after the previous tick, so this one is due even though that one met nobody. The
  // target is 70 m out against a radius of 60, and 10 * 3 gives the 30 counted below.
  fromDef->DamageTick(101.0);
  const WorldEntityTally::Counts& c = WorldEntityTally::Of(WorldEntityTally::Kind::RoundSuddenDeathArea);
  EXPECT_EQ(c.acted, 1u);
  EXPECT_NEAR(c.amount, 30.0, 1e-3);  // 10 m outside at 3 a metre
  WorldEntityTally::ResetCounts();
}
}  // namespace
}  // namespace Game_WorldEntities_SuddenDeathArea_test
