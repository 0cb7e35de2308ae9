// The shot's own rules beside the launch: which projectile description a shot uses, what the weapon's
// perk does before and after it, the per-pellet shot modifiers (damage, impulse, blast, calcination,
// flags, speed and range), the shot record's lifetime and the heat share of a shot. Main thread only.
//
// [SECTION] definition keys and alternation
// [SECTION] perk before and after the shot
// [SECTION] shot modifiers
// [SECTION] launch frames and recoil
// [SECTION] lifetime and heat
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Car/Car.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/WeaponSpread.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace {
using PM = PerkMechanic;

// The transition value is the piercing bit plus 0x100000, so a test for the piercing bit matches
// both.
constexpr u32 kFlagPiercing = 0x10000, kFlagPiercingTransition = 0x110000, kFlagMerciful = 0x10000000,
              kFlagIgnoreTransition = 0x200000;

f32 KeyFloat(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t && t->IsTable()) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
bool KeyBool(const ScriptTable* t, const char* key) {
  bool v = false;
  if (t && t->IsTable()) t->GetBool(key, v);
  return v;
}

// A float key of the weapon's perk that the perk record does not keep (through the item tables;
// `fallback` without them or the key).
f32 PerkKey(const Weapon& w, const char* key, f32 fallback) {
  f32 v = fallback;
  if (GetWeaponServices().itemKey && GetWeaponServices().itemKey(w, true, key, &v) && std::isfinite(v)) return v;
  return fallback;
}

// Any position at or past the last wraps to 0: with 3 entries, 2 is followed by 0.
u32 NextWrapped(u32 p, u32 n) { return p + 1 >= n ? 0 : p + 1; }
}  // namespace

// [SECTION] definition keys and alternation

WeaponShotKeys ReadWeaponShotKeys(const ScriptTable* d) {
  // A null or non-table definition gives neutral keys: zero for the damage shares and 1 for the
  // scales and the range coefficient.
  WeaponShotKeys k;
  ProjectileAlternation& a = k.alternation;
  a.perShot = KeyBool(d, "alternation_projectile_types_per_shot");
  a.perSeries = KeyBool(d, "alternation_projectile_types_per_series");
  a.perBeginningSeries = KeyBool(d, "alternation_projectile_types_per_beginning_series");
  a.iteratePerBeginningSeries = KeyBool(d, "iterate_projectile_types_per_beginning_series");
  // The tension switches hold only for a tension weapon.
  const bool tension = KeyBool(d, "tension_mechanic");
  a.byTension = tension && KeyBool(d, "alternation_projectile_types_by_tension");
  // A zero limit makes ChooseAlternatingDescription divide the tension evenly among the
  // descriptions instead of splitting it at one threshold.
  a.switchingLimit = a.byTension ? std::clamp(KeyFloat(d, "projectile_type_switching_limit_by_tension", 0.0f), 0.0f, 1.0f)
                                 : 0.0f;
  a.invertByFullTension = tension && KeyBool(d, "invert_alternation_projectile_types_by_full_tension");
  k.damageOverheatMul = KeyFloat(d, "damage_overheat_mul", 0.0f);
  k.burstDamageMul = KeyFloat(d, "burst_damage_mul", 0.0f);
  k.lastBulletDamageMul = KeyFloat(d, "last_bullet_damage_mul", 0.0f);
  k.lastBulletInBurstDamageMul = KeyFloat(d, "last_bullet_in_burst_damage_mul", 0.0f);
  k.preoverheatDamageMul = KeyFloat(d, "preoverheat_damage_mul", 0.0f);
  k.healthCoefDamageMul = KeyFloat(d, "health_coef_damage_mul", 0.0f);
  k.decreaseHeatWhileNotMoving = KeyFloat(d, "decrease_heat_while_not_moving", 0.0f);
  k.tensionMinRangeCoef = KeyFloat(d, "tension_min_range_coef", 1.0f);
  k.ignoreDamageTransition = KeyBool(d, "ignore_damage_transition");
  k.tensionPerkEffect = tension && KeyBool(d, "tension_perk_effect");
  k.recoilYScale = KeyFloat(d, "recoil_impulse_y_scale", 1.0f);
  k.spreadScaleX = KeyFloat(d, "spread_scale_x", 1.0f);
  k.spreadScaleY = KeyFloat(d, "spread_scale_y", 1.0f);
  k.recoilFlyBreaker = KeyBool(d, "recoil_impulse_uses_fly_breaker");
  k.recoilUsesSpread = KeyBool(d, "recoil_impulse_uses_spread");
  return k;
}

void Weapon::ReadBallLightningIndex(const ScriptTable* d) {
  // Both results are cleared before the early returns, so a definition without a usable projectile
  // doesn't keep the previous one's values.
  m_ballLightningIndex = -1;
  m_weaponFlag = 0;
  const char* projectile = nullptr;
  EntityDefTable* defs = EntityDefTable::Get();
  if (!d || !d->IsTable() || !d->GetString("projectile", projectile) || !projectile || !*projectile || !defs) return;
  const EntityDef* def = defs->Find(NameTable::Intern(StringView(projectile)));
  const ScriptTable* t = def ? def->scriptTable : nullptr;
  // Tells whether the key holds a non-empty string; a null table counts as no.
  const auto names = [t](const char* key) {
    const char* area = nullptr;
    return t && t->IsTable() && t->GetString(key, area) && area && *area;
  };
  // Set before the ball lightning checks, because those return early for projectiles that have no
  // such index.
  m_weaponFlag = names("burning_area_def") || names("frost_area_def") ? 1 : 0;
  i32 index = -1;
  if (!t || !t->IsTable() || !t->GetInt("ball_lightning_projectile_index", index) || index == -1) return;
  // The index is checked against the weapon's own descriptions, so these must be counted before
  // this runs. A missing key or -1 means none and isn't logged.
  if (index >= 0 && static_cast<u32>(index) < m_descriptionCount)
    m_ballLightningIndex = index;
  else
    CORE_LOG(LOG_ERROR, "Weapon::Spawn: Invalid 'ball_lightning_projectile_index' for '%s'.", projectile);
}

