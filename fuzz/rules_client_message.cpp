// The battle server's reading of the rules messages a client sends (group 166, then the code and its
// fields). Whatever the bytes, a player's pick is none or a design of his own list, and only a choice
// changes it.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameplayRules_Kep* rules = [] {
    auto* r = new GameplayRules_Kep();
    r->gameplayType = Rules::MODE_DEATHMATCH_RANDOM_DESIGN;
    for (const char* f : {"a", "b", "c", "d", "e"}) r->team1Designs.push_back(Rules::TeamDesign{String(f), Dict()});
    r->OnReplicatedState(Rules::BATTLE_PICK_CAR);
    for (u32 slot = 0; slot < 4; ++slot) {
      PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
      PlayerTable::At(slot).relationshipGroup = 1;
    }
    return r;
  }();
  if (size < 1) return 0;
  // The first byte names the sender (beyond the table too); the rest is the message.
  const u32 slot = data[0] % 40;
  BitStream in(data + 1, static_cast<u32>(size - 1));
  const u32 code = in.ReadU8Value();
  if (!in.m_lastReadOK) return 0;
  rules->offeredDesigns[slot % 32] = {1, 3};
  const i32 before = slot < 32 ? rules->pickedDesignIndex[slot] : -1;
  rules->SV_OnGameplayMessage(slot, code, in);
  for (u32 s = 0; s < 32; ++s) {
    const i32 picked = rules->pickedDesignIndex[s];
    Require(picked == -1 || (picked >= 0 && picked < 5));
    if (s != slot || code != 12) Require(s != slot || picked == before);
  }
  return 0;
}
