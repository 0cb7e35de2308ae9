// The battle's states on the server (or in a local battle): the ready check, car picks, the cars'
// demonstration, the initial spawn, the countdown, the battle, its finish with the rounds, and the
// finalisation. Clients learn the state by replication and never run a handler.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Game/WorldEntities/BombSite.h"
#include "Game/Car/CarHeroStats.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/DSServices.h"
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeTriggers.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Network/NetworkSystem.h"

// 0 turns the precountdown off except for private games, 1 leaves it to the gameplay definition
// and the kind of battle, 2 wants it in every battle that is not local. See IsPrecountdownWanted.
CVar sv_accurateCountdown("sv_accurateCountdown", "1", 0, 2, 0);
CVar cheat_fastRespawn("cheat_fastRespawn", "0", 0, 1, CVAR_CHEAT);
// Seconds the round's result stays before StateFinish decides what follows. One more second is
// added there, so the default of 5 means 6 s after the round's finish.
CVar sv_bestOfThreeResultsDelay("sv_bestOfThreeResultsDelay", "5", 0.0f, 3600.0f, 0);
// At 2, SetSubState logs each change of step.
CVar ai_debugStateMachine("ai_debugStateMachine", "0", 0, 2, 0);

using namespace Rules;

namespace {
// Seconds on the game clock. The longest wait for loading clients, then the ready check's two time
// limits: the long one while some client is connected, the short one while none is.
constexpr f64 kPrecountdown = 30.0;
constexpr f64 kNoClientsConnected = 300.0;
constexpr f64 kNoClientsAtAll = 60.0;
constexpr f64 kDisbandDelay = 2.0;
constexpr f64 kSpawnInterval = 0.2;
constexpr f32 kLocalCountdown = 2.0f;
// Codes given to DisconnectClient: the first for clients still outside the game at finalisation,
// the second for a game disbanded over mixed groups.
constexpr u32 kGameFinished = 11;
constexpr u32 kGameDisbanded = 33;

// Two clocks that must not be mixed. The ready check's start, limits and precountdown run on game
// time. State timers, finishTime and the battle timer are stamped and compared in real time.
f64 FrameTime() { return g_FrameTimer.realTime; }
f64 GameClock() { return g_FrameTimer.gameTime; }

bool DedicatedServer() {
  const GameplayHooks& hooks = Gameplay();
  return hooks.dedicatedServer && hooks.dedicatedServer();
}
// False without a network system, which is what makes a local battle's human count as ready in
// HumanReady.
bool Connected(u32 slot) { return GNetworkSystem && GNetworkSystem->IsClientConnected(slot); }
bool Loaded(u32 slot) { return GNetworkSystem && GNetworkSystem->IsClientInGameLoaded(slot); }
const PlayerTable::Record& Player(u32 slot) { return PlayerTable::At(slot); }
bool InGame(u32 slot) { return Player(slot).state == PlayerTable::PLAYER_ACTIVE; }
// A human in the game is ready when no client of his is connected (a local player) or his client has
// loaded the level.
bool HumanReady(u32 slot) { return !Player(slot).bot && InGame(slot) && (!Connected(slot) || Loaded(slot)); }
bool HasCar(u32 slot) { return Player(slot).entity != kNoEntityHandle; }

// Teams of a mode: two for the team modes, three for the standoffs.
i32 TeamCountOf(i32 type) {
  return type == MODE_MEXICAN_STANDOFF || type == MODE_MEXICAN_STANDOFF_SANDSTORM ? 3 : 2;
}
}  // namespace

// ---- start ----

void GameplayRules_Kep::OnServerBattleStart() {
  roundStartTime = FrameTime();
  CarHeroStats::Activate();
  // Players who entered before the rules existed (a local battle's own player) join now.
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (InGame(slot) && Player(slot).relationshipGroup == 0) SV_SetupJoiningPlayer(slot);
  // OnStart and the mode's work come before the state machine enters the ready check, so its first
  // step already finds them done.
  OnStart();
  SV_StartModeWork();
  // The level's entities stay inactive through ready check, picks, spawn and countdown.
  // SV_OnGameEntitiesActivated switches them on when the battle becomes active.
  GameLogic::SetGameEntitiesActive(false);
  SetState(BATTLE_READYCHECK, 0);
  if (DSServices* ds = DSServices::Get()) ds->OnBattleStarted();
  if (RulesExternal().heatmapBattleStarted) RulesExternal().heatmapBattleStarted();
  globalMusicState = 1;
}

void GameplayRules_Kep::OnStart() {
  GameplayRules::OnStart();
  // Without a mode only the base class starts: no log line, map locations or test track.
  if (gameplayType == MODE_NONE) return;
  if (CombatLog::Exists()) {
    StaticString<512> line;
    line.Format("===== Gameplay '%s' started, map '%s' ======", GameplayName().c_str(),
                MapParams().GetString("map", ""));
    CombatLog::EmitLine(COMBAT_LINE_COMBAT, line.c_str());
  }
  // The points' colours for this process's viewer.
  RefreshObjectivePointVisuals();
  LoadMapLocations();
  if (SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get()) {
    ScriptTable settings;
    ScriptSystem* scripts = ScriptSystem::Get();
    const bool found = scripts && scripts->Globals().IsValid() &&
                       scripts->Globals().GetTable("SkillTestTrackGameplaySettings", settings);
    // Init receives null when there is no script system or the settings table is not found.
    track->Init(found ? &settings : nullptr);
  }
}

// One condition is enough. The ready check asks this to put the pick state before the spawn, and
// StateFinish asks it again for the next round, so a pick mode returns to the picks every round.
bool GameplayRules_Kep::IsCarPickMode() const {
  return gameplayType == MODE_FIELD_BATTLE || gameplayType == MODE_DRONEPOCALYPSE ||
         gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN || customGameParams.brawl.designSelectionMode == 2 ||
         numCarsToPick > 0 || blueprintPool < 9;
}

