/*
 * Holds one process-wide growable array of colour records and finds names in it by bisection.
 * Lookups are right only while the array is in CompareNames order: InsertSorted finds the proper
 * place itself, while InsertAt, Grow and Assign leave the order to their caller. Growth moves the
 * records to a new block and frees the old one, so record pointers must not be kept across calls
 * that add records.
 */
#include "Core/Colors/ColorTable.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

struct Storage {
  NamedColourRecord* records = nullptr;
  u32 count = 0;
  u32 capacity = 0;
};

Storage g_table;

// Bytes are compared unsigned, so characters outside ASCII sort after all ASCII ones; only A to Z
// are folded.
inline u8 Lower(char c) {
  const u8 b = static_cast<u8>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<u8>(b + 32) : b;
}

// Moves the records to storage of `capacity` records.
void Reallocate(u32 capacity) {
  auto* fresh = static_cast<NamedColourRecord*>(GlobalHeap::Alloc(size_t(capacity) * sizeof(NamedColourRecord), 16));
  // Skipped for an empty table, whose record pointer may be null. The old block is freed only
  // after its records are copied.
  if (g_table.count)
    std::memcpy(static_cast<void*>(fresh), g_table.records, size_t(g_table.count) * sizeof(NamedColourRecord));
  GlobalHeap::Free(g_table.records);
  g_table.records = fresh;
  g_table.capacity = capacity;
}

}  // namespace

namespace NamedColours {

int CompareNames(StringView a, StringView b) {
  const u32 n = a.len < b.len ? a.len : b.len;
  for (u32 i = 0; i < n; ++i) {
    const u8 x = Lower(a.ptr[i]), y = Lower(b.ptr[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

NamedColourRecord* Begin() { return g_table.records; }
NamedColourRecord* End() { return g_table.records + g_table.count; }
u32 Count() { return g_table.count; }
u32 Capacity() { return g_table.capacity; }

// Records before `first` are ordered below the name, and those from first + n on are not. With n =
// 5, half is 2: a middle record below the name drops three and leaves two, otherwise the first two
// remain.
NamedColourRecord* LowerBound(NamedColourRecord* first, NamedColourRecord* last, StringView name) {
  size_t n = static_cast<size_t>(last - first);
  while (n > 0) {
    const size_t half = n / 2;
    NamedColourRecord* mid = first + half;
    if (CompareNames(NameOf(*mid), name) < 0) {
      first = mid + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return first;
}

NamedColourRecord* Find(NamedColourRecord* first, NamedColourRecord* last, StringView name) {
  NamedColourRecord* r = LowerBound(first, last, name);
  // LowerBound already ensures that the record is not below the name, so >= 0 can only mean equal
  // here.
  return r != last && CompareNames(name, NameOf(*r)) >= 0 ? r : last;
}

NamedColourRecord* InsertAt(NamedColourRecord* position, const NamedColourRecord& record) {
  // Kept as an index because Reallocate frees the block that `position` points into.
  const size_t index = static_cast<size_t>(position - g_table.records);
  CORE_CHECK(index <= g_table.count);
  // The record may live in the table itself: copy it before anything moves.
  const NamedColourRecord copy = record;
  if (g_table.count == g_table.capacity) {
    CORE_CHECK(g_table.count < kMaxCount);
    const u64 doubled = g_table.capacity ? u64(g_table.capacity) * 2 : 1;
    Reallocate(static_cast<u32>(doubled > kMaxCount ? kMaxCount : doubled));
  }
  NamedColourRecord* at = g_table.records + index;
  // The ranges overlap by all but one record, hence memmove; inserting at the end moves zero
  // bytes.
  std::memmove(static_cast<void*>(at + 1), at, (g_table.count - index) * sizeof(NamedColourRecord));
  *at = copy;
  ++g_table.count;
  return at;
}

void Grow(u32 count) {
  if (count == 0) return;
  CORE_CHECK(u64(g_table.count) + count <= kMaxCount);
  const u32 needed = g_table.count + count;
  if (needed > g_table.capacity) {
    const u64 doubled = u64(g_table.capacity) * 2;
    // Takes the larger of double and needed: from capacity 4, five records give 8 and twenty give
    // 20.
    Reallocate(static_cast<u32>(doubled > needed ? (doubled > kMaxCount ? kMaxCount : doubled) : needed));
  }
  // Cleared records have an empty name, which sorts first, yet they stand at the end: fill and
  // order them before the next lookup.
  std::memset(static_cast<void*>(g_table.records + g_table.count), 0, size_t(count) * sizeof(NamedColourRecord));
  g_table.count = needed;
}

NamedColourRecord* InsertSorted(const NamedColourRecord& record) {
  NamedColourRecord* at = LowerBound(Begin(), End(), NameOf(record));
  if (at != End() && CompareNames(NameOf(record), NameOf(*at)) == 0) {
    *at = record;
    return at;
  }
  return InsertAt(at, record);
}

void Assign(const NamedColourRecord* records, u32 count) {
  // Frees the current storage first, so `records` must not point into the table.
  Clear();
  if (count == 0) return;
  Reallocate(count);
  std::memcpy(static_cast<void*>(g_table.records), records, size_t(count) * sizeof(NamedColourRecord));
  g_table.count = count;
}

void Clear() {
  GlobalHeap::Free(g_table.records);
  // Resetting the pointer and counts makes Begin() equal End(), so a search of the emptied table
  // finds nothing.
  g_table = Storage();
}

}  // namespace NamedColours

const CharSet& ColourTextSeparators() {
  static const CharSet set(" \t\n\r");
  return set;
}
