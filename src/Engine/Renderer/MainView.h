// The main view of the renderer core: the scene view that the application sets up every frame, with
// its colour target, the camera of the previous frame, its frame counter and its view components.
//
// View components are optional features of a view, indexed by a process-wide type index that a type
// gets the first time it is asked for (dense and stable for the process). A view keeps one slot per
// index with a reference count: `Acquire` creates the component when the slot is empty and counts,
// `Release` counts down and destroys it at zero unless the slot is pinned. Main thread only.
#pragma once
#include <type_traits>

#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/RenderGraph.h"

namespace ViewComponents {
u32 NextTypeIndex();
template <class T>
u32 TypeIndex() {
  static const u32 index = NextTypeIndex();
  return index;
}
// Slots a registry holds once an index lies beyond it: index + 256 with the low 8 bits cleared.
constexpr u32 GrownSize(u32 index) { return (index + 256u) & ~0xFFu; }
}  // namespace ViewComponents

// What the view hands the components it creates (the renderer's per-view context; opaque here).
struct ViewRenderContext;

class ViewComponent {
 public:
  virtual ~ViewComponent() = default;
  virtual const char* Name() const = 0;
};

class ViewComponentRegistry {
 public:
  explicit ViewComponentRegistry(ViewRenderContext* context = nullptr) : m_context(context) {}
  ~ViewComponentRegistry();
  ViewComponentRegistry(const ViewComponentRegistry&) = delete;
  ViewComponentRegistry& operator=(const ViewComponentRegistry&) = delete;

  template <class T>
  T* Acquire() {
    static_assert(std::is_base_of_v<ViewComponent, T>);
    const u32 index = ViewComponents::TypeIndex<T>();
    Slot& e = SlotAt(index);
    if (!e.component) {
      if constexpr (std::is_constructible_v<T, ViewRenderContext*>)
        e.component = new T(m_context);
      else
        e.component = new T();
      e.clone = [](const ViewComponent& c) -> ViewComponent* { return new T(static_cast<const T&>(c)); };
      m_occupied.Set(index);
    }
    ++e.refs;
    return static_cast<T*>(e.component);
  }
  template <class T>
  void Release() {
    ReleaseAt(ViewComponents::TypeIndex<T>());
  }
  template <class T>
  T* Find() const {
    const u32 index = ViewComponents::TypeIndex<T>();
    return index < m_slots.Size() ? static_cast<T*>(m_slots[index].component) : nullptr;
  }
  template <class T>
  bool Has() const {
    return Find<T>() != nullptr;
  }
  // Nothing when the view already has (on) or lacks (off) the component.
  template <class T>
  void SetEnabled(bool on) {
    if (on == Has<T>()) return;
    if (on)
      Acquire<T>();
    else if (RefCount<T>() > 0)  // a pinned slot at zero keeps its component
      Release<T>();
  }
  // A pinned slot keeps its component when the count reaches zero.
  template <class T>
  void SetPinned(bool pinned) {
    SlotAt(ViewComponents::TypeIndex<T>()).pinned = pinned ? 1u : 0u;
  }
  template <class T>
  u32 RefCount() const {
    const u32 index = ViewComponents::TypeIndex<T>();
    return index < m_slots.Size() ? m_slots[index].refs : 0;
  }

  // Equal components with the same counts, for a copied view.
  void CloneInto(ViewComponentRegistry& target) const;
  // Destroys every component (the view is replaced).
  void Clear();
  u32 SlotCount() const { return m_slots.Size(); }
  const HierBitSet& Occupied() const { return m_occupied; }

 private:
  struct Slot {
    ViewComponent* component = nullptr;
    ViewComponent* (*clone)(const ViewComponent&) = nullptr;
    u32 refs = 0;
    u32 pinned = 0;
  };
  Slot& SlotAt(u32 index);
  void ReleaseAt(u32 index);
  ViewRenderContext* m_context;
  Vector<Slot> m_slots;
  HierBitSet m_occupied;
};

// Dynamic resolution of a view (its controller reads these every frame).
struct DynamicResolutionComponent : ViewComponent {
  const char* Name() const override { return "DynamicResolution"; }
  f32 forcedScale = 0.0f;
  f32 targetFrameTime = 0.0f;  // seconds
  bool lockedToRefresh = false;
};