// The order of the tests matters: a local game never waits, and a private one waits even with the
// CVar at 0. StateReadyCheck asks twice, once to start the wait and once to decide whether every
// team must be ready, so the answer should not change in between.
bool GameplayRules_Kep::IsPrecountdownWanted() const {
  if (IsLocalGame()) return false;
  if (privateGame) return true;
  const i32 accurate = sv_accurateCountdown.Int();
  if (accurate == 2) return true;
  if (accurate != 1) return false;
  bool fromDef = false;
  if (GameplayDefTable().IsValid()) GameplayDefTable().GetBool("accurate_countdown", fromDef);
  if (fromDef || customPickFlag || isClanWars || isClanPvp || isRankedEventQueue || isChinaRanking) return true;
  return gameplayType == MODE_PVP_ARENA;
}

// Starts the battle clock and clears the half-time announcement. With a duration of 600 s and a
// shutdown in 100 s, the timer gets min(max(90, 1), 600) = 90 s; with a shutdown in 5 s it gets 1
// s. halfTime is taken from the requested duration, 300 s here, and is not shortened along with
// the timer.
void GameplayRules_Kep::SetBattleTimer(f32 duration) {
  timerRunning = true;
  halfTime = duration * 0.5f;
  halfTimeAnnounced = false;
  f64 left = duration;
  f64 untilShutdown = 0.0;
  // The battle ends at least 10 s before a known shutdown, never sooner than 1 s from now.
  if (const DSServices* ds = DSServices::Get(); ds && ds->SecondsUntilShutdown(&untilShutdown))
    left = std::min(std::max(untilShutdown - 10.0, 1.0), std::max<f64>(duration, 0.0));
  timerEnd = FrameTime() + left;
}

// Handlers return this result directly, so a change of step always ends the current call with
// STATE_AGAIN. The log comes before the assignment because it prints both the old and the new
// step.
i32 GameplayRules_Kep::SetSubState(u32& subState, u32 next) {
  if (ai_debugStateMachine.Int() == 2) {
    const StaticString<64> name = GetGameplayStateName(BattleStateId());
    CORE_LOG(LOG_INFO, "AI(#%d): '%s' changing subState from '%s:%d' to '%s:%d'",
             static_cast<i32>(g_FrameTimer.frameCounter), GetClass()->Name(), name.c_str(), subState, name.c_str(),
             next);
  }
  subState = next;
  return STATE_AGAIN;
}

void GameplayRules_Kep::SpawnPlayer(u32 slot, bool respawn) {
  if (defaultSpawnCharacters && slot < kSlots) {
    // On-foot players: their team's character definition must exist; the character itself comes with
    // the characters' spawn, until then the player drives as everyone else.
    const SharedString& name = Player(slot).relationshipGroup == 2 ? characterDefTeam2 : characterDefTeam1;
    const EntityDefTable* defs = EntityDefTable::Get();
    if (!defs || !defs->Find(NameTable::Intern(StringView(name.c_str())))) {
      // The player gets no car and no spawn is counted. StateInitialSpawn still marks the slot as
      // handled, so the missing definition does not hold up the battle.
      CORE_LOG(LOG_ERROR, "Can't find character def %s, for player %d", name.c_str(), slot);
      return;
    }
  }
  // The design first: the place may depend on it (a race's start places take designs up to a size).
  ChooseSpawnDesign(slot, m_spawnDesignScratch);
  // The chosen design is not passed on: it waits in m_spawnDesignScratch, which the next spawn
  // overwrites. No other spawn may come between choosing and spawning.
  SpawnChosenDesign(slot, GetSpawnTransform(slot, respawn), respawn);
}

// The last resort for a bot with no usable design. With an empty pool the bot stays without a car
// and only the log tells.
void GameplayRules_Kep::SpawnRandomBotDesign(u32 slot, const Transform& at) {
  const BotDesignEntry* design = GetRandomBotDesign();
  if (!design) {
    CORE_LOG(LOG_ERROR, "LoadRandomCarDesign failed: bot designs list is empty.");
    return;
  }
  if (RulesExternal().spawnPlayerCarDesign) RulesExternal().spawnPlayerCarDesign(slot, at, design->design);
}

void GameplayRules_Kep::CountRespawnStripes(u32 slot) {
  // Each respawn stripe counts one more; its "count_require" events credit one (below 1 counts as 1).
  u32 start = 0, end = 0;
  // The respawn stripes lie together in the list as the half-open range start..end. Both stay 0 if
  // nothing is found, and the loop then does nothing.
  StripeList::TypeRange(STRIPE_MANY_RESPAWNS, &start, &end);
  const Vector<const StripeDef*>& list = StripeList::Stripes();
  for (u32 i = start; i < end && i < list.Size(); ++i) StripeCredit::CountStripeEvent(slot, *list[i]);
}

// As SpawnPlayer, but at a place given by the caller and without the character definition check.
void GameplayRules_Kep::SpawnPlayerAt(u32 slot, const Transform& at, bool respawn) {
  ChooseSpawnDesign(slot, m_spawnDesignScratch);
  SpawnChosenDesign(slot, at, respawn);
}

