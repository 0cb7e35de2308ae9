/*
 * Keeps the state that level entities share: the world transform, the transform relative to a
 * parent's bone, the child list and the ties to the scene, physics and network. The transform
 * setters build a full Transform and pass it to ApplyTransform, which checks it, stores it,
 * updates the scene item, recurses into the children and then calls the change hooks.
 * SetTransformHierarchy is a shorter route without hooks or sync requests. Attaching sets links
 * and bone first and places the child last, because ChildWorld reads both. Remove cuts the links
 * and hands the entity to its container, while the destructor returns the scene item, pose and
 * model.
 */
#include "Engine/Entity/EngineEntity.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityHitCollision.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"

DURN_RTTI_CLASS_NAMED(EngineEntity, RttiBase, "EngineEntity");
// The hook pointers start null, so each call here tests its pointer first.
EngineEntity::NetworkHooks EngineEntity::s_networkHooks;

// ==== process flags ====

namespace {
bool s_editorMode = false;
// Set by each level load (a network client's or a replay's level); a process that has loaded none
// is no battle client, whatever its program kind: a local game gives out its own network ids.
bool s_battleClient = false;
}  // namespace

namespace EngineFlags {
bool EditorMode() { return s_editorMode; }
void SetEditorMode(bool on) { s_editorMode = on; }
bool IsBattleClient() { return s_battleClient; }
void SetBattleClient(bool on) { s_battleClient = on; }
}  // namespace EngineFlags

// ==== life ====

EngineEntity::EngineEntity() : m_lastThinkFrame(static_cast<i32>(g_FrameTimer.frameCounter) - 1) {}

// Parent and child links are not touched here, since Remove is what cuts them.
EngineEntity::~EngineEntity() {
  // The item and the pose go back to the scene, the model reference to the model manager; the
  // script reference is dropped by RttiBase.
  if (Scene* scene = GetScene()) {
    // The handle also tells which container holds the item, so the kind is read from it before
    // m_sceneItem is reset below.
    if (scene->IsItemHandleValid(m_sceneItem)) scene->Container(SceneItemKind(m_sceneItem)).RemoveItem(m_sceneItem);
    scene->FreePose(m_pose);
  }
  m_sceneItem = kNoSceneItem;
  m_pose = nullptr;
  if (m_renderModel)
    if (ModelManager* mm = ModelManager::Get()) mm->Release(m_renderModel);
  m_renderModel = nullptr;
}

const PropertyTable* EngineEntity::GetPropertyTable() const { return nullptr; }

void EngineEntity::Remove() {
  // The flag is tested and set before anything else, so a second call made from a hook or from an
  // override reached below returns at once.
  if (m_stateFlags & ENTITY_REMOVED) return;
  m_stateFlags = static_cast<u8>((m_stateFlags | ENTITY_REMOVED) & ~ENTITY_THINK);
  // The hook runs while parent, children and world are still linked, so it can read them.
  if (m_networkId != kNoNetworkId && s_networkHooks.entityGone) s_networkHooks.entityGone(this);
  if (m_parent) m_parent->DetachChild(this);
  // The head is read afresh on each turn because UnlinkChild clears the child's sibling links;
  // stepping along m_nextSibling would stop after one child.
  while (EngineEntity* child = m_firstChild) {
    CORE_CHECK(child->m_parent == this);
    // Unlinking comes before the child's own Remove, which then finds no parent and does not call
    // back into this list.
    UnlinkChild(child);
    // On a battle client a child with a network id that the hook reports as replicating outlives
    // its parent: it stays in the level, unparented, at its last world transform. If the hook is
    // not installed, the child is removed like the others.
    const bool staysOnClient = EngineFlags::IsBattleClient() && child->m_networkId != kNoNetworkId &&
                               s_networkHooks.replicates && s_networkHooks.replicates(child);
    if (!staysOnClient) child->Remove();
  }
  ReleasePhysics();
  if (m_world) m_world->Container().RemoveEntity(this);
}

void EngineEntity::SetHidden(bool hidden) {
  // The whole subtree follows; the children's own SetHidden overrides are not called.
  ApplyHidden(hidden);
  // The qualified call bypasses only SetHidden overrides. ApplyHidden inside it is still virtual,
  // so a subclass's version runs for each descendant.
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->EngineEntity::SetHidden(hidden);
}

// ==== identity ====

StringView EngineEntity::GetName() const {
  if (m_name) return StringView(NameTable::GetText(m_name), NameTable::GetLength(m_name));
  return m_def ? m_def->Name() : StringView();
}

