// The component that lets an entity carry custom HUD marks (the marker rules test its presence),
// with how its owner moves. Its kind is registered with the character's components.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;

// Marks an entity that may carry a custom HUD marker (the marker code tests its presence) and how it
// moves.
struct CustomHudMarkerComponent {
  EngineEntity* entity = nullptr;  // the owner
  Vec3 velocity;
  f64 lastMovingTime = 0.0;  // game time the owner last moved

  // Each frame: the owner's linear velocity, and now as the last moving time above 0.5 m/s.
  void Update(f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using CustomHudMarkerComponentType =
    ComponentType<CustomHudMarkerComponent, ComponentStorageKind::Inline, 64, true, false, false>;
