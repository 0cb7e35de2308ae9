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
  ~DS_List() { detail::FreeArray(items_, capacity_); }

  u32 Size() const { return count_; }
  u32 Capacity() const { return capacity_; }
  bool Empty() const { return count_ == 0; }
  T& operator[](u32 i) {
    CORE_DEBUG_CHECK(i < count_);
    return items_[i];
  }
  const T& operator[](u32 i) const {
    CORE_DEBUG_CHECK(i < count_);
    return items_[i];
  }
  T* Data() { return items_; }
  T& Last() { return items_[count_ - 1]; }

  void Push(const T& v) { Insert(v, count_); }
  void Push(T&& v) {
    Grow(count_ + 1);
    items_[count_++] = std::move(v);
  }
  void Insert(const T& v, u32 index) {
    CORE_CHECK(index <= count_);
    Grow(count_ + 1);
    for (u32 i = count_; i > index; --i) items_[i] = std::move(items_[i - 1]);
    items_[index] = v;
    ++count_;
  }
  // Keeps the order of the rest.
  void RemoveAt(u32 index) {
    CORE_CHECK(index < count_);
    for (u32 i = index; i + 1 < count_; ++i) items_[i] = std::move(items_[i + 1]);
    --count_;
    items_[count_] = T();
  }
  // The last item takes the removed one's place.
  void RemoveAtFast(u32 index) {
    CORE_CHECK(index < count_);
    --count_;
    if (index != count_) items_[index] = std::move(items_[count_]);
    items_[count_] = T();
  }
  void Pop() { RemoveAt(count_ - 1); }
  // Removes the first n items, keeping the order of the rest.
  void RemoveFirst(u32 n) {
    if (n > count_) n = count_;
    for (u32 i = n; i < count_; ++i) items_[i - n] = std::move(items_[i]);
    for (u32 i = count_ - n; i < count_; ++i) items_[i] = T();
    count_ -= n;
  }
  void Clear() {
    if (capacity_ > 512) {
      detail::FreeArray(items_, capacity_);
      items_ = nullptr;
      capacity_ = 0;
    } else {
      for (u32 i = 0; i < count_; ++i) items_[i] = T();
    }
    count_ = 0;
  }
  // Frees the array whatever its size.
  void Release() {
    detail::FreeArray(items_, capacity_);
    items_ = nullptr;
    capacity_ = 0;
    count_ = 0;
  }
  void Preallocate(u32 n) {
    if (n <= capacity_) return;
    u32 cap = 16;
    while (cap < n) cap *= 2;
    Reallocate(cap);
  }
  i32 IndexOf(const T& v) const {
    for (u32 i = 0; i < count_; ++i)
      if (items_[i] == v) return static_cast<i32>(i);
    return -1;
  }

 private:
  void Grow(u32 need) {
    if (need <= capacity_) return;
    Reallocate(capacity_ == 0 ? 16 : capacity_ * 2);
  }
  void Reallocate(u32 cap) {
    T* n = detail::AllocArray<T>(cap);
    for (u32 i = 0; i < count_; ++i) n[i] = std::move(items_[i]);
    detail::FreeArray(items_, capacity_);
    items_ = n;
    capacity_ = cap;
  }

  T* items_ = nullptr;
  u32 count_ = 0;
  u32 capacity_ = 0;
};

// Ring queue: first push 16 slots; a push that makes the tail meet the head doubles the ring.
template <class T>
class DS_Queue {
 public:
  DS_Queue() = default;
  DS_Queue(const DS_Queue&) = delete;
  DS_Queue& operator=(const DS_Queue&) = delete;
  ~DS_Queue() { detail::FreeArray(ring_, capacity_); }

  u32 Size() const { return tail_ >= head_ ? tail_ - head_ : capacity_ - head_ + tail_; }
  bool Empty() const { return head_ == tail_; }
  u32 Capacity() const { return capacity_; }

