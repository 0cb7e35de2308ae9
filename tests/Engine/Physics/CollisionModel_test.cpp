/*
 * Loads collision chunks built in memory by CollisionChunkWriter and checks what CollisionModel
 * makes of them. Primitives() gives the common chunk of three shapes, and Load() turns bytes into
 * a model pointer that is null when the chunk is refused. Good chunks are compared with the values
 * written, across format versions 19 to 21; damaged ones must fail with one fitting line in a
 * PhysicsLog, which has to exist before the load it observes. One test works on raw model pointers
 * instead, to follow release, queueing and purging. The seed test ties the writer's output to the
 * corpus files on disk.
 */
#include "Engine/Physics/CollisionModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Physics/PhysicsTestLog.h"

namespace Engine_Physics_CollisionModel_test {
namespace {

using test::ChunkShape;
using test::CollisionChunkWriter;

// Interning the same text again gives the same id, so the result can be compared with a model's
// NameId().
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// A sphere, a box and a capsule with a bone on the box.
CollisionChunkWriter Primitives() {
  CollisionChunkWriter w;
  // Bone and material keep ChunkShape's defaults, which the version test expects back as a null
  // bone and the text "default".
  ChunkShape sphere;
  sphere.m_type = kCollisionSphere;
  sphere.m_params[0] = 0.5f;
  sphere.m_position = Vec3(1, 2, 3);
  w.AddShape(sphere);
  ChunkShape box;
  box.m_type = kCollisionBox;
  box.m_params[0] = 1, box.m_params[1] = 2, box.m_params[2] = 3;
  box.m_bone = "Bip01 Spine";
  box.m_material = "metal";
  box.m_rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.5f);
  box.m_usage = kCollisionUsageHitCollision;
  box.m_filterMask = 0x30;
  w.AddShape(box);
  ChunkShape capsule;
  capsule.m_type = kCollisionCapsule;
  capsule.m_params[0] = 0.25f, capsule.m_params[1] = 2.0f;
  // An explicitly empty material differs from the default one: it must come back as an empty
  // string and not as null.
  capsule.m_material = "";
  w.AddShape(capsule);
  return w;
}

using test::ModelPtr;

// The default name matters: the test of broken chunks looks for it in the error line.
ModelPtr Load(const std::vector<u8>& chunk, const char* name = "models/test.mdl") {
  return test::LoadModel(chunk, name);
}

// Builds the same three shapes in each accepted version and expects identical records, so
// differences in the stored layout must be gone after loading.
TEST(CollisionModel, EveryVersionReadsTheSameRecords) {
  for (u32 version : {19u, 20u, 21u}) {
    CollisionChunkWriter w = Primitives();
    test::PhysicsLog log;
    ModelPtr m = Load(w.Build(version, 0x1234ABCD));
    ASSERT_TRUE(m) << version;
    EXPECT_EQ(log.ErrorCount(), 0);
    EXPECT_EQ(m->HeaderWord(), 0x1234ABCDu);
    EXPECT_EQ(m->NameId(), Name("models/test.mdl"));
    ASSERT_EQ(m->ShapeCount(), 3u);
    EXPECT_EQ(m->JointCount(), 0u);
    const CollisionShapeRecord& s = m->Shape(0);
    EXPECT_EQ(s.m_type, kCollisionSphere);
    EXPECT_EQ(s.m_params.m_floats[0], 0.5f);
    EXPECT_EQ(s.m_position, Vec3(1, 2, 3));
    EXPECT_EQ(s.m_boneName, nullptr) << "an empty bone text reads as no bone";
    ASSERT_NE(s.m_materialName, nullptr);
    EXPECT_STREQ(s.m_materialName, "default");
    const CollisionShapeRecord& b = m->Shape(1);
    EXPECT_STREQ(b.m_boneName, "Bip01 Spine");
    EXPECT_STREQ(b.m_materialName, "metal");
    EXPECT_EQ(b.m_usage, kCollisionUsageHitCollision);
    EXPECT_EQ(b.m_filterMask, 0x30u);
    EXPECT_EQ(b.m_params.m_floats[2], 3.0f);
    const Quat want = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.5f);
    // A quaternion and its negative are the same rotation, so the test takes the absolute dot
    // product, which is 1 for equal unit quaternions of either sign.
    EXPECT_NEAR(std::fabs(b.m_rotation.x * want.x + b.m_rotation.y * want.y + b.m_rotation.z * want.z +
                          b.m_rotation.w * want.w),
                1.0f, 1e-5f)
        << version;
    const CollisionShapeRecord& c = m->Shape(2);
    ASSERT_NE(c.m_materialName, nullptr) << "the material pointer is set even for an empty text";
    EXPECT_STREQ(c.m_materialName, "");
    EXPECT_EQ(c.m_params.m_floats[1], 2.0f);
    if (version < 21) {
      EXPECT_EQ(s.m_position.w, 0.0f) << "the fourth position float is forced to 0";
    }
  }
}

