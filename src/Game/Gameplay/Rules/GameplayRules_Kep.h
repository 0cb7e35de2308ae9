// The one rules object of a battle level: per-player data of the 32 slots, per-team data of the teams
// 0..64 (0: no team), the battle's parameters and its states. Made by `CreateGameplayRules` on the
// server and on every client alike; `SV_` work runs only where the battle is decided (server or local
// battle). The constructor makes it the process-wide current battle rules, the destructor undoes it:
// there is one at a time.
//
// Main thread only, no locks.
#pragma once
#include "Game/Gameplay/Objectives/StripeTriggers.h"
#include <memory>
#include <vector>

#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Rules/InventoryCalls.h"
#include "Game/Gameplay/Rules/BattleRecords.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Rules/RulesNetState.h"
#include "Game/Gameplay/Rules/TeamManagerLists.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerProfile.h"
#include "Game/Entity/GameRpc.h"

class BitStream;
class EngineEntity;
class EntityWorld;
struct AssistTrackingComponent;
struct DamageInfo;
struct UsableComponent;
class ScoreOverlayCanvas;

namespace Rules {
inline constexpr u32 kPlayerSlots = 32;
inline constexpr u32 kTeamCount = 65;  // teams 0..64
inline constexpr i32 kMaxTeam = 64;
// Designs of one team list at most, VIP designs included.
inline constexpr u32 kMaxTeamDesigns = 12;
inline constexpr u32 kPlayerSlotsForCredit = 32;

// Items counted by their kind tags.
struct PartCategoryCounter {
  i32 modules = 0;
  i32 weapons = 0;
  i32 movers = 0;
  void Count(bool module, bool weapon, bool mover) {
    modules += module;
    weapons += weapon;
    movers += mover;
  }
};

// The per-player statistics record.
struct PlayerStats {
  i32 battleResult = RESULT_UNFINISHED;
  i32 score = 0;
  i32 finishPlace = 0;  // 0: not known yet
  f64 startTime = 0.0;  // frame time the player's battle began
  f32 staminaSpent = 0.0f;  // stamina charged for the battle's spawns
  i32 rankedEventRating = 0;
  i32 rankedEventKillRating = 0;
  i32 rankedEventAssistRating = 0;
  i32 rankedEventDeathRating = 0;
  f64 lastDeathTime = 0.0;  // frame time of the last death
  bool minParticipation = false;
  i32 rankedValue = 0;  // the event's cumulative value after the battle
  i32 capturesCompleted = 0;
  i32 rankedEventCaptureRating = 0;
  i32 rankedEventLeviathanRating = 0;
  i32 mobKills = 0, mobAssists = 0, leviathanKills = 0, leviathanAssists = 0;
  bool firstDamageDone = false;
  // Damage to enemy players: all of it, then the parts of kind collision, direct, blast, flame, energy.
  f32 damageByType[6] = {};
  f32 clanPvpDamage = 0.0f;  // weighted by the items' score coefficients
  f32 damageToMobs = 0.0f;
  f32 healTaken = 0.0f;
  f32 ratingDelta = 0.0f;
  i32 rating = 0;
  f32 clanPvpRating = 0.0f;
  i32 kills = 0;
  i32 assists = 0;
  f32 capture = 0.0f;
  i32 liftingJack = 0;
  i32 partsDetached = 0;
  // Detached parts: enemy parts not marked important; the important and the other parts of cars that
  // belong to no player; each by kind.
  i32 partsDetachedNotImportant = 0;
  i32 mobPartsDetached = 0;
  i32 mobPartsDetachedNotImportant = 0;
  PartCategoryCounter partsDetachedByCategory, mobPartsDetachedByCategory;
  std::vector<std::pair<u32, i32>> detachedPartStats;  // enemy parts detached by item (NameTable id)
  i32 exp = 0;
  i32 expWithBonus = 0;
  i32 expFactionTotal = 0;
  bool hasExpBonus = false;
  i32 expBonusFaction = 0;  // the faction of the bonus (0: none)
  i32 money = 0;
  i32 resources[kResourceKinds] = {};  // by ResourceKind
  f32 timeInBattle = 0.0f;             // seconds, set by the finalisation
  i32 deaths = 0;
  // Per-frame statistics of the car (metres, seconds), the aiming aids and quick messages (humans only).
  f32 carMoveDistance = 0.0f, wheelMoveDistance = 0.0f;
  f32 wantShootTime = 0.0f, focusAimTime = 0.0f, focusShootTime = 0.0f, liveTime = 0.0f;
  struct QuickMsgUse {
    i32 wheel = 0, hotkey = 0;
  } quickMsgUse[4];  // GOOD_WORK, HELP_ME, THANKS, SORRY
  i32 useAim = 0, useCameraFocusEntity = 0;
  i32 spawnCount = 0;
  f32 damageReceived = 0.0f;
  bool resultFinalised = false;
  f32 raceFinishTime = 0.0f;  // battle seconds at the finish
  // Score by reason (ScoreReason order).
  i32 scoreByReason[10] = {};
};

enum ScoreReason : i32 {
  SCORE_KILL = 0,
  SCORE_OBJECTIVE = 1,
  SCORE_PART_DETACH = 2,
  SCORE_FIRST_DAMAGE = 3,
  SCORE_POINT_CAPTURE = 4,
  SCORE_RACE_CHECKPOINT = 5,
  SCORE_INTERCEPT = 6,
  SCORE_SHIELD = 7,
  SCORE_SUPPORT_SPELL = 8,
  SCORE_FINISH_PLACE = 9,
  SCORE_REASON_COUNT = 10,
};
const char* ScoreReasonName(i32 reason);
// The HUD's category of a reason; -1 for the reasons it does not show.
i32 ScoreReasonHudCategory(i32 reason);

// A design of the bot pool.
struct BotDesignEntry {
  Dict design;
  i32 blueprintType = 0;  // 0 car, 1 leviathan, 2 helicopter
  String file;
  i32 ur = 0;
  // A hand-made bot's own name and look (a pool design has neither: its bot is named and dressed when
  // placed).
  String name;
  PlayerAppearance look;
};
// A player's battle reward statistics; ToDict gives the request's form.
struct BattleRewardStats {
  String queueTag, mapName, gameplay, botlist;
  i32 difficulty = -1;
  bool customGame = false;
  i32 bestCarRating = 0;
  i32 battleResult = 0, winReason = 0, finishPlace = 0;
  f32 timeInBattle = 0.0f, staminaSpent = 0.0f;
  i32 exp = 0, money = 0, expWithBonus = 0, expFactionTotal = 0;
  i32 resources[kResourceKinds] = {};
  i32 takedowns = 0, mobTakedowns = 0;
  f32 damageDealt = 0.0f, clanPvpDamage = 0.0f;
  i32 deaths = 0;
  i64 clanPvpRating = 0;
  i32 clanWarRatingChange = 0;
  i32 modeValue = 0;
  bool minParticipation = false, teamOrFreeLayout = false, notQuitOnPurpose = true;
  // The quest progress of this battle, one list per game module (the base game's first).
  std::vector<Rules::QuestProgressEntry> questProgress;
  void ToDict(Dict& out) const;
};
// A part that left its car, as the car parts report it.
struct DetachedPart {
  EngineEntity* entity = nullptr;  // the part (its health and damage collector are read)
  bool counted = true;             // the part counts for the statistics and rewards
  bool important = false;
  u32 item = 0;                    // the part's item (NameTable id; 0: not in the item table)
  bool module = false, weapon = false, mover = false;  // the item's tags
};
struct BotRatingRange {
  i32 minUR = 0, maxUR = 0, midUR = 0, botDelta = 0;
};

struct LastKiller {
  i32 slot = -1;
  f64 time = -1.0;
};

struct RespawnInfo {
  f32 deathPosition[4] = {};
  f64 respawnTime = 0.0;
  bool pending = false;
};

// One round of one player: the round's result is the second field.
// What killed a player, as the round's death list keeps it.
enum DeathCause : i32 {
  DEATH_BY_PLAYER = 0,
  DEATH_BY_BOT = 1,
  DEATH_BY_SUDDEN_DEATH_AREA = 2,
  DEATH_BY_MINEFIELD = 3,
  DEATH_BY_SELF = 4,
  DEATH_BY_OTHER = 5,
  DEATH_NO_SOURCE = 6,
};
struct RoundDeath {
  i32 cause = DEATH_NO_SOURCE;
  u32 source = 0;  // the attacker's definition name (NameTable id, 0: none)
};
// How one part item was used in a round (the round's "partStats" of the player report).
struct PartStatsRecord {
  u32 item = 0;  // the item's name (NameTable id)
  i32 count = 0, takedowns = 0, detached = 0, activated = 0, shotCount = 0, hitCount = 0;
  f32 dmgPlayerCabins = 0.0f, dmgPlayerWheels = 0.0f, dmgPlayerSkills = 0.0f, dmgPlayerWeapons = 0.0f;
  f32 dmgPlayers = 0.0f, dmgBots = 0.0f, dmgOther = 0.0f, dmgTaken = 0.0f, lifeTime = 0.0f;
};
// "quickMsgUsage" of a report entry: each quick message kind used, by its name, {"wheel", "hotkey"}.
void AddQuickMessageUsage(Dict& entry, const PlayerStats& stats);
// The events one level down in the scripts' result (each object of each object), moved out in order.
void CollectIngameEvents(Dict& result, DictArray& out);
// The achievement batch's payload: "events" of {"achvType", "value"}.
void AchievementBatch(const std::vector<std::pair<i32, i32>>& events, Dict& out);

// One object per record under its item's name, fifteen keys each; a later record of the same name
// replaces the earlier. Empty for no records.
void PartStatsToDict(const std::vector<PartStatsRecord>& records, Dict& out);
struct RoundStats;
// A round's first keys in the player reports: "roundNum" (+1), "result", "score", "kills", "assists",
// "partsDetached", "deathCount".
void AddRoundBasics(const RoundStats& round, Dict& out);
// A design as a complaint describes it: "universalRating", then the items of its parts that are weapons
// ("weapons") and modules ("modules"), a part in both when its class is both.
void AddDesignRatings(const Dict& design, Dict& out);
// The record of the item in the list, made when missing.
PartStatsRecord& FindOrAddPartStats(std::vector<PartStatsRecord>& records, u32 item);

struct RoundStats {
  i32 round = 0;
  i32 battleResult = RESULT_UNFINISHED;
  i32 score = 0;
  i32 kills = 0;
  i32 assists = 0;
  i32 partsDetached = 0;  // enemy parts detached in the round
  f32 capture = 0.0f;
  f32 liveTime = 0.0f;    // seconds alive in the round
  f32 maxSpeed = 0.0f;    // km/h, by the speedometer
  f32 averageSpeed = 0.0f;  // km/h, of the physical velocity
  u32 speedSamples = 0;
  // The spawned car: its health, its parts' summed health, its mass and its part count (the chassis
  // counting as one), and its design's universal rating.
  f32 carHealth = 0.0f;
  f32 partsTotalHealth = 0.0f;
  f32 carMass = 0.0f;
  i32 carPartsCount = 0;
  i32 ur = 0;
  i32 weaponsRating = 0, modulesRating = 0, wheelsRating = 0, constructRating = 0;
  // The entry of the player's design list the car came from (its trailing value and its index).
  i32 blueprintId = 0;
  i32 blueprintListIndex = -1;
  u32 carDesignDef = 0;  // NameTable id of the client's design name; 0: none
  // The car hero's use in the round, taken at the round's end (no hero: name 0).
  u32 carHero = 0;
  i32 carHeroActivationCount = 0;
  f32 carHeroTotalEnergy = 0.0f;
  std::vector<PartStatsRecord> partStats;
  std::vector<RoundDeath> deaths;
  std::vector<u32> destroyedEntities;  // names (NameTable ids) of the entities the player destroyed

