// The cable path: its joints bent into a parabola, one segment per pair of points (rebuilt when the
// weight changes), the burn one segment a second from the first to the last, a late client hiding at
// once what has burnt, the start time on the wire (moves of half a second or less ignored), the
// client's refusal of "SV_BurnCables" and the definition's errors.
#include "Game/GameEntity/CablePath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "ContentFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Core/Console/CVar.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_CablePath_test {
namespace {

// Gives each test a started world, a cable model with joints and a definition that burns one
// segment a second. Its helpers make a cable of a given length, show its segments as a string and
// pass replication records in either direction.
class CablePathTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    RenderModel& cable = models.Add("models/cable", 0, 0);
    // joint5 is left out on purpose: joints are counted upwards from joint1 and the count stops at
    // the first gap, which makes four.
    for (const char* bone : {"root", "joint1", "joint2", "joint3", "joint4", "joint6"})
      cable.boneNames.PushBack(NameTable::Intern(StringView(bone)));
    RenderModel& stub = models.Add("models/stub", 0, 0);
    // One joint is below the two that posing needs, so this model loads but leads to the reported
    // error.
    stub.boneNames.PushBack(NameTable::Intern(StringView("joint1")));
    cableDef = Def(CablePath::s_class, "cable_def", "cable_model = 'models/cable', burn_time = 1");
  }
  // A cable whose path has `points` points 4 m apart along x.
  CablePath* Cable(u32 points, EntityDef* def = nullptr) {
    auto* c = static_cast<CablePath*>(Make(def ? *def : *cableDef, "cable", Vec3()));
    // The path already has its first point when the cable is made, so the loop starts at 1 and a
    // cable of one point gets nothing added. The segments exist only after UpdatePoints.
    for (u32 i = 1; i < points; ++i) c->Path().AddPoint(Vec3(4.0f * static_cast<f32>(i), 0.0f, 0.0f));
    c->UpdatePoints(false);
    return c;
  }
  bool Hidden(CablePath* c, u32 i) {
    EngineEntity* e = EntityIdTable::Get(c->SegmentAt(i));
    // A segment whose handle no longer resolves counts as visible, so a missing one cannot pass
    // for a burnt one.
    return e && (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0;
  }
  std::string HiddenMap(CablePath* c) {
    std::string s;
    for (u32 i = 0; i < c->SegmentCount(); ++i) s += Hidden(c, i) ? 'x' : '-';
    return s;
  }
  // Builds by hand the record a server would send. That it equals the cable's own output is
  // checked in the test of the record.
  static std::vector<u8> Record(f32 startTime) {
    BitStream bits, copy;
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    out.WriteFloat(startTime);
    return std::vector<u8>(bits.data, bits.data + bits.BytesUsed());
  }
  static bool Read(CablePath* c, const std::vector<u8>& bytes, f64 serverTime) {
    BitStream in(bytes.data(), static_cast<u32>(bytes.size())), copy;
    BitStreamDelta delta(nullptr, &copy, nullptr, &in);
    SnapshotContext context;
    // The start time on the wire is in the server's clock, so the cable needs the server's time to
    // turn it into an age and then into its own clock.
    context.serverTime = serverTime;
    return c->ReadNetState(context, delta);
  }
  entitytest::FakeModelManager models;
  EntityDef* cableDef = nullptr;
};

