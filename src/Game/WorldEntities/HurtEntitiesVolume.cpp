/*
 * Hurts and heats what stands in a trigger volume, twice a second. Enter and leave events move
 * records between the list of those inside and the list of those who left, and each record carries
 * the time of its next hit. Think deals the hits that are due, lets the records of leavers run out
 * and turns itself off once both lists are empty. Entering, an owed hit or Activate turns it on
 * again.
 */
#include "Game/WorldEntities/HurtEntitiesVolume.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Text/Parse.h"
#include "Core/Text/String.h"
#include "Core/Text/TextTime.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/WorldEntities/Services/CalcinationServices.h"

DURN_RTTI_CLASS(HurtEntitiesVolume, TriggerVolume);

namespace {
template <class Records>
i32 FindRecord(const Records& list, EntityHandle h) {
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i].entity == h) return static_cast<i32>(i);
  return -1;
}

// Heat passes on to the children that are game entities while it is taken.
void HeatRecursive(CalcinationServices& heat, EngineEntity* entity, f32 amount) {
  if (!heat.AddCalcination(entity, amount, 5.0f)) return;
  for (EngineEntity* c = entity->FirstChild(); c; c = c->NextSibling())
    if (c->IsA(BaseEntity::s_class)) HeatRecursive(heat, c, amount);
}
HurtEntitiesVolume* Self(ScriptMethodArgs& a) {
  return static_cast<HurtEntitiesVolume*>(a.GetObject(0, HurtEntitiesVolume::s_class));
}
void ScriptActivate(ScriptMethodArgs& a) {
  if (HurtEntitiesVolume* v = Self(a)) v->Activate();
}
void ScriptDeactivate(ScriptMethodArgs& a) {
  if (HurtEntitiesVolume* v = Self(a)) v->Deactivate();
}
void ScriptIsActive(ScriptMethodArgs& a) {
  if (HurtEntitiesVolume* v = Self(a)) a.PushBool(v->IsActive());
}
const ScriptMethodDesc kMethods[] = {
    {"Activate", &ScriptActivate},
    {"Deactivate", &ScriptDeactivate},
    {"IsActive", &ScriptIsActive},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_methods(&HurtEntitiesVolume::s_class, kMethods);
}  // namespace

HurtEntitiesVolume::HurtEntitiesVolume() {
  List::Add(this);
  // An empty volume has no work, so thinking waits for the first record or for Activate.
  SetThinkEnabled(false);
  // Clients keep the base's state of the volume: its one channel is replicated.
  SetReplicationChannel(0, 1);
}

HurtEntitiesVolume::~HurtEntitiesVolume() { List::Remove(this); }

bool HurtEntitiesVolume::SetAttribute(StringView name, StringView text) {
  const std::string_view n = name.sv();
  if (n == "damage") {
    m_damage = ParseFiniteAttribute(name, text);
  } else if (n == "calcination") {
    m_calcination = ParseFiniteAttribute(name, text);
  } else if (n == "impact_type") {
    m_impactType = ParseInt(text);
  } else if (n == "start_disabled") {
    String value;
    value.Assign(text);
    m_startDisabled = ParseBool(value.Data());
  } else {
    // A name not known here goes to the base, whose answer tells whether it was taken.
    return TriggerVolume::SetAttribute(name, text);
  }
  return true;
}

void HurtEntitiesVolume::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  TriggerVolume::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::HurtVolume);
  // Set directly and not through Activate, so a freshly placed volume does not think until
  // something enters.
  m_disabled = m_startDisabled;
  m_inResetList = !IsReplica();
}

void HurtEntitiesVolume::Remove() {
  // Cleared before the base removes the volume, since the object stays in the class list until its
  // destructor and a reset must pass it over.
  m_inResetList = false;
  TriggerVolume::Remove();
}

void HurtEntitiesVolume::ApplyStartStates() {
  // The list runs from constructor to destructor, so it also holds volumes not yet spawned, client
  // copies and removed ones; the flag and the test filter them out.
  for (HurtEntitiesVolume* v : List::All())
    if (v->m_inResetList && !v->IsRemoved()) v->ApplyStartState();
}

void HurtEntitiesVolume::ApplyStartState() {
  if (m_startDisabled)
    Deactivate();
  else
    Activate();
}

void HurtEntitiesVolume::Activate() {
  // A replica tracks nobody and hurts nobody: switching it would only mislead its own flag.
  if (IsReplica()) {
    CORE_LOG(LOG_ERROR, "HurtEntitiesVolume '%.*s': Activate on a client copy ignored", static_cast<int>(GetName().len),
             GetName().ptr);
    return;
  }
  m_disabled = false;
  // Entities that entered while the volume was off are already on record, with a time that has
  // passed, so the next think hits them.
  SetThinkEnabled(true);
}

