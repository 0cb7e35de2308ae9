// The plasma hoop's phases, its damage sweep and its effects.
// Sections: [spawn] [think] [damage] [effects] [net state]
#include "Game/GameEntity/PlasmaHoop.h"
#include "Game/Entity/WorldEntityTally.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SceneQueries.h"

namespace plasma_hoop {
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// The class is looked up on the first call and that result is kept for good, even a null one, so
// the first call must not come before the class is registered. `CarClass` works the same way.
const ClassDescriptor* CarPartClass() {
  static const ClassDescriptor* s_class = ClassRegistry::FindByName("CarPart");
  return s_class;
}
const ClassDescriptor* CarClass() {
  static const ClassDescriptor* s_class = ClassRegistry::FindByName("Car");
  return s_class;
}
bool IsCarPart(const EngineEntity* e) { return CarPartClass() && e->IsA(*CarPartClass()); }
// The search starts at the parent, never at the part itself, and gives the nearest car above it,
// or null.
EngineEntity* CarOf(EngineEntity* part) {
  for (EngineEntity* p = part->Parent(); p; p = p->Parent())
    if (CarClass() && p->IsA(*CarClass())) return p;
  return nullptr;
}
bool Damageable(const EngineEntity* e) { return (e->m_setupFlags & kEntityDamageable) != 0; }
bool Going(const EngineEntity* e) { return e->IsRemoved() || (e->m_stateFlags & ENTITY_DEAD); }

const PhysicsWorld* LevelPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}
class Filter final : public SceneMeetFilter {
 public:
  explicit Filter(const PlasmaHoop& hoop) : m_hoop(hoop) {}
  // The same entity is passed as owner and as hit. A null owner is therefore not ignored here;
  // `Owners::Visit` drops it instead.
  bool Ignore(EngineEntity* owner) override { return m_hoop.VictimFilter(owner, owner); }

 private:
  const PlasmaHoop& m_hoop;
};

// Collects what the queries report, each body once, with the body's flags: bits 6 and 12 of those are
// the contact bits the damage carries on.
struct Reached {
  EngineEntity* entity;
  u32 flags;
};
// A car is met through its parts' hit boxes (each box once) and burnt as itself.
class Owners final : public SceneMeetVisitor {
 public:
  void Visit(const SceneMeet& meet) override {
    if (!meet.owner) return;
    // Compared by body and not by entity, so an entity with several bodies can be listed several
    // times. One collector serves the cylinder and the lines, so a body met by both keeps the
    // flags of its first meeting.
    for (const void* b : m_objects)
      if (b == meet.object) return;
    m_objects.PushBack(meet.object);
    found.PushBack(Reached{meet.owner, meet.flags});
  }
  InlineVector<Reached, 16> found;

 private:
  InlineVector<const void*, 16> m_objects;
};

u32 StateColour(i32 state) {
  switch (state) {
    case 0: return 0xFF0000FFu;
    case 1: return 0xFF808080u;
    case 2: return 0xFF00FF00u;
    case 3: return 0xFF808000u;
    case 4: return 0xFFFF0000u;
    default: return 0xFFFFFFFFu;
  }
}

// `v` starts at the fallback, so a read that writes nothing keeps it. A null table or a non-finite
// value gives the fallback as well.
f32 ReadFloat(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
}  // namespace plasma_hoop

using namespace plasma_hoop;

// ---------------------------------------------------------------- [spawn]

PlasmaHoop::CalcinationAdder PlasmaHoop::s_addCalcination = nullptr;

PlasmaHoop::PlasmaHoop() = default;
PlasmaHoop::~PlasmaHoop() = default;

void PlasmaHoop::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base class's handler runs first. The comparison with this function keeps it from calling
  // itself without end should the table return it for the base class.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  if (!def.scriptTable) return;
  for (const char* key : {"victim_effect", "work_effect"}) {
    const char* name = nullptr;
    // Empty names are left out. These are the same keys that `Spawn` and `UpdateWorkEffect` take
    // their effects from.
    if (def.scriptTable->GetString(key, name) && name && name[0]) set.AddEffect(Name(name));
  }
}

