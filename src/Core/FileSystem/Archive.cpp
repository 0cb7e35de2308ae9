/*
 * Reads and writes archives made of a header, the entry data and an index with a block table and
 * entry records. Archive::Open validates the index first, and the readers rely on those checks. An
 * ArchiveFile is a pooled reader that keeps its archive referenced. It either reads synchronously,
 * one cached block at a time, or describes a range with MakeReadRequest and decodes the fetched
 * bytes in DecompressRequest. ArchiveWriter builds the same layout in memory. Throughout, a block
 * table value of 0 marks a block stored raw; another value is its compressed length.
 */
#include "Core/FileSystem/Archive.h"

#include <algorithm>
#include <new>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "Core/Base/Assert.h"
#include "Core/Base/LittleEndian.h"
#include "Core/Base/Log.h"
#include "Core/FileSystem/FileIOError.h"
#include "Core/FileSystem/NativeFile.h"
#include "Core/FileSystem/VfsPath.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

// Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32.
u32 RoundUp16(u32 n) { return (n + 15u) & ~15u; }

using LittleEndian::Load16;
using LittleEndian::Load32;
using LittleEndian::Load64;
using LittleEndian::Put16;
using LittleEndian::Put32;
void PutU64(std::vector<u8>& v, u64 x) {
  for (int i = 0; i < 8; ++i) v.push_back(static_cast<u8>(x >> (8 * i)));
}
void StoreU32(u8* p, u32 x) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(x >> (8 * i));
}
void StoreU64(u8* p, u64 x) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<u8>(x >> (8 * i));
}

// The 24 bytes before each name: size, data offset, first block, flags, one byte the loader skips,
// and name length. Load and Build must agree on this order.
constexpr u32 kEntryFixedSize = 8 + 8 + 4 + 1 + 1 + 2;
constexpr u32 kMinBlockSize = 256;
constexpr u32 kMaxBlockSize = 16u << 20;

// The one decompression context of synchronous archive reads, and the lock that guards it.
SpinLock g_sharedContextLock;
// Created by the first compressed block that LoadBlock decodes, then reused; both happen under the
// lock above.
ZSTD_DCtx* g_sharedContext = nullptr;

std::atomic<u64> g_blockLoads{0};

// Does not return, so callers need no recovery path after a decoding error.
[[noreturn]] void ZstdFailure(const char* what, size_t code) {
  CORE_LOG(LOG_FATAL, "Archive block cannot be decompressed (%s): %s", what, ZSTD_getErrorName(code));
  StopForCriticalIo();
}

[[noreturn]] void LengthFailure(const char* what, size_t produced, u32 expected) {
  CORE_LOG(LOG_FATAL, "Archive block cannot be decompressed (%s): %zu bytes instead of %u", what, produced, expected);
  StopForCriticalIo();
}

}  // namespace

// The signature is the one ZSTD_customMem requires; the ignored first argument is its opaque
// pointer, passed as null below.
void* ZstdAlloc(void*, size_t size) { return GlobalHeap::Alloc((size + 15) & ~size_t(15)); }

void ZstdFree(void*, void* address) {
  if (address) GlobalHeap::Free(address);  // skipped by the heap itself once it is shut down
}

ZSTD_DCtx_s* CreateZstdDecompressionContext() {
  ZSTD_customMem mem = {ZstdAlloc, ZstdFree, nullptr};
  return ZSTD_createDCtx_advanced(mem);
}

// 64-bit FNV-1a: each byte is XORed in before the multiplication. Build stores the result and Load
// recomputes it, so a change here makes existing archives unreadable.
u64 ArchiveIndexChecksum(const u8* data, size_t size) {
  u64 h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// ---------------------------------------------------------------------------------------------
// Archive

Archive* Archive::Open(StringView path) {
  // Placement new on the global heap, so the object must be destroyed by hand and freed to that
  // heap, as DropRef does; a plain delete would not match.
  Archive* a = new (GlobalHeap::Alloc(sizeof(Archive), alignof(Archive))) Archive();
  a->m_path.Assign(path);
  a->m_path.ToForwardSlashes();
  a->m_file = NativeFile::Create(0, 1);
  a->m_file->Open(a->m_path);
  // Stays null when the file or its path does not exist, so a missing archive returns null without
  // an error line, while other failures are logged.
  const char* why = nullptr;
  if (!a->m_file->IsOpen()) {
    if (a->m_file->LastOpenError() != kErrorFileNotFound && a->m_file->LastOpenError() != kErrorPathNotFound)
      why = "the file cannot be opened";
  } else if (a->Load(&why)) {
    return a;
  }
  if (why) CORE_LOG(LOG_ERROR, "Archive '%s' refused: %s", a->m_path.c_str(), why);
  a->DropRef();
  return nullptr;
}

Archive::~Archive() {
  if (m_file) m_file->Release();
}

void Archive::DropRef() {
  // The acquire-release order makes writes done by other holders visible to the thread that drops
  // the last reference and destroys the object.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    this->~Archive();
    GlobalHeap::Free(this);
  }
}

