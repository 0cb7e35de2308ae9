// A car's death: the kill handling on the server, the death blow every machine shows (notification 5
// carries it to the clients), the wreck state, the critical collision that kills outright, and the
// hooks that bring the health component's steps and the think pass here.
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace cardeath {
constexpr u32 kInlineParts = 64;
using PartList = InlineVector<CarPart*, kInlineParts>;

void CollectParts(const Car& car, PartList& out) {
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* p = car.PartAt(i)) out.PushBack(p);
}
bool RulesExist() { return Gameplay().rulesExist && Gameplay().rulesExist(); }
const ScriptTable* DefTable(const Car& car) { return car.Def() ? car.Def()->scriptTable : nullptr; }

// The killer the car's assist tracker credits, else the damage's attacker.
EngineEntity* CreditedKiller(Car& car, const DamageInfo& damage) {
  if (const AssistTrackingComponent* assist = AssistTrackingComponentType::Get(&car))
    if (const AssistAttacker* killer = assist->GetKiller())
      if (EngineEntity* e = EntityIdTable::Get(killer->attackerHandle)) return e;
  return DamageAttacker(damage);
}
bool Stealthed(EngineEntity* e) { return e && e->IsA(BaseEntity::s_class) && static_cast<BaseEntity*>(e)->IsStealthed(); }

// The nested car stands 1 m above the dead one, turned to its heading on the ground plane.
Transform NestedCarTransform(const Car& dead) {
  const Transform& t = dead.GetTransform();
  Vec3 h = t.rotation.Rotate(Vec3(0, 0, -1));
  h.y = 0.0f;
  if (Dot(h, h) < 0.01f) {
    h = t.rotation.Rotate(Vec3(0, 1, 0)) * -1.0f;
    h.y = 0.0f;
  }
  const f32 len = std::sqrt(Dot(h, h));
  Transform out;
  out.position = t.position + Vec3(0, 1, 0);
  out.scale = Vec3(1, 1, 1);
  if (len > 0.0f) {
    h = h * (1.0f / len);
    // Forward is -Z: the yaw that turns (0, 0, -1) onto h.
    out.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), std::atan2(-h.x, -h.z));
  }
  return out;
}
}  // namespace cardeath

using namespace cardeath;

void Car::OnKilled(const DamageInfo& damage) {
  CORE_CHECK(!IsReplica());
  CarDeathServices& services = CarDeathServices::Get();
  PartList parts;
  CollectParts(*this, parts);
  for (CarPart* p : parts) services.PartDeathReaction(*p, damage);
  if (services.DeployedObjectCount(*this) != 0 &&
      (m_deploymentMode == EDeploymentMode::Manual || m_deploymentMode == EDeploymentMode::AutomaticAllyNear))
    services.DestroyDeployedObjects(*this);
  if (RulesExist() && !m_wreck) services.RulesPartsDetached(*this, damage, parts.begin(), parts.Size());
  if (EngineEntity* character = services.RidingCharacter(*this)) services.CharacterSuicide(*character);
  const bool despawn = damage.Has(DMG_SUICIDE_DESPAWN);
  const bool suicide = damage.Has(DMG_SUICIDE);
  bool hasNested = false;
  u32 nestedName = 0;
  const ScriptTable* table = DefTable(*this);
  const char* nestedText = nullptr;
  if (!despawn && table && table->GetString("nested_car", nestedText) && nestedText && nestedText[0]) {
    nestedName = NameTable::Intern(nestedText);
    hasNested = services.NestedDesignLoaded(nestedName);
  }
  // The rules' kill scoring (it hears of a nested car through its own query).
  if (RulesExist() && Gameplay().rulesEntityDied) Gameplay().rulesEntityDied(this, damage);
  EngineEntity* credited = CreditedKiller(*this, damage);
  const i32 victimPlayer = GetEntityPlayerIndex(this);
  services.CarKilledEvent(Handle(), credited ? credited->Handle() : damage.attackerHandle, victimPlayer,
                          GetEntityPlayerIndex(credited));
  services.CountKillStatistics(*this, damage);
  if (Car* killerCar = AsCar(credited)) killerCar->RecordKill(this);
  const bool leaveWreck = !hasNested && !m_deployedBySkill && !services.InAbyssBox(GetTransform().position);
  if (!despawn) {
    EngineEntity* killer = Stealthed(credited) ? nullptr : credited;
    if (Car* k = AsCar(killer); k && k->IsDeployedBySkill()) {
      killer = EntityIdTable::Get(k->GetOwnerHandle());
      if (killer && (!killer->IsA(BaseEntity::s_class) || Stealthed(killer))) killer = nullptr;
    }
    PlayDeathBlow(killer, GetTransform(), GetLinearVelocity(), !hasNested, !damage.Has(DMG_KICK_EXCESSIVE_BOT),
                  suicide, leaveWreck);
  }
  if (hasNested) {
    const Transform at = NestedCarTransform(*this);
    const i32 slot = Gameplay().controllingPlayer ? Gameplay().controllingPlayer(this) : -1;
    Car* nested = services.SpawnNestedCar(*this, nestedName, slot, at);
    if (nested && slot < 0) m_damage.nestedCar = nested->Handle();
  }
  if (!m_deployedBySkill && victimPlayer != -1) services.DropCombatLogPlayer(victimPlayer);
  m_controlState = CarControlState();
  // The explosion comes before the end of the car: a despawn removes it at once, and the explosion
  // must not run on a removed car.
  const bool explode = (table && [&] {
                         bool b = false;
                         return table->GetBool("explode_on_killed", b) && b;
                       }()) ||
                       (RulesExist() && Gameplay().rulesExplodeCarOnDeath && Gameplay().rulesExplodeCarOnDeath());
  if (explode) DoSuicideExplosion(damage);
  if (despawn) {
    Remove();
  } else if (CarDamageVariables::wreck.Int() != 0 && leaveWreck) {
    MakeWreck(suicide);
  } else if (World() && World()->HasContainer()) {
    World()->Container().RemoveAfterThink(this);
  }
}

