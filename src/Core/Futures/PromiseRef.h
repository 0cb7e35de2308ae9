// `PromiseRef`: an alive token. The owner of an object holds the owner side; continuations and other
// consumers hold weak copies and find out, when they run, whether the object is still there.
//
// The token is a tagged pointer to a small pooled record {owner pointer, reference count, result
// code} ("Core/Promise"); bit 0 set marks the weak side. The owner's release clears the pointer and
// leaves OPERATION_CANCELLED (or the code it gives), so weak holders see the object gone; the record
// returns to its pool when the last reference goes. Only one owner side exists: copying it traps.
// Threads: main thread (the count is atomic, so a weak copy may be dropped anywhere).
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Core/ErrorCode.h"

struct PromiseRefRecord {
  void* owner = nullptr;
  std::atomic<i32> refCount{0};
  ErrorCode code = ErrorCode::OK;
};

class PromiseRef {
 public:
  PromiseRef() = default;
  // The owner side of a new record for that object (not null).
  static PromiseRef Create(void* owner);

  PromiseRef(const PromiseRef& o);  // weak sides only
  PromiseRef(PromiseRef&& o) noexcept : m_bits(o.m_bits) { o.m_bits = 0; }
  PromiseRef& operator=(const PromiseRef& o);
  PromiseRef& operator=(PromiseRef&& o) noexcept;
  ~PromiseRef() { Reset(); }

  // A weak reference to the same record (an empty token gives an empty one).
  PromiseRef Weak() const;
  // The owner side goes: the object is marked gone with that code. Only on the owner side.
  void ReleaseOwner(ErrorCode code = ErrorCode::OPERATION_CANCELLED);
  // Drops this reference (the owner side releases the owner first); the token is empty after.
  void Reset();

  bool IsEmpty() const { return m_bits == 0; }
  bool IsWeak() const { return (m_bits & 1) != 0; }
  bool IsOwner() const { return m_bits != 0 && !IsWeak(); }
  // The object is still there.
  bool IsAlive() const { return Record() && Record()->owner != nullptr; }
  void* Owner() const { return Record() ? Record()->owner : nullptr; }
  template <class X>
  X* Get() const {
    return static_cast<X*>(Owner());
  }
  // OK while the object lives; the code its owner left once it went; OPERATION_CANCELLED when empty.
  ErrorCode Code() const;
  i32 RefCount() const { return Record() ? Record()->refCount.load(std::memory_order_acquire) : 0; }
  const PromiseRefRecord* GetRecord() const { return Record(); }
  // Live records of the pool.
  static u64 LiveRecords();

 private:
  explicit PromiseRef(uintptr_t bits) : m_bits(bits) {}
  PromiseRefRecord* Record() const { return reinterpret_cast<PromiseRefRecord*>(m_bits & ~uintptr_t(1)); }
  void AddRef() const;

  uintptr_t m_bits = 0;
};
