// The game's item references in the forms the server objects give items (the shared `ItemRef` of the
// game data, its bits and its text), for a file that cannot see that type: the game's own `ItemRef`
// has the same name. The fields travel as plain values. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"

class BitStream;

struct SharedItemFields {
  String name;
  String qualifier;
  u64 value = 0;      // the time value, its bits as they stand
  bool flag = false;  // the time is absolute
};

// A flags byte (1 name, 2 qualifier, 4 time, 8 absolute), then the name and qualifier texts and the
// 64-bit time, each only when its flag is set.
void WriteSharedItem(const SharedItemFields& item, BitStream& stream);
// A failed read shows in the stream's flags; the fields are then empty. So are they, with an ERROR, for
// a name the loaded game data does not know as an item (it would only grow the name tables); the
// stream is past the item either way.
void ReadSharedItem(SharedItemFields& item, BitStream& stream);
// "gun", "gun:gold", "gun:gold:60", "gun:::1700000000000".
void SharedItemText(const SharedItemFields& item, String& out);
