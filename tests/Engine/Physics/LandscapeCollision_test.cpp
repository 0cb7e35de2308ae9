/*
 * Runs the landscape collision manager against a small fake landscape and checks which tiles get a
 * record, which of those get a body, and where the ground then lies. The fake serves slots, states
 * and chunk memory as the manager asks for them; a test changes these and calls Update, which
 * brings the tile records into line with the needed set. Finished bodies and changed bounds come
 * back through RecordingOwner, and the ground is measured with rays through the physics world.
 * Attach already builds the first tiles without an Update.
 */
#include "Engine/Physics/LandscapeCollision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "CollisionChunkWriter.h"
#include "Engine/Landscape/LandscapeData.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Physics/TerrainShape.h"
#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_LandscapeCollision_test {
using namespace physics_test;

namespace {

// A landscape whose collision level 2 has 16 tiles of 8 m (4 nodes); node n of level 2 is resident in
// slot n; each quadrant chunk is a flat 3 x 3 heightfield at the height the test gives it.
class FakeLandscape final : public LandscapeData {
 public:
  explicit FakeLandscape(u32 format) : m_format(format) {
    m_slots.assign(4, kNoResidentSlot);
    // A slot holds the four quadrant chunks of a node: 4 * 66752 = 267008, 4 * 66800 = 267200 and
    // 4 * 144 = 576 bytes.
    const u64 stride = format == 0 ? 267008 : format == 1 ? 267200 : 576;
    m_memory.assign(stride * 4, 0);
    m_stride = stride;
    m_states.assign(4, 0);
  }
  // Node `node` becomes resident in slot `node` with chunks at `height` (the format's chunk size).
  void MakeResident(u32 node, f32 height) {
    // A tile needs all three: a slot for its node, a slot state that counts as loaded, and
    // readable chunks.
    m_slots[node] = static_cast<u16>(node);
    m_states[node] = static_cast<i32>(0x80000000u);
    for (u32 q = 0; q < 4; ++q) WriteChunk(node, q, height);
  }
  // Replaces a chunk in place and tells nobody. A test that rewrites a tile in use also has to
  // call Change for it.
  void WriteChunk(u32 node, u32 quadrant, f32 height) {
    test::CollisionChunkWriter w;
    // Samples are stored in hundredths and scaled back by 0.01, so a height of 3.0 becomes 300 and
    // then 3.0 again. Three samples 4 m apart span the 8 m of a tile.
    std::vector<u32> samples(9, test::CollisionChunkWriter::Sample(static_cast<i16>(height * 100.0f), 0, 0));
    test::ChunkShape s;
    s.m_type = kCollisionHeightfield;
    s.m_block = w.AddHeightfield(3, 3, samples);
    s.m_scales[0] = 0.01f, s.m_scales[1] = 4.0f, s.m_scales[2] = 4.0f;
    w.AddShape(s);
    const std::vector<u8> chunk = w.Build(21);
    const u64 chunkSize = m_format == 0 ? 66752 : m_format == 1 ? 66800 : 144;
    EXPECT_LE(chunk.size(), chunkSize);
    // In format 0, quadrant 2 of node 1 starts at 267008 + 2 * 66752 = 400512. A chunk shorter
    // than its place leaves the bytes behind it as they were.
    std::copy(chunk.begin(), chunk.end(), m_memory.begin() + node * m_stride + quadrant * chunkSize);
  }
  void Change(u32 id) { m_changed.push_back(id); }

