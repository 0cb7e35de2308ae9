// The render model of an engine entity: setting it at once or in the background, the scene item it
// shows as, skins, bones and the binding of children to bones.
//
// Bone indices from scripts, level files and model data are checked against the pose: an index of
// -1 or past the pose, or a bone name the model lacks, binds to bone 0 (the entity itself) with an
// ERROR, so that no lookup reads outside the pose.
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Entity/EntityMeshItem.h"

namespace {
// Id 0 and ids without text give an empty string, never null, so the result can go straight to a
// %s.
const char* NameText(u32 id) {
  const char* t = id ? NameTable::GetText(id) : nullptr;
  return t ? t : "";
}

// The view carries its own length; callers print it with %.*s and the length, not as a terminated
// string.
StringView DefName(const EngineEntity& e) { return e.Def() ? e.Def()->Name() : StringView(""); }

// The skin of a request on a loaded model: skin 0 unless a named skin is found; a missing one is
// reported unless the request says not to.
u32 ChooseSkin(const EngineEntity& e, const RenderModel* model, const SkinRequest& request) {
  // Tree models and requests of mode 0 take skin 0 without a lookup, so nothing is logged for
  // them.
  if (!model || model->hasTreeData || request.mode == 0) return 0;
  const i32 found = model->FindSkin(request.skin);
  if (found >= 0) return static_cast<u32>(found);
  // Mode 2 asks for a named skin but accepts its absence quietly; any other non-zero mode logs the
  // miss. Both then fall back to skin 0.
  if (request.mode != 2) {
    const StringView def = DefName(e);
    CORE_LOG(LOG_ERROR, "%.*s: Invalid skin '%s' for render model '%s'!", static_cast<int>(def.len), def.ptr,
             NameText(request.skin), NameText(model->name));
  }
  return 0;
}

bool IsMeshKind(u32 kind) { return kind == SCENE_KIND_MESHES_STATIC || kind == SCENE_KIND_MESHES_DYNAMIC; }
}  // namespace

// The record owns one reference to its model. The one held so far is released, the other record's
// is taken over, and its pointer is cleared so that its destructor does not release the same
// reference again.
EntityModelLoadComponent& EntityModelLoadComponent::operator=(EntityModelLoadComponent&& o) noexcept {
  // Without this test a self-assignment would release the model and then clear the only pointer to
  // it.
  if (this == &o) return *this;
  if (model)
    if (ModelManager* mm = ModelManager::Get()) mm->Release(model);
  entity = o.entity;
  model = o.model;
  o.model = nullptr;
  modelName = o.modelName;
  request = o.request;
  state = o.state;
  velocity = o.velocity;
  callbacks = static_cast<Vector<ModelLoadCallback>&&>(o.callbacks);
  return *this;
}

// A record that was moved from has a null model, so only the last holder of the reference gives it
// back.
EntityModelLoadComponent::~EntityModelLoadComponent() {
  if (model)
    if (ModelManager* mm = ModelManager::Get()) mm->Release(model);
}

// The component owns the hit objects in its entries; removing it destroys them.
HitCollisionComponent::~HitCollisionComponent() {
  for (const Entry& e : entries)
    if (e.object) HitObjects::Destroy(e.object);
}

void UpdateEntityModelLoads(EntityWorld& world) {
  auto* store = EngineStorageOf<EntityModelLoadComponent>(world);
  if (!store || store->Count() == 0) return;
  // The finished records move out with their model references and callbacks, and every one leaves the
  // storage before anyone is told, so that what the completions and callbacks start (another load, for
  // this entity or one later in the list) is kept for the next step.
  struct Finished {
    Finished(EntityHandle h, EntityModelLoadComponent&& r)
        : entity(h), record(static_cast<EntityModelLoadComponent&&>(r)) {}
    EntityHandle entity;
    EntityModelLoadComponent record;
  };
  Vector<Finished> finished;
  finished.Reserve(store->Count());
  store->Walk([&](EntityModelLoadComponent& r) {
    // A null model counts as finished too: the completion then puts the fallback model in place,
    // just as for a model that ended in a state other than loaded. Waiting for null would keep the
    // entity loading forever.
    if (r.entity && (!r.model || r.model->state != RENDER_MODEL_LOADING))
      finished.EmplaceBack(r.entity->Handle(), static_cast<EntityModelLoadComponent&&>(r));
  });
  // The entities are found by handle, since the walk only noted who is finished. With the record
  // gone, SetLinearVelocity and SetSkin called from a completion act on the entity itself instead
  // of being stored in a request that has already been served.
  for (const Finished& f : finished)
    if (EngineEntity* e = EntityIdTable::Get(f.entity)) store->Remove(e);
  for (Finished& f : finished) {
    // A completion may remove a later entity of the list: look each one up again.
    EngineEntity* e = EntityIdTable::Get(f.entity);
    if (e && !e->IsRemoved()) {
      // The list still holds the record's model reference here, and SetRenderModel adds the
      // entity's own. The record's reference goes when the list is destroyed at the end of the
      // function.
      e->OnModelLoadComplete(f.record.model, f.record);
      // Callbacks run after the completion, so they see the new model, bones and physics in place.
      // The removed state is asked before each one because the one before may have removed the
      // entity.
      for (ModelLoadCallback& c : f.record.callbacks)
        if (c.fn && !e->IsRemoved()) c.fn(e, c);
    }
  }
}

