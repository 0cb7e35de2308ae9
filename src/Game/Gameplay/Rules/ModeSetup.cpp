// The level fitted to its mode once the entities exist: the objective points the mode allows stay and
// the surplus goes (with an error that names the mode), the overtime conquer point waits switched off,
// unlisted players of a custom game get a team, the points take the viewer's colours, capture times
// and point counts of custom games and gameplay overrides apply, and the mob spawn areas are listed.
//
// The points belong to the modes' owner, which lists them (RulesServices::objectivePoints) and acts on
// them by kind and index; without it there is nothing to fit.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"

using namespace Rules;

namespace mode_setup {
constexpr u32 kFieldBattlePoints = 6;
constexpr i32 kMobSpotTag = 4;
constexpr f32 kMinCaptureTime = 0.1f;

const ObjectivePointLists* Points() {
  return RulesExternal().objectivePoints ? RulesExternal().objectivePoints() : nullptr;
}
void Remove(i32 kind, u32 index) {
  if (RulesExternal().removeObjectivePoint) RulesExternal().removeObjectivePoint(kind, index);
}
void ResetAndSwitchOff(u32 index) {
  if (RulesExternal().resetConquerPoint) RulesExternal().resetConquerPoint(index);
  if (RulesExternal().setObjectivePointEnabled) RulesExternal().setObjectivePointEnabled(POINT_CONQUER, index, false);
}

void FitAssault(const ObjectivePointLists& points) {
  bool kept[3] = {};
  u32 count[3] = {};
  for (u32 i = 0; i < points.controlPoints.size(); ++i) {
    const ObjectivePoint& p = points.controlPoints[i];
    if (p.removing || (p.team != 1 && p.team != 2)) continue;
    ++count[p.team];
    if (kept[p.team])
      Remove(POINT_CONTROL, i);
    else
      kept[p.team] = true;
  }
  if (count[1] == 0) CORE_LOG(LOG_ERROR, "Gameplay_Assault. There is no ControlPoint for team 1");
  if (count[2] == 0) CORE_LOG(LOG_ERROR, "Gameplay_Assault. There is no ControlPoint for team 2");
  if (count[1] > 1)
    CORE_LOG(LOG_ERROR, "Gameplay_Assault. There are too many ControlPoint for team 1. They would be removed");
  if (count[2] > 1)
    CORE_LOG(LOG_ERROR, "Gameplay_Assault. There are too many ControlPoint for team 2. They would be removed");
}

void FitConquer(const ObjectivePointLists& points) {
  u32 counted = 0;
  for (u32 i = 0; i < points.conquerPoints.size(); ++i) {
    const ObjectivePoint& p = points.conquerPoints[i];
    if (p.removing || p.tiebreaker) continue;
    if (counted++ > 0) Remove(POINT_CONQUER, i);
  }
  for (u32 i = 0; i < points.rivalryPoints.size(); ++i) {
    if (points.rivalryPoints[i].removing) continue;
    if (counted++ > 0) Remove(POINT_RIVALRY, i);
  }
  if (counted == 0) CORE_LOG(LOG_ERROR, "Gameplay_Conquer. There is no ConquerPoint");
  if (counted > 1) CORE_LOG(LOG_ERROR, "Gameplay_Conquer. There are too many ConquerPoint. They would be removed");
}

void FitFieldBattle(const ObjectivePointLists& points) {
  u32 counted = 0;
  for (u32 i = 0; i < points.dominationPoints.size(); ++i) {
    if (points.dominationPoints[i].removing) continue;
    if (++counted > kFieldBattlePoints) Remove(POINT_DOMINATION, i);
  }
  if (counted == 0) CORE_LOG(LOG_ERROR, "Gameplay_FieldBattle. There is no DominationPoint.");
  if (counted > kFieldBattlePoints)
    CORE_LOG(LOG_ERROR, "Gameplay_FieldBattle. There are too many DominationPoint. They would be removed");
}

u32 Rgb(const CVar& colour) { return colour.Color() & 0x00FFFFFFu; }
}  // namespace mode_setup

