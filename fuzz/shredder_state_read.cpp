// A client shredder reading its replicated record (the active flag, the caught mask and the eighteen
// cell flags) from peer bytes, then thinking. Input: a flags byte (bit 0: read against a baseline), a
// 16-bit baseline length b, b baseline bytes, then the record. A failed read marks the stream failed
// and keeps what was held.
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/Shredder.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static Shredder* copy = fuzz::MakeLoneReplica<Shredder>("fuzz_shredder");
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const bool activeBefore = copy->Active();
  const u32 caughtBefore = copy->CaughtPlayers();
  bool cellsBefore[Shredder::kCellCount];
  for (u32 i = 0; i < Shredder::kCellCount; ++i) cellsBefore[i] = copy->CellActive(i);
  if (!copy->ReadNetState(SnapshotContext(), delta)) {
    Require(delta.failed && copy->Active() == activeBefore && copy->CaughtPlayers() == caughtBefore);
    for (u32 i = 0; i < Shredder::kCellCount; ++i) Require(copy->CellActive(i) == cellsBefore[i]);
    return 0;
  }
  copy->Think();
  return 0;
}
