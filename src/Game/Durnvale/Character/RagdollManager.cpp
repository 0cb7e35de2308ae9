#include "Game/Durnvale/Character/RagdollManager.h"

#include <btBulletDynamicsCommon.h>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/Ragdoll.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/PhysicsCreation.h"

DURN_RTTI_CLASS(RagdollEntity, BaseEntity);

namespace {
// The ragdoll entity as the physics layer's ragdoll builder reads it.
class EntityRagdollSource final : public RagdollSource {
 public:
  EntityRagdollSource(const RagdollEntity& entity, PhysicsWorld* world) : m_entity(entity), m_world(world) {}
  i32 FindBone(const char* name) const override {
    return m_entity.m_renderModel->FindBone(NameTable::Intern(StringView(name)));
  }
  // The model-space bind matrix: the inverse of the model's inverse bind (identity without one).
  Matrix4 BindMatrix(i32 bone) const override {
    const Vector<Matrix4>& inverse = m_entity.m_renderModel->inverseBind;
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
  if (TextureManager* textures = TextureManager::Get())
    m_burningTexture = textures->Request(NameTable::Intern(StringView("textures/material_fx/burning.dds")));
}

RagdollEntity::~RagdollEntity() {
  m_bodies.Destroy();
  // The texture manager outlives the level's entities.
  if (m_burningTexture) TextureManager::Get()->Release(m_burningTexture);
}

namespace {
// The definition the ragdoll's bodies are described by.
const EntityDef* Description(const EntityDef* def) {
  const char* ragdoll = nullptr;
  if (def && def->scriptTable && def->scriptTable->GetString("ragdoll", ragdoll) && ragdoll && *ragdoll)
    if (const EntityDefTable* defs = EntityDefTable::Get())
      if (const EntityDef* named = defs->Find(NameTable::Intern(StringView(ragdoll)))) return named;
  return def;
}

bool Resting(const RigidObject* body) {
  const i32 state = body && body->body ? body->body->getActivationState() : 0;
  return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}
}  // namespace

void RagdollEntity::InitPhysics() {
  if (!m_renderModel || !m_renderModel->collision) {
    BaseEntity::InitPhysics();
    return;
  }
  m_bodies.Destroy();
  if (!BuildBoneBodies()) return;
  const EntityDef* description = Description(Def());
  bool debris = false;
  m_debrisCountdown = -1.0f;
  if (description && description->scriptTable && description->scriptTable->GetBool("become_debris", debris) && debris)
    description->scriptTable->GetFloat("debris_countdown", m_debrisCountdown);
  SetThinkEnabled(m_debrisCountdown >= 0.0f || m_bodies.count > 0);
  m_thinkGuardTime = g_FrameTimer.gameTime + 1.0;
}

namespace {
// Where the physics object of the body stands (its body's frame less the centre-of-mass offset).
Pose ObjectPose(const RigidObject& object) {
  const btTransform t = object.body->getWorldTransform() * object.motionState.offset.inverse();
  const btQuaternion q = t.getRotation();
  return Pose{Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z()), Quat(q.x(), q.y(), q.z(), q.w())};
}
}  // namespace

void RagdollEntity::FollowBodies() {
  for (u32 i = 0; i < m_bodies.count; ++i) {
    const RigidObject* object = m_bodies.bodies[i].body;
    if (m_bodies.boneIndex[i] != 0 || !object || !object->body) continue;
    const Pose p = ObjectPose(*object);
    Transform t = GetTransform();
    t.position = p.position;
    t.rotation = p.rotation;
    SetTransform(t);
  }
  if (!m_pose) return;
  const Matrix4 toEntity = Matrix4::Inverse(GetTransform().ToMatrixWithScale());
  for (u32 i = 0; i < m_bodies.count; ++i) {
    const RigidObject* object = m_bodies.bodies[i].body;
    const i32 bone = m_bodies.boneIndex[i];
    if (bone <= 0 || static_cast<u32>(bone) >= m_pose->bones.Size() || !object || !object->body) continue;
    const Pose p = ObjectPose(*object);
    m_pose->bones[static_cast<u32>(bone)] = Matrix4::Compose(object->scale, p.rotation, p.position) * toEntity;
    m_pose->changed = true;
  }
}

void RagdollEntity::Think() {
  RigidObject* root = m_bodies.count > 0 ? m_bodies.bodies[0].body : nullptr;
  if (!root || !root->body) {
    SetThinkEnabled(false);
    return;
  }
  FollowBodies();
  const btRigidBody& b = *root->body;
  if (!Resting(root) && g_FrameTimer.gameTime >= m_thinkGuardTime && b.getLinearVelocity().length2() < kRestSpeedSq &&
      b.getAngularVelocity().length2() < kRestSpeedSq) {
    ReleasePhysics();
    SetThinkEnabled(false);
    return;
  }
  if (m_debrisCountdown >= 0.0f) {
    m_debrisCountdown -= g_FrameTimer.gameDelta;
    if (m_debrisCountdown <= 0.0f || Resting(root)) {
      SetCollisionGroup(kDebrisGroup);
      m_debrisCountdown = -1.0f;
    }
  }
}

void RagdollEntity::ReleasePhysics() {
  m_bodies.Destroy();
  BaseEntity::ReleasePhysics();
}

bool RagdollEntity::BuildBoneBodies() {
  if (m_bodies.count > 0) return true;
  const EntityDef* def = Description(Def());
  PhysicsWorld* world = BodyMaker() ? BodyMaker()->World() : nullptr;
  if (!def || !def->scriptTable || !world || !m_renderModel || !m_renderModel->collision) return false;
  SolidDesc solid;
  Physics::ParseSolidFromDefTable(solid, *def->scriptTable, NameTable::GetText(def->nameId));
  return BuildRagdoll(EntityRagdollSource(*this, world), *def->scriptTable, solid,
                      Physics::GameMaterialPhysics(solid.material), m_bodies);
}

void RagdollEntity::SetCollisionGroup(i32 group) {
  if (group == m_bodies.collisionGroup) return;
  // The live bodies change group in place: a rebuild would make the same bodies again.
  for (u32 i = 0; i < m_bodies.count; ++i)
    if (RigidObject* body = m_bodies.bodies[i].body) body->SetCollisionGroup(static_cast<u32>(group));
  if (m_rigidObject && m_rigidObject->mainBody) m_rigidObject->mainBody->SetCollisionGroup(static_cast<u32>(group));
  m_bodies.collisionGroup = group;
}

void RagdollManager::Prune() {
  for (Vector<Record>& list : m_lists)
    for (u32 i = list.Size(); i-- > 0;) {
      const EngineEntity* e = EntityIdTable::Get(list[i].ragdoll);
      if (!e || e->IsRemoved()) list.EraseAt(i);
    }
}

u32 RagdollManager::Count(u32 list) {
  Prune();
  return m_lists[list].Size();
}

bool RagdollManager::HasRoom() {
  if (m_capacity[0] + m_capacity[1] == 0) return false;
  return Count(0) < m_capacity[0] || Count(1) < m_capacity[1] || TryEvict();
}

bool RagdollManager::TryEvict() {
  Prune();
  if (m_lists[0].Empty()) return false;
  const Record oldest = m_lists[0][0];
  m_lists[0].EraseAt(0);
  EngineEntity* e = EntityIdTable::Get(oldest.ragdoll);
  if (oldest.remove)
    oldest.remove(e);
  else if (e)
    e->Remove();
  return true;
}

bool RagdollManager::Register(EngineEntity* ragdoll, RemoveCallback remove) {
  Prune();
  for (u32 list = 0; list < 2; ++list)
    if (m_lists[list].Size() < m_capacity[list]) {
      m_lists[list].PushBack(Record{ragdoll->Handle(), remove});
      return true;
    }
  return false;
}

void RagdollManager::RemoveAll() {
  Prune();
  for (Vector<Record>& list : m_lists) {
    for (const Record& r : list)
      if (EngineEntity* e = EntityIdTable::Get(r.ragdoll)) e->Remove();
    list.Clear();
  }
}