// Picks the description for one shot. `p` is the caller's cursor and carries over between shots.
// The modes are tested in a fixed order and the first one that applies decides, so moving a block
// changes weapons that set several keys.
u32 ChooseAlternatingDescription(const ProjectileAlternation& a, u32 n, u32& p, bool first, bool last, bool tension,
                                 f32 t, u32 requested) {
  // Treats no descriptions as one, since n - 1 would wrap around in unsigned arithmetic.
  if (n == 0) n = 1;
  // The cursor may come from a longer list.
  if (p >= n) p = 0;
  // Uses the cursor, then moves it: three descriptions go 0, 1, 2, 0 across bursts as well as
  // within them.
  if (a.perShot) {
    const u32 use = p;
    p = NextWrapped(p, n);
    return use;
  }
  if (a.perSeries) {
    const u32 use = p;
    // The cursor moves after the burst's last shot, so a whole burst shares one description.
    if (last) p = NextWrapped(p, n);
    return use;
  }
  if (a.perBeginningSeries) {
    // Moves before use and starts again with the burst: with three descriptions a burst of four
    // goes 0, 1, 2, 0.
    p = first ? 0 : NextWrapped(p, n);
    return p;
  }
  if (a.invertByFullTension && tension) {
    // With `t` above zero a burst starts at 0 and climbs, going back to 0 past the end. At exactly
    // zero it starts at the last description and steps down, staying at 0: with three, that is 2,
    // 1, 0, 0.
    const u32 base = t != 0.0f ? 0 : n - 1;
    u32 choice = base;
    if (!first) {
      if (t != 0.0f)
        choice = p + 1 < n ? p + 1 : base;
      else
        choice = p > 0 ? p - 1 : p;
    }
    p = choice;
    return choice;
  }
  if (a.byTension && tension && n > 1) {
    const f32 left = 1.0f - t;
    u32 choice;
    if (a.switchingLimit > 0.0f) {
      // With a limit of 0.7, `t` = 0.2 leaves 0.8 and picks 1, while `t` = 0.5 leaves 0.5 and
      // picks 0.
      choice = a.switchingLimit <= left ? 1 : 0;
    } else {
      const f32 f = std::floor(static_cast<f32>(n) * left);
      // With three descriptions `t` = 0.5 gives floor(1.5) = 1, and `t` = 0 gives 3, cut to the
      // last index 2. The cap at 255 comes before the cast so that the conversion stays in range;
      // a non-finite value picks 0.
      choice = std::isfinite(f) && f > 0.0f ? std::min(static_cast<u32>(std::min(f, 255.0f)), n - 1) : 0;
    }
    p = choice;
    return choice;
  }
  if (a.iteratePerBeginningSeries && n > 1) {
    // The burst's first shot takes 0 and the following ones take 1; further descriptions are not
    // reached this way.
    p = first ? 0 : std::min(n - 1, 1u);
    return p;
  }
  // Without alternation the caller's choice is bounded to the list and the cursor stays where it
  // was.
  return std::min(requested, n - 1);
}

// [SECTION] perk before and after the shot

bool Weapon::PerkBeforeShot(bool first, bool last, u8 flags, u32& description) {
  static_cast<void>(last);
  const PerkDef* d = perk.def;
  if (!d) return false;
  const f64 now = g_FrameTimer.gameTime;
  // Bit 1 of the flags marks a special shot; PerkAfterShot and BuildShotModifiers test the same
  // bit.
  const bool special = (flags & 2) != 0;
  bool h = false;
  i32& st = perk.stack;
  switch (d->mechanics) {
    case PM::PIERCING:
    case PM::PROJECTILE_SPELL:
      // Stops at the largest i32, as signed overflow is undefined. The count goes up before the
      // shot, so the shot that completes the stack is the one that uses it.
      if (st < 0x7fffffff) ++st;
      break;
    case PM::RESIST_EVERY_SHOT:
      // Without a perk time the effect lasts for the cooldown. `perk.value` keeps the duration and
      // the timer keeps its end.
      perk.value = d->perk_time > 0.0f ? d->perk_time : GetCooldownTimes();
      m_perkTimer = now + perk.value;
      break;
    case PM::BLAST_RADIUS:
    case PM::ACCURATE_HIT_IMPULSE:
    case PM::OMEGA_OF_BURST:
      if (first) st = 0;
      break;
    case PM::NAILED_IT:
      st = 0;
      break;
    case PM::PATIENT_SHOOTER:
      // The stack serves as a yes or no here: 1 when the gathered value has reached its maximum.
      // PerkAfterLaunch then restarts the value.
      st = perk.value >= d->perk_max_value ? 1 : 0;
      break;
    case PM::CLEAN_IT_FIRST:
      h = special;
      break;
    case PM::ACCURATE_BURST:
      if (first) {
        // Compares the stack left by the previous burst with the burst size, so it must run before
        // the stack is cleared. `perk.value` keeps the answer for the whole burst, while the
        // return value is true on the first shot at most.
        h = static_cast<i32>(m_params.burstSize) == st;
        perk.value = h ? 1.0f : 0.0f;
        st = 0;
      }
      break;
    case PM::BURST_SPECIAL_PROJECTILE_TYPE:
      h = m_perkActive;
      // A value of 1 forces description 0 once, even with the perk active, and is then used up.
      if (!m_perkActive || perk.value == 1.0f) {
        m_projectileIndex = 0;
        description = 0;
        if (perk.value == 1.0f) perk.value = 0.0f;
      }
      break;
    case PM::PUNCHING_SERIES:
      if (first) {
        st = 0;
      } else {
        // The second shot of a burst has a stack of 1 and the third 2, so the value grows by
        // `perk.aux` with each further shot.
        if (st < 0x7fffffff) ++st;
        perk.value = static_cast<f32>(st) * perk.aux;
      }
      break;
    case PM::PIERCING_SHOOTING:
      // The stacks move into `perk.value` before they are cleared: 3 stacks at 0.1 store 0.3,
      // which BuildShotModifiers turns into a factor of 1.3.
      perk.value = static_cast<f32>(st) * d->perk_damage_mul;
      st = 0;
      break;
    case PM::SHOOTING_TO_THE_BEAT:
      // A special shot takes the second description unless there is just one.
      if (special) description = m_descriptionCount == 1 ? 0 : 1;
      break;
    case PM::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE:
    case PM::SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE:
      h = m_perkActive;
      break;
    default:
      break;
  }
  return h;
}

