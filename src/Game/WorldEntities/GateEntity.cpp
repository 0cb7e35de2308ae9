/*
 * Drives gates that open, close, block navigation and can be destroyed. Actions, scripts,
 * snapshots and, on the authority, the proximity rule change only a wanted state; `Think` compares
 * it with the actual one and turns a difference into a single transition, which starts animation,
 * sound and effect, switches bodies and refreshes navigation. The force actions and the reset snap
 * the pose instead. Obstacle boxes live in bit masks indexed by box, which `GateState`
 * reconfigures whenever it changes state. `Spawn` reads the definition and settles whether the
 * obstacles come from it or from the bodies, which `InitPhysics` then relies on.
 */
#include "Game/WorldEntities/GateEntity.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/ObjectPlacement.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/OccluderContainer.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/WorldEntities/HazardEffects.h"
#include "Game/WorldEntities/Services/GateServices.h"

namespace {

// A box flat on one axis is empty as well: (0,0,0) to (2,0,3) fails on y because 0 < 0 is false.
// The all-zero box used for unreadable entries is refused the same way.
bool EmptyOnAnyAxis(const GateObstacleBox& box) {
  // Written so that a NaN corner counts as empty too.
  return !(box.minimum.x < box.maximum.x && box.minimum.y < box.maximum.y && box.minimum.z < box.maximum.z);
}

// A missing key gives the fallback silently; a key that is present but unreadable or not finite is
// logged first.
f32 DefinitionFloat(const ScriptTable& def, const char* key, f32 fallback, StringView defName) {
  f32 value = fallback;
  if (!def.HasKey(key)) return fallback;
  // The fallback is returned rather than `value`, which may already hold the infinity or NaN that
  // was just read.
  if (!def.GetFloat(key, value) || !std::isfinite(value)) {
    CORE_LOG(LOG_ERROR, "%.*s: \"%s\" is not a finite number, %g used", static_cast<int>(defName.len), defName.ptr, key,
             static_cast<double>(fallback));
    return fallback;
  }
  return value;
}

}  // namespace

// True means the definition has a `navmesh_obstacles` table, even if each entry in it was refused.
// `Spawn` then does not derive an obstacle from the bodies, so an empty table is a way to have
// none.
bool GateObstacles::ReadDefinition(const ScriptTable& def, StringView defName, bool gateOpen) {
  ScriptTable list;
  if (!def.GetTable("navmesh_obstacles", list)) return false;
  const i32 count = list.Length();
  for (i32 i = 1; i <= count; ++i) {  // 1-based as in the messages; the array readers count from 0
    ScriptTable entry;
    GateObstacleBox box{Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)};
    bool disableOnOpen = false, enableOnOpen = false;
    // An entry that is not a table keeps the zero box too, so it is reported by `Add` under its
    // own index and the loop goes on with the next one.
    if (list.GetTableAt(i - 1, entry)) {
      // A missing or malformed corner leaves the box empty, which Add refuses with the index.
      if (!entry.GetVec3("box_min", box.minimum) || !entry.GetVec3("box_max", box.maximum))
        box = GateObstacleBox{Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)};
      entry.GetBool("disable_on_open", disableOnOpen);
      entry.GetBool("enable_on_open", enableOnOpen);
    }
    Add(box, disableOnOpen, enableOnOpen, gateOpen, defName, i);
  }
  return true;
}

// Stores a box together with its switches; the box's position in `m_boxes` is its bit in all three
// masks, so boxes may not be reordered or erased without rebuilding the masks. Having both
// switches is logged, but the box is still kept.
bool GateObstacles::Add(const GateObstacleBox& box, bool disableOnOpen, bool enableOnOpen, bool gateOpen,
                        StringView defName, i32 index) {
  const int nameLength = static_cast<int>(defName.len);
  if (EmptyOnAnyAxis(box)) {
    CORE_LOG(LOG_ERROR, "Invalid navmesh obstacle description: %.*s[%d]", nameLength, defName.ptr, index);
    return false;
  }
  if (m_boxes.Size() >= kMaxBoxes) {
    CORE_LOG(LOG_ERROR, "%.*s[%d]: a gate keeps at most %u navmesh obstacles, this one is skipped", nameLength,
             defName.ptr, index, kMaxBoxes);
    return false;
  }
  if (disableOnOpen && enableOnOpen)
    CORE_LOG(LOG_ERROR,
             "Invalid property: %.*s[%d]. Obstacles can't have both `enable_on_open` and `disable_on_open` "
             "properties.",
             nameLength, defName.ptr, index);
  // Taken before the push, while the size is still the new box's index: the third box gets 1 << 2
  // = 4.
  const u32 bit = 1u << m_boxes.Size();
  if (disableOnOpen) m_disableOnOpen |= bit;
  if (enableOnOpen) m_enableOnOpen |= bit;
  const bool both = disableOnOpen && enableOnOpen;
  // The starting state follows the gate: a disable-on-open box blocks if the gate is closed, an
  // enable-on-open box if it is open. A box with neither switch starts active and stays so, since
  // `Configure` touches only bits found in the two switch masks.
  if (both || (!disableOnOpen && !enableOnOpen) || (disableOnOpen && !gateOpen) || (enableOnOpen && gateOpen))
    m_active |= bit;
  m_boxes.PushBack(box);
  return true;
}

