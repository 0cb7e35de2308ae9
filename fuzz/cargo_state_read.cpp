// The cargo's usable record from peer bytes: a sticky flag, then the usable state when it is set. The
// first byte picks the reader's timer setting and whether the component is there to take the state. A
// record that fails leaves the component as it was; a clear flag never asks for one, and the flag the
// reader reports (the random collectable shows or hides by it) is the one that asked.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/Cargo.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Target {
  UsableComponent* component;
  u32 asked = 0;
};
UsableComponent* Give(void* user) {
  Target* t = static_cast<Target*>(user);
  ++t->asked;
  return t->component;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool individual = (data[0] & 1) != 0;
  const bool present = (data[0] & 2) != 0;
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  UsableComponent u;
  u.useTimerIndividual = individual;
  u.title = "held";
  u.inUseMask = 0x5u;
  Target target{present ? &u : nullptr};
  bool flag = false;
  if (!ReadCargoUsableState(rd, 500.0, 20.0, &Give, &target, &flag)) {
    Require(rd.failed);
    Require(std::strcmp(u.title.c_str(), "held") == 0 && u.inUseMask == 0x5u);
    return 0;
  }
  Require(target.asked <= 1);
  Require(flag == (target.asked == 1));
  Require(u.exclusiveUser >= -1 && u.exclusiveUser < 32);
  return 0;
}
