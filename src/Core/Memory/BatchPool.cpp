/*
 * Moves free objects between threads in batches, each described by a record on a lock-free stack.
 * A cache serves from its own list, then its spare batch, then the pool's stack, and only then has
 * a new batch carved under the lock. Frees travel the other way, one full batch at a time. Free
 * objects are chained through their own first 8 bytes, so a batch is just a head pointer and a
 * count.
 */
#include "Core/Memory/BatchPool.h"

#include "Core/Memory/MemoryInternal.h"

namespace {

struct BatchRecord {
  void* objects;
  // Record index, 0 at the bottom of a stack. Atomic because a Pop may still read it while another
  // thread, having taken the record, pushes it elsewhere.
  std::atomic<u32> next;
  u32 count;
};
static_assert(sizeof(BatchRecord) == 16);

struct RecordTable {
  AtomicPagedArray records;
  std::atomic<u64> freeRecords{0};  // stack of unused records
  RecordTable() { records.Init(sizeof(BatchRecord), 67108864, 16384, nullptr); }
};

// Set up on first use and kept for the whole run: pools destroyed at exit still return records to it.
RecordTable& Records() {
  static RecordTable* t = new RecordTable();
  return *t;
}

BatchRecord& RecordAt(u32 index) { return *static_cast<BatchRecord*>(Records().records.At(index)); }

// Stacks are tagged heads, so a record popped and pushed again between a reader's load and its
// compare-and-exchange is noticed (records are never freed, so reading a stale one is safe).
void Push(std::atomic<u64>& head, u32 index) {
  BatchRecord& r = RecordAt(index);
  u64 old = head.load(std::memory_order_relaxed);
  for (;;) {
    r.next.store(static_cast<u32>(old), std::memory_order_relaxed);
    // Each change of the head raises the tag in the upper half: pushing record 9 onto index 7 with
    // tag 4 stores 7 in the record's next and makes the head index 9, tag 5.
    const u64 tagged = u64(index) | (((old >> 32) + 1) << 32);
    // Release makes the record's fields visible to the thread that pops it with acquire; on
    // failure `old` is reloaded and the link is written again.
    if (head.compare_exchange_weak(old, tagged, std::memory_order_release, std::memory_order_relaxed)) return;
  }
}

u32 Pop(std::atomic<u64>& head) {
  u64 old = head.load(std::memory_order_acquire);
  for (;;) {
    const u32 index = static_cast<u32>(old);
    if (index == 0) return 0;
    // May be stale if another thread took the record meanwhile; the exchange then fails on the
    // changed tag and the loop retries.
    const u32 next = RecordAt(index).next.load(std::memory_order_relaxed);
    const u64 tagged = u64(next) | (((old >> 32) + 1) << 32);
    if (head.compare_exchange_weak(old, tagged, std::memory_order_acquire, std::memory_order_acquire)) return index;
  }
}

u32 NewRecord() {
  RecordTable& t = Records();
  const u32 index = Pop(t.freeRecords);
  return index ? index : t.records.Allocate(1);
}

inline void* NextObject(void* object) { return *static_cast<void**>(object); }

}  // namespace

// ---- Pool ------------------------------------------------------------------------------------------

BatchPool::BatchPool(u32 elementSize) {
  // A free object must hold the link pointer, hence the minimum of 8; a size of 20 becomes 24.
  m_objectSize = static_cast<u32>(MemoryDetail::AlignUp(elementSize < 8 ? 8 : elementSize, 8));
  Records();
  m_batches.Init(m_objectSize * kBatchObjects, kMaxBatches, kBatchesPerPage, nullptr);
}

BatchPool::~BatchPool() {
  {
    LockGuard<CriticalSection> g(m_lock);
    // A cache still listed here would later push its objects into a dead pool, so this traps.
    CORE_CHECK(m_caches == nullptr);
  }
  // The records belong to the table shared by all pools and go back there; the objects themselves
  // lie in the pages that m_batches frees.
  RecordTable& t = Records();
  while (const u32 index = Pop(m_fullBatches)) Push(t.freeRecords, index);
  m_batches.Destroy();
}

