/*
 * Runs ragdolls as physics entities and limits how many of them stay in the level. An entity
 * builds its bodies from the model and definition, lends them to its rigid object component, and
 * on each think moves its own placement, bounds and bones to where the bodies lie. The manager
 * keeps records by entity handle in two lists, one for this client and one shared with the
 * synchronised ragdolls, and evicts a record when a new one needs the place. The owner counts the
 * synchronised ragdolls and sends that count; a remote view takes it as room already used in the
 * shared list.
 */
#include "Game/Durnvale/Character/RagdollManager.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/Ragdoll.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PhysicsCreation.h"

DURN_RTTI_CLASS(RagdollEntity, AnimatedEntity);

namespace {
// The ragdoll entity as the physics layer's ragdoll builder reads it.
class EntityRagdollSource final : public RagdollSource {
 public:
  // Lives for one `BuildRagdoll` call and owns nothing. The model is used without a test, so
  // `BuildBoneBodies` checks it first.
  EntityRagdollSource(const RagdollEntity& entity, PhysicsWorld* world) : m_entity(entity), m_world(world) {}
  i32 FindBone(const char* name) const override {
    return m_entity.m_renderModel->FindBone(NameTable::Intern(StringView(name)));
  }
  // The model-space bind matrix: the inverse of the model's inverse bind (identity without one).
  Matrix4 BindMatrix(i32 bone) const override {
    const Vector<Matrix4>& inverse = m_entity.m_renderModel->inverseBind;
    // A negative bone turns into a large unsigned index and so gets the identity as well.
    return static_cast<u32>(bone) < inverse.Size() ? Matrix4::Inverse(inverse[static_cast<u32>(bone)])
                                                   : Matrix4::Identity();
  }
  Matrix4 PoseMatrix(i32 bone) const override { return m_entity.BoneWorldMatrix(bone); }
  const CollisionModel* Model() const override { return m_entity.m_renderModel->collision; }
  const char* ModelName() const override { return NameTable::GetText(m_entity.m_renderModel->name); }
  const char* DefinitionName() const override {
    return m_entity.Def() ? NameTable::GetText(m_entity.Def()->nameId) : "";
  }
  Vec3 Scale() const override { return m_entity.GetTransform().scale; }
  u32 UserValue() const override { return m_entity.Handle(); }
  PhysicsWorld* World() const override { return m_world; }

 private:
  const RagdollEntity& m_entity;
  PhysicsWorld* m_world;
};
}  // namespace

RagdollEntity::RagdollEntity() {
  SetClass(&s_class);
  // Nothing to watch before its physics exists (the animated entity thinks from the start).
  SetThinkEnabled(false);
  if (TextureManager* textures = TextureManager::Get())
    m_burningTexture = textures->Request(NameTable::Intern(StringView("textures/material_fx/burning.dds")));
}

RagdollEntity::~RagdollEntity() {
  // The component holds plain pointers to these bodies, so they are taken out of it before the
  // bodies are destroyed. `InitPhysics` and `ReleasePhysics` keep the same order.
  DisownBodies();
  m_bodies.Destroy();
  // The texture manager outlives the level's entities.
  if (m_burningTexture) TextureManager::Get()->Release(m_burningTexture);
}

namespace {
// The definition the ragdoll's bodies are described by.
const EntityDef* Description(const EntityDef* def) {
  // A definition may name another one under "ragdoll". One step is followed, not a chain, and an
  // unknown name falls back to the definition itself.
  const char* ragdoll = nullptr;
  if (def && def->scriptTable && def->scriptTable->GetString("ragdoll", ragdoll) && ragdoll && *ragdoll)
    if (const EntityDefTable* defs = EntityDefTable::Get())
      if (const EntityDef* named = defs->Find(NameTable::Intern(StringView(ragdoll)))) return named;
  return def;
}

bool Resting(const RigidObject* body) {
  // A null body gets state 0, which is neither of the two below, and so does not count as resting.
  const i32 state = body && body->body ? body->body->getActivationState() : 0;
  return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}
}  // namespace

