// The weapon reference of combat-log records, read one after another from peer bytes until the
// stream runs out.
//
// Input: the record bytes. The item form is the tests' stand-in for the game data definitions' one
// (a presence byte, then a 32-bit name id). Each read must stay within the stream; a definition name read back
// is empty or one of the table's; once a read fails the stream says so.
#include <cstddef>
#include <cstdint>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "FuzzSupport.h"
#include "Game/WorldEntities/DamageWeaponRef.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"
#include "Game/WorldEntities/FakeItemRefs.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EntityDefTable* table = [] {
    EntityDefTable* t = new EntityDefTable();
    EntityDefEntry entries[3];
    entries[0].nameId = NameTable::Intern(StringView("fuzz_def_a"));
    entries[1].nameId = NameTable::Intern(StringView("fuzz_def_b"));
    entries[2].nameId = NameTable::Intern(StringView("fuzz_def_c"));
    t->AddDefinitions(entries, 3);
    EntityDefTable::Install(t);
    ItemRefServices::Install(new FakeItemRefs());
    return t;
  }();

  BitStream in(data, static_cast<u32>(size));
  while (in.m_allReadOk) {
    const u32 before = in.BitsLeftToRead();
    DamageWeaponRef ref;
    DamageWeaponRefRead(ref, in);
    Require(ref.sourceName == 0 || table->Find(ref.sourceName) != nullptr);
    StaticString512_t text;
    DamageWeaponRefGetName(ref, text);
    Require(text.Length() > 0);
    Require(in.BitsLeftToRead() <= before);
    if (in.BitsLeftToRead() == before) break;
  }
  return 0;
}
