/*
 * Turns named actions fired at an entity into calls on it, and reads the parameter an action
 * carries. Each row of the action table pairs an event name with a small function that first
 * counts itself through `Ran` and then acts on the entity, directly or through a helper. The
 * parameter readers convert whatever kind of value arrived, so a row need not look at the kind
 * itself. The counts live in one process-wide record that lasts until it is reset.
 */
#include "Game/Entity/EntityActions.h"

#include "Core/Text/Parse.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"

f32 ActionParamFloat(const ActionCallContext& context) {
  const PropertyValue* p = context.parameter;
  if (!p) return 0.0f;
  switch (p->Kind()) {
    case PropertyValue::kInt:
    case PropertyValue::kBool: return static_cast<f32>(p->Int());
    case PropertyValue::kUInt: return static_cast<f32>(p->UInt());
    case PropertyValue::kFloat: return p->Float();
    // Text is parsed in double precision and narrowed afterwards. A kind without a case here reads
    // as 0, the same as a missing parameter.
    case PropertyValue::kText: return static_cast<f32>(ParseDouble(p->Text()));
    default: return 0.0f;
  }
}

i32 ActionParamInt(const ActionCallContext& context) {
  const PropertyValue* p = context.parameter;
  if (!p) return 0;
  switch (p->Kind()) {
    case PropertyValue::kInt:
    case PropertyValue::kBool: return p->Int();
    case PropertyValue::kUInt: return static_cast<i32>(p->UInt());
    case PropertyValue::kFloat: {
      // Truncated; a value no integer holds gives the nearer bound (NaN gives 0) instead of an
      // undefined conversion.
      const f32 f = p->Float();
      // Only NaN differs from itself. It has to go first, because it fails both bound checks below
      // and would reach the cast.
      if (!(f == f)) return 0;
      // The literal rounds to 2147483648 as a float, so this catches every value from 2^31 up,
      // while the largest float below it, 2147483520, still converts normally.
      if (f >= 2147483647.0f) return 2147483647;
      if (f <= -2147483648.0f) return -2147483647 - 1;
      return static_cast<i32>(f);
    }
    case PropertyValue::kText: return ParseInt(p->Text());
    default: return 0;
  }
}

// An unsigned value keeps its 32 bits, and text goes through a 64-bit parse so that "4294967295"
// is not held to the signed range. Everything else takes the signed reading with its bits kept: an
// integer -1 becomes 4294967295, and a float of 3e9 stops at 2147483647.
u32 ActionParamUInt(const ActionCallContext& context) {
  const PropertyValue* p = context.parameter;
  if (p && p->Kind() == PropertyValue::kUInt) return p->UInt();
  if (p && p->Kind() == PropertyValue::kText) return static_cast<u32>(ParseInt64(p->Text()));
  return static_cast<u32>(ActionParamInt(context));
}

StringView ActionParamText(const ActionCallContext& context) {
  return context.parameter ? context.parameter->Text() : StringView();
}

bool EmitDeathEffect(BaseEntity& entity) {
  const bool networked = entity.NetworkId() != kNoNetworkId;
  // A replica leaves the effect to the broadcast from the owning side; playing it here too would
  // show it twice.
  if (networked && entity.IsReplica()) return false;
  BlowEffectParams params;
  params.velocity = entity.GetLinearVelocity();
  if (networked)
    BlowEffects::PlayAndBroadcast(&entity, params, nullptr);
  else
    BlowEffects::PlayLocal(&entity, params, nullptr);
  return true;
}

bool SetRenderPin0(BaseEntity& entity, u32 value) {
  const SceneItemHandle item = entity.m_sceneItem;
  const u32 kind = SceneItemKind(item);
  Scene* scene = entity.GetScene();
  // The kind is checked before the container is fetched, since only the two mesh kinds are passed
  // to `Meshes`. The handle is then checked against that container, so an item that is no longer
  // valid gives false and no flag is written.
  if (item == kNoSceneItem || !scene || (kind != SCENE_KIND_MESHES_STATIC && kind != SCENE_KIND_MESHES_DYNAMIC))
    return false;
  MeshContainer& meshes = scene->Meshes(kind);
  if (!meshes.IsValidHandle(item)) return false;
  meshes.SetItemFlag(item, kRenderPin0ItemFlag, value);
  return true;
}

namespace {
BaseEntity& Base(EngineEntity* self) { return *static_cast<BaseEntity*>(self); }

EntityActionFigures s_figures;
// An action of the table ran (its row's index).
void Ran(u32 row) {
  ++s_figures.runs;
  // Rows from 32 on count as runs only, as the mask has no bit for them and the shift would be
  // undefined. The first run of row 5 sets bit 0x20 and raises `kinds`; later runs raise only
  // `runs`.
  if (row < 32 && !(s_figures.kindMask & (1u << row))) {
    s_figures.kindMask |= 1u << row;
    ++s_figures.kinds;
  }
}

void SetDamageable(EngineEntity* self, bool on) {
  self->m_setupFlags = on ? static_cast<u8>(self->m_setupFlags | kEntityDamageable)
                          : static_cast<u8>(self->m_setupFlags & ~kEntityDamageable);
}

// The number each function gives to `Ran` is written by hand and must equal the row's position
// here. Inserting or moving a row means renumbering those after it, or the mask reports the wrong
// actions.
const PropertyRow kRows[] = {
    {"Remove", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(0);
       self->Remove();
     },
     "ActionRemove"},
    {"EnableDrawing", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(1);
       self->SetHidden(false);
     },
     "ActionEnableDrawing"},
    {"DisableDrawing", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(2);
       self->SetHidden(true);
     },
     "ActionDisableDrawing"},
    {"EnableAi", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(3);
       Base(self).EnableAiThink(true);
     },
     "ActionEnableAiThink"},
    {"DisableAi", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(4);
       Base(self).EnableAiThink(false);
     },
     "ActionDisableAiThink"},
    {"SetDamageable", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(5);
       SetDamageable(self, true);
     },
     "ActionSetDamageable"},
    {"SetUndamageable", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(6);
       SetDamageable(self, false);
     },
     "ActionSetUndamageable"},
    {"SetRenderPin0", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext& c) {
       Ran(7);
       SetRenderPin0(Base(self), ActionParamUInt(c));
     },
     "ActionSetRenderPin0"},
    {"ClearTargetEvents", PropertyRow::kActionRow, [](EngineEntity*, const ActionCallContext&) { Ran(8); },
     "ActionClearTargetEvents"},
    {"EmitDeathEffect", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(9);
       EmitDeathEffect(Base(self));
     },
     "ActionEmitDeathEffect"},
    {"EmitDeathEffectAndRemove", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       Ran(10);
       // The effect comes before the removal because it reads the entity's velocity. Its result is
       // ignored, so a replica that plays nothing is still removed.
       EmitDeathEffect(Base(self));
       self->Remove();
     },
     "ActionEmitDeathEffectAndRemove"},
};
}  // namespace

// The engine entity has no table of its own.
const PropertyTable kBaseEntityActions = {kRows, sizeof(kRows) / sizeof(kRows[0]), nullptr};

const EntityActionFigures& EntityActionCounts() { return s_figures; }
void ResetEntityActionCounts() { s_figures = EntityActionFigures(); }