void RagdollEntity::InitPhysics() {
  if (!m_renderModel || !m_renderModel->collision) {
    BaseEntity::InitPhysics();
    return;
  }
  // The old set has to go first, since `BuildBoneBodies` returns early while there are bodies.
  DisownBodies();
  m_bodies.Destroy();
  // Pending states stay stored when the build fails and are applied by a later call that succeeds.
  if (!BuildBoneBodies()) return;
  if (m_statesPending) {
    // States match bodies by index. With five states and three bodies, the first three are used
    // and the rest dropped.
    const u32 n = std::min(m_bodies.count, m_pendingStates.Size());
    for (u32 i = 0; i < n; ++i) {
      RigidObject* object = m_bodies.bodies[i].body;
      if (!object || !object->body) continue;
      const RagdollBodyState& state = m_pendingStates[i];
      object->SetPose(::Pose{state.position, state.rotation});
      if (state.active)
        object->body->activate(true);
      else
        object->body->setActivationState(ISLAND_SLEEPING);
    }
    m_pendingStates.Clear();
    m_statesPending = false;
  }
  const EntityDef* description = Description(Def());
  bool debris = false;
  // A negative value means no countdown; `Think` tests for it and puts it back once the change is
  // made.
  m_debrisCountdown = -1.0f;
  if (description && description->scriptTable && description->scriptTable->GetBool("become_debris", debris) && debris)
    description->scriptTable->GetFloat("debris_countdown", m_debrisCountdown);
  AdoptBodies(this, m_bodies);
  // Rest is watched for a debris countdown or for normalised bones. Other ragdolls still think,
  // but only to follow their bodies.
  m_watchingRest = m_debrisCountdown >= 0.0f || !m_normalizedBones.Empty();
  // Thinking also carries the bones along with the bodies.
  SetThinkEnabled(m_watchingRest || m_bodies.count > 0);
  // Bodies that have just been made may not have begun to move, so for one second of game time a
  // low speed is not taken as rest.
  m_thinkGuardTime = g_FrameTimer.gameTime + 1.0;
}

void RagdollEntity::DisownBodies() {
  // The component is asked for only when the entity already has one.
  if (!HasComponent(RigidObjectComponent::s_typeId)) return;
  RigidObjectComponent* c = GetRigidObject();
  for (u32 i = 0; i < m_bodies.count; ++i) {
    RigidObject* body = m_bodies.bodies[i].body;
    if (!body) continue;
    if (c->mainBody == body) c->mainBody = nullptr;
    // Runs from the end so that erasing an entry does not skip the one after it.
    for (u32 k = c->boneBodies.Size(); k-- > 0;)
      if (c->boneBodies[k].body == body) c->boneBodies.EraseAt(k);
  }
}

void RagdollEntity::OnTransformSet() {
  // While there are bodies they lead and the entity follows, so the animated entity's handling of
  // a placement is left out, here and in `OnTransformMoved`.
  if (m_bodies.count == 0) AnimatedEntity::OnTransformSet();
}

void RagdollEntity::OnTransformMoved() {
  if (m_bodies.count == 0) AnimatedEntity::OnTransformMoved();
}

// Copies the states and replaces earlier ones. They take effect at the next `InitPhysics` that
// builds bodies, not on bodies that exist now.
void RagdollEntity::SetPendingBodyStates(const RagdollBodyState* states, u32 count) {
  m_pendingStates.Clear();
  m_pendingStates.Reserve(count);
  for (u32 i = 0; i < count; ++i) m_pendingStates.PushBack(states[i]);
  m_statesPending = true;
}

void RagdollEntity::SetNormalizedBones(const i32* bones, u32 count) {
  m_normalizedBones.Clear();
  for (u32 i = 0; i < count; ++i) m_normalizedBones.PushBack(bones[i]);
  // `InitPhysics` may have run before the list was known, so watching and thinking are switched on
  // here too. An empty list switches neither off.
  if (!m_normalizedBones.Empty()) {
    m_watchingRest = true;
    SetThinkEnabled(true);
  }
}