void Weapon::PerkAfterShot(bool first, bool last, u8 flags, u32 description, WeaponShotEffects& effects) {
  // Three marks are gathered through the method and written to `effects` at the end, so a later
  // rule can override an earlier one.
  bool special = false, perkEvent = false, visual = false;
  const bool specialShot = (flags & 2) != 0;
  const f64 now = g_FrameTimer.gameTime;
  if (const PerkDef* d = perk.def) {
    i32& st = perk.stack;
    switch (d->mechanics) {
      case PM::ELECTRO:
        if (last) st = 0;
        break;
      case PM::PIERCING:
      case PM::PROJECTILE_SPELL:
        // Spends the stack that PerkBeforeShot filled: with a maximum of 3 the third shot goes out
        // at full stack and the count restarts. BuildShotModifiers tests for the full stack, so it
        // has to run before this reset.
        if (st >= d->max_stack) st = 0;
        break;
      case PM::STATIONARY_SHOOTER:
        if (last) {
          // The timer starts at the end of a burst that had stacks to lose; the stacks go either
          // way.
          if (d->perk_time > 0.0f && st > 0) {
            perk.value = 0.0f;
            m_perkTimer = now + d->perk_time;
          }
          st = 0;
        }
        break;
      case PM::BURST_SHOOTER:
        if (first) st = 0;
        break;
      case PM::SPELL_CASTER:
        if (st > 0) --st;
        break;
      case PM::BLAST_RADIUS:
        // BuildShotModifiers adds `perk.aux` to the blast radius, so the bonus holds until the
        // burst's last shot.
        if (last) perk.aux = 0.0f;
        break;
      case PM::CALCINATION_TRANSFER:
        // The transferred heat is spent by this shot: the weapon's own heat starts again from nothing.
        if (st >= 1) {
          // Without a calcination component the stack is kept and no effect is shown.
          if (CalcinationComponent* c = CalcinationComponentType::Get(this)) {
            st = 0;
            c->current = 0.0f;
            c->smoothedCalcination = c->smoothedDecalcination = 0.0f;
            c->changed = true;
            perkEvent = visual = true;
          }
        }
        break;
      case PM::N_IN_A_ROW:
        special = now < m_perkTimer;
        break;
      case PM::ACCURATE_BLOWER:
        if (st == d->max_stack) st = 0;
        break;
      case PM::CLEAN_IT_FIRST:
        special = perkEvent = specialShot;
        break;
      case PM::OMEGA_OF_BURST:
        special = static_cast<i32>(m_params.burstSize) == st;
        break;
      case PM::BURST_SPECIAL_PROJECTILE_TYPE:
        special = visual = m_perkActive;
        break;
      case PM::SHOOTING_TO_THE_BEAT:
        special = specialShot;
        break;
      case PM::FIRING_RESISTS:
        m_perkTimer = now + d->perk_time;
        break;
      case PM::SHOOT_FROM_ALL_BARRELS_PER_STACK:
        special = st > 0;
        break;
      case PM::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE:
      case PM::SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE:
        special = visual = m_perkActive;
        if (m_perkActive) {
          // An active perk pays one stack a shot, never going below zero.
          st = std::max(st - 1, 0);
          visual = false;
        }
        break;
      case PM::ACCURATE_DIRECT_FIRE:
        special = visual = m_perkActive;
        // The perk stays active for the rest of the burst, so all its shots are marked before it
        // ends.
        if (last && m_perkActive) {
          m_perkActive = false;
          st = 0;
        }
        break;
      default:
        break;
    }
  }
  // A perk stage machine on the weapon shows its activity instead.
  if (const PerkComponent* machine = PerkComponentType::Get(this)) special = visual = machine->IsPerkEffectActive();
  if (m_altModes.activeMode != 0) {
    effects.Set(kShotAltMode, true);
    perkEvent = true;
  }
  // The shot's own specials.
  const WeaponShotKeys& k = m_shotKeys;
  // The capacity test matters because a weapon without a clip would otherwise count as having
  // fired its last round with a clip of 0.
  if (k.lastBulletDamageMul != 0.0f && m_ammo.clipCapacity != 0 && m_ammo.clip == 0) special = true;
  if (k.tensionPerkEffect && HasTensionMechanic() && GetRemainingChargeFraction() < 0.2f) special = true;
  if (k.preoverheatDamageMul != 0.0f && IsOverheated()) special = true;
  if (k.lastBulletInBurstDamageMul != 0.0f && last) special = true;
  // Shots switched by tension past a limit show which side of it they are on.
  if (k.alternation.byTension && k.alternation.switchingLimit > 0.0f) visual = description != 0;
  effects.Set(kShotSpecial, special);
  effects.Set(kShotPerkSpecial, perkEvent);
  effects.Set(kShotVisual, visual);
}

