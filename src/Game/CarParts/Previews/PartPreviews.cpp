/*
 * Turns the preview-only keys of a definition table into visible changes on an entity that already
 * exists, and follows the names in such a table to the definition or design to show. Extra models
 * and effects are spawned as children, and models are posed through `SetPreviewPose`, which also
 * decides whether an entity thinks. `PreparePartPreview` finds or makes the part's components,
 * poses their entities, and ends by calling out through the shared `PreviewHooks` table. The hook
 * pointers may be unset and are tested before use.
 */
#include "Game/CarParts/Previews/PartPreviews.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/CarParts/Previews/PreviewHooks.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/ChildEntities.h"
#include "Game/Weapons/PreDeployComponent.h"

namespace {
// Accepts null and empty names, so the result of `NonEmpty` can be passed in directly and a
// missing key simply ends as a null definition.
const EntityDef* FindDefNamed(const char* name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs && name && *name ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
}

// Missing, unreadable and empty strings all become null, which leaves callers a single test.
const char* NonEmpty(const ScriptTable& t, const char* key) {
  const char* v = nullptr;
  return t.GetString(key, v) && v && *v ? v : nullptr;
}

// Gives "" instead of null, so the result can be handed on as text without a check.
const char* DefName(const EngineEntity& e) {
  const char* text = e.Def() ? NameTable::GetText(e.Def()->nameId) : nullptr;
  return text ? text : "";
}

// The child spawner works on a `BaseEntity`; for another kind of entity this is null and the spawn
// functions below do nothing.
BaseEntity* AsBase(EngineEntity& e) { return e.IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(&e) : nullptr; }

// A handle that no longer resolves to an entity is skipped, so callers may pass handle lists
// without filtering them.
void PosePreviewHandle(EntityHandle h, bool animate) {
  if (EngineEntity* e = EntityIdTable::Get(h)) SetPreviewPose(*e, animate);
}

// The effect's local box placed by its local transform, widening [min, max].
void GrowByChild(const EngineEntity& child, Vec3& min, Vec3& max) {
  const Vec3 lo = child.LocalBoundsMin(), hi = child.LocalBoundsMax();
  // An inverted box, or one with a NaN bound, fails this test and leaves the parent's box alone.
  if (!(hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z)) return;
  const Matrix4 at = child.GetLocalTransform().ToMatrixWithScale();
  // The centre is moved as a point, translation included; the half axes below are turned as
  // directions, without it.
  const Vec3 centre = at.TransformPoint((lo + hi) * 0.5f);
  const Vec3 half = (hi - lo) * 0.5f;
  // How far each half axis reaches along the parent's axes: the absolute rotation times the half extent.
  const Vec3 ax = at.TransformVector(Vec3(1, 0, 0)), ay = at.TransformVector(Vec3(0, 1, 0)),
             az = at.TransformVector(Vec3(0, 0, 1));
  // For a child turned 90 degrees about z with half size (2, 1, 0), the x axis maps to y and the y
  // axis to -x, so the extent becomes (1, 2, 0). Without the absolute values, opposite signs could
  // cancel and the box would come out too small.
  Vec3 extent;
  for (u32 r = 0; r < 3; ++r)
    (&extent.x)[r] = std::fabs((&ax.x)[r]) * half.x + std::fabs((&ay.x)[r]) * half.y + std::fabs((&az.x)[r]) * half.z;
  min = Vec3(std::fmin(min.x, centre.x - extent.x), std::fmin(min.y, centre.y - extent.y),
             std::fmin(min.z, centre.z - extent.z));
  max = Vec3(std::fmax(max.x, centre.x + extent.x), std::fmax(max.y, centre.y + extent.y),
             std::fmax(max.z, centre.z + extent.z));
}
}  // namespace

// The table is built on the first call and the same object is returned by reference afterwards, so
// a hook set through it is seen by later callers.
PartPreviewHooks& PreviewHooks() {
  static PartPreviewHooks hooks;
  return hooks;
}

void ApplyPreviewMaterialParams(EngineEntity& entity, const ScriptTable& definition) {
  if (MeshContainer* items = MeshesOf(entity)) {
    // Starts at 0 and is written even when the key is missing, so the slot holds a defined value
    // after this call.
    f32 emissive = 0.0f;
    definition.GetFloat("preview_emissive_intensity", emissive);
    // The finite test has to come before the clamp, because a NaN would pass through `std::clamp`.
    // An infinite value becomes 0, not 1, while 1.7 becomes 1.
    emissive = std::isfinite(emissive) ? std::clamp(emissive, 0.0f, 1.0f) : 0.0f;
    // The slot takes a 32-bit word, so the float's bits are copied unchanged: 1.0 is stored as
    // 0x3F800000, not as the integer 1.
    u32 word = 0;
    std::memcpy(&word, &emissive, sizeof(word));
    items->SetItemCustomData(entity.m_sceneItem, kPreviewEmissiveSlot, &word);
  }
  f32 speed = 0.0f;
  // With no such key the condition stops early, so no track component is added and an existing
  // speed is kept.
  if (definition.GetFloat("idle_uv_speed", speed) && TrackAnimComponentType::StorageOf(&entity))
    TrackAnimComponentType::GetOrAdd(&entity)->SetSpeed(speed);
}

