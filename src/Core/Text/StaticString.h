// Fixed-capacity strings without heap: a buffer of N + 1 characters and a 32-bit length.
// Every write cuts silently at the capacity and keeps the text NUL-terminated. A source that lies
// inside the string itself is allowed.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/StringView.h"

template <u32 N>
class StaticString {
 public:
  static constexpr u32 kCapacity = N;

  StaticString() { m_data[0] = 0; }
  StaticString(StringView s) { Assign(s.ptr, s.len); }
  StaticString(const char* s) { Assign(StringView(s)); }
  StaticString(const StaticString& o) { Assign(o.m_data, o.m_len); }
  StaticString& operator=(const StaticString& o) {
    if (this != &o) Assign(o.m_data, o.m_len);
    return *this;
  }
  StaticString& operator=(StringView s) {
    Assign(s.ptr, s.len);
    return *this;
  }
  // Exact match for literals, which would otherwise convert two ways.
  StaticString& operator=(const char* s) { return *this = StringView(s); }

  void Assign(const char* text, u32 length) {
    if (!text || length == 0) {
      Clear();
      return;
    }
    if (length > N) length = N;
    // A source inside the buffer is limited to the characters that remain there.
    if (Inside(text)) {
      const u32 rest = static_cast<u32>(m_data + m_len - text);
      if (length > rest) length = rest;
    }
    std::memmove(m_data, text, length);
    m_data[length] = 0;
    m_len = length;
  }
  void Assign(StringView s) { Assign(s.ptr, s.len); }

  void Append(const char* text, u32 length) {
    if (!text || length == 0) return;
    u32 room = N - m_len;
    if (length > room) length = room;
    if (Inside(text)) {
      const u32 rest = static_cast<u32>(m_data + m_len - text);
      if (length > rest) length = rest;
    }
    std::memmove(m_data + m_len, text, length);
    m_len += length;
    m_data[m_len] = 0;
  }
  void Append(StringView s) { Append(s.ptr, s.len); }
  void Append(char c) { Append(&c, 1); }

  const char* Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    CORE_CHECK(format != nullptr);
    Clear();
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
    return m_data;
  }
  // As Format; a null string is a broken invariant as well as a null format.
  static const char* FormatChecked(StaticString* s, const char* format, ...) __attribute__((format(printf, 2, 3))) {
    CORE_CHECK(s != nullptr && format != nullptr);
    s->Clear();
    va_list args;
    va_start(args, format);
    s->AppendFormatV(format, args);
    va_end(args);
    return s->m_data;
  }
  const char* AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    CORE_CHECK(format != nullptr);
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
    return m_data;
  }
  void AppendFormatV(const char* format, va_list args) {
    u32 room = N + 1 - m_len;
    int n = std::vsnprintf(m_data + m_len, room, format, args);
    if (n < 0 || static_cast<u32>(n) >= room) {
      m_len = N;
      if (n < 0) m_data[m_len] = 0;
    } else {
      m_len += static_cast<u32>(n);
    }
    m_data[m_len] = 0;
  }

  void Clear() {
    m_data[0] = 0;
    m_len = 0;
  }
  // Cuts the text to at most n characters.
  void Truncate(u32 n) {
    if (n < m_len) {
      m_len = n;
      m_data[n] = 0;
    }
  }

  // Replaces up to maxCount (-1 = all) non-overlapping occurrences of from, left to right, never
  // rescanning inserted text; the result is cut at the capacity. Nothing for an empty from or an
  // empty string. Returns the number replaced.
  u32 ReplaceAll(StringView from, StringView to, u32 maxCount = 0xFFFFFFFFu) {
    if (from.len == 0 || m_len == 0 || maxCount == 0) return 0;
    char out[N + 1];
    u32 o = 0, i = 0, count = 0;
    auto put = [&](const char* p, u32 n) {
      if (n > N - o) n = N - o;
      std::memcpy(out + o, p, n);
      o += n;
    };
    while (i < m_len) {
      if (count < maxCount && i + from.len <= m_len && std::memcmp(m_data + i, from.ptr, from.len) == 0) {
        put(to.ptr ? to.ptr : "", to.len);
        i += from.len;
        ++count;
      } else {
        put(m_data + i, 1);
        ++i;
      }
    }
    if (count) {
      std::memcpy(m_data, out, o);
      m_len = o;
      m_data[o] = 0;
    }
    return count;
  }

  bool Equals(StringView s) const { return s.len == m_len && std::memcmp(m_data, s.ptr ? s.ptr : "", m_len) == 0; }
  friend bool operator==(const StaticString& a, const StaticString& b) { return a.Equals(b.View()); }

  const char* c_str() const { return m_data; }
  char* Data() { return m_data; }
  u32 Length() const { return m_len; }
  bool Empty() const { return m_len == 0; }
  StringView View() const { return StringView(m_data, m_len); }
  operator StringView() const { return View(); }
  char operator[](u32 i) const { return m_data[i]; }
  // For writers that fill Data() themselves; the length is clamped and the terminator written.
  void SetLength(u32 n) {
    m_len = n > N ? N : n;
    m_data[m_len] = 0;
  }

 protected:
  bool Inside(const char* p) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(m_data);
    return a >= b && a <= b + m_len;
  }

  char m_data[N + 1];
  u32 m_len = 0;
};

using StaticString8_t = StaticString<8>;
using StaticString32_t = StaticString<32>;
using StaticString64_t = StaticString<64>;
using StaticString256_t = StaticString<256>;
using StaticString512_t = StaticString<512>;
using StaticString1024_t = StaticString<1024>;
using StaticString2048_t = StaticString<2048>;
