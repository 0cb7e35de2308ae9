/*
 * Assembles a displayable car from a design layout and, separately, gathers the assets that
 * display needs. The spawner creates the root, dresses it from the chassis definition, then walks
 * the part entries: create, dress, pose, attach, place, measure. The entities are made from the
 * "AnimatedEntity" definition, so the part's own definition table is handed along to the
 * PartPreviews functions instead of being read from the entity. The root's box is collected in two
 * local vectors during the loop and written once at the end. A static depth counter is shared by
 * nested calls.
 */
#include "Game/CarParts/Previews/CarDesignPreview.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/CarParts/Previews/PartPreviews.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/GameEntity/AnimatedEntity.h"

namespace {
// Id 0 stands for no name, so optional names such as a missing chassis, cover or dye can be passed
// straight in and give null, as does a missing definition table.
const EntityDef* FindDef(u32 nameId) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs && nameId ? defs->Find(nameId) : nullptr;
}

// Folds three cases into one null: no definition, no table, and a table that is not valid. Callers
// then need a single test before reading keys.
const ScriptTable* TableOf(const EntityDef* def) {
  return def && def->scriptTable && def->scriptTable->IsValid() ? def->scriptTable : nullptr;
}

// The entity is an "AnimatedEntity", so the design's item name and weapon group have to be put on
// it explicitly. Each is written only if the entity has storage for that component.
void SetItemAndGroup(EngineEntity& e, u32 item, u8 group) {
  DamageItems::ItemRef ref;
  ref.name = item;
  if (KepItemComponentType::StorageOf(&e)) SetEntityKepItem(&e, ref);
  if (WeaponGroupComponentType::StorageOf(&e)) WeaponGroupComponentType::GetOrAdd(&e)->SetGroup(group);
}

// A definition without a model leaves the entity without one, which the later steps test through
// `m_renderModel`. A skin is requested only when the definition names one.
void GiveModel(EngineEntity& e, const EntityDef& def) {
  if (def.model) e.SetModelNow(def.model, def.skin ? SkinRequest{1, def.skin} : SkinRequest{});
}

// Grows the box just enough to hold `p`; it never shrinks. The caller must start from a real box
// or point, not from uninitialised vectors.
void Widen(Vec3& min, Vec3& max, const Vec3& p) {
  min = Vec3(std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z));
  max = Vec3(std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z));
}

// A vector value, or a table of three numbers.
bool ReadThreeFloats(const ScriptTable& t, const char* key, Vec3& out) {
  if (t.GetVec3(key, out)) return true;
  // The second form is a list read by index from 0, for example {2, 1, 1}. The numbers go into `v`
  // first, so a list that breaks off after two of them leaves `out` as it was.
  ScriptTable list;
  Vec3 v;
  if (!t.GetTable(key, list) || !list.GetFloatAt(0, v.x) || !list.GetFloatAt(1, v.y) || !list.GetFloatAt(2, v.z))
    return false;
  out = v;
  return true;
}

// The box scale of "obb_scale_for_preview": used when it differs from 1 by 0.001 or more on some axis
// and is a valid scale (finite, above 0); a bad one is logged and the entity's own scale is kept.
Vec3 PreviewBoxScale(const ScriptTable* def, const Vec3& own, const char* name) {
  Vec3 s(1.0f, 1.0f, 1.0f);
  if (!def || !ReadThreeFloats(*def, "obb_scale_for_preview", s)) return own;
  // A temporary component is used only for its `IsUnitScale` test, so the tolerance is the one the
  // component itself applies.
  CarDesignPreviewComponent probe;
  probe.scale = s;
  if (probe.IsUnitScale()) return own;
  const bool valid = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && s.x > 0.0f && s.y > 0.0f &&
                     s.z > 0.0f;
  if (!valid) {
    CORE_LOG(LOG_ERROR, "CarDesignPreview: '%s' has an invalid obb_scale_for_preview; its own scale is used", name);
    return own;
  }
  return s;
}

