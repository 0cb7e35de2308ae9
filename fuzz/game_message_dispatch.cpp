// Game messages of any content through both dispatchers, as a hostile client or server would send
// them: the dispatch never reads past the message, and a player command reaches its handler only for
// the sender's own slot.
//
// Input: a byte (bit 0: the client's dispatcher, else the server's; bits 1-5: the sender's client
// number), then the message from its id.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/GameMessages.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
u32 g_sender = 0;
void CheckCommand(u32 slot, BitStream& s) {
  Require(slot == g_sender && slot < 32);
  s.readOffset = s.bitsUsed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static bool ready = (GameRpcManager::BuildIndexes(), GameMessages::SetPlayerCommandHandler(CheckCommand), true);
  (void)ready;
  if (size < 2 || size > 65536) return 0;
  g_sender = (input[0] >> 1) & 31;
  BitStream s(input + 1, u32(size - 1));
  if (input[0] & 1)
    GameMessages::CL_OnMsg(s);
  else
    GameMessages::SV_OnMsg(g_sender, s);
  Require(s.readOffset <= s.bitsUsed);
  return 0;
}
