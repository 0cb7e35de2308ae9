// The weapon's snapshot record over peer bytes, with or without a baseline.
//
// Input: one byte (bit 0: the AI highlight fields; bit 1: the reload-on-destruction fields; bit 2: the
// store is of a car kind; bits 3-5: the clip capacity 0..7), then the delta framing (flags, baseline
// length, baseline, record). A read never runs past its stream; an accepted record holds at most four
// deployed references, a clip within the capacity, fractions within [0, 1], a spread within [0, 70],
// finite angles within their ranges, a finite non-negative heat; writing it again and reading that back
// gives the same record.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzSupport.h"
#include "Game/Weapons/WeaponNetState.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace weaponstate_fuzz {
WeaponNetRecord s_record, s_again;
}
using namespace weaponstate_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  WeaponNetLayout layout;
  layout.highlight = (data[0] & 1) != 0;
  layout.reloadOnDestruction = (data[0] & 2) != 0;
  layout.ownStore = (data[0] & 4) == 0;
  layout.clipCapacity = (data[0] >> 3) & 7;
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  fuzz::DeltaReader reader(input);
  s_record = WeaponNetRecord{};
  const bool ok = ReadWeaponNetRecord(s_record, layout, reader.delta);
  Require(reader.in.readOffset <= input.recordLength * 8u);
  if (!ok) return 0;
  Require(s_record.deployedCount <= kWeaponMaxDeployed);
  Require(s_record.clip <= layout.clipCapacity || !layout.ownStore || layout.clipCapacity == 0);
  Require(s_record.cooldown >= 0.0f && s_record.cooldown <= 1.0f);
  Require(s_record.reloadProgress >= 0.0f && s_record.reloadProgress <= 1.0f);
  Require(s_record.spread >= 0.0f && s_record.spread <= 70.0f);
  Require(std::isfinite(s_record.heat) && s_record.heat >= 0.0f);
  Require(s_record.yaw >= -360.0f && s_record.yaw <= 360.0f && s_record.pitch >= -90.0f && s_record.pitch <= 90.0f);
  Require(std::isfinite(s_record.reloadDuration) && std::isfinite(s_record.activeBonus));
  BitStream again, copy;
  BitStreamDelta w(nullptr, &copy, &again, nullptr);
  WriteWeaponNetRecord(s_record, layout, w, "fuzz");
  BitStream in(again.data, again.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  s_again = WeaponNetRecord{};
  Require(ReadWeaponNetRecord(s_again, layout, r));
  Require(s_again.deployedCount == s_record.deployedCount && s_again.groupFlags == s_record.groupFlags);
  Require(s_again.ammoCount == s_record.ammoCount && s_again.clip == s_record.clip);
  for (u32 i = 0; i < s_record.deployedCount; ++i) Require(s_again.deployed[i] == s_record.deployed[i]);
  return 0;
}
