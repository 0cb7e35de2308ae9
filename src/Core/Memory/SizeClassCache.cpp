#include "Core/Memory/SizeClassCache.h"

#include <cstdint>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/MemoryInternal.h"

namespace {
constexpr u32 kMagic = 0x43535A42u;
constexpr u32 kDirect = 0xFE;
constexpr u32 kDirectAligned = 0xFF;
constexpr size_t kClassBytes[SizeClassCache::kClasses] = {64, 128, 256, 512, 1024, 2048, 4096};

u32 ClassOf(size_t size) {
  for (u32 c = 0; c < SizeClassCache::kClasses; ++c)
    if (size <= kClassBytes[c]) return c;
  return kDirect;
}
}  // namespace

SizeClassCache::~SizeClassCache() {
  // Blocks freed after this (by other statics going) go straight to the heap.
  m_closed.store(true, std::memory_order_relaxed);
  GiveBack();
}

SizeClassCache::Header* SizeClassCache::HeaderOf(void* block) {
  Header* h = static_cast<Header*>(block) - 1;
  CORE_CHECK(h->magic == kMagic);  // a block this cache did not hand out
  return h;
}

void* SizeClassCache::HeapAlloc(size_t bytes) {
  m_heapCalls.fetch_add(1, std::memory_order_relaxed);
  return m_heap.alloc(bytes);
}

void* SizeClassCache::Allocate(size_t bytes) {
  const u32 c = ClassOf(bytes);
  if (c != kDirect) {
    FreeList& list = m_lists[c];
    void* kept = nullptr;
    {
      LockGuard<SpinLock> g(list.lock);
      if ((kept = list.head) != nullptr) {
        MEMORY_UNPOISON(static_cast<Header*>(kept) - 1, sizeof(Header) + kClassBytes[c]);
        list.head = *static_cast<void**>(kept);
        --list.count;
      }
    }
    if (kept) return kept;
  }
  const size_t room = c == kDirect ? bytes : kClassBytes[c];
  auto* h = static_cast<Header*>(HeapAlloc(sizeof(Header) + room));
  if (!h) return nullptr;
  h->sizeClass = c;
  h->magic = kMagic;
  h->value = room;
  return h + 1;
}

void* SizeClassCache::AllocateAligned(size_t bytes, size_t alignment) {
  if (alignment <= 16) return Allocate(bytes);
  CORE_CHECK((alignment & (alignment - 1)) == 0);
  void* raw = HeapAlloc(sizeof(Header) + bytes + alignment);
  if (!raw) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(Header) + alignment - 1) & ~uintptr_t(alignment - 1);
  Header* h = reinterpret_cast<Header*>(at) - 1;
  h->sizeClass = kDirectAligned;
  h->magic = kMagic;
  h->value = reinterpret_cast<uintptr_t>(raw);
  return h + 1;
}

void* SizeClassCache::Reallocate(void* block, size_t bytes) {
  if (!block) return Allocate(bytes);
  Header* h = HeaderOf(block);
  CORE_CHECK(h->sizeClass != kDirectAligned);
  const bool direct = h->sizeClass == kDirect;
  const size_t capacity = direct ? static_cast<size_t>(h->value) : kClassBytes[h->sizeClass];
  const u32 wanted = ClassOf(bytes);
  if (direct ? (bytes <= capacity && wanted == kDirect) : wanted == h->sizeClass) return block;
  if (direct && wanted == kDirect) {
    m_heapCalls.fetch_add(1, std::memory_order_relaxed);
    auto* grown = static_cast<Header*>(m_heap.realloc(h, sizeof(Header) + bytes));
    if (!grown) return nullptr;
    grown->value = bytes;
    return grown + 1;
  }
  void* moved = Allocate(bytes);
  if (!moved) return nullptr;
  std::memcpy(moved, block, bytes < capacity ? bytes : capacity);
  Free(block);
  return moved;
}

void SizeClassCache::Free(void* block) {
  if (!block) return;
  Header* h = HeaderOf(block);
  const u32 c = h->sizeClass;
  if (c == kDirectAligned) {
    m_heap.free(reinterpret_cast<void*>(static_cast<uintptr_t>(h->value)));
    return;
  }
  if (c != kDirect && !m_closed.load(std::memory_order_relaxed)) {
    FreeList& list = m_lists[c];
    LockGuard<SpinLock> g(list.lock);
    if (list.count < kKeepBytes / kClassBytes[c]) {
      *static_cast<void**>(block) = list.head;
      list.head = block;
      ++list.count;
      // Off limits until handed out again, the header and link word included (only the list reads them).
      MEMORY_POISON(h, sizeof(Header) + kClassBytes[c]);
      return;
    }
  }
  m_heap.free(h);
}

void SizeClassCache::GiveBack() {
  for (u32 c = 0; c < kClasses; ++c) {
    FreeList& list = m_lists[c];
    LockGuard<SpinLock> g(list.lock);
    while (void* kept = list.head) {
      MEMORY_UNPOISON(static_cast<Header*>(kept) - 1, sizeof(Header) + kClassBytes[c]);
      list.head = *static_cast<void**>(kept);
      m_heap.free(static_cast<Header*>(kept) - 1);
    }
    list.count = 0;
  }
}

void SizeClassCache::SetHeap(Heap heap) {
  GiveBack();
  m_heap = heap;
}
