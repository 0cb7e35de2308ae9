// [SECTION] chunk reading helpers
// [SECTION] geometry blocks
// [SECTION] load
// [SECTION] release queue and purge
#include "Engine/Physics/CollisionModel.h"

#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

// [SECTION] chunk reading helpers

constexpr u32 kRecordSize21 = 96;
// Versions 19 and 20 store the rotation as three 16-byte rows, then 16 bytes of position and 64
// further bytes: 48 + 16 + 64 = 128. Version 21 holds the rotation as a 16-byte quaternion, which
// gives 16 + 16 + 64 = 96.
constexpr u32 kRecordSizeOld = 128;
constexpr u32 kJointSize21 = 80;
constexpr u32 kJointSizeOld = 144;
// A block's arrays start right after its header, so these sizes serve both as the least room a
// block needs and as the offset of its first vertex or sample.
constexpr u32 kHullHeader = 64;
constexpr u32 kMeshHeader = 192;
constexpr u32 kHeightfieldHeader = 32;
constexpr u32 kSampleSize = 4;
// The quantised tree numbers triangles in 21 bits.
constexpr u32 kMaxMeshTriangles = (1u << 21) - 1;
// Coordinates beyond this are not geometry but noise; they would also overflow box arithmetic.
constexpr f32 kMaxCoordinate = 1e9f;

// Stored values may sit at any alignment.
template <class T>
T Read(const u8* p) {
  T v;
  memcpy(&v, p, sizeof(T));
  return v;
}
u32 ReadU32(const u8* p) { return Read<u32>(p); }
u16 ReadU16(const u8* p) { return Read<u16>(p); }
f32 ReadF32(const u8* p) { return Read<f32>(p); }
u64 ReadU64(const u8* p) { return Read<u64>(p); }
// Rounds up to the next multiple of 16 and leaves multiples alone: 36 gives 48, 48 stays 48. It
// takes 64 bits so that sizes built from 32-bit counts do not wrap.
constexpr u64 AlignUp16(u64 n) { return (n + 15) & ~u64(15); }

// The finite test also turns away NaN.
bool CoordinateOk(f32 v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

// Points are 16 bytes apart and only the first three floats are tested; the fourth is ignored. A
// count of zero passes.
bool PointsOk(const u8* p, u32 count) {
  for (u32 i = 0; i < count; ++i, p += 16) {
    if (!CoordinateOk(ReadF32(p)) || !CoordinateOk(ReadF32(p + 4)) || !CoordinateOk(ReadF32(p + 8))) return false;
  }
  return true;
}

Vec3 ReadVec3(const u8* p) { return Vec3(ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)); }

// Each bad chunk gets one line naming the model and what is wrong.
struct LoadError {
  u32 m_nameId;
  // Falls back to a fixed text when the name table has nothing for the id, so the log's %s never
  // receives a null pointer.
  const char* Name() const {
    const char* t = NameTable::GetText(m_nameId);
    return t && *t ? t : "(unnamed)";
  }
};

#define MODEL_ERROR(err, fmt, ...) CORE_LOG(LOG_ERROR, "Collision model '%s': " fmt, (err).Name(), ##__VA_ARGS__)

// One geometry block as the records name it: its offset in the geometry area and the record type
// that reads it. Records may share a block.
struct BlockRef {
  // Relative to the start of the geometry area, so it holds for the chunk and for the copy inside
  // the model alike.
  u32 m_offset;
  u32 m_type;
};

}  // namespace

// [SECTION] geometry blocks

// Everything Load needs while it checks and builds one model.
struct CollisionModelBuilder {
  LoadError m_err;
  u32 m_version = 0;
  const u8* m_records = nullptr;  // in the chunk
  u32 m_recordSize = 0;
  u32 m_shapeCount = 0;
  u32 m_jointCount = 0;
  const u8* m_joints = nullptr;
  const u8* m_strings = nullptr;
  u32 m_stringSize = 0;
  const u8* m_geometry = nullptr;
  u32 m_geometrySize = 0;
  // CollectBlocks fills and sorts it; FindBlock's binary search depends on that order, and an
  // index here is also the index into the view table in Build.
  Vector<BlockRef> m_blocks;  // sorted by offset, one entry per block
  u32 m_hullCount = 0, m_meshCount = 0, m_heightfieldCount = 0;

