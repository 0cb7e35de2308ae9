/*
 * Adding a spot either starts an effect or, when a visible spot already covers it, files the spot
 * as hidden; removing a visible spot hands its place to one hidden spot it overlaps. The helpers
 * at the top answer the questions about entities, from an installed hook if there is one and from
 * the live entity otherwise, so the spot lists hold handles rather than pointers. Ids come from a
 * counter that Reset puts back to 0, so an id kept across a Reset may name another spot. The
 * throttle at the end is separate: timed records in three lists, with a flag that spares the sweep
 * while nothing is held.
 */
#include "Game/Combat/DamagingAreas.h"

#include "Core/Base/Assert.h"
#include "Core/Containers/VectorCapacity.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EffectEntity.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace {
// Shared by the whole process rather than owned by an instance; Reset leaves the hooks installed.
AreaWorkEffects::Hooks s_spotHooks;

BaseEntity* Base(EntityHandle handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr;
}

// Compared by pointer identity only, so two owners that are both gone give null and count as the
// same kind.
const void* KindOf(EntityHandle owner) {
  if (s_spotHooks.kindOf) return s_spotHooks.kindOf(owner);
  const EngineEntity* e = EntityIdTable::Get(owner);
  return e ? e->GetClass() : nullptr;
}

// Answers false without a local player, a group lookup or a relationship table, so the tint falls
// back to the unfriendly one.
bool FriendlyToLocal(EntityHandle owner) {
  if (s_spotHooks.friendlyToLocal) return s_spotHooks.friendlyToLocal(owner);
  const BaseEntity* e = Base(owner);
  const i32 local = LocalPlayerSlotOf();
  if (!e || local == -1 || !Gameplay().playerGroup) return false;
  const RelationshipTable* table = RelationshipTable::Get();
  // No entity flag marks an owner as nobody's friend yet; such owners count as friends of their group.
  return table && table->AreGroupsFriends(e->RelationshipGroup(), Gameplay().playerGroup(local)) &&
         GetEntityPlayerIndex(e) != local;
}

// Place, colour and parameter 0 are set before Start, so the effect begins with them. A missing
// handle is a normal result: Add still records the spot, which then covers no others.
EntityHandle CreateEffect(EntityHandle owner, const Vec3& pos, const Quat& orientation, const Vec4& color, f32 value) {
  if (s_spotHooks.createEffect) return s_spotHooks.createEffect(owner, pos, orientation, color, value);
  BaseEntity* e = Base(owner);
  EffectEntity* fx = e ? e->CreateEffectFromDefKey("work_effect", false, -1) : nullptr;
  if (!fx) return kNoEntityHandle;
  Transform place = Transform::Identity();
  place.position = pos;
  place.rotation = orientation;
  fx->SetTransform(place);
  fx->SetColor(color);
  fx->SetUserParam(0, value);
  fx->Start(false);
  return fx->Handle();
}

u32 EffectName(EntityHandle effect) {
  if (s_spotHooks.effectName) return s_spotHooks.effectName(effect);
  const EffectEntity* fx = EffectEntity::FromHandle(effect);
  return fx ? fx->RequestedEffect() : 0;
}

// The name is interned so it can be compared as a number with the one EffectName returns; a
// missing or empty key gives 0.
u32 OwnerWorkEffect(EntityHandle owner) {
  if (s_spotHooks.ownerWorkEffect) return s_spotHooks.ownerWorkEffect(owner);
  const BaseEntity* e = Base(owner);
  const char* name = nullptr;
  if (!e || !e->Def() || !e->Def()->scriptTable || !e->Def()->scriptTable->GetString("work_effect", name) || !name ||
      !name[0])
    return 0;
  return NameTable::Intern(StringView(name));
}

void MoveEffect(EntityHandle effect, const Vec3& pos, const Vec4& color) {
  if (s_spotHooks.moveEffect) return s_spotHooks.moveEffect(effect, pos, color);
  if (EffectEntity* fx = EffectEntity::FromHandle(effect)) {
    // Starting from the current transform keeps the effect's rotation when only its position
    // changes.
    Transform place = fx->GetTransform();
    place.position = pos;
    fx->SetTransform(place);
    fx->SetColor(color);
  }
}

void StopEffect(EntityHandle effect) {
  if (s_spotHooks.stopEffect) return s_spotHooks.stopEffect(effect);
  if (EffectEntity* fx = EffectEntity::FromHandle(effect)) fx->Restart(false);
}

// Constant time, but the order is not kept: the last element lands in slot i, so a reference to
// that slot names another element afterwards. The index must be in range.
template <typename T>
void RemoveAt(Vector<T>& v, u32 i) {
  v[i] = v[v.Size() - 1];
  v.PopBack();
}
}  // namespace

void AreaWorkEffects::SetHooks(const Hooks& hooks) { s_spotHooks = hooks; }

// Compares squares to avoid a root. Radii 2 and 2 give 4 * 4 * 0.5625 = 9, so centres less than 3
// apart overlap and exactly 3 do not.
bool AreaWorkEffects::Overlap(const Vec3& a, f32 radiusA, const Vec3& b, f32 radiusB) {
  const f32 sum = radiusA + radiusB;
  return (a - b).LengthSq() < sum * sum * kOverlapShare;
}