// Decodes a little-endian value of m_tableWidth bytes: with width 2, the bytes 34 12 (hex) give
// 0x1234. The block number is not checked here; Load has verified the range each entry uses.
u32 Archive::BlockTableValue(u32 block) const {
  const u8* p = m_table.data() + size_t(block) * m_tableWidth;
  u32 v = 0;
  for (u32 i = 0; i < m_tableWidth; ++i) v |= u32(p[i]) << (8 * i);
  return v;
}

// The name must already be folded with VfsPath::Fold, as the keys are. The result is an index
// position, or -1 when absent.
i32 Archive::Find(const std::string& foldedName) const {
  auto it = m_lookup.find(foldedName);
  return it == m_lookup.end() ? -1 : static_cast<i32>(it->second);
}

// Checks run from the outside in: header, index range, checksum, block table, then each entry. On
// false, members may be partly filled, so Open discards the object.
bool Archive::Load(const char** why) {
  u64 fileSize = m_file->GetSize();
  u8 header[kHeaderSize];
  if (fileSize < kHeaderSize || m_file->ReadAt(0, header, kHeaderSize) != kHeaderSize) {
    *why = "index missing (file shorter than its header)";
    return false;
  }
  if (Load32(header) != kMagic) {
    *why = "index missing (not an archive)";
    return false;
  }
  if (Load32(header + 4) != kVersion) {
    *why = "index corrupt (unknown version)";
    return false;
  }
  m_blockSize = Load32(header + 8);
  m_tableWidth = Load32(header + 12);
  u32 entryCount = Load32(header + 16);
  u64 indexOffset = Load64(header + 24);
  u64 indexSize = Load64(header + 32);
  u64 checksum = Load64(header + 40);
  if (indexOffset == 0 && indexSize == 0) {
    *why = "index missing";
    return false;
  }
  // Comparing the size with fileSize - indexOffset avoids an overflowing sum; the test before it
  // keeps the subtraction from wrapping. The index needs at least 8 bytes for the two words ahead
  // of its block table.
  if (indexOffset < kHeaderSize || indexOffset > fileSize || indexSize > fileSize - indexOffset || indexSize < 8) {
    *why = "index missing (outside the file)";
    return false;
  }
  if (m_blockSize < kMinBlockSize || m_blockSize > kMaxBlockSize || m_tableWidth < 1 || m_tableWidth > 4) {
    *why = "index corrupt (block size or table width)";
    return false;
  }
  std::vector<u8> index(static_cast<size_t>(indexSize));
  if (m_file->ReadAt(indexOffset, index.data(), static_cast<u32>(indexSize)) != indexSize) {
    *why = "index missing (short read)";
    return false;
  }
  if (ArchiveIndexChecksum(index.data(), index.size()) != checksum) {
    *why = "index corrupt (checksum)";
    return false;
  }
  const u8* p = index.data();
  const u8* end = p + index.size();
  m_blockCount = Load32(p);
  p += 8;
  // Multiplied in 64 bits, so a huge block count cannot wrap around and pass the test.
  if (u64(m_blockCount) * m_tableWidth > u64(end - p)) {
    *why = "index corrupt (block table)";
    return false;
  }
  m_table.assign(p, p + size_t(m_blockCount) * m_tableWidth);
  p += m_table.size();
  // Entry data has to end where the index begins.
  const u64 dataEnd = indexOffset;
  // The largest size zstd may need for one full block. Capping stored lengths here also bounds the
  // temporary buffer in LoadBlock.
  const u64 maxStored = ZSTD_compressBound(m_blockSize);
  // The header's count is not trusted for the reservation: only as many entries as the index can hold.
  const u64 room = u64(end - p) / kEntryFixedSize;
  m_entries.reserve(static_cast<size_t>(entryCount < room ? entryCount : room));
  m_folded.reserve(static_cast<size_t>(entryCount < room ? entryCount : room));
  for (u32 i = 0; i < entryCount; ++i) {
    if (u64(end - p) < kEntryFixedSize) {
      *why = "index corrupt (entries cut short)";
      return false;
    }
    ArchiveEntry e;
    e.size = Load64(p);
    e.dataOffset = Load64(p + 8);
    e.firstBlock = static_cast<i32>(Load32(p + 16));
    e.flags = p[20];
    u16 nameLength = Load16(p + 22);
    p += kEntryFixedSize;
    if (u64(end - p) < nameLength) {
      *why = "index corrupt (name cut short)";
      return false;
    }
    StringView name(reinterpret_cast<const char*>(p), nameLength);
    p += nameLength;
    FilePath canonical;
    // A name is accepted only if making it safe and relative leaves it unchanged; a name that
    // would need correcting is refused, not repaired.
    if (!VfsPath::MakeSafeRelative(name, canonical) || !canonical.Equals(name)) {
      *why = "index corrupt (bad entry name)";
      return false;
    }
    if (e.dataOffset < kHeaderSize || e.dataOffset > dataEnd) {
      *why = "index corrupt (entry outside the data)";
      return false;
    }
    if (e.flags & ArchiveEntry::kInBlocks) {
      // Block entries cannot be empty, because FirstBlock reads a table value unconditionally.
      // Their size must fit 32 bits, because the cursor keeps block starts as u32.
      if (e.size == 0 || e.size > 0xFFFFFFFFull || e.firstBlock < 0) {
        *why = "index corrupt (block entry)";
        return false;
      }
      // Rounds up: 600 bytes in blocks of 256 give (600 + 255) / 256 = 3 blocks.
      u64 blocks = (e.size + m_blockSize - 1) / m_blockSize;
      if (u64(e.firstBlock) + blocks > m_blockCount) {
        *why = "index corrupt (block entry outside the table)";
        return false;
      }
      u64 offset = e.dataOffset;
      for (u64 b = 0; b < blocks; ++b) {
        u64 start = b * m_blockSize;
        u64 uncompressed = std::min<u64>(m_blockSize, e.size - start);
        u32 stored = BlockTableValue(static_cast<u32>(e.firstBlock + b));
        // A raw block takes up its uncompressed length, which for the last block may be less than
        // the block size.
        u64 extent = stored ? stored : uncompressed;
        if (stored > maxStored || extent > dataEnd - offset) {
          *why = "index corrupt (block outside the data)";
          return false;
        }
        offset += stored ? stored : m_blockSize;
        if (offset > dataEnd) offset = dataEnd;  // only reached after the last block
      }
    } else {
      // Entries stored whole carry -1 as first block and form one contiguous range. Subtracting
      // the offset, already known to be within the data, keeps the comparison from overflowing.
      if (e.firstBlock != -1 || e.size > dataEnd - e.dataOffset) {
        *why = "index corrupt (stored range outside the data)";
        return false;
      }
    }
    e.nameOffset = static_cast<u32>(m_names.size());
    e.nameLength = nameLength;
    m_names.append(name.ptr, name.len);
    std::string folded = VfsPath::Fold(name);
    // Keyed by folded name, so two spellings that fold to the same text count as duplicates.
    if (!m_lookup.emplace(folded, i).second) {
      *why = "index corrupt (name listed twice)";
      return false;
    }
    m_folded.push_back(std::move(folded));
    m_entries.push_back(e);
  }
  // The entries must use up the index exactly; leftover bytes mean the count and the contents
  // disagree.
  if (p != end) {
    *why = "index corrupt (trailing bytes)";
    return false;
  }
  m_sorted.resize(m_entries.size());
  for (u32 i = 0; i < m_sorted.size(); ++i) m_sorted[i] = i;
  // Sorts positions instead of entries, because m_lookup and open ArchiveFile objects refer to
  // entries by their original index.
  std::sort(m_sorted.begin(), m_sorted.end(), [&](u32 a, u32 b) { return m_folded[a] < m_folded[b]; });
  return true;
}

