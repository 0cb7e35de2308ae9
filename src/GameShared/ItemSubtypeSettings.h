// The per-subtype settings of the game data ("KepGameData.ItemSubtypeSettings"): for an item subtype,
// the factors by which the machine perks' heat-gain and heat-decrease outputs act on the heat of that
// subtype's parts ("perk_machine_heat_inc_coef", "perk_machine_heat_dec_coef", 1 each). A subtype the
// table does not list takes 1 and 1. Main thread only; readers use it after the game data load.
#pragma once
#include "Core/Base/Types.h"

class ItemSubtype;
class ScriptTable;

class ItemSubtypeSettings {
 public:
  // Replaces the table by the entries under the global "KepGameData" of `globals`, their keys named
  // in `subtypes`; a key that names no subtype, a value that is no table and a coefficient that is
  // not a finite number are logged, the key skipped or the coefficient left at 1.
  static void Load(const ScriptTable& globals, const ItemSubtype& subtypes);
  static void Clear();
  static u32 Count();
  // The coefficients of that subtype index (1 and 1 for one the table does not list).
  static void HeatCoefficients(i32 subtype, f32* incCoef, f32* decCoef);
};