  // A new round's record, made as the round starts for the player. Drones and turrets fall by the
  // dozen and a bot dies again and again, so the lists take room for a round's worth now rather than
  // at each doubling in the battle; they grow past it as they must.
  static RoundStats Open(i32 round);
};
// A capture point as its capture reaches the rules: its entity id, its name and whether the capture
// completed it (a control point's captured state, every sector of a rivalry point).
struct CapturedPoint {
  u32 entityId = 0;
  const char* name = "";
  bool completed = false;
};
struct CaptureShare {
  i32 player = -1;
  f32 share = 0.0f;
};
// The players credited with one kill (the killer first, so that he never gets an assist).
struct CreditedPlayers {
  i32 players[kPlayerSlotsForCredit] = {};
  u32 count = 0;
  bool Contains(i32 player) const {
    for (u32 i = 0; i < count; ++i)
      if (players[i] == player) return true;
    return false;
  }
};

// The brawl and custom-game parameters, read from their object; a missing key keeps the default.
struct BrawlSettings {
  SharedString mapName;
  SharedString gameplay;
  i32 envSettingPreset = -1;
  i32 botMinUR = 0;
  i32 botMaxUR = 0;
  i32 difficulty = 0;
  String botlist;
  f32 gameDuration = 0.0f;  // not 0: replaces "game_duration"
  i32 numRound = 0;
  bool undamageableCarParts = false;
  i32 firstTeamPlayersNum = 0;
  i32 secondTeamPlayersNum = 0;
  Dict capture, score, respawn, deathArea, race;
  Dict carDesignSelection;
  i32 designSelectionMode = 4;  // 2: the players pick their designs
  i32 selectionCount = 1;
  Dict hurtEntities;
  i32 uiType = 0;
  // What came, kept whole for the peers that pass it on (the brawl record's own form).
  Dict whole;

  void Read(const Dict& from);
};

struct CustomGameParams {
  DictArray players;
  DictArray bots;
  Dict leaderDesign;  // a car design in its record form
  i32 mmRegion = 0;
  bool botsAiThink = true;
  bool botsCopyPlayerData = false;
  bool finishGameplayWithOnlyBots = false;
  bool makeReplay = false;
  bool onLeaderDesign = false;
  bool allowFreeObserverMode = false;
  bool recordPerformanceProfile = false;
  BrawlSettings brawl;
  i64 brawlId = 0;

  void Read(const Dict& from);
};

// Counters keyed by two interned names (weapon and target, for example), in insertion order.
class PairStatsMap {
 public:
  struct Entry {
    u32 first = 0;
    u32 second = 0;
    i32 countA = 0;
    i32 countB = 0;
    i32 extra[4] = {};
  };
  static u32 Hash(u32 firstHash, u32 secondHash);

  Entry* Find(u32 first, u32 second);
  Entry& FindOrInsert(u32 first, u32 second);
  const std::vector<Entry>& Entries() const { return m_entries; }
  void Clear();

 private:
  static constexpr u32 kBuckets = 64;
  u32 Bucket(u32 first, u32 second) const;
  std::vector<Entry> m_entries;
  std::vector<i32> m_next;  // chain of each entry, -1 ends it
  i32 m_heads[kBuckets];
  bool m_headsReady = false;
};


// An entry of a per-group name count (mobs by name and team, for example).
struct GroupNameCount {
  i32 group = 0;
  u32 name = 0;
  i32 countA = 0;
  i32 countB = 0;
};
// Finds or appends the entry of (group, name) and counts it in A (flag) or B; an empty name or a group
// above 64 is ignored.
void CountByGroupAndName(std::vector<GroupNameCount>& list, i32 group, u32 name, bool flag);

// The choices every peer makes alike: the level seed masked to 15 bits, stepped as
// state = state * 214013 + 2531011 (32-bit); a pick is ((state >> 16) & 0x7FFF) modulo the range.
struct SeedRandom {
  u32 state = 0;
  explicit SeedRandom(u32 seed) : state(seed & 0x7FFFu) {}
  u32 Step() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFFu;
  }
  // n must not be 0.
  u32 Pick(u32 n) { return Step() % n; }
};

// A design of a team list, with the reference it was read from.
struct TeamDesign {
  String file;
  Dict design;
};
struct DesignFlagSet {
  String name;
  bool addCarsToPick = false;
  std::vector<String> lockBlueprints;
  std::vector<TeamDesign> unlockDesigns;
};
// The gameplay definition record of a gameplay: its mode, its coop flag and its design lists (sets of
// design file names).
struct GameplayDefRecord {
  i32 gamemode = MODE_NONE;
  bool coopVsAi = false;
  using DesignSets = std::vector<std::vector<String>>;
  DesignSets playerDesign, playerDesignTeam2, vipPlayerDesign, vipPlayerDesignTeam2;
  struct Flag {
    String name;
    bool addCarsToPick = false;
    std::vector<String> unlockBlueprints, lockBlueprints;
  };
  std::vector<Flag> flags;
};
// Reads the record from the gameplay's definition entry.
void ReadGameplayDefRecord(const ScriptTable& entry, GameplayDefRecord& out);

// Fills `out` from one of the sets: the wanted set (or a drawn one when it is -1 or beyond the sets), at
// most `limit` of its designs (a drawn selection when it has more), then shuffles the list with the
// program's shared generator unless `keepOrder`. The chosen set index, -1 without sets.
i32 PickTeamDesigns(const GameplayDefRecord::DesignSets& sets, u32 limit, SeedRandom& random, i32 wanted,
                    bool keepOrder, std::vector<TeamDesign>& out);

// The behaviour a bot gets in a mode: its own when it is one (1..18), else the mode's fallback.
i32 BotBehaviorForMode(i32 gameplayType, bool teamLayoutPve, i32 behavior);
}  // namespace Rules

// What the rules ask of the car AI, which is not built yet: the behaviour of a bot's car. Its owner
// installs the answer; without it the behaviour is only recorded by the caller.
struct CarAiRulesHooks {
  void (*setBehavior)(EngineEntity* car, i32 behavior) = nullptr;
};
CarAiRulesHooks& CarAiRules();

class GameplayRules_Kep : public GameplayRules {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kSlots = Rules::kPlayerSlots;
  static constexpr u32 kTeams = Rules::kTeamCount;

  GameplayRules_Kep();
  ~GameplayRules_Kep() override;
  struct TeamObjective {
    Game::EntityReference entity{0, 0xFFFFFFFFu, -1};
    f32 fractionA = 0.0f;  // the last health fraction seen
    f32 fractionB = 0.0f;  // the lowest health fraction seen
  };
  GameplayRules_Kep(const GameplayRules_Kep&) = delete;
  GameplayRules_Kep& operator=(const GameplayRules_Kep&) = delete;

  // The live battle rules, null when none.
  static GameplayRules_Kep* Current();
  // Whether the car camera may move to a slot's new car: always once the battle is decided (states 6 to
  // 8), outside races, for slots beyond the players and without team-manager players; otherwise only
  // while the slot still has respawns left.
  bool AllowsCameraRetarget(i32 slot) const;

  // ---- quick messages (the car parts' relay, Game/CarParts/Messages/QuickMessages.h) ----
  // The server's relay of a slot's quick message to its friends, counted in the live rules.
  static void SV_OnQuickMsg(u32 slot, u32 type, u32 flag);
  // One more message of the type from the slot: flag 0 the message wheel, 1 an input command.
  void CountQuickMsg(u32 slot, u32 type, u32 flag);
  // The relay's count and local player, and its message handlers.
  static void InstallQuickMsgRelay();

