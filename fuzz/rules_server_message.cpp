// A client's reading of the rules messages from the server (group 166, then the code and its fields):
// whatever the bytes, nothing is shown for a player outside the table and an accepted gain is positive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/GameplayHooks.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
i32 g_shown = 0;
i32 g_amount = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameplayRules_Kep* rules = [] {
    // The rules keep what messages give them (a debriefing table among it) in Dicts: they go at exit
    // before the Dict pools do, which count every record still held then as a leak. Making the pools
    // first puts the pools' end after the rules'.
    { Dict warm; warm.SetInt("warm", 1); }
    auto* r = new GameplayRules_Kep();
    std::atexit([] { delete rules; });
    r->MarkClientSide();
    Gameplay().localPlayerSlot = [] { return 3; };
    Rules::RulesExternal().hudScore = [](i32 category, i32 amount, bool) {
      Require(category >= 0 && category <= 7);
      ++g_shown;
      g_amount = amount;
    };
    return r;
  }();
  g_shown = 0;
  BitStream in(data, static_cast<u32>(size));
  const u32 code = in.ReadU8Value();
  if (!in.m_lastReadOK) return 0;
  rules->CL_OnGameplayMessage(code, in);
  Require(g_shown <= 1);
  if (g_shown) Require(g_amount >= 0);
  return 0;
}
