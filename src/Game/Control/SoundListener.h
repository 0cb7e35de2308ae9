// Where the sound listener stands each frame, after the cameras moved: it hears from the current
// camera, but distances are measured from the player's car while the car camera follows it (or from
// a point a running cinematic chooses). Then the listener space: how open the space around the
// attenuation point is, from the first sound zone with the listener override that holds it, else from
// one probe direction per update (all 12 once every 12 updates), published as three global sound
// parameters.
//
// The frame handler gathers `ListenerInputs`; the sound service takes the result
// (`SoundSystem::SetListenerAttributes`, `SetGlobalParam`, `ProbeListenerSpace`).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Sound/SoundSystem.h"

struct Camera;
class CVar;
extern CVar Sound_EnableListenerSpace;

struct ListenerInputs {
  const Camera* camera = nullptr;  // the current view camera
  u32 cameraMode = 0;
  // A running cinematic's listener: mode 1 an entity (its position; null when the handle no longer
  // resolves), mode 2 a point; any other mode: none.
  bool cinematicRunning = false;
  u32 cinematicListenerMode = 0;
  const Vec3* cinematicEntityPosition = nullptr;
  Vec3 cinematicPoint, cinematicDirection;
  // The player's entity while the car camera is current; null otherwise.
  bool carCameraCurrent = false;
  bool playerEntity = false;
  // A car with a linked entity hears from that entity (null: it names none).
  bool carLinked = false;
  bool linkedResolves = false;
  Vec3 entityPosition, entityVelocity;
  Vec3 previousAttenuation;
};

class PhysicsWorld;
// The sound system's probes: the first hit point of the segment in `world` (mask 0x40E), else `to`
// (also without a world).
constexpr u32 kListenerProbeMask = 0x40E;
Vec3 ProbeSegment(const PhysicsWorld* world, const Vec3& from, const Vec3& to);

namespace ListenerPlacement {
ListenerAttributes Compute(const ListenerInputs& in);
// Compute, then hand it to the sound service (when there is one).
ListenerAttributes Update(const ListenerInputs& in, SoundSystem* sound);
}  // namespace ListenerPlacement

class ListenerSpace {
 public:
  static constexpr f32 kInterval = 0.033f;  // seconds of real time
  static constexpr u32 kProbeOrder[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};

  // Only with sound running and Sound.EnableListenerSpace set, once per interval. The level's sound
  // zones (their registry) supply the values where one with the listener override holds the point.
  void Update(SoundSystem* sound, bool enabled, f64 realTime, const Vec3& attenuation);
  f32 Horizontal() const { return m_h; }
  f32 Vertical() const { return m_v; }
  u32 ProbeIndex() const { return m_probe; }

  static ListenerSpace& Get();

 private:
  f64 m_lastUpdate = -1e30;
  u32 m_probe = 0;
  f32 m_h = 0.0f, m_v = 0.0f;
  f32 m_wh = 0.5f, m_wv = 0.5f;
};