void Car::PlayDeathBlow(EngineEntity* killer, const Transform& transform, const Vec3& velocity, bool showToViewer,
                        bool showEffects, bool suicide, bool leaveWreck) {
  CarDeathServices& services = CarDeathServices::Get();
  const GameplayHooks& hooks = Gameplay();
  const i32 localSlot = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  EngineEntity* viewer = localSlot >= 0 && hooks.playerEntity ? hooks.playerEntity(localSlot) : nullptr;
  const bool viewed = viewer == this;
  // 1. The viewer's camera turns to a killing car.
  if (showToViewer && viewed) services.CameraDeathView(*this, AsCar(killer) ? killer : nullptr);
  // 3. Presentation, unless a kicked bot nobody views or a car in an abyss.
  const bool present = (showEffects || viewed) && !services.InAbyssBox(GetTransform().position);
  if (present) {
    // 4. A car hidden from this receiver is shown where it died.
    if (IsReplica() && GetTransform().position.y <= -19.9f) SetTransform(transform);
    const Vec3 centre = GetWorldCenter();
    services.CameraShake(*this, centre);
    // 7. The parts fly off unless they stay on the wreck; their detach belongs to the part removal.
    // 8. Stun: the viewer's distance to the centre within the stun radius.
    bool stun = true;
    if (const ScriptTable* t = DefTable(*this)) t->GetBool("stun_sound", stun);
    if (stun && !viewed && viewer) {
      const f32 r = CarDamageVariables::stunRadius.Float();
      const Vec3 d = viewer->GetTransform().position - centre;
      if (Dot(d, d) <= r * r) services.StunSound();
    }
    services.PlayBlowEffect(*this, velocity, suicide);
    if (viewer) {
      const Vec3 d = viewer->GetTransform().position - centre;
      const f32 dist = std::sqrt(Dot(d, d));
      if (dist <= 15.0f) services.DeathRumble(*this, centre, std::clamp((15.0f - dist) / 15.0f, 0.1f, 1.0f));
    }
  }
  services.OutlineOff(*this);
  // 13. The clients replay the death.
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    static CarNotificationEvent e;
    e.number = kCarNoteDeathBlow;
    e.entityCount = 0;
    e.entity = killer && killer->NetworkId() != kNoNetworkId ? static_cast<i32>(killer->NetworkId()) : -1;
    e.transform = transform;
    e.vector = velocity;
    e.bits[0] = showToViewer;
    e.bits[1] = showEffects;
    e.bits[2] = suicide;
    e.bits[3] = leaveWreck;
    BitStream payload;
    if (WriteCarNotification(e, payload)) SendNotification(kCarNoteDeathBlow, &payload);
  }
  MarkNetDirty(1);
}

void Car::MakeWreck(bool /*suicide*/) {
  if (m_wreck) return;
  m_wreck = true;
  m_destroyed = true;
  MarkNetDirty();
}

void Car::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  AnimatedEntity::OnCollision(contact, side, otherSide);
  EngineEntity* other = EntityIdTable::Get(otherSide == 0 ? contact.first : contact.second);
  if (!other || contact.state == ContactRecord::END || IsKilled()) return;
  // Critical collision, on the server, at the contact's begin: the car dies at once.
  if (IsReplica() || contact.state != ContactRecord::BEGIN) return;
  f32 threshold = CarDamageVariables::criticalCollisionSpeed.Float();
  if (RulesExist() && Gameplay().rulesCriticalCollisionSpeed) {
    const f32 r = Gameplay().rulesCriticalCollisionSpeed();
    if (r > 0.0f) threshold = r;
  }
  const Vec3 v = GetLinearVelocity();
  const f32 limit = threshold / 3.6f;
  if (!(Dot(v, v) > limit * limit)) return;
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "Car '%.*s' (playerIdx %d) critical collision speed %0.1f km/h", static_cast<int>(name.len),
           name.ptr, GetEntityPlayerIndex(this), std::sqrt(Dot(v, v)) * 3.6f);
  DamageInfo kill(other, other, HealthComponent::GetHealth(this), DMG_COLLISION | DMG_IGNORE_DAMAGE_SCALE | 0x8000000u);
  kill.position = contact.data.sides[side].point;
  kill.direction = contact.data.sides[side].normal;
  if (HealthComponent* health = HealthComponentType::Get(this)) health->ApplyDamage(kill);
}