void RagdollEntity::NormalizeBones() {
  ModelPose* pose = EngineEntity::m_pose;
  if (!pose) return;
  for (const i32 bone : m_normalizedBones) {
    if (bone < 0 || static_cast<u32>(bone) >= pose->bones.Size()) continue;
    Matrix4& m = pose->bones[static_cast<u32>(bone)];
    for (u32 axis = 0; axis < 3; ++axis) {
      // Takes the scale out of the bone but keeps its direction and the fourth component: an axis
      // of (0, 2, 0) becomes (0, 1, 0).
      const Vec3 a = m.Axis(axis);
      // A collapsed axis has no direction to keep.
      if (a.LengthSq() > 1e-12f) m.SetAxis(axis, a.Normalized(), m.m[axis][3]);
    }
    pose->changed = true;
  }
}

namespace {
// Where the physics object of the body stands (its body's frame less the centre-of-mass offset).
Pose ObjectPose(const RigidObject& object) {
  // The body's frame is the object's frame times the offset, so the inverse offset undoes it.
  // Without rotation, a body at height 5 with an offset of 1 up puts the object at 4.
  const btTransform t = object.body->getWorldTransform() * object.motionState.offset.inverse();
  const btQuaternion q = t.getRotation();
  return Pose{Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z()), Quat(q.x(), q.y(), q.z(), q.w())};
}
}  // namespace

// Works in a fixed order: the body of bone 0 gives the entity its placement, the bounds are
// measured in that frame, and the other bones are then expressed relative to it.
void RagdollEntity::FollowBodies() {
  Transform t = GetTransform();
  for (u32 i = 0; i < m_bodies.count; ++i) {
    const RigidObject* object = m_bodies.bodies[i].body;
    if (m_bodies.boneIndex[i] != 0 || !object || !object->body) continue;
    const ::Pose p = ObjectPose(*object);
    t.position = p.position;
    t.rotation = p.rotation;
  }
  // The box around the bodies' world boxes, in the frame the entity takes now: the scene item and
  // the visibility tests see the ragdoll where it lies, not where it died.
  Vec3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  const Quat unturn = t.rotation.Conjugate();
  for (u32 i = 0; i < m_bodies.count; ++i) {
    const RigidObject* object = m_bodies.bodies[i].body;
    if (!object || !object->body) continue;
    btVector3 bmin, bmax;
    object->body->getAabb(bmin, bmax);
    // The three bits of `corner` choose the low or high end per axis; corner 5, binary 101, is
    // high x, low y, high z. All eight are needed because the rotation can make any of them an
    // extreme.
    for (u32 corner = 0; corner < 8; ++corner) {
      const Vec3 w((corner & 1) ? bmax.x() : bmin.x(), (corner & 2) ? bmax.y() : bmin.y(),
                   (corner & 4) ? bmax.z() : bmin.z());
      const Vec3 r = unturn.Rotate(w - t.position);
      const Vec3 local(r.x / t.scale.x, r.y / t.scale.y, r.z / t.scale.z);
      lo = Vec3(std::min(lo.x, local.x), std::min(lo.y, local.y), std::min(lo.z, local.z));
      hi = Vec3(std::max(hi.x, local.x), std::max(hi.y, local.y), std::max(hi.z, local.z));
    }
  }
  // With no usable body `lo` is still above `hi`, and a zero scale can give an infinite end. In
  // both cases the previous bounds stay.
  if (lo.x <= hi.x && std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) {
    // Mirrored scales swap the ends of an axis.
    m_localBoundsMin = Vec3(std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::min(lo.z, hi.z));
    m_localBoundsMax = Vec3(std::max(lo.x, hi.x), std::max(lo.y, hi.y), std::max(lo.z, hi.z));
  }
  // Placed even when unchanged: the scene item takes the new bounds with the placement.
  SetTransform(t);
  ModelPose* pose = EngineEntity::m_pose;
  if (!pose) return;
  // Taken after `SetTransform`, so the bones are relative to the new placement; the old one would
  // shift them by the distance just moved.
  const Matrix4 toEntity = Matrix4::Inverse(GetTransform().ToMatrixWithScale());
  for (u32 i = 0; i < m_bodies.count; ++i) {
    const RigidObject* object = m_bodies.bodies[i].body;
    const i32 bone = m_bodies.boneIndex[i];
    // Bone 0 is left out here because its body already gave the entity its placement.
    if (bone <= 0 || static_cast<u32>(bone) >= pose->bones.Size() || !object || !object->body) continue;
    const ::Pose p = ObjectPose(*object);
    pose->bones[static_cast<u32>(bone)] = Matrix4::Compose(object->scale, p.rotation, p.position) * toEntity;
    pose->changed = true;
  }
}