  void Push(const T& v) {
    if (capacity_ == 0) Allocate(16);
    ring_[tail_] = v;
    tail_ = tail_ + 1 == capacity_ ? 0 : tail_ + 1;
    if (tail_ == head_) Resize(capacity_ * 2, capacity_);
  }
  void PushAtHead(const T& v) {
    if (capacity_ == 0) Allocate(16);
    head_ = head_ == 0 ? capacity_ - 1 : head_ - 1;
    ring_[head_] = v;
    if (tail_ == head_) Resize(capacity_ * 2, capacity_);
  }
  // Appends n copies of v (one growth at most).
  void PushRepeated(const T& v, u32 n) {
    if (n == 0) return;
    u32 need = Size() + n + 1;
    if (capacity_ < need) {
      u32 cap = capacity_ ? capacity_ : 16;
      while (cap < need) cap *= 2;
      if (capacity_ == 0)
        Allocate(cap);
      else
        Resize(cap, Size());
    }
    for (u32 i = 0; i < n; ++i) {
      ring_[tail_] = v;
      tail_ = tail_ + 1 == capacity_ ? 0 : tail_ + 1;
    }
  }
  T Pop() {
    CORE_CHECK(!Empty());
    T v = std::move(ring_[head_]);
    ring_[head_] = T();
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    return v;
  }
  T& Peek() {
    CORE_CHECK(!Empty());
    return ring_[head_];
  }
  T& operator[](u32 i) {
    CORE_DEBUG_CHECK(i < Size());
    u32 k = head_ + i;
    if (k >= capacity_) k -= capacity_;
    return ring_[k];
  }
  // Removes the item at index i (counted from the head), keeping the order of the others.
  void RemoveAt(u32 i) {
    u32 n = Size();
    CORE_CHECK(i < n);
    for (u32 k = i; k + 1 < n; ++k) (*this)[k] = std::move((*this)[k + 1]);
    tail_ = tail_ == 0 ? capacity_ - 1 : tail_ - 1;
    ring_[tail_] = T();
  }
  void Clear() {
    if (capacity_ > 32) {
      detail::FreeArray(ring_, capacity_);
      ring_ = nullptr;
      capacity_ = 0;
    } else {
      for (u32 i = 0; i < capacity_; ++i) ring_[i] = T();
    }
    head_ = tail_ = 0;
  }
  void Release() {
    detail::FreeArray(ring_, capacity_);
    ring_ = nullptr;
    capacity_ = 0;
    head_ = tail_ = 0;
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
    if (capacity_ >= n) return;
    Resize(n, Size());
  }

 private:
  void Allocate(u32 cap) {
    ring_ = detail::AllocArray<T>(cap);
    capacity_ = cap;
    head_ = tail_ = 0;
  }
  // count: the number of items to carry over from the head (capacity when the ring is full).
  void Resize(u32 cap, u32 count) {
    T* n = detail::AllocArray<T>(cap);
    u32 k = head_;
    for (u32 i = 0; i < count; ++i) {
      n[i] = std::move(ring_[k]);
      k = k + 1 == capacity_ ? 0 : k + 1;
    }
    detail::FreeArray(ring_, capacity_);
    ring_ = n;
    capacity_ = cap;
    head_ = 0;
    tail_ = count;
  }

  T* ring_ = nullptr;
  u32 head_ = 0;
  u32 tail_ = 0;
  u32 capacity_ = 0;
};

// A DS_List kept sorted by cmp(key, item) (negative, 0, positive).
template <class K, class T, int (*Cmp)(const K&, const T&)>
class DS_OrderedList {
 public:
  u32 Size() const { return list_.Size(); }
  T& operator[](u32 i) { return list_[i]; }
  const T& operator[](u32 i) const { return list_[i]; }

  // The index of the key; when missing, the insertion index and found false.
  u32 IndexOf(const K& key, bool* found) const {
    u32 lo = 0, hi = list_.Size();
    while (lo < hi) {
      u32 mid = lo + (hi - lo) / 2;
      int c = Cmp(key, list_[mid]);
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
    list_.Insert(item, i);
    return static_cast<i32>(i);
  }
  void RemoveAt(u32 i) { list_.RemoveAt(i); }
  void Clear() { list_.Clear(); }
  void Release() { list_.Release(); }

 private:
  DS_List<T> list_;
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
    u32 i = list_.IndexOf(key, &found);
    if (found) {
      list_[i].value = value;
      return;
    }
    list_.Insert(key, MapPair<K, V>{key, value});
  }
  V* Find(const K& key) {
    bool found;
    u32 i = list_.IndexOf(key, &found);
    return found ? &list_[i].value : nullptr;
  }
  bool Remove(const K& key) {
    bool found;
    u32 i = list_.IndexOf(key, &found);
    if (!found) return false;
    list_.RemoveAt(i);
    return true;
  }
  u32 Size() const { return list_.Size(); }
  MapPair<K, V>& At(u32 i) { return list_[i]; }
  void Clear() { list_.Release(); }