// Expects ChooseSpawnDesign to have filled the scratch design for this very slot. It picks the way
// to spawn from the services present and the design, then does the bookkeeping: counters, log,
// round record, stamina, freezing and the bot's behaviour. The bookkeeping runs even if no car was
// made, so steps that need a car test HasCar.
void GameplayRules_Kep::SpawnChosenDesign(u32 slot, const Transform& at, bool respawn) {
  const RulesServices& services = RulesExternal();
  const Dict& design = m_spawnDesignScratch;
  const bool bot = slot < kSlots && Player(slot).bot;
  if (!services.spawnPlayerCarDesign) {
    // Spawn services without the record form: the slot's own design (a bot's, the one it was given).
    if (services.spawnPlayerCar) services.spawnPlayerCar(slot, at);
  } else if (!design.Empty()) {
    bool spawned = services.spawnPlayerCarDesign(slot, at, design);
    // Only a design that really made a car is remembered. A bot's replacement from the pool is not
    // recorded here.
    if (spawned && slot < kSlots) lastSpawnedDesign[slot].Assign(design);
    // A bot whose design made no car drives one of the pool's at the same place.
    if (!spawned && bot) SpawnRandomBotDesign(slot, at);
  } else if (bot) {
    SpawnRandomBotDesign(slot, at);
  } else if (services.spawnPlayerCar) {
    services.spawnPlayerCar(slot, at);  // the design the client brought
  }
  // First spawns do not count for the respawn stripes, and clients do not count them at all.
  if (slot < kSlots && respawn && !IsClientSide()) CountRespawnStripes(slot);
  if (slot < kSlots) {
    // Raised before the log entry, so a player's first car is logged as spawn 1.
    ++m_playerStats[slot].spawnCount;
    // The design's content hash comes with the design service; its id stands for it until then.
    if (CombatLog* log = CombatLog::Get())
      log->RecordSpawn(static_cast<i32>(slot), m_playerStats[slot].spawnCount, Player(slot).carDesign);
    // A new car: it takes the hero scale once, now or when the battle becomes active.
    botHeroScaled[slot] = false;
    ApplyBotHeroDamageScale(slot);
    // Writes into the slot's latest round record, which StateInitialSpawn opens just before it
    // spawns the car.
    RecordSpawnedCar(slot);
    // The first car of the battle (no respawn) costs the stamina of the mission the player came with.
    if (!respawn && !IsClientSide() && HasCar(slot)) ChargeMissionStamina(slot);
  }
  if (slot >= kSlots) return;
  // The waiting respawn has now been served. A first spawn leaves the flag alone.
  if (respawn) respawnInfo[slot].pending = false;
  if (IsClientSide()) return;
  // A car that comes into the running battle (no race start pending) is released at once; before the
  // battle starts it waits frozen.
  const bool running = BattleStateId() == BATTLE_ACTIVE && TimedAnnouncementIndex() == -1;
  // A car from the initial spawn is frozen here and released by SV_OnGameEntitiesActivated. A
  // respawn during the battle passes through unfrozen unless a race start is still pending.
  if (services.setCarFrozen && HasCar(slot)) services.setCarFrozen(slot, !running);
  // A bot's car that comes into the running battle takes its behaviour at once, as the first ones did
  // when the battle became active.
  if (Player(slot).bot && running) {
    EngineEntity* car = nullptr;
    if (const GameplayHooks& hooks = Gameplay(); hooks.playerEntity) car = hooks.playerEntity(static_cast<i32>(slot));
    SetBotBehaviorForMode(car, botBehaviorOverride);
  }
}

// Adds the mission's cost to the player's running total. A player without a mission, an unknown
// mission, a missing service or a cost of zero or less changes nothing.
void GameplayRules_Kep::ChargeMissionStamina(u32 slot) {
  const RulesServices& services = RulesExternal();
  const String& name = Player(slot).mission;
  const Dict* mission = name.Empty() || !services.missionDef ? nullptr : services.missionDef(name.c_str());
  const f32 cost = mission ? mission->GetFloat("stamina_cost", 0.0f) : 0.0f;
  if (cost > 0.0f) m_playerStats[slot].staminaSpent += cost;
}

// Copies the car's figures into the current round's record. A later car in the same round
// overwrites them, so the record ends with the last one. Without an open record or without figures
// nothing is written.
void GameplayRules_Kep::RecordSpawnedCar(u32 slot) {
  CarSpawnFigures car;
  if (IsClientSide() || roundsStats[slot].empty() || !RulesExternal().carSpawnFigures ||
      !RulesExternal().carSpawnFigures(slot, &car))
    return;
  RoundStats& round = roundsStats[slot].back();
  round.carHealth = car.maxHealth;
  round.partsTotalHealth = car.partsTotalHealth;
  round.carMass = car.mass;
  round.carPartsCount = car.partCount;
  round.ur = car.ur;
}

// ---- READYCHECK ----

