/*
 * Keeps a fixed table of world objects that are not entities, with a changed flag for each id.
 * Registration fills a slot, MarkDirty flags it, and Unregister frees it for reuse. The static
 * listener hears only of the installed table.
 */
#include "Game/Entity/SnapshotStaticObjects.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

SnapshotStaticObjects* SnapshotStaticObjects::s_instance = nullptr;
SnapshotStaticObjects::Listener SnapshotStaticObjects::s_listener;

u32 SnapshotStaticObjects::Register(SnapshotStaticObject* object) {
  CORE_CHECK(object && IdOf(object) == kNone);
  for (u32 id = 0; id < kMaxObjects; ++id) {
    if (m_objects[id]) continue;
    m_objects[id] = object;
    m_dirty[id] = false;
    // The slot is filled first, so the listener can already find the object. Objects registered
    // before Install are not announced later.
    if (s_listener.registered && s_instance == this) s_listener.registered(id);
    return id;
  }
  CORE_LOG(LOG_ERROR, "SnapshotStaticObjects: all %u ids are taken; the object is not replicated.", kMaxObjects);
  return kNone;
}

bool SnapshotStaticObjects::RegisterAt(SnapshotStaticObject* object, u32 id) {
  CORE_CHECK(object && IdOf(object) == kNone);
  if (id >= kMaxObjects || m_objects[id]) {
    CORE_LOG(LOG_ERROR, "SnapshotStaticObjects: id %u is not free; the object is not replicated.", id);
    return false;
  }
  m_objects[id] = object;
  m_dirty[id] = false;
  if (s_listener.registered && s_instance == this) s_listener.registered(id);
  return true;
}

void SnapshotStaticObjects::Unregister(const SnapshotStaticObject* object) {
  const u32 id = IdOf(object);
  if (id == kNone) return;
  // The listener is told while the slot still holds the object.
  if (s_listener.unregistered && s_instance == this) s_listener.unregistered(id);
  m_objects[id] = nullptr;
  m_dirty[id] = false;
}

u32 SnapshotStaticObjects::IdOf(const SnapshotStaticObject* object) const {
  if (!object) return kNone;
  for (u32 id = 0; id < kMaxObjects; ++id)
    if (m_objects[id] == object) return id;
  return kNone;
}

void SnapshotStaticObjects::MarkDirty(const SnapshotStaticObject* object) {
  if (!m_replicating) return;
  const u32 id = IdOf(object);
  CORE_CHECK(id != kNone);
  m_dirty[id] = true;
  // The listener is called on each mark, even when the flag was already set.
  if (s_listener.dirty && s_instance == this) s_listener.dirty(id);
}