  // ---- slots of the battle rules ----
  void ParseGameplayDef() override;
  // The server's battle start ("SV_OnStart"): the start work of the mode, then READYCHECK.
  void OnServerBattleStart() override;
  // The mode's own start work on the server (bosses, the showroom, the assault bombs).
  void SV_StartModeWork();
  // A bot's car takes the hero damage scale once (when a car hero is in the battle).
  void ApplyBotHeroDamageScale(u32 slot);
  // Both sides: a local battle's local player, and the start line of the combat log.
  void OnStart() override;
  // Winner and win reason from the battle's state: true when decided (a winner already set counts as
  // decided), false when the battle stays undecided.
  virtual bool DecideOutcome();
  // The one way to set the winner; a team or reason the layout cannot have is a broken invariant.
  void SetWinner(i32 team, i32 reason);
  // The next finishing place for a player (modes ranked by place).
  void AssignFinishPlace(u32 slot);
  // The player leaves the battle for good.
  void FinishPlayer(u32 slot);
  // Spawns the slot's car (respawn: after a death).
  virtual void SpawnPlayer(u32 slot, bool respawn);
  // The same at a place the caller chose.
  void SpawnPlayerAt(u32 slot, const Transform& at, bool respawn);
  // A random design of the bot pool for the slot's car (logged when the pool is empty).
  void SpawnRandomBotDesign(u32 slot, const Transform& at);
  // One server frame of the ACTIVE state: STATE_STAY, or the result of entering FINISH.
  virtual i32 SV_UpdateActive();
  // One more overtime in FieldBattle, TeamDeathmatch and the two standoffs: refused after a scheduled
  // shutdown, past maxNumberOvertimes, or (FieldBattle, TeamDeathmatch) with teams 1 and 2 scoreDelta or
  // more apart; granted, it counts, moves timerEnd to now + overtimeAddTime and tells everyone.
  virtual bool TryStartOvertime();
  // The ranked event of the battle's queue when the game data knows it, else null.
  const char* GetRankedEventDef() const;
  // BombPlanting. The portable bomb at the navigation-mesh point nearest to `at` (the "Bomb" tag point
  // without one), for the attacking team to pick up; null on failure (logged). The sites take nobody.
  EngineEntity* SpawnPortableBomb(const Vec3* at);
  // A bomb site's planting and defusing (BombSite's rules hooks): the quest event, the bomb state, the
  // portable bomb taken away, the plant time, the bomb timer, the players told.
  void OnBombPlanted(i32 userSlot);
  void OnBombDefused(i32 userSlot);
  // The sites' rules hooks and the rules' own site calls (the game logic's start and end).
  static void InstallBombSiteHooks();
  static void RemoveBombSiteHooks();
  // The carried bomb on the carrier's car, usable only by him at the sites.
  void SpawnDroppedBomb();
  // The frame's bomb step: a picked-up bomb goes to its carrier (checked before the portable goes; a
  // carrier without a car leaves it where it lay); a used one is left to the sites.
  void SV_UpdateBomb();
  // The bomb entity's usable component, or null.
  static UsableComponent* GetUsableComponent(EngineEntity* entity);
  // Whom this process's spectator may watch: in a race nobody while racing and never a finished or
  // eliminated racer; elsewhere a player in the battle watches only himself, a free-for-all spectator
  // his assigned target until eliminated, and enemies only once his team has no cars left.
  bool CanSpectatePlayer(i32 target) const;
  bool IsPlayerViewable(u32 slot) override { return CanSpectatePlayer(static_cast<i32>(slot)); }
  // The standing as a text overlay from mid-screen (bars of the domination points, then the team, race,
  // bomb or objective table of the mode) while scoreOverlaySwitch is set.
  virtual void DumpScores(ScoreOverlayCanvas& canvas);
  // The objective table's columns (the script-driven rules give them; none here) and its sort column
  // (outside 0..count: slot order).
  virtual i32 GetScoreColumnCount() const { return 0; }
  virtual const char* GetScoreColumnName(i32) const { return ""; }
  virtual i32 GetScoreColumnValue(i32, u32) const { return 0; }
  virtual i32 GetScoreSortColumn() const { return -1; }
  static inline i32 scoreOverlaySwitch = 0;
  // Both sides, each frame after the state machine: the client's music decision and exploration, the
  // replicated music states, the car editor's bot cars and (server only) the live ranked ratings.
  void UpdateMode(f32 dt) override;
  void CL_OnUpdate();
  void UpdateMusicStates();
  // The state-driven music of the local player's musicState.
  void UpdateMusicByState();
  // The music's battle mode from the first trigger that holds.
  void UpdateAdaptiveMusic();
  // True when the play mode changed.
  bool SetMusicPlayMode(f32 value);
  // The open map's music by the local player's musicState: calm, or the battle music with its battle
  // mode on or off; it waits while a cinematic plays and for half a second after one.
  void UpdateExplorationMusic();
  // The local player was hurt: his music turns to the battle music.
  virtual void OnLocalPlayerDamaged();
  f64 cinematicMusicEnd = -1.0;  // frame time the last cinematic was seen to end (-1: none)
  // Up to 8 bot cars of the car editor's test drive at "BotSpot1".."BotSpot8", one each half second.
  void SpawnCarEditorBotCars();
  // The open map's named locations from the "MapLocations" script table (battle start), and the
  // notice when the local car enters another one (each client frame).
  void LoadMapLocations();
  void UpdateExplorationLocation();
  struct MapLocation {
    const EngineEntity* pathObject = nullptr;
    std::vector<Vec4> outline;  // the path's world points when read
    String locationName, factionName;
  };
  std::vector<MapLocation> mapLocations;
  const MapLocation* currentMapLocation = nullptr;
  bool editorBotsEnabled = false;
  f64 editorBotNextTime = 0.0;
  std::vector<u32> editorBotCars;  // network ids
  Vec3 editorBotOffset{0.0f, 0.0f, 0.0f};
  f32 musicPlayMode = 0.0f;  // the last play mode given to the music manager
  i32 musicAction = -1;      // the last music request, so a frame repeats none
  // The time is up in a tiebreak mode: while an objective point is being captured the battle waits
  // (announced once), otherwise the tiebreak starts. STATE_STAY.
  virtual i32 SV_TimeUpTiebreak();
  // The frame's mob step of the active game: the spawner's requests, the queue (one mob each half
  // second), the suicide timeouts, the HUD's live-mob count.
  virtual void UpdateMobs();

  // ---- mobs ----
  // A queued mob: at a spawn spot (entity id), for a mob fight area (entity id), or at a free mob spot
  // when it names neither. Coefficients 0 leave the car as its definition made it.
  struct MobSpawnRequest {
    SharedString def;
    i32 spot = -1;
    i32 area = -1;
    f32 damageCoef = 0.0f;
    f32 healthCoef = 0.0f;
    i32 aiRole = 0;    // 0: brigand (1)
    i32 group = 0;     // 0: group 2
  };
  struct MobTimeout {
    u32 car = 0;
    f64 expiry = 0.0;  // frame time
  };
  // A mob car entered the battle (server): the fight areas' room, the combat line, the suicide timeout,
  // the announcement here and on the clients (166/7), the PvE cap on live mobs.
  void OnMobCarSpawned(Car& car, const CarDesignLayout* design = nullptr) override;
  // The periodic spawner (or the fight areas' requests with "mob_fight_area_logic").
  virtual void UpdateMobSpawning();
  void QueueMobsForFightAreas();
  void QueueMob(const MobSpawnRequest& request);
  void ProcessMobSpawnQueue();
  void ExpireMobs();
  void PublishLiveMobCount();
  // The mob spots near the players (within 0.9 of the spawn distance), unseen first then nearest; one
  // of the first three at random. -1: none.
  i32 FindMobSpawnSpot(bool avoidVisible) const;
  bool GetMobSpawnTransform(Transform& out, bool avoidVisible) const;
  // A spawn's announcement: a definition's "spawn_wow_msg" raises "BossSpawn" with the commander's
  // line; clients and replays write the combat line.
  void AnnounceMobSpawn(i32 mobDefIndex, const char* ownerName, const Vec3& position) const;
  // Exploration: the players whose damage on the victim still counts are reported to the back end.
  void CreditExplorationKill(EngineEntity* victim, i32 killerSlot, i32 killerGroup) const;
  // Hangar visit: hides the visitors, the next call removes the spawned mobs (a client asks the server).
  void ToggleHangarVisitors();
  // The entity ids of the live spawned mobs (dead and removed ones pruned first).
  u32 PruneSpawnedMobs();
  u32 QueuedMobCount() const { return static_cast<u32>(mobSpawnQueue.size()); }
  const std::vector<MobTimeout>& MobTimeouts() const { return mobTimeouts; }
  const std::vector<u32>& SpawnedMobs() const { return spawnedMobs; }
  bool HangarVisitorsHidden() const { return hangarVisitorsHidden; }
  std::vector<MobSpawnRequest> mobSpawnQueue;
  f64 nextMobSpawnTime = 0.0;
  std::vector<u32> spawnedMobs;
  f32 mobSpawnDistance = 10000.0f;
  std::vector<MobTimeout> mobTimeouts;
  f64 nextPeriodicMobTime = 0.0;
  // The battle report's statistics of a leviathan (PvE: one per leviathan definition, easy, medium
  // and hard) or, in the drone battle, of the mob that leads each relationship group. Spawn time 0:
  // never spawned; death time -1 while alive (both on the rules' clock).
  struct LeviathanRecord {
    i32 spawnIndex = 0;
    SharedString mobDefName;
    i32 group = 0;
    u64 ownerUid = 0;
    i32 ur = 0;
    f32 maxHealth = 0.0f;
    i32 weaponRating = 0;
    f64 spawnTime = 0.0;
    f64 deathTime = -1.0;
    i32 kills = 0;
    f32 damageDone = 0.0f;
    f32 damageTaken = 0.0f;
    String killedBy;
    struct DamageSource {
      String attacker;  // the attacking car's (or its owner car's) name
      f32 total = 0.0f;
    };
    std::vector<DamageSource> damageSources;  // the record's events, cleared at spawn
    struct UsedItem {
      String item;  // the item's text form
      i32 count = 0;
    };
    std::vector<UsedItem> usedItems;
  };
  static constexpr u32 kLeviathanRecords = 3;
  // Index 0-2 of a leviathan definition name, -1 for any other.
  static i32 LeviathanRecordIndex(StringView mobDefName);
  // Record i (below kLeviathanRecords), the list grown to its three records first.
  LeviathanRecord& LeviathanRecordAt(u32 index);
  // Damage to a leviathan from the attacker car of that name, in the record's list of sources.
  static void AddLeviathanDamageSource(LeviathanRecord& record, StringView attacker, f32 amount);
  // The report's leviathan statistics: PvE by definition, the drone battle by spawn order.
  void AddLeviathanStats(Dict& stats) const;
  // The record of the car's leviathan definition (the car's mob definition), -1 for none.
  static i32 LeviathanIndexOf(const EngineEntity* car);
  // A kill's share: the drone battle's fallen leviathan (death time, killer's name) and the killing
  // leviathan's count; a leviathan of a definition dead (V -1) or one that killed a player.
  void NoteLeviathanKill(EngineEntity* victim, const DamageInfo& damage, i32 victimGroup);
  void NoteLeviathanDeath(const EngineEntity* victim);
  // The clock of the records' spawn and death times (and so of their lifetimes).
  static f64 LeviathanClock();
  void NoteLeviathanVictory(const DamageInfo& damage);
  // Enemy damage done and taken by the leviathans; the drone battle's damage by each attacking car.
  void NoteLeviathanDamage(const EngineEntity* victim, const DamageInfo& damage, f32 amount);
  std::vector<LeviathanRecord> leviathanRecords;
  i32 leviathanSpawnCount = 0;
  bool hangarVisitorsHidden = false;
  // The battle timer ran out: true when the mode decided the battle itself (it then finishes at once).
  virtual bool OnTimerExpired() { return false; }
  // The tiebreak begins: the clients hear of it, the timer stops, the tiebreak point and end times are
  // set, the points start over and the tiebreak's death area closes in.
  void StartTiebreaker();
  // The battle waits for a capture under way (teams of the capturing control point and of the
  // capturing conquer or rivalry point, 0: none).
  void StartTiebreakWaiting(i32 controlTeam, i32 conquerTeam);
  // Presentation on each peer.
  void OnTiebreakStarted();
  void OnTiebreakWaiting(i32 controlTeam, i32 conquerTeam);
  // Whether the player's car is in the battle and alive.
  bool IsPlayerCarAlive(u32 slot) const;
  // The game entities back to a round's start; then made active when the round begins.
  virtual void SV_OnGameEntitiesReset();
  virtual void SV_OnGameEntitiesActivated();
  // Between rounds: every entity of the world that belongs to a player (its own player index set) and
  // is not being removed goes, and a slot whose car went has none in the player table.
  static void RemovePlayerEntities(EntityWorld* world);
  // Told when a round or the battle finished (after the finish time was stored).
  virtual void OnRoundFinished() {}
  // The battle timer: running until now + duration (brought forward before a known shutdown).
  void SetBattleTimer(f32 duration);
  // The server is going to shut down at a known time (nothing otherwise): the running timer is set
  // again so that it ends before, no overtime, tiebreak or further round is played, and everyone hears
  // of it ("GracefulShutdownInitiated" with the whole seconds left).
  virtual void GracefulShutdownInitiated();
  // MexicanStandoff's frame step: the hidden conquer points shown once the time left is at most the
  // reveal time (no overtime played yet); the ones shown so are started over once an overtime began.
  void StepCapturePointReveal();
  std::vector<u32> revealedConquerPoints;
  // A new round starts with PICK_CAR: modes that deal designs, custom picks, a pick count or a pool.
  bool IsCarPickMode() const;
  // Whether the ready check waits a pre-countdown for the players still loading.
  bool IsPrecountdownWanted() const;
  // Server side: SetGameplayState under its own name (3 entered, 0 no such state).
  i32 SetState(i32 state, u32 parameter) { return SetGameplayState(state, parameter); }
  i32 SetSubState(u32& subState, u32 next);