void SpawnPreviewEffects(EngineEntity& entity, const ScriptTable& definition) {
  ScriptTable list;
  BaseEntity* parent = AsBase(entity);
  if (!parent || !entity.World() || !definition.GetTable("preview_effects", list)) return;
  // Growth starts from the entity's present box, so a second call adds to the result of the first.
  Vec3 min = entity.LocalBoundsMin(), max = entity.LocalBoundsMax();
  bool grown = false;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable entry;
    if (!list.GetTableAt(i, entry)) continue;
    EffectEntity* fx = ChildSpawner::SpawnEffectEntry(*parent, entry);
    if (!fx) continue;
    GrowByChild(*fx, min, max);
    grown = true;
  }
  // If no effect was made, the entity's box is not written at all.
  if (!grown) return;
  entity.m_localBoundsMin = min;
  entity.m_localBoundsMax = max;
}

void SpawnPreviewChildren(EngineEntity& entity, const ScriptTable& definition, bool animate) {
  ScriptTable list;
  BaseEntity* parent = AsBase(entity);
  EntityWorld* world = entity.World();
  // The order matters: the world is tested before its container is asked for, and the list is read
  // last.
  if (!parent || !world || !world->HasContainer() || !definition.GetTable("preview_children", list)) return;
  const EntityDef* animated = FindDefNamed("AnimatedEntity");
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable entry;
    if (!list.GetTableAt(i, entry)) continue;
    const char* model = NonEmpty(entry, "model");
    if (!model || !animated) continue;
    ChildElement placement;
    // Read before the entity is created, so an entry with a bad placement does not leave an
    // unattached child behind.
    if (!ReadChildElement(entry, placement, DefName(entity))) continue;
    // The child starts at the parent's transform and on its layers; its own offset comes from
    // `placement` when it is attached below.
    EngineEntity* child = world->Container().CreateEntity(animated, AnimatedEntity::s_class, Guid(), 0,
                                                          entity.m_layerMask, nullptr, entity.GetTransform(), 0,
                                                          nullptr, false);
    if (!child) continue;
    const char* skin = NonEmpty(entry, "skin");
    child->SetModelNow(NameTable::Intern(StringView(model)),
                       skin ? SkinRequest{1, NameTable::Intern(StringView(skin))} : SkinRequest{});
    // Set after the model, because the pose is chosen only for an entity that has one.
    SetPreviewPose(*child, animate);
    ChildSpawner::AttachSpawnedChild(*parent, *child, placement);
  }
}

// Thinking is set on every call, so calling again with the other `animate` value switches an
// entity over. An entity without a model ends with thinking off.
void SetPreviewPose(EngineEntity& entity, bool animate) {
  bool animated = false;
  if (entity.m_renderModel && entity.IsA(AnimatedEntity::s_class)) {
    AnimatedEntity& a = static_cast<AnimatedEntity&>(entity);
    if (animate) {
      // A model without a sequence for this activity starts nothing here, yet the entity still
      // thinks.
      if (a.HasSequenceForActivity(kActivityPreview)) a.StartActivity(kActivityPreview, true);
      animated = true;
    } else {
      // Selected at its start; a model still loading takes it as its pending activity.
      a.SetActivityPose(kActivityPreview, 1);
      // The pose is evaluated only if the activity was really taken. This one evaluation matters
      // because thinking is switched off below.
      if (!entity.IsModelLoading() && a.CurrentActivity() == kActivityPreview) a.UpdatePoseNow();
    }
  } else if (entity.m_renderModel) {
    // Other entity classes have no activity to select here, so for them `animate` only decides
    // about thinking.
    animated = animate;
  }
  entity.SetThinkEnabled(animated);
}

