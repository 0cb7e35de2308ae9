// The character's snapshot record: captured from the character and its controller on the server,
// applied to a replica on the client (its placement through the client's physics correction).
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/CharacterController.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterNetState.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {
// Turns a character's state into a snapshot record and puts such a record back onto a replica.
// CaptureNetRecord collects the state and WriteNetState sends it; ReadNetState decodes it and
// passes it to ApplyNetRecord, which sets plain fields directly and leaves the placement to
// ReadPhysicsState. Small differences there go to the client's physics correction, and only a
// requested snap moves the entity itself. Capture and apply must stay mirror images: indices and
// ids travel plus one, and the velocity travels with the walk included.
const Vec3 kUp(0.0f, 1.0f, 0.0f);

Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

// Within 0.001 of 1 on each axis the scale counts as 1, and the record is not marked as scaled.
bool UnitScale(const Vec3& s) {
  return std::fabs(s.x - 1.0f) < 0.001f && std::fabs(s.y - 1.0f) < 0.001f && std::fabs(s.z - 1.0f) < 0.001f;
}

// The snapshot's own lookup takes precedence over the global entity list when the context supplies
// one.
EngineEntity* FindByNetworkId(const SnapshotContext& context, u32 id) {
  return context.lookup.find ? context.lookup.find(context.lookup.context, id) : EntityList::GetByNetworkId(id);
}
}  // namespace

DvCharacterNetRecord DvCharacter::CaptureNetRecord() {
  DvCharacterNetRecord r;
  // An index of -1 travels as 0, which fits an unsigned field; ApplyNetRecord takes the one off
  // again.
  r.playerIndexPlusOne = static_cast<u32>(GetEntityPlayerIndex(this) + 1);
  r.relationshipGroup = static_cast<u32>(m_relationshipGroup);
  // Without a controller only the player index and the relationship group are filled in; mode and
  // the rest keep their defaults.
  if (!m_controller) return r;
  const Vec3& scale = GetTransform().scale;
  r.mode =
      static_cast<u8>((IsPlayerControlled() ? kCharacterNetPlayer : 0) | (UnitScale(scale) ? 0 : kCharacterNetScaled));
  r.control = m_control;
  // One number stands for all three axes, and the receiver sets x, y and z from it.
  r.scale = scale.x;
  r.collisionPush = Finite(m_collisionPush, "collision push");
  r.collisionPushParam = FiniteValue(m_collisionPushParam, "collision push parameter");
  r.dodge = Finite(m_dodge, "dodge velocity");
  r.dodgeTime = FiniteValue(m_dodgeTime, "dodge time");
  r.actionState = static_cast<u8>(m_actionState);
  r.actionTime = FiniteValue(static_cast<f32>(m_actionTime), "action time");
  r.walkSpeedLimit = FiniteValue(m_walkSpeedLimit, "walk speed limit");
  r.wantedVelocity = ShortVec3ex::Pack(Finite(m_wantedVelocity, "wanted velocity"));
  r.warming = m_warming;
  r.jetpackActive = m_jetpackActive;
  r.position = ShortVec3::Pack(Finite(BodyPosition(), "body position"));
  // This reading includes the walk displacement, so the receiver subtracts its own walk before
  // setting it.
  r.velocity = ShortVec3ex::Pack(Finite(FromBt(m_controller->GetLinearVelocity()), "controller velocity"));
  const Quat rotation = BodyRotation();
  const Vec3 forward = rotation.Normalized().Rotate(Vec3(0.0f, 0.0f, -1.0f));
  // In radians here, with -Z as zero, and ReadPhysicsState feeds the unpacked value straight into
  // a rotation about the up axis.
  const f32 yaw = std::atan2(-forward.x, -forward.z);
  r.yaw = PackCharacterYaw(std::isfinite(yaw) ? yaw : 0.0f);
  if (const RadarVisionComponent* radar = RadarVisionComponent::Get(this)) r.radar = *radar;
  if (r.IsPlayer()) {
    r.maxHealth = HealthComponent::GetMaxHealth(this);
    r.health = HealthComponent::GetHealth(this);
    r.sprinting = m_sprinting;
    r.stamina = FiniteValue(m_stamina, "stamina");
    r.radarList = m_radarVision;
  }
  for (u32 i = 0; i < m_weaponHandles.Size() && i < kMaxCharacterNetWeapons; ++i) {
    const EngineEntity* weapon = EntityIdTable::Get(m_weaponHandles[i]);
    // A weapon that no longer resolves keeps its place as 0, so the ones after it do not move up
    // and m_activeWeapon still fits.
    r.weaponIds.PushBack(weapon ? weapon->NetworkId() + 1u : 0u);  // no network id travels as 0
  }
  r.activeWeapon = m_activeWeapon;
  return r;
}

void DvCharacter::WriteNetState(const SnapshotContext&, BitStreamDelta& stream) {
  WriteCharacterNetRecord(stream, CaptureNetRecord());
}

bool DvCharacter::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  DvCharacterNetRecord record;
  StaticString512_t text;
  // A rejected record is dropped while the read still counts as done; only an unreadable one
  // reports failure to the caller.
  switch (ReadCharacterNetRecord(stream, record, Describe(text))) {
    case CharacterNetRead::Unreadable: return false;
    case CharacterNetRead::Rejected: return true;
    case CharacterNetRead::Ok: break;
  }
  ApplyNetRecord(record, context);
  return true;
}

