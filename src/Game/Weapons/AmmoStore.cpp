// The ammunition store's setup, consumption, refills and replicated state.
#include "Game/Weapons/AmmoStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "GameShared/CarHeroDef.h"
#include "Game/Car/CarScriptServices.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponTally.h"

namespace {

// Strengthens or weakens v by s without changing its sign: v = 2 with s = 0.5 gives 3, and v = 3
// with s = -0.5 gives 3 / 1.5 = 2. The divisor is above 1 for a negative s, so it cannot reach
// zero.
f32 Combine(f32 v, f32 s) { return s >= 0.0f ? (1.0f + s) * v : v / (1.0f - s); }

// An empty item, an unset hook, a missing perk and a non-finite number all come back as 0, which
// adds nothing to a bonus.
f32 PerkValue(const DamageItems::ItemRef& item, const char* key) {
  f32 v = 0.0f;
  if (item.Empty() || !CarItems().perkNumber || !CarItems().perkNumber(item, key, &v) || !std::isfinite(v)) return 0.0f;
  return v;
}

f32 TableFloat(const ScriptTable* t, const char* key, f32 fallback = 0.0f) {
  f32 v = fallback;
  if (t && t->IsTable()) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}

// "%s" of a key pattern filled with the owner's key.
const char* Key(char* buffer, u32 size, const char* pattern, const char* key) {
  // The result is the caller's buffer itself, so a second key built in the same buffer overwrites
  // the first.
  std::snprintf(buffer, size, pattern, key);
  return buffer;
}
}  // namespace

// The values are borrowed from the car and must not outlive it. The source identifies the modifier
// set, which Setup compares to notice a change of mode.
GameModeModifiers CarGameModeModifiers(const Car* car) {
  GameModeModifiers m;
  if (!car) return m;
  m.source = car->m_modifierSource;
  m.values = car->m_modifierSource ? &car->m_modifiers : nullptr;
  m.carClass = static_cast<i32>(car->GetMovementType());
  return m;
}

// Works on a copy and writes it back only when finite, so a failed lookup or a bad modifier leaves
// the value as it was. The class is checked to be 0 to 2 before its conversion to unsigned.
void ApplyGameModeModifiers(const GameModeModifiers* modifiers, const DamageItems::ItemRef& item, const char* key,
                            f32& value) {
  if (!modifiers || !modifiers->values || modifiers->values->Empty() || modifiers->carClass < 0 ||
      modifiers->carClass >= 3 || !key || item.Empty() || !CarItems().itemDefinition)
    return;
  CarModifierTarget target;
  target.movementType = static_cast<u32>(modifiers->carClass);
  if (!CarItems().itemDefinition(item, &target.itemDef, &target.itemSubtype) || target.itemDef == 0) return;
  f32 v = value;
  modifiers->values->Apply(v, StringView(key), target);
  if (std::isfinite(v)) value = v;
}

// Rounds towards positive infinity: 2.1 gives 3, 2.0 gives 2 and -2.7 gives -2. The clamp is done
// in f64 because f32 cannot hold 2147483647 exactly, and converting an out-of-range float to an
// integer is undefined.
i32 AmmoCeil(f32 p) {
  if (!std::isfinite(p)) return 0;
  const f32 t = std::trunc(p);
  const f64 clamped = std::clamp(static_cast<f64>(t), -2147483648.0, 2147483647.0);
  i32 r = static_cast<i32>(clamped);
  if (p > 0.0f && p != t && r < 2147483647) ++r;
  return r;
}

i32 CarAmmoTypeFromName(const char* text) {
  const u32 kind = ParseAmmoKind(text);
  return kind < kCarAmmoKinds ? static_cast<i32>(kind) : -1;
}

// A part finds its car through its parent; any other owner has to be the car itself.
Car* AmmoStore::GetCar() const {
  if (!owner) return nullptr;
  if (owner->IsA(CarPart::s_class)) return GetOwnerCar(owner->Parent());
  return AsCar(owner);
}