  // ---- finish and outcome ----
  // A player's result when his battle ends (the first rule that holds: disband, transfer, Exploration,
  // FreePlay, unfinished, TeamChange, victory or defeat, draw).
  i32 BattleResultFor(u32 slot, bool finished, bool disbanded, bool transferred) const;
  // The objective modes' end check of each ACTIVE frame: STATE_STAY, or the result of entering FINISH.
  i32 SV_CheckObjectiveVictory();
  // A round ended: 166/2 to the clients (server), the log line, the HUD, sentences and timeline marks.
  void NotifyRoundEnd(i32 winner, i32 winReason, i32 finishReason, u32 winsTeam1, u32 winsTeam2);
  // Each client its own debriefing (166/3); the local player's (or slot 0's) is applied here.
  void SendDebriefing();
  void BuildDebriefing(u32 slot, Rules::Debriefing& out) const;
  // The result record's battle part (the outcome, the result, times and scores); rewards are added by
  // their owner.
  void FillResultRecord(u32 slot);
  // A 166/3 after its code: read, shown, the music and the commander sentence of the result.
  void CL_ApplyDebriefing(BitStream& stream);
  // The battle stopped from outside (a server farm disconnect): decided and finished, unless ending.
  virtual void SV_StopBattle();
  // A player slot was released by the networking layer.
  virtual void SV_OnPlayerRemoved(u32 player);
  // A reserved slot was given up before its player came (server side); the battle keeps nothing of it.
  virtual void OnResetPlayerReservation(u32 slot) { (void)slot; }
  Rules::BattleResultRecord playerBattleRecord[kSlots];
  // Each player's car as it last spawned, finalised at its death or the battle's end (server).
  CrashCarDesign crashCarDesign[kSlots];
  void OnPlayerCarSpawned(u32 slot, Car& car) override;
  // The crash records' two rules hooks (the game logic's start).
  static void InstallCrashCarHooks();
  // A registered shot of a human player counts in his current round's record of the item that fired it.
  static void InstallShotCounting();
  void CountShotFired(i32 slot, u32 item);
  // A player's shields' absorbed enemy damage scores by "score_reward_damage_absorption_by_shield" per
  // "shield_damage_absorption_value", and every 3000 of it (from anybody) counts toward the player's
  // UNDER_THE_DOME stripes: the shields' rules table, filled at the game logic's start.
  static void InstallShieldScoring();
  static void RemoveShieldScoring();
  // Each player's absorbed amount the shield score counts from (the battle's own, so a new battle
  // starts at 0).
  f32 shieldAbsorbed[kSlots] = {};
  // The debriefing's per-player block (mission, loot, battle pass), refilled by each finalisation.
  Rules::PlayerInfoRecord playerInfo[kSlots];
  // The result table of every participant, built once by the finalisation of the results.
  Rules::BattleStatisticsBlock debriefingTable;
  Rules::Debriefing receivedDebriefing;
  bool overtimeStarted = false;
  i32 dominationPointsRequired = 0;  // a custom game's; 0: more than half of the points

  // ---- gameplay events and client requests ----
  // A named event to a player slot (32: everyone) on the server: the server's own scripts hear it
  // unless the target is this process's player, then the clients get message 166/5. Always 0.
  i32 SendGameplayEvent(const char* name, u32 valueA, u32 valueB, u32 target);
  void SendPlayerGameplayEvent(u32 slot, const char* name, u32 valueA, u32 valueB);
  // The event on this process's game-event queue, with its two values.
  static void RaiseGameplayEvent(const char* name, u32 valueA, u32 valueB);
  // Client side: the generic requests (196, 197) and the respawn request (166/6); a local game answers
  // them itself.
  void SendClientRequest1(u32 value) { SendClientRequest(Rules::kClientRequest1, value); }
  void SendClientRequest2(u32 value) { SendClientRequest(Rules::kClientRequest2, value); }
  void RequestRespawnFromClient();
  // The derived rules' answers to the generic requests (none here).
  virtual void OnClientRequest1(u32 slot, u32 value) {}
  virtual void OnClientRequest2(u32 slot, u32 value) {}
  // A waiting player asks to come back (server side): only where nobody comes back by himself.
  virtual void RequestRespawn(u32 slot);
  // HUD times: seconds until the respawn and the end of the car pick; -1 when they do not apply.
  f32 GetRespawnTimeLeft(u32 slot) const;
  f32 GetPickCarTimeLeft() const;

  // ---- designs ----
  // The team list a player draws designs from (VIP players their own when there is one).
  const std::vector<Rules::TeamDesign>& SelectDesignPool(i32 team, u32 slot) const;
  // The pool with the player's flag sets applied: their unlocked designs added, their locked ones gone.
  std::vector<const Rules::TeamDesign*> CollectTeamDesigns(i32 team, u32 slot) const;
  u32 CountTeamDesignUsers(i32 designIndex, i32 team) const;
  // The designs offered to the player in the car pick.
  void DealCarsToPick(u32 slot);
  // The design the slot's next car comes from, by the mode: the slot's own, the custom game's, a team
  // list's (the first, the picked, a drawn or a dealt one). Empty: the design the client brought.
  void ChooseSpawnDesign(u32 slot, Dict& out);
  // Whether a bot may drive the team design (a helicopter only with Gameplay.AllowHelicopterBots).
  bool IsBotUsableDesign(const Rules::TeamDesign& design) const;
  // A car that entered the battle (server): the health and damage coefficients of a human by the
  // definition, of a bot by the queue's scaling table (clamped to 0.001..1000, not a number: 1).
  void ApplySpawnCoefficients(u32 slot, Car& car);
  // The record design of each slot's last spawned car (empty: none yet, or the client's own).
  Dict lastSpawnedDesign[kSlots];
  // The team's value on the score display.
  virtual i32 GetTeamProgressValue(i32 team) const;
  std::vector<u32> offeredDesigns[kSlots];
  i32 teamScore[kTeams] = {};

