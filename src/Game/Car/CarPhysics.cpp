// The car's side of its vehicle object: creation, the compound of the car's parts, the refresh after a
// change of parts or scale, the tear-down.
#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Game/Car/Car.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Car/LegsAnimationController.h"
#include "Engine/Physics/PhysicsDominanceSolver.h"
#include "Core/Text/StaticString.h"

// Gives a car the rigid body it moves with and keeps that body in step with its parts, scale and
// player. InitPhysics creates a vehicle without model shapes, ties its body to the entity, and
// RefreshPhysics then adds the part hulls and brings mass, sweep and centre of mass up to date.
// Later scale changes arrive through OnTransformChanged, and ReleasePhysics resets the state so
// that InitPhysics can run again. Static and editor bodies take separate paths that leave
// m_vehicle null. Switches set while there is no body are kept in members and applied at the next
// creation.
CVar Car_SpeedLimit("Car.SpeedLimit", CVAR_FLOAT, "130");

namespace carphysics {

const char* DefName(const EngineEntity* e) {
  return e && e->Def() ? NameTable::GetText(e->Def()->nameId) : "";
}

btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// The entity's transform relative to the car: the local one of a direct child, else through the world.
Transform RelativeToCar(const Car& car, const EngineEntity& e) {
  if (&e == &car) return Transform{};
  if (e.Parent() == &car) return e.GetLocalTransform();
  return Transform::MultiplyInverse(e.GetTransform(), car.GetTransform());
}

const CollisionModel* CollisionOf(const EngineEntity& e) {
  return e.m_renderModel ? e.m_renderModel->collision : nullptr;
}

}  // namespace carphysics

using namespace carphysics;

// Returns 0 for a missing entity or definition, which InitPhysics treats as a failed creation. The
// hero's number replaces m and the perk's is added to it: 0.1 and 0.2 give 0.3. An entity without
// an item keeps m at 0.
f32 Car::GetPartMass(const EngineEntity* entity) const {
  if (!entity || !entity->Def()) return 0.0f;
  const f32 base = entity->Def()->mass;
  // The car hero's share as it applies to the item, then the item's perk.
  f32 m = 0.0f;
  const DamageItems::ItemRef& item = GetEntityKepItem(entity);
  f32 hero = 0.0f;
  if (!item.Empty() && CarItems().heroNumber && CarItems().heroNumber(*this, item, "mass_mul", &hero)) m = hero;
  f32 perk = 0.0f;
  if (!item.Empty() && CarItems().perkNumber && CarItems().perkNumber(item, "mass_mul", &perk)) m += perk;
  return ApplyModifierRule(base, 0.0f, m);
}