// The result points into the caller's buffer and lives only as long as it does. A message that
// describes two entities therefore needs two buffers, as in AttachChild.
const char* EngineEntity::Describe(StaticString512_t& text) const {
  const StringView def = m_def ? m_def->Name() : StringView();
  text.Format("Type: '%s', id: %d, def = '%.*s'", GetClass()->Name(), static_cast<i32>(m_handle),
              static_cast<int>(def.len), def.ptr);
  if (m_networkId != kNoNetworkId) text.AppendFormat(", netId = %d", static_cast<i32>(m_networkId));
  if (m_name) text.AppendFormat(", name = '%s'", NameTable::GetText(m_name));
  return text.c_str();
}

void EngineEntity::SetThinkEnabled(bool enabled) {
  // A removed entity never thinks again: the sweep would free it under the think pass.
  if (enabled && IsRemoved()) return;
  if (enabled)
    m_stateFlags |= ENTITY_THINK;
  else
    m_stateFlags &= static_cast<u8>(~ENTITY_THINK);
  // The container's bit is indexed by the handle, so before a handle exists only the flag changes.
  if (m_handle != kNoEntityHandle && m_world) m_world->Container().SetThinkBit(EntityHandleIndex(m_handle), enabled);
}

// The cached pointer is returned without another lookup, so code that destroys the component must
// also reset m_rigidObject.
RigidObjectComponent* EngineEntity::GetRigidObject() {
  if (!m_rigidObject) m_rigidObject = CreateEngineComponent<RigidObjectComponent>(this);
  return m_rigidObject;
}
// This only looks the component up and creates nothing; ApplyTransform relies on a null result to
// skip entities without hit objects.
HitCollisionComponent* EngineEntity::GetHitCollision() const {
  return FindEngineComponent<HitCollisionComponent>(this);
}
HitCollisionComponent* EngineEntity::GetOrCreateHitCollision() {
  return CreateEngineComponent<HitCollisionComponent>(this);
}
SoundEmitter* EngineEntity::GetSoundEmitter() const { return FindEngineComponent<SoundEmitter>(this); }
SoundEmitter* EngineEntity::GetOrCreateSoundEmitter() { return CreateEngineComponent<SoundEmitter>(this); }

void EngineEntity::RequestNetSync(u32 mask) {
  if (m_networkId == kNoNetworkId) return;
  // The dirty mark is set even when no hook is installed to take the request.
  m_netDirty = 1;
  if (s_networkHooks.requestSync) s_networkHooks.requestSync(this, mask);
}

// ==== transforms ====

namespace {
bool IsValidTransform(const Transform& t) {
  return t.position.IsValid() && t.rotation.IsUnit() && IsValidScale(t.scale);
}

void ReportInvalid(const EngineEntity& e, const char* what, const Transform& t) {
  StaticString512_t text;
  CORE_LOG(LOG_ERROR,
           "EngineEntity::%s: invalid transform (pos %g %g %g, rot %g %g %g %g, scale %g %g %g) refused for %s", what,
           t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w, t.scale.x,
           t.scale.y, t.scale.z, e.Describe(text));
}
}  // namespace

Transform EngineEntity::ChildWorld(const EngineEntity& child) const {
  // Bone 0, and every bone outside the pose, is the entity's own matrix.
  const i32 bone = child.m_parentBone;
  // The relative transform comes first and the parent second. With an unrotated, unscaled parent
  // at (10, 0, 0) and a child offset of (0, 2, 0), the child lands at (10, 2, 0).
  if (bone <= 0 || bone >= PoseBoneCount()) return Transform::Multiply(child.m_localTransform, m_transform);
  return Transform::Decompose(child.m_localTransform.ToMatrixWithScale() * BoneWorldMatrix(bone));
}