  // ---- score ----
  // Every gain of score: the player's totals, his round, the team (TeamDeathmatch), then shown here and
  // sent to the clients (166/0). A slot outside the table is refused before anything is counted.
  void AddScore(i32 player, i32 amount, i32 reason);
  // ---- kills ----
  // A car was destroyed (server side): killer and assistants credited, counters, ratings, respawn,
  // the kill score shared by damage, the mode's follow-ups.
  virtual void SV_OnCarKilled(EngineEntity* victim, const DamageInfo& damage, bool releasesNestedCar);
  // A turret or a drone was destroyed (server side): its killer's stripes, by the killer's record in
  // the entity's assist tracker.
  void SV_OnDeployableKilled(EngineEntity* victim, const DamageInfo& damage, bool quadrocopter, bool turret);
  // The killing player: the tracker's killer record, else the attacker's (or the inflictor's) player.
  i32 GetKillerPlayerIndex(const EngineEntity* victim, const DamageInfo& damage) const;
  // A boss's kill text to its killer (32: everyone) through the named call "NotifyBossKill"; the
  // receiving side shows it (OnBossKillNotice).
  void SendBossKillNotice(u32 player, const char* text);
  static void OnBossKillNotice(const char* text);
  // The victim's item served until now, and each enemy who hit it lately counts his items (or, in a
  // brawl, the items of his recent hits) as taking part in the kill (human players' rounds only).
  // Whether lost items are kept for the player's reward: a gameplay of the classic module, without
  // gameplay designs or a queue's blueprint pool, and not a PvE battle without automatic respawn.
  bool IsItemLossTracked() const;
  // Books one lost item for the slot when the item table marks it a plain counted item (a major car
  // part that is no variant), count 1; the list holds at most kMaxLostItems.
  void AddLostItem(u32 slot, u32 item);
  void CountKillItemStats(EngineEntity* victim, i32 victimSlot, i32 victimTeam,
                          const AssistTrackingComponent* tracker);
  // The players whose ropes hold the victim (or a car it carries or that carries it): one assist each.
  void AddRopeAssists(EngineEntity* victim, Rules::CreditedPlayers& credited,
                      const Rules::RankedRatingSettings& settings);
  // One assist for the player, unless already credited for this kill.
  void AddAssist(Rules::CreditedPlayers& credited, i32 player);
  // The same with the battle's ranked settings already read (a kill reads them once).
  void AddAssist(Rules::CreditedPlayers& credited, i32 player, const Rules::RankedRatingSettings& settings);
  // The killer protected a teammate the victim was attacking in the last 5 seconds: "score_coeff_guard".
  f32 GetGuardCoefficient(const EngineEntity* victim, i32 killerPlayer, const EngineEntity* killerEntity) const;
  // The multiplier of kill and detach shares by the victim's place relative to the objective points.
  f32 GetPositionCoefficient(const EngineEntity* victim) const;
  // The score share factor of a victim design rating against the scorer's car rating.
  f32 RatingScoreCoefficient(i32 victimRating, i32 scorerRating) const;
  // The ranked-event settings of the battle (the default record without a ranked event; false then).
  Rules::RankedRatingSettings GetRankedRatingSettings(bool* hasEvent = nullptr) const;
  // ---- damage ----
  // Damage dealt to a car (hitPart may be null): first damage, the damage statistics, the victim's.
  virtual void SV_OnDamage(EngineEntity* victim, EngineEntity* hitPart, const DamageInfo& damage, f32 amount);
  // A mine or missile was shot down: the player who dealt the damage scores the intercept reward when
  // he is an enemy of the shot's side.
  void SV_OnProjectileShotDown(EngineEntity* projectile, const DamageInfo& damage);
  // Damage to an entity that is neither a car nor an on-foot character, damage to and the death of a
  // character (server side): the battle rules keep nothing of them. A use of a usable object is a
  // pick-up's use for the battle rules.
  virtual void OnEntityDamage(EngineEntity* victim, const DamageInfo& damage, f32 amount) {}
  virtual void OnCharacterDamage(EngineEntity* character, const DamageInfo& damage, f32 amount) {}
  virtual void OnCharacterDeath(EngineEntity* character, const DamageInfo& damage) {}
  virtual void OnObjectUsed(EngineEntity* object, EngineEntity* user) { SV_OnItemUsed(object, user); }
  // A player's car used a pick-up: "use_type" "refill_ammo" refills its ammunition by the mode's
  // coefficient, "add_energy" charges its scrap collector; either leaves the player's drops.
  void SV_OnItemUsed(EngineEntity* pickup, EngineEntity* car);
  // A rope took hold of, or let go of, two entities (either may be null); the battle rules keep nothing.
  virtual void SV_OnAttachedRope(EngineEntity* a, EngineEntity* b) {}
  virtual void SV_OnDetachedRope(EngineEntity* a, EngineEntity* b) {}
  // Damage a human player dealt to an entity of no player that is not a car: his round's record of the
  // item counts it among the damage to other targets.
  virtual void SV_OnAttackerDamage(EngineEntity* victim, const DamageInfo& damage, f32 amount);
  // A part was equipped on a running car: a human's round counts the item when its definition sets
  // "important" (or else "count_stats").
  void RecordPartEquipped(EngineEntity* part, EngineEntity* car);
  // A car was healed by amount.
  virtual void SV_OnDamageTaken(EngineEntity* car, f32 amount);
  // An entity (not a car) was destroyed by damage: deployables pay, the killer's round lists it.
  virtual void SV_OnEntityUsed(EngineEntity* entity, const DamageInfo& damage);
  // Parts left a car at once (slot 39): counters, clan PvP detach shares, then DetachScore.
  virtual void SV_OnPartDetached(EngineEntity* car, const DamageInfo& damage, EngineEntity* hitPart,
                                 const Rules::DetachedPart* parts, u32 count);
  // A part destroyed on a car (not every part it took with it): the attacking player's deconstruction
  // stripes for the part's item, when the attacker's team is an enemy of the car's.
  void SV_CountDestroyedPart(EngineEntity* car, const DamageInfo& damage, u32 item);
  // A human player's part taken off its car served `seconds` more; false when the player's current round
  // keeps no record of the item.
  bool SV_CreditItemUsage(EngineEntity* car, u32 item, f64 seconds);
  // The detach rewards: each part's own damage dealers for what they took of it, then its remaining
  // share with the hit part's dealers (or the attacker alone).
  void DetachScore(EngineEntity* car, i32 carTeam, i32 attacker, i32 owner, const DamageInfo& damage,
                   const Rules::DetachedPart* parts, u32 count, EngineEntity* hitPart, i32 normalReward,
                   i32 importantReward);
  // The detach reward S x N left after the parts' own dealers: the hit part's dealers share it, else the
  // attacker takes it.
  void ScoreRemainingDetach(EngineEntity* car, i32 carTeam, i32 attacker, i32 owner, EngineEntity* hitPart, f32 S,
                            f32 N);
  // The caster of the first ally mark on the car scores his support spell's reward when he is a friend
  // of the attacker (not the attacker himself nor his owner).
  void ScoreSupportSpell(EngineEntity* car, const DamageInfo& damage);
  // A destroyed deployable's reward ("score_reward_deployed_kill" x the coefficient), shared by damage.
  void DeployedKillScore(EngineEntity* victim, const DamageInfo& damage);
  f32 suddenDeathDamage = 0.0f;
  i32 suddenDeathKills = 0;
  i32 defuserDeaths = 0;  // defusers killed within 5 s of their defusing
  // Kills and deaths of the team designs (battles that deal their own designs).
  struct BlueprintStat {
    i32 team = 0;
    String name;
    i32 kills = 0, deaths = 0;
    i32 picked = 0, drawn = 0;  // spawns of the design as the player's pick, as a drawn design
    i32 captures = 0;
  };
  // The report's statistics of a brawl's sudden death (its "defs" object made a list) and of the
  // battle's own team designs.
  void AddBrawlStats(Dict& stats) const;
  void AddDesignOverrideStats(Dict& stats) const;
  std::vector<BlueprintStat> blueprintStats;
  void CountBlueprintStat(i32 team, u32 slot, bool kill);
  // The record of the design the slot picked from the team's designs (appended when missing); null
  // without a named pick.
  BlueprintStat* FindBlueprintStat(i32 team, u32 slot);
  // A spawn of the team design at `index` of the slot's collected list, picked or drawn.
  void CountBlueprintUse(i32 team, u32 slot, u32 index, bool picked);
  // The kill's follow-ups that need no score: the quest observers, the crash record, the drops and
  // the heat map.
  void KillFollowUps(EngineEntity* victim, const DamageInfo& damage, i32 V, i32 K, i32 VT, i32 KT);
  // ---- captures and shared kill rewards ----
  void OnControlPointCaptured(const Rules::CapturedPoint& point, const i32* players, u32 count);
  void OnConquerPointCaptured(const Rules::CapturedPoint& point, const Rules::CaptureShare* shares, u32 count);
  void OnDominationPointCaptured(const Rules::CapturedPoint& point, const i32* players, u32 count);
  void OnRivalryPointCaptured(const Rules::CapturedPoint& point, const i32* players, u32 count);
  // A mob's (or a team objective's) kill reward shared by the damage of the players who hit it.
  void AddMobKillReward(EngineEntity* victim, const DamageInfo* damage, bool clear, i32 multiplier);
  // A team objective's health marks (75, 50, 25, 0 %) passed since the last look pay the reward.
  void CheckObjectiveDamageReward(TeamObjective& objective, const DamageInfo* damage);
  // ---- ratings ----
  // The battle's per-minute event rating of the player (0 without a ranked event).
  f32 CalcRankedEventRating(u32 slot) const;
  // The player's new Elo event rating (0 without a ranked event).
  u32 CalcEloRating(u32 slot) const;
  // The ranked values of a finished player: rating, its change and the cumulative value.
  void ApplyRankedEventValues(u32 slot);
  // The clan PvP rating of the battle (0 without participation, in custom games, without a clan).
  i64 CalcClanPvpRatingValue(u32 slot) const;
  // The statistics a player's battle reward request carries (leave reason: the disconnect reason, or
  // GAME_FINISHED at the end of the battle).
  void CalcClanPvpRating(Rules::BattleRewardStats& stats, u32 slot, u32 leaveReason) const;
  // The mode's value of slot 83 (0 here).
  virtual i32 GetRewardModeValue(u32 slot) const { return 0; }
  // Whether the leave reason was not a quit of the player's own choosing.
  static bool NotQuitOnPurpose(u32 reason);
  // Objective values of the teams for the event bonus of team battles.
  virtual i32 GetTeamObjectiveValue(i32 team) const { return GetTeamProgressValue(team); }
  i32 teamMaxEventRating[kTeams] = {};
  f32 rewardRatingCoef = 1.0f;  // the mission's "rating_coef" of its reward scales
  String rankedEventName;
  f32 respawnTimeOverride[kSlots];  // 0 or more replaces respawnTime for the slot
  // One gain presented: the local player's HUD and the score line of the combat log.
  void ShowScore(u32 player, i32 amount, i32 reason, bool flag);
  // Notices to every client, played here too: a team is down to its last car (the commander warns the
  // other teams), a commander sentence by kind, a charged bomb. Clients run them on receipt.
  void NotifyTeamLastCar(i32 team);
  void BroadcastSentence(u32 kind);
  void NotifyBombCharged();
  void PlayLocalSentence(u32 kind);
  // The HUD's scoreboard for the mode (clients, when the battle became active).
  void SetHudScoreboardKind() const;
  // The client's handling of the rules messages from the server (after group and code): the score
  // gains and the gameplay events; the other codes belong to their owners.
  virtual void CL_OnGameplayMessage(u32 code, BitStream& stream);

  // ---- the car pick ----
  bool UsesCarPick() const;
  // The local player's choice: to the server from a network client, taken at once in a host or a
  // local battle; a replay does nothing.
  void CL_ChooseCar(u32 designIndex);
  // A player's choice on the server: refused unless the mode picks cars now and the design is offered.
  void SelectPickedDesign(u32 slot, u32 designIndex);
  const Rules::TeamDesign* GetPickDesignEntry(u32 index, i32 team, u32 slot) const;
  const Dict* GetPickDesign(u32 index, i32 team, u32 slot) const;
  const char* GetPickDesignName(u32 index, i32 team, u32 slot) const;
  // The server's handling of the rules messages a client sent (after group and code): the respawn
  // request and the car pick; every other code from a client is ignored.
  virtual void SV_OnGameplayMessage(u32 slot, u32 code, BitStream& stream);

  // ---- spawn places ----
  // Where the slot's car appears (a respawn: after a death).
  virtual Transform GetSpawnTransform(u32 slot, bool respawn);
  // No spot was free: a free place on the ground mesh beside a living car that is no enemy's (taken in
  // a shuffled order), facing its way. False: none.
  bool FindSpawnNearFriendlyCar(u32 slot, Transform& out) const;
  // A race: a racer destroyed on the track near where he fell (else at his last checkpoint), everyone
  // else on the start places (a design too large for them on the additional ones). False: none free.
  bool GetRaceSpawnTransform(u32 slot, bool respawn, const Dict* design, Transform& out);
  // The drone battle: behind the team's objective, on the ground there. False: the objective is gone.
  bool GetDroneBattleSpawnTransform(u32 slot, bool respawn, Transform& out) const;
  // The slot's car from the design chosen for it (m_spawnDesignScratch) at `at`.
  void SpawnChosenDesign(u32 slot, const Transform& at, bool respawn);
  // Server: the slot's current round takes the newly spawned car's health, mass, part count and rating.
  void RecordSpawnedCar(u32 slot);
  // Server: the slot's mission "stamina_cost" (above 0) is added to what the battle charged him.
  void ChargeMissionStamina(u32 slot);
  // A respawn counts towards the slot's respawn stripes.
  void CountRespawnStripes(u32 slot);
  void LogSpawnSearchHistory(u32 slot, const std::vector<Rules::SpawnSearchRecord>& history, const char* spot,
                             i32 filter) const;

  // ---- queries ----
  // Whom a dead player watches: his killer while alive, else the nearest other live player (-1 none);
  // those who watched him follow.
  void SelectSpectateTarget(u32 dead, i32 killer);
  // Pickup filters of the drop pools (the drop's relationship group, the drop itself).
  bool CanPickUpAmmoRefill(u32 slot, i32 dropGroup) const;
  bool CanPickUpCarScraps(u32 slot, i32 dropGroup, const EngineEntity* drop) const;
  virtual f32 GetRefillAmmoCoef() const;
  bool IsExpectedPlayer(u32 slot) const;
  f32 GetBattleDuration() const { return GetTotalGameDuration(); }
  struct BonusSummary {
    i32 value = 0;
    f32 bonus[8] = {};
  };
  virtual void GetPlayerBonusSummary(u32 slot, BonusSummary& out) const;
  u32 testPlayerMask = 0;  // slots a local test marks as expected

