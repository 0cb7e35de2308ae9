/*
 * Turns texts into unique table entries so that handles can be compared by pointer. A lookup
 * hashes to one shard, searches that shard's chain under its spin lock and, on a miss, carves a
 * new entry from the shard's current page and links it. Entries never move once made: growth
 * relinks them into a larger bucket array, so pointers given out stay valid. Interning hands back
 * a reference already taken, which Adopt wraps without counting again, while the number entries
 * come without one.
 */
#include "Core/Types/SharedString.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "Core/Base/Lock.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

// Interning is spread over shards by the top bits of the hash so that threads interning different
// texts rarely meet on one lock.
constexpr u32 kShardCount = 64;
constexpr u32 kInitialBuckets = 256;
constexpr u32 kPageSize = 64 * 1024;
constexpr u32 kLargeEntry = 4096;  // entries above this get a block of their own

struct EmptyEntryStorage {
  SharedStringEntry entry;
  char text[8];
};
// Never counted (its length is 0); the 1 stands for the table's own hold.
constinit EmptyEntryStorage g_empty{{{1}, HashDetail::kFnvOffset, 0, 0, nullptr}, {}};

struct Shard {
  SpinLock lock;
  SharedStringEntry** buckets = nullptr;
  u32 mask = 0;
  u32 count = 0;
  u8* page = nullptr;
  // Starting at full makes the first small entry allocate a page although page is still null.
  u32 pageUsed = kPageSize;
  u64 bytes = 0;
};

struct Table {
  Shard shards[kShardCount];
  SharedStringEntry* numbers[SharedStringTable::kNumberCount];
};

u32 BucketOf(u32 hash, u32 mask) { return (hash ^ (hash >> 13)) & mask; }
// The product wraps at 32 bits and the shift leaves its top 6, giving 0 to 63, so the shift must
// change together with kShardCount; hash 1 lands in shard 39.
Shard& ShardOf(Table& t, u32 hash) { return t.shards[(hash * 0x9E3779B1u) >> 26]; }

void Rehash(Shard& s) {
  const u32 newCount = s.mask ? (s.mask + 1) * 2 : kInitialBuckets;
  auto** buckets = static_cast<SharedStringEntry**>(GlobalHeap::Alloc(sizeof(void*) * newCount, 16));
  std::memset(buckets, 0, sizeof(void*) * newCount);
  const u32 mask = newCount - 1;
  if (s.buckets) {
    for (u32 i = 0; i <= s.mask; ++i) {
      SharedStringEntry* e = s.buckets[i];
      while (e) {
        SharedStringEntry* next = e->next;
        const u32 b = BucketOf(e->hash, mask);
        e->next = buckets[b];
        buckets[b] = e;
        e = next;
      }
    }
    GlobalHeap::Free(s.buckets);
    s.bytes -= sizeof(void*) * (s.mask + 1);
  }
  s.buckets = buckets;
  s.mask = mask;
  s.bytes += sizeof(void*) * newCount;
}

SharedStringEntry* NewEntry(Shard& s, const char* text, u32 length, u32 hash) {
  // Header, text and terminator are rounded up to 8 bytes to keep the next entry in the page
  // aligned: a length of 5 needs 24 + 5 + 1 = 30 and takes 32.
  const u32 size = (sizeof(SharedStringEntry) + length + 1 + 7) & ~7u;
  void* memory;
  if (size > kLargeEntry) {
    memory = GlobalHeap::Alloc(size, 16);
    s.bytes += size;
  } else {
    // The tail of a full page is given up, less than the size of the entry that did not fit; the
    // page itself stays allocated because its entries are still linked.
    if (s.pageUsed + size > kPageSize) {
      s.page = static_cast<u8*>(GlobalHeap::Alloc(kPageSize, 16));
      s.pageUsed = 0;
      s.bytes += kPageSize;
    }
    memory = s.page + s.pageUsed;
    s.pageUsed += size;
  }
  auto* e = static_cast<SharedStringEntry*>(memory);
  new (&e->refCount) std::atomic<u32>(0);
  e->hash = hash;
  e->length = length;
  e->reserved = 0;
  e->next = nullptr;
  std::memcpy(e->Text(), text, length);
  e->Text()[length] = '\0';
  return e;
}