TEST_F(CablePathTest, JointsHangInAParabolaWhoseMiddleIsAQuarterOfTheWeightLow) {
  Matrix4 joints[3];
  Vec3 bmin, bmax;
  // The sag is weight x t x (1 - t): halfway along, 8 x 0.5 x 0.5 = 2 m below the straight line,
  // and nothing at either end.
  PoseCableJoints(Vec3(0, 0, 0), Vec3(4, 0, 0), 3, 8.0f, joints, bmin, bmax);
  EXPECT_FLOAT_EQ(joints[0].Translation().y, 0.0f);
  EXPECT_FLOAT_EQ(joints[1].Translation().x, 2.0f);
  EXPECT_FLOAT_EQ(joints[1].Translation().y, -2.0f) << "weight / 4";
  EXPECT_FLOAT_EQ(joints[2].Translation().x, 4.0f);
  EXPECT_FLOAT_EQ(joints[2].Translation().y, 0.0f);
  // Row 2 of each joint points along the cable: down from the start, up towards the end.
  EXPECT_LT(joints[0].Axis(2).y, 0.0f);
  EXPECT_GT(joints[2].Axis(2).y, 0.0f);
  // Both neighbouring pieces, (2, -2) and (2, 2), have an x of 2 / sqrt(8) = 0.7071. The joint
  // follows a piece between joints; the curve's own level tangent would give 1.
  EXPECT_NEAR(joints[1].Axis(2).x, 0.7071f, 1e-3f);
  // The box goes around the joints with a margin of 0.05 m on each side: -2 becomes -2.05 and 4
  // becomes 4.05.
  EXPECT_FLOAT_EQ(bmin.y, -2.05f);
  EXPECT_FLOAT_EQ(bmax.x, 4.05f);
  // A vertical cable takes its reference axis from z.
  PoseCableJoints(Vec3(0, 0, 0), Vec3(0, 6, 0), 3, 0.0f, joints, bmin, bmax);
  EXPECT_NEAR(std::fabs(joints[1].Axis(2).y), 1.0f, 1e-5f);
  // A reference axis parallel to the cable would give a cross product of zero length, so a unit
  // side axis shows that another reference was chosen.
  EXPECT_NEAR(joints[1].Axis(0).LengthSq(), 1.0f, 1e-4f);

  Matrix4 untouched[1] = {Matrix4::Zero()};
  PoseCableJoints(Vec3(), Vec3(1, 0, 0), 1, 8.0f, untouched, bmin, bmax);
  EXPECT_EQ(untouched[0].Row(3).w, 0.0f) << "fewer than two joints are not posed";
  // The straight line's middle is at a height of 1 and the sag there is 4 / 4 = 1, which brings
  // the point back to 0.
  EXPECT_FLOAT_EQ(CableSagPoint(Vec3(0, 0, 0), Vec3(2, 2, 0), 0.5f, 4.0f).y, 0.0f);
}

TEST_F(CablePathTest, ItBurnsOneSegmentASecondFromFirstToLast) {
  CablePath* c = Cable(6);
  ASSERT_EQ(c->SegmentCount(), 5u);
  EXPECT_EQ(c->JointCount(), 4u) << "joint1..joint4; joint6 is past the gap";
  EXPECT_FALSE(c->IsThinkEnabled());
  // The tally is shared and may hold counts from before, so the test compares the difference.
  const u32 burntBefore = WorldEntityTally::Of(WorldEntityTally::Kind::CablePath).acted;
  ASSERT_TRUE(c->BurnCables());
  const f64 start = g_FrameTimer.gameTime;
  struct Step {
    f64 at;
    const char* hidden;
    u32 burnt;
    f32 burningAmount;
  } steps[] = {
      {0.0, "-----", 1, 1.0f}, {0.25, "-----", 1, 0.75f}, {2.5, "xx---", 3, 0.5f}, {4.0, "xxxx-", 5, 1.0f},
  };
  // The count includes the segment that is burning. At 2.5 s two are hidden and the third is half
  // gone, so the count is 3 and the amount 0.5. At exactly 4 s the fourth is finished and the
  // fifth starts at 1.
  for (const Step& s : steps) {
    g_FrameTimer.gameTime = start + s.at;
    c->Think();
    EXPECT_EQ(HiddenMap(c), s.hidden) << s.at;
    EXPECT_EQ(c->BurntCount(), s.burnt) << s.at;
    EXPECT_FLOAT_EQ(c->SegmentBurnAmount(s.burnt - 1), s.burningAmount) << s.at;
    EXPECT_TRUE(c->IsThinkEnabled()) << s.at;
  }
  g_FrameTimer.gameTime = start + 5.0;
  c->Think();
  EXPECT_EQ(HiddenMap(c), "xxxxx") << "the fire reaches the end after 5 s";
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::CablePath).acted - burntBefore, 5u)
      << "each segment counted once as it burns through";
  EXPECT_FALSE(c->IsThinkEnabled());
  EXPECT_EQ(c->BurningEffect(), kNoEntityHandle);

  // Back to intact: the start time 0 shows everything on the next think.
  c->m_burnStartTime = 0.0;
  // Thinking switched itself off when the fire ended, so it has to be switched on again for the
  // new start time to be noticed.
  c->SetThinkEnabled(true);
  c->Think();
  EXPECT_EQ(HiddenMap(c), "-----");
  EXPECT_EQ(c->BurntCount(), 0u);
  EXPECT_FALSE(c->IsThinkEnabled());
}

