// Installs the running game's hit presentation (effects, lights, cues, the local player, the level's
// physics), the projectiles' event hooks and the client handlers of messages 180 to 183, and removes
// them. Called from the projectile services' start-up and shutdown. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

class EngineEntity;
class PhysicsWorld;
class GameMaterialManager;
struct PhysicsQueryWorld;

void InstallProjectilePresentation();
void RemoveProjectilePresentation();
// What this process presented of the shots since the presentation was installed: the hit and blast
// messages a client was told of, and the effects, tracers, material impacts and camera shakes made;
// the blasts' point lights lit and the impact decals their rays laid on a surface's material; the
// tracers' instant beams, the blast sounds' water probes (and those that found water), and the blast
// sounds handed to the combined sound list (played, and suppressed as a twin of one just played), and
// the material impacts' sounds; the hits' pushes that a live car's controller took.
struct PresentationFigures {
  u64 hitMessages = 0, effects = 0, tracers = 0, impacts = 0, shakes = 0;
  u64 blastLights = 0, impactDecals = 0;
  u64 beams = 0, waterProbes = 0, inWater = 0, combinedBlasts = 0, combinedTwins = 0;
  u64 materialSounds = 0, carPushes = 0;
  // Replicated entities' blow effects: sent by the server, received and played by a client.
  u64 blowsSent = 0, blowMessages = 0;
};
const PresentationFigures& ProjectilePresentationFigures();
// A one-shot cue through the game's combined sound list (nothing without the list), its obstruction
// and occlusion measured in the level's physics. False when the list is missing or suppressed the cue
// (a twin of one just played nearby, or the list full).
bool PlayCombinedSound(u32 cueName, i32 channelMask, const Vec3& position);

// A blast decal's ray: the closest hit of mask 0x20000006 in the layer, passing `ignored` (may be null).
// A hit without an owner, or on the level's scene collision, is static geometry.
PresentationTraceHit TracePresentationLine(PhysicsQueryWorld& queries, u32 layer, const Vec3& from, const Vec3& to,
                                           const EngineEntity* ignored);
// A sphere of 0.1 m at the point touches a water body (collision group 15) of the layer.
bool TouchesWater(const PhysicsWorld* physics, u32 layer, const Vec3& at);
// The "rumble_sound" of the surface material's sub-table for the impact type (NameTable ids; 0 when
// any of them is missing).
u32 MaterialRumbleSound(const GameMaterialManager* materials, i32 surface, u32 impactType);
// A stuck copy glows at full as it lands and fades over 5 s; false when its world keeps no glow records.
constexpr f32 kStuckGlowSeconds = 5.0f;
bool StartStuckGlow(EngineEntity& copy);
// Where a stuck copy of a model with those local bounds sits: looking along the shot, pushed in by
// 40 % of its depth (local z) from the back.
Transform StuckVisualPlacement(const Vec3& boundsMin, const Vec3& boundsMax, const Vec3& position, const Quat& rotation,
                               f32 scale);
