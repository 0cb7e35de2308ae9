// A car's death: the kill handling on the server, the death blow every machine shows (notification 5
// carries it to the clients), the wreck state, the critical collision that kills outright, and the
// hooks that bring the health component's steps and the think pass here.
#include <algorithm>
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
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/FadeAndRemove.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheKeyReads.h"
#include "Game/Entity/RelationshipTable.h"

extern CVar Car_WreckFadeOutTime;

namespace cardeath {
CVar s_wreckRatio("Car.WreckDestructibilityRatio", CVAR_FLOAT, "0.3");
CVar s_wreckRatioAfterSuicide("Car.WreckDestructibilityRatioAfterSuicide", CVAR_FLOAT, "0.6");
CVar s_wreckRemoveTimeout("Car.WreckRemoveTimeout", CVAR_FLOAT, "15");
CVar s_wreckMinImpulse("Car.WreckMinDeathImpulseMul", CVAR_FLOAT, "0.3");
CVar s_wreckMaxImpulse("Car.WreckMaxDeathImpulseMul", CVAR_FLOAT, "0.6");

constexpr u32 kInlineParts = 64;
using PartList = InlineVector<CarPart*, kInlineParts>;

void CollectParts(const Car& car, PartList& out) {
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* p = car.PartAt(i)) out.PushBack(p);
}
bool RulesExist() { return Gameplay().rulesExist && Gameplay().rulesExist(); }
const ScriptTable* DefTable(const Car& car) { return car.Def() ? car.Def()->scriptTable : nullptr; }

// Every key a death reads of the car's, a part's or a sub-part's definition. An absent key's first read
// makes its string, so the precache reads them all: the first death of a battle then reads none anew.
enum DeathKey : u32 {
  kNestedCar,
  kExplodeOnKilled,
  kStunSound,
  kSpawnDetachedPart,
  kDetachPartsMass,
  kFinalBlastImpulseRadius,
  kSuicideBlastRadius,
  kFinalBlastImpulse,
  kSuicideBlastImpulse,
  kOnDeathSpell,  // read by a part's own death
  kDeathKeyCount
};
constexpr const char* kDeathKeys[kDeathKeyCount] = {
    "nested_car",           "explode_on_killed",   "stun_sound",
    "spawn_detached_part",  "detach_parts_mass",   "final_blast_impulse_radius",
    "suicide_blast_radius", "final_blast_impulse", "suicide_blast_impulse",
    kOnDeathSpellKey,
};

void ReadDeathKeys(const EntityDef& def) {
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsTable()) return;
  for (const char* key : kDeathKeys) t->HasKey(key);
}

// The killer the car's assist tracker credits, else the damage's attacker.
EngineEntity* CreditedKiller(Car& car, const DamageInfo& damage) {
  if (const AssistTrackingComponent* assist = AssistTrackingComponentType::Get(&car))
    if (const AssistAttacker* killer = assist->GetKiller())
      if (EngineEntity* e = EntityIdTable::Get(killer->attackerHandle)) return e;
  return DamageAttacker(damage);
}
bool Stealthed(EngineEntity* e) { return e && e->IsA(BaseEntity::s_class) && static_cast<BaseEntity*>(e)->IsStealthed(); }

constexpr u32 kFeedbackPartDetach = 7;  // "carOnPartDetach"

// The frame's wreck copies: none below debris quality 1, 8 a frame below quality 2, else 32.
u32 s_debrisFrame = 0, s_debrisThisFrame = 0;
bool TakeDebrisSlot() {
  const i32 quality = cl_debrisQuality.Int();
  if (quality < 1) return false;
  if (s_debrisFrame != g_FrameTimer.frameCounter) {
    s_debrisFrame = g_FrameTimer.frameCounter;
    s_debrisThisFrame = 0;
  }
  if (s_debrisThisFrame >= (quality < 2 ? 8u : kMostDebrisCopiesAFrame)) return false;
  ++s_debrisThisFrame;
  return true;
}

