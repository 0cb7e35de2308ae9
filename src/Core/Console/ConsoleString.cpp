/*
 * Grows a character buffer through the string's allocator and keeps a terminator behind the text.
 * Assign and Append first check whether the source lies in the string's own buffer, because
 * growing would free it. Reserve is the one place that allocates, and it carries the current text
 * over.
 */
#include "Core/Console/ConsoleString.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/Allocator.h"

ConsoleString::ConsoleString(ConsoleString&& other) noexcept
    : m_allocator(other.m_allocator), m_data(other.m_data), m_length(other.m_length), m_capacity(other.m_capacity) {
  other.m_data = nullptr;
  other.m_length = other.m_capacity = 0;
}

ConsoleString& ConsoleString::operator=(ConsoleString&& other) noexcept {
  if (this != &other) {
    // Runs before m_allocator is replaced, since the old buffer must go back to the allocator it
    // came from.
    Free();
    m_allocator = other.m_allocator;
    m_data = other.m_data;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    other.m_data = nullptr;
    other.m_length = other.m_capacity = 0;
  }
  return *this;
}

void ConsoleString::Free() {
  if (m_data) AllocatorOrDefault(m_allocator)->Free(m_data, size_t(m_capacity) + 1, 1);
  m_data = nullptr;
  m_length = m_capacity = 0;
}

void ConsoleString::Reserve(u32 length) {
  if (length <= m_capacity && m_data) return;
  CORE_CHECK(length < 0x7FFFFFFFu);
  // Doubles, or takes the length if that is larger: from a capacity of 15, a length of 20 gives 30
  // and a length of 100 gives 100.
  u32 capacity = m_capacity * 2 > length ? m_capacity * 2 : length;
  if (capacity < 15) capacity = 15;
  IAllocator* a = AllocatorOrDefault(m_allocator);
  char* bigger = static_cast<char*>(a->Allocate(size_t(capacity) + 1, 1));
  if (m_length) std::memcpy(bigger, m_data, m_length);
  bigger[m_length] = 0;
  if (m_data) a->Free(m_data, size_t(m_capacity) + 1, 1);
  m_data = bigger;
  m_capacity = capacity;
}

void ConsoleString::Assign(StringView text) {
  if (text.len == 0) {
    Clear();
    return;
  }
  if (m_data && text.ptr >= m_data && text.ptr < m_data + m_capacity + 1) {
    // Inside this text: it fits in place.
    std::memmove(m_data, text.ptr, text.len);
    m_length = text.len;
    m_data[m_length] = 0;
    return;
  }
  // Forgets the old text first, so Reserve does not copy what is about to be overwritten.
  m_length = 0;
  Reserve(text.len);
  std::memcpy(m_data, text.ptr, text.len);
  m_length = text.len;
  m_data[m_length] = 0;
}

void ConsoleString::Append(StringView text) {
  if (text.len == 0) return;
  if (m_data && text.ptr >= m_data && text.ptr < m_data + m_capacity + 1) {
    // Growing would free the source: go through a copy.
    ConsoleString copy(m_allocator);
    copy.Assign(StringView(text.ptr, text.len));
    // Recurses once at most, as the copy has a buffer of its own.
    Append(copy.View());
    return;
  }
  Reserve(m_length + text.len);
  std::memcpy(m_data + m_length, text.ptr, text.len);
  m_length += text.len;
  m_data[m_length] = 0;
}

void ConsoleString::Append(char c) {
  Reserve(m_length + 1);
  m_data[m_length++] = c;
  m_data[m_length] = 0;
}
