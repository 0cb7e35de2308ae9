// A client copy's reading of a domination point's replicated state from peer bytes, without a
// baseline, record after record until the stream fails.
//
// Whatever the bytes: the teams stay within -1..64, the progress within [0, 1] and the remaining time
// finite; a refused or failed record leaves what the point held.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DominationPoint* point = new DominationPoint();
  BitStream in(data, static_cast<u32>(size));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 16 && !rd.failed; ++i) {
    if (!point->ReadNetState(SnapshotContext{}, rd)) break;
    Require(point->GetOwner() >= -1 && point->GetOwner() <= 64);
    Require(point->CapturingTeam() >= -1 && point->CapturingTeam() <= 64);
    Require(point->PresentTeam() >= -1 && point->PresentTeam() <= 64);
    Require(point->Progress() >= 0.0f && point->Progress() <= 1.0f);
    Require(std::isfinite(point->Remaining()));
  }
  return 0;
}