void PlasmaHoop::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::PlasmaHoop);
  // An invalid table counts as none. The defaults then leave no zone and no lines, so the sweep
  // reaches nobody although the default damage of -1 means killing.
  const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
  const StringView defName = Def() ? Def()->Name() : StringView("");
  m_idleDuration = ReadFloat(t, "idle_duration", 1.0f);
  m_chargeDuration = ReadFloat(t, "charge_duration", 1.0f);
  m_workDuration = ReadFloat(t, "work_duration", 1.0f);
  // The sign selects the mode: negative kills outright, zero deals no health damage but still adds
  // calcination, positive is the damage of one hit.
  m_damage = ReadFloat(t, "damage", -1.0f);
  // A rate that is no number counts as the slowest.
  const f32 rate = ReadFloat(t, "damage_rate", 60.0f);
  // The rate is in hits per minute and the interval in seconds: a rate of 120, if the bounds admit
  // it, gives 0.5.
  m_damageInterval = 60.0f / std::clamp(rate, kMinRate, kMaxRate);
  m_zoneHalfHeight = ReadFloat(t, "zone_half_height", 0.0f);
  m_zoneRadius = ReadFloat(t, "zone_radius", 0.0f);
  m_calcinationInc = ReadFloat(t, "calcination_inc", 0.0f);
  // Emptied first, so that spawning again does not add the lines a second time.
  m_lines.Clear();
  ScriptTable lines;
  if (t && t->GetTable("damage_lines", lines)) {
    const i32 n = lines.Length();
    for (i32 i = 0; i < n; ++i) {
      ScriptTable line;
      DamageLine l;
      // A line lacking either point is logged and skipped; the others are kept.
      if (!lines.GetTableAt(i, line) || !line.GetVec3("start", l.start) || !line.GetVec3("stop", l.stop)) {
        CORE_LOG(LOG_ERROR, "Def.%.*s.damage_lines[%d] doesn't have start and stop points",
                 static_cast<int>(defName.len), defName.ptr ? defName.ptr : "", i);
        continue;
      }
      m_lines.PushBack(l);
    }
  }
  // The value that stays when the type is absent or its name is unknown.
  m_damageTypeBits = 1;
  const char* type = nullptr;
  if (t && t->GetString("damage_type", type) && type) {
    const u32 bits = DamageInfo::KindFromName(type);
    if (bits)
      m_damageTypeBits = bits;
    else
      CORE_LOG(LOG_ERROR, "PlasmaHoop %.*s: unknown damage_type '%s', generic kept", static_cast<int>(defName.len),
               defName.ptr ? defName.ptr : "", type);
  }
  const i32 zone = GetBoneIndex(Name("active_zone"));
  // A bone that is not found falls back to index 0.
  m_zoneBone = zone > 0 ? zone : 0;
  const i32 effectBone = GetBoneIndex(Name("work_effect"));
  m_workEffectBone = effectBone > 0 ? effectBone : 0;
  const char* victim = nullptr;
  m_victimEffect = t && t->GetString("victim_effect", victim) && victim && victim[0] ? Name(victim) : 0;
  // The hoop deals its damage as itself, so its own feedback record hears every victim it reaches.
  DamageFeedbackComponent* feedback = DamageFeedbackComponentType::Get(this);
  // The component is added only where a victim effect is configured and the hoop is not a replica.
  // Replicas learn of victims through the notification sent by `PlayVictimEffect`.
  if (!feedback && m_victimEffect && !IsReplica() && DamageFeedbackComponentType::StorageOf(this))
    feedback = DamageFeedbackComponentType::GetOrAdd(this);
  if (feedback) feedback->damageDealtListeners.Add(Handle(), &OnDamageDealt);
  // Brings a hoop that is in another phase back to idle, with a fresh end time unless it is a
  // replica. One already idle keeps its end time as it stands.
  if (m_state != kIdle) {
    if (!IsReplica()) m_stateEndTime = g_FrameTimer.gameTime + m_idleDuration;
    StopChannelSounds(kSoundChannel);
    m_state = kIdle;
  }
  SetThinkEnabled(true);
}

void PlasmaHoop::Remove() {
  StopAllSounds();
  BaseEntity::Remove();
}

// ---------------------------------------------------------------- [think]

void PlasmaHoop::PlayPhaseSound(const char* key) { PlayDefSound(kSoundChannel, key); }

