// The client's reading of an on-foot weapon's replicated state into its copy. Input: a flags byte
// (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes, then the record.
// A failed read marks the stream failed and keeps what the copy held; a read that succeeds leaves a
// spread within 0..45 degrees and finite times and heat.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static DvCharacterWeapon* copy =
      fuzz::MakeLoneReplica<DvCharacterWeapon>("fuzz_gun", &RegisterEntityCoreComponentTypes);
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const f32 spread = copy->CurrentSpread();
  const f64 next = copy->NextShotTime();
  const f32 heat = copy->Heat().heat;
  SnapshotContext context;
  context.serverTime = 100.0;
  if (copy->ReadNetState(context, delta)) {
    Require(copy->CurrentSpread() >= 0.0f && copy->CurrentSpread() <= 45.0f);
    Require(std::isfinite(copy->NextShotTime()) && std::isfinite(copy->Heat().heat));
  } else {
    Require(delta.failed);
    Require(copy->CurrentSpread() == spread && copy->NextShotTime() == next && copy->Heat().heat == heat);
  }
  return 0;
}
