// What world entities ask of the car designs: shared design assets by name, a design's bounding box,
// cars spawned from a design, their spawn fade-in, the design's placeholder and precache, and the
// ranked-event skin a spawner hands to what it spawns. The application fills it at start-up; without
// it no entity builds anything from a design. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class CarDesignAsset;
class EngineEntity;
struct PreservedAssetSet;
struct Transform;

class CarDesignServices {
 public:
  // The design's asset with one reference for the caller (read at once), or null when the name is
  // empty or names no design that loads.
  virtual CarDesignAsset* Acquire(StringView name) = 0;
  virtual void Release(CarDesignAsset* design) = 0;
  // The design's box in the car's own frame (the chassis at the origin); false when it has none.
  virtual bool DesignBounds(CarDesignAsset* design, Vec3& min, Vec3& max) = 0;
  // A car of the design in the world of `near` (its layer mask given), null on failure.
  virtual EngineEntity* SpawnCarDesign(CarDesignAsset* design, EngineEntity& near, u32 layerMask,
                                       const Transform& transform) = 0;
  // The car's fade-in on spawn.
  virtual void StartFadeIn(EngineEntity& car, f32 seconds) = 0;
  // A static, non-simulated stand-in of the design, made in the world of `owner`; null when none.
  virtual EngineEntity* CreatePlaceholder(CarDesignAsset* design, EngineEntity& owner) = 0;
  // What spawning the design's cars needs, and what its placeholder needs.
  virtual void PrecacheDesign(CarDesignAsset* design, PreservedAssetSet& set) = 0;
  virtual void PrecachePlaceholder(CarDesignAsset* design, PreservedAssetSet& set) = 0;
  // The entity's ranked-event skin (0: none), and giving one to another entity.
  virtual u32 RankedEventSkin(const EngineEntity& entity) = 0;
  virtual void SetRankedEventSkin(EngineEntity& entity, u32 skin) = 0;

  static CarDesignServices* Get() { return s_instance; }
  static void Install(CarDesignServices* services) { s_instance = services; }

 protected:
  ~CarDesignServices() = default;

 private:
  static inline CarDesignServices* s_instance = nullptr;
};

// One reference to a design asset of the services, released when the handle goes.
class CarDesignHandle {
 public:
  CarDesignHandle() = default;
  CarDesignHandle(const CarDesignHandle&) = delete;
  CarDesignHandle& operator=(const CarDesignHandle&) = delete;
  ~CarDesignHandle() { Reset(); }
  // Takes over the reference of an acquired design (null: none).
  void Reset(CarDesignAsset* design = nullptr) {
    CarDesignServices* services = CarDesignServices::Get();
    if (m_design && services) services->Release(m_design);
    m_design = design;
  }
  CarDesignAsset* Get() const { return m_design; }
  explicit operator bool() const { return m_design != nullptr; }

 private:
  CarDesignAsset* m_design = nullptr;
};
