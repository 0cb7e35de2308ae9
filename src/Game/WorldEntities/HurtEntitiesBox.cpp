/*
 * Burns what stands in an oriented box on a half-second schedule. Think collects the overlapping
 * entities and hands their handles to TickWith, which carries over each one's next hit time and
 * lets ApplyTick deal damage and calcination. Two lists hold that schedule: one for what the last
 * query found, one for reported feet and for entities that have just left. AddContact feeds the
 * second list between thinks. Script methods, level actions and the reset all switch a box through
 * Activate and Deactivate, which ignore client copies.
 */
#include "Game/WorldEntities/HurtEntitiesBox.h"
#include "Game/Entity/WorldEntityTally.h"

#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Base/Log.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/WorldEntities/Services/CalcinationServices.h"

DURN_RTTI_CLASS(HurtEntitiesBox, BaseEntity);

namespace hurt_entities_box {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
constexpr f32 kCalcinationStrength = 5.0f;
const PropertyRow kRows[] = {
    {"damage_per_second", kLoaded, nullptr, "m_damage", DURN_FIELD(HurtEntitiesBox, m_damage), PropertyKind::Float},
    {"start_disabled", kLoaded, nullptr, "m_startDisabled", DURN_FIELD(HurtEntitiesBox, m_startDisabled),
     PropertyKind::Bool},
    {"calcination", kLoaded, nullptr, "m_calcination", DURN_FIELD(HurtEntitiesBox, m_calcination), PropertyKind::Float},
    {"damage_in_parts", kLoaded, nullptr, "m_isDamageInParts", DURN_FIELD(HurtEntitiesBox, m_isDamageInParts),
     PropertyKind::Bool},
    {"impact_type", kLoaded, nullptr, "m_impactType", DURN_FIELD(HurtEntitiesBox, m_impactType), PropertyKind::Int},
    {"Activate", PropertyRow::kActionRow,
     [](EngineEntity* e, const ActionCallContext&) { static_cast<HurtEntitiesBox*>(e)->Activate(); },
     "ActionActivate"},
    {"Deactivate", PropertyRow::kActionRow,
     [](EngineEntity* e, const ActionCallContext&) { static_cast<HurtEntitiesBox*>(e)->Deactivate(); },
     "ActionDeactivate"},
};

// Gives -1 when the handle is absent, so callers check the sign before turning the result back
// into an index.
template <class Records>
i32 Find(const Records& list, u32 h) {
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i].entity == h) return static_cast<i32>(i);
  return -1;
}

// Friends of the box, entities on their way out, what cannot be damaged and breakables are spared.
class Ignore final : public EntityQueryFilter {
 public:
  explicit Ignore(const HurtEntitiesBox& box) : m_box(box) {}
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override {
    // The owner is judged in place of the hit entity when there is one; true from here on means
    // the entity is spared.
    const EngineEntity* e = owner ? owner : hit;
    if (!e || e->IsRemoved() || (e->m_stateFlags & ENTITY_DEAD)) return true;
    if (!(e->m_setupFlags & kEntityDamageable) || e->IsA(Breakable::s_class)) return true;
    // The relationship is asked for game entities alone; another damageable entity has no side
    // here and is hit.
    return e->IsA(BaseEntity::s_class) &&
           GetEntitiesRelationship(&m_box, e) == static_cast<u8>(Game::ERelationshipKind::Friend);
  }

 private:
  const HurtEntitiesBox& m_box;
};

// Null without a body maker; Think then passes an empty list on, so the schedules still run out.
const PhysicsWorld* BoxPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}

HurtEntitiesBox* Self(ScriptMethodArgs& a) {
  return static_cast<HurtEntitiesBox*>(a.GetObject(0, HurtEntitiesBox::s_class));
}
const ScriptMethodDesc kMethods[] = {
    {"Activate", [](ScriptMethodArgs& a) {
       if (HurtEntitiesBox* b = Self(a)) b->Activate();
     }},
    {"Deactivate", [](ScriptMethodArgs& a) {
       if (HurtEntitiesBox* b = Self(a)) b->Deactivate();
     }},
    {"IsActive", [](ScriptMethodArgs& a) {
       if (HurtEntitiesBox* b = Self(a)) a.PushBool(b->IsActive());
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_methods(&HurtEntitiesBox::s_class, kMethods);
}  // namespace hurt_entities_box

using namespace hurt_entities_box;

const PropertyTable HurtEntitiesBox::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

HurtEntitiesBox::HurtEntitiesBox() {
  List::Add(this);
  SetReplicationChannel(0, 1);
}

HurtEntitiesBox::~HurtEntitiesBox() { List::Remove(this); }

void HurtEntitiesBox::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::HurtBox);
  m_disabled = m_startDisabled;
  // A box that starts disabled thinks once as well: that first Think sees the flag and turns
  // itself off.
  SetThinkEnabled(!IsReplica());
}