// Accepts a box only as the first one, which is why bit 0 can be written as a plain 1. The derived
// box always gets the disable-on-open switch, so an opened gate can be walked through.
bool GateObstacles::AddFromPhysics(const GateObstacleBox& box, bool gateOpen) {
  if (EmptyOnAnyAxis(box) || !m_boxes.Empty()) return false;
  m_disableOnOpen |= 1u;
  if (!gateOpen) m_active |= 1u;
  m_boxes.PushBack(box);
  return true;
}

// Recomputes which boxes block. With box 0 disabled on open and box 1 enabled on open the masks
// are 1 and 2: opening leaves 2 active, closing leaves 1. Calling it again with the same argument
// changes nothing.
void GateObstacles::Configure(bool open) {
  // Disable-on-open first, enable-on-open last: a box with both switches blocks while open and is
  // free while closed.
  if (open) {
    m_active &= ~m_disableOnOpen;
    m_active |= m_enableOnOpen;
  } else {
    m_active |= m_disableOnOpen;
    m_active &= ~m_enableOnOpen;
  }
}

// The distances are kept squared, 4 as 16, so whatever is compared with them must be a squared
// distance too; the delay is kept as given.
void GateState::SetAutoDistances(f32 openDistance, f32 closeDistance, f32 retryDelay) {
  m_autoOpen2 = openDistance * openDistance;
  m_autoClose2 = closeDistance * closeDistance;
  m_retryDelay = retryDelay;
}

// Without keys both distances are 0 and the retry delay is 5.
void GateState::ReadDefinition(const ScriptTable& def, StringView defName) {
  SetAutoDistances(DefinitionFloat(def, "auto_open_distance", 0.0f, defName),
                   DefinitionFloat(def, "auto_close_distance", 0.0f, defName),
                   DefinitionFloat(def, "auto_close_retry_delay", 5.0f, defName));
}

// Reports a change once: `m_open` takes the target here, so the next call finds them equal and
// returns `kNone`. A target that flips and flips back between two calls yields no transition at
// all. A destroyed gate stays as it is, whatever its target says.
GateTransition GateState::Transition(GateObstacles& obstacles) {
  if (m_destroyed || m_targetOpen == m_open) return GateTransition::kNone;
  m_open = m_targetOpen;
  obstacles.Configure(m_open);
  return m_open ? GateTransition::kOpening : GateTransition::kClosing;
}

// The obstacles are set as for an open gate, so disable-on-open boxes stop blocking, while boxes
// without a switch go on blocking. `m_open` is left alone.
void GateState::MakeDestroyed(GateObstacles& obstacles) {
  m_destroyed = true;
  obstacles.Configure(true);
}

// The guard turns repeated calls into a false return, which lets `DestroyGate` skip its log, count
// and effect. It is separate from `m_destroyed`, which a snapshot also sets through
// `MakeDestroyed`.
bool GateState::Destroy(GateObstacles& obstacles) {
  if (m_destroyGuard) return false;
  m_destroyGuard = true;
  MakeDestroyed(obstacles);
  return true;
}

// The order is a contract with `ReadNetState`: target, destroyed, health, HUD. The actual open
// state is not sent, because the reader's own `Transition` derives it from the target.
void GateState::WriteNetState(BitStreamDelta& stream, const HealthComponent& health, bool inHud) const {
  stream.WriteBool(m_targetOpen);
  stream.WriteBool(m_destroyed);
  health.WriteNetState(stream);
  stream.WriteBool(inHud);
}

// Reads the whole record before changing any member, so a false return leaves gate, health and
// obstacles untouched. Only the target is applied here; the replica's next `Think` sees the
// difference and plays the opening or closing itself.
bool GateState::ReadNetState(BitStreamDelta& stream, HealthComponent& health, GateObstacles& obstacles, bool& inHud,
                             bool& becameDestroyed) {
  becameDestroyed = false;
  const bool targetOpen = stream.ReadBool();
  const bool destroyed = stream.ReadBool();
  if (stream.failed) return false;
  // The health is read into a scratch copy so that a record cut short after it changes nothing.
  HealthComponent scratch;
  scratch.entity = health.entity;
  if (!scratch.ReadNetState(stream)) return false;
  const bool hud = stream.ReadBool();
  if (stream.failed) return false;
  m_targetOpen = targetOpen;
  // Destruction goes one way: a record saying "not destroyed" does not revive a gate.
  // `becameDestroyed` is set just on the change, so the caller tears the gate down once.
  if (destroyed && !m_destroyed) {
    MakeDestroyed(obstacles);
    becameDestroyed = true;
  }
  // Two values are copied rather than the whole component, since assigning the scratch would also
  // replace `diedListeners`, which `Spawn` filled.
  health.resists.maxHealth = scratch.resists.maxHealth;
  health.resists.health = scratch.resists.health;
  inHud = hud;
  return true;
}

// True drops a hit from the test. The gate must ignore itself, or its own bodies would count as
// something in the way, and breakables do not hold it up either. Null pointers are tolerated on
// both sides.
bool GateObstructionFilter::Reject(EngineEntity* owner, EngineEntity* hit, u32) {
  if (owner == m_gate || hit == m_gate) return true;
  return (hit && hit->IsA(Breakable::s_class)) || (owner && owner->IsA(Breakable::s_class));
}