i32 AmmoStore::GetCount() const {
  if (kind == kCarAmmoOwn) return count;
  const Car* car = GetCar();
  return car && kind >= 0 && kind < 5 ? car->m_script.ammo[kind] : 0;
}

// An own count is negative when unlimited, so it is tested against 0 and not for being positive.
// The car's shared pools have no such meaning and must be above 0.
bool AmmoStore::HasReserve() const {
  if (kind == kCarAmmoOwn) return count != 0;
  const Car* car = GetCar();
  return car && kind >= 0 && kind < 5 && car->m_script.ammo[kind] > 0;
}

// With a clip, only the rounds in it count: an empty clip is not loaded, however large the
// reserve.
bool AmmoStore::IsLoaded() const { return clipCapacity > 0 ? clip > 0 : HasReserve(); }

// Unlike IsLoaded, this also counts a refill under way, so a gun in the middle of a reload still
// has ammunition.
bool AmmoStore::HasAnyAmmo() const {
  if (clipCapacity > 0 && (clip > 0 || refilling)) return true;
  return HasReserve();
}

// Without a car nothing is charged, just as under the infinite-ammunition aura.
bool AmmoStore::Charges(const Car* car) const {
  return car && !AuraHolderComponent::HasAura(AuraHolderComponent::Get(car), kAuraInfinityWeaponAmmo);
}

// False means that the reserve was empty. An unlimited count, a missing car or an unknown pool
// answers true with nothing taken.
bool AmmoStore::TakeFromReserve() {
  if (kind != kCarAmmoOwn) {
    Car* car = GetCar();
    if (!car || kind < 0 || kind >= 5) return true;
    i32& pool = car->m_script.ammo[kind];
    if (pool < 1) return false;
    pool = std::max(pool - 1, 0);
    return true;
  }
  if (count < 0) return true;
  if (count == 0) return false;
  --count;
  // A store with a clip may still hold rounds there, so Consume reports the end for it; without a
  // clip the last unit is the end.
  if (count == 0 && clipCapacity == 0) MarkOutOfAmmunition(owner, GetCar());
  return true;
}

bool AmmoStore::Consume() {
  if (!IsLoaded()) return false;
  Car* car = GetCar();
  const bool charge = Charges(car);
  if (clipCapacity > 0) {
    --clip;
    if (owner && !owner->IsReplica() && owner->IsA(Weapon::s_class)) ++WeaponActionTally().clipShots;
    // Read before the refill below takes its unit. A refill started with the last unit therefore
    // still counts as having had a reserve, and the weapon is not reported empty.
    const bool reserveOk = charge ? HasReserve() : true;
    // A clip filled by one unit waits until it is empty, while a clip of single rounds starts
    // refilling after its first shot. A refill already running is left alone.
    if (!refilling && (clip == 0 || !oneAmmoIsClip) && (reserveOk || emptyRefillAfterLastClip)) {
      refillProgress = 1.0f;
      refilling = true;
      if (charge) {
        // Has to be noted before the unit is taken: a count of 1 becomes 0, and UpdateRefill could
        // no longer tell that this refill was paid for.
        if (emptyRefillAfterLastClip) lastUnitTaken = count == 1;
        TakeFromReserve();
      }
    }
    if (!reserveOk && clip == 0) MarkOutOfAmmunition(owner, car);
    return true;
  }
  if (charge) TakeFromReserve();
  return true;
}

// Throws away the rounds left in the clip. It is refused for an empty clip or a store without one.
bool AmmoStore::ForceRefill() {
  if (!IsLoaded() || clipCapacity == 0) return false;
  clip = 0;
  const bool charge = Charges(GetCar());
  // A refill already under way keeps its progress and is not charged again.
  if (!refilling) {
    if (charge) {
      if (HasReserve()) {
        refillProgress = 1.0f;
        refilling = true;
        TakeFromReserve();
      }
    } else {
      refillProgress = 1.0f;
      refilling = true;
    }
  }
  return true;
}

