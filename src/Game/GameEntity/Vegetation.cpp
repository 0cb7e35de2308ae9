// Vegetation's drive-through reactions (the class is declared with the content classes).
#include <algorithm>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace {
constexpr f32 kEffectSpeedCap = 25.0f;          // m/s
constexpr f32 kEffectParamPerSpeed = 0.04f;     // effect parameter 0 per m/s
constexpr f32 kSoundFullSpeed = 27.777779f;     // m/s, 100 km/h
constexpr f32 kSoundSpeedPerMetre = 0.036f;     // km/h over 100, per m/s

bool DefText(const ScriptTable* def, const char* key) {
  const char* text = nullptr;
  return def && def->GetString(key, text) && text && *text;
}

// A rotation whose forward axis (local -Z) lies along `forward`, world up the up hint; a zero
// direction keeps the default axis.
Quat FacingAlong(const Vec3& forward) {
  if (forward == Vec3::Zero()) return Quat::Identity();
  const Vec3 z(-forward.x, -forward.y, -forward.z);
  const Vec3 x = Cross(Vec3(0.0f, 1.0f, 0.0f), z);
  return Quat::FromRows(x, Cross(z, x), z);
}
}  // namespace

VegetationReaction VegetationReactionAt(f32 speed) {
  VegetationReaction r;
  r.fast = speed > Vegetation::kWalkingPace;
  if (!r.fast) return r;
  r.effectParam = std::min(speed, kEffectSpeedCap) * kEffectParamPerSpeed;
  r.soundSpeed = speed >= kSoundFullSpeed ? 1.0f : speed * kSoundSpeedPerMetre;
  return r;
}

Vegetation::Vegetation() {
  SetThinkEnabled(false);
  // Plants fade out near the camera: every model item the entity gets (a mesh or a tree) takes the flag.
  m_sceneFlags = static_cast<u8>(m_sceneFlags | ENTITY_SCENE_NEAR_FADE);
}

void Vegetation::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const ScriptTable* def = defTable && defTable->IsValid() ? defTable : nullptr;
  if (def) {
    def->GetFloat("initial_stopping_impulse", m_initialStoppingImpulse);
    def->GetFloat("stopping_force", m_stoppingForce);
    def->GetFloat("trunk_radius", m_trunkRadius);
    def->GetFloat("trunk_len", m_trunkLength);
  }
  if (DefText(def, "drive_through_sound")) {
    m_hasReactions = true;
  } else if (DefText(def, "drive_through_effect")) {
    m_hasReactions = true;
    // Precached only here: a definition with a sound leaves its effect to load on demand.
    const char* effect = nullptr;
    def->GetString("drive_through_effect", effect);
    PreservedAssetSet set;
    set.AddEffect(NameTable::Intern(StringView(effect)));
    if (AssetsHolderComponent* holder = AssetsHolderComponent::GetOrAdd(this)) holder->AddAssets(set);
  }
}

void Vegetation::InitPhysics() {
  const EntityDef* def = Def();
  if (!def || !m_hasReactions || (m_setupFlags & ENTITY_SETUP_COLLISION) == 0) return;
  if (HasComponent(RigidObjectComponent::s_typeId) && GetRigidObject()->mainBody) return;
  // The model decides between its own collision and the capsule: wait for it.
  if (EntityModelLoadComponent* load = FindEngineComponent<EntityModelLoadComponent>(this)) {
    load->state |= kModelLoadPhysicsRequested;
    return;
  }
  if (const CollisionModel* collision = m_renderModel ? m_renderModel->collision : nullptr) {
    m_usesCapsule = false;
    CreateModelBody(*collision);
    return;
  }
  m_usesCapsule = true;
  SolidSize size;
  size.radius = m_trunkRadius;
  size.height = m_trunkLength;
  size.center = Vec3(0.0f, m_trunkLength * 0.5f, 0.0f);  // standing on the origin
  SolidDesc desc;
  desc.mass = def->mass;
  // Touch-only: cars drive through the trunk and their contacts still wake the plant.
  RigidObject* body =
      CreatePrimitiveBody(SolidKind::Capsule, size, desc, def->physicsFlags | kBodyTouchOnly, kCollisionGroup);
  if (!body) return;
  // Marked once more (0x2004); what else the physics layer sets on such a body is its own.
  body->flags |= kObjectSensor | kObjectShip;
}