bool GateObstructed(const PhysicsWorld* world, const Vec3& centre, const Vec3& halfExtents, const Quat& rotation,
                    EntityQueryFilter* filter) {
  OverlapQuery query(centre, halfExtents, rotation);
  return query.Test(world, GateState::kObstructionMask, filter);
}

// ---- the gate entity ----

DURN_RTTI_CLASS(GateEntity, AnimatedEntity);

namespace {

// `OpenGate` and `CloseGate` only set the target, so the visible change comes with the next
// `Think`; the force rows act at once. The casts are unchecked, which holds because the rows
// belong to `GateEntity`'s own property table.
const PropertyRow kGateRows[] = {
    {"OpenGate", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { static_cast<GateEntity*>(self)->SetTargetOpen(true); },
     "ActionOpenGate"},
    {"CloseGate", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { static_cast<GateEntity*>(self)->SetTargetOpen(false); },
     "ActionCloseGate"},
    {"ForceOpenGate", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { static_cast<GateEntity*>(self)->SetOpenImmediately(); },
     "ActionForceOpenGate"},
    {"ForceCloseGate", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { static_cast<GateEntity*>(self)->SetClosedImmediately(); },
     "ActionForceCloseGate"},
};

// No definition, an invalid table, a missing key and an explicit false all read as false, so flags
// read this way must be named for their non-default case.
bool DefinitionBool(const ScriptTable* def, const char* key) {
  bool value = false;
  return def && def->IsValid() && def->GetBool(key, value) && value;
}

// Folds "no definition", "no table" and "invalid table" into null, leaving callers a single
// pointer to test.
const ScriptTable* DefinitionTable(const EngineEntity& e) {
  const ScriptTable* t = e.Def() ? e.Def()->scriptTable : nullptr;
  return t && t->IsValid() ? t : nullptr;
}

StringView DefinitionName(const EngineEntity& e) { return e.Def() ? e.Def()->Name() : StringView("n/a"); }

// The first box is copied, not merged: `into` starts as zeros, and merging a box from 2 to 3 with
// it would give 0 to 3, stretching the union to the origin.
void Grow(GateObstacleBox& into, bool& any, const LocalAabb& box) {
  if (!any) {
    into = GateObstacleBox{box.min, box.max};
    any = true;
    return;
  }
  into.minimum = Vec3(std::min(into.minimum.x, box.min.x), std::min(into.minimum.y, box.min.y),
                      std::min(into.minimum.z, box.min.z));
  into.maximum = Vec3(std::max(into.maximum.x, box.max.x), std::max(into.maximum.y, box.max.y),
                      std::max(into.maximum.z, box.max.z));
}

// `box` (in a bone's frame) as an axis-aligned box of the model frame: the centre through the bone's
// pose, the half extents through the absolute rotation.
LocalAabb InModelFrame(const LocalAabb& box, const Pose& bone) {
  const Vec3 centre = bone.position + bone.rotation.Rotate((box.min + box.max) * 0.5f);
  const Vec3 half = (box.max - box.min) * 0.5f;
  const Matrix4 r = bone.rotation.ToMatrix();
  Vec3 extent;
  for (u32 axis = 0; axis < 3; ++axis) {
    f32 sum = 0.0f;
    // Absolute values add up the farthest reach of the turned box along each axis. A quarter turn
    // about z makes half extents (1, 2, 3) into (2, 1, 3); an eighth turn makes (1, 1, 1) into
    // about (1.41, 1.41, 1), so the result encloses the box but can be larger than it.
    for (u32 row = 0; row < 3; ++row) sum += std::fabs(r.m[row][axis]) * (&half.x)[row];
    (&extent.x)[axis] = sum;
  }
  return LocalAabb{centre - extent, centre + extent};
}

}  // namespace

const PropertyTable GateEntity::s_properties = {kGateRows, sizeof(kGateRows) / sizeof(kGateRows[0]),
                                                &AnimatedEntity::s_properties};

GateEntity::GateEntity() { m_stateFlags |= ENTITY_THINK; }

// `ResetAll` walks raw pointers, so a gate destroyed while still listed would leave a dangling
// one. A non-negative index means it is listed.
GateEntity::~GateEntity() {
  if (m_resetIndex >= 0) ResetList::Remove(this);
}