SharedStringEntry* InternIn(Table& t, const char* text, u32 length, u32 hash) {
  if (length == 0) return &g_empty.entry;
  CORE_DEBUG_CHECK(hash == Fnv1a32Prefix64(text, length));
  Shard& s = ShardOf(t, hash);
  // Held from search to insertion, so two threads bringing the same new text cannot both add it.
  LockGuard<SpinLock> guard(s.lock);
  if (s.buckets) {
    for (SharedStringEntry* e = s.buckets[BucketOf(hash, s.mask)]; e; e = e->next) {
      if (e->hash == hash && e->length == length && std::memcmp(e->Text(), text, length) == 0) {
        e->AddRef();
        return e;
      }
    }
  }
  // Grows at one entry per bucket: the 257th text in a shard turns 256 buckets into 512. The
  // bucket index is computed after this because the mask changes.
  if (s.count >= (s.buckets ? s.mask + 1 : 0)) Rehash(s);
  SharedStringEntry* e = NewEntry(s, text, length, hash);
  e->refCount.store(1, std::memory_order_relaxed);
  const u32 b = BucketOf(hash, s.mask);
  e->next = s.buckets[b];
  s.buckets[b] = e;
  ++s.count;
  return e;
}

Table* CreateTable() {
  // Never destroyed: handles held by static objects stay valid through the end of the process.
  alignas(Table) static unsigned char storage[sizeof(Table)];
  Table* t = new (storage) Table();
  char text[8];
  for (u32 i = 0; i < SharedStringTable::kNumberCount; ++i) {
    const int n = std::snprintf(text, sizeof(text), "%u", i);
    // Goes to InternIn directly, since Intern would call GetTable while its static is still being
    // initialised by this very function.
    SharedStringEntry* e = InternIn(*t, text, static_cast<u32>(n), Fnv1a32Prefix64(text, static_cast<u32>(n)));
    e->Release();  // the table keeps the entry at count 0 like any other
    t->numbers[i] = e;
  }
  return t;
}

Table& GetTable() {
  static Table* table = CreateTable();
  return *table;
}

}  // namespace

SharedStringEntry* SharedStringTable::Intern(const char* text, u32 length, u32 hash) {
  if (length == 0) return &g_empty.entry;
  return InternIn(GetTable(), text, length, hash);
}

void SharedStringTable::Intern(SharedString& out, const char* text, u32 length, u32 hash) {
  out = SharedString::Adopt(Intern(text, length, hash));
}

SharedStringEntry* SharedStringTable::NumberEntry(u32 index) {
  CORE_CHECK(index < kNumberCount);
  return GetTable().numbers[index];
}

SharedStringEntry* SharedStringTable::EmptyEntry() { return &g_empty.entry; }

// Shards are locked one after another, so with other threads interning the sum is no snapshot;
// entries at count 0 are included.
u32 SharedStringTable::EntryCount() {
  Table& t = GetTable();
  u32 n = 0;
  for (Shard& s : t.shards) {
    LockGuard<SpinLock> guard(s.lock);
    n += s.count;
  }
  return n;
}

u64 SharedStringTable::BytesReserved() {
  Table& t = GetTable();
  u64 n = 0;
  for (Shard& s : t.shards) {
    LockGuard<SpinLock> guard(s.lock);
    n += s.bytes;
  }
  return n;
}

SharedString SharedString::FromNumber(i64 value) {
  if (value >= 0 && value < SharedStringTable::kNumberCount) {
    SharedStringEntry* e = SharedStringTable::NumberEntry(static_cast<u32>(value));
    // NumberEntry gives no reference, and Adopt expects one.
    e->AddRef();
    return Adopt(e);
  }
  // Reached by negatives and by 10000 upwards; the longest, -9223372036854775808, takes 20
  // characters and the terminator.
  char text[24];
  const int n = std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
  return FromText(text, static_cast<u32>(n));
}

bool SharedString::LessByHash(const SharedString& a, const SharedString& b) {
  if (a.Hash() != b.Hash()) return a.Hash() < b.Hash();
  const u32 n = std::min(a.Length(), b.Length());
  const int c = std::memcmp(a.Text(), b.Text(), n);
  if (c != 0) return c < 0;
  return a.Length() < b.Length();
}