// Each component is looked up first and made only if absent, so a repeated call poses the existing
// entities again instead of spawning a second set.
void PreparePartPreview(EngineEntity& entity, const ScriptTable& definition, i32 stage, bool animate) {
  if (definition.HasKey("pre_deploy_model") && PreDeployComponentType::StorageOf(&entity)) {
    PreDeployComponent* pre = PreDeployComponentType::Get(&entity);
    if (!pre) {
      pre = PreDeployComponent::Add(&entity);
      // Set up only when newly added; a component that was already there keeps its models.
      if (pre) pre->Setup(&definition);
    }
    if (pre)
      for (EntityHandle h : pre->models) PosePreviewHandle(h, animate);
  }
  if (SubEntitiesComponentType::StorageOf(&entity)) {
    SubEntitiesComponent* sub = SubEntitiesComponentType::Get(&entity);
    if (!sub) sub = SubEntitiesComponent::CreateForPart(definition, entity);
    if (sub) {
      for (u32 i = 0; i < sub->partEntityCount; ++i) PosePreviewHandle(sub->partEntities[i], animate);
      for (u32 i = 0; i < sub->perkEntityCount; ++i) PosePreviewHandle(sub->perkEntities[i], animate);
      // Runs after the sub-entities have been posed, and on both new and existing components.
      sub->ApplyPreview();
    }
  }
  if (MultiPartComponentType::StorageOf(&entity)) {
    MultiPartComponent* multi = MultiPartComponentType::Get(&entity);
    // May give null, in which case the part has no sub-parts to pose.
    if (!multi) multi = TryInitMultiPart(entity, definition);
    if (multi)
      for (EntityHandle h : multi->subParts) PosePreviewHandle(h, animate);
  }
  // Comes last, so the hooks find the part's components already in place. `stage` is not used
  // here, only passed on to them.
  const EntityDef* replaceable = FindReplaceableSpawnDef(definition);
  if (replaceable && replaceable->scriptTable && PreviewHooks().runClassPreviews)
    PreviewHooks().runClassPreviews(entity, *replaceable, stage);
}

const EntityDef* FindReplaceableSpawnDef(const ScriptTable& definition) {
  return FindDefNamed(NonEmpty(definition, "replaceable_spawn_def"));
}

// Answers false while no hook is registered, even if the definition does name a replaceable one.
bool HasReplaceablePreview(const EntityDef& definition) {
  const EntityDef* replaceable = definition.scriptTable ? FindReplaceableSpawnDef(*definition.scriptTable) : nullptr;
  return replaceable && PreviewHooks().hasClassPreview && PreviewHooks().hasClassPreview(*replaceable);
}

void CollectPreviewEffects(PreservedAssetSet& set, const EntityDef& definition) {
  ScriptTable list;
  if (!definition.scriptTable || !definition.scriptTable->GetTable("preview_effects", list)) return;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable entry;
    const char* effect = nullptr;
    // Only the name is gathered; the other keys of an entry play no part, so an effect can be
    // listed here whose spawn later fails.
    if (list.GetTableAt(i, entry) && entry.GetString("effect", effect) && effect && *effect)
      set.AddEffect(NameTable::Intern(StringView(effect)));
  }
}

// The entity is created from the "BaseEntity" definition and borrows only model and skin from the
// named one, so it does not take on that definition's class.
EngineEntity* SpawnDefModelEntity(EntityContainer& container, StringView definitionName) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && definitionName.len ? defs->Find(NameTable::Intern(definitionName)) : nullptr;
  const EntityDef* plain = FindDefNamed("BaseEntity");
  if (!def || !def->model || !plain) return nullptr;
  EngineEntity* e = container.CreateEntity(plain, BaseEntity::s_class, Guid(), 0, 1, nullptr, Transform::Identity(), 0,
                                           nullptr, false);
  if (!e) return nullptr;
  e->SetModelNow(def->model, def->skin ? SkinRequest{1, def->skin} : SkinRequest{});
  return e;
}

const char* GetProjectileDefField(const ScriptTable& definition, const char* key) {
  bool mainItem = false;
  // The flag is tested before the projectile is looked up, so it wins even when a valid
  // "projectile" is given.
  if (!definition.IsValid() || (definition.GetBool("use_main_item_for_preview", mainItem) && mainItem)) return nullptr;
  const EntityDef* projectile = FindDefNamed(NonEmpty(definition, "projectile"));
  if (!projectile || !projectile->scriptTable || !projectile->scriptTable->IsValid()) return nullptr;
  const char* v = nullptr;
  // The string may be empty here, since only a failed read gives null; callers have to test for
  // that themselves.
  return projectile->scriptTable->GetString(key, v) ? v : nullptr;
}

const char* GetDeployDefName(const ScriptTable& definition) {
  // The part's own key is read first and is not affected by "use_main_item_for_preview", which
  // blocks only the two projectile lookups.
  if (const char* own = NonEmpty(definition, "deploy_def")) return own;
  // The order is the priority. An empty "quadrocopter_def" does not end the search: with "" there
  // and "X" in "turret_def", the result is "X".
  for (const char* key : {"quadrocopter_def", "turret_def"})
    if (const char* v = GetProjectileDefField(definition, key); v && *v) return v;
  return nullptr;
}

// Returns only a name; whether such a design exists is not checked here.
const char* GetNestedDesignName(const ScriptTable& definition) {
  if (const char* v = NonEmpty(definition, "deploy_design")) return v;
  return NonEmpty(definition, "nested_car");
}
