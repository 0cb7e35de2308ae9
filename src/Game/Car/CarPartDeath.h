// A car part's death: its death spells and the death blow, the explosion at the part's centre that
// damages what is around it, shows its effects, pushes the part's own car and, on a server, tells the
// clients (game message 185: the part's network id + 1 as a compact index) so that they show the same
// effects without computing damage.
//
// A blast can destroy further parts whose blows blast again: `DeathBlowStack` holds the parts whose
// blow is being emitted, innermost last; a blow that would be the sixth nested one does not happen,
// and the fourth and fifth log the stack. A part emits at most one blow per life.
//
// What belongs to later subsystems goes through `CarPartDeathHooks()` (spells and the hero of the car
// modules, the presentation of effects, sounds and camera, the push of the car's body); a hook left
// null does nothing. Main thread only; the stack is process-wide.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class BitStream;
class Car;
class CarPart;
struct BlastDamageParams;

// The definition's key naming the spells a destroyed part casts (a name or a list of names). The car
// precache reads it with the other death keys, so a part's first death makes no key string.
inline constexpr const char kOnDeathSpellKey[] = "on_death_spell";

struct CarPartDeathHookTable {
  // The spell of that name is known (nullptr: none is).
  bool (*spellExists)(const char* name) = nullptr;
  // Casts the spell with the car as caster and owner, the part as source, at `origin`, power 1.
  void (*castSpell)(const char* name, Car& car, CarPart& part, const Vec3& origin) = nullptr;
  // The car's hero reacts to a destroyed weapon (the "Agressor" mechanics loses its charge).
  void (*heroWeaponLost)(Car& car, CarPart& part) = nullptr;
  // The part is a weapon, a chain saw or an exploding spear.
  bool (*isWeapon)(const CarPart& part) = nullptr;
  // The car's blast scale and blast flag, copied into the blast request.
  f32 (*carBlastScale)(const Car& car) = nullptr;
  // Presentation: the definition's "death_blast_effect" at the centre with the part's rotation, its
  // "death_blast_sound" (local: the car is the local player's), and the camera shake of
  // "camera_explosion_shake_impulse" within "camera_explosion_shake_max_distance".
  void (*playEffect)(CarPart& part, const Vec3& centre) = nullptr;
  void (*playSound)(CarPart& part, const Vec3& centre, bool local) = nullptr;
  void (*shakeCamera)(CarPart& part, const Vec3& centre) = nullptr;
  // The local player's entity (null: none, as on a dedicated server).
  const Car* (*localPlayerCar)() = nullptr;
  // A central impulse (world space) on the car's main body when it is in the world and active.
  void (*pushCar)(Car& car, const Vec3& impulse) = nullptr;
};
CarPartDeathHookTable& CarPartDeathHooks();

namespace DeathBlowStack {
constexpr u32 kCapacity = 128;
constexpr u32 kMaxDepth = 5;      // a blow is emitted only while fewer than 5 are on the stack
constexpr u32 kLogFromDepth = 4;  // from this depth the stack is logged
u32 Depth();
CarPart* At(u32 index);  // outermost first
}  // namespace DeathBlowStack

namespace CarPartDeathMessage {
constexpr u8 kId = 185;
// The message for a part's network id.
void Write(BitStream& stream, u32 networkId);
// The client's handler: the part of that id plays its death blast (nothing for an id that is gone or
// not a part).
void OnMessage(BitStream& stream);
}  // namespace CarPartDeathMessage

// Registers the client handler of message 185 (at the car module's start) and removes it.
void InstallCarPartDeathMessages();
void RemoveCarPartDeathMessages();