  // The record in version-21 form (versions 19 and 20 converted): rotation, position, then bytes 32-95.
  bool ReadRecord(u32 index, u8 out[kRecordSize21]) const {
    // The index is widened before the multiplication. Load has already checked that all records
    // fit in the payload, so no bounds test is needed here.
    const u8* src = m_records + u64(index) * m_recordSize;
    if (m_version == 21) {
      memcpy(out, src, kRecordSize21);
      return true;
    }
    Matrix4 m;
    // Each stored row takes 16 bytes, of which the first three floats are read; the fourth is
    // skipped.
    for (u32 r = 0; r < 3; ++r) {
      for (u32 c = 0; c < 3; ++c) m.m[r][c] = ReadF32(src + r * 16 + c * 4);
    }
    m.m[3][3] = 1.0f;
    // Rows of zeros (tools write them for "no rotation") would come out of the conversion as a half
    // turn about x, not as nothing: they give the identity.
    f32 sum = 0.0f;
    // An identity rotation sums to 3 and zero rows to 0, while one infinite or NaN element makes
    // the sum non-finite. A single number therefore separates all three cases before the
    // conversion runs.
    for (u32 r = 0; r < 3; ++r) sum += m.Axis(r).LengthSq();
    if (!std::isfinite(sum)) {
      MODEL_ERROR(m_err, "record %u has a rotation that is not a rotation.", index);
      return false;
    }
    Quat q = sum > 1e-12f ? Quat::FromMatrix(m) : Quat::Identity();
    // Scaled or slightly skewed rows can give a quaternion that is not of unit length, so it is
    // normalised; one too short to normalise becomes the identity.
    q = q.LengthSq() > 1e-12f ? q.Normalized() : Quat::Identity();
    if (!q.IsUnit()) {
      MODEL_ERROR(m_err, "record %u has a rotation that is not a rotation.", index);
      return false;
    }
    memcpy(out, &q, 16);
    const Vec3 pos = ReadVec3(src + 48);
    memcpy(out + 16, &pos, 16);
    // Old bytes 64-127 become bytes 32-95, so from here on the type, names and geometry offset sit
    // at the same places for every version.
    memcpy(out + 32, src + 64, 64);
    return true;
  }

  // Collects the distinct blocks the records name; a block read as two different types is refused.
  bool CollectBlocks() {
    // Fails on the first bad record, with one log line. The same records are converted again in
    // Build, which relies on this pass having accepted each of them.
    u8 rec[kRecordSize21];
    for (u32 i = 0; i < m_shapeCount; ++i) {
      if (!ReadRecord(i, rec)) return false;
      const u32 type = ReadU32(rec + 32);
      // The heightfield is the highest type value. Rejecting anything above it lets the later
      // switches treat their last case as a known type.
      if (type > kCollisionHeightfield) {
        MODEL_ERROR(m_err, "record %u has the unknown shape type %u.", i, type);
        return false;
      }
      if (!CheckString(i, ReadU32(rec + 48), "bone name") || !CheckString(i, ReadU32(rec + 56), "material name"))
        return false;
      // Types below the convex hull keep their parameters inside the record, so bytes 64-95 hold
      // floats there and must not be read as an offset.
      if (type < kCollisionConvexHull) continue;
      const u32 offset = ReadU32(rec + 64);
      if (offset == CollisionModel::kNoGeometry) continue;
      m_blocks.PushBack(BlockRef{offset, type});
    }
    // Sorting puts records that share a block next to each other, so comparing with the last kept
    // entry is enough to find duplicates. The order among equal offsets does not matter, because
    // each is compared with the kept one.
    std::sort(m_blocks.begin(), m_blocks.end(),
              [](const BlockRef& a, const BlockRef& b) { return a.m_offset < b.m_offset; });
    // Compacts in place, writing never ahead of reading: offsets 0, 0, 336 leave the entries 0 and
    // 336 with a final size of 2.
    u32 out = 0;
    for (u32 i = 0; i < m_blocks.Size(); ++i) {
      if (out > 0 && m_blocks[out - 1].m_offset == m_blocks[i].m_offset) {
        if (m_blocks[out - 1].m_type != m_blocks[i].m_type) {
          MODEL_ERROR(m_err, "the geometry block at %u is read as two different shape types.", m_blocks[i].m_offset);
          return false;
        }
        continue;
      }
      m_blocks[out++] = m_blocks[i];
    }
    m_blocks.Resize(out);
    // Checks run after duplicates are gone, so a block shared by many records is validated and
    // counted once. Build sizes its view arrays from these counts.
    for (const BlockRef& b : m_blocks) {
      if (!CheckBlock(b)) return false;
      (b.m_type == kCollisionConvexHull     ? m_hullCount
       : b.m_type == kCollisionTriangleMesh ? m_meshCount
                                            : m_heightfieldCount)++;
    }
    return true;
  }

