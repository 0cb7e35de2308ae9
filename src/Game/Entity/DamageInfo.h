// A damage request and what the damaged entity's health makes of it.
//
// An inflictor builds a `DamageInfo` and hands it to `HealthComponent::ApplyDamage` of the damaged
// entity; the health component fills in the results (health damage, the rest that passes on, the
// absorbed share and the factors it used). `DamageListenerList` is the list of parties that hear of
// damage and kills. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EngineEntity.h"

// The request's flag word: the low byte is the kind, the rest are modifiers.
enum DamageFlags : u32 {
  DMG_GENERIC = 0x1,
  DMG_DIRECT = 0x2,
  DMG_BLAST = 0x4,
  DMG_COLLISION = 0x8,
  DMG_FLAME = 0x10,
  DMG_ENERGY = 0x20,
  DMG_FROST = 0x40,
  DMG_SAW = 0x80,
  DMG_AOE = 0x100,
  DMG_IGNORE_DAMAGE_SCALE = 0x200,  // no multipliers: the request is taken unchanged
  DMG_CONTINUOUS = 0x400,
  DMG_SUICIDE = 0x800,  // passes through invulnerability
  DMG_HUD_IMPORTANT = 0x1000,
  DMG_HUD_HIDDEN = 0x2000,
  DMG_INTRUDER = 0x4000,
  DMG_KICK_EXCESSIVE_BOT = 0x8000,
  DMG_PIERCING = 0x10000,
  DMG_SUICIDE_DESPAWN = 0x20000,
  DMG_HIGH_CAR_RESIST = 0x40000,
  DMG_CONTACT = 0x80000,
  DMG_PIERCING_TRANSITION = 0x100000,
  DMG_WITHOUT_TRANSMISSION = 0x200000,
  DMG_AI_WEAPON = 0x400000,
  DMG_WEAK_POINT = 0x800000,
  DMG_COPY_TO_OWNER = 0x1000000,
  DMG_DIRECT_PIERCING = 0x2000000,
  DMG_MELEE = 0x4000000,
  DMG_NON_LETHAL = 0x10000000,     // health stays at least 1
  DMG_NO_AURA_BONUS = 0x20000000,  // the attacker's mark auras do not count
};
constexpr u32 kDamageKillFlags = DMG_GENERIC | DMG_IGNORE_DAMAGE_SCALE | DMG_SUICIDE;
constexpr u32 kDamageCargoDespawnFlags = DMG_GENERIC | DMG_IGNORE_DAMAGE_SCALE | DMG_SUICIDE_DESPAWN;

// m_setupFlags as the damage flags: the entity takes damage / resists friendly fire.
constexpr u8 kEntityDamageable = 0x80;
constexpr u8 kEntityFriendlyFireResist = 0x40;
// m_stateFlags: the entity is no target for enemies.
constexpr u8 kEntityStateNotTargetable = 0x20;

// An item as the damage bookkeeping knows it: interned name and qualifier, value and flag. Empty when
// the name is 0. The server objects' item reference (text names, lifetime) is another type of the same
// name; the namespace keeps the two apart at link time until they become one.
namespace DamageItems {
struct ItemRef {
  u32 name = 0;
  u32 qualifier = 0;
  u64 value = 0;
  bool flag = false;

  bool Empty() const { return name == 0; }
  bool operator==(const DamageItems::ItemRef& o) const {
    return name == o.name && qualifier == o.qualifier && value == o.value && flag == o.flag;
  }
};
}  // namespace DamageItems

// Where damage came from: the dealing item and the inflicting entity's definition name.
struct DamageSource {
  DamageItems::ItemRef item;
  u32 sourceName = 0;  // NameTable id
  bool operator==(const DamageSource& o) const { return item == o.item && sourceName == o.sourceName; }
};

struct DamageInfo {
  DamageInfo() = default;
  // A request from `inflictor` on behalf of `attacker` (may be null), its source taken from the inflictor.
  DamageInfo(EngineEntity* inflictor, EngineEntity* attacker, f32 amount, u32 flags);

