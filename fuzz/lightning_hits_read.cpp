// The lightning gun's hit message (199) over peer bytes, after the gun's id.
//
// Input: the message body (firing and lost bits, an 8-bit count, the hits). A read never runs past its
// stream and never keeps more hits than the count or 255; every kept hit has a finite point and
// references of kind 0 of at least -1.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Weapons/LightningGun.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace lightninghits_fuzz {
Vector<LightningHit> s_hits;
}
using namespace lightninghits_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  BitStream in(data, static_cast<u32>(size));
  bool firing = false, lost = false;
  ReadLightningHits(in, &firing, &lost, &s_hits);
  Require(in.readOffset <= size * 8u);
  Require(s_hits.Size() <= LightningGun::kMaxHits);
  for (const LightningHit& h : s_hits) {
    Require(h.point.IsValid());
    Require(h.source.kind == 0 && h.target.kind == 0 && h.source.index >= -1 && h.target.index >= -1);
  }
  return 0;
}