Vec4 AreaWorkEffects::SpotColor(i32 kind, bool colorVariant, bool friendly) {
  // Kinds 1 (a fixed colour pair by variant) and 2 (the frost colour variables) have tints of their own.
  if (kind != 1 && kind != 2) return Vec4(1.0f, 1.0f, 1.0f, 1.0f);
  return HitPresentationServices::Get().EffectTint(static_cast<u8>(kind), friendly, colorVariant);
}

u32 AreaWorkEffects::Add(EntityHandle owner, const Vec3& pos, const Quat& orientation, f32 radius, i32 kind,
                         bool colorVariant, f32 effectValue) {
  const void* ownerKind = KindOf(owner);
  bool covered = false;
  // Only visible spots with a live effect can cover a newcomer. One that touches nothing but
  // hidden spots becomes visible itself.
  for (const AreaWorkSpot& v : m_visible)
    if (v.kind == kind && EffectName(v.effect) != 0 && KindOf(v.owner) == ownerKind &&
        Overlap(v.pos, v.radius, pos, radius)) {
      covered = true;
      break;
    }
  // The colour is settled here and stored with a hidden spot, so a later takeover uses the
  // friendliness of this moment.
  const Vec4 color = SpotColor(kind, colorVariant, FriendlyToLocal(owner));
  if (covered)
    m_hidden.PushBack(AreaHiddenSpot{m_nextId, pos, radius, color, owner});
  else
    m_visible.PushBack(AreaWorkSpot{m_nextId, pos, radius, kind, owner, CreateEffect(owner, pos, orientation, color,
                                                                                     effectValue)});
  return m_nextId++;
}

// An id found in neither list is ignored.
void AreaWorkEffects::Remove(u32 id) {
  for (u32 i = 0; i < m_visible.Size(); ++i) {
    AreaWorkSpot& v = m_visible[i];
    if (v.id != id) continue;
    const void* kind = KindOf(v.owner);
    u32 h = 0;
    // The first hidden spot that fits is taken, measured from where the ending spot lies before it
    // is moved; other matches stay hidden.
    while (h < m_hidden.Size() &&
           !(KindOf(m_hidden[h].owner) == kind && Overlap(v.pos, v.radius, m_hidden[h].pos, m_hidden[h].radius)))
      ++h;
    const bool found = h < m_hidden.Size();
    const u32 name = EffectName(v.effect);
    // A running effect can be reused only if it is the one the next owner would ask for; otherwise
    // it is stopped and a new one created.
    if (found && name != 0 && name == OwnerWorkEffect(m_hidden[h].owner)) {
      // The effect moves over to the covered spot, which keeps its id; the cluster keeps its radius and kind.
      const AreaHiddenSpot& next = m_hidden[h];
      MoveEffect(v.effect, next.pos, next.color);
      v.id = next.id;
      v.pos = next.pos;
      v.owner = next.owner;
    } else {
      StopEffect(v.effect);
      // `v` refers into this list, so it must not be read after this removal.
      RemoveAt(m_visible, i);
      if (found) {
        const AreaHiddenSpot& next = m_hidden[h];
        m_visible.PushBack(AreaWorkSpot{next.id, next.pos, 0.0f, 0, next.owner,
                                        CreateEffect(next.owner, next.pos, Quat::Identity(), next.color, 0.0f)});
      }
    }
    // Done last because `next` refers into the hidden list in both branches above.
    if (found) RemoveAt(m_hidden, h);
    return;
  }
  // A hidden spot has no effect of its own, so dropping its record is enough.
  for (u32 h = 0; h < m_hidden.Size(); ++h)
    if (m_hidden[h].id == id) {
      RemoveAt(m_hidden, h);
      return;
    }
}

void AreaWorkEffects::Reset() {
  // The effects must stop before the lists are cleared, since the handles are kept there.
  for (const AreaWorkSpot& v : m_visible) StopEffect(v.effect);
  m_visible.Clear();
  m_hidden.Clear();
  ShrinkCapacity(m_visible, kListRoom);
  ShrinkCapacity(m_hidden, kListRoom);
  m_visible.Reserve(kListRoom);
  m_hidden.Reserve(kListRoom);
  m_nextId = 0;
}

void NearEffectThrottle::Add(u32 list, const Record& record) {
  CORE_CHECK(list < 3);
  m_lists[list].PushBack(record);
  m_active = true;
}

void NearEffectThrottle::Expire(f64 now) {
  if (!m_active) return;
  bool empty = true;
  for (Vector<Record>& records : m_lists) {
    // The index stays put after an erase because the swapped-in record still has to be tested.
    for (u32 i = 0; i < records.Size();) {
      if (now >= records[i].expirySeconds)
        records.EraseSwap(i);
      else
        ++i;
    }
    empty = empty && records.Empty();
  }
  if (empty) m_active = false;
}

void NearEffectThrottle::Reset() {
  static constexpr u32 kRoom[3] = {16, 4, 16};
  for (u32 i = 0; i < 3; ++i) {
    m_lists[i].Clear();
    ShrinkCapacity(m_lists[i], kRoom[i]);
  }
  m_active = false;
}
