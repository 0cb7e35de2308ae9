#include "Core/Memory/ScriptHeap.h"

#include <cstring>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/MemoryInternal.h"

void* ScriptHeap::Callback(void* heap, void* block, size_t oldSize, size_t newSize) {
  return static_cast<ScriptHeap*>(heap)->Resize(block, oldSize, newSize);
}

void* ScriptHeap::Take(size_t bytes) {
  if (bytes <= kLargest) {
    const u32 i = SizeIndex(bytes);
    if (Kept* k = m_lists[i]) {
      MEMORY_UNPOISON(k, (i + 1) * kStep);
      m_lists[i] = k->next;
      --m_counts[i];
      return k;
    }
    ++m_heapCalls;
    // The whole step, so that the block serves any later request of its list.
    return GlobalHeap::Alloc((i + 1) * kStep);
  }
  ++m_heapCalls;
  return GlobalHeap::Alloc(bytes);
}

void ScriptHeap::Put(void* block, size_t bytes) {
  if (bytes <= kLargest) {
    const u32 i = SizeIndex(bytes);
    if (size_t(m_counts[i] + 1) * (i + 1) * kStep <= kKeepBytes) {
      Kept* k = static_cast<Kept*>(block);
      k->next = m_lists[i];
      m_lists[i] = k;
      ++m_counts[i];
      // A use after free is still caught while it is kept; the link stays readable, so that the leak
      // checker follows the list from its head to every kept block.
      MEMORY_POISON(reinterpret_cast<char*>(k) + sizeof(Kept), (i + 1) * kStep - sizeof(Kept));
      return;
    }
  }
  ++m_heapCalls;
  GlobalHeap::Free(block);
}

void* ScriptHeap::Resize(void* block, size_t oldSize, size_t newSize) {
  if (!block) return newSize ? Take(newSize) : nullptr;
  if (newSize == 0) {
    Put(block, oldSize);
    return nullptr;
  }
  if (oldSize > kLargest && newSize > kLargest) {
    ++m_heapCalls;
    return GlobalHeap::Realloc(block, newSize);
  }
  if (oldSize <= kLargest && newSize <= kLargest && SizeIndex(oldSize) == SizeIndex(newSize)) return block;
  void* moved = Take(newSize);
  if (!moved) {
    // A shrink must not fail: the larger block serves (it is freed later under its new size, and the
    // list of that size takes a block at least that large).
    return newSize < oldSize ? block : nullptr;
  }
  std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
  Put(block, oldSize);
  return moved;
}

void ScriptHeap::GiveBack() {
  for (u32 i = 0; i < kSizes; ++i) {
    while (Kept* k = m_lists[i]) {
      MEMORY_UNPOISON(k, (i + 1) * kStep);
      m_lists[i] = k->next;
      GlobalHeap::Free(k);
    }
    m_counts[i] = 0;
  }
}

u32 ScriptHeap::KeptBlocks() const {
  u32 n = 0;
  for (u32 c : m_counts) n += c;
  return n;
}
