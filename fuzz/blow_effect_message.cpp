// The client's reading of the blow effect message (the bytes after its id). A message that does not
// read whole is never played; one that is played has a finite scale and a definition of the table.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "FuzzSupport.h"
#include "Game/Entity/BlowEffectMessage.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
u32 g_played = 0;
const BlowEffectPlay* g_last = nullptr;
BlowEffectPlay g_copy;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EntityDefTable* defs = [] {
    EntityDefTable* t = new EntityDefTable();
    EntityDefEntry entries[3];
    const char* names[] = {"barrel", "crate", "tower"};
    for (int i = 0; i < 3; ++i) entries[i].nameId = NameTable::Intern(StringView(names[i]));
    t->AddDefinitions(entries, 3);
    EntityDefTable::Install(t);
    BlowEffects::SetPlayer([](const BlowEffectPlay& p) {
      ++g_played;
      g_copy = p;
      g_last = &g_copy;
    });
    return t;
  }();
  g_played = 0;
  g_last = nullptr;
  BitStream in(data, static_cast<u32>(size));
  const bool played = BlowEffects::OnMessage(in, nullptr);
  Require(played == (g_played == 1));
  if (played) {
    const Vec3& s = g_last->transform.scale;
    Require(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z));
    Require(g_last->def && g_last->def->index < defs->Count());
    Require(g_last->entity == nullptr);
  }
  return 0;
}
