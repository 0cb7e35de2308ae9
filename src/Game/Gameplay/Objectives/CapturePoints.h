// What the capture points share: the capture cylinder and which player cars count inside it, the
// capture-time tables by car count, and the hooks through which a completed capture reaches the
// battle rules. Each point class keeps its own fields and steps (DominationPoint.h).
//
// Main thread only; counting walks the 32 player slots and allocates nothing.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;
class EngineEntity;
class ScriptTable;
struct EntityDef;

// The cylinder: radius around the point's box centre, from `bottomPadding` below to `height` above it;
// it does not turn with the point.
struct CaptureVolume {
  f32 radius = 30.0f;        // m, "capture_radius"
  f32 height = 15.0f;        // m, "capture_height"
  f32 bottomPadding = 7.0f;  // m, "capture_bottom_padding"
  bool Contains(const Vec3& pointCentre, const Vec3& carCentre) const;
};

// Seconds to capture by counted cars (entry i for i cars, the last beyond), at most 8 entries, each
// held to [0.1, 3.4028235e38]; a missing or non-numeric entry reads as 60, an empty table as 60 s.
struct CaptureTimeTable {
  static constexpr u32 kMaxEntries = 8;
  static constexpr f32 kDefaultSeconds = 60.0f;
  static constexpr f32 kMinSeconds = 0.1f;
  InlineVector<f32, kMaxEntries> seconds;

  // From the def key (or its "_quick" variant); entries past 8 are dropped with a WARNING.
  void Read(const ScriptTable& def, const char* key, const char* owner);
  void Set(const f32* values, u32 count);
  f32 At(i32 cars) const;
  static f32 Clamp(f32 v);
};

// The player slots whose cars count at a point, in slot order.
using CountedSlots = InlineVector<i32, 32>;

// Hooks of the capture points into the services above them (each optional).
struct CapturePointHooks {
  // A domination point was captured on the server (entity, the counted slots).
  void (*dominationCaptured)(EngineEntity* point, const i32* slots, u32 count) = nullptr;
  // Whether the gameplay's quick variants apply ("quick_pvp" and team modes 0, 1, 3).
  bool (*quickCapture)() = nullptr;
  // Whether the car is concealed from capture (the car behaviour's answer; none: never).
  bool (*carConcealed)(const Car& car) = nullptr;
  // Whether the car's design is still pending (none: never).
  bool (*carDesignPending)(const Car& car) = nullptr;
  // A control point's sector fell on the server (entity, the attackers' slots, the base is taken).
  void (*controlSectorCaptured)(EngineEntity* point, const i32* slots, u32 count, bool completed) = nullptr;
  // A conquer point was conquered on the server: each contributor's player slot with its share.
  void (*conquerCaptured)(EngineEntity* point, const i32* slots, const f32* shares, u32 count) = nullptr;
  // A rivalry point's sector fell to the team of the counted slots on the server (the point is won).
  void (*rivalrySectorCaptured)(EngineEntity* point, const i32* slots, u32 count, bool completed) = nullptr;
  // The rules' gameplay type (0: no rules) and their two bomb entity handles (-1: none), for the
  // assault modes' rules of the control points.
  i32 (*gameplayType)() = nullptr;
  const i32* (*bombHandles)() = nullptr;
  // A store-platform timeline event of a capture the local player took part in ("point_capture",
  // "sector_capture"); none: no timeline.
  void (*timelineEvent)(const char* name) = nullptr;
};
CapturePointHooks& CapturePoints();

namespace CapturePointRules {
// The world centre of an entity's local box (box centre times scale, rotated, plus the position).
Vec3 BoxCentre(const EngineEntity& e);
// Whether the car counts at the point: a live car, brake not forced, not concealed, design not pending,
// sharing a layer bit, inside the cylinder, and no helicopter while the variable forbids them.
bool IsEligibleCapturer(const EngineEntity& point, const CaptureVolume& volume, const EngineEntity* entity);
// The same with the point's box centre already taken (the count loop takes it once).
bool IsEligibleCapturerAt(const EngineEntity& point, const Vec3& pointCentre, const CaptureVolume& volume,
                          const EngineEntity* entity);
// The player cars that count, in slot order.
void CountCapturers(const EngineEntity& point, const CaptureVolume& volume, CountedSlots& out);
// Whether the slot's car has the definition key "fast_point_capture" (it weighs twice): read once per
// car, when the slot first shows it, as the car's spawn would.
bool FastCapture(i32 slot, const Car& car);
// The read behind it, of a car definition (false for none); the car definitions' precache runs it too,
// so that a capture mid-battle reads no key for the first time.
bool ReadFastCapture(const EntityDef* carDef);
// "capture_time" or, when the quick variants apply, "capture_time_quick".
const char* Key(const char* plain, const char* quick);
// The team the local player's view takes sides with: the relationship group of the local player's
// slot while that slot is in use, else group 1 (a dedicated server, a process without a player).
i32 LocalTeam();
// A point's colour raised towards white for its light: each channel gains a share of the other two,
// held to 1; alpha (the top byte) is kept. Packed as alpha << 24 | red << 16 | green << 8 | blue.
u32 BrightenColour(u32 colour);
// The point's "active_fx" effect in `effectColour` and its "active_pointlight" light at the "pointlight"
// attachment in `lightColour`; each is made again when its entity is gone (the handles are the point's).
void ShowPointEffects(EngineEntity& point, u32 effectColour, u32 lightColour, EntityHandle& effectHandle,
                      EntityHandle& lightHandle);
// The squared range within which the definition's "work_sound" cue is heard (0: none or unknown).
f32 WorkSoundRange2(const ScriptTable& def);
// Whether the sound listener is within that squared range of the position.
bool ListenerWithin(const Vec3& position, f32 range2);
}  // namespace CapturePointRules
