// The contact saw's replicated block (work, harvest and victim flags, each box's hit flag, the
// directional blend byte) over peer bytes, with or without a baseline.
//
// Input: a shape byte (low bits: box count 0-4; bit 3: the saw has a directional scale), then the
// delta framing (flags, baseline length, baseline, record). A read never runs past its stream; a
// refused read leaves the reader's state as it was; an accepted one holds a blend in [0, 1], and
// writing it again and reading that back gives the same state.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/SawWeaponLogic.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace saw_fuzz {
SawWeaponLogic s_saw, s_again;

void Shape(SawWeaponLogic& saw, u32 boxes, bool directional) {
  saw = SawWeaponLogic{};
  for (u32 i = 0; i < boxes; ++i) saw.boxes.PushBack(SawDamageBox{});
  saw.hasDirectionalScale = directional;
  saw.directionalBlend = 0.5f;
}
bool Same(const SawWeaponLogic& a, const SawWeaponLogic& b) {
  if (a.working != b.working || a.harvestActive != b.harvestActive || a.localVictim != b.localVictim) return false;
  for (u32 i = 0; i < a.boxes.Size(); ++i)
    if (a.boxes[i].hit != b.boxes[i].hit) return false;
  return a.directionalBlend == b.directionalBlend;
}
}  // namespace saw_fuzz
using namespace saw_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u32 boxes = (data[0] & 7u) % (SawWeaponLogic::kMaxBoxes + 1);
  const bool directional = (data[0] & 8u) != 0;
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  fuzz::DeltaReader reader(input);
  Shape(s_saw, boxes, directional);
  Shape(s_again, boxes, directional);
  const bool ok = s_saw.ReadNetState(reader.delta);
  Require(reader.in.readOffset <= input.recordLength * 8u);
  if (!ok) {
    Require(Same(s_saw, s_again));
    return 0;
  }
  Require(s_saw.directionalBlend >= 0.0f && s_saw.directionalBlend <= 1.0f);
  // The victim flag is written from the receiving player's car; without one it goes out false.
  s_saw.localVictim = false;
  BitStream again, copy;
  BitStreamDelta w(nullptr, &copy, &again, nullptr);
  SnapshotContext context;
  s_saw.WriteNetState(context, w);
  BitStream in(again.data, again.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  Require(s_again.ReadNetState(r));
  Require(Same(s_saw, s_again));
  return 0;
}
