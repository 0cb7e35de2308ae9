/*
 * Serves allocations from one block of memory by keeping its free parts in lists by size class,
 * with two levels of bitmaps marking the lists that hold something. An allocation rounds its size
 * up to a class, unlinks a block from the first fitting list, cuts off spare space and files it
 * again. A free marks the block, merges it with free neighbours and files the result. A block must
 * leave its list before its size changes, because the size decides the list. The heap class adds
 * 16-byte alignment, statistics and a consistency check.
 */
#include "Core/Memory/TlsfHeap.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Memory/VirtualMemory.h"

namespace Tlsf {
namespace {

// The highest set bit, 0-based.
inline u32 HighBit(u64 v) { return 63u - static_cast<u32>(__builtin_clzll(v)); }
// The result is undefined for 0, so callers test the bitmap first.
inline u32 LowBit(u32 v) { return static_cast<u32>(__builtin_ctz(v)); }

inline u64 AlignDown(u64 v, u64 a) { return v & ~(a - 1); }

// Steps back 8 bytes because the next header begins inside this payload: with the header at A and
// size 24, the payload spans A + 16 to A + 40 and the next header starts at A + 32.
inline Block* Next(Block* b) {
  return reinterpret_cast<Block*>(static_cast<u8*>(b->Payload()) + b->Size() - kHeaderOverhead);
}
inline Block* LinkNext(Block* b) {
  Block* n = Next(b);
  n->prevPhys = b;
  return n;
}
// Sizes are multiples of 8, which leaves the low bits free for the two flags; they survive the
// change.
inline void SetSize(Block* b, u64 size) { b->size = size | (b->size & (kFreeBit | kPrevFreeBit)); }

// Linking writes the back pointer into the last 8 bytes of this block's payload, so the user's
// data there is lost from here on.
inline void MarkFree(Block* b) {
  Block* n = LinkNext(b);
  n->size |= kPrevFreeBit;
  b->size |= kFreeBit;
}
// The next block's back pointer becomes payload again, so its flag must be cleared before anyone
// could follow it.
inline void MarkUsed(Block* b) {
  Block* n = Next(b);
  n->size &= ~kPrevFreeBit;
  b->size &= ~kFreeBit;
}

// Rounds up so that any block of the resulting list is large enough.
inline void MappingSearch(u64 size, u32* fl, u32* sl) {
  // For 1000 the step is 16, so 1015 is looked up and lands in the list for 1008 to 1023. The list
  // of 1000 itself starts at 992 and might offer a block that is too small.
  if (size >= kSmallBlock) size += (u64(1) << (HighBit(size) - kSlLog2)) - 1;
  Mapping(size, fl, sl);
}

Block* SearchSuitable(Control* c, u32* fl, u32* sl) {
  // Masks off the smaller lists of this class. If nothing is left, any block of a higher class
  // will do, and the lowest such class wastes the least.
  u32 slMap = c->slBitmap[*fl] & (~0u << *sl);
  if (!slMap) {
    const u32 flMap = *fl + 1 < 32 ? c->flBitmap & (~0u << (*fl + 1)) : 0;
    if (!flMap) return nullptr;
    *fl = LowBit(flMap);
    // Not zero, since a first-level bit is set only while its class has a filled list.
    slMap = c->slBitmap[*fl];
  }
  *sl = LowBit(slMap);
  return c->heads[*fl][*sl];
}

// The 32 extra bytes are an 8-byte size word plus the 24-byte minimum payload, so the rest is
// always a valid block.
inline bool CanSplit(const Block* b, u64 size) { return b->Size() >= sizeof(Block) + size; }

// Cuts the block after `size` payload bytes; the rest becomes a free block of its own.
Block* Split(Block* b, u64 size) {
  Block* rest = reinterpret_cast<Block*>(static_cast<u8*>(b->Payload()) + size - kHeaderOverhead);
  // Taken before SetSize overwrites the size. Cutting 64 bytes from a block of 160 leaves 160 - 72
  // = 88.
  const u64 restSize = b->Size() - (size + kHeaderOverhead);
  rest->size = restSize;
  SetSize(b, size);
  // Also points the block after the rest back at it; that block's old back pointer led to the
  // uncut block.
  MarkFree(rest);
  return rest;
}

// `b` absorbs the block that follows it.
Block* Absorb(Block* prev, Block* b) {
  // The absorbed size word becomes payload too: 64 and 24 give 96. As a multiple of 8 is added,
  // the flags stay intact.
  prev->size += b->Size() + kHeaderOverhead;
  LinkNext(prev);
  return prev;
}

// The flag is tested first because the back pointer is plain user data while the previous block is
// in use. The pool's first block never has the flag set, so merging stops there.
Block* MergePrev(Control* c, Block* b) {
  if (b->IsPrevFree()) {
    Block* prev = b->prevPhys;
    CORE_CHECK(prev->IsFree());
    RemoveFreeBlock(c, prev);
    b = Absorb(prev, b);
  }
  return b;
}

Block* MergeNext(Control* c, Block* b) {
  Block* next = Next(b);
  if (next->IsFree()) {
    // Unlinked before the merge, while its size still leads to the right list. The end sentinel is
    // marked used, which stops merging at the pool's end.
    RemoveFreeBlock(c, next);
    b = Absorb(b, next);
  }
  return b;
}

// Files what exceeds `size` in the (unlinked, free) block as a free block.
void TrimFree(Control* c, Block* b, u64 size) {
  if (CanSplit(b, size)) {
    Block* rest = Split(b, size);
    LinkNext(b);
    // The front part is still free at this point; PrepareUsed clears this flag again through
    // MarkUsed.
    rest->size |= kPrevFreeBit;
    InsertFreeBlock(c, rest);
  }
}

}  // namespace

// Below 256 each list holds one size in steps of 8, all in class 0. Above, each power of two is
// cut into 32 equal ranges: 300 has its highest bit at 8, so it goes to class 1, list 300 / 8 - 32
// = 5.
void Mapping(u64 size, u32* fl, u32* sl) {
  if (size < kSmallBlock) {
    *fl = 0;
    *sl = static_cast<u32>(size / (kSmallBlock / kSlCount));
  } else {
    const u32 f = HighBit(size);
    *sl = static_cast<u32>((size >> (f - kSlLog2)) ^ (u64(1) << kSlLog2));
    *fl = f - (kFlShift - 1);
  }
}

Control* CreateControl(void* memory) {
  Control* c = static_cast<Control*>(memory);
  c->null.prevPhys = nullptr;
  c->null.size = 0;
  // The sentinel links to itself, and a list ends at its address instead of at null, so inserting
  // and removing can write through a neighbour without a null test.
  c->null.nextFree = &c->null;
  c->null.prevFree = &c->null;
  c->flBitmap = 0;
  for (u32 i = 0; i < kFlCount; ++i) {
    c->slBitmap[i] = 0;
    for (u32 j = 0; j < kSlCount; ++j) c->heads[i][j] = &c->null;
  }
  return c;
}

Block* AddPool(Control* control, void* memory, u64 bytes) {
  if (bytes < kPoolOverhead) return nullptr;
  // Room for the first size word and the sentinel comes off before rounding down; up to 7 odd
  // bytes at the end stay unused.
  const u64 poolBytes = AlignDown(bytes - kPoolOverhead, kAlign);
  // A block of exactly 2^32 bytes would map past the last class.
  if (poolBytes < kBlockSizeMin || poolBytes >= kBlockSizeMax) return nullptr;
  // The first block's back pointer lies before the pool; it is never read, as nothing precedes it.
  Block* b = reinterpret_cast<Block*>(static_cast<u8*>(memory) - kHeaderOverhead);
  b->size = poolBytes | kFreeBit;
  InsertFreeBlock(control, b);
  Block* end = LinkNext(b);
  // The size of 0 ends walks, and being used keeps the last block from merging past the pool.
  end->size = kPrevFreeBit;  // size 0, used
  return b;
}

// New blocks go to the front of their list. The block must be flagged free already; this touches
// only links and bitmaps.
void InsertFreeBlock(Control* c, Block* block) {
  u32 fl, sl;
  Mapping(block->Size(), &fl, &sl);
  CORE_CHECK(fl < kFlCount);
  Block* current = c->heads[fl][sl];
  block->nextFree = current;
  block->prevFree = &c->null;
  current->prevFree = block;
  c->heads[fl][sl] = block;
  c->flBitmap |= 1u << fl;
  c->slBitmap[fl] |= 1u << sl;
}

// The block's size must be the one it was filed under, or the wrong head and bitmap bits would be
// tested.
void RemoveFreeBlock(Control* c, Block* block) {
  u32 fl, sl;
  Mapping(block->Size(), &fl, &sl);
  CORE_CHECK(fl < kFlCount);
  Block* prev = block->prevFree;
  Block* next = block->nextFree;
  next->prevFree = prev;
  prev->nextFree = next;
  if (c->heads[fl][sl] == block) {
    c->heads[fl][sl] = next;
    if (next == &c->null) {
      c->slBitmap[fl] &= ~(1u << sl);
      // The first-level bit goes only when the last list of the class is empty; searches rely on
      // the two levels agreeing.
      if (!c->slBitmap[fl]) c->flBitmap &= ~(1u << fl);
    }
  }
}

Block* LocateFree(Control* c, u64 size) {
  if (size == 0) return nullptr;
  u32 fl, sl;
  MappingSearch(size, &fl, &sl);
  // Rounding up can leave the last class: 2^32 - 8 rounds past 2^32 and gives class 25, one beyond
  // the tables.
  if (fl >= kFlCount) return nullptr;
  Block* b = SearchSuitable(c, &fl, &sl);
  if (!b || b == &c->null) return nullptr;
  CORE_CHECK(b->Size() >= size);
  RemoveFreeBlock(c, b);
  return b;
}

void* PrepareUsed(Control* c, Block* block, u64 size) {
  if (!block) return nullptr;
  // Trimming comes first, while the block still counts as free, so that MarkUsed then clears the
  // flag in whichever block ends up behind it.
  TrimFree(c, block, size);
  MarkUsed(block);
  return block->Payload();
}

void Free(Control* c, void* payload) {
  if (!payload) return;
  Block* b = Block::FromPayload(payload);
  CORE_CHECK(!b->IsFree());  // freed twice
  // Marking before merging sets the back pointer and flag in the next block; merging then
  // redirects that pointer if the block's start moves.
  MarkFree(b);
  b = MergePrev(c, b);
  b = MergeNext(c, b);
  InsertFreeBlock(c, b);
}

// Files the first `gap` bytes of the (unlinked, free) block as a free block; returns the rest.
Block* TrimFreeLeading(Control* c, Block* b, u64 gap) {
  Block* rest = b;
  if (CanSplit(b, gap)) {
    // The front keeps gap - 8 bytes because the rest's size word takes the other 8, so the rest's
    // payload lies exactly `gap` bytes further on. A gap of 40 leaves a front block of 32; gaps
    // below 32 would leave it under the 24-byte minimum.
    rest = Split(b, gap - kHeaderOverhead);
    rest->size |= kPrevFreeBit;
    LinkNext(b);
    InsertFreeBlock(c, b);
  }
  return rest;
}

void WalkPool(void* pool, WalkVisitor visitor, void* user) {
  Block* b = reinterpret_cast<Block*>(static_cast<u8*>(pool) - kHeaderOverhead);
  while (b && !b->IsLast()) {
    visitor(b->Payload(), b->Size(), !b->IsFree(), user);
    // Read after the visitor returns, so a visitor must not free or resize the block it is shown.
    b = Next(b);
  }
}

}  // namespace Tlsf

