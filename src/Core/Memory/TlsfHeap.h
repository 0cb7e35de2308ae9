// TLSF heaps: one fixed block of memory managed with the Two-Level Segregated Fit allocator.
//
// Allocation and free take constant time (two bitmap scans and a fixed number of list operations)
// and a freed block merges at once with its free physical neighbours. The control structure lives at
// the start of the managed block, so a heap costs no memory elsewhere. Every pointer handed out is
// 16-byte aligned.
//
// Threads: the heap takes no lock around its lists. Callers serialise Allocate and Free with their own
// critical section; only the statistics record is updated under the heap's spin lock so that memory
// reports may copy it from any thread.
//
// Ownership: the owner hands the heap a block (from VirtualMemory) with Create and takes it back with
// Release, which returns it to VirtualMemory. Destroying a heap that still holds its block is a broken
// invariant, as are creating twice, freeing more than is in use and more frees than allocations.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Memory/MemoryHeap.h"

// The in-block primitives. A block header starts with the previous physical block's pointer (valid
// only while that block is free: it overlaps that block's last 8 bytes), then the size word; the
// payload follows the size word, and a free block keeps its list links in the payload.
namespace Tlsf {
constexpr u32 kAlignLog2 = 3;
constexpr u64 kAlign = u64(1) << kAlignLog2;  // block sizes and the managed memory
constexpr u32 kSlLog2 = 5;
constexpr u32 kSlCount = 1u << kSlLog2;          // second-level lists per first-level class
constexpr u32 kFlShift = kSlLog2 + kAlignLog2;   // sizes below 1 << 8 share the first class
constexpr u32 kFlMax = 32;                       // the largest class ends at 2^32 bytes
constexpr u32 kFlCount = kFlMax - kFlShift + 1;  // 25
constexpr u64 kSmallBlock = u64(1) << kFlShift;  // 256
constexpr u64 kBlockSizeMax = u64(1) << kFlMax;
constexpr u64 kHeaderOverhead = 8;                  // the size word
constexpr u64 kBlockSizeMin = 24;                   // a free block's two links and the next block's back pointer
constexpr u64 kPoolOverhead = 2 * kHeaderOverhead;  // first block's size word and the end sentinel

constexpr u64 kFreeBit = 1;
constexpr u64 kPrevFreeBit = 2;

struct Block {
  Block* prevPhys;
  u64 size;  // payload bytes | kFreeBit | kPrevFreeBit
  Block* nextFree;
  Block* prevFree;

  u64 Size() const { return size & ~(kFreeBit | kPrevFreeBit); }
  bool IsFree() const { return (size & kFreeBit) != 0; }
  bool IsPrevFree() const { return (size & kPrevFreeBit) != 0; }
  bool IsLast() const { return Size() == 0; }
  void* Payload() { return reinterpret_cast<u8*>(this) + 2 * sizeof(u64); }
  static Block* FromPayload(const void* p) {
    return reinterpret_cast<Block*>(const_cast<u8*>(static_cast<const u8*>(p)) - 2 * sizeof(u64));
  }
};

struct Control {
  Block null;  // every empty list points here
  u32 flBitmap;
  u32 slBitmap[kFlCount];
  Block* heads[kFlCount][kSlCount];
};
static_assert(sizeof(Control) == 6536, "the control structure's in-block size");

// First- and second-level index of a block size.
void Mapping(u64 size, u32* fl, u32* sl);

// An empty control at `memory` (every list head on the sentinel, bitmaps 0).
Control* CreateControl(void* memory);
// Files `bytes` of 8-aligned memory as one free block followed by the end sentinel. Null when the
// block would be smaller than 24 bytes or larger than 2^32 bytes; returns the pool's first block.
Block* AddPool(Control* control, void* memory, u64 bytes);

void InsertFreeBlock(Control* control, Block* block);
void RemoveFreeBlock(Control* control, Block* block);
// Rounds the size up to its second-level boundary, takes the first block of that class or a larger
// one and unlinks it; null when none fits.
Block* LocateFree(Control* control, u64 size);
// Splits off what exceeds `size` by at least 32 bytes as a free block, marks the block used and
// returns its payload; null for a null block.
void* PrepareUsed(Control* control, Block* block, u64 size);
// Files the first `gap` bytes of an unlinked free block as a free block of their own when the rest
// can stand alone; returns the rest (the block itself otherwise).
Block* TrimFreeLeading(Control* control, Block* block, u64 gap);
// Marks the block free, merges it with free physical neighbours and files the result.
void Free(Control* control, void* payload);

using WalkVisitor = void (*)(void* payload, u64 size, bool used, void* user);
// Every block from the pool's first one to the end sentinel, in address order.
void WalkPool(void* pool, WalkVisitor visitor, void* user);
}  // namespace Tlsf

class TlsfHeap final : public MemoryHeap {
 public:
  // Bytes taken at the start of the block before the first free block (control and pool overhead).
  static constexpr u64 kOverhead = sizeof(Tlsf::Control) + Tlsf::kPoolOverhead;
  // The smallest block that holds one free block of 24 bytes.
  static constexpr u64 kMinCreateSize = kOverhead + Tlsf::kBlockSizeMin;

  explicit TlsfHeap(const char* name = "TlsfHeap") : MemoryHeap(name) {}
  ~TlsfHeap() override;

  // Builds the heap in `memory` (size bytes; 8-byte aligned). A block too small or too large for its
  // free block prints the size message and gives false: the heap is then created but can serve
  // nothing. An unaligned block, or one too small even for the control structure, traps.
  bool Create(void* memory, u64 size);
  // 16-byte aligned; null for 0 bytes, for more than 2^32 bytes, or when no block fits (nothing
  // changes then).
  void* Allocate(u64 size);
  // Nothing for null.
  void Free(void* ptr);
  // When created: clears the control and the statistics. Then returns the block to VirtualMemory.
  void Release();

  // The region, then each used block (payload, payload size, tag 0xFFFF, 0, 0, no stack handle).
  void VisitBlocks(MemoryVisitor& visitor) override;

  bool IsCreated() const { return m_control != nullptr; }
  void* Memory() const { return m_memory; }
  u64 Size() const { return m_size; }
  // Payload size of an allocated block (what the statistics count).
  static u64 BlockSize(const void* ptr);
  // Walks the pool and the lists: physical links, flags, no two free neighbours, every free block in
  // the list of its class and the bitmaps in step with the lists. For tests and debugging.
  bool CheckIntegrity() const;

  // Where the heaps read the engine clock (seconds) for their last allocation and free times; set
  // once by the core start. Unset, the times stay 0.
  static void SetEngineClock(const f64* seconds);

 private:
  void* m_memory = nullptr;
  u64 m_size = 0;
  Tlsf::Control* m_control = nullptr;
  bool m_hasPool = false;
};
