// The blocks of the script state. Its objects (tables, their parts, strings, closures) are made and
// collected many times a second, in a battle's steady play as much as at load: every event handed to a
// handler is a table of its own. A freed block of up to kLargest bytes is kept on a list of its size,
// in steps of 16, and serves the next request of that size, so that once play has seen its busiest
// moment the state takes nothing more from the global heap; each list keeps at most kKeepBytes, the rest
// goes back. The script library passes every block's size when it frees or resizes it, so a block needs
// no header.
//
// Not thread-safe: the state it serves is entered by one thread at a time.
#pragma once
#include <cstddef>

#include "Core/Base/Types.h"

class ScriptHeap {
 public:
  static constexpr size_t kStep = 16;
  static constexpr size_t kLargest = 512;
  static constexpr size_t kKeepBytes = 64 * 1024;  // per size

  ScriptHeap() = default;
  ~ScriptHeap() { GiveBack(); }
  ScriptHeap(const ScriptHeap&) = delete;
  ScriptHeap& operator=(const ScriptHeap&) = delete;

  // The script library's allocator contract: `block` null allocates `newSize` bytes; `newSize` 0 frees a block of `oldSize` bytes and returns null;
  // otherwise the block is resized keeping min(old, new) bytes. Null when no block could be had (the
  // old one then stays as it was), never for a block that shrinks.
  void* Resize(void* block, size_t oldSize, size_t newSize);
  // The signature the script library calls, with the heap as its opaque value.
  static void* Callback(void* heap, void* block, size_t oldSize, size_t newSize);

  // Gives every kept block back to the global heap.
  void GiveBack();
  // Blocks kept now, over every size.
  u32 KeptBlocks() const;
  // Blocks taken from and given back to the global heap: what the kept blocks did not serve.
  u64 HeapCalls() const { return m_heapCalls; }

 private:
  struct Kept {
    Kept* next;
  };
  static constexpr u32 kSizes = kLargest / kStep;
  // The list of a size of at most kLargest (0 for 1..16 bytes).
  static u32 SizeIndex(size_t bytes) { return static_cast<u32>((bytes + kStep - 1) / kStep) - 1; }
  void* Take(size_t bytes);
  void Put(void* block, size_t bytes);

  Kept* m_lists[kSizes] = {};
  u32 m_counts[kSizes] = {};
  u64 m_heapCalls = 0;
};
