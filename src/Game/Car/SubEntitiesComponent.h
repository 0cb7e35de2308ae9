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
struct PreservedAssetSet;
struct RenderTexture;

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
  // The named dye on every live part and perk entity that has a dyeing component (not the perk
  // lights); an empty name does nothing.
  void ApplyDye(const char* dyeName);
  // The car's overlay on the part copied to each live sub-entity drawn with an animated model: with
  // data, the effect flag, the four words and (when given) the texture; without, the flag cleared.
  static void ApplyOverlay(EngineEntity& part, const u32* data, RenderTexture* resource);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
// The overlay as a sub-entity takes it, on an entity drawn with an animated model (others, and
// removed ones, are left alone): with data, the effect flag, the four words and (when given) the
// texture; without, the flag cleared. The multi-part's sub-parts take it the same way.
void WriteAnimatedItemOverlay(EngineEntity* e, const u32* data, RenderTexture* texture);

// The models of the three model keys, each name once.
void PrecacheSubEntityModels(PreservedAssetSet& set, const ScriptTable& def);

using SubEntitiesComponentType = ComponentType<SubEntitiesComponent, ComponentStorageKind::Inline, 64>;
