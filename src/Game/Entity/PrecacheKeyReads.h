// What the layers above this library read of a definition in play, read with its precache instead: an
// absent key's first read makes its string, so a key first read mid-battle takes the heap. A reader is
// installed at start-up and runs for every definition the precache handlers are asked for.
// Main thread only.
#pragma once

struct EntityDef;

namespace PrecacheKeyReads {
using Reader = void (*)(const EntityDef& def);
constexpr unsigned kMaxReaders = 8;
// Installs a reader once (again changes nothing); false when all the room is taken.
bool Add(Reader reader);
void Remove(Reader reader);
// Runs every installed reader on the definition.
void Run(const EntityDef& def);
}  // namespace PrecacheKeyReads
