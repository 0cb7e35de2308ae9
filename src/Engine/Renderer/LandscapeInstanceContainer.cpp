/*
 * Owns one landscape instance per scene item, stored by dense position, and passes visits on to
 * them. AddInstance builds an instance through a maker function, then enables the item and derives
 * its bounds. The resize, swap, release and clear hooks keep the pointer array in step with the
 * base container, with null marking a position without an instance.
 */
#include "Engine/Renderer/LandscapeInstanceContainer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Renderer/SceneRecordContainers.h"

namespace {
// Shared by all containers, and needed before AddInstance: without a maker the items get no
// instance.
LandscapeInstanceMaker s_maker = nullptr;
}

void LandscapeInstanceContainer::SetMaker(LandscapeInstanceMaker maker) { s_maker = maker; }

LandscapeInstanceContainer::LandscapeInstanceContainer(Scene* scene, const u32* lockWord)
    : SceneContainer(SCENE_KIND_LANDSCAPE, lockWord), m_scene(scene) {}

LandscapeInstanceContainer::~LandscapeInstanceContainer() {
  for (LandscapeInstance*& i : m_instances) {
    delete i;
    i = nullptr;
  }
}

void LandscapeInstanceContainer::AddInstance(SceneItemHandle handle, const LandscapeInstanceDesc& desc) {
  CheckUnlocked();
  const u32 dense = Resolve(handle);
  // Adding again under the same handle replaces the earlier instance.
  delete m_instances[dense];
  m_instances[dense] = s_maker ? s_maker(m_scene, desc) : nullptr;
  SetUserFlags(handle, desc.userFlags);
  // Without an instance the item keeps its user flags, but is neither enabled nor given bounds
  // here.
  if (!m_instances[dense]) return;
  SetEnabled(dense, true);
  SetBoundsFrom(dense);
}

// To be called after an instance's transform or local box changes, since the stored bounds are
// computed only on request.
void LandscapeInstanceContainer::UpdateBounds(SceneItemHandle handle) { SetBoundsFrom(Resolve(handle)); }

void LandscapeInstanceContainer::SetBoundsFrom(u32 dense) {
  const LandscapeInstance* i = m_instances[dense];
  if (!i) return;
  Vec4 lo, hi;
  i->LocalBounds(lo, hi);
  const Vec4* m = i->Transform();
  const Aabb box = PlaceBox(Matrix4(m[0], m[1], m[2], m[3]), Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, hi.y, hi.z));
  SetBounds(dense, box.min, box.max);
}

void LandscapeInstanceContainer::VisitActive(void* context) {
  ActiveSet().ForEach([&](u32 d) {
    if (m_instances[d]) m_instances[d]->Update(context);
  });
}

void LandscapeInstanceContainer::VisitActiveA(const Vec4& value) {
  ActiveSet().ForEach([&](u32 d) {
    if (m_instances[d]) m_instances[d]->ApplyA(value);
  });
}

void LandscapeInstanceContainer::VisitActiveB(const Vec4& value) {
  ActiveSet().ForEach([&](u32 d) {
    if (m_instances[d]) m_instances[d]->ApplyB(value);
  });
}

void LandscapeInstanceContainer::VisitSet(const HierBitSet& set) {
  set.ForEach([&](u32 d) {
    // The caller's set may reach past the live items, so the position is checked before the array
    // is indexed.
    if (d >= Count() || !m_instances[d]) return;
    m_instances[d]->Render(d);
    m_instances[d]->RefreshParts();
  });
}

void LandscapeInstanceContainer::DrawDebugPanel(SceneDebugPanel& panel) const {
  // The selected item may have been released since the panel was last drawn.
  if (!IsValidHandle(m_selected)) m_selected = kNoSceneItem;
  Vector<SceneItemHandle> handles;
  for (u32 d = 0; d < Count(); ++d) handles.PushBack(HandleAt(d));
  // Dense positions change when items swap; sorting by handle keeps the list steady.
  std::sort(handles.begin(), handles.end());
  panel.Text("Instances");
  for (SceneItemHandle h : handles) {
    char label[16];
    std::snprintf(label, sizeof label, "%d", static_cast<int>(SceneItemSlot(h)));
    if (panel.Selectable(label, h == m_selected)) m_selected = h;
  }
  if (m_selected == kNoSceneItem) return;
  CORE_CHECK(SceneItemKind(m_selected) == Kind());
  if (LandscapeInstance* i = m_instances[Resolve(m_selected)]) i->DrawDebug(panel);
}

void LandscapeInstanceContainer::OnRelease(u32 dense) {
  delete m_instances[dense];
  // Cleared so that the destructor or OnCleared does not delete it again.
  m_instances[dense] = nullptr;
}

void LandscapeInstanceContainer::OnResize(u32 capacity) {
  // New positions start as null, which the visits skip and delete accepts.
  GrowSceneArray(m_instances, capacity, static_cast<LandscapeInstance*>(nullptr));
}

// Only the pointers trade places, so ownership follows the item and the instances themselves do
// not move.
void LandscapeInstanceContainer::OnSwap(u32 a, u32 b) { std::swap(m_instances[a], m_instances[b]); }

void LandscapeInstanceContainer::OnCleared() {
  // The slots stay (the container keeps its capacity); only the pieces go.
  for (LandscapeInstance*& i : m_instances) {
    delete i;
    i = nullptr;
  }
}
