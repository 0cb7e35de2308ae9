// The process-wide table of interned names: a name becomes a 32-bit id that compares in one
// instruction and gives its text back without a lock.
//
// Entries {u64 hash, u32 length, characters, NUL}, padded to a multiple of 4 bytes, are packed into
// 64 KB pages that never move or go away; id = page << 16 | offset (page in bits 16-27), so the text
// of an id starts 12 bytes into its entry. Lookup is by the 64-bit `HashBytes64` of the text only:
// names are not compared, two texts with one hash share an id. Id 0 is the empty name, made when
// the table is set up.
//
// Threads: `InsertHashed` requires the caller to hold `NameTable::Lock()`; `Intern` takes it itself
// (the hash is computed outside). `GetText`, `GetLength` and `GetHash` take no lock: an id handed
// out by the table stays valid and its text never moves. Static initialisers may intern names.
//
// Ids also arrive from files and peers, so every lookup checks its id against a bitmap of entry
// starts kept behind each page (one bit per 4 bytes); an id that names no entry is logged and reads
// as the empty name.
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"

class NameTable {
 public:
  static constexpr u32 kEmptyId = 0;
  static constexpr u32 kPageSize = 0x10000;
  static constexpr u32 kMaxPages = 0x1000;
  static constexpr u32 kEntryHeader = 12;
  // The longest text one page can hold; longer names are cut.
  static constexpr u32 kMaxLength = kPageSize - kEntryHeader - 1;
  static constexpr u32 kBuckets = 1u << 16;

  NameTable();
  ~NameTable();
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // Finds the entry of `hash` or appends {hash, length, text, NUL}; writes the id to *outId (when
  // given) and returns it. The caller holds Lock(). Never fails.
  static u32 InsertHashed(NameTable& table, u32* outId, const char* text, u32 length, u64 hash);
  // Hashes the text, then finds or inserts it in the global table under Lock(); an empty text gives
  // the empty id. Writes *out and returns out.
  static u32* Intern(u32* out, const char* text, u32 length);
  static u32 Intern(StringView text);
  // The NUL-terminated text, length and stored hash of an id of the global table. No lock; an id
  // that names no entry is an ERROR and gives the empty name's.
  static const char* GetText(u32 id);
  static u32 GetLength(u32 id);
  static u64 GetHash(u32 id);

  static NameTable& Global();
  static CriticalSection& Lock();

  // True when the id is the start of an entry of this table.
  bool Holds(u32 id) const;
  // The same on this table.
  const char* Text(u32 id) const { return CheckedEntry(id) + kEntryHeader; }
  u32 Length(u32 id) const;
  u64 Hash(u32 id) const;
  // Names held, the empty name included.
  u32 Count() const { return m_ids.Size(); }
  u32 PageCount() const { return m_pageCount; }
  // Bytes of one page's allocation: the entries, then the bitmap of their starts.
  static constexpr u32 kStartWords = kPageSize / 4 / 32;
  static constexpr u32 kPageBytes = kPageSize + kStartWords * 4;

  // The table's first field: the id of the empty name.
  u32 emptyId = kEmptyId;

 private:
  // For ids known to be entries (the table's own).
  const char* EntryAt(u32 id) const {
    return reinterpret_cast<const char*>(m_pages[(id >> 16) & 0xFFF].load(std::memory_order_relaxed)) + (id & 0xFFFF);
  }
  const char* CheckedEntry(u32 id) const;
  static std::atomic<u32>* StartBits(u8* page) { return reinterpret_cast<std::atomic<u32>*>(page + kPageSize); }
  u32 Find(u64 hash) const;
  u32 Append(const char* text, u32 length, u64 hash);

  std::atomic<u8*> m_pages[kMaxPages] = {};
  u32 m_pageCount = 0;
  u32 m_offset = 0;   // next free byte in the last page
  HashIndex m_index;  // low 32 bits of the hash -> position in m_ids
  Vector<u32> m_ids;  // every id in insertion order
};
