/*
 * Decides which auras an entity carries and derives its incoming damage factor from them. The
 * holder lists handles, not pointers, and resolves them at each use, so an aura that has gone is
 * skipped. AddAura screens, replaces and lists an aura; End takes it off the list through
 * RemoveAura and then removes the aura entity. Bulk removals go through EndMatching, and any
 * listed or unlisted vulnerability aura triggers a fresh UpdateIncomingDamageFactor.
 */
#include "Game/Entity/AuraHolder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Containers/InlineVector.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"

DURN_RTTI_CLASS(AuraEntity, BaseEntity);

u32 AuraHolderComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AuraHolderComponent::s_kind = AuraHolderComponentType::Describe("AuraHolderComponent");

namespace {
// Zero is a sign of its own, so in AddAura a zero-valued aura competes only with other zero-valued
// ones.
int SignOf(f32 v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }
u32 KindOf(const AuraEntity* a) { return a->m_auraDef ? a->m_auraDef->kind : 0; }
bool Unconditional(const AuraEntity* a) { return a->m_auraDef && a->m_auraDef->unconditional; }
}  // namespace

AuraEntity* ResolveAura(EntityHandle handle) {
  AuraEntity* a = EntityIdTable::GetAs<AuraEntity>(handle);
  return a && !a->IsRemoved() ? a : nullptr;
}

f64 AuraEntity::Remaining(f64 now) const {
  // A duration of zero or less means endless, and infinity then outlasts every timed aura in
  // AddAura's comparison.
  if (m_duration <= 0.0f) return std::numeric_limits<f64>::infinity();
  return std::max(m_endTime - now, 0.0);
}

void AuraEntity::End(EngineEntity* target) {
  if (AuraHolderComponent* holder = AuraHolderComponent::Get(target)) {
    // RemoveAura checks that the handle is listed, hence the search first. The loop must stop
    // after the call, because the list it walks has just changed.
    for (EntityHandle h : holder->auras)
      if (h == Handle()) {
        holder->RemoveAura(this);
        break;
      }
  }
  Remove();
}

AuraHolderComponent* AuraHolderComponent::Get(const EngineEntity* entity) {
  return AuraHolderComponentType::Get(entity);
}

bool AuraHolderComponent::HasAura(const AuraHolderComponent* holder, u32 kind) {
  if (!holder) return false;
  for (EntityHandle h : holder->auras)
    if (const AuraEntity* a = ResolveAura(h))
      if (KindOf(a) == kind) return true;
  return false;
}

bool AuraHolderComponent::AddAura(AuraEntity* aura) {
  CORE_CHECK(aura);
  const AuraDef* def = aura->m_auraDef;
  CORE_CHECK(def);
  const bool replica = entity->IsReplica();
  // Replicas and unconditional auras skip every refusal and replacement rule below and go straight
  // onto the list.
  if (!replica && !def->unconditional) {
    if (entity->IsRemoved()) return false;
    if (canAcceptAura && !canAcceptAura(*this, aura, callbackUser)) return false;
    if (def->kind == kAuraBlockedByInvulnerable && HasAura(kAuraInvulnerable)) return false;
    // Rivals share the spell id and the sign of the value. The larger absolute value wins first,
    // then the larger stacks times value, then the longer remaining time, with a full tie going to
    // the aura already held. So 0.3 with one stack replaces 0.2 with five, while 0.2 with two
    // stacks is refused against 0.2 with three.
    if (def->exclusive) {
      InlineVector<EntityHandle, 8> replaced;
      const f64 now = g_FrameTimer.gameTime;
      for (EntityHandle h : auras) {
        AuraEntity* b = ResolveAura(h);
        if (!b || b == aura || b->m_spellId != aura->m_spellId) continue;
        if (SignOf(b->m_value) != SignOf(aura->m_value)) continue;
        bool replace = false;
        if (std::fabs(b->m_value) > std::fabs(aura->m_value)) return false;
        if (b->m_value != aura->m_value) {
          replace = true;
        } else {
          const f32 sb = std::fabs(static_cast<f32>(b->m_stacks) * b->m_value);
          const f32 sa = std::fabs(static_cast<f32>(aura->m_stacks) * aura->m_value);
          if (sb > sa) return false;
          if (sb != sa) {
            replace = true;
          } else {
            if (b->Remaining(now) >= aura->Remaining(now)) return false;
            replace = true;
          }
        }
        if (replace) replaced.PushBack(h);
      }
      // Ended only once no rival has refused the newcomer, so a refusal leaves the held auras
      // untouched. Each handle is resolved again because ending one aura runs a callback that may
      // have removed another.
      for (EntityHandle h : replaced)
        if (AuraEntity* b = ResolveAura(h)) b->End(entity);
    }
  }
  auras.PushBack(aura->Handle());
  // The callback finds the aura already listed, but incomingDamageFactor does not include it yet.
  if (onAuraAdded) onAuraAdded(*this, aura, callbackUser);
  // The counterpart of the refusal above: blocked auras already held end when invulnerability
  // arrives, apart from unconditional ones.
  if (def->kind == kAuraInvulnerable && !replica) RemoveAurasOfKind(kAuraBlockedByInvulnerable);
  if (def->kind == kAuraVulnerability) UpdateIncomingDamageFactor();
  return true;
}

