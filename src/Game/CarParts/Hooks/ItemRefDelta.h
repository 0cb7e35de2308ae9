// The item reference's delta form for replicated state, and the item blocks of cars and car parts that use it.
// An item travels as its compact id: the low half is its index in the game data's item table + 1, the
// high half its qualifier's index in the perk table + 1, a half of 0 leaving that name empty. Flags (a
// sticky byte): 0 for no item, else 1, + 4 with a time, + 8 when that time is absolute; then the id as
// 32 bits and the time as a 64-bit delta. An item the table does not hold travels as none; a received
// index outside the loaded tables leaves its name empty (logged once). Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;
namespace DamageItems {
struct ItemRef;
}

namespace ItemRefDelta {
// The compact id; false (and 0) for an empty item or a name the item table does not hold.
bool CompactId(const DamageItems::ItemRef& item, u32* out);
// The item of a compact id: false when a half lies outside the loaded tables (that name stays empty).
bool FromCompactId(u32 id, DamageItems::ItemRef& out);
void Write(const DamageItems::ItemRef& item, BitStreamDelta& stream);
// False, with the stream marked failed, when the record is cut short or its flags are none of 0, 1, 5, 13.
bool Read(DamageItems::ItemRef& item, BitStreamDelta& stream);
// The item blocks of the car parts' set-up channel and of the cars' battle channel (installed with the
// world entities' services).
void InstallItemBlocks();
void RemoveItemBlocks();
}  // namespace ItemRefDelta