i32 GameplayRules_Kep::StateReadyCheck(u32& sub) {
  switch (sub) {
    case 0:
      if (!IsLocalGame() && DedicatedServer()) {
        readyCheckStart = GameClock();
        return SetSubState(sub, 1);
      }
      return SetSubState(sub, 3);
    case 1: {
      bool anyConnected = false;
      // Every listed player must be absent or loaded.
      bool listCondition = true;
      bool allHumansEmpty = true;
      bool anyHumanReady = false;
      const DSServices* ds = DSServices::Get();
      for (u32 slot = 0; slot < kSlots; ++slot) {
        const bool connected = Connected(slot);
        anyConnected |= connected;
        // A listed player who has not connected does not block. One who is connected but still
        // entering or loading does.
        if (ds && ds->IsExpectedSlot(slot) && connected && !(InGame(slot) && Loaded(slot))) listCondition = false;
        if (Player(slot).bot) continue;
        if (Player(slot).state != PlayerTable::PLAYER_EMPTY) allHumansEmpty = false;
        if (HumanReady(slot)) anyHumanReady = true;
      }
      // One ready human is enough to go on. The list condition matters only for a custom game of
      // kind 1 without any human, which may start once no listed client is still on his way in.
      if ((customGameKind == 1 && allHumansEmpty && listCondition) || anyHumanReady) {
        if (IsPrecountdownWanted() || carsDemonstration) {
          precountdownEnd = GameClock() + kPrecountdown;
          CORE_LOG(LOG_INFO, "GameplayRules_Kep::StateReadyCheck start precountdown.");
          return SetSubState(sub, 2);
        }
        return SetSubState(sub, 3);
      }
      // The limit is chosen anew on every pass. If the last client disconnects after 100 s, the
      // limit falls from 300 to 60 and the check gives up on that pass.
      if (GameClock() - readyCheckStart > (anyConnected ? kNoClientsConnected : kNoClientsAtAll)) {
        CORE_LOG(LOG_INFO, "Gameplay::StateReadyCheck. no clients a long time.");
        // The outcome is decided first because StateFinish reads the winner and the reason.
        // FINISH_NO_CLIENTS then makes it skip the further rounds.
        DecideOutcome();
        return SetState(BATTLE_FINISH, FINISH_NO_CLIENTS);
      }
      return STATE_STAY;
    }
    case 2: {
      bool loading = false;
      for (u32 slot = 0; slot < kSlots; ++slot)
        if (Connected(slot) && (Player(slot).state == PlayerTable::PLAYER_RESERVED || (InGame(slot) && !Loaded(slot))))
          loading = true;
      // The precountdown ends early once no connected client is still entering or loading. Its 30
      // s are only the upper limit.
      if (loading && GameClock() < precountdownEnd) return STATE_STAY;
      // A precountdown held only for the cars' demonstration, or in a layout without teams, ends
      // here without the team checks.
      if (GetTeamLayout() != LAYOUT_TEAMS || !IsPrecountdownWanted()) return SetSubState(sub, 3);
      bool allHumansEmpty = true;
      bool anyHumanReady = false;
      bool teamReady[kTeams] = {};
      bool consistent = true;
      u64 teamGroup[kTeams] = {};
      for (u32 slot = 0; slot < kSlots; ++slot) {
        const PlayerTable::Record& p = Player(slot);
        if (p.bot) continue;
        if (p.state != PlayerTable::PLAYER_EMPTY) allHumansEmpty = false;
        // The cast turns a negative group into a large number, so the single comparison below
        // rejects both ends before the arrays are indexed.
        const u32 team = static_cast<u32>(p.relationshipGroup);
        if (!InGame(slot) || team >= kTeams) continue;
        if (HumanReady(slot)) {
          anyHumanReady = true;
          teamReady[team] = true;
        }
        if (teamsConsistentCheck) {
          // All humans of a team must share one nonzero group. Groups 7 and 7 pass; 7 and 9, or a
          // single 0, make the game inconsistent.
          if (p.groupId == 0 || (teamGroup[team] != 0 && teamGroup[team] != p.groupId)) consistent = false;
          teamGroup[team] = p.groupId;
        }
      }
      const i32 teams = TeamCountOf(gameplayType);
      i32 notReady = 0;
      // A custom game of kind 1 without humans has no team to wait for.
      if (!(customGameKind == 1 && allHumansEmpty)) {
        // Stops at the first team that is not ready and keeps its number for the log; 0 means that
        // every team is ready.
        for (i32 team = 1; team <= teams && notReady == 0; ++team) {
          bool ready = teamReady[team];
          // A custom game's teams without listed players count as ready once someone is.
          if (!ready && customGameKind == 1 && anyHumanReady) {
            bool listed = false;
            for (const DictValue& v : customGameParams.players)
              if (const Dict* entry = v.AsDict(); entry && entry->GetInt("team") == team) listed = true;
            ready = !listed;
          }
          if (!ready) notReady = team;
        }
      }
      // A missing team may still arrive until the precountdown runs out. After that the game ends
      // for lack of clients.
      if (notReady != 0) {
        if (GameClock() < precountdownEnd) return STATE_STAY;
        CORE_LOG(LOG_INFO, "GameplayRules_Kep::StateReadyCheck team %i is not ready. Disband game.", notReady);
        DecideOutcome();
        return SetState(BATTLE_FINISH, FINISH_NO_CLIENTS);
      }
      // Reached only with every team ready. The clients are cut off and finishTime is borrowed as
      // the start of the short disband delay; step 4 then goes straight to the finalised state, so
      // no results are processed and no debriefing is sent from these states.
      if (!consistent) {
        CORE_LOG(LOG_INFO, "GameplayRules_Kep::StateReadyCheck teamsConsistent '0'. Disband game.");
        if (DSServices* ds = DSServices::Get()) ds->OnGameDisbanded();
        if (GNetworkSystem)
          for (u32 slot = 0; slot < kSlots; ++slot)
            if (Connected(slot)) GNetworkSystem->DisconnectClient(slot, kGameDisbanded);
        finishTime = FrameTime();
        return SetSubState(sub, 4);
      }
      return SetSubState(sub, 3);
    }
    case 3:
      // Picks come before the demonstration, and StatePickCar leads on to the demonstration
      // itself, so both can happen in one battle.
      if (IsCarPickMode()) return SetState(BATTLE_PICK_CAR, 0);
      if (carsDemonstration) return SetState(BATTLE_CARS_DEMONSTRATION, 0);
      return SetState(BATTLE_INITIAL_SPAWN, 0);
    case 4:
      if (FrameTime() < finishTime + kDisbandDelay) return STATE_STAY;
      return SetState(BATTLE_FINALIZED, 0);
    default:
      return 0;
  }
}

// ---- PICK_CAR, CARS_DEMONSTRATION ----

i32 GameplayRules_Kep::StatePickCar(u32& sub) {
  if (sub == 0) {
    stateTimer = FrameTime() + pickCarDuration;
    return SetSubState(sub, 1);
  }
  if (sub != 1) return 0;
  if (FrameTime() < stateTimer) return STATE_STAY;
  return SetState(carsDemonstration ? BATTLE_CARS_DEMONSTRATION : BATTLE_INITIAL_SPAWN, 0);
}

i32 GameplayRules_Kep::StateCarsDemonstration(u32& sub) {
  if (sub == 0) {
    // Ten seconds unless the gameplay definition gives its own duration.
    carsDemoDuration = 10.0f;
    if (GameplayDefTable().IsValid()) GameplayDefTable().GetFloat("cars_demo_duration", carsDemoDuration);
    stateTimer = FrameTime() + carsDemoDuration;
    return SetSubState(sub, 1);
  }
  if (sub != 1) return 0;
  if (FrameTime() < stateTimer) return STATE_STAY;
  return SetState(BATTLE_INITIAL_SPAWN, 0);
}

// ---- INITIAL_SPAWN ----

