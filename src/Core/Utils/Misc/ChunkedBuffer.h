// A byte buffer that grows in equal chunks from an allocator, never moving what it holds (the
// combat-log sink collects its lines in one). Chunks stay linked after a reset of the owner's write
// state and are reused; `Release` gives them all back. One owner thread.
#pragma once
#include "Core/Base/Types.h"

class IAllocator;

class ChunkedBuffer {
 public:
  struct ChunkHeader {
    ChunkHeader* next;
    u8* data;       // first 16-byte aligned address at least 24 bytes into the chunk
    u32 highWater;  // bytes of data ever written into the chunk
  };

  // chunkSize counts the header; it must leave room for data.
  void Init(IAllocator* allocator, u32 chunkSize);
  // Appends the bytes; returns length. A chunk size of 0 is a broken invariant.
  u32 Append(const void* data, u32 length);
  void Release();

  // Visits the stored bytes in order: fn(user, bytes, length) per chunk.
  void ForEachRun(void (*fn)(void* user, const u8* bytes, u32 length), void* user) const;

  IAllocator* allocator = nullptr;
  i16 tag = -1;
  ChunkHeader* first = nullptr;
  ChunkHeader* current = nullptr;
  u32 position = 0;
  u32 peakSize = 0;
  u32 totalSize = 0;
  i32 chunkCount = 0;
  u32 chunkSize = 0;

 private:
  ChunkHeader* NewChunk();
  u8* ChunkEnd(ChunkHeader* c) const { return reinterpret_cast<u8*>(c) + chunkSize; }
};
