// The entity movers' replicated state read by a client: the count, then per record the moving time,
// the object's GUID, the path's network id, the flags, times and rotation.
//
// Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes,
// then the state. A failed read keeps the records held; a good one holds at most 255 records whose
// times are finite and whose modes are known, and the frame's update over them never traps.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/WorldEntities/EntityMovers.h"
#include "Game/WorldEntities/Services/MoverServices.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Clock final : MoverServices {
  f64 NowSeconds() override { return 50.0; }
  bool HasAuthority() override { return false; }
};

bool Sound(const EntitiesMoversManager& movers) {
  if (movers.Records().Size() > EntitiesMoversManager::kMaxRecords) return false;
  for (const MoverRecord& r : movers.Records())
    if (!std::isfinite(r.movingTime) || r.movingTime < 0.0f || !std::isfinite(r.parameter) ||
        !std::isfinite(r.rotationDuration) || r.mode < 0 || r.mode > MoverRecord::kBackAndForth)
      return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  Clock clock;
  EntitiesMoversManager movers(nullptr, &clock);
  for (int pass = 0; pass < 2; ++pass) {
    const u32 before = movers.Records().Size();
    DeltaReader reader(input);
    BitStreamDelta& delta = reader.delta;
    if (!movers.Read(SnapshotContext(), delta)) {
      Require(movers.Records().Size() == before);
    }
    Require(Sound(movers));
    movers.Update();
  }
  return 0;
}
