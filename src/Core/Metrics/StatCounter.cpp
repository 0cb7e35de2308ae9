/*
 * Counters live in a hash table for lookup by name and in a second list for creation order. The
 * spin lock guards both sets of links, while values are atomics changed outside it. Since no
 * counter is ever freed, a pointer found under the lock stays usable after it is released.
 */
#include "Core/Metrics/StatCounter.h"

#include "Core/Containers/Hash.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Core/Base/Lock.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

constexpr u32 kBuckets = 256;

struct Counter {
  Counter* nextInBucket;
  Counter* nextCreated;
  std::atomic<u32> value;
  u32 hash;
  u32 length;
  char name[1];  // length + 1 characters
};

struct Table {
  SpinLock lock;
  Counter* buckets[kBuckets] = {};
  Counter* first = nullptr;
  Counter* last = nullptr;
};

Table& GetTable() {
  static Table* t = new Table();
  return *t;
}

u32 HashName(StringView s) { return Fnv1a32(s); }

// The caller must hold the table's lock. Hash and length are compared first, so memcmp runs only
// on names of equal length.
Counter* FindLocked(Table& t, StringView name, u32 hash) {
  for (Counter* c = t.buckets[hash % kBuckets]; c; c = c->nextInBucket) {
    if (c->hash == hash && c->length == name.len && std::memcmp(c->name, name.ptr, name.len) == 0) return c;
  }
  return nullptr;
}

Counter* FindOrCreate(StringView name) {
  Table& t = GetTable();
  const u32 hash = HashName(name);
  // One lock spans both search and insertion, so two threads cannot each create the same name.
  LockGuard<SpinLock> g(t.lock);
  if (Counter* c = FindLocked(t, name, hash)) return c;
  // The name is stored in the same block, with one byte more for its terminator.
  void* mem = GlobalHeap::Alloc(offsetof(Counter, name) + name.len + 1);
  Counter* c = static_cast<Counter*>(mem);
  c->nextInBucket = t.buckets[hash % kBuckets];
  c->nextCreated = nullptr;
  new (&c->value) std::atomic<u32>(0);
  c->hash = hash;
  c->length = name.len;
  if (name.len) std::memcpy(c->name, name.ptr, name.len);
  c->name[name.len] = 0;
  t.buckets[hash % kBuckets] = c;
  if (t.last)
    t.last->nextCreated = c;
  else
    t.first = c;
  t.last = c;
  return c;
}

}  // namespace

namespace StatCounter {

u32 Add(StringView name, u32 amount) {
  // fetch_add yields the old value, so adding 3 to 7 returns 10.
  return FindOrCreate(name)->value.fetch_add(amount, std::memory_order_relaxed) + amount;
}

u32 Increment(StringView name) { return Add(name, 1); }

u32 Get(StringView name) {
  Table& t = GetTable();
  const u32 hash = HashName(name);
  LockGuard<SpinLock> g(t.lock);
  Counter* c = FindLocked(t, name, hash);
  return c ? c->value.load(std::memory_order_relaxed) : 0;
}

void ForEach(void (*fn)(StringView name, u32 value, void* user), void* user) {
  Table& t = GetTable();
  Counter* c;
  {
    LockGuard<SpinLock> g(t.lock);
    c = t.first;
  }
  // Counters are never removed and links are written before publication under the lock, so the walk
  // needs the lock only to read each link.
  while (c) {
    // Runs without the lock, so fn may use the counters itself; one it creates joins the tail and
    // is visited too.
    fn(StringView(c->name, c->length), c->value.load(std::memory_order_relaxed), user);
    LockGuard<SpinLock> g(t.lock);
    c = c->nextCreated;
  }
}

}  // namespace StatCounter