void EngineEntity::UpdateSceneItemPlacement() {
  Scene* scene = GetScene();
  if (!scene || !scene->IsItemHandleValid(m_sceneItem)) return;
  const u32 kind = SceneItemKind(m_sceneItem);
  const Matrix4 world = m_transform.ToMatrixWithScale();
  if (kind == SCENE_KIND_TREES) {
    scene->Trees().SetWorld(m_sceneItem, world, m_localBoundsMin, m_localBoundsMax);
  } else if (kind == SCENE_KIND_MESHES_STATIC || kind == SCENE_KIND_MESHES_DYNAMIC) {
    MeshContainer& meshes = scene->Meshes(kind);
    meshes.SetWorld(m_sceneItem, world, m_localBoundsMin, m_localBoundsMax);
    // An odd number of negative axes mirrors the mesh and flips its triangle winding. Scale (-1,
    // 1, 1) gives -1 and is mirrored; (-1, -1, 1) gives 1 and is not.
    meshes.Record(m_sceneItem).mirrored = m_transform.scale.x * m_transform.scale.y * m_transform.scale.z < 0.0f;
  } else if (kind == SCENE_KIND_DECALS) {
    // A decal's box is its local bounds, scaled.
    const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
    // Half extents must not be negative, hence the fabs below: bounds from -1 to 1 with scale (-2,
    // 1, 3) give (2, 1, 3).
    const Vec3 s = m_transform.scale;
    // The container takes unit rotations only; an entity's may be off by what its checks allow.
    scene->Decals().SetTransform(m_sceneItem, m_transform.position, m_transform.rotation.Normalized(),
                                 Vec3(half.x * std::fabs(s.x), half.y * std::fabs(s.y), half.z * std::fabs(s.z)));
  }
}

// Common path of placement and motion. A refused value returns before anything is stored, so
// neither this entity nor its children change.
bool EngineEntity::ApplyTransform(const Transform& transform, bool moved) {
  if (!IsValidTransform(transform)) {
    ReportInvalid(*this, moved ? "MoveTransform" : "SetTransform", transform);
    return false;
  }
  // Kept because the placement form of OnTransformChanged reports the old transform, while the
  // motion form reports the new one.
  const Transform previous = m_transform;
  m_transform = transform;
  UpdateSceneItemPlacement();
  // Children are placed before this entity's own hooks run, so those hooks see the whole subtree
  // at its new place, and a child's hooks run before its parent's.
  UpdateChildTransforms(moved);
  if (GetHitCollision()) HitCollision::UpdateTransforms(this);
  // A replica never asks for a sync from here, even when its transform is marked as replicated.
  if (m_replicateTransform && !IsReplica() && m_networkId != kNoNetworkId) RequestNetSync(0xFFFFFFFFu);
  if (moved) {
    OnTransformMoved();
    OnTransformChanged(true, m_transform);
  } else {
    OnTransformSet();
    OnTransformChanged(false, previous);
  }
  return true;
}

void EngineEntity::UpdateChildTransforms(bool moved) {
  // Each child goes through the full ApplyTransform, with its own hooks and sync request, and a
  // refused child does not stop its siblings. The next link is read after those hooks, so they
  // must leave this sibling list alone.
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->ApplyTransform(ChildWorld(*c), moved);
}

bool EngineEntity::SetTransform(const Transform& transform) { return ApplyTransform(transform, false); }
bool EngineEntity::MoveTransform(const Transform& transform) { return ApplyTransform(transform, true); }

bool EngineEntity::SetPosRotScale(const Vec3& position, const Quat& rotation, const Vec3& scale) {
  Transform t;
  t.position = position;
  t.rotation = rotation;
  t.scale = scale;
  return SetTransform(t);
}

bool EngineEntity::SetPos(const Vec3& position) {
  // Starting from a copy keeps rotation and scale, and the whole transform is checked again, not
  // just the new position.
  Transform t = m_transform;
  t.position = position;
  return SetTransform(t);
}

bool EngineEntity::SetRot(const Quat& rotation) {
  Transform t = m_transform;
  t.rotation = rotation;
  return SetTransform(t);
}

bool EngineEntity::MovePos(const Vec3& position) {
  Transform t = m_transform;
  t.position = position;
  return MoveTransform(t);
}

bool EngineEntity::MoveRot(const Quat& rotation) {
  Transform t = m_transform;
  t.rotation = rotation;
  return MoveTransform(t);
}

namespace {
// The placement facing along `direction`; false when the direction is not of unit length.
bool FacingTransform(const EngineEntity& e, const Vec3& position, const Vec3& direction, Transform& out) {
  // The tolerance applies to the length itself: 1.005 passes, 1.02 is refused.
  if (!direction.IsValid() || std::fabs(direction.Length() - 1.0f) >= 0.01f) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "EngineEntity: direction (%g %g %g) is not of unit length for %s", direction.x, direction.y,
             direction.z, e.Describe(text));
    return false;
  }
  out.position = position;
  out.rotation = Quat::FromMatrix(Matrix4::FromDirection(direction));
  out.scale = Vec3(1.0f, 1.0f, 1.0f);
  return true;
}
}  // namespace

bool EngineEntity::SetPosDir(const Vec3& position, const Vec3& direction) {
  Transform t;
  return FacingTransform(*this, position, direction, t) && SetTransform(t);
}

