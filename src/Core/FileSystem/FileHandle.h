// `FileHandle`: the handle through which the program uses an open file: one reference on a
// `VfsFile` and a write buffer (allocated at the first write from the global heap, 65,536 bytes
// unless changed; buffer size 0 = unbuffered). An empty handle has no file.
//
// Buffered bytes are written out before any read, seek, size query or close, so the file always
// sees the program's order. Move-only; one thread at a time.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/FileSystem/VfsFile.h"

class FileHandle {
 public:
  static constexpr u32 kDefaultBufferSize = 65536;
  static constexpr u32 kPrintfMax = 2047;

  FileHandle() = default;
  // Takes over one reference of `file` (null gives an empty handle).
  explicit FileHandle(VfsFile* file) : m_file(file) {}
  FileHandle(FileHandle&& o) { MoveAssign(o); }
  FileHandle& operator=(FileHandle&& o) {
    if (this != &o) MoveAssign(o);
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  bool IsOpen() const { return m_file != nullptr; }
  explicit operator bool() const { return m_file != nullptr; }
  VfsFile* File() const { return m_file; }
  // The file's path or name; empty for an empty handle.
  StringView Path() const { return m_file ? m_file->GetName() : StringView(); }

  // Buffered write; returns the length taken, fewer bytes (0) when the file failed to take them.
  // Nothing happens on an empty handle (0).
  u32 Write(const void* data, u32 length);
  // printf-style, at most 2,047 characters, through Write; true when all were written.
  bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  u32 Read(void* buffer, u32 length);
  // Reads at `offset`; bytes of `buffer` past the end of the file stay untouched.
  u32 ReadAt(void* buffer, u64 offset, u32 length);
  u32 Size();
  u64 Size64();
  void Seek(u64 position);
  u64 Tell();
  // Writes out the buffered bytes; true when the file took them all.
  bool Flush();
  // Writes out buffered bytes, drops the file reference and frees the buffer; empty afterwards.
  void Close();
  // When buffered: writes out, frees the buffer, buffer size 0 (later writes go straight through).
  void DropBuffer();
  // Closes this handle and takes the source's file, buffer, buffer size and count; the source is
  // left empty with the default buffer size.
  void MoveAssign(FileHandle& source);

  u32 BufferSize() const { return m_bufferSize; }
  u32 BufferedBytes() const { return m_buffered; }

 private:
  bool WriteOut();

  VfsFile* m_file = nullptr;
  u8* m_buffer = nullptr;
  u32 m_bufferSize = kDefaultBufferSize;
  u32 m_buffered = 0;
};
