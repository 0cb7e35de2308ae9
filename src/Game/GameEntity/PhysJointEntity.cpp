/*
 * Turns the joint entities of a level into physics constraints and takes them away again.
 * Attributes store GUIDs and body indices; later `PhysJointManager::CreateJoints` walks the
 * process-wide joint list, resolves the GUIDs to entities, gathers their bodies and calls the
 * joint's virtual `CreateJoint`. The outcome is kept in `m_joint`: while it is set, another pass
 * skips the joint, and it must be null again before the entity is destroyed. Each resolved entity
 * gets a destroy callback, so its removal fires the break event and removes the joint too.
 */
#include "Game/GameEntity/PhysJointEntity.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/WorldEntityTally.h"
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

// The cast holds because `Listen` is the one place that registers this function, and it registers
// it with the handle of a `PhysJointEntity_Base`.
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

// Without an entity only the GUID fields are filled and the rest keep their defaults. `out.end`
// points into `out.guidText` and `out.extras`, so `out` must stay where it is, unchanged, for as
// long as `end` is read.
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
    // Taken after the loop has filled `extras`, since growing the vector can move its storage.
    out.end.extraBodies = out.extras.Data();
    out.end.extraCount = out.extras.Size();
  }
  out.owner.name = entity->GetName();
  out.owner.transform = entity->GetTransform();
  out.owner.bounds = Aabb{entity->m_localBoundsMin, entity->m_localBoundsMax};
}

const PropertyRow kJointRows[] = {
    {"Break", PropertyRow::kActionRow,
     [](EngineEntity* e, const ActionCallContext&) { static_cast<PhysJointEntity_Base*>(e)->Break(); }, "ActionBreak"},
    {"OnBreak", PropertyRow::kEventList, nullptr, "m_breakEvent",
     [](EngineEntity* e) -> void* { return &static_cast<PhysJointEntity_Base*>(e)->m_breakEvent; }, PropertyKind::None,
     "OnBreak"},
};

}  // namespace

// The 2 is the number of rows in `kJointRows` and has to change with them.
const PropertyTable PhysJointEntity_Base::s_properties = {kJointRows, 2, &kBaseEntityActions};

PhysJointEntity_Base::PhysJointEntity_Base() {
  m_stateFlags &= static_cast<u8>(~ENTITY_THINK);
  m_localBoundsMin = Vec3(-0.05f, -0.05f, -0.05f);
  m_localBoundsMax = Vec3(0.05f, 0.05f, 0.05f);
  // Listed from construction on, before the entity has a world; `CreateJoints` passes over such a
  // joint.
  PhysJointList::Add(this);
}

PhysJointEntity_Base::~PhysJointEntity_Base() {
  // The constraint has to be gone by now: `ReleasePhysics` and `Break` are the places that destroy
  // it and clear the pointer.
  CORE_CHECK(m_joint == nullptr);
  PhysJointList::Remove(this);
  ActionEventSpawner::FreeList(m_breakEvent);
}

bool PhysJointEntity_Base::SetAttribute(StringView name, StringView text) {
  // Only the GUID or index is stored here. The entity is looked up in `CreateJoints`, so it need
  // not exist yet, and a change made while the constraint exists does not alter that constraint.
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
  // The joint's own constraint goes before the base class releases its physics. Clearing the
  // pointer satisfies the destructor's check and lets a later `CreateJoints` build the constraint
  // again.
  if (m_joint) m_joint->Destroy();
  m_joint = nullptr;
  BaseEntity::ReleasePhysics();
}

bool PhysJointEntity_Base::CreateJoint(RigidObject*, RigidObject*) {
  CORE_CHECK(!"every joint class makes its own constraint");
  return false;
}

void PhysJointEntity_Base::Remove() {
  // The entities are looked up again by GUID instead of through kept pointers, so one that is
  // already gone is simply skipped. A callback left behind would still name this joint after its
  // removal.
  if (m_world)
    for (const Guid* guid : {&m_entity0, &m_entity1})
      if (BaseEntity* held = FindJoined(m_world->Container(), *guid)) held->m_destroyCallbacks.Remove(Handle());
  BaseEntity::Remove();
}

// Both callers run this before `Remove`, so the hook and the event's receivers still find the
// joint entity in place. The tally is kept off replicas; the hook and the event are not restricted
// that way.
void PhysJointEntity_Base::FireBreak() {
  if (!IsReplica()) WorldEntityTally::CountActed(WorldEntityTally::Kind::PhysJoint);
  if (onBreak) onBreak(this);
  if (m_breakEvent && World()) ActionEventSpawner::FireList(m_breakEvent, *World(), nullptr, this);
}

// Unlike `Break`, this fires the event even when the joint never got its constraint.
void PhysJointEntity_Base::OnConnectedEntityRemoved() {
  FireBreak();
  Remove();
}

void PhysJointEntity_Base::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  if (DebugDrawView* draw = DebugDrawView::Of(view)) DebugDraw(*draw);
}

void PhysJointEntity_Base::Break() {
  // The event fires only if there was a constraint to break; otherwise the entity is just removed.
  // The pointer is cleared before `FireBreak`, so a handler that calls `Break` again neither
  // destroys the constraint twice nor fires the event twice.
  if (m_joint) {
    m_joint->Destroy();
    m_joint = nullptr;
    FireBreak();
  }
  Remove();
}

