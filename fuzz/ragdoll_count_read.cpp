// The ragdoll manager's synchronised count read by a remote view.
//
// Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes,
// then the record. A refused record leaves the count held; a taken one is within the owner's limit and,
// written again, reads back as the same count.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "Game/Durnvale/Character/RagdollManager.h"
#include "Game/Entity/GameplayHooks.h"

using fuzz::DeltaReader;
using fuzz::Require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  Gameplay().remoteView = [] { return true; };
  return 0;
}

namespace {
constexpr u32 kHeld = 7;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  DeltaReader reader(input);
  RagdollManager view;
  view.SetCapacity(0, 20);
  view.SetSynchronizedCount(kHeld);
  const bool taken = view.ReadNetState(reader.delta, "fuzz");
  if (!taken) {
    Require(view.SynchronizedCount() == kHeld);
    return 0;
  }
  Require(!reader.delta.failed && view.SynchronizedCount() <= RagdollManager::kMaxSynchronized);

  BitStream copy, wire;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  view.WriteNetState(w);
  Require(!w.failed);
  BitStream in(wire.data, wire.BytesUsed()), readCopy;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &in);
  RagdollManager again;
  again.SetCapacity(0, 20);
  Require(again.ReadNetState(r, "fuzz") && again.SynchronizedCount() == view.SynchronizedCount());
  return 0;
}
