// What a part's perk answers to the rest of the game: the protection it gives now, the progress that
// dealt damage feeds, the stacks kills add, and the emission intensity its model shows.
#include <cmath>
#include <cstring>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"

namespace carpartperks {
using M = PerkMechanic;

// The emission word of a part's mesh item.
constexpr SceneItemDataSlot kEmissionSlot{1, 1, 1};
// Keeps low levels dim and lets the glow rise steeply near the end: 0.5 becomes 0.125.
f32 Cube(f32 v) { return v * v * v; }
// a / b, 0 when b is not above 0 (never a NaN into a model or a sum).
f32 Over(f32 a, f32 b) { return b > 0.0f ? a / b : 0.0f; }
// A NaN fails both comparisons and comes out unchanged, so the model writers below check for
// finite values first.
f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
// Moves by at most one step and stops at the target, so it never overshoots.
f32 Approach(f32 from, f32 to, f32 step) { return from < to ? std::fmin(from + step, to) : std::fmax(from - step, to); }

bool HeatOf(const CarPart& part, f32* heat, f32* max) {
  *heat = *max = 0.0f;
  return PerkComponentHooks().heat && PerkComponentHooks().heat(part, heat, max);
}
}  // namespace carpartperks

using namespace carpartperks;

// The sum is rebuilt from zero on each call and kept in m_perkProtection. A replica, or a part
// without a car, computes nothing and returns the value stored last.
f32 CarPart::GetPerkProtection() {
  Car* car = FindParentCar();
  if (IsReplica() || !car) return m_perkProtection;
  m_perkProtection = 0.0f;
  const f64 now = g_FrameTimer.gameTime;
  if (const PerkDef* d = perk.def) {
    const f32 stacks = static_cast<f32>(perk.stack);
    switch (d->mechanics) {
      case M::ACCURATE_SHOOTER:
      case M::SWITCHAROO:
      case M::SCRIPT_PERK_STACK_PARAM_BUFF:
        if (perk.stack >= 1) m_perkProtection += stacks * d->perk_protection;
        break;
      case M::RESIST_SHOOTER:
        if (now < m_perkTimer) m_perkProtection += stacks * d->perk_param;
        break;
      case M::RESIST_EVERY_SHOT:
        if (now < m_perkTimer) m_perkProtection += d->perk_param;
        break;
      case M::CALM_DOWN:
        if (PerkComponentHooks().isShotInProgress && PerkComponentHooks().isShotInProgress(*this))
          m_perkProtection += d->perk_param;
        break;
      case M::WARMED_UP_RESISTANCE: {
        f32 heat = 0.0f, max = 0.0f;
        if (HeatOf(*this, &heat, &max) && max > 0.0f) m_perkProtection += heat * d->perk_protection / max;
        break;
      }
      case M::FIRING_RESISTS:
        // Reversed against the RESIST cases above: this protection holds once the timer has run
        // out, not while it is running.
        if (now >= m_perkTimer) m_perkProtection += d->perk_protection;
        break;
      case M::HIGH_SPEED_RESIST: {
        // This only leaves the switch; the component, grinder and spot protection are still added
        // below.
        if (carpartmechanics::SwitchedCar(*car) || carpartmechanics::ListedPart(*car, *this)) break;
        const f32 k = car->GetSpeedKmh(), m = PartPerkSpeedMultiplier(*car, *this);
        const f32 lo = m * d->perk_param, hi = m * d->perk_max_value;
        // With limits 40 and 80, a speed of 50 gives 10 / 40 = 0.25, so a quarter of
        // perk_protection is added.
        const f32 t = k <= lo ? 0.0f : k >= hi ? 1.0f : Over(k - lo, hi - lo);
        m_perkProtection += t * d->perk_protection;
        break;
      }
      case M::ENEMIES_AROUND_PROTECTION_SELF: m_perkProtection += perk.value; break;
      case M::CHAINSAW_WHEELS:
        if (!carpartmechanics::SwitchedCar(*car) && !carpartmechanics::ListedPart(*car, *this))
          m_perkProtection += d->perk_protection * m_perkProgress;
        break;
      case M::SCRIPT_PERK_VALUE_PARAM_BUFF:
        if (m_perkProgress > 0.0f) m_perkProtection += m_perkProgress * d->perk_protection;
        break;
      default: break;
    }
  }
  // Added outside the perk definition's block, so a component counts even when the part has no
  // definition.
  if (const PerkComponent* c = PerkComponent::Find(this))
    m_perkProtection += c->GetModifiers(PerkModValueType::protection).multiply;
  m_perkProtection += m_grinderProtection + m_spotProtection;
  if (!std::isfinite(m_perkProtection)) m_perkProtection = 0.0f;
  return m_perkProtection;
}

