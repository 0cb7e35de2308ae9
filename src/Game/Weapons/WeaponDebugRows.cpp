// A weapon's rows in the car debug window's part node: its ammunition, its ranges and spread, its heat
// and its cooldown. Only reads the weapon.
#include "Game/Weapons/WeaponDebugRows.h"

#include "Game/Car/CarDebug.h"
#include "Game/GameEntity/DebugTable.h"
#include "Game/Weapons/Weapon.h"

namespace {
void AmmunitionRows(DebugTable& table, CarPart& part) {
  Weapon* w = AsWeapon(&part);
  if (!w || !w->HasLimitedAmmo() || !table.Node("ammunition", true)) return;
  table.Int("max ammo", w->GetMaxAmmo());
  table.Int("ammo", w->GetAmmo());
  const AmmoStore& a = w->Ammo();
  if (a.clipCapacity > 0) {
    table.Int("clip capacity", a.clipCapacity);
    table.Int("clip ammo", a.clip);
  }
  table.EndNode();
}

void FiringRows(DebugTable& table, CarPart& part, f64 now) {
  Weapon* w = AsWeapon(&part);
  if (!w) return;
  const WeaponParams& p = w->Params();
  table.Float("projectile range max", p.maxRange);
  table.Float("projectile range optimal", p.optimalRange);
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
    table.Float("current spread", w->GetSpread());
    table.EndNode();
  }
  const WeaponHeat& heat = w->Heat();
  const f32 maxHeat = heat.GetMaxHeat();
  if (maxHeat > 0.0f) {
    const f32 h = heat.GetHeat(), dec = heat.CoolRate();
    const bool open = table.Node("heat", true);
    if (heat.overheated) table.MarkWarning();
    if (open) {
      table.Float("heat inc", heat.GainRate(now));
      table.Float("heat dec", dec);
      table.Float("heat", h);
      table.Float("max heat", maxHeat);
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
      table.EndNode();
    } else {
      table.Summary("%.2f / %.2f", left, duration);
    }
  }
}
}  // namespace

void InstallWeaponDebugRows() {
  CarDebugInfoWnd::Hooks().ammunitionRows = &AmmunitionRows;
  CarDebugInfoWnd::Hooks().partRows = &FiringRows;
}
