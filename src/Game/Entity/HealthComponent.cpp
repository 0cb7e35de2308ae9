/*
 * Keeps an entity's health and turns damage requests into health loss, a remainder to pass on, and
 * notifications. ComputeDamage works out a result without touching the entity; PreviewDamage stops
 * there, while ApplyDamage hands the result to TakeDamage, which lowers health, runs the
 * listeners, decides death and informs the gameplay hooks. Both follow a redirect to another
 * entity by starting over on that entity with the computed result as the new request. Fired shots
 * are registered in a process-wide list, and TakeDamage reports back to it so that a shot counts
 * as one hit at most. Health travels over the network as a maximum and a 16-bit fraction.
 */
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/FamilyTally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <limits>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/RecyclingAllocator.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

u32 HealthComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind HealthComponent::s_kind = HealthComponentType::Describe("HealthComponent");
u32 DamageFeedbackComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DamageFeedbackComponent::s_kind = DamageFeedbackComponentType::Describe("DamageFeedbackComponent");

namespace HealthVariables {
// Share taken off damage between friendly groups: 1 cancels it, a negative value raises it.
CVar friendlyFireResist("Car.FriendlyFire.Resist", "0.8", -1.0f, 1.0f);
// Upper bound for a resist or transmission after a bonus has scaled it. Without a bonus the plain
// value is used and this cap does not apply.
CVar fortifierMaxResist("Car.Fortifier.MaxResist", "0.95", 0.0f, 1.0f);
CVar debugDamage("ai_debugDamage", CVAR_INT, "0");
}  // namespace HealthVariables

// ---- the request ----

DamageInfo::DamageInfo(EngineEntity* inflictorEntity, EngineEntity* attacker, f32 requested, u32 flagWord)
    : inflictor(inflictorEntity),
      attackerHandle(attacker ? attacker->Handle() : kNoEntityHandle),
      source(DamageSourceComponent::GetDamageSource(inflictorEntity)),
      amount(requested),
      flags(flagWord) {}

// The request holds a handle, not a pointer, so the attacker is looked up at the time of the call
// and callers must expect null.
EngineEntity* DamageAttacker(const DamageInfo& request) { return EntityIdTable::Get(request.attackerHandle); }

// A dealer handle takes precedence over the attacker's. The choice is made on the handle being
// set, so a set dealer handle that finds no entity does not fall back to the attacker.
EngineEntity* DamageDealer(const DamageInfo& request) {
  return EntityIdTable::Get(request.dealerHandle != kNoEntityHandle ? request.dealerHandle : request.attackerHandle);
}

// When the attacker gives no player index, the inflictor is asked instead; -1 means neither
// belongs to a player.
i32 DamageAttackerPlayer(const DamageInfo& request) {
  const i32 p = GetEntityPlayerIndex(DamageAttacker(request));
  return p != -1 ? p : GetEntityPlayerIndex(request.inflictor);
}

// The attacker's group wins, then the inflictor's; 0 is returned when neither is a BaseEntity.
i32 DamageAttackerGroup(const DamageInfo& request) {
  const EngineEntity* a = DamageAttacker(request);
  if (a && a->IsA(BaseEntity::s_class)) return static_cast<const BaseEntity*>(a)->RelationshipGroup();
  if (request.inflictor && request.inflictor->IsA(BaseEntity::s_class))
    return static_cast<const BaseEntity*>(request.inflictor)->RelationshipGroup();
  return 0;
}

u32 DamageInfo::KindFromName(const char* name) {
  // The position in this table is the bit number of the kind, so the order must match the kind
  // bits and the table in DamageTypeText. "flame" at index 4 gives 1 << 4 = 16.
  static const char* const kNames[8] = {"generic", "direct", "blast", "collision", "flame", "energy", "frost", "saw"};
  if (!name) return 0;
  for (u32 i = 0; i < 8; ++i)
    if (strcasecmp(name, kNames[i]) == 0) return 1u << i;
  return 0;
}