// The world centre of a viewer: a car's box centre, else its position.
Vec3 ViewerCentre(const EngineEntity& viewer) {
  if (const Car* car = AsCar(const_cast<EngineEntity*>(&viewer))) return car->GetWorldCenter();
  return viewer.GetTransform().position;
}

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
  for (CarPart* p : parts) p->OnCarKilled(damage);
  if (services.DeployedObjectCount(*this) != 0 &&
      (m_deploymentMode == EDeploymentMode::Manual || m_deploymentMode == EDeploymentMode::AutomaticAllyNear))
    services.DestroyDeployedObjects(*this);
  if (RulesExist() && !m_wreck) services.RulesPartsDetached(*this, damage, AsCarPart(damage.hitPart), parts.begin(), parts.Size());
  if (EngineEntity* character = services.RidingCharacter(*this)) services.CharacterSuicide(*character);
  const bool despawn = damage.Has(DMG_SUICIDE_DESPAWN);
  const bool suicide = damage.Has(DMG_SUICIDE);
  bool hasNested = false;
  u32 nestedName = 0;
  const ScriptTable* table = DefTable(*this);
  const char* nestedText = nullptr;
  if (!despawn && table && table->GetString(kDeathKeys[kNestedCar], nestedText) && nestedText && nestedText[0]) {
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
  // A death that names a nested car is an occasion for one, whether its design is loaded yet or not.
  if (nestedName) CarPartsTally::MarkCarried(CarPartsTally::Kind::NestedCar);
  if (hasNested) {
    const Transform at = NestedCarTransform(*this);
    const i32 slot = Gameplay().controllingPlayer ? Gameplay().controllingPlayer(this) : -1;
    Car* nested = services.SpawnNestedCar(*this, nestedName, slot, at);
    if (nested && slot < 0) SetUpNestedCar(*nested);
    if (nested) {
      CarPartsTally::CountAct(CarPartsTally::Kind::NestedCar);
      CORE_LOG(LOG_INFO, "Car: a destroyed car of slot %d gave way to its nested car '%s'", slot, nestedText);
    }
  }
  if (!m_deployedBySkill && victimPlayer != -1) services.DropCombatLogPlayer(victimPlayer);
  m_controlState = CarControlState();
  // The explosion comes before the end of the car: a despawn removes it at once, and the explosion
  // must not run on a removed car.
  const bool explode = (table && [&] {
                         bool b = false;
                         return table->GetBool(kDeathKeys[kExplodeOnKilled], b) && b;
                       }()) ||
                       (RulesExist() && Gameplay().rulesExplodeCarOnDeath && Gameplay().rulesExplodeCarOnDeath());
  if (explode) {
    CarPartsTally::MarkCarried(CarPartsTally::Kind::DeathBlast);
    DoSuicideExplosion(damage);
  }
  if (despawn) {
    Remove();
  } else if (CarDamageVariables::wreck.Int() != 0 && leaveWreck) {
    MakeWreck(suicide);
  } else if (World() && World()->HasContainer()) {
    World()->Container().RemoveAfterThink(this);
  }
  if (nestedName) services.ReleaseNestedDesign();
  services.DropNestedDesign(*this);
}

