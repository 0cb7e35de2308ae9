/*
 * Chooses where the listener stands from one frame's gathered camera, cinematic and car state, and
 * keeps a running estimate of the space around a point. Compute depends on its inputs alone, and
 * Update adds the hand-over to the sound system. ListenerSpace holds its values, its place in the
 * probe order and its last update time in one shared instance, so a skipped call leaves the values
 * it published before in force.
 */
#include "Game/Control/SoundListener.h"

#include "Core/Console/CVar.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Sound/SoundZoneRegistry.h"
#include "Game/Control/Camera.h"

// The listener space estimate is off unless asked for.
CVar Sound_EnableListenerSpace("Sound.EnableListenerSpace", "0", 0, 1, 0);

namespace {
Vec3 ForwardOf(const Camera& c) {
  const Vec3 d = c.target - c.position;
  // A target within a millionth of a unit of the position gives a zero forward, since normalising
  // so short a vector would divide by almost nothing.
  return d.LengthSq() <= 1e-12f ? Vec3(0.0f, 0.0f, 0.0f) : d.Normalized();
}
}  // namespace

Vec3 ProbeSegment(const PhysicsWorld* world, const Vec3& from, const Vec3& to) {
  QueryHit hit;
  if (!world || !PhysicsWorld::RayTestClosest(&hit, world, from, to, kListenerProbeMask, ~0u, nullptr)) return to;
  return hit.position;
}

ListenerAttributes ListenerPlacement::Compute(const ListenerInputs& in) {
  ListenerAttributes a;
  if (!in.camera) return a;
  const Camera& camera = *in.camera;
  a.position = camera.position;
  a.velocity = Vec3(0.0f, 0.0f, 0.0f);
  a.forward = ForwardOf(camera);
  a.up = camera.up;
  a.attenuation = camera.position;
  if (in.cameraMode == 0 && in.cinematicRunning && (in.cinematicListenerMode == 1 || in.cinematicListenerMode == 2)) {
    if (in.cinematicListenerMode == 1)
      a.attenuation = in.cinematicEntityPosition ? *in.cinematicEntityPosition : camera.position;
    else
      a.attenuation = in.cinematicPoint;
    a.position = a.attenuation;
    a.forward = in.cinematicDirection;
    return a;
  }
  if (in.cameraMode == 0 && in.playerEntity && in.carCameraCurrent) {
    // When the linked entity no longer resolves, the last attenuation point is held and the
    // velocity stays zero.
    if (in.carLinked && !in.linkedResolves) {
      a.attenuation = in.previousAttenuation;
    } else {
      a.velocity = in.entityVelocity;
      a.attenuation = in.entityPosition;
    }
  }
  return a;
}

ListenerAttributes ListenerPlacement::Update(const ListenerInputs& in, SoundSystem* sound) {
  const ListenerAttributes a = Compute(in);
  if (sound && in.camera) sound->SetListenerAttributes(a);
  return a;
}

ListenerSpace& ListenerSpace::Get() {
  static ListenerSpace space;
  return space;
}

void ListenerSpace::Update(SoundSystem* sound, bool enabled, f64 realTime, const Vec3& attenuation) {
  if (!sound || !sound->Enabled() || !enabled) return;
  // The stored time starts at -1e30, so the first call passes. At 60 calls a second about every
  // second one does (2 x 0.0167 = 0.0333).
  if (realTime < m_lastUpdate + kInterval) return;
  m_lastUpdate = realTime;
  // A zone whose values leave [0, 1] counts as none: a probe runs instead.
  f32 h = 0.0f, v = 0.0f;
  if (SoundZoneRegistry::ListenerSpaceAt(attenuation, h, v)) {
    m_h = h;
    m_v = v;
  } else {
    sound->ProbeListenerSpace(kProbeOrder[m_probe], m_h, m_v);
    // Steps 0, 1, 2 and 3 ask for directions 0, 4, 8 and 1; after the twelfth the order starts
    // again.
    m_probe = (m_probe + 1) % 12;
  }
  sound->SetGlobalParam("listener_space", m_h * m_wh + m_v * m_wv);
  sound->SetGlobalParam("listener_space_h", m_h);
  sound->SetGlobalParam("listener_space_v", m_v);
}
