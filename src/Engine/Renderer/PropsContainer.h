// The props of a scene (small level objects placed in bulk from the level's props files), one
// container per scene, listed by the props module under an index that the scene keeps. The list has
// its own lock: scenes are created and destroyed on different threads (UI model views).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class Scene;

class PropsContainer {
 public:
  explicit PropsContainer(u32 index) : m_index(index) {}
  u32 Index() const { return m_index; }
  Scene* GetScene() const { return m_scene; }
  void SetScene(Scene* scene) { m_scene = scene; }
  // The level files the container read, by folder-relative name (cleared with the level); the names
  // are static texts.
  void AddSourceFile(const char* name) { m_sources.PushBack(name); }
  const Vector<const char*>& SourceFiles() const { return m_sources; }
  void Clear() { m_sources.Clear(); }

 private:
  u32 m_index;
  Scene* m_scene = nullptr;
  Vector<const char*> m_sources;
};

namespace PropsModule {
// A new container in the module's list; freed indices are used again.
PropsContainer* AllocateContainer();
// The index must name a listed container (a broken invariant otherwise).
void ReleaseContainer(u32 index);
bool IsListed(u32 index);
u32 ListedCount();
}  // namespace PropsModule