void PlasmaHoop::Think() {
  // Only the authoritative hoop runs the timer, the damage and the victim list; a replica gets its
  // state through `ReadNetState` and just updates the effect. Each pass makes at most one phase
  // change. The next end is counted from the current time, not from the missed one: with a charge
  // of 1 second, an idle phase due at 10.0 but seen at 10.03 charges until 11.03.
  const f64 now = g_FrameTimer.gameTime;
  if (!IsReplica()) {
    switch (m_state) {
      case kIdle:
        if (now >= m_stateEndTime) {
          m_stateEndTime = now + m_chargeDuration;
          PlayPhaseSound("charge_sound");
          m_state = kCharging;
        }
        break;
      case kCharging:
        if (now >= m_stateEndTime) {
          m_stateEndTime = now + m_workDuration;
          PlayPhaseSound("work_sound");
          m_state = kWorking;
          // Counted once per work phase, not per victim.
          WorldEntityTally::CountActed(WorldEntityTally::Kind::PlasmaHoop);
        }
        break;
      case kWorking:
        if (now >= m_stateEndTime) {
          m_stateEndTime = now + m_idleDuration;
          StopChannelSounds(kSoundChannel);
          m_state = kIdle;
        } else {
          // Neither the pass that starts the work phase nor the one that ends it sweeps for
          // victims.
          DamagePass();
        }
        break;
      // The other states have no timer, so the hoop stays in them until `SetState` moves it on.
      default: break;
    }
    // Killing keeps no victim records, so there is nothing to prune with negative damage.
    if (m_damage >= 0.0f) {
      u32 kept = 0;
      // Compacts the list in place. `kept` never runs ahead of the entry being read, so no unread
      // entry is overwritten. What remains are victims still waiting for their next hit; one that
      // leaves the zone and returns before that time is not hit early.
      for (const Victim& v : m_victims) {
        EngineEntity* e = EntityIdTable::Get(v.entity);
        if (v.nextHit > now && e && !e->IsRemoved()) m_victims[kept++] = v;
      }
      m_victims.Resize(kept);
    }
  }
  UpdateWorkEffect();
}

// ---------------------------------------------------------------- [damage]

Matrix4 PlasmaHoop::ZoneMatrix() const {
  // The zone's frame is the bone's combined with a quarter turn about x. The sweep and the debug
  // drawing both take it from here, so the cylinder drawn is the one tested; the damage lines use
  // the bone without the turn.
  const Matrix4 bone = BoneWorldMatrix(m_zoneBone);
  const Matrix4 quarter = Matrix4::Compose(Vec3::One(), Quat::FromAxisAngle(Vec3(1, 0, 0), 1.5707963f), Vec3());
  return quarter * bone;
}

bool PlasmaHoop::VictimFilter(EngineEntity* owner, EngineEntity* hit) const {
  // True means the entity is ignored. The hoop itself and removed owners go first, and a missing
  // hit entity is let through.
  if (owner == this || (owner && owner->IsRemoved())) return true;
  if (!hit) return false;
  // A part that cannot be damaged still counts when the car above it can be; anything else that
  // cannot be damaged is ignored.
  if (!Damageable(hit)) {
    EngineEntity* car = IsCarPart(hit) ? CarOf(hit) : nullptr;
    if (!car || !Damageable(car)) return true;
  }
  return Going(hit);
}

void PlasmaHoop::Victimise(EngineEntity* victim, u32 contactFlags) {
  if (m_damage < 0.0f)
    KillVictim(victim);
  else
    HitVictim(victim, contactFlags);
}

void PlasmaHoop::DamagePass() {
  // In the editor the phases still run, but nobody is hurt.
  if (EngineFlags::EditorMode()) return;
  const PhysicsWorld* world = LevelPhysics();
  if (!world) return;
  Filter filter(*this);
  Owners owners;
  const Matrix4 zone = ZoneMatrix();
  // Either size at zero or below switches the cylinder off; the lines are tested all the same.
  if (m_zoneHalfHeight > 0.0f && m_zoneRadius > 0.0f) {
    QueryShape cylinder;
    cylinder.kind = kQueryCylinder;
    cylinder.position = zone.Translation();
    cylinder.rotation = Quat::FromMatrix(zone);
    cylinder.params.size.radius = m_zoneRadius;
    // The query takes the full height: a half height of 1.5 becomes 3.
    cylinder.params.size.height = 2.0f * m_zoneHalfHeight;
    SceneQueries::CollectShapePairs(world, cylinder, kQueryMask, m_layerMask, &filter, owners);
  }
  const Matrix4 bone = BoneWorldMatrix(m_zoneBone);
  for (const DamageLine& l : m_lines)
    SceneQueries::RayTestAll(world, bone.TransformPoint(l.start), bone.TransformPoint(l.stop), kQueryMask, m_layerMask,
                             &filter, owners);
  // Victims are dealt with after all queries are done, so damage cannot change the physics world
  // in the middle of one.
  for (const Reached& r : owners.found) Victimise(r.entity, r.flags);
}