 private:
  DS_OrderedList<K, MapPair<K, V>, &MapCompare<K, V>> list_;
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
  u32 Size() const { return ranges_.Size(); }
  bool Empty() const { return ranges_.Empty(); }
  NumberRange& operator[](u32 i) { return ranges_[i]; }
  void RemoveAt(u32 i) { ranges_.RemoveAt(i); }
  void Push(const NumberRange& r) { ranges_.Push(r); }
  void Clear() { ranges_.Clear(); }
  DS_List<NumberRange>& Ranges() { return ranges_; }

 private:
  DS_List<NumberRange> ranges_;
};

inline void DS_RangeList::Insert(u32 n) {
  n &= kMask;
  u32 count = ranges_.Size();
  if (count == 0) {
    ranges_.Push(NumberRange{n, n});
    return;
  }
  // first range whose min is not below n
  u32 lo = 0, hi = count;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    if (ranges_[mid].minIndex < n)
      lo = mid + 1;
    else
      hi = mid;
  }
  u32 i = lo;
  if (i == count) {
    NumberRange& last = ranges_[count - 1];
    if (n == ((last.maxIndex + 1) & kMask))
      last.maxIndex = n;
    else if (n > last.maxIndex + 1)
      ranges_.Push(NumberRange{n, n});
    return;
  }
  NumberRange& r = ranges_[i];
  if (n < r.minIndex && n != ((r.minIndex - 1) & kMask)) {
    // n < min - 1: a range of its own, unless it touches the end of the one before
    if (i > 0 && ranges_[i - 1].maxIndex + 1 == n) {
      ranges_[i - 1].maxIndex = n;
      return;
    }
    if (i > 0 && ranges_[i - 1].maxIndex >= n) return;
    ranges_.Insert(NumberRange{n, n}, i);
    return;
  }
  if (n == ((r.minIndex - 1) & kMask)) {
    r.minIndex = n;
    if (i > 0 && ((ranges_[i - 1].maxIndex + 1) & kMask) == n) {
      ranges_[i - 1].maxIndex = r.maxIndex;
      ranges_.RemoveAt(i);
    }
    return;
  }
  if (n >= r.minIndex && n <= r.maxIndex) return;
  if (n == ((r.maxIndex + 1) & kMask)) {
    r.maxIndex = n;
    if (i + 1 < count && ((n + 1) & kMask) == ranges_[i + 1].minIndex) {
      r.maxIndex = ranges_[i + 1].maxIndex;
      ranges_.RemoveAt(i + 1);
    }
  }
}