i32 GameplayRules_Kep::StateInitialSpawn(u32& sub) {
  if (sub == 0) {
    // Clears the deadline left by an earlier state, so the first car comes without a wait.
    stateTimer = 0.0;
    spawnedMask = 0;
    return SetSubState(sub, 1);
  }
  if (sub != 1) return 0;
  if (FrameTime() < stateTimer) return STATE_STAY;
  u32 humans = 0;
  // One bit per slot, which needs the slot count to fit in 32. The mask is rebuilt on each pass,
  // so a human who enters meanwhile is waited for as well.
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (InGame(slot) && !Player(slot).bot) humans |= 1u << slot;
  // Humans in slots 0 and 2 give binary 101. With only slot 0 done, 100 is left and the bots keep
  // waiting.
  const bool humansSpawned = (humans & ~spawnedMask) == 0;
  // With every human's car known, bots take helicopters or cars so that the teams' helicopters stay even.
  if (humansSpawned) BalanceHelicopterBots();
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const u32 bit = 1u << slot;
    if ((spawnedMask & bit) || !InGame(slot) || HasCar(slot)) continue;
    // Bots wait for every human's car.
    if (Player(slot).bot && !humansSpawned) continue;
    // The record must be open before the spawn, which writes the car's figures into the last one.
    roundsStats[slot].push_back(RoundStats::Open(roundNumber));
    SpawnPlayer(slot, false);
    // Set whether or not a car came out, so a failed spawn is not tried again and cannot keep the
    // state from ending.
    spawnedMask |= bit;
    // A hangar visit outside a dedicated server spawns everyone in the same pass, without the
    // interval.
    if (!(gameplayType == MODE_HANGAR_VISIT && !DedicatedServer())) {
      stateTimer = FrameTime() + kSpawnInterval;
      return STATE_STAY;
    }
  }
  // Humans spawned in this pass leave the bots to the next one.
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (!(spawnedMask & (1u << slot)) && InGame(slot) && !HasCar(slot)) return STATE_STAY;
  return SetState(BATTLE_COUNTDOWN, 0);
}

// ---- COUNTDOWN ----

i32 GameplayRules_Kep::StateCountdown(u32& sub) {
  if (sub == 0) {
    f32 duration = countdownDuration;
    if (roundNumber > 0 && roundCountdownDuration >= 0.0f) duration = roundCountdownDuration;
    if (IsLocalGame() || cheat_fastRespawn.Int() != 0) duration = std::min(duration, kLocalCountdown);
    countdownEnd = FrameTime() + std::max(duration, 0.0f);
    CORE_LOG(LOG_INFO, "GameplayRules_Kep::StateCountdown start countdown");
    return SetSubState(sub, 1);
  }
  if (sub != 1) return 0;
  if (FrameTime() < countdownEnd) return STATE_STAY;
  return SetState(BATTLE_ACTIVE, 0);
}

// ---- ACTIVE ----

i32 GameplayRules_Kep::StateActive(u32& sub) {
  if (sub == 0) {
    gameDuration = 0.0f;
    if (GameplayDefTable().IsValid()) GameplayDefTable().GetFloat("game_duration", gameDuration);
    // In a custom game or brawl, a nonzero duration of its own replaces the definition's.
    if ((customGameKind == 1 || customGameKind == 2) && customGameParams.brawl.gameDuration != 0.0f)
      gameDuration = customGameParams.brawl.gameDuration;
    // A duration of zero or less starts no timer, and the battle then has no time limit from here.
    if (gameDuration > 0.0f) SetBattleTimer(gameDuration);
    // Overwrites the stamp from the server start, so that the round's length measured in
    // StateFinish leaves out ready check, picks and countdown.
    roundStartTime = FrameTime();
    tiebreakerRunning = false;
    SendGameStartEvent();
    SendBattleBlueprintsEvent();
    CompensateBotPlayers();
    // Worked out anew each round from the cars that stand now. Without the hero service it stays
    // false.
    anyCarHero = false;
    for (u32 slot = 0; slot < kSlots && RulesExternal().carHasHero; ++slot)
      if (HasCar(slot) && RulesExternal().carHasHero(slot)) anyCarHero = true;
    botCarHeroDamageScale = 1.0f;
    // A value that is missing or not finite falls back to 1, so it cannot spoil the bots' damage.
    if (GameplayDefTable().IsValid() &&
        (!GameplayDefTable().GetFloat("bot_car_hero_damage_scale", botCarHeroDamageScale) ||
         !std::isfinite(botCarHeroDamageScale)))
      botCarHeroDamageScale = 1.0f;
    // Each bot's car is scaled once: cars that took the scale at their spawn keep it.
    if (!IsClientSide())
      for (u32 slot = 0; slot < kSlots; ++slot)
        if (HasCar(slot)) ApplyBotHeroDamageScale(slot);
    // Comes last in the setup: it releases the cars and tells the clients, by which time the timer
    // and the damage scale are in place.
    SV_OnGameEntitiesActivated();
    return SetSubState(sub, 1);
  }
  if (sub != 1) return 0;
  return SV_UpdateActive();
}

// ---- FINISH ----

namespace {
// The round wins of teams 1..64: the leader and the second (a later team with an equal count leads).
void Leaders(const u32* wins, i32* first, i32* second) {
  *first = 0;
  *second = 0;
  for (i32 team = 1; team <= kMaxTeam; ++team) {
    // With 2 wins for team 1, 1 for team 2 and none elsewhere, the result is first 1 and second 2.
    // A new leader pushes the old one to second place.
    if (*first == 0 || wins[team] >= wins[*first]) {
      *second = *first;
      *first = team;
    } else if (*second == 0 || wins[team] >= wins[*second]) {
      *second = team;
    }
  }
}
}  // namespace

