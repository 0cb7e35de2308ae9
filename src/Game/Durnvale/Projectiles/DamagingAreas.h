// The damaging-area manager (burning, frost and spreading areas) and the near-effect throttle, as the
// world systems reach them. Areas name their entities by handle; switching an area's damage off goes
// through the entity's damage setter that the projectile layer installs.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Engine/Entity/EntityIdTable.h"

class DamagingAreaManager : public GlobalSystem<DamagingAreaManager> {
 public:
  static constexpr u32 kListRoom = 32;
  struct Area {
    u32 id = 0;
    EntityHandle entity = kNoEntityHandle;
    bool active = true;
  };
  // Sets the damage an area's entity deals.
  using DamageSetter = void (*)(EntityHandle entity, f32 damage);
  static void SetDamageSetter(DamageSetter setter);

  u32 Add(EntityHandle entity);
  Vector<Area>& Areas() { return m_areas; }
  Vector<Area>& Spreading() { return m_spreading; }
  u32 NextId() const { return m_nextId; }
  // Every active area's entity deals no damage any more; both lists are emptied down to their usual
  // room and the ids start again at 0.
  void Reset();

 private:
  Vector<Area> m_areas;
  Vector<Area> m_spreading;
  u32 m_nextId = 0;
};

// Recent effects near each other are not repeated: three lists of records, emptied between levels.
class NearEffectThrottle : public GlobalSystem<NearEffectThrottle> {
 public:
  struct Record {
    Vec3 position;
    u32 definition = 0;
    f64 expirySeconds = 0.0;
  };
  Vector<Record>& List(u32 index) { return m_lists[index]; }
  // A record throttles its effect until its expiry; the throttle is active from then on.
  void Add(u32 list, const Record& record);
  bool Active() const { return m_active; }
  // Once a frame while active: records whose expiry has come go (the list's last record takes the
  // place); with every list empty the throttle is inactive.
  void Expire(f64 now);
  // The lists are emptied and their room brought back to 16, 4 and 16.
  void Reset();

 private:
  Vector<Record> m_lists[3];
  bool m_active = false;
};