// The presentation feature of a view; its owner sets whether a picture without the interface is needed.
struct PresentationComponent : ViewComponent {
  const char* Name() const override { return "Presentation"; }
  bool hudlessColorRequired = false;
};

// A camera as the view keeps it: where it is, where it looks and its up vector; perspective or the
// other (orthographic) class.
struct ViewCameraPose {
  Vec3 position{0.0f, 0.0f, 0.0f};
  Vec3 direction{0.0f, 0.0f, 1.0f};
  Vec3 up{0.0f, 1.0f, 0.0f};
  bool perspective = true;
  Vec3 Target() const { return Vec3{position.x + direction.x, position.y + direction.y, position.z + direction.z}; }
};

// What the application copies into the view every frame for the renderer (the main view's settings
// step); the renderer reads these, not the console variables.
struct ViewRenderSettings {
  i32 aaMode = 0;  // the frame's leading anti-aliasing value, copied as it is
  bool shadows = true;
  bool shadowFiltering = true;
  bool localLightShadows = false;
  bool softParticles = true;
  i32 ssaoLevel = 0;
  i32 xegtaoLevel = 0;
  bool sceneBufferDebugDraw = false;
  i32 pbrDiffuse = 0;
  f32 renderScale = 1.0f;
  i32 particleResolution = 0;
  u32 texelDensityDebug = 0;         // texels per metre 0-11, cell size 12-23, four switches 24-27
  f32 clearColor[4] = {0, 0, 0, 0};  // linear
  f32 grassMaxDistance = 0.0f;
  f32 grassDensity = 1.0f;
  u32 anisotropy = 0;  // 0..4
  bool postEffects = true;
  bool skyFakeShadows = true;
  bool treesNearFade = true;
  bool treesNearFadeUsePlayer = true;
  f32 treesNearFadeDepth = 0.0f;
  f32 treesNearFadeConstant = 0.6f;
  f32 foliageHue[4] = {0, 0, 0, 0};
  f32 mipBias = 0.0f;
  i32 fsrMode = 0;
  f32 fsrSharpness = 0.0f;
  f32 casSharpness = 0.0f;
  i32 contactShadows = 0;
  i32 lightShaft = 0;
  i32 fxaa = 0;
  i32 vignetting = 0;
  f32 exposureAdaptationSpeed = 0.0f;
  i32 tonemapMode = 0;
  f32 brightness = 1.0f;
  f32 contrast = 1.0f;
  f32 saturation = 1.0f;
  bool bloom = true;
  f32 bloomIntensity = 0.0f;
  f32 bloomConstant = 25.0f;
  u32 blurRadius = 1;
  u32 featureMask = 0;  // bit 0 heat haze, bit 1 always
  bool lensDistortion = false;
  f32 lensDistortionFactor = 0.0f;
  bool lensFlare = false;
  Vec3 anchor{0.0f, 0.0f, 0.0f};
  bool freeAnchor = true;
  u32 shadowMapResolution = 1024;
  i32 localLightShadowQuality = 0;
  u32 shadowDebugMode = 0;  // 4 bits
  u32 debugWord = 0;
  f32 drawDistanceFactor = 1.0f;
  f32 lodDistanceFactor = 1.0f;
  u32 lodFlags = 0;
  u32 lightGroupMask = 0;
  // The HUD's colours (packed 8-bit channels as the colour variables hold them): all bits, allies,
  // enemies, the car editor's orange.
  u32 hudColors[4] = {0xFFFFFFFFu, 0, 0, 0};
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

  // Set when the view is made (the application's main-view creation).
  const char* name = "";
  u32 viewType = 0;
  u32 viewFlags = 0;
  // 1 while the interface is drawn into the view's frames (a screenshot may clear it for one frame).
  u8 interfaceFlag = 1;
  ViewRenderSettings settings;

  // The current camera; a fixed camera per class (perspective, other) of which at most one is in use.
  ViewCameraPose currentCamera;
  ViewCameraPose fixedCameras[2];
  i32 fixedCamera = -1;  // index into fixedCameras, -1 none
  bool cameraChanged = false;

  // Drops the view's temporal history (camera cuts, settings changes); counted.
  void ResetHistory(u32 = 0) { ++m_historyResets; }
  u32 HistoryResets() const { return m_historyResets; }

 private:
  u32 m_historyResets = 0;
};
