// What the battle rules read of the services other parts of the game own and have not built yet: the
// game data definitions (queues, gameplay overrides, modifiers, single-slot settings, ranked events),
// the car design files, the game UI, the car editor and the in-game events. Each owner installs its
// answers; without one the answer is "none" (no queue, no override, no design, nothing told).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Core/Math/Transform.h"
#include "Core/Types/Dict.h"
#include "Core/Futures/Future.h"

#include <vector>

class EngineEntity;

#include "Game/WorldEntities/SpawnSpotSearch.h"

struct CrashCarDesign;
struct DamageInfo;
struct LevelLoadRequest;
namespace DamageItems {
struct ItemRef;
}
struct PreservedAssetSet;

namespace Rules {
struct BotDesignEntry;
struct DetachedPart;
struct BattleResultRecord;
struct BattleStatisticsBlock;
struct PlayerInfoRecord;
struct ObjectivePointLists;

// A matchmaking queue definition as the rules read it.
struct QueueDefInfo {
  bool isClanWars = false;
  bool disableClanWarsRewards = false;
  bool isClanPvp = false;
  bool isChinaRanking = false;
  i32 blueprintPool = 9;  // 9: none
  String rankedEvent;     // empty: not a ranked-event queue
  bool teamsConsistent = false;  // every team's humans must share one group
  i32 numBots = -1;              // the participants bots fill up to; below 0: the definition's
  i32 maxPlayers = 32;
  // Bots: another fill at each round's start; the blueprint types of designs (bit 0 car, 1 leviathan,
  // 2 helicopter; 0: not set); the bot design table; the rating window's width and its competitive
  // form (the window ends at the best player's rating).
  bool compensateBotBetweenRounds = false;
  u32 carDesignSlotTypes = 0;
  String botDesign;
  i32 botRatingDelta = -1;  // below 0: not set
  bool competitiveBotSelection = false;
  // The bots' health and damage coefficients by car rating: the row with the smallest threshold not
  // below the car's rating applies (1 and 1 without one).
  struct BotScalingRow {
    i32 threshold = 0;
    f32 health = 1.0f, damage = 1.0f;
  };
  std::vector<BotScalingRow> botScaling;
};

// A matchmaking record offered to the battle: a single player or a party, with its match window.
struct MatchPlayer {
  u64 uid = 0;
  u8 blueprintType = 0;
};
struct MatchRecord {
  std::vector<MatchPlayer> players;
  i32 mmr = 0;
  i32 mmrRadius = 0;
};

// The overrides the game data holds for one gameplay.
struct GameplayOverride {
  f32 countdownDuration = -1.0f;  // 0 or more replaces both countdowns
  f32 pickCarDuration = 0.0f;     // above 0 replaces the pick time
  bool hasScoreCoeffPartDetachHelicopter = false;
  f32 scoreCoeffPartDetachHelicopter = 1.0f;
  bool hasClanPvpRatingSettings = false;
  i32 clanPvpCoefs[5] = {};  // kills, assists, capture, death, detach
  f32 clanPvpVictory = 0.0f, clanPvpMinDuration = 0.0f, clanPvpMaxDuration = 0.0f;
};

// The spot search's filters and the cases of its history (the texts the log prints).
// (The filters are the world's spot search's, Game/WorldEntities/SpawnSpotSearch.h.)
using ::SpawnSpotFilter;
using enum ::SpawnSpotFilter;
const char* SpawnSpotFilterName(i32 filter);
const char* SpawnSearchCaseName(i32 searchCase);
enum SpawnSpotTag : i32 { TAG_PLAYER = 1, TAG_PLAYER_START = 2, TAG_PLAYER_START_ONLY = 3 };

struct SpawnSpotQuery {
  i32 team = 0;  // the team or relationship group whose spots are searched
  i32 filter = SPOT_ANY;
  i32 tag = TAG_PLAYER;
  bool hasReference = false;
  Vec3 reference;
  bool checkBusy = true;
  u64 partyId = 0;
  bool wantFreePlace = false;  // also look for a free place in the spot's area
};
struct SpawnSpotFound {
  Transform transform;  // the spot's own transform (its heading mode applied), scale 1
  const char* name = "";
  // With wantFreePlace: a place in the spot's area that nothing overlaps, when one was found.
  bool hasFreePlace = false;
  Transform freePlace;
};
struct SpawnSearchRecord {
  const char* spot = "";
  i32 searchCase = 0;
};

// The ranked event's rating settings: each kill, assist and death moves a clamped part rating; the
// battle's points become a per-minute rating smoothed into the event rating, or an Elo update.
struct RankedEloCoef {
  i32 fromRating = 0;
  f32 coefDefeat = 0.0f;
  f32 coefWin = 0.0f;
};
struct RankedRatingSettings {
  i32 kills_coef = 0, assists_coef = 0, death_coef = 0, capture_coef = 0;
  i32 max_kill_score = 2147483647, max_assist_score = 2147483647, max_death_score = 2147483647;
  i32 max_capture_score = 2147483647;
  bool assist_as_kill = false;
  f32 rolling_avg_coef = 0.0f;
  f32 victory_coef = 1.0f;
  f32 cumulative_part = 0.0f;
  i32 initial_actual_rating = 0;
  i32 max_cumulative_rating = 0;
  f32 min_game_duration_sec = 0.0f, max_game_duration_sec = 0.0f;
  bool elo_rating = false;
  std::vector<RankedEloCoef> elo_coefs;  // rising fromRating
  i32 team_max_reward = 0;               // the event's own
  i32 dronebattle_leviathan_cost = 0;
};

inline constexpr u32 kFactions = 7;
struct DesignBonuses {
  f32 expRewardBonus = 0.0f;
  f32 limit = 0.0f;
  f32 faction[kFactions] = {};
  f32 teamFaction[kFactions] = {};
};

// The resource kinds of rewards, in index order (their names are the keys of the data).
inline constexpr u32 kResourceKinds = 23;
enum ResourceKind : u32 {
  RES_SCRAP_COMMON = 0, RES_SCRAP_RARE, RES_SCRAP_EPIC, RES_GASOLINE, RES_PLATINUM, RES_SUPPLY, RES_GERMAN_MONEY,
  RES_CLAN_MONEY, RES_CHINA_MONEY, RES_HALLOWEEN_MONEY, RES_NEW_YEAR_MONEY, RES_FIRESTARTERS_MONEY, RES_ACCUMULATORS,
  RES_PLASTIC, RES_BADGE, RES_TOKEN_ZONE1, RES_FOOTBALL_MONEY, RES_DECORATION_DUST, RES_GLORY, RES_BEARINGS,
  RES_CONTEST_TICKETS, RES_CLASSIC_RESOURCE, RES_CLASSIC_MONEY,
};
const char* ResourceKindName(u32 kind);
inline constexpr i32 kUnlimitedReward = 2147483647;

// One design of a player as the battle start's analytics report it.
struct PlayerBlueprintStat {
  i32 id = 0;
  i32 ur = 0;
  bool unique = true;      // false: the design's non-unique mark is set
  String chassis;          // the chassis item's name (empty: the design has none)
  std::vector<std::pair<String, i32>> importantParts;  // items marked "important" (chassis aside), count
};
// What the server frame reads of a player's car for its statistics.
struct CarMotionSample {
  f32 speedometer = 0.0f;  // km/h
  f32 velocity = 0.0f;     // m/s, of the physics body (0 without one)
  bool shooting = false;   // either firing flag
  EngineEntity* aimTarget = nullptr;  // the current aim target, when it is a live, targetable entity
};
// What a player's newly spawned car weighs and holds, for the round's statistics.
struct CarSpawnFigures {
  f32 maxHealth = 0.0f;         // the car's own
  f32 partsTotalHealth = 0.0f;  // the sum over its parts
  f32 mass = 0.0f;              // kg, the car and every part
  i32 partCount = 0;            // the chassis counting as one
  i32 ur = 0;                   // the universal ratings of its items summed
};

// What the result finalisation reads of a player's slot and start-of-battle experience info (the player
// manager and the game data own them); without an answer every value is its default.
struct PlayerRewardInfo {
  bool premium = false;
  bool excludeGlory = false;
  String mission;            // the player's mission (empty: none)
  i32 rating = 0;            // the start info's rating (reward scales, the Leviathan table)
  i32 slotRating = 0;        // the rating the slot stores (the supply table)
  f32 equipmentBonus = 0.0f, equipmentBonusCap = 0.0f;  // percent
  f32 baseFactionBonus = 0.0f;                          // percent
  f32 factionBonus[kFactions] = {};                     // percent, by faction
  i32 activeFaction = 0;
  i32 dailyBonusProgress = 0;             // today's bonus-experience progress
  i32 earned[kResourceKinds] = {};        // already earned in the reward-limit period
  i32 league = -1;                        // the player's league in the battle's ranked event (-1: none)
  u32 startExpInfo[4] = {};               // base faction level and exp, active faction level and exp
  String battlePassProgress;
};
// A clan-war league: from its rating threshold, the clan money of a win and the clan-money limit increase.
struct ClanWarLeague {
  i32 threshold = 0;
  i32 clanMoney = 0;
  i32 limitIncrease = 0;
};
// A player who left the battle, as the player manager records him (with his detail values).
struct LeftPlayerRecord {
  u32 sequence = 0;  // the number of the player's replicated record (message 178)
  u64 uid = 0, accountValue = 0, clanId = 0, partyId = 0, platformId = 0;
  String name;
  i32 team = 0;
  i32 ur = 0;
  String designName;
  bool isBot = false;
  // The slot's look at leaving (avatar, banner, banner effect, stamp; the stamp's level, -1: none) and
  // its client platform.
  String look[4];
  i32 lookLevel = -1;
  i32 platform = 0;
  i32 kills = 0, assists = 0, score = 0;  // kills with mob kills, at leaving
  bool hasDetail = false;                 // the detail values below were recorded
  i32 captures = 0, deaths = 0, finishPlace = 0;
  i32 modeValues[7] = {};
  Dict design;  // the entered design (MVP list)
  // The leaving details the battle report reads (with hasDetail).
  i32 mmr = 0, waitTime = 0;
  bool crossPlay = false;
};
// What the player report reads of a slot beyond the player table: the client's performance reports
// (frame times with their buckets, ping, loss, loading time), its input layouts and matchmaking marks.
struct PlayerClientReport {
  f32 avgFrameTime = 0.0f, minFrameTime = 0.0f, maxFrameTime = 0.0f;  // seconds
  std::vector<std::pair<i32, i32>> frameBuckets;                       // {value, count}
  i32 frameTotal = 0;
  i32 pingSamples = 0, lossSamples = 0;
  f32 avgPing = 0.0f, maxPing = 0.0f, avgLoss = 0.0f, maxLoss = 0.0f;
  f32 loadingTime = 0.0f;
  i32 gamepadLayout = 0, helicopterGamepadLayout = 0;
  bool crossPlay = false, mmHelpNeeded = false;
  i32 frustrationMeter = 0;
  i64 rankedEventLastGsid = 0;
};

// A race checkpoint of the level, in entity-table order (the checkpoint entities own them).
struct RaceCheckpointInfo {
  u32 id = 0;          // the entity's id
  const char* name = "";
  u32 next = 0;        // the id its next-checkpoint reference resolves to (0: none, or not a checkpoint)
  bool removing = false;
};

// What the battle report reads of the services around the battle (the dedicated server's session and
// reservations, the level's environment, the clans of a clan battle); without an answer the defaults.
struct BattleReportContext {
  i32 envSettings = 0;
  String envSettingsName = String("unknown");
  i64 clanId[2] = {};        // teams 1 and 2
  i32 clanWarRating[2] = {};
  i32 waitTime[32] = {};     // the slot's reservation wait time
  bool crossPlay[32] = {};
};
// The platform match of the battle (its owner is the game services' platform match component).
struct PsnMatchPlayerResult {
  i32 playerIndex = -1;
  bool isBot = false;
  u64 uid = 0, platformId = 0;
  i32 team = 0, score = 0, finishPlace = 0;
};
struct PsnMatchResult {
  i32 layout = 0;  // 0 team battle, 1 free for all, 2 PvE
  i32 winnerTeam = 0;
  i32 team1Value = 0, team2Value = 0;
  PsnMatchPlayerResult players[64];
  u32 playerCount = 0;
};
struct PsnMatchState {
  u64 leaderUid = 0;
  u64 delayedNotificationUid = 0;
  String matchId;
  i32 state = 0;  // 2 and 4: a result can be reported
};

struct RulesServices {
  // Game data definitions.
  bool (*findQueueDef)(const char* queueTag, QueueDefInfo* out) = nullptr;
  bool (*findGameplayOverride)(const char* gameplay, GameplayOverride* out) = nullptr;
  // The id of the gameplay modifier definition of that name; false when there is none.
  bool (*findGameplayModifier)(const char* name, u32* id) = nullptr;
  // The number of entries of the gameplay modifier table (an id above is the entry's index).
  u32 (*gameplayModifierCount)() = nullptr;
  bool (*findSingleSlotSettings)(const char* name, u32* id) = nullptr;
  // A single-slot settings entry's team limits per blueprint type: cars, leviathans, helicopters.
  bool (*singleSlotLimits)(u32 id, i32 (*limits)[3]) = nullptr;
  // A single-slot settings entry's "team_max_real_players".
  bool (*singleSlotRealPlayers)(u32 id, i32* perTeam) = nullptr;
  // Dedicated-server services: the fixed match value ("fixedMMValue"; 0 or less: none).
  i32 (*fixedMatchValue)() = nullptr;
  bool (*rankedEventExists)(const char* name) = nullptr;
  // The settings of a ranked event; false when it has none (the default record holds).
  bool (*rankedRatingSettings)(const char* rankedEvent, RankedRatingSettings* out) = nullptr;
  // Entities: a car leaving with its player for another instance goes by the transfer removal.
  void (*removeCarForTransfer)(EngineEntity* car) = nullptr;
  // Bombs: a new portable bomb at a place (null when none was made); a player's use of the bomb (the
  // bomb entity) or of the team-1 bomb sites granted or revoked (revoking also resets his value there).
  EngineEntity* (*spawnPortableBomb)(const Vec3& at) = nullptr;
  void (*setBombAccess)(bool sites, u32 slot, bool allow) = nullptr;
  // Every bomb site's allowed users become the mask (0: nobody).
  void (*setBombSitesMask)(u32 mask) = nullptr;
  // Cars: whether the car is a leviathan (vehicle class 1) whose definition carries the leviathan flag.
  bool (*isLeviathan)(const EngineEntity* car) = nullptr;
  // Items: the "score_reward_deployed_kill" of the entity's item; false when the item is unknown.
  bool (*deployedKillReward)(const EngineEntity* entity, f32* reward) = nullptr;
  // Entities: whether the entity is a turret or a drone (deployables that pay when destroyed).
  bool (*isDeployable)(const EngineEntity* entity) = nullptr;
  // Entities: seconds since the entity was spawned.
  f32 (*entityLifetime)(const EngineEntity* entity) = nullptr;
  // Cars: the universal rating of the car's design (0: unknown).
  i32 (*carDesignRating)(const EngineEntity* car) = nullptr;
  // Car designs: reads the design file into its record form; false when it cannot be read.
  bool (*readDesignFile)(const char* file, Dict* design) = nullptr;
  // Game UI: the brawl interface switch.
  void (*setBrawlInterface)(bool on) = nullptr;
  // Car editor: its own relationship groups (the hangar visit's).
  void (*setupEditorRelationships)() = nullptr;
  // Game networking: prepares the in-game events that apply to the gameplay.
  void (*prepareIngameEvents)(const char* gameplay) = nullptr;
  // Cars: spawns the slot's car for the battle; stops (freezes) every car of the level at the finish.
  void (*spawnPlayerCar)(u32 slot, const Transform& at) = nullptr;
  // The same from a design record the rules chose; false when no car came of it.
  bool (*spawnPlayerCarDesign)(u32 slot, const Transform& at, const Dict& design) = nullptr;
  void (*freezeLevelCars)() = nullptr;
  // Cars: a car's frozen flag; the car AI's control (the flag that lets a behaviour tree drive it).
  void (*setCarFrozen)(u32 slot, bool frozen) = nullptr;
  void (*setCarAiControl)(u32 slot, bool on) = nullptr;
  // Results and rewards: told after every player's result is final, with the battle's time (the
  // reports and achievement batches are sent from there by their owner).
  void (*processBattleResults)(f32 battleTime) = nullptr;
  // Player table and start-of-battle experience info of a slot; false: none (the defaults hold).
  bool (*playerRewardInfo)(u32 slot, PlayerRewardInfo* out) = nullptr;
  // Economy definitions: a mission's definition table; the game data table (KepGameData). Null: none.
  const Dict* (*missionDef)(const char* mission) = nullptr;
  const Dict* (*gameData)() = nullptr;
  // Game data definitions: a mission's resource multipliers (false: all 1); the weekend bonuses for the
  // battle's start time (fractions, 0 when none).
  bool (*missionResourceMultipliers)(const char* mission, f32 (*out)[kResourceKinds]) = nullptr;
  void (*weekendBonuses)(u64 startTime, f32* resourceBonus, f32* expBonus) = nullptr;
  // Ranked events: a league's resource factor (false: 1), clan money and clan-money limit increase.
  bool (*leagueRewards)(const char* rankedEvent, i32 league, f32* resourceCoef, i32* clanMoney, i32* limitIncrease) =
      nullptr;
  // Clans: the clan-war leagues (rising thresholds) and the clan rating of a team's clan.
  const std::vector<ClanWarLeague>* (*clanWarLeagues)() = nullptr;
  i32 (*teamClanRating)(i32 team) = nullptr;
  // Clans: a reward limit by name, per resource kind (kUnlimitedReward: none); false when unknown.
  bool (*rewardLimit)(const char* name, i32 (*limits)[kResourceKinds]) = nullptr;
  // Cars and items: the "item_reward" items of the slot's car (chassis first, then every attached part),
  // and whether the item table marks an item rewardable.
  void (*carRewardItems)(u32 slot, std::vector<String>* out) = nullptr;
  // The items of the slot's selected design in the player table (NameTable ids: the chassis first, then
  // every part), for a kill's participants whose car is gone; the car designs' owner answers.
  void (*selectedDesignItems)(u32 slot, std::vector<u32>* out) = nullptr;
  // The preloader: what a design in its record form needs (its parts' definitions); the car designs'
  // owner answers, a design file goes through the script precache steps.
  void (*precacheDesignRecord)(PreservedAssetSet& collector, const Dict& design) = nullptr;
  // Spells: the score reward of the caster car's active spell when that spell is a support spell (kind
  // 10); false otherwise. The car modules' spells answer.
  bool (*supportSpellReward)(const EngineEntity* caster, f32* reward) = nullptr;
  bool (*isRewardableItem)(const char* item) = nullptr;
  // Modes: the player's quest observers get the battle's end values.
  void (*questBattleEnd)(u32 slot, bool finished, bool won, i32 place, i32 deaths, i32 score, i32 expWithBonus,
                         i32 expFactionTotal) = nullptr;
  // Modes: the crash designs are on for the mode; a car's state goes into its crash-design record.
  bool (*crashDesignsEnabled)() = nullptr;
  void (*finalizeCrashCarState)(u32 slot, EngineEntity* car) = nullptr;
  // Client calls of the local user's objects: method and arguments (fire and forget).
  void (*callLocalUser)(const char* method, const Dict& args) = nullptr;
  // Player management: the players who left the battle, in leaving order (null: none recorded).
  const std::vector<LeftPlayerRecord>* (*leftPlayers)() = nullptr;
  // Game services: the platform match of the battle (false: none), its leader upkeep and disband, the
  // result to the leader's client, the user calls of a delayed notification.
  bool (*psnMatchState)(PsnMatchState* out) = nullptr;
  void (*psnMatchLeaderUpkeep)() = nullptr;
  void (*psnMatchDisband)() = nullptr;
  void (*psnMatchSendToLeader)(u32 slot, const PsnMatchResult& result) = nullptr;
  void (*psnReportResult)(u64 uid, const char* matchId, const PsnMatchResult& result) = nullptr;
  void (*psnReportDisband)(u64 uid, const char* matchId) = nullptr;
  // Modes: the objective points' owner acts on its points (kind: ObjectivePointKind, index: in its
  // list): removal, the overtime point's reset (its own flag may keep the capture state), the switch
  // that turns a point off, new capture times (each already at least 0.1 s).
  void (*removeObjectivePoint)(i32 kind, u32 index) = nullptr;
  void (*resetConquerPoint)(u32 index) = nullptr;
  void (*setObjectivePointEnabled)(i32 kind, u32 index, bool enabled) = nullptr;
  void (*setPointCaptureTimes)(i32 kind, u32 index, const f32* times, u32 count) = nullptr;
  // Modes: every hurt-entities box gets the damage per second and the calcination.
  void (*setHurtEntitiesDamage)(f32 damage, f32 calcination) = nullptr;
  // The level's spawn spots of a team with a tag (4: mobs), as entity ids.
  void (*listSpawnSpots)(i32 team, i32 tag, std::vector<u32>* ids) = nullptr;
  // Modes: a control point's glow in a colour (0x00RRGGBB; its effect and light spawned when gone);
  // the domination points redraw their own.
  void (*colourControlPoint)(u32 index, u32 rgb) = nullptr;
  void (*markDominationVisualsDirty)() = nullptr;
  // Game data definitions: the gameplay override's "captureTime" list (false or empty: none).
  bool (*overrideCaptureTimes)(const char* gameplay, std::vector<f32>* times) = nullptr;
  // Game UI: a boss kill's text shown to its killer.
  void (*bossKillNotice)(const char* text) = nullptr;
  // Clans: the clan rating after a clan-war battle (own and opposing rating, won).
  i32 (*clanRatingUpdate)(i32 own, i32 opposing, bool won) = nullptr;
  // Entities: a mob definition's part-detach rewards (false: the car has no definition); whether a
  // player's car is a helicopter (vehicle class 2).
  bool (*mobPartRewards)(const EngineEntity* car, i32* normal, i32* important) = nullptr;
  bool (*isHelicopter)(const EngineEntity* car) = nullptr;
  // Modes: the victim of a kill told to the quest observers; a drop pool's roll for a destroyed car
  // (pool 0 the ammo refill, 1 the car scraps; the pool applies its own pickup filter); a heat-map
  // event (kind 2 kill, 3 death; positions twice the metres, saturated to 16 bits).
  void (*questKill)(EngineEntity* victim) = nullptr;
  // Modes: parts an attacker knocked off a car, told to the quest observers.
  void (*questPartsDetached)(EngineEntity* car, const DamageInfo& damage, const DetachedPart* parts,
                             u32 count) = nullptr;
  // Modes: a point captured by a player slot, and a player's car spawned (its design checked), told to
  // the quest observers.
  void (*questPointCapture)(u32 slot) = nullptr;
  // Damage a player dealt to an enemy: his active damage quests hear of it (the mob-damage ones only for
  // a victim with an entity definition).
  void (*questDamage)(u32 slot, const EngineEntity* victim, const DamageItems::ItemRef& item, f32 amount,
                      bool victimHasDefinition) = nullptr;
  void (*questCarSpawned)(u32 slot) = nullptr;
  // The quest progress of a player's set of quests, quest name -> value; `counted`: the battle's
  // progress counts (the player took part enough), else only the attendance quests report theirs.
  void (*questResults)(u32 slot, u32 set, bool counted, Dict* out) = nullptr;
  // The item table: an item's rarity and subtype (NameTable id; false for none), for the stripes of
  // knocked-off parts.
  bool (*itemRarityAndSubtype)(u32 item, i32* rarity, i32* subtype) = nullptr;
  void (*rollDropPool)(i32 pool, EngineEntity* victim, f32 chance) = nullptr;
  // Modes: the drop pools set up with the gameplay definition, a player's drops cleared with the
  // slot, every drop cleared with the gameplay's entities.
  void (*initDropLists)() = nullptr;
  void (*clearPlayerDrops)(u32 slot) = nullptr;
  void (*clearAllDrops)() = nullptr;
  // A player used a pick-up of a pool: it leaves the player's drops (and the world once nobody may use
  // it) and the player hears the collect sound; false when the pick-up is none of the player's.
  bool (*collectDrop)(i32 pool, u32 slot, EngineEntity* pickup) = nullptr;
  // (kind 1 a player's place; `ur` the universal rating of the slot's design; installed by the heat-map
  // collector.)
  void (*heatmapEvent)(i32 kind, i16 x, i16 z, i32 ur, const char* item, i32 team, bool victimIsBot) = nullptr;
  // The heat map's collection starts with the server's battle, and takes the finished battle report.
  void (*heatmapBattleStarted)() = nullptr;
  void (*heatmapBattleReport)(const Dict& report) = nullptr;
  // Bombs: the game-clock time a player last worked at defusing a bomb (false: never); whether the
  // car is revealed on the radar.
  bool (*bombDefuseTime)(u32 slot, f64* time) = nullptr;
  bool (*isRadarRevealed)(const EngineEntity* car) = nullptr;
  // Car designs: the universal rating and blueprint type (0 car, 1 leviathan, 2 helicopter) of a
  // design in its record form; false when it cannot be rated (0 and car then).
  bool (*rateDesign)(const Dict& design, i32* ur, i32* blueprintType) = nullptr;
  // Player management: a bot name no player uses (false: none left).
  bool (*nextBotName)(char* out, u32 size) = nullptr;
  // Modes: a bot's look (avatar, banner, stamps) by its design's rating.
  void (*assignBotLook)(u32 slot, i32 ur) = nullptr;
  // Modes: the hand-made bots whose design rating r has minUR <= r < maxUR (a negative bound: none),
  // each with its design, name and look, appended to `out`.
  void (*specialBots)(i32 minUR, i32 maxUR, std::vector<BotDesignEntry>* out) = nullptr;
  // Localisation: a text of the current language (falling back to language 0); null when unknown.
  const char* (*localizedText)(const char* key) = nullptr;
  // Game UI: a chat system line.
  void (*chatSystemLine)(const char* text) = nullptr;
  // A platform account id of a slot (0: none).
  u64 (*platformAccountId)(u32 slot) = nullptr;
  // Cars: the ammo-refill flag of the slot's car; its scrap collector (kind, ally and enemy values).
  bool (*carTakesAmmoRefill)(u32 slot) = nullptr;
  bool (*carScrapCollector)(u32 slot, i32* kind, f32* allyValue, f32* enemyValue) = nullptr;
  // A scrap's energy for the slot car's collector (an enemy's scrap or a friend's); false when the car
  // collects none now (no collector, or its bar is full).
  bool (*addScrapEnergy)(u32 slot, bool enemyScrap) = nullptr;
  // Game data definitions: a design's reward bonuses (its parts' experience bonus, the limit, and per
  // faction the largest faction and team faction bonus) and the bonus value of a player's slot entry.
  bool (*designBonuses)(u32 slot, struct DesignBonuses* out) = nullptr;
  bool (*slotBonusValue)(u32 slot, i32* value) = nullptr;
  // The level's spawn spots: the search over every spot of the scene with its filter; the history is
  // filled when given. False when no spot qualifies.
  bool (*findSpawnSpot)(const SpawnSpotQuery& query, SpawnSpotFound* out, std::vector<SpawnSearchRecord>* history) =
      nullptr;
  // A random free place on the ground mesh within `radius` of the transform's position, `margin` clear
  // of cars and bodies, standing on the ground found there (turned to its slope); false leaves it
  // dropped onto the ground below it, when there is ground.
  bool (*randomSpawnPlace)(Transform* at, f32 radius, f32 margin) = nullptr;
  // Car designs: the size (x width, z depth, metres) of the slot's next design; false: not known.
  bool (*designSize)(u32 slot, const Dict* design, Vec3* size) = nullptr;
  // Cars: the destroyed cars overlapping the spot go before a new one appears there.
  void (*clearWrecksAt)(const Vec3& spot) = nullptr;
  // Cars: whether the slot's car is a nested car (carried inside another).
  bool (*isNestedCar)(u32 slot) = nullptr;
  // Player management: removes a player with a disconnect reason (KICK_EXCESSIVE_BOT 30); without it
  // the player's record is cleared.
  void (*kickPlayer)(u32 slot, u32 reason) = nullptr;
  // The application: a level load to run next (without it the application's own queue takes it).
  void (*postLevelLoad)(const ::LevelLoadRequest& request) = nullptr;
  // Game UI: the local player's score notification (HUD category, amount, shown flag).
  void (*hudScore)(i32 category, i32 amount, bool shown) = nullptr;
  // Game UI: the HUD's scoreboard kind (0 objectives, 1 deathmatch, 2 leviathan), told with an empty
  // parameter table when the battle becomes active.
  void (*hudScoreboardKind)(i32 kind) = nullptr;
  // Game UI: the battle HUD's round end and its debriefing window (null records: no local player).
  void (*hudRoundEnd)(i32 winner, i32 winReason, i32 finishReason, u32 winsTeam1, u32 winsTeam2) = nullptr;
  void (*hudDebriefing)(const BattleResultRecord* record, const BattleStatisticsBlock* statistics,
                        const PlayerInfoRecord* playerInfo, const CrashCarDesign* crashCar) = nullptr;
  // Sentences: whether commander sentences are off; a commander sentence with its parameter table.
  bool (*commanderSentencesSuppressed)() = nullptr;
  void (*playCommanderSentence)(const char* name, const Dict& params) = nullptr;
  // The same by the sentence's kind, without parameters.
  void (*playCommanderSentenceKind)(u32 kind) = nullptr;
  // The platform's game-recording timeline: whether it runs, a preset event, an event with the keys of
  // its localised title and description, and a battle's recap.
  bool (*timelineActive)() = nullptr;
  void (*timelineAddPresetEvent)(const char* name) = nullptr;
  void (*timelineAddEvent)(const char* name, const char* titleKey, const char* descriptionKey) = nullptr;
  void (*timelineAddBattleRecap)(const BattleResultRecord& record,
                                 const BattleStatisticsBlock& statistics) = nullptr;
  // Game networking: whether the slot is among the observers; the slot's own record back to a fresh one.
  bool (*isObserver)(u32 slot) = nullptr;
  // The player slot the observer camera follows, -1 none (the script rules' stage timer of a spectator).
  i32 (*observedPlayer)() = nullptr;
  void (*resetNetworkPlayerRecord)(u32 slot) = nullptr;
  // Game data definitions: the game module of a gameplay (kGameModuleExtraction has its own debriefing).
  i32 (*gameplayGameModule)(const char* gameplay) = nullptr;
  // Modes: the player's object lists the mode keeps; the objective points as they stand.
  void (*clearPlayerModeObjects)(u32 slot) = nullptr;
  const ObjectivePointLists* (*objectivePoints)() = nullptr;
  // The conquer points flagged as delayed tiebreak points lose their capture (unless persistent) and
  // start over.
  void (*resetDelayedTiebreakPoints)() = nullptr;
  // Mobs: the mob fight areas (the modes own them; entity ids in the level's order): each updates
  // itself; whether one can spawn now; its spawn (null: failed); the mobs held by areas not finished;
  // that many mobs taken out of the areas for want of room.
  void (*updateMobFightAreas)() = nullptr;
  void (*mobFightAreas)(std::vector<u32>* ids) = nullptr;
  bool (*mobFightAreaCanSpawn)(u32 area) = nullptr;
  EngineEntity* (*mobFightAreaSpawn)(u32 area) = nullptr;
  u32 (*mobFightAreaHeldMobs)() = nullptr;
  void (*removeFightAreaMobs)(u32 count) = nullptr;
  // Cars: whether the car's mob definition marks it a boss.
  bool (*isBossCar)(const EngineEntity* car) = nullptr;
  // Modes: the HUD tasks; whether the player holds task `id`, every holder's value set (the local HUD
  // told, the HUD state marked changed), a new task for the player's bit, the task back to none (-1).
  bool (*hudTaskHeld)(i32 id, u32 slot) = nullptr;
  void (*hudTaskSetValue)(i32 id, i32 value) = nullptr;
  void (*hudTaskAdd)(i32 id, const char* title, const char* text, const char* icon, u32 slot) = nullptr;
  void (*hudTaskReset)(i32 id) = nullptr;
  // Game services: a mob kill of the player's in Exploration ("AddExplorationScoreKill").
  void (*addExplorationScoreKill)(u32 slot) = nullptr;
  // Back end: a call of the KepUser object of user `uid` (not awaited; a missing object ends it).
  void (*callUserObject)(u64 uid, const char* method, const Dict& args) = nullptr;
  // Entities: the visitors of a hangar visit hidden (their place in the showroom).
  void (*setHangarVisitorsHidden)(bool hidden) = nullptr;
  // PvE automatic spawning: the living mob cars; a free mob spawn spot near the players and hidden from
  // them (false: none); a mob of the named definition there in group 2, its AI switched on.
  u32 (*livingMobCount)() = nullptr;
  // User objects: "ConsumeRepairKit" on the account's user object (no arguments, call flag 0); its
  // answer's code is 0 for a spent kit. An empty future: the account's object is not there.
  ResultFuture (*consumeRepairKit)() = nullptr;
  bool (*findMobSpawnTransform)(Transform* out) = nullptr;
  EngineEntity* (*spawnAutoMob)(const char* mobDef, const Transform& at) = nullptr;
  // The logged-in account's user object: "SendTutorialEvent" {"evName": name}, not awaited.
  void (*sendTutorialEvent)(const char* name) = nullptr;
  // Race: the start sequence has played out; the race begins.
  void (*startRace)() = nullptr;
  // Modes: the sudden-death storm: an area of the definition created at `placeAt`, moving as given.
  void (*startStorm)(const struct StormStart& storm) = nullptr;
  // Modes: every objective point re-initialised for the tiebreak (control, conquer and rivalry points
  // reset and switched off, the tiebreak conquer point back on, the domination points switched).
  void (*resetPointsForTiebreak)() = nullptr;
  // Modes: the objective points back to a round's start: the bases of teams 1 and 2 change sides and
  // every control, conquer, rivalry and domination point loses its capture.
  void (*resetPointsForRound)() = nullptr;
  // Game UI: a named UI event ("TiebreakStarted", "TiebreakWaitingAlly", ...).
  void (*uiEvent)(const char* name) = nullptr;
  // The same with two text parameters ("Exploration_Location": the location's and faction's text ids).
  void (*uiEventTexts)(const char* name, const char* first, const char* second) = nullptr;
  // Modes: a team's boss from the mode's spawn-resource list (0: the list names no spot for the team,
  // 1: its spot is missing, 2: made, `*boss` the entity or null when it could not be made).
  i32 (*spawnTeamBoss)(i32 team, EngineEntity** boss) = nullptr;
  // Modes: the hangar showroom of a hangar visit (the visitors' places and their cars).
  void (*setupHangarShowroom)() = nullptr;
  // Entities: the level entity of that name is triggered (a relay passes the trigger on).
  void (*triggerEntity)(const char* name) = nullptr;
  // Designs: a player's designs for the battle start's analytics (false: none known).
  bool (*playerBlueprints)(u32 slot, std::vector<PlayerBlueprintStat>* out) = nullptr;
  // Online services: the current region's name and the game session id (null / 0: absent).
  const char* (*regionName)() = nullptr;
  u64 (*gameSessionId)() = nullptr;
  // User objects: an achievement batch ("SendAchievmentEventsBatch" on the Achievements object) of the
  // user with that id (a dedicated server) or of the current user (a local battle).
  void (*sendAchievementBatch)(u64 uid, bool currentUser, const Dict& batch) = nullptr;
  // User objects: "ReportPlayer" on the reporter's user object with the reported id, reason and data.
  void (*reportPlayer)(u64 reporterUid, u64 reportedUid, i32 reason, const Dict& data) = nullptr;
  // Race checkpoints: the level's list, removal from the scene, a player's activity on one; every car
  // of the scene frozen or released; a car's ammunition modules given a refill coefficient.
  void (*raceCheckpoints)(std::vector<RaceCheckpointInfo>* out) = nullptr;
  void (*removeCheckpoint)(u32 id) = nullptr;
  void (*setCheckpointActive)(u32 id, u32 slot, bool active) = nullptr;
  void (*setCarsFrozen)(bool frozen) = nullptr;
  void (*refillAmmo)(u32 slot, f32 coefficient) = nullptr;
  // The player report's view of a slot's client (false: nothing known).
  bool (*playerClientReport)(u32 slot, PlayerClientReport* out) = nullptr;
  // The battle report's surroundings.
  void (*battleReportContext)(BattleReportContext* out) = nullptr;
  // Cars: the slot's car's speed, velocity, firing and aim (false: no car to sample).
  bool (*carMotion)(u32 slot, CarMotionSample* out) = nullptr;
  // Cars: the slot's live car's health, its parts' health and its mass (false: no car).
  bool (*carSpawnFigures)(u32 slot, CarSpawnFigures* out) = nullptr;
  // Cars: whether the slot's car carries a car hero; a damage factor of the slot's car multiplied.
  bool (*carHasHero)(u32 slot) = nullptr;
  void (*scaleCarDamage)(u32 slot, f32 factor) = nullptr;
  // Modes: a team boss follows the level's path entity of that name (when it exists).
  void (*setBossPath)(EngineEntity* boss, const char* path) = nullptr;
  // Car behaviour: the factor a test-drive bot car takes.
  void (*applyCarFactor)(EngineEntity* car, f32 factor) = nullptr;
};
// The sudden-death storm as the rules start it.
struct StormStart {
  u32 definition = 0;  // NameTable id of the storm area's definition
  Vec3 placeAt;        // where the area entity is created
  Vec3 centre;
  f32 radius = 10.0f;
  f64 start = 0.0, end = 0.0;  // frame time
  bool hasSpeed = false;
  f32 speed = 0.0f;
};
inline constexpr i32 kClassicGameModule = 1;
inline constexpr i32 kGameModuleExtraction = 2;

// The objective points of the modes, as the rules' checks read them (their owner keeps them; each list
// in the level's order).
struct ObjectivePoint {
  i32 team = 0;           // owner team (capture and domination points), the point's team otherwise
  i32 state = 0;          // control points: 3 captured
  f32 progress = 0.0f;    // capture progress, 1 fully captured
  bool tiebreaker = false;
  bool decided = false;   // rivalry points
  bool contested = false;
  bool disabled = false;
  bool removing = false;  // being removed: ignored by every rule
  std::vector<i32> capturedSectors;  // rivalry points: the captured sectors of each team (index = team)
  Vec3 centre;        // the point's bounding-box centre in the world
  f32 radius = 0.0f;  // capture radius
  i32 capturingTeam = 0;  // the team whose capture is under way (0: none)
  u32 entity = 0;         // the point's entity id (0: none)
};
enum ObjectivePointKind : i32 { POINT_CONTROL = 0, POINT_CONQUER = 1, POINT_RIVALRY = 2, POINT_DOMINATION = 3 };
struct ObjectivePointLists {
  std::vector<ObjectivePoint> controlPoints, conquerPoints, rivalryPoints, dominationPoints;
};
RulesServices& RulesExternal();
}  // namespace Rules
