// A client cable reading its replicated record (the burn start time, one float) from peer bytes, then
// thinking. Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b
// baseline bytes, then the record. A failed read marks the stream failed and keeps the start time; a
// time that is no number is refused; a taken one is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/CablePath.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static CablePath* copy = fuzz::MakeLoneReplica<CablePath>("fuzz_cable");
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const f64 before = copy->m_burnStartTime;
  SnapshotContext context;
  context.serverTime = 1000.0;
  if (!copy->ReadNetState(context, delta)) {
    Require(delta.failed && copy->m_burnStartTime == before);
    return 0;
  }
  Require(std::isfinite(copy->m_burnStartTime));
  if (copy->IsThinkEnabled()) copy->Think();
  return 0;
}