bool EngineEntity::MovePosDir(const Vec3& position, const Vec3& direction) {
  Transform t;
  return FacingTransform(*this, position, direction, t) && MoveTransform(t);
}

bool EngineEntity::SetPosUpDir(const Vec3& position, const Vec3& up) {
  // Here the tolerance applies to the squared length, so it is tighter: length 1.004 squares to
  // about 1.008 and passes, 1.006 squares to about 1.012 and is refused.
  if (!up.IsValid() || std::fabs(up.LengthSq() - 1.0f) >= 0.01f) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "EngineEntity::SetPosUpDir: up (%g %g %g) is not of unit length for %s", up.x, up.y, up.z,
             Describe(text));
    return false;
  }
  // Any side vector perpendicular to up will do, so a fixed reference picks it and the caller has
  // no say in the heading. Up (0, 1, 0) gives (-1, 0, 1) before normalizing.
  Vec3 side = Cross(Vec3(1.0f, 1.0f, 1.0f), up);
  // When up lies along (1, 1, 1) or its opposite, the cross product vanishes and cannot be
  // normalized. The replacement is still perpendicular, since up.x * up.z - up.z * up.x is 0, and
  // is not zero for such an up.
  if (side.LengthSq() < 1e-5f) side = Vec3(up.z, 0.0f, -up.x);
  side = side.Normalized();
  Transform t;
  t.position = position;
  t.rotation = Quat::FromRows(side, up, Cross(side, up));
  t.scale = Vec3(1.0f, 1.0f, 1.0f);
  return SetTransform(t);
}

bool EngineEntity::SetTransformHierarchy(const Transform& transform) {
  if (!IsValidTransform(transform)) {
    ReportInvalid(*this, "SetTransformHierarchy", transform);
    return false;
  }
  m_transform = transform;
  UpdateSceneItemPlacement();
  // The children are walked directly, not through the virtual UpdateChildTransforms, so overrides
  // that move bones first do not run here.
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) c->SetTransformHierarchy(ChildWorld(*c));
  return true;
}

// The base form stores nothing and only hands the delta down, re-expressed for each child. An
// identity delta stays identity, and a child whose matrix equals its parent's gets x unchanged.
// Both matrices are inverted, so no scale axis may be zero.
void EngineEntity::ApplyDelta(const Matrix4& x) {
  const Matrix4 p = m_transform.ToMatrixWithScale();
  const Matrix4 pInverse = Matrix4::Inverse(p);
  for (EngineEntity* c = m_firstChild; c; c = c->m_nextSibling) {
    const Matrix4 w = c->m_transform.ToMatrixWithScale();
    c->ApplyDelta(Matrix4::Inverse(w) * p * x * pInverse * w);
  }
}

bool EngineEntity::ApplyLocalTransform(const Transform& transform, bool moved) {
  if (!IsValidTransform(transform)) {
    ReportInvalid(*this, moved ? "MoveLocalTransform" : "SetLocalTransform", transform);
    return false;
  }
  // Stored before the world transform is worked out, because ChildWorld reads it from the child.
  m_localTransform = transform;
  return m_parent ? ApplyTransform(m_parent->ChildWorld(*this), moved) : true;
}

bool EngineEntity::SetLocalTransform(const Transform& transform) { return ApplyLocalTransform(transform, false); }
bool EngineEntity::MoveLocalTransform(const Transform& transform) { return ApplyLocalTransform(transform, true); }

// ==== hierarchy ====

bool EngineEntity::IsSelfOrAncestor(const EngineEntity* e) const {
  // The walk starts at the entity itself, and a null argument gives false because the loop ends
  // before comparing null.
  for (const EngineEntity* p = this; p; p = p->m_parent)
    if (p == e) return true;
  return false;
}

