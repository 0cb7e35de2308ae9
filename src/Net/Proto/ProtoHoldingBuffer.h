// `ProtoHoldingBuffer`: the byte queue of a link's unsent output and unparsed input, as a chain of
// 32 KB chunks (32752 data bytes each). Emptied chunks go to a free list for reuse; `TrimFree` keeps a
// few of them. Reading looks at the front without consuming (`Peek`) until a whole message is there.
#pragma once
#include "Core/Base/Types.h"

struct ProtoHoldingChunk {
  static constexpr u32 kDataBytes = 0x7FF0;
  ProtoHoldingChunk* next;
  u32 readPos;
  u32 writePos;
  u8 data[kDataBytes];
};
static_assert(sizeof(ProtoHoldingChunk) == 32768);

class ProtoHoldingBuffer {
 public:
  ProtoHoldingBuffer() = default;
  ProtoHoldingBuffer(const ProtoHoldingBuffer&) = delete;
  ProtoHoldingBuffer& operator=(const ProtoHoldingBuffer&) = delete;
  ~ProtoHoldingBuffer() { Free(); }

  u32 Size() const { return size; }
  bool Empty() const { return size == 0; }
  void Append(const void* bytes, u32 length);
  // Copies the first n bytes (n <= Size()) without consuming them.
  void Peek(void* out, u32 n) const;
  void Consume(u32 n);
  // Peek + Consume.
  void Take(void* out, u32 n);
  // The unsent bytes of the first chunk (empty when nothing is held).
  const u8* FrontData(u32* length) const;
  void DropAll();
  // Releases free chunks beyond `keep`.
  void TrimFree(u32 keep);
  // Releases every chunk.
  void Free();
  u32 FreeChunkCount() const;

  ProtoHoldingChunk* head = nullptr;
  ProtoHoldingChunk* tail = nullptr;
  ProtoHoldingChunk* free = nullptr;
  u32 size = 0;

 private:
  ProtoHoldingChunk* NewChunk();
  void Recycle(ProtoHoldingChunk* c);
};
