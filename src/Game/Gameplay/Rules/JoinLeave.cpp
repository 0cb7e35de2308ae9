// Players entering and leaving the battle on the server: team, fresh slot and late car at entry; the
// leaver's car, place, final result, analytics and the mode's clean-up at leave.
#include <algorithm>
#include <cinttypes>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/Observers.h"
#include "Game/Network/SessionMessages.h"
#include "Net/Analytics.h"

using namespace Rules;

// Handles a player's entry and exit around the slot's record and statistics. OnPlayerStatusChanged
// sets the slot up and then activates it, which may spawn a car, refreshes the cars' parameters
// and collects the part names of the player's designs. SV_OnPlayerLeaveGame reports the exit,
// closes the result if the battle is still undecided and returns a carried bomb. It reads the
// finish place that AssignFinishPlaceOnLeave may set, so that place counts only if assigned
// beforehand. Bomb access is granted on entry and withdrawn on exit through the same helper.
CVar sv_pvpSpawnCarTime("sv_pvpSpawnCarTime", "30", 0.0f, 100000.0f, 0);

namespace join_leave {
// Real time, the clock finishTime is subtracted from when a player leaves the debriefing.
f64 Now() { return g_FrameTimer.realTime; }
const PlayerTable::Record& Player(u32 slot) { return PlayerTable::At(slot); }
bool InGame(u32 slot) { return Player(slot).state == PlayerTable::PLAYER_ACTIVE; }
// True for whatever entity the record's id resolves to; its type is not checked here.
bool HasCar(u32 slot) { return EntityIdTable::Get(Player(slot).entity) != nullptr; }
const char* StatusText(u32 state) {
  switch (state) {
    case PlayerTable::PLAYER_RESERVED:
      return "Reserved";
    case PlayerTable::PLAYER_ACTIVE:
      return "Active";
    case PlayerTable::PLAYER_LEFT:
      return "Left";
    default:
      return "None";
  }
}
// A dedicated server counts even while no network session is active; otherwise an active network
// system in the server role is needed.
bool ServerProgram() {
  const GameplayHooks& hooks = Gameplay();
  return (hooks.dedicatedServer && hooks.dedicatedServer()) ||
         (GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer());
}
bool Finalizing(i32 state) { return state == BATTLE_FINALIZATION || state == BATTLE_FINALIZED; }
}  // namespace join_leave

void GameplayRules_Kep::LogPlayerStatuses() const {
  using namespace join_leave;
  CORE_LOG(LOG_INFO, "Players Statuses:");
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& p = Player(slot);
    if (p.state == PlayerTable::PLAYER_EMPTY) continue;
    // The slot's design: the one the rules gave it (a bot's), else the one its client brought.
    const Dict& design = !playerCarDesign[slot].Empty() ? playerCarDesign[slot] : p.design.data;
    CarDesignLayout layout;
    // An empty or unreadable design is logged with 0 parts, and the player's line still appears.
    const u32 parts = !design.Empty() && ReadCarDesignLayout(design, layout, "player design") ? layout.parts.Size() : 0;
    CORE_LOG(LOG_INFO,
             "player %2d %16s, status %10s, uid:%" PRIu64 ", party:%" PRIu64 ", clan:%" PRIu64
             ", team:%d, ur:%3u, numParts %3u, %s, %s",
             slot, p.name.c_str(), StatusText(p.state), p.uid, p.partyId, p.clanId, p.relationshipGroup,
             static_cast<u32>(p.designUr < 0 ? 0 : p.designUr), parts, HasCar(slot) ? "hasCar" : "noCar",
             p.bot ? "isBot" : "");
  }
}

// Setup must come first: activation already reads the slot's group, bot flag and designs.
void GameplayRules_Kep::OnPlayerStatusChanged(u32 slot) {
  if (slot >= kSlots) return;
  SV_SetupJoiningPlayer(slot);
  SV_ActivateJoiningPlayer(slot);
}

