// The parts of a socket table hung on their parents' sockets: each entry names a definition and a
// socket (from 1) in the row its "gameplay_inventory_type" gives (Wheel: the wheel row, Weapon: the
// weapon row; every other type has none), and is equipped on the car at that socket's bone when the
// socket is free; its own "parts" go on its sockets in turn. Nesting stops below kMaxSocketDepth and a
// table that holds itself is not walked twice. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Car;
class EngineEntity;
class ScriptTable;
struct EntityDef;

constexpr u32 kMaxSocketDepth = 8;

// A "gameplay_inventory_type" text as its `EInventoryItemType` value (several names may be joined with
// "|"); `fallback` when the text is null or does not parse.
i32 ParseInventoryItemType(const char* text, i32 fallback);
// The socket row of a part's definition; -1 when its type has none (or it has no type).
i32 SocketRowOf(const EntityDef& def);
// One entry of a socket table under `parent` (the cabin or a part), at nesting level `depth` (the
// cabin's own entries are level 1); `repairMark` (the rules allow car repair) goes onto each part.
void SpawnSocketPartFromTable(Car& car, const ScriptTable& entry, EngineEntity& parent, u32 depth, bool repairMark);
