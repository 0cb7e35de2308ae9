// `VfsFile`: the one interface of every file object of the virtual file system (a native file of
// the operating system, or a file inside an archive). The slot order below is fixed.
//
// Ownership: reference-counted. A new object holds one reference; `DropRef` on the last one calls
// `Release`, which gives the object back to its pool or the heap (closing the file). One thread at a
// time uses an object's position; native files serialise their own positioned reads and writes.
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class VfsFile;

// What the asynchronous loader asks for: a range of the file and the caller's own parameters.
struct VfsReadRange {
  u64 offset = 0;
  u64 length = 0;
  void* user = nullptr;  // completion target and the like, passed through untouched
};

// One block of an archived file, as the loader and the decompression step walk it.
struct VfsBlockCursor {
  i32 index = -1;         // -1: none
  u64 archiveOffset = 0;  // where the block's stored bytes begin in the archive
  u32 storedLength = 0;   // table value: 0 = stored uncompressed
  u32 uncompressedLength = 0;
  u32 start = 0;  // position of the block's first byte in the file
};

// The description of one asynchronous read that `MakeReadRequest` fills: read `readBytes` bytes at
// `readOffset` of `source`; when `compressed`, they are the stored blocks starting at `firstBlock`
// and must go through the file's decompression to give [`fileStart`, `fileStart` + `fileLength`).
struct VfsReadDescription {
  VfsFile* source = nullptr;  // the native file to read (not referenced)
  StringView name;
  void* user = nullptr;
  u64 readOffset = 0;
  u64 readBytes = 0;
  u64 fileStart = 0;
  u64 fileLength = 0;
  bool compressed = false;
  VfsBlockCursor firstBlock;
};

class VfsFile {
 public:
  static constexpr i64 kInvalidHandle = -1;

  virtual ~VfsFile() = default;
  virtual void Release() = 0;
  virtual i64 GetNativeHandle() const = 0;
  virtual u32 GetOpenMode() const = 0;
  virtual u64 GetSize() = 0;
  // 100-ns intervals since 1601-01-01 UTC; 0 where the kind has none.
  virtual u64 GetLastWriteTime() = 0;
  virtual StringView GetName() const = 0;
  virtual bool Flush() = 0;
  virtual u32 ReadAt(u64 position, void* buffer, u32 length) = 0;
  virtual u32 Read(void* buffer, u32 length) = 0;
  virtual u32 Write(const void* buffer, u32 length) = 0;
  virtual void MakeReadRequest(const VfsReadRange& range, VfsReadDescription* out) = 0;
  virtual u64 Tell() = 0;
  virtual void Seek(u64 position) = 0;

  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void DropRef() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Release();
  }
  u32 RefCount() const { return m_refs.load(std::memory_order_relaxed); }

 protected:
  // Pools that reuse objects set the count again when they hand one out.
  void ResetRefs() { m_refs.store(1, std::memory_order_relaxed); }

 private:
  std::atomic<u32> m_refs{1};
};
