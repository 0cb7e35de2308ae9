// String view: a pointer and a 32-bit length passed by value, not necessarily NUL-terminated.
// A null pointer is the empty text. Names of variables, commands, keys and interned names travel this way.
#pragma once
#include <cstring>
#include <string_view>

#include "Core/Base/Types.h"

struct StringView {
  const char* ptr = nullptr;
  u32 len = 0;

  constexpr StringView() = default;
  constexpr StringView(const char* p, u32 n) : ptr(p), len(p ? n : 0) {}
  // Implicit from a NUL-terminated text so that literals pass straight through.
  constexpr StringView(const char* p) : ptr(p), len(p ? static_cast<u32>(std::char_traits<char>::length(p)) : 0) {}
  constexpr StringView(std::string_view s) : ptr(s.data()), len(static_cast<u32>(s.size())) {}

  constexpr const char* data() const { return ptr; }
  constexpr u32 size() const { return len; }
  constexpr bool empty() const { return len == 0; }
  constexpr char operator[](u32 i) const { return ptr[i]; }
  constexpr const char* begin() const { return ptr; }
  constexpr const char* end() const { return ptr + len; }
  constexpr std::string_view sv() const { return ptr ? std::string_view(ptr, len) : std::string_view(); }
  constexpr StringView Sub(u32 from, u32 count = 0xFFFFFFFFu) const {
    if (from > len) from = len;
    u32 n = len - from;
    if (count < n) n = count;
    return StringView(ptr + from, n);
  }
  friend constexpr bool operator==(StringView a, StringView b) { return a.sv() == b.sv(); }
};