void Weapon::PerkAfterLaunch() {
  // Spends what the launch itself still reads. BuildShotModifiers takes its bonus from these
  // stacks, so calling this earlier would lose the bonus of the shot being fired.
  const PerkDef* d = perk.def;
  if (!d) return;
  i32& st = perk.stack;
  switch (d->mechanics) {
    case PM::PATIENT_SHOOTER:
      perk.value = 0.0f;
      m_perkTimer = 0.0;
      break;
    case PM::SACRIFICIAL_SHOOTING:
    case PM::INCREASED_DAMAGE_FOR_PARTS_HIT:
      if (st > 0) st = 0;
      break;
    case PM::PIPING_HOT:
      // One stack a launch, whereas the mechanics above give up the whole stack.
      if (st > 0) --st;
      break;
    default:
      break;
  }
}

// [SECTION] shot modifiers

f32 Weapon::GetPerkDamageFactor() const {
  // Covers two mechanics whose factor BuildShotModifiers leaves out, so neither method alone gives
  // their full damage. Four stacks at 0.05 give 1.2.
  const PerkDef* d = perk.def;
  if (!d) return 1.0f;
  if (d->mechanics == PM::PERSISTANT_SHOOTER) return static_cast<f32>(perk.stack) * d->perk_damage_mul + 1.0f;
  if (d->mechanics == PM::OMEGA_OF_BURST) return perk.value + 1.0f;
  return 1.0f;
}

f32 Weapon::GetPerkCalcinationBonus() const { return perk.def ? PerkKey(*this, "perk_calcination_inc", 0.0f) : 0.0f; }

