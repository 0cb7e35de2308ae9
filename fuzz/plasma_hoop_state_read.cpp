// A client plasma hoop reading its replicated record (the state, 8 bits) from peer bytes, then
// thinking. Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b
// baseline bytes, then the record. A failed read marks the stream failed and keeps the state; a
// state outside 0..4 is ignored.
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/PlasmaHoop.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static PlasmaHoop* copy = fuzz::MakeLoneReplica<PlasmaHoop>("fuzz_hoop");
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const i32 before = copy->CurrentState();
  if (!copy->ReadNetState(SnapshotContext(), delta)) {
    Require(delta.failed && copy->CurrentState() == before);
    return 0;
  }
  Require(copy->CurrentState() >= PlasmaHoop::kNone && copy->CurrentState() <= PlasmaHoop::kWorking);
  copy->Think();
  return 0;
}
