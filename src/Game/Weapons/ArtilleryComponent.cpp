/*
 * Predicts where an arc weapon's shot would land and turns that prediction into overlay drawing.
 * Update runs Predict only for entities at or below the local player's entity. Predict stores
 * launch, gravity, impact and flight time in the component, and the drawing methods read those
 * stored values without predicting again. The enabled flag is set from outside: while it is false,
 * Predict wipes the old result and neither arc nor marker is drawn.
 */
#include "Game/Weapons/ArtilleryComponent.h"

#include "GameShared/HudAimColors.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

u32 ArtilleryComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind ArtilleryComponent::s_kind = ArtilleryComponentType::Describe("ArtilleryComponent");

namespace {
constexpr f32 kArcStepMin = 1.0f / 30.0f;
// The two factors are reciprocal (1 / 0.85 = 1.17647), so sample spacing grows after the apex at
// the rate it shrank before it.
constexpr f32 kRising = 0.85f, kFalling = 1.1764705f;
// The override colour of a family-flagged weapon when the HUD aim-colour table lists none.
constexpr u32 kFlaggedAimColour = 0xFFFF0000u;

bool Differs(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) >= 0.001f || std::fabs(a.y - b.y) >= 0.001f || std::fabs(a.z - b.z) >= 0.001f;
}
u32 WithAlpha(u32 colour, f32 opacity) {
  const i32 a = static_cast<i32>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
  return (static_cast<u32>(a) << 24) | (colour & 0x00FFFFFFu);
}
bool LocalPlayerOwns(const EngineEntity* e) {
  const i32 slot = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  const EngineEntity* player = slot >= 0 && Gameplay().playerEntity ? Gameplay().playerEntity(slot) : nullptr;
  if (!player) return false;
  for (const EngineEntity* p = e; p; p = p->Parent())
    if (p == player) return true;
  return false;
}
bool Gone(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); }
}  // namespace

// With a slow-down pitch of 30 and a coef of 0.5, a launch at 60 degrees gives t = 0.5 and a
// factor of 0.75; at 80 degrees t passes 1 and the factor stays 0.5. The negated test also sends a
// NaN slow-down pitch to 1.
f32 WeaponPitchSlowdownFactor(f32 pitchDeg, f32 slowdownPitch, f32 coef) {
  if (!(slowdownPitch > 0.1f)) return 1.0f;
  const f32 t = std::fabs(45.0f - pitchDeg) / slowdownPitch;
  if (t <= 0.0f) return 1.0f;
  return t >= 1.0f ? coef : (coef - 1.0f) * t + 1.0f;
}

ArtilleryComponent* ArtilleryComponent::GetOrAdd(EngineEntity* entity) {
  if (!ArtilleryComponentType::StorageOf(entity)) return nullptr;
  // An existing component comes back as it is; the definition is read only when the component is
  // made.
  if (ArtilleryComponent* found = ArtilleryComponentType::Get(entity)) return found;
  ArtilleryComponent* c = ArtilleryComponentType::GetOrAdd(entity);
  if (!AsWeapon(entity)) {
    ArtilleryComponentType::Remove(entity);
    return nullptr;
  }
  const ScriptTable* d = entity->Def() ? entity->Def()->scriptTable : nullptr;
  if (d && d->IsTable()) {
    bool air = false;
    d->GetBool("air_sight", air);
    c->sightMode = air ? 1 : 0;
    d->GetFloat("trajectory_opacity", c->arcOpacity);
    d->GetFloat("aim_opacity", c->markerOpacity);
    d->GetFloat("aim_radius", c->markerRadius);
    d->GetFloat("min_sight_height", c->minSightHeight);
  }
  // Values that are not finite fall back to the field defaults. A negative arc opacity is mirrored
  // (-0.4 becomes 0.4), while the marker's opacity and radius stop at 0.
  c->arcOpacity = std::isfinite(c->arcOpacity) ? std::fabs(c->arcOpacity) : 1.0f;
  c->markerOpacity = std::isfinite(c->markerOpacity) ? std::max(c->markerOpacity, 0.0f) : 1.0f;
  c->markerRadius = std::isfinite(c->markerRadius) ? std::max(c->markerRadius, 0.0f) : 15.0f;
  if (!std::isfinite(c->minSightHeight)) c->minSightHeight = 0.0f;
  return c;
}

Weapon* ArtilleryComponent::GetWeapon() const { return AsWeapon(entity); }

// Leaves no flight time and puts both points in one place, so the arc loop does not run and the
// ground marker fails its distance test.
void ArtilleryComponent::ResetPrediction() {
  launchPoint = impactPoint = impactNormal = launchVelocity = Vec3(0.0f, 0.0f, 0.0f);
  flightTime = impactExtra = 0.0f;
}

