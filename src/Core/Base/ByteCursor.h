// Reading a file's bytes front to back: a field is taken whole or not at all, so a cut file leaves
// the position where the missing field starts.
#pragma once
#include <cstring>

#include "Core/Base/Types.h"

struct ByteCursor {
  const u8* data;
  u64 size;
  u64 at = 0;

  u64 Remaining() const { return size - at; }
  bool Take(void* dst, u64 n) {
    if (n > Remaining()) return false;
    if (n) std::memcpy(dst, data + at, n);
    at += n;
    return true;
  }
  template <class T>
  bool Value(T& v) {
    return Take(&v, sizeof(v));
  }
};
