// The usable object's replicated record from peer bytes. The first byte picks the reader's timer
// setting and whether a second record follows against the first one's copy as its baseline. A record
// that fails leaves the component as it was; one that reads gives slots, texts and times in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Entity/UsableObjects.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
bool Same(const UsableComponent& a, const UsableComponent& b) {
  return a.inUseMask == b.inUseMask && a.enabledMask == b.enabledMask && a.exclusiveUser == b.exclusiveUser &&
         a.priority == b.priority && a.hideHint == b.hideHint && a.showLootWnd == b.showLootWnd &&
         std::strcmp(a.title.c_str(), b.title.c_str()) == 0 && std::strcmp(a.message.c_str(), b.message.c_str()) == 0 &&
         std::memcmp(a.progressTimes, b.progressTimes, sizeof(a.progressTimes)) == 0 &&
         std::memcmp(a.useTimes, b.useTimes, sizeof(a.useTimes)) == 0;
}
void Held(UsableComponent& u, bool individual) {
  u.useTimerIndividual = individual;
  u.title = "held";
  u.inUseMask = 0x5u;
  u.exclusiveUser = 3;
  u.useTimes[2] = 7.0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool individual = (data[0] & 1) != 0;
  const bool second = (data[0] & 2) != 0;
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStream base, copy;
  for (int round = 0; round < (second ? 2 : 1); ++round) {
    BitStreamDelta rd(round ? &base : nullptr, &copy, nullptr, &in);
    UsableComponent u, before;
    Held(u, individual);
    Held(before, individual);
    if (!u.ReadNetState(rd, 500.0, 20.0)) {
      Require(rd.failed);
      Require(Same(u, before));
      break;
    }
    Require(u.exclusiveUser >= -1 && u.exclusiveUser < 32);
    Require(u.title.Length() <= 255 && u.message.Length() <= 255);
    for (u32 i = 0; i < 32; ++i) Require(std::isfinite(u.progressTimes[i]) && std::isfinite(u.useTimes[i]));
    base.Swap(copy);
    BitStream fresh;
    copy.Swap(fresh);
  }
  return 0;
}
