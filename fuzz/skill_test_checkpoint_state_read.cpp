// A client skill-test checkpoint reading its replicated record (a 32-bit slot, then that slot's state
// or, for a slot above 31, every slot's) from peer bytes, then thinking. Input: a flags byte (bit 0:
// read against a baseline), a 16-bit baseline length b, b baseline bytes, then the record. A failed
// read keeps every state; no state above 2 is ever taken.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/WorldEntities/SkillTestCheckpoint.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static SkillTestCheckpoint* copy =
      fuzz::MakeLoneReplica<SkillTestCheckpoint>("fuzz_checkpoint", &RegisterEntityCoreComponentTypes);
  DeltaReader reader(input);
  u8 before[SkillTestCheckpoint::kSlots];
  for (u32 i = 0; i < SkillTestCheckpoint::kSlots; ++i) before[i] = copy->PlayerState(i);
  const bool ok = copy->ReadNetState(SnapshotContext(), reader.delta);
  for (u32 i = 0; i < SkillTestCheckpoint::kSlots; ++i) {
    Require(copy->PlayerState(i) <= SkillTestCheckpoint::kDone);
    if (!ok) Require(copy->PlayerState(i) == before[i]);
  }
  if (!ok) {
    Require(reader.delta.failed);
    return 0;
  }
  copy->Think();
  return 0;
}