// ---------------------------------------------------------------------------------------------
// TlsfHeap

namespace {

// Only the pointer is stored, so the clock value must outlive every heap that reads it.
std::atomic<const f64*> g_clock{nullptr};

f64 EngineSeconds() {
  const f64* c = g_clock.load(std::memory_order_relaxed);
  return c ? *c : 0.0;
}

// What the free block of a payload needs: size rounded to 8, at least 24; 0 when it cannot be served.
u64 AdjustRequest(u64 size, u64 align) {
  if (size == 0) return 0;
  const u64 aligned = (size + align - 1) & ~(align - 1);
  // The first test catches sizes so near 2^64 that rounding wraps to a small number. With align 8,
  // 5 gives 24 and 30 gives 32.
  if (aligned < size || aligned >= Tlsf::kBlockSizeMax) return 0;
  return aligned < Tlsf::kBlockSizeMin ? Tlsf::kBlockSizeMin : aligned;
}

void PrintSizeMessage() {
  // The upper limit, 2^32 + 16, does not fit a 32-bit argument, so it is printed divided by 256
  // with two zeros appended: 0x1000000 becomes 0x100000000. The lower limit prints as 0x28.
  std::printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
              static_cast<unsigned>(Tlsf::kPoolOverhead + Tlsf::kBlockSizeMin),
              static_cast<unsigned>((Tlsf::kPoolOverhead + Tlsf::kBlockSizeMax) / 256));
  std::fflush(stdout);
}

}  // namespace