// Gathers the factors for one shot from the perk, the perk stage machine and the definition keys,
// and returns whether it counts as a perk shot. It leaves the perk state alone, so it must run
// after PerkBeforeShot and before the methods that spend stacks. It may still advance the shared
// random sequence.
bool Weapon::BuildShotModifiers(ShotModifiers& out, u8 flags, i32 shotIndex, i32 burstSize,
                                const ProjectileParams* block) const {
  const f64 now = g_FrameTimer.gameTime;
  const bool special = (flags & 2) != 0;
  // The index counts from 0, so a burst of 3 ends at index 2, and a size of 1 or less makes any
  // shot from index 0 the last.
  const bool last = shotIndex >= burstSize - 1;
  // `o` collects damage, `m` hit impulse, `h` blast radius and `g` added calcination; the first
  // three multiply and the last one adds.
  f32 o = 1.0f, m = 1.0f, h = 1.0f, g = 0.0f;
  u32 damageFlags = 0;
  bool perkShot = false, coefficients = false;
  const PerkDef* d = perk.def;
  const i32 st = perk.stack;
  const f32 value = perk.value;
  // The shot casts the weapon's "spell" (or its perk's) and "spell2" on what it hits.
  const auto findSpell = [](u32 name) -> const SpellDef* {
    return name ? SpellDefTable::Get().FindByName(NameTable::GetText(name), NameTable::GetLength(name)) : nullptr;
  };
  const SpellDef* spell = findSpell(m_shotSpells[0]);
  if (d) {
    const f32 mul = d->perk_damage_mul;
    switch (d->mechanics) {
      case PM::PROJECTILE_SPELL:
        // One shared draw a full stack: below "perk_param" the perk's own spell goes out instead.
        if (st >= d->max_stack && SharedRandom::NextFloat() < d->perk_param) {
          spell = findSpell(d->spell);
          perkShot = true;
        }
        break;
      case PM::ELECTRO:
        if (st > 0) {
          o = static_cast<f32>(st) * mul + 1.0f;
          // The damage grows from the first stack, but the shot counts as a perk shot at exactly
          // the full stack.
          perkShot = st == d->max_stack;
        }
        break;
      case PM::OVERCHARGE:
        // A perk without a time would divide by zero: the shot takes no overcharge.
        if (d->perk_time > 0.0f) o = std::clamp(value / d->perk_time, 0.0f, 1.0f) * mul + 1.0f;
        break;
      case PM::BLOODTHIRSTY:
      case PM::ACCURATE_SHOOTER:
      case PM::STATIONARY_SHOOTER:
      case PM::ENEMIES_NEAR_BONUS:
        if (st >= 1) {
          // Three stacks at 0.1 give 1.3.
          o = static_cast<f32>(st) * mul + 1.0f;
          perkShot = true;
        }
        break;
      case PM::PIERCING:
        if (st >= d->max_stack) {
          // A missing key reads as 1 and selects plain piercing; an explicit 0 selects the value
          // with the extra bit.
          damageFlags = PerkKey(*this, "ignore_damage_transition", 1.0f) != 0.0f ? kFlagPiercing : kFlagPiercingTransition;
          perkShot = true;
        }
        break;
      case PM::SPELL_CASTER:
        if (st > 0) {
          spell = findSpell(d->spell);
          perkShot = true;
        }
        break;
      case PM::BLAST_RADIUS:
        h = perk.aux + 1.0f;
        break;
      case PM::ACCURATE_HIT_IMPULSE:
        if (st >= 1) m = d->perk_param + 1.0f;
        break;
      case PM::CALCINATION_TRANSFER:
        if (st > 0) g = d->perk_param;
        break;
      case PM::N_IN_A_ROW:
        if (now < m_perkTimer) {
          o = mul + 1.0f;
          perkShot = true;
        }
        break;
      case PM::MERCIFUL:
        damageFlags = kFlagMerciful;
        break;
      case PM::CLEAN_IT_FIRST:
        perkShot = special;
        break;
      case PM::ACCURATE_BURST:
        // PerkBeforeShot decided this value at the first shot, so the whole burst gets the
        // coefficients.
        if (value > 0.0f) perkShot = coefficients = true;
        break;
      case PM::OMEGA_OF_BURST:
        // The stack is one short of the burst size at this point: a burst of 5 qualifies with 4
        // stacks on its last shot.
        if (last && static_cast<i32>(m_params.burstSize) == st + 1) perkShot = true;
        break;
      case PM::BURST_SPECIAL_PROJECTILE_TYPE:
      case PM::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE:
      case PM::SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE:
      case PM::ACCURATE_DIRECT_FIRE:
        // The perk's numbers are applied further down through the "_coef" keys, after the bonus
        // sum.
        perkShot = coefficients = m_perkActive;
        break;
      case PM::BUMPING_EXECUTIONER:
        // The bonus fades linearly to nothing: with 2 s left of 4 and a multiplier of 0.5 the
        // factor is 1.25.
        if (now < m_perkTimer && d->perk_time > 0.0f)
          o = static_cast<f32>((m_perkTimer - now) / d->perk_time) * mul + 1.0f;
        break;
      case PM::PIERCING_SHOOTING:
        o = value > 0.0f ? value + 1.0f : 1.0f;
        break;
      case PM::SHOOTING_TO_THE_BEAT:
        if (special) {
          m = static_cast<f32>(st) * d->perk_param + 1.0f;
          o = static_cast<f32>(st) * mul + 1.0f;
          perkShot = true;
        }
        break;
      case PM::SACRIFICIAL_SHOOTING:
      case PM::PIPING_HOT:
        if (st >= 1) {
          // A flat bonus, the same for one stack as for many.
          o = mul + 1.0f;
          perkShot = true;
        }
        break;
      case PM::INCREASED_DAMAGE_FOR_PARTS_HIT:
        // The test for a positive maximum also keeps the integer division below from dividing by
        // zero.
        if (d->max_stack > 0 && st >= d->max_stack) {
          // Counts whole sets of stacks: 12 stacks with a maximum of 5 make 2 sets, so a
          // multiplier of 0.1 gives 1.2 unless `perk_max_value` is lower than 0.2.
          o = std::min(static_cast<f32>(st / d->max_stack) * mul, d->perk_max_value) + 1.0f;
          perkShot = true;
        }
        break;
      case PM::SWARM_HARASS:
      case PM::SCRIPT_PERK_STACK_PARAM_BUFF:
        if (st >= 1) o = static_cast<f32>(st) * mul + 1.0f;
        break;
      case PM::SCRIPT_PERK_VALUE_PARAM_BUFF:
        if (value > 0.0f) o = value * mul + 1.0f;
        break;
      default:
        break;
    }
  }
  const WeaponShotKeys& k = m_shotKeys;
  if (k.tensionPerkEffect && HasTensionMechanic() && GetRemainingChargeFraction() < 0.2f) perkShot = true;
  if (k.ignoreDamageTransition) damageFlags |= kFlagIgnoreTransition;
  // The weapon's own perk stage machine: its damage, blast and impulse modifiers, and its activity
  // makes the perk shot.
  f32 q = 1.0f, blastMul = 1.0f, blastImpulseMul = 1.0f;
  if (const PerkComponent* machine = PerkComponentType::Get(this)) {
    // The machine's damage multiplies the perk's, and its blast radius does the same below.
    o *= 1.0f + PerkComponentModifier(PerkModValueType::damage);
    blastMul = 1.0f + PerkComponentModifier(PerkModValueType::blast_damage);
    q = 1.0f + PerkComponentModifier(PerkModValueType::blast_radius);
    h *= q;
    blastImpulseMul = 1.0f + PerkComponentModifier(PerkModValueType::blast_impulse);
    // Replaces whatever the perk and the tension key decided above; the last-bullet and overheat
    // rules below can still set it to true.
    perkShot = machine->IsPerkEffectActive();
  }
  // The damage bonus sum, applied by the percent rule.
  f32 sum = m_partDamageBonus;
  const f32 maxHeat = GetMaxHeat();
  // Grows with the share of heat: a key of 0.5 at half heat adds 0.25.
  if (k.damageOverheatMul != 0.0f && maxHeat > 0.0f) sum += k.damageOverheatMul * GetHeat() / maxHeat;
  // The burst's first shot gets nothing and the third gets twice the key; a negative index counts
  // as 0.
  sum += k.burstDamageMul * static_cast<f32>(std::max(shotIndex, 0));
  if (m_ammo.clipCapacity != 0 && m_ammo.clip == 0) sum += k.lastBulletDamageMul;
  if (k.lastBulletInBurstDamageMul != 0.0f && last) {
    sum += k.lastBulletInBurstDamageMul;
    perkShot = true;
  }
  // Tests the heat predicted by HeatAfter, so the bonus reaches the shot that would bring the
  // weapon to its maximum, not the one after it.
  if (k.preoverheatDamageMul != 0.0f && maxHeat > 0.0f && m_heat.HeatAfter(1.0f, now) >= maxHeat) {
    sum += k.preoverheatDamageMul;
    perkShot = true;
  }
  // Scales with lost health: a car at a quarter of its health with a key of 0.4 adds 0.3. Without
  // a car or health component the term is left out.
  if (k.healthCoefDamageMul != 0.0f)
    if (Car* car = OwnerCar())
      if (const HealthComponent* hc = HealthComponentType::Get(car); hc && hc->resists.maxHealth > 0.0f)
        sum += k.healthCoefDamageMul * (1.0f - std::clamp(hc->resists.health / hc->resists.maxHealth, 0.0f, 1.0f));
  // The keys' shares add to each other but multiply the perk's factor: 1.2 with a sum of -0.25
  // gives 0.96.
  if (std::isfinite(sum)) o = WeaponPercent(o, sum);
  // Runs after the percent rule, so these coefficients scale the finished damage instead of
  // joining the sum.
  if (coefficients && d) {
    o *= PerkKey(*this, "perk_damage_coef", 1.0f);
    m *= PerkKey(*this, "perk_hit_impulse_coef", 1.0f);
    g += PerkKey(*this, "perk_calcination_inc", 0.0f);
  }
  // Non-finite terms (a broken definition) leave the shot neutral rather than poisoning its damage.
  out.damageFactor = std::isfinite(o) ? o : 1.0f;
  // Starts from the checked damage factor, so blast damage follows direct damage even when the
  // machine's own blast modifier isn't finite.
  const f32 blast = blastMul * out.damageFactor;
  out.blastDamageFactor = std::isfinite(blast) ? blast : out.damageFactor;
  out.blastImpulseFactor = std::isfinite(blastImpulseMul) ? blastImpulseMul : 1.0f;
  // The projectile's ramming damage follows the shot's damage and the weapon's own collision factor.
  const f32 collision = out.damageFactor * GetProjectileCollisionDamageMul();
  out.collisionDamageFactor = std::isfinite(collision) ? collision : 1.0f;
  out.hitImpulseFactor = std::isfinite(m) ? m : 1.0f;
  out.blastRadiusFactor = std::isfinite(h) ? h : 1.0f;
  out.calcinationAdd = std::isfinite(g) ? g : 0.0f;
  // Adds to the flags the caller has already set, while the other fields written here are
  // overwritten.
  out.flags |= damageFlags;
  out.hitSpells[0] = spell;
  out.hitSpells[1] = findSpell(m_shotSpells[1]);
  f32 speed = 1.0f, range = 1.0f;
  GetProjectileSpeedMultipliers(block, &speed, &range);
  out.speedFactor = speed;
  out.rangeFactor = range;
  return perkShot;
}

