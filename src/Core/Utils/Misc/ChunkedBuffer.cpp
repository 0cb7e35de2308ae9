/*
 * Stores appended bytes in a linked list of equal chunks, writing at `position` in `current` and
 * going on to the next chunk when one is full. Init must come before Append, and again after
 * Release, which clears the chunk size.
 */
#include "Core/Utils/Misc/ChunkedBuffer.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/Allocator.h"

namespace {
constexpr uintptr_t kDataOffset = 24;
}

void ChunkedBuffer::Init(IAllocator* a, u32 size) {
  allocator = a;
  chunkSize = size;
}

ChunkedBuffer::ChunkHeader* ChunkedBuffer::NewChunk() {
  // A chunk must hold its header and at least one byte of data.
  CORE_CHECK(chunkSize > 32);
  void* memory = AllocatorOrDefault(allocator)->Allocate(chunkSize, 16);
  CORE_CHECK(memory != nullptr);
  ChunkHeader* c = static_cast<ChunkHeader*>(memory);
  const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
  c->next = nullptr;
  // With a 16-byte aligned base this is base + 32, hence the size check above: 33 bytes leave one
  // for data.
  c->data = reinterpret_cast<u8*>((base + kDataOffset + 15) & ~uintptr_t(15));
  c->highWater = 0;
  ++chunkCount;
  return c;
}

u32 ChunkedBuffer::Append(const void* data, u32 length) {
  CORE_CHECK(chunkSize != 0);
  if (length == 0) return 0;
  // A null `current` replaces `first`, so an owner that rewinds must point `current` at the first
  // chunk or lose the chain.
  if (!current) {
    first = current = NewChunk();
    position = 0;
  }
  const u8* src = static_cast<const u8*>(data);
  u32 left = length;
  while (left > 0) {
    const u32 space = static_cast<u32>(ChunkEnd(current) - (current->data + position));
    if (space > 0) {
      const u32 n = left < space ? left : space;
      std::memcpy(current->data + position, src, n);
      src += n;
      left -= n;
      position += n;
      if (current->highWater < position) current->highWater = position;
    } else {
      // Chunks kept from earlier use are taken before a new one is allocated.
      if (!current->next) current->next = NewChunk();
      current = current->next;
      position = 0;
    }
  }
  totalSize += length;
  if (peakSize < totalSize) peakSize = totalSize;
  return length;
}

void ChunkedBuffer::Release() {
  ChunkHeader* c = first;
  while (c) {
    ChunkHeader* next = c->next;
    AllocatorOrDefault(allocator)->Free(c, chunkSize, 16);
    --chunkCount;
    c = next;
  }
  first = nullptr;
  current = nullptr;
  chunkSize = 0;
  allocator = nullptr;
  peakSize = 0;
}

void ChunkedBuffer::ForEachRun(void (*fn)(void* user, const u8* bytes, u32 length), void* user) const {
  for (ChunkHeader* c = first; c; c = c->next) {
    // Chunks before `current` were filled before being left; in `current` itself the high-water
    // mark may cover older bytes beyond `position`.
    const u32 used = c == current ? position : c->highWater;
    if (used) fn(user, c->data, used);
    if (c == current) break;
  }
}
