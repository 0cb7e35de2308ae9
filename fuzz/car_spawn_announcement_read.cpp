// The server's announcement of a player's car (177) as a client reads it: slot, network id,
// definition index, transform, item, two strings and the design. Whatever the bytes, the reader never
// passes the end of the message, consumes the whole message, and refuses a slot past the table;
// without a world nothing is created.
//
// Input: the message after its id. Items and designs name definitions of a small table.
#include <cstddef>
#include <cstdint>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Script/CarSpawnMessages.h"
#include "Game/Players/PlayerTable.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static EntityDefTable* table = [] {
    EntityDefTable* t = new EntityDefTable();
    EntityDefEntry entries[3];
    entries[0].nameId = NameTable::Intern(StringView("Chassis"));
    entries[1].nameId = NameTable::Intern(StringView("Cabin"));
    entries[2].nameId = NameTable::Intern(StringView("gold"));
    t->AddDefinitions(entries, 3);
    EntityDefTable::Install(t);
    return t;
  }();
  (void)table;
  if (size > 4096) return 0;
  PlayerTable::Clear();
  BitStream s(input, u32(size));
  Require(CarSpawnMessages::CL_OnPlayerCarSpawned(s) == nullptr);
  Require(s.readOffset == s.bitsUsed);
  return 0;
}
