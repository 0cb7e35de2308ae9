// The transport's own container templates. Their growth and clearing rules decide the memory
// behaviour of every connection, so they are kept exactly: lists start at 16 slots and double,
// queues are rings that double when full, pools hand out fixed blocks from pages.
//
// Rules: none of them is thread-safe; each instance belongs to one thread or to its owner's lock.
// All memory comes from the transport's allocation functions (RelAlloc.h); running out of memory is a
// broken invariant.
#pragma once
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "Core/Base/Assert.h"
#include "Net/RelNet/RelAlloc.h"

namespace RelNet {

namespace detail {
template <class T>
T* AllocArray(u32 n) {
  T* a = static_cast<T*>(REL_ALLOC(sizeof(T) * n));
  CORE_CHECK(a != nullptr);
  for (u32 i = 0; i < n; ++i) new (a + i) T();
  return a;
}
template <class T>
void FreeArray(T* a, u32 n) {
  if (!a) return;
  for (u32 i = 0; i < n; ++i) a[i].~T();
  REL_FREE(a);
}
}  // namespace detail

// Growable array: first insertion 16 slots, doubles when full; Clear frees only above 512 slots.
template <class T>
class DS_List {
 public:
  DS_List() = default;
  DS_List(const DS_List&) = delete;
  DS_List& operator=(const DS_List&) = delete;
  ~DS_List() { detail::FreeArray(m_items, m_capacity); }

  u32 Size() const { return m_count; }
  u32 Capacity() const { return m_capacity; }
  bool Empty() const { return m_count == 0; }
  T& operator[](u32 i) {
    CORE_DEBUG_CHECK(i < m_count);
    return m_items[i];
  }
  const T& operator[](u32 i) const {
    CORE_DEBUG_CHECK(i < m_count);
    return m_items[i];
  }
  T* Data() { return m_items; }
  T& Last() { return m_items[m_count - 1]; }
  void Swap(DS_List& o) {
    std::swap(m_items, o.m_items);
    std::swap(m_count, o.m_count);
    std::swap(m_capacity, o.m_capacity);
  }

  void Push(const T& v) { Insert(v, m_count); }
  void Push(T&& v) {
    Grow(m_count + 1);
    m_items[m_count++] = std::move(v);
  }
  void Insert(const T& v, u32 index) {
    CORE_CHECK(index <= m_count);
    Grow(m_count + 1);
    for (u32 i = m_count; i > index; --i) m_items[i] = std::move(m_items[i - 1]);
    m_items[index] = v;
    ++m_count;
  }
  // Keeps the order of the rest.
  void RemoveAt(u32 index) {
    CORE_CHECK(index < m_count);
    for (u32 i = index; i + 1 < m_count; ++i) m_items[i] = std::move(m_items[i + 1]);
    --m_count;
    m_items[m_count] = T();
  }
  // The last item takes the removed one's place.
  void RemoveAtFast(u32 index) {
    CORE_CHECK(index < m_count);
    --m_count;
    if (index != m_count) m_items[index] = std::move(m_items[m_count]);
    m_items[m_count] = T();
  }
  void Pop() { RemoveAt(m_count - 1); }
  // Removes the first n items, keeping the order of the rest.
  void RemoveFirst(u32 n) {
    if (n > m_count) n = m_count;
    for (u32 i = n; i < m_count; ++i) m_items[i - n] = std::move(m_items[i]);
    for (u32 i = m_count - n; i < m_count; ++i) m_items[i] = T();
    m_count -= n;
  }
  void Clear() {
    if (m_capacity > 512) {
      detail::FreeArray(m_items, m_capacity);
      m_items = nullptr;
      m_capacity = 0;
    } else {
      for (u32 i = 0; i < m_count; ++i) m_items[i] = T();
    }
    m_count = 0;
  }
  // Frees the array whatever its size.
  void Release() {
    detail::FreeArray(m_items, m_capacity);
    m_items = nullptr;
    m_capacity = 0;
    m_count = 0;
  }
  void Preallocate(u32 n) {
    if (n <= m_capacity) return;
    u32 cap = 16;
    while (cap < n) cap *= 2;
    Reallocate(cap);
  }
  i32 IndexOf(const T& v) const {
    for (u32 i = 0; i < m_count; ++i)
      if (m_items[i] == v) return static_cast<i32>(i);
    return -1;
  }

