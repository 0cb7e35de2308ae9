// The engine string: UTF-8 text with small-string storage, 32 bytes.
//
// Layout: the allocator pointer (null = the default allocator), then 24 bytes. Inline form: up to
// 23 characters, the last byte holding length XOR 23, so a full inline string ends in its own
// terminator (23 XOR 23 = 0). Heap form: data pointer, u32 length, u32 capacity, and the top bit of
// the last byte set (the inline length byte never reaches it). The heap buffer holds capacity + 1 bytes and is
// returned to the string's own allocator with that size and alignment 1. A string is empty after
// construction and allocates nothing; once on the heap it stays there until freed or moved from.
// Growth: appending n characters takes max(2 x capacity, capacity + n) + 1, other growth
// max(2 x capacity, needed) + 1. A source that lies inside the string is allowed everywhere.
// Not thread-safe: one owner at a time.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Memory/Allocator.h"

class String {
 public:
  static constexpr u32 kInlineCapacity = 23;

  String() : m_allocator(nullptr) { SetInlineEmpty(); }
  explicit String(IAllocator* allocator) : m_allocator(allocator) { SetInlineEmpty(); }
  String(const char* text, IAllocator* allocator = nullptr);
  String(StringView text, IAllocator* allocator = nullptr);
  String(const char* data, u32 length, IAllocator* allocator);
  // A copy uses the source's allocator.
  String(const String& o);
  // Takes the other's buffer and allocator; the other is left empty with its allocator.
  String(String&& o) noexcept;
  ~String() { Free(); }

  String& operator=(const String& o) {
    AssignString(o);
    return *this;
  }
  String& operator=(String&& o) noexcept {
    MoveAssign(o);
    return *this;
  }
  String& operator=(StringView s) {
    AssignN(s.ptr, s.len);
    return *this;
  }
  String& operator=(const char* s) {
    Assign(s);
    return *this;
  }

  static String ConstructFromCStr(const char* text) { return String(text); }
  static String ConstructFrom(const char* data, u32 length, IAllocator* allocator) {
    return String(data, length, allocator);
  }

  // ---- assignment ----
  // NUL-terminated text; null gives the empty string.
  void Assign(const char* text);
  void AssignN(const char* data, u32 length);
  void Assign(StringView s) { AssignN(s.ptr, s.len); }
  // Copies the other's text; this string keeps its allocator.
  void AssignString(const String& o);
  // Frees this string's heap buffer, takes the other's allocator and buffer and leaves it empty with
  // its allocator.
  void MoveAssign(String& o);
  // Whole UTF-8 characters: a text of more than maxChars characters keeps maxChars - 1 of them and
  // gets "…" (U+2026). maxChars 0 gives the empty string.
  void AssignTruncated(StringView text, u32 maxChars);
  void AssignMaxChars(StringView text, u32 maxChars) { AssignTruncated(text, maxChars); }
  void AssignEllipsized(StringView text, u32 maxChars) { AssignTruncated(text, maxChars); }

  // ---- appending and formatting ----
  void Append(const char* data, u32 length);
  void Append(StringView s) { Append(s.ptr, s.len); }
  void PushBack(char c) { Append(&c, 1); }
  String& operator+=(StringView s) {
    Append(s);
    return *this;
  }
  // Clears, then formats (printf); returns the string.
  String& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  String& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormatV(const char* format, va_list args);

  // ---- capacity ----
  // Capacity at least n (exactly n when it must grow); text and terminator kept.
  void Reserve(u32 n);
  // Capacity at least n with the growth rule; length unchanged.
  void EnsureCapacity(u32 n);
  // Length n: cuts, or extends with the fill character.
  void Resize(u32 n, char fill = '\0');
  // A buffer of at least n characters without the old text (length 0); returns it for writing.
  // The writer then sets the length with SetLength.
  char* AllocateDiscard(u32 n);
  // Sets the length (at most the capacity) and writes the terminator.
  void SetLength(u32 n);
  // Length 0, storage kept.
  void Clear() { SetLength(0); }
  // Returns the heap buffer; back to the empty inline form.
  void Free();

  // ---- access ----
  bool IsHeap() const { return (static_cast<u8>(m_bytes[23]) & 0x80) != 0; }
  u32 Length() const {
    return IsHeap() ? m_heap.length : static_cast<u32>(static_cast<u8>(m_bytes[23]) ^ kInlineCapacity);
  }
  u32 Capacity() const { return IsHeap() ? m_heap.capacity : kInlineCapacity; }
  bool Empty() const { return Length() == 0; }
  const char* c_str() const { return IsHeap() ? m_heap.data : m_bytes; }
  const char* Data() const { return c_str(); }
  char* Data() { return IsHeap() ? m_heap.data : m_bytes; }
  StringView View() const { return StringView(c_str(), Length()); }
  operator StringView() const { return View(); }
  char operator[](u32 i) const { return c_str()[i]; }
  IAllocator* GetAllocator() const { return m_allocator; }

  // ---- comparison ----
  bool Equals(StringView s) const;
  // Exact, case-sensitive; a null text equals the empty string.
  bool EqualsCStr(const char* text) const;
  friend bool operator==(const String& a, const String& b) { return a.Equals(b.View()); }
  friend bool operator==(const String& a, StringView b) { return a.Equals(b); }
  friend bool operator==(const String& a, const char* b) { return a.EqualsCStr(b); }
  // Three-way order of sorted name tables: the common length compared as unsigned bytes, then the
  // shorter string first.
  static int Compare(const String& a, const String& b);

  // n characters "9" (widest-number probes of the UI's counter fields).
  void AssignNines(u32 n);

 private:
  struct Heap {
    char* data;
    u32 length;
    u32 capacity;
    char unused[7];
    u8 mode;  // the last byte: kHeapMode in heap mode
  };
  static constexpr u8 kHeapMode = 0x80;
  static_assert(sizeof(Heap) == 24 && offsetof(Heap, mode) == 23, "heap form overlays the 24 bytes");
  void SetInlineEmpty() {
    std::memset(m_bytes, 0, sizeof(m_bytes));
    m_bytes[23] = static_cast<char>(kInlineCapacity);
  }
  IAllocator* Alloc() const { return AllocatorOrDefault(m_allocator); }
  // Moves to a heap buffer of exactly newCapacity characters keeping the text.
  void Regrow(u32 newCapacity);
  static u32 GrowthFor(u32 capacity, u32 needed);
  void FormatV(const char* format, va_list args, bool append);

  IAllocator* m_allocator;
  union {
    char m_bytes[24];
    Heap m_heap;
  };
};

static_assert(sizeof(String) == 32, "the engine string is 32 bytes");
