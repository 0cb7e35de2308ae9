// The car hero: the state every car holds for its hero definition (`CarHeroDef`, from the game data):
// `CarHeroState` with the energy bar, the active and penalty flags, the target, the tick schedule and
// the per-entity cooldowns. The energy operations keep the bar within the definition's
// range; the time-driven rules are `Car::UpdateHero` (CarHero.cpp). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameRpc.h"
#include "GameShared/CarHeroDef.h"

class BitStream;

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

namespace carhero {
// A hero that is not active turns on once its energy reaches the threshold, unless it waits for its
// manual trigger.
void AutoActivate(CarHeroState& h);
}  // namespace carhero

// What the hero rules ask of the spells and the deployers (each optional; none: no cast, no brood).
struct CarHeroServices {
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