// `count` may be below 32, since a dying cache hands over whatever its list holds.
void BatchPool::PushBatch(void* objects, u32 count) {
  const u32 index = NewRecord();
  BatchRecord& r = RecordAt(index);
  r.objects = objects;
  r.count = count;
  Push(m_fullBatches, index);
}

bool BatchPool::PopBatch(void*& objects, u32& count) {
  const u32 index = Pop(m_fullBatches);
  if (!index) return false;
  BatchRecord& r = RecordAt(index);
  // Both fields are copied out before the record is recycled: once pushed, another thread may take
  // it and overwrite them.
  objects = r.objects;
  count = r.count;
  Push(Records().freeRecords, index);
  return true;
}

void* BatchPool::CarveBatch(u32& count) {
  LockGuard<CriticalSection> g(m_lock);
  // Another thread may have carved or returned a batch while this one waited.
  void* objects;
  if (PopBatch(objects, count)) return objects;
  count = kBatchObjects;
  u8* base = static_cast<u8*>(m_batches.At(m_batches.Allocate(1)));
  // Chains the objects in address order and ends with null: at 48 bytes each they start at 0, 48,
  // up to 1488. The link is written before the object is poisoned.
  for (u32 i = 0; i < kBatchObjects; ++i) {
    u8* object = base + size_t(i) * m_objectSize;
    *reinterpret_cast<void**>(object) = i + 1 < kBatchObjects ? object + m_objectSize : nullptr;
    MEMORY_POISON(object, m_objectSize);
  }
  return base;
}

void BatchPool::AddCache(BatchPoolCache* cache) {
  LockGuard<CriticalSection> g(m_lock);
  cache->nextCache = m_caches;
  m_caches = cache;
}

void BatchPool::RemoveCache(BatchPoolCache* cache) {
  LockGuard<CriticalSection> g(m_lock);
  // Walks the links rather than the nodes, so removing the first cache needs no special case; a
  // cache not in the list changes nothing.
  for (BatchPoolCache** link = &m_caches; *link; link = &(*link)->nextCache) {
    if (*link == cache) {
      *link = cache->nextCache;
      cache->nextCache = nullptr;
      return;
    }
  }
}

// ---- Per-thread cache ------------------------------------------------------------------------------

namespace {
constexpr u8 kCacheListed = 1;
}

BatchPoolCache::BatchPoolCache(BatchPool* p, const char* n) : name(n ? n : ""), pool(p) {
  CORE_CHECK(pool != nullptr);
  pool->AddCache(this);
  flags |= kCacheListed;
}

BatchPoolCache::~BatchPoolCache() {
  // Objects go back before the cache leaves the list, because the pool's destructor traps while a
  // cache is listed.
  if (freeList) pool->PushBatch(freeList, count);
  if (spareBatch) pool->PushBatch(spareBatch, BatchPool::kBatchObjects);
  freeList = spareBatch = nullptr;
  count = 0;
  if (flags & kCacheListed) pool->RemoveCache(this);
  flags = 0;
}

void* BatchPoolCache::Allocate() {
  if (__builtin_expect(freeList == nullptr, 0)) {
    // A spare is set aside only when full, so its count is known without being stored.
    if (spareBatch) {
      freeList = spareBatch;
      spareBatch = nullptr;
      count = BatchPool::kBatchObjects;
    } else if (!pool->PopBatch(freeList, count)) {
      freeList = pool->CarveBatch(count);
    }
  }
  void* object = freeList;
  // Must precede NextObject, which reads the link inside the object.
  MEMORY_UNPOISON(object, pool->m_objectSize);
  freeList = NextObject(object);
  --count;
  return object;
}

void BatchPoolCache::Free(void* object) {
  if (!object) return;
  // With 32 listed and a spare held, the old spare goes to the pool, the list becomes the spare
  // and this object starts a new list. Alternating frees and allocations around that point
  // therefore stay inside the cache.
  if (count == BatchPool::kBatchObjects) {
    if (spareBatch) pool->PushBatch(spareBatch, BatchPool::kBatchObjects);
    spareBatch = freeList;
    freeList = nullptr;
    count = 0;
  }
  *static_cast<void**>(object) = freeList;
  freeList = object;
  ++count;
  MEMORY_POISON(object, pool->m_objectSize);
}