// Sets the gate up in its closed state and applies `default_open` near the end, once state, effect
// and obstacles exist. Components are added only where their storage exists for this entity.
void GateEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::Gate);
  const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
  const StringView defName = DefinitionName(*this);
  if (Def() && Def()->damageable) m_setupFlags |= kEntityDamageable;
  if (HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->InitFromDef();
    // Registered by handle, and `OnDied` accepts a null listener, so a death reported after the
    // gate has gone does no harm.
    health->diedListeners.Add(Handle(), &OnDied);
  }
  if (DefinitionBool(t, "no_target"))
    m_stateFlags |= kEntityStateNotTargetable;
  else
    m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  // Has to follow both the damageable flag and the `no_target` flag, since it reads the two to
  // decide.
  EnsureAggroTarget();
  if (t) m_state.ReadDefinition(*t, defName);
  m_destroyOnKilled = DefinitionBool(t, "destroy_on_killed");
  if (m_renderModel && !EngineFlags::EditorMode()) {
    // The gate's leaves swing out sideways: the box covers them open as well as closed.
    m_localBoundsMin = m_renderModel->boundsMin;
    m_localBoundsMax = m_renderModel->boundsMax;
    // Doubling works about the model's origin, not the box's centre: -1 to 1 becomes -2 to 2, but
    // 0 to 3 becomes 0 to 6. `IsObstructed` uses the same widened box, so it also tests the space
    // the leaves swing through.
    m_localBoundsMin.x *= 2.0f;
    m_localBoundsMax.x *= 2.0f;
    Scene* scene = GetScene();
    const u32 kind = SceneItemKind(m_sceneItem);
    if (scene && scene->IsItemHandleValid(m_sceneItem) &&
        (kind == SCENE_KIND_MESHES_STATIC || kind == SCENE_KIND_MESHES_DYNAMIC))
      scene->Meshes(kind).SetWorld(m_sceneItem, m_transform.ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax);
  }
  if (m_renderModel) CreateOccluder();
  const char* effect = nullptr;
  if (t && !EngineFlags::EditorMode() && World() && t->GetString("open_effect", effect) && effect && *effect) {
    if (EffectEntity* e =
            EffectEntity::Spawn(NameTable::Intern(StringView(effect)), *World(), m_layerMask, false, this, 0)) {
      // The effect is made once, kept stopped and held by handle; opening plays it and closing
      // stops it. Users look the handle up again and cope with null, as in the editor or without
      // an `open_effect` there is none.
      e->Stop();
      m_openEffect = e->Handle();
    }
  }
  SetActivityPose(kActivityClose, 2);
  if (StaticObstacleComponentType::StorageOf(this)) StaticObstacleComponentType::GetOrAdd(this);
  // Must be settled before `InitPhysics` gets to its obstacle step, which builds a box from the
  // bodies only if this is true.
  m_obstaclesFromPhysics = !(t && m_obstacles.ReadDefinition(*t, defName, m_state.Open()));
  if (DefinitionBool(t, "default_open")) SetOpenImmediately();
  // Replicas stay out of the list, so a reset acts on the authority's gates. The index test keeps
  // a second `Spawn` from listing the gate twice.
  if (!IsReplica() && m_resetIndex < 0) ResetList::Add(this);
}

// Builds the main body, then the additional ones, and only then the bounds and the derived
// obstacle, which are both computed from those bodies.
void GateEntity::InitPhysics() {
  PhysicsBodyMaker* maker = BodyMaker();
  const EntityDef* def = Def();
  if (!def || !maker) return;
  const ScriptTable* t = DefinitionTable(*this);
  const StringView defName = DefinitionName(*this);
  const String name(defName);
  SolidDesc solid;
  if (t) Physics::ParseSolidFromDefTable(solid, *t, name.c_str());
  // Written as a negated comparison so that a NaN mass is replaced too.
  if (!(solid.mass >= kMinimumMass)) solid.mass = kMinimumMass;  // a gate is immovable in practice
  const SolidChoice choice = ChooseSolid(*def, HasComponent(EntityModelLoadComponent::s_typeId), false);
  // While the model is still needed, the request is left on the load component and this call makes
  // no body, bounds or obstacle.
  if (choice.waitForModel) {
    if (EntityModelLoadComponent* load = FindEngineComponent<EntityModelLoadComponent>(this))
      load->state |= kModelLoadPhysicsRequested;
    return;
  }
  if (!CreateBody(choice, def->physicsFlags, PhysicsBodyMaker::kMakerCollisionGroup, &solid))
    CORE_LOG(LOG_ERROR, "%s: Failed to initialize physics for entity def '%s'", name.c_str(), name.c_str());
  // A destroyed gate gets no additional bodies back when physics is built again.
  if (!m_state.Destroyed() && t) ReadAdditionalPhysics(*t, solid);
  ComputePhysicsBounds();
  // The emptiness test keeps an obstacle derived by an earlier call, so rebuilding physics does
  // not add a second one.
  if (m_obstaclesFromPhysics && m_obstacles.Boxes().Empty()) {
    // The obstacle is the union of every body's own box, each taken as a box of the gate's frame.
    GateObstacleBox box{};
    bool any = false;
    if (HasComponent(RigidObjectComponent::s_typeId)) {
      const RigidObjectComponent* c = GetRigidObject();
      if (c->mainBody) Grow(box, any, Physics::GetObjectLocalAabb(c->mainBody));
      for (const AdditionalBody& b : m_additional) Grow(box, any, Physics::GetObjectLocalAabb(b.body));
    }
    if (any) m_obstacles.AddFromPhysics(box, m_state.Open());
  }
}

