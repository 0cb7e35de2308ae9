// Collision models: the physics image of one model (shape records with pose, bone, material and type
// parameters, ragdoll joint records, and the geometry blocks of hulls, meshes and heightfields), read
// from the collision chunk (type 9, versions 19, 20 and 21; docs/collision-model-format.md) of a model
// chunk file or of the landscape's collision files.
//
// `CollisionModel::Load` checks every size, count, offset and string of the chunk against the bytes
// present before it allocates anything, then builds one heap block: the head, the 96-byte records, the
// joints, the string area and the geometry area, followed by small geometry views that point into it.
// A broken chunk logs one ERROR line naming the model and what is wrong and gives null. The stored
// mesh tree is never trusted: each mesh's bounding-volume tree is rebuilt from its checked triangles
// once per block, and every shape made from the block shares it.
//
// Lifetime: shapes made from a model's geometry hold a reference on the model (`AddReference`).
// `Release` queues the model; `PurgeReleased` (once per frame and at physics shutdown, main thread)
// frees every queued model whose references have reached zero and keeps the others queued, so no shape
// ever loses its geometry. Load and Release may run on any thread; the queue has its own lock.
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

class btTriangleIndexVertexArray;
class btOptimizedBvh;
class CollisionModel;

enum CollisionShapeType : u32 {
  kCollisionSphere = 0,
  kCollisionBox = 1,
  kCollisionCapsule = 2,
  kCollisionConvexHull = 3,
  kCollisionTriangleMesh = 4,
  kCollisionHeightfield = 5,
};

// Usage of a record: ordinary shapes build physics bodies, hit-collision shapes build hit boxes.
enum CollisionShapeUsage : u32 {
  kCollisionUsageShape = 0,
  kCollisionUsageHitCollision = 1,
};

// A convex hull block viewed in place: vertices of four floats (the fourth is padding), 32-bit indices
// three per triangle (checked against the vertex count at load).
struct CollisionHullGeometry {
  CollisionModel* m_model = nullptr;
  Vec3 m_boundsMin;
  Vec3 m_boundsMax;
  const Vec3* m_vertices = nullptr;
  u32 m_vertexCount = 0;
  const u32* m_indices = nullptr;
  u32 m_indexCount = 0;
};

// A triangle mesh block: Bullet's mesh interface over the block's vertices and indices, and the tree
// built over it at load. Shapes made from the block use both in place and own neither.
struct CollisionMeshGeometry {
  CollisionModel* m_model = nullptr;
  btTriangleIndexVertexArray* m_meshInterface = nullptr;
  btOptimizedBvh* m_tree = nullptr;
  const Vec3* m_vertices = nullptr;
  u32 m_vertexCount = 0;
  const u32* m_indices = nullptr;  // three per triangle
  u32 m_triangleCount = 0;
  bool m_hasStoredBounds = false;
  Vec3 m_storedMin;
  Vec3 m_storedMax;
  Vec3 m_meshScaling{1.0f, 1.0f, 1.0f};
};

// A heightfield block: rows × columns samples of 4 bytes, row-major (sample (r, c) at c + r × columns):
// a signed 16-bit height, then a byte with the material index of the cell's triangle 0 in bits 0-6 and
// the cell's diagonal in bit 7, then a byte with the material index of triangle 1.
struct CollisionHeightfieldGeometry {
  CollisionModel* m_model = nullptr;
  std::atomic<u32> m_instanceCount{0};  // terrain shapes built over the block that still exist
  u32 m_rows = 0;                       // samples along x
  u32 m_columns = 0;                    // samples along z
  const u8* m_samples = nullptr;
};

// One shape record, 96 bytes as in a version-21 chunk, with the stored offsets replaced by pointers.
struct CollisionShapeRecord {
  struct HullParams {
    const CollisionHullGeometry* m_geometry;  // null for none
    u64 m_kept;                               // carried by versions 20 and 21; zero from version 19
    u64 m_slot0;                              // run-time slots, zero after load
    u64 m_slot1;
  };
  struct MeshParams {
    const CollisionMeshGeometry* m_geometry;
    u64 m_slot;
    u64 m_unused[2];
  };
  struct HeightfieldParams {
    const CollisionHeightfieldGeometry* m_geometry;
    u64 m_slot;
    f32 m_heightScale;
    f32 m_rowScale;
    f32 m_columnScale;
    u32 m_unused;
  };
  union Params {
    f32 m_floats[8];  // sphere: radius; box: half extents x, y, z; capsule: radius, height
    HullParams m_hull;
    MeshParams m_mesh;
    HeightfieldParams m_heightfield;
  };