// The progress runs from 1 down to 0. With a refill time of 4 seconds, speed 2 and dt 0.5, a step
// takes off 2 / 4 * 0.5 = 0.25, so the refill ends after four steps, and the current duration
// reads 2 seconds.
void AmmoStore::UpdateRefill(bool paused, f32 speed, f32 dt) {
  if (clipCapacity == 0) return;
  currentRefillDuration = effectiveRefillTime;
  if (!refilling || paused) return;
  if (effectiveRefillTime > 0.0f) {
    // A non-positive or non-finite speed holds the refill where it is.
    if (!(speed > 0.0f) || !std::isfinite(speed)) return;
    currentRefillDuration = effectiveRefillTime / speed;
    refillProgress = std::clamp(refillProgress - (speed / effectiveRefillTime) * dt, 0.0f, 1.0f);
    // The clamp yields exactly 0 at the end, so this comparison is reliable.
    if (refillProgress != 0.0f) return;
  } else {
    refillProgress = 0.0f;
  }
  // A refill that put rounds into a weapon's clip is one reload of the battle's figures.
  struct CountLoaded {
    const AmmoStore& store;
    const u32 before;
    // Runs at whichever return below is taken, after the clip has changed, so both refill modes
    // are counted in one place.
    ~CountLoaded() {
      if (store.clip > before && store.owner && !store.owner->IsReplica() && store.owner->IsA(Weapon::s_class))
        ++WeaponActionTally().reloads;
    }
  } counted{*this, clip};
  // In this mode a refill may begin with nothing in reserve. The last unit, taken when the refill
  // began, still fills the clip although the count now reads 0. With neither reserve nor such a
  // unit, the refill stays open at progress 0 until a reserve appears.
  if (emptyRefillAfterLastClip) {
    if (HasReserve()) lastUnitTaken = false;
    if (clip < clipCapacity) {
      if (lastUnitTaken) {
        refilling = false;
        clip = oneAmmoIsClip ? clipCapacity : clip + 1;
        lastUnitTaken = false;
      } else if (HasReserve()) {
        clip = oneAmmoIsClip ? clipCapacity : clip + 1;
        lastUnitTaken = false;
      }
    }
    if (HasReserve()) refilling = false;
    return;
  }
  if (clip >= clipCapacity) {
    refilling = false;
  } else if (oneAmmoIsClip) {
    clip = clipCapacity;
    refilling = false;
  } else {
    // One round per full run of the progress: three missing rounds need three refill times,
    // provided the reserve lasts.
    ++clip;
    if (clip >= clipCapacity || !HasReserve())
      refilling = false;
    else
      refillProgress = 1.0f;
  }
}

void AmmoStore::Add(i32 amount) {
  if (kind != kCarAmmoOwn || amount == 0) return;
  // "-1 means unlimited": an unlimited store has nothing to add to.
  if (count < 0 || maximum < 0) return;
  // A negative amount is a request to fill up to the maximum, not a subtraction.
  if (amount < 0) {
    count = maximum;
    return;
  }
  // Summed in 64 bits so that a large amount cannot overflow: 90 plus 20 with a maximum of 100
  // gives 100.
  const i64 sum = static_cast<i64>(count) + amount;
  count = static_cast<i32>(std::min<i64>(std::max<i64>(sum, 0), maximum));
}

