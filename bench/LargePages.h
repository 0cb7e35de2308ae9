// Memory on large pages for the benchmarks: a std::vector allocator whose memory comes from 2 MiB-aligned
// regions asked for on large pages, the way the program's randomly read tables take theirs, and an
// object-pool allocator on the large-page blocks that the program's pooled entity classes use, so that
// what is measured and its baseline pay the same address translations.
#pragma once
#include <cstddef>
#include <vector>

#include "Core/Memory/LargePageBlocks.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Memory/VirtualMemory.h"

template <class T>
struct LargePageAllocator {
  using value_type = T;
  static constexpr size_t kPage = size_t(2) << 20;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}
  static size_t Bytes(size_t n) { return (n * sizeof(T) + kPage - 1) / kPage * kPage; }
  T* allocate(size_t n) {
    VirtualMemoryRequest request;
    request.size = Bytes(n);
    request.alignment = kPage;
    request.flags = kVirtualMemoryCommit | kVirtualMemoryLargePages;
    return static_cast<T*>(VirtualMemory::Allocate(request));
  }
  void deallocate(T* p, size_t n) { VirtualMemory::Free(p, Bytes(n)); }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};

template <class T>
using LargePageVector = std::vector<T, LargePageAllocator<T>>;

// Objects of one size from a pool whose blocks come from the large-page blocks.
class LargePagePoolAllocator final : public IAllocator {
 public:
  LargePagePoolAllocator(const char* name, size_t size) : m_pool(name, size, 0, 0xFFFF, 16, LargePageBlocks::Get()) {}
  void* Allocate(size_t, size_t) override { return m_pool.Allocate(); }
  void Free(void* p, size_t, size_t) override { m_pool.Free(p); }

 private:
  ObjectPool m_pool;
};