void GameplayRules_Kep::SetupMode() {
  using namespace mode_setup;
  const ObjectivePointLists* listed = Points();
  static const ObjectivePointLists kNone;
  const ObjectivePointLists& points = listed ? *listed : kNone;
  // 1. The points the mode allows.
  switch (gameplayType) {
    case MODE_RACE: BuildRaceTrack(); break;
    case MODE_ASSAULT:
    case MODE_BOMBER_ASSAULT: FitAssault(points); break;
    case MODE_CONQUER: FitConquer(points); break;
    case MODE_DOMINATION: {
      bool any = false;
      for (const ObjectivePoint& p : points.dominationPoints) any = any || !p.removing;
      if (!any) CORE_LOG(LOG_ERROR, "Gameplay_Domination. There is no DominationPoint.");
      break;
    }
    case MODE_FIELD_BATTLE: FitFieldBattle(points); break;
    case MODE_MEXICAN_STANDOFF:
      for (u32 i = 0; i < points.conquerPoints.size(); ++i)
        if (!points.conquerPoints[i].removing) ResetAndSwitchOff(i);
      break;
    default: break;
  }
  // Each player's captured and held domination points are at most the level's: room for them all is
  // made here, so that a capture mid-battle takes no heap block. Resets clear the lists, not the room.
  for (u32 slot = 0; slot < kSlots; ++slot) {
    capturedPoints[slot].reserve(points.dominationPoints.size());
    heldPoints[slot].reserve(points.dominationPoints.size());
  }
  // 2. The overtime point: one waits switched off, or none is kept at all.
  u32 tiebreakers = 0;
  for (u32 i = 0; i < points.conquerPoints.size(); ++i) {
    const ObjectivePoint& p = points.conquerPoints[i];
    if (p.removing || !p.tiebreaker) continue;
    if (suddenDeathTiebreaker && tiebreakers++ == 0)
      ResetAndSwitchOff(i);
    else
      Remove(POINT_CONQUER, i);
  }
  if (suddenDeathTiebreaker && tiebreakers == 0)
    CORE_LOG(LOG_ERROR, "GameplayRules. There is no ConquerPoint for overtime.");
  if (suddenDeathTiebreaker && tiebreakers > 1)
    CORE_LOG(LOG_ERROR, "GameplayRules. There are too many ConquerPoint for overtime. They would be removed");
  // 3. Players a custom game does not list get a team.
  if (customGameKind == 1)
    for (u32 slot = 0; slot < kSlots; ++slot) {
      PlayerTable::Record& p = PlayerTable::At(slot);
      if (p.state != PlayerTable::PLAYER_ACTIVE) continue;
      bool listedPlayer = false;
      for (const DictValue& v : customGameParams.players)
        if (const Dict* e = v.AsDict(); e && e->GetUInt64("uid") == p.uid) listedPlayer = true;
      if (!listedPlayer) p.relationshipGroup = static_cast<i32>(GetTeamForPlayer(slot));
    }
  // 4.
  RefreshObjectivePointVisuals();
  // 5. Capture settings.
  if (customGameKind == 1 || customGameKind == 2) {
    const Dict& capture = customGameParams.brawl.capture;
    const f32 time = capture.GetFloat("captureTime", 0.0f);
    const i32 keep = capture.GetInt("numCapturePoint", 0);
    OverrideCapturePoint(time != 0.0f ? &time : nullptr, time != 0.0f ? 1u : 0u, static_cast<u32>(std::max(keep, 0)));
    const Dict& hurt = customGameParams.brawl.hurtEntities;
    const f32 damage = hurt.GetFloat("damage", 0.0f);
    if (damage != 0.0f && RulesExternal().setHurtEntitiesDamage)
      RulesExternal().setHurtEntitiesDamage(damage, hurt.GetFloat("calcination", 0.0f));
  } else if (RulesExternal().overrideCaptureTimes) {
    std::vector<f32> times;
    if (RulesExternal().overrideCaptureTimes(GameplayName().c_str(), &times) && !times.empty())
      OverrideCapturePoint(times.data(), static_cast<u32>(times.size()), 0);
  }
  // 6. The bot designs in a fixed order for "no-random-bots": by file path, byte-wise.
  if (IsNoRandomBots())
    std::sort(botDesignPool.begin(), botDesignPool.end(), [](const BotDesignEntry& a, const BotDesignEntry& b) {
      return std::strcmp(a.file.c_str(), b.file.c_str()) < 0;
    });
  // 7. The mob spawn areas.
  if (mobMaxCount > 0 && mobSpawnPeriod > 0) {
    if (RulesExternal().listSpawnSpots) RulesExternal().listSpawnSpots(2, kMobSpotTag, &mobSpotIds);
    if (mobSpotIds.empty()) CORE_LOG(LOG_ERROR, "Gameplay_Pvp. There is no 'MobSpawnArea'");
  }
}

