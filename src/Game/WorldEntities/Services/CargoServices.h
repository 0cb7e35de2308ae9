// What a cargo asks of the ropes (the car modules' rope entity): making one of a rope def, hooking it
// from the cargo to a hit point, which entity hangs at its far end, and letting it go. The owner of the
// ropes fills it; without it a cargo is never towed. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;
class EntityWorld;
struct TraceHit;

class CargoServices {
 public:
  // An entity of `ropeDef` on the layers of `layerMask`; null when it cannot be made.
  virtual EngineEntity* CreateRope(EntityWorld& world, StringView ropeDef, u32 layerMask) = 0;
  // Hooks `rope` from `cargo` to the hit along the unit (or zero) `direction`, with the hook def's
  // index (-1: none).
  virtual void AttachRope(EngineEntity& rope, EngineEntity& cargo, const TraceHit& hit, const Vec3& direction,
                          i32 hookDef) = 0;
  // The entity hooked at the rope's far end, or null.
  virtual EngineEntity* FarEnd(EngineEntity& rope) = 0;
  // Lets go of both ends.
  virtual void Detach(EngineEntity& rope) = 0;

  static CargoServices* Get() { return s_instance; }
  static void Install(CargoServices* services) { s_instance = services; }

 protected:
  ~CargoServices() = default;

 private:
  static inline CargoServices* s_instance = nullptr;
};