// Sums the bonus rounds that one car or part gives on the base. With base 100, a multiplier of
// 0.25 and a box sum of 0.5, the first term is 100 * 0.375 = 37.5, rounded up to 38. The terms are
// rounded one by one, so their sum can exceed a single rounding of the total.
i32 AmmoStore::EntityBonus(const ScriptTable* table, const DamageItems::ItemRef& item, i32 base, f32 boxSum,
                           const char* key) {
  char buffer[96];
  i32 bonus = 0;
  f32 m = 0.0f;
  if (table && table->IsTable() && table->GetFloat(Key(buffer, sizeof buffer, "%s_mul", key), m) && std::isfinite(m)) {
    // Boxes strengthen a positive multiplier only; a penalty is not made larger by them.
    f32 s = m > 0.0f && boxSum > 0.0f ? boxSum : 0.0f;
    s += PerkValue(item, Key(buffer, sizeof buffer, "%s_mul_mul", key));
    const f32 g = Combine(m, s);
    if (g > 0.0f) bonus += AmmoCeil(static_cast<f32>(base) * g);
  }
  // This leaves the perk key in the buffer, and the definition's lookup below reads it from there,
  // so no other key may be built in between.
  bonus += AmmoCeil(static_cast<f32>(base) * PerkValue(item, Key(buffer, sizeof buffer, "perk_%s_mul", key)));
  // The perk that the item's definition names counts on its own.
  f32 named = 0.0f;
  if (item.name && DefinitionPerkNumber(table, buffer, &named)) bonus += AmmoCeil(static_cast<f32>(base) * named);
  return bonus;
}

// Moves ammunition from the count into the clip: 7 units with capacity 5 leave 5 in the clip and 2
// in the count. When one unit is a whole clip, those 7 become a full clip and 6. An unlimited
// count fills the clip and stays negative.
void AmmoStore::FillClip() {
  const u32 cap = clipCapacity;
  if (cap == 0) return;
  if (count < 0) {
    clip = cap;
  } else if (oneAmmoIsClip) {
    if (count == 0) {
      clip = 0;
    } else {
      clip = cap;
      --count;
    }
  } else {
    clip = std::min(static_cast<u32>(count), cap);
    count -= static_cast<i32>(clip);
  }
}

// A partly used clip that takes one unit as a whole is left until it is empty; a clip of single
// rounds is topped up.
void AmmoStore::StartRefillIfNeeded() {
  if (!refilling && clipCapacity > 0 && clip < clipCapacity && HasReserve() && (clip == 0 || !oneAmmoIsClip)) {
    refillProgress = 1.0f;
    refilling = true;
  }
}

