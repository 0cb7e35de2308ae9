// The modifier rule of car numbers, the car's set of named modifiers, and what the car asks of the item
// and perk definitions and of the tyre behaviour tables. Main thread only.
//
// The rule: a value with additive sum b and factor sum a becomes (a + 1) × (base + b) when a ≥ 0, else
// (base + b) / (1 − a): a factor of −1 halves, +1 doubles, 0 keeps.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace DamageItems {
struct ItemRef;
}

inline f32 ModifierFactor(f32 m) { return m >= 0.0f ? m + 1.0f : 1.0f / (1.0f - m); }
inline f32 ApplyModifierRule(f32 base, f32 additive, f32 factorSum) {
  return factorSum >= 0.0f ? (factorSum + 1.0f) * (base + additive) : (base + additive) / (1.0f - factorSum);
}

// What a modifier is filtered by: the item's definition and subtype, the car's movement type (0 ground,
// 1 propellers, 2 vertical legs).
struct CarModifierTarget {
  u32 itemDef = 0;        // the item definition's name id
  i32 itemSubtype = -1;   // its subtype index (-1: none)
  u32 movementType = 0;
};

struct CarModifier {
  static constexpr u8 kFactor = 1;
  static constexpr u8 kAdditive = 2;
  static constexpr u8 kOverride = 3;
  u8 kind = kFactor;
  f32 value = 0.0f;
  u64 subtypeMask = 0;      // 0: every subtype
  Vector<u32> items;        // item definition name ids; empty: every item
  u32 movementMask = 0;     // bit t for movement type t; 0: every type

  bool AppliesTo(const CarModifierTarget& target) const;
};

struct CarModifierList {
  u32 name = 0;  // NameTable id of the parameter
  Vector<CarModifier> modifiers;
};

// The car's modifiers by parameter name (filled from the car's modifier sources).
class CarModifierSet {
 public:
  // The first list of that name, or null.
  const CarModifierList* Find(StringView name) const;
  CarModifierList& Add(StringView name);
  // Folds the applicable modifiers of `name` over the value in list order: factors add to a, additives
  // to b, an override sets the base and clears both; then the modifier rule. Nothing when no list has
  // the name or the movement type is not below 3.
  void Apply(f32& value, StringView name, const CarModifierTarget& target) const;
  bool Empty() const { return m_lists.Empty(); }
  // Counts the lists added, so a holder can tell that the set changed since it copied it.
  u32 Version() const { return m_version; }

 private:
  Vector<CarModifierList> m_lists;
  u32 m_version = 0;
};

// What the car reads of item and perk definitions (the definitions' owners install the answers; without
// them no item names a definition and no perk has values).
struct CarItemServices {
  // The item's definition: its name id and subtype index; false when the item names none.
  bool (*itemDefinition)(const DamageItems::ItemRef& item, u32* defName, i32* subtype) = nullptr;
  // A number of the item's perk definition; false when there is no perk or no such key.
  bool (*perkNumber)(const DamageItems::ItemRef& item, const char* key, f32* out) = nullptr;
  // A boolean of the item's perk definition (false when absent).
  bool (*perkFlag)(const DamageItems::ItemRef& item, const char* key) = nullptr;
  // The value of the car's hero for a key as it applies to an item: false when the car has no hero, the
  // hero's table lacks the key, or its restriction entry for the key has a non-zero subtype mask without
  // the item's subtype; for "mass_mul", "speed_limit_add" and "speed_limit_mul" also when the key's
  // exclusion entry lists the item's definition.
  bool (*heroNumber)(const class Car& car, const DamageItems::ItemRef& item, const char* key, f32* out) = nullptr;
  // The car's perk parameter list (its hero's table) as the modules read it for their item: false when
  // the car has no hero, the table lacks the key, the key's restriction leaves out the item's subtype or
  // the key's exclusions list the item (for every key).
  bool (*perkParameter)(const class Car& car, const DamageItems::ItemRef& item, const char* key, f32* out) = nullptr;
};
CarItemServices& CarItems();
// A number of the perk that an item definition names under "perk" (through `perkNumber`); false when the
// definition names none, the perk lacks the key or the value is not finite.
bool DefinitionPerkNumber(const class ScriptTable* def, const char* key, f32* out);

// The wheel friction presets and the tyre behaviours they name, with the surface types in the order of
// the surface-type table. The game data's loader fills them (Game/CarParts/Presets/TyrePresets.h); a
// preset list is one preset per surface. Of duplicated names the earlier preset and the later behaviour win.
class TyreBehaviourTables {
 public:
  struct SurfacePair {
    u32 surface = 0;    // surface type name id
    u32 behaviour = 0;  // behaviour name id
  };
  struct FrictionPreset {
    u32 name = 0;
    Vector<SurfacePair> pairs;
  };
  struct Behaviour {
    u32 name = 0;
    TyreGripPreset values;
  };
  static TyreBehaviourTables& Global();

  Vector<u32> surfaces;  // surface type name ids, in table order
  Vector<FrictionPreset> presets;
  Vector<Behaviour> behaviours;

  const FrictionPreset* FindPreset(StringView name) const;
  const Behaviour* FindBehaviour(u32 name) const;
  i32 SurfaceIndex(u32 name) const;
  void Clear();
};

// A tyre preset as a default-constructed one is in the car's data: 150, 150, 150, 100 friction and the
// speed thresholds 8, 20, 7, 7 m/s.
TyreGripPreset DefaultTyreGripPreset();

