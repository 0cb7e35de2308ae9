/*
 * Keeps the slot words, the free list threaded through them and the memory committed beneath them.
 * Allocate appends a slot or takes the head of the free list, and Free puts a slot at its tail.
 * Init has to run before the first Allocate; otherwise slot 0 would be appended with generation 0
 * and handed out as handle 0.
 */
#include "Engine/Entity/EntityIdTable.h"

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Memory/VirtualMemory.h"
#include "Engine/Entity/EngineEntity.h"

namespace {
constexpr size_t kReservedBytes = (size_t(1) << 24) * sizeof(u64);  // every index a handle can hold
constexpr size_t kChunkBytes = size_t(2) << 20;                     // one large page

// Reserved when the program starts and kept to its end, so that a lookup before Init or after
// Shutdown reads zeros like any other slot not appended.
u64* ReserveSlots() {
  VirtualMemoryRequest request;
  request.size = kReservedBytes;
  request.alignment = kChunkBytes;
  request.flags = kVirtualMemoryReadable | kVirtualMemoryLargePages;
  return static_cast<u64*>(VirtualMemory::Allocate(request));
}
}  // namespace

u64* EntityIdTable::s_slots = ReserveSlots();
u32 EntityIdTable::s_committedPages = 0;
u32 EntityIdTable::s_committedChunks = 0;
u32 EntityIdTable::s_slotCount = 0;
u32 EntityIdTable::s_freeCount = 0;
u32 EntityIdTable::s_freeHead = EntityIdTable::kNoLink;
u32 EntityIdTable::s_freeTail = EntityIdTable::kNoLink;
constinit thread_local unsigned long long EntityIdTable::s_lookups = 0;
u32 EntityIdTable::s_slotLimit = EntityIdTable::kMaxSlots;

namespace {
// 2 MiB / (2,048 slots * 8 bytes) = 128 pages.
constexpr u32 kPagesPerChunk = kChunkBytes / (EntityIdTable::kPageSlots * sizeof(u64));
static_assert(kReservedBytes % kChunkBytes == 0 &&
              kPagesPerChunk * EntityIdTable::kPageSlots * sizeof(u64) == kChunkBytes);
// Masking kNoLink gives exactly this value, so FreeWord needs no special case. No real index
// equals it, as kMaxSlots lies below.
constexpr u32 kWordLink = 0xFFFFFFu;  // "no link" inside a slot word

// Generation 3, no previous and next 5 give 0x0203000005FFFFFF.
u64 FreeWord(u8 generation, u32 prev, u32 next) {
  return (u64(EntityIdTable::kStateFree) << 56) | (u64(generation) << 48) | (u64(next & kWordLink) << 24) |
         (prev & kWordLink);
}
// The free link at `shift` (0 previous, 24 next) of a free slot's word, kNoLink for none.
u32 LinkOf(u64 word, u32 shift) {
  const u32 link = static_cast<u32>(word >> shift) & kWordLink;
  return link == kWordLink ? EntityIdTable::kNoLink : link;
}
}  // namespace

// Touches memory only on every 128th page. A failed commit changes no counter, so a later call can
// try again.
bool EntityIdTable::CommitPage() {
  if (s_committedPages == s_committedChunks * kPagesPerChunk) {
    if (!VirtualMemory::Commit(reinterpret_cast<u8*>(s_slots) + size_t(s_committedChunks) * kChunkBytes, kChunkBytes))
      return false;
    ++s_committedChunks;
  }
  ++s_committedPages;
  return true;
}

// The generation is read back from the old word, so relinking a neighbour leaves it unchanged.
void EntityIdTable::SetFreeLinks(u32 index, u32 prev, u32 next) {
  s_slots[index] = FreeWord(Generation(index), prev, next);
}

u32 EntityIdTable::NextFree(u32 index) { return LinkOf(s_slots[index], 24); }

void EntityIdTable::Init() {
  Shutdown();
  CORE_CHECK(CommitPage());
  s_slotCount = 1;
  s_slots[0] = FreeWord(1, kNoLink, kNoLink);
  s_freeCount = 1;
  s_freeHead = s_freeTail = 0;
}

void EntityIdTable::Shutdown() {
  // Back to zeros: handles of the ended session resolve nothing.
  if (s_committedChunks) VirtualMemory::Decommit(s_slots, size_t(s_committedChunks) * kChunkBytes);
  s_committedPages = 0;
  s_committedChunks = 0;
  s_slotCount = 0;
  s_freeCount = 0;
  s_freeHead = s_freeTail = kNoLink;
}

EntityHandle EntityIdTable::Allocate(EngineEntity* entity) {
  const u64 address = reinterpret_cast<uintptr_t>(entity);
  CORE_CHECK(address < kAddressLimit);  // user-space addresses fit the slot word's 48 bits
  u32 index;
  // With 10,240 slots waiting a new one is appended; with 10,241 the oldest is reused. At the slot
  // limit allocation therefore fails although up to 10,240 slots are still free.
  if (s_freeCount <= kReuseThreshold) {
    if (s_slotCount >= s_slotLimit) {
      CORE_LOG(LOG_ERROR, "EntityIdTable: Reached maximum number of allowed Handle.");
      return kNoEntityHandle;
    }
    if ((s_slotCount >> kPageShift) >= s_committedPages && !CommitPage()) {
      CORE_LOG(LOG_ERROR, "EntityIdTable: no memory for a page of handles at slot %u.", s_slotCount);
      return kNoEntityHandle;
    }
    index = s_slotCount++;
  } else {
    index = s_freeHead;
    // The link must be read before the slot's word is overwritten below. The new head then loses
    // its previous link, or the list becomes empty and the tail is reset too.
    s_freeHead = NextFree(index);
    if (s_freeHead != kNoLink)
      SetFreeLinks(s_freeHead, kNoLink, NextFree(s_freeHead));
    else
      s_freeTail = kNoLink;
    --s_freeCount;
  }
  // An appended slot still reads as zero, so its first generation is 0 and slot 5 first answers to
  // handle 5.
  const u8 generation = Generation(index);
  // The address and the shifted index both stay below bit 48, so folding them together leaves
  // generation and state intact.
  s_slots[index] = kAliveKey | (u64(generation) << 48) | (address ^ (u64(index) << 24));
  return (u32(generation) << 24) | (index & 0xFFFFFFu);
}

// Only a live slot may be freed; a second call for the same index fails the state check.
// Overwriting the word removes the address, so the old handle stops resolving at once.
void EntityIdTable::Free(u32 index) {
  CORE_CHECK(index < s_slotCount);
  CORE_CHECK((s_slots[index] >> 56) == kStateAlive);
  const u8 generation = static_cast<u8>(Generation(index) + 1);  // wraps from 255 to 0
  s_slots[index] = FreeWord(generation, s_freeTail, kNoLink);
  if (s_freeTail != kNoLink) {
    // The old tail keeps its previous link, taken from shift 0, and gains this slot as its next.
    SetFreeLinks(s_freeTail, LinkOf(s_slots[s_freeTail], 0), index);
  } else {
    s_freeHead = index;
  }
  s_freeTail = index;
  ++s_freeCount;
}

EngineEntity* EntityIdTable::GetAs(EntityHandle handle, const ClassDescriptor& cls) {
  EngineEntity* e = Get(handle);
  if (!e) return nullptr;
  return e->GetClass()->IsA(cls) ? e : nullptr;
}
