// Room in a component storage for records to come beside those it holds (a launcher's drones, a
// burst of shells): at least twice the old room when it grows, so that repeated asks do not move the
// records each time. A storage in the middle of a walk is left as it is; its records then come as
// before.
#pragma once
#include <algorithm>

#include "Core/Base/Types.h"

template <class Storage>
void KeepRecordRoom(Storage* storage, u32 more) {
  if (!storage || !more) return;
  if constexpr (requires { storage->IsIterating(); })
    if (storage->IsIterating()) return;
  const u64 need = u64(storage->Count()) + more;
  if (need <= storage->Room()) return;
  storage->KeepRoom(static_cast<u32>(std::min<u64>(std::max<u64>(need, 2ull * storage->Room()), 0xFFFFFFFFull)));
}
