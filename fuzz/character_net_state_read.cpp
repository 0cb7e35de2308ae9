// The on-foot character's snapshot record read by a replica.
//
// Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes,
// then the record. A record that reads is within the limits a replica relies on; written again it reads
// back with the same layout and the same packed placement (the packed aim point is not exact at its
// length limit, so other bits may move there).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterNetState.h"
#include "Core/Math/Finite.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {

void WriteAlone(const DvCharacterNetRecord& r, BitStream& out) {
  BitStream copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  WriteCharacterNetRecord(w, r);
  Require(!w.failed);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  DvCharacterNetRecord r;
  const CharacterNetRead result = ReadCharacterNetRecord(delta, r, "fuzz");
  if (result == CharacterNetRead::Unreadable) {
    Require(delta.failed);
    return 0;
  }
  Require(!delta.failed);
  if (result == CharacterNetRead::Rejected) return 0;
  Require(r.playerIndexPlusOne <= 32 && r.mode <= 7);
  Require(std::isfinite(r.scale) && r.scale >= 1e-6f && r.scale <= 1e6f);
  Require(IsFinite(r.collisionPush) && IsFinite(r.dodge) && std::isfinite(r.actionTime) && std::isfinite(r.stamina));
  Require(r.warming >= -1.0f && r.warming <= 1.0f && r.actionState <= kActionNone);
  Require(r.weaponIds.Size() <= kMaxCharacterNetWeapons && r.activeWeapon >= -1);

  BitStream first;
  WriteAlone(r, first);
  BitStream back(first.data, first.BytesUsed());
  BitStream backCopy;
  BitStreamDelta reread(nullptr, &backCopy, nullptr, &back);
  DvCharacterNetRecord again;
  Require(ReadCharacterNetRecord(reread, again, "fuzz") == CharacterNetRead::Ok);
  BitStream second;
  WriteAlone(again, second);
  Require(second.bitsUsed == first.bitsUsed);
  Require(again.mode == r.mode && again.weaponIds.Size() == r.weaponIds.Size() && again.position == r.position &&
          again.velocity == r.velocity && again.yaw == r.yaw && again.activeWeapon == r.activeWeapon);
  return 0;
}