bool Vegetation::CreateModelBody(const CollisionModel& collision) {
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  if (!physics) return false;
  const Transform& t = GetTransform();
  // The kinematic creation flag of a plant's model: it never moves under the solver, so a static body.
  RigidObject* body = Physics::PhysicsCreateModel(physics, ::Pose{t.position, t.rotation}, t.scale, collision, true,
                                                  nullptr, kCollisionGroup, static_cast<i32>(m_layerMask),
                                                  ShapeFilter{}, GetName());
  if (!body) return false;
  body->owner = this;
  GetRigidObject()->mainBody = body;
  return true;
}

void Vegetation::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  BaseEntity::OnCollision(contact, side, otherSide);
  if (contact.state == ContactRecord::BEGIN && m_hasReactions) SetThinkEnabled(true);
}

void Vegetation::Think() {
  CORE_CHECK(m_hasReactions);  // only entities with reactions have the body that wakes them
  RigidObjectComponent* body = GetRigidObject();
  if (!body || body->touching.Empty()) {
    SetThinkEnabled(false);
    return;
  }
  if (IsRemoved()) return;
  // Nobody sees it: nothing to show or hear.
  if (m_sceneItem != kNoSceneItem && !IsVisible()) return;
  f32 speed = 0.0f, vx = 0.0f, vz = 0.0f;
  for (EntityHandle h : body->touching) {
    EngineEntity* other = EntityIdTable::Get(h);
    if (!IsCarEntity(other)) continue;
    const Vec3 v = other->GetLinearVelocity();
    const f32 s = v.Length();
    if (s > kWalkingPace) {
      speed = s;
      vx = v.x;
      vz = v.z;
    }
  }
  React(speed, vx, vz);
}

void Vegetation::React(f32 speed, f32 velocityX, f32 velocityZ) {
  const VegetationReaction r = VegetationReactionAt(speed);
  if (r.fast) {
    if (!EntityIdTable::Get(m_driveThroughEffect)) {
      EffectEntity* effect = CreateEffectFromDefKey("drive_through_effect", false, -1);
      m_driveThroughEffect = effect ? effect->Handle() : kNoEntityHandle;
      if (effect) {
        effect->SetUserParam(0, r.effectParam);
        Transform t = Transform::Identity();
        t.position = GetTransform().position;
        t.rotation = FacingAlong(Vec3(velocityX, 0.0f, velocityZ).Normalized());
        effect->SetTransform(t);
      }
    }
    if (!IsSoundEventPlaying(kDriveThroughSoundChannel)) PlayDefSound(kDriveThroughSoundChannel, "drive_through_sound");
  }
  if (IsSoundEventPlaying(kDriveThroughSoundChannel))
    SetSoundParameter(kDriveThroughSoundChannel, NameTable::Intern(StringView("speed")), r.soundSpeed);
}

void Vegetation::DebugDrawExtra(void* view, bool selected) {
  BaseEntity::DebugDrawExtra(view, selected);
  if (DebugDrawView* draw = DebugDrawView::Of(view); draw && selected) DrawTrunk(*draw);
}

void Vegetation::DrawTrunk(DebugDrawView& draw) const {
  if (!m_hasReactions || !m_usesCapsule) return;
  // Where the physics shape is: standing on the origin along the entity's up axis.
  const Matrix4 world = GetTransform().ToMatrixWithScale();
  const Vec3 centre(0.0f, m_trunkLength * 0.5f, 0.0f);
  draw.AddOrientedCylinder(world, centre, m_trunkRadius, m_trunkLength * 0.5f, kCapsuleColour);
  draw.AddOrientedSphere(world, Vec3(), m_trunkRadius, kCapsuleColour);
  draw.AddOrientedSphere(world, Vec3(0.0f, m_trunkLength, 0.0f), m_trunkRadius, kCapsuleColour);
}
