// Snapshot records of breakables and of animated entities' activity state from peer bytes, one after
// another until the stream fails, without a baseline. Each record read whole grows the reader's copy;
// a failed one leaves the stream marked failed.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/Breakable.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool full = (data[0] & 1) != 0;
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 64 && !rd.failed; ++i) {
    const u32 before = copy.bitsUsed;
    BreakableStateRecord b;
    if (!ReadBreakableStateRecord(rd, b)) break;
    if (b.transformAccepted)
      Require(b.transform.transform.position.IsValid() && b.transform.transform.rotation.IsUnit());
    ActivityStateRecord a;
    if (!ReadActivityStateRecord(rd, full, a)) {
      Require(rd.failed);
      break;
    }
    Require(copy.bitsUsed > before);
  }
  return 0;
}