void CollectPendingModels(EntityWorld& world, ModelHolder& holder) {
  auto* store = EngineStorageOf<EntityModelLoadComponent>(world);
  if (!store) return;
  // Several records may wait for one model, and materials share textures: each goes once.
  Vector<RenderModel*> models;
  // A record without a model has nothing to hold. Textures are then gathered from all skins of
  // each model, not just from the skin the record asks for.
  for (const EntityModelLoadComponent& r : store->Records())
    if (r.model && !models.Contains(r.model)) models.PushBack(r.model);
  Vector<RenderTexture*> textures;
  for (RenderModel* m : models) {
    holder.HoldModel(m);
    for (const Vector<RenderMaterial>& skin : m->skinMaterials)
      for (const RenderMaterial& material : skin)
        for (RenderTexture* t : material.textures)
          if (t && !textures.Contains(t)) {
            textures.PushBack(t);
            holder.HoldTexture(t);
          }
  }
}

// False means that no load is pending and the callback was not kept, so the caller must do its
// work itself. A later background SetModel drops the record and with it the callbacks added here.
bool AddModelLoadCallback(EngineEntity* entity, const ModelLoadCallback& callback) {
  EntityModelLoadComponent* r = FindEngineComponent<EntityModelLoadComponent>(entity);
  if (!r) return false;
  r->callbacks.PushBack(callback);
  return true;
}

Scene* EngineEntity::GetScene() const { return m_world ? m_world->GetScene() : nullptr; }

// SetSkin, GetSkinName and others read m_renderModel without a null test once this is true.
// SetRenderModel keeps that valid by making an item only when it has a model.
bool EngineEntity::HasMeshItem() const {
  const Scene* s = GetScene();
  return s && IsMeshKind(SceneItemKind(m_sceneItem)) && s->IsItemHandleValid(m_sceneItem);
}

bool EngineEntity::HasTreeItem() const {
  const Scene* s = GetScene();
  return s && SceneItemKind(m_sceneItem) == SCENE_KIND_TREES && s->IsItemHandleValid(m_sceneItem);
}

bool EngineEntity::IsModelLoading() const { return HasComponent(EntityModelLoadComponent::s_typeId); }

// In the background case the entity keeps its present model and scene item until
// UpdateEntityModelLoads finds the load finished. The direct case replaces them before it returns.
void EngineEntity::SetModel(u32 modelName, const SkinRequest& request, bool background) {
  if (!background) {
    SetModelNow(modelName, request);
    return;
  }
  // Only the direct path accepts name 0, where it means no model.
  CORE_CHECK(modelName != 0);
  ModelManager* mm = ModelManager::Get();
  if (!mm) {
    CORE_LOG(LOG_ERROR, "SetModel: no model manager for model '%s'", NameText(modelName));
    return;
  }
  // A load still pending is given up: removing its record releases its model and discards its
  // callbacks, stored velocity and physics request, so the new record starts empty.
  if (EntityModelLoadComponent::s_typeId != ComponentKind::kUnregistered && m_world)
    if (ComponentStorage* store = m_world->Storage(EntityModelLoadComponent::s_typeId)) store->Remove(this);
  EntityModelLoadComponent* record = CreateEngineComponent<EntityModelLoadComponent>(this);
  if (!record) {
    // Without a world there is nobody to finish a background load: load at once.
    SetModelNow(modelName, request);
    return;
  }
  record->modelName = modelName;
  record->request = request;
  // The record keeps the reference from GetModel and its destructor releases it. If this gives
  // null, the next UpdateEntityModelLoads step completes the load with the fallback model.
  record->model = mm->GetModel(modelName, false);
  if (record->model) mm->LoadSkin(record->model, request.mode ? request.skin : 0, request.mode != 0, m_skinLoadFlags);
}