void Car::InitPhysics() {
  if (m_vehicle || m_proxy) return;
  // Set before the checks below, so an attempt that fails further down moves this time as well.
  m_physicsInitTime = g_FrameTimer.gameTime + 0.1;
  const char* name = DefName(this);
  SolidDesc solid;
  bool materialNamed = false;
  // The parsed material is -1 both when none was named and when the name is unknown. The second
  // look into the "physics" table tells the two apart, so that only a wrong name is reported.
  if (m_def && m_def->scriptTable && m_def->scriptTable->IsTable()) {
    Physics::ParseSolidFromDefTable(solid, *m_def->scriptTable, name);
    ScriptTable physics;
    const char* material = nullptr;
    materialNamed = m_def->scriptTable->GetTable("physics", physics) && physics.GetString("material", material) && material;
  }
  // A definition without a material takes the default surface; one naming an unknown material too, reported.
  if (materialNamed && solid.material == -1) CORE_LOG(LOG_ERROR, "%s: invalid material! used 'Default'!", name);
  m_surfaceMaterial = Physics::GameMaterialPhysics(solid.material);
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  i32 player = Gameplay().controllingPlayer ? Gameplay().controllingPlayer(this) : -1;
  if (player == -1) player = GetEntityPlayerIndex(this);
  const f32 mass = GetPartMass(this);
  // Written as a negated comparison so that a NaN mass is refused along with zero and negative
  // ones.
  if (!(mass > 0.0f)) {
    CORE_LOG(LOG_ERROR, "%s: invalid mass value!", name);
    CORE_LOG(LOG_ERROR, "Failed to create car for entity def %s!", name);
    return;
  }
  VehicleCreateParams params;
  params.pose = ::Pose{GetTransform().position, GetTransform().rotation};
  Vec3 offset;
  if (m_def && m_def->scriptTable && m_def->scriptTable->GetVec3("cmass_offset", offset))
    params.centreOfMassOffset = Bt(offset);
  params.collisionModel = CollisionOf(*this);
  // The hulls come from SyncCollisionParts, which RefreshPhysics calls below and which takes the
  // chassis as its first candidate. Shapes made here as well would put the chassis in the compound
  // twice.
  params.skipModelShapes = true;
  // Group 16 is for a car with a player, 8 for one without; RefreshPlayerCollisionGroup must keep
  // using the same pair.
  params.collisionGroup = player != -1 ? 16u : 8u;
  params.filterWord = m_layerMask;
  params.mass = mass;
  params.material = m_surfaceMaterial;
  m_vehicle = world ? CreateVehiclePhysics(world, params) : nullptr;
  if (!m_vehicle) {
    CORE_LOG(LOG_ERROR, "Failed to create car for entity def %s!", name);
    return;
  }
  // A new vehicle: the legs' phases are assigned again from its legs.
  if (LegsAnimationControllerComponent* legs = LegsAnimationControllerComponentType::Get(this)) legs->needsInit = true;
  RigidObjectComponent* component = GetRigidObject();
  component->mainBody = m_vehicle->body;
  m_vehicle->body->owner = this;
  // A replica's body is pulled toward the server's state by the client correction.
  if (IsReplica()) {
    if (CarCorrection().add) CarCorrection().add(this);
    ApplyCorrectionSettings();
    if (CarThink().setupPhysicsCorrection) CarThink().setupPhysicsCorrection(*this);
  }
  // A partial refresh is enough for a new vehicle: its hulls are all new, so the part sync reports
  // a change and the mass is computed from them.
  RefreshPhysics(false);
  m_vehicle->refreshEngineLimits = m_refreshEngineLimits;
  PushVehicleParams();
  SetPhysOptimization(m_physOptMode);  // a rebuilt body keeps its optimisation mode
  ApplyBodySwitches();
}

CarCorrectionRegistry& CarCorrection() {
  // Built on the first call, so code that runs during static initialisation can already use it.
  // Its callbacks may be unset, hence the test before each call here.
  static CarCorrectionRegistry registry;
  return registry;
}

// Only switches that are on are applied, because this runs on a newly made body. Turning one off
// on a living body is done by the setters below.
void Car::ApplyBodySwitches() {
  RigidObject* body = m_vehicle ? m_vehicle->body : nullptr;
  if (!body || !body->body) return;
  if (m_kinematicPhysics) SetBodyKinematic(body, true);
  if (m_dominantPhysics) Physics::SetDominanceGroup(body, 2);
}

void Car::SetKinematicPhysics(bool on) {
  m_kinematicPhysics = on;
  if (m_vehicle && m_vehicle->body && m_vehicle->body->body) SetBodyKinematic(m_vehicle->body, on);
}

void Car::SetDominantPhysics(bool on) {
  m_dominantPhysics = on;
  if (m_vehicle && m_vehicle->body && m_vehicle->body->body) Physics::SetDominanceGroup(m_vehicle->body, on ? 2u : 0u);
  MarkNetDirty();
}

void Car::CreateStaticPhysics() {
  // The car's own body has to come first: CreatePartStaticBodies returns at once when there is no
  // main body.
  CreatePhysicsFromDef(ENTITY_PHYSICS_STATIC, 1);
  CreatePartStaticBodies();
}

void Car::CreateAttachedCarsPhysics() {
  for (EngineEntity* child = FirstChild(); child; child = child->NextSibling()) {
    Car* car = AsCar(child);
    if (!car) continue;
    // A car that already has a main body is left alone, so repeated calls don't build a second
    // one. Only direct children are visited.
    if (car->HasComponent(RigidObjectComponent::s_typeId) && car->GetRigidObject()->mainBody) continue;
    car->CreateStaticPhysics();
  }
}

