// The reader of a delta-record target over its framed input (DeltaInput): the record, read against the
// baseline when the flags byte asks for it; what the reader takes is copied into `copy`.
#pragma once
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"

namespace fuzz {

struct DeltaReader {
  explicit DeltaReader(const DeltaInput& input)
      : baseline(input.baseline, input.baselineLength),
        in(input.record, input.recordLength),
        delta(input.useBaseline ? &baseline : nullptr, &copy, nullptr, &in) {}
  DeltaReader(const DeltaReader&) = delete;
  DeltaReader& operator=(const DeltaReader&) = delete;

  BitStream baseline;
  BitStream in;
  BitStream copy;
  BitStreamDelta delta;
};

}  // namespace fuzz
