// What a hit or a blast shows, plays and pushes, as one record the side where it happened fills and a
// client rebuilds from the server's hit event message (180), so that both present it alike. Damage is
// not dealt from here.
//
// Message 180, after the id byte: def index (16), blast impulse (f32), relationship group (8), shooter
// (compact index of its network id), then one bit for the variant.
//   hit:   hit impulse (f32), player (8, 255 none), skipRumble/silent/notifyTarget (1 each), surface
//          (VarUInt32, -1 as 0xFFFFFFFF), shot origin (64, tracer defs only), perk (1), flame type (8),
//          wave-skipped and ignored entities (compact indexes), pushFriends/blastImpactOnly (1 each),
//          hit entity (compact index); with a hit entity the positions are 48-bit ShortVec3ex in its
//          frame and the normal is turned into it, else a world-root bit and 64-bit ShortVec3 world
//          positions. The blast centre travels only when it is 0.001 or more off the hit position, the
//          radius only when it is not 0.
//   blast: centre (64), normal (32), radius (f32), wave-skipped and ignored entities, pushFriends (1),
//          player + 1 (VarUInt32), perk/fixedBlast (1 each), flame type (8), shot origin (tracer defs).
// The character impulses and levels do not travel; a client rebuilds them as 0.
//
// A received message is refused whole (a WARNING, nothing presented) when its def index, surface,
// group or player is out of range, or a value is not finite or a radius is above 1,000 m.
//
// Main thread only; `activeGameLayers` is a plain global the cinematic player switches.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class BitStream;
class EngineEntity;
class Projectile;
struct EntityDef;
struct SweepHit;

// Which world an event belongs to: the battle, a playing cinematic, or both.
enum class GameLayer : u32 { Dynamic = 1, Cinematic = 2, All = 3 };
// The layers currently seen and heard (1, or 2 while a cinematic plays).
extern u32 activeGameLayers;

struct HitEvent {
  Vec3 shotOrigin;  // read only for tracer defs; zero when the caller has none
  EngineEntity* hitEntity = nullptr;
  EngineEntity* shooter = nullptr;
  EngineEntity* waveSkippedEntity = nullptr;  // its shapes are not pushed by the blast wave
  EngineEntity* ignoredEntity = nullptr;      // the blast-impact rays pass through it
  f32 hitCharacterImpulse = 0.0f;
  f32 characterImpulse = 0.0f;
  u32 hitCharacterLevel = 0;
  u32 characterReaction = 0;
  u32 defIndex = 0;
  i32 playerIndex = -1;  // 0..31, -1 none
  u32 relationshipGroup = 0;
  i32 surfaceIndex = -1;  // -1 none
  bool perk = false;
  bool fixedBlast = false;
  bool skipRumble = false;
  bool silent = false;
  bool notifyTarget = false;
  bool pushFriends = false;
  bool blastImpactOnly = false;
  u8 flameEffectType = 0;  // Durnvale::EFlameEffectType
};

struct HitGeometry {
  Vec3 position;
  Vec3 normal;     // away from the surface
  Vec3 direction;  // the shot's travel
  f32 radius = 0.0f;
  f32 impulse = 0.0f;
};

namespace HitEventMessage {
constexpr u8 kId = 180;
constexpr u32 kMaxPlayers = 32;
constexpr u32 kMaxGroup = 64;
constexpr f32 kMaxRadius = 1000.0f;

// Tracer definitions carry their shot origin.
bool IsTracerDef(const EntityDef* def);

void WriteHit(BitStream& s, const HitEvent& e, const HitGeometry& hit, const HitGeometry& blast, bool tracerDef,
              bool hitIsWorldRoot);
void WriteBlast(BitStream& s, const HitEvent& e, const HitGeometry& blast, bool tracerDef);

// The stream positioned after the id. Entities resolve by network id (none or gone: null); `surfaces`
// is the number of surfaces a surface index may name. False (logged) when the message is refused.
struct Decoded {
  bool blast = false;
  bool worldRoot = false;  // the hit entity is the scene's world root (the caller resolves it)
  HitEvent event;
  HitGeometry hit;
  HitGeometry blastCentre;
};
bool Read(BitStream& s, u32 surfaces, Decoded& out);
}  // namespace HitEventMessage

// The network id + 1 form of an entity for the compact index (-1: none or not replicated), and back.
i32 NetworkIndexOf(const EngineEntity* e);
EngineEntity* EntityOfNetworkIndex(i32 index);

// What the projectile's events go to once the presentation is installed (none: nothing is shown).
struct ProjectileEventHookTable {
  void (*presentHit)(u32 layer, const HitEvent& event, const HitGeometry& hit, const HitGeometry& blast) = nullptr;
  bool (*presentBlast)(u32 layer, const HitEvent& event, const HitGeometry& blast) = nullptr;
  // An impact on something the shot passed or broke (a part flown through, a breakable).
  void (*presentImpact)(u32 layer, const HitEvent& event, const HitGeometry& geometry) = nullptr;
  // What the hits of the segment in which a projectile ended leave behind (sticky bomb, saw, stuck
  // copy): the hits, the segment's start and unit direction, the entity the trace leaves out, the
  // last entity damaged.
  void (*stickOnHit)(Projectile& projectile, u32 layer, const SweepHit* hits, u32 count,
                     const Vec3& position, const Vec3& direction, EngineEntity* ignored, EngineEntity* hitEntity,
                     const Transform& transform) = nullptr;
  // The deployables of a stuck hit, owned by the sticking projectiles: a sticky bomb of the named def
  // along the direction, and a saw (true when one was made). Null: none is made.
  void (*spawnStickyBomb)(Projectile& projectile, const char* def, const SweepHit& hit,
                          const Vec3& direction) = nullptr;
  bool (*spawnSaw)(Projectile& projectile, const char* def, const SweepHit& hit,
                   const Transform& transform) = nullptr;
  // An instant shot's beam effect of the named beam from its start to its end, credited to the
  // weapon (null: none). Null slot: no beam is shown.
  void (*emitLaserBeam)(EngineEntity* weapon, const char* beam, const Vec3& from, const Vec3& to) = nullptr;
  // A sticky bomb of the launcher was defused: the launcher gets the part of its cooldown its
  // definition gives back. Null: nothing is given back.
  void (*refundDefusedBomb)(EntityHandle launcher) = nullptr;
};
ProjectileEventHookTable& ProjectileEvents();
// A world entity's own blast shown through the hook: its definition, player slot and relationship group
// name the event, its game layers pick the watchers. Nothing without the hook.
class BaseEntity;
void PresentEntityBlast(const BaseEntity& entity, const HitGeometry& blast);