// The list must already be sorted, as the binary search relies on it, and stays sorted without
// duplicates. Adding 5 to {3, 7} gives {3, 5, 7}; adding 7 again changes nothing. A name of 0
// stands for no name and is dropped.
void GameplayRules_Kep::InsertSortedName(std::vector<u32>& names, u32 name) {
  if (name == 0) return;
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at == names.end() || *at != name) names.insert(at, name);
}

void GameplayRules_Kep::AddDesignPartNames(const Dict& design, std::vector<u32>& names) {
  if (design.Empty()) return;
  CarDesignLayout layout;
  // The layout is read in full before the first insertion, so a design that fails to read leaves
  // the list untouched.
  if (!ReadCarDesignLayout(design, layout, "player design")) return;
  InsertSortedName(names, layout.chassisName);
  for (const CarDesignPartEntry& part : layout.parts) InsertSortedName(names, part.defName);
}

void GameplayRules_Kep::AddPlayerDesignNames(u32 slot) {
  CORE_CHECK(slot < kSlots);
  const i32 state = BattleStateId();
  // The name lists are frozen once finalization begins.
  if (state == BATTLE_FINALIZATION || state == BATTLE_FINALIZED) return;
  // Bots and humans fill separate lists, chosen by the record's bot flag, so that flag must be
  // right before this runs.
  std::vector<u32>& names = PlayerTable::At(slot).bot ? botPartNames : humanPartNames;
  AddDesignPartNames(playerCarDesign[slot], names);
  std::vector<u32> selected;
  if (RulesExternal().selectedDesignItems) RulesExternal().selectedDesignItems(slot, &selected);
  for (u32 name : selected) InsertSortedName(names, name);
  // And the designs the player may choose between in this battle.
  for (const PlayerTable::DesignEntry& entry : PlayerTable::At(slot).blueprints)
    AddDesignPartNames(entry.design.data, names);
  // Told once after all insertions, so the lists are complete by then; the call is made even if no
  // name was new.
  if (DSServices* services = DSServices::Get()) services->NotifyItemSetsChanged();
}

void GameplayRules_Kep::SV_ActivateJoiningPlayer(u32 slot) {
  using namespace join_leave;
  CORE_CHECK(slot < kSlots);
  if ((gameplayType == MODE_DRONEPOCALYPSE || gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN || numCarsToPick > 0) &&
      maxBlueprintOwners == 0)
    DealCarsToPick(slot);
  const i32 state = BattleStateId();
  // A slot that already has an entity gets no second one, so a repeated status change does not
  // spawn again or open another round entry.
  if (!HasCar(slot)) {
    bool spawn = state == BATTLE_COUNTDOWN;
    if (state == BATTLE_ACTIVE) {
      const i32 layout = GetTeamLayout();
      // During countdown everyone gets a car. In a running battle bots, PvE players and modes with
      // automatic respawn do too; other humans only up to the time limit. With the default 30, a
      // PvP player joining at 25 seconds gets a car and one joining at 31 does not.
      spawn = (layout != LAYOUT_PVE && GetBattleDuration() <= sv_pvpSpawnCarTime.Float()) || Player(slot).bot ||
              layout == LAYOUT_PVE || IsAutoRespawnEnabled();
    }
    if (spawn) {
      // The round's statistics entry is opened before the spawn, and only for players who get a
      // car here.
      roundsStats[slot].push_back(RoundStats::Open(roundNumber));
      SpawnPlayer(slot, false);
    }
  }
  // Placed after the spawn so that a car existing by then is recalculated too; it also runs when
  // nothing was spawned, because the player joined all the same.
  if (state == BATTLE_ACTIVE) RefreshLevelCars();
  AddPlayerDesignNames(slot);
  // A racer joining a running race starts at the first checkpoint, whatever the slot's last holder reached.
  if (state == BATTLE_ACTIVE && gameplayType == MODE_RACE && !raceCheckpoints.empty() &&
      RulesExternal().setCheckpointActive)
    RulesExternal().setCheckpointActive(raceCheckpoints[0], slot, true);
  if (gameplayType == MODE_BOMB_PLANTING) SetPlayerBombAccess(Player(slot).relationshipGroup, slot, true);
  // The best start rating of each team's humans, for the Elo update of their opponents.
  const i32 team = Player(slot).relationshipGroup;
  // The group is used as an array index below, so values outside 0 to kMaxTeam are turned away
  // first. The maximum is only raised here.
  if (!rankedEventName.Empty() && !Player(slot).bot && team >= 0 && team <= kMaxTeam)
    teamMaxEventRating[team] = std::max(teamMaxEventRating[team], Player(slot).rankedRating);
}