 private:
  void Grow(u32 need) {
    if (need <= m_capacity) return;
    Reallocate(m_capacity == 0 ? 16 : m_capacity * 2);
  }
  void Reallocate(u32 cap) {
    T* n = detail::AllocArray<T>(cap);
    for (u32 i = 0; i < m_count; ++i) n[i] = std::move(m_items[i]);
    detail::FreeArray(m_items, m_capacity);
    m_items = n;
    m_capacity = cap;
  }

  T* m_items = nullptr;
  u32 m_count = 0;
  u32 m_capacity = 0;
};

// Ring queue: first push 16 slots; a push that makes the tail meet the head doubles the ring.
template <class T>
class DS_Queue {
 public:
  DS_Queue() = default;
  DS_Queue(const DS_Queue&) = delete;
  DS_Queue& operator=(const DS_Queue&) = delete;
  ~DS_Queue() { detail::FreeArray(m_ring, m_capacity); }

  u32 Size() const { return m_tail >= m_head ? m_tail - m_head : m_capacity - m_head + m_tail; }
  bool Empty() const { return m_head == m_tail; }
  u32 Capacity() const { return m_capacity; }

  void Push(const T& v) {
    if (m_capacity == 0) Allocate(16);
    m_ring[m_tail] = v;
    m_tail = m_tail + 1 == m_capacity ? 0 : m_tail + 1;
    if (m_tail == m_head) Resize(m_capacity * 2, m_capacity);
  }
  void PushAtHead(const T& v) {
    if (m_capacity == 0) Allocate(16);
    m_head = m_head == 0 ? m_capacity - 1 : m_head - 1;
    m_ring[m_head] = v;
    if (m_tail == m_head) Resize(m_capacity * 2, m_capacity);
  }
  // Appends n copies of v (one growth at most).
  void PushRepeated(const T& v, u32 n) {
    if (n == 0) return;
    u32 need = Size() + n + 1;
    if (m_capacity < need) {
      u32 cap = m_capacity ? m_capacity : 16;
      while (cap < need) cap *= 2;
      if (m_capacity == 0)
        Allocate(cap);
      else
        Resize(cap, Size());
    }
    for (u32 i = 0; i < n; ++i) {
      m_ring[m_tail] = v;
      m_tail = m_tail + 1 == m_capacity ? 0 : m_tail + 1;
    }
  }
  T Pop() {
    CORE_CHECK(!Empty());
    T v = std::move(m_ring[m_head]);
    m_ring[m_head] = T();
    m_head = m_head + 1 == m_capacity ? 0 : m_head + 1;
    return v;
  }
  T& Peek() {
    CORE_CHECK(!Empty());
    return m_ring[m_head];
  }
  T& operator[](u32 i) {
    CORE_DEBUG_CHECK(i < Size());
    u32 k = m_head + i;
    if (k >= m_capacity) k -= m_capacity;
    return m_ring[k];
  }
  // Removes the item at index i (counted from the head), keeping the order of the others.
  void RemoveAt(u32 i) {
    u32 n = Size();
    CORE_CHECK(i < n);
    for (u32 k = i; k + 1 < n; ++k) (*this)[k] = std::move((*this)[k + 1]);
    m_tail = m_tail == 0 ? m_capacity - 1 : m_tail - 1;
    m_ring[m_tail] = T();
  }
  void Clear() {
    if (m_capacity > 32) {
      detail::FreeArray(m_ring, m_capacity);
      m_ring = nullptr;
      m_capacity = 0;
    } else {
      for (u32 i = 0; i < m_capacity; ++i) m_ring[i] = T();
    }
    m_head = m_tail = 0;
  }
  void Release() {
    detail::FreeArray(m_ring, m_capacity);
    m_ring = nullptr;
    m_capacity = 0;
    m_head = m_tail = 0;
  }
  // Copies the items into the smallest power of two larger than their count.
  void Compress() {
    u32 n = Size();
    u32 cap = 1;
    while (cap <= n) cap *= 2;
    if (cap < 2) cap = 2;
    Resize(cap, n);
  }
  // Room for at least n items (used after an empty clear).
  void Reserve(u32 n) {
    if (m_capacity >= n) return;
    Resize(n, Size());
  }