// Step 0 closes the round and books its result, 1 announces it after a delay, 2 decides between
// another round and the end, 3 starts the next round. Battles without rounds leave for the
// finalisation already in step 0.
i32 GameplayRules_Kep::StateFinish(u32& sub) {
  switch (sub) {
    case 0: {
      if (RulesExternal().freezeLevelCars) RulesExternal().freezeLevelCars();
      GameLogic::SetGameEntitiesActive(false);
      if (gameplayType == MODE_DRONEPOCALYPSE) ScoreSurvivingBosses();
      if (gameplayType == MODE_BOMB_PLANTING) {
        if (winReason == WIN_MORE_CARS_LEFT) {
          // The sides swap every round: a team defends when team plus round number is odd. In
          // round 0 a win of team 1 is a defenders' win, so the attackers lost their cars. This
          // has to run before roundNumber is raised below.
          ++((winnerTeam + roundNumber) % 2 ? attackerLostAllCars : defenderLostAllCars);
        } else if (winReason == WIN_OBJECTIVE_COMPLETE) {
          // The bomb went off (a defused one ends the round as well, but its sites stay quiet).
          ++bombsExploded;
          BombSite::ExplodeAll();
        } else if (winReason == WIN_BOMB_DEFUSED) {
          ++bombsDefused;
        }
      }
      // The reason is the parameter that was given to SetState together with BATTLE_FINISH.
      finishReason = static_cast<i32>(StateMachine().Parameter());
      finishTime = FrameTime();
      const f32 round = static_cast<f32>(FrameTime() - roundStartTime);
      // Every round adds its time here, including the last one, so the finalisation can log the
      // total as it stands.
      battleTimeTotal += round;
      roundDurations.PushBack(round);
      OnRoundFinished();
      const bool roundMode = gameplayType == MODE_ASSAULT || gameplayType == MODE_CONQUER ||
                             gameplayType == MODE_DOMINATION || gameplayType == MODE_TEAM_PVP ||
                             gameplayType == MODE_BOMB_PLANTING || gameplayType == MODE_PVP_ARENA;
      // These endings do not count as a round: no win is booked and roundNumber stays. That covers
      // aborted games, modes without rounds and battles set to a single round.
      if (finishReason == FINISH_NO_CLIENTS || finishReason == FINISH_ALL_CLIENTS_LEFT ||
          finishReason == FINISH_DSFARM_DISCONNECT || !roundMode || (roundsToWin < 2 && roundsMax < 2))
        return SetState(BATTLE_FINALIZATION, 0);
      roundFinishReasons.PushBack(finishReason);
      // From here on the number is the count of finished rounds. The limits in step 2, the next
      // bomb sides and the shorter countdown all rely on that.
      ++roundNumber;
      if (roundsToWin > 1)
        if (CombatLog* log = CombatLog::Get())
          log->RecordRoundFinish(roundNumber, finishReason, winnerTeam, winReason, battleTimeTotal);
      // A draw counts as a win for every team. After one win of team 1 and one draw, team 1 has 2
      // and team 2 has 1.
      if (winnerTeam == 0) {
        for (i32 team = 1; team <= kMaxTeam; ++team) {
          ++teamRoundWins[team];
          teamRoundFlags[team] = 1;
        }
      } else {
        CORE_CHECK(winnerTeam > 0 && winnerTeam <= kMaxTeam);
        // The flags describe the latest round only, so the old ones are cleared before the
        // winner's is set. The win counts keep growing.
        for (u8& flag : teamRoundFlags) flag = 0;
        ++teamRoundWins[winnerTeam];
        teamRoundFlags[winnerTeam] = 1;
      }
      for (u32 slot = 0; slot < kSlots; ++slot) {
        // A player without a round record never came to the initial spawn and has nothing to fill
        // in.
        if (!InGame(slot) || roundsStats[slot].empty()) continue;
        const i32 team = Player(slot).relationshipGroup;
        RoundStats& round = roundsStats[slot].back();
        round.battleResult = winnerTeam == 0 ? RESULT_DRAW : team == winnerTeam ? RESULT_VICTORY : RESULT_DEFEAT;
        // The hero figures are copied only when the slot has a hero with a name. Otherwise the
        // round's fields keep what they had.
        if (const CarHeroStatsRecord* hero = CarHeroStats::Find(slot); hero && hero->heroName != 0) {
          round.carHero = hero->heroName;
          round.carHeroActivationCount = static_cast<i32>(hero->activationCount);
          round.carHeroTotalEnergy = hero->totalEnergy;
        }
      }
      return SetSubState(sub, 1);
    }
    case 1:
      if (FrameTime() < finishTime + finishDelay) return STATE_STAY;
      NotifyRoundEnd(winnerTeam, winReason, finishReason, teamRoundWins[1], teamRoundWins[2]);
      return SetSubState(sub, 2);
    case 2: {
      // Counted from the round's finish and not from the announcement. If finishDelay was already
      // longer, this wait is over at once.
      if (FrameTime() < finishTime + sv_bestOfThreeResultsDelay.Float() + 1.0) return STATE_STAY;
      bool nextRound = false;
      // First form: the battle goes to the team that reaches roundsToWin. As a draw pays everyone,
      // several teams can get there together: two draws with roundsToWin 2 bring every team to 2,
      // and the battle ends without a winner.
      if (roundsToWin > 1) {
        i32 reached = 0, count = 0;
        for (i32 team = 1; team <= kMaxTeam; ++team)
          if (teamRoundWins[team] >= static_cast<u32>(roundsToWin)) {
            reached = team;
            ++count;
          }
        if (count == 0) {
          nextRound = true;
        } else if (count == 1) {
          winnerTeam = reached;
          winReason = WIN_BEST_OF_THREE;
        } else {
          winnerTeam = 0;
          winReason = WIN_NONE;
        }
      } else if (roundsMax < 2) {
        nextRound = true;
      } else {
        i32 first = 0, second = 0;
        Leaders(teamRoundWins, &first, &second);
        // Cannot wrap below zero, because the leader has at least as many wins as the second.
        const u32 lead = teamRoundWins[first] - teamRoundWins[second];
        if (roundNumber < roundsLimit) {
          const u32 left = static_cast<u32>(roundsLimit - roundNumber);
          // Ends early when the second can no longer catch up or the lead reaches roundsMax. With
          // a limit of 5 and 3 rounds won to 0, the lead 3 exceeds the 2 rounds left. At 2 to 1
          // the lead 1 does not, so, with roundsMax above 1, play goes on.
          if (left < lead || lead >= static_cast<u32>(roundsMax)) {
            winnerTeam = first;
            winReason = WIN_BEST_SCORE;
          } else {
            nextRound = true;
          }
        } else {
          // No rounds are left. With roundWinByFlag the latest round decides between the two
          // leading teams, so the second wins the battle if it took that round and the leader did
          // not. Otherwise a difference in wins is needed, and equal counts are a draw.
          const bool differ = roundWinByFlag ? teamRoundFlags[first] != teamRoundFlags[second] : lead != 0;
          if (differ) {
            winnerTeam = roundWinByFlag && teamRoundFlags[second] > teamRoundFlags[first] ? second : first;
            winReason = WIN_BEST_SCORE;
          } else {
            winnerTeam = 0;
            winReason = WIN_NONE;
          }
        }
      }
      if (!nextRound) return SetState(BATTLE_FINALIZATION, 0);
      // Clears the winner and the reasons, so it may run only once another round is certain. The
      // final result must reach the finalisation untouched.
      SV_OnGameEntitiesReset();
      if (IsCarPickMode() && randomizePlayerDesignsEveryRound)
        for (u32 slot = 0; slot < kSlots; ++slot)
          if (InGame(slot)) DealCarsToPick(slot);
      return SetSubState(sub, 3);
    }
    case 3:
      return SetState(IsCarPickMode() ? BATTLE_PICK_CAR : BATTLE_INITIAL_SPAWN, 0);
    default:
      return 0;
  }
}

