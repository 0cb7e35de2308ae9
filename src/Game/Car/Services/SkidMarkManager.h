// `SkidMarkManager`: the world's skid-mark strips as the car's running gear lays them. A strip starts
// at a contact point, grows point by point while its mover keeps skidding, and is finished (left to
// fade over its time to live) or ended (its decals fade after a delay) when the mover stops. The store
// itself lives with the world entities; the game logic installs it (none: no marks). Strip ids are the
// store's slots, kNoSkidStrip for none. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EntityWorld;

inline constexpr u16 kNoSkidStrip = 0xFFFF;

// One point of a strip: where the mover touches, the ground's normal there and the travel direction.
struct SkidMarkPoint {
  Vec3 position;
  Vec3 normal;
  Vec3 direction;
};

class SkidMarkManager {
 public:
  // A new strip of `decal` at the point (kNoSkidStrip for decal -1 or a full store); `previousDecal`
  // (-1 none) is the decal it fades in from, `linked` the strip it continues.
  virtual u16 StartStrip(i32 decal, i32 previousDecal, f32 intensity, EntityWorld* world, u32 gameLayer, u16 linked,
                         const SkidMarkPoint& point) = 0;
  // The strip that now ends at the point (the same one, a new one after a split, kNoSkidStrip when it
  // had to stop); `last` lays the point even where the strip would wait for more travel.
  virtual u16 AddPoint(u16 strip, const SkidMarkPoint& point, f32 ttl, f32 width, bool last) = 0;
  // The strip fades over `ttl`; `continued` keeps its end joined to the strip that follows it.
  virtual void FinishStrip(u16 strip, f32 ttl, bool continued) = 0;
  // The strip's decals fade after `fadeSeconds`; an id that names no strip is ignored.
  virtual void EndStrip(u16 strip, f32 fadeSeconds) = 0;
  // The strip this one continues (kNoSkidStrip: none, or an id that names no strip).
  virtual u16 LinkedStrip(u16 strip) const = 0;

 protected:
  ~SkidMarkManager() = default;
};

SkidMarkManager* GetSkidMarkManager();
void SetSkidMarkManager(SkidMarkManager* manager);