  Quat m_rotation;
  Vec3 m_position;  // w 0
  u32 m_type = 0;   // CollisionShapeType
  u32 m_unread = 0;
  u32 m_usage = 0;                       // CollisionShapeUsage
  u32 m_filterMask = 0;                  // matched against a caller's mask when physics models are made
  const char* m_boneName = nullptr;      // null when the stored text is empty
  const char* m_materialName = nullptr;  // never null after load (may be empty)
  Params m_params{};

  struct GeometryStats {
    Vec3 m_halfExtents;
    u32 m_vertexCount = 0;
    u32 m_triangleCount = 0;
  };
  // Hull: half its block's box, its vertex count and index count / 3; mesh: half the stored box (zero
  // without one) and its counts; every other type all zero.
  static GeometryStats GetGeometryStats(const CollisionShapeRecord& record);
};
static_assert(sizeof(CollisionShapeRecord) == 96, "a shape record is 96 bytes");

// A ragdoll joint as stored (80 bytes); ragdoll creation reads and checks it.
struct CollisionJointRecord {
  Quat m_frameARotation;
  Vec3 m_frameAPosition;
  Quat m_frameBRotation;
  Vec3 m_frameBPosition;
  u8 m_kind;  // 0 hinge, 1 cone twist
  u8 m_extra;
  u8 m_parentBody;
  u8 m_childBody;
  f32 m_limits[3];
};
static_assert(sizeof(CollisionJointRecord) == 80, "a joint record is 80 bytes");

class CollisionModel {
 public:
  static constexpr u32 kChunkType = 9;
  static constexpr u32 kHeaderSize = 32;
  static constexpr u32 kNoGeometry = 0xFFFFFFFFu;

  // The chunk of `chunkSize` bytes (not kept); `nameId` the interned name of the file it came from,
  // used in messages and kept. Null, with an ERROR line, when the chunk is broken.
  static CollisionModel* Load(const void* chunk, u32 chunkSize, u32 nameId);
  // Queues the model for the purge; a second call does nothing. Any thread.
  static void Release(CollisionModel* model);
  // Frees every queued model without references; the others stay queued. Main thread.
  static void PurgeReleased();
  // Purges, frees the queue's storage and reports models that are still referenced. Physics shutdown.
  static void ShutdownRegistry();
  // Models waiting in the release queue.
  static u32 ReleasedCount();
  // The release queue's lock (spin count 500). Release and the purge take it themselves; the landscape
  // collision takes it around its own sector work so that no purge runs in the middle.
  static CriticalSection& RegistryLock();

  // Held by every shape built from the model's geometry.
  void AddReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
  void RemoveReference();
  u32 References() const { return m_references.load(std::memory_order_relaxed); }

  bool IsReleased() const { return m_released != 0; }
  u32 HeaderWord() const { return m_headerWord; }
  u32 NameId() const { return m_nameId; }
  u32 ShapeCount() const { return m_shapeCount; }
  u32 JointCount() const { return m_jointCount; }
  const CollisionShapeRecord* Shapes() const { return m_shapes; }
  const CollisionJointRecord* Joints() const { return m_joints; }
  const CollisionShapeRecord& Shape(u32 i) const;

 private:
  friend struct CollisionModelBuilder;
  CollisionModel() = default;
  ~CollisionModel() = default;
  void DestroyGeometry();

  u8 m_released = 0;
  bool m_warnedStillUsed = false;
  u32 m_headerWord = 0;
  CollisionShapeRecord* m_shapes = nullptr;
  u32 m_shapeCount = 0;
  CollisionJointRecord* m_joints = nullptr;
  u32 m_jointCount = 0;
  u32 m_nameId = 0;
  std::atomic<u32> m_references{0};
  CollisionMeshGeometry* m_meshes = nullptr;  // built at load, torn down by the purge
  u32 m_meshCount = 0;
  u64 m_blockSize = 0;
};
