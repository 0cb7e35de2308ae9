// A client copy's reading of a bomb site from peer bytes. The first byte chooses: bit 0 set, the rest
// is the explosion notification's payload (bomb name, packed position and rotation), which plays or
// is dropped but never traps on a bad placement; clear, the rest is the site's replicated records
// (planted bomb's network id + 1, then the usable state) read until the stream fails. A refused record
// changes neither the planted bomb nor whether the site holds a usable component.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/BombSite.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static BombSite* site = new BombSite();
  if (size == 0) return 0;
  if (data[0] & 1) {
    BitStream payload(data + 1, static_cast<u32>(size - 1));
    site->OnEntityNotification(BombSite::kExplodeNotification, payload);
    return 0;
  }
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 16 && !rd.failed; ++i) {
    const Game::EntityReference bomb = site->PlantedBombReference();
    const bool usable = UsableComponentType::StorageOf(site) && UsableComponentType::Get(site);
    if (!site->ReadNetState(SnapshotContext{}, rd)) {
      const Game::EntityReference after = site->PlantedBombReference();
      Require(after.kind == bomb.kind && after.levelSerial == bomb.levelSerial && after.index == bomb.index);
      Require((UsableComponentType::StorageOf(site) && UsableComponentType::Get(site)) == usable);
      break;
    }
  }
  return 0;
}
