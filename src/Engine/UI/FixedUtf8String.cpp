#include "Engine/UI/FixedUtf8String.h"

#include "Core/TextFold/TextFold.h"

void FixedUtf8String::Release() {
  if (OnHeap()) delete[] m_begin;
  m_begin = m_end = m_inline;
  m_capacityEnd = m_inline + kInlineRoom;
}

void FixedUtf8String::Reserve(u32 size) {
  if (size <= Capacity()) return;
  Release();
  u32 room = kInlineRoom;
  while (room < size) room *= 2;
  m_begin = m_end = new char[room];
  m_capacityEnd = m_begin + room;
}

FixedUtf8String& FixedUtf8String::Assign(const char* text, u32 length) {
  Release();
  u32 characters = 0;
  for (u32 i = 0; text && i < length; ++i)
    characters += (static_cast<u8>(text[i]) & 0xC0) != 0x80;
  if (characters == 0) {
    m_begin[0] = 0;
    m_end = m_begin;
    m_length = 0;
    return *this;
  }
  // Three bytes of room per source byte and the folding table's reserve: counting characters instead
  // would cut texts of four-byte characters short.
  const u32 room = length * 3 + TextFoldTable::kOutputReserve;
  Reserve(room);
  m_length = TextFold::Apply(text, length, m_begin, room);
  m_end = m_begin + m_length;
  return *this;
}