// ---------------------------------------------------------------------------------------------
// ArchiveFile pool

struct ArchiveFilePool {
  SpinLock lock;
  // Released objects, chained through their own m_nextFree.
  ArchiveFile* free = nullptr;
  // Counts objects currently handed out; those waiting in the free list are not included.
  u32 live = 0;
};

static ArchiveFilePool g_pool;

ArchiveFile* ArchiveFile::Create(Archive* archive, u32 entry) {
  ArchiveFile* f;
  {
    LockGuard<SpinLock> g(g_pool.lock);
    f = g_pool.free;
    if (f) g_pool.free = f->m_nextFree;
    ++g_pool.live;
  }
  // Allocates after the spin lock is released, so other threads do not spin while the heap works.
  if (!f) f = new (GlobalHeap::Alloc(sizeof(ArchiveFile), alignof(ArchiveFile))) ArchiveFile();
  f->Reset(archive, entry);
  return f;
}

u32 ArchiveFile::LiveCount() {
  LockGuard<SpinLock> g(g_pool.lock);
  return g_pool.live;
}

u64 ArchiveFile::BlockLoads() { return g_blockLoads.load(std::memory_order_relaxed); }

ArchiveFile::~ArchiveFile() {
  if (m_archive) m_archive->DropRef();
}

