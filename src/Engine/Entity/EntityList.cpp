/*
 * Hands out, looks up and releases network ids through two structures that point at each other: a
 * slot records its position in s_dense, and s_dense holds slot numbers. AddForceId fills both and
 * Remove clears both, so a change to one must be matched in the other. Reset empties them between
 * levels but keeps the pages, which Shutdown frees.
 */
#include "Engine/Entity/EntityList.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Memory/Allocator.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"

EntityList::Slot* EntityList::s_pages[EntityList::kPageCount] = {};
u32 EntityList::s_pageCount = 0;
Vector<u32> EntityList::s_dense;
u32 EntityList::s_counters[2] = {EntityList::kFirstCounter, EntityList::kFirstCounter};
Vector<u32> EntityList::s_removedLevelIds;
bool EntityList::s_resetting = false;
u32 EntityList::s_levelSerial = 0;
// Far enough in the past that the first overflow dumps at once.
f64 EntityList::s_lastDumpTime = -1e30;

namespace {
constexpr size_t kPageBytes = EntityList::kPageSlots * sizeof(EntityList::Slot);
}

void EntityList::Init() {
  // Releases pages from an earlier Init, which would otherwise leak.
  Shutdown();
  EnsurePage(0);
  s_dense.Reserve(kPageSlots);
  s_dense.Clear();
  s_counters[0] = s_counters[1] = kFirstCounter;
  s_removedLevelIds.Reserve(1024);
  s_removedLevelIds.Clear();
}

void EntityList::Shutdown() {
  for (u32 p = 0; p < s_pageCount; ++p) {
    DefaultAllocator::Get()->Free(s_pages[p], kPageBytes, 8);
    s_pages[p] = nullptr;
  }
  s_pageCount = 0;
  s_dense.Free();
  s_removedLevelIds.Free();
}

void EntityList::EnsurePage(u32 slot) {
  // Pages are made without gaps: slot 40000 lies in page 2, so pages 0 and 1 are made too.
  // GetByNetworkId relies on this when it compares only with s_pageCount.
  while (s_pageCount <= (slot >> 14)) {
    CORE_CHECK(s_pageCount < kPageCount);
    Slot* page = static_cast<Slot*>(DefaultAllocator::Get()->Allocate(kPageBytes, 8));
    std::memset(page, 0, kPageBytes);
    s_pages[s_pageCount++] = page;
  }
}

bool EntityList::AllocateId(EngineEntity* entity, u32 list) {
  if (s_dense.Size() >= kMaxSlots) {
    CORE_LOG(LOG_FATAL, "EntityList overflow. size >= TMaxSlots (%d)", kMaxSlots);
    return false;
  }
  u32 id = 0, slot = 0;
  bool found = false;
  // A list's ids share one parity and so reach half the slots; this many tries covers them all,
  // even from a counter that has wrapped.
  for (u32 tries = 0; tries < kMaxSlots; ++tries) {
    id = s_counters[list] * 2 + list;
    // 0xFFFFFFFF means none: the counter of list 1 would produce it once per wrap; skip it.
    if (id == kNone) {
      ++s_counters[list];
      continue;
    }
    // Ids 2097152 apart share a slot, so after a wrap, or beside a forced id, the slot may still
    // be in use and the next counter value is tried.
    slot = id & kSlotMask;
    EnsurePage(slot);
    if (!SlotOf(slot).entity) {
      found = true;
      break;
    }
    ++s_counters[list];
  }
  if (!found) {
    CORE_LOG(LOG_FATAL, "EntityList overflow. Too many entities in list %d (slots | lists : %d | %d)", list, kMaxSlots,
             2);
    return false;
  }
  // Pushed first, so that Size() - 1 below is the new entry's index.
  s_dense.PushBack(slot);
  SlotOf(slot) = Slot{entity, s_dense.Size() - 1, id};
  ++s_counters[list];
  entity->m_networkId = id;
  return true;
}

void EntityList::AddForceId(EngineEntity* entity, u32 id, u32 list) {
  CORE_CHECK(entity);
  if (id != kNone) {
    // Servers only hand out ids; a server given one is a broken invariant.
    CORE_CHECK(EngineFlags::IsBattleClient());
    const u32 s = id & kSlotMask;
    EnsurePage(s);
    // The test is on the slot, not the whole id, so a different id with the same low 21 bits is
    // refused too.
    if (SlotOf(s).entity) {
      CORE_LOG(LOG_ERROR, "EntityList::AddForceId: adding entity with id '%d' but it's already used",
               static_cast<i32>(id));
      return;
    }
    s_dense.PushBack(s);
    SlotOf(s) = Slot{entity, s_dense.Size() - 1, id};
    entity->m_networkId = id;
    return;
  }
  CORE_CHECK(list <= 1);
  if (AllocateId(entity, list)) return;
  entity->m_networkId = kNone;
  const StringView def = entity->m_def ? entity->m_def->Name() : StringView();
  CORE_LOG(LOG_ERROR, "EntityContainer: Reached maximum network entities (%d). Last entity '%.*s'", kMaxSlots,
           static_cast<int>(def.len), def.ptr);
  // At most one dump per second of game time, since a full list would fail on each further spawn.
  if (g_FrameTimer.gameTime - s_lastDumpTime > 1.0) {
    DumpNetworkObjects();
    s_lastDumpTime = g_FrameTimer.gameTime;
  }
}

void EntityList::Remove(EngineEntity* entity) {
  const u32 id = entity->m_networkId;
  CORE_CHECK(id != kNone && GetByNetworkId(id) == entity);
  // Uses the id saved above, because the entity's own copy is reset at the end.
  if (!EngineFlags::IsBattleClient() && entity->m_levelFlag) s_removedLevelIds.PushBack(id);
  const u32 s = id & kSlotMask;
  const u32 dense = SlotOf(s).denseIndex;
  SlotOf(s) = Slot{nullptr, 0, kNone};
  const u32 last = s_dense.Back();
  s_dense.PopBack();
  // Removing index 0 of [a, b, c] leaves [c, b], so c's slot must now say 0. When the removed
  // entry was the last, nothing moved and its cleared slot must stay cleared.
  if (dense < s_dense.Size()) {
    s_dense[dense] = last;
    SlotOf(last).denseIndex = dense;
  }
  entity->m_networkId = kNone;
}

EngineEntity* EntityList::GetByDenseIndex(u32 i) {
  CORE_CHECK(i < s_dense.Size());
  return SlotOf(s_dense[i]).entity;
}

void EntityList::DumpNetworkObjects() {
  CORE_LOG(LOG_INFO, "**************** Dumping network objects ********************************");
  CORE_LOG(LOG_INFO, "Networked objects count: %d", static_cast<i32>(s_dense.Size()));
  for (u32 i = 0; i < s_dense.Size(); ++i) {
    StaticString512_t text;
    CORE_LOG(LOG_INFO, "%s", SlotOf(s_dense[i]).entity->Describe(text));
  }
  CORE_LOG(LOG_INFO, "**************** End dumping network objects ****************************");
  CORE_LOG(LOG_INFO, " Total network %d", static_cast<i32>(s_dense.Size()));
}

void EntityList::Reset() {
  for (u32 p = 0; p < s_pageCount; ++p) std::memset(s_pages[p], 0, kPageBytes);
  s_dense.Clear();
  s_counters[0] = s_counters[1] = kFirstCounter;
  s_removedLevelIds.Clear();
  ++s_levelSerial;
}
