#include "Game/Entity/ComponentStorages.h"

#include "Engine/Entity/EntityWorld.h"

namespace ComponentStorageDetail {

u64 PoolPageSize(u64 size) {
  constexpr u64 kMin = 16 * 1024, kMax = 128 * 1024;
  u64 want = 256 * size;
  // Up to 65-byte records share the smallest page.
  if (want < 16640) want = kMin;
  if (want > kMax) want = kMax;
  // The pool's page header comes first; a page must still hold two records.
  const u64 atLeast = 2 * ((size + 7) & ~u64(7)) + 16 + 1;
  if (want < atLeast) want = atLeast;
  u64 page = kMin;
  while (page < want) page <<= 1;
  return page;
}

}  // namespace ComponentStorageDetail

void DumpComponentStorages(const EntityWorld& world) {
  for (const EntityWorldComponentStorages::Entry& e : world.Storages().all) e.storage->Dump();
}
