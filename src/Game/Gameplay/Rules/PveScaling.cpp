/*
 * Works out the damage and health multipliers of a PvE battle from the current rules, the player
 * table and live-storage data. The turret, land-mine and flying-mine functions all pass through
 * DeployableScales, which starts from 1 and multiplies in the battle's scale and then the
 * mission's. Damage between two entities takes another path: each is reduced to a PveHitSide and
 * handed to PveDamageScale. Inputs are read anew on each call, so changed settings apply from the
 * next one.
 */
#include "Game/Gameplay/Rules/PveScaling.h"

#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "GameShared/DataStorage.h"
#include "GameShared/MobScaleSettings.h"

namespace {
// The battle kind of the PvE modes (the hangar visit and exploration count as PvE too).
bool IsPveBattle(const GameplayRules_Kep& rules) {
  // A new PvE mode has to be listed here, or its turrets and mines stay at (1, 1).
  switch (rules.gameplayType) {
    case Rules::MODE_PVE:
    case Rules::MODE_PVE_LEVIATHAN:
    case Rules::MODE_PVE_TOWER_DEFENSE:
    case Rules::MODE_EXPLORATION:
    case Rules::MODE_HANGAR_VISIT:
      return true;
    default:
      return false;
  }
}

// May be null: ApplyBattlePveMobScale then changes nothing, while GetPveDamageScale passes the
// pointer on.
const PveMobScale* ScaleData() { return LiveStorage<PveMobScale>(StringView("pve_mob_scale")); }

void DeployableScales(i32 group, const char* damageKey, const char* healthKey, f32& damage, f32& health) {
  // Set before any return, so the caller gets neutral factors on every path.
  damage = health = 1.0f;
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !IsPveBattle(*rules) || PveBattle().ignoresDeployableScale) return;
  // Groups that are not enemies of group 1 skip only this step; the mission's factors below still
  // apply to them.
  if (RelationshipTable::Get()->AreGroupsEnemies(group, 1)) ApplyBattlePveMobScale(damage, health, false);
  const ScriptTable& mission = PveBattle().missionDef;
  if (!mission.IsValid()) return;
  // Starting at 1 keeps a factor neutral when its key supplies no value. A battle scale of 1.5
  // with a mission value of 2 ends at 3.
  f32 d = 1.0f, h = 1.0f;
  mission.GetFloat(damageKey, d);
  mission.GetFloat(healthKey, h);
  damage *= d;
  health *= h;
}

PveHitSide SideOf(const EngineEntity* e) {
  PveHitSide side;
  side.player = GetEntityPlayerIndex(e);
  // The range check guards the table access; an index outside it becomes -1, and the rating and
  // party size keep their defaults.
  if (side.player >= 0 && side.player < static_cast<i32>(PlayerTable::kSlots)) {
    const PlayerTable::Record& r = PlayerTable::At(static_cast<u32>(side.player));
    side.rating = r.designUr;
    side.partySize = static_cast<i32>(r.partyMembers);
  } else {
    side.player = -1;
  }
  return side;
}
}  // namespace

PveBattleSettings& PveBattle() {
  static PveBattleSettings s;
  return s;
}

i32 CountActivePlayers() {
  i32 n = 0;
  for (u32 i = 0; i < PlayerTable::kSlots; ++i)
    if (PlayerTable::At(i).state == PlayerTable::PLAYER_ACTIVE) ++n;
  return n;
}

void ApplyBattlePveMobScale(f32& damage, f32& health, bool byBotlist) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  const PveMobScale* scale = ScaleData();
  // The arguments are multiplied in place, so this return leaves the caller's values as they were;
  // callers must initialise them.
  if (!rules || !scale) return;
  const i32 difficulty = rules->GameplayParams().GetInt(SharedStringKey("difficulty"), 0);
  const char* botlist = byBotlist ? rules->GameplayParams().GetString(SharedStringKey("botlist"), "") : "";
  scale->Apply(difficulty, CountActivePlayers(), SharedString(botlist ? botlist : ""), damage, health);
}

void GetTurretScales(i32 group, f32& damage, f32& health) {
  DeployableScales(group, "turret_damage_scale", "turret_health_scale", damage, health);
}

void GetLandMineScales(i32 group, f32& damage, f32& health) {
  DeployableScales(group, "landmine_damage_scale", "landmine_health_scale", damage, health);
}

bool GetFlyingMineScales(i32 group, f32& damage, f32& health) {
  damage = health = 1.0f;
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  // DeployableScales returns nothing, so its conditions are repeated here to give the caller a yes
  // or no. The running-battle condition applies to flying mines alone.
  if (!rules || rules->BattleStateId() != Rules::BATTLE_ACTIVE || !IsPveBattle(*rules) ||
      PveBattle().ignoresDeployableScale)
    return false;
  DeployableScales(group, "flyingmine_damage_scale", "flyingmine_health_scale", damage, health);
  return true;
}

f32 GetPveDamageScale(const EngineEntity* attacker, const EngineEntity* target) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  // IsPveBattle counts the hangar visit as PvE, so it has to be ruled out before the call below.
  if (!rules || rules->gameplayType == Rules::MODE_HANGAR_VISIT) return 1.0f;
  const i32 difficulty = rules->GameplayParams().GetInt(SharedStringKey("difficulty"), 0);
  // The attacker's side goes before the target's; the order tells PveDamageScale who is hitting
  // whom.
  return PveDamageScale(ScaleData(), LiveStorage<PersonalMobScale>(StringView("personal_mob_scale")), difficulty,
                        IsPveBattle(*rules), PveBattle().scaleKey, SideOf(attacker), SideOf(target));
}