TEST(CollisionModel, VersionsAndEmptyModelsAreRefusedWithTheirMessages) {
  struct Case {
    u32 version;
    bool withShapes;
    const char* message;
  };
  // 18 and 22 lie just outside the accepted 19 to 21. Cases with a bad version do have shapes and
  // cases without shapes have a good version, so one message fits each.
  const Case cases[] = {
      {18, true, "Invalid version of the collision model."}, {22, true, "Invalid version of the collision model."},
      {0, true, "Invalid version of the collision model."},  {21, false, "The collision model without shapes."},
      {19, false, "The collision model without shapes."},
  };
  for (const Case& c : cases) {
    CollisionChunkWriter w = c.withShapes ? Primitives() : CollisionChunkWriter();
    test::PhysicsLog log;
    EXPECT_FALSE(Load(w.Build(c.version))) << c.version;
    EXPECT_EQ(log.Errors(c.message), 1) << c.version;
  }
}

TEST(CollisionModel, HullKeptBytesDependOnVersionAndNoGeometryReadsNull) {
  for (u32 version : {19u, 20u, 21u}) {
    CollisionChunkWriter w;
    // The vertices span -1..1, -1..1 and -1..2, which gives the half extents (1, 1, 1.5) expected
    // below. Six indices make two triangles.
    const u32 hull = w.AddHull({Vec3(-1, -1, -1), Vec3(1, -1, -1), Vec3(0, 1, -1), Vec3(0, 0, 2)}, {0, 1, 2, 0, 1, 3});
    ChunkShape s;
    s.m_type = kCollisionConvexHull;
    s.m_block = hull;
    // Every byte differs, so a truncated or reordered copy would show.
    s.m_kept = 0x0102030405060708ull;
    w.AddShape(s);
    // A record marked kNoGeometry is legal: the model still loads, and only its geometry pointer
    // is null.
    ChunkShape none = s;
    none.m_block = CollisionModel::kNoGeometry;
    w.AddShape(none);
    ModelPtr m = Load(w.Build(version));
    ASSERT_TRUE(m) << version;
    const auto& p = m->Shape(0).m_params.m_hull;
    EXPECT_EQ(p.m_kept, version == 19 ? 0u : 0x0102030405060708ull) << version;
    EXPECT_EQ(p.m_slot0, 0u);
    EXPECT_EQ(p.m_slot1, 0u);
    ASSERT_NE(p.m_geometry, nullptr);
    EXPECT_EQ(p.m_geometry->m_vertexCount, 4u);
    EXPECT_EQ(p.m_geometry->m_vertices[2], Vec3(0, 1, -1));
    EXPECT_EQ(p.m_geometry->m_indices[5], 3u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.m_geometry->m_vertices) % 16, 0u) << "vertices are 16-byte aligned";
    EXPECT_EQ(m->Shape(1).m_params.m_hull.m_geometry, nullptr);
    const auto stats = CollisionShapeRecord::GetGeometryStats(m->Shape(0));
    EXPECT_EQ(stats.m_halfExtents, Vec3(1, 1, 1.5f));
    EXPECT_EQ(stats.m_vertexCount, 4u);
    EXPECT_EQ(stats.m_triangleCount, 2u);
  }
}

