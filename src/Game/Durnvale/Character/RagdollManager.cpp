#include "Game/Durnvale/Character/RagdollManager.h"

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/Ragdoll.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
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

RagdollEntity::RagdollEntity() { SetClass(&s_class); }

RagdollEntity::~RagdollEntity() { m_bodies.Destroy(); }

void RagdollEntity::ReleasePhysics() {
  m_bodies.Destroy();
  BaseEntity::ReleasePhysics();
}

bool RagdollEntity::BuildBoneBodies() {
  if (m_bodies.count > 0) return true;
  const EntityDef* def = Def();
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