void EngineEntity::SetModelNow(u32 modelName, const SkinRequest& request) {
  ModelManager* mm = ModelManager::Get();
  RenderModel* model = mm && modelName ? mm->GetModel(modelName, true) : nullptr;
  SetRenderModel(model, ChooseSkin(*this, model, request), true);
  // SetRenderModel has taken a reference of its own, or already had one if the model is unchanged,
  // so the one from GetModel is given back.
  if (model) mm->Release(model);
}

// Replaces item, pose and model in a fixed order: the old item goes first because it was made with
// the old pose, then a new pose is allocated, then the new item is made on it. A null model leaves
// the entity with a one-bone pose and no item.
void EngineEntity::SetRenderModel(RenderModel* model, u32 skinIndex, bool notify) {
  Scene* scene = GetScene();
  if (m_sceneItem != kNoSceneItem) {
    const u32 kind = SceneItemKind(m_sceneItem);
    CORE_CHECK(IsMeshKind(kind) || kind == SCENE_KIND_TREES);
    if (scene) scene->Container(kind).RemoveItem(m_sceneItem);
    m_sceneItem = kNoSceneItem;
  }
  if (scene) {
    scene->FreePose(m_pose);
    // At least one bone is allocated, so bone 0, the entity itself, exists even without a model or
    // with a model that has no bones.
    const u32 bones = model && model->BoneCount() ? model->BoneCount() : 1;
    m_pose = scene->AllocatePose(bones);
    m_pose->model = model;
    m_pose->bones.Resize(bones, Matrix4::Identity());
    m_pose->changed = true;
  }
  // Without a model the previous local bounds stay.
  if (model) {
    m_localBoundsMin = model->boundsMin;
    m_localBoundsMax = model->boundsMax;
  }
  if (scene && model) {
    ModelItemDesc desc;
    desc.model = model;
    desc.pose = m_pose;
    desc.layerMask = m_extraLayerMask | m_layerMask;
    // An own fade group of 0 means that none was chosen, and the default group applies.
    desc.fadeGroup = static_cast<u32>(m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
    desc.world = m_transform.ToMatrixWithScale();
    if (model->hasTreeData) {
      m_sceneItem = scene->Trees().MakeItem(desc, m_localBoundsMin, m_localBoundsMax);
    } else {
      CORE_CHECK(m_meshContainer == SCENE_KIND_MESHES_STATIC || m_meshContainer == SCENE_KIND_MESHES_DYNAMIC);
      desc.skinLoadFlags = m_skinLoadFlags;
      // An index past the model's skins becomes 0: with 3 skins, index 3 gives skin 0.
      desc.skinIndex = skinIndex < model->SkinCount() ? skinIndex : 0;
      // An odd number of negative axes mirrors the mesh: scale (-1, 1, 1) has product -1 and is
      // mirrored, (-1, -1, 1) has product 1 and is not.
      desc.mirrored = m_transform.scale.x * m_transform.scale.y * m_transform.scale.z < 0.0f;
      m_sceneItem = scene->Meshes(static_cast<u32>(m_meshContainer)).MakeItem(desc, m_localBoundsMin, m_localBoundsMax);
    }
    // The entity's presentation carries over to the new item.
    SetNearFade((m_sceneFlags & ENTITY_SCENE_NEAR_FADE) != 0);
    if (HasMeshItem()) {
      MeshItem& item = scene->Meshes(SceneItemKind(m_sceneItem)).Record(m_sceneItem);
      item.dust = (m_sceneFlags & ENTITY_SCENE_DUST) != 0;
      item.lodTransition = (m_sceneFlags & ENTITY_SCENE_LOD_TRANSITION) != 0;
      item.sceneParam = m_sceneItemParam;
      item.cameraInside = m_cameraInside;
    } else {
      scene->Trees().Record(m_sceneItem).dust = (m_sceneFlags & ENTITY_SCENE_DUST) != 0;
    }
    // ApplyHidden returns early when the entity's flag already matches, so a new item of a hidden
    // entity has to be hidden here.
    if (m_sceneFlags & ENTITY_SCENE_HIDDEN) scene->Container(SceneItemKind(m_sceneItem)).SetHidden(m_sceneItem, true);
  }
  // The old model is released only now, after the item and pose that used it are gone. Setting the
  // same model again leaves its reference count alone.
  if (model != m_renderModel) {
    ModelManager* mm = ModelManager::Get();
    if (mm && m_renderModel) mm->Release(m_renderModel);
    m_renderModel = model;
    if (mm && model) mm->AddRef(model);
  }
  // OnModelLoadComplete passes false and notifies by itself, once children, physics and velocity
  // are settled too.
  if (notify) OnRenderModelChanged();
}

// The order matters: the model brings the pose, the pose allows children to be bound to bones,
// physics comes next, and the velocity needs the body that physics makes. OnRenderModelChanged
// comes last and so sees the finished state.
void EngineEntity::OnModelLoadComplete(RenderModel* model, EntityModelLoadComponent& record) {
  if (IsRemoved()) return;
  if (model && model->state == RENDER_MODEL_LOADED) {
    SetRenderModel(model, ChooseSkin(*this, model, record.request), false);
  } else {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR,
             "BaseEntity::OnModelLoadComplete: Failed to load model '%s' for entity %s. Using fallback model.",
             NameText(record.modelName), Describe(text));
    ModelManager* mm = ModelManager::Get();
    SetRenderModel(mm ? mm->Fallback() : nullptr, 0, false);
  }
  if (HasMeshItem()) {
    const i32 bones = PoseBoneCount();
    const StringView name = GetName(), def = DefName(*this);
    // Children attached during the load left a bone name or index behind. A name wins over an
    // index, and a child with neither keeps its bone. With a pose of 20 bones, a pending index of
    // 25 is logged and becomes bone 0.
    for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) {
      i32 bone = c->m_parentBone;
      if (c->m_pendingBoneName) {
        bone = GetBoneIndex(c->m_pendingBoneName);
        if (bone < 0 || bone >= bones) {
          const StringView child = c->GetName();
          CORE_LOG(LOG_ERROR, "%.*s(%.*s): trying to attach child '%.*s' to invalid bone `%s`",
                   static_cast<int>(name.len), name.ptr, static_cast<int>(def.len), def.ptr,
                   static_cast<int>(child.len), child.ptr, NameText(c->m_pendingBoneName));
          bone = 0;
        }
      } else if (c->m_pendingBoneIndex != -1) {
        bone = c->m_pendingBoneIndex;
        if (bone < 0 || bone >= bones) {
          const StringView child = c->GetName();
          CORE_LOG(LOG_ERROR, "%.*s(%.*s): trying to attach child '%.*s' to invalid bone %d",
                   static_cast<int>(name.len), name.ptr, static_cast<int>(def.len), def.ptr,
                   static_cast<int>(child.len), child.ptr, c->m_pendingBoneIndex);
          bone = 0;
        }
      } else {
        continue;
      }
      if (bone != c->m_parentBone) SetParentBone(c, bone);
      // SetParentBone clears these as well, but it is skipped when the bone does not change, and a
      // leftover request would be applied again after the next load.
      c->m_pendingBoneName = 0;
      c->m_pendingBoneIndex = -1;
    }
  }
  if (record.state & ENTITY_MODEL_LOAD_INIT_PHYSICS) InitPhysics();
  // Without a body and with no load pending, SetLinearVelocity has nothing to set on this entity,
  // hence after InitPhysics.
  if (record.state & ENTITY_MODEL_LOAD_APPLY_VELOCITY) SetLinearVelocity(record.velocity);
  OnRenderModelChanged();
}