// Fixed-size blocks handed out from pages; pages with free blocks are kept in one ring, full pages
// in another. A page that becomes entirely free is given back once four pages with free blocks exist.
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
    Page* next;
    Page* prev;
  };

 public:
  explicit DS_MemoryPool(u32 pageBytes = 16384) { SetPageSize(pageBytes); }
  DS_MemoryPool(const DS_MemoryPool&) = delete;
  DS_MemoryPool& operator=(const DS_MemoryPool&) = delete;
  ~DS_MemoryPool() { Clear(); }

  void SetPageSize(u32 pageBytes) {
    perPage_ = pageBytes / static_cast<u32>(sizeof(Block));
    if (perPage_ == 0) perPage_ = 1;
  }
  u32 BlocksPerPage() const { return perPage_; }
  u32 AvailablePages() const { return availableCount_; }
  u32 FullPages() const { return fullCount_; }

  // Uninitialised storage for one T.
  T* Allocate() {
    if (!available_) {
      Page* p = NewPage();
      LinkFirst(&available_, p);
      ++availableCount_;
    }
    Page* p = available_;
    Block* b = p->freeStack[--p->freeCount];
    if (p->freeCount == 0) {
      Unlink(&available_, p);
      --availableCount_;
      LinkLast(&full_, p);
      ++fullCount_;
    }
    return reinterpret_cast<T*>(b->storage);
  }
  void Release(T* item) {
    Block* b = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(item) - offsetof(Block, storage));
    Page* p = b->page;
    if (p->freeCount == 0) {
      Unlink(&full_, p);
      --fullCount_;
      LinkLast(&available_, p);
      ++availableCount_;
    }
    p->freeStack[p->freeCount++] = b;
    if (p->freeCount == perPage_ && availableCount_ >= 4) {
      Unlink(&available_, p);
      --availableCount_;
      FreePage(p);
    }
  }
  // Gives every page back (items still handed out become invalid).
  void Clear() {
    FreeRing(&available_);
    FreeRing(&full_);
    availableCount_ = fullCount_ = 0;
  }

 private:
  Page* NewPage() {
    Page* p = static_cast<Page*>(REL_ALLOC(sizeof(Page)));
    CORE_CHECK(p != nullptr);
    p->blocks = static_cast<Block*>(REL_ALLOC(sizeof(Block) * perPage_));
    p->freeStack = static_cast<Block**>(REL_ALLOC(sizeof(Block*) * perPage_));
    CORE_CHECK(p->blocks && p->freeStack);
    for (u32 i = 0; i < perPage_; ++i) {
      p->blocks[i].page = p;
      p->freeStack[i] = &p->blocks[perPage_ - 1 - i];
    }
    p->freeCount = perPage_;
    p->next = p->prev = p;
    return p;
  }
  void FreePage(Page* p) {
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

  Page* available_ = nullptr;
  Page* full_ = nullptr;
  u32 availableCount_ = 0;
  u32 fullCount_ = 0;
  u32 perPage_ = 1;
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

  u32 Size() const { return size_; }
  void Beginning() { current_ = root_; }
  void Next() {
    if (current_) current_ = current_->next;
  }
  T& Peek() { return current_->item; }
  // Inserts before the current element (at the front when current is the first).
  void InsertBefore(const T& v) {
    Node* n = MakeNode(v);
    if (!root_) {
      root_ = current_ = n;
    } else {
      n->next = current_;
      n->prev = current_->prev;
      current_->prev->next = n;
      current_->prev = n;
      if (current_ == root_) root_ = n;
    }
    current_ = n;
    ++size_;
  }
  void Add(const T& v) {
    Node* n = MakeNode(v);
    if (!root_) {
      root_ = current_ = n;
    } else {
      n->next = root_;
      n->prev = root_->prev;
      root_->prev->next = n;
      root_->prev = n;
    }
    ++size_;
  }
  // Removes the current element; current moves to the next one.
  T Pop() {
    Node* n = current_;
    T v = n->item;
    if (n->next == n) {
      root_ = current_ = nullptr;
    } else {
      n->prev->next = n->next;
      n->next->prev = n->prev;
      if (root_ == n) root_ = n->next;
      current_ = n->next;
    }
    REL_DELETE(n);
    --size_;
    return v;
  }
  void Clear() {
    while (root_) {
      current_ = root_;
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
  Node* root_ = nullptr;
  Node* current_ = nullptr;
  u32 size_ = 0;
};

// Binary min-heap of (weight, item) on a DS_List.
template <class T>
class WeightHeap {
 public:
  struct Entry {
    u64 weight = 0;
    T item{};
  };

  u32 Size() const { return heap_.Size(); }
  bool Empty() const { return heap_.Empty(); }
  T& Top() { return heap_[0].item; }
  u64 TopWeight() const { return heap_[0].weight; }
  Entry& At(u32 i) { return heap_[i]; }

  void Push(u64 weight, const T& item) {
    heap_.Push(Entry{weight, item});
    u32 i = heap_.Size() - 1;
    while (i > 0) {
      u32 parent = (i - 1) / 2;
      if (!(weight < heap_[parent].weight)) break;
      std::swap(heap_[i], heap_[parent]);
      i = parent;
    }
  }
  // Series push (parts of one split message): a part whose weight is not below any entry from its
  // would-be parent to the end is appended without sifting; once one was, the rest of the run is too.
  void PushSeries(u64 weight, const T& item, bool* runAppending) {
    if (!*runAppending) {
      u32 n = heap_.Size();
      bool fits = true;
      for (u32 i = n == 0 ? 0 : (n - 1) / 2; i < n; ++i) {
        if (weight < heap_[i].weight) {
          fits = false;
          break;
        }
      }
      if (!fits) {
        Push(weight, item);
        return;
      }
      *runAppending = true;
    }
    heap_.Push(Entry{weight, item});
  }
  T Pop() {
    CORE_CHECK(!heap_.Empty());
    T top = heap_[0].item;
    u32 n = heap_.Size() - 1;
    if (n > 0) heap_[0] = heap_[n];
    heap_.RemoveAt(n);
    u32 i = 0;
    for (;;) {
      u32 l = 2 * i + 1, r = l + 1;
      if (l >= n) break;
      u64 w = heap_[i].weight;
      if (r >= n) {
        if (heap_[l].weight < w) std::swap(heap_[i], heap_[l]);
        break;
      }
      if (!(w > heap_[l].weight || w > heap_[r].weight)) break;
      u32 c = heap_[l].weight < heap_[r].weight ? l : r;
      std::swap(heap_[i], heap_[c]);
      i = c;
    }
    return top;
  }
  void Clear() { heap_.Clear(); }
  void Release() { heap_.Release(); }

 private:
  DS_List<Entry> heap_;
};

}  // namespace RelNet