const char* DamageTypeText(u32 flags, char (&out)[kDamageTypeTextSize]) {
  static const char* const kKinds[8] = {"DMG_GENERIC", "DMG_DIRECT", "DMG_BLAST", "DMG_COLLISION",
                                        "DMG_FLAME",   "DMG_ENERGY", "DMG_FROST", "DMG_SAW"};
  struct Modifier {
    u32 bit;
    const char* name;
  };
  static const Modifier kModifiers[] = {
      {DMG_AOE, "|AOE"},
      {DMG_IGNORE_DAMAGE_SCALE, "|IGNORE_DAMAGE_SCALE"},
      {DMG_CONTINUOUS, "|CONTINUOUS"},
      {DMG_SUICIDE, "|SUICIDE"},
      {DMG_HUD_IMPORTANT, "|HUD_IMPORTANT"},
      {DMG_HUD_HIDDEN, "|HUD_HIDDEN"},
      {DMG_INTRUDER, "|INTRUDER"},
      {DMG_KICK_EXCESSIVE_BOT, "|KICK_EXCESSIVE_BOT"},
      {DMG_PIERCING, "|PIERCING"},
      {DMG_SUICIDE_DESPAWN, "|SUICIDE_DESPAWN"},
      {DMG_HIGH_CAR_RESIST, "|HIGH_CAR_RESIST"},
      {DMG_CONTACT, "|CONTACT"},
      {DMG_PIERCING_TRANSITION, "|PIERCING_TRANSITION"},
      {DMG_WITHOUT_TRANSMISSION, "|WITHOUT_TRANSMISSION"},
      {DMG_AI_WEAPON, "|AI_WEAPON"},
      {DMG_WEAK_POINT, "|WEAK_POINT"},
      {DMG_COPY_TO_OWNER, "|COPY_TO_OWNER"},
      {DMG_DIRECT_PIERCING, "|DIRECT_PIERCING"},
      {DMG_MELEE, "|MELEE"},
  };
  // The kinds occupy the low eight bits. If several are set, the lowest one names the type: 0x06
  // has its lowest bit at 1 and prints DMG_DIRECT. With none set the index would be undefined,
  // hence the fallback text.
  const u32 kind = flags & 0xFFu;
  const char* first = "<BAD TYPE>";
  if (kind) first = kKinds[__builtin_ctz(kind)];
  std::snprintf(out, kDamageTypeTextSize, "%s", first);
  size_t used = std::strlen(out);
  for (const Modifier& m : kModifiers) {
    if (!(flags & m.bit)) continue;
    const size_t n = std::strlen(m.name);
    // Stops before a name that would not fit together with its terminator, so the text ends on a
    // whole name. Later, shorter names are not tried either.
    if (used + n >= kDamageTypeTextSize) break;
    std::memcpy(out + used, m.name, n + 1);
    used += n;
  }
  return out;
}

// ---- listeners ----

namespace {
constexpr u32 kKeptListenerSpills = 64;
// constinit fixes the initial state at compile time, so a list built during static initialisation
// elsewhere can already use the allocator.
constinit RecyclingAllocator s_listenerSpills(kKeptListenerSpills);
}  // namespace

IAllocator* DamageListenerSpill::Get() { return &s_listenerSpills; }

void DamageListenerList::KeepSpills() {
  s_listenerSpills.Keep(sizeof(Entry) * kSpillEntries, alignof(Entry), kKeptListenerSpills);
}

// Removes duplicates as well: after an erase the index stays put, so the entry that moved into the
// slot is checked too.
void DamageListenerList::Remove(Function function) {
  for (u32 i = 0; i < m_entries.Size();)
    if (m_entries[i].function == function)
      m_entries.Erase(i);
    else
      ++i;
}

void DamageListenerList::Remove(EntityHandle listener) {
  // Entries holding a plain function are passed over here; they are removed by function pointer.
  for (u32 i = 0; i < m_entries.Size();)
    if (!m_entries[i].function && m_entries[i].listener == listener)
      m_entries.Erase(i);
    else
      ++i;
}

// Works on a copy because a listener may add or remove entries while it runs. An entry removed
// during the call is therefore still called this time, and one added is first called next time.
void DamageListenerList::Call(EngineEntity* damaged, const DamageInfo& request, f32 damage) const {
  if (m_entries.Empty()) return;
  // Room on the stack for the most a list takes from the kept blocks, so that the copy takes no heap block.
  const InlineVector<Entry, kSpillEntries> copy = [this] {
    InlineVector<Entry, kSpillEntries> c;
    for (const Entry& e : m_entries) c.PushBack(e);
    return c;
  }();
  for (const Entry& e : copy) {
    if (e.function) {
      // Function entries need no listener entity. The others are resolved from their handle just
      // before the call, so a listener that no longer resolves is skipped.
      e.function(damaged, request, damage);
    } else if (EngineEntity* listener = EntityIdTable::GetAs<BaseEntity>(e.listener)) {
      if (e.method) e.method(listener, damaged, request, damage);
    }
  }
}

// ---- shots ----

namespace {
// Made with room for the shots a full battle keeps live or within their grace, so that the first
// highs of a battle's fire do not each take a larger block mid-battle.
constexpr u32 kShotRoom = 256;
// Built on first use, so registering a shot does not depend on the order in which statics are
// initialised.
Vector<WeaponShotTracker::Entry>& Shots() {
  static Vector<WeaponShotTracker::Entry> shots = [] {
    Vector<WeaponShotTracker::Entry> made;
    made.Reserve(kShotRoom);
    return made;
  }();
  return shots;
}
}  // namespace

