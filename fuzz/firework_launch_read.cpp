// The launch a firework launcher's client copy reads from the server's notification: whatever the
// bytes, no read passes the end, and a launch that reads back is finite in every value.
//
// Input: the notification payload.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/CarParts/Decorations/FireworkDevice.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 4096) return 0;
  BitStream s(input, u32(size));
  Transform t;
  if (FireworkDevice::ReadLaunch(s, t)) {
    const Quat& q = t.rotation;
    Require(std::isfinite(t.position.x) && std::isfinite(t.position.y) && std::isfinite(t.position.z));
    Require(std::isfinite(t.scale.x) && std::isfinite(t.scale.y) && std::isfinite(t.scale.z));
    Require(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
  }
  Require(s.readOffset <= s.bitsUsed);
  return 0;
}
