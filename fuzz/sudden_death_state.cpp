// A client copy's reading of the sudden-death areas from peer bytes, record after record until the
// stream fails: the first byte's bit 0 chooses the straight front (its speed) or the round area (its
// circle and move). A refused record keeps what the copy held; an accepted one leaves finite values
// and a circle no smaller than the server ever sets.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/WorldEntities/SuddenDeathArea.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SuddenDeathArea* front = new SuddenDeathArea();
  static RoundSuddenDeathArea* circle = new RoundSuddenDeathArea();
  if (size == 0) return 0;
  const bool round = data[0] & 1;
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 16 && !rd.failed; ++i) {
    if (round) {
      const f32 radius = circle->m_radius;
      if (!circle->ReadNetState(SnapshotContext{}, rd)) {
        Require(circle->m_radius == radius);
        break;
      }
      Require(std::isfinite(circle->m_radius) && circle->m_radius >= RoundSuddenDeathArea::kMinRadius);
    } else {
      const f32 speed = front->m_speed;
      if (!front->ReadNetState(SnapshotContext{}, rd)) {
        Require(front->m_speed == speed);
        break;
      }
      Require(std::isfinite(front->m_speed));
    }
  }
  return 0;
}
