// `Guid`: a 16-byte identifier kept and compared as bytes in memory order, and its 36-character text
// form (two upper-case hexadecimal digits per byte, byte 0 first, hyphens after bytes 3, 5, 7 and 9).
#pragma once
#include <cstring>

#include "Core/Base/StringView.h"
#include "Core/Text/StaticString.h"

class GuidText : public StaticString<36> {
 public:
  using StaticString<36>::StaticString;
  GuidText() = default;
};

struct Guid {
  u8 bytes[16] = {};

  bool IsNull() const {
    for (u8 b : bytes)
      if (b) return false;
    return true;
  }
  friend bool operator==(const Guid& a, const Guid& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

  static GuidText ToString(const Guid& guid);
  // The bytes of a text in the 36-character form; the null Guid for anything else.
  static Guid FromString(StringView text);
};
