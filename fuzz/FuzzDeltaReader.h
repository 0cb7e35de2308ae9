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

// Peer bytes as records read one after another without a baseline (at most 64, none once the stream
// has failed): `readOne` reads one record from the delta reader and answers false to stop.
template <class ReadOne>
void ReadRecordStream(const unsigned char* data, unsigned long size, ReadOne readOne) {
  if (size == 0) return;
  BitStream in(data, static_cast<u32>(size));
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  for (int i = 0; i < 64 && !rd.failed; ++i)
    if (!readOne(rd)) break;
}

}  // namespace fuzz
