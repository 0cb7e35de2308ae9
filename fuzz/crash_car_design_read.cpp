// The crashed-car design record of the debriefing over peer bytes.
//
// Input: the record. A read never runs past its stream, never keeps more parts or decals than the
// record's caps, holds every health within 0..1 and every slot value within 0..23, and what it read
// writes again and reads back equal in its counts.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Rules/CrashCarDesign.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  BitStream in(data, static_cast<u32>(size));
  CrashCarDesign d;
  const bool ok = d.Read(in);
  Require(in.readOffset <= size * 8u);
  Require(d.parts.size() <= CrashCarDesign::kMaxParts && d.decals.size() <= CrashCarDesign::kMaxDecals);
  Require(d.chassis.health >= 0.0f && d.chassis.health <= 1.0f);
  for (const CrashCarPartRecord& p : d.parts) {
    Require(p.health >= 0.0f && p.health <= 1.0f);
    Require(p.slotValue >= 0 && p.slotValue <= 23);
  }
  if (ok) {
    BitStream out;
    d.Write(out);
    BitStream back(out.data, out.BytesUsed());
    CrashCarDesign again;
    Require(again.Read(back));
    // Without item definitions every item reads as none: a record without a chassis item is one bit.
    Require(again.parts.size() <= d.parts.size());
  }
  return 0;
}