void Car::CreatePartStaticBodies() {
  if (!HasComponent(RigidObjectComponent::s_typeId)) return;
  const RigidObject* own = GetRigidObject()->mainBody;
  if (!own) return;
  // Parts get static bodies only beside a static main body. Bullet's test looks at the static flag
  // alone, so a dynamic body stops here.
  if (own->body && !own->body->isStaticObject()) return;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (!part) continue;
    if (part->HasComponent(RigidObjectComponent::s_typeId) && part->GetRigidObject()->mainBody) continue;
    part->CreateStaticBody();
  }
}

void Car::InitEditorPhysics() {
  if (m_editorBody) return;
  const CollisionModel* model = CollisionOf(*this);
  if (!model) return;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  const Transform& t = GetTransform();
  const char* modelName = m_renderModel ? NameTable::GetText(m_renderModel->name) : "";
  RigidObject* body = world ? Physics::PhysicsCreateModel(world, ::Pose{t.position, t.rotation}, t.scale, *model, false,
                                                         nullptr, 8, static_cast<i32>(m_layerMask), ShapeFilter{},
                                                         StringView(modelName ? modelName : ""))
                            : nullptr;
  if (!body) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "%s: Failed to initialize Editor physics for entity def '%s'", Describe(text), DefName(this));
    return;
  }
  if (btRigidBody* rb = body->body) {
    // Shown in the garage, never simulated.
    rb->forceActivationState(DISABLE_SIMULATION);
    SetBodyKinematic(body, true);
    body->SetMass(1000.0f, nullptr);
  }
  body->owner = this;
  // The same body is held twice, here and as the main body. This pointer guards against a second
  // creation and is cleared in ReleasePhysics after the base class has done its release.
  m_editorBody = body;
  GetRigidObject()->mainBody = body;
}

// Does nothing without a vehicle. The parts are synced first because the result decides whether
// the mass is recomputed; `full` forces that even when no hull changed. The centre of mass is
// copied after the mass update, and the rope and joint hooks run last, on every refresh.
void Car::RefreshPhysics(bool full) {
  if (!m_vehicle) return;
  const bool changed = SyncCollisionParts();
  SetupRunningGear(full);
  const Vec3& scale = GetTransform().scale;
  if (full || !m_parts.Empty()) {
    const btVector3& held = m_vehicle->scale;
    // Differences below 0.001 on an axis count as equal: 1.0005 against 1 is ignored, 1.002 is
    // not.
    const bool differs = std::fabs(held.x() - scale.x) >= 0.001f || std::fabs(held.y() - scale.y) >= 0.001f ||
                         std::fabs(held.z() - scale.z) >= 0.001f;
    // Applied at most once per vehicle, since the flag is reset only by ReleasePhysics. Later
    // changes of scale are handled in OnTransformChanged.
    if (!m_scaleApplied && differs) {
      // The mass follows from the hulls at the mass update below, not from the rescale.
      m_vehicle->SetScaleKeepingMass(Bt(scale));
      m_scaleApplied = true;
      if (!m_legs.Empty()) RefreshLegsZeroStepOffset();
    }
  }
  if (full || changed) {
    m_vehicle->runningGearChanged = true;
    m_vehicle->RecomputeMassProperties(m_massMultiplier);
    m_vehicle->UpdatePropellerCompensation();
    SetBodySweep(false);
  }
  m_centreOfMass = Vec4(0, 0, 0, 0);
  if (m_vehicle->body && m_vehicle->body->CollisionObject()) {
    const btVector3 c = m_vehicle->centreOfMassShift;
    m_centreOfMass = Vec4(c.x(), c.y(), c.z(), 0.0f);
  }
  if (CarThink().reattachRopes) CarThink().reattachRopes(*this);
  if (CarThink().rebuildJoints) CarThink().rebuildJoints(*this);
}