void RagdollEntity::Think() {
  NormalizeBones();
  // The first body stands for the whole ragdoll in the rest tests. Without it there is nothing to
  // follow and thinking stops.
  RigidObject* root = m_bodies.count > 0 ? m_bodies.bodies[0].body : nullptr;
  if (!root || !root->body) {
    SetThinkEnabled(false);
    return;
  }
  FollowBodies();
  if (!m_watchingRest) return;
  const btRigidBody& b = *root->body;
  // Catches a ragdoll that is nearly still but not yet asleep, comparing squared speeds.
  // `ReleasePhysics` destroys the body behind `b`, so the function returns straight after it.
  if (!Resting(root) && g_FrameTimer.gameTime >= m_thinkGuardTime && b.getLinearVelocity().length2() < kRestSpeedSq &&
      b.getAngularVelocity().length2() < kRestSpeedSq) {
    ReleasePhysics();
    SetThinkEnabled(false);
    return;
  }
  if (m_debrisCountdown >= 0.0f) {
    m_debrisCountdown -= g_FrameTimer.gameDelta;
    // A root that comes to rest ends the countdown early. With 2.0 left and steps of 0.5, the
    // group changes on the fourth think at the latest.
    if (m_debrisCountdown <= 0.0f || Resting(root)) {
      SetCollisionGroup(kDebrisGroup);
      m_debrisCountdown = -1.0f;
    }
  }
  // Nothing left to watch: the bodies lie on until they sleep.
  if (m_debrisCountdown < 0.0f && m_normalizedBones.Empty()) m_watchingRest = false;
}

void RagdollEntity::ReleasePhysics() {
  DisownBodies();
  m_bodies.Destroy();
  AnimatedEntity::ReleasePhysics();
}

bool RagdollEntity::BuildBoneBodies() {
  // Existing bodies are kept and count as success; a rebuild needs them destroyed first.
  if (m_bodies.count > 0) return true;
  const EntityDef* def = Description(Def());
  PhysicsWorld* world = BodyMaker() ? BodyMaker()->World() : nullptr;
  if (!def || !def->scriptTable || !world || !m_renderModel || !m_renderModel->collision) return false;
  SolidDesc solid;
  // Read from the definition that `Description` chose, which may not be the entity's own.
  Physics::ParseSolidFromDefTable(solid, *def->scriptTable, NameTable::GetText(def->nameId));
  return BuildRagdoll(EntityRagdollSource(*this, world), *def->scriptTable, solid,
                      Physics::GameMaterialPhysics(solid.material), m_bodies);
}

void RagdollEntity::SetCollisionGroup(i32 group) {
  if (group == m_bodies.collisionGroup) return;
  // The live bodies change group in place: a rebuild would make the same bodies again.
  for (u32 i = 0; i < m_bodies.count; ++i)
    if (RigidObject* body = m_bodies.bodies[i].body) body->SetCollisionGroup(static_cast<u32>(group));
  // The component's main body need not be in `m_bodies`, so it is changed separately.
  if (m_rigidObject && m_rigidObject->mainBody) m_rigidObject->mainBody->SetCollisionGroup(static_cast<u32>(group));
  m_bodies.collisionGroup = group;
}

