// One received named remote call (game message 164) on a client or on the server.
//
// Input: a byte whose bit 0 picks the server side, then the message (hash, arguments). Every call of
// the game module holds a checking handler, and no entity exists, so entity calls drop at the target. The reader
// must stay within the message, never take a list longer than the bits it holds, and hand a handler
// only valid transforms and lists as long as their count.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Entity/GameModuleRemoteCalls.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
u32 g_messageBits = 0;

void CheckingHandler(const RpcCall& call) {
  Require(call.node != nullptr);
  Require(call.listCount == 0 || call.projectiles || call.triples);
  Require(static_cast<u64>(call.listCount) * 96 <= g_messageBits);
  for (u32 i = 0; i < call.listCount && call.projectiles; ++i)
    Require(IsValidScale(call.projectiles[i].transform.scale));
}

bool Setup() {
  GameRpcManager::BuildIndexes();
  for (u32 side = 0; side < 2; ++side)
    for (u32 i = 0; i < GameRpcManager::CallCount(static_cast<RpcSide>(side)); ++i) {
      // Calls other modules register keep their own cells (and handlers, which find no entity here).
      RpcHandlerCell* cell =
          GameModuleRemoteCalls::Cell(StringView(GameRpcManager::CallAt(static_cast<RpcSide>(side), i)->name));
      if (cell) cell->handler = CheckingHandler;
    }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size < 1) return 0;
  BitStream message(data + 1, static_cast<u32>(size - 1));
  g_messageBits = static_cast<u32>(size - 1) * 8;
  if (data[0] & 1)
    GameRpcManager::ServerReceive(message, 3);
  else
    GameRpcManager::ClientReceive(message);
  Require(message.readOffset <= message.bitsUsed);
  return 0;
}