 private:
  void Allocate(u32 cap) {
    m_ring = detail::AllocArray<T>(cap);
    m_capacity = cap;
    m_head = m_tail = 0;
  }
  // count: the number of items to carry over from the head (capacity when the ring is full).
  void Resize(u32 cap, u32 count) {
    T* n = detail::AllocArray<T>(cap);
    u32 k = m_head;
    for (u32 i = 0; i < count; ++i) {
      n[i] = std::move(m_ring[k]);
      k = k + 1 == m_capacity ? 0 : k + 1;
    }
    detail::FreeArray(m_ring, m_capacity);
    m_ring = n;
    m_capacity = cap;
    m_head = 0;
    m_tail = count;
  }

  T* m_ring = nullptr;
  u32 m_head = 0;
  u32 m_tail = 0;
  u32 m_capacity = 0;
};

// A DS_List kept sorted by cmp(key, item) (negative, 0, positive).
template <class K, class T, int (*Cmp)(const K&, const T&)>
class DS_OrderedList {
 public:
  u32 Size() const { return m_list.Size(); }
  T& operator[](u32 i) { return m_list[i]; }
  const T& operator[](u32 i) const { return m_list[i]; }

  // The index of the key; when missing, the insertion index and found false.
  u32 IndexOf(const K& key, bool* found) const {
    u32 lo = 0, hi = m_list.Size();
    while (lo < hi) {
      u32 mid = lo + (hi - lo) / 2;
      int c = Cmp(key, m_list[mid]);
      if (c == 0) {
        *found = true;
        return mid;
      }
      if (c < 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    *found = false;
    return lo;
  }
  // -1 when the key exists already.
  i32 Insert(const K& key, const T& item) {
    bool found;
    u32 i = IndexOf(key, &found);
    if (found) return -1;
    m_list.Insert(item, i);
    return static_cast<i32>(i);
  }
  void RemoveAt(u32 i) { m_list.RemoveAt(i); }
  void Clear() { m_list.Clear(); }
  void Release() { m_list.Release(); }

 private:
  DS_List<T> m_list;
};

template <class K, class V>
struct MapPair {
  K key{};
  V value{};
};

template <class K, class V>
int MapCompare(const K& k, const MapPair<K, V>& p) {
  return k < p.key ? -1 : (p.key < k ? 1 : 0);
}

// Ordered (key, value) pairs.
template <class K, class V>
class DS_Map {
 public:
  void Set(const K& key, const V& value) {
    bool found;
    u32 i = m_list.IndexOf(key, &found);
    if (found) {
      m_list[i].value = value;
      return;
    }
    m_list.Insert(key, MapPair<K, V>{key, value});
  }
  V* Find(const K& key) {
    bool found;
    u32 i = m_list.IndexOf(key, &found);
    return found ? &m_list[i].value : nullptr;
  }
  bool Remove(const K& key) {
    bool found;
    u32 i = m_list.IndexOf(key, &found);
    if (!found) return false;
    m_list.RemoveAt(i);
    return true;
  }
  u32 Size() const { return m_list.Size(); }
  MapPair<K, V>& At(u32 i) { return m_list[i]; }
  void Clear() { m_list.Release(); }

 private:
  DS_OrderedList<K, MapPair<K, V>, &MapCompare<K, V>> m_list;
};

// Sorted, disjoint, never adjacent ranges of 24-bit numbers (datagram numbers to acknowledge).
struct NumberRange {
  u32 minIndex = 0;
  u32 maxIndex = 0;
};

class DS_RangeList {
 public:
  static constexpr u32 kMask = 0xFFFFFF;
  void Insert(u32 n);
  u32 Size() const { return m_ranges.Size(); }
  bool Empty() const { return m_ranges.Empty(); }
  NumberRange& operator[](u32 i) { return m_ranges[i]; }
  void RemoveAt(u32 i) { m_ranges.RemoveAt(i); }
  void Push(const NumberRange& r) { m_ranges.Push(r); }
  void Clear() { m_ranges.Clear(); }
  DS_List<NumberRange>& Ranges() { return m_ranges; }

 private:
  DS_List<NumberRange> m_ranges;
};

inline void DS_RangeList::Insert(u32 n) {
  n &= kMask;
  u32 count = m_ranges.Size();
  if (count == 0) {
    m_ranges.Push(NumberRange{n, n});
    return;
  }
  // first range whose min is not below n
  u32 lo = 0, hi = count;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    if (m_ranges[mid].minIndex < n)
      lo = mid + 1;
    else
      hi = mid;
  }
  u32 i = lo;
  if (i == count) {
    NumberRange& last = m_ranges[count - 1];
    if (n == ((last.maxIndex + 1) & kMask))
      last.maxIndex = n;
    else if (n > last.maxIndex + 1)
      m_ranges.Push(NumberRange{n, n});
    return;
  }
  NumberRange& r = m_ranges[i];
  if (n < r.minIndex && n != ((r.minIndex - 1) & kMask)) {
    // n < min - 1: a range of its own, unless it touches the end of the one before
    if (i > 0 && m_ranges[i - 1].maxIndex + 1 == n) {
      m_ranges[i - 1].maxIndex = n;
      return;
    }
    if (i > 0 && m_ranges[i - 1].maxIndex >= n) return;
    m_ranges.Insert(NumberRange{n, n}, i);
    return;
  }
  if (n == ((r.minIndex - 1) & kMask)) {
    r.minIndex = n;
    if (i > 0 && ((m_ranges[i - 1].maxIndex + 1) & kMask) == n) {
      m_ranges[i - 1].maxIndex = r.maxIndex;
      m_ranges.RemoveAt(i);
    }
    return;
  }
  if (n >= r.minIndex && n <= r.maxIndex) return;
  if (n == ((r.maxIndex + 1) & kMask)) {
    r.maxIndex = n;
    if (i + 1 < count && ((n + 1) & kMask) == m_ranges[i + 1].minIndex) {
      r.maxIndex = m_ranges[i + 1].maxIndex;
      m_ranges.RemoveAt(i + 1);
    }
  }
}

// Fixed-size blocks handed out from pages; pages with free blocks are kept in one ring, full pages
// in another. A new page holds as many blocks as are in use (at least the configured page's, at most
// kMaxPageBytes' worth), so that the pool grows by doubling: a connection with a few records in use
// keeps small pages, and one with a burst in flight takes a page per doubling, where pages of a fixed
// eight records made a burst of 2,000 messages take and give back 250 pages (100-byte
// reliable-ordered messages on loopback ran at 1.75-1.80M/s with those, 2.29-2.44M/s with these).
// A page that becomes entirely free is given back once four pages with free blocks exist, unless the
// pages left would hold fewer blocks than the most in use at once so far (counted up to kKeepBytes'
// worth): a connection whose traffic rises and falls all battle keeps the room of its bursts rather than
// taking the same pages from the heap again at each one.
template <class T>
class DS_MemoryPool {
  struct Page;
  struct Block {
    alignas(T) unsigned char storage[sizeof(T)];
    Page* page;
  };
  struct Page {
    Block* blocks;
    Block** freeStack;
    u32 freeCount;
    u32 capacity;
    Page* next;
    Page* prev;
  };

