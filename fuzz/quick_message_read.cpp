// Quick messages as the two sides read them: a client's 188 on the server, the server's 188 and 189 on
// a client. Whatever the bytes, no read passes the end, what reaches the relay's count and the local
// notification is a slot below 32 and a type below 4, and without cars no icon is set.
//
// Input: one byte choosing the reader (0 server, 1 client 188, 2 client 189), one byte of client
// number for the server, then the message after its id.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/CarParts/Messages/QuickMessages.h"
#include "Game/Players/PlayerTable.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static const bool installed = [] {
    QuickMsg::Hooks& h = QuickMsg::QuickMsgHooks();
    h.count = [](u32 slot, u32 type, u32 flag) { Require(slot < 32 && type < 4 && flag < 2); };
    h.notifyLocal = [](u32 type, u32 sender, u32 flag) { Require(sender < 32 && type < 4 && flag == 0); };
    h.localSlot = [] { return 0; };
    return true;
  }();
  (void)installed;
  if (size < 2 || size > 4096) return 0;
  PlayerTable::Clear();
  QuickMsg::ResetPacing();
  BitStream s(input + 2, u32(size - 2));
  switch (input[0] % 3) {
    case 0: QuickMsg::SV_OnQuickMsg(input[1], s); break;
    case 1: QuickMsg::CL_OnQuickMsg(s); break;
    default: QuickMsg::CL_OnQuickMsgIcon(s); break;
  }
  Require(s.readOffset <= s.bitsUsed);
  return 0;
}
