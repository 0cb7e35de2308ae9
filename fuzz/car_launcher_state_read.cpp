// A client car launcher reading its replicated record (the paused bit, the sticky use flag and, when
// set, the use record) from peer bytes, then thinking and hearing a launch notification. Input: a
// flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes, then the
// record. A failed read marks the stream failed and keeps the paused flag; a replica never launches.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/WorldEntities/CarLauncher.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  static CarLauncher* copy = fuzz::MakeLoneReplica<CarLauncher>("fuzz_launcher", &RegisterEntityCoreComponentTypes);
  DeltaReader reader(input);
  const bool pausedBefore = copy->Paused();
  if (!copy->ReadNetState(SnapshotContext(), reader.delta)) {
    Require(reader.delta.failed && copy->Paused() == pausedBefore);
    return 0;
  }
  copy->Think();
  BitStream empty;
  copy->OnEntityNotification(CarLauncher::kLaunchNotification, empty);
  Require(copy->CarsLeft() == -1);
  return 0;
}
