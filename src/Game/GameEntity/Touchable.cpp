/*
 * Implements a trigger volume whose single active flag decides whether its body is in the physics
 * world. Actions, replication and resets all go through Activate and Deactivate, which set the
 * flag, move the body and ask for a network sync. The body is created once in InitPhysics and then
 * parked and returned, never rebuilt. Touchables that are not replicas also sit on a shared list,
 * which ResetAll walks to restore their initial states.
 */
#include "Game/GameEntity/Touchable.h"

#include "Core/Text/String.h"
#include "Core/Text/TextTime.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/UnorderedObjectList.h"

DURN_RTTI_CLASS(Touchable, BaseEntity);

namespace {
using ResetList = UnorderedObjectList<Touchable, Touchable::kResetIndex>;

Touchable& Self(EngineEntity* e) { return *static_cast<Touchable*>(e); }
const PropertyRow kTouchableRows[] = {
    {"ActivateTrigger", PropertyRow::kActionRow, [](EngineEntity* e, const ActionCallContext&) { Self(e).Activate(); },
     "ActionActivateTrigger"},
    {"DeactivateTrigger", PropertyRow::kActionRow,
     [](EngineEntity* e, const ActionCallContext&) { Self(e).Deactivate(); }, "ActionDeactivateTrigger"},
    {"ToggleTrigger", PropertyRow::kActionRow, [](EngineEntity* e, const ActionCallContext&) { Self(e).Toggle(); },
     "ActionToggleTrigger"},
};
}  // namespace

// The count must match the rows above; lookups go on to the base entity's actions.
const PropertyTable Touchable::s_properties = {kTouchableRows, 3, &kBaseEntityActions};

// The unit box is centred on the origin, so the entity's scale is directly its size: a scale of 4
// spans -2 to 2.
Touchable::Touchable() {
  m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_ACCEPTS_COLLISION);
  m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
  m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
  SetReplicationChannel(0, 1);
}

Touchable::~Touchable() {
  if (m_resetIndex >= 0) ResetList::Remove(this);
}

// Only the initial state is stored; the current one stays until the next ResetToInitialState.
bool Touchable::SetAttribute(StringView name, StringView text) {
  if (name.sv() != "start_disabled") return BaseEntity::SetAttribute(name, text);
  String value;
  value.Assign(text);
  m_startDisabled = ParseBool(value.Data());
  return true;
}

void Touchable::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // The index is negative while the touchable is off the list, so a second spawn does not add it
  // twice.
  if (!IsReplica() && m_resetIndex < 0) ResetList::Add(this);
}

void Touchable::Remove() {
  if (m_resetIndex >= 0) ResetList::Remove(this);
  BaseEntity::Remove();
}

// Takes the body out of its world or puts it back, remembering the world meanwhile because
// body->world no longer names it. A call that matches the present state only wakes the body, and
// without a usable body nothing happens.
void Touchable::SetBodyInWorld(bool inWorld) {
  RigidObjectComponent* bodies = m_rigidObject;
  RigidObject* body = bodies ? bodies->mainBody : nullptr;
  if (!body || body->IsDestroyed()) return;
  if (inWorld && !body->world && m_parkedWorld) {
    m_parkedWorld->AddObject(body);
    m_parkedWorld = nullptr;
  } else if (!inWorld && body->world) {
    // The pointer is saved before the removal, as the way back depends on it.
    m_parkedWorld = body->world;
    body->world->RemoveObject(body);
  }
  body->WakeUp();
}

void Touchable::Activate() {
  m_active = true;
  SetBodyInWorld(true);
  // An entity without a network id has no state to send.
  if (m_networkId != kNoNetworkId) RequestNetSync(0xFFFFFFFFu);
}

void Touchable::Deactivate() {
  m_active = false;
  SetBodyInWorld(false);
  if (m_networkId != kNoNetworkId) RequestNetSync(0xFFFFFFFFu);
}

void Touchable::InitPhysics() {
  if (!CreatePhysicsFromDef(ENTITY_PHYSICS_STATIC | kBodyTouchOnly, kBodyGroup)) return;
  // The volume is the box the level places: the unit bounds at the entity's scale (a body made from
  // the bounds alone was a 1 m cube whatever the level's scale, and cars drove past it).
  RigidObject* body = m_rigidObject ? m_rigidObject->mainBody : nullptr;
  // When the body takes the new scale, the bodies are placed at the entity's transform again. The
  // initial state comes last, because a disabled touchable's body leaves the world there.
  if (body && body->SetScale(GetTransform().scale)) TeleportEntityBodies(this);
  ResetToInitialState();
}

void Touchable::WriteNetState(const SnapshotContext&, BitStreamDelta& out) { out.WriteBool(m_active); }

bool Touchable::ReadNetState(const SnapshotContext&, BitStreamDelta& in) {
  const bool active = in.ReadBool();
  if (in.failed) return false;
  // Equal states are skipped, so a repeated snapshot neither wakes the body nor asks for another
  // sync. A failed read returns earlier and leaves the state alone.
  if (active != m_active) active ? Activate() : Deactivate();
  return true;
}

void Touchable::ResetAll() {
  for (u32 i = 0; i < ResetList::Count(); ++i) ResetList::At(i)->ResetToInitialState();
}

u32 Touchable::ResetListCount() { return ResetList::Count(); }

void Touchable::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void Touchable::Draw(DebugDrawView& view) const {
  const bool body = m_rigidObject && m_rigidObject->mainBody;
  const u32 colour = !m_active ? kInactiveColour : body ? kActiveBodyColour : kActiveColour;
  view.AddOrientedBox(GetTransform().ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax, colour);
}