 public:
  static constexpr u32 kMaxPageBytes = 16 * 1024;
  static constexpr u32 kKeepBytes = 2 * kMaxPageBytes;
  explicit DS_MemoryPool(u32 pageBytes = 16384) { SetPageSize(pageBytes); }
  DS_MemoryPool(const DS_MemoryPool&) = delete;
  DS_MemoryPool& operator=(const DS_MemoryPool&) = delete;
  ~DS_MemoryPool() { Clear(); }

  void SetPageSize(u32 pageBytes) {
    m_perPage = pageBytes / static_cast<u32>(sizeof(Block));
    if (m_perPage == 0) m_perPage = 1;
    m_maxPerPage = kMaxPageBytes / static_cast<u32>(sizeof(Block));
    if (m_maxPerPage < m_perPage) m_maxPerPage = m_perPage;
    m_keepUpTo = kKeepBytes / static_cast<u32>(sizeof(Block));
  }
  u32 BlocksPerPage() const { return m_perPage; }
  u32 AvailablePages() const { return m_availableCount; }
  u32 FullPages() const { return m_fullCount; }
  // Items handed out and not released yet.
  u32 InUse() const { return m_inUse; }
  // Blocks in every page, in use or free.
  u32 Capacity() const { return m_capacity; }
  // Pages taken from the heap over the pool's life.
  u64 PagesTaken() const { return m_pagesTaken; }
  // The most items in use at once since the pool was made or cleared.
  u32 PeakInUse() const { return m_peakInUse; }
  // The most blocks the pool keeps once they are free (kKeepBytes' worth).
  u32 KeepUpTo() const { return m_keepUpTo; }