  // ---- teams ----
  // A player entering the battle: the team, a fresh slot, and a bot fewer when the battle is too full.
  virtual void SV_SetupJoiningPlayer(u32 slot);
  // ---- admission ----
  // Whether the battle still takes players in its state (a private game never does).
  virtual bool DS_CanAcceptPlayers() const;
  bool AcceptPlayers() override { return DS_CanAcceptPlayers(); }
  // Whether the offered records fit: private list, state, match windows, free slots and team loads.
  bool DS_CanMatchPlayers(const std::vector<Rules::MatchRecord>& records) const;
  // Free human slots for a blueprint type under the team layout (never below 0).
  u32 GetFreeSlotsForBlueprintType(u32 type) const;
  bool DS_IsPrivateGame() const;
  void DS_ClearPrivateGameStatus();
  // The queue's player limit (32 without a queue tag).
  i32 GetMaxPlayers() const;
  // ---- joining and leaving ----
  // A player entered the game (server): set up, then activated.
  virtual void OnPlayerStatusChanged(u32 slot);
  // The entered player's cars to pick, a late car when the battle still takes one, its item names.
  virtual void SV_ActivateJoiningPlayer(u32 slot);
  // A player leaving for good: his car goes (unless he quit) and his place may be kept.
  virtual void AssignFinishPlaceOnLeave(u32 slot, u32 reason);
  // A player leaving: his preset team, analytics, his final result, the mode's clean-up.
  virtual void SV_OnPlayerLeaveGame(u32 slot, u32 reason);
  // A client joined to watch (its index in the observer list): on a server, the analytics event
  // "player_observer" through the observer's user object.
  virtual void SV_OnObserverJoined(u32 observerIndex);
  // The battle's player count changed while it runs: every mob of the level takes its new scale, then
  // every player car recomputes its parameters.
  void RefreshLevelCars();
  // Every mob of the level takes its damage and health scale again (also when a round becomes active).
  void RefreshMobScales();
  // The personal mob scale set the mobs' difficulties pick from; empty: none, the PvE scale applies.
  virtual SharedString PersonalMobScaleName() const { return SharedString(); }
  // Grants or revokes a player's use of the bomb (one side) or of the bomb sites (the other), by round.
  void SetPlayerBombAccess(i32 team, u32 slot, bool allow);
  // A player's final result once (Race and place modes: finished with a place; disband; transfer).
  // The start infos may be null (each player's own is read from his slot); the record is the slot's.
  void FinalizeGameResult(bool finished, bool disbanded, bool transferred, u32 slot,
                          const Rules::PlayerRewardInfo* startInfos = nullptr);
  // The entry of FINALIZATION: every slot's result and record, the result table, crash designs,
  // the platform match, then the statistics (dedicated server) or the local player's reward calls.
  void ProcessBattleResults();
  // The match result's stripes (winners, survivors, MVP, the strongest loser).
  void AwardMatchEndStripes();
  // 0 "PlaceToResoureRewardCoef", 1 "PlaceToExpRewardCoef": the place's factor (0 for a place below 1).
  f32 GetPlaceRewardCoef(i32 kind, i32 place) const;
  // The wave of a packed event score (score / 100000).
  static i32 UnpackNYWave(i32 packedScore);
  // The mode's event score (none here: false).
  virtual bool GetEventScore(u32 slot, i32& score) const { return false; }
  // Fills the result table from the player table, the slots' statistics and the left players.
  void BuildDebriefingTable(Rules::BattleStatisticsBlock& block) const;
  // The platform match's result or its cancel (server, once, when the results are final).
  void ReportPsnMatch();
  // Slots 79 and 80 of the MVP order: the mode's (none here: false, then by rating change).
  virtual bool MvpOrder(bool aLeft, i32 aIndex, bool bLeft, i32 bIndex, bool& aFirst) const { return false; }
  // The per-player mode values of the result table (0 here).
  virtual i32 GetPlayerModeValue(u32 slot, i32 k) const { return 0; }
  // Slot 98: told on a dedicated server once the statistics were queued (nothing here).
  virtual void OnBattleStatisticsSent() {}
  // A local battle's player: his reward, mission result and battle result to his user objects.
  void ReportLocalResult(u32 slot);
  u8 teamParticipants[kTeams] = {};  // teams with a player who took part enough

  // ---- mode set-up ----
  // What the mode will spawn, for the level's preloader: the team and flag designs, the pools' and
  // death areas' definitions, the mode's bombs, leviathan and hangar cars, the mob, the bots' picks,
  // the custom game's designs and the player view effect. Missing ones are skipped.
  void Precache(PreservedAssetSet& collector) override;
  void CollectPreloadAssets(PreservedAssetSet& collector) const;
  // Fits the level's objective points to the mode, prepares the overtime point, gives unlisted custom
  // game players a team, colours the points, applies capture settings and finds the mob spawn areas.
  void SetupMode() override;
  // New capture times for the domination points (and the others) and a centred run of keepCount
  // domination points kept (0: all kept).
  void OverrideCapturePoint(const f32* times, u32 count, u32 keepCount);
  // Control points glow in the viewer's ally or enemy colour; domination points redraw theirs.
  void RefreshObjectivePointVisuals() const;
  std::vector<u32> mobSpotIds;

  // ---- bots ----
  // The queue definition the battle was parsed with (defaults without one).
  Rules::QueueDefInfo queueDef;
  bool hasQueueDef = false;
  // Fills the battle with bots once at set-up; again at each ACTIVE start to replace leavers.
  void AddBotPlayers() override;
  void CompensateBotPlayers();
  // Adds up to count bots (initial: the set-up's fill); filter: a blueprint type or 3 for any.
  void AddMoreBotPlayers(u32 count, bool initial, i32 team, i32 filter);
  // One bot in the slot: team 0 asks the team assignment.
  void AddBot(u32 slot, i32 team, const Rules::BotDesignEntry& design, bool special, bool late);
  // The design once more in every other team until the teams are even (two teams or more).
  void AddMirrorBots(const Rules::BotDesignEntry& design);
  void AddCustomGameBots();
  void AddCustomGameBot(u32 slot, i32 botId, const Rules::BotDesignEntry& design, i32 team);
  void AssignBotLook(u32 slot);
  // The free bot slot from 31 down to 1 (slot 0 never holds a bot); -1 when none.
  static i32 FindFreeBotSlot();
  // ---- bot designs ----
  void LoadBotDesigns();
  void PreloadBotDesigns(const char* file);
  void LoadSpecialBotList();
  Rules::BotRatingRange GetBotRatingRange() const;
  void SelectBotDesigns(u32 count);
  // The preselected design at pick (mod the candidates of the filter); special: from the special list.
  const Rules::BotDesignEntry* GetSelectedBotDesign(u32 pick, i32 filter, bool& special);
  const Rules::BotDesignEntry* GetRandomBotDesign() const;
  const Rules::BotDesignEntry* SelectNextBotDesign();
  i32 PickBotDesignInRange(i32 minUR, i32 maxUR) const;
  // The preselected (not special) design at pick among those of the filter's type; false: none.
  bool GetSelectedBotCarDesign(u32 pick, Rules::BotDesignEntry& out, i32 filter) const;
  // A new bot's design swapped between car and helicopter to even the teams' helicopters.
  void BalanceBotBlueprintType(u32 slot);
  // At the initial spawn: bots swap so that each team has helicopter bots for the humans' lead.
  void BalanceHelicopterBots();
  bool BotCarsAllowed() const;
  bool BotHelicoptersAllowed() const;
  std::vector<Rules::BotDesignEntry> botDesignPool;
  struct BotPick {
    u32 index = 0;
    bool special = false;
  };
  std::vector<BotPick> botPreselection;
  std::vector<Rules::BotDesignEntry> specialBots;  // filled by the modes' special bot table
  Dict botCarDesign[kSlots];                       // the design each bot drives
  bool m_botDesignsLoaded = false;
  bool specialBot[kSlots] = {};
  Rules::BotDesignEntry m_specialBotScratch;       // a special bot's design once taken from its list
  static u32 s_botRotation;       // the fixed rotation's position (program-wide)
  static bool s_botRotationStarted;

  // ---- idle players ----
  // Per server frame: humans whose controls did not change for the battle's limit are warned, then
  // kicked (KICK_AFK).
  void CheckAfkPlayers();
  // A fire command counts as activity: the slot's idle time starts again (a kick's grace is kept).
  void ResetIdleTimer(u32 slot);
  // The idle limit of this battle in seconds.
  f32 GetAfkLimit() const;
  // A warning to the player's client (server) or on this process's chat (the local player).
  void SendAfkNote(u32 player, f32 secondsLeft);
  void SendRaceSuicideNote();
  // What the idle check compares of a player's controls.
  struct IdleRecord {
    f32 aim[3] = {};       // the aim vector last seen
    f32 analog[2] = {};    // throttle and steering last seen
    u8 flags = 0;          // the fire groups last seen
    f32 direction[4] = {};  // the normalised aim taken as reference
    f32 idleTime = 0.0f;    // seconds without a change; -600 after a kick
  };
  IdleRecord idleRecord[kSlots];
  bool m_debriefingTableBuilt = false;
  std::unique_ptr<BitStream> m_scoreMessage;  // the score message, reused by every gain
  // The status dump of every occupied slot (INFO).
  void LogPlayerStatuses() const;
  // Teams of the mode: 2, 3 for the standoffs, 0 for the modes without teams (or with the flag).
  u32 GetGameplayTeamCount() const;
  // The participants (humans and bots) that bots fill up to.
  u32 GetDesiredBotCount() const;
  // The team of a player who enters (server).
  u32 GetTeamForPlayer(u32 player);
  // One bot leaves when a human made the battle too full.
  void TryKickExcessiveBots(u32 addedHuman);
  void TryKickCustomBrawlExcessiveBots();
  // A team per slot, shuffled for the layout; applied by restarting the level with a team manager list.
  void ReshuffleTeams(i32 (&teams)[kSlots]) const;
  void ApplyTeamManagerConfig(const i32 (&teams)[kSlots]);
  static i32 FindPlayerByName(StringView name);
  void SwapPlayersTeams(StringView first, StringView second);
  void ChangePlayerTeam(StringView name);
  bool IsTeamWithoutCars(u32 player) const;
  // Whether dead players come back by themselves in this battle.
  bool IsAutoRespawnEnabled() const { return IsAutoRespawnEnabledWith(customGameKind, autoRespawnDisabled); }
  // The same with another custom-game kind and respawn switch (a replicated record's, before it applies).
  bool IsAutoRespawnEnabledWith(u8 customKind, bool respawnDisabled) const;

  // ---- replicated state (see RulesNetState.h) ----
  // The record for the client of that slot (32 or more: none), times as absolute frame times.
  void WriteNetState(u32 clientSlot, BitStreamDelta& out) override;
  // The record of a snapshot; the local player's slot comes from the gameplay hooks.
  void ReadNetState(BitStreamDelta& in, f64 serverClock, f64 localNow) override;
  // The same for a given local player; false (nothing applied) when the record could not be read.
  bool ReadNetStateFor(i32 localSlot, BitStreamDelta& in, f64 serverClock, f64 localNow);
  void CaptureNetState(u32 clientSlot, Rules::RulesNetRecord& record) const;
  void WriteNetRecord(u32 clientSlot, Rules::RulesNetRecord& record, BitStreamDelta& out) const;
  // False when a read failed; the record then holds what the reads gave.
  bool ReadNetRecord(i32 localSlot, BitStreamDelta& in, Rules::RulesNetRecord& record) const;
  void ApplyNetRecord(i32 localSlot, const Rules::RulesNetRecord& record, f64 serverClock, f64 localNow);

  // The state handlers.
  i32 StateReadyCheck(u32& sub);
  i32 StatePickCar(u32& sub);
  i32 StateCarsDemonstration(u32& sub);
  i32 StateInitialSpawn(u32& sub);
  i32 StateCountdown(u32& sub);
  i32 StateActive(u32& sub);
  i32 StateFinish(u32& sub);
  i32 StateFinalization(u32& sub);
  // Every per-player entry of the slot back to a fresh player's.
  virtual void ResetPlayerSlot(u32 slot);
  // Teams 0/1 (the flag picks 1) for the team modes, 2 for the PvE modes, 3 (each for himself) else.
  virtual i32 GetTeamLayout() const;
  virtual bool HasTeamScores() const { return GetTeamLayout() != Rules::LAYOUT_FREE_FOR_ALL; }
  // In the playing states two valid slots are opponents when their teams differ; otherwise true.
  virtual bool AreOpponents(i32 slotA, i32 slotB) const;
  virtual SharedString GetModeName() const { return SharedString(); }
  virtual const char* GetModeText() const { return ""; }
  // The per-slot values of the script-driven rules (none here).
  virtual void OnPlayerValueA(i32, i32) {}
  virtual void OnPlayerValueB(i32, i32) {}
  virtual const i32* GetBombEntityRefs() const { return m_bombEntityIds; }

