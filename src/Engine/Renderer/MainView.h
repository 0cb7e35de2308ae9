// The main view of the renderer core: the scene view that the application sets up every frame, with
// its colour target, the camera of the previous frame, its frame counter and its view components.
//
// View components are optional features of a view, indexed by a process-wide type index that a type
// gets the first time it is asked for. A view keeps one entry per index with a reference count: `Add`
// creates the component when absent and counts, `Release` counts down and destroys it at zero.
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Renderer/RenderGraph.h"

namespace ViewComponents {
u32 NextTypeIndex();
template <class T>
u32 TypeIndex() {
  static const u32 index = NextTypeIndex();
  return index;
}
}  // namespace ViewComponents

class ViewComponentRegistry {
 public:
  ViewComponentRegistry() = default;
  ~ViewComponentRegistry();
  ViewComponentRegistry(const ViewComponentRegistry&) = delete;
  ViewComponentRegistry& operator=(const ViewComponentRegistry&) = delete;

  template <class T>
  T* Add() {
    Entry& e = EntryAt(ViewComponents::TypeIndex<T>());
    if (!e.component) {
      e.component = new T();
      e.destroy = [](void* p) { delete static_cast<T*>(p); };
    }
    ++e.refs;
    return static_cast<T*>(e.component);
  }
  template <class T>
  void Release() {
    ReleaseAt(ViewComponents::TypeIndex<T>());
  }
  template <class T>
  bool Has() const {
    return Get<T>() != nullptr;
  }
  template <class T>
  T* Get() const {
    const u32 index = ViewComponents::TypeIndex<T>();
    return index < m_entries.Size() ? static_cast<T*>(m_entries[index].component) : nullptr;
  }

 private:
  struct Entry {
    void* component = nullptr;
    void (*destroy)(void*) = nullptr;
    u32 refs = 0;
  };
  Entry& EntryAt(u32 index);
  void ReleaseAt(u32 index);
  Vector<Entry> m_entries;
};

// Dynamic resolution of a view (its controller reads these every frame).
struct DynamicResolutionComponent {
  f32 forcedScale = 0.0f;
  f32 targetFrameTime = 0.0f;  // seconds
  bool lockedToRefresh = false;
};

// The presentation feature of a view; its owner sets whether a picture without the interface is needed.
struct PresentationComponent {
  bool hudlessColorRequired = false;
};

class MainView {
 public:
  RgHandle colorTarget = kRgNoResource;
  RgHandle colorTargetView = kRgNoResource;
  // The camera that rendered the previous frame: an identity and its position.
  const void* camera = nullptr;
  f32 cameraPosition[3] = {0, 0, 0};
  u64 frameCounter = 0;
  bool needsRender = false;
  u32 settingsVersion = 0;
  u32 renderedSettingsVersion = 0;
  bool active = true;
  i32 cursor[2] = {0, 0};  // the mouse cursor in whole pixels, for the view's cursor settings
  ViewComponentRegistry components;

  // Drops the view's temporal history (camera cuts, settings changes); counted.
  void ResetHistory(u32 = 0) { ++m_historyResets; }
  u32 HistoryResets() const { return m_historyResets; }

 private:
  u32 m_historyResets = 0;
};