f32 Weapon::GetPelletSpreadScale() const {
  if (m_pelletSpread.pellets.Empty()) return 1.0f;
  f32 sum = m_params.fixedSpreadMul;
  const PerkDef* d = perk.def;
  // Stacks join the perk sum before the percent rule, whereas the mechanic below multiplies the
  // finished scale while its timer runs.
  if (d && d->mechanics == PM::STEPWISE_PRECISION) sum += static_cast<f32>(perk.stack) * d->perk_param;
  f32 m = std::isfinite(sum) ? WeaponPercent(1.0f, sum) : 1.0f;
  if (d && d->mechanics == PM::N_IN_A_ROW && g_FrameTimer.gameTime < m_perkTimer) m *= d->perk_param;
  // A scale outside this range would fold the pattern to a point or past the cone.
  return std::isfinite(m) ? std::clamp(m, 1e-6f, 1e6f) : 1.0f;
}

f32 Weapon::FiringPelletScale() const {
  const f32 m = GetPelletSpreadScale();
  // The extra coefficient holds for perk shots; a result that isn't finite falls back to the
  // ordinary scale.
  if (!m_firingPerkShot || !perk.def) return m;
  const f32 c = m * PerkKey(*this, "perk_fixed_pellet_spread_coef", 1.0f);
  return std::isfinite(c) ? std::clamp(c, 1e-6f, 1e6f) : m;
}

f32 Weapon::GetUiSpread() const {
  // A fixed display value wins, then the live spread of a weapon without a pellet pattern, then
  // the width of the pattern.
  if (m_uiFixedSpread > 0.0f) return m_uiFixedSpread;
  if (m_pelletSpread.pellets.Empty()) return m_spread;
  // The constant is 2 x 180 / pi: it doubles an angle in radians and turns it into degrees, so
  // 0.05 at scale 1 shows as about 5.73.
  return m_pelletSpread.widestAngle * GetPelletSpreadScale() * 114.59155f;
}