void Car::PlayDeathBlow(EngineEntity* killer, const Transform& transform, const Vec3& velocity, bool showToViewer,
                        bool showEffects, bool suicide, bool leaveWreck) {
  CarDeathServices& services = CarDeathServices::Get();
  const GameplayHooks& hooks = Gameplay();
  // The viewer is the entity of the player this machine shows, a spectated one included; the pad and
  // the killer focus are only for the machine's own player.
  const i32 localSlot = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  const i32 viewedSlot = GetClientViewedSlot();
  EngineEntity* viewer = viewedSlot >= 0 && hooks.playerEntity ? hooks.playerEntity(viewedSlot) : nullptr;
  EngineEntity* local = localSlot >= 0 && hooks.playerEntity ? hooks.playerEntity(localSlot) : nullptr;
  const bool viewed = viewer && viewer == this;
  bool localHoldsViewer = false;  // the local player's entity is the viewer or one of its ancestors
  for (EngineEntity* e = viewer; local && e && !localHoldsViewer; e = e->Parent()) localHoldsViewer = e == local;
  // 1. The viewer's camera turns to a killing car, when this machine shows its own player.
  if (showToViewer && viewed)
    services.CameraDeathView(*this, AsCar(killer) && viewedSlot == localSlot ? killer : nullptr);
  // 2. The script's view effect and colour remap end with the car.
  m_script.ResetViewEffect();
  m_script.colorRemapTexture = 0;
  // 3. Presentation, unless a kicked bot nobody views or a car in an abyss.
  const bool present = (showEffects || viewed) && !services.InAbyssBox(GetTransform().position);
  if (present) {
    // 4. A car hidden from this receiver is shown where it died.
    if (IsReplica() && m_hiddenFromView) SetTransform(transform);
    const Vec3 centre = GetWorldCenter();
    services.CameraShake(*this, centre);
    // 7. The parts fly off unless they stay on the wreck.
    if (!(CarDamageVariables::wreck.Int() != 0 && leaveWreck)) {
      PartList parts;
      CollectParts(*this, parts);
      DetachParts(nullptr, false, parts.begin(), parts.Size(), m_detachPartsMaterial, -1, DetachRecord());
    }
    // 8. Stun: the viewer's distance to the centre within the stun radius.
    bool stun = true;
    if (const ScriptTable* t = DefTable(*this)) t->GetBool(kDeathKeys[kStunSound], stun);
    if (stun && !viewed && viewer) {
      // The distance counts from the viewer's box (zero inside it), in the viewer's own frame.
      const f32 r = CarDamageVariables::stunRadius.Float();
      const Vec3 p = viewer->GetTransform().InverseTransformPoint(centre);
      const Vec3 lo = viewer->m_localBoundsMin, hi = viewer->m_localBoundsMax;
      const Vec3 d(p.x - std::clamp(p.x, std::min(lo.x, hi.x), std::max(lo.x, hi.x)),
                   p.y - std::clamp(p.y, std::min(lo.y, hi.y), std::max(lo.y, hi.y)),
                   p.z - std::clamp(p.z, std::min(lo.z, hi.z), std::max(lo.z, hi.z)));
      if (Dot(d, d) <= r * r) {
        services.StunSound(*this, centre);
        // The local player's pad feels the stun by how far its car stands from the radius.
        if (r > 0.0f && localHoldsViewer) {
          const f32 dist = (ViewerCentre(*viewer) - centre).Length();
          services.StunFeedback(*this, *viewer, centre, std::fabs(r - dist) / r);
        }
      }
    }
    services.PlayBlowEffect(*this, velocity, suicide);
    if (viewer && localHoldsViewer) {
      const f32 dist = (ViewerCentre(*viewer) - centre).Length();
      if (dist <= 15.0f)
        services.DeathRumble(*this, *viewer, centre, std::clamp((15.0f - dist) * (1.0f / 15.0f), 0.1f, 1.0f));
    }
  }
  // 10. A wall-hacking cabin showed outlines to its own player; they go with it.
  if (localSlot >= 0 && viewedSlot == localSlot && perk.def && perk.def->mechanics == PerkMechanic::WALL_HACK)
    services.AllOutlinesOff(*this);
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

void Car::DetachParts(CarPart* root, bool flag, CarPart* const* parts, u32 count, i32 material, i32 notification,
                      const DetachRecord& info) {
  CarDeathServices& services = CarDeathServices::Get();
  if (notification >= 0 && !IsReplica() && NetworkId() != kNoNetworkId) {
    // The list may be longer than a stack buffer: the stream grows as it needs.
    BitStream payload;
    payload.WriteCompactIndex(root && root->NetworkId() != kNoNetworkId ? static_cast<i32>(root->NetworkId()) : -1);
    payload.WriteBool(flag);
    payload.WriteVarUInt32(count);
    for (u32 i = 0; i < count; ++i)
      payload.WriteCompactIndex(parts[i] && parts[i]->NetworkId() != kNoNetworkId ? static_cast<i32>(parts[i]->NetworkId())
                                                                                   : -1);
    payload.WriteBool(info.present);
    if (info.present) {
      payload.WriteVarUInt32(info.value);
      for (bool f : info.flags) payload.WriteBool(f);
    }
    SendNotification(static_cast<u32>(notification), &payload);
  }
  if (info.present && !m_wreck) services.DetachInfo(*this, root, parts, count, info.value, info.flags);
  // A player's car feels the loss of a part in its pad, by how many went, at their mean place.
  if (root && count > 0 && Gameplay().controllingPlayer && Gameplay().controllingPlayer(this) >= 0) {
    if (RumbleSystem* rumble = RumbleSystem::Get()) {
      Vec3 mean;
      u32 n = 0;
      for (u32 i = 0; i < count; ++i)
        if (parts[i]) {
          mean = mean + parts[i]->GetTransform().position;
          ++n;
        }
      RumbleSystem::Request r;
      r.strength = std::min(0.2f * static_cast<f32>(count), 2.0f);
      r.position = n ? mean * (1.0f / static_cast<f32>(n)) : GetTransform().position;
      r.entity = Handle();
      r.layer = m_layerMask;
      rumble->PostFeedback(kFeedbackPartDetach, r);
    }
  }
  // Sounds near the listener: the root part's, then each other part's, until both channels are busy.
  const Vec3& at = GetTransform().position;
  const f32 listener = CarThink().listenerDistanceSq ? CarThink().listenerDistanceSq(at) : 0.0f;
  if (!m_hiddenFromView && listener <= 10000.0f) {
    bool sounding = !root || services.PlayPartDetachSound(*this, *root);
    for (u32 i = 0; sounding && i < count; ++i)
      if (parts[i] && parts[i] != root) sounding = services.PlayPartDetachSound(*this, *parts[i]);
  }
  // Copies and effects only where the car can be seen: shown, and near the viewer or drawn.
  const f32 view = CarThink().viewDistanceSq ? CarThink().viewDistanceSq(at) : 0.0f;
  if (m_hiddenFromView || (view > 10000.0f && !m_registrationVisible)) return;
  for (u32 i = 0; i < count; ++i) {
    if (!parts[i] || (parts[i] == root && flag)) continue;
    bool spawn = true;
    if (parts[i]->Def() && parts[i]->Def()->scriptTable) parts[i]->Def()->scriptTable->GetBool(kDeathKeys[kSpawnDetachedPart], spawn);
    if (spawn && TakeDebrisSlot()) services.SpawnDebris(*this, *parts[i], root, flag, material);
  }
  // The sub-parts of detached multi-parts leave copies of their own, with their definition's mass.
  for (u32 i = 0; i < count; ++i) {
    const MultiPartComponent* multi = parts[i] ? MultiPartComponentType::Get(parts[i]) : nullptr;
    if (!multi) continue;
    for (u32 k = 0; k < multi->subPartCount && k < MultiPartComponent::kMaxSubParts; ++k) {
      EngineEntity* sub = EntityIdTable::Get(multi->subParts[k]);
      if (!sub || sub->IsRemoved()) continue;
      const ScriptTable* t = sub->Def() ? sub->Def()->scriptTable : nullptr;
      bool spawn = true;
      f32 mass = 0.0f;
      if (t) {
        t->GetBool(kDeathKeys[kSpawnDetachedPart], spawn);
        if (!t->GetFloat(kDeathKeys[kDetachPartsMass], mass) || !std::isfinite(mass)) mass = 0.0f;
      }
      if (spawn && TakeDebrisSlot()) services.SpawnSubPartDebris(*this, *sub, material, mass);
    }
  }
  services.DetachEffects(*this, parts, count);
}

void Car::MakeWreck(bool suicide) {
  m_wreck = true;
  m_sniperMode.ForceOff(*this, true);
  for (u32 i = 0; i < PartCount(); ++i)
    if (CarPart* p = PartAt(i)) p->m_setupFlags |= kEntityDamageable;
  // Part destruction: random picks until the share left falls below keep. A pick that changes nothing
  // (a stale entry, a part that cannot die or stays listed) would repeat for ever when only such parts
  // are left: the loop ends once every entry was drawn without effect since the last change.
  const f32 ratio = (suicide ? s_wreckRatioAfterSuicide : s_wreckRatio).Float();
  const f32 keep = 1.0f - ratio;
  const u32 n = m_parts.Size();
  if (keep <= 1.0f && n > 0) {
    InlineVector<u8, kInlineParts> idle;  // entries drawn without effect since the list last changed
    idle.Resize(n);
    for (u8& b : idle) b = 0;
    u32 idleCount = 0;
    for (;;) {
      const u32 count = m_parts.Size();
      if (count == 0 || idleCount >= count) break;
      const u32 i = SharedRandom::NextIndex(count);
      if (EngineEntity* part = EntityIdTable::Get(m_parts[i])) HealthComponent::Kill(part);
      const u32 now = m_parts.Size();
      if (now == count) {
        if (!idle[i]) {
          idle[i] = 1;
          ++idleCount;
        }
      } else {
        for (u8& b : idle) b = 0;
        idleCount = 0;
      }
      if (!(static_cast<f32>(now) / static_cast<f32>(n) >= keep)) break;
    }
  }
  // Removal timer: a mob's wreck, a test drive's, or where no rules keep wrecks (the rules' own wishes
  // come with their wreck query).
  const bool testDrive = Gameplay().editorTestDrive && Gameplay().editorTestDrive();
  const bool remove = m_mobIndex >= 0 || testDrive || !RulesExist() ||
                      (Gameplay().rulesRemoveWrecks && Gameplay().rulesRemoveWrecks(this));
  if (remove) {
    CORE_CHECK(!IsReplica());
    FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::GetOrAdd(this);
    if (fade) fade->ScheduleRemoval(s_wreckRemoveTimeout.Float(), Car_WreckFadeOutTime.Float());
  }
  // Out of every team, children included.
  m_preWreckGroup = RelationshipGroup();
  SetRelationshipGroup(0);
  for (EngineEntity* c = FirstChild(); c; c = c->NextSibling())
    if (c->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(c)->SetRelationshipGroup(0);
  const i32 player = GetEntityPlayerIndex(this);
  if (player >= 0 && Gameplay().playerEntity && Gameplay().playerEntity(player) == this)
    SendInvalidatePlayerEntityPtr(player);
  if (m_vehicle) {
    const f32 lo = s_wreckMinImpulse.Float();
    const f32 hi = std::max(s_wreckMaxImpulse.Float(), lo);
    const f32 a = lo + (hi - lo) * SharedRandom::NextFloat();
    const f32 b = SharedRandom::NextFloat() * 3.0f - 1.5f;
    const f32 mass = GetMass();
    const Vec3 v = GetLinearVelocity();
    if (mass > 0.0f) AddForceAtPos(v * (-a * mass), GetTransform().position + Vec3(b, 0.0f, -b), 1);
    if (!IsReplica() && NetworkId() != kNoNetworkId) {
      BitStream payload;
      payload.WriteFloat(a);
      payload.WriteFloat(b);
      SendNotification(kCarNoteWreck, &payload);
    }
  }
  MarkNetDirty(1);
}

void Car::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  AnimatedEntity::OnCollision(contact, side, otherSide);
  EngineEntity* other = EntityIdTable::Get(otherSide == 0 ? contact.first : contact.second);
  // The rules hear of the contacts of a car that asked for them, its ends included.
  if (!IsReplica() && m_script.notifyContact && RulesExist()) {
    if (contact.state == ContactRecord::BEGIN)
      CarDeathServices::Get().RulesContactBegin(*this, other, contact, otherSide);
    else if (contact.state == ContactRecord::END)
      CarDeathServices::Get().RulesContactEnd(*this, other);
  }
  if (!other || contact.state == ContactRecord::END || IsRemoved() || other->IsRemoved()) return;
  ContactHit(contact, side, *other);
  // Perk reactions to touching another car: the cabin's perk, then each part's.
  if (Car* otherCar = AsCar(other); otherCar && !IsReplica() && !m_deployedBySkill) {
    CarDeathServices& services = CarDeathServices::Get();
    services.CarPerkContact(*this, *otherCar);
    for (u32 i = 0; i < PartCount(); ++i)
      if (CarPart* p = PartAt(i); p && !p->IsRemoved()) services.PartPerkContact(*p, *this, *otherCar);
  }
}

namespace {
bool OwnPart(const Car& car, const EngineEntity& other) {
  for (const EngineEntity* e = &other; e; e = e->Parent())
    if (e == &car) return true;
  return false;
}
}  // namespace

void Car::ContactHit(const ContactEvent& contact, u32 side, EngineEntity& otherEntity) {
  EngineEntity* other = &otherEntity;
  const Vec3 v = GetLinearVelocity();
  const Vec3 otherVelocity = other->GetLinearVelocity();
  const Vec3 rel = v - otherVelocity;
  const f32 relativeSpeed = std::sqrt(Dot(rel, rel));
  // Precise correction after a hard side hit: the clients of the server's car, or this client's copy.
  static CVar* speedThreshold = CVar::Find("Client.Correction.Advanced.CollisionSpeedThreshold");
  static CVar* angleThreshold = CVar::Find("Client.Correction.Advanced.CollisionAngleThreshold");
  const f32 minSpeed = speedThreshold ? speedThreshold->Float() : 1.6f;
  const f32 maxVertical = angleThreshold ? angleThreshold->Float() : 0.7f;
  if (relativeSpeed > minSpeed && std::fabs(contact.data.sides[side].normal.y) < maxVertical && Dot(v, v) > 0.25f) {
    if (IsReplica()) {
      StartPreciseCorrection();
    } else {
      SendCarCall(CarRemoteCall::CarStartPrecisePhysicsCorrection, *this);
    }
  }
  NoteCollisionContact(contact, side, relativeSpeed);
  if (!IsReplica() && CarRefresh().physicsSkillRam && !OwnPart(*this, *other)) {
    const auto& at = contact.data.sides[side ^ 1u];
    CarRefresh().physicsSkillRam(*this, *other, at.point, at.normal, relativeSpeed);
  }
  // Critical collision, on the server, at the contact's begin: the car dies at once.
  if (IsReplica() || contact.state != ContactRecord::BEGIN || IsKilled()) return;
  CarPerkCollisionHook(*this, AsCar(other));  // the cabin perks that react to a hit
  f32 threshold = CarDamageVariables::criticalCollisionSpeed.Float();
  if (RulesExist() && Gameplay().rulesCriticalCollisionSpeed) {
    const f32 r = Gameplay().rulesCriticalCollisionSpeed();
    if (r > 0.0f) threshold = r;
  }
  const f32 limit = threshold / 3.6f;
  if (Dot(v, v) > limit * limit) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "Car '%.*s' (playerIdx %d) critical collision speed %0.1f km/h", static_cast<int>(name.len),
             name.ptr, GetEntityPlayerIndex(this), std::sqrt(Dot(v, v)) * 3.6f);
    DamageInfo kill(other, other, HealthComponent::GetHealth(this), DMG_COLLISION | DMG_IGNORE_DAMAGE_SCALE | 0x8000000u);
    kill.position = contact.data.sides[side].point;
    kill.direction = contact.data.sides[side].normal;
    if (HealthComponent* health = HealthComponentType::Get(this)) health->ApplyDamage(kill);
  }
  // Contact damage: at most every 0.1 s, between live non-friends, from a driving car, to a damageable
  // entity that is not one of the car's own.
  const f64 now = g_FrameTimer.gameTime;
  if (other->IsReplica() || now - m_damage.lastContactDamageTime <= 0.1 || IsKilled() ||
      (other->m_stateFlags & ENTITY_DEAD) || !m_vehicle || !(other->m_setupFlags & kEntityDamageable))
    return;
  for (const EngineEntity* e = other; e; e = e->Parent())
    if (e == this) return;
  if (other->IsA(BaseEntity::s_class)) {
    const RelationshipTable* table = RelationshipTable::Get();
    if (table && table->AreGroupsFriends(RelationshipGroup(), static_cast<BaseEntity*>(other)->RelationshipGroup())) return;
  }
  Car* otherCar = AsCar(other);
  if (relativeSpeed >= m_damage.contactDamageMinSpeed && (!otherCar || (otherCar->Vehicle() && side == 0))) {
    m_damage.lastContactDamageTime = now;
    Projectile::DoContactDamage(contact, otherCar ? 0u : side, 0u);
  }
}

