// The ammunition store of a weapon or a charge-spending module: where its ammunition comes from (one
// of the car's five pools, or its own count), how much is left, its clip and how far a clip refill
// has got. The store is embedded in its owner; its car is looked up afresh on every use (never kept).
//
// Counts: for the own kind (5) a count or maximum of -1 means unlimited. The setup reads the
// owner's definition under the owner's key ("ammo", "deploy_ammo", ...), adds the bonuses of the car,
// its parts, the perks and the car hero, and fills the clip. A bad "car_ammo_type" is logged and falls
// back to the own kind. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/DamageInfo.h"

class BitStreamDelta;
class Car;
class CarModifierSet;
class EngineEntity;
class ScriptTable;

// The car ammunition kinds are the car's counters 0..4 (`CarAmmoKind`); 5 is the owner's own.
constexpr i32 kCarAmmoOwn = 5;
// The kind a "car_ammo_type" text names (whole text, case counts); -1 for any other text.
i32 CarAmmoTypeFromName(const char* text);

// The aura kind under which a car spends no ammunition.
constexpr u32 kAuraInfinityWeaponAmmo = 41;

// The owner's spawn context as the setup reads it: its definition table (the weapon part of its item),
// the definition's name for messages, and its item.
struct AmmoSetupSource {
  const ScriptTable* def = nullptr;
  const char* defName = "";
  DamageItems::ItemRef item;
};

// A game mode's modifiers as a car carries them: the values (the car's copy of the mode's set), the
// mode's set itself (what tells one mode from another) and the car's class (0..2; 3 or more: none).
struct GameModeModifiers {
  const CarModifierSet* values = nullptr;
  const void* source = nullptr;
  i32 carClass = 0;
};
// The car's game-mode modifiers (none without a car).
GameModeModifiers CarGameModeModifiers(const Car* car);
// Passes `value` through the mode's modifiers of `key` for the item's definition; nothing without
// modifiers, a class below 3 or an item that names a definition.
void ApplyGameModeModifiers(const GameModeModifiers* modifiers, const DamageItems::ItemRef& item, const char* key,
                            f32& value);

struct AmmoStore {
  EngineEntity* owner = nullptr;
  i32 kind = kCarAmmoOwn;
  i32 count = -1;    // kind 5: left outside the clip; -1 unlimited
  i32 maximum = -1;  // kind 5: the computed maximum; -1 unlimited
  bool refilling = false;
  f32 refillTime = 0.0f;             // s, "ammo_refill_time", >= 0
  f32 effectiveRefillTime = 0.0f;    // s, refillTime x the refill multiplier, >= 0
  f32 refillProgress = 0.0f;         // 1 when a refill starts, down to 0
  f32 currentRefillDuration = 0.0f;  // s, at the present refill speed (display)
  u32 clipCapacity = 0;              // "clip_capacity"; 0: no clip
  u32 clip = 1;
  bool oneAmmoIsClip = true;
  bool emptyRefillAfterLastClip = false;
  bool lastUnitTaken = false;
  bool refillTimeForAverageCooldown = false;
  const void* appliedModifierSet = nullptr;  // the mode's set the last setup met (`GameModeModifiers::source`)

  // Computes kind, maximum, count, clip and refill fields (see AmmoStore.cpp for the steps).
  // `heroCar` is the car whose hero's table applies (null: none); `changedPart` the part whose arrival
  // or departure caused a recomputation.
  void Setup(const AmmoSetupSource& source, const char* key, bool initial, const Car* heroCar,
             const GameModeModifiers* modifiers, f32 fraction, f32 refillMultiplier, EngineEntity* changedPart);

  Car* GetCar() const;
  i32 GetCount() const;
  bool HasReserve() const;
  bool IsLoaded() const;
  bool HasAnyAmmo() const;
  bool IsUnlimited() const { return kind == kCarAmmoOwn && count < 0; }
  // Spends one shot; false (nothing changed) when nothing may be fired.
  bool Consume();
  bool TakeFromReserve();
  // Empties the clip and starts a refill; false without a clip or when not loaded.
  bool ForceRefill();
  // Advances a running refill by one frame of `dt` seconds at `speed`.
  void UpdateRefill(bool paused, f32 speed, f32 dt);
  // Adds own ammunition; a negative amount refills to full. Only for a finite store (an unlimited
  // one is left alone: callers skip it, and a stray call changes nothing).
  void Add(i32 amount);

  // Kind 5 only: count, then with a clip: clip, refilling, progress, duration shown.
  void WriteNetState(BitStreamDelta& stream) const;
  void ReadNetState(BitStreamDelta& stream);

  // The contribution of one entity's table and item to the maximum, with base N and box sum K.
  static i32 EntityBonus(const ScriptTable* table, const DamageItems::ItemRef& item, i32 base, f32 boxSum,
                         const char* key);

 private:
  void FillClip();
  void StartRefillIfNeeded();
  bool Charges(const Car* car) const;
};

// A store ran dry: the entity's power component marks it out of ammunition (deferred when the
// component defers), and the car recomputes its power layout.
void MarkOutOfAmmunition(EngineEntity* entity, Car* car);

// ceil of a float product as the store counts it: trunc(p) + 1 for a positive p that is not whole,
// else trunc(p).
i32 AmmoCeil(f32 p);
