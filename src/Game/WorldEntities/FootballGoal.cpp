// The football goal's box, its scoring contact and the gate's drop and rise.
#include "Game/WorldEntities/FootballGoal.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/AnimatedEntity.h"

namespace football_goal {
// Null for no table, a missing "gate" or an empty name, so callers test one value to learn that
// the goal has no gate.
const char* GateModel(const ScriptTable* t) {
  const char* name = nullptr;
  if (t && t->GetString("gate", name) && name && name[0]) return name;
  return nullptr;
}

// Zero means no gate. Both precache functions, the preview and Spawn branch on it.
u32 GateModelId(const ScriptTable* t) {
  const char* name = GateModel(t);
  return name ? NameTable::Intern(StringView(name)) : 0u;
}

// An entity of the definition named `defName` (class `cls`) at `transform` in the world of `owner`.
EngineEntity* CreateNamed(const EngineEntity& owner, const char* defName, ClassDescriptor& cls,
                          const Transform& transform) {
  // Null when the definition is unknown or the world has no container, so callers must test the
  // result before using it.
  EntityWorld* world = owner.World();
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(defName))) : nullptr;
  if (!world || !def || !world->HasContainer()) return nullptr;
  return world->Container().CreateEntity(def, cls, Guid(), 0, owner.m_layerMask, nullptr, transform, 0, nullptr,
                                         false);
}

// Hangs `child` on `parent`'s root bone, leaving any parent it had.
void Hang(EngineEntity& parent, EngineEntity& child) {
  if (EngineEntity* old = child.Parent()) old->DetachChild(&child);
  parent.AttachChild(&child, 0);
  parent.SetParentBone(&child, 0);
}

// Null at any missing link: no entity, no rigid object component, or a component without a main
// body.
const RigidObject* MainBodyOf(const EngineEntity* e) {
  const RigidObjectComponent* c = e ? FindEngineComponent<RigidObjectComponent>(e) : nullptr;
  return c ? c->mainBody : nullptr;
}
}  // namespace football_goal

using namespace football_goal;

DURN_RTTI_CLASS(FootballGoal, BaseEntity);

FootballGoal::FootballGoal() { List::Add(this); }

FootballGoal::~FootballGoal() {
  // Remove may have taken the goal off the list already; the index test keeps it from being taken
  // off twice.
  if (m_listIndex >= 0) List::Remove(this);
}

void FootballGoal::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base class's own assets come first. The comparison with this function prevents endless
  // recursion should the lookup return this same handler.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  if (const u32 gate = GateModelId(def.scriptTable)) set.AddModel(gate);
}

void FootballGoal::PrecachePreview(PreservedAssetSet& set, const EntityDef& def) {
  if (const u32 gate = GateModelId(def.scriptTable)) set.AddModel(gate);
}

void FootballGoal::SpawnPreview(EngineEntity& preview, const ScriptTable& definition, i32) {
  const u32 gate = GateModelId(&definition);
  if (!gate) return;
  // The preview's gate is a plain BaseEntity showing the model: it gets no activity, and no handle
  // to it is kept.
  EngineEntity* e = CreateNamed(preview, "BaseEntity", BaseEntity::s_class, preview.GetTransform());
  if (!e) return;
  e->SetModel(gate, SkinRequest{}, true);
  Hang(preview, *e);
}

