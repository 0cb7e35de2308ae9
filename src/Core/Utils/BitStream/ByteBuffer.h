// A growable array of whole bytes with a read cursor: replay files are assembled in it and stored
// movement records are read back from it.
//
// Storage comes from the global heap. readOffset is -1 while no reading is in progress; the reader
// sets it to start. One thread at a time.
#pragma once
#include "Core/Base/Types.h"

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Empties the buffer; when the capacity is below n the storage is replaced by a block of n bytes.
  void ResetAndReserve(u32 n);
  void Append(const void* data, u32 len);
  // len bytes at readOffset into dst; false, and nothing changed, when they are not all there.
  bool Read(void* dst, u32 len);

  const u8* Data() const { return m_begin; }
  u8* Data() { return m_begin; }
  u32 Size() const { return u32(m_end - m_begin); }
  u32 Capacity() const { return u32(m_capacityEnd - m_begin); }

  i32 readOffset = -1;

 private:
  u8* m_begin = nullptr;
  u8* m_end = nullptr;
  u8* m_capacityEnd = nullptr;
};