void AuraHolderComponent::RemoveAura(AuraEntity* aura) {
  const EntityHandle handle = aura ? aura->Handle() : kNoEntityHandle;
  u32 index = Vector<EntityHandle>::kNotFound;
  for (u32 i = 0; i < auras.Size(); ++i)
    if (auras[i] == handle) {
      index = i;
      break;
    }
  CORE_CHECK(index != Vector<EntityHandle>::kNotFound);
  auras.EraseAt(index);
  if (onAuraRemoved) onAuraRemoved(*this, aura, callbackUser);
  if (aura && KindOf(aura) == kAuraVulnerability) UpdateIncomingDamageFactor();
}

template <class Match>
void AuraHolderComponent::EndMatching(Match match) {
  // Collects the matches first and ends them afterwards, since End erases from the list that the
  // first loop walks.
  CORE_CHECK(!entity->IsReplica());
  InlineVector<EntityHandle, 8> ending;
  for (EntityHandle h : auras)
    if (AuraEntity* a = ResolveAura(h))
      if (match(a)) ending.PushBack(h);
  for (EntityHandle h : ending)
    if (AuraEntity* a = ResolveAura(h)) a->End(entity);
}

void AuraHolderComponent::RemoveAurasOfKind(u32 kind) {
  EndMatching([kind](AuraEntity* a) { return KindOf(a) == kind && !Unconditional(a); });
}

void AuraHolderComponent::RemoveAurasOfKindFrom(u32 kind, EngineEntity* auraOwner) {
  EndMatching([kind, auraOwner](AuraEntity* a) {
    // A null auraOwner matches nothing; without that test it would equal the null of an owner that
    // no longer resolves.
    return KindOf(a) == kind && !Unconditional(a) && auraOwner &&
           EntityIdTable::GetAs<BaseEntity>(a->m_auraOwner) == auraOwner;
  });
}

// One shared bit is enough, and unlike removal by kind this also ends unconditional auras.
void AuraHolderComponent::RemoveAurasByMask(u32 mask) {
  EndMatching([mask](AuraEntity* a) { return a->m_auraDef && (a->m_auraDef->removalMask & mask) != 0; });
}

// Auras without a pool threshold multiply separately: two stacks of 0.1 give 1.2. The others are
// summed and count only once their stacks reach the largest threshold among them. Negative amounts
// count as zero.
void AuraHolderComponent::UpdateIncomingDamageFactor() {
  f32 factor = 1.0f, pool = 0.0f, weight = 0.0f, stacks = 0.0f, threshold = 0.0f;
  pooledSteps = 0;
  for (EntityHandle h : auras) {
    const AuraEntity* a = ResolveAura(h);
    if (!a || KindOf(a) != kAuraVulnerability) continue;
    const f32 amount = std::max(static_cast<f32>(a->m_stacks) * a->m_value, 0.0f);
    if (a->m_poolThreshold <= 0.0f) {
      factor *= 1.0f + amount;
    } else {
      pool += amount;
      weight += a->m_poolWeight > 0.0f ? a->m_poolWeight : 1.0f;
      stacks += static_cast<f32>(a->m_stacks);
      threshold = std::max(threshold, a->m_poolThreshold);
    }
  }
  if (pool > 0.0f && threshold > 0.0f && stacks >= threshold) {
    // For one aura with 4 stacks of 0.1, weight 2 and threshold 2: n is 2, r is 0.5, the average
    // is 0.1 and the series is 1 + 0.5, so BonusFactor receives 0.15. The test above keeps stacks
    // over zero for these divisions.
    const i32 n = static_cast<i32>(std::floor(stacks / threshold));
    const f32 r = weight / stacks, average = pool / stacks;
    f32 series = 0.0f, power = 1.0f;
    for (i32 i = 0; i < n; ++i) {
      series += power;
      power *= r;
    }
    factor *= BonusFactor(average * series);
    pooledSteps = n;
  }
  pooledStacks = static_cast<i32>(std::floor(stacks));
  incomingDamageFactor = factor;
}

// Within the window a duration of 8 gives 8, then 4, then 0. It only reads the count, so ask
// before NoteRepeat records the same application, or the first one is already halved.
f32 AuraHolderComponent::GetRepeatedDuration(const AuraDef& def) const {
  if (def.repeatWindow <= 0.0f || repeatCount == 0 || g_FrameTimer.gameTime >= repeatWindowEnd) return def.duration;
  return repeatCount == 1 ? def.duration * 0.5f : 0.0f;
}

// The count and window belong to the holder, so all definitions with a repeat window share them.
// Each note restarts the window from now, and the count falls back only after a full window
// without one.
void AuraHolderComponent::NoteRepeat(const AuraDef& def) {
  if (def.repeatWindow <= 0.0f || entity->IsReplica()) return;
  const f64 now = g_FrameTimer.gameTime;
  if (now >= repeatWindowEnd) repeatCount = 0;
  ++repeatCount;
  repeatWindowEnd = now + def.repeatWindow;
}