void TlsfHeap::SetEngineClock(const f64* seconds) { g_clock.store(seconds, std::memory_order_relaxed); }

TlsfHeap::~TlsfHeap() { CORE_CHECK(m_control == nullptr && m_memory == nullptr); }

bool TlsfHeap::Create(void* memory, u64 size) {
  CORE_CHECK(m_control == nullptr);
  CORE_CHECK(memory != nullptr);
  if (reinterpret_cast<uintptr_t>(memory) % Tlsf::kAlign != 0) {
    std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", static_cast<unsigned>(Tlsf::kAlign));
    std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", static_cast<unsigned>(Tlsf::kAlign));
    std::fflush(stdout);
    CORE_TRAP();  // no control structure
  }
  if (size < sizeof(Tlsf::Control)) {
    PrintSizeMessage();
    CORE_TRAP();  // the control structure itself does not fit
  }
  {
    // Reports may copy the record from another thread, so even the reset takes the lock.
    LockGuard<SpinLock> g(m_lock);
    m_stats = MemoryHeapStats();
    m_stats.committedBytes = size;
    m_stats.reservedBytes = size;
  }
  m_memory = memory;
  m_size = size;
  m_control = Tlsf::CreateControl(memory);
  // On failure the control stays in place, so Release is still needed before the heap is
  // destroyed.
  m_hasPool = Tlsf::AddPool(m_control, static_cast<u8*>(memory) + sizeof(Tlsf::Control),
                            size - sizeof(Tlsf::Control)) != nullptr;
  if (!m_hasPool) PrintSizeMessage();
  return m_hasPool;
}