namespace {
u32 g_lastShotId = 0;
u32 g_playerHits[WeaponShotTracker::kPlayerSlots] = {};
// The list is swept of spent shots when it has doubled since the last sweep.
u32 g_sweepAt = WeaponShotTracker::kFirstSweep;
bool SlotInRange(i32 slot) { return slot >= 0 && slot < static_cast<i32>(WeaponShotTracker::kPlayerSlots); }

// Drops the shots spent longer than the grace, in place and in order (the first entry of an id wins).
void ForgetSpentShots(f64 now) {
  Vector<WeaponShotTracker::Entry>& shots = Shots();
  u32 kept = 0;
  // Entries made by Add expire at infinity, so this test keeps them through each sweep.
  for (u32 i = 0; i < shots.Size(); ++i)
    if (!(shots[i].expiry + WeaponShotTracker::kSpentGrace < now)) shots[kept++] = shots[i];
  shots.Truncate(kept);
  // Doubling the kept count spreads the cost of sweeping over many registrations: with 300 shots
  // kept, the next sweep by size comes at 600, or at kFirstSweep if that is larger.
  g_sweepAt = std::max(WeaponShotTracker::kFirstSweep, kept * 2u);
}
}  // namespace

u32 WeaponShotTracker::LastShotId() { return g_lastShotId; }
void WeaponShotTracker::SetLastShotId(u32 id) { g_lastShotId = id; }

// Returns the id that the damage of this shot must carry in shotId for OnDamage to find the entry.
u32 WeaponShotTracker::RegisterShot(EngineEntity* shooter, f32 lifetime) {
  if (++g_lastShotId == 0) g_lastShotId = 1;  // 0 means "no shot"
  // Every weapon of the battle registers here: without the sweep the list, and each damage's search of
  // it, would grow for as long as the process runs. A push that would take a larger block sweeps first,
  // so the list grows only when the shots still live or within their grace fill it.
  Vector<WeaponShotTracker::Entry>& shots = Shots();
  // Sweeping comes before the push, so the new entry can reuse the room of spent ones. The size
  // test keeps an empty list without capacity from being swept for nothing.
  if (shots.Size() >= g_sweepAt || (shots.Size() == shots.Capacity() && shots.Size() > 0))
    ForgetSpentShots(g_FrameTimer.gameTime);
  // The family is stored in the entry, so a later hit is counted for the same family as the shot,
  // whatever has become of the shooter by then.
  const FamilyTally::Family family = FamilyTally::FamilyOf(shooter);
  FamilyTally::CountShot(family);
  shots.PushBack(Entry{g_lastShotId, false, g_FrameTimer.gameTime + static_cast<f64>(lifetime), family});
  const GameplayHooks& hooks = Gameplay();
  if (hooks.rulesExist && hooks.rulesExist() && hooks.countShotFired) {
    const i32 slot = GetEntityPlayerIndex(shooter);
    const bool bot = slot != -1 && hooks.playerIsBot && hooks.playerIsBot(slot);
    const DamageSource source = DamageSourceComponent::GetDamageSource(shooter);
    // The rules count shots of non-bot players in slots 0 to 31 whose damage source has an item.
    // Without a playerIsBot hook a player is taken for human.
    if (slot >= 0 && slot < 32 && !bot && !source.item.Empty()) hooks.countShotFired(slot, source.item);
  }
  return g_lastShotId;
}

// Enters an id chosen by the caller with no expiry. Duplicates are not checked for; lookups stop
// at the first entry of an id.
void WeaponShotTracker::Add(u32 shotId) { Shots().PushBack(Entry{shotId, false, HUGE_VAL}); }
// Leaves the id counter and the players' hit counts alone, so ids continue from the last one after
// a clear.
void WeaponShotTracker::Clear() {
  Shots().Clear();
  g_sweepAt = kFirstSweep;
}
u32 WeaponShotTracker::Count() { return Shots().Size(); }
u32 WeaponShotTracker::PlayerHits(i32 slot) { return SlotInRange(slot) ? g_playerHits[slot] : 0u; }
void WeaponShotTracker::ClearPlayerHits() {
  for (u32& h : g_playerHits) h = 0;
}
// The pointer leads into the shared list and goes stale once a shot is registered or added, or the
// list is swept or cleared.
const WeaponShotTracker::Entry* WeaponShotTracker::Find(u32 shotId) {
  for (const Entry& e : Shots())
    if (e.shotId == shotId) return &e;
  return nullptr;
}

