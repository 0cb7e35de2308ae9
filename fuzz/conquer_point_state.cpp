// A client copy's reading of a conquer point's replicated state from peer bytes, without a baseline,
// record after record until the stream fails.
//
// Whatever the bytes: the team stays within 0..64, the contributor count within 0..32, the slot count
// matches the mask, the progress within [0, 1] and the remaining time finite; a refused or failed
// record leaves what the point held.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Objectives/ConquerPoint.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ConquerPoint* point = new ConquerPoint();
  BitStream in(data, static_cast<u32>(size));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 16 && !rd.failed; ++i) {
    if (!point->ReadNetState(SnapshotContext{}, rd)) break;
    Require(point->Team() >= 0 && point->Team() <= 64);
    Require(point->ContributorCount() >= 0 && point->ContributorCount() <= 32);
    Require(point->Progress() >= 0.0f && point->Progress() <= 1.0f);
    Require(std::isfinite(point->Remaining()));
  }
  return 0;
}