  // The block lies inside the geometry area, with its header, arrays and values sound.
  bool CheckBlock(const BlockRef& b) const {
    // An offset at or past the end gives zero room, which fails the header test of each type
    // below. The subtraction therefore cannot wrap.
    const u64 room = b.m_offset < m_geometrySize ? m_geometrySize - b.m_offset : 0;
    const u8* p = m_geometry + b.m_offset;
    // Hulls and meshes hold vectors that are used in place, so they need 16 bytes; a heightfield's
    // header words and 4-byte samples need only 4. The check on the offset suffices because Build
    // puts the geometry area itself on a 16-byte boundary.
    const u32 align = b.m_type == kCollisionHeightfield ? 4 : 16;
    if (b.m_offset % align != 0) {
      MODEL_ERROR(m_err, "the geometry block at %u is not aligned to %u bytes.", b.m_offset, align);
      return false;
    }
    switch (b.m_type) {
      case kCollisionConvexHull: {
        // A break in this switch means the block does not fit and leads to the shared message
        // after it; sound blocks return true from inside their case.
        if (room < kHullHeader) break;
        const u32 vertices = ReadU32(p + 32);
        const u32 indices = ReadU32(p + 48);
        // Computed in 64 bits so that huge counts cannot wrap into a small size. A hull of 8
        // vertices and 36 indices needs 64 + 128 + 144 = 336 bytes. The arrays are read only after
        // this passes.
        if (kHullHeader + u64(vertices) * 16 + u64(indices) * 4 > room) break;
        const Vec3 lo = ReadVec3(p), hi = ReadVec3(p + 16);
        // The finite test is needed beside the comparisons: NaN compares false with everything, so
        // the ordering tests alone would let it through.
        if (!PointsOk(p, 2) || lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) {
          MODEL_ERROR(m_err, "the convex hull at %u has broken bounds.", b.m_offset);
          return false;
        }
        if (!PointsOk(p + kHullHeader, vertices)) {
          MODEL_ERROR(m_err, "the convex hull at %u has a vertex that is not finite.", b.m_offset);
          return false;
        }
        const u8* idx = p + kHullHeader + u64(vertices) * 16;
        // Indices are used later without a bounds test, so each one must name an existing vertex
        // here. A hull without vertices can pass only if it has no indices either.
        for (u32 i = 0; i < indices; ++i) {
          if (ReadU32(idx + u64(i) * 4) >= vertices) {
            MODEL_ERROR(m_err, "the convex hull at %u has an index past its %u vertices.", b.m_offset, vertices);
            return false;
          }
        }
        return true;
      }
      case kCollisionTriangleMesh: {
        if (room < kMeshHeader) break;
        const u32 triangles = ReadU32(p + 160);
        const u32 vertices = ReadU32(p + 168);
        // The index array is padded to 16 bytes: one triangle takes 12 bytes but counts as 16, so
        // with 3 vertices the block needs 192 + 48 + 16 = 256.
        if (kMeshHeader + u64(vertices) * 16 + AlignUp16(u64(triangles) * 12) > room) break;
        if (triangles > kMaxMeshTriangles) {
          MODEL_ERROR(m_err, "the mesh at %u has %u triangles, more than its tree can number.", b.m_offset, triangles);
          return false;
        }
        const Vec3 scaling = ReadVec3(p + 16);
        if (!IsValidScale(scaling)) {
          MODEL_ERROR(m_err, "the mesh at %u has an invalid scaling.", b.m_offset);
          return false;
        }
        // The bounds are looked at only when the flag word is exactly 1, the same condition under
        // which Build copies them. Otherwise their bytes may hold anything.
        if (ReadU32(p + 56) == 1 && !PointsOk(p + 64, 2)) {
          MODEL_ERROR(m_err, "the mesh at %u has broken bounds.", b.m_offset);
          return false;
        }
        if (!PointsOk(p + kMeshHeader, vertices)) {
          MODEL_ERROR(m_err, "the mesh at %u has a vertex that is not finite.", b.m_offset);
          return false;
        }
        const u8* idx = p + kMeshHeader + u64(vertices) * 16;
        // Bullet follows these indices when Build computes the box and the tree, so an index past
        // the vertices would make it read outside the array.
        for (u64 i = 0; i < u64(triangles) * 3; ++i) {
          if (ReadU32(idx + i * 4) >= vertices) {
            MODEL_ERROR(m_err, "the mesh at %u has an index past its %u vertices.", b.m_offset, vertices);
            return false;
          }
        }
        return true;
      }
      default: {
        if (room < kHeightfieldHeader) break;
        const u32 rows = ReadU32(p + 4);
        const u32 columns = ReadU32(p + 8);
        const u32 samples = ReadU32(p + 16);
        // The product is taken in 64 bits, so two large dimensions cannot wrap round to match a
        // small sample count. A 3 x 3 field must state 9 samples and then needs 32 + 36 = 68
        // bytes.
        if (rows < 2 || columns < 2 || u64(rows) * columns != samples) {
          MODEL_ERROR(m_err, "the heightfield at %u has %u samples for %u x %u (at least 2 x 2).", b.m_offset, samples,
                      rows, columns);
          return false;
        }
        if (kHeightfieldHeader + u64(samples) * kSampleSize > room) break;
        return true;
      }
    }
    MODEL_ERROR(m_err, "the geometry block at %u runs past the geometry area of %u bytes.", b.m_offset, m_geometrySize);
    return false;
  }