// ---- the client's replays of the server's death events ----

namespace cardeath {
void (*s_otherNotification)(Car&, const CarNotificationEvent&) = nullptr;

EngineEntity* ByNetworkId(i32 id) { return id >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(id)) : nullptr; }

void DeathNotification(Car& car, const CarNotificationEvent& e) {
  if (e.number == kCarNoteDeathBlow) {
    car.PlayDeathBlow(ByNetworkId(e.entity), e.transform, e.vector, e.bits[0], e.bits[1], e.bits[2], e.bits[3]);
  } else if (e.number == kCarNoteBlastPush) {
    const ScriptTable* t = DefTable(car);
    const bool finalBlast = e.byteValue == 1;
    f32 radius = 0.0f, impulse = 0.0f;
    if (t) {
      t->GetFloat(kDeathKeys[finalBlast ? kFinalBlastImpulseRadius : kSuicideBlastRadius], radius);
      t->GetFloat(kDeathKeys[finalBlast ? kFinalBlastImpulse : kSuicideBlastImpulse], impulse);
    }
    BlastImpulseParams push;
    push.world = car.World();
    push.layerMask = car.m_layerMask;
    push.strength = std::isfinite(impulse) ? impulse : 0.0f;
    push.radius = std::isfinite(radius) ? radius : 0.0f;
    push.point = e.vector;
    push.relationshipGroup = car.RelationshipGroup();
    push.excluded = ByNetworkId(e.entity);
    push.characterImpulse = 1.0f;
    ApplyBlastImpulse(push);
  } else if (e.number == kCarNoteOverloadEffect) {
    // The parts this client knows; the others are passed over.
    InlineVector<EngineEntity*, 16> parts;
    for (u32 i = 0; i < e.entityCount; ++i)
      if (EngineEntity* part = ByNetworkId(e.entities[i])) parts.PushBack(part);
    car.PlayOverloadDamageEffect(parts.begin(), parts.Size());
  }
  if (s_otherNotification) s_otherNotification(car, e);
}
}  // namespace cardeath

void InstallCarDeathNotifications() {
  if (CarThink().notification == &DeathNotification) return;
  s_otherNotification = CarThink().notification;
  CarThink().notification = &DeathNotification;
  PrecacheKeyReads::Add(&ReadDeathKeys);
}
void RemoveCarDeathNotifications() {
  if (CarThink().notification == &DeathNotification) CarThink().notification = s_otherNotification;
  s_otherNotification = nullptr;
  PrecacheKeyReads::Remove(&ReadDeathKeys);
}
