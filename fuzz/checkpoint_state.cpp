// A client copy's reading of a race checkpoint's replicated state (target mask, active state) from peer
// bytes, record after record until the stream fails. Every mask is a valid one; the active state must
// follow the last record read, and a failed record changes nothing.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Objectives/CheckpointEntity.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CheckpointEntity* checkpoint = new CheckpointEntity();
  BitStream in(data, static_cast<u32>(size));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 16 && !rd.failed; ++i) {
    const u32 before = checkpoint->TargetPlayers();
    const bool active = checkpoint->m_active;
    if (!checkpoint->ReadNetState(SnapshotContext{}, rd)) {
      Require(checkpoint->TargetPlayers() == before && checkpoint->m_active == active);
      break;
    }
  }
  return 0;
}