  // A string-area offset: inside the area and terminated there.
  bool CheckString(u32 recordIndex, u32 offset, const char* what) const {
    // The search for the terminator is limited to what is left of the area. With an empty string
    // area every offset is refused, so a model needs at least one terminated string.
    if (offset >= m_stringSize || !memchr(m_strings + offset, 0, m_stringSize - offset)) {
      MODEL_ERROR(m_err, "record %u has a %s outside the string area.", recordIndex, what);
      return false;
    }
    return true;
  }

  // Lower-bound search over the sorted, distinct offsets. With blocks at 0, 336 and 800, a search
  // for 336 narrows 0-3 to 0-1 and then to 1, and returns 1. The offset must come from a record
  // CollectBlocks has seen; anything else trips the check.
  u32 FindBlock(u32 offset) const {
    u32 lo = 0, hi = m_blocks.Size();
    while (lo < hi) {
      const u32 mid = (lo + hi) / 2;
      if (m_blocks[mid].m_offset < offset) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    CORE_CHECK(lo < m_blocks.Size() && m_blocks[lo].m_offset == offset);
    return lo;
  }

  // Call only after CollectBlocks has returned true: it reads blocks, strings and indices without
  // testing them again. The returned model points only into its own copies, so the chunk need not
  // outlive the call.
  CollisionModel* Build(u32 headerWord, u32 nameId);
};

// [SECTION] load

CollisionModel* CollisionModelBuilder::Build(u32 headerWord, u32 nameId) {
  // Layout of the one block: head, records, joints, strings (plus a terminator), the geometry area at
  // a 16-byte boundary so vectors in it are aligned, then the geometry views.
  const u64 headSize = AlignUp16(sizeof(CollisionModel));
  const u64 recordsAt = headSize;
  // Old chunks have no joints, so this area is then empty and the strings follow the records
  // directly.
  const u64 jointsAt = recordsAt + u64(m_shapeCount) * sizeof(CollisionShapeRecord);
  const u64 stringsAt = jointsAt + u64(m_jointCount) * sizeof(CollisionJointRecord);
  const u64 geometryAt = AlignUp16(stringsAt + m_stringSize + 1);
  const u64 viewsAt = AlignUp16(geometryAt + m_geometrySize);
  // Hulls and heightfields share one array of slots; meshes, which the purge tears down, have their own.
  const u64 blockViews = u64(m_blocks.Size());
  // The larger of the two view sizes is used for each slot, so a slot number times this size
  // locates a view whichever type it holds.
  const u64 viewSize = std::max(sizeof(CollisionHullGeometry), sizeof(CollisionHeightfieldGeometry));
  const u64 meshesAt = viewsAt + AlignUp16(u64(m_hullCount + m_heightfieldCount) * viewSize);
  // Bounded by the chunk: every part above was checked against the bytes present.
  const u64 total = AlignUp16(meshesAt + u64(m_meshCount) * sizeof(CollisionMeshGeometry));

  u8* block = static_cast<u8*>(GlobalHeap::Alloc(total, 16));
  // Zeroing also supplies the terminator after the strings, since the copy below writes only the
  // bytes the chunk has.
  memset(block, 0, total);
  CollisionModel* model = new (block) CollisionModel();
  model->m_headerWord = headerWord;
  model->m_nameId = nameId;
  model->m_blockSize = total;
  model->m_shapes = reinterpret_cast<CollisionShapeRecord*>(block + recordsAt);
  model->m_shapeCount = m_shapeCount;
  model->m_joints = m_jointCount ? reinterpret_cast<CollisionJointRecord*>(block + jointsAt) : nullptr;
  model->m_jointCount = m_jointCount;
  if (m_jointCount) memcpy(block + jointsAt, m_joints, u64(m_jointCount) * kJointSize21);
  char* strings = reinterpret_cast<char*>(block + stringsAt);
  memcpy(strings, m_strings, m_stringSize);
  u8* geometry = block + geometryAt;
  memcpy(geometry, m_geometry, m_geometrySize);
  model->m_meshes = m_meshCount ? reinterpret_cast<CollisionMeshGeometry*>(block + meshesAt) : nullptr;

  // Geometry views, one per block, in block order.
  void** views = static_cast<void**>(GlobalHeap::Alloc(sizeof(void*) * std::max<u64>(blockViews, 1)));
  // Separate counters, because the two kinds of view live in separate arrays while blocks of all
  // types are mixed in offset order.
  u32 mesh = 0, slot = 0;
  for (u32 i = 0; i < m_blocks.Size(); ++i) {
    const BlockRef& b = m_blocks[i];
    // Points into the model's copy of the geometry, not into the chunk; the views keep pointers
    // derived from it.
    u8* p = geometry + b.m_offset;
    void* at = block + viewsAt + u64(slot) * viewSize;
    // Only hulls and heightfields use up a slot. For a mesh the address computed above goes
    // unused.
    if (b.m_type != kCollisionTriangleMesh) ++slot;
    if (b.m_type == kCollisionConvexHull) {
      auto* hull = new (at) CollisionHullGeometry();
      hull->m_model = model;
      hull->m_boundsMin = ReadVec3(p);
      hull->m_boundsMax = ReadVec3(p + 16);
      hull->m_vertexCount = ReadU32(p + 32);
      hull->m_indexCount = ReadU32(p + 48);
      hull->m_vertices = reinterpret_cast<const Vec3*>(p + kHullHeader);
      hull->m_indices = reinterpret_cast<const u32*>(p + kHullHeader + u64(hull->m_vertexCount) * 16);
      views[i] = hull;
    } else if (b.m_type == kCollisionTriangleMesh) {
      CollisionMeshGeometry* m = new (&model->m_meshes[mesh++]) CollisionMeshGeometry();
      m->m_model = model;
      m->m_meshScaling = ReadVec3(p + 16);
      m->m_hasStoredBounds = ReadU32(p + 56) == 1;
      if (m->m_hasStoredBounds) {
        m->m_storedMin = ReadVec3(p + 64);
        m->m_storedMax = ReadVec3(p + 80);
      }
      m->m_triangleCount = ReadU32(p + 160);
      m->m_vertexCount = ReadU32(p + 168);
      m->m_vertices = reinterpret_cast<const Vec3*>(p + kMeshHeader);
      m->m_indices = reinterpret_cast<const u32*>(p + kMeshHeader + u64(m->m_vertexCount) * 16);
      // Without triangles there is nothing to build a tree from, so neither the interface nor the
      // tree is created.
      if (m->m_triangleCount > 0) {
        // Bullet's interface takes mutable pointers but only reads through them here.
        m->m_meshInterface = new btTriangleIndexVertexArray(
            static_cast<int>(m->m_triangleCount), reinterpret_cast<int*>(const_cast<u32*>(m->m_indices)), 12,
            static_cast<int>(m->m_vertexCount), reinterpret_cast<btScalar*>(const_cast<Vec3*>(m->m_vertices)), 16);
        // Must come before the box and the tree are computed: both are taken from the scaled
        // triangles, and a tree built earlier would not match what the interface hands out
        // afterwards.
        m->m_meshInterface->setScaling(btVector3(m->m_meshScaling.x, m->m_meshScaling.y, m->m_meshScaling.z));
        btVector3 lo, hi;
        m->m_meshInterface->calculateAabbBruteForce(lo, hi);
        // The stored tree is not trusted (its node indices and sizes cannot be checked cheaply);
        // building it again from checked triangles costs a little load time and nothing else.
        void* mem = btAlignedAlloc(sizeof(btOptimizedBvh), 16);
        m->m_tree = new (mem) btOptimizedBvh();
        // The tree is quantised inside the box just computed, so that box has to enclose all the
        // triangles. Stored bounds are not used for it, as they may be absent or too small.
        m->m_tree->build(m->m_meshInterface, true, lo, hi);
      }
      views[i] = m;
    } else {
      auto* hf = new (at) CollisionHeightfieldGeometry();
      hf->m_model = model;
      hf->m_rows = ReadU32(p + 4);
      hf->m_columns = ReadU32(p + 8);
      hf->m_samples = p + kHeightfieldHeader;
      views[i] = hf;
    }
  }
  model->m_meshCount = mesh;

  // Every record was checked by CollectBlocks: nothing here can fail.
  u8 rec[kRecordSize21];
  for (u32 i = 0; i < m_shapeCount; ++i) {
    const bool read = ReadRecord(i, rec);
    CORE_CHECK(read);
    CollisionShapeRecord& r = model->m_shapes[i];
    memcpy(&r.m_rotation, rec, 16);
    memcpy(&r.m_position, rec + 16, 16);
    r.m_type = ReadU32(rec + 32);
    r.m_unread = ReadU32(rec + 36);
    r.m_usage = ReadU32(rec + 40);
    r.m_filterMask = ReadU32(rec + 44);
    const u32 bone = ReadU32(rec + 48);
    const u32 material = ReadU32(rec + 56);
    // An empty bone name becomes null, whereas an empty material name stays an empty string, so
    // the material pointer is never null.
    r.m_boneName = strings[bone] ? strings + bone : nullptr;
    r.m_materialName = strings + material;
    const u32 offset = ReadU32(rec + 64);
    const void* view = nullptr;
    // Stays null for simple shapes and for records marked as having no geometry. Records naming
    // the same offset receive the same view.
    if (r.m_type >= kCollisionConvexHull && offset != CollisionModel::kNoGeometry) view = views[FindBlock(offset)];
    switch (r.m_type) {
      case kCollisionConvexHull:
        r.m_params.m_hull.m_geometry = static_cast<const CollisionHullGeometry*>(view);
        // Version 19 records get 0 here, whatever their bytes hold; later versions keep the stored
        // value.
        r.m_params.m_hull.m_kept = m_version == 19 ? 0 : ReadU64(rec + 72);
        break;
      case kCollisionTriangleMesh: {
        auto* m = static_cast<const CollisionMeshGeometry*>(view);
        // A mesh without triangles has nothing to collide with: it reads as no geometry.
        r.m_params.m_mesh.m_geometry = m && m->m_triangleCount ? m : nullptr;
        break;
      }
      case kCollisionHeightfield:
        r.m_params.m_heightfield.m_geometry = static_cast<const CollisionHeightfieldGeometry*>(view);
        r.m_params.m_heightfield.m_heightScale = ReadF32(rec + 80);
        r.m_params.m_heightfield.m_rowScale = ReadF32(rec + 84);
        r.m_params.m_heightfield.m_columnScale = ReadF32(rec + 88);
        break;
      // The remaining types are the simple ones, whose 32 parameter bytes are copied as they
      // stand.
      default: memcpy(r.m_params.m_floats, rec + 64, 32); break;
    }
  }
  // Only the lookup table goes; the views themselves lie in the model's block.
  GlobalHeap::Free(views);
  return model;
}

// Returns null after logging one line when the chunk is refused. The checks build on each other:
// header, version, counts, area sizes, then contents, and the model's block is allocated only once
// all have passed. A loaded model is given up through Release, not freed directly.
CollisionModel* CollisionModel::Load(const void* chunk, u32 chunkSize, u32 nameId) {
  CollisionModelBuilder b;
  b.m_err.m_nameId = nameId;
  const u8* p = static_cast<const u8*>(chunk);
  if (!p || chunkSize < kHeaderSize) {
    MODEL_ERROR(b.m_err, "the chunk of %u bytes is shorter than its %u-byte header.", chunkSize, kHeaderSize);
    return nullptr;
  }
  b.m_version = ReadU32(p);
  if (b.m_version < 19 || b.m_version > 21) {
    CORE_LOG(LOG_ERROR, "Invalid version of the collision model. ('%s', version %u)", b.m_err.Name(), b.m_version);
    return nullptr;
  }
  b.m_shapeCount = ReadU16(p + 8);
  b.m_jointCount = ReadU16(p + 10);
  if (b.m_shapeCount == 0) {
    CORE_LOG(LOG_ERROR, "The collision model without shapes. ('%s')", b.m_err.Name());
    return nullptr;
  }
  b.m_stringSize = ReadU32(p + 20);
  b.m_geometrySize = ReadU32(p + 24);
  const u32 trailer = ReadU32(p + 28);
  // The subtraction cannot wrap, because the chunk is known to hold at least a header.
  if (trailer > chunkSize - kHeaderSize) {
    MODEL_ERROR(b.m_err, "the trailer of %u bytes is longer than the chunk of %u.", trailer, chunkSize);
    return nullptr;
  }
  const u64 payload = u64(chunkSize) - trailer - kHeaderSize;
  const bool old = b.m_version < 21;
  b.m_recordSize = old ? kRecordSizeOld : kRecordSize21;
  // With joints refused for old versions, the joint area is empty there, and the version-21 joint
  // size can be used for the offsets below without a case for each version.
  if (old && b.m_jointCount != 0) {
    MODEL_ERROR(b.m_err, "a version-%u chunk carries %u joint records (only version 21 has joints).", b.m_version,
                b.m_jointCount);
    return nullptr;
  }
  // Summed in 64 bits, as the two area sizes are arbitrary 32-bit values. Version 21 with 2
  // shapes, 1 joint, 16 string bytes and 336 geometry bytes needs 192 + 80 + 16 + 336 = 624.
  const u64 needed = u64(b.m_shapeCount) * b.m_recordSize + u64(b.m_jointCount) * (old ? kJointSizeOld : kJointSize21) +
                     b.m_stringSize + b.m_geometrySize;
  // Versions 19 and 20 are exact; version 21 may carry padding after the geometry area.
  if (old ? needed != payload : needed > payload) {
    MODEL_ERROR(b.m_err, "the areas need %llu bytes but the payload holds %llu.",
                static_cast<unsigned long long>(needed), static_cast<unsigned long long>(payload));
    return nullptr;
  }
  b.m_records = p + kHeaderSize;
  b.m_joints = b.m_records + u64(b.m_shapeCount) * b.m_recordSize;
  b.m_strings = b.m_joints + u64(b.m_jointCount) * kJointSize21;
  b.m_geometry = b.m_strings + b.m_stringSize;
  if (!b.CollectBlocks()) return nullptr;
  return b.Build(ReadU32(p + 4), nameId);
}

const CollisionShapeRecord& CollisionModel::Shape(u32 i) const {
  CORE_CHECK(i < m_shapeCount);
  return m_shapes[i];
}

// Frees what Bullet objects the meshes own outside the model's block, so it must run before that
// block is freed. Clearing the pointers makes a second call do nothing.
void CollisionModel::DestroyGeometry() {
  for (u32 i = 0; i < m_meshCount; ++i) {
    CollisionMeshGeometry& m = m_meshes[i];
    if (m.m_tree) {
      // The tree was constructed in memory from btAlignedAlloc, so it needs an explicit destructor
      // call and btAlignedFree instead of delete.
      m.m_tree->~btOptimizedBvh();
      btAlignedFree(m.m_tree);
    }
    delete m.m_meshInterface;
    m.m_tree = nullptr;
    m.m_meshInterface = nullptr;
  }
}

CollisionShapeRecord::GeometryStats CollisionShapeRecord::GetGeometryStats(const CollisionShapeRecord& r) {
  GeometryStats s;
  if (r.m_type == kCollisionConvexHull && r.m_params.m_hull.m_geometry) {
    const CollisionHullGeometry& h = *r.m_params.m_hull.m_geometry;
    // Half the size of the stored box, without its centre: bounds of (-1, 0, -2) and (1, 4, 2)
    // give (1, 2, 2).
    s.m_halfExtents = (h.m_boundsMax - h.m_boundsMin) * 0.5f;
    s.m_halfExtents.w = 0.0f;
    s.m_vertexCount = h.m_vertexCount;
    s.m_triangleCount = h.m_indexCount / 3;
  } else if (r.m_type == kCollisionTriangleMesh && r.m_params.m_mesh.m_geometry) {
    const CollisionMeshGeometry& m = *r.m_params.m_mesh.m_geometry;
    // Without stored bounds the half extents keep their default, although the counts are still
    // filled in.
    if (m.m_hasStoredBounds) {
      s.m_halfExtents = (m.m_storedMax - m.m_storedMin) * 0.5f;
      s.m_halfExtents.w = 0.0f;
    }
    s.m_vertexCount = m.m_vertexCount;
    s.m_triangleCount = m.m_triangleCount;
  }
  return s;
}

// [SECTION] release queue and purge

namespace {

// Models given up but not yet freed. The lock guards the list and each model's released mark; a
// model is in the list at most once.
struct CollisionModelRegistry {
  CriticalSection m_lock{500};
  std::atomic<u8> m_locked{0};  // 1 while the purge holds the queue
  Vector<CollisionModel*> m_released;
};

CollisionModelRegistry& Registry() {
  // Constructed on first use, so it does not depend on the initialisation order of other statics.
  static CollisionModelRegistry s_registry;
  return s_registry;
}

}  // namespace

// Never frees the model, even at zero; that is left to the purge. The release half of the ordering
// pairs with the purge's acquire load, so a shape's last use of the geometry happens before the
// memory goes. The check catches a count that was already zero.
void CollisionModel::RemoveReference() {
  const u32 before = m_references.fetch_sub(1, std::memory_order_acq_rel);
  CORE_CHECK(before > 0);
}

// Only queues the model; its memory stays valid until a purge finds no references. Null is
// ignored.
void CollisionModel::Release(CollisionModel* model) {
  if (!model) return;
  CollisionModelRegistry& reg = Registry();
  LockGuard<CriticalSection> guard(reg.m_lock);
  // A second release of a waiting model is ignored. Queued twice, it would be freed twice by the
  // purge.
  if (model->m_released) return;
  model->m_released = 1;
  reg.m_released.PushBack(model);
}

// Frees the queued models nobody references and keeps the rest for a later call. The lock is held
// throughout, so Release waits until the pass is over.
void CollisionModel::PurgeReleased() {
  CollisionModelRegistry& reg = Registry();
  LockGuard<CriticalSection> guard(reg.m_lock);
  // Relaxed is enough because the lock, not this flag, keeps other threads off the queue.
  reg.m_locked.store(1, std::memory_order_relaxed);
  u32 kept = 0;
  for (u32 i = 0; i < reg.m_released.Size(); ++i) {
    CollisionModel* model = reg.m_released[i];
    if (model->m_references.load(std::memory_order_acquire) != 0) {
      // Freeing now would pull the geometry from under live shapes: wait for them.
      if (!model->m_warnedStillUsed) {
        CORE_LOG(LOG_ERROR, "The collision model is released before all instances are destroyed. ('%s', %u in use)",
                 LoadError{model->m_nameId}.Name(), model->References());
        model->m_warnedStillUsed = true;
      }
      // Survivors move to the front in order, and the slot written is never beyond the one being
      // read. If only B of A, B, C is in use, the list ends as B alone with a size of 1.
      reg.m_released[kept++] = model;
      continue;
    }
    model->DestroyGeometry();
    // The model was placed in a raw block, hence the explicit destructor call; freeing the block
    // then takes the records, strings, geometry and views with it.
    model->~CollisionModel();
    GlobalHeap::Free(model);
  }
  reg.m_released.Resize(kept);
  reg.m_locked.store(0, std::memory_order_relaxed);
}

void CollisionModel::ShutdownRegistry() {
  // Runs before the lock is taken here, since it takes the same lock itself. What is left in the
  // queue afterwards still has references.
  PurgeReleased();
  CollisionModelRegistry& reg = Registry();
  LockGuard<CriticalSection> guard(reg.m_lock);
  for (CollisionModel* model : reg.m_released) {
    CORE_LOG(LOG_ERROR, "Collision model '%s' is still used by %u shapes at shutdown.",
             LoadError{model->m_nameId}.Name(), model->References());
  }
  // Drops the remaining entries without freeing their models, as shapes still point into them.
  reg.m_released = Vector<CollisionModel*>();
}

// Whoever holds this lock keeps Release and the purge from changing the queue on other threads.
CriticalSection& CollisionModel::RegistryLock() { return Registry().m_lock; }

// Counts models waiting in the queue, including those a purge has kept because they are still in
// use.
u32 CollisionModel::ReleasedCount() {
  CollisionModelRegistry& reg = Registry();
  LockGuard<CriticalSection> guard(reg.m_lock);
  return reg.m_released.Size();
}