void FootballGoal::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  Vec3 half(kMinHalfExtent, kMinHalfExtent, kMinHalfExtent);
  Vec3 centre;
  if (defTable) {
    defTable->GetVec3("goal_box_half_extents", half);
    defTable->GetVec3("goal_box_center", centre);
  }
  // fmax: a component that is no number becomes the least size.
  half = Vec3(std::fmax(half.x, kMinHalfExtent), std::fmax(half.y, kMinHalfExtent), std::fmax(half.z, kMinHalfExtent));
  // The box is kept as two corners in the goal's own space. With a centre of (0, 1, 0) and half
  // extents of (2, 1, 1), above the minimum, they are (-2, 0, -1) and (2, 2, 1).
  m_boxMin = centre - half;
  m_boxMax = centre + half;
  // A replica follows no timer of its own: its gate never drops by itself.
  f32 drop = 0.0f;
  if (!IsReplica() && defTable) defTable->GetFloat("drop_time", drop);
  // Zero, which a negative or non-number value also becomes, means the gate stays up when a goal
  // is scored.
  m_dropTime = drop > 0.0f ? drop : 0.0f;
  // Equal flags tell Think there is no change to play; the raised pose is set directly below.
  m_gateRequested = m_gateApplied = true;
  if (const u32 gate = GateModelId(defTable)) {
    if (EngineEntity* e = CreateNamed(*this, "AnimatedEntity", AnimatedEntity::s_class, GetTransform())) {
      e->SetModel(gate, SkinRequest{}, true);
      m_gate = e->Handle();
      SetGateActivity(true, true);
      Hang(*this, *e);
    }
  }
  // Think plays the gate's changes. Its replica test covers only the timer, so a replica also acts
  // on differing flags.
  SetThinkEnabled(true);
}

void FootballGoal::SetGateActivity(bool raised, bool immediate) {
  EngineEntity* e = EntityIdTable::Get(m_gate);
  // The gate is held by handle and looked up on each call, so a gate that is gone or removed is
  // skipped. The class test makes the cast below valid.
  if (!e || e->IsRemoved() || !e->IsA(AnimatedEntity::s_class)) return;
  auto* gate = static_cast<AnimatedEntity*>(e);
  const EActivity activity = raised ? kActivityRaised : kActivityLowered;
  // Immediate: the pose of the activity at once (recorded as pending while the model loads).
  if (immediate)
    gate->SetActivityPose(activity, 0);
  else
    gate->StartActivity(activity, false);
}

void FootballGoal::InitPhysics() {
  if (!(m_setupFlags & ENTITY_SETUP_COLLISION)) return;
  // The base goes first, so that a body from the definition is already the main body when the box
  // looks for its place below.
  BaseEntity::InitPhysics();
  if (IsReplica() || EngineFlags::EditorMode()) return;
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  const Transform& t = GetTransform();
  // Turns the corners back into size and offset: (-2, 0, -1) and (2, 2, 1) give half extents (2,
  // 1, 1) and centre (0, 1, 0).
  const Vec3 half = (m_boxMax - m_boxMin) * 0.5f;
  const Vec3 centre = (m_boxMax + m_boxMin) * 0.5f;
  RigidObject* box = Physics::CreateBoxObject(world, half, Pose{t.position, t.rotation}, t.scale, true, nullptr,
                                              kBoxCollisionGroup, static_cast<i32>(m_layerMask),
                                              Pose{centre, Quat::Identity()});
  if (!box) return;
  // A trigger: contacts are reported, nothing is pushed.
  box->body->setCollisionFlags(box->body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  box->owner = this;
  RigidObjectComponent* c = GetRigidObject();
  // The box becomes the main body only when there is no other. OnCollision and ReleasePhysics
  // compare the two to tell the cases apart.
  if (!c->mainBody) c->mainBody = box;
  m_goalBox = box;
}

void FootballGoal::ReleasePhysics() {
  // Ownership must be decided before the base call, while the main body can still be compared with
  // the box.
  RigidObject* box = m_goalBox;
  m_goalBox = nullptr;
  // A box beside the definition's own body is this class's to end; as the main body the base ends it.
  if (box && MainBodyOf(this) != box)
    if (PhysicsBodyMaker* maker = BodyMaker()) maker->DestroyBody(box);
  BaseEntity::ReleasePhysics();
}

bool FootballGoal::PointInBox(const Vec3& world) const {
  // The test runs in the goal's own space, where the box is axis-aligned. With an upper x of 2, a
  // point at 2.04 is inside and one at 2.06 is outside.
  const Vec3 p = GetTransform().InverseTransformPoint(world);
  constexpr f32 kSlack = 0.05f;  // metres: contact points lie on the box's faces
  return p.x >= m_boxMin.x - kSlack && p.y >= m_boxMin.y - kSlack && p.z >= m_boxMin.z - kSlack &&
         p.x <= m_boxMax.x + kSlack && p.y <= m_boxMax.y + kSlack && p.z <= m_boxMax.z + kSlack;
}

void FootballGoal::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  BaseEntity::OnCollision(contact, side, otherSide);
  // Only the start of a contact counts, so an object resting in the box does not score again every
  // step. Without a box, as on replicas and in the editor, nothing scores.
  if (IsReplica() || !m_goalBox || contact.state != ContactRecord::BEGIN) return;
  const ContactSide& own = contact.data.sides[side & 1];
  // With the definition's own body beside the box, only contacts on the box score.
  if (MainBodyOf(this) != m_goalBox && !PointInBox(own.point)) return;
  EngineEntity* other = EntityIdTable::Get((otherSide & 1) ? contact.second : contact.first);
  if (!other || other == this) return;
  const RigidObject* body = MainBodyOf(other);
  // Bodies with the ignored flag do not score; an entity without a main body still does.
  if (body && body->body && (body->body->getCollisionFlags() & kIgnoredCollisionFlag)) return;
  Score(other, own.normal);
}

