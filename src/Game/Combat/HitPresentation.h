// Presenting hits and blasts: the effects, light, sounds, whiz and tracer, decals, lowpass stun and
// impulses a projectile definition names for an event, in the event's game layer, through the
// presentation services. `PresentHit` and `PresentBlast` run where the event happens; on a running
// battle server they also send message 180 (hits to the clients that can see or hear them, blasts to
// all), and the client's handler calls them again with the rebuilt event, so both sides present alike.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/Combat/HitImpulses.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/ShotEffectColour.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

class EngineEntity;
class ScriptTable;
struct EntityDef;

// The effect name for a blast: a present variant key decides even when it is empty.
const char* ChooseBlastEffect(const ScriptTable& def, bool perk, bool fixed);

void SpawnHitAndBlastEffects(u32 layer, const ScriptTable& def, EngineEntity* hitEntity, const Vec3& hitPosition,
                             const Vec3& hitNormal, const Vec3& blastCentre, bool perk, const Vec4& colour);
// The light named by "blast_light" at the centre, unless one of the same def is near from the last
// 0.3 s or lights are off.
void SpawnBlastLight(u32 layer, const ScriptTable& def, const Vec3& centre);
void SpawnBlastImpactDecals(u32 layer, const Vec3& centre, const Vec3& normal, f32 radius, const char* impactType,
                            bool perk, const EngineEntity* ignored);
void PlayBlastSound(u32 layer, const Vec3& position, const ScriptTable& def, bool perk, bool fixed);
void ApplyBlastLowpass(u32 layer, const ScriptTable& def, const Vec3& centre, EngineEntity* hitEntity);
// The stun cue "event:/stun/direct_hit" (while `Sound.EnableStunEffect` is on), replacing the one
// started before.
void PlayStunSound(u32 layer, const Vec3& at);
// Stops the stun cue started last, if any (the car camera's reset).
void StopStunSound();

// The blast lights of the last 0.3 s, kept in the near-effect throttle's first list (expired by the
// game logic's update, emptied by a level reset); nothing is kept while the throttle does not exist.
class RecentBlastLights {
 public:
  static constexpr u32 kList = 0;
  static constexpr f64 kLifeSeconds = 0.3;
  // A light of the def lies closer than `nearSq` (squared metres) to the point.
  static bool Near(i32 defIndex, const Vec3& at, f32 nearSq);
  static void Add(const Vec3& at, i32 defIndex, f64 now);
  static u32 Count();
};

namespace ScenePresentation {
// Where the hit is and where its blast is centred.
void PresentHit(u32 layer, const HitEvent& event, const HitGeometry& hit, const HitGeometry& blast);
// False only when sending the message failed.
bool PresentBlast(u32 layer, const HitEvent& event, const HitGeometry& blast);
// Whiz and tracer of a tracer def's shot towards `end`.
void PlayWhizAndTracer(u32 layer, u32 defIndex, const HitEvent& event, const Vec3& end, bool perk);
// The client's handler of message 180 (stream after the id).
void OnHitEventMessage(BitStream& stream);
}  // namespace ScenePresentation

// Server side of a running battle and not a cinematic event: messages are sent.
bool ServerSendsEvents(u32 layer);
// The 32-bit mask of connected clients that see or hear an event at `at` (within 30 m, or 250 m in
// front of the camera), retried from `origin` when it is given, plus the shooter's own slot.
u32 NearbyClientMask(const Vec3& at, const Vec3* origin, i32 playerIndex);
// Sends the message to each slot of the mask in ascending order; true when every send succeeded.
bool SendToClientMask(u32 mask, const BitStream& message);

// Camera shake and the point of a segment nearest the listener.
namespace ProjectileEffects {
void CameraExplosionShake(u32 layerMask, const Vec3& position, const ScriptTable& def);
}
Vec3 ClosestSegmentPointToListener(const Vec3& a, const Vec3& b, f32 radiusSq);
// The same against a given listener position (the listener-less form of the above).
Vec3 ClosestSegmentPoint(const Vec3& listener, const Vec3& a, const Vec3& b, f32 radiusSq);

// A push of the hit entity is due unless it is a friend of the group (groups above 64 are logged and
// count as not friends); a friend only for the shooter's own tree.
bool MayPushHitEntity(const EngineEntity* hit, const EngineEntity* shooter, u32 group);
// The event's blast wave (no rumble-excluded entity) and its material impact request.
BlastWave EventBlastWave(u32 layer, const HitEvent& e, const HitGeometry& blast);
MaterialImpactRequest MakeImpactRequest(u32 layer, const HitEvent& e, const HitGeometry& g, u32 impactType,
                                        const Vec4& colour);

// The def of the event's def index and its script table (null when out of range).
const EntityDef* EventDef(u32 defIndex);