void HurtEntitiesBox::Activate() {
  if (IsReplica()) return;
  SetThinkEnabled(true);
  // Logged on a real change alone, so a reset that activates a running box stays quiet.
  if (m_disabled) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "HurtEntitiesBox '%.*s' switched on", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  }
  m_disabled = false;
}

void HurtEntitiesBox::Deactivate() {
  if (IsReplica()) return;
  // Forgetting the schedules means that whatever is still inside when the box is switched on again
  // is hit at the first think.
  m_insideList.Clear();
  m_contactList.Clear();
  if (!m_disabled) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "HurtEntitiesBox '%.*s' switched off", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  }
  m_disabled = true;
}

void HurtEntitiesBox::ResetAll() {
  // Client copies are in the list too; both calls return early for them.
  for (HurtEntitiesBox* b : List::All()) b->m_startDisabled ? b->Deactivate() : b->Activate();
}

// Changes the numbers without waking anyone: a box that has gone idle for want of strength stays
// idle until Activate.
void HurtEntitiesBox::OverrideStrength(f32 damage, f32 calcination) {
  for (HurtEntitiesBox* b : List::All()) {
    if (damage != 0.0f) b->m_damage = damage;
    if (calcination != 0.0f) b->m_calcination = calcination;
  }
}

bool HurtEntitiesBox::Contains(const Vec3& point) const {
  const Transform& t = GetTransform();
  const Vec3 centreLocal = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
  // Undoes the placement in reverse: position, rotation, then scale, then the offset of the
  // bounds' centre. With scale 2 and local bounds from -1 to 1, a point 1.5 along the box's x axis
  // becomes 0.75 and is inside; one at 2.5 becomes 1.25 and is outside.
  const Vec3 local = t.rotation.InverseRotate(point - t.position);
  // A box flattened on an axis contains nothing, and the divisions below never see a zero.
  if (t.scale.x == 0.0f || t.scale.y == 0.0f || t.scale.z == 0.0f) return false;
  const Vec3 p(local.x / t.scale.x - centreLocal.x, local.y / t.scale.y - centreLocal.y,
               local.z / t.scale.z - centreLocal.z);
  return std::fabs(p.x) <= half.x && std::fabs(p.y) <= half.y && std::fabs(p.z) <= half.z;
}

void HurtEntitiesBox::AddContact(EngineEntity* leg, const Vec3& point) {
  if (!leg) return;
  for (HurtEntitiesBox* b : List::All()) {
    if (b->IsReplica() || b->m_disabled) continue;
    EngineEntity* tracked = leg;
    // Without damage in parts the car is the leg's parent, and a leg with no game entity above it
    // is passed over for this box.
    if (!b->m_isDamageInParts) {
      EngineEntity* parent = leg->Parent();
      if (!parent || !parent->IsA(BaseEntity::s_class)) continue;
      tracked = parent;
    }
    if (!(tracked->m_layerMask & b->m_layerMask)) continue;
    // An entity already tracked keeps its time; a second record starting at 0 would earn it an
    // extra hit.
    if (Find(b->m_insideList, tracked->Handle()) >= 0 || Find(b->m_contactList, tracked->Handle()) >= 0) continue;
    if (b->Contains(point)) b->m_contactList.PushBack(Record{tracked->Handle(), 0.0});
  }
}

void HurtEntitiesBox::Think() {
  // A box that neither damages nor heats has nothing to do; one that only heats still works.
  if (m_disabled || (m_damage <= 0.0f && m_calcination <= 0.0f)) {
    // Stays off until Activate turns it on again.
    SetThinkEnabled(false);
    return;
  }
  const Transform& t = GetTransform();
  const Vec3 local = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
  QueryOrientedBox box;
  // The centre is scaled before it is rotated, the exact reverse of what Contains undoes.
  box.center = t.rotation.Rotate(Vec3(local.x * t.scale.x, local.y * t.scale.y, local.z * t.scale.z)) + t.position;
  // A mirrored axis has a negative scale, which must not give a negative extent.
  box.halfExtents = Vec3(std::fabs(half.x * t.scale.x), std::fabs(half.y * t.scale.y), std::fabs(half.z * t.scale.z));
  box.rotation = t.rotation;
  // Reused from think to think (boxes think on the main thread only); what is found is copied out before
  // any damage runs, so a box hurt in turn can search again.
  static Vector<EntityQueryHit> hits;
  hits.Clear();  // another box's finds stay out when this one has no physics
  Ignore ignore(*this);
  if (const PhysicsWorld* physics = BoxPhysics())
    OverlapCollect(hits, physics, box, m_isDamageInParts ? kPartsMask : kCarsMask, &ignore, EntityCollectMode::PerEntity);
  InlineVector<u32, 16> found;
  for (const EntityQueryHit& h : hits)
    if (h.entity && (h.entity->m_layerMask & m_layerMask)) found.PushBack(h.entity->Handle());
  TickWith(found.begin(), found.Size());
}