// Returns the number of full levels reached, and only for the AFTER_DAMAGE mechanic; the
// AFTER_CHARGE one turns levels into stacks itself and returns 0.
u32 CarPart::AddPerkDamageProgress(const DamageInfo& damage, f32 amount, u32 shares) {
  const PerkDef* d = perk.def;
  if (!d || (d->mechanics != M::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE && d->mechanics != M::SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE))
    return 0;
  if (damage.Has(DMG_SUICIDE) || !std::isfinite(amount)) return 0;
  // The split applies only when perk_param is positive: 90 damage over 3 shares then adds 30. Zero
  // shares leave the amount whole.
  if (d->perk_param > 0.0f && shares != 0) amount /= static_cast<f32>(shares);
  m_perkProgress += amount;
  if (d->perk_max_value > 0.0f && m_perkProgress >= d->perk_max_value) {
    // 64-bit and clamped: a huge hit cannot overflow the level count.
    const f64 levels = std::floor(static_cast<f64>(m_perkProgress) / d->perk_max_value);
    const i64 n = levels > 1e9 ? 1000000000 : static_cast<i64>(levels);
    // Keeps what is left beyond the full levels: progress 250 with a limit of 100 gives n = 2 and
    // leaves 50.
    m_perkProgress = static_cast<f32>(static_cast<f64>(m_perkProgress) - static_cast<f64>(n) * d->perk_max_value);
    if (d->mechanics == M::SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE) {
      // Any number of levels fills the stack at once. Returning here skips the reset below, so the
      // remainder survives.
      perk.stack = d->max_stack;
      return static_cast<u32>(n);
    }
    const i64 sum = static_cast<i64>(perk.stack) + n;
    perk.stack = static_cast<i32>(sum < d->max_stack ? sum : d->max_stack);
  }
  // A full stack cannot take more charge, so progress is dropped instead of being saved up for
  // after the stacks are spent.
  if (perk.stack >= d->max_stack) m_perkProgress = 0.0f;
  return 0;
}

void CarPart::OnPerkDamageDealt(EngineEntity* victim, const DamageInfo& damage, f32 amount) {
  Car* car = FindParentCar();
  // The car is told before the wreck test, so it hears of damage to wrecks too, while the part's
  // own progress ignores it.
  if (car) car->OnCarDealtDamage(victim, damage, amount);
  if (Car* victimCar = victim ? GetOwnerCar(victim) : nullptr; victimCar && victimCar->m_wreck) return;
  // Perks with shared progress are left out here. A share count of 1 keeps the amount undivided.
  if (perk.def && perk.def->mechanics != M::NONE && !perk.def->shared_progress) AddPerkDamageProgress(damage, amount, 1);
  // The car's own visit already told the dealing part's machine (PerkComponentsOnDamageDealt).
  if (!car)
    if (PerkComponent* c = PerkComponent::Find(this)) c->OnDamageDealt(damage, amount);
}