TEST_F(CablePathTest, ALateClientHidesWhatHasBurntAndIgnoresSmallMoves) {
  CablePath* client = Cable(6);
  client->m_stateFlags |= ENTITY_REPLICA;
  // The server started 3 s before its snapshot time of 500 s; the client's clock reads 100 s.
  ASSERT_TRUE(Read(client, Record(497.0f), 500.0));
  // The age, 500 - 497 = 3 s, is what carries over between the clocks, so the start lies 3 s
  // before the client's present time, whatever that is.
  EXPECT_DOUBLE_EQ(client->m_burnStartTime, g_FrameTimer.gameTime - 3.0);
  EXPECT_TRUE(client->IsThinkEnabled());
  client->Think();
  EXPECT_EQ(HiddenMap(client), "xxx--") << "three at once";
  EXPECT_EQ(client->BurntCount(), 4u) << "the fire is in the fourth";

  const f64 taken = client->m_burnStartTime;
  struct Move {
    f32 wire;
    bool taken;
  } moves[] = {{497.4f, false}, {496.6f, false}, {497.75f, true}};
  // The start held stands for 497 on the wire. The first two records are 0.4 s off on either side
  // and change nothing, so the third is still measured against 497; its 0.75 s is over the half
  // second and is taken.
  for (const Move& m : moves) {
    const f64 before = client->m_burnStartTime;
    ASSERT_TRUE(Read(client, Record(m.wire), 500.0));
    EXPECT_EQ(client->m_burnStartTime != before, m.taken) << m.wire;
  }
  EXPECT_NE(client->m_burnStartTime, taken);
  // Zero must skip the conversion between clocks, or it would turn into a fire that began 500 s
  // ago.
  ASSERT_TRUE(Read(client, Record(0.0f), 500.0));
  EXPECT_EQ(client->m_burnStartTime, 0.0) << "0 is not burning, on every clock";

  TestLog log;
  // The value is rejected but the read succeeds, because the record had its full length and the
  // stream stays in step. A short record, further down, fails instead.
  EXPECT_TRUE(Read(client, Record(std::nanf("")), 500.0));
  EXPECT_EQ(client->m_burnStartTime, 0.0);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CablePath::ReadNetState"));
  EXPECT_FALSE(Read(client, std::vector<u8>{0x42, 0x10}, 500.0)) << "a record cut short";

  EXPECT_FALSE(client->BurnCables());
  EXPECT_TRUE(log.Has(LOG_ERROR, "CablePath::SV_BurnCables: Cannot be called on the client."));
  EXPECT_EQ(client->m_burnStartTime, 0.0);
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

TEST_F(CablePathTest, TheRecordIsTheStartTimeAlone) {
  CablePath* c = Cable(3);
  c->m_burnStartTime = 100.0;
  BitStream bits, copy;
  BitStreamDelta out(nullptr, &copy, &bits, nullptr);
  c->WriteNetState(SnapshotContext(), out);
  EXPECT_EQ(std::vector<u8>(bits.data, bits.data + bits.BytesUsed()), Record(100.0f));
  // One float with no header or flag in front, so a change to the record's layout shows up here
  // first.
  EXPECT_EQ(bits.bitsUsed, 32u);
}

TEST_F(CablePathTest, OnePointMakesNoSegmentAndDefinitionErrorsAreReported) {
  CablePath* lone = Cable(1);
  EXPECT_EQ(lone->SegmentCount(), 0u);
  // Starting the fire succeeds even without segments; the first think finds nothing left to burn
  // and switches itself off.
  ASSERT_TRUE(lone->BurnCables());
  lone->Think();
  EXPECT_FALSE(lone->IsThinkEnabled()) << "burning it ends on the first think";

  TestLog log;
  CablePath* none = Cable(4, Def(CablePath::s_class, "bare", "burn_time = 0.2"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "CablePath: Empty `cable_model` field"));
  EXPECT_EQ(none->SegmentCount(), 0u);
  CablePath* missing = Cable(4, Def(CablePath::s_class, "lost", "cable_model = 'models/nowhere'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "CablePath: Couldn't load model `models/nowhere`"));
  EXPECT_EQ(missing->SegmentCount(), 0u);
  CablePath* stub = Cable(4, Def(CablePath::s_class, "stub", "cable_model = 'models/stub', burn_time = 5000"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "CablePath: Model must contain at least 2 bones `joint%d` (starting with 1)"));
  EXPECT_EQ(stub->SegmentCount(), 3u) << "built, not posed";
  // The definition's 5000 s is brought down to the upper limit, and the 0.2 s of the cable without
  // a model is raised to the lower one.
  EXPECT_EQ(stub->m_burnTime, CablePath::kMaxBurnTime);
  EXPECT_EQ(none->m_burnTime, CablePath::kMinBurnTime);
}

TEST_F(CablePathTest, ChangingTheWeightRebuildsEverySegment) {
  CablePath* c = Cable(4);
  const EntityHandle first = c->SegmentAt(0);
  EngineEntity* seg = EntityIdTable::Get(first);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->Parent(), c);
  // Four joints sit at thirds of the length, where t x (1 - t) is 2/9 and not the 1/4 of the
  // middle. With the starting weight of 30 the lowest joint hangs 6.67 m down, and the margin adds
  // 0.05.
  EXPECT_FLOAT_EQ(seg->m_localBoundsMin.y, -30.0f / 4.0f * (8.0f / 9.0f) - 0.05f) << "the lowest of four joints";
  ASSERT_TRUE(c->SetAttribute(StringView("cable_weight"), StringView("0")));
  EXPECT_EQ(c->m_weight, 0.0f);
  EXPECT_EQ(c->SegmentCount(), 3u);
  // A new handle shows that the segment was made anew and not posed again, so a handle kept from
  // before the change is no longer of use.
  EXPECT_NE(c->SegmentAt(0), first);
  EXPECT_TRUE(seg->IsRemoved()) << "the old segment is gone";
  EXPECT_FLOAT_EQ(EntityIdTable::Get(c->SegmentAt(0))->m_localBoundsMin.y, -0.05f);
}

// In a scene, each segment's item shows the dissolve look: flag 15 at 2, the glow colour, and the burn
// amount as its progress.
class CablePathSceneTest : public CablePathTest {
 protected:
  void SetUp() override {
    CVarRegistry::Init();
    CablePathTest::SetUp();
    // The scene is set before a test makes its cable, because the segments need one to get the
    // mesh items these tests read.
    world.SetScene(&scene);
  }
  void TearDown() override {
    world.Shutdown();  // the segments' items go before the scene
    CablePathTest::TearDown();
  }
  static f32 Word(const MeshItem& item, SceneItemDataSlot slot, u32 i) {
    f32 v = 0.0f;
    // The item's data is rows of four words, so a slot's index is row x 4 + column. Copying the
    // bytes reads a word as a float without converting its value.
    std::memcpy(&v, &item.customData[slot.row * 4 + slot.column + i], sizeof(v));
    return v;
  }
  Scene scene{StringView("cables"), {}};
};

TEST_F(CablePathSceneTest, EachSegmentDissolvesByItsBurnAmountWithTheGlow) {
  CablePath* c = Cable(3);
  ASSERT_EQ(c->SegmentCount(), 2u);
  EngineEntity* first = EntityIdTable::Get(c->SegmentAt(0));
  ASSERT_TRUE(first && first->HasMeshItem());
  // The item's handle tells which kind of container holds it, so the container is looked up from
  // the handle.
  MeshContainer& items = scene.Meshes(SceneItemKind(first->m_sceneItem));
  EXPECT_EQ(items.ItemFlag(first->m_sceneItem, kSceneItemMaterialEffectFlag), kSceneItemFadeDissolve);
  const MeshItem& item = items.Record(first->m_sceneItem);
  EXPECT_FLOAT_EQ(Word(item, kSceneItemDissolveProgress, 0), 1.0f) << "intact";
  for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Word(item, kSceneItemDissolveColour, i), CablePath::kGlow[i]) << i;

  ASSERT_TRUE(c->BurnCables());
  g_FrameTimer.gameTime += 0.25;
  c->Think();
  EXPECT_FLOAT_EQ(Word(items.Record(first->m_sceneItem), kSceneItemDissolveProgress, 0), 0.75f);
  // The clock is now 1.25 s after the start. The first segment's second is over, so its progress
  // stays at 0 and does not drop to -0.25.
  g_FrameTimer.gameTime += 1.0;
  c->Think();
  EXPECT_FLOAT_EQ(Word(items.Record(first->m_sceneItem), kSceneItemDissolveProgress, 0), 0.0f) << "burnt";
}

}  // namespace
}  // namespace Game_GameEntity_CablePath_test
