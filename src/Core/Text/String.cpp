/*
 * Keeps text either in the object's 24 bytes or in a heap block, and edits both forms through a
 * few shared paths. Copying assignments go through AssignN, and formatting goes through FormatV
 * into AssignN or Append. Growth uses Regrow, except that Append builds its own block so it can
 * still read a source lying in the old one. The constructors that copy text set the empty inline
 * form first, because Length, Capacity and SetLength read the mode from the last byte.
 */
#include "Core/Text/String.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Text/Utf8.h"

namespace {
constexpr u32 kMaxCapacity = 0x7FFFFFFEu;
}  // namespace

String::String(const char* text, IAllocator* allocator) : m_allocator(allocator) {
  SetInlineEmpty();
  Assign(text);
}

String::String(StringView text, IAllocator* allocator) : m_allocator(allocator) {
  SetInlineEmpty();
  AssignN(text.ptr, text.len);
}

String::String(const char* data, u32 length, IAllocator* allocator) : m_allocator(allocator) {
  SetInlineEmpty();
  AssignN(data, length);
}

String::String(const String& o) : m_allocator(o.m_allocator) {
  SetInlineEmpty();
  AssignN(o.c_str(), o.Length());
}

String::String(String&& o) noexcept : m_allocator(o.m_allocator) {
  std::memcpy(m_bytes, o.m_bytes, sizeof(m_bytes));
  // The source must forget the block, or both destructors would free it.
  o.SetInlineEmpty();
}

// Computed in 64 bits so that doubling cannot wrap. An inline string that needs 24 characters gets
// 47 (2 x 23 + 1); one that needs 100 gets 101. The check catches a need beyond kMaxCapacity.
u32 String::GrowthFor(u32 capacity, u32 needed) {
  u64 doubled = u64(capacity) * 2;
  u64 want = (doubled > needed ? doubled : needed) + 1;
  if (want > kMaxCapacity) want = kMaxCapacity;
  CORE_CHECK(want >= needed);
  return static_cast<u32>(want);
}

void String::Regrow(u32 newCapacity) {
  CORE_CHECK(newCapacity <= kMaxCapacity);
  const u32 length = Length();
  char* block = static_cast<char*>(Alloc()->Allocate(size_t(newCapacity) + 1, 1));
  std::memcpy(block, c_str(), length);
  block[length] = 0;
  // The old block must be freed before the heap fields are written, since IsHeap and Capacity
  // still describe the old form here. The text and length were taken earlier for the same reason:
  // in inline form these writes overlay the characters.
  if (IsHeap()) Alloc()->Free(m_heap.data, size_t(Capacity()) + 1, 1);
  m_heap.data = block;
  m_heap.length = length;
  m_heap.capacity = newCapacity;
  m_heap.mode = kHeapMode;
}

void String::SetLength(u32 n) {
  CORE_CHECK(n <= Capacity());
  if (IsHeap()) {
    m_heap.length = n;
    m_heap.data[n] = 0;
  } else {
    m_bytes[n] = 0;
    // Length 5 is stored as 5 XOR 23 = 18. At length 23 both writes hit this byte and both store
    // 0.
    m_bytes[23] = static_cast<char>(n ^ kInlineCapacity);
  }
}

void String::Free() {
  if (IsHeap()) Alloc()->Free(m_heap.data, size_t(Capacity()) + 1, 1);
  SetInlineEmpty();
}

void String::Assign(const char* text) { AssignN(text, text ? static_cast<u32>(std::strlen(text)) : 0); }

void String::AssignN(const char* data, u32 length) {
  if (!data || length == 0) {
    SetLength(0);
    return;
  }
  if (length > Capacity()) {
    // The source cannot lie inside: it would be no longer than the text, which fits.
    SetLength(0);
    // With the length already 0, Regrow copies none of the old text, which is about to be
    // replaced.
    Regrow(GrowthFor(Capacity(), length));
  }
  // memmove, because the source may be a part of this same text.
  std::memmove(Data(), data, length);
  SetLength(length);
}

void String::AssignString(const String& o) {
  if (this != &o) AssignN(o.c_str(), o.Length());
}

void String::MoveAssign(String& o) {
  if (this == &o) return;
  // Must come before the allocator is replaced: the block has to go back to the allocator that
  // supplied it.
  Free();
  m_allocator = o.m_allocator;
  std::memcpy(m_bytes, o.m_bytes, sizeof(m_bytes));
  o.SetInlineEmpty();
}