// The model box's 8 corners, scaled, then placed by `local`'s rotation and position (the entity's
// place in the root's frame).
void WidenByModel(const EngineEntity& e, const Transform& local, const Vec3& scale, Vec3& min, Vec3& max) {
  const RenderModel* model = e.m_renderModel;
  if (!model) return;
  const Vec3 lo = model->boundsMin, hi = model->boundsMax;
  // Written as a negated "hi >= lo" so that a NaN bound fails as well as an inverted box; either
  // way the model adds nothing.
  if (!(hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z)) return;
  // The centre takes the signed scale and the half size its absolute value, so a mirrored box
  // stays well formed. With x from 1 to 3 and a scale of -2, the centre is -4 and the half size 2,
  // which gives -6 to -2.
  const Vec3 centre = (lo + hi) * 0.5f * scale;
  const Vec3 half = (hi - lo) * 0.5f;
  const Vec3 h(half.x * std::fabs(scale.x), half.y * std::fabs(scale.y), half.z * std::fabs(scale.z));
  // The three low bits of `i` choose the sign per axis: 5 is binary 101, so it is the corner at
  // +x, -y, +z.
  for (u32 i = 0; i < 8; ++i) {
    const Vec3 corner(centre.x + (i & 1 ? h.x : -h.x), centre.y + (i & 2 ? h.y : -h.y), centre.z + (i & 4 ? h.z : -h.z));
    Widen(min, max, local.rotation.Rotate(corner) + local.position);
  }
}

// The sign of the upper 3x3 determinant tells mirroring: a scale of (-1, 1, 1) gives -1 and
// counts, while (-1, -1, 1) gives +1 and is only a half turn. The negated test also counts a
// flattened (0) or NaN matrix as turned.
bool TurnsInsideOut(const Matrix4& m) {
  const f32 det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                  m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                  m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
  return !(det > 0.0f);
}

// Needs the model set beforehand, since the skin is looked up on it. A model without a "left" skin
// keeps the skin from `GiveModel`.
void UseLeftSkinWhenTurned(EngineEntity& e, const Matrix4& placement) {
  const u32 left = NameTable::Intern(StringView("left"));
  if (e.m_renderModel && e.m_renderModel->FindSkin(left) >= 0 && TurnsInsideOut(placement)) e.SetSkin(left);
}

// An unknown cover item leaves the part uncovered, and its dye is then not looked at. An unknown
// or absent dye is passed on as null. Note that the flag given to `SetCoverItem` is the opposite
// of `animate`.
void ApplyCover(EngineEntity& part, const CarDesignPartEntry& entry, bool animate) {
  if (!entry.cover || !CarPartCoverComponentType::StorageOf(&part)) return;
  const EntityDef* item = FindDef(entry.cover);
  if (!item) return;
  CarPartCoverComponent* cover = CarPartCoverComponentType::GetOrAdd(&part);
  cover->SetCoverItem(item, !animate);
  cover->SetCoverDye(entry.coverDye ? FindDef(entry.coverDye) : nullptr);
}

// Walks the same "preview_children" list that `SpawnPreviewChildren` reads, so a key added there
// has to be gathered here too. Entries without a model name are skipped.
void PrecacheLooks(PreservedAssetSet& set, const EntityDef& def) {
  const ScriptTable* t = TableOf(&def);
  if (!t) return;
  CollectPreviewEffects(set, def);
  ScriptTable children;
  if (!t->GetTable("preview_children", children)) return;
  for (i32 i = 0, n = children.Length(); i < n; ++i) {
    ScriptTable entry;
    const char* model = nullptr;
    const char* skin = nullptr;
    if (!children.GetTableAt(i, entry) || !entry.GetString("model", model) || !model || !*model) continue;
    const u32 modelId = NameTable::Intern(StringView(model));
    if (entry.GetString("skin", skin) && skin && *skin)
      set.AddModelSkin(modelId, NameTable::Intern(StringView(skin)));
    else
      set.AddModel(modelId);
  }
}
}  // namespace