// Writes both results in all cases, and anything zero, negative or not finite becomes 1. `block`
// may be null, which skips the tension speed but not the tension range.
void Weapon::GetProjectileSpeedMultipliers(const ProjectileParams* block, f32* speed, f32* range) const {
  f32 s = 1.0f + PerkComponentModifier(PerkModValueType::projectile_speed), r = 1.0f;
  if (const PerkDef* d = perk.def; d && d->mechanics == PM::SHOOTING_TO_THE_BEAT && perk.stack > 0)
    s *= static_cast<f32>(perk.stack) * PerkKey(*this, "perk_projectile_speed_mul", 0.0f) + 1.0f;
  if (HasTensionMechanic() && !TensionSuppressed()) {
    const f32 t = GetRemainingChargeFraction();
    // Rises from 1 at `t` = 0 to the ratio of maximum to base speed at `t` = 1: 100 and 150 at 0.5
    // give 1.25. The test keeps a zero base speed out of the division.
    if (block && block->projectile_speed > 0.0f)
      s *= (block->projectile_max_speed / block->projectile_speed - 1.0f) * t + 1.0f;
    // Moves from 1 towards the coefficient as `t` grows: 0.4 at `t` = 0.5 gives 0.7.
    r = (m_shotKeys.tensionMinRangeCoef - 1.0f) * t + 1.0f;
  }
  // The threshold also keeps the division below away from zero.
  if (m_params.projectileSlowdownPitch > 0.1f) {
    // Full speed holds at a pitch of 45 degrees and falls linearly to the coefficient: with a
    // slowdown angle of 20 and a coefficient of 0.6, a pitch of 35 gives a = 0.5 and a factor of
    // 0.8.
    const f32 a = std::fabs(45.0f - m_pitch) / m_params.projectileSlowdownPitch;
    const f32 coef = m_params.projectileSlowdownPitchCoef;
    s *= a <= 0.0f ? 1.0f : a >= 1.0f ? coef : 1.0f + (coef - 1.0f) * a;
  }
  *speed = std::isfinite(s) && s > 0.0f ? s : 1.0f;
  *range = std::isfinite(r) && r > 0.0f ? r : 1.0f;
}

// [SECTION] launch frames and recoil

namespace {
constexpr f32 kAimTurnCos = 0.70710677f;  // a barrel turns to the aim point within 45 degrees
constexpr u32 kImpulseKind = 1;           // the physics' impulse (not a force, not a velocity change)

Quat LookAlong(const Vec3& forward) { return Quat::FromMatrix(Matrix4::FromDirection(forward)).Normalized(); }
}  // namespace

// Gives the barrel's position and firing direction. An unknown index, a missing bone or no render
// model yields the weapon's own frame instead, so callers get a usable transform in any case.
Transform Weapon::GetFireBoneTransform(u32 index) const {
  Transform t = GetTransform();
  if (index < m_fireBones.Size() && m_fireBones[index].bone >= 0 && m_renderModel) {
    const Matrix4 m = BoneWorldMatrix(m_fireBones[index].bone);
    t.position = m.Translation();
    Vec3 forward = m.TransformVector(Vec3(0.0f, 0.0f, -1.0f));
    const f32 len = forward.Length();
    // A bone matrix scaled to almost nothing has no direction, so the weapon's own forward axis
    // takes over.
    forward = len > 1e-6f ? forward * (1.0f / len) : t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
    if (!m_fixedBarrel) {
      const Vec3 aim = GetAimPoint();
      const Vec3 g = aim - t.position;
      const f32 gl = g.Length();
      // The length test stands before the division, so an aim point right at the muzzle keeps the
      // barrel's direction, as does one more than 45 degrees away.
      if (aim.IsValid() && gl >= 0.001f && Dot(g * (1.0f / gl), forward) >= kAimTurnCos) forward = g * (1.0f / gl);
    }
    t.rotation = LookAlong(forward);
  }
  t.scale = Vec3(1.0f, 1.0f, 1.0f);
  return t;
}

// Starts at the first fire bone but points straight at the aim point, without the 45 degree limit
// and even for a fixed barrel.
Transform Weapon::GetAimedFireTransform() const {
  Transform t = GetFireBoneTransform(0);
  const Vec3 g = GetAimPoint() - t.position;
  const f32 gl = g.Length();
  if (g.IsValid() && gl >= 0.001f) t.rotation = LookAlong(g * (1.0f / gl));
  return t;
}

