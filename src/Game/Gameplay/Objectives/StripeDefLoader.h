// The stripe definitions' load step: the Lua global table "StripeDef" into the stripe table, with
// each entry's type, goal, gameplays, filters and slot types; every bad value is reported at ERROR and
// the load goes on. Main thread only (the definitions' script state).
#pragma once
#include "Core/Base/Types.h"

class ScriptTable;

// Lookups of other definition tables the filters name; an unset lookup leaves its filter empty.
struct StripeDefLookups {
  i32 (*itemRarity)(const char* name) = nullptr;   // -1 for none
  i32 (*itemSubtype)(const char* name) = nullptr;  // -1 unknown, 0 the "none" subtype
};
StripeDefLookups& GetStripeDefLookups();

// Empties the table and fills it from `globals.StripeDef` (missing: an empty table with an ERROR).
void LoadStripeDefs(const ScriptTable& globals);