// All-zero rows are not a rotation, yet the loader accepts them and puts the identity in their
// place.
TEST(CollisionModel, ZeroRotationRowsGiveTheIdentity) {
  CollisionChunkWriter w = Primitives();
  std::vector<u8> chunk = w.Build(20);
  // Rows of the first record (offsets 32..79 of the chunk) all zero.
  std::fill(chunk.begin() + 32, chunk.begin() + 80, 0);
  ModelPtr m = Load(chunk);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Shape(0).m_rotation, Quat::Identity());
}

TEST(CollisionModel, GeometryStatsOfEachKind) {
  CollisionChunkWriter w;
  // The points span 2, 6 and 4, so a box around them has half extents (1, 3, 2).
  const std::vector<Vec3> v = {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 0, 4), Vec3(2, 6, 4)};
  const u32 bare = w.AddMesh(v, {0, 1, 2, 1, 3, 2}, false);
  // The one triangle lies flat at y = 0, but the stored box covers the unused fourth vertex too,
  // hence the 3 in its half extents.
  const u32 boxed = w.AddMesh(v, {0, 1, 2}, true);
  ChunkShape sphere;
  sphere.m_params[0] = 1.0f;
  w.AddShape(sphere);
  ChunkShape mesh;
  mesh.m_type = kCollisionTriangleMesh;
  mesh.m_block = bare;
  w.AddShape(mesh);
  mesh.m_block = boxed;
  w.AddShape(mesh);
  ModelPtr m = Load(w.Build(21));
  ASSERT_TRUE(m);
  const auto s0 = CollisionShapeRecord::GetGeometryStats(m->Shape(0));
  EXPECT_EQ(s0.m_halfExtents, Vec3());
  // Both counts are unsigned, so a sum of 0 shows that each is 0.
  EXPECT_EQ(s0.m_vertexCount + s0.m_triangleCount, 0u);
  const auto s1 = CollisionShapeRecord::GetGeometryStats(m->Shape(1));
  EXPECT_EQ(s1.m_halfExtents, Vec3()) << "no stored box: zero half extents";
  EXPECT_EQ(s1.m_vertexCount, 4u);
  EXPECT_EQ(s1.m_triangleCount, 2u);
  const auto s2 = CollisionShapeRecord::GetGeometryStats(m->Shape(2));
  EXPECT_EQ(s2.m_halfExtents, Vec3(1, 3, 2));
  EXPECT_EQ(s2.m_triangleCount, 1u);
  ASSERT_NE(m->Shape(1).m_params.m_mesh.m_geometry, nullptr);
  EXPECT_NE(m->Shape(1).m_params.m_mesh.m_geometry->m_tree, nullptr) << "every mesh gets its tree at load";
}

TEST(CollisionModel, SharedBlocksGiveOneView) {
  CollisionChunkWriter w;
  const u32 hf = w.AddHeightfield(2, 2, {0, 0, 0, 0});
  ChunkShape s;
  s.m_type = kCollisionHeightfield;
  s.m_block = hf;
  s.m_scales[0] = 0.01f, s.m_scales[1] = 2.0f, s.m_scales[2] = 3.0f;
  // Both records name the same block offset, and the loader must hand out one geometry pointer for
  // it instead of building a second view.
  w.AddShape(s);
  w.AddShape(s);
  ModelPtr m = Load(w.Build(21));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Shape(0).m_params.m_heightfield.m_geometry, m->Shape(1).m_params.m_heightfield.m_geometry);
  EXPECT_EQ(m->Shape(0).m_params.m_heightfield.m_rowScale, 2.0f);
  EXPECT_EQ(m->Shape(0).m_params.m_heightfield.m_geometry->m_rows, 2u);
}