// Runs at the first setup and again when parts or modifiers change. It settles the kind, the
// modified base, the clip and refill values and then the maximum, and last fits the count to that
// maximum. A store on one of the car's shared pools leaves early, since its amount belongs to the
// car. A base of 0 or less, or a missing key, makes the store unlimited.
void AmmoStore::Setup(const AmmoSetupSource& source, const char* key, bool initial, const Car* heroCar,
                      const GameModeModifiers* modifiers, f32 fraction, f32 refillMultiplier,
                      EngineEntity* changedPart) {
  const ScriptTable* def = source.def;
  if (!def || !def->IsTable()) return;
  char buffer[96];
  const char* typeText = nullptr;
  if (def->GetString("car_ammo_type", typeText) && typeText && typeText[0]) {
    const i32 k = CarAmmoTypeFromName(typeText);
    if (k < 0) CORE_LOG(LOG_ERROR, "%s. unknown car_ammo_type = '%s'", source.defName, typeText);
    kind = k < 0 ? kCarAmmoOwn : k;
  }
  if (kind != kCarAmmoOwn) return;
  if (!std::isfinite(fraction)) fraction = 0.0f;

  f32 remaining = 0.0f;
  // The filled share has to be taken while the old maximum still stands: 30 of 120 is 0.25, which
  // becomes 50 when the new maximum is 200.
  if (maximum > 0 && modifiers && modifiers->source != appliedModifierSet) {
    remaining = static_cast<f32>(count) / static_cast<f32>(maximum);
    appliedModifierSet = modifiers->source;
  }
  i32 base = -1;
  def->GetInt(key, base);
  if (modifiers) {
    // Through the mode's modifiers as a float, truncated back (held in the integer range).
    f32 v = static_cast<f32>(base);
    ApplyGameModeModifiers(modifiers, source.item, key, v);
    // 2147483520 is the largest f32 below 2^31, so the conversion stays in range.
    base = static_cast<i32>(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
  }

  i32 clipCap = 0;
  def->GetInt("clip_capacity", clipCap);
  clipCapacity = static_cast<u32>(std::max(clipCap, 0));
  refillTime = std::max(TableFloat(def, "ammo_refill_time"), 0.0f);
  const f32 multiplier = std::isfinite(refillMultiplier) ? refillMultiplier : 1.0f;
  effectiveRefillTime = std::max(refillTime * multiplier, 0.0f);
  def->GetBool("one_ammo_is_clip", oneAmmoIsClip);
  def->GetBool("ammo_refill_time_used_for_average_cooldown", refillTimeForAverageCooldown);
  def->GetBool("empty_refill_after_last_clip", emptyRefillAfterLastClip);

  // Kept for the test near the end that notices a store coming back from empty.
  const i32 countBefore = count;
  if (base <= 0) {
    count = -1;
    maximum = -1;
    if (clipCapacity == 0) return;
    if (initial) FillClip();
    StartRefillIfNeeded();
    return;
  }

  // The maximum: the base and every bonus, summed in 64 bits and kept within the signed range.
  i64 m = base;
  Car* car = GetCar();
  i32 changedBonus = 0;
  if (car) {
    const ScriptTable* carDef = car->Def() ? car->Def()->scriptTable : nullptr;
    m += EntityBonus(carDef, GetEntityKepItem(car), base, 0.0f, key);
    // The ammunition boxes: the perk the car's definition names, then the car's own.
    f32 boxSum = PerkValue(GetEntityKepItem(car), "ammoBox_mul"), carNamed = 0.0f;
    if (DefinitionPerkNumber(carDef, "ammoBox_mul", &carNamed)) boxSum += carNamed;
    for (u32 i = 0; i < car->PartCount(); ++i) {
      CarPart* part = car->PartAt(i);
      if (!part) continue;
      const i32 b =
          EntityBonus(part->Def() ? part->Def()->scriptTable : nullptr, GetEntityKepItem(part), base, boxSum, key);
      m += b;
      // The changed part's own share is remembered so that the count can later move by that share
      // and not by the whole maximum.
      if (part == changedPart) changedBonus = b;
    }
  }
  // The owner's own perks: the one its definition names, then its item's.
  Key(buffer, sizeof buffer, "self_%s_mul", key);
  if (f32 self = 0.0f; DefinitionPerkNumber(def, buffer, &self)) m += AmmoCeil(static_cast<f32>(base) * self);
  m += AmmoCeil(static_cast<f32>(base) * PerkValue(source.item, buffer));
  if (heroCar) {
    // The hero's addend counts for every item; its multiplier only where its subtype mask and its
    // exclusions let it act on the owner's item.
    i32 add = 0;
    const CarHeroDef* hero = heroCar->m_hero.def;
    if (hero && hero->params.IsTable() && hero->params.GetInt(Key(buffer, sizeof buffer, "%s_add", key), add))
      m += add;
    f32 mul = 0.0f;
    if (CarItems().perkParameter &&
        CarItems().perkParameter(*heroCar, source.item, Key(buffer, sizeof buffer, "%s_mul", key), &mul) &&
        std::isfinite(mul))
      m += AmmoCeil(static_cast<f32>(base) * mul);
  }
  maximum = static_cast<i32>(std::clamp<i64>(m, -2147483647, 2147483647));
  if (maximum <= 0) {
    if (initial) FillClip();
    StartRefillIfNeeded();
    return;
  }

  if (initial) {
    count = maximum;
    i32 starting = 0;
    // A starting amount of 0 counts as not given and leaves the store full, while a negative one
    // starts it empty. The first clip then comes out of this count: 100 with a clip of 30 single
    // rounds leaves 70.
    if (def->GetInt("starting_ammo", starting) && starting != 0) count = std::min(maximum, std::max(starting, 0));
    FillClip();
    StartRefillIfNeeded();
    return;
  }
  const auto clampCount = [&](i64 v) { return static_cast<i32>(std::clamp<i64>(v, 0, maximum)); };
  // A changed part moves the count by a fraction of its bonus: a bonus of 38 at 0.5 adds 19. A new
  // modifier set keeps the filled share instead. Otherwise a fraction of the maximum is added, and
  // a fraction of 0 just fits the old count under the new maximum.
  if (changedPart)
    count = clampCount(static_cast<i64>(count) + AmmoCeil(static_cast<f32>(changedBonus) * fraction));
  else if (remaining > 0.0f)
    count = clampCount(AmmoCeil(static_cast<f32>(maximum) * remaining));
  else
    count = clampCount(static_cast<i64>(count) + AmmoCeil(static_cast<f32>(maximum) * fraction));
  if (clipCapacity > 0 && oneAmmoIsClip) {
    if (count <= 0) {
      StartRefillIfNeeded();
      return;
    }
    // A full store gives up one unit for the clip, as FillClip does at the first setup: a maximum
    // of 10 leaves 9.
    if (count == maximum && (!refilling || changedPart)) --count;
  }
  if (count > 0 && fraction != 0.0f && countBefore <= 0) {
    // Back from empty: the power component takes its saved state again.
    if (PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(owner) : nullptr) {
      power->outOfAmmo = power->savedOutOfAmmo;
      power->priority = power->configuredPriority;
    }
    // Only the authoritative car lays its power out; a replica is told the layout.
    if (car && !car->IsReplica()) car->DistributePowerNow();
  }
  StartRefillIfNeeded();
}

// The reader must take the same fields in the same order. The kind and the clip capacity are not
// sent, so both ends need the same values from their own setup or the stream falls out of step.
void AmmoStore::WriteNetState(BitStreamDelta& stream) const {
  if (kind != kCarAmmoOwn) return;
  stream.WriteUInt32(static_cast<u32>(count));
  if (clipCapacity == 0) return;
  stream.WriteUInt32(clip);
  stream.WriteBool(refilling);
  stream.WriteFloat(refillProgress);
  stream.WriteFloat(currentRefillDuration);
}

void AmmoStore::ReadNetState(BitStreamDelta& stream) {
  if (kind != kCarAmmoOwn) return;
  // The cast brings a negative count through unchanged, so unlimited stays unlimited on the other
  // end.
  count = static_cast<i32>(stream.ReadUInt32());
  if (clipCapacity == 0) return;
  const u32 c = stream.ReadUInt32();
  const bool r = stream.ReadBool();
  const f32 p = stream.ReadFloat();
  const f32 d = stream.ReadFloat();
  // The clip never holds more than both ends' capacity; a non-finite fraction or duration keeps ours.
  clip = std::min(c, clipCapacity);
  refilling = r;
  if (std::isfinite(p)) refillProgress = std::clamp(p, 0.0f, 1.0f);
  if (std::isfinite(d) && d >= 0.0f) currentRefillDuration = d;
}

// Setup undoes this when ammunition returns, using the saved state and the configured priority. A
// deferred component just notes the event and keeps its present state, with no new power layout.
void MarkOutOfAmmunition(EngineEntity* entity, Car* car) {
  PowerComponent* power = entity && CarPowerParts().component ? CarPowerParts().component(entity) : nullptr;
  if (!power) return;
  if (power->deferred) {
    power->pendingOutOfAmmo = true;
    return;
  }
  power->outOfAmmo = true;
  power->priority = 2147483647;
  if (car && !car->IsReplica()) car->DistributePowerNow();
}