void EngineEntity::SetSkin(u32 skinName) {
  if (IsModelLoading()) {
    if (EntityModelLoadComponent* r = FindEngineComponent<EntityModelLoadComponent>(this)) {
      // The completion reads the changed request through ChooseSkin. Mode 1 reports a name the
      // model lacks; name 0 returns the request to skin 0.
      r->request = skinName ? SkinRequest{1, skinName} : SkinRequest{0, 0};
      // Starts loading the skin beside the model instead of waiting for the model to finish.
      if (skinName && r->model)
        if (ModelManager* mm = ModelManager::Get()) mm->LoadSkin(r->model, skinName, true, m_skinLoadFlags);
    }
    return;
  }
  if (HasTreeItem()) return;  // tree items keep their skin
  if (!HasMeshItem()) return;
  const i32 found = skinName ? m_renderModel->FindSkin(skinName) : -1;
  if (found < 0) {
    const StringView def = DefName(*this);
    CORE_LOG(LOG_ERROR, "%.*s: Invalid skin '%s' for render model '%s'!", static_cast<int>(def.len), def.ptr,
             NameText(skinName), NameText(m_renderModel->name));
    return;
  }
  SetSkinIndex(static_cast<u32>(found));
}

// Gives 0 when there is no item or the model has no skin at the index. A tree item answers with
// its model's first skin.
u32 EngineEntity::GetSkinName() const {
  if (HasMeshItem()) {
    const u32 i = GetSkinIndex() < 0 ? 0 : static_cast<u32>(GetSkinIndex());
    return i < m_renderModel->SkinCount() ? m_renderModel->skinNames[i] : 0;
  }
  if (HasTreeItem()) return m_renderModel->SkinCount() ? m_renderModel->skinNames[0] : 0;
  return 0;
}