// Each broken chunk is refused with a line that says what is wrong; none of them crashes or reads
// past the chunk (the sanitizer build checks the latter).
TEST(CollisionModel, BrokenChunksAreRefusedWithAReason) {
  // The edit runs after the hull is written and before the record is added, so it can change the
  // geometry bytes or the record. In the block, the vertex count is at byte 32 and the vertices
  // start at 64, 16 bytes each; with three vertices the indices follow at 64 + 48.
  auto hullChunk = [](auto&& edit) {
    CollisionChunkWriter w;
    const u32 hull = w.AddHull({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    ChunkShape s;
    s.m_type = kCollisionConvexHull;
    s.m_block = hull;
    edit(w, s);
    w.AddShape(s);
    return w.Build(21);
  };
  // Takes the chunk by value, so each case damages its own copy and the shared originals stay
  // intact.
  auto put32 = [](std::vector<u8> c, size_t at, u32 v) {
    memcpy(&c[at], &v, 4);
    return c;
  };
  const std::vector<u8> prims21 = Primitives().Build(21);
  const std::vector<u8> prims19 = Primitives().Build(19);
  // The bit pattern of a quiet NaN, written as an integer so that it reaches the chunk unchanged.
  const u32 nan = 0x7FC00000u;
  struct Case {
    const char* what;
    std::vector<u8> chunk;
    const char* message;
  };
  // Each case damages one thing in a chunk that otherwise loads, and its message fragment shows
  // which check refused it. The header takes 32 bytes, with the string area's size at 20, the
  // geometry's at 24 and the trailer's at 28; the first record follows. The word at 8 holds the
  // shape count in its low half and the joint count above it, so 3 | 1 << 16 means three shapes
  // and one joint. The trailer size 0xFFFFFF00 is large enough to wrap a 32-bit sum with anything
  // from 256 up.
  std::vector<Case> cases = {
      {"header cut", std::vector<u8>(prims21.begin(), prims21.begin() + 20), "shorter than its"},
      {"areas larger than the payload", put32(prims21, 24, 0x7FFFFFFF), "the areas need"},
      {"version 19 sizes that do not add up", std::vector<u8>(prims19.begin(), prims19.end() - 1), "the areas need"},
      {"version 19 with joints", put32(prims19, 8, 3 | 1u << 16), "joint records"},
      {"trailer longer than the chunk", put32(prims21, 28, 0xFFFFFF00u), "trailer"},
      {"bone name past the string area", put32(prims21, 32 + 48, 0x10000), "bone name outside"},
      {"unknown shape type", put32(prims21, 32 + 32, 6), "unknown shape type 6"},
      {"hull block past the area", hullChunk([](CollisionChunkWriter&, ChunkShape& s) { s.m_block = 16; }),
       "runs past"},
      {"misaligned hull block", hullChunk([](CollisionChunkWriter&, ChunkShape& s) { s.m_block = 4; }), "not aligned"},
      {"hull vertex count too large",
       hullChunk([](CollisionChunkWriter& w, ChunkShape&) { memcpy(&w.Geometry()[32], "\xff\xff\xff\x0f", 4); }),
       "runs past"},
      {"hull index past its vertices",
       hullChunk([](CollisionChunkWriter& w, ChunkShape&) { w.Geometry()[64 + 48 + 4] = 9; }), "index past"},
      {"hull vertex not finite",
       hullChunk([&](CollisionChunkWriter& w, ChunkShape&) { memcpy(&w.Geometry()[64 + 20], &nan, 4); }), "not finite"},
  };
  {
    // A string area whose last text has no terminator.
    CollisionChunkWriter w;
    ChunkShape s;
    s.m_material = "abcdefghijklmno";  // 1 + 15 + 1 bytes: padded to 32, the terminator at 16
    w.AddShape(s);
    std::vector<u8> c = w.Build(21);
    // Bytes 0 to 15 hold the empty bone text and the 15 letters; the terminator at 16 now falls
    // outside. The two sizes still add up to the 32 bytes present, so the check of the areas
    // passes and the text itself must be refused.
    c = put32(c, 20, 16);  // the string area ends before the terminator...
    c = put32(c, 24, 16);  // ...and the rest counts as geometry
    cases.push_back({"unterminated material name", c, "material name outside"});
  }
  // One record of the type over the block that `block` writes.
  auto oneShape = [](u32 type, auto&& block) {
    // The block is written first because its returned offset goes into the record.
    CollisionChunkWriter w;
    ChunkShape s;
    s.m_type = type;
    s.m_block = block(w);
    w.AddShape(s);
    return w.Build(21);
  };
  const std::vector<Vec3> tri = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
  // Index 3 is the first one outside the valid range 0 to 2.
  cases.push_back({"mesh index past its vertices",
                   oneShape(kCollisionTriangleMesh,
                            [&](CollisionChunkWriter& w) {
                              return w.AddMesh(tri, {0, 1, 3}, false);
                            }),
                   "index past its 3 vertices"});
  cases.push_back({"heightfield sample count",
                   oneShape(kCollisionHeightfield,
                            [](CollisionChunkWriter& w) { return w.AddHeightfield(3, 3, std::vector<u32>(8, 0)); }),
                   "8 samples for 3 x 3"});
  // A 1 x 4 grid has its full 4 samples, so the sample count is right and only the minimum size
  // can refuse it.
  cases.push_back({"heightfield without a cell",
                   oneShape(kCollisionHeightfield,
                            [](CollisionChunkWriter& w) { return w.AddHeightfield(1, 4, std::vector<u32>(4, 0)); }),
                   "at least 2 x 2"});
  {
    CollisionChunkWriter w;
    const u32 hull = w.AddHull({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    ChunkShape s;
    s.m_type = kCollisionConvexHull;
    s.m_block = hull;
    w.AddShape(s);
    // The second record points at the same block but calls it a mesh. As a shared block has a
    // single view, it cannot serve both types.
    s.m_type = kCollisionTriangleMesh;
    w.AddShape(s);
    cases.push_back({"one block read as two types", w.Build(21), "two different shape types"});
  }
  {
    // A version-19 record whose rotation rows hold a NaN.
    std::vector<u8> c = put32(prims19, 32 + 16 + 4, nan);
    cases.push_back({"version 19 rotation not a rotation", c, "not a rotation"});
  }
  for (const Case& c : cases) {
    // A fresh log for each case, so the counts below cover this load alone.
    test::PhysicsLog log;
    EXPECT_FALSE(Load(c.chunk)) << c.what;
    EXPECT_EQ(log.Errors(c.message), 1) << c.what;
    EXPECT_EQ(log.Errors("models/test.mdl"), 1) << c.what << ": the line names the model";
  }
}

// Cuts a chunk that has strings, primitives and a mesh with a stored box at every possible length,
// so each area of the format is cut somewhere.
TEST(CollisionModel, EveryCutOfAValidChunkIsRefused) {
  CollisionChunkWriter w = Primitives();
  ChunkShape mesh;
  mesh.m_type = kCollisionTriangleMesh;
  mesh.m_block = w.AddMesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}, {0, 1, 2}, true);
  w.AddShape(mesh);
  for (u32 version : {20u, 21u}) {
    const std::vector<u8> full = w.Build(version);
    // Shows that the whole chunk loads, so the refusals below come from the cut alone.
    ASSERT_TRUE(Load(full));
    test::PhysicsLog log;
    // Runs from an empty chunk to one that lacks only its last byte.
    for (size_t n = 0; n < full.size(); ++n) {
      // Copied so the sanitizer sees a read past the cut.
      std::vector<u8> cut(full.begin(), full.begin() + n);
      EXPECT_FALSE(Load(cut)) << version << " cut at " << n;
    }
  }
}

// Release only marks a model and queues it; PurgeReleased frees queued models that have no
// references left. The test holds a reference across two purges, then drops it.
TEST(CollisionModel, ReleaseQueuesOnceAndThePurgeWaitsForReferences) {
  CollisionChunkWriter w = Primitives();
  const std::vector<u8> chunk = w.Build(21);
  // The queue is shared by the whole process and may hold models from earlier tests, so it is
  // emptied before absolute counts are checked.
  CollisionModel::PurgeReleased();
  ASSERT_EQ(CollisionModel::ReleasedCount(), 0u);
  // Uses the raw pointer instead of ModelPtr because the test itself makes the calls to Release.
  CollisionModel* m = CollisionModel::Load(chunk.data(), static_cast<u32>(chunk.size()), Name("models/held.mdl"));
  ASSERT_NE(m, nullptr);
  m->AddReference();
  CollisionModel::Release(m);
  CollisionModel::Release(m);
  EXPECT_TRUE(m->IsReleased());
  EXPECT_EQ(CollisionModel::ReleasedCount(), 1u) << "a second release queues nothing";
  test::PhysicsLog log;
  CollisionModel::PurgeReleased();
  CollisionModel::PurgeReleased();
  EXPECT_EQ(CollisionModel::ReleasedCount(), 1u) << "a referenced model stays queued";
  EXPECT_EQ(log.Errors("released before all instances are destroyed"), 1) << "said once, not every frame";
  EXPECT_EQ(m->Shape(1).m_params.m_floats[0], 1.0f) << "its memory is still there";
  // The model stays in the queue, and from here on a purge may free it. The last purge below does,
  // so m must not be used after that.
  m->RemoveReference();
  // A release from another thread while this one holds the queue's lock waits for it.
  std::atomic<bool> released{false};
  CollisionModel* other = CollisionModel::Load(chunk.data(), static_cast<u32>(chunk.size()), Name("models/other.mdl"));
  ASSERT_NE(other, nullptr);
  // Declared outside the block so that it can be joined after the lock is gone. Joining while
  // holding the lock would deadlock, as the worker waits for that same lock.
  std::thread worker;
  {
    LockGuard<CriticalSection> hold(CollisionModel::RegistryLock());
    worker = std::thread([&] {
      CollisionModel::Release(other);
      released = true;
    });
    // Gives the worker time to reach the lock. If it starts late the flag is still false, so a
    // slow machine cannot make this check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(released.load());
  }
  worker.join();
  EXPECT_TRUE(other->IsReleased());
  // Takes both models at once: the first has lost its reference, the second never had one added
  // here.
  CollisionModel::PurgeReleased();
  EXPECT_EQ(CollisionModel::ReleasedCount(), 0u);
}

}  // namespace

namespace {

// The fuzz target's seeds are the chunks the writer makes: each loads, and the committed corpus holds
// them. With DURN_WRITE_COLLISION_CORPUS set to a folder the test writes them there instead.
TEST(CollisionModel, SeedCorpusLoads) {
  // Null unless the variable is set, and that decides between writing and comparing. The load
  // checks run in both modes.
  const char* writeTo = std::getenv("DURN_WRITE_COLLISION_CORPUS");
  for (const auto& [name, chunk] : test::CollisionSeedChunks()) {
    test::PhysicsLog log;
    ModelPtr m = Load(chunk, name.c_str());
    EXPECT_TRUE(m) << name;
    EXPECT_EQ(log.ErrorCount(), 0) << name;
    const std::string path = std::string(writeTo ? writeTo : DURN_COLLISION_CORPUS_DIR) + "/" + name;
    if (writeTo) {
      // fopen does not create folders, so the target folder must exist already.
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr) << path;
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      std::fclose(f);
      continue;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path << ": the corpus lacks this seed";
    // One spare byte reveals a stored file that is too long: for a 100-byte chunk and a 130-byte
    // file, 101 bytes are read and the vectors differ in size.
    std::vector<u8> stored(chunk.size() + 1);
    const size_t n = std::fread(stored.data(), 1, stored.size(), f);
    std::fclose(f);
    // Shrinks to what was read, so a file that is too short also compares unequal instead of being
    // padded with zeros.
    stored.resize(n);
    EXPECT_EQ(stored, chunk) << path << " differs from what the writer makes";
  }
}

}  // namespace
}  // namespace Engine_Physics_CollisionModel_test
