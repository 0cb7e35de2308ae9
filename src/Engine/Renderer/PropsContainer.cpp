#include "Engine/Renderer/PropsContainer.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"

namespace {
SpinLock s_lock;
Vector<PropsContainer*>& List() {
  static Vector<PropsContainer*> list;
  return list;
}
}  // namespace

namespace PropsModule {

PropsContainer* AllocateContainer() {
  LockGuard<SpinLock> g(s_lock);
  Vector<PropsContainer*>& list = List();
  u32 at = list.IndexOf(nullptr);
  if (at == Vector<PropsContainer*>::kNotFound) {
    at = list.Size();
    list.PushBack(nullptr);
  }
  list[at] = new PropsContainer(at);
  return list[at];
}

void ReleaseContainer(u32 index) {
  LockGuard<SpinLock> g(s_lock);
  Vector<PropsContainer*>& list = List();
  CORE_CHECK(index < list.Size() && list[index] != nullptr);
  delete list[index];
  list[index] = nullptr;
}

bool IsListed(u32 index) {
  LockGuard<SpinLock> g(s_lock);
  return index < List().Size() && List()[index] != nullptr;
}

u32 ListedCount() {
  LockGuard<SpinLock> g(s_lock);
  u32 n = 0;
  for (const PropsContainer* c : List()) n += c != nullptr;
  return n;
}

}  // namespace PropsModule