  u32 Kind() const { return flags & 0xFFu; }
  // The kind bit of a definition's damage-kind name ("generic", "direct", "blast", "collision",
  // "flame", "energy", "frost", "saw"), compared without regard to case; 0 for null or another name.
  static u32 KindFromName(const char* name);
  bool Has(u32 flag) const { return (flags & flag) != 0; }

  EngineEntity* inflictor = nullptr;
  EntityHandle attackerHandle = kNoEntityHandle;
  EntityHandle dealerHandle = kNoEntityHandle;  // none: the attacker deals
  EngineEntity* hitPart = nullptr;
  const struct CollisionObject* hitObject = nullptr;  // the hit shape of the target, when the hit names one
  DamageSource source;
  Vec3 position{0.0f, 0.0f, 0.0f};
  Vec3 direction{0.0f, 0.0f, 0.0f};
  f32 amount = 0.0f;
  f32 scale = 1.0f;
  u32 flags = 0;
  f32 transmissionMul = 1.0f;
  u32 shotId = 0;       // the shot tracker's id of the shot the damage belongs to (0: none)
  u32 blastSerial = 0;  // the blast that dealt it: every blast takes the next number (0: no blast)
  EngineEntity* redirectTarget = nullptr;
  EngineEntity* auraCarrier = nullptr;
  // results
  f32 healthDamage = 0.0f;
  f32 restDamage = 0.0f;
  f32 absorbedDamage = 0.0f;
  f32 multiplier = 1.0f;
  f32 armorFactor = 1.0f;
  f32 levelScale = 1.0f;
  f32 resistReduction = 0.0f;
  f32 transmissionBonus = 0.0f;
  f32 resistBonus = 0.0f;
  u8 carState = 0;
  bool targetWasDead = false;
  bool hitReaction = false;
  bool ignoreResist = false;
  // Requests passed on by redirection so far (bounded by the health component).
  u8 redirectDepth = 0;
};

EngineEntity* DamageAttacker(const DamageInfo& request);
// The dealer, or the attacker when no dealer is named.
EngineEntity* DamageDealer(const DamageInfo& request);
// The attacker's player slot, else the inflictor's; -1 for none.
i32 DamageAttackerPlayer(const DamageInfo& request);
// The attacker's relationship group, else the inflictor's, else 0.
i32 DamageAttackerGroup(const DamageInfo& request);

// The kind's name (the lowest kind bit wins, "<BAD TYPE>" for none) and "|NAME" for each modifier.
constexpr u32 kDamageTypeTextSize = 256;
const char* DamageTypeText(u32 flags, char (&out)[kDamageTypeTextSize]);

// Parties that hear of damage: a free function, or a method of a live BaseEntity found by handle.
// Where a listener list goes past its inline room: blocks kept for reuse (HealthComponent.cpp).
struct DamageListenerSpill {
  static IAllocator* Get();
};

class DamageListenerList {
 public:
  // A list past its inline room (sticky bombs on one car each listen) takes room for this many at
  // once, from blocks made at load; past those the heap.
  static constexpr u32 kSpillEntries = 32;
  // The blocks made once, at the first damage collector's attach (a level's load).
  static void KeepSpills();
  using Function = void (*)(EngineEntity* damaged, const DamageInfo& request, f32 damage);
  using Method = void (*)(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  struct Entry {
    EntityHandle listener = kNoEntityHandle;
    Method method = nullptr;
    Function function = nullptr;
  };

  void Add(Function function) { AddEntry(Entry{kNoEntityHandle, nullptr, function}); }
  void Add(EntityHandle listener, Method method) { AddEntry(Entry{listener, method, nullptr}); }
  // Drops every entry of the function or of the listener.
  void Remove(Function function);
  void Remove(EntityHandle listener);
  u32 Size() const { return m_entries.Size(); }

  // Walks a copy taken before the first call, so listeners may change the list; dead listeners and
  // listeners that are no BaseEntity are skipped.
  void Call(EngineEntity* damaged, const DamageInfo& request, f32 damage) const;

 private:
  void AddEntry(const Entry& e) {
    if (m_entries.Size() == m_entries.Capacity() && m_entries.Capacity() < kSpillEntries) m_entries.Reserve(kSpillEntries);
    m_entries.PushBack(e);
  }
  InlineVector<Entry, 4, DamageListenerSpill> m_entries;
};
