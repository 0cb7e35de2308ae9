// A part shown outside a battle (garage, icons, model previews of shop and item windows): what its
// definition says only for previews, applied to an already spawned preview entity, and which definition
// or design a preview of a deployable or a nested car shows.
//
// Definition keys: "preview_emissive_intensity" (0..1, default 0), "idle_uv_speed" (stored clamped to
// [smallest normal float, largest float]), "preview_effects" and "preview_children" (tables of entries
// with the child attachment keys), "replaceable_spawn_def", "pre_deploy_model",
// "use_main_item_for_preview", "projectile", "deploy_def", "deploy_design", "nested_car"; the projectile's
// "quadrocopter_def" and "turret_def". A missing, empty or wrongly typed key is skipped without a
// message; a failed creation skips that entry only.
//
// Main thread only: the preview's entities belong to the preview's world.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Engine/Renderer/SceneRecordContainers.h"

class EngineEntity;
class EntityContainer;
class ScriptTable;
struct EntityDef;
struct PreservedAssetSet;

// The preview emissive strength in the mesh item's custom record.
constexpr SceneItemDataSlot kPreviewEmissiveSlot{1, 0, 1};
// The animation activity that is a model's preview pose.
constexpr i32 kActivityPreview = 3;

// The emissive strength into a live mesh item; the idle track speed into the entity's track scroll
// (made when missing).
void ApplyPreviewMaterialParams(EngineEntity& entity, const ScriptTable& definition);
// The "preview_effects", each made an emitting-off child of the entity; the entity's box grows by theirs.
void SpawnPreviewEffects(EngineEntity& entity, const ScriptTable& definition);
// The "preview_children" models, each an "AnimatedEntity" in the preview pose attached to the entity.
void SpawnPreviewChildren(EngineEntity& entity, const ScriptTable& definition, bool animate);
// The model's preview pose: played looped with `animate` (the entity then thinks every frame), else
// selected at its start and evaluated once (pending while the model loads; no thinking).
void SetPreviewPose(EngineEntity& entity, bool animate);
// The part's sub-entities and multi-part sub-parts in the preview pose, then the class preview hooks
// of its replaceable spawn definition (every hook class on its class chain, in table order).
void PreparePartPreview(EngineEntity& entity, const ScriptTable& definition, i32 stage, bool animate);

// The definition named by "replaceable_spawn_def"; null when missing, empty or unknown.
const EntityDef* FindReplaceableSpawnDef(const ScriptTable& definition);
// Its replaceable spawn definition is of one of the preview hook classes (or derives from one).
bool HasReplaceablePreview(const EntityDef& definition);
// Every non-empty "effect" of "preview_effects" into the set.
void CollectPreviewEffects(PreservedAssetSet& set, const EntityDef& definition);
// A plain model entity of the named definition at the origin (with its skin); null for an empty or
// unknown name, a definition without a model, or a failed spawn.
EngineEntity* SpawnDefModelEntity(EntityContainer& container, StringView definitionName);

// The projectile definition's string field `key`; null with "use_main_item_for_preview", without a
// "projectile" or when it names no definition.
const char* GetProjectileDefField(const ScriptTable& definition, const char* key);
// "deploy_def", else the projectile's "quadrocopter_def", else its "turret_def" (non-empty); else null.
const char* GetDeployDefName(const ScriptTable& definition);
// "deploy_design", else "nested_car" (non-empty); else null.
const char* GetNestedDesignName(const ScriptTable& definition);
