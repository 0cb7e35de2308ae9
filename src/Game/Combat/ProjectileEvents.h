// The small presentation events of projectiles and the client handlers of their messages: a hit's
// surface impact with its push (181), what a hit leaves stuck in a surface (182), the deploy sound of a
// deployable (183), and the handler of the hit event message (180). Each runs where the event happens;
// a running battle server also sends its message, and the client's handler presents it again.
//
// Message 181, after the id: def index (16), surface (32), position (64), normal and direction (32
// each), perk (1), flame type (8), player + 1 (VarUInt32), group (8), hit entity (compact index; when
// none a world-root bit), impulse (f32), then only for an impulse above 0 the shooter (compact index)
// and skipRumble (1).
// Message 182: def index (16), target (compact index of network id); without a target the world
// position (64), else the position in the target's frame (48); direction (32), scale (f32).
// Message 183: def index (16), position (64).
// A received message with a def index, surface, group or player out of range, or a value that is not
// finite (a scale outside 1e-6..1e6), is dropped with a WARNING.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Projectile/HitEvent.h"

class BitStream;
class EngineEntity;
class Projectile;
struct SweepHit;

namespace ScenePresentation {
void PresentImpact(u32 layer, const HitEvent& event, const HitGeometry& geometry);
}

namespace ImpactEventMessage {
constexpr u8 kId = 181;
void Write(BitStream& s, const HitEvent& e, const HitGeometry& g, bool hitIsWorldRoot);
void OnMessage(BitStream& s);
}  // namespace ImpactEventMessage

namespace StuckProjectileMessage {
constexpr u8 kId = 182;
void Write(BitStream& s, u32 defIndex, const EngineEntity* target, const Vec3& position, const Vec3& direction,
           f32 scale);
void OnMessage(BitStream& s);
}  // namespace StuckProjectileMessage

namespace DeploySoundMessage {
constexpr u8 kId = 183;
void Write(BitStream& s, u32 defIndex, const Vec3& position);
void OnMessage(BitStream& s);
}  // namespace DeploySoundMessage

// The deployable's "deploy_sound" at the position; a battle server tells the clients.
void PlayDeploySound(u32 layer, u32 defIndex, const Vec3& position);

// A hit may leave the projectile stuck: not on gates, on bodies whose lowest collision group bit is 15,
// or on replicated entities that are not cars, parts, game entities, turrets or collectables.
bool CanStickToHit(const SweepHit& hit);
// The decorative copy of a projectile in a surface (nothing for a removed target, or an animated one
// busy with an animation). Returns whether one was asked for.
bool SpawnStuckProjectileVisual(u32 layer, u32 defIndex, EngineEntity* target, const Vec3& position,
                                const Vec3& direction, f32 scale);

// What the hits of the segment in which a projectile ended leave behind: a sticky bomb of the def's
// "sticky_bomb_def", a saw of its "saw_def", or (with "stuck") the stuck copy, which a battle server
// sends to every client (182). Without a usable record a 1 m trace along the shot finds the hit.
void StickOnHit(Projectile& projectile, u32 layer, const SweepHit* hits, u32 count, const Vec3& position,
                const Vec3& direction, EngineEntity* ignored, EngineEntity* hitEntity, const Transform& transform);

// Registers the client handlers of messages 180 to 183 (at the game's start) and removes them.
void InstallProjectileEventMessages();
void RemoveProjectileEventMessages();