// Builds the new inside list first, then serves the contacts, then those inside, and last moves
// the leavers to the contact list. An entity hit at 10.0 is due at 10.5; if it leaves at 10.2 and
// is back at 10.4, it returns with 10.5 and is not hit early. If it stays away, its record is
// dropped at the first think from 10.5 on.
void HurtEntitiesBox::TickWith(const u32* found, u32 count) {
  const f64 now = g_FrameTimer.gameTime;
  InlineVector<Record, 2> current;
  for (u32 i = 0; i < count; ++i) {
    // A handle given twice gets one record, hence one hit.
    if (Find(current, found[i]) >= 0) continue;
    Record r{found[i], 0.0};
    if (const i32 c = Find(m_contactList, found[i]); c >= 0) {
      r.nextTick = m_contactList[static_cast<u32>(c)].nextTick;
      // Taken out of the contacts so that the loop below does not hit it a second time in this
      // call.
      m_contactList.EraseSwap(static_cast<u32>(c));
    } else if (const i32 in = Find(m_insideList, found[i]); in >= 0) {
      r.nextTick = m_insideList[static_cast<u32>(in)].nextTick;
    } else if (const EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(found[i]))) {
      // Reached for an entity on neither list: it is reported and counted once per visit, and its
      // time stays 0, so it is hit in this same call.
      const StringView name = GetName(), target = e->GetName();
      CORE_LOG(LOG_INFO, "HurtEntitiesBox '%.*s' burns '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(target.len), target.ptr ? target.ptr : "");
      WorldEntityTally::CountActed(WorldEntityTally::Kind::HurtBox);
    }
    current.PushBack(r);
  }
  for (u32 i = 0; i < m_contactList.Size();) {
    Record& r = m_contactList[i];
    // A reported foot that the query did not find: hit now, then kept for half a second so that
    // further reports of it are ignored.
    if (r.nextTick == 0.0) {
      ApplyTick(r.entity);
      r.nextTick = now + kTickSeconds;
      ++i;
    } else if (now >= r.nextTick) {
      // Dropped without a hit; a foot still in the box must be reported again to earn the next
      // one. The last record takes this slot, so the index stays.
      m_contactList.EraseSwap(i);
    } else {
      ++i;
    }
  }
  for (Record& r : current)
    if (now >= r.nextTick) {
      ApplyTick(r.entity);
      // Counted from now and not from the time that was due: a late think delays later hits and
      // never deals several to catch up.
      r.nextTick = now + kTickSeconds;
    }
  for (const Record& r : m_insideList)
    if (Find(current, r.entity) < 0) m_contactList.PushBack(r);
  // Replaced last, because the loop above needs the old list to see who left.
  m_insideList = current;
}

void HurtEntitiesBox::ApplyTick(u32 entity) {
  // Records hold handles, not pointers, so an entity deleted between two ticks is simply skipped.
  EngineEntity* target = EntityIdTable::Get(static_cast<EntityHandle>(entity));
  if (!target || target->IsRemoved()) return;
  const Vec3 at = target->GetCenter();
  const Vec3 d = at - GetTransform().position;
  const f32 sq = d.LengthSq();
  // A negative strength would heal what stands inside: only real damage is dealt.
  if (m_damage > 0.0f) {
    // The damage is per second and a tick is half of one: 40 per second deals 20 here.
    DamageInfo info(this, nullptr, static_cast<f32>(kTickSeconds) * m_damage, DMG_GENERIC);
    // Points from the box's position to the target's centre; when the two coincide the zero vector
    // is used and nothing is divided by zero.
    info.direction = sq <= 1e-12f ? Vec3() : d * (1.0f / std::sqrt(sq));
    info.position = at;
    HealthComponent::ApplyDamageToEntity(target, info);
  }
  if (m_calcination != 0.0f) ApplyCalcinationTree(target);
}

bool HurtEntitiesBox::ApplyCalcinationTree(EngineEntity* entity) {
  CalcinationServices* heat = CalcinationServices::Get();
  // An entity that refuses the heat also shields its children from it.
  if (!heat || !heat->AddCalcination(entity, m_calcination, kCalcinationStrength)) return false;
  // With damage in parts the tracked entities are the parts themselves, so heat is not handed
  // down.
  if (m_isDamageInParts) return true;
  for (EngineEntity* c = entity->FirstChild(); c; c = c->NextSibling())
    if (c->IsA(BaseEntity::s_class)) ApplyCalcinationTree(c);
  return true;
}