// The order counts. Scale comes before push, dodge and wanted velocity, because a controller
// rebuilt for a new size goes through ReleasePhysics, which clears them. The control comes before
// ReadPhysicsState, which looks at it to choose the rotation.
void DvCharacter::ApplyNetRecord(const DvCharacterNetRecord& r, const SnapshotContext& context) {
  const i32 slot = static_cast<i32>(r.playerIndexPlusOne) - 1;
  if (slot != GetEntityPlayerIndex(this)) PlayerIndexComponent::SetPlayerIndex(this, slot);
  if (static_cast<i32>(r.relationshipGroup) != m_relationshipGroup)
    SetRelationshipGroup(static_cast<i32>(r.relationshipGroup));
  if (!r.HasController()) return;

  // With prediction on, the local player's own input is fresher than the server's echo, so it is
  // not overwritten. A dead character keeps its control as well.
  const bool ownPrediction = CharacterSettings().controlPrediction && slot >= 0 && slot == LocalPlayerSlotOf();
  if (!IsDead() && !ownPrediction) m_control = r.control;
  const Vec3& scale = GetTransform().scale;
  if (std::fabs(scale.x - r.scale) >= 0.001f || std::fabs(scale.y - r.scale) >= 0.001f ||
      std::fabs(scale.z - r.scale) >= 0.001f) {
    Transform t = GetTransform();
    t.scale = Vec3(r.scale, r.scale, r.scale);
    SetTransform(t);
  }
  m_collisionPush = r.collisionPush;
  m_collisionPushParam = r.collisionPushParam;
  m_dodge = r.dodge;
  m_dodgeTime = r.dodgeTime;
  // Stored as a request; m_actionState itself is not changed here.
  m_requestedActionState = r.actionState;
  m_actionTime = r.actionTime;
  m_walkSpeedLimit = r.walkSpeedLimit;
  m_wantedVelocity = ShortVec3ex::Unpack(r.wantedVelocity);
  m_warming = r.warming;
  // Called only on a change, since it also sets the controller's gravity again.
  if (r.jetpackActive != m_jetpackActive) SetJetpackActive(r.jetpackActive);
  ReadPhysicsState(r);
  if (RadarVisionComponent* radar = RadarVisionComponent::Get(this)) {
    radar->visionType = r.radar.visionType;
    radar->visibleUntil = r.radar.visibleUntil;
  }
  if (r.IsPlayer()) {
    if (HealthComponent* health = HealthComponentType::Get(this)) {
      health->resists.maxHealth = r.maxHealth;
      health->resists.health = r.health;
    }
    m_sprinting = r.sprinting;
    m_stamina = r.stamina;
    m_radarVision = r.radarList;
  }
  m_weaponHandles.Clear();
  for (u32 i = 0; i < r.weaponIds.Size(); ++i) {
    DvCharacterWeapon* weapon =
        r.weaponIds[i] ? AsCharacterWeapon(FindByNetworkId(context, r.weaponIds[i] - 1u)) : nullptr;
    m_weaponHandles.PushBack(weapon ? weapon->Handle() : kNoEntityHandle);
  }
  m_activeWeapon = r.activeWeapon;
}

// Sets the velocity at once, then asks RequestCharacterCorrection what to do about the pose. When
// it returns false, the entity is not moved here.
void DvCharacter::ReadPhysicsState(const DvCharacterNetRecord& r) {
  const Vec3 position = ShortVec3::Unpack(r.position);
  const Vec3 velocity = ShortVec3ex::Unpack(r.velocity);
  const Quat yawRotation = Quat::FromAxisAngle(kUp, UnpackCharacterYaw(r.yaw));
  const Vec3 bodyPosition = BodyPosition();
  const Quat bodyRotation = BodyRotation().Normalized();
  // While the replica's own input turns it, its rotation stays its own.
  const Quat rotation = m_control.HasMoveAxis() || m_control.aim ? bodyRotation : yawRotation;
  Vec3 controllerVelocity = velocity;
  if (m_controller) {
    // The controller's reading includes its walk; its own velocity is the rest.
    m_controller->SetLinearVelocity(btVector3(velocity.x, velocity.y, velocity.z) - m_controller->GetWalkDirection());
    controllerVelocity = FromBt(m_controller->GetLinearVelocity());
  }
  if (!RequestCharacterCorrection(GetClientPhysicsCorrection(this), CharacterSettings().correction, bodyPosition,
                                  position, bodyRotation, rotation, controllerVelocity, velocity))
    return;
  // The tolerance is on the squared length, so 0.99 to 1.01 passes. Anything else would distort
  // the transform, and the character stays where it is.
  if (std::fabs(rotation.LengthSq() - 1.0f) > 0.01f) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "DvCharacter %s: snapped rotation is not a unit rotation, placement kept", Describe(text));
    return;
  }
  // The snap keeps the scale the record just set; placing the controller starts it over, so it takes
  // the received velocity again.
  Transform t = GetTransform();
  t.position = position;
  t.rotation = rotation;
  SetTransform(t);
  if (m_controller)
    m_controller->SetLinearVelocity(btVector3(velocity.x, velocity.y, velocity.z) - m_controller->GetWalkDirection());
}

void DvCharacter::SetJetpackActive(bool active) {
  // Has to be set before ApplyGravity, which reads it to choose between zero gravity and the
  // normal pull.
  m_jetpackActive = active;
  m_jetpackEffectPersistent = active;
  ApplyGravity();
}