namespace {
// Saved in the user's settings.
CVar Game_Ragdoll_ClientQuantity("Game.Ragdoll.ClientQuantity", "0", 0, 4, CVAR_ARCHIVE);
// The server's figure reaches its clients.
CVar Game_Ragdoll_SynchronizableQuantity("Game.Ragdoll.SynchronizableQuantity", "20", 0,
                                         static_cast<i32>(RagdollManager::kMaxSynchronized), 0x620);
}  // namespace

RagdollManager::RagdollManager() {
  // Indexed by the client quantity, so a setting of 3 keeps 20 ragdolls. The clamp below keeps the
  // index within these five entries.
  static constexpr u32 kClientCapacity[5] = {0, 5, 10, 20, 40};
  const i32 client = std::clamp(Game_Ragdoll_ClientQuantity.Int(), 0, 4);
  const i32 kept = std::clamp(Game_Ragdoll_SynchronizableQuantity.Int(), 0, static_cast<i32>(kMaxSynchronized));
  SetCapacity(kClientCapacity[client], static_cast<u32>(kept));
}

bool RagdollManager::RemoteView() {
  const GameplayHooks& hooks = Gameplay();
  // Without the hook this view counts as the owner and keeps the synchronised count itself.
  return hooks.remoteView && hooks.remoteView();
}

void RagdollManager::CountChanged() {
  if (m_netOwner) m_netOwner->MarkNetDirty();
}

namespace {
EngineEntity* LiveEntity(EntityHandle handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && !e->IsRemoved() ? e : nullptr;
}

// The ragdoll's root body sleeps or is taken out of the simulation.
bool RootResting(const EngineEntity* e) {
  // The class test has to precede the cast, as a record can hold an entity of another class.
  if (!e || !e->IsA(RagdollEntity::s_class)) return false;
  const RagdollEntity* doll = static_cast<const RagdollEntity*>(e);
  return doll->m_bodies.count > 0 && Resting(doll->m_bodies.bodies[0].body);
}

// Never negative: an expiry of 10 at time 12 gives 0, so overdue records compare as equal.
f64 Remaining(const RagdollManager::Record& r, f64 now) { return std::max(r.expiry - now, 0.0); }
}  // namespace

void RagdollManager::RemoveRecord(u32 list, u32 index) {
  Vector<Record>& records = m_lists[list];
  // Copied because the slot is overwritten below, while the callback and handle are still needed.
  const Record r = records[index];
  // The owner lowers its count with each synchronised record that leaves. On a remote view the
  // count belongs to the owner and is not touched.
  if (r.kind > kLocal && m_synchronized > 0 && !RemoteView()) {
    --m_synchronized;
    CountChanged();
  }
  // The last record fills the gap, so order is not kept: removing index 1 of 4 moves record 3 to
  // 1. Loops that remove while they walk go from the end, where the record moved in has already
  // been visited.
  records[index] = records.Back();
  records.PopBack();
  EngineEntity* e = EntityIdTable::Get(r.ragdoll);
  // Called last, when the lists are consistent again. It receives null if the handle no longer
  // resolves to a `BaseEntity`.
  if (r.remove) r.remove(e && e->IsA(BaseEntity::s_class) ? e : nullptr);
}

void RagdollManager::Prune() {
  for (u32 list = 0; list < 2; ++list)
    for (u32 i = m_lists[list].Size(); i-- > 0;)
      if (!LiveEntity(m_lists[list][i].ragdoll)) RemoveRecord(list, i);
}

u32 RagdollManager::Count(u32 list) {
  // Counting drops dead records first, so this call can run their remove callbacks.
  Prune();
  return m_lists[list].Size();
}

bool RagdollManager::Contains(const EngineEntity* ragdoll) const {
  if (!ragdoll) return false;
  for (u32 list = 0; list < 2; ++list)
    for (const Record& r : m_lists[list])
      if (r.ragdoll == ragdoll->Handle()) return true;
  return false;
}

bool RagdollManager::KeptListFull() const {
  // On a remote view the owner's count takes up places: with a capacity of 20, 6 records and a
  // count of 14 fill the list. The owner's synchronised ragdolls are already among its records.
  const u32 held = m_lists[kSyncList].Size() + (RemoteView() ? m_synchronized : 0);
  return held >= m_capacity[kSyncList];
}

