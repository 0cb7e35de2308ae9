/*
 * Keeps queued command texts in a ring of entries guarded by one lock. Insert copies a text into a
 * pool slot or onto the global heap and fills an entry at either end. The consumer takes the entry
 * from Front, shortens it with DropFront and releases it with PopFront. Memory is freed through
 * `base`, because `text` moves forward as commands are consumed.
 */
#include "Core/ConsoleRun/CmdStringList.h"

#include <cstring>

#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

struct Buffer {
  CriticalSection lock;
  CmdStringList::Entry entries[CmdStringList::kMaxEntries];  // ring
  u32 head = 0;
  u32 count = 0;
  char slots[CmdStringList::kSlotCount][CmdStringList::kSlotChars + 1];
  u16 freeSlots[CmdStringList::kSlotCount];
  u32 freeCount = 0;
  bool reportedFull = false;

  // The free list is a stack filled from 255 down to 0, so the first short text gets slot 0.
  Buffer() {
    for (u32 i = 0; i < CmdStringList::kSlotCount; ++i)
      freeSlots[i] = static_cast<u16>(CmdStringList::kSlotCount - 1 - i);
    freeCount = CmdStringList::kSlotCount;
  }
  CmdStringList::Entry& At(u32 i) { return entries[(head + i) % CmdStringList::kMaxEntries]; }
  bool InPool(const char* p) const { return p >= &slots[0][0] && p < &slots[0][0] + sizeof(slots); }

  // Short texts also go to the heap once the pool is exhausted, so length does not tell where a
  // text lives; FreeText decides by address.
  char* AllocText(u32 length) {
    if (length <= CmdStringList::kSlotChars && freeCount > 0) return slots[freeSlots[--freeCount]];
    return static_cast<char*>(GlobalHeap::Alloc(size_t(length) + 1));
  }
  void FreeEntry(CmdStringList::Entry& e) {
    FreeText(e.base);
    if (e.source) GlobalHeap::Free(e.source);
    e = CmdStringList::Entry{};
  }
  void FreeText(char* p) {
    if (!p) return;
    if (InPool(p)) {
      freeSlots[freeCount++] = static_cast<u16>((p - &slots[0][0]) / (CmdStringList::kSlotChars + 1));
    } else {
      GlobalHeap::Free(p);
    }
  }
};

// Allocated on first use and never deleted, so the buffer remains usable while static objects are
// destroyed.
Buffer& Get() {
  static Buffer* b = new Buffer();
  return *b;
}

}  // namespace

// A count past the end is clamped, which leaves `text` on the terminator with length 0.
void CmdStringList::Entry::DropFront(u32 n) {
  if (n > length) n = length;
  text += n;
  length -= n;
}

bool CmdStringList::Insert(StringView text, const CmdContext& context, bool atEnd, StringView source, u32 execDepth) {
  Buffer& b = Get();
  LockGuard<CriticalSection> g(b.lock);
  if (b.count == kMaxEntries) {
    // A StringView need not be terminated, so at most 256 characters are copied and terminated for
    // %s.
    char shown[257];
    const u32 n = text.len < 256 ? text.len : 256;
    if (n) std::memcpy(shown, text.ptr, n);
    shown[n] = 0;
    CORE_LOG(LOG_WARNING, "CmdStringList::Insert: too many strings in the buffer, ignoring '%s'", shown);
    if (!b.reportedFull) {
      b.reportedFull = true;
      CORE_LOG(LOG_WARNING, "Since it's the first time we encounter this, I'll log the whole command buffer here:");
      for (u32 i = 0; i < b.count; ++i) CORE_LOG(LOG_WARNING, "    %d: %s", static_cast<int>(i), b.At(i).text);
    }
    return false;
  }
  char* copy = b.AllocText(text.len);
  if (text.len) std::memcpy(copy, text.ptr, text.len);
  copy[text.len] = 0;
  if (atEnd) {
    ++b.count;
  } else {
    // Adding kMaxEntries - 1 steps back one place without going below zero: head 0 becomes 511.
    b.head = (b.head + kMaxEntries - 1) % kMaxEntries;
    ++b.count;
  }
  Entry& e = atEnd ? b.At(b.count - 1) : b.At(0);
  e.context = context;
  e.length = text.len;
  e.text = copy;
  e.base = copy;
  e.line = 1;
  e.execDepth = execDepth;
  e.source = nullptr;
  if (source.len) {
    e.source = static_cast<char*>(GlobalHeap::Alloc(size_t(source.len) + 1));
    std::memcpy(e.source, source.ptr, source.len);
    e.source[source.len] = 0;
  }
  return true;
}

void CmdStringList::PopFront() {
  Buffer& b = Get();
  LockGuard<CriticalSection> g(b.lock);
  if (b.count == 0) return;
  Entry& e = b.At(0);
  b.FreeEntry(e);
  b.head = (b.head + 1) % kMaxEntries;
  --b.count;
}

// The lock covers only the lookup. Later inserts do not move the entry, so the pointer holds until
// that entry is popped or the buffer is cleared.
CmdStringList::Entry* CmdStringList::Front() {
  Buffer& b = Get();
  LockGuard<CriticalSection> g(b.lock);
  return b.count ? &b.At(0) : nullptr;
}

const CmdStringList::Entry* CmdStringList::At(u32 index) {
  Buffer& b = Get();
  LockGuard<CriticalSection> g(b.lock);
  return index < b.count ? &b.At(index) : nullptr;
}

u32 CmdStringList::Count() {
  Buffer& b = Get();
  LockGuard<CriticalSection> g(b.lock);
  return b.count;
}

void CmdStringList::ResetFullReportForTests() {
  Buffer& b = Get();
  LockGuard<CriticalSection> g(b.lock);
  b.reportedFull = false;
}

void CmdStringList::Clear() {
  Buffer& b = Get();
  LockGuard<CriticalSection> g(b.lock);
  while (b.count) {
    Entry& e = b.At(0);
    b.FreeEntry(e);
    b.head = (b.head + 1) % kMaxEntries;
    --b.count;
  }
}

u32 CmdStringList::SlotsInUse() {
  Buffer& b = Get();
  LockGuard<CriticalSection> g(b.lock);
  return kSlotCount - b.freeCount;
}
