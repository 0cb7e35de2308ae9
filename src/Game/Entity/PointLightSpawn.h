// Light entities made from point-light definitions for the game's effects (blow effects, pieces).
// The definitions are ordinary entity definitions found by name. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

class EngineEntity;
class EntityWorld;

// A light of the definition at `transform`; null, with an ERROR naming the definition, when it is
// unknown or cannot be created.
EngineEntity* SpawnPointLight(EntityWorld& world, u32 layer, const Transform& transform, u32 defName, u32 flags = 0);
// A light of the definition at the local transform, for attaching; null (silently) when unknown.
EngineEntity* CreatePointLightEntity(u32 defName, EntityWorld& world, u32 layer, const Transform& local);
