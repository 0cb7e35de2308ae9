// The replicated warnings of the warning-volume system from peer bytes, one record after another
// until the stream fails, against no baseline or against a baseline of one ordinary record (the first
// input byte chooses).
//
// A record that reads whole replaces the list with at most 255 warnings; a failed read leaves the list
// as it was.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/WarningRecords.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool withBaseline = (data[0] & 1) != 0;
  BitStream baseline;
  if (withBaseline) {
    WarningList sample;
    sample.Add(3, 9, 42.0);
    sample.Add(4, 9, 0.0);
    BitStreamDelta w(nullptr, nullptr, &baseline, nullptr);
    for (int i = 0; i < 16; ++i) sample.Write(w);
  }
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStream copy;
  BitStreamDelta rd(withBaseline ? &baseline : nullptr, &copy, nullptr, &in);
  WarningList list;
  list.Add(1, 2, 3.0);
  for (int i = 0; i < 16 && !rd.failed; ++i) {
    const u32 before = list.Count();
    const Warning first = list.At(0);
    if (!list.Read(rd, 100.0, 10.0)) {
      Require(list.Count() == before && list.At(0).target == first.target);
      break;
    }
    Require(list.Count() <= WarningList::kMaxOnWire);
    if (list.Count() == 0) list.Add(1, 2, 3.0);
  }
  return 0;
}