// Pays for the health marks each living boss has been brought down to or still holds, as kept in
// fractionA since the activation. The marks are the thresholds 0, 25, 50 and 75 percent strictly
// below it: 0.6 lies above three of them and gives 3, while 0 gives none and pays nothing.
void GameplayRules_Kep::ScoreSurvivingBosses() {
  for (i32 team = 1; team <= kMaxTeam; ++team) {
    TeamObjective& boss = teamObjectives[team];
    EngineEntity* entity = Game::ResolveEntityReference(boss.entity);
    const HealthComponent* health = entity ? HealthComponentType::Get(entity) : nullptr;
    // A boss already killed was paid by its kill.
    if (!health || !(health->Health() > 0.0f)) continue;
    i32 marks = 0;
    for (const i32 percent : {0, 25, 50, 75})
      if (static_cast<f32>(percent) * 0.01f < boss.fractionA) ++marks;
    if (marks != 0) AddMobKillReward(entity, nullptr, true, marks);
  }
}

// ---- FINALIZATION ----

// The result's stripes. The ranking score is the slot's total score: the queue records' ranking
// flag (which would pick the queue's own score) is not read by these rules yet.
void GameplayRules_Kep::AwardMatchEndStripes() {
  StripeTriggers::MatchSlot slots[kSlots];
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // Slots outside the game keep the defaults, with inGame false, so the array stays indexed by
    // slot.
    if (!InGame(slot)) continue;
    const Rules::PlayerStats& stats = m_playerStats[slot];
    StripeTriggers::MatchSlot& s = slots[slot];
    s.inGame = true;
    s.team = Player(slot).relationshipGroup;
    s.rankingScore = stats.score;
    s.damage = stats.damageByType[0] + stats.damageToMobs;
    s.kills = stats.kills;
    s.designSlotType = Player(slot).blueprintType;
    // Without a car entity the health fields keep their defaults.
    if (EngineEntity* car = EntityIdTable::Get(Player(slot).entity)) {
      s.hasCar = Gameplay().isCar && Gameplay().isCar(car);
      if (const HealthComponent* health = HealthComponentType::Get(car)) {
        s.health = health->Health();
        s.maxHealth = health->MaxHealth();
      }
    }
  }
  StripeTriggers::OnMatchEnd(slots, winnerTeam, gameplayType == MODE_RACE);
}

// Step 0 fixes the places, closes the connections of clients who never got in, and books the
// results once. Step 1 holds the debriefing back and then ends the battle.
i32 GameplayRules_Kep::StateFinalization(u32& sub) {
  if (sub == 0) {
    if (gameplayType == MODE_FREE_FOR_ALL || gameplayType == MODE_TEAM_CHANGE) {
      for (u32 slot = 0; slot < kSlots; ++slot) m_playerStats[slot].finishPlace = currentPlace[slot];
    } else if (gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN) {
      u32 order[kSlots];
      u32 n = 0;
      for (u32 slot = 0; slot < kSlots; ++slot)
        if (InGame(slot)) order[n++] = slot;
      // Higher score first, then more kills, then fewer deaths. At 500 points each, 5 kills beat
      // 3. The sort is stable, so full ties keep the slot order, and places run from 1 to n
      // without being shared.
      std::stable_sort(order, order + n, [this](u32 a, u32 b) {
        const PlayerStats &x = m_playerStats[a], &y = m_playerStats[b];
        if (x.score != y.score) return x.score > y.score;
        if (x.kills != y.kills) return x.kills > y.kills;
        return x.deaths < y.deaths;
      });
      for (u32 i = 0; i < n; ++i) m_playerStats[order[i]].finishPlace = static_cast<i32>(i + 1);
    }
    if (GNetworkSystem)
      for (u32 slot = 0; slot < kSlots; ++slot)
        if (Connected(slot) && !InGame(slot)) GNetworkSystem->DisconnectClient(slot, kGameFinished);
    // The finish state has added the last round's time.
    if (CombatLog* log = CombatLog::Get()) log->RecordGameplayFinish(finishReason, winnerTeam, winReason, battleTimeTotal);
    AwardMatchEndStripes();
    ProcessBattleResults();
    return SetSubState(sub, 1);
  }
  if (sub != 1) return 0;
  // Counted from finishTime, stamped when the last round ended, so the waits inside StateFinish
  // already use up part of this time.
  if (FrameTime() < finishTime + timeBetweenFinishAndDebrief) return STATE_STAY;
  SendDebriefing();
  return SetState(BATTLE_FINALIZED, 0);
}

// ---- the game entities around a round ----

