// The relationship table's network state read from the input, with and without a baseline.
//
// Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes,
// then the delta record. The reader must stay within both streams; a failed read leaves the table as
// it was, and a successful one holds only valid kinds and writes back to the same full state.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "Game/Entity/RelationshipTable.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;

  RelationshipTable table;
  table.SetRelationship(3, 9, 2);
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;
  const BitStream& copy = reader.copy;
  const bool ok = table.ReadNetState(delta);
  Require(ok == !delta.failed);
  if (!ok) {
    Require(table.GetRelationship(9, 3) == 2);
    Require(table.GetRelationship(0, 0) == 1);
    return 0;
  }
  for (int a = 0; a < 65; ++a)
    for (int b = 0; b < 65; ++b) Require(table.GetRelationship(a, b) <= 2);
  // The rebuilt copy is the table's own full state.
  Require(copy.bitsUsed == RelationshipTable::kWireBits);
  BitStream again;
  BitStreamDelta w(nullptr, nullptr, &again, nullptr);
  table.WriteNetState(w);
  Require(again.bitsUsed == copy.bitsUsed && std::memcmp(again.data, copy.data, again.BytesUsed()) == 0);
  return 0;
}