// Sets Bullet's continuous collision for cars that are small or whose definition asks for it, so
// that a fast step doesn't carry them through thin geometry. Other cars get zeros, and a zero
// motion threshold turns the sweep off.
void Car::SetBodySweep(bool rescaled) {
  btRigidBody* body = m_vehicle && m_vehicle->body ? btRigidBody::upcast(m_vehicle->body->CollisionObject()) : nullptr;
  if (!body) return;
  const Vec3& scale = GetTransform().scale;
  const f32 product = scale.x * scale.y * scale.z;
  const bool needCcd = m_def && (m_def->physicsFlags & ENTITY_PHYSICS_NEED_CCD);
  // Compares volumes, not single axes: 0.5 x 0.5 x 0.1 gives 0.025, below 0.027, and is small,
  // while 0.5 on every axis gives 0.125 and is not. The absolute value lets mirrored scales
  // through.
  const bool small = std::fabs(product) <= 0.3f * 0.3f * 0.3f;
  if (!needCcd && !small) {
    body->setCcdSweptSphereRadius(0.0f);
    body->setCcdMotionThreshold(0.0f);
    return;
  }
  btVector3 lo, hi;
  // This is the world-axis box at the current pose, so the same car can get other values when it
  // is turned.
  body->getAabb(lo, hi);
  const btVector3 edge = hi - lo;
  f32 e = std::min(edge.x(), std::min(edge.y(), edge.z()));
  // After a rescale a small car's edge shrinks further by the root of its smallest axis. An edge
  // of 1 at scale 0.25 becomes 0.5, giving a radius of 0.1 and a threshold of 0.45.
  if (rescaled && small)
    e *= std::sqrt(std::min(std::fabs(scale.x), std::min(std::fabs(scale.y), std::fabs(scale.z))));
  body->setCcdSweptSphereRadius(0.2f * e);
  body->setCcdMotionThreshold(0.9f * e);
}

void Car::OnTransformChanged(bool moved, const Transform& transform) {
  if (m_vehicle) {
    const Vec3& scale = GetTransform().scale;
    const btVector3& held = m_vehicle->scale;
    const bool differs = std::fabs(held.x() - scale.x) >= 0.001f || std::fabs(held.y() - scale.y) >= 0.001f ||
                         std::fabs(held.z() - scale.z) >= 0.001f;
    if (differs) m_cameraBoundsValid = false;
    // The mounts, the centre of mass and the sweep depend on the vehicle's scale, so they are
    // redone only when SetScale reports success. The camera bounds above are dropped either way.
    if (differs && m_vehicle->SetScale(Bt(scale), m_massMultiplier)) {
      UpdateRunningGearMounts();
      NotifyRunningGearParts();
      m_centreOfMass = Vec4(0, 0, 0, 0);
      if (m_vehicle->body && m_vehicle->body->CollisionObject()) {
        const btVector3 c = m_vehicle->centreOfMassShift;
        m_centreOfMass = Vec4(c.x(), c.y(), c.z(), 0.0f);
      }
      SetBodySweep(true);
    }
  }
  AnimatedEntity::OnTransformChanged(moved, transform);
}

void Car::ReleasePhysics() {
  // Lets the next vehicle take the entity's scale in its first refresh.
  m_scaleApplied = false;
  m_metalSoundUnits = 0;
  m_hoverPlatformCount = 0;
  if (!m_vehicle) {
    AnimatedEntity::ReleasePhysics();
    m_editorBody = nullptr;
    return;
  }
  if (CarCorrection().remove) CarCorrection().remove(this);
  ReleaseRunningGearUnits();
  m_layout.Clear();
  // Records left behind would make the next SyncCollisionParts believe the parts are already in
  // hulls, and the new vehicle would go without their shapes.
  ClearShapeRecords();
  // The vehicle leaves the world first, then its body goes: the other order would leave the vehicle
  // registered with nothing to remove it.
  RigidObject* body = m_vehicle->body;
  // The component lets go of the body before it is destroyed, so the base release below finds no
  // dangling pointer. A main body other than the vehicle's stays for the base class.
  if (HasComponent(RigidObjectComponent::s_typeId) && GetRigidObject()->mainBody == body) GetRigidObject()->mainBody = nullptr;
  m_vehicle->RemoveFromWorld();
  m_vehicle = nullptr;
  if (body) {
    body->owner = nullptr;
    body->Destroy();
  }
  m_centreOfMass = Vec4(0, 0, 0, 0);
  AnimatedEntity::ReleasePhysics();
}

void Car::RefreshPlayerCollisionGroup() {
  if (m_vehicle && m_vehicle->body) m_vehicle->body->SetCollisionGroup(GetEntityPlayerIndex(this) < 0 ? 8u : 16u);
}
