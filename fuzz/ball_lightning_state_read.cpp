// The ball lightning's replicated state (anchor and partner references) over peer bytes, with or
// without a baseline.
//
// Input: the delta framing (flags, baseline length, baseline, record). A read never runs past its
// stream; an accepted record holds two network-id references (kind 0) of at least -1, and writing it
// again and reading that back gives the same references.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzSupport.h"
#include "Game/Weapons/BallLightningComponent.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace balllightning_fuzz {
BallLightningComponent s_record, s_again;
}
using namespace balllightning_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  fuzz::DeltaReader reader(input);
  s_record = BallLightningComponent{};
  const bool ok = s_record.ReadNetState(reader.delta);
  Require(reader.in.readOffset <= input.recordLength * 8u);
  if (!ok) return 0;
  Require(s_record.anchor.kind == 0 && s_record.partner.kind == 0);
  Require(s_record.anchor.index >= -1 && s_record.partner.index >= -1);
  BitStream again, copy;
  BitStreamDelta w(nullptr, &copy, &again, nullptr);
  s_record.WriteNetState(w);
  BitStream in(again.data, again.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  s_again = BallLightningComponent{};
  Require(s_again.ReadNetState(r));
  Require(s_again.anchor.index == s_record.anchor.index && s_again.partner.index == s_record.partner.index);
  return 0;
}