bool PhysSphericalJointEntity::SetAttribute(StringView name, StringView text) {
  // Any value is accepted here; the ranges are enforced when the constraint is made, by
  // `CheckSphericalJointLimits`.
  f32* limit = name.sv() == "twist"    ? &m_limits.twist
               : name.sv() == "swing1" ? &m_limits.swing1
               : name.sv() == "swing2" ? &m_limits.swing2
                                       : nullptr;
  if (!limit) return PhysJointEntity_Base::SetAttribute(name, text);
  *limit = static_cast<f32>(ParseDouble(text));
  return true;
}

bool PhysSphericalJointEntity::CreateJoint(RigidObject* body0, RigidObject* body1) {
  // `CreateJoints` meets both conditions: it skips joints that have a constraint, and
  // `ResolveJointBodies` fails when neither end gives a body.
  CORE_CHECK((body0 || body1) && !m_joint);
  // The anchor is checked against the entities that own the bodies.
  JointOwner owners[2];
  const JointOwner* present[2] = {nullptr, nullptr};
  RigidObject* bodies[2] = {body0, body1};
  for (u32 i = 0; i < 2; ++i) {
    EngineEntity* owner = bodies[i] ? static_cast<EngineEntity*>(bodies[i]->owner) : nullptr;
    // A side without a body or owner keeps its null entry in `present`, and its anchor check is
    // left out.
    if (!owner) continue;
    owners[i] =
        JointOwner{owner->GetName(), owner->GetTransform(), Aabb{owner->m_localBoundsMin, owner->m_localBoundsMax}};
    present[i] = &owners[i];
  }
  m_joint = CreateSphericalJoint(GetName(), GetTransform(), m_limits, body0, body1, present[0], present[1]);
  return m_joint != nullptr;
}

void PhysSphericalJointEntity::DebugDraw(DebugDrawView& view) const {
  const Transform& t = GetTransform();
  // Unit scale keeps the arcs at radius 0.5 whatever the entity's own scale.
  const Matrix4 frame = Matrix4::Compose(Vec3::One(), t.rotation, t.position);
  view.AddAxes(frame);
  // Arcs of radius 0.5 in the joint frame: the twist about x, swing 1 about z, swing 2 about y.
  struct Arc {
    f32 degrees;
    f32 span;
    u32 a, b;  // the plane's axes
  };
  // The twist limit is the whole arc, while a swing limit counts to either side: a swing of 45
  // spans 90 degrees, from -45 to 45.
  const Arc arcs[3] = {{m_limits.twist, m_limits.twist, 1, 2},
                       {m_limits.swing1, 2.0f * m_limits.swing1, 0, 1},
                       {m_limits.swing2, 2.0f * m_limits.swing2, 0, 2}};
  constexpr u32 kSegments = 24;
  for (const Arc& arc : arcs) {
    const u32 colour = arc.degrees > 360.0f ? kOverLimitColour : kArcColour;
    // The drawing does not depend on a created constraint, so it can meet limits that creation
    // would refuse. A non-finite one becomes an arc of no length.
    const f32 span = std::isfinite(arc.span) ? std::fmin(std::fmax(arc.span, 0.0f), 360.0f) : 0.0f;
    // The arc is centred on axis `a`: a span of 90 starts at -45 degrees and advances 3.75 per
    // segment, so point 12 lies on the axis and point 24 at 45.
    const f32 start = -0.5f * JointDegreesToRadians(span);
    const f32 step = JointDegreesToRadians(span) / kSegments;
    auto at = [&](u32 i) {
      f32 v[3] = {0.0f, 0.0f, 0.0f};
      v[arc.a] = 0.5f * std::cos(start + step * static_cast<f32>(i));
      v[arc.b] = 0.5f * std::sin(start + step * static_cast<f32>(i));
      return frame.TransformPoint(Vec3(v[0], v[1], v[2]));
    };
    for (u32 i = 0; i < kSegments; ++i) view.AddLine(at(i), at(i + 1), colour);
  }
}

bool PhysJointManager::CreateJoints(EntityContainer& container) {
  bool ok = true;
  for (u32 i = 0; i < PhysJointList::Count(); ++i) {
    PhysJointEntity_Base* joint = static_cast<PhysJointEntity_Base*>(PhysJointList::At(i));
    // The list spans the whole process, so joints without a world or from another container are
    // passed over, as are those already made.
    if (joint->m_joint || joint->m_world == nullptr || &joint->m_world->Container() != &container) continue;
    BaseEntity* held[2] = {FindJoined(container, joint->m_entity0), FindJoined(container, joint->m_entity1)};
    // Listening starts before the bodies are resolved, so a joint that fails below still goes when
    // one of its entities is removed.
    for (BaseEntity* e : held) Listen(e, *joint);
    ResolvedEnd ends[2];
    Describe(joint->m_entity0, held[0], ends[0]);
    Describe(joint->m_entity1, held[1], ends[1]);
    void* b0 = nullptr;
    void* b1 = nullptr;
    const StringView name = joint->GetName();
    // The reason has already been logged with the joint's name; the remaining joints are still
    // tried.
    if (!ResolveJointBodies(name, ends[0].end, joint->m_body0, ends[1].end, joint->m_body1, b0, b1)) {
      ok = false;
      continue;
    }
    if (!joint->CreateJoint(static_cast<RigidObject*>(b0), static_cast<RigidObject*>(b1))) {
      CORE_LOG(LOG_ERROR, "PhysJointManager: Failed create joint '%.*s'!", name.size(), name.data());
      ok = false;
    } else if (!joint->IsReplica()) {
      WorldEntityTally::CountPlaced(WorldEntityTally::Kind::PhysJoint);
    }
  }
  return ok;
}
