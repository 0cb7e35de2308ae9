// Archives of the virtual file system (".pk2", ".grp"; format in docs/archive-format.md): the index
// read at mount, the `ArchiveFile` that reads one entry (whole stored ranges or zstd blocks through a
// one-block cache), and `ArchiveWriter`, which builds archives for tests and tools.
//
// Ownership: an `Archive` is reference-counted; the file system holds one reference per mount and
// every open `ArchiveFile` one more, so unmounting never pulls data from under an open file. The
// index is immutable after `Archive::Open`, so lookups need no lock. An `ArchiveFile` is used by one
// thread at a time; synchronous block reads of all archive files share one zstd context behind one
// spin lock. Files in archives are smaller than 4 GiB.
#pragma once
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Base/Lock.h"
#include "Core/FileSystem/VfsFile.h"
#include "Core/Text/FilePath.h"

struct ZSTD_DCtx_s;

// zstd memory callbacks of every zstd context of the program (global heap, counted).
void* ZstdAlloc(void* opaque, size_t size);
void ZstdFree(void* opaque, void* address);
// A decompression context made with the callbacks above (the caller frees it with ZSTD_freeDCtx).
ZSTD_DCtx_s* CreateZstdDecompressionContext();

struct ArchiveEntry {
  u64 size = 0;
  u64 dataOffset = 0;
  i32 firstBlock = -1;  // index into the archive's block table; -1 none
  u8 flags = 0;         // bit 0: stored in blocks
  u32 nameOffset = 0;   // into the archive's name storage
  u32 nameLength = 0;
  static constexpr u8 kInBlocks = 0x01;
};

class NativeFile;

class Archive {
 public:
  static constexpr u32 kMagic = 0x4B505644;  // "DVPK" little-endian
  static constexpr u32 kVersion = 1;
  static constexpr u32 kHeaderSize = 64;

  // Opens and checks the archive; null when it cannot be opened or its index is missing or corrupt
  // (reported at ERROR with the archive's path, except for a file that does not exist).
  static Archive* Open(StringView path);

  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void DropRef();

  const FilePath& Path() const { return m_path; }
  u32 BlockSize() const { return m_blockSize; }
  u32 TableWidth() const { return m_tableWidth; }
  u32 ScratchCapacity() const { return m_blockSize; }
  NativeFile* File() const { return m_file; }
  u32 EntryCount() const { return static_cast<u32>(m_entries.size()); }
  const ArchiveEntry& Entry(u32 i) const { return m_entries[i]; }
  StringView EntryName(u32 i) const {
    return StringView(m_names.data() + m_entries[i].nameOffset, m_entries[i].nameLength);
  }
  // The entry whose case-folded name equals `foldedName`, or -1.
  i32 Find(const std::string& foldedName) const;
  // Entry indices sorted by case-folded name.
  const std::vector<u32>& SortedEntries() const { return m_sorted; }
  const std::string& FoldedName(u32 i) const { return m_folded[i]; }
  // Stored length of block `block` (the table's little-endian value of W bytes).
  u32 BlockTableValue(u32 block) const;
  u32 BlockTableCount() const { return m_blockCount; }

 private:
  Archive() = default;
  ~Archive();
  bool Load(const char** why);

  std::atomic<u32> m_refs{1};
  FilePath m_path;
  NativeFile* m_file = nullptr;
  u32 m_blockSize = 0;
  u32 m_tableWidth = 0;
  u32 m_blockCount = 0;
  std::vector<u8> m_table;
  std::vector<ArchiveEntry> m_entries;
  std::string m_names;
  std::vector<std::string> m_folded;
  std::vector<u32> m_sorted;
  std::unordered_map<std::string, u32> m_lookup;
};

// One open entry of an archive (pooled). `Write` is not supported.
class ArchiveFile final : public VfsFile {
 public:
  // A pooled object on entry `entry` of `archive` (takes its own archive reference).
  static ArchiveFile* Create(Archive* archive, u32 entry);
  // Objects handed out and not yet released.
  static u32 LiveCount();
  // Blocks decompressed or read into a block buffer by synchronous reads (all files, ever).
  static u64 BlockLoads();

  void Release() override;
  i64 GetNativeHandle() const override { return kInvalidHandle; }
  u32 GetOpenMode() const override { return 0; }
  u64 GetSize() override { return m_entry.size; }
  u64 GetLastWriteTime() override { return 0; }
  StringView GetName() const override;
  bool Flush() override { return true; }
  u32 ReadAt(u64 position, void* buffer, u32 length) override;
  u32 Read(void* buffer, u32 length) override;
  u32 Write(const void* buffer, u32 length) override;
  void MakeReadRequest(const VfsReadRange& range, VfsReadDescription* out) override;
  u64 Tell() override { return m_position; }
  void Seek(u64 position) override;

  // What the asynchronous decompression step gets for one completed read.
  struct DecompressJob {
    const VfsReadDescription* description = nullptr;
    ZSTD_DCtx_s* context = nullptr;  // the request's own context
    const u8* stored = nullptr;      // the `readBytes` bytes read at `readOffset`
    u8* destination = nullptr;       // room for `fileLength` bytes
    u8* scratch = nullptr;
    u32 scratchCapacity = 0;
  };
  // Turns the stored bytes of a completed read into file bytes; returns the bytes produced.
  u32 DecompressRequest(const DecompressJob& job);

  const VfsBlockCursor& CurrentBlock() const { return m_block; }
  // Scratch bytes a DecompressJob needs for this file (its archive's block size).
  u32 ScratchCapacity() const { return m_blockSize; }

 private:
  ArchiveFile() = default;
  ~ArchiveFile() override;
  void Reset(Archive* archive, u32 entry);
  bool HasTable() const { return (m_entry.flags & ArchiveEntry::kInBlocks) != 0; }
  VfsBlockCursor FirstBlock() const;
  void StepBlock(VfsBlockCursor& c) const;
  void NextBlock();
  bool LoadBlock();

  friend struct ArchiveFilePool;
  Archive* m_archive = nullptr;
  u32 m_entryIndex = 0;
  u32 m_blockSize = 0;
  ArchiveEntry m_entry;
  u64 m_position = 0;
  VfsBlockCursor m_block;
  u8* m_blockBuffer = nullptr;
  bool m_blockNotLoaded = true;
  ArchiveFile* m_nextFree = nullptr;
};

// Builds an archive in memory and writes it out. Not thread-safe; a tool, not a game path.
class ArchiveWriter {
 public:
  enum class Storage {
    kWhole,      // one stored range
    kBlocks,     // zstd blocks; a block that does not shrink is kept uncompressed
    kRawBlocks,  // blocks, every one uncompressed (table value 0)
  };
  explicit ArchiveWriter(u32 blockSize = 65536, int level = 3) : m_blockSize(blockSize), m_level(level) {}
  // Adds one file under `name` (a relative path with '/' separators).
  void Add(StringView name, const void* data, size_t size, Storage storage = Storage::kBlocks);
  void Add(StringView name, StringView text, Storage storage = Storage::kBlocks) {
    Add(name, text.ptr, text.len, storage);
  }
  // Writes the archive; false when the file cannot be written.
  bool Write(StringView path) const;
  // The archive's bytes.
  std::vector<u8> Build() const;

 private:
  struct Item {
    std::string name;
    std::vector<u8> data;
    Storage storage;
  };
  u32 m_blockSize;
  int m_level;
  std::vector<Item> m_items;
};

// FNV-1a 64 of the index bytes, as the header stores it.
u64 ArchiveIndexChecksum(const u8* data, size_t size);
