// A client geyser reading its replicated record from peer bytes: phase, lifted entity id + 1, contact
// offset and normal, lift and radial falloff. Input: a flags byte (bit 0: read against a baseline), a
// 16-bit baseline length b, b baseline bytes, then the record. A failed read marks the stream failed
// and changes nothing; a record no geyser writes is dropped; a taken one leaves a phase of 0..2 and
// both fractions within [0, 1].
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/Geyser.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static Geyser* copy = fuzz::MakeLoneReplica<Geyser>("fuzz_geyser", &RegisterEntityCoreComponentTypes);
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const Geyser::Phase phase = copy->CurrentPhase();
  const f32 lift = copy->Lift(), falloff = copy->RadialFalloff();
  if (!copy->ReadNetState(SnapshotContext(), delta)) {
    Require(delta.failed);
    Require(copy->CurrentPhase() == phase && copy->Lift() == lift && copy->RadialFalloff() == falloff);
    return 0;
  }
  Require(copy->CurrentPhase() <= Geyser::kWork);
  Require(copy->Lift() >= 0.0f && copy->Lift() <= 1.0f);
  Require(copy->RadialFalloff() >= 0.0f && copy->RadialFalloff() <= 1.0f);
  // The replica's think follows the read phase without a trap.
  copy->Think();
  return 0;
}