void EngineEntity::SetSkinIndex(u32 index) {
  if (!HasMeshItem()) return;
  // A bad index is refused and the current skin stays, unlike in SetRenderModel, which turns it
  // into 0.
  if (index >= m_renderModel->SkinCount()) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "SetSkinIndex: skin %u is not a skin of model '%s' (%u skins) for %s", index,
             NameText(m_renderModel->name), m_renderModel->SkinCount(), Describe(text));
    return;
  }
  MeshItem& item = *MeshItemOf(*this);
  item.skinIndex = index;
  item.skinLoadFlags = m_skinLoadFlags;
  item.changed = true;
}

i32 EngineEntity::GetSkinIndex() const {
  // The cast only serves MeshItemOf, which takes a non-const entity; the item is just read.
  if (const MeshItem* item = MeshItemOf(*const_cast<EngineEntity*>(this))) return static_cast<i32>(item->skinIndex);
  if (HasTreeItem()) return 0;
  return -1;
}

// Gives -1 for an empty name and for an entity without a mesh item, trees included. Callers must
// compare the result with the pose before using it.
i32 EngineEntity::GetBoneIndex(u32 boneName) const {
  if (!boneName || !HasMeshItem()) return -1;
  return m_renderModel->FindBone(boneName);
}

const char* EngineEntity::GetBoneName(i32 index) const {
  if (!HasMeshItem()) return "__World__";
  // The index must lie within the model's bones, not just the pose, which has one bone even when
  // the model has none.
  CORE_CHECK(index >= 0 && static_cast<u32>(index) < m_renderModel->BoneCount());
  return NameText(m_renderModel->boneNames[static_cast<u32>(index)]);
}

i32 EngineEntity::PoseBoneCount() const { return m_pose ? static_cast<i32>(m_pose->bones.Size()) : 1; }

Matrix4 EngineEntity::BoneWorldMatrix(i32 bone) const {
  const Matrix4 world = m_transform.ToMatrixWithScale();
  // Bone 0 and anything outside the pose stand for the entity itself and skip the pose matrix.
  if (bone <= 0 || !m_pose || bone >= PoseBoneCount()) return world;
  return m_pose->bones[static_cast<u32>(bone)] * world;
}

bool EngineEntity::AttachChildToBone(EngineEntity* child, u32 boneName) {
  if (!child) return AttachChild(child, 0);
  if (!IsModelLoading() && !HasMeshItem()) {
    const StringView c = child->GetName(), p = GetName();
    const char* bone = NameText(boneName);
    CORE_LOG(LOG_ERROR, "Try to attach entity '%.*s' to bone '%.*s' of entity '%.*s' without RenderModel",
             static_cast<int>(c.len), c.ptr, static_cast<int>(std::strlen(bone)), bone, static_cast<int>(p.len), p.ptr);
    return AttachChild(child, 0);
  }
  // The child is attached to bone 0 first because SetParentBone demands that this entity is
  // already its parent.
  if (!AttachChild(child, 0)) return false;
  if (IsModelLoading()) {
    // The bones are not known until the load ends, so the name waits on the child for
    // OnModelLoadComplete. Clearing the index leaves one request only.
    child->m_pendingBoneName = boneName;
    child->m_pendingBoneIndex = -1;
    return true;
  }
  if (!boneName) return true;
  i32 bone = GetBoneIndex(boneName);
  if (bone < 0 || bone >= PoseBoneCount()) {
    const StringView name = GetName(), def = DefName(*this), c = child->GetName();
    CORE_LOG(LOG_ERROR, "%.*s(%.*s): trying to bind child '%.*s' to invalid bone '%s'", static_cast<int>(name.len),
             name.ptr, static_cast<int>(def.len), def.ptr, static_cast<int>(c.len), c.ptr, NameText(boneName));
    bone = 0;
  }
  SetParentBone(child, bone);
  return true;
}

// Out-of-range bones become 0 without a message; callers that want one log it beforehand. Pending
// requests are cleared so that a load finishing later does not override the bone set here.
void EngineEntity::SetParentBone(EngineEntity* child, i32 bone) {
  CORE_CHECK(child && child->m_parent == this);
  if (bone < 0 || bone >= PoseBoneCount()) bone = 0;
  child->m_parentBone = bone;
  child->m_pendingBoneName = 0;
  child->m_pendingBoneIndex = -1;
  // ChildWorld gets only the child, so the new bone must be stored before the child is placed
  // again.
  child->SetTransform(ChildWorld(*child));
}
