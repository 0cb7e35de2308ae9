// What the part previews ask of the world entities' layer, which sits beside the car's: the preview
// hooks of the classes a part may stand for (target dummies, meters, ranges, goals). The application
// installs them at start-up; without them a replaceable part shows only its own model. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;
struct EntityDef;

struct PartPreviewHooks {
  // Every preview hook of the definition's class chain, in the hook classes' order, on the entity.
  void (*runClassPreviews)(EngineEntity& entity, const EntityDef& replaceable, i32 stage) = nullptr;
  // Some class of the definition's chain has a preview hook.
  bool (*hasClassPreview)(const EntityDef& replaceable) = nullptr;
};
PartPreviewHooks& PreviewHooks();
