// Support of the car modules: the turrets' cached line of sight (one trace every 0.2 s at most, the
// sixteen most recent targets remembered), the damage highlight of scene items (the colour packed for
// the material and the strength it glows with), whether a stealthed drone is hidden from a player, and
// the work effect with which a placed unit shows its owner's drone perk. Main thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;

class LineOfSightCache {
 public:
  static constexpr u32 kCapacity = 16;
  static constexpr f64 kTracePeriod = 0.2;
  struct Record {
    u32 target = 0;
    bool visible = false;
    f64 time = 0.0;
  };
  // The sight test itself (true: nothing blocks the line).
  using Trace = bool (*)(const EngineEntity& observer, const EngineEntity& target, void* user);
  // False while the trace period runs (for every target) or without both; else the target's record
  // (a new one replaces the oldest when sixteen are held) takes a fresh trace.
  bool IsVisible(const EngineEntity* observer, const EngineEntity* target, u32 targetId, f64 now, Trace trace,
                 void* user);
  u32 Size() const { return m_records.Size(); }
  const Record* Find(u32 targetId) const;

 private:
  InlineVector<Record, kCapacity> m_records;
  f64 m_nextTrace = 0.0;
};

// The highlight's packed colour: r and g over their largest component in 11 bits each (bits 21-31 and
// 10-20), b in 10 bits (0-9).
u32 PackHighlightColour(const Vec3& rgb);
// The glow factor of a highlight colour at strength `strength` and intensity `x`: m x f x x with m the
// largest component (+1e-6) and f = strength x 0.125 / luminance (0 for a black colour).
f32 HighlightGlow(const Vec3& rgb, f32 strength, f32 x);

// What the stealth test of a drone knows.
struct StealthQuery {
  f32 stealthLevel = 0.0f;
  bool ownerIsPlayer = false;     // the drone's owner is the player's entity
  bool friendOfPlayer = false;    // the player's team and the drone's group are friends
  bool localSlotValid = false;    // the local client has a slot with a player in it
  bool playerHasCar = false;
  f32 distanceSqToCar = 0.0f;     // from the drone to the car's reference point
};
bool StealthHiddenFrom(const StealthQuery& q);

// A placed unit's work effect: an effect entity with no effect yet, attached to the unit's root bone
// and stopped; none without a world.
EntityHandle MakeUnitWorkEffect(EngineEntity& unit);
// While the owner car's perk of the drone kind works (its state 2) and the unit's target lock is
// manual, the work effect shows the perk's "perk_drone_fx" (set once, restarted whenever it stopped);
// otherwise it is stopped. An owner that is no car, or a perk without that effect, changes nothing.
void UpdateUnitPerkEffect(EntityHandle workEffect, EngineEntity* owner, bool manualLock);