// Marks a shot as having hit, the first time its damage takes health. Damage without a shot id, or
// that took no health, is ignored; the negated comparison also rejects NaN.
void WeaponShotTracker::OnDamage(const DamageInfo& result) {
  if (result.shotId == 0 || !(result.healthDamage > 0.0f)) return;
  Entry* entry = nullptr;
  for (Entry& e : Shots())
    if (e.shotId == result.shotId) {
      entry = &e;
      break;
    }
  // A shot id without an entry means the shot was not registered, or was swept or cleared before
  // its damage arrived. It is logged and not counted.
  if (!entry) {
    const StringView def = result.inflictor && result.inflictor->Def() ? result.inflictor->Def()->Name() : StringView();
    const char* item = result.source.item.name ? NameTable::GetText(result.source.item.name) : "";
    CORE_LOG(LOG_ERROR, "WeaponShotTracker::OnDamage can't find entry for '%.*s' damageSource '%s' shotId %u.",
             static_cast<int>(def.len), def.ptr, item, result.shotId);
    return;
  }
  // A shot that damages several entities, or one entity repeatedly, counts once.
  if (entry->hit) return;
  FamilyTally::CountHit(entry->family);
  const GameplayHooks& hooks = Gameplay();
  const i32 player = DamageAttackerPlayer(result);
  if (SlotInRange(player)) ++g_playerHits[player];
  if (hooks.rulesExist && hooks.rulesExist() && player >= 0 && player < 32 && !result.source.item.Empty() &&
      hooks.countShotHit)
    hooks.countShotHit(player, result.source.item);
  entry->hit = true;
}

// ---- the component ----

f32 HealthResists::ResistOf(u32 kind) const {
  // Matches one exact kind. The generic kind and combinations of kinds have no resist of their own
  // and give 0.
  switch (kind) {
    case DMG_DIRECT: return directResist;
    case DMG_BLAST: return blastResist;
    case DMG_COLLISION: return collisionResist;
    case DMG_FLAME: return flameResist;
    case DMG_ENERGY: return energyResist;
    case DMG_FROST: return frostResist;
    case DMG_SAW: return sawResist;
    default: return 0.0f;
  }
}

namespace {
bool IsDead(const EngineEntity* e) { return (e->m_stateFlags & ENTITY_DEAD) != 0; }
bool IsDamageable(const EngineEntity* e) { return (e->m_setupFlags & kEntityDamageable) != 0; }

// Inflictors, healers and owners: set, authoritative and in one world.
void CheckAuthority(const EngineEntity* owner, const EngineEntity* source) {
  CORE_CHECK(source);
  CORE_CHECK(!source->IsReplica());
  CORE_CHECK(!owner->IsReplica());
  CORE_CHECK((source->m_layerMask & owner->m_layerMask) != 0);
}

// The bonus-scaled value, held to the cap.
f32 ScaledByBonus(f32 value, f32 bonus, f32 cap) {
  // A positive bonus multiplies and a negative one divides, so the sign of the value is kept: 0.4
  // becomes 0.6 with a bonus of 0.5, and about 0.27 (0.4 / 1.5) with -0.5.
  if (bonus >= 0.0f) return std::min(value * (1.0f + bonus), cap);
  return std::min(value / (1.0f - bonus), cap);
}

void NameOf(const EngineEntity* e, char* out, size_t size, i32* id) {
  if (!e) {
    std::snprintf(out, size, "n/a");
    *id = -1;
    return;
  }
  const StringView name = e->GetName();
  std::snprintf(out, size, "%.*s", static_cast<int>(name.len), name.ptr);
  *id = static_cast<i32>(e->Handle());
}
}  // namespace

void HealthComponent::InitFromDef() {
  const EntityDef* def = entity->Def();
  f32 h = def ? def->health : 0.0f;
  // The negated comparison catches a NaN or negative health as well as 0. Entities that are not
  // damageable keep the defined value.
  if (IsDamageable(entity) && !(h > 0.0f)) {
    const StringView name = def ? def->Name() : StringView();
    CORE_LOG(LOG_WARNING, "%.*s: entity is defined damageable, but 'health' property is 0.0f! health is set to 100",
             static_cast<int>(name.len), name.ptr);
    h = 100.0f;
  }
  // Starts from the defaults, so calling this again leaves nothing of earlier health or resists
  // behind.
  resists = HealthResists();
  resists.health = resists.maxHealth = h;
  const ScriptTable* table = def ? def->scriptTable : nullptr;
  if (!table) return;
  struct Key {
    const char* name;
    f32 HealthResists::*field;
  };
  static const Key kResists[] = {
      {"direct_resist", &HealthResists::directResist},
      {"blast_resist", &HealthResists::blastResist},
      {"collision_resist", &HealthResists::collisionResist},
      {"flame_resist", &HealthResists::flameResist},
      {"energy_resist", &HealthResists::energyResist},
      {"frost_resist", &HealthResists::frostResist},
      {"saw_resist", &HealthResists::sawResist},
  };
  for (const Key& k : kResists) {
    f32 v = 0.0f;
    // Resists are written in percent: 35 becomes 0.35, and -50 becomes -0.5, which raises damage
    // by half. The finite test matters because clamp would let a NaN through into later damage
    // sums.
    if (table->GetFloat(k.name, v) && std::isfinite(v)) resists.*k.field = std::clamp(v * 0.01f, -1.0f, 1.0f);
  }
  f32 v = 0.0f;
  // Unlike the resists, transmission is written as a fraction from 0 to 1.
  if (table->GetFloat("damage_transmission", v) && std::isfinite(v))
    resists.damageTransmission = std::clamp(v, 0.0f, 1.0f);
  table->GetBool("high_resistant", resists.highResistant);
  if (table->GetFloat("weak_point_coef", v) && std::isfinite(v)) resists.weakPointCoef = v;
  table->GetBool("impenetrable", resists.impenetrable);
}

