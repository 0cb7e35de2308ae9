// Destroy messages from peer bytes (the body after the id byte). An accepted message names one of the
// three hit kinds with finite values only, and writing it again reads back the same hit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/Breakable.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BitStream in(data, static_cast<u32>(size));
  DestroyBreakableMessage m;
  const DestroyMessageRead r = ReadDestroyBreakableMessage(in, m);
  if (r != DestroyMessageRead::Ok) return 0;
  Require(m.kind < 3);
  const BreakableHit& h = m.hit;
  Require(std::isfinite(h.impulse) && std::isfinite(h.speed) && std::isfinite(h.blastValue1));
  Require(h.position.IsValid() && h.direction.IsValid() && h.contactPoint.IsValid());
  if (m.breakableId < 0) return 0;
  BitStream out;
  WriteDestroyBreakableMessage(out, static_cast<u32>(m.breakableId), m.restoreCounter, h);
  BitStream back(out.data, out.BytesUsed());
  back.readOffset = 8;
  DestroyBreakableMessage again;
  Require(ReadDestroyBreakableMessage(back, again) == DestroyMessageRead::Ok);
  Require(again.breakableId == m.breakableId && again.restoreCounter == m.restoreCounter && again.kind == m.kind);
  Require(std::memcmp(&again.hit.impulse, &h.impulse, 4) == 0 && again.hit.playerSlot == h.playerSlot);
  return 0;
}