void GameplayRules_Kep::OverrideCapturePoint(const f32* times, u32 count, u32 keepCount) {
  using namespace mode_setup;
  // 1. Nothing to apply. A keep count of 0 keeps every point (custom games without "numCapturePoint").
  if (count == 0 && keepCount == 0) return;
  const ObjectivePointLists* listed = Points();
  if (!listed) return;
  std::vector<f32> clamped;
  // A time that is no number (a custom game's parameters) takes the least time, as one below it does.
  for (u32 i = 0; i < count; ++i)
    clamped.push_back(times[i] >= kMinCaptureTime ? std::min(times[i], FLT_MAX) : kMinCaptureTime);
  const RulesServices& s = RulesExternal();
  // 2. A centred run of keepCount indices stays; an odd remainder drops the middle one.
  const u32 c = static_cast<u32>(listed->dominationPoints.size());
  u32 removed = 0;
  for (u32 i = 0; i < c; ++i) {
    if (listed->dominationPoints[i].removing) continue;
    if (!clamped.empty() && s.setPointCaptureTimes)
      s.setPointCaptureTimes(POINT_DOMINATION, i, clamped.data(), static_cast<u32>(clamped.size()));
    if (keepCount != 0 && keepCount < c) {
      const u32 h = (c - keepCount) / 2;
      const bool middle = i == c / 2 && ((c % 2 == 1 && keepCount % 2 == 0) || (c % 2 == 0 && keepCount % 2 == 1));
      if (i < h || i >= c - h || middle) {
        Remove(POINT_DOMINATION, i);
        ++removed;
      }
    }
  }
  // 3.
  if (c > 0 && removed == c) CORE_LOG(LOG_ERROR, "OverrideCapturePoint. All domination points removed.");
  // 4. The other points take the same times.
  if (!clamped.empty() && s.setPointCaptureTimes) {
    const std::pair<i32, const std::vector<ObjectivePoint>*> others[] = {{POINT_CONTROL, &listed->controlPoints},
                                                                         {POINT_CONQUER, &listed->conquerPoints},
                                                                         {POINT_RIVALRY, &listed->rivalryPoints}};
    for (const auto& [kind, list] : others)
      for (u32 i = 0; i < list->size(); ++i)
        if (!(*list)[i].removing) s.setPointCaptureTimes(kind, i, clamped.data(), static_cast<u32>(clamped.size()));
  }
}

void GameplayRules_Kep::RefreshObjectivePointVisuals() const {
  using namespace mode_setup;
  const ObjectivePointLists* listed = Points();
  const RulesServices& s = RulesExternal();
  // 1. The dedicated server, or a process without its player, sees as team 1.
  const GameplayHooks& hooks = Gameplay();
  const bool headless = hooks.dedicatedServer && hooks.dedicatedServer();
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  const i32 viewer = headless || local < 0 || local >= static_cast<i32>(kSlots)
                         ? 1
                         : PlayerTable::At(static_cast<u32>(local)).relationshipGroup;
  // 2.
  if (listed && s.colourControlPoint)
    for (u32 i = 0; i < listed->controlPoints.size(); ++i) {
      const ObjectivePoint& p = listed->controlPoints[i];
      if (p.removing || (p.team != 1 && p.team != 2)) continue;
      s.colourControlPoint(i, p.team == viewer ? Rgb(cl_hudColorAlly) : Rgb(cl_hudColorEnemy));
    }
  // 3.
  if (s.markDominationVisualsDirty) s.markDominationVisualsDirty();
}