void CarPart::OnPerkKill(EngineEntity* victim) {
  // A destroyed part is not a kill; only an enemy car counts.
  if (!perk.def || perk.def->mechanics != M::BLOODTHIRSTY || !victim || victim->IsA(CarPart::s_class)) return;
  Car* victimCar = AsCar(victim);
  Car* car = FindParentCar();
  if (!victimCar || !car || GetEntitiesRelationship(this, victimCar) != static_cast<u8>(Game::ERelationshipKind::Enemy))
    return;
  // One end time, taken from the killing part's perk, is given to all BLOODTHIRSTY parts of the
  // car, even those already at full stacks.
  const f64 until = g_FrameTimer.gameTime + perk.def->perk_time;
  for (u32 i = 0; i < car->PartCount(); ++i) {
    CarPart* p = car->PartAt(i);
    if (!p || !p->perk.def || p->perk.def->mechanics != M::BLOODTHIRSTY) continue;
    if (p->perk.stack < p->perk.def->max_stack) ++p->perk.stack;
    p->m_perkTimer = until;
  }
}

void CarPart::UpdateEmissionIntensity() {
  const PerkDef* d = perk.def;
  const f32 dt = g_FrameTimer.gameDelta;
  const f32 stacks = static_cast<f32>(perk.stack);
  switch (d ? d->mechanics : M::NONE) {
    case M::ELECTRO: m_emissionIntensity = Cube(Over(stacks, static_cast<f32>(d->max_stack))); return;
    case M::OVERCHARGE:
      // The step is a third of the frame time, so going from dark to full takes 3 units of game
      // time.
      m_emissionIntensity = Approach(m_emissionIntensity, Clamp01(Over(m_perkProgress, d->perk_time)), dt * 0.33333334f);
      return;
    case M::ACCURATE_SHOOTER:
      if (d->glow_stacks) {
        const f32 target = Over(stacks, static_cast<f32>(d->max_stack));
        // The glow jumps up to a higher target at once but sinks gradually with the frame time.
        m_emissionIntensity = m_emissionIntensity > target ? std::fmax(m_emissionIntensity - dt, 0.0f) : target;
      }
      return;
    case M::CALCINATION_TRANSFER: m_emissionIntensity = perk.stack != 0 ? 1.0f : 0.0f; return;
    case M::PATIENT_SHOOTER: m_emissionIntensity = Cube(Over(m_perkProgress, d->perk_max_value)); return;
    case M::SHOOT_FROM_ALL_BARRELS_PER_STACK:
    case M::HEALTH_RESTORE_FROM_WRECK:
      m_emissionIntensity = perk.value > 0.0f ? std::fmin(m_emissionIntensity + dt * 0.5f, 1.0f)
                                              : std::fmax(m_emissionIntensity - dt * 0.5f, 0.0f);
      return;
    default:
      // Without a component the intensity keeps its last value.
      if (const PerkComponent* c = PerkComponent::Find(this)) m_emissionIntensity = c->GetEmissionIntensity();
      return;
  }
}

void CarPart::PushEmissionIntensity() {
  MeshContainer* items = MeshesOf(*this);
  if (!items) return;
  // The old value serves twice: it replaces a result that is not finite, and it shows whether the
  // mesh item needs a new write.
  const f32 before = m_emissionIntensity;
  UpdateEmissionIntensity();
  if (!std::isfinite(m_emissionIntensity)) m_emissionIntensity = before;
  // m_emissionPushed forces the first write even if the intensity has not changed.
  if (m_emissionIntensity == before && m_emissionPushed) return;
  const f32 shown = Clamp01(m_emissionIntensity);
  u32 word = 0;
  // The slot takes a 32-bit word, so the float's bits are copied as they are, not converted to an
  // integer.
  std::memcpy(&word, &shown, sizeof(word));
  items->SetItemCustomData(m_sceneItem, kEmissionSlot, &word);
  m_emissionPushed = true;
}

// Writes straight to the model without touching m_emissionIntensity, so PushEmissionIntensity
// replaces this value only once its own intensity changes or if it has not pushed yet.
void CarPart::SetModelEmission(f32 value) {
  MeshContainer* items = MeshesOf(*this);
  if (!items) return;
  const f32 shown = std::isfinite(value) ? Clamp01(value) : 0.0f;
  u32 word = 0;
  std::memcpy(&word, &shown, sizeof(word));
  items->SetItemCustomData(m_sceneItem, kEmissionSlot, &word);
}
