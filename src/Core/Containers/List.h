// Doubly linked list whose nodes come from an `IAllocator` (null = the default allocator).
//
// Nodes never move, so pointers to elements stay valid until their node is erased. The pool name only
// labels the nodes for memory statistics. Not thread-safe: one owner at a time.
#pragma once
#include <new>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Memory/Allocator.h"

// Owning list in which InsertNode does every insertion's linking and Erase(Node*) every removal's,
// so the link rules live in two places. A null prev or next marks an end, and there the list's own
// m_head or m_tail is updated instead of a neighbour's link. Both ends are null exactly when
// m_size is 0. Clear, the pops and Remove all go through Erase, which returns the following node
// so that a walk can go on.
template <class T>
class List {
 public:
  struct Node {
    Node* prev;
    Node* next;
    T value;
  };

  class Iterator {
   public:
    explicit Iterator(Node* n = nullptr) : m_node(n) {}
    T& operator*() const { return m_node->value; }
    T* operator->() const { return &m_node->value; }
    // Reads the current node, so step on before erasing it, or continue from the iterator that
    // Erase returns. The end iterator holds null and cannot be advanced.
    Iterator& operator++() {
      m_node = m_node->next;
      return *this;
    }
    bool operator==(const Iterator& o) const { return m_node == o.m_node; }
    Node* GetNode() const { return m_node; }

   private:
    Node* m_node;
  };

  constexpr List() = default;
  constexpr explicit List(IAllocator* allocator, const char* poolName = nullptr)
      : m_allocator(allocator), m_poolName(poolName) {}
  List(const List& o) : m_allocator(o.m_allocator), m_poolName(o.m_poolName) {
    for (const T& v : o) PushBack(v);
  }
  // The source is left empty but keeps its allocator and pool name, so it can be filled again.
  List(List&& o) noexcept
      : m_head(o.m_head), m_tail(o.m_tail), m_size(o.m_size), m_allocator(o.m_allocator), m_poolName(o.m_poolName) {
    o.m_head = o.m_tail = nullptr;
    o.m_size = 0;
  }
  // The target keeps its own allocator and pool name; only the values are copied.
  List& operator=(const List& o) {
    if (this != &o) {
      Clear();
      for (const T& v : o) PushBack(v);
    }
    return *this;
  }
  List& operator=(List&& o) noexcept {
    if (this != &o) {
      // Must come before m_allocator is replaced: the old nodes go back to the allocator that made
      // them.
      Clear();
      m_head = o.m_head;
      m_tail = o.m_tail;
      m_size = o.m_size;
      m_allocator = o.m_allocator;
      m_poolName = o.m_poolName;
      o.m_head = o.m_tail = nullptr;
      o.m_size = 0;
    }
    return *this;
  }
  ~List() { Clear(); }

  u32 Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  T& Front() {
    CORE_DEBUG_CHECK(m_head);
    return m_head->value;
  }
  T& Back() {
    CORE_DEBUG_CHECK(m_tail);
    return m_tail->value;
  }
  Node* Head() const { return m_head; }
  Node* Tail() const { return m_tail; }
  const char* PoolName() const { return m_poolName; }
  IAllocator* Allocator() const { return AllocatorOrDefault(m_allocator); }

  Iterator begin() const { return Iterator(m_head); }
  Iterator end() const { return Iterator(nullptr); }

  template <class... A>
  T& EmplaceBack(A&&... args) {
    return InsertNode(nullptr, std::forward<A>(args)...)->value;
  }
  template <class... A>
  T& EmplaceFront(A&&... args) {
    // On an empty list m_head is null, which InsertNode takes as "at the end"; the result is the
    // same.
    return InsertNode(m_head, std::forward<A>(args)...)->value;
  }
  void PushBack(const T& v) { EmplaceBack(v); }
  void PushBack(T&& v) { EmplaceBack(std::move(v)); }
  void PushFront(const T& v) { EmplaceFront(v); }
  void PushFront(T&& v) { EmplaceFront(std::move(v)); }
  // Inserts before `before` (null = at the end) and returns the new node.
  template <class... A>
  Node* InsertBefore(Node* before, A&&... args) {
    return InsertNode(before, std::forward<A>(args)...);
  }

  // Unlinks and destroys the node; returns the node that followed it.
  Node* Erase(Node* n) {
    // The node must belong to this list; only null and an empty list are caught here. PopFront and
    // PopBack on an empty list stop at this check.
    CORE_CHECK(n != nullptr && m_size > 0);
    // Read now because the node's memory is gone by the time it is returned.
    Node* next = n->next;
    (n->prev ? n->prev->next : m_head) = n->next;
    (n->next ? n->next->prev : m_tail) = n->prev;
    --m_size;
    n->value.~T();
    Allocator()->Free(n, sizeof(Node), alignof(Node));
    return next;
  }
  Iterator Erase(Iterator it) { return Iterator(Erase(it.GetNode())); }
  void PopFront() { Erase(m_head); }
  void PopBack() { Erase(m_tail); }

  // Erases every element equal to v; returns how many.
  u32 Remove(const T& v) {
    u32 n = 0;
    for (Node* p = m_head; p;) {
      if (p->value == v) {
        p = Erase(p);
        ++n;
      } else {
        p = p->next;
      }
    }
    return n;
  }
  Node* Find(const T& v) const {
    for (Node* p = m_head; p; p = p->next)
      if (p->value == v) return p;
    return nullptr;
  }

  // Each Erase moves m_head to the next node, so the loop ends with both ends null and m_size 0.
  void Clear() {
    while (m_head) Erase(m_head);
  }

 private:
  template <class... A>
  Node* InsertNode(Node* before, A&&... args) {
    void* mem = Allocator()->Allocate(sizeof(Node), alignof(Node));
    Node* n = static_cast<Node*>(mem);
    // The value is built before any link changes, so an argument may refer to an element of this
    // list.
    new (&n->value) T(std::forward<A>(args)...);
    n->next = before;
    // Has to be read before the links below overwrite it. Inserting X before B in A, B: X takes A
    // as prev, then A's next and B's prev both become X.
    n->prev = before ? before->prev : m_tail;
    (n->prev ? n->prev->next : m_head) = n;
    (before ? before->prev : m_tail) = n;
    ++m_size;
    return n;
  }

  Node* m_head = nullptr;
  Node* m_tail = nullptr;
  u32 m_size = 0;
  // Stays null for the default allocator; Allocator() resolves it at each use.
  IAllocator* m_allocator = nullptr;
  const char* m_poolName = nullptr;
};
