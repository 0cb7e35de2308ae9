// A client smasher reading its replicated record (the state, 8 bits, then the warning flag) from peer
// bytes, then thinking. Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length
// b, b baseline bytes, then the record. A failed read marks the stream failed and keeps the state; a
// state outside 0..3 is ignored.
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/Smasher.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static Smasher* copy = fuzz::MakeLoneReplica<Smasher>("fuzz_smasher");
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const i32 before = copy->CurrentState();
  const bool readyBefore = copy->Ready();
  if (!copy->ReadNetState(SnapshotContext(), delta)) {
    Require(delta.failed && copy->CurrentState() == before && copy->Ready() == readyBefore);
    return 0;
  }
  Require(copy->CurrentState() >= Smasher::kReady && copy->CurrentState() <= Smasher::kRising);
  copy->Think();
  return 0;
}
