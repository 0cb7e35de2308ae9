#include "Engine/Entity/EntityIdTable.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Memory/Allocator.h"
#include "Engine/Entity/EngineEntity.h"

Vector<EntityIdTable::Slot*> EntityIdTable::s_pages;
u32 EntityIdTable::s_slotCount = 0;
u32 EntityIdTable::s_freeCount = 0;
u32 EntityIdTable::s_freeHead = EntityIdTable::kNoLink;
u32 EntityIdTable::s_freeTail = EntityIdTable::kNoLink;
u32 EntityIdTable::s_lookups = 0;
u32 EntityIdTable::s_slotLimit = EntityIdTable::kMaxSlots;

namespace {
constexpr size_t kPageBytes = EntityIdTable::kPageSlots * sizeof(EntityIdTable::Slot);
}

void EntityIdTable::Init() {
  Shutdown();
  Slot* page = static_cast<Slot*>(DefaultAllocator::Get()->Allocate(kPageBytes, alignof(Slot)));
  std::memset(page, 0, kPageBytes);
  s_pages.PushBack(page);
  s_slotCount = 1;
  Slot& zero = page[0];
  zero.generation = 1;
  zero.state = 0;
  zero.links.prevFree = kNoLink;
  zero.links.nextFree = kNoLink;
  s_freeCount = 1;
  s_freeHead = s_freeTail = 0;
}

void EntityIdTable::Shutdown() {
  for (Slot* page : s_pages) DefaultAllocator::Get()->Free(page, kPageBytes, alignof(Slot));
  s_pages.Free();
  s_slotCount = 0;
  s_freeCount = 0;
  s_freeHead = s_freeTail = kNoLink;
}

EntityHandle EntityIdTable::Allocate(EngineEntity* entity) {
  u32 index;
  if (s_freeCount <= kReuseThreshold) {
    if (s_slotCount >= s_slotLimit) {
      CORE_LOG(LOG_ERROR, "EntityIdTable: Reached maximum number of allowed Handle.");
      return kNoEntityHandle;
    }
    if ((s_slotCount >> kPageShift) >= s_pages.Size()) {
      Slot* page = static_cast<Slot*>(DefaultAllocator::Get()->Allocate(kPageBytes, alignof(Slot)));
      std::memset(page, 0, kPageBytes);
      s_pages.PushBack(page);
    }
    index = s_slotCount++;
  } else {
    index = s_freeHead;
    Slot& head = At(index);
    s_freeHead = head.links.nextFree;
    if (s_freeHead != kNoLink)
      At(s_freeHead).links.prevFree = kNoLink;
    else
      s_freeTail = kNoLink;
    --s_freeCount;
  }
  Slot& slot = At(index);
  slot.state = 1;
  slot.entity = entity;
  return (u32(slot.generation) << 24) | (index & 0xFFFFFFu);
}

void EntityIdTable::Free(u32 index) {
  CORE_CHECK(index < s_slotCount);
  Slot& slot = At(index);
  CORE_CHECK(slot.state == 1);
  ++slot.generation;  // wraps from 255 to 0
  slot.state = 0;
  slot.links.prevFree = s_freeTail;
  slot.links.nextFree = kNoLink;
  if (s_freeTail != kNoLink)
    At(s_freeTail).links.nextFree = index;
  else
    s_freeHead = index;
  s_freeTail = index;
  ++s_freeCount;
}

EngineEntity* EntityIdTable::GetAs(EntityHandle handle, const ClassDescriptor& cls) {
  EngineEntity* e = Get(handle);
  if (!e) return nullptr;
  return e->GetClass()->IsA(cls) ? e : nullptr;
}
