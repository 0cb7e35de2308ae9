/*
 * Stores each view's components in a vector indexed by type, with a bit set marking the filled
 * slots. Acquire and Release reach it through SlotAt and ReleaseAt. The registry owns its
 * components and deletes them on release, clear or destruction.
 */
#include "Engine/Renderer/MainView.h"

#include <atomic>

#include "Core/Base/Assert.h"

namespace {
std::atomic<u32> g_nextTypeIndex{0};
}  // namespace

u32 ViewComponents::NextTypeIndex() { return g_nextTypeIndex.fetch_add(1); }

ViewComponentRegistry::~ViewComponentRegistry() { Clear(); }

void ViewComponentRegistry::Clear() {
  for (u32 i = 0; i < m_slots.Size(); ++i) {
    delete m_slots[i].component;
    m_slots[i] = Slot();
  }
  m_occupied.Resize(m_slots.Size(), false);
}

ViewComponentRegistry::Slot& ViewComponentRegistry::SlotAt(u32 index) {
  if (index >= m_slots.Size()) {
    // Index 5 gives 256 slots and index 256 gives 512, so the index always fits.
    const u32 size = ViewComponents::GrownSize(index);
    m_slots.Reserve(size);
    while (m_slots.Size() < size) m_slots.PushBack(Slot());
    HierBitSet grown(size, false);
    for (u32 i = 0; i < m_occupied.Size(); ++i)
      if (m_occupied.Test(i)) grown.Set(i);
    m_occupied = static_cast<HierBitSet&&>(grown);
  }
  return m_slots[index];
}

void ViewComponentRegistry::ReleaseAt(u32 index) {
  // Releasing what the view does not hold is a caller's fault, not a state to recover from.
  CORE_CHECK(index < m_slots.Size());
  Slot& e = m_slots[index];
  CORE_CHECK(e.component && e.refs > 0);
  if (--e.refs == 0 && !e.pinned) {
    delete e.component;
    e = Slot();
    m_occupied.Clear(index);
  }
}

void ViewComponentRegistry::CloneInto(ViewComponentRegistry& target) const {
  target.Clear();
  for (u32 i = 0; i < m_slots.Size(); ++i) {
    const Slot& from = m_slots[i];
    if (!from.component) continue;
    Slot& to = target.SlotAt(i);
    to = from;
    // The slot copy above also copied the source's pointer; without a clone here both registries
    // would delete one object.
    to.component = from.clone(*from.component);
    target.m_occupied.Set(i);
  }
}
