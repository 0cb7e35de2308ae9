// The client's reading of the server's script sound and effect messages (168 effect, 169 cue on an
// entity, 170 cue at a position, 171 cue without one). The first byte picks the message, the rest is
// its body. A cue that plays has a name that ends inside the message and a finite position; every
// handler reads no further than the message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Network/GameMessages.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct CheckingSound : FakeSoundSystem {
  i32 InitInstance(u32 cue, const CuePlayParams& params) override {
    Require(cue != 0);
    Require(std::isfinite(params.position.x) && std::isfinite(params.position.y) && std::isfinite(params.position.z));
    return kNoCueInstance;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CheckingSound* sound = [] {
    EntityList::Init();
    GameScript::InstallSoundEffectMessages();
    return new CheckingSound();
  }();
  (void)sound;
  if (size == 0 || size > 65536) return 0;
  BitStream message;
  message.WriteU8(static_cast<u8>(168 + data[0] % 4));
  for (size_t i = 1; i < size; ++i) message.WriteU8(data[i]);
  GameMessages::CL_OnMsg(message);
  Require(message.readOffset <= message.bitsUsed);
  return 0;
}
