// Map rotations of any bytes in their stream form (as a matchmaking message carries them): a stream
// that does not read leaves the list as it was, a list read never holds more names than the bytes can,
// and what was read writes back and reads again the same.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "GameShared/QueueRotationSettings.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {

u32 NameCount(const Vector<MapOption>& list) {
  u32 n = 0;
  for (const MapOption& o : list) n += o.maps.Size() + o.gameplays.Size();
  return n;
}

bool Same(const Vector<MapOption>& a, const Vector<MapOption>& b) {
  if (a.Size() != b.Size()) return false;
  for (u32 i = 0; i < a.Size(); ++i) {
    if (a[i].maps.Size() != b[i].maps.Size() || a[i].gameplays.Size() != b[i].gameplays.Size()) return false;
    for (u32 k = 0; k < a[i].maps.Size(); ++k)
      if (a[i].maps[k] != b[i].maps[k]) return false;
    for (u32 k = 0; k < a[i].gameplays.Size(); ++k)
      if (a[i].gameplays[k] != b[i].gameplays[k]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 65536) return 0;
  BitStream s(input, u32(size));
  Vector<MapOption> list;
  MapOption& old = list.EmplaceBack();
  old.maps.PushBack(SharedString("kept"));
  old.gameplays.PushBack(SharedString("kept"));
  if (!MapOptionList::ReadBitStream(list, s)) {
    Require(list.Size() == 1 && list[0].maps.Size() == 1 && list[0].maps[0] == SharedString("kept"));
    return 0;
  }
  Require(NameCount(list) <= size);
  BitStream out;
  MapOptionList::WriteBitStream(list, out);
  Vector<MapOption> again;
  Require(MapOptionList::ReadBitStream(again, out));
  Require(Same(list, again));
  return 0;
}
