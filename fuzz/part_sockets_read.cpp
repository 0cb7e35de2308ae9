// A part's socket block of its replication channel over peer bytes, on a client's sockets whose rows
// the local model gave.
//
// Input: a selector byte (bit 0: one weapon socket; bits 1-3: 0..7 wheel sockets; bits 4-7: 0..15 cargo
// sockets), then the delta framing (flags, baseline length, baseline, record). A read never runs past
// its stream and never changes the rows' sizes; a refused read leaves every mounted reference as it
// was; an accepted one leaves each reference naming nothing or a network id.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzSupport.h"
#include "Game/Car/PartSocketsComponent.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u32 sizes[kSocketRowCount] = {data[0] & 1u, (data[0] >> 1) & 7u, (data[0] >> 4) & 15u};
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  PartSocketsComponent sockets;
  for (u32 r = 0; r < kSocketRowCount; ++r) {
    sockets.rows[r].Resize(sizes[r]);
    for (u32 i = 0; i < sizes[r]; ++i) sockets.rows[r][i].mounted.index = static_cast<i32>(100 + i);
  }
  fuzz::DeltaReader reader(input);
  const bool ok = sockets.ReadNetState(reader.delta) && !reader.delta.failed;
  Require(reader.in.readOffset <= input.recordLength * 8u);
  for (u32 r = 0; r < kSocketRowCount; ++r) {
    Require(sockets.rows[r].Size() == sizes[r]);
    for (u32 i = 0; i < sizes[r]; ++i) {
      const i32 index = sockets.rows[r][i].mounted.index;
      if (!ok) Require(index == static_cast<i32>(100 + i));
      Require(index >= -1);
    }
    sockets.rows[r].Free();
  }
  return 0;
}