void String::AssignTruncated(StringView text, u32 maxChars) {
  if (maxChars == 0) {
    SetLength(0);
    return;
  }
  // The first cut only finds out whether the whole text fits. If not, the second leaves room for
  // the ellipsis, which is three bytes but one character: "abcdef" with maxChars 4 becomes "abc"
  // plus the ellipsis.
  Utf8Cut whole = Utf8Truncate(text, text.len, maxChars);
  if (whole.bytes == text.len) {
    AssignN(text.ptr, text.len);
    return;
  }
  Utf8Cut kept = Utf8Truncate(text, text.len, maxChars - 1);
  AssignN(text.ptr, kept.bytes);
  Append("\xE2\x80\xA6", 3);
}

void String::Append(const char* data, u32 length) {
  if (!data || length == 0) return;
  const u32 len = Length();
  // Also keeps the 32-bit sums below from wrapping, as length and capacity are each at most
  // kMaxCapacity.
  CORE_CHECK(u64(len) + length <= kMaxCapacity);
  if (len + length > Capacity()) {
    // New buffer first: the source may lie in the old one.
    const u32 capacity = Capacity();
    u32 newCapacity = GrowthFor(capacity, capacity + length);
    char* block = static_cast<char*>(Alloc()->Allocate(size_t(newCapacity) + 1, 1));
    std::memcpy(block, c_str(), len);
    std::memcpy(block + len, data, length);
    block[len + length] = 0;
    if (IsHeap()) Alloc()->Free(m_heap.data, size_t(capacity) + 1, 1);
    m_heap.data = block;
    m_heap.length = len + length;
    m_heap.capacity = newCapacity;
    m_heap.mode = kHeapMode;
    return;
  }
  std::memmove(Data() + len, data, length);
  SetLength(len + length);
}

String& String::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args, false);
  va_end(args);
  return *this;
}

String& String::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args, true);
  va_end(args);
  return *this;
}

void String::AppendFormatV(const char* format, va_list args) { FormatV(format, args, true); }

void String::FormatV(const char* format, va_list args, bool append) {
  CORE_CHECK(format != nullptr);
  // Format into scratch first: an argument may be this string's own text.
  char local[512];
  va_list again;
  // The first vsnprintf uses up args, so a second pass for long text needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(local, sizeof(local), format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminator, so 511 characters still fit in local and 512 take the heap path.
  if (static_cast<u32>(n) < sizeof(local)) {
    if (append)
      Append(local, static_cast<u32>(n));
    else
      AssignN(local, static_cast<u32>(n));
  } else {
    // The scratch block comes from and returns to the default allocator, whichever allocator the
    // string itself uses.
    IAllocator* a = DefaultAllocator::Get();
    char* big = static_cast<char*>(a->Allocate(size_t(n) + 1, 1));
    std::vsnprintf(big, size_t(n) + 1, format, again);
    if (append)
      Append(big, static_cast<u32>(n));
    else
      AssignN(big, static_cast<u32>(n));
    a->Free(big, size_t(n) + 1, 1);
  }
  va_end(again);
}

void String::Reserve(u32 n) {
  if (n > Capacity()) Regrow(n);
}

void String::EnsureCapacity(u32 n) {
  if (n > Capacity()) Regrow(GrowthFor(Capacity(), n));
}

void String::Resize(u32 n, char fill) {
  const u32 len = Length();
  if (n > len) {
    EnsureCapacity(n);
    std::memset(Data() + len, fill, n - len);
  }
  SetLength(n);
}

char* String::AllocateDiscard(u32 n) {
  if (n > Capacity()) {
    // Freeing first returns the old block before the new one is requested and leaves Regrow
    // nothing to copy.
    Free();
    Regrow(n);
  }
  SetLength(0);
  return Data();
}

bool String::Equals(StringView s) const {
  // The zero-length test keeps memcmp away from the pointer of an empty view, which may be null.
  return s.len == Length() && (s.len == 0 || std::memcmp(c_str(), s.ptr, s.len) == 0);
}

bool String::EqualsCStr(const char* text) const {
  if (!text) return Length() == 0;
  return Equals(StringView(text));
}

int String::Compare(const String& a, const String& b) {
  const u32 la = a.Length(), lb = b.Length();
  const int c = std::memcmp(a.c_str(), b.c_str(), la < lb ? la : lb);
  // This is memcmp's own value, so callers can rely on its sign but not on its being -1 or 1.
  if (c != 0) return c;
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

void String::AssignNines(u32 n) {
  EnsureCapacity(n);
  std::memset(Data(), '9', n);
  SetLength(n);
}