  // Room for `blocks` items in use at once (at most KeepUpTo()), taken now in one page unless the pool
  // holds it already; the pool keeps that room as it keeps the room of its busiest moment.
  void Reserve(u32 blocks) {
    if (blocks > m_keepUpTo) blocks = m_keepUpTo;
    if (blocks > m_reserved) m_reserved = blocks;
    if (blocks <= m_capacity) return;
    Page* p = NewPage(blocks - m_capacity);
    LinkFirst(&m_available, p);
    ++m_availableCount;
  }

  // Uninitialised storage for one T.
  T* Allocate() {
    if (!m_available) {
      u32 blocks = m_inUse < m_perPage ? m_perPage : (m_inUse > m_maxPerPage ? m_maxPerPage : m_inUse);
      Page* p = NewPage(blocks);
      LinkFirst(&m_available, p);
      ++m_availableCount;
    }
    Page* p = m_available;
    Block* b = p->freeStack[--p->freeCount];
    if (++m_inUse > m_peakInUse) m_peakInUse = m_inUse;
    if (p->freeCount == 0) {
      Unlink(&m_available, p);
      --m_availableCount;
      LinkLast(&m_full, p);
      ++m_fullCount;
    }
    return reinterpret_cast<T*>(b->storage);
  }
  void Release(T* item) {
    Block* b = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(item) - offsetof(Block, storage));
    Page* p = b->page;
    if (p->freeCount == 0) {
      Unlink(&m_full, p);
      --m_fullCount;
      LinkLast(&m_available, p);
      ++m_availableCount;
    }
    p->freeStack[p->freeCount++] = b;
    --m_inUse;
    const u32 busiest = m_peakInUse > m_reserved ? m_peakInUse : m_reserved;
    const u32 keep = busiest < m_keepUpTo ? busiest : m_keepUpTo;
    if (p->freeCount == p->capacity && m_availableCount >= 4 && m_capacity - p->capacity >= keep) {
      Unlink(&m_available, p);
      --m_availableCount;
      FreePage(p);
    }
  }
  // Gives every page back (items still handed out become invalid).
  void Clear() {
    FreeRing(&m_available);
    FreeRing(&m_full);
    m_availableCount = m_fullCount = 0;
    m_inUse = m_peakInUse = m_reserved = 0;
  }

