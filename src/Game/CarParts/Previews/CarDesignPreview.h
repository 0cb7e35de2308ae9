// A car design shown without building a car: one "AnimatedEntity" for the chassis at its weld placement
// (the identity without a chassis) and one attached child per shown part at its placement relative to
// the chassis, with their models, skins ("left" for a part whose placement turns it inside out), covers,
// preview looks and poses and the design's exhaust-first marks; no physics, welds, health or networking.
// The root's local box holds every shown model's box (scaled by a part's "obb_scale_for_preview") and
// always the root's origin.
//
// A part whose definition is missing is left out without a message; a part whose entity cannot be made
// ends the part loop (the root and the parts so far are kept). Each shown part with a model gets a
// `CarDesignPreviewComponent` holding its box scale. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/GameEntity/LevelComponents.h"

class EngineEntity;
class EntityContainer;
struct CarDesignLayout;
struct PreservedAssetSet;

struct CarDesignPreviewOptions {
  // Start the idle animations and let the entities think (else the preview pose is only selected).
  bool animate = false;
  // Show every part entry, also those not present.
  bool allParts = false;
  // Resized to the design's part count, -1 each, then the handle of each shown part at its index.
  Vector<EntityHandle>* partEntities = nullptr;
};

// How deep previews may nest (a part that stands for a spawner of a design shows that design's preview).
constexpr u32 kMaxPreviewNesting = 4;

// The preview's root, or null when it cannot be made or would nest deeper than kMaxPreviewNesting
// (logged). `local`: entities without network ids.
EngineEntity* SpawnCarDesignPreview(EntityContainer& container, bool local, const CarDesignLayout& design,
                                    const CarDesignPreviewOptions& options);
// What the preview shows: the chassis' and every present part's model (each part's also with its
// "left" skin), their cover models and preview children's models, and their preview effects.
void PrecacheCarDesignPreview(PreservedAssetSet& set, const CarDesignLayout& design);
