// The pushes of hits and blasts: a hit shoves the body it struck along the shot, a blast wave shoves
// every body around it by how near its nearest point lies, characters get a blast reaction instead of
// a push, and the local player feels either through rumble and haptics. Presentation of an event, run
// on each peer for itself. Main thread only; the blast wave's handled list lives in temporary memory.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Projectile/ProximityFuse.h"  // GetCarOrSelf

class EngineEntity;
class ScriptTable;

// The car of a car or a car part; null for anything else.
EngineEntity* GetHitCar(EngineEntity* entity);
bool IsProjectileShield(const EngineEntity* entity);
// The entity's own live main body (null without one), and whether a body moves under impulses.
struct RigidObject* MainBodyOf(EngineEntity* entity);
bool IsDynamicBody(const struct RigidObject* body);

// "damage_rumble_sound", else the surface material's "rumble_sound" of the def's "impact_type".
u32 DamageRumbleSoundName(const ScriptTable& def, i32 surfaceIndex);

void ApplyHitImpulse(const ScriptTable& def, EngineEntity* hitEntity, f32 impulse, const Vec3& hitPosition,
                     const Vec3& direction, bool skipRumble, i32 surfaceIndex);

// One blast wave; nothing is pushed unless impulse and radius are above 0.
struct BlastWave {
  u32 layer = 1;
  f32 impulse = 0.0f;
  f32 radius = 0.0f;
  Vec3 centre;
  EngineEntity* shooter = nullptr;
  u32 relationshipGroup = 0;
  EngineEntity* skipped = nullptr;         // its shapes are not pushed
  EngineEntity* rumbleExcluded = nullptr;  // pushed, but its relatives feel no rumble
  bool pushFriends = false;
  f32 characterImpulse = 0.0f;
  u32 characterReaction = 0;
};
constexpr u32 kBlastWaveMask = 0x50101u;
constexpr u32 kBlastWaveMaxEntities = 128;
// The share of the impulse for a body whose signed separation from the blast sphere's surface is
// `separation` (negative inside): 1 when its nearest point lies within a quarter of the radius of the
// centre, falling linearly to 0.25 at the radius.
f32 BlastWaveFalloff(f32 radius, f32 separation);
// Returns the entities pushed (for tests and the debug lines).
u32 ApplyBlastImpulse(const BlastWave& wave);