void* TlsfHeap::Allocate(u64 size) {
  CORE_CHECK(m_control != nullptr);
  constexpr u64 kAlignment = 16;
  constexpr u64 kGapMinimum = sizeof(Tlsf::Block);
  const u64 adjust = AdjustRequest(size, Tlsf::kAlign);
  if (adjust == 0) return nullptr;
  // Room to move the payload to the next 16-byte boundary with a leading free block in front.
  const u64 withGap = AdjustRequest(adjust + kAlignment + kGapMinimum, kAlignment);
  if (withGap == 0) return nullptr;
  Tlsf::Block* block = Tlsf::LocateFree(m_control, withGap);
  if (!block) return nullptr;
  const uintptr_t ptr = reinterpret_cast<uintptr_t>(block->Payload());
  uintptr_t aligned = (ptr + kAlignment - 1) & ~uintptr_t(kAlignment - 1);
  u64 gap = aligned - ptr;
  // A gap under 32 cannot hold a block, so the payload moves on. For a payload 8 bytes short of a
  // boundary the gap is 8; the boundary then moves by 32 and the gap becomes 40.
  if (gap && gap < kGapMinimum) {
    const u64 offset = kGapMinimum - gap > kAlignment ? kGapMinimum - gap : kAlignment;
    aligned = (aligned + offset + kAlignment - 1) & ~uintptr_t(kAlignment - 1);
    gap = aligned - ptr;
  }
  if (gap) block = Tlsf::TrimFreeLeading(m_control, block, gap);
  void* p = Tlsf::PrepareUsed(m_control, block, adjust);
  CORE_DEBUG_CHECK(reinterpret_cast<uintptr_t>(p) % kAlignment == 0);
  // Counts the real block size, which can exceed the request: 104 bytes in a block of 128 keep all
  // 128, as the excess is too small to split.
  const u64 blockSize = BlockSize(p);
  LockGuard<SpinLock> g(m_lock);
  m_stats.bytesInUse += blockSize;
  if (m_stats.bytesInUse > m_stats.peakBytesInUse) m_stats.peakBytesInUse = m_stats.bytesInUse;
  ++m_stats.allocCount;
  m_stats.lastAllocTime = EngineSeconds();
  return p;
}

void TlsfHeap::Free(void* ptr) {
  if (!ptr) return;
  CORE_CHECK(m_control != nullptr);
  const u8* p = static_cast<const u8*>(ptr);
  const u8* base = static_cast<const u8*>(m_memory);
  // Checked before the block header in front of the pointer is read.
  CORE_CHECK(p >= base + sizeof(Tlsf::Control) && p < base + m_size);  // not from this heap
  // Read before the free below, because merging may change the size word, and Free must subtract
  // what Allocate added.
  const u64 size = BlockSize(ptr);
  {
    LockGuard<SpinLock> g(m_lock);
    CORE_CHECK(size <= m_stats.bytesInUse && m_stats.freeCount < m_stats.allocCount);
    m_stats.bytesInUse -= size;
    ++m_stats.freeCount;
    m_stats.lastFreeTime = EngineSeconds();
  }
  Tlsf::Free(m_control, ptr);
}

