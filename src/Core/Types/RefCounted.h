// Intrusive reference counting and the handle that holds one reference.
//
// `RefCounted` keeps its count in one 32-bit word: the low 16 bits are 0xFFFF minus the number of
// references, the high 16 bits count releases in progress. Taking a reference subtracts 1; a release
// adds 0x10001 and, when the low half is back at 0xFFFF, calls the object's last-release operation.
// Both steps are atomic read-modify-writes, so references may be taken and dropped on any thread.
// Releasing an object that holds no reference is a broken invariant (trap).
#pragma once
#include <atomic>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"

class RefCounted {
 public:
  static constexpr u32 kNoReferences = 0xFFFF;

  RefCounted() = default;
  RefCounted(const RefCounted&) : RefCounted() {}
  RefCounted& operator=(const RefCounted&) { return *this; }

  // Returns the previous count word.
  u32 AddRef() { return m_count.fetch_sub(1, std::memory_order_relaxed); }
  // Returns the previous count word. The object may be gone when this returns.
  u32 Release() {
    const u32 previous = m_count.fetch_add(0x10001, std::memory_order_acq_rel);
    CORE_CHECK((previous & 0xFFFF) != kNoReferences);  // a release without a reference
    if (((previous + 0x10001) & 0xFFFF) == kNoReferences) {
      // The in-progress mark is taken off before the last-release operation, which may free the object.
      m_count.fetch_sub(0x10000, std::memory_order_acq_rel);
      OnLastRelease();
    } else {
      m_count.fetch_sub(0x10000, std::memory_order_release);
    }
    return previous;
  }
  u32 RefCount() const { return kNoReferences - (m_count.load(std::memory_order_relaxed) & 0xFFFF); }
  u32 CountWord() const { return m_count.load(std::memory_order_relaxed); }

 protected:
  virtual ~RefCounted() = default;
  // Runs when the last reference goes; typically destroys the object and returns it to its pool.
  virtual void OnLastRelease() = 0;

 private:
  std::atomic<u32> m_count{kNoReferences};
};

// One counted reference to T (a RefCounted).
template <class T>
class SharedHandle {
 public:
  SharedHandle() = default;
  explicit SharedHandle(T* object) : m_object(object) {
    if (m_object) m_object->AddRef();
  }
  SharedHandle(const SharedHandle& o) : SharedHandle(o.m_object) {}
  SharedHandle(SharedHandle&& o) noexcept : m_object(o.m_object) { o.m_object = nullptr; }
  ~SharedHandle() { Reset(); }
  SharedHandle& operator=(const SharedHandle& o) {
    if (o.m_object) o.m_object->AddRef();
    Reset();
    m_object = o.m_object;
    return *this;
  }
  SharedHandle& operator=(SharedHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      m_object = o.m_object;
      o.m_object = nullptr;
    }
    return *this;
  }

  // Drops the reference (the last one runs the object's last-release operation) and empties the handle.
  void Reset() {
    if (T* o = m_object) {
      m_object = nullptr;
      o->Release();
    }
  }
  // For a callee that fills the handle: it must be empty.
  T** ResetForOutput() {
    CORE_CHECK(m_object == nullptr);
    return &m_object;
  }
  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};