// Creates a box body per `additional_physics` entry. A bad box skips the entry, whereas a bad bone
// or mass is logged and replaced, by bone 0 (the gate itself) or the default mass, and the body is
// still made.
void GateEntity::ReadAdditionalPhysics(const ScriptTable& def, const SolidDesc& solid) {
  ScriptTable list;
  PhysicsWorld* world = BodyMaker()->World();
  if (!world || !def.GetTable("additional_physics", list)) return;
  const StringView defName = DefinitionName(*this);
  const int nameLength = static_cast<int>(defName.len);
  RigidObjectComponent* component = GetRigidObject();
  const i32 count = list.Length();
  for (i32 i = 1; i <= count; ++i) {
    ScriptTable entry;
    GateObstacleBox box{};
    if (!list.GetTableAt(i - 1, entry) || !entry.GetVec3("box_min", box.minimum) ||
        !entry.GetVec3("box_max", box.maximum) || EmptyOnAnyAxis(box)) {
      CORE_LOG(LOG_ERROR, "'%.*s': invalid physics box additional_physics[ %d ]", nameLength, defName.ptr, i);
      continue;
    }
    i32 bone = 0;
    const char* boneName = nullptr;
    if (entry.GetString("bone", boneName) && boneName && *boneName) {
      // Names can be resolved only with a mesh item; without one a named bone is reported as
      // invalid and the body rides on the gate itself.
      const i32 found = HasMeshItem() ? GetBoneIndex(NameTable::Intern(StringView(boneName))) : -1;
      if (found < 0)
        CORE_LOG(LOG_ERROR, "'%.*s': invalid bone '%s' in add_physics[%d]", nameLength, defName.ptr, boneName, i);
      else
        bone = found;
    }
    f32 mass = kMinimumMass;
    if (entry.HasKey("mass") && (!entry.GetFloat("mass", mass) || !std::isfinite(mass))) {
      CORE_LOG(LOG_ERROR, "'%.*s': additional_physics[ %d ] mass is not a finite number, %g used", nameLength,
               defName.ptr, i, static_cast<double>(kMinimumMass));
      mass = kMinimumMass;
    }
    // Applied after the default and the definition's value alike, so no body ends up lighter than
    // this limit.
    if (mass < kMinimumAdditionalMass) mass = kMinimumAdditionalMass;
    bool carClip = false, disableOnOpen = false;
    entry.GetBool("car_clip", carClip);
    entry.GetBool("disable_on_open", disableOnOpen);
    // A copy per entry, so one body's mass does not carry over to the next or back to the caller.
    SolidDesc bodySolid = solid;
    bodySolid.mass = mass;
    const ::Pose at{m_transform.position, m_transform.rotation};
    // The shape is given as half extents around its centre, with the centre as a local offset:
    // corners (1,0,0) and (3,4,2) give half extents (1,2,1) and offset (2,2,1).
    const ::Pose local{(box.maximum + box.minimum) * 0.5f, Quat::Identity()};
    RigidObject* body =
        Physics::CreateBoxObject(world, (box.maximum - box.minimum) * 0.5f, at, m_transform.scale, false, &bodySolid,
                                 carClip ? static_cast<i32>(kCarClipGroup) : 0, static_cast<i32>(m_layerMask), local);
    if (!body) continue;
    body->owner = this;
    // Bone bodies ride on their bones; the gate's animation moves them, not the simulation.
    SetBodyKinematic(body, true);
    // Each body is held in two lists: the component's moves it with its bone and owns it,
    // `m_additional` remembers the switches. A body taken out of one must leave the other, as
    // `ReleaseAdditionalBodies` does.
    component->boneBodies.PushBack(RigidObjectComponent::BoneBody{body, bone});
    m_additional.PushBack(AdditionalBody{body, bone, carClip, disableOnOpen});
  }
  // The bodies were created at the gate's own transform; this puts them on their bones.
  TeleportBoneBodies(this);
  // New bodies start in the world, so a gate that is already open has to take its switchable ones
  // out again.
  if (m_state.Open()) SwitchBodies(true);
}

// Joins the main body's box and those of the additional bodies in the gate's frame. The result is
// cleared first, so a gate without bodies ends with a zero box rather than an old one.
void GateEntity::ComputePhysicsBounds() {
  m_physicsBounds = GateObstacleBox{};
  bool any = false;
  if (!HasComponent(RigidObjectComponent::s_typeId)) return;
  const RigidObjectComponent* c = GetRigidObject();
  const ::Pose identity{Vec3(), Quat::Identity()};
  if (c->mainBody) Grow(m_physicsBounds, any, InModelFrame(Physics::GetObjectLocalAabb(c->mainBody), identity));
  const Matrix4 world = m_transform.ToMatrix();
  for (const AdditionalBody& b : m_additional) {
    if (b.carClip) continue;  // the car clip keeps cars out, it is not part of the gate
    // The bone's pose in the gate's frame (bone 0 is the gate itself).
    ::Pose bone = identity;
    if (b.bone != 0) {
      const Matrix4 m = BoneWorldMatrix(b.bone);
      const Vec3 offset = m.Translation() - world.Translation();
      // Undoes the gate's rotation to bring the offset into its frame. For a gate at (10,0,0)
      // whose x axis points along world y, a bone at (10,2,0) has offset (0,2,0) and local
      // position (2,0,0).
      bone.position = m_transform.rotation.InverseRotate(offset);
      bone.rotation = (m_transform.rotation.Conjugate() * Quat::FromMatrix(m)).Normalized();
    }
    Grow(m_physicsBounds, any, InModelFrame(Physics::GetObjectLocalAabb(b.body), bone));
  }
  const GateObstacleBox& p = m_physicsBounds;
  if (p.maximum.x < p.minimum.x || p.maximum.y < p.minimum.y || p.maximum.z < p.minimum.z)
    m_physicsBounds = GateObstacleBox{};
}

// The entries point at bodies the base call destroys, so they are dropped before it.
void GateEntity::ReleasePhysics() {
  // The component destroys the additional bodies with the others; a switched-off one is simply out of
  // the world.
  m_additional.Clear();
  AnimatedEntity::ReleasePhysics();
}

