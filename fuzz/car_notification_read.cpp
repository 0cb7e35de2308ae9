// The car's notification payloads over arbitrary bytes.
//
// Input: one byte (the notification number, taken modulo 20 so that numbers the car does not handle
// are tried too), then the payload bytes. A read never runs past the payload; a good one holds no list
// longer than the record, finite horn, wreck and rescale values and a positive rescale duration, and
// writing it back and reading that again gives the same list.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Car/CarNotifications.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
CarNotificationEvent s_first;
CarNotificationEvent s_second;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const u32 number = data[0] % 20u;
  std::vector<u8> bytes(data + 1, data + size);
  BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
  const bool ok = ReadCarNotification(number, in, s_first);
  Require(in.readOffset <= u32(bytes.size()) * 8u);
  if (!ok) return 0;
  Require(number < kCarNoteCount);
  Require(s_first.entityCount <= kCarNoteMaxEntities);
  if (number == kCarNoteHorn) Require(std::isfinite(s_first.values[0]));
  if (number == kCarNoteWreck) Require(std::isfinite(s_first.values[0]) && std::isfinite(s_first.values[1]));
  if (number == kCarNoteRescale) Require(std::isfinite(s_first.values[2]) && s_first.values[2] > 0.0f);
  BitStream out;
  Require(WriteCarNotification(s_first, out));
  Require(ReadCarNotification(number, out, s_second));
  Require(s_second.entityCount == s_first.entityCount);
  for (u32 i = 0; i < s_first.entityCount; ++i) Require(s_second.entities[i] == s_first.entities[i]);
  return 0;
}
