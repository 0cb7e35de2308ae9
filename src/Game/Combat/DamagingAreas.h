// The damaging areas' work effects and target filter, and the near-effect throttle, as the world systems
// reach them. Spots name their entities by handle.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Projectile/AreaTargetFilter.h"

class EngineEntity;

// The looping "work" effects of the damaging areas that spread over the ground (burning, freezing):
// one visible effect per cluster of overlapping spots of one kind; the spots a visible one covers are
// kept hidden and one of them takes the effect over when the visible spot ends. Two spots overlap when
// their centres are closer than 0.75 x the sum of their radii. Created with the level's game systems.
class AreaWorkEffects : public GlobalSystem<AreaWorkEffects> {
 public:
  static constexpr u32 kListRoom = 32;
  static constexpr f32 kOverlapShare = 0.5625f;  // 0.75 squared
  struct AreaWorkSpot {
    u32 id = 0;
    Vec3 pos;
    f32 radius = 0.0f;
    i32 kind = 0;  // the area kind the colour rule uses
    EntityHandle owner = kNoEntityHandle;
    EntityHandle effect = kNoEntityHandle;  // none when the owner's key gives no effect
  };
  struct AreaHiddenSpot {
    u32 id = 0;
    Vec3 pos;
    f32 radius = 0.0f;
    Vec4 color;
    EntityHandle owner = kNoEntityHandle;
  };

  // What the spots ask of the entities; each null hook takes the live entities' answer.
  struct Hooks {
    // The owner's entity kind (its class; null for a gone entity).
    const void* (*kindOf)(EntityHandle owner) = nullptr;
    // The owner is friendly to the local player (there is one, the owner is a friend of its group and
    // not its own entity).
    bool (*friendlyToLocal)(EntityHandle owner) = nullptr;
    // The effect the owner's "work_effect" names, placed, coloured, given its value and started; none
    // when the key gives no effect.
    EntityHandle (*createEffect)(EntityHandle owner, const Vec3& pos, const Quat& orientation, const Vec4& color,
                                 f32 value) = nullptr;
    // The effect name a live effect entity carries (0: gone), and the one the owner's key names.
    u32 (*effectName)(EntityHandle effect) = nullptr;
    u32 (*ownerWorkEffect)(EntityHandle owner) = nullptr;
    void (*moveEffect)(EntityHandle effect, const Vec3& pos, const Vec4& color) = nullptr;
    // Stops a looping effect (restarted at time 0 without play).
    void (*stopEffect)(EntityHandle effect) = nullptr;
  };
  static void SetHooks(const Hooks& hooks);

  static bool Overlap(const Vec3& a, f32 radiusA, const Vec3& b, f32 radiusB);
  // The spot colour for the kind, the owner's colour variant and the friendliness.
  static Vec4 SpotColor(i32 kind, bool colorVariant, bool friendly);

  u32 Add(EntityHandle owner, const Vec3& pos, const Quat& orientation, f32 radius, i32 kind, bool colorVariant,
          f32 effectValue);
  void Remove(u32 id);
  const Vector<AreaWorkSpot>& Visible() const { return m_visible; }
  const Vector<AreaHiddenSpot>& Hidden() const { return m_hidden; }
  u32 NextId() const { return m_nextId; }
  // Every visible spot's effect is stopped, both lists are emptied down to their usual room and the
  // ids start again at 0.
  void Reset();

 private:
  Vector<AreaWorkSpot> m_visible;
  Vector<AreaHiddenSpot> m_hidden;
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
