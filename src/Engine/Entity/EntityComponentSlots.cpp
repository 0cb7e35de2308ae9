/*
 * Maps an entity handle to its component record through one large table per component kind,
 * indexed by the handle's low bits. A table reserves its whole address range at once but commits
 * memory in 2 MiB chunks as entries are first written. Entries hold the record's address XORed
 * with a key made from the handle, and 0 marks a free one. A small cache inside the entity holds
 * records the same way under a key made from the kind; Claim, Release and Move maintain both.
 */
#include "Engine/Entity/EntityComponentSlots.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Memory/VirtualMemory.h"

namespace {
constexpr size_t kEntries = size_t(1) << EntityComponentSlots::kIndexBits;
constexpr size_t kReservedBytes = kEntries * sizeof(u64);
constexpr size_t kChunkBytes = size_t(2) << 20;  // one large page
// 2 MiB of 8-byte entries is 262,144 per chunk; 64 chunks give 16,777,216 entries, or 128 MiB of
// address space per kind.
constexpr size_t kChunkEntries = kChunkBytes / sizeof(u64);
static_assert(kReservedBytes / kChunkBytes == 64, "one bit per chunk in a 64-bit mask");

u64 g_committedChunks[kMaxComponentKinds] = {};
u64 g_committedBytes = 0;
}  // namespace

u64* EntityComponentSlots::s_entries[kMaxComponentKinds] = {};

void EntityComponentSlots::Reserve(u32 kind) {
  CORE_CHECK(kind < kMaxComponentKinds);
  u64*& entries = s_entries[kind];
  if (entries) return;
  VirtualMemoryRequest request;
  request.size = kReservedBytes;
  request.alignment = kChunkBytes;
  // Readable is requested for the reservation itself because Claim reads an entry before its chunk
  // may have been committed.
  request.flags = kVirtualMemoryReadable | kVirtualMemoryLargePages;
  entries = static_cast<u64*>(VirtualMemory::Allocate(request));
}

u64* EntityComponentSlots::Writable(u32 kind, EntityHandle handle) {
  Reserve(kind);
  u64* const entries = s_entries[kind];
  const size_t index = handle & (kEntries - 1);
  // Index 300,000, for example, falls in chunk 1, which starts at entry 262,144.
  const u32 chunk = static_cast<u32>(index / kChunkEntries);
  if (!(g_committedChunks[kind] >> chunk & 1)) {
    if (!VirtualMemory::Commit(entries + size_t(chunk) * kChunkEntries, kChunkBytes)) {
      CORE_LOG(LOG_WARNING, "Component slots: could not commit 2 MiB for kind %u; its lookups use the map",
               static_cast<unsigned>(kind));
      return nullptr;
    }
    // Marked only after the commit succeeded, so a failed chunk is tried again by the next write.
    g_committedChunks[kind] |= u64(1) << chunk;
    g_committedBytes += kChunkBytes;
  }
  return entries + index;
}

bool EntityComponentSlots::Claim(u32 kind, const EngineEntity* entity, void* record) {
  if (kind >= kMaxComponentKinds) return false;
  u64& cached = const_cast<EngineEntity*>(entity)->m_componentCache[kind & (kCacheSlots - 1)];
  // Kinds that are equal modulo kCacheSlots share a slot, and the first to come keeps it. This
  // happens before the table is tried, so the cache may hold the record even when Claim returns
  // false.
  if (cached == 0) cached = reinterpret_cast<u64>(record) ^ CacheKey(kind);
  const EntityHandle handle = entity->Handle();
  if (handle == kNoEntityHandle) return false;
  const u64* entries = s_entries[kind];
  // The entry is taken, perhaps by another handle with the same low bits. The earlier holder
  // stays.
  if (entries && entries[handle & (kEntries - 1)] != 0) return false;
  u64* entry = Writable(kind, handle);
  if (!entry) return false;
  *entry = reinterpret_cast<u64>(record) ^ Key(handle);
  return true;
}

void EntityComponentSlots::Release(u32 kind, const EngineEntity* entity, const void* record) {
  if (!record || kind >= kMaxComponentKinds) return;
  u64& cached = const_cast<EngineEntity*>(entity)->m_componentCache[kind & (kCacheSlots - 1)];
  // The slot may belong to another kind or record, so it is cleared only if it decodes to this
  // one.
  if ((cached ^ CacheKey(kind)) == reinterpret_cast<u64>(record)) cached = 0;
  const EntityHandle handle = entity->Handle();
  if (handle == kNoEntityHandle || Find(kind, handle) != record) return;
  *Writable(kind, handle) = 0;  // committed: it holds the record
}

// Re-encodes the new address only where the old one was held, so places owned by other records
// stay untouched.
void EntityComponentSlots::Move(u32 kind, const EngineEntity* entity, const void* from, void* to) {
  if (!from || kind >= kMaxComponentKinds) return;
  u64& cached = const_cast<EngineEntity*>(entity)->m_componentCache[kind & (kCacheSlots - 1)];
  if ((cached ^ CacheKey(kind)) == reinterpret_cast<u64>(from)) cached = reinterpret_cast<u64>(to) ^ CacheKey(kind);
  const EntityHandle handle = entity->Handle();
  if (handle == kNoEntityHandle || Find(kind, handle) != from) return;
  *Writable(kind, handle) = reinterpret_cast<u64>(to) ^ Key(handle);
}

u64 EntityComponentSlots::CommittedBytes() { return g_committedBytes; }