// Takes the switchable bodies out of the world on opening and puts them back on closing. A body's
// `world` pointer tells whether it is in, which makes repeated calls harmless.
void GateEntity::SwitchBodies(bool open) {
  PhysicsWorld* world = BodyMaker() ? BodyMaker()->World() : nullptr;
  if (!world) return;
  for (const AdditionalBody& b : m_additional) {
    if (!b.switchable || b.body->IsDestroyed()) continue;
    if (open && b.body->world) world->RemoveObject(b.body);
    if (!open && !b.body->world) world->AddObject(b.body);
  }
}

// Destroys the additional bodies for good, unlike `SwitchBodies`; the main body is not touched.
// Past the emptiness test the component must exist, since the list is filled together with its
// `boneBodies`.
void GateEntity::ReleaseAdditionalBodies() {
  if (m_additional.Empty()) return;
  RigidObjectComponent* c = GetRigidObject();
  for (const AdditionalBody& b : m_additional) {
    for (u32 i = 0; i < c->boneBodies.Size(); ++i) {
      if (c->boneBodies[i].body != b.body) continue;
      // The entry leaves the component before the body is destroyed, so no stale pointer stays
      // behind. `EraseSwap` reorders the array, hence the stop right after it.
      c->boneBodies.EraseSwap(i);
      break;
    }
    if (BodyMaker()) BodyMaker()->DestroyBody(b.body);
  }
  m_additional.Clear();
}

// Runs for each death, but the gate is destroyed only with `destroy_on_killed`. The services are
// told afterwards in either case and so see the gate in its final state.
void GateEntity::OnDied(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  if (!listener || !listener->IsA(GateEntity::s_class)) return;
  auto* gate = static_cast<GateEntity*>(listener);
  if (gate->m_destroyOnKilled) gate->DestroyGate();
  if (GateServices* services = GateServices::Get()) services->EntityKilled(*gate);
}

// Sets the pose directly, with no running activity, sound or log line, unlike `PlayTransition`.
// The `IsPlaying` tests keep a running effect from being restarted.
void GateEntity::SetImmediately(bool open) {
  m_state.SetImmediately(open);
  SetActivityPose(open ? kActivityOpen : kActivityClose, 2);
  EffectEntity* effect = EffectEntity::FromHandle(m_openEffect);
  if (!effect) return;
  if (open && !effect->IsPlaying()) effect->Play();
  if (!open && effect->IsPlaying()) effect->Stop();
}

// The part shared by `DestroyGate` and a snapshot. `m_state` must have switched the obstacles
// already, because the navigation refresh at the end is meant to pick up the new set.
void GateEntity::MakeDestroyed() {
  ReleaseAdditionalBodies();
  SetHidden(true);
  RefreshNavigation();
}

// The state decides first whether this call counts; the log line and the tally belong to the
// authority alone.
void GateEntity::DestroyGate() {
  if (!m_state.Destroy(m_obstacles)) return;
  if (!IsReplica()) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "Gate '%.*s' is destroyed", static_cast<int>(name.len), name.ptr ? name.ptr : "");
    WorldEntityTally::CountActed(WorldEntityTally::Kind::Gate);
  }
  MakeDestroyed();
  if (GateServices* services = GateServices::Get()) services->PlayBlowEffect(*this);
}

// Tests the gate's bounds, as an oriented box in the world, for anything in the way. Without a
// physics world the gate counts as unobstructed.
bool GateEntity::IsObstructed() const {
  const PhysicsWorld* world = BodyMaker() ? BodyMaker()->World() : nullptr;
  if (!world) return false;
  const Vec3 scale = m_transform.scale;
  const Vec3 centre = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
  // A mirrored gate has a negative scale, and a box needs positive half extents: 2 times -1.5 has
  // to become 3. The centre below keeps the sign, since it really moves to the other side.
  const Vec3 scaledHalf(std::fabs(half.x * scale.x), std::fabs(half.y * scale.y), std::fabs(half.z * scale.z));
  const Vec3 worldCentre = m_transform.position + m_transform.rotation.Rotate(
                                                      Vec3(centre.x * scale.x, centre.y * scale.y, centre.z * scale.z));
  GateObstructionFilter filter(this);
  return GateObstructed(world, worldCentre, scaledHalf, m_transform.rotation, &filter);
}

void GateEntity::Think() {
  // Sampled before this frame's transition, so the rule sees whether the previous movement is
  // still running.
  const bool animationRunning = !IsActivityFinished();
  if (!IsReplica()) {
    const Vec3* players[GateState::kPlayerSlots] = {};
    // `players` points into this array, so it must outlive the rule's call; a slot without a
    // player stays null.
    Vec3 positions[GateState::kPlayerSlots];
    if (GateServices* services = GateServices::Get()) {
      for (u32 slot = 0; slot < GateState::kPlayerSlots; ++slot) {
        const EngineEntity* player = services->PlayerEntity(slot);
        if (!player) continue;
        positions[slot] = player->GetTransform().position;
        players[slot] = &positions[slot];
      }
    }
    // The obstruction test is handed over as a callable, so the physics query costs nothing unless
    // the rule asks for it.
    m_state.RunProximityRule(m_transform.position, players, g_FrameTimer.gameTime, animationRunning,
                             [this] { return IsObstructed(); });
  }
  // Runs on replicas too, where the target comes from the snapshot. The occluder is updated last
  // because it depends on the activity and open state settled here.
  PlayTransition(m_state.Transition(m_obstacles));
  AnimatedEntity::Think();
  UpdateOccluderHidden();
}

