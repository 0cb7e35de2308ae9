// Entity transform records from peer bytes, one after another until the stream fails, against no
// baseline or against a baseline of one ordinary record (the first input byte chooses).
//
// An accepted record holds only values an entity may take; a rejected one leaves the stream usable;
// the reader's baseline copy grows with every record it reads whole.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/EntityTransformRecord.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool withBaseline = (data[0] & 1) != 0;
  BitStream baseline;
  if (withBaseline) {
    EntityTransformRecord r;
    r.flags = kTransformModeAttached | kTransformScaleFull;
    r.parentIdPlusOne = 7;
    r.bone = 2;
    r.transform.position = Vec3(1, 2, 3);
    r.transform.scale = Vec3(1, 2, 3);
    BitStreamDelta w(nullptr, nullptr, &baseline, nullptr);
    for (int i = 0; i < 64; ++i) WriteTransformRecord(w, r);
  }
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStream copy;
  BitStreamDelta rd(withBaseline ? &baseline : nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 64 && !rd.failed; ++i) {
    const u32 before = copy.bitsUsed;
    EntityTransformRecord r;
    const TransformRecordRead result = ReadTransformRecord(rd, r, "fuzz entity");
    if (result == TransformRecordRead::Unreadable) {
      Require(rd.failed);
      break;
    }
    Require(!rd.failed);
    Require(copy.bitsUsed > before);
    if (result == TransformRecordRead::Ok) {
      Require(r.transform.position.IsValid() && r.transform.rotation.IsUnit() && IsValidScale(r.transform.scale));
      Require(r.Mode() != 3 && r.boneName.Length() <= kTransformBoneNameMax);
    }
  }
  return 0;
}