bool RagdollManager::HasRoom(f64 now) {
  // Asks without removing anything: free space in either list will do, or else a record that could
  // be evicted.
  if (m_lists[kClientList].Size() < m_capacity[kClientList] || !KeptListFull()) return true;
  u32 list, index;
  return PickVictim(now, &list, &index);
}

// A record whose entity is gone is taken at once. Otherwise the local record with the least time
// left goes, the later one on a tie: 5, 3, 3 gives index 2. Synchronised records with a live
// entity are passed over.
bool RagdollManager::SyncVictim(f64 now, u32* index) {
  const Vector<Record>& records = m_lists[kSyncList];
  bool found = false;
  f64 best = 0.0;
  for (u32 i = 0; i < records.Size(); ++i) {
    if (!LiveEntity(records[i].ragdoll)) {
      *index = i;
      return true;
    }
    if (records[i].kind > kLocal) continue;
    const f64 left = Remaining(records[i], now);
    if (!found || left <= best) {
      found = true;
      best = left;
      *index = i;
    }
  }
  return found;
}

bool RagdollManager::PerListVictim(u32 list, f64 now, u32* index) const {
  const Vector<Record>& records = m_lists[list];
  bool found = false;
  for (u32 i = 0; i < records.Size(); ++i) {
    if (!LiveEntity(records[i].ragdoll)) {
      *index = i;
      return true;
    }
  }
  for (u32 i = 0; i < records.Size(); ++i) {
    const Record& n = records[i];
    if (n.kind > kLocal) continue;
    // A resting ragdoll takes over as candidate whatever its time: after one with 4 seconds left,
    // a resting one with 9 is chosen. `found` is tested first because `*index` means nothing
    // before the first candidate.
    if (!found || Remaining(records[*index], now) >= Remaining(n, now) || RootResting(LiveEntity(n.ragdoll))) {
      found = true;
      *index = i;
    }
  }
  return found;
}

bool RagdollManager::PickVictim(f64 now, u32* list, u32* index) {
  u32 a = 0, b = 0;
  const bool hasA = PerListVictim(kSyncList, now, &a), hasB = PerListVictim(kClientList, now, &b);
  auto pick = [&](u32 l, u32 i) {
    *list = l;
    *index = i;
    return true;
  };
  // A client candidate above `kLocal` is not eligible, which leaves the shared list's candidate or
  // none.
  if (!hasB || m_lists[kClientList][b].kind > kLocal) return hasA ? pick(kSyncList, a) : false;
  if (!hasA) return pick(kClientList, b);
  const Record& ra = m_lists[kSyncList][a];
  const Record& rb = m_lists[kClientList][b];
  // The candidate with less time left goes, the client's on a tie.
  if (Remaining(ra, now) >= Remaining(rb, now)) return pick(kClientList, b);
  EngineEntity* eb = LiveEntity(rb.ragdoll);
  // A resting client ragdoll goes even with more time left: at 3 seconds shared and 8 client, the
  // shared one is evicted unless the client one rests.
  return eb && RootResting(eb) ? pick(kClientList, b) : pick(kSyncList, a);
}

bool RagdollManager::MakeRoom(i32 kind, f64 now) {
  u32 list = 0, index = 0;
  // A synchronised ragdoll can live only in the shared list, so room is made there even if the
  // client list has space.
  if (kind == kSynchronized) {
    if (!KeptListFull() || !SyncVictim(now, &index)) return false;
    RemoveRecord(kSyncList, index);
    return true;
  }
  if (m_lists[kClientList].Size() < m_capacity[kClientList] || !KeptListFull()) return false;
  if (!PickVictim(now, &list, &index)) return false;
  RemoveRecord(list, index);
  return true;
}

