// A part's animated sub-models: up to four part entities, four perk entities and four perk lights,
// each an entity of its own spawned with the part and attached at the part model's bone
// "part_entity_%d", "perk_entity_%d" or "perk_light_%d" (the root when the bone is missing). Perk
// lights start hidden; the part's perk shows and hides them, optionally with the preparation fade, and
// moves their glow toward a target (never past it). The handles live in fixed arrays. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/ComponentStorages.h"

class ScriptTable;

struct SubEntitiesComponent {
  static constexpr u32 kSlots = 4;
  // The perk light's glow (0..1) in its model item's custom record.
  static constexpr SceneItemDataSlot kGlowSlot{3, 1, 1};

  struct PerkLight {
    EntityHandle entity = kNoEntityHandle;
    f64 preparationEnd = 0.0;  // game time; 0: no fade running
  };

  EngineEntity* entity = nullptr;  // the part
  EntityHandle partEntities[kSlots] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  u32 partEntityCount = 0;
  EntityHandle perkEntities[kSlots] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  u32 perkEntityCount = 0;
  PerkLight perkLights[kSlots];
  u32 perkLightCount = 0;
  Vec3 preparationColour;
  f32 preparationBorderWidth = 0.0f;
  u16 preparationIntensity = 0;
  f32 preparationDuration = 0.0f;
  bool hidePerkLightsInPreview = true;
  f32 perkLightGlowInPreview = 0.0f;

  // Null when the definition names none of the three model keys.
  static SubEntitiesComponent* CreateForPart(const ScriptTable& def, EngineEntity& part);
  // The models the three keys name, for the precacher.
  static void PrecacheModels(struct PreservedAssetSet& set, const ScriptTable& def);
  void Init(const ScriptTable& def);
  // With preparation (and a duration above 0) the fade runs first; hiding then waits for its end, the
  // caller repeating the call each frame.
  void SetPerkLightHidden(u32 index, bool hidden, bool withPreparation);
  // Moves the glow by dt / time toward `target` (at once for a time of 0 or less), stopping at it.
  void SetPerkLightGlow(u32 index, f32 target, f32 transitionTime, f32 dt);
  f32 PerkLightGlow(u32 index) const;  // -1 without a live item
  void ApplyPreview();

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using SubEntitiesComponentType = ComponentType<SubEntitiesComponent, ComponentStorageKind::Inline, 64>;
