// Who sees an entity on the radar, minimap and markers, and for how long it stays discovered.
//
// An entity whose definition names a vision type carries a `RadarVisionComponent` with its rule;
// every observing car keeps a `RadarVisionList` of what it detects now (at most 64 entries), rebuilt
// on each think where the car is authoritative and sent to the clients with the car's state. A
// rebuild allocates nothing: candidates and entries are inline. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/ComponentStorages.h"

class BitStreamDelta;
struct EntityDef;

enum RadarVisionType : i32 {
  VISION_ALWAYS = 0,
  VISION_ALLY = 1,
  VISION_BY_ANY_ENEMY = 2,
  VISION_DISCOVER = 3,
  VISION_DIRECT = 4,
  VISION_SHARED = 5,
  VISION_NONE = 6,
  VISION_DEFAULT = 7,
};
// "vision_always" … "vision_default"; "" beyond.
const char* RadarVisionTypeName(i32 type);

struct RadarVisionComponent {
  EngineEntity* entity = nullptr;
  i32 visionType = VISION_ALWAYS;
  f32 detectionRadiusCoef = 1.0f;
  f64 visibleUntil = 0.0;
  f64 lastShotTime = 0.0;

  static RadarVisionComponent* Get(const EngineEntity* entity);
  // Adds the component with the definition's detection radius factor (0..10, default 1).
  static RadarVisionComponent* GetOrAdd(EngineEntity* entity);
  bool IsVisibleTo(const EngineEntity* observer) const;
  bool IsDiscovered() const;
  // The type as 3 bits, then whether it is discovered.
  void WriteNetState(BitStreamDelta& stream) const;
  bool ReadNetState(BitStreamDelta& stream);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using RadarVisionComponentType = ComponentType<RadarVisionComponent, ComponentStorageKind::Pooled, 128>;

// The definition's "vision_type" (fallback when absent or unknown, with an ERROR for unknown text); for
// a type other than 7 the entity gets its component with that type.
i32 ReadVisionType(EngineEntity* entity, const EntityDef* def, i32 fallback);
bool IsEntityVisibleOnRadar(const EngineEntity* entity, const EngineEntity* observer);

class RadarVisionList {
 public:
  static constexpr u32 kMaxEntries = 64;
  static constexpr u32 kMaxCandidates = 128;
  struct Entry {
    EntityHandle handle = kNoEntityHandle;
    f64 until = 0.0;
  };

  void Update(EngineEntity* observer, const Vec3& position, f32 farRange, f32 nearRange, f32 closeRange);
  bool Holds(EntityHandle handle) const;
  u32 Size() const { return m_entries.Size(); }
  const Entry& operator[](u32 i) const { return m_entries[i]; }
  void Clear() { m_entries.Clear(); }
  // Appends an entry (false when full).
  bool Add(EntityHandle handle, f64 until);

  // The count rounded up to a multiple of 4, then each entity's network id + 1 (0 for the fillers).
  void WriteNetState(BitStreamDelta& stream) const;
  // Replaces the list with what the stream holds. More than 64 entries, or a failed read, fails the
  // stream (logged) and keeps the list as it was.
  bool ReadNetState(BitStreamDelta& stream);

 private:
  InlineVector<Entry, kMaxEntries> m_entries;
};
