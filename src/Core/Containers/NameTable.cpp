/*
 * Interns names by hash, appending each new one to fixed pages and recording it in an index.
 * Writers go from Intern through InsertHashed to Find and, on a miss, Append, all under one lock.
 * Readers take an id straight to its page after Holds has checked it. The two sides meet only in
 * the page pointers and the start bits, which Append publishes with release stores and Holds reads
 * with acquire loads.
 */
#include "Core/Containers/NameTable.h"

#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"

// The empty name has to be the first entry: page 0, offset 0 gives id 0, which the check confirms.
NameTable::NameTable() : m_index(kBuckets, nullptr) {
  u32 id = Append("", 0, HashBytes64("", 0));
  CORE_CHECK(id == kEmptyId);
  emptyId = id;
}

NameTable::~NameTable() {
  for (u32 i = 0; i < m_pageCount; ++i) DefaultAllocator::Get()->Free(m_pages[i].load(), kPageBytes, 8);
}

bool NameTable::Holds(u32 id) const {
  // Rejects page numbers past 0xFFF, which would index outside m_pages, and offsets that are not a
  // multiple of 4.
  if (id >> 28 || (id & 3)) return false;
  u8* page = m_pages[id >> 16].load(std::memory_order_acquire);
  if (!page) return false;
  // Id 0x00020010 is page 2, offset 0x10, so slot 4: bit 4 of bitmap word 0.
  const u32 slot = (id & 0xFFFF) >> 2;
  return (StartBits(page)[slot >> 5].load(std::memory_order_acquire) >> (slot & 31)) & 1;
}

const char* NameTable::CheckedEntry(u32 id) const {
  if (Holds(id)) return EntryAt(id);
  CORE_LOG(LOG_ERROR, "NameTable: id 0x%08x names no entry; read as the empty name", id);
  return EntryAt(emptyId);
}

u32 NameTable::Length(u32 id) const {
  u32 n;
  std::memcpy(&n, CheckedEntry(id) + 8, 4);
  return n;
}

u64 NameTable::Hash(u32 id) const {
  u64 h;
  // Entries are aligned to 4 bytes only, so the 8-byte hash is copied out rather than read in
  // place.
  std::memcpy(&h, CheckedEntry(id), 8);
  return h;
}

u32 NameTable::Find(u64 hash) const {
  // The index knows only the low 32 bits, so a chain may hold other hashes; the full stored hash
  // decides.
  for (u32 i = m_index.First(static_cast<u32>(hash)); i != HashIndex::kNone; i = m_index.Next(i)) {
    const u32 id = m_ids[i];
    u64 stored;
    std::memcpy(&stored, EntryAt(id), 8);
    if (stored == hash) return id;
  }
  return HashIndex::kNone;
}

u32 NameTable::Append(const char* text, u32 length, u64 hash) {
  if (length > kMaxLength) {
    CORE_LOG(LOG_ERROR, "NameTable: a name of %u bytes was cut to %u", length, kMaxLength);
    // The hash passed in still covers the full text, so long names that differ only past the cut
    // get separate entries unless their hashes collide.
    length = kMaxLength;
  }
  // Header, text and NUL rounded up to 4: a 5-byte name needs 18 bytes and takes 20.
  const u32 size = (kEntryHeader + length + 1 + 3) & ~3u;
  if (m_pageCount == 0 || m_offset + size > kPageSize) {
    CORE_CHECK(m_pageCount < kMaxPages);  // 256 MB of names: something interns without end
    u8* page = static_cast<u8*>(DefaultAllocator::Get()->Allocate(kPageBytes, 8));
    // The bitmap must be zeroed before the page pointer is published, or Holds could read stray
    // bits as entries.
    for (u32 w = 0; w < kStartWords; ++w) new (&StartBits(page)[w]) std::atomic<u32>(0);
    m_pages[m_pageCount++].store(page, std::memory_order_release);
    m_offset = 0;
  }
  const u32 id = (m_pageCount - 1) << 16 | m_offset;
  u8* page = m_pages[m_pageCount - 1].load(std::memory_order_relaxed);
  u8* entry = page + m_offset;
  std::memcpy(entry, &hash, 8);
  std::memcpy(entry + 8, &length, 4);
  if (length) std::memcpy(entry + kEntryHeader, text, length);
  std::memset(entry + kEntryHeader + length, 0, size - kEntryHeader - length);
  // Published after the entry is written: a reader that sees the bit sees the text.
  const u32 slot = m_offset >> 2;
  StartBits(page)[slot >> 5].fetch_or(1u << (slot & 31), std::memory_order_release);
  m_offset += size;

  // Takes the position the id is about to get, so it must run before the PushBack.
  m_index.Add(static_cast<u32>(hash), m_ids.Size());
  m_ids.PushBack(id);
  return id;
}

u32 NameTable::InsertHashed(NameTable& table, u32* outId, const char* text, u32 length, u64 hash) {
  u32 id = table.Find(hash);
  if (id == HashIndex::kNone) id = table.Append(text, length, hash);
  if (outId) *outId = id;
  return id;
}

u32* NameTable::Intern(u32* out, const char* text, u32 length) {
  if (!text || length == 0) {
    *out = kEmptyId;
    return out;
  }
  const u64 hash = HashBytes64(text, length);
  NameTable& table = Global();
  LockGuard<CriticalSection> guard(Lock());
  InsertHashed(table, out, text, length, hash);
  return out;
}

u32 NameTable::Intern(StringView text) {
  u32 id;
  Intern(&id, text.ptr, text.len);
  return id;
}

const char* NameTable::GetText(u32 id) { return Global().Text(id); }
u32 NameTable::GetLength(u32 id) { return Global().Length(id); }
u64 NameTable::GetHash(u32 id) { return Global().Hash(id); }

NameTable& NameTable::Global() {
  // Never destroyed: ids are used by static destructors of other modules too.
  alignas(NameTable) static unsigned char storage[sizeof(NameTable)];
  static NameTable* table = new (storage) NameTable();
  return *table;
}

CriticalSection& NameTable::Lock() {
  alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
  // Like the table, never destroyed, so static destructors can still intern names.
  static CriticalSection* lock = new (storage) CriticalSection(500);
  return *lock;
}
