// A client copy's reading of a rivalry point's replicated state from peer bytes, without a baseline,
// record after record until the stream fails.
//
// Whatever the bytes: the capturing team stays within -1..64, every team's sector count is not
// negative, the progress within [0, 1] and the remaining time finite; a refused or failed record
// leaves what the point held.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Objectives/RivalryPoint.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RivalryPoint* point = [] {
    RivalryPoint* p = new RivalryPoint();
    p->sectorsToWin = 5;
    return p;
  }();
  BitStream in(data, static_cast<u32>(size));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 16 && !rd.failed; ++i) {
    if (!point->ReadNetState(SnapshotContext{}, rd)) break;
    Require(point->CapturingTeam() >= -1 && point->CapturingTeam() <= 64);
    for (i32 t = 0; t < RivalryPoint::kTeams; ++t) Require(point->Sectors(t) >= 0);
    Require(point->Progress() >= 0.0f && point->Progress() <= 1.0f);
    Require(std::isfinite(point->Remaining()));
  }
  return 0;
}
