/*
 * Bytes enter at the tail chunk and leave at the head, with each chunk's unread part lying between
 * readPos and writePos. size equals the sum of those parts, and the bounds checks rely on it.
 * Emptied chunks go to the free list, which NewChunk uses before the heap; only TrimFree returns
 * memory. Nothing here locks.
 */
#include "Net/Proto/ProtoHoldingBuffer.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

ProtoHoldingChunk* ProtoHoldingBuffer::NewChunk() {
  ProtoHoldingChunk* c = free;
  if (c) {
    free = c->next;
  } else {
    c = static_cast<ProtoHoldingChunk*>(GlobalHeap::Alloc(sizeof(ProtoHoldingChunk)));
    CORE_CHECK(c != nullptr);
  }
  // Heap memory is not constructed and reused chunks hold old values, so the fields are set by
  // hand.
  c->next = nullptr;
  c->readPos = 0;
  c->writePos = 0;
  return c;
}

void ProtoHoldingBuffer::Recycle(ProtoHoldingChunk* c) {
  c->next = free;
  free = c;
}

void ProtoHoldingBuffer::Append(const void* bytes, u32 length) {
  const u8* p = static_cast<const u8*>(bytes);
  // Added in 64 bits because a 32-bit sum could wrap and pass.
  CORE_CHECK(u64(size) + length <= 0xFFFFFFFFu);
  while (length > 0) {
    // Appending 40000 bytes to an empty buffer puts 32752 in one chunk and 7248 in a second.
    if (!tail || tail->writePos == ProtoHoldingChunk::kDataBytes) {
      ProtoHoldingChunk* c = NewChunk();
      if (tail)
        tail->next = c;
      else
        head = c;
      tail = c;
    }
    u32 room = ProtoHoldingChunk::kDataBytes - tail->writePos;
    u32 n = length < room ? length : room;
    std::memcpy(tail->data + tail->writePos, p, n);
    tail->writePos += n;
    size += n;
    p += n;
    length -= n;
  }
}

void ProtoHoldingBuffer::Peek(void* out, u32 n) const {
  CORE_CHECK(n <= size);
  u8* o = static_cast<u8*>(out);
  for (const ProtoHoldingChunk* c = head; n > 0; c = c->next) {
    u32 have = c->writePos - c->readPos;
    u32 k = n < have ? n : have;
    std::memcpy(o, c->data + c->readPos, k);
    o += k;
    n -= k;
  }
}

void ProtoHoldingBuffer::Consume(u32 n) {
  CORE_CHECK(n <= size);
  size -= n;
  while (n > 0 || (head && head->readPos == head->writePos)) {
    ProtoHoldingChunk* c = head;
    u32 have = c->writePos - c->readPos;
    u32 k = n < have ? n : have;
    c->readPos += k;
    n -= k;
    if (c->readPos == c->writePos) {
      head = c->next;
      // Without this, Append would write into a recycled chunk.
      if (!head) tail = nullptr;
      Recycle(c);
    }
    if (!head) break;
  }
}

void ProtoHoldingBuffer::Take(void* out, u32 n) {
  Peek(out, n);
  Consume(n);
}

// Covers one chunk only, so length may be below Size(). The pointer holds until that chunk is
// consumed or dropped.
const u8* ProtoHoldingBuffer::FrontData(u32* length) const {
  if (!head) {
    *length = 0;
    return nullptr;
  }
  *length = head->writePos - head->readPos;
  return head->data + head->readPos;
}

void ProtoHoldingBuffer::DropAll() {
  while (head) {
    ProtoHoldingChunk* c = head;
    head = c->next;
    Recycle(c);
  }
  tail = nullptr;
  size = 0;
}

void ProtoHoldingBuffer::TrimFree(u32 keep) {
  ProtoHoldingChunk** link = &free;
  // link ends at the pointer to cut: with five free chunks and keep 2, three are released.
  for (u32 i = 0; *link && i < keep; ++i) link = &(*link)->next;
  ProtoHoldingChunk* c = *link;
  *link = nullptr;
  while (c) {
    ProtoHoldingChunk* next = c->next;
    GlobalHeap::Free(c);
    c = next;
  }
}

void ProtoHoldingBuffer::Free() {
  DropAll();
  TrimFree(0);
}

u32 ProtoHoldingBuffer::FreeChunkCount() const {
  u32 n = 0;
  for (const ProtoHoldingChunk* c = free; c; c = c->next) ++n;
  return n;
}
