#include "Game/GameEntity/PhysJointEntity.h"

#include "Core/Base/Log.h"
#include "Core/Text/Parse.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"

DURN_RTTI_CLASS(PhysJointEntity_Base, BaseEntity);
DURN_RTTI_CLASS(PhysSphericalJointEntity, PhysJointEntity_Base);

namespace {

// The entity with that GUID when it is a game entity.
BaseEntity* FindJoined(EntityContainer& container, const Guid& guid) {
  if (guid.IsNull()) return nullptr;
  EngineEntity* e = container.FindEntityByGuid(guid);
  return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr;
}

void ConnectedEntityRemoved(EngineEntity* joint) {
  static_cast<PhysJointEntity_Base*>(joint)->OnConnectedEntityRemoved();
}

// The joint hears of the entity's removal (once, however often the joints are created).
void Listen(BaseEntity* held, PhysJointEntity_Base& joint) {
  if (held && !held->m_destroyCallbacks.Has(joint.Handle()))
    held->m_destroyCallbacks.Add(joint.Handle(), &ConnectedEntityRemoved);
}

struct ResolvedEnd {
  JointEnd end;
  GuidText guidText;
  Vector<void*> extras;
  JointOwner owner;
};

void Describe(const Guid& guid, BaseEntity* entity, ResolvedEnd& out) {
  out.guidText = Guid::ToString(guid);
  out.end.guidSet = !guid.IsNull();
  out.end.found = entity != nullptr;
  out.end.guidText = out.guidText.c_str();
  if (!entity) return;
  RigidObjectComponent* bodies = entity->m_rigidObject;
  out.end.hasPhysics = bodies && bodies->HasBodies();
  if (bodies) {
    for (const RigidObjectComponent::BoneBody& b : bodies->boneBodies) out.extras.PushBack(b.body);
    out.end.mainBody = bodies->mainBody;
    out.end.extraBodies = out.extras.Data();
    out.end.extraCount = out.extras.Size();
  }
  out.owner.name = entity->GetName();
  out.owner.transform = entity->GetTransform();
  out.owner.bounds = Aabb{entity->m_localBoundsMin, entity->m_localBoundsMax};
}

}  // namespace

PhysJointEntity_Base::PhysJointEntity_Base() {
  m_stateFlags &= static_cast<u8>(~ENTITY_THINK);
  m_localBoundsMin = Vec3(-0.05f, -0.05f, -0.05f);
  m_localBoundsMax = Vec3(0.05f, 0.05f, 0.05f);
  PhysJointList::Add(this);
}

PhysJointEntity_Base::~PhysJointEntity_Base() {
  CORE_CHECK(m_joint == nullptr);
  PhysJointList::Remove(this);
}

bool PhysJointEntity_Base::SetAttribute(StringView name, StringView text) {
  if (name.sv() == "entity0" || name.sv() == "entity1") {
    (name.sv() == "entity0" ? m_entity0 : m_entity1) = Guid::FromString(text);
    return true;
  }
  if (name.sv() == "body0" || name.sv() == "body1") {
    (name.sv() == "body0" ? m_body0 : m_body1) = ParseInt(text);
    return true;
  }
  return BaseEntity::SetAttribute(name, text);
}

void PhysJointEntity_Base::ReleasePhysics() {
  if (m_joint) m_joint->Destroy();
  m_joint = nullptr;
  BaseEntity::ReleasePhysics();
}

bool PhysJointEntity_Base::CreateJoint(RigidObject*, RigidObject*) {
  CORE_CHECK(!"every joint class makes its own constraint");
  return false;
}

void PhysJointEntity_Base::Remove() {
  if (m_world)
    for (const Guid* guid : {&m_entity0, &m_entity1})
      if (BaseEntity* held = FindJoined(m_world->Container(), *guid)) held->m_destroyCallbacks.Remove(Handle());
  BaseEntity::Remove();
}

void PhysJointEntity_Base::OnConnectedEntityRemoved() {
  if (onBreak) onBreak(this);
  Remove();
}

void PhysJointEntity_Base::Break() {
  if (m_joint) {
    m_joint->Destroy();
    m_joint = nullptr;
    if (onBreak) onBreak(this);
  }
  Remove();
}

bool PhysSphericalJointEntity::SetAttribute(StringView name, StringView text) {
  f32* limit = name.sv() == "twist"    ? &m_limits.twist
               : name.sv() == "swing1" ? &m_limits.swing1
               : name.sv() == "swing2" ? &m_limits.swing2
                                       : nullptr;
  if (!limit) return PhysJointEntity_Base::SetAttribute(name, text);
  *limit = static_cast<f32>(ParseDouble(text));
  return true;
}

bool PhysSphericalJointEntity::CreateJoint(RigidObject* body0, RigidObject* body1) {
  CORE_CHECK((body0 || body1) && !m_joint);
  // The anchor is checked against the entities that own the bodies.
  JointOwner owners[2];
  const JointOwner* present[2] = {nullptr, nullptr};
  RigidObject* bodies[2] = {body0, body1};
  for (u32 i = 0; i < 2; ++i) {
    EngineEntity* owner = bodies[i] ? static_cast<EngineEntity*>(bodies[i]->owner) : nullptr;
    if (!owner) continue;
    owners[i] =
        JointOwner{owner->GetName(), owner->GetTransform(), Aabb{owner->m_localBoundsMin, owner->m_localBoundsMax}};
    present[i] = &owners[i];
  }
  m_joint = CreateSphericalJoint(GetName(), GetTransform(), m_limits, body0, body1, present[0], present[1]);
  return m_joint != nullptr;
}

bool PhysJointManager::CreateJoints(EntityContainer& container) {
  bool ok = true;
  for (u32 i = 0; i < PhysJointList::Count(); ++i) {
    PhysJointEntity_Base* joint = static_cast<PhysJointEntity_Base*>(PhysJointList::At(i));
    if (joint->m_joint || joint->m_world == nullptr || &joint->m_world->Container() != &container) continue;
    BaseEntity* held[2] = {FindJoined(container, joint->m_entity0), FindJoined(container, joint->m_entity1)};
    for (BaseEntity* e : held) Listen(e, *joint);
    ResolvedEnd ends[2];
    Describe(joint->m_entity0, held[0], ends[0]);
    Describe(joint->m_entity1, held[1], ends[1]);
    void* b0 = nullptr;
    void* b1 = nullptr;
    const StringView name = joint->GetName();
    if (!ResolveJointBodies(name, ends[0].end, joint->m_body0, ends[1].end, joint->m_body1, b0, b1)) {
      ok = false;
      continue;
    }
    if (!joint->CreateJoint(static_cast<RigidObject*>(b0), static_cast<RigidObject*>(b1))) {
      CORE_LOG(LOG_ERROR, "PhysJointManager: Failed create joint '%.*s'!", name.size(), name.data());
      ok = false;
    }
  }
  return ok;
}
