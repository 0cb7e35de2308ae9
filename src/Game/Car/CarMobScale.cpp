// The damage and health scales of a mob (see Car::RefreshPveMobScale): recomputed in full from its mob
// definition, the two console variables, the rules' personal difficulty set and the battle's PvE scale.
#include <algorithm>

#include "Core/Script/ScriptTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/Services/CarMobScale.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "GameShared/DataStorage.h"
#include "GameShared/MobScaleSettings.h"

namespace carmobscale {
constexpr f32 kMinHealthScale = 0.0001f;
constexpr i32 kPveTeamSetup = 2;
constexpr u32 kLeviathanMode = 5;

CarMobScaleServices* s_services = nullptr;
class NeutralMobScaleServices final : public CarMobScaleServices {};

// The list's entry for difficulty d (1 on; past the end: the last), 1 for an empty list.
f32 DifficultyFactor(const Vector<f32>& list, i32 d) {
  if (list.Empty()) return 1.0f;
  const u32 i = std::min(static_cast<u32>(d), list.Size()) - 1u;
  return list[i];
}

void RefreshOp(Car& car) { car.RefreshPveMobScale(false); }
bool s_installed = false;
}  // namespace carmobscale

using namespace carmobscale;

const PersonalMobScaleEntry* CarMobScaleServices::FindPersonalMobScale(const SharedString& name) {
  const PersonalMobScale* sets = LiveStorage<PersonalMobScale>(StringView("personal_mob_scale"));
  return sets ? sets->Find(name) : nullptr;
}

CarMobScaleServices& CarMobScaleServices::Get() {
  static NeutralMobScaleServices neutral;
  return s_services ? *s_services : neutral;
}
void CarMobScaleServices::Set(CarMobScaleServices* services) { s_services = services; }

void Car::RefreshPveMobScale(bool skipRecalculation) {
  // 1. Mobs only.
  const MobDef* mob = m_mobIndex >= 0 && static_cast<u32>(m_mobIndex) < MobDefCount() ? MobDefAt(m_mobIndex) : nullptr;
  if (!mob) return;
  // 2, 3. The definition's scales (non-finite values read as the floor), then the console factors.
  f32 damage = 1.0f, health = 1.0f;
  bool ignorePve = false;
  if (mob->table.IsValid()) {
    mob->table.GetFloat("damage_scale", damage);
    mob->table.GetFloat("health_scale", health);
    mob->table.GetBool("ignore_pve_mob_scale", ignorePve);
  }
  damage = damage > 0.0f ? damage : 0.0f;
  health = health > kMinHealthScale ? health : kMinHealthScale;
  damage *= car_mobDamageCoef.Float();
  health *= car_mobHealthCoef.Float();
  // 4. The rules' personal difficulty set and the battle's PvE scale.
  if (Gameplay().rulesExist && Gameplay().rulesExist()) {
    CarMobScaleServices& services = CarMobScaleServices::Get();
    const SharedString setName = services.PersonalMobScaleName();
    const i32 difficulty = m_script.personalMobDifficulty;
    if (!setName.Empty() && difficulty >= 1)
      if (const PersonalMobScaleEntry* set = services.FindPersonalMobScale(setName)) {
        damage *= DifficultyFactor(set->damageScale, difficulty);
        health *= DifficultyFactor(set->healthScale, difficulty);
      }
    if (services.TeamSetupKind() == kPveTeamSetup && !ignorePve) {
      f32 pd = 1.0f, ph = 1.0f;
      const bool leviathanBattle = m_carClass == 1 && services.GameMode() == kLeviathanMode;
      if (!services.PveScaleSuppressed() && !leviathanBattle) services.PveScale(pd, ph);
      damage *= pd;
      health *= ph;
    }
  }
  m_mobDamageScale = damage;
  m_mobHealthScale = health;
  // 5, 6.
  if (!skipRecalculation) {
    RecalcParams();
    m_effectiveHealthFactor = m_baseHealthFactor * m_mobHealthScale;
  }
  if (NetworkId() != kNoNetworkId) RequestNetSync(1);
}

void InstallCarMobScale() {
  if (s_installed) return;
  s_installed = true;
  CarScriptOps().refreshPveMobScale = &RefreshOp;
}
void RemoveCarMobScale() {
  if (!s_installed) return;
  s_installed = false;
  if (CarScriptOps().refreshPveMobScale == &RefreshOp) CarScriptOps().refreshPveMobScale = nullptr;
}
