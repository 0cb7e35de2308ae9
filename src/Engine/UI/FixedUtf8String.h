// The lower-case form of a UTF-8 text, for comparing names and search texts without regard to letter
// case: assign the text, read the converted bytes back. The conversion is the process-wide text
// folding table. Texts whose converted form fits 512 bytes need no heap memory; longer ones move the
// buffer to the heap. Any thread for its own object; the folding table is read-only after start-up.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class FixedUtf8String {
 public:
  static constexpr u32 kInlineRoom = 512;

  FixedUtf8String() = default;
  ~FixedUtf8String() { Release(); }
  FixedUtf8String(const FixedUtf8String&) = delete;
  FixedUtf8String& operator=(const FixedUtf8String&) = delete;

  // The text's lower-case form replaces what the buffer held.
  FixedUtf8String& Assign(const char* text, u32 length);

  u32 Length() const { return m_length; }
  const char* CStr() const { return m_begin; }
  StringView View() const { return StringView(m_begin, m_length); }
  bool OnHeap() const { return m_begin != m_inline; }
  // Bytes of room the buffer holds now.
  u32 Capacity() const { return static_cast<u32>(m_capacityEnd - m_begin); }

 private:
  void Release();
  // Room for at least `size` bytes; the contents are not kept.
  void Reserve(u32 size);

  u32 m_length = 0;
  char* m_begin = m_inline;
  char* m_end = m_inline;
  char* m_capacityEnd = m_inline + kInlineRoom;
  char m_inline[kInlineRoom] = {};
};
