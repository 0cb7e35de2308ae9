// What the layers below the landscape read of one landscape: its quadtree of tiles with their resident
// slots and states, the collision memory that holds every resident node's collision chunks, and the
// tile geometry queries. The landscape implements it; the landscape collision (engine_physics) reads
// it on the main thread, inside the frame.
//
// Tile id, 32 bits: bits 24-27 the quadtree level, bits 2-23 the node index within the level, bits 0-1
// the quadrant of the node. Every node of the collision data holds four quadrant chunks.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

constexpr u16 kNoResidentSlot = 0xFFFF;

inline u32 TileLevel(u32 tileId) { return (tileId >> 24) & 0xFu; }
inline u32 TileNode(u32 tileId) { return (tileId >> 2) & 0x3FFFFFu; }
inline u32 TileQuadrant(u32 tileId) { return tileId & 3u; }
inline u32 MakeTileId(u32 level, u32 node, u32 quadrant) {
  return (level & 0xFu) << 24 | (node & 0x3FFFFFu) << 2 | (quadrant & 3u);
}
// A slot state that counts as loaded: negative, bit 29 clear.
inline bool SlotLoaded(i32 state) { return state < 0 && (static_cast<u32>(state) & (1u << 29)) == 0; }

class LandscapeData {
 public:
  virtual ~LandscapeData() = default;

  // Appends the ids of the tiles whose data changed since the last call, and forgets them.
  virtual void TakeChangedTiles(Vector<u32>& out) = 0;
  virtual u32 LevelCount() const = 0;
  virtual u32 CollisionLevel() const = 0;
  // The resident slot of a node, kNoResidentSlot for none.
  virtual u16 ResidentSlot(u32 level, u32 node) const = 0;
  virtual i32 SlotState(u32 slot) const = 0;
  // The collision memory and its size in bytes; node slot s starts at s × the format's node stride.
  virtual const u8* CollisionMemory() const = 0;
  virtual u64 CollisionMemorySize() const = 0;
  // The format the loader reported: 0, 1 or any other.
  virtual u32 CollisionFormat() const = 0;

  // The tile's origin (x, z) in the landscape's frame.
  virtual void TileOrigin(u32 tileId, f32& x, f32& z) const = 0;
  virtual void TileBounds(u32 tileId, Vec3& min, Vec3& max) const = 0;
  virtual bool IsTileResident(u32 tileId) const = 0;
  // Empties `out` and appends the ids of the tiles that need collision, ascending.
  virtual void CollectCollisionTiles(Vector<u32>& out, f32 distanceFactor) = 0;
};