  // Hands out each change once: the list is emptied, so a later Update sees only what was added
  // since.
  void TakeChangedTiles(Vector<u32>& out) override {
    for (u32 id : m_changed) out.PushBack(id);
    m_changed.clear();
  }
  u32 LevelCount() const override { return 3; }
  u32 CollisionLevel() const override { return 2; }
  u16 ResidentSlot(u32 level, u32 node) const override {
    return level == 2 && node < m_slots.size() ? m_slots[node] : kNoResidentSlot;
  }
  // Slots are not range checked here, so a test that uses a slot past 3 has to enlarge m_states
  // first.
  i32 SlotState(u32 slot) const override { return m_states[slot]; }
  const u8* CollisionMemory() const override { return m_memory.data(); }
  u64 CollisionMemorySize() const override { return m_memory.size(); }
  u32 CollisionFormat() const override { return m_format; }
  void TileOrigin(u32 id, f32& x, f32& z) const override {
    // Cells are numbered row by row, four to a row: node 1, quadrant 1 is cell 5, in column 1 and
    // row 1, so its origin is (8, 8).
    const u32 cell = TileNode(id) * 4 + TileQuadrant(id);
    x = static_cast<f32>(cell % 4) * 8.0f;
    z = static_cast<f32>(cell / 4) * 8.0f;
  }
  void TileBounds(u32 id, Vec3& lo, Vec3& hi) const override {
    f32 x, z;
    TileOrigin(id, x, z);
    // The height range is fixed at -1 to 1 whatever the chunk holds, so reported bounds do not
    // follow the sample heights.
    lo = Vec3(x, -1, z);
    hi = Vec3(x + 8, 1, z + 8);
  }
  bool IsTileResident(u32 id) const override { return m_slots[TileNode(id)] != kNoResidentSlot; }
  void CollectCollisionTiles(Vector<u32>& out, f32 factor) override {
    out.Clear();
    // The manager is expected to ask with a factor of 2 each time.
    EXPECT_EQ(factor, 2.0f);
    // The ids go out in the order given, which lets a test pass an unsorted list.
    for (u32 id : m_needed) out.PushBack(id);
  }

