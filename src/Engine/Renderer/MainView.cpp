#include "Engine/Renderer/MainView.h"

#include <atomic>

namespace {
std::atomic<u32> g_nextTypeIndex{0};
constexpr u32 kGrowStep = 256;
}  // namespace

u32 ViewComponents::NextTypeIndex() { return g_nextTypeIndex.fetch_add(1); }

ViewComponentRegistry::~ViewComponentRegistry() {
  for (u32 i = 0; i < m_entries.Size(); ++i)
    if (m_entries[i].component) m_entries[i].destroy(m_entries[i].component);
}

ViewComponentRegistry::Entry& ViewComponentRegistry::EntryAt(u32 index) {
  if (index >= m_entries.Size()) {
    const u32 size = (index / kGrowStep + 1) * kGrowStep;
    m_entries.Reserve(size);
    while (m_entries.Size() < size) m_entries.PushBack(Entry());
  }
  return m_entries[index];
}

void ViewComponentRegistry::ReleaseAt(u32 index) {
  if (index >= m_entries.Size()) return;
  Entry& e = m_entries[index];
  if (!e.component) return;
  if (--e.refs == 0) {
    e.destroy(e.component);
    e.component = nullptr;
  }
}
