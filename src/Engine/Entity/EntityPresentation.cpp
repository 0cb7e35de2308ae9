// How an engine entity shows in its scene: layer mask, hidden, opacity, fade group, near fade,
// highlight, item parameters and view distance, and the per-frame pass that hands a parent's view
// distance to the children that inherit it.
#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/RendererVariables.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Entity/EntityMeshItem.h"

namespace {
// Entities whose children must take over their view distance (handles; emptied by the pass).
Vector<EntityHandle>& PendingInherit() {
  // One list serves all worlds and is created on first use. It holds handles, not pointers,
  // because an entity may be gone before the pass runs.
  static Vector<EntityHandle> list;
  return list;
}

TreeItem* TreeOf(EngineEntity& e) { return e.HasTreeItem() ? &e.GetScene()->Trees().Record(e.m_sceneItem) : nullptr; }
// Works for mesh and tree items alike. Null means there is no valid item, and the setters then
// skip the scene part.
SceneContainer* ItemContainer(const EngineEntity& e) {
  Scene* s = e.GetScene();
  return s && s->IsItemHandleValid(e.m_sceneItem) ? &s->Container(SceneItemKind(e.m_sceneItem)) : nullptr;
}

void SetBodyMask(RigidObject* body, u32 mask) {
  // An equal mask returns early, which spares the body a removal from the world and a new
  // insertion.
  if (!body || body->layerMask == mask) return;
  body->layerMask = mask;
  // The world filters pairs by the mask it saw when the body was added.
  if (PhysicsWorld* w = body->world) {
    w->RemoveObject(body);
    w->AddObject(body);
  }
}

// Reaches the whole subtree, through entities without an item and whatever their inherit flag
// says.
void SetDistanceOriginTree(EngineEntity& e, const Vec3& origin) {
  if (SceneContainer* c = ItemContainer(e)) c->SetDistanceOrigin(e.m_sceneItem, origin);
  for (EngineEntity* k = e.FirstChild(); k; k = k->NextSibling()) SetDistanceOriginTree(*k, origin);
}
}  // namespace

void EngineEntity::SetLayerMask(u32 mask) {
  m_layerMask = mask;
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetLayerMask(mask);
  ApplyLayerMask();
  if (const HitCollisionComponent* h = GetHitCollision())
    for (const HitCollisionComponent::Entry& e : h->entries)
      if (e.object) HitObjects::SetLayerMask(e.object, mask);
  if (RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(this)) {
    // The main body may also be the first bone body; it is then handled through the list alone.
    const bool mainIsBone = !r->boneBodies.Empty() && r->boneBodies[0].body == r->mainBody;
    if (!mainIsBone) SetBodyMask(r->mainBody, mask);
    for (const RigidObjectComponent::BoneBody& b : r->boneBodies) SetBodyMask(b.body, mask);
  }
}

void EngineEntity::ApplyLayerMask() {
  // The extra bits survive every SetLayerMask: extra 4 with mask 3 gives flags 7.
  if (SceneContainer* c = ItemContainer(*this)) c->SetUserFlags(m_sceneItem, m_extraLayerMask | m_layerMask);
}

void EngineEntity::ApplyHidden(bool hidden) {
  if (((m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) == hidden) return;
  // The flag is kept even without an item, so that SetRenderModel can hide one made later.
  m_sceneFlags = static_cast<u8>(hidden ? (m_sceneFlags | ENTITY_SCENE_HIDDEN) : (m_sceneFlags & ~ENTITY_SCENE_HIDDEN));
  if (SceneContainer* c = ItemContainer(*this)) c->SetHidden(m_sceneItem, hidden);
}

void EngineEntity::SetOpacity(f32 opacity) {
  if (MeshItem* m = MeshItemOf(*this)) {
    // The translucent flag changes only when the opacity crosses 1: going from 1 to 0.5 sets it,
    // from 0.5 to 0.2 leaves it as it is.
    if (m->opacity >= 1.0f && opacity < 1.0f) m->translucent = true;
    if (m->opacity < 1.0f && opacity >= 1.0f) m->translucent = false;
    m->opacity = opacity;
    m->changed = true;
  } else if (TreeItem* t = TreeOf(*this)) {
    const f32 b = opacity * 255.0f;
    // Clamped before the cast, since converting a float outside the byte's range is undefined. The
    // fraction is cut off: 0.5 gives 127.5, stored as 127, and GetOpacity then answers about
    // 0.498.
    t->opacity = static_cast<u8>(b <= 0.0f ? 0.0f : b >= 255.0f ? 255.0f : b);
  }
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetOpacity(opacity);
}

// An entity without an item answers 0, the same as a fully transparent one.
f32 EngineEntity::GetOpacity() const {
  EngineEntity& self = const_cast<EngineEntity&>(*this);
  if (const MeshItem* m = MeshItemOf(self)) return m->opacity;
  if (const TreeItem* t = TreeOf(self)) return static_cast<f32>(t->opacity) / 255.0f;
  return 0.0f;
}

void EngineEntity::SetFadeGroup(i32 group) {
  if (group < 0 || group >= static_cast<i32>(FADE_GROUP_INVALID)) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "SetFadeGroup: fade group %d is not 0-4 for %s; kept %d", group, Describe(text), m_fadeGroup);
    return;
  }
  m_fadeGroup = group;
  // Group 0 is valid and hands the choice back to the default group, as in SetRenderModel.
  if (SceneContainer* c = ItemContainer(*this))
    c->SetFadeGroup(m_sceneItem, static_cast<u32>(group ? group : m_defaultFadeGroup));
}

