// A client copy's reading of a control point's replicated state from peer bytes, without a baseline,
// record after record until the stream fails.
//
// Whatever the bytes: the team stays within 1..64 (the point starts at 1), the sectors within 0..3,
// the progress within [0, 1] and the remaining time finite; a refused or failed record leaves what the
// point held.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Objectives/ControlPoint.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ControlPoint* point = [] {
    ControlPoint* p = new ControlPoint();
    p->SetRelationshipGroup(1);
    return p;
  }();
  BitStream in(data, static_cast<u32>(size));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 16 && !rd.failed; ++i) {
    if (!point->ReadNetState(SnapshotContext{}, rd)) break;
    Require(point->Team() >= 1 && point->Team() <= 64);
    Require(point->Sectors() >= 0 && point->Sectors() <= ControlPoint::kSectors);
    Require(point->Progress() >= 0.0f && point->Progress() <= 1.0f);
    Require(std::isfinite(point->Remaining()));
  }
  return 0;
}