// Changes nothing on the entity, which lets preview and real damage share it. Each early return
// must leave amount, healthDamage and restDamage consistent, as callers read them without knowing
// which step ended the work.
void HealthComponent::ComputeDamage(const DamageInfo& request, DamageInfo& result) const {
  result = request;
  // A redirected request is the result of an earlier pass and still carries its figures, so
  // outputs and factors are reset before this entity's own are worked out.
  result.healthDamage = result.restDamage = result.absorbedDamage = 0.0f;
  result.multiplier = result.armorFactor = result.levelScale = 1.0f;
  result.resistReduction = 0.0f;
  result.redirectTarget = nullptr;
  // 1. The dead and the destroyed pass everything on.
  if (entity->m_stateFlags & (ENTITY_DEAD | ENTITY_REMOVED)) {
    result.amount = 0.0f;
    // The full requested amount goes on, with no resist or absorption of this entity applied.
    result.restDamage = request.amount;
    return;
  }
  // 2, 3.
  ComputeDamageMultiplier(request, result);
  if (!(result.amount > 0.0f)) return;
  // 4. Invulnerability.
  const AuraHolderComponent* holder = AuraHolderComponent::Get(entity);
  if (!holder && request.auraCarrier) holder = AuraHolderComponent::Get(request.auraCarrier);
  // An invulnerable entity stops the damage entirely: unlike a dead one it leaves no rest to pass
  // on. Suicide damage gets past this.
  if (!request.Has(DMG_SUICIDE) && AuraHolderComponent::HasAura(holder, kAuraInvulnerable)) {
    result.amount = 0.0f;
    result.restDamage = 0.0f;
    return;
  }
  const f32 health = resists.health;
  if (result.Has(DMG_IGNORE_DAMAGE_SCALE)) {
    // 5.
    result.healthDamage = result.amount;
    // Nothing but health reduces unscaled damage: 100 against a health of 30 leaves a rest of 70.
    // healthDamage is held to the health further down.
    result.levelScale = result.scale;
    result.restDamage = result.amount - std::min(health, result.amount);
  } else {
    // 6.
    const f32 cap = HealthVariables::fortifierMaxResist.Float();
    const u32 kind = request.Kind();
    f32 d = 0.0f;
    // A highResistant entity uses its resist just for requests flagged DMG_HIGH_CAR_RESIST; for
    // others the resist stays 0.
    if (!result.ignoreResist && !(resists.highResistant && !request.Has(DMG_HIGH_CAR_RESIST)))
      d = resists.ResistOf(kind);
    if (d != 0.0f && result.resistBonus != 0.0f) d = ScaledByBonus(d, result.resistBonus, cap);
    f32 f = 0.0f;
    // DMG_PIERCING_TRANSITION lifts the block for all four flags, not just for piercing.
    const bool blocksTransmission = request.Has(DMG_COLLISION | DMG_SAW | DMG_PIERCING | DMG_WITHOUT_TRANSMISSION) &&
                                    !request.Has(DMG_PIERCING_TRANSITION);
    if (!blocksTransmission) {
      f = resists.damageTransmission;
      if (result.transmissionBonus != 0.0f) f = ScaledByBonus(f, result.transmissionBonus, cap);
      f *= result.transmissionMul;
    }
    f32 g = 1.0f;
    // The relationship is asked from the attacker's group towards this entity's. At the default
    // resist of 0.8 a friend's damage is cut to a fifth.
    if ((entity->m_setupFlags & kEntityFriendlyFireResist) && entity->IsA(BaseEntity::s_class)) {
      const RelationshipTable* table = RelationshipTable::Get();
      const i32 own = static_cast<const BaseEntity*>(entity)->RelationshipGroup();
      if (table &&
          table->GetRelationship(DamageAttackerGroup(request), own) == static_cast<u8>(Game::ERelationshipKind::Friend))
        g = 1.0f - HealthVariables::friendlyFireResist.Float();
    }
    f32 l = 1.0f;
    if (const DamageAbsorptionComponent* absorption = DamageAbsorptionComponent::Get(entity))
      l = 1.0f - (1.0f - result.resistReduction) * absorption->GetAbsorption().share;
    // resistReduction weakens resist, transmission and absorption alike. With a reduction of 0.2
    // and an absorption share of 0.5, l is 1 - 0.8 * 0.5 = 0.6, so 40% is absorbed.
    const f32 r = 1.0f - result.resistReduction;
    const f32 e = result.multiplier;
    // m is the amount after resist and friendly fire, o what remains once the transmitted part is
    // taken off. An amount of 100 with d = 0.2, f = 0.25, multiplier 2 and no other effect gives m
    // = 80, o = 60 and a final amount of 120.
    const f32 m = (1.0f - r * d) * result.amount * g;
    const f32 o = (1.0f - r * f) * m;
    result.amount = o * e * l;
    result.absorbedDamage = o * e * (1.0f - l);
    // A multiplier of 0 or less would divide by zero: the health bound then never limits the rest.
    const f32 healthInRequest = e > 0.0f ? health / e : std::numeric_limits<f32>::infinity();
    // The rest is counted before the multiplier, so health is divided by it first. Continuing the
    // example, health 50 absorbs 25 of the request and 80 - 25 = 55 goes on; with ample health the
    // rest is 80 - 60 = 20, just the transmitted quarter.
    result.restDamage = m * l - std::min(healthInRequest, o * l);
  }
  // 7.
  if (result.Has(DMG_NON_LETHAL) || resists.cannotDie)
    result.amount = std::min(std::max(health - 1.0f, 0.0f), result.amount);
  // 8.
  if (result.redirectTarget) return;
  if (IsDamageable(entity)) {
    // amount may exceed the health, healthDamage may not. At health 40 a lethal 100 takes 40; a
    // non-lethal one was already cut to 39 and leaves 1.
    result.healthDamage = std::min(result.amount, health);
  } else {
    // An entity that is not damageable also ends the damage here, with no rest.
    result.healthDamage = result.restDamage = result.amount = 0.0f;
  }
}