bool EngineEntity::AttachChild(EngineEntity* child, i32 boneIndex) {
  StaticString512_t a, b;
  if (!child) {
    CORE_LOG(LOG_ERROR, "AttachChild: no child given for %s", Describe(a));
    return false;
  }
  // A cycle would make every transform change and view-distance pass run forever.
  if (IsSelfOrAncestor(child)) {
    CORE_LOG(LOG_ERROR, "AttachChild: refusing to attach %s to itself or to its own descendant %s", child->Describe(a),
             Describe(b));
    return false;
  }
  if (child->m_world != m_world) {
    CORE_LOG(LOG_ERROR, "AttachChild: refusing to attach %s to %s of another world", child->Describe(a), Describe(b));
    return false;
  }
  // Only this direction is refused; a child without a network id may hang under a networked
  // parent.
  if (m_networkId == kNoNetworkId && child->m_networkId != kNoNetworkId) {
    CORE_LOG(LOG_FATAL, "AttachChildInternal: Cannot attach net-sync entity to non net-sync. parent: %s; child: %s",
             Describe(a), child->Describe(b));
    return false;
  }
  // Attaching again to the same parent skips the relinking and OnChildAttached, and only changes
  // the bone and places the child again.
  if (child->m_parent != this) {
    // The old parent lets go only after the checks above, so a refused attach leaves the child
    // where it was. It must also come before the new links are written, because unlinking clears
    // them.
    if (child->m_parent) child->m_parent->DetachChild(child);
    // New children go to the tail, so walks visit them in the order of attachment.
    child->m_prevSibling = m_lastChild;
    child->m_nextSibling = nullptr;
    if (m_lastChild)
      m_lastChild->m_nextSibling = child;
    else
      m_firstChild = child;
    m_lastChild = child;
    child->m_parent = this;
    ++m_childCount;
    if (child->m_parentBone < 0 || child->m_parentBone >= PoseBoneCount()) child->m_parentBone = 0;
    // The hook sees finished links, but the requested bone is not yet set and the child still has
    // its old world transform.
    OnChildAttached(child);
  }
  if (IsModelLoading()) {
    // The bone is checked once the model (and its pose) arrives.
    child->m_parentBone = 0;
    child->m_pendingBoneName = 0;
    // The index is kept unchecked, since the pose that would bound it is not there yet. Clearing
    // the pending name lets this request replace an earlier one by name; until then the child
    // follows bone 0.
    child->m_pendingBoneIndex = boneIndex;
    child->SetTransform(ChildWorld(*child));
    return true;
  }
  // A bad bone does not fail the attach: it is reported and bone 0 is used. Without a pose the
  // count is 1, so only index 0 passes.
  if (boneIndex < 0 || boneIndex >= PoseBoneCount()) {
    const StringView name = GetName(), def = m_def ? m_def->Name() : StringView(), childName = child->GetName();
    CORE_LOG(LOG_ERROR, "%.*s(%.*s): trying to attach child '%.*s' to invalid bone", static_cast<int>(name.len),
             name.ptr, static_cast<int>(def.len), def.ptr, static_cast<int>(childName.len), childName.ptr);
    boneIndex = 0;
  }
  child->m_parentBone = boneIndex;
  child->m_pendingBoneName = 0;
  child->m_pendingBoneIndex = -1;
  // The child's relative transform is used as it stands, so the child jumps to that offset from
  // the bone instead of keeping its world place. The bone must be set first, because ChildWorld
  // reads it.
  child->SetTransform(ChildWorld(*child));
  return true;
}

// Expects a child that is in this list; DetachChild and Remove check that first. For an only child
// both else branches run and leave head and tail null. The child's transforms are untouched, so it
// stays where it was in the world.
void EngineEntity::UnlinkChild(EngineEntity* child) {
  if (child->m_prevSibling)
    child->m_prevSibling->m_nextSibling = child->m_nextSibling;
  else
    m_firstChild = child->m_nextSibling;
  if (child->m_nextSibling)
    child->m_nextSibling->m_prevSibling = child->m_prevSibling;
  else
    m_lastChild = child->m_prevSibling;
  // Cleared only after both neighbours have been joined, since the steps above read these links.
  child->m_parent = child->m_nextSibling = child->m_prevSibling = nullptr;
  child->m_parentBone = 0;
  child->m_pendingBoneName = 0;
  child->m_pendingBoneIndex = -1;
  --m_childCount;
}

bool EngineEntity::DetachChild(EngineEntity* child) {
  if (!child || child->m_parent != this) {
    StaticString512_t a;
    CORE_LOG(LOG_ERROR, "DetachChild: the entity to detach is not a child of %s", Describe(a));
    return false;
  }
  UnlinkChild(child);
  return true;
}

Vec3 EngineEntity::GetCenter() const {
  // The middle of the box is scaled, then rotated, then moved. Bounds (0, 0, 0) to (2, 4, 2) have
  // the middle (1, 2, 1); with scale 2, no rotation and position (10, 0, 0) the result is (12, 4,
  // 2).
  const Vec3 local = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  return m_transform.rotation.Rotate(local * m_transform.scale) + m_transform.position;
}

void EngineEntity::DebugInfo(void* view) {
  // When no draw view comes back for the given pointer, nothing is drawn.
  if (DebugDrawView* draw = DebugDrawView::Of(view))
    draw->AddOrientedBox(m_transform.ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax, 0xFFFF00FFu);
}
