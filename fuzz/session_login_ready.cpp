// Login and ready messages of any content, as a server reads them from clients it has not admitted:
// a read that succeeds writes back to bytes that read again to the same message.
//
// Input: a flags byte (bit 0: ready, else login; bit 1: dedicated mode), then the message after its id.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Network/SessionMessages.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 2 * kMaxReadyBytes) return 0;
  const NetworkMode mode = (input[0] & 2) ? DEDICATED_SERVER : LAN_LOCATOR;
  BitStream in(input + 1, u32(size - 1));
  if (input[0] & 1) {
    ClientReadyInfo ready;
    if (!ReadReady(in, mode, ready)) return 0;
    Require(ready.players.Count() <= kMaxReadyPlayers);
    BitStream out;
    WriteReady(out, 7, mode, ready);
    out.readOffset = 40;  // id and level id
    ClientReadyInfo again;
    Require(ReadReady(out, mode, again));
    Require(std::strcmp(again.name, ready.name) == 0 && again.userId == ready.userId &&
            again.platform == ready.platform);
    Require(fuzz::JsonText(again.players) == fuzz::JsonText(ready.players));
    return 0;
  }
  LoginMessage login;
  if (ReadLogin(in, mode, 21, login) != LoginRead::kOk) return 0;
  Require(login.protocol == 21 && login.mode == mode && std::strlen(login.build) < LoginMessage::kBuildBytes);
  BitStream out;
  WriteLogin(out, login, mode == DEDICATED_SERVER);
  out.readOffset = 8;
  LoginMessage again;
  Require(ReadLogin(out, mode, 21, again) == LoginRead::kOk);
  Require(again.answer == login.answer && again.dataHash == login.dataHash && again.uid == login.uid &&
          again.observer == login.observer && std::strcmp(again.build, login.build) == 0);
  return 0;
}