// Sets up new and recycled objects alike, so any per-entry state added to the class must be
// initialised here. The archive, entry and block size are assigned before FirstBlock because it
// reads all three.
void ArchiveFile::Reset(Archive* archive, u32 entry) {
  archive->AddRef();
  m_archive = archive;
  m_entryIndex = entry;
  m_blockSize = archive->BlockSize();
  m_entry = archive->Entry(entry);
  m_position = 0;
  m_block = HasTable() ? FirstBlock() : VfsBlockCursor();
  m_blockBuffer = nullptr;
  m_blockNotLoaded = true;
  m_nextFree = nullptr;
  ResetRefs();
}

// Returns the object to the pool instead of freeing it. The caller must not touch it afterwards,
// as a later Create may hand it out for another entry. The block buffer is freed only while the
// heap is alive.
void ArchiveFile::Release() {
  if (GlobalHeap::IsAlive() && m_blockBuffer) GlobalHeap::Free(m_blockBuffer);
  m_blockBuffer = nullptr;
  LockGuard<SpinLock> g(g_pool.lock);
  m_archive->DropRef();
  m_archive = nullptr;
  CORE_CHECK(g_pool.live > 0);
  --g_pool.live;
  m_nextFree = g_pool.free;
  g_pool.free = this;
}

StringView ArchiveFile::GetName() const { return m_archive ? m_archive->EntryName(m_entryIndex) : StringView(); }