void FootballGoal::Score(EngineEntity* other, const Vec3& direction) {
  if (other && other->IsA(BaseEntity::s_class))
    if (HealthComponent* health = HealthComponentType::Get(other)) {
      // The damage equals the health the entity has at this moment. One without a health component
      // takes none, but still drops the gate.
      DamageInfo damage(this, this, health->Health(), kKillFlags);
      damage.position = Vec3();
      damage.direction = direction;
      health->ApplyDamage(damage);
    }
  // Only a raised gate reacts, so goals scored while it is down do not extend the time.
  if (m_dropTime > 0.0f && m_gateApplied) {
    m_gateRequested = false;
    // The time at which the gate rises again: a goal at 100 with a drop time of 5 gives 105. The
    // next Think lowers it, and the first one at or after 105 raises it.
    m_dropTimer = g_FrameTimer.gameTime + m_dropTime;
  }
}

void FootballGoal::Think() {
  // Zero means no timer. Requiring the gate to be down already lets even a very short drop time
  // play the lowering first; the rise then waits for a later Think.
  if (!IsReplica() && m_dropTimer != 0.0 && m_dropTimer <= g_FrameTimer.gameTime && !m_gateApplied)
    m_gateRequested = true;
  if (m_gateRequested == m_gateApplied) return;
  m_gateApplied = m_gateRequested;
  SetGateActivity(m_gateApplied, false);
}

void FootballGoal::RaiseGate() {
  // Cancels a pending rise and makes both flags equal, so Think does not play a second raise after
  // the pose is set at once.
  m_dropTimer = 0.0;
  m_gateRequested = m_gateApplied = true;
  SetGateActivity(true, true);
}

void FootballGoal::ResetAll() {
  for (u32 i = 0; i < List::Count(); ++i)
    if (FootballGoal* goal = List::At(i); !goal->IsReplica() && !goal->IsRemoved()) goal->RaiseGate();
}

void FootballGoal::Remove() {
  // Leaving the list first keeps ResetAll from reaching a goal that is being removed.
  if (m_listIndex >= 0) List::Remove(this);
  BaseEntity::Remove();
}

void FootballGoal::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  // The corners are in the goal's space, so the matrix places them; the box is drawn even where no
  // physics box was made.
  if (DebugDrawView* draw = DebugDrawView::Of(view))
    draw->AddOrientedBox(GetTransform().ToMatrixWithScale(), m_boxMin, m_boxMax, kBoxColour);
}