  // ---- the battle's parameters ----
  const char* GetQueueTag() const;
  const char* GetBotlist() const;
  bool IsNoRandomBots() const;
  i32 GetDifficulty() const;
  const Dict& GameplayParams() const { return MapParams(); }
  // The loaded map's name: the last component of the level's path without its extension; rules made
  // outside a level load take the parameters' "map".
  String LoadedMapName() const;

  bool HasScriptObjectives() const { return !m_scriptObjectivesA.empty() || !m_scriptObjectivesB.empty(); }
  bool IsObjectiveOrPickMode() const;
  // "gsid", "host" (the services' address up to ':') and, with a game instance, "instance".
  void AddServerIdentity(Dict& report) const;
  // The bot's car gets the mode's behaviour (see Rules::BotBehaviorForMode).
  void SetBotBehaviorForMode(EngineEntity* botCar, i32 behavior) const;
  // Seconds of the finished rounds plus, while ACTIVE, those of the running round (frame time).
  f32 GetTotalGameDuration() const;

  // ---- state ----
  i32 gameplayType = Rules::MODE_NONE;
  bool gameplayTypeFlag = false;
  Rules::LastKiller lastKiller[kSlots];
  Rules::RespawnInfo respawnInfo[kSlots];
  f64 lastKillTime[kSlots] = {};
  f64 carSpawnTime[kSlots] = {};  // frame time the slot's car last entered the battle
  u8 customGameKind = 0;  // 1 "custom_game", 2 "custom_brawl"
  Rules::CustomGameParams customGameParams;
  // Who of a custom game may download its replay (message 195), by user id, and whether he is allowed
  // now. Empty until the custom game's owner fills it: then nobody downloads.
  struct ReplayReceiver {
    u64 uid = 0;
    bool allowed = false;
  };
  Vector<ReplayReceiver> replayReceivers;
  // The entry of that user; null for none (and for user id 0).
  const ReplayReceiver* FindReplayReceiver(u64 uid) const {
    if (uid == 0) return nullptr;
    for (const ReplayReceiver& r : replayReceivers)
      if (r.uid == uid) return &r;
    return nullptr;
  }

  // Rounds, timers, tiebreaker.
  f64 precountdownEnd = 0.0;  // game clock
  f64 countdownEnd = 0.0;     // frame time
  bool timerRunning = false;
  f64 timerEnd = 0.0;
  f32 halfTime = 0.0f;
  bool halfTimeAnnounced = false;
  f32 noAlivePlayersFinishDelay = 15.0f;
  bool noCarsPending = false;
  f64 noCarsDeadline = 0.0;
  bool needFinishIfNoAlivePlayers = false;
  bool tiebreakerAnnounced = false;
  i32 roundNumber = 0;
  i32 roundsToWin = 0;  // "num_wins"
  i32 roundsMax = 0;    // "outrun_num_wins"
  i32 roundsLimit = 0;  // "outrun_num_rounds"
  bool roundWinByFlag = false;
  bool isBrawlMBP = false;
  bool carsDemonstration = false;
  bool suddenDeathTiebreaker = false;
  bool tiebreakerRunning = false;
  bool tiebreakerBestOfEveryRound = false;
  f32 tiebreakerDuration = -1.0f;
  f64 tiebreakerEnd = 0.0;
  f64 tiebreakerPointTime = 0.0;
  u32 roundSuddenDeathAreaName = 0;  // the tiebreaker area's definition
  u32 stormAreaName = 0;             // the sudden-death storm's
  bool tiebreakerDeathAreaEnabled = true;
  u32 tiebreakerDeathAreaDef = 0;
  f32 tiebreakerDeathAreaDuration = 60.0f;
  f32 stormDuration = 0.0f;
  f32 stormDelay = 0.0f;
  f32 stormSpeed = 0.0f;
  f32 stormRadius = 1.0f;
  bool stormStarted = false;
  bool stormAtStartEntity = true;
  f64 stormStartTime = 0.0;

  // Respawn.
  u8 teamFrameCounters[kTeams] = {};
  f32 respawnTime = 10.0f;
  i32 respawnCount[kSlots] = {};
  u32 autoRespawnMaxNum = 0;  // 0: unlimited
  bool autoRespawnDisabled = false;
  bool outOfRespawns[kSlots] = {};
  bool needRemoveWrecks = false;
  bool uiStaticTeamColors = false;
  bool forbidRespawn = false;
  f32 noClientsTime = 0.0f;

  // Outcome.
  i32 winnerTeam = 0;
  i32 winReason = Rules::WIN_NONE;
  i32 finishReason = Rules::FINISH_UNKNOWN;
  f32 battleTimeTotal = 0.0f;
  Vector<f32> roundDurations;
  Vector<i32> roundFinishReasons;

  std::vector<Rules::RoundStats> roundsStats[kSlots];
  Rules::PlayerStats m_playerStats[kSlots];
  Dict playerCarDesign[kSlots];  // each a car design in its record form (empty: none)
  i32 playerDefinition[kSlots] = {};  // replicated as index + 1; 0: none
  i32 botBehaviorOverride = Rules::BOT_NONE;

  // Live ranking and races.
  bool distributionByPlace = false;
  u8 placedCount = 0;
  i32 currentPlace[kSlots] = {};
  bool eliminated[kSlots] = {};
  // The script keeps the slot from respawning by itself; its own respawn calls still work.
  bool noAutoRespawn[kSlots] = {};
  // The script took the slot's look back away (every process keeps its own, the script runs in each).
  bool reverseVisionForbidden[kSlots] = {};
  i32 allowedSpectateTarget[kSlots] = {};
  u8 raceCheckpointsTotal = 0;
  u8 checkpointsPassed[kSlots] = {};

  bool resultsReceived = false;
  bool anyCarHero = false;
  bool botHeroScaled[kSlots] = {};  // the slot's current car took the hero damage scale
  std::vector<u32> capturedPoints[kSlots];
  // The plain counted items a player lost in this battle (his design's at his death, parts shot off),
  // while the gameplay's module burns them; at most kMaxLostItems.
  static constexpr u32 kMaxLostItems = 32;
  std::vector<ItemStack> playerItems[kSlots];
  std::vector<u32> heldPoints[kSlots];
  i32 teamRespawnAnchor[kTeams];
  u32 teamRoundWins[kTeams] = {};
  u8 teamRoundFlags[kTeams] = {};
  TeamObjective teamObjectives[kTeams];

  // Music.
  String musicPlaylist;
  String pveBattlePlaylist{"PveBattleTheme"};
  i32 musicState[kSlots] = {};
  i32 globalMusicState = 1;
  i32 musicOverride = 0;
  // The race spectator's switch away from a finished racer: 0 idle, 1 waiting until the time.
  i32 spectatorSwitchState = 0;
  f64 spectatorSwitchTime = 0.0;
  // The race spectator's step of the client frame.
  void UpdateRaceSpectator();
  // Exploration: each player's music by the enemies around his car (combat when one aims at him within
  // the turn-off distance or saw him in the last 6 s; battle within the music distance).
  void UpdateExplorationMusicStates();
  i32 scriptBattleResult[kSlots];
  f64 stateTimer = 0.0;
  f32 changeMusicStateAfterSec = 0.0f;
  f32 changeMusicStateByTeamScore = 0.0f;
  bool dynamicPlayMode = false;
  bool changeMusicStateOnCauseDamage = false;

  // Mode values.
  i32 bombsExploded = 0, bombsDefused = 0, attackerLostAllCars = 0, defenderLostAllCars = 0;
  i32 maxNumberOvertimes = 0;
  i32 overtimeCount = 0;  // overtimes started
  f32 overtimeAddTime = 0.0f;
  f32 capturePointRevealTime = 0.0f;
  u8 bombState = 0;
  i32 bombCarrierSlot = -1;
  Game::EntityReference bombEntity{0, 0xFFFFFFFFu, -1};
  u32 carriedBombEntityId = 0;  // the dropped bomb on the carrier's car
  u8 teamAddPoints[kTeams] = {};

  // Durations (seconds).
  f32 timeBetweenFinishAndDebrief = 1.0f;
  f32 finishDelay = 1.0f;  // "time_between_finish_and_round_score"
  f32 countdownDuration = 30.0f;
  f32 roundCountdownDuration = -1.0f;  // below 0: rounds use countdownDuration
  f32 pickCarDuration = 10.0f;
  bool customPickFlag = false;
  bool randomizePlayerDesignsEveryRound = false;
  i32 numCarsToPick = 0;  // 0..5
  i32 m_bombEntityIds[2] = {-1, -1};
  i32 pickedDesignIndex[kSlots];
  bool playerDesignFixedOrder = false;
  i32 blueprintPool = 9;  // 9: none

  u32 spawnedMask = 0xFFFFFFFFu;
  f64 roundStartTime = 0.0;  // frame time the round became ACTIVE
  f64 finishTime = 0.0;      // frame time FINISH or a disband began
  f64 readyCheckStart = 0.0;  // game clock