// Plays the outward side of a change `m_state` has already made, including its obstacles, so the
// navigation refresh at the end finds them up to date. The tally counts openings only.
void GateEntity::PlayTransition(GateTransition transition) {
  if (transition == GateTransition::kNone) return;
  const bool open = transition == GateTransition::kOpening;
  if (!IsReplica()) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "Gate '%.*s' %s", static_cast<int>(name.len), name.ptr ? name.ptr : "", open ? "opens" : "closes");
    if (open) WorldEntityTally::CountActed(WorldEntityTally::Kind::Gate);
  }
  StartActivity(open ? kActivityOpen : kActivityClose, false);
  PlayDefSound(0, open ? "open_sound" : "close_sound");
  if (EffectEntity* effect = EffectEntity::FromHandle(m_openEffect)) {
    if (open && !effect->IsPlaying()) effect->Play();
    if (!open && effect->IsPlaying()) effect->Stop();
  }
  SwitchBodies(open);
  RefreshNavigation();
}

void GateEntity::RefreshNavigation() {
  if (GateServices* services = GateServices::Get()) services->RefreshObstacles(*this);
}

// Fills `g` with pointers into the render model's arrays, so it may be used only while that model
// lives. False means there is no model or it has no occluder mesh; vertices without indices are
// treated as a broken model.
bool GateEntity::OccluderGeometryNow(OccluderGeometry& g) const {
  if (!m_renderModel || m_renderModel->occluderVertices.Empty()) return false;
  const RenderModel& model = *m_renderModel;
  CORE_CHECK(!model.occluderIndices.Empty());
  g.userFlags = m_extraLayerMask | m_layerMask;
  g.vertices = model.occluderVertices.Data();
  g.vertexCount = model.occluderVertices.Size();
  g.indices = model.occluderIndices.Data();
  g.indexCount = model.occluderIndices.Size();
  g.localMin = Vec4(model.occluderMin, 0.0f);
  g.localMax = Vec4(model.occluderMax, 0.0f);
  const Matrix4 world = m_transform.ToMatrixWithScale();
  for (u32 r = 0; r < 4; ++r) g.transform[r] = Vec4(world.m[r][0], world.m[r][1], world.m[r][2], world.m[r][3]);
  return true;
}

// Does nothing if an occluder already exists. `m_occluderHidden` is set along with the scene's
// flag, because `UpdateOccluderHidden` compares against it and would otherwise miss a change.
void GateEntity::CreateOccluder() {
  OccluderGeometry g;
  Scene* scene = GetScene();
  if (!scene || m_occluder != kNoSceneItem || !OccluderGeometryNow(g)) return;
  OccluderContainer& occluders = scene->Occluders();
  const SceneItemHandle h = occluders.AllocateOrGrow();
  if (h == kNoSceneItem) {
    const StringView defName = DefinitionName(*this);
    CORE_LOG(LOG_ERROR, "failed to create an occluder for a GateEntity %.*s", static_cast<int>(defName.len),
             defName.ptr);
    return;
  }
  occluders.AddGeometry(h, g);
  m_occluder = h;
  m_occluderHidden = false;
  occluders.SetHidden(h, false);
}

// The occluder hides what lies behind it, so it may count only while the gate is visible, shut, at
// rest and intact; in motion or open, things seen through the gap would vanish. The scene is
// called only on a change.
void GateEntity::UpdateOccluderHidden() {
  const bool hidden =
      (m_sceneFlags & ENTITY_SCENE_HIDDEN) || !IsActivityFinished() || m_state.Open() || m_state.Destroyed();
  if (hidden == m_occluderHidden) return;
  m_occluderHidden = hidden;
  Scene* scene = GetScene();
  if (scene && m_occluder != kNoSceneItem && scene->Occluders().IsValidHandle(m_occluder))
    scene->Occluders().SetHidden(m_occluder, hidden);
}

// The occluder carries its own copy of the world matrix in its geometry, so it has to be given
// again after a move.
void GateEntity::OnTransformChanged(bool moved, const Transform& previous) {
  AnimatedEntity::OnTransformChanged(moved, previous);
  OccluderGeometry g;
  Scene* scene = GetScene();
  if (scene && m_occluder != kNoSceneItem && scene->Occluders().IsValidHandle(m_occluder) && OccluderGeometryNow(g))
    scene->Occluders().SetGeometry(m_occluder, g);
}

void GateEntity::ApplyLayerMask() {
  AnimatedEntity::ApplyLayerMask();
  Scene* scene = GetScene();
  // The same mask expression as in `OccluderGeometryNow`; the two must stay alike or the
  // occluder's layers would depend on which ran last.
  if (scene && m_occluder != kNoSceneItem && scene->Occluders().IsValidHandle(m_occluder))
    scene->Occluders().SetUserFlags(m_occluder, m_extraLayerMask | m_layerMask);
}

