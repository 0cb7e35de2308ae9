/*
 * Gathers small writes in a heap buffer and passes large ones straight to the file. WriteOut is
 * the one place that sends the buffer to the file, and reads, seeks and size queries call it
 * first. Close does so too, and both destruction and move assignment go through it.
 */
#include "Core/FileSystem/FileHandle.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/Memory/GlobalHeap.h"

bool FileHandle::WriteOut() {
  if (m_buffered == 0) return true;
  u32 n = m_buffered;
  // The count is cleared before the write, so bytes the file refuses are dropped and not sent
  // again by a later call.
  m_buffered = 0;
  return m_file->Write(m_buffer, n) == n;
}

u32 FileHandle::Write(const void* data, u32 length) {
  if (!m_file || length == 0) return 0;
  if (length >= m_bufferSize) {
    // Also the unbuffered case (size 0): everything goes straight to the file.
    if (!WriteOut()) return 0;
    return m_file->Write(data, length);
  }
  // With a 65,536-byte buffer holding 65,000 bytes, a write of 600 empties the buffer first and is
  // then copied to its start.
  if (m_buffered + length > m_bufferSize && !WriteOut()) return 0;
  if (!m_buffer) m_buffer = static_cast<u8*>(GlobalHeap::Alloc(m_bufferSize));
  std::memcpy(m_buffer + m_buffered, data, length);
  m_buffered += length;
  return length;
}

bool FileHandle::Printf(const char* format, ...) {
  char text[kPrintfMax + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return false;
  // vsnprintf returns the length the whole text would need, which can exceed what fits in the
  // array.
  u32 len = static_cast<u32>(n) > kPrintfMax ? kPrintfMax : static_cast<u32>(n);
  if (len == 0) return m_file != nullptr;
  return Write(text, len) == len;
}

u32 FileHandle::Read(void* buffer, u32 length) {
  if (!m_file) return 0;
  WriteOut();
  return m_file->Read(buffer, length);
}

u32 FileHandle::ReadAt(void* buffer, u64 offset, u32 length) {
  if (!m_file) return 0;
  WriteOut();
  return m_file->ReadAt(offset, buffer, length);
}

u64 FileHandle::Size64() {
  if (!m_file) return 0;
  WriteOut();
  return m_file->GetSize();
}

u32 FileHandle::Size() { return static_cast<u32>(Size64()); }

void FileHandle::Seek(u64 position) {
  if (!m_file) return;
  WriteOut();
  m_file->Seek(position);
}

// The file's own position lags behind by the bytes still in the buffer.
u64 FileHandle::Tell() { return m_file ? m_file->Tell() + m_buffered : 0; }

bool FileHandle::Flush() { return m_file ? WriteOut() : false; }

void FileHandle::Close() {
  if (m_file) {
    WriteOut();
    m_file->DropRef();
    m_file = nullptr;
  }
  if (m_buffer) GlobalHeap::Free(m_buffer);
  m_buffer = nullptr;
  m_buffered = 0;
  m_bufferSize = kDefaultBufferSize;
}

void FileHandle::DropBuffer() {
  if (m_bufferSize == 0) return;
  if (m_file) WriteOut();
  if (m_buffer) GlobalHeap::Free(m_buffer);
  m_buffer = nullptr;
  m_buffered = 0;
  m_bufferSize = 0;
}

void FileHandle::MoveAssign(FileHandle& source) {
  if (&source == this) return;
  Close();
  m_file = source.m_file;
  m_buffer = source.m_buffer;
  m_bufferSize = source.m_bufferSize;
  m_buffered = source.m_buffered;
  // The source must let go of the file and buffer, or its Close would release them a second time.
  source.m_file = nullptr;
  source.m_buffer = nullptr;
  source.m_buffered = 0;
  source.m_bufferSize = kDefaultBufferSize;
}