void GameplayRules_Kep::AssignFinishPlaceOnLeave(u32 slot, u32 reason) {
  using namespace join_leave;
  CORE_CHECK(slot < kSlots);
  PlayerStats& stats = m_playerStats[slot];
  // A QUIT leaves the car alone here, and so does a leave outside the active battle. In a race, a
  // driver who already has a finish place keeps the car as well.
  if (reason != QUIT && BattleStateId() == BATTLE_ACTIVE && (gameplayType != MODE_RACE || stats.finishPlace == 0)) {
    EngineEntity* car = EntityIdTable::Get(Player(slot).entity);
    // A transfer takes the car away without a kill if the service is installed; otherwise it falls
    // through to the damage below like other reasons.
    if (car && reason == INSTANCE_TRANSFER && RulesExternal().removeCarForTransfer) {
      RulesExternal().removeCarForTransfer(car);
    } else if (car) {
      // The car's suicide: passes invulnerability and ends it at once.
      u32 flags = kDamageKillFlags;
      if (reason == KICK_EXCESSIVE_BOT) flags |= DMG_KICK_EXCESSIVE_BOT;
      DamageInfo request(car, car, 1.0e9f, flags);
      HealthComponent::ApplyDamageToEntity(car, request);
    }
  }
  bool keepPlace = false;
  const ScriptTable& def = GameplayDefTable();
  // Tested after the car is dealt with, so a place given by then is not overwritten. The mode's
  // table must hold the option and hold it as true; the place taken is the slot's current
  // standing.
  if (stats.finishPlace == 0 && def.IsValid() && def.GetBool("assign_finish_place_on_leave", keepPlace) && keepPlace)
    stats.finishPlace = currentPlace[slot];
}

void GameplayRules_Kep::SV_OnObserverJoined(u32 observerIndex) {
  using namespace join_leave;
  if (!ServerProgram() || observerIndex >= Observers::Count()) return;
  const Observers::Record& observer = Observers::At(observerIndex);
  // Observers without a user id have nobody to address the event to.
  if (observer.uid == 0 || !RulesExternal().callUserObject) return;
  Dict params;
  params.SetString("mapName", MapParams().GetString("map", ""));
  params.SetString("gameMode", GameplayName().c_str());
  params.SetString("queueTag", GetQueueTag());
  AddServerIdentity(params);
  Dict args;
  args.SetString("event", "player_observer");
  args.SetObject("params", params);
  RulesExternal().callUserObject(observer.uid, "Analytics_SendEvent", args);
}