  // ---- the gameplay definition's settings ----
  bool customGameAllowHelicopter = false;
  bool customGameAllowLeviathan = false;
  using TeamManagerPlayer = Rules::TeamManagerPlayer;
  using TeamManagerBot = Rules::TeamManagerBot;
  std::vector<TeamManagerPlayer> teamManagerPlayers;
  std::vector<TeamManagerBot> teamManagerBots;
  bool quickPvp = false;
  bool isClanWars = false;
  bool disableClanWarsRewards = false;
  bool isClanPvp = false;
  bool isChinaRanking = false;
  bool isRankedEventQueue = false;
  f32 moveCheckTime = 15.0f;
  f32 noRewardTime = 0.0f;
  bool disableChat = false;
  bool hideHudCombatText = false;
  bool defaultSpawnCharacters = false;
  SharedString characterDefTeam1, characterDefTeam2;
  bool isAutoliftingAllowed = false;
  bool isCameraFollowCarNeeded = false;
  bool isSpaceShipBrawl = false;
  bool allowCharacterToDriveCar = false;
  u32 playerViewEffect = 0;
  u32 carCountdownSound = 0;
  bool disableAiDefenderBase = false;
  u32 portableBombDef = 0;
  u32 droppedBombDef = 0;
  f32 gameDurationAfterInstallation = 100.0f;
  u32 laps = 0;
  f32 raceMaxDurationAfterFinish = 0.0f;
  bool allowGameplayCarEditor = false;
  bool allowCarRepair = false;
  bool allowFriendlyFire = false;
  bool explodeCarOnDeath = false;
  // "deployables_die_with_owner": turrets go with their owner's death (the rules' own rule, no
  // gameplay asks otherwise).
  bool deployablesDieWithOwner = false;
  bool needFarAllyOutline = false;
  f32 farAllyOutlineMinDist = 0.0f;
  bool aiHelpOverturnedLogic = false;
  f32 aiHelpOverturnedLogicSpotRadius = 30.0f;
  u32 playerDefRef[kSlots] = {};  // the gameplay modifier of each slot (0: none)
  std::vector<u8> swapGamepadWeaponGroups;  // 0-based weapon groups, empty or 6
  bool autoSuicideMobs = false;
  i32 presetTeam[kSlots] = {};
  bool syncPlayerDesignSubList = false;
  std::vector<Rules::TeamDesign> team1VipDesigns, team1Designs, team2VipDesigns, team2Designs;
  std::vector<Rules::DesignFlagSet> designFlagSets;
  u32 blueprintStatsRoom = 0;
  SharedString vipFlagName;
  std::vector<f32> placeToAmmoRefillCoef, placeToAmmoRespawnCoef;
  String editorBotDef;
  Dict hangarCarDesign, hangarLeviathanDesign, hangarHelicopterDesign, hangarDecorationDesign;
  u32 teamTargetScore = 0;
  u32 teamScoreHardLimit = 0;
  i32 scoreDelta = 0;
  // The chosen element of "leviathans": its texts, elements 1..64 (the entity definitions of the bosses).
  std::vector<String> leviathanNames;
  bool uiShowTeamChange = false;
  bool uiTeamChangeNumbers = false;
  u32 uiTeamChangeIcons[5] = {};
  i32 uiTeamChangeLeftTeam = 0, uiTeamChangeRightTeam = 0;
  u32 deathAreaDef = 0;
  i32 maxBlueprintOwners = 0;
  bool disableCarPickWhenDead = false;
  bool friendlyPlayers = false;
  bool uiBrawl = false;
  bool assistNoTimeLimit = true;
  u32 singleSlotSettings = 0;  // 0: none
  bool undamageableCarParts = false;
  bool allowFreeObserverMode = false;
  bool disableClanPvpActivity = false;
  bool forceFloatingCamera = false;
  StaticString<261> cameraSettingsOverride;
  f32 criticalCollisionSpeed = 0.0f;
  f32 targetBoosterSpeed = 0.0f;
  bool hasMotionBlurIntensityOverride = false;
  f32 motionBlurIntensityOverride = 0.0f;
  bool showCrashedCar = false;
  u32 mvpPlayersNum = 0;
  u32 roundStatsReserve = 0;
  // Scoring.
  i32 scoreRewardFirstDamage = 0, scoreRewardKill = 0, scoreRewardCapture = 0, scoreRewardRecapture = 0;
  i32 scoreRewardPartDetach = 0, scoreRewardImportantPartDetach = 0, scoreRewardCheckpoint = 0;
  i32 scoreRewardProjectileIntercept = 0, scoreRewardDamageAbsorptionByShield = 0;
  f32 scoreCoeffPartDetachHelicopter = 1.0f;
  f32 leviathanMinLifeTimeForReward = 0.0f;
  f32 scoreCoeffByRatingMin = 0.3f, scoreCoeffByRatingMax = 3.0f, scoreCoeffByRatingPower = 1.0f;
  f32 shieldDamageAbsorptionValue = 100.0f;
  f32 scoreRewardCoeffKillDeployed = 0.0f;
  std::vector<i32> scoreForWave;
  struct ClanPvpRating {
    i32 kills = 0, assists = 0, capture = 0, death = 0, detach = 0;
    f32 victory = 1.0f;
    f32 minGameDuration = 60.0f, maxGameDuration = 1200.0f;
  } clanPvpRating;
  // Mobs and bots.
  i32 maxMobCars = 16;
  bool mobFightAreaLogic = false;
  SharedString mobDef;
  i32 mobMaxCount = 0, mobSpawnPeriod = 0, mobHudTaskId = 0;
  String mobHudTaskTitle{"MOB_TASK_TITLE"}, mobHudTaskText{"MOB_TASK_TEXT"}, mobHudTaskIcon;
  struct BotFireRule {
    f32 playerHealth = 0.0f;  // "player_hp_perc"
    f32 hitChance = 0.0f;
    f32 timeToShoot = 0.0f;
  };
  std::vector<BotFireRule> botFireRules;  // by health, lowest first
  bool teamsConsistentCheck = false;
  i32 queueNumBots = -1;  // the queue's: a team's humans share one group
  bool privateGame = false;
  f32 carsDemoDuration = 10.0f;
  f32 gameDuration = 0.0f;
  f32 botCarHeroDamageScale = 1.0f;

  // The definition's target score: target = score, hard limit = score + score / 2; a sum that does not
  // fit gives 50 and 75 with an error.
  void SetOriginTeamScore(u32 score);

  // Scripted objective data; the first two make the mode objective driven.
  std::vector<i32> m_scriptObjectivesA, m_scriptObjectivesB;

 private:
  void SendClientRequest(u32 group, u32 value);
  void ReadDefinitionKeys();
  void ReadScoringKeys();
  void ReadRatingAndBotKeys(const Rules::GameplayOverride* override);
  void ReadModeKeys(Rules::SeedRandom& random);
  void ReadDesigns(const Rules::GameplayDefRecord& record, Rules::SeedRandom& random);
  void ApplyCustomGame(Rules::SeedRandom& random);
  void SetupRelationshipGroups();
  void ReserveRounds(i32 wins);
  void ApplyMapBound(const u8 (&id)[16]);
  i32 WinAndFinish(i32 team, i32 reason, i32 finish);
  // The capture-point modes at the time-up, by their points (false: undecided).
  bool DecideByObjectivePoints();
  // ACTIVE frame steps of the modes: the team bosses' health marks, the live places by score.
  void UpdateTeamBosses();
  // At the battle's end a team boss still standing pays its damagers as its kill would: every health
  // mark it has not passed yet, the last one (0 %) included.
  void ScoreSurvivingBosses();
  void RankByScore();
  // Server frame steps: the per-slot alive time, distances, speeds, shooting and aiming times and the
  // heat-map position samples; cars fallen through the ground put back at a spawn place; the timed
  // announcements of a start sequence; the storm.
  void UpdateMovementStatistics();
  void RescueCarsUnderGround();
  void StepTimedAnnouncements();
  void StepSuddenDeathStorm();

 public:
  // Analytics of a server's battle start (program kinds 2, 3, 8): "gameStart" with the teams (team and
  // co-op layouts), "battleBlueprints" with each human's designs (blueprint pools 0..8).
  void SendGameStartEvent() const;
  void SendBattleBlueprintsEvent() const;
  // The finalised battle's analytics (program kinds 2, 3, 8): "pveGameFinish" for the PvE layout, else
  // "gameFinish" with each team's players, present and left.
  void SendBattleReport();
  // The mode's own statistics of the report (none here; the script rules give theirs).
  virtual void GetIngameStats(Dict& out) const { out.Clear(); }
  // The slot's achievement events {type, value} (with the battle's result when `withResult`).
  void CollectAchievementEvents(bool withResult, u32 slot, std::vector<std::pair<i32, i32>>& out) const;
  // One player's batch (a leaving player, the local player); every present human's batch.
  void SendPlayerAchievementEvents(bool withResult, u32 slot);
  void SendAllAchievementEvents();
  // The analytics report of one human player ("battleResult", "pveBattleResult" for PvE layouts), when
  // he leaves (with his disconnect reason) and at the finalisation (reason -1).
  void SendPlayerBattleReport(u32 slot, i32 disconnectReason);
  // A complaint about a player (message 187, its sender checked): the reported player's clan and, once
  // his result is final, his battle statistics are added and it goes to the back end; before that it
  // waits (one per reporter) and goes when the result becomes final.
  void OnPlayerReported(u64 reportedUid, u64 reporterUid, i32 reason, Dict& details);
  void FillReportedPlayerStats(u32 slot, Dict& details, i32 reason) const;
  void MakePlayerStatsDict(u32 slot, Dict& out) const;
  // The waiting complaints of the slot go out (its result has become final).
  void SendPendingPlayerReports(u32 slot);
  struct PendingPlayerReport {
    u64 reporter = 0;
    i32 reason = 0;
    Dict details;
  };
  std::vector<PendingPlayerReport> pendingReports[kSlots];
  // ---- race ----
  // The track from "RaceFirstCheckpoint" along the next references (closed with laps, open without);
  // checkpoints off the track are removed. A track needing more than 255 passes is refused.
  void BuildRaceTrack();
  // A car entered checkpoint `id`: only the slot's expected checkpoint counts.
  void OnRaceCheckpointReached(u32 id, EngineEntity* car);
  u32 GetRaceLeaderCheckpoints() const;
  // The live race places of the players still racing (passes, progress to the next checkpoint, then
  // nearness to it) and the overtaking stripes; false when nobody races any more.
  bool RankRacers();
  void FillRaceSlots(StripeTriggers::RaceSlot (&racers)[kSlots]) const;
  // "race_countdown" of the definition: cars frozen, its events on their delays, cars released.
  void StartRaceCountdown();
  void SetCarsFrozen(bool frozen);
  std::vector<u32> raceCheckpoints;
  // The PvE rules' resurrection count of a slot (none here).
  virtual i32 GetResurrectCount(u32) const { return 0; }
  // The distinct part item names of the humans' and the bots' designs (sorted, filled while the battle
  // runs by the player status handling).
  std::vector<u32> humanPartNames, botPartNames;
  // A name into such a sorted list (once; 0 is no name); a design's chassis and part names.
  static void InsertSortedName(std::vector<u32>& names, u32 name);
  static void AddDesignPartNames(const Dict& design, std::vector<u32>& names);
  // The slot's design names into its side's list (a bot's once its design is set), unless the battle is
  // being finalised; the dedicated-server services hear of it.
  void AddPlayerDesignNames(u32 slot);
  // Bomb planting's round ends (exploded, defused, attackers out of cars, defenders out of cars) and the
  // seconds each bomb took to charge.
  i32 bombRoundEnds[4] = {};
  std::vector<f32> bombTimesToCharged;

  // A start sequence of announcements: each entry's event (empty: none) goes to everyone once its delay
  // after the previous one has passed; half a second after the last the race starts.
  struct TimedAnnouncement {
    String event;
    f32 delay = 0.0f;
  };
  void StartTimedAnnouncements(std::vector<TimedAnnouncement> entries);
  i32 TimedAnnouncementIndex() const { return announcementIndex; }

 private:
  std::vector<TimedAnnouncement> timedAnnouncements;
  i32 announcementIndex = -1;
  f64 announcementNext = 0.0;
  f64 heatmapNextSample = 0.0;
  i32 CheckTeamScoreVictory();
  Rules::Debriefing m_debriefScratch;
  Dict m_spawnDesignScratch;
};

// The dedicated-server services' notice of a coming shutdown: the current battle rules hear of it.
void NotifyBattleRulesOfShutdown();
// Registers the battle rules classes, so that the level's gameplay type creates them (start-up).
void RegisterBattleRulesClasses();
// The entity core's questions the battle rules answer (start-up); removal leaves others' answers.
void InstallBattleRulesHooks();
// A car's parts left it at once (its death, or a part that lost its weld path): the current rules
// score them, each with its item, importance and kind (module, weapon, mover). Nothing without rules.
void ReportCarPartsDetached(class Car& car, const DamageInfo& damage, class CarPart* hitPart, class CarPart* const* parts,
                            u32 count);
void RemoveBattleRulesHooks();
// The car structure's questions the battle rules answer: the destroyed part's stripes, a taken-off part's
// time of service and which parts are weapons (Game/Car/Services/CarStructure.h).
void InstallCarStructureAnswers();
void RemoveCarStructureAnswers();
// The snapshots' rules record (Game/Network/RulesStateChannel.h) goes to the current rules.
void InstallRulesStateChannel();
void RemoveRulesStateChannel();