// Returns the damage left over for the caller to pass on. After a redirect this is the rest of the
// final target.
f32 HealthComponent::ApplyDamage(const DamageInfo& request) {
  CheckAuthority(entity, request.inflictor);
  DamageInfo result;
  ComputeDamage(request, result);
  if (result.redirectTarget && result.redirectTarget != entity) {
    // Bounds the recursion when entities redirect to each other in a circle.
    if (request.redirectDepth >= kMaxRedirectDepth) {
      StaticString512_t text;
      CORE_LOG(LOG_ERROR, "HealthComponent::ApplyDamage: redirection deeper than %u at %s, damage dropped",
               kMaxRedirectDepth, entity->Describe(text));
      return 0.0f;
    }
    // The amount already includes this entity's factors; the flag keeps the target from applying
    // its resists, transmission and absorption on top.
    result.flags |= DMG_IGNORE_DAMAGE_SCALE;
    result.redirectDepth = static_cast<u8>(request.redirectDepth + 1);
    // The redirected request is the computed one with its amount and fresh results.
    return ApplyDamageToEntity(result.redirectTarget, result);
  }
  if (result.healthDamage > 0.0f) {
    const f32 before = resists.health;
    TakeDamage(result);
    if (HealthVariables::debugDamage.Int() != 0) {
      char owner[128], inflictor[128], attacker[128], type[kDamageTypeTextSize], part[132] = "";
      i32 ownerId, inflictorId, attackerId;
      NameOf(entity, owner, sizeof owner, &ownerId);
      NameOf(request.inflictor, inflictor, sizeof inflictor, &inflictorId);
      NameOf(DamageAttacker(request), attacker, sizeof attacker, &attackerId);
      if (result.hitPart) {
        const StringView n = result.hitPart->GetName();
        std::snprintf(part, sizeof part, "(%.*s)", static_cast<int>(n.len), n.ptr);
      }
      const char* item = result.source.item.name ? NameTable::GetText(result.source.item.name) : "";
      // The attacker's number is printed from the handle, so it still appears when the entity is
      // gone and its name reads "n/a".
      CORE_LOG(LOG_INFO,
               "Damage to  [%d]'%s'%s%s: inflictor [%d]'%s', attacker [%d]'%s', item '%s', health %.1f, damage %.3f "
               "-> health %.1f, restDamage %0.3f, type '%s'",
               ownerId, owner, part, "", inflictorId, inflictor, static_cast<i32>(request.attackerHandle), attacker,
               item, before, result.amount, resists.health, result.restDamage, DamageTypeText(result.flags, type));
    }
  }
  // Runs after the health has changed, and also for hits that took no health. A redirected hit
  // returns earlier, so the reaction belongs to the entity that finally received it.
  if (result.hitReaction && Gameplay().hitReaction) Gameplay().hitReaction(entity, result);
  return result.restDamage;
}