// Has to run while the slot's record still describes the leaver: the id, state, entity and group
// are read from it through to the end.
void GameplayRules_Kep::SV_OnPlayerLeaveGame(u32 slot, u32 reason) {
  using namespace join_leave;
  CORE_CHECK(slot < kSlots);
  if (presetTeam[slot] != 0)
    CORE_LOG(LOG_INFO, "GameplayRules_Kep::SV_OnPlayerLeaveGame: reset preshufled team for player %d", slot);
  presetTeam[slot] = 0;
  const PlayerTable::Record& p = Player(slot);
  const i32 state = BattleStateId();

  if (ServerProgram() && !p.bot && p.uid != 0) {
    Dict params;
    const char* event = "player_leave_battle";
    // The duration changes meaning with the event: after the battle it is the time since the
    // finish, before that the length of the battle so far.
    if (Finalizing(state)) {
      event = "player_debriefing_end";
      params.SetFloat("duration", static_cast<f32>(Now() - finishTime));
    } else {
      params.SetFloat("duration", GetBattleDuration());
    }
    params.SetString("dcReason", DisconnectReasonName(reason));
    params.SetBool("cross_play", false);
    AddServerIdentity(params);
    Analytics::SendUserEvent(p.uid, 0, event, params, kAnalyticsTargetDb);
  }

  // Once finalization has begun no separate result is made for the leaver, and a player who never
  // became active gets none either.
  if (!Finalizing(state) && InGame(slot)) {
    PlayerStats& stats = m_playerStats[slot];
    // A finish place counts as finished only in a race or where rewards go by place; elimination
    // counts in every mode. A deathmatch player with a place but no place-based distribution
    // therefore leaves unfinished, unless eliminated.
    const bool finished = ((gameplayType == MODE_RACE || distributionByPlace) && stats.finishPlace != 0) || eliminated[slot];
    // A platform session fault is not the player's doing: the stamina charged for the battle is given back.
    if (reason == XBOX_SESSION_ERROR) stats.staminaSpent = 0.0f;
    FinalizeGameResult(finished, reason == GAME_DISBANDED, reason == INSTANCE_TRANSFER, slot);
    SendPlayerAchievementEvents(finished, slot);
    SendPlayerBattleReport(slot, static_cast<i32>(reason));
  }
  if (InGame(slot) && state == BATTLE_ACTIVE) RefreshLevelCars();

  if (gameplayType == MODE_BOMB_PLANTING) {
    if (bombCarrierSlot == static_cast<i32>(slot)) {
      bombCarrierSlot = -1;
      // The carried bomb comes back where the car was.
      const EngineEntity* car = EntityIdTable::Get(p.entity);
      // Without a car, or without the hook to recognise one, no bomb is spawned; the position then
      // stays unused.
      const bool isCar = car && Gameplay().isCar && Gameplay().isCar(car);
      const Vec3 at = car ? car->GetTransform().position : Vec3(0.0f, 0.0f, 0.0f);
      EngineEntity* bomb = !isCar ? nullptr
                           : RulesExternal().spawnPortableBomb ? RulesExternal().spawnPortableBomb(at)
                                                               : SpawnPortableBomb(&at);
      // Replaces the old reference in either case: with the new bomb, or with the empty reference
      // if none was made or it is already marked removed.
      bombEntity = bomb && !bomb->IsRemoved() ? Game::MakeEntityReference(bomb) : Game::EntityReference{0, 0xFFFFFFFFu, -1};
    }
    // Undoes the grant made at activation, for any leaver and not just the carrier.
    SetPlayerBombAccess(p.relationshipGroup, slot, false);
  }
}

void GameplayRules_Kep::RefreshMobScales() {
  if (EntityWorld* world = GameLogic::MainWorld(); world && world->HasContainer())
    world->Container().ForEachLive([](EngineEntity* e) {
      // A mob index of 0 or more marks a car as a mob; player cars are left to the loop in
      // RefreshLevelCars.
      if (e->IsA(Car::s_class) && !e->IsRemoved() && static_cast<Car*>(e)->m_mobIndex >= 0)
        static_cast<Car*>(e)->RefreshPveMobScale(false);
    });
}

void GameplayRules_Kep::RefreshLevelCars() {
  // The mobs' PvE scale follows the number of players in the battle.
  RefreshMobScales();
  for (u32 slot = 0; slot < kSlots; ++slot) {
    EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
    // Slots are not filtered by state, since an empty or stale entity id simply resolves to
    // nothing usable; the type is checked before the cast.
    if (e && !e->IsRemoved() && e->IsA(Car::s_class)) static_cast<Car*>(e)->RecalcParams();
  }
}

// Team plus round number, modulo 2, gives the side: team 1 is on side 1 in round 2 and on side 0
// in round 3. Adding 2 before the second modulo keeps a negative team in range: -1 in round 0
// gives 1, not -1. The side is fixed at the moment of the call, so a new round needs a new call.
void GameplayRules_Kep::SetPlayerBombAccess(i32 team, u32 slot, bool allow) {
  if (slot >= kSlots || !RulesExternal().setBombAccess) return;
  // The teams swap sides every round.
  const i64 side = ((static_cast<i64>(team) + roundNumber) % 2 + 2) % 2;
  RulesExternal().setBombAccess(side == 1, slot, allow);
}