 private:
  Page* NewPage(u32 blocks) {
    Page* p = static_cast<Page*>(REL_ALLOC(sizeof(Page)));
    CORE_CHECK(p != nullptr);
    p->blocks = static_cast<Block*>(REL_ALLOC(sizeof(Block) * blocks));
    p->freeStack = static_cast<Block**>(REL_ALLOC(sizeof(Block*) * blocks));
    CORE_CHECK(p->blocks && p->freeStack);
    for (u32 i = 0; i < blocks; ++i) {
      p->blocks[i].page = p;
      p->freeStack[i] = &p->blocks[blocks - 1 - i];
    }
    p->freeCount = blocks;
    p->capacity = blocks;
    p->next = p->prev = p;
    m_capacity += blocks;
    ++m_pagesTaken;
    return p;
  }
  void FreePage(Page* p) {
    m_capacity -= p->capacity;
    REL_FREE(p->blocks);
    REL_FREE(p->freeStack);
    REL_FREE(p);
  }
  static void LinkFirst(Page** ring, Page* p) {
    LinkLast(ring, p);
    *ring = p;
  }
  static void LinkLast(Page** ring, Page* p) {
    if (!*ring) {
      p->next = p->prev = p;
      *ring = p;
      return;
    }
    Page* head = *ring;
    p->next = head;
    p->prev = head->prev;
    head->prev->next = p;
    head->prev = p;
  }
  static void Unlink(Page** ring, Page* p) {
    if (p->next == p) {
      *ring = nullptr;
    } else {
      p->prev->next = p->next;
      p->next->prev = p->prev;
      if (*ring == p) *ring = p->next;
    }
    p->next = p->prev = p;
  }
  void FreeRing(Page** ring) {
    while (*ring) {
      Page* p = *ring;
      Unlink(ring, p);
      FreePage(p);
    }
  }

  Page* m_available = nullptr;
  Page* m_full = nullptr;
  u32 m_availableCount = 0;
  u32 m_fullCount = 0;
  u32 m_perPage = 1;
  u32 m_maxPerPage = 1;
  u32 m_inUse = 0;
  u32 m_peakInUse = 0;
  u32 m_reserved = 0;  // the room Reserve asked for
  u32 m_keepUpTo = 1;  // blocks in kKeepBytes
  u32 m_capacity = 0;
  u64 m_pagesTaken = 0;
};

// Circular doubly linked list with a current position.
template <class T>
class DS_LinkedList {
  struct Node {
    T item;
    Node* prev;
    Node* next;
  };

 public:
  DS_LinkedList() = default;
  DS_LinkedList(const DS_LinkedList&) = delete;
  DS_LinkedList& operator=(const DS_LinkedList&) = delete;
  ~DS_LinkedList() { Clear(); }

  u32 Size() const { return m_size; }
  void Beginning() { m_current = m_root; }
  void Next() {
    if (m_current) m_current = m_current->next;
  }
  T& Peek() { return m_current->item; }
  // Inserts before the current element (at the front when current is the first).
  void InsertBefore(const T& v) {
    Node* n = MakeNode(v);
    if (!m_root) {
      m_root = m_current = n;
    } else {
      n->next = m_current;
      n->prev = m_current->prev;
      m_current->prev->next = n;
      m_current->prev = n;
      if (m_current == m_root) m_root = n;
    }
    m_current = n;
    ++m_size;
  }
  void Add(const T& v) {
    Node* n = MakeNode(v);
    if (!m_root) {
      m_root = m_current = n;
    } else {
      n->next = m_root;
      n->prev = m_root->prev;
      m_root->prev->next = n;
      m_root->prev = n;
    }
    ++m_size;
  }
  // Removes the current element; current moves to the next one.
  T Pop() {
    Node* n = m_current;
    T v = n->item;
    if (n->next == n) {
      m_root = m_current = nullptr;
    } else {
      n->prev->next = n->next;
      n->next->prev = n->prev;
      if (m_root == n) m_root = n->next;
      m_current = n->next;
    }
    REL_DELETE(n);
    --m_size;
    return v;
  }
  void Clear() {
    while (m_root) {
      m_current = m_root;
      Pop();
    }
  }

 private:
  Node* MakeNode(const T& v) {
    Node* n = REL_NEW(Node);
    CORE_CHECK(n != nullptr);
    n->item = v;
    n->prev = n->next = n;
    return n;
  }
  Node* m_root = nullptr;
  Node* m_current = nullptr;
  u32 m_size = 0;
};

// Binary min-heap of (weight, item) on a DS_List.
template <class T>
class WeightHeap {
 public:
  struct Entry {
    u64 weight = 0;
    T item{};
  };

