// The collision sound of the viewed car: hard, fast contacts (noted by `Car::OnCollision`) keep a cue of
// the touched surface alive for 0.1 s after each one; a change of surface lets the old cue fade while
// the new one starts. Only the viewed player's car plays it; the local player's own car also drives the
// pad's continuous "scratching" feedback while it scrapes.
#include <algorithm>
#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/CollisionReaction.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace carcollisionsound {
constexpr f64 kAliveTime = 0.1;       // seconds a contact keeps the sound going
constexpr f32 kFastSpeed = 11.1111f;  // 40 km/h

bool Valid(const SoundSystem* s, i32 cue) { return s && cue >= 0 && s->IsLive(cue) && s->IsEventValid(cue); }
void StopCue(SoundSystem* s, i32& cue) {
  if (Valid(s, cue)) s->Stop(cue);
  cue = -1;
}
// Key-off when the cue has a release phase, else a stop.
void ReleaseCue(SoundSystem* s, i32 cue) {
  if (!Valid(s, cue)) return;
  if (s->HasKeyOff(cue))
    s->KeyOff(cue);
  else
    s->Stop(cue);
}
void FeedCue(SoundSystem* s, i32 cue, const Vec3& at, f32 zoom, f32 occlusion) {
  static const u32 zoomName = NameTable::Intern(StringView("zoom"));
  static const u32 occlusionName = NameTable::Intern(StringView("occlusion"));
  s->SetPosition(cue, at * Sound_HackDistanceScale.value.f);
  s->SetParamValue(cue, zoomName, zoom);
  s->SetParamValue(cue, occlusionName, occlusion);
}
}  // namespace carcollisionsound

using namespace carcollisionsound;

void Car::NoteCollisionSound(i32 surface, const Vec3& point) {
  CarCollisionSoundState& c = m_presentation.collision;
  if (surface != c.surface) {
    SoundSystem* s = SoundSystem::Get();
    StopCue(s, c.previousCue);
    c.previousCue = c.currentCue;
    c.currentCue = -1;
    c.surface = surface;
  }
  c.aliveUntil = g_FrameTimer.gameTime + kAliveTime;
  c.contactPoint = point;
}

void Car::NoteCollisionContact(const ContactEvent& contact, u32 side, f32 relativeSpeed) {
  if (side > 1 || contact.state == ContactRecord::END) return;
  // Audible: the car was heard last frame (its sound classes), or it is forced audible.
  if (!m_lastFrame.nearSound && !m_forcedAudible) return;
  const Vec3 v = GetLinearVelocity();
  if (relativeSpeed == 0.0f || Dot(v, v) <= kFastSpeed * kFastSpeed) return;
  const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
  const GameMaterialManager* materials = services ? services->materials : nullptr;
  if (!materials) return;
  i32 surface = GameMaterialOfSurface(*materials, contact.data.sides[side ^ 1u].surfaceId);
  if (surface < 0) surface = materials->DefaultIndex();
  if (surface < 0) return;
  NoteCollisionSound(surface, contact.data.sides[side].point);
}

void Car::UpdateCollisionSound(bool audible) {
  CarCollisionSoundState& c = m_presentation.collision;
  SoundSystem* s = SoundSystem::Get();
  const bool local = IsLocalCarOrChild();
  RumbleSystem* rumble = RumbleSystem::Get();
  if (!IsViewedCar()) {
    if (local && rumble) rumble->StopContinuous(CONTINUOUS_SCRATCHING);
    StopCue(s, c.currentCue);
    StopCue(s, c.previousCue);
    return;
  }
  if (g_FrameTimer.gameDelta == 0.0 || IsRemoved() || !GetRigidObject() || !GetRigidObject()->mainBody ||
      !audible) {
    if (local && rumble) rumble->StopContinuous(CONTINUOUS_SCRATCHING);
    StopCue(s, c.previousCue);
    return;
  }
  const Vec3 centre = GetBoundsCentre();
  const f32 zoom = GetSoundZoom();
  if (Valid(s, c.previousCue)) {
    FeedCue(s, c.previousCue, centre, zoom, m_presentation.occlusion);
    ReleaseCue(s, c.previousCue);
  }
  const f64 now = g_FrameTimer.gameTime;
  if (now < c.aliveUntil && !Valid(s, c.currentCue) && c.surface != -1) {
    c.currentCue = -1;
    const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
    const GameMaterialManager* materials = services ? services->materials : nullptr;
    const u32 cue = materials && static_cast<u32>(c.surface) < materials->Count()
                        ? materials->At(static_cast<u32>(c.surface)).vehicle_collision_sound
                        : 0u;
    if (s && s->Enabled() && cue != 0) {
      CuePlayParams params;
      params.category = m_soundCategory;
      params.position = centre;
      params.forward = Vec3(0, 0, -1);
      params.up = Vec3(0, 1, 0);
      params.entityId = static_cast<i32>(Handle());
      // The surface's own cue: only the viewed car plays it, so it has no viewer form.
      c.currentCue = s->InitInstance(cue, params);
    }
  }
  if (Valid(s, c.currentCue)) {
    FeedCue(s, c.currentCue, centre, zoom, m_presentation.occlusion);
    if (now >= c.aliveUntil) ReleaseCue(s, c.currentCue);
  }
  const f32 scale = VehicleSpeedScale();
  if (Valid(s, c.currentCue) && local && rumble && scale > 0.0f) {
    const Vec3 v = GetLinearVelocity();
    RumbleSystem::Request request;
    request.strength = 1.0f + std::min(std::sqrt(Dot(v, v)) / scale, 1.0f);
    request.position = c.contactPoint;
    request.entity = Handle();
    request.layer = m_layerMask;
    rumble->UpdateContinuous(CONTINUOUS_SCRATCHING, request);
  }
}