// Archive entries are read-only, so a write traps as a programming error.
u32 ArchiveFile::Write(const void*, u32) {
  CORE_TRAP();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Block walk

VfsBlockCursor ArchiveFile::FirstBlock() const {
  // Valid only for entries with blocks: firstBlock indexes the block table, and -1 would be out of
  // range.
  VfsBlockCursor c;
  c.index = 0;
  c.archiveOffset = m_entry.dataOffset;
  c.start = 0;
  c.uncompressedLength = static_cast<u32>(std::min<u64>(m_blockSize, m_entry.size));
  c.storedLength = m_archive->BlockTableValue(static_cast<u32>(m_entry.firstBlock));
  return c;
}

// Steps `c` to the next block; past the last block the index becomes -1, and stepping from there is
// a broken invariant.
void ArchiveFile::StepBlock(VfsBlockCursor& c) const {
  CORE_CHECK(c.index != -1);
  // With 600 bytes in blocks of 256, the starts are 0, 256 and 512 with lengths 256, 256 and 88;
  // the next step reaches 600 and ends the walk.
  u64 next = u64(c.start) + c.uncompressedLength;
  if (next >= m_entry.size) {
    c.index = -1;
    return;
  }
  // Only a block with a successor gets here, so a raw one is always full and occupies exactly
  // m_blockSize bytes.
  c.archiveOffset += c.storedLength ? c.storedLength : m_blockSize;
  c.index += 1;
  c.start = static_cast<u32>(next);
  c.uncompressedLength = static_cast<u32>(std::min<u64>(m_blockSize, m_entry.size - next));
  c.storedLength = m_archive->BlockTableValue(static_cast<u32>(m_entry.firstBlock + c.index));
}

void ArchiveFile::NextBlock() { StepBlock(m_block); }

void ArchiveFile::Seek(u64 position) {
  // Positions past the end are clamped, which keeps the subtraction in Read from wrapping.
  m_position = position < m_entry.size ? position : m_entry.size;
  if (!HasTable()) return;
  // Stays on the current block, and keeps its loaded data, when the new position falls inside it.
  if (m_block.index != -1 && m_position >= m_block.start && m_position - m_block.start < m_blockSize) return;
  i32 before = m_block.index;
  // Restarts from block 0, since a block's archive offset is known only by adding up the stored
  // lengths before it. For 512 bytes in blocks of 256, seeking to 512 walks off the end and leaves
  // index -1; for 600 bytes, seeking to 600 stays on the last block.
  VfsBlockCursor c = FirstBlock();
  while (c.index != -1 && m_position - c.start >= m_blockSize) StepBlock(c);
  m_block = c;
  if (c.index != before) m_blockNotLoaded = true;
}

// Fills m_blockBuffer with the block under the cursor; Read allocates that buffer beforehand. A
// short read or a wrong decoded length returns false and leaves the block marked as not loaded,
// while a zstd error stops the program.
bool ArchiveFile::LoadBlock() {
  const u32 stored = m_block.storedLength;
  const u32 want = m_block.uncompressedLength;
  if (stored != 0) {
    u8* tmp = static_cast<u8*>(GlobalHeap::Alloc(RoundUp16(stored)));
    u32 got = m_archive->File()->ReadAt(m_block.archiveOffset, tmp, stored);
    if (got != stored) {
      GlobalHeap::Free(tmp);
      return false;
    }
    size_t produced;
    {
      // Held for the decoding only. The file read above stays outside, so a slow read does not
      // block other threads' decompression.
      LockGuard<SpinLock> g(g_sharedContextLock);
      if (!g_sharedContext) g_sharedContext = CreateZstdDecompressionContext();
      produced = ZSTD_decompressDCtx(g_sharedContext, m_blockBuffer, m_blockSize, tmp, stored);
    }
    GlobalHeap::Free(tmp);
    if (ZSTD_isError(produced)) ZstdFailure(m_archive->Path().c_str(), produced);
    if (produced != want) return false;
  } else if (m_archive->File()->ReadAt(m_block.archiveOffset, m_blockBuffer, want) != want) {
    return false;
  }
  g_blockLoads.fetch_add(1, std::memory_order_relaxed);
  m_blockNotLoaded = false;
  return true;
}

u32 ArchiveFile::Read(void* buffer, u32 length) {
  u64 left = m_entry.size - m_position;
  // Limits the request to what the entry still holds, so the loop below does not need a block past
  // the last one.
  u32 amount = length < left ? length : static_cast<u32>(left);
  if (amount == 0) return 0;
  if (!HasTable()) {
    u32 got = m_archive->File()->ReadAt(m_entry.dataOffset + m_position, buffer, amount);
    m_position += got;
    return got;
  }
  if (!m_blockBuffer) m_blockBuffer = static_cast<u8*>(GlobalHeap::Alloc(RoundUp16(m_blockSize)));
  u8* out = static_cast<u8*>(buffer);
  u32 delivered = 0;
  while (delivered < amount) {
    if (m_block.index != -1 && m_position - m_block.start < m_blockSize) {
      if (m_blockNotLoaded && !LoadBlock()) return 0;
      u32 inBlock = static_cast<u32>(m_position - m_block.start);
      // Takes what is left of the block or of the request, whichever is smaller. Reading 100 bytes
      // at position 200 with blocks of 256 copies 56 bytes from block 0, then 44 from block 1.
      u32 n = std::min(amount - delivered, m_block.uncompressedLength - inBlock);
      std::memcpy(out + delivered, m_blockBuffer + inBlock, n);
      delivered += n;
      m_position += n;
    } else {
      // The buffer still holds the previous block, so it has to be marked stale when the cursor
      // moves.
      m_blockNotLoaded = true;
      NextBlock();
    }
  }
  return delivered;
}

u32 ArchiveFile::ReadAt(u64 position, void* buffer, u32 length) {
  // Moves the file's own position, so a following Read continues after this range.
  Seek(position);
  return Read(buffer, length);
}

// Performs no read and leaves the position and current block alone, since it walks a local cursor.
// For block entries it describes whole stored blocks, because a compressed block cannot be decoded
// from its middle.
void ArchiveFile::MakeReadRequest(const VfsReadRange& range, VfsReadDescription* out) {
  *out = VfsReadDescription();
  out->source = m_archive->File();
  out->name = GetName();
  out->user = range.user;
  u64 start = range.offset < m_entry.size ? range.offset : m_entry.size;
  // Clamped by subtraction, so a very large requested length cannot overflow when added to the
  // start.
  u64 length = range.length < m_entry.size - start ? range.length : m_entry.size - start;
  out->fileStart = start;
  out->fileLength = length;
  // An empty range leaves the remaining fields at their defaults, so there is nothing to fetch.
  if (length == 0) return;
  if (!HasTable()) {
    out->readOffset = m_entry.dataOffset + start;
    out->readBytes = length;
    return;
  }
  if (m_entry.firstBlock == -1) return;
  VfsBlockCursor c = FirstBlock();
  while (start >= u64(c.start) + c.uncompressedLength) StepBlock(c);
  out->firstBlock = c;
  out->compressed = true;
  out->readOffset = c.archiveOffset;
  const u64 end = start + length;
  u64 bytes = 0;
  for (;;) {
    // Adds up stored sizes. For bytes 200 to 300 in blocks of 256, with block 0 compressed to 100
    // bytes and block 1 raw, readBytes is 100 + 256 = 356, starting at block 0.
    bytes += c.storedLength ? c.storedLength : c.uncompressedLength;
    if (u64(c.start) + c.uncompressedLength >= end) break;
    StepBlock(c);
  }
  out->readBytes = bytes;
}

// Decodes the bytes described by MakeReadRequest. job.stored must begin with the stored data of
// d.firstBlock, with the following blocks directly behind it. The caller supplies context and
// scratch, so the shared context and its lock are not involved.
u32 ArchiveFile::DecompressRequest(const DecompressJob& job) {
  const VfsReadDescription& d = *job.description;
  CORE_CHECK(job.scratchCapacity >= m_archive->ScratchCapacity());
  CORE_CHECK(d.firstBlock.index != -1);
  CORE_CHECK(job.context != nullptr);
  const u64 wantStart = d.fileStart;
  const u64 wantEnd = d.fileStart + d.fileLength;
  VfsBlockCursor c = d.firstBlock;
  const u8* src = job.stored;
  u64 produced = 0;
  while (produced < d.fileLength) {
    u64 blockEnd = u64(c.start) + c.uncompressedLength;
    u64 partStart = std::max<u64>(wantStart, c.start);
    u64 partEnd = std::min(wantEnd, blockEnd);
    if (partEnd > partStart) {
      u32 n = static_cast<u32>(partEnd - partStart);
      u8* dst = job.destination + produced;
      if (c.storedLength != 0) {
        // A fully wanted block is decoded straight into the destination. A partly wanted one goes
        // through scratch, because zstd writes the whole block. For bytes 200 to 300, block 0
        // supplies 56 bytes from scratch + 200 and block 1 supplies 44 from its start.
        bool whole = partStart == c.start && n == c.uncompressedLength;
        u8* target = whole ? dst : job.scratch;
        size_t capacity = whole ? c.uncompressedLength : job.scratchCapacity;
        size_t r = ZSTD_decompressDCtx(job.context, target, capacity, src, c.storedLength);
        if (ZSTD_isError(r)) ZstdFailure(m_archive->Path().c_str(), r);
        // A frame that decodes to another length is as corrupt as one that does not decode.
        if (r != c.uncompressedLength) LengthFailure(m_archive->Path().c_str(), r, c.uncompressedLength);
        if (!whole) std::memcpy(dst, job.scratch + (partStart - c.start), n);
      } else {
        std::memcpy(dst, src + (partStart - c.start), n);
      }
      produced += n;
    }
    // Advances by the stored size even when only part of the block was wanted, to stay aligned
    // with the cursor.
    src += c.storedLength ? c.storedLength : c.uncompressedLength;
    // Stops at the entry's last block before StepBlock would set the cursor's index to -1.
    if (blockEnd >= m_entry.size) break;
    StepBlock(c);
  }
  CORE_CHECK(produced <= d.fileLength);
  return static_cast<u32>(produced);
}

// ---------------------------------------------------------------------------------------------
// ArchiveWriter

void ArchiveWriter::Add(StringView name, const void* data, size_t size, Storage storage) {
  Item item;
  // Name and data are copied, so the caller's buffers may be released once Add returns.
  item.name.assign(name.ptr ? name.ptr : "", name.len);
  const u8* b = static_cast<const u8*>(data);
  item.data.assign(b, b + size);
  item.storage = storage;
  m_items.push_back(std::move(item));
}

std::vector<u8> ArchiveWriter::Build() const {
  CORE_CHECK(m_blockSize >= kMinBlockSize && m_blockSize <= kMaxBlockSize);
  // Two bytes suffice up to 65536 because a recorded compressed length is below the block size, so
  // at most 65535.
  const u32 width = m_blockSize <= 65536 ? 2 : 4;
  std::vector<u8> out(Archive::kHeaderSize, 0);
  std::vector<u32> table;
  std::vector<u8> entries;
  std::vector<u8> packed(ZSTD_compressBound(m_blockSize));
  for (const Item& item : m_items) {
    u64 offset = out.size();
    i32 firstBlock = -1;
    u8 flags = 0;
    // Empty items are stored whole whatever was requested, since Load refuses a block entry of
    // size 0.
    if (item.storage == Storage::kWhole || item.data.empty()) {
      out.insert(out.end(), item.data.begin(), item.data.end());
    } else {
      // All items share one table, so each entry records where its own run of blocks starts.
      firstBlock = static_cast<i32>(table.size());
      flags = ArchiveEntry::kInBlocks;
      for (size_t start = 0; start < item.data.size(); start += m_blockSize) {
        size_t n = std::min<size_t>(m_blockSize, item.data.size() - start);
        const u8* chunk = item.data.data() + start;
        size_t c = 0;
        if (item.storage == Storage::kBlocks) {
          c = ZSTD_compress(packed.data(), packed.size(), chunk, n, m_level);
          CORE_CHECK(!ZSTD_isError(c));
        }
        // Compression is kept only if it saves space. A 256-byte chunk that packs to 256 or more
        // is stored raw with table value 0, as are chunks whose storage kind asks for no
        // compression.
        if (c != 0 && c < n && c < m_blockSize) {
          out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(c));
          table.push_back(static_cast<u32>(c));
        } else {
          out.insert(out.end(), chunk, chunk + n);
          table.push_back(0);
        }
      }
    }
    PutU64(entries, item.data.size());
    PutU64(entries, offset);
    Put32(entries, static_cast<u32>(firstBlock));
    entries.push_back(flags);
    entries.push_back(0);
    Put16(entries, static_cast<u16>(item.name.size()));
    entries.insert(entries.end(), item.name.begin(), item.name.end());
  }
  std::vector<u8> index;
  Put32(index, static_cast<u32>(table.size()));
  Put32(index, 0);
  for (u32 v : table)
    for (u32 i = 0; i < width; ++i) index.push_back(static_cast<u8>(v >> (8 * i)));
  index.insert(index.end(), entries.begin(), entries.end());
  u64 indexOffset = out.size();
  out.insert(out.end(), index.begin(), index.end());
  // The header is filled last because the index offset and checksum are known only now. The
  // pointer is taken after the final insert, since growth may move the vector's memory.
  u8* h = out.data();
  StoreU32(h, Archive::kMagic);
  StoreU32(h + 4, Archive::kVersion);
  StoreU32(h + 8, m_blockSize);
  StoreU32(h + 12, width);
  StoreU32(h + 16, static_cast<u32>(m_items.size()));
  StoreU64(h + 24, indexOffset);
  StoreU64(h + 32, index.size());
  StoreU64(h + 40, ArchiveIndexChecksum(index.data(), index.size()));
  return out;
}

bool ArchiveWriter::Write(StringView path) const {
  std::vector<u8> bytes = Build();
  FileHandle f = OpenNativeFile(path, 1, 1);
  if (!f) return false;
  f.DropBuffer();
  bool ok = true;
  for (size_t done = 0; done < bytes.size() && ok;) {
    // Write takes a 32-bit count, so large archives go out in pieces of at most 1 GiB; a short
    // write ends the loop and makes the result false.
    u32 n = static_cast<u32>(std::min<size_t>(bytes.size() - done, 1u << 30));
    ok = f.Write(bytes.data() + done, n) == n;
    done += n;
  }
  f.Close();
  return ok;
}