  u32 Size() const { return m_heap.Size(); }
  bool Empty() const { return m_heap.Empty(); }
  T& Top() { return m_heap[0].item; }
  u64 TopWeight() const { return m_heap[0].weight; }
  Entry& At(u32 i) { return m_heap[i]; }

  void Push(u64 weight, const T& item) {
    m_heap.Push(Entry{weight, item});
    u32 i = m_heap.Size() - 1;
    while (i > 0) {
      u32 parent = (i - 1) / 2;
      if (!(weight < m_heap[parent].weight)) break;
      std::swap(m_heap[i], m_heap[parent]);
      i = parent;
    }
  }
  T Pop() {
    CORE_CHECK(!m_heap.Empty());
    T top = m_heap[0].item;
    u32 n = m_heap.Size() - 1;
    if (n > 0) m_heap[0] = m_heap[n];
    m_heap.RemoveAt(n);
    u32 i = 0;
    for (;;) {
      u32 l = 2 * i + 1, r = l + 1;
      if (l >= n) break;
      u64 w = m_heap[i].weight;
      if (r >= n) {
        if (m_heap[l].weight < w) std::swap(m_heap[i], m_heap[l]);
        break;
      }
      if (!(w > m_heap[l].weight || w > m_heap[r].weight)) break;
      u32 c = m_heap[l].weight < m_heap[r].weight ? l : r;
      std::swap(m_heap[i], m_heap[c]);
      i = c;
    }
    return top;
  }
  void Clear() { m_heap.Clear(); }
  void Release() { m_heap.Release(); }

 private:
  DS_List<Entry> m_heap;
};

// Items by weight, least first, kept as one queue per lane: within a lane the weights a caller
// gives only grow (the send queue's weights per priority do), so a push appends and a pop looks at
// the lanes' heads only. Equal weights in two lanes go lower lane first. A weight below its lane's
// last is placed by a walk back from the tail (the queue stays correct for any weights).
// It stands where a binary heap over every queued message stood, whose pop (a sift-down through up
// to thousands of entries in a long burst) was the update thread's costliest step after its system calls.
template <class T, u32 kLanes>
class LaneQueue {
  struct Entry {
    u64 weight = 0;
    T item{};
  };

 public:
  u32 Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  void Push(u32 lane, u64 weight, const T& item) {
    DS_Queue<Entry>& q = m_lanes[lane];
    q.Push(Entry{weight, item});
    for (u32 i = q.Size() - 1; i > 0 && weight < q[i - 1].weight; --i) std::swap(q[i], q[i - 1]);
    ++m_size;
    m_top = kNoLane;
  }
  T& Top() { return m_lanes[TopLane()].Peek().item; }
  u64 TopWeight() { return m_lanes[TopLane()].Peek().weight; }
  T Pop() {
    CORE_CHECK(m_size != 0);
    const u32 lane = TopLane();
    T item = m_lanes[lane].Pop().item;
    --m_size;
    m_top = kNoLane;
    return item;
  }
  void Clear() {
    for (DS_Queue<Entry>& q : m_lanes) q.Clear();
    m_size = 0;
    m_top = kNoLane;
  }

 private:
  static constexpr u32 kNoLane = 0xFFFFFFFFu;
  u32 TopLane() {
    CORE_CHECK(m_size != 0);
    if (m_top != kNoLane) return m_top;
    u32 best = kNoLane;
    for (u32 l = 0; l < kLanes; ++l) {
      if (m_lanes[l].Empty()) continue;
      if (best == kNoLane || m_lanes[l].Peek().weight < m_lanes[best].Peek().weight) best = l;
    }
    m_top = best;
    return best;
  }
  DS_Queue<Entry> m_lanes[kLanes];
  u32 m_size = 0;
  u32 m_top = kNoLane;  // the lane of the least weight, while nothing was pushed or popped since
};

}  // namespace RelNet
