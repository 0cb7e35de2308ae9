// Net states of spreading areas from peer bytes, one after another until the stream fails, without a
// baseline. A record that is taken holds at most seven growth steps, names a player of the game (or
// none) and a group of the relationship table, and scales within [0, 1000]; a refused one leaves the
// stream marked failed.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzSupport.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/SpreadingArea.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ReadRecordStream(data, size, [](BitStreamDelta& rd) {
    SpreadingAreaNetRecord r;
    if (!ReadSpreadingAreaNetRecord(rd, r)) {
      Require(rd.failed);
      return false;
    }
    Require(r.spreadCount <= SpreadingArea::kMaxSpreadCount);
    Require(r.playerIndex >= -1 && r.playerIndex <= 31);
    Require(r.relationshipGroup >= 0 && static_cast<u32>(r.relationshipGroup) < RelationshipTable::kGroupCount);
    Require(r.damageScale >= 0.0f && r.damageScale <= DamagingArea::kMaxScale);
    Require(r.radiusScale >= 0.0f && r.radiusScale <= DamagingArea::kMaxScale);
    return true;
  });
  return 0;
}