// Works out the push without applying it, so the result can be handed to ApplyRecoilImpulse
// separately. Both outputs are cleared first, so a false return leaves a zero impulse.
bool Weapon::ComputeRecoilImpulse(u32 fireBone, Vec3* impulse, bool* flyBreakerUsed, bool perkShot) {
  *impulse = Vec3(0.0f, 0.0f, 0.0f);
  *flyBreakerUsed = false;
  if (m_params.recoilImpulse == 0.0f) return false;
  Car* car = OwnerCar();
  RigidObjectComponent* rigid = car ? car->GetRigidObject() : nullptr;
  if (!rigid || !rigid->mainBody || rigid->mainBody->IsDestroyed()) return false;
  // Index 8 isn't looked up as a bone here: it selects the aimed frame.
  Transform frame = fireBone == 8 ? GetAimedFireTransform() : GetFireBoneTransform(fireBone);
  // Multiplying by the mass makes the setting a change of speed, so light and heavy cars are
  // pushed back equally fast.
  f32 e = car->GetMass() * m_params.recoilImpulse * car->m_recoilImpulseMultiplier;
  if (perkShot && perk.def) e *= PerkKey(*this, "perk_recoil_impulse_coef", 1.0f);
  e *= 1.0f + PerkComponentModifier(PerkModValueType::recoil_impulse);
  f32 sigma = 0.3f;
  if (m_shotKeys.recoilFlyBreaker && car->m_airborne) {
    f32 chance = Weapon_Recoil_FlyBreaker_Chance_End.Float();
    const f32 duration = Weapon_Recoil_FlyBreaker_Chance_Duration.Float();
    // Without a positive duration the end chance applies at once.
    if (duration > 0.0f) {
      // A flight start that isn't above zero counts as no time in the air, which gives the start
      // chance.
      const f64 since = car->m_contacts.flightStart > 0.0 ? g_FrameTimer.gameTime - car->m_contacts.flightStart : 0.0;
      const f32 tau = static_cast<f32>(std::max(since, 0.0));
      const f32 start = Weapon_Recoil_FlyBreaker_Chance_Start.Float();
      // The chance moves linearly over the flight: from 0.2 to 0.8 over 2 s it is 0.5 after one
      // second, and it stays at the end value afterwards.
      chance = tau <= 0.0f ? start : tau < duration ? start + (chance - start) * (tau / duration) : chance;
    }
    // Uses one shared draw on a miss and two on a hit, so an added or removed draw would shift the
    // results of later ones.
    if (SharedRandom::NextFloat() < chance) {
      const f32 lo = Weapon_Recoil_FlyBreaker_ImpulseCoef_Min.Float(), hi = Weapon_Recoil_FlyBreaker_ImpulseCoef_Max.Float();
      // A random point between the two limits: 0.5 and 1.5 with a draw of 0.25 give 0.75.
      e *= lo + (hi - lo) * SharedRandom::NextFloat();
      sigma = Weapon_Recoil_FlyBreaker_SigmaOverride.Float();
      *flyBreakerUsed = true;
    }
  }
  // The push scatters within the weapon's current spread, converted from degrees to radians, with
  // `sigma` possibly replaced above.
  if (m_shotKeys.recoilUsesSpread)
    frame = SampleSpreadCone(frame, m_spread * 0.017453292f, sigma, m_shotKeys.spreadScaleX, m_shotKeys.spreadScaleY);
  // The push runs back along the barrel, against the shot (the frame's back axis).
  const Vec3 axis = frame.rotation.Rotate(Vec3(0.0f, 0.0f, 1.0f));
  Vec3 v = axis * e;
  // Replaces the vertical part so that the lift can be tuned apart from the push: a strength of
  // 1000, an axis height of 0.2 and a scale of 0.5 give 100.
  v.y = m_shotKeys.recoilYScale * e * axis.y;
  if (!v.IsValid()) return false;  // a broken mass or definition pushes nothing
  *impulse = v;
  return true;
}

void Weapon::ApplyRecoilImpulse(u32 fireBone, const Vec3& impulse, bool flyBreakerUsed) {
  static_cast<void>(flyBreakerUsed);
  // The car and its body are looked up again here because this call relies on nothing
  // ComputeRecoilImpulse found.
  if (m_params.recoilImpulse == 0.0f || !impulse.IsValid()) return;
  Car* car = OwnerCar();
  RigidObjectComponent* rigid = car ? car->GetRigidObject() : nullptr;
  if (!rigid || !rigid->mainBody || rigid->mainBody->IsDestroyed()) return;
  // The push acts at the barrel, so one off the centre of mass also turns the car. Index 8 maps to
  // bone 0, the position the aimed frame uses.
  const Transform at = GetFireBoneTransform(fireBone == 8 ? 0 : fireBone);
  rigid->mainBody->ApplyForceAtPoint(impulse, at.position, kImpulseKind);
}

// [SECTION] lifetime and heat

f32 Weapon::ShotLifetime(i32 burstSize, f32 descriptionLife) const {
  // The record has to outlast the burst: 3 shots at 0.5 s plus a description life of 2 s give 3.5
  // s. A size below 1 counts as one shot.
  f32 life = static_cast<f32>(std::max(burstSize, 1)) * m_shotPeriod;
  if (descriptionLife > 0.0f && std::isfinite(descriptionLife)) life += descriptionLife;
  return std::isfinite(life) ? life : descriptionLife;
}

bool Weapon::IsCarStillForHeat(const Car& car) const {
  // Written as a negated comparison so that NaN also counts as switched off.
  if (!(m_shotKeys.decreaseHeatWhileNotMoving > 0.0f)) return false;
  // Both speeds must be near zero, so a car spinning its wheels on the spot doesn't count as
  // still.
  return std::fabs(car.GetDriveSpeed()) < 0.1f && std::fabs(car.m_wheelDriveSpeed[0]) < 0.1f;
}

// Not a plain query: the perk pays one stack per call, so it should be called once for a shot. The
// perk goes first and its saving isn't combined with the one for standing still.
f32 Weapon::ShotHeatFactor() {
  if (const PerkDef* d = perk.def; d && d->mechanics == PM::ACCURATE_HEAT && perk.stack > 0) {
    --perk.stack;
    // A parameter of 0.3 leaves 0.7 of the heat; the clamp keeps a shot from cooling the weapon or
    // heating it more than normal.
    return std::clamp(1.0f - d->perk_param, 0.0f, 1.0f);
  }
  const Car* car = OwnerCar();
  if (car && IsCarStillForHeat(*car)) return std::clamp(1.0f - m_shotKeys.decreaseHeatWhileNotMoving, 0.0f, 1.0f);
  return 1.0f;
}
