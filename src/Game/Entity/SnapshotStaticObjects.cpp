#include "Game/Entity/SnapshotStaticObjects.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

SnapshotStaticObjects* SnapshotStaticObjects::s_instance = nullptr;

u32 SnapshotStaticObjects::Register(SnapshotStaticObject* object) {
  CORE_CHECK(object && IdOf(object) == kNone);
  for (u32 id = 0; id < kMaxObjects; ++id) {
    if (m_objects[id]) continue;
    m_objects[id] = object;
    m_dirty[id] = false;
    return id;
  }
  CORE_LOG(LOG_ERROR, "SnapshotStaticObjects: all %u ids are taken; the object is not replicated.", kMaxObjects);
  return kNone;
}

void SnapshotStaticObjects::Unregister(const SnapshotStaticObject* object) {
  const u32 id = IdOf(object);
  if (id == kNone) return;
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
}