  std::vector<u32> m_needed;  // ascending
  std::vector<u32> m_changed;
  std::vector<u16> m_slots;
  std::vector<i32> m_states;
  std::vector<u8> m_memory;
  u64 m_stride = 0;
  u32 m_format = 0;
};

// Takes ownership of reported bodies in the owner field only. Entries are not removed when a body
// is destroyed, so the size of the list counts the bodies made so far.
struct RecordingOwner final : LandscapeCollisionOwner {
  void OnTileBounds(const Vec3& a, const Vec3& b) override { bounds.push_back({a, b}); }
  void OnTileBody(RigidObject* body) override {
    body->owner = this;
    bodies.push_back(body);
  }
  std::vector<std::pair<Vec3, Vec3>> bounds;
  std::vector<RigidObject*> bodies;
};

u32 Tile(u32 node, u32 quadrant) { return MakeTileId(2, node, quadrant); }

class LandscapeCollisionTest : public PhysicsFixture {
 protected:
  void TearDown() override {
    if (m_manager) {
      // The manager detaches before it is destroyed, and both happen before the base fixture tears
      // down the physics.
      m_manager->Detach();
      LandscapeCollision::Destroy(m_manager);
    }
    PhysicsFixture::TearDown();
  }
  // Makes a new world and a new manager on each call and overwrites the old pointers, so a test
  // that attaches twice has to destroy the first manager itself.
  LandscapeCollision* Attach(FakeLandscape& land, const Vec3& at = Vec3()) {
    m_world = MakeWorld();
    m_manager = LandscapeCollision::Create(&m_owner);
    m_manager->Attach(&land, at, Quat::Identity(), 3, m_world);
    return m_manager;
  }
  // The height of the ground under (x, z), or -100 without ground.
  f32 GroundAt(f32 x, f32 z) {
    QueryHit hit;
    // The ray covers y from 50 to -50, so -100 cannot be confused with a measured height.
    RigidObject* o = PhysicsWorld::RayTestClosest(&hit, m_world, Vec3(x, 50, z), Vec3(x, -50, z), ~0u, ~0u, nullptr);
    return o ? hit.position.y : -100.0f;
  }
  std::vector<u32> Ids() const {
    std::vector<u32> ids;
    for (const LandscapeTile& t : m_manager->Tiles()) ids.push_back(t.id);
    return ids;
  }
  PhysicsWorld* m_world = nullptr;
  LandscapeCollision* m_manager = nullptr;
  RecordingOwner m_owner;
};

TEST_F(LandscapeCollisionTest, TilesFollowTheNeededSet) {
  for (u32 format : {0u, 1u}) {
    SCOPED_TRACE(format);
    FakeLandscape land(format);
    land.MakeResident(0, 1.0f);
    land.MakeResident(1, 2.0f);
    land.m_needed = {Tile(0, 0), Tile(0, 3), Tile(1, 1)};
    Attach(land);
    // The records have the same order as the needed ids, with one for each.
    ASSERT_EQ(Ids(), land.m_needed);
    ASSERT_EQ(m_owner.bodies.size(), 3u);
    for (RigidObject* b : m_owner.bodies) {
      EXPECT_EQ(b->owner, &m_owner);
      EXPECT_EQ(b->Group(), 2u);
      EXPECT_EQ(b->layerMask, 3u);
      EXPECT_TRUE(b->secondaryFlags & kLandscapeTileFlag);
      EXPECT_TRUE(b->body->isStaticObject());
    }
    // Tile (0, 0) spans x, z in [0, 8] at height 1; tile (1, 1) lies at cell 5: x in [8, 16], z in [8, 16].
    EXPECT_NEAR(GroundAt(4, 4), 1.0f, 1e-3f);
    EXPECT_NEAR(GroundAt(12, 12), 2.0f, 1e-3f);
    EXPECT_EQ(GroundAt(12, 4), -100.0f);  // tile (0, 1) is not needed

    // Nothing changes: no body is made or destroyed.
    const u64 live = Physics::LiveRigidObjects();
    // Had the bodies been rebuilt, the live count alone might stay the same, but the owner's list
    // would grow.
    m_manager->Update();
    EXPECT_EQ(m_owner.bodies.size(), 3u);
    EXPECT_EQ(Physics::LiveRigidObjects(), live);

    // One tile leaves, one comes.
    land.m_needed = {Tile(0, 0), Tile(0, 1), Tile(1, 1)};
    m_manager->Update();
    Physics::EndFrame();
    EXPECT_EQ(Ids(), land.m_needed);
    // Three bodies from Attach and one for the tile that came; the two tiles that stayed kept
    // theirs.
    EXPECT_EQ(m_owner.bodies.size(), 4u);
    EXPECT_NEAR(GroundAt(12, 4), 1.0f, 1e-3f);
    EXPECT_EQ(GroundAt(4, 12), -100.0f);

    m_manager->Detach();
    Physics::EndFrame();
    EXPECT_TRUE(m_manager->Tiles().Empty());
    EXPECT_EQ(GroundAt(4, 4), -100.0f);
    LandscapeCollision::Destroy(m_manager);
    // Cleared so that TearDown does not destroy the manager a second time. The owner is reset so
    // that the next format counts its bodies from zero.
    m_manager = nullptr;
    m_owner = RecordingOwner();
  }
}

// Game materials 0 to 3 with physics records; the list ends there.
struct FourMaterials final : GameMaterialTable {
  Material records[4];
  i32 FindMaterial(u32) const override { return -1; }
  i32 DefaultMaterialIndex() const override { return 0; }
  const Material* PhysicsMaterialOf(i32 index) const override {
    return index >= 0 && index < 4 ? &records[index] : nullptr;
  }
};

TEST_F(LandscapeCollisionTest, TilesTakeThePhysicsMaterialsOfTheFirstFiveGameMaterials) {
  FourMaterials game;
  Physics::SetGameMaterials(&game);
  Material mine;
  // A null entry counts as not set and leaves that place to the game material.
  const Material* set[2] = {nullptr, &mine};
  // Both material sources are set before Attach, because that is when the tile's shape is built.
  LandscapeCollision::SetTileMaterials(set, 2);
  FakeLandscape land(0);
  land.MakeResident(0, 1.0f);
  land.m_needed = {Tile(0, 0)};
  Attach(land);
  ASSERT_EQ(m_owner.bodies.size(), 1u);
  const btCollisionShape* shape = m_owner.bodies[0]->body->getCollisionShape();
  // The type has to be right before the cast to TerrainShape below.
  ASSERT_EQ(shape->getShapeType(), TERRAIN_SHAPE_PROXYTYPE);
  const Vector<const Material*>& materials = static_cast<const TerrainShape*>(shape)->Materials();
  ASSERT_EQ(materials.Size(), kTileMaterialCount);
  // Each place takes the first source that has something: the set gives place 1, the game gives 0,
  // 2 and 3, and place 4 is past both lists and gets the default.
  const Material* expected[kTileMaterialCount] = {&game.records[0], &mine, &game.records[2], &game.records[3],
                                                  Physics::DefaultMaterial()};
  for (u32 i = 0; i < kTileMaterialCount; ++i) EXPECT_EQ(materials[i], expected[i]) << i;
  // Both settings point at locals of this test and would dangle after it.
  LandscapeCollision::SetTileMaterials(nullptr, 0);
  Physics::SetGameMaterials(nullptr);
}

TEST_F(LandscapeCollisionTest, ChangedTilesAreRebuiltAndReportTheBounds) {
  FakeLandscape land(0);
  land.MakeResident(0, 1.0f);
  land.MakeResident(2, 1.0f);
  land.m_needed = {Tile(0, 0), Tile(0, 1)};
  Attach(land);
  EXPECT_TRUE(m_owner.bounds.empty());
  land.WriteChunk(0, 0, 3.0f);
  land.Change(Tile(0, 0));
  land.Change(Tile(0, 2));  // no record: left to the merge
  m_manager->Update();
  Physics::EndFrame();
  // Two bodies from Attach and one rebuilt for tile (0, 0); the untouched tile (0, 1) adds none.
  EXPECT_EQ(m_owner.bodies.size(), 3u);
  EXPECT_NEAR(GroundAt(4, 4), 3.0f, 1e-3f);
  // Two changed tiles lead to a single report, which covers the resident tiles and not only the
  // changed ones.
  ASSERT_EQ(m_owner.bounds.size(), 1u);
  // Nodes 0 and 2 are resident: cells 0-3 and 8-11.
  EXPECT_EQ(m_owner.bounds[0].first, Vec3(0, -1, 0));
  // Cells 0 to 3 fill the row with z from 0 to 8, and cells 8 to 11 the row from 16 to 24, each 32
  // m wide.
  EXPECT_EQ(m_owner.bounds[0].second, Vec3(32, 1, 24));

  // A change on another level rebuilds nothing it has no record of and reports no bounds.
  land.Change(MakeTileId(1, 0, 0));
  m_manager->Update();
  EXPECT_EQ(m_owner.bounds.size(), 1u);
  EXPECT_EQ(m_owner.bodies.size(), 3u);
}

TEST_F(LandscapeCollisionTest, MovingTheLandscapeMovesEveryTileRigidly) {
  FakeLandscape land(1);
  land.MakeResident(0, 1.0f);
  land.m_needed = {Tile(0, 0), Tile(0, 1)};
  Attach(land, Vec3(100, 0, 0));
  EXPECT_NEAR(GroundAt(104, 4), 1.0f, 1e-3f);
  const Quat quarter = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  m_manager->SetTransform(Vec3(0, 10, 0), quarter);
  // Tile (0, 1) starts at (8, 0, 0) in the landscape; a quarter turn about +Y puts it at (0, 0, -8).
  for (const LandscapeTile& t : m_manager->Tiles()) {
    const Pose p = FromBullet(t.body->motionState.world);
    // A quaternion and its negative describe the same turn. Taking absolute values accepts either
    // sign, and the sum is 1 when the rotations match.
    EXPECT_NEAR(std::fabs(Dot(Vec3(p.rotation.x, p.rotation.y, p.rotation.z), Vec3(quarter.x, quarter.y, quarter.z))) +
                    std::fabs(p.rotation.w * quarter.w),
                1.0f, 1e-5f);
  }
  const Pose second = FromBullet(m_manager->Tiles()[1].body->motionState.world);
  EXPECT_NEAR(second.position.x, 0.0f, 1e-4f);
  EXPECT_NEAR(second.position.y, 10.0f, 1e-4f);
  EXPECT_NEAR(second.position.z, -8.0f, 1e-4f);
  // The turn maps (x, z) to (z, -x), so this point is (12, 4) in the landscape, on tile (0, 1).
  // Its height of 1 is raised by 10.
  EXPECT_NEAR(GroundAt(4, -12), 11.0f, 1e-3f);
  EXPECT_EQ(GroundAt(104, 4), -100.0f);
  EXPECT_NEAR(m_manager->Tiles()[1].body->renderPosition.z, -8.0f, 1e-4f);

  // Tile bodies move as any placed object: a move below the pose tolerance leaves them where they are.
  const btTransform before = m_manager->Tiles()[1].body->body->getWorldTransform();
  m_manager->SetTransform(Vec3(0, 10.00005f, 0), quarter);
  const btTransform after = m_manager->Tiles()[1].body->body->getWorldTransform();
  EXPECT_EQ(after.getOrigin(), before.getOrigin());
  EXPECT_EQ(after.getRotation(), before.getRotation());
}

TEST_F(LandscapeCollisionTest, UnloadedNodesBrokenChunksAndMemoryOverrunsGiveNoBody) {
  FakeLandscape land(0);
  land.MakeResident(0, 1.0f);
  land.MakeResident(1, 1.0f);
  land.m_states[1] = static_cast<i32>(0x80000000u | (1u << 29));                       // not loaded
  std::fill(land.m_memory.begin() + 66752, land.m_memory.begin() + 66752 + 64, 0xFF);  // tile (0, 1) broken
  // Slot 7 would start at 7 * 267008 = 1869056, while the memory ends at 4 * 267008 = 1068032.
  land.m_slots[2] = 7;                                                                 // past the collision memory
  // Gives slot 7 a loaded state, so that the memory range is the reason this tile fails.
  land.m_states.resize(8, static_cast<i32>(0x80000000u));
  // One sound tile, then one for each failure: broken chunk, node not loaded, slot past the
  // memory, and node without a slot.
  land.m_needed = {Tile(0, 0), Tile(0, 1), Tile(1, 0), Tile(2, 0), Tile(3, 0)};
  test::PhysicsLog log;
  Attach(land);
  EXPECT_EQ(Ids(), land.m_needed);  // every needed tile has a record
  ASSERT_EQ(m_owner.bodies.size(), 1u);
  EXPECT_EQ(m_manager->Tiles()[0].body, m_owner.bodies[0]);
  EXPECT_EQ(log.Errors("past the collision memory"), 1);
  EXPECT_GE(log.ErrorCount(), 2);  // the broken chunk says what is wrong with it
}

TEST(LandscapeCollisionLayout, ChunksOfEachFormat) {
  struct Case {
    u32 format, slot, quadrant;
    u64 offset;
    u32 size;
  };
  // The offset is slot * stride + quadrant * chunk size. Format 7 gets the sizes of format 2, so 3
  // * 576 + 3 * 144 = 2160.
  for (const Case& c : {Case{0, 0, 1, 66752, 66752}, Case{0, 2, 3, 2 * 267008 + 3 * 66752, 66752},
                        Case{1, 1, 2, 267200 + 2 * 66800, 66800}, Case{2, 1, 2, 576 + 288, 144},
                        Case{7, 3, 3, 3 * 576 + 3 * 144, 144}}) {
    u32 size = 0;
    EXPECT_EQ(LandscapeCollision::ChunkOffset(c.format, c.slot, c.quadrant, size), c.offset) << c.format;
    EXPECT_EQ(size, c.size);
  }
}

TEST_F(LandscapeCollisionTest, NeededIdsOutOfOrderAreSkippedWithAnError) {
  FakeLandscape land(0);
  land.MakeResident(0, 1.0f);
  // Each id has to be greater than the last one accepted. After (0, 1), both the smaller (0, 0)
  // and the repeated (0, 1) are skipped with an error each, and (0, 2) is taken.
  land.m_needed = {Tile(0, 1), Tile(0, 0), Tile(0, 1), Tile(0, 2)};
  test::PhysicsLog log;
  Attach(land);
  EXPECT_EQ(Ids(), (std::vector<u32>{Tile(0, 1), Tile(0, 2)}));
  EXPECT_EQ(log.Errors("out of order"), 2);
}

}  // namespace
}  // namespace Engine_Physics_LandscapeCollision_test
