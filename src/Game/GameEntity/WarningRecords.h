// The running warnings of a level's warning volumes: which vehicle a volume warned and when the
// server kills it, kept by the authority and replicated to clients as one record of the world system.
// Entities are named by network id (-1 for none or removed). The record's count is 8 bits wide: beyond
// 255 warnings only the first 255 travel (an ERROR once per list), so readers never lose step.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"

class AreaShape;
class BitStreamDelta;

struct Warning {
  u32 target = 0xFFFFFFFFu;
  u32 volume = 0xFFFFFFFFu;
  f64 expiry = 0.0;  // game time at which the target is killed
};

class WarningList {
 public:
  static constexpr u32 kMaxOnWire = 255;

  // A target already warned keeps its expiry and only takes the new volume.
  void Add(u32 target, u32 volume, f64 expiry);
  // The last record moves into the freed place; false when the target has no warning.
  bool RemoveTarget(u32 target);
  const Warning* Find(u32 target) const;
  void Clear() { m_warnings.Clear(); }
  u32 Count() const { return m_warnings.Size(); }
  const Warning& At(u32 index) const { return m_warnings[index]; }
  // Drops the records the predicate refuses; the others keep their order. True when any was dropped.
  bool DropIf(bool (*drop)(const Warning& w, void* context), void* context);

  // Count (U8Sticky), then per record target + 1, volume + 1 (VarUInt32 each) and the expiry (float).
  void Write(BitStreamDelta& out);
  // The whole record into a new list, applied only when it read cleanly (false: the list is kept). A
  // non-zero expiry moves from the server's clock to the local one.
  bool Read(BitStreamDelta& in, f64 serverTime, f64 localTime);

 private:
  Vector<Warning> m_warnings;
  bool m_reportedOverflow = false;
};

// What the server does with the warnings each update. `alive` tells whether an id names a live entity
// that is neither removed nor being removed; `kill` deals the damage of an expired warning (the target
// may survive it and is then hit again next update). Records whose target or volume is gone are
// dropped afterwards; true when any was.
struct WarningUpdateHooks {
  bool (*alive)(u32 networkId, void* context) = nullptr;
  void (*kill)(const Warning& warning, void* context) = nullptr;
  void* context = nullptr;
};
bool UpdateWarnings(WarningList& list, f64 now, const WarningUpdateHooks& hooks);

// One warning volume as the navigation cell test sees it: its outline (world points), its height range
// and its area.
struct WarningVolumeShape {
  const Vec3* points = nullptr;
  u32 count = 0;
  f32 bottom = 0.0f;
  f32 top = 0.0f;
  const AreaShape* area = nullptr;
};
// True when the box touches any volume: a volume whose height range meets the box's, with an outline
// point inside the box's x-z rectangle or a box corner (at the box's centre height clamped into the
// volume's range) inside its area.
bool WarningVolumesOverlapBox(const WarningVolumeShape* volumes, u32 count, const Aabb& box);
