/*
 * Keeps terrain objects in pool memory and on a doubly linked list headed by a static pointer.
 * Creation constructs, links and counts an object before its listener hears of it; destruction
 * unlinks it before the memory goes back. Initialisation sets a flag that ReleaseTiles clears, so
 * a second one needs a release in between.
 */
#include "Engine/Renderer/LandscapeObject.h"

#include "Core/Base/Assert.h"
#include "Core/Memory/ObjectPool.h"

LandscapeObject* LandscapeObject::s_first = nullptr;

namespace {
ObjectPool s_landscapePool("Landscape/LandscapeObject", sizeof(LandscapeObject) < 16 ? 16 : sizeof(LandscapeObject),
                           0, 0xFFFF, 16);
u32 s_landscapeLive = 0;
}  // namespace

LandscapeObject* LandscapeObject::Create(LandscapeListener* listener) {
  auto* object = new (s_landscapePool.Allocate()) LandscapeObject(listener);
  object->m_next = s_first;
  if (s_first) s_first->m_prev = object;
  s_first = object;
  ++s_landscapeLive;
  if (listener) listener->AttachLandscape(*object);
  return object;
}

void LandscapeObject::Destroy(LandscapeObject* object) {
  if (!object) return;
  CORE_CHECK(s_landscapeLive > 0);
  // Without a predecessor the object is the head, so s_first moves on instead.
  if (object->m_prev)
    object->m_prev->m_next = object->m_next;
  else
    s_first = object->m_next;
  if (object->m_next) object->m_next->m_prev = object->m_prev;
  --s_landscapeLive;
  // Built by placement new, so the destructor is called by hand.
  object->~LandscapeObject();
  s_landscapePool.Free(object);
}

u32 LandscapeObject::LiveCount() { return s_landscapeLive; }

void LandscapeObject::SetTransform(const Vec3& position, const Quat& rotation) {
  m_position = position;
  m_rotation = rotation;
}

void LandscapeObject::Initialise(SceneItemHandle sceneItem, void* level, u32 state) {
  CORE_CHECK(!m_initialised);
  m_sceneItem = sceneItem;
  m_level = level;
  m_state = state;
  m_initialised = true;
}

void LandscapeObject::ReleaseTiles() {
  m_state = 0;
  m_initialised = false;
  m_sceneItem = kNoSceneItem;
  m_level = nullptr;
  m_rotation = Quat::Identity();
}