void HurtEntitiesVolume::Deactivate() {
  if (IsReplica()) {
    CORE_LOG(LOG_ERROR, "HurtEntitiesVolume '%.*s': Deactivate on a client copy ignored", static_cast<int>(GetName().len),
             GetName().ptr);
    return;
  }
  m_disabled = true;
  // Both lists go, owed hits included; tracking starts afresh with the next enter event.
  m_inside.Clear();
  m_left.Clear();
}

void HurtEntitiesVolume::OnTriggerEnter(EngineEntity* other) {
  if (!other || IsReplica()) return;
  const EntityHandle h = other->Handle();
  // Back before its record ran out: hit at 3.0, gone at 3.1 and back at 3.3, it is next hit at 3.5
  // and not on entry.
  if (const i32 i = FindRecord(m_left, h); i >= 0) {
    m_inside.PushBack(m_left[static_cast<u32>(i)]);  // the pending tick comes back with it
    m_left.EraseSwap(static_cast<u32>(i));
    SetThinkEnabled(true);
    return;
  }
  // A repeated enter event for an entity already inside must not add a second record, which would
  // double its damage.
  if (FindRecord(m_inside, h) >= 0) return;
  SetThinkEnabled(true);
  // Due at once: the next think deals the first hit.
  m_inside.PushBack({h, g_FrameTimer.gameTime});
  if (IsCarEntity(other) && !m_disabled) {
    const StringView name = GetName(), car = other->GetName();
    CORE_LOG(LOG_INFO, "HurtEntitiesVolume '%.*s' burns the car '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(car.len), car.ptr ? car.ptr : "");
  }
}

void HurtEntitiesVolume::OnTriggerLeave(EngineEntity* other) {
  if (!other || IsReplica()) return;
  const i32 i = FindRecord(m_inside, other->Handle());
  if (i < 0) return;
  // The time goes along, so a quick return resumes the same schedule.
  m_left.PushBack(m_inside[static_cast<u32>(i)]);
  m_inside.EraseSwap(static_cast<u32>(i));
}

void HurtEntitiesVolume::Think() {
  // Any calcination other than 0 keeps the volume working, a negative one too, while damage must
  // be above 0.
  if (EngineFlags::EditorMode() || m_disabled || (m_damage <= 0.0f && m_calcination == 0.0f)) {
    SetThinkEnabled(false);
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  for (u32 i = 0; i < m_inside.Size(); ++i) {
    if (now < m_inside[i].nextHit) continue;
    // Moved on before the damage is dealt, so the record already holds its next time while Hurt
    // runs.
    m_inside[i].nextHit = now + kTickSeconds;
    Hurt(m_inside[i]);
  }
  for (u32 i = 0; i < m_left.Size();) {
    Record& r = m_left[i];
    // The value 0 marks a hit still to be paid; afterwards the record lingers for half a second
    // like that of any leaver. A leaver whose ordinary time comes up is dropped unhurt.
    if (r.nextHit == 0.0) {  // owed
      r.nextHit = now + kTickSeconds;
      Hurt(r);
      ++i;
    } else if (r.nextHit > now) {
      ++i;
    } else {
      m_left.EraseSwap(i);  // the last record takes its place and is looked at next
    }
  }
  if (m_inside.Empty() && m_left.Empty()) SetThinkEnabled(false);
}

void HurtEntitiesVolume::Hurt(const Record& record) {
  EngineEntity* target = EntityIdTable::Get(record.entity);
  if (!target) return;
  // Friends are spared when both sides are game entities.
  if (GetEntitiesRelationship(this, target) == static_cast<u8>(Game::ERelationshipKind::Friend) &&
      IsA(BaseEntity::s_class) && target->IsA(BaseEntity::s_class))
    return;
  const Vec3 p = target->GetTransform().position;
  const Vec3 d = p - GetTransform().position;
  const f32 sq = d.LengthSq();
  if (m_damage > 0.0f) {
    // Half a second's share of the damage per second: 30 deals 15.
    DamageInfo info(this, nullptr, m_damage * static_cast<f32>(kTickSeconds), DMG_GENERIC);
    // A target at the volume's own position gets a zero direction, which avoids dividing by zero.
    info.direction = sq <= 1e-12f ? Vec3() : d * (1.0f / std::sqrt(sq));
    info.position = p;
    HealthComponent::ApplyDamageToEntity(target, info);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::HurtVolume, m_damage * kTickSeconds);
  }
  // The calcination is given whole at each hit, not scaled by the half second as the damage is.
  if (m_calcination != 0.0f)
    if (CalcinationServices* heat = CalcinationServices::Get()) HeatRecursive(*heat, target, m_calcination);
}

void HurtEntitiesVolume::OweHitToCar(EngineEntity* car, const Vec3& position) {
  if (!car) return;
  for (HurtEntitiesVolume* v : List::All()) {
    if (!v->IsPointInside(position)) continue;
    // Goes on the list of leavers because no enter event came for the car. Should it enter before
    // the next think, the record moves inside with its 0 and is due just the same.
    v->m_left.PushBack({car->Handle(), 0.0});
    // The volume may be asleep with empty lists, and the owed hit is paid in Think.
    v->SetThinkEnabled(true);
  }
}
