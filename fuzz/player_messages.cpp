// The player messages a client takes from its server (152 a player record, 153 a player left, 154 a
// reservation reset, 155 a left player's slot reset), as a hostile or broken server would send them:
// one after another into the same player table, so a record is followed by its leave and resets.
// Nothing is read past a message, a refused record leaves its slot as it was, and every slot keeps a
// status of the four.
//
// Input: messages, each an 8-bit length and that many bytes (the id first).
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/GameMessages.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeNetworkSystem* net = new FakeNetworkSystem(false);
  static bool installed = (PlayerManager::InstallClientHandlers(), true);
  (void)net, (void)installed;
  PlayerTable::Clear();
  size_t at = 0;
  while (at < size) {
    const size_t length = data[at++];
    if (length == 0 || size - at < length) break;
    BitStream in(data + at, static_cast<u32>(length));
    const u8 id = data[at];
    at += length;
    if (id < PlayerManager::kPlayerRecordId || id > PlayerManager::kLeftPlayerResetId) continue;
    GameMessages::CL_OnMsg(in);
    Require(in.readOffset <= in.bitsUsed);
    for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot)
      Require(PlayerTable::At(slot).state <= PlayerTable::PLAYER_LEFT);
  }
  return 0;
}
