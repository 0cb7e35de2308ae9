// The battle bit-stream form of a car design, the one battle messages carry between the battle server
// and its clients, and the battle form of an item reference inside it.
//
// The design is the record a design file reads into (attributes as texts, "Chassis" holding the welded
// "Part" elements, the root the unwelded ones, "Decal" and "LeviathanConfig"); the reader rebuilds that
// record, so what arrives spawns like a design read from a file.
//
// Items travel as indices of the entity definition table (an item names its definition there): both
// ends load the same game data. A name that table lacks cannot be written, and an index past the
// receiver's table fails the read.
//
// Nothing read is trusted: counts are held against their limits and against the bits that are left
// before anything is made for them, texts are bounded, a packed position longer than any writer packs
// is refused, and a read that fails leaves the design cleared.
// Main thread.
#pragma once
#include "Core/Base/Types.h"

class BitStream;
struct CarDesign;
struct ItemRef;

namespace CarDesignNet {
constexpr u32 kMaxParts = 1024;   // as many as a spawn builds
constexpr u32 kMaxDecals = 31;    // a 5-bit count
constexpr u32 kMaxTextBytes = 256;  // the car hero's name

// A flags byte (1 name, 4 time, 8 absolute); with a name 32 bits: the low 16 the item's definition
// index + 1, the high 16 its perk's (0: none); with a time its 64 bits. False (and nothing written)
// when a name is not in the definition table.
bool WriteItem(const ItemRef& item, BitStream& stream);
// False on a short stream or an index past the table; the item is then empty.
bool ReadItem(ItemRef& item, BitStream& stream);

// The whole design, appended only when every item of it can be written (false otherwise, logged).
bool WriteNet(const CarDesign& design, BitStream& stream);
// False, with the design cleared, when the stream runs out, a count passes its limit or an item does
// not read.
bool ReadNet(CarDesign& design, BitStream& stream);

// The design's blueprint type ("type" by name, or the older "isLeviathan") is the leviathan's.
bool IsLeviathan(const CarDesign& design);
}  // namespace CarDesignNet