void TlsfHeap::Release() {
  if (m_control) {
    std::memset(m_control, 0, sizeof(Tlsf::Control));
    m_control = nullptr;
    m_hasPool = false;
    LockGuard<SpinLock> g(m_lock);
    m_stats = MemoryHeapStats();
  }
  if (m_memory) VirtualMemory::Free(m_memory, m_size);
  m_memory = nullptr;
  m_size = 0;
}

void TlsfHeap::VisitBlocks(MemoryVisitor& visitor) {
  if (!m_control) return;
  visitor.Region(m_memory, m_size, 0, 0);
  if (!m_hasPool) return;
  Tlsf::WalkPool(
      static_cast<u8*>(m_memory) + sizeof(Tlsf::Control),
      [](void* payload, u64 size, bool used, void* user) {
        // Static, so its address stays valid after the call. The lambda captures nothing, as it
        // must convert to a plain function pointer; the visitor travels in `user`.
        static const u32 kNoStack = 0xFFFFFFFFu;
        if (used) static_cast<MemoryVisitor*>(user)->Allocation(payload, size, 0xFFFF, 0, 0, &kNoStack);
      },
      &visitor);
}

u64 TlsfHeap::BlockSize(const void* ptr) { return ptr ? Tlsf::Block::FromPayload(ptr)->Size() : 0; }

bool TlsfHeap::CheckIntegrity() const {
  if (!m_control) return false;
  using Tlsf::Block;
  Tlsf::Control* c = m_control;
  u64 freeInWalk = 0;
  if (m_hasPool) {
    Block* b = reinterpret_cast<Block*>(static_cast<u8*>(m_memory) + sizeof(Tlsf::Control) - Tlsf::kHeaderOverhead);
    Block* prev = nullptr;
    const u8* end = static_cast<const u8*>(m_memory) + m_size;
    for (;;) {
      // The size word must lie inside the memory before it is read, or a corrupt size would lead
      // the walk outside.
      if (reinterpret_cast<const u8*>(&b->size) + sizeof(u64) > end) return false;
      const bool prevFree = prev && prev->IsFree();
      if (b->IsPrevFree() != prevFree) return false;
      // The back pointer is compared only behind a free block; otherwise those bytes belong to the
      // user.
      if (prevFree && b->prevPhys != prev) return false;
      if (b->IsLast()) {
        if (b->IsFree()) return false;
        break;
      }
      if (b->Size() < Tlsf::kBlockSizeMin || b->Size() % Tlsf::kAlign) return false;
      if (b->IsFree()) {
        if (prevFree) return false;  // two free neighbours should have merged
        ++freeInWalk;
        u32 fl, sl;
        Tlsf::Mapping(b->Size(), &fl, &sl);
        bool listed = false;
        for (Block* f = c->heads[fl][sl]; f != &c->null; f = f->nextFree) listed |= f == b;
        if (!listed) return false;
      }
      prev = b;
      b = reinterpret_cast<Block*>(static_cast<u8*>(b->Payload()) + b->Size() - Tlsf::kHeaderOverhead);
    }
  }
  u64 freeInLists = 0;
  for (u32 i = 0; i < Tlsf::kFlCount; ++i) {
    // A class bit must be set exactly when the class has a filled list; the same is checked below
    // for each list.
    const bool flBit = (c->flBitmap >> i) & 1;
    if (flBit != (c->slBitmap[i] != 0)) return false;
    for (u32 j = 0; j < Tlsf::kSlCount; ++j) {
      const bool slBit = (c->slBitmap[i] >> j) & 1;
      if (slBit != (c->heads[i][j] != &c->null)) return false;
      Block* back = &c->null;
      for (Block* f = c->heads[i][j]; f != &c->null; f = f->nextFree) {
        u32 fl, sl;
        Tlsf::Mapping(f->Size(), &fl, &sl);
        if (!f->IsFree() || fl != i || sl != j || f->prevFree != back) return false;
        back = f;
        // More listed blocks than the walk found means a stray or repeated entry.
        if (++freeInLists > freeInWalk) return false;
      }
    }
  }
  // Each free block was found in its list during the walk, so equal counts mean the lists hold
  // nothing else.
  return freeInLists == freeInWalk;
}
