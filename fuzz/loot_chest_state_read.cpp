// A client loot chest reading its replicated record (the radar record, then the sticky use flag and,
// when set, the use record) from peer bytes, then thinking. Input: a flags byte (bit 0: read against a
// baseline), a 16-bit baseline length b, b baseline bytes, then the record. A failed read marks the
// stream failed and keeps a use record the chest held; a replica never removes itself.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/LootChest.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static LootChestEntity* copy = fuzz::MakeLoneReplica<LootChestEntity>("fuzz_chest", &RegisterEntityCoreComponentTypes);
  DeltaReader reader(input);
  const bool hadUse = UsableComponentType::Get(copy) != nullptr;
  if (!copy->ReadNetState(SnapshotContext(), reader.delta)) {
    Require(reader.delta.failed);
    if (hadUse) Require(UsableComponentType::Get(copy) != nullptr);  // what was held stays
    return 0;
  }
  if (const RadarVisionComponent* radar = RadarVisionComponent::Get(copy))
    Require(radar->visionType >= 0 && radar->visionType < 8);
  copy->Think();
  Require(!copy->IsRemoved());  // a replica never removes itself
  return 0;
}
