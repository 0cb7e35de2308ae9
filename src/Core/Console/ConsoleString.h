// An owning, growable, NUL-terminated text for the console: variable texts, alias names and values,
// expanded command lines.
//
// Storage comes from the allocator given at construction (null = the default allocator over the global
// heap); a text of a temporary-memory allocator must not outlive its scope. Not copyable; one thread.
// An empty text owns no buffer and reads as "".
#pragma once
#include "Core/Base/StringView.h"

class IAllocator;

class ConsoleString {
 public:
  constexpr ConsoleString() = default;
  explicit ConsoleString(IAllocator* allocator) : m_allocator(allocator) {}
  ~ConsoleString() { Free(); }
  ConsoleString(const ConsoleString&) = delete;
  ConsoleString& operator=(const ConsoleString&) = delete;
  ConsoleString(ConsoleString&& other) noexcept;
  ConsoleString& operator=(ConsoleString&& other) noexcept;

  const char* CStr() const { return m_data ? m_data : ""; }
  u32 Length() const { return m_length; }
  StringView View() const { return StringView(CStr(), m_length); }
  bool Equals(StringView text) const { return View() == text; }

  // The source may lie inside this text.
  void Assign(StringView text);
  void Append(StringView text);
  void Append(char c);
  void Clear() { m_length = 0; if (m_data) m_data[0] = 0; }
  // Releases the buffer.
  void Free();

 private:
  void Reserve(u32 length);

  IAllocator* m_allocator = nullptr;
  char* m_data = nullptr;
  u32 m_length = 0;
  u32 m_capacity = 0;  // characters, the terminator not counted
};