bool ArtilleryComponent::Predict() {
  Weapon* w = GetWeapon();
  if (!w || Gone(w)) return false;
  if (!enabled) {
    ResetPrediction();
    return false;
  }
  const WeaponServices& s = GetWeaponServices();
  Vec3 position, velocity, g;
  f32 pitch = 45.0f;
  if (!s.artilleryLaunch || !s.artilleryLaunch(*w, &position, &velocity, &pitch, &g)) return false;
  const WeaponParams& p = w->Params();
  // The launch velocity is scaled before it is stored, so the predictor and DrawArc work from the
  // same slowed shot. If the launch call leaves the pitch at 45, the factor is 1.
  velocity = velocity * WeaponPitchSlowdownFactor(pitch, p.projectileSlowdownPitch, p.projectileSlowdownPitchCoef);
  launchPoint = position;
  launchVelocity = velocity;
  gravity = g;
  if (!s.predictTrajectory) return false;
  return s.predictTrajectory(*w, launchPoint, launchVelocity, gravity, &impactPoint, &impactNormal, &flightTime,
                             &impactExtra);
}

void ArtilleryComponent::Update(f32) {
  if (LocalPlayerOwns(entity) && GetWeapon()) Predict();
}

bool ArtilleryComponent::HasImpactMarker() const {
  // The normal test drops impacts on surfaces facing steeply down, such as a ceiling with y =
  // -0.7. The squared 16 means the impact must be at least 4 units from the launch point.
  if (sightMode == 0) return enabled && impactNormal.y > -0.5f && (impactPoint - launchPoint).LengthSq() >= 16.0f;
  if (sightMode == 1) return enabled && launchPoint.y - impactPoint.y >= minSightHeight;
  return false;
}

u32 ArtilleryComponent::DrawArc(ArtilleryOverlay& overlay, u32 colour, f32 widthScale) const {
  if (sightMode != 0 || !enabled) return 0;
  const u32 c = WithAlpha(colour, arcOpacity);
  f32 w0 = 0.0f, w1 = 0.0f;
  CORE_CHECK(overlay.ArcWidths(&w0, &w1));
  const f32 gy = gravity.y;
  const f32 vy = launchVelocity.y;
  // Without vertical gravity the steps do not shrink toward an apex: the minimum step throughout.
  const f32 apexTerm = gy != 0.0f ? vy / gy : 0.0f;
  f32 t = 0.0f, f = 0.0f;
  Vec3 p = launchPoint;
  u32 drawn = 0;
  while (flightTime > 0.0f && drawn < kMaxArcSegments) {
    const f32 k = gy * t + vy >= 0.0f ? kRising : kFalling;
    // The apex lies at -vy / gy, and this scales the time distance to it by k. With vy = 20 and gy
    // = -10 the apex is at 2 s and the samples go 0, 0.3, 0.555, closing in on it. The minimum
    // step carries t across the apex, where scaling alone would stall.
    t = std::max(k * t - apexTerm * (1.0f - k), t + kArcStepMin);
    if (t > flightTime) break;
    const Vec3 q = launchPoint + launchVelocity * t + gravity * (t * t * 0.5f);
    // A sample that hardly moved is not drawn and f keeps its value, so the next segment starts at
    // the width where the last one ended.
    if (Differs(q, p)) {
      const f32 f2 = t / flightTime;
      overlay.DrawSegment(p, q, (w0 + (w1 - w0) * f) * widthScale, (w0 + (w1 - w0) * f2) * widthScale, c);
      f = f2;
      ++drawn;
    }
    p = q;
  }
  // The loop stops at the last sample inside the flight time, so this piece closes the gap to the
  // impact. It is not held back by kMaxArcSegments.
  if (Differs(impactPoint, p)) {
    overlay.DrawSegment(p, impactPoint, (w0 + (w1 - w0) * f) * widthScale, w1 * widthScale, c);
    ++drawn;
  }
  return drawn;
}

void ArtilleryComponent::Draw(ArtilleryOverlay& overlay) const {
  Weapon* w = GetWeapon();
  if (!w || Gone(w) || !LocalPlayerOwns(w)) return;
  u32 colour = cl_hudAimColor.Color();
  if (w->IsFamilyFlagSet()) {
    const HudAimColorPair* pair = FindHudAimColors(colour);
    colour = pair ? pair->override.value : kFlaggedAimColour;
  }
  // Shifting a 32-bit value by 32 or more is undefined, hence the cap at 31. At render scale 1,
  // shift 0 gives a width scale of 4, shift 1 gives 2, and from shift 2 on it stays at 1.
  const u32 shift = std::min(overlay.ResolutionShift(), 31u);
  const f32 r = overlay.RenderScale();
  const f32 denominator = static_cast<f32>(1u << shift) * r;
  const f32 scale = denominator > 0.0f ? std::max(4.0f / denominator, 1.0f) : 1.0f;
  DrawArc(overlay, colour, scale);
  if (HasImpactMarker()) overlay.DrawImpactMarker(impactPoint, markerRadius, WithAlpha(colour, markerOpacity));
}
