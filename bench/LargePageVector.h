// A std::vector allocator whose memory comes from 2 MiB-aligned regions asked for on large pages, the
// way the program's randomly read tables and pooled entities take theirs, so that a baseline read at
// random pays the same address translations as what it is measured against.
#pragma once
#include <cstddef>
#include <vector>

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
