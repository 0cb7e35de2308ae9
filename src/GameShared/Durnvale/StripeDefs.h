// Stripe definitions as the game data gives them: the medals a player earns for deeds in a battle,
// each of one `StripeType`, listed by the gameplays it belongs to. The definitions' loader fills the
// table (sorted by type, then by name in intern order); until it runs the table is empty and no
// gameplay has stripes. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

enum StripeType : i32 {
  STRIPE_WIN = 0,
  STRIPE_KILL_MOB = 21,
  STRIPE_TAKEDOWN_MOB = 22,
  STRIPE_BUY = 43,
  STRIPE_SELL_RESOURCE = 46,
  STRIPE_TYPE_COUNT = 47,
};
// "WIN", "WIN_ALIVE", ... "SELL_RESOURCE" by number; null outside 0..46.
const char* StripeTypeName(i32 type);
// The number of a type word; -1 for none.
i32 StripeTypeFromName(StringView name);

// Intern order of two interned strings: the intern hash as an unsigned 32-bit number, then the
// text byte by byte as unsigned characters.
bool InternLess(u32 a, u32 b);

struct StripeDef {
  u32 name = 0;  // interned
  i32 type = STRIPE_WIN;
  Vector<u32> gameplays;  // interned gameplay names, in intern order
  i32 gameplayDifficulty = -1;  // -1: any
  bool enabled = true;
  i32 countRequire = 0;

  // Whether the gameplay's name is listed (binary search; an empty list holds none).
  bool BelongsTo(u32 gameplay) const;
};

namespace StripeDefTable {
// The records in table order.
const Vector<StripeDef>& All();
// Replaces the table: the records are sorted by type, then by name in intern order, and each one's
// gameplay list in intern order.
void Set(Vector<StripeDef>&& records);
void Clear();
}  // namespace StripeDefTable
