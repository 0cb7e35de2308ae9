// One long-lived system reached through one global pointer, null while the system does not exist: the
// game world's managers, caches and replicated state objects. `Create` builds it in the global heap
// (16-byte alignment at least), `Destroy` ends and frees it.
//
// Creating a system whose pointer is already set is a broken invariant; destroying one that does not
// exist does nothing. Main thread only.
#pragma once
#include <new>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

template <typename T>
class GlobalSystem {
 public:
  static T* Get() { return s_instance; }
  static bool Exists() { return s_instance != nullptr; }

  template <typename... Args>
  static T& Create(Args&&... args) {
    CORE_CHECK(s_instance == nullptr);
    void* block = GlobalHeap::Alloc(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
    s_instance = new (block) T(std::forward<Args>(args)...);
    return *s_instance;
  }
  static void Destroy() {
    T* system = s_instance;
    if (!system) return;
    s_instance = nullptr;
    system->~T();
    GlobalHeap::Free(system);
  }

 protected:
  GlobalSystem() = default;
  ~GlobalSystem() = default;

 private:
  static inline T* s_instance = nullptr;
};