bool RagdollManager::Register(const Request& request, f64 now) {
  if (!request.ragdoll || Contains(request.ragdoll)) return false;
  // The result is not needed, as the list sizes are tested again below.
  MakeRoom(request.kind, now);
  Record r;
  r.kind = request.kind;
  r.ragdoll = request.ragdoll->Handle();
  r.lifetime = request.lifetime;
  r.expiry = now + static_cast<f64>(request.lifetime);
  r.remove = request.remove;
  // Synchronised ragdolls go to the shared list or are refused. Others fill the client list first
  // and then spill into the shared one.
  if (request.kind == kSynchronized) {
    if (KeptListFull()) return false;
    r.list = kSyncList;
  } else if (m_lists[kClientList].Size() < m_capacity[kClientList]) {
    r.list = kClientList;
  } else if (!KeptListFull()) {
    r.list = kSyncList;
  } else {
    return false;
  }
  m_lists[r.list].PushBack(r);
  ++s_registeredTotal;
  // Counted after the record is stored, and by the owner alone, which marks its network state for
  // sending.
  if (r.kind == kSynchronized && !RemoteView()) {
    ++m_synchronized;
    CountChanged();
  }
  return true;
}

void RagdollManager::Update(f64 now) {
  const bool remote = RemoteView();
  for (u32 list = 0; list < 2; ++list)
    for (u32 i = m_lists[list].Size(); i-- > 0;) {
      const Record& r = m_lists[list][i];
      // The owner decides how long synchronised ragdolls stay, so a remote view does not expire
      // them.
      if (list == kSyncList && remote && r.kind > kLocal) continue;
      EngineEntity* e = LiveEntity(r.ragdoll);
      // An expiry equal to `now` survives this pass. `r` refers into the list and must not be read
      // once the record is removed.
      if (!e || r.expiry < now || RootResting(e)) RemoveRecord(list, i);
    }
}

void RagdollManager::SetSynchronizedCount(u32 count) {
  if (!RemoteView()) return;
  m_synchronized = count;
  // The owner's figure may leave less room than this view took in the shared list: its victims make
  // way.
  u32 index = 0;
  // Both conditions must hold, so unused client places offset a crowded shared list. With
  // capacities 10 and 20, 10 client and 5 shared records and a count of 18 make 33; three shared
  // records go and 30 remain.
  while (m_lists[kClientList].Size() + m_lists[kSyncList].Size() + m_synchronized >
             m_capacity[kClientList] + m_capacity[kSyncList] &&
         KeptListFull()) {
    // With no local record left to evict the condition would stay true, so the loop has to end
    // here.
    if (!SyncVictim(g_FrameTimer.gameTime, &index)) break;
    RemoveRecord(kSyncList, index);
  }
}

void RagdollManager::WriteNetState(BitStreamDelta& out) const { out.WriteVarUInt32(m_synchronized); }

bool RagdollManager::ReadNetState(BitStreamDelta& in, const char* where) {
  const u32 count = in.ReadVarUInt32();
  // Tested before the value is used; a stream that runs short leaves the previous count in force.
  if (in.failed) {
    CORE_LOG(LOG_ERROR, "RagdollManager::ReadNetState: the synchronised ragdoll count of %s runs short; %u kept", where,
             m_synchronized);
    return false;
  }
  // Refused rather than clamped, and the previous count stays.
  if (count > kMaxSynchronized) {
    CORE_LOG(LOG_ERROR,
             "RagdollManager::ReadNetState: %s names %u synchronised ragdolls, more than an owner keeps (%u); %u kept",
             where, count, kMaxSynchronized, m_synchronized);
    return false;
  }
  SetSynchronizedCount(count);
  return true;
}

void RagdollManager::RemoveAll() {
  for (u32 list = 0; list < 2; ++list) {
    for (Record& r : m_lists[list]) {
      // The entity is removed directly and the callback cleared, so `RemoveRecord` then only drops
      // the record and lowers the owner's count.
      if (EngineEntity* e = LiveEntity(r.ragdoll)) e->Remove();
      r.remove = nullptr;
    }
    while (!m_lists[list].Empty()) RemoveRecord(list, m_lists[list].Size() - 1);
  }
}
