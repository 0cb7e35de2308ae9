// Message 184 (a spell's cast effects) over peer bytes, against a table of three spells.
//
// Input: the message body after its id. Invariants: no crash or hang; a read never runs past the
// bytes; an accepted message names a spell of the table, holds at most 48 targets and a finite position.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "Game/Skills/SpellCast.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool loaded = [] {
    const char text[] = "<SpellList><Spell name=\"A\"/><Spell name=\"B\"/><Spell name=\"C\"/></SpellList>";
    XmlDocument doc;
    doc.LoadBuffer(text, std::strlen(text));
    SpellDefTable::Get().Load(doc);
    return true;
  }();
  (void)loaded;
  BitStream in(data, static_cast<u32>(size));
  CastEffectsMessage::Decoded d;
  const bool ok = CastEffectsMessage::Read(in, &d);
  Require(in.readOffset <= in.bitsUsed);
  if (!ok) return 0;
  Require(d.spellIndex < SpellDefTable::Get().Size() && d.count <= MAX_SPELL_TARGETS);
  Require(std::isfinite(d.position.x) && std::isfinite(d.position.y) && std::isfinite(d.position.z));
  return 0;
}
