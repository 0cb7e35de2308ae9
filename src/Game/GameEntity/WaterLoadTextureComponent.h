// A water volume whose textures are still loading waits in a `WaterLoadTextureComponent` holding their
// references; the completion pass, run by the game logic once per update and once at level load, hands
// each water whose textures have all loaded to the renderer and drops its component, which gives the
// references back. Not replicated. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/GameEntity/WaterTextures.h"

struct WaterLoadTextureComponent {
  EngineEntity* entity = nullptr;
  WaterTextureHolder textures;

  // The completion pass over the world's records: every complete record of a water volume that is
  // not removed registers its water with the renderer and goes.
  static void ProcessLoaded(EntityWorld& world);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using WaterLoadTextureComponentType = ComponentType<WaterLoadTextureComponent, ComponentStorageKind::Inline, 256>;
