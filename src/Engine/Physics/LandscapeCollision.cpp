/*
 * Keeps static heightfield bodies in step with the tiles a landscape wants to collide. Update is
 * the hub: it takes the changed ids and has Rebuild replace the bodies of those tiles, then takes
 * the needed ids, forces them into strictly ascending order and has Merge compare them with the
 * current set. CreateTile and RemoveTile work on one record, which may stay in the set without a
 * model or body. Both the binary search and the merge rely on m_tiles being sorted and free of
 * duplicates. The managers hang in one unlocked, doubly linked list and share the tile materials.
 */
#include "Engine/Physics/LandscapeCollision.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <mutex>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Landscape/LandscapeData.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/SolidDescs.h"

namespace {

constexpr u32 kTileGroup = 2;
constexpr f32 kNeededDistanceFactor = 2.0f;
// The bounds walk visits all 4^level tiles of the collision level: 16 M at level 12 is the most a frame
// may spend on it.
constexpr u32 kMaxBoundsLevel = 12;

ObjectPool& ManagerPool() {
  static ObjectPool pool("Game/LandscapeCollision", sizeof(LandscapeCollision), 0, 0xFFFF, 16, nullptr);
  return pool;
}

LandscapeCollision* s_head = nullptr;
// Read when a tile is created, so a change here reaches an existing body only once its tile is
// rebuilt.
const Material* s_materials[kTileMaterialCount] = {};

struct ChunkLayout {
  u32 chunkSize;
  u32 nodeStride;
};
// Sizes in bytes. A node stride is four chunks, one per quadrant: 4 * 66752 = 267008. Formats
// other than 0 and 1 get the 144-byte layout.
ChunkLayout LayoutOf(u32 format) {
  switch (format) {
    case 0: return {66752, 267008};
    case 1: return {66800, 267200};
    default: return {144, 576};
  }
}

u32 TileModelName() {
  static const u32 id = NameTable::Intern(StringView("LandscapeCollision"));
  return id;
}

// The tile origin is an offset in landscape space, so it is rotated before the position is added.
// Without rotation, position (100, 0, 50) and origin (64, 128) give (164, 0, 178).
Pose TilePose(const LandscapeData* landscape, u32 id, const Vec3& position, const Quat& rotation) {
  f32 x = 0.0f, z = 0.0f;
  landscape->TileOrigin(id, x, z);
  return Pose{position + rotation.Rotate(Vec3(x, 0.0f, z)), rotation};
}

// The first record whose id is not below `id`.
u32 LowerBound(const Vector<LandscapeTile>& tiles, u32 id) {
  // For ids {3, 5, 8}, id 6 gives 2 and id 9 gives 3, which is Size(), so the caller must test the
  // index before reading.
  u32 lo = 0, hi = tiles.Size();
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (tiles[mid].id < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

u64 LandscapeCollision::ChunkOffset(u32 format, u32 slot, u32 quadrant, u32& chunkSize) {
  const ChunkLayout layout = LayoutOf(format);
  chunkSize = layout.chunkSize;
  // Format 0, slot 2, quadrant 3: 2 * 267008 + 3 * 66752 = 734272. The sum is 64-bit because slots
  // above about 16000 already pass 4 GB in this format.
  return u64(slot) * layout.nodeStride + u64(quadrant) * layout.chunkSize;
}

// ---- life ----

LandscapeCollision* LandscapeCollision::Create(LandscapeCollisionOwner* owner) {
  LandscapeCollision* m = ManagerPool().New<LandscapeCollision>(owner);
  m->m_next = s_head;
  if (s_head) s_head->m_previous = m;
  s_head = m;
  return m;
}

void LandscapeCollision::Destroy(LandscapeCollision* m) {
  if (!m) return;
  CORE_CHECK(m->m_tiles.Empty());
  // No previous neighbour means that m is the head of the list.
  if (m->m_previous) {
    m->m_previous->m_next = m->m_next;
  } else {
    s_head = m->m_next;
  }
  if (m->m_next) m->m_next->m_previous = m->m_previous;
  ManagerPool().Delete(m);
}

LandscapeCollision::~LandscapeCollision() {
  m_ids.Free();
  m_tiles.Free();
  m_spare.Free();
}

void LandscapeCollision::UpdateAll() {
  // m_next is read after Update returns, so a manager must not be destroyed during its own Update,
  // for instance from an owner callback.
  for (LandscapeCollision* m = s_head; m; m = m->m_next) m->Update();
}

void LandscapeCollision::SetTileMaterials(const Material* const* materials, u32 count) {
  // Entries past count become null, so a shorter list leaves nothing behind from an earlier call.
  for (u32 i = 0; i < kTileMaterialCount; ++i) s_materials[i] = i < count ? materials[i] : nullptr;
}

void LandscapeCollision::Attach(LandscapeData* landscape, const Vec3& position, const Quat& rotation, i32 layerMask,
                                PhysicsWorld* world) {
  CORE_CHECK(m_landscape == nullptr);
  m_landscape = landscape;
  m_position = position;
  m_rotation = rotation;
  m_layerMask = layerMask;
  m_world = world;
  // Comes last because it reads the landscape, transform, mask and world set above.
  Update();
}

void LandscapeCollision::Detach() {
  {
    LockGuard<CriticalSection> guard(CollisionModel::RegistryLock());
    for (LandscapeTile& t : m_tiles) RemoveTile(t);
  }
  m_ids.Clear();
  m_tiles.Clear();
  m_spare.Clear();
  // A null landscape is the idle state: Update and SetTransform return at once, and Attach is
  // allowed again.
  m_landscape = nullptr;
  m_position = Vec3();
  m_rotation = Quat::Identity();
  m_layerMask = 0;
}

void LandscapeCollision::PlaceBody(const LandscapeTile& tile) {
  tile.body->SetPose(TilePose(m_landscape, tile.id, m_position, m_rotation));
}

void LandscapeCollision::SetTransform(const Vec3& position, const Quat& rotation) {
  if (!m_landscape) return;
  m_position = position;
  m_rotation = rotation;
  for (const LandscapeTile& t : m_tiles) {
    if (t.body) PlaceBody(t);
  }
}

// ---- tiles ----

void LandscapeCollision::CreateTile(LandscapeTile& tile) {
  const Material* materials[kTileMaterialCount];
  for (u32 i = 0; i < kTileMaterialCount; ++i)
    materials[i] = s_materials[i] ? s_materials[i] : Physics::GameMaterialPhysics(static_cast<i32>(i));
  const u32 level = TileLevel(tile.id);
  const u16 slot = m_landscape->ResidentSlot(level, TileNode(tile.id));
  // A return from here on leaves the caller's record without a body, which is why the other
  // methods test body and model for null.
  if (slot == kNoResidentSlot || !SlotLoaded(m_landscape->SlotState(slot))) return;
  u32 chunkSize = 0;
  const u64 offset = ChunkOffset(m_landscape->CollisionFormat(), slot, TileQuadrant(tile.id), chunkSize);
  const u8* memory = m_landscape->CollisionMemory();
  if (!memory || offset + chunkSize > m_landscape->CollisionMemorySize()) {
    CORE_LOG(LOG_ERROR,
             "LandscapeCollision: tile 0x%08x: its chunk at bytes %llu..%llu lies past the collision memory of %llu "
             "bytes; the tile stays without collision",
             tile.id, static_cast<unsigned long long>(offset), static_cast<unsigned long long>(offset + chunkSize),
             static_cast<unsigned long long>(m_landscape->CollisionMemorySize()));
    return;
  }
  tile.model = CollisionModel::Load(memory + offset, chunkSize, TileModelName());
  if (!tile.model) return;
  // The model stays in the record on this path, and RemoveTile releases it later.
  if (tile.model->ShapeCount() == 0 || tile.model->Shape(0).m_type != kCollisionHeightfield) {
    CORE_LOG(LOG_ERROR, "LandscapeCollision: tile 0x%08x: the chunk's first shape is not a heightfield", tile.id);
    return;
  }
  ShapeDesc desc;
  ShapeDesc::FromRecord(&desc, tile.model->Shape(0), nullptr, materials, kTileMaterialCount);
  const Pose pose = TilePose(m_landscape, tile.id, m_position, m_rotation);
  tile.body = Physics::CreateRigidObjectFromDescs(m_world, pose, Vec3::One(), &desc, 1, kTileGroup,
                                                  static_cast<u32>(m_layerMask), 0.0f, 0.0f, 0.0f);
  if (!tile.body) return;
  tile.body->secondaryFlags |= kLandscapeTileFlag;
  // During Merge the record is not in m_tiles yet, so an owner that reads Tiles() from this
  // callback still sees the previous set.
  m_owner->OnTileBody(tile.body);
}

void LandscapeCollision::RemoveTile(LandscapeTile& tile) {
  // The body goes first: its shape was described from the model's record, which it may still refer
  // to.
  if (tile.body) tile.body->Destroy();
  if (tile.model) CollisionModel::Release(tile.model);
  tile.body = nullptr;
  tile.model = nullptr;
}

void LandscapeCollision::Rebuild(const Vector<u32>& changed) {
  const u32 collisionLevel = m_landscape->CollisionLevel();
  bool onCollisionLevel = false;
  {
    LockGuard<CriticalSection> guard(CollisionModel::RegistryLock());
    for (u32 id : changed) {
      // The changed ids may come in any order, as each is searched for on its own.
      const u32 at = LowerBound(m_tiles, id);
      if (at < m_tiles.Size() && m_tiles[at].id == id && m_tiles[at].body) {
        // RemoveTile nulls both pointers, so a failed CreateTile leaves an empty record and not a
        // stale one.
        RemoveTile(m_tiles[at]);
        CreateTile(m_tiles[at]);
      }
      onCollisionLevel |= TileLevel(id) == collisionLevel;
    }
  }
  // Done once for the whole batch and after the lock is released, since it calls back into the
  // owner.
  if (onCollisionLevel) ReportBounds(collisionLevel);
}

void LandscapeCollision::ReportBounds(u32 level) {
  if (level > kMaxBoundsLevel) {
    CORE_LOG(LOG_ERROR, "LandscapeCollision: collision level %u is deeper than %u; its bounds are not reported", level,
             kMaxBoundsLevel);
    return;
  }
  // The box starts inverted: the first tile replaces it, and with no resident tile lo stays above
  // hi and nothing is reported.
  Vec3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  // 4^level tiles: the nodes of the level (4^level / 4 of them) with four quadrants each.
  const u64 count = u64(1) << (2 * level);
  for (u64 i = 0; i < count; ++i) {
    // The low two bits of i pick the quadrant and the rest the node: i = 7 is node 1, quadrant 3.
    const u32 id = MakeTileId(level, static_cast<u32>(i >> 2), static_cast<u32>(i & 3));
    if (!m_landscape->IsTileResident(id)) continue;
    Vec3 a, b;
    m_landscape->TileBounds(id, a, b);
    lo = Vec3(std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z));
    hi = Vec3(std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z));
  }
  if (lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) m_owner->OnTileBounds(lo, hi);
}

// Walks the old set and the needed ids side by side, both ascending. With tiles {3, 5, 8} and
// needed {5, 6, 8}, 3 is removed, 6 is created, and 5 and 8 keep their bodies.
void LandscapeCollision::Merge(const Vector<u32>& needed) {
  m_spare.Clear();
  Vector<LandscapeTile> removed;
  removed.Reserve(64);
  u32 r = 0, n = 0;
  while (r < m_tiles.Size() || n < needed.Size()) {
    // The end tests come first so that neither list is read past its end.
    if (n == needed.Size() || (r < m_tiles.Size() && m_tiles[r].id < needed[n])) {
      removed.PushBack(m_tiles[r++]);
    } else if (r == m_tiles.Size() || needed[n] < m_tiles[r].id) {
      LandscapeTile t;
      t.id = needed[n++];
      CreateTile(t);
      m_spare.PushBack(t);
    } else {
      m_spare.PushBack(m_tiles[r++]);
      ++n;
    }
  }
  if (!removed.Empty()) {
    LockGuard<CriticalSection> guard(CollisionModel::RegistryLock());
    for (LandscapeTile& t : removed) RemoveTile(t);
  }
  // After this exchange m_spare holds the old records, some with pointers already released. It
  // must be cleared before use, as the next Merge does.
  Vector<LandscapeTile> swap = static_cast<Vector<LandscapeTile>&&>(m_tiles);
  m_tiles = static_cast<Vector<LandscapeTile>&&>(m_spare);
  m_spare = static_cast<Vector<LandscapeTile>&&>(swap);
}

void LandscapeCollision::Update() {
  if (!m_landscape) return;
  m_ids.Clear();
  m_landscape->TakeChangedTiles(m_ids);
  // Runs before the merge, so it touches only tiles from earlier updates; those Merge creates load
  // their chunk fresh.
  if (!m_ids.Empty()) Rebuild(m_ids);
  m_landscape->CollectCollisionTiles(m_ids, kNeededDistanceFactor);
  // Duplicates or a wrong order from the landscape would break the merge: keep the first of each.
  u32 kept = 0;
  // Compacts in place: kept never passes i, so no unread id is overwritten. Ids 4, 7, 7, 5, 9
  // become 4, 7, 9.
  for (u32 i = 0; i < m_ids.Size(); ++i) {
    if (kept > 0 && m_ids[i] <= m_ids[kept - 1]) {
      CORE_LOG(LOG_ERROR, "LandscapeCollision: needed tile 0x%08x out of order after 0x%08x; skipped", m_ids[i],
               m_ids[kept - 1]);
      continue;
    }
    m_ids[kept++] = m_ids[i];
  }
  m_ids.Resize(kept);
  Merge(m_ids);
}