// Must follow the same redirect steps as ApplyDamage, or the forecast would differ from the damage
// dealt.
void HealthComponent::PreviewDamage(const DamageInfo& request, f32* rest, f32* healthDamage) {
  DamageInfo result;
  ComputeDamage(request, result);
  if (result.redirectTarget && result.redirectTarget != entity) {
    if (request.redirectDepth >= kMaxRedirectDepth) {
      CORE_LOG(LOG_ERROR, "HealthComponent::PreviewDamage: redirection deeper than %u", kMaxRedirectDepth);
      *rest = 0.0f;
      *healthDamage = 0.0f;
      return;
    }
    result.flags |= DMG_IGNORE_DAMAGE_SCALE;
    result.redirectDepth = static_cast<u8>(request.redirectDepth + 1);
    *rest = *healthDamage = 0.0f;
    // Writes nothing if the target has no health component, which is why both outputs were zeroed
    // beforehand.
    PreviewDamageToEntity(result.redirectTarget, result, rest, healthDamage);
    return;
  }
  *rest = result.restDamage;
  *healthDamage = result.healthDamage;
}

// The order matters: listeners for damage run first, then death is decided, then the hooks and the
// kill and death listeners follow.
void HealthComponent::TakeDamage(DamageInfo& result) {
  const f32 damage = result.healthDamage;
  // Negative damage is held at 0 so that it cannot heal.
  resists.health -= std::max(damage, 0.0f);
  damagedListeners.Call(entity, result, damage);
  // Read after the damage listeners. If one of them dealt a further, fatal hit, the entity is
  // already dead here and its death is not announced a second time.
  const bool wasDead = IsDead(entity);
  const bool killed = !wasDead && resists.health <= 0.0f;
  result.targetWasDead = wasDead;
  if (AssistTrackingComponent* assist = AssistTrackingComponentType::Get(entity))
    assist->OnDamage(result, damage, killed);
  if (DamageCollectorComponent* collector = DamageCollectorComponentType::Get(entity))
    collector->OnDamage(result, damage);
  EngineEntity* dealer = DamageDealer(result);
  if (const DamageFeedbackComponent* feedback = DamageFeedbackComponentType::Get(dealer))
    feedback->damageDealtListeners.Call(entity, result, damage);
  const GameplayHooks& hooks = Gameplay();
  if (!wasDead) {
    // The combat log gets the damage with the scale divided out: 30 at a scale of 1.5 is logged as
    // 20. A scale of 0 cannot be divided out, so the damage goes in as it is.
    if (reportToRules && hooks.combatLogDamage)
      hooks.combatLogDamage(entity, result, result.scale != 0.0f ? damage / result.scale : damage, killed, wasDead);
    if (damage > 0.0f && result.shotId != 0) WeaponShotTracker::OnDamage(result);
    // Contact and beam damage that no shot carries counts a hit for the live part that dealt it (a
    // dying part's own blast is no hit of its family, nor is a part's share of its car's ramming).
    if (damage > 0.0f && result.shotId == 0 && result.inflictor && result.inflictor != entity &&
        !IsDead(result.inflictor) && !result.Has(DMG_COLLISION))
      FamilyTally::CountHit(FamilyTally::FamilyOf(result.inflictor));
  }
  if (killed) {
    // Set before the listeners run, so further damage they deal to this entity passes through as
    // rest instead of killing it again.
    entity->m_stateFlags |= ENTITY_DEAD;
    if (const DamageFeedbackComponent* feedback = DamageFeedbackComponentType::Get(dealer))
      feedback->killListeners.Call(entity, result, 0.0f);
    // The entity's own listeners hear of the death after the dealer's kill listeners; both get a
    // damage of 0.
    diedListeners.Call(entity, result, 0.0f);
  }
  if (reportToRules && !wasDead && hooks.rulesExist && hooks.rulesExist() && hooks.rulesDamage)
    hooks.rulesDamage(entity, result, killed, damage);
}

void HealthComponent::Heal(const HealInfo& heal) {
  if (!(heal.flags & 1u)) return;
  CheckAuthority(entity, heal.healer);
  const f32 old = resists.health;
  // The maximum caps the result: 90 healed by 50 with a maximum of 100 gives 100, and the rules
  // are told 10, the health really gained.
  const f32 now = std::min(old + heal.amount, resists.maxHealth);
  resists.health = now;
  const GameplayHooks& hooks = Gameplay();
  if (reportToRules && hooks.rulesExist && hooks.rulesExist() && hooks.rulesHeal)
    hooks.rulesHeal(entity, std::max(now, 0.0f) - std::max(old, 0.0f));
}

// Keeps the health fraction: 50 of 200 scaled by 1.5 becomes 75 of 300, and 0.25 is returned.
// Without a positive old maximum there is no fraction, so health is set to the new maximum and 0
// returned.
f32 HealthComponent::ScaleMaxHealth(f32 factor) {
  const f32 oldMax = resists.maxHealth;
  resists.maxHealth = oldMax * factor;
  if (!(oldMax > 0.0f)) {
    resists.health = resists.maxHealth;
    return 0.0f;
  }
  const f32 fraction = resists.health / oldMax;
  resists.health = fraction * resists.maxHealth;
  return fraction;
}

