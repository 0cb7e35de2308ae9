// The car hero: the definition a car's hero ability reads (the `CarHeroDef` keys) and the state every car
// holds for it (`CarHeroState`: the energy bar, the active and penalty flags, the target, the tick
// schedule and the per-entity cooldowns). The energy operations keep the bar within the definition's
// range; the time-driven rules are `Car::UpdateHero` (CarHero.cpp). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameRpc.h"

class BitStream;
class ScriptTable;

// The hero mechanics, by the definition's "mechanics".
enum class CarHeroMechanics : i32 {
  None = 0, Agressor, Sniper, Armor, Rogue, Ninja, Broodmother, GreenFlame, Bomber, HawkEye, Pointer, Scavenger,
  Egoist, Dynamo, Count
};

struct CarHeroDef {
  u32 name = 0;
  CarHeroMechanics mechanics = CarHeroMechanics::None;
  f32 min_value = 0.0f, max_value = 100.0f;
  f32 activation_threshold = 100.0f;
  f32 energy_loss = 0.0f, energy_loss_active = 0.0f;
  f32 progress_unit = 1.0f;
  f32 progress_units[3] = {0.0f, 0.0f, 0.0f};
  f32 tick = 1.0f;  // seconds
  bool while_active = false, manual_trigger = false, one_unit_per_tick = false;
  f32 penalty = 0.0f, param = 0.0f, delay = 0.0f;
  f32 range = 0.0f;  // m, the hit distance the weapons' hit combo compares with
  f32 dead_zone_yaw = 0.0f, dead_zone_pitch = 0.0f;  // radians
  u32 spell = 0;        // interned
  u32 active_icon = 0;  // interned
  f32 hero_damage_mul = 0.0f;
  // The cue names (interned; 0 none) under "hero_charge_sound", "hero_activation_sound",
  // "hero_deactivation_sound", in the order of `CarHeroSound`.
  u32 sounds[3] = {0, 0, 0};
};

enum class CarHeroSound : u32 { Charge = 0, Activation = 1, Deactivation = 2 };
// The definition key of each sound ("hero_charge_sound" ...).
const char* CarHeroSoundKey(CarHeroSound sound);
// Reads the keys of one `CarHeroDef` entry (the dead zones are given in degrees); an unknown mechanics
// name logs and leaves None. False only without a table.
bool LoadCarHeroDef(const ScriptTable* table, const char* name, CarHeroDef& out);

struct CarHeroCooldown {
  EntityHandle entity = kNoEntityHandle;
  f64 end = 0.0;
  i32 values[2] = {0, 0};
};

struct CarHeroState {
  const CarHeroDef* def = nullptr;
  f32 energy = 0.0f;
  bool active = false;
  bool penalty = false;
  Game::EntityReference target = Game::kNoEntityReference;
  EntityHandle owner = kNoEntityHandle;
  f64 nextTick = 0.0;
  Vector<CarHeroCooldown> cooldowns;
  // What the weapons' hits keep for the hero (the weapon hit combo): the counted hits, the entity
  // last remembered and the missed mark.
  i32 hitCount = 0;
  EntityHandle remembered = kNoEntityHandle;
  u8 missedMark = 0;

  // The bar moves within [min_value, max_value]; a drain that reaches min_value ends the ability.
  // Nothing while active unless the hero charges while active; at most up to max_value is added, and
  // the call that lifts the bar across the activation threshold plays the charge sound.
  void AddEnergy(f32 amount);
  // One tick's loss: "energy_loss_active" while active, else "energy_loss"; an active hero drained to
  // min_value plays the deactivation sound and stops.
  void Drain();
  // A change plays the activation or deactivation sound; switching on counts an activation.
  void SetActive(bool on);
  void SetTargetCooldown(EntityHandle entity, f32 seconds, i32 a, i32 b);
  bool IsTargetReady(EntityHandle entity, f64 now) const;
  EntityHandle GetTargetHandle() const;
  // Entries whose time has passed or whose entity is gone.
  void PurgeCooldowns(f64 now);
};

class Car;
class EngineEntity;
class AuraEntity;

// What the hero rules ask of the HUD, the spells and the deployers, none of which are in yet (each
// optional; none: no icon, no cast, no brood).
struct CarHeroServices {
  // The car has a HUD component (its icon then follows the hero).
  bool (*hasHud)(const Car& car) = nullptr;
  // Casts the spell of that name from the car at the target and place; false when the spell definition
  // is unknown. `aura` receives the aura the cast created (null: none), `cast` whether it succeeded.
  bool (*castSpell)(Car& car, u32 spell, EngineEntity* target, const Vec3& place, AuraEntity** aura, bool* cast) = nullptr;
  // The brood candidates of the car's world: pets of car-spawning deployers of its parts (weight 2),
  // turrets (1), quadrocopters (0); `visit` for each.
  void (*broodCandidates)(Car& car, void (*visit)(EngineEntity* entity, u32 weight, void* context), void* context) = nullptr;
  // A part's definition sets "important" (the scavenger heals it).
  bool (*importantPart)(const EngineEntity& part) = nullptr;
};

// "PlayCarHeroSound": the hero's sound for the owning player only. The local player's slot plays it
// here; slot 32 or more (no player) plays here and goes to every client; another slot goes to that
// client alone. Sending needs an active network on the server. Message 164: u32 call hash, the car's
// network id as a compact index, the hero name and the sound key as zero-terminated strings.
namespace CarHeroSounds {
void SendCarHeroSound(i32 slot, u32 networkId, const char* heroName, const char* key);
// The receiving side: plays the key's cue of the local player's own car on channel 49, unless
// `Game.HeroPerkSoundEnabled` is 0, the id is -1, there is no local player or the car is another's.
void OnPlayCarHeroSound(i32 networkId, const char* heroName, const char* key);
void WriteCall(BitStream& out, u32 networkId, const char* heroName, const char* key);
// Fills the call's client handler (start-up).
void Install();
}  // namespace CarHeroSounds
CarHeroServices& CarHeroHooks();
// The icon of a car whose hero helps its allies: "svg_icn_local_point_48x48".
extern const char* const kCarHeroAllyIcon;
