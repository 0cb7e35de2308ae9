// The landscape's collision: one static body per resident tile that the landscape wants to collide,
// built from the heightfield chunk the landscape keeps in its collision memory. A manager keeps that
// set in step with the landscape: once per frame (`Update`) it rebuilds the tiles whose data changed,
// makes bodies for tiles that became needed and destroys those of tiles no longer needed.
//
// Life: Create (idle) → Attach (landscape, world, transform: tiles follow the landscape every frame)
// → Detach (all tiles gone, idle again) → Destroy. Every live manager is in one global list that the
// application frame walks (UpdateAll). Main thread; bodies are destroyed and models released under
// the collision-model registry lock, so no purge runs in the middle of a tile change.
//
// Tile bodies: collision group 2, the manager's layer mask, static, secondary flag 0x8; their shape
// is the chunk's first shape (a heightfield) with the tile materials (SetTileMaterials).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

class CollisionModel;
class ObjectPool;
class LandscapeData;
class PhysicsWorld;
struct Material;
struct RigidObject;

constexpr u32 kLandscapeTileFlag = 0x8;  // secondary flag of a tile body
constexpr u32 kTileMaterialCount = 5;

// Implemented by the landscape entity.
class LandscapeCollisionOwner {
 public:
  // The union of the bounds of all resident tiles of the collision level.
  virtual void OnTileBounds(const Vec3& min, const Vec3& max) = 0;
  // Every tile body right after it is made.
  virtual void OnTileBody(RigidObject* body) = 0;

 protected:
  ~LandscapeCollisionOwner() = default;
};

struct LandscapeTile {
  u32 id = 0;
  CollisionModel* model = nullptr;
  RigidObject* body = nullptr;
};

class LandscapeCollision {
 public:
  // From the "Game/LandscapeCollision" pool, at the head of the global list.
  static LandscapeCollision* Create(LandscapeCollisionOwner* owner);
  // Traps while the manager still holds tiles (Detach first).
  static void Destroy(LandscapeCollision* manager);
  // Update of every live manager: the application frame, once per frame.
  static void UpdateAll();
  // The physics materials of the tiles, one per heightfield material index, in place of those of the
  // game's first five materials (the registered game material list; the default material without
  // one). A null entry keeps the game's. Main thread, before tiles are made.
  static void SetTileMaterials(const Material* const* materials, u32 count);

  // Where a quadrant's chunk lies in the collision memory, by the landscape's collision format.
  static u64 ChunkOffset(u32 format, u32 slot, u32 quadrant, u32& chunkSize);

  // Traps when already attached. Runs Update at once.
  void Attach(LandscapeData* landscape, const Vec3& position, const Quat& rotation, i32 layerMask, PhysicsWorld* world);
  void Detach();
  // Moves every tile body with the landscape; nothing while detached.
  void SetTransform(const Vec3& position, const Quat& rotation);
  void Update();

  const Vector<LandscapeTile>& Tiles() const { return m_tiles; }
  bool Attached() const { return m_landscape != nullptr; }

 private:
  friend class ObjectPool;
  explicit LandscapeCollision(LandscapeCollisionOwner* owner) : m_owner(owner) {}
  ~LandscapeCollision();
  void CreateTile(LandscapeTile& tile);
  void RemoveTile(LandscapeTile& tile);
  void Rebuild(const Vector<u32>& changed);
  void ReportBounds(u32 level);
  void Merge(const Vector<u32>& needed);
  void PlaceBody(const LandscapeTile& tile);

  LandscapeCollisionOwner* m_owner = nullptr;
  LandscapeData* m_landscape = nullptr;
  PhysicsWorld* m_world = nullptr;
  Vec3 m_position;
  Quat m_rotation = Quat::Identity();
  i32 m_layerMask = 0;
  Vector<u32> m_ids;              // scratch: the changed, then the needed ids
  Vector<LandscapeTile> m_tiles;  // ascending ids, no duplicates
  Vector<LandscapeTile> m_spare;  // the next set while it is built
  LandscapeCollision* m_next = nullptr;
  LandscapeCollision* m_previous = nullptr;
};