void PlasmaHoop::HitVictim(EngineEntity* victim, u32 contactFlags) {
  if (!victim) return;
  const f64 now = g_FrameTimer.gameTime;
  bool found = false;
  for (Victim& v : m_victims) {
    if (v.entity != victim->Handle()) continue;
    found = true;
    // Still waiting for the next hit: this skips the calcination as well as the damage. It also
    // stops a second hit in the same pass on a newly met victim listed through several bodies.
    if (v.nextHit > now) return;
    // Counted from the due time and not from now, so late frames do not lower the rate. With an
    // interval of 0.5, a hit due at 10.5 and dealt at 10.52 makes the next one due at 11.0.
    v.nextHit += m_damageInterval;
  }
  // A new victim is hit at once and recorded. A car is logged when its record is made, not again
  // at each hit.
  if (!found) {
    m_victims.PushBack(Victim{victim->Handle(), now + m_damageInterval});
    if (!IsReplica() && IsCarEntity(victim)) {
      const StringView name = GetName(), car = victim->GetName();
      CORE_LOG(LOG_INFO, "PlasmaHoop '%.*s' burns the car '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(car.len), car.ptr ? car.ptr : "");
    }
  }
  // Comes before the damage tests, so it also reaches victims without health and works with a
  // damage of zero.
  if (m_calcinationInc != 0.0f && s_addCalcination) s_addCalcination(Handle(), victim, m_calcinationInc);
  if (!(m_damage > 0.0f) || !HealthComponentType::Get(victim)) return;
  // Moves contact bit 6 to damage bit 18 and contact bit 12 to bit 23: contact flags 0x1040 add
  // 0x840000 to the type bits.
  const u32 flags = m_damageTypeBits | (((contactFlags >> 6) & 1u) << 18) | (((contactFlags >> 12) & 1u) << 23);
  DamageInfo info(this, this, m_damage, flags);
  HealthComponent::ApplyDamageToEntity(victim, info);
}

void PlasmaHoop::KillVictim(EngineEntity* victim) {
  if (!victim) return;
  EngineEntity* target = victim;
  // A part that can be damaged is killed itself; one that cannot passes the blow to its car, and
  // without a car nothing happens.
  if (!Damageable(victim) && IsCarPart(victim)) target = CarOf(victim);
  if (!target) return;
  // The whole health of the car goes to the car itself, not to the part that touched.
  const HealthComponent* health = HealthComponentType::Get(target);
  if (!health) return;
  // The damage equals the target's present health, and `kKillFlags` replaces the configured damage
  // type.
  DamageInfo info(this, this, health->Health(), kKillFlags);
  HealthComponent::ApplyDamageToEntity(target, info);
}

// ---------------------------------------------------------------- [effects]

void PlasmaHoop::OnDamageDealt(EngineEntity* listener, EngineEntity* damaged, const DamageInfo&, f32) {
  // Registered in `Spawn` under the hoop's own handle; the class is checked before the cast
  // because the listener arrives as a plain entity.
  if (listener && listener->IsA(PlasmaHoop::s_class)) static_cast<PlasmaHoop*>(listener)->PlayVictimEffect(damaged);
}

void PlasmaHoop::PlayVictimEffect(EngineEntity* victim) {
  if (!m_victimEffect || !victim || !m_world) return;
  // The authoritative hoop sends the victim's network id and then plays the effect itself. On a
  // replica the same method is called from `OnEntityNotification`, and the replica test keeps it
  // from sending again. A victim without a network id gets the effect only locally.
  if (!IsReplica() && victim->NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.WriteCompactIndex(static_cast<i32>(victim->NetworkId()));
    SendNotification(kNotifyVictimEffect, &payload);
  }
  // The velocity travels with the effect as its first vector parameter, while the effect is placed
  // at the victim's scaled transform.
  const Vec3 v = victim->GetLinearVelocity();
  EffectEntity::SpawnWithParams(m_victimEffect, *m_world, m_layerMask, victim->GetTransform().ToMatrixWithScale(),
                                Vec4(v.x, v.y, v.z, 0.0f), Vec4(1, 1, 1, 1), 1.0f, 1.0f, 1.0f, 1.0f,
                                m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
}

void PlasmaHoop::OnEntityNotification(u32 number, BitStream& payload) {
  if (number != kNotifyVictimEffect) {
    BaseEntity::OnEntityNotification(number, payload);
    return;
  }
  const i32 id = payload.ReadCompactIndex();
  // A truncated payload or a negative id is dropped. An id that finds no entity here is ignored in
  // the same way below.
  if (!payload.m_allReadOk || id < 0) return;
  EngineEntity* victim = EntityList::GetByNetworkId(static_cast<u32>(id));
  if (victim && victim->IsA(BaseEntity::s_class)) PlayVictimEffect(victim);
}

void PlasmaHoop::UpdateWorkEffect() {
  // The effect is held by handle and resolved on every pass, so one that has been removed
  // meanwhile is noticed and created again.
  EngineEntity* found = EntityIdTable::Get(m_workEffect);
  EffectEntity* effect = found && !found->IsRemoved() && found->IsA(EffectEntity::s_class)
                             ? static_cast<EffectEntity*>(found)
                             : nullptr;
  if (!effect) {
    effect = CreateEffectFromDefKey("work_effect", false, m_workEffectBone);
    m_workEffect = effect ? effect->Handle() : kNoEntityHandle;
    if (!effect) return;
  }
  // The effect runs through charging and working, and a hidden hoop stops it. User parameter 0
  // tells the two phases apart: 0 while charging, 1 while working.
  const bool run = (m_state == kCharging || m_state == kWorking) && !(m_sceneFlags & ENTITY_SCENE_HIDDEN);
  const f32 param = m_state == kWorking ? 1.0f : 0.0f;
  if (!effect->IsPlaying() && run) {
    effect->Play();
    effect->SetEmitting(false, 0.0f);
    effect->SetUserParam(0, param);
  } else if (effect->IsPlaying() && !run) {
    effect->Stop();
  } else if (run) {
    // Already playing: only the parameter is refreshed, so the change from charging to working
    // does not restart the effect.
    effect->SetUserParam(0, param);
  }
}

void PlasmaHoop::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  DebugDrawView* draw = DebugDrawView::Of(view);
  const bool zone = m_zoneHalfHeight > 0.0f && m_zoneRadius > 0.0f;
  if (!draw || (!zone && m_lines.Empty())) return;
  const u32 colour = StateColour(m_state);
  // This call is given the half height, unlike the query in `DamagePass`, which is given the full
  // one.
  if (zone) draw->AddOrientedCylinder(ZoneMatrix(), Vec3(), m_zoneRadius, m_zoneHalfHeight, colour);
  const Matrix4 bone = BoneWorldMatrix(m_zoneBone);
  for (const DamageLine& l : m_lines) draw->AddLine(bone.TransformPoint(l.start), bone.TransformPoint(l.stop), colour);
}

// ---------------------------------------------------------------- [net state]

void PlasmaHoop::SetState(i32 state) {
  // An unchanged state does nothing, so repeated snapshots do not restart the phase sound. The
  // authoritative hoop also sets the timer and the tally, just as `Think` does for the same phase;
  // a replica changes only its sound.
  if (state == m_state) return;
  const f64 now = g_FrameTimer.gameTime;
  if (!IsReplica()) {
    switch (state) {
      case kNone:
      // These states have no end to wait for, since `Think` does not time them.
      case kInactive: m_stateEndTime = 0.0; break;
      case kIdle:
        m_stateEndTime = now + m_idleDuration;
        StopChannelSounds(kSoundChannel);
        break;
      case kCharging:
        m_stateEndTime = now + m_chargeDuration;
        PlayPhaseSound("charge_sound");
        break;
      case kWorking:
        m_stateEndTime = now + m_workDuration;
        PlayPhaseSound("work_sound");
        WorldEntityTally::CountActed(WorldEntityTally::Kind::PlasmaHoop);
        break;
      // An unknown value leaves before `m_state` is assigned, so the old state stays.
      default: return;
    }
  } else {
    switch (state) {
      case kNone:
      case kInactive:
      case kIdle: StopChannelSounds(kSoundChannel); break;
      case kCharging: PlayPhaseSound("charge_sound"); break;
      case kWorking: PlayPhaseSound("work_sound"); break;
      default: return;
    }
  }
  m_state = state;
}

void PlasmaHoop::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  // One byte after the base entity's data; `ReadNetState` has to read in the same order.
  stream.WriteU8(static_cast<u8>(m_state));
}

bool PlasmaHoop::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const u8 state = stream.ReadU8();
  if (stream.failed) return false;
  // The byte has been consumed, so the stream is still in step and the result is true; only the
  // state is left unchanged. A failed read returns false above.
  if (state > kWorking) {
    CORE_LOG(LOG_WARNING, "PlasmaHoop::ReadNetState: state %u ignored", static_cast<u32>(state));
    return true;
  }
  SetState(state);
  return true;
}