// ReadNetState must read the same fields in the same order.
void HealthComponent::WriteNetState(BitStreamDelta& stream) const {
  const f32 maximum = resists.maxHealth;
  stream.WriteFloat(maximum);
  u16 q = 0;
  if (maximum > 0.0f) {
    // Clamping keeps the fraction within 0 to 1, so the rounded value fits 16 bits: 50 of 200
    // gives 0.25 and is sent as 16384.
    const f32 fraction = std::clamp(resists.health, 0.0f, maximum) / maximum;
    if (fraction > 0.0f) q = static_cast<u16>(std::min(std::floor(fraction * 65535.0f + 0.5f), 65535.0f));
  }
  stream.WriteU16(q);
}

bool HealthComponent::ReadNetState(BitStreamDelta& stream) {
  const f32 maximum = stream.ReadFloat();
  // Both values are read and checked before health is touched, so a failed read leaves the old
  // state in place.
  if (stream.failed) return false;
  const u16 q = stream.ReadU16();
  if (stream.failed) return false;
  // Written as a negated comparison so that NaN fails along with negative values. Marking the
  // stream failed tells the caller's later reads that its data cannot be used.
  if (!(maximum >= 0.0f) || !std::isfinite(maximum)) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "HealthComponent::ReadNetState: invalid maximum health %g for %s", static_cast<double>(maximum),
             entity ? entity->Describe(text) : "n/a");
    stream.failed = true;
    return false;
  }
  resists.maxHealth = maximum;
  // Multiplying by 65537 stretches 16 bits over 32: 65535 becomes 2^32 - 1, which rounds to 2^32
  // as a float, so full health comes back as exactly the maximum. The 16384 of a quarter comes
  // back as about 50.0008 of 200.
  resists.health = static_cast<f32>(static_cast<u32>(q) * 65537u) * 0x1p-32f * maximum;
  return true;
}

// ---- entity-level ----

f32 HealthComponent::GetHealth(const EngineEntity* e) {
  const HealthComponent* c = HealthComponentType::Get(e);
  return c ? c->resists.health : 0.0f;
}
f32 HealthComponent::GetMaxHealth(const EngineEntity* e) {
  const HealthComponent* c = HealthComponentType::Get(e);
  return c ? c->resists.maxHealth : 0.0f;
}
f32 HealthComponent::GetHealthFraction(const EngineEntity* e) {
  const HealthComponent* c = HealthComponentType::Get(e);
  // Entities without health count as full, while GetHealth gives 0 for them. The test also
  // prevents a division by zero.
  if (!c || !(c->resists.maxHealth > 0.0f)) return 1.0f;
  return c->resists.health / c->resists.maxHealth;
}
void HealthComponent::SetMaxHealth(EngineEntity* e, f32 value) {
  if (HealthComponent* c = HealthComponentType::Get(e)) {
    c->resists.maxHealth = value;
    // Lowering the maximum pulls health down with it; raising it leaves health unchanged.
    if (c->resists.health > value) c->resists.health = value;
  }
}
void HealthComponent::SetHealth(EngineEntity* e, f32 value) {
  // Capped by the current maximum, so to raise both, set the maximum first. ENTITY_DEAD and the
  // listeners are not involved.
  if (HealthComponent* c = HealthComponentType::Get(e)) c->resists.health = std::min(value, c->resists.maxHealth);
}
// Points into the component itself, so writes take effect at once and skip the limits kept by the
// setters.
HealthResists* HealthComponent::GetResists(EngineEntity* e) {
  HealthComponent* c = HealthComponentType::Get(e);
  return c ? &c->resists : nullptr;
}
f32 HealthComponent::ApplyDamageToEntity(EngineEntity* e, const DamageInfo& request) {
  HealthComponent* c = HealthComponentType::Get(e);
  // An entity without the component takes nothing and returns no rest.
  return c ? c->ApplyDamage(request) : 0.0f;
}
void HealthComponent::PreviewDamageToEntity(EngineEntity* e, const DamageInfo& request, f32* rest, f32* healthDamage) {
  if (HealthComponent* c = HealthComponentType::Get(e)) c->PreviewDamage(request, rest, healthDamage);
}
void HealthComponent::HealEntity(EngineEntity* e, const HealInfo& heal) {
  if (HealthComponent* c = HealthComponentType::Get(e)) c->Heal(heal);
}
void HealthComponent::Kill(EngineEntity* e) {
  if (!e || !e->IsA(BaseEntity::s_class)) return;
  // Replicas must be turned away here because ApplyDamage checks that inflictor and owner are
  // authoritative. The dead have already announced their death.
  if (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_REPLICA | ENTITY_DEAD)) return;
  // Death goes through the normal damage path, with the entity as its own inflictor and attacker
  // and its current health as the amount, so listeners and hooks run as for other kills.
  DamageInfo request(e, e, GetHealth(e), kDamageKillFlags);
  ApplyDamageToEntity(e, request);
}
