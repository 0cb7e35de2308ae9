// A weapon's rows in the car debug window's part node: its ammunition, aiming, projectile speeds and
// spread, its heat, cooldown, charge, clip refill and refund, and a saw's charge and work time. Only
// reads the part.
#include "Game/Weapons/WeaponDebugRows.h"

#include <algorithm>

#include "Game/Car/Car.h"
#include "Game/Car/CarDebug.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/GameEntity/DebugTable.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/Weapon.h"

namespace {
// A timer's minor node: "left" and "duration" (and "speed" when given), or "left / duration" closed.
void TimerNode(DebugTable& table, const char* label, f32 left, f32 duration, const f32* speed = nullptr) {
  // EndNode pairs with the open branch only. A closed node gets its one-line summary and must not
  // be ended.
  if (CarDebugInfoWnd::MinorNode(table, label, false)) {
    table.Float("left", left);
    table.Float("duration", duration);
    if (speed) table.Float("speed", *speed);
    table.EndNode();
  } else {
    table.Summary("%.2f / %.2f", left, duration);
  }
}

// The subtraction stays in f64 and only the small difference is narrowed, so a large clock value
// costs no precision. An end of 12.5 at 12.0 gives 0.5, and at 13.0 it gives 0 instead of a
// negative time.
f32 TimeLeft(f64 end, f64 now) { return static_cast<f32>(std::max(end - now, 0.0)); }

// The saw's click mode: the charge before it works and the work that follows.
void SawRows(DebugTable& table, const ChainSaw& saw, f64 now) {
  // An end time of 0 means that the timer is not running, and the row then shows 0 left. A
  // configured time of 0 or less drops the row altogether.
  if (saw.chargingTime > 0.0f)
    TimerNode(table, "charging", saw.chargeEnd != 0.0 ? TimeLeft(saw.chargeEnd, now) : 0.0f, saw.chargingTime);
  if (saw.workTime > 0.0f)
    TimerNode(table, "work time", saw.workEnd != 0.0 ? TimeLeft(saw.workEnd, now) : 0.0f, saw.workTime);
}

// The car's wear shortens its weapons' cooldowns by its weapons-health coefficient.
void WeaponsHealthRows(DebugTable& table, const Weapon& w) {
  const Car* car = w.FindParentCar();
  // A weapon on no car, or a car whose coefficient is 0, has nothing to show here.
  if (!car || car->Params().weaponsHealthCooldownMul == 0.0f) return;
  // Only the durability inputs are filled in. The boost itself comes from the cooldown's own
  // function, so the row follows that rule without repeating it.
  ShotCooldownCar c;
  c.hasCar = true;
  c.lowDurabilityCoef = car->Params().weaponsHealthCooldownMul;
  if (const HealthComponent* health = HealthComponentType::Get(car)) {
    c.fullDurability = health->MaxHealth();
    // A maximum of 0 would divide by zero, so it counts as full durability. Health 300 of 400
    // gives a share of 0.75.
    c.durabilityShare = health->MaxHealth() > 0.0f ? health->Health() / health->MaxHealth() : 1.0f;
  }
  const f32 applied = c.lowDurabilityCoef * ShootingCooldown::GetDurabilityBoost(c);
  table.Float("applied weapons health coef", applied);
  table.Float("cur cooldown mul", ShotCooldownFactor(applied));
}
void AmmunitionRows(DebugTable& table, CarPart& part) {
  Weapon* w = AsWeapon(&part);
  // The node is opened by the last test on purpose. If it were opened earlier, a later failed test
  // would return without the matching EndNode.
  if (!w || !w->HasLimitedAmmo() || !table.Node("ammunition", true)) return;
  table.Int("max ammo", w->GetMaxAmmo());
  table.Int("ammo", w->GetAmmo());
  const AmmoStore& a = w->Ammo();
  // The clip rows appear only for a store with a positive clip capacity.
  if (a.clipCapacity > 0) {
    table.Int("clip capacity", a.clipCapacity);
    table.Int("clip ammo", a.clip);
  }
  table.EndNode();
}

// Draws one part's firing state from top to bottom, each block dropping out when its feature has
// no positive time, capacity or maximum. `now` must be on the same clock as the end times kept by
// the saw and the single-shot weapon, since both are subtracted from it.
void FiringRows(DebugTable& table, CarPart& part, f64 now) {
  // The class test is what makes the static cast valid. The saw's rows come before the weapon
  // test, so they do not depend on its result.
  if (part.IsA(ChainSaw::s_class)) SawRows(table, static_cast<const ChainSaw&>(part), now);
  Weapon* w = AsWeapon(&part);
  if (!w) return;
  const WeaponParams& p = w->Params();
  // A fixed barrel does not turn: the car turns to aim it.
  if (w->FixedBarrel()) table.Int("is directional weapon", 1);
  const f32 rotation = w->GetRotationSpeed();
  // The row appears only while the current rotation speed differs from the parameter, which makes
  // an altered speed stand out.
  if (rotation != p.rotSpeed) table.Float("rotation speed", rotation);
  table.Float("projectile range max", p.maxRange);
  table.Float("projectile range optimal", p.optimalRange);
  const auto block = GetWeaponServices().projectileBlock;
  // Both the service hook and the block it returns may be null, and either case skips the three
  // speed rows.
  if (const ProjectileParams* b = block ? block(*w, w->CurrentProjectileIndex()) : nullptr) {
    table.Float("projectile speed", b->projectile_speed);
    table.Float("projectile min speed", b->projectile_min_speed);
    table.Float("projectile max speed", b->projectile_max_speed);
  }
  // Both times must be positive. One of them alone shows neither row.
  if (p.speedupTime > 0.0f && p.slowdownTime > 0.0f) {
    table.Float("speed up time", p.speedupTime);
    table.Float("slow down time", p.slowdownTime);
  }
  if (table.Node("spread", true)) {
    table.Float("stat", p.spreadStat);
    table.Float("stat max", p.spreadStatMax);
    table.Float("moving stability", p.spreadMovingStability);
    table.Float("strafe stability", p.spreadStrafeStability);
    table.Float("flight stability", p.spreadFlightStability);
    table.Float("inc", p.spreadInc);
    table.Float("rot inc", p.spreadRotInc);
    table.Float("stat dec", p.spreadDec);
    table.Float("current spread", w->GetSpread());
    table.EndNode();
  }
  const WeaponHeat& heat = w->Heat();
  // The maximum reads as 0 for a weapon with heat disabled, so this one test also hides the node
  // for weapons without heat.
  const f32 maxHeat = heat.GetMaxHeat();
  if (maxHeat > 0.0f) {
    const f32 h = heat.GetHeat(), dec = heat.CoolRate();
    const bool open = table.Node("heat", true);
    // The mark is set right after the node is made and before any child row, in the open and the
    // closed case alike, so overheating is flagged even when the node is collapsed.
    if (heat.overheated) table.MarkWarning();
    if (open) {
      table.Float("heat inc", heat.GainRate(now));
      table.Float("heat dec", dec);
      table.Float("heat", h);
      table.Float("max heat", maxHeat);
      // The guard keeps a cooling rate of 0 out of the divisions. Heat 30 of 100 at a rate of 20
      // gives a cooling time of 1.5 and a maximum of 5.
      if (dec > 0.0f) {
        table.Float("cooling time", h / dec);
        table.Float("cooling time max", maxHeat / dec);
      }
      table.EndNode();
    } else {
      table.Summary("%.2f / %.2f", h, maxHeat);
    }
  }
  const f32 duration = w->GetCooldownTimes();
  if (duration > 0.0f) {
    const f32 left = w->GetCooldownRemaining();
    if (table.Node("cooldown", true)) {
      table.Float("left", left);
      table.Float("duration", duration);
      const ShootingCooldown& c = w->Cooldown();
      // Equal durations mean that speed makes no difference to the cooldown, so the three speed
      // rows are left out.
      if (c.secondDuration != c.baseDuration) {
        table.Float("applied speed coef", w->CooldownSpeedShare());
        table.Float("low speed cooldown", c.baseDuration);
        table.Float("high speed cooldown", c.secondDuration);
      }
      WeaponsHealthRows(table, *w);
      table.EndNode();
    } else {
      table.Summary("%.2f / %.2f", left, duration);
    }
  }
  if (w->IsA(SingleShotWeapon::s_class)) {
    const auto& s = static_cast<const SingleShotWeapon&>(*w);
    if (s.BaseChargeTime() > 0.0f) {
      // The current charge time is preferred, and the base time stands in while the current one is
      // not positive.
      const f32 duration = s.ChargeTime() > 0.0f ? s.ChargeTime() : s.BaseChargeTime();
      TimerNode(table, "charging", s.IsCharging() ? TimeLeft(s.ChargeEndTime(), now) : 0.0f, duration);
    }
  }
  const AmmoStore& a = w->Ammo();
  if (a.clipCapacity > 0) {
    // The progress is used as the share still to go: a refill duration of 4 with progress 0.25
    // leaves 1. Outside a refill the stored progress is ignored.
    const f32 left = a.refilling ? a.currentRefillDuration * a.refillProgress : 0.0f;
    TimerNode(table, "clip refill", left, a.effectiveRefillTime, &a.currentRefillDuration);
  }
  if (w->GetRefundTime() > 0.0f) {
    // TimerNode takes the speed by pointer, so the value needs a local that lives through the
    // call.
    const f32 speed = w->GetStepTimerLength();
    TimerNode(table, "clip refund", w->GetRefundTimeLeft(), w->GetRefundDuration(), &speed);
  }
}
}  // namespace

// Stores plain function pointers in the debug window's hooks, so a repeated call just writes the
// same two values again.
void InstallWeaponDebugRows() {
  CarDebugInfoWnd::Hooks().ammunitionRows = &AmmunitionRows;
  CarDebugInfoWnd::Hooks().partRows = &FiringRows;
}