void GameplayRules_Kep::SV_OnGameEntitiesReset() {
  winReason = WIN_NONE;
  finishReason = FINISH_UNKNOWN;
  finishTime = 0.0;
  timerRunning = false;
  tiebreakerAnnounced = false;
  winnerTeam = 0;
  // The players' cars and what they left in the world go: the next round spawns everyone anew.
  RemovePlayerEntities(GameLogic::MainWorld());
  ResetGameEntities();
  if (RulesExternal().resetPointsForRound) RulesExternal().resetPointsForRound();
  if (gameplayType == MODE_BOMB_PLANTING) {
    BombSite::ResetAll();
    // The round number has already been raised. Before round 1 this gives 1 % 2 + 1 = 2, so team 2
    // defends, in agreement with the role events sent at activation.
    BombSite::SetDefenderGroup(roundNumber % 2 + 1);
  }
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // Point credits belong to one round and must not carry over to the next.
    capturedPoints[slot].clear();
    heldPoints[slot].clear();
  }
  if (RulesExternal().clearAllDrops) RulesExternal().clearAllDrops();
}

void GameplayRules_Kep::RemovePlayerEntities(EntityWorld* world) {
  auto* storage =
      world ? static_cast<PlayerIndexComponentType::Storage*>(world->Storage(PlayerIndexComponent::s_typeId)) : nullptr;
  if (storage) {
    // The entities are collected first, so that nothing is removed while the storage is being
    // walked. Entities with player index -1 are left in place.
    Vector<EngineEntity*> owned;
    storage->Walk([&](PlayerIndexComponent& record) {
      if (record.playerIndex != -1 && record.entity && !record.entity->IsRemoved()) owned.PushBack(record.entity);
    });
    // A car's removal takes its children along: each is looked at again before its own.
    for (EngineEntity* e : owned)
      if (!e->IsRemoved()) e->Remove();
  }
  for (u32 slot = 0; slot < kSlots; ++slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    const EngineEntity* car = EntityIdTable::Get(r.entity);
    // Forgets handles whose car is gone. Otherwise HasCar would stay true and StateInitialSpawn
    // would pass over the player in the next round.
    if (r.entity != kNoEntityHandle && (!car || car->IsRemoved())) r.entity = kNoEntityHandle;
  }
}

void GameplayRules_Kep::SV_OnGameEntitiesActivated() {
  GameLogic::SetGameEntitiesActive(true);
  if (CombatLog* log = CombatLog::Get()) log->RecordBattleStarted();
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!HasCar(slot)) continue;
    if (RulesExternal().setCarFrozen) RulesExternal().setCarFrozen(slot, false);
    // In a battle of several rounds the start time is taken in the first round only, so it marks
    // the start of the whole battle.
    if ((roundsToWin < 2 && roundsMax < 2) || roundNumber == 0) m_playerStats[slot].startTime = FrameTime();
    // Bots get the behaviour of the mode, while for human cars the AI control is switched off.
    if (Player(slot).bot) {
      EngineEntity* car = nullptr;
      if (const GameplayHooks& hooks = Gameplay(); hooks.playerEntity) car = hooks.playerEntity(static_cast<i32>(slot));
      SetBotBehaviorForMode(car, botBehaviorOverride);
    } else if (RulesExternal().setCarAiControl) {
      RulesExternal().setCarAiControl(slot, false);
    }
  }
  // 3. The mobs take the battle's scale as it starts.
  RefreshMobScales();
  // 4. The team bosses take their paths, and their health marks start from where they stand.
  if (gameplayType == MODE_DRONEPOCALYPSE) {
    for (i32 team = 1; team <= kMaxTeam; ++team) {
      EngineEntity* boss = Game::ResolveEntityReference(teamObjectives[team].entity);
      if (!boss) continue;
      char key[32];
      std::snprintf(key, sizeof key, "boss_path_team%d", team);
      const char* path = nullptr;
      if (RulesExternal().setBossPath && GameplayDefTable().IsValid() && GameplayDefTable().GetString(key, path) &&
          path && path[0] != '\0')
        RulesExternal().setBossPath(boss, path);
      const HealthComponent* health = HealthComponentType::Get(boss);
      // Health as a share from 0 to 1. Missing health or a maximum of zero gives 0, and the form
      // of the comparison also turns a value that is not a number into 0.
      f32 f = health && health->MaxHealth() > 0.0f ? health->Health() / health->MaxHealth() : 0.0f;
      f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
      teamObjectives[team].fractionA = teamObjectives[team].fractionB = f;
    }
  }
  noCarsPending = false;
  // This process's HUD too (a local battle has no client to be told).
  SetHudScoreboardKind();
  // The clients hear that the battle became active.
  if (GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer()) {
    // The body is just two bytes: the rules message number and the code for the active battle. It
    // goes to every client by the reliable way.
    BitStream message;
    message.WriteUIntBits(kRulesMessage, 8);
    message.WriteUIntBits(MSG_BATTLE_ACTIVE, 8);
    GNetworkSystem->Broadcast(kNetNoClient, message, 0, kReliable, true);
  }
  // Eliminations count per round, so everyone starts this one as still in the battle.
  for (bool& e : eliminated) e = false;
  // 7. The racers in the game see where the race starts.
  if (gameplayType == MODE_RACE && !raceCheckpoints.empty() && RulesExternal().setCheckpointActive)
    for (u32 slot = 0; slot < kSlots; ++slot)
      if (InGame(slot)) RulesExternal().setCheckpointActive(raceCheckpoints[0], slot, true);
  // Each side of a bomb-planting round learns its role.
  if (gameplayType == MODE_BOMB_PLANTING)
    for (u32 slot = 0; slot < kSlots; ++slot)
      if (InGame(slot))
        SendPlayerGameplayEvent(slot,
                                (roundNumber + Player(slot).relationshipGroup) % 2 == 0 ? "BombPlantingAttacker"
                                                                                         : "BombPlantingDefender",
                                0, 0);
  // A zero duration means no storm, and the start time is then left alone. Otherwise the delay
  // counts from the moment of activation.
  if (stormDuration != 0.0f) stormStartTime = FrameTime() + stormDelay;
  // A definition with a start countdown holds the cars until it has run.
  StartRaceCountdown();
}