// Adds the names in `animated_skins` to what the shared helper collects; empty or unreadable names
// are passed over.
void GateEntity::CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  PrecacheWithDeathEffects(set, def, element, AnimatedEntity::s_class, &CollectDefResources);
  ScriptTable skins;
  if (!def.scriptTable || !def.scriptTable->GetTable("animated_skins", skins)) return;
  for (i32 i = 0; i < skins.Length(); ++i) {
    const char* name = nullptr;
    if (skins.GetStringAt(i, name) && name && *name) set.AddResource(NameTable::Intern(StringView(name)), 2);
  }
}

// Gives up what the gate made for itself before the base removal. The handles are reset so that a
// later call finds nothing to remove, and the effect is looked up first as it may already be gone.
void GateEntity::Remove() {
  if (m_resetIndex >= 0) ResetList::Remove(this);
  if (Scene* scene = GetScene(); scene && m_occluder != kNoSceneItem) scene->Occluders().RemoveItem(m_occluder);
  m_occluder = kNoSceneItem;
  if (EngineEntity* effect = EntityIdTable::Get(m_openEffect)) effect->Remove();
  m_openEffect = kNoEntityHandle;
  AnimatedEntity::Remove();
}

// Only adds: turning damage or targeting off later leaves an existing component in place.
void GateEntity::EnsureAggroTarget() {
  if ((m_setupFlags & kEntityDamageable) && !(m_stateFlags & kEntityStateNotTargetable) &&
      AggroTargetComponentType::StorageOf(this))
    AggroTargetComponentType::GetOrAdd(this);
}

// The component's presence is itself the HUD flag; `WriteNetState` sends it as a bool and
// `ReadNetState` comes back here with it.
void GateEntity::ShowInHud(bool show) {
  if (!HudComponentType::StorageOf(this)) return;
  if (show)
    HudComponentType::GetOrAdd(this);
  else
    HudComponentType::Remove(this);
}

void GateEntity::SetDamageable(bool damageable) {
  if (damageable)
    m_setupFlags |= kEntityDamageable;
  else
    m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  EnsureAggroTarget();
}

void GateEntity::SetTargetable(bool targetable) {
  if (targetable)
    m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  else
    m_stateFlags |= kEntityStateNotTargetable;
  EnsureAggroTarget();
}

void GateEntity::WriteNetState(const SnapshotContext&, BitStreamDelta& stream) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::Gate);
  // A gate without a health component writes a default one, so the record has the same layout for
  // the reader in either case.
  HealthComponent none;
  const HealthComponent* health = HealthComponentType::Get(this);
  m_state.WriteNetState(stream, health ? *health : none, HudComponentType::Get(this) != nullptr);
}

bool GateEntity::ReadNetState(const SnapshotContext&, BitStreamDelta& stream) {
  // Takes the health part of the record when the gate has no component, so the stream is still
  // read to the right place.
  HealthComponent scratch;
  scratch.entity = this;
  HealthComponent* health = HealthComponentType::Get(this);
  bool inHud = false, becameDestroyed = false;
  if (!m_state.ReadNetState(stream, health ? *health : scratch, m_obstacles, inHud, becameDestroyed)) {
    CORE_LOG(LOG_ERROR, "%.*s: gate state record cut short, nothing applied", static_cast<int>(GetName().len),
             GetName().ptr);
    return false;
  }
  // The state has already been marked and its obstacles switched; what remains is to release
  // bodies, hide the gate and refresh navigation.
  if (becameDestroyed) MakeDestroyed();
  ShowInHud(inHud);
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::Gate);
  return true;
}

// Returns each listed gate to the pose its definition starts with, at once and without a
// transition.
void GateEntity::ResetAll() {
  for (GateEntity* gate : ResetList::All()) {
    if (DefinitionBool(DefinitionTable(*gate), "default_open"))
      gate->SetOpenImmediately();
    else
      gate->SetClosedImmediately();
  }
}

namespace {
// Argument 0 is the gate and parameters start at 1. The methods below do nothing when this yields
// null.
GateEntity* ScriptSelf(ScriptMethodArgs& a) { return static_cast<GateEntity*>(a.GetObject(0, GateEntity::s_class)); }
// The null pair ends the table, so new methods go above it.
const ScriptMethodDesc kGateMethods[] = {
    {"OpenGate",
     [](ScriptMethodArgs& a) {
       if (GateEntity* g = ScriptSelf(a)) g->SetTargetOpen(true);
     }},
    {"CloseGate",
     [](ScriptMethodArgs& a) {
       if (GateEntity* g = ScriptSelf(a)) g->SetTargetOpen(false);
     }},
    {"DestroyGate",
     [](ScriptMethodArgs& a) {
       if (GateEntity* g = ScriptSelf(a)) g->DestroyGate();
     }},
    {"ShowInHud",
     [](ScriptMethodArgs& a) {
       const bool on = a.GetBool(1);
       if (GateEntity* g = ScriptSelf(a)) g->ShowInHud(on);
     }},
    {"SetDamageable",
     [](ScriptMethodArgs& a) {
       const bool on = a.GetBool(1);
       if (GateEntity* g = ScriptSelf(a)) g->SetDamageable(on);
     }},
    {"SetTargetable",
     [](ScriptMethodArgs& a) {
       const bool on = a.GetBool(1);
       if (GateEntity* g = ScriptSelf(a)) g->SetTargetable(on);
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_gateMethods(&GateEntity::s_class, kGateMethods);
}  // namespace