void EngineEntity::SetNearFade(bool on) {
  if (MeshItem* m = MeshItemOf(*this))
    m->nearFade = on;
  else if (TreeItem* t = TreeOf(*this))
    t->nearFade = on;
  // Stored whether or not there is an item; SetRenderModel passes the flag back in here for each
  // new one.
  m_sceneFlags =
      static_cast<u8>(on ? (m_sceneFlags | ENTITY_SCENE_NEAR_FADE) : (m_sceneFlags & ~ENTITY_SCENE_NEAR_FADE));
}

void EngineEntity::SetViewDistance(f32 distance) {
  if (SceneContainer* c = ItemContainer(*this)) c->SetMaxViewDistance(m_sceneItem, distance);
  // Children are not touched now. The handle waits for InheritViewDistances, and queuing it twice
  // does no harm because the pass drops duplicates.
  if (m_firstChild && m_handle != kNoEntityHandle) PendingInherit().PushBack(m_handle);
}

// Without an item the console variable's value stands in, and InheritViewDistances hands it to the
// children just the same.
f32 EngineEntity::GetViewDistance() const {
  if (const SceneContainer* c = ItemContainer(*this)) return c->GetMaxViewDistance(m_sceneItem);
  return Entity_MaxViewDist.Float();
}

void EngineEntity::SetHighlight(bool on, u32 style) {
  SetOwnHighlight(on, style);
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetHighlight(on, style);
}

void EngineEntity::SetOwnHighlight(bool on, u32 style) {
  CORE_CHECK(style <= 3);
  // The style fills the top two bits and bit 29 is set beside it: style 2 gives 0xA0000000. A
  // style above 3 would lose its upper bits in the shift, hence the check.
  const u32 word = (style << 30) | (1u << 29);
  if (MeshItem* m = MeshItemOf(*this)) {
    m->highlight = on;
    // Switching off leaves the word alone; only the highlight flag changes.
    if (on) m->highlightWord = word;
  } else if (TreeItem* t = TreeOf(*this)) {
    t->highlight = on;
    if (on) t->highlightWord = word;
  }
}

// The array must hold 12 values; the parameter is a plain pointer, so the size is not checked.
// Only mesh items take them.
void EngineEntity::SetOverlayParams(const f32 params[12]) {
  if (MeshItem* m = MeshItemOf(*this))
    for (u32 i = 0; i < 12; ++i) m->overlay[i] = params[i];
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetOverlayParams(params);
}

void EngineEntity::SetCustomParams(f32 x, f32 y, f32 z, f32 w) {
  if (MeshItem* m = MeshItemOf(*this)) {
    // Half floats hold whole numbers exactly only up to 2048; larger values lose low digits.
    m->customHalves[0] = FloatToHalf(x);
    m->customHalves[1] = FloatToHalf(y);
    m->customHalves[2] = FloatToHalf(z);
    m->customHalves[3] = FloatToHalf(w);
    m->customWords[0] = 0;
    m->customWords[1] = 1;
  }
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetCustomParams(x, y, z, w);
}

void EngineEntity::SetForceFullDetail(bool on) {
  if (MeshItem* m = MeshItemOf(*this)) m->forceFullDetail = on;
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetForceFullDetail(on);
}

void EngineEntity::SetCameraInside(bool inside) {
  // Remembered on the entity as well, so an item made later starts with the same value.
  m_cameraInside = inside;
  if (MeshItem* m = MeshItemOf(*this)) m->cameraInside = inside;
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetCameraInside(inside);
}

// Applies to this entity only and, unlike the setters above, does not spread to the children.
void EngineEntity::SetSceneItemParam(u32 value) {
  m_sceneItemParam = value;
  if (MeshItem* m = MeshItemOf(*this)) m->sceneParam = value;
}

bool EngineEntity::IsVisible() const {
  Scene* s = GetScene();
  return s && s->IsItemVisible(m_sceneItem);
}

// Counts queued handles, so an entity queued twice counts twice until the pass runs.
u32 EngineEntity::PendingInheritCount() { return PendingInherit().Size(); }

// Works down the tree one level per round. If A has child B and B has child C, both inheriting,
// the first round gives A's distance to B and queues B, and the second gives B's to C. The loop
// ends when a round queues nobody.
void EngineEntity::InheritViewDistances() {
  Vector<EntityHandle>& pending = PendingInherit();
  Vector<EngineEntity*> parents;
  while (!pending.Empty()) {
    parents.Clear();
    for (EntityHandle h : pending) {
      EngineEntity* e = EntityIdTable::Get(h);
      // Handles of entities that are gone, entities left without children and repeats are dropped.
      if (!e || !e->m_firstChild || parents.IndexOf(e) != Vector<EngineEntity*>::kNotFound) continue;
      parents.PushBack(e);
    }
    // Emptied before the children are visited, because they queue the next level into this same
    // list.
    pending.Clear();
    for (EngineEntity* p : parents) {
      const f32 d = p->GetViewDistance();
      const SceneContainer* pc = ItemContainer(*p);
      // A parent without an item has no stored origin, so its position serves.
      const Vec3 origin = pc ? pc->GetDistanceOrigin(p->m_sceneItem) : p->m_transform.position;
      for (EngineEntity* c = p->m_firstChild; c; c = c->m_nextSibling) {
        // A child without the flag keeps its own distance and origin, and nothing passes through
        // it to its children.
        if (!(c->m_sceneFlags & ENTITY_SCENE_INHERIT_VIEW_DISTANCE)) continue;
        if (SceneContainer* cc = ItemContainer(*c)) cc->SetMaxViewDistance(c->m_sceneItem, d);
        // Queued even if the child has no item; its children then get what GetViewDistance answers
        // for it.
        if (c->m_firstChild && c->m_handle != kNoEntityHandle) pending.PushBack(c->m_handle);
        SetDistanceOriginTree(*c, origin);
      }
    }
  }
}
