// The scene's landscape instance container (kind "Landscape New"): each item owns one terrain piece
// of the landscape renderer. The landscape renderer and the loading screen walk the active pieces
// every frame through the visit operations. Unlike the other containers it owns heap objects: an
// item's piece is destroyed when the item is released or the container cleared.
//
// The pieces are the landscape's: it installs the maker that builds one from a description (tests
// install a fake). Invalid handles trap. Game thread, or the thread that runs the loading frame.
#pragma once
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/SceneContainer.h"

class Scene;

// One terrain piece as the container sees it.
class LandscapeInstance {
 public:
  virtual ~LandscapeInstance() = default;
  virtual void LocalBounds(Vec4& min, Vec4& max) const = 0;
  // Three basis rows and the position row.
  virtual const Vec4* Transform() const = 0;
  virtual void Update(void* context) = 0;
  // The piece's two operations that take a 16-byte value.
  virtual void ApplyA(const Vec4& value) = 0;
  virtual void ApplyB(const Vec4& value) = 0;
  // Draws the piece as item `dense` of a set, then refreshes its render data, materials and
  // collision data.
  virtual void Render(u32 dense) = 0;
  virtual void RefreshParts() = 0;
  virtual void DrawDebug(SceneDebugPanel& panel) = 0;
};

struct LandscapeInstanceDesc {
  u32 userFlags = 0;
  const void* data = nullptr;  // the landscape's own description
};

using LandscapeInstanceMaker = LandscapeInstance* (*)(Scene* scene, const LandscapeInstanceDesc& desc);

class LandscapeInstanceContainer : public SceneContainer {
 public:
  explicit LandscapeInstanceContainer(Scene* scene = nullptr, const u32* lockWord = nullptr);
  ~LandscapeInstanceContainer() override;

  static void SetMaker(LandscapeInstanceMaker maker);

  // Makes the item's piece; the item is enabled with the description's user flags and the piece's
  // box. Without an installed maker the item stays empty and disabled.
  void AddInstance(SceneItemHandle handle, const LandscapeInstanceDesc& desc);
  // After the piece moved or changed.
  void UpdateBounds(SceneItemHandle handle);
  LandscapeInstance* Instance(SceneItemHandle handle) const { return m_instances[Resolve(handle)]; }

  void VisitActive(void* context);
  void VisitActiveA(const Vec4& value);
  void VisitActiveB(const Vec4& value);
  void VisitSet(const HierBitSet& set);

  // "Instances": one line per item by slot, in handle order; the picked one draws its own view.
  void DrawDebugPanel(SceneDebugPanel& panel) const override;
  SceneItemHandle Selected() const { return m_selected; }

 protected:
  void OnRelease(u32 dense) override;
  void OnResize(u32 capacity) override;
  void OnSwap(u32 a, u32 b) override;
  void OnCleared() override;

 private:
  void SetBoundsFrom(u32 dense);

  Scene* m_scene;
  Vector<LandscapeInstance*> m_instances;
  mutable SceneItemHandle m_selected = kNoSceneItem;
};