EngineEntity* SpawnCarDesignPreview(EntityContainer& container, bool local, const CarDesignLayout& design,
                                    const CarDesignPreviewOptions& options) {
  // A part may stand for a spawner whose preview is a design again (even this one): the nesting stops.
  static u32 s_depth = 0;
  // Tested before the counter is raised: depths 0 to 3 pass and a fifth nested call is refused
  // with null.
  if (s_depth >= kMaxPreviewNesting) {
    CORE_LOG(LOG_ERROR, "CarDesignPreview: previews nest deeper than %u; '%s' is not shown", kMaxPreviewNesting,
             design.chassisName ? NameTable::GetText(design.chassisName) : "");
    return nullptr;
  }
  // The destructor lowers the depth on each way out, including the early null returns below.
  // Without it, one failed preview would use up a level for good.
  struct Nesting {
    Nesting() { ++s_depth; }
    ~Nesting() { --s_depth; }
  } nesting;
  const EntityDef* animated = FindDef(NameTable::Intern(StringView("AnimatedEntity")));
  if (!animated) return nullptr;
  const bool hasChassis = design.chassisName != 0;
  const Matrix4 rootPlacement = hasChassis ? design.chassis.ToMatrix() : Matrix4::Identity();
  // Part placements share the frame of the chassis placement, so multiplying by this inverse makes
  // them relative to the root. With an unrotated chassis at x = 10, a part at x = 12 ends up at
  // local x = 2.
  const Matrix4 rootInverse = Matrix4::Inverse(rootPlacement);
  const u32 flags = local ? ENTITY_CREATE_NO_NETWORK_ID : 0u;
  EngineEntity* root = container.CreateEntity(animated, AnimatedEntity::s_class, Guid(), 0, 1, nullptr,
                                              Transform::Decompose(rootPlacement), flags, nullptr, false);
  if (!root) return nullptr;
  SetItemAndGroup(*root, design.chassisName, design.chassisWeaponGroup);
  const EntityDef* chassis = FindDef(design.chassisName);
  if (chassis) {
    GiveModel(*root, *chassis);
    if (const ScriptTable* t = TableOf(chassis)) {
      ApplyPreviewMaterialParams(*root, *t);
      SpawnPreviewChildren(*root, *t, options.animate);
    }
  }
  SetPreviewPose(*root, options.animate);
  // Starts as a point at the origin, so a root without a model still has a usable box for the
  // parts to widen.
  Vec3 min(0.0f, 0.0f, 0.0f), max(0.0f, 0.0f, 0.0f);
  if (root->m_renderModel) {
    min = root->m_renderModel->boundsMin;
    max = root->m_renderModel->boundsMax;
  }
  Widen(min, max, Vec3(0.0f, 0.0f, 0.0f));  // the origin is always inside

  const u32 count = design.parts.Size();
  if (options.partEntities) {
    options.partEntities->Resize(count);
    // Filled before the loop, so entries that are skipped or come after a failed creation read as
    // having no entity.
    for (EntityHandle& h : *options.partEntities) h = kNoEntityHandle;
  }
  for (u32 i = 0; i < count; ++i) {
    const CarDesignPartEntry& entry = design.parts[i];
    // `present` matters only when the design names a chassis; without one, the parts are shown
    // regardless of it.
    if (!options.allParts && hasChassis && !entry.present) continue;
    const EntityDef* def = FindDef(entry.defName);
    if (!def) continue;
    EngineEntity* part = container.CreateEntity(animated, AnimatedEntity::s_class, Guid(), 0, 1, nullptr,
                                                Transform::Identity(), flags, nullptr, false);
    if (!part) break;  // the parts so far stay
    SetItemAndGroup(*part, entry.defName, entry.weaponGroup);
    // Showing every part, the weld node tells which are in the design (the editor marks the rest).
    if (options.allParts && WeldGraphComponentType::StorageOf(part))
      WeldGraphComponentType::GetOrAdd(part)->connected = entry.present ? 1 : 0;
    GiveModel(*part, *def);
    // The part's placement comes first and the inverse second; swapping them would give a wrong
    // place as soon as a rotation is involved.
    const Matrix4 placement = entry.placement.ToMatrix() * rootInverse;
    const ScriptTable* t = TableOf(def);
    if (part->m_renderModel) {
      // Works on the root-relative placement, so a part counts as turned against the chassis, not
      // against the world.
      UseLeftSkinWhenTurned(*part, placement);
      if (t) ApplyPreviewMaterialParams(*part, *t);
      ApplyCover(*part, entry, options.animate);
    }
    SetPreviewPose(*part, options.animate);
    if (t) SpawnPreviewChildren(*part, *t, options.animate);
    root->AttachChild(part, 0);
    part->SetLocalTransform(Transform::Decompose(placement));
    // Has to come before the box step: this call can create the `MultiPartComponent` whose
    // sub-parts are measured below.
    if (t) PreparePartPreview(*part, *t, 0, options.animate);
    if (part->m_renderModel && CarDesignPreviewComponentType::StorageOf(part)) {
      CarDesignPreviewComponent* box = CarDesignPreviewComponentType::GetOrAdd(part);
      const char* name = NameTable::GetText(entry.defName);
      // The part's local scale is the fallback, so this must follow `SetLocalTransform`.
      const Vec3 scale = PreviewBoxScale(t, part->GetLocalTransform().scale, name ? name : "");
      box->scale = scale;
      // `WidenByModel` takes only rotation and position from the transform, so the scale passed
      // beside it is not applied twice.
      WidenByModel(*part, part->GetLocalTransform(), scale, min, max);
      // A multi-part's sub-parts widen the box where they hang, in the root's frame.
      if (const MultiPartComponent* multi = MultiPartComponentType::StorageOf(part) ? MultiPartComponentType::Get(part)
                                                                                     : nullptr)
        for (u32 k = 0; k < multi->subPartCount; ++k) {
          const EngineEntity* sub = EntityIdTable::Get(multi->subParts[k]);
          if (!sub || !sub->m_renderModel) continue;
          // Takes the sub-part's world transform back into the root's frame. Its own scale is used
          // here, not the part's "obb_scale_for_preview".
          const Transform placed = Transform::MultiplyInverse(sub->GetTransform(), root->GetTransform());
          WidenByModel(*sub, placed, placed.scale, min, max);
        }
    }
    // The design's exhaust-first mark on the part's power state, as a spawned car's parts carry it.
    PowerComponent* power = FindPowerComponent(part);
    if (!power) power = CreatePowerComponent(*part, t);
    // The current and the initial value are set together so that they agree from the start.
    if (power) power->exhaustFirst = power->initialExhaustFirst = entry.powerExhaustFirst != 0;
    // Stored by entry index, not by count of spawned parts: if entry 1 of three is unknown, slot 1
    // stays empty and entry 2 still lands in slot 2.
    if (options.partEntities) (*options.partEntities)[i] = part->Handle();
  }
  root->m_localBoundsMin = min;
  root->m_localBoundsMax = max;
  return root;
}

// Picks parts by the same rule as the spawner without `allParts`. Definitions that cannot be found
// are passed over silently.
void PrecacheCarDesignPreview(PreservedAssetSet& set, const CarDesignLayout& design) {
  const u32 left = NameTable::Intern(StringView("left"));
  if (const EntityDef* chassis = FindDef(design.chassisName)) {
    if (chassis->model) set.AddModelSkin(chassis->model, chassis->skin);
    PrecacheLooks(set, *chassis);
  }
  const bool hasChassis = design.chassisName != 0;
  for (const CarDesignPartEntry& entry : design.parts) {
    if (hasChassis && !entry.present) continue;
    const EntityDef* def = FindDef(entry.defName);
    if (!def) continue;
    if (def->model) {
      set.AddModelSkin(def->model, def->skin);
      // Requested without computing the placement, so it covers parts that turn out mirrored at
      // the cost of asking for the skin on the others too.
      set.AddModelSkin(def->model, left);
    }
    if (const EntityDef* cover = FindDef(entry.cover); cover && cover->model) set.AddModel(cover->model);
    PrecacheLooks(set, *def);
  }
}
