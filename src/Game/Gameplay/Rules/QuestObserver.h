// The battle server's count of quest progress: for every player the quests he holds at the back end
// that may progress in this battle, checked once when he enters (game module, game mode, party, bot
// list, difficulty, brawl, mission, ranked event, faction), kept suitable or not by the design of each
// spawned car, advanced by the battle's events and settled at its end into the values the battle
// result reports.
//
// The battle and the player come from the rules (`QuestBattleInfo`, `QuestPlayerInfo`); definitions
// from `QuestDefs`. `sv_questObserVerbosity` (0..3) logs skipped quests, initialised quests and
// design checks. Server game thread only.
#pragma once
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Types/SharedString.h"
#include "Core/Types/Dict.h"
#include "Game/Entity/DamageInfo.h"

struct QuestDef;
class EngineEntity;

enum QuestType : i32 {
  QUEST_WIN = 0,
  QUEST_WIN_AND_ALIVE = 1,
  QUEST_GAME_COMPLETE = 2,
  QUEST_GAME_ATTEND = 3,
  QUEST_KILL_MOB = 4,
  QUEST_KILL_PLAYER = 5,
  QUEST_DETACH_PARTS = 6,
  QUEST_DETACH_PARTS_PER_BATTLE = 7,
  QUEST_DAMAGE_DONE = 8,
  QUEST_DAMAGE_DONE_MOB = 9,
  QUEST_POINT_CAPTURE = 10,
  QUEST_MULTY_POINT_CAPTURE = 11,
  QUEST_PRIZE_PLACE = 12,
  QUEST_EXPLORATION_EVENT = 13,
  QUEST_SCRIPT_EVENT = 14,
  QUEST_DAILY_ADVENTURE_COMPLETE = 15,
  QUEST_SCORE_HUNTER = 16,
  QUEST_USE_BOMB = 17,
  QUEST_GET_COLLECTABLE_RANDOM_ENTITY = 18,
  QUEST_GET_SCORE = 19,
  QUEST_GET_FACTION_EXP = 20,
  QUEST_INACTIVE = 52,
};
bool IsDesignDependentQuest(i32 type);

enum QuestCheckResult : i32 {
  QUEST_OK = 0,
  QUEST_UNKNOWN_QUEST,
  QUEST_EVENT_DISABLED,
  QUEST_ALREDY_REWARDED,
  QUEST_GAMEMODE,
  QUEST_DIFFICULTY,
  QUEST_ONLY_BRAWL,
  QUEST_SPECIFIC_MISSION,
  QUEST_SPECIFIC_GAME_MODULE,
  QUEST_MISSION_DISABLED_WEEKLY,
  QUEST_MISSION_DISABLED_DAILY,
  QUEST_MISSION_DISABLED_TUTORIAL,
  QUEST_PARTY,
  QUEST_BOTLIST,
  QUEST_NO_FACTION,
  QUEST_RANKED_EVENT,
};
const char* QuestCheckResultName(i32 result);

// The slot kinds of a quest list (0 "Event" … 12 "ClanTutorial").
constexpr u32 kQuestSlotKinds = 13;
enum QuestSlotKind : u32 { QUEST_SLOT_TUTORIAL_BATTLE_PASS = 2, QUEST_SLOT_DAILY = 4, QUEST_SLOT_WEEKLY = 5 };

struct QuestListEntry {
  SharedString name;
  i32 progress = 0;
  bool rewarded = false;
  i64 second = 0;
};
// Entries grouped by slot kind: kind k holds entries [offsets[k], offsets[k + 1]).
struct QuestList {
  std::vector<QuestListEntry> entries;
  u32 offsets[kQuestSlotKinds + 1] = {};
};

struct QuestBattleInfo {
  bool rulesExist = false;
  i32 gameMode = 0;
  bool customGame = false;
  u32 gameModule = 0;  // 0 when the battle's gameplay is not listed
  i32 difficulty = 0;
  SharedString botlist;
};
struct QuestMission {
  bool present = false;
  SharedString name;
  SharedString type;  // "brawl", "custom_brawl", …
  bool disableSeasonal = false, disableDaily = false, disableTutorial = false;
};
struct QuestPlayerInfo {
  SharedString name;
  u64 userId = 0;
  bool inParty = false;
  QuestMission mission;
  SharedString rankedEvent;
  i32 rankedRating = 0;
  SharedString faction;
};

// What a car's design offers the design check: the subtype and tag mask of its chassis and every part.
struct QuestDesignItem {
  u32 subtype = 0;
  bool hasSubtype = false;
  u64 tags = 0;
};
struct QuestDesign {
  std::vector<QuestDesignItem> items;
  i32 blueprintType = 0;
};

struct QuestProgressRecord {
  bool active = false;
  SharedString name;
  i32 type = QUEST_INACTIVE;
  const QuestDef* def = nullptr;
  i32 usedRarity = 7;
  bool suitable = false, everSuitable = false, hadUnallowed = false, hadBonus = false;
  i32 progress = 0;
  f32 damageProgress = 0.0f;  // the damage types' float progress
  i32 secondary = 0;
};

// A weapon or part item as the quest filters read it (the item table answers).
struct QuestItemInfo {
  i32 rarity = 0;
  u32 subtype = 0;
  u64 tags = 0;  // "item_tags"
};

// A kill as the kill quests read it: the victim and, per hostile attacking player, the weapon hits of his
// damage entries in order and the blueprint types his car had in them.
struct QuestKillHit {
  DamageItems::ItemRef item;
  f64 time = 0.0;
};
struct QuestKillAttacker {
  u32 slot = 0;
  u32 blueprintTypes = 0;  // bit t: blueprint type t
  const QuestKillHit* hits = nullptr;
  u32 hitCount = 0;
};
struct QuestKill {
  bool victimIsMob = false;
  i32 victimMobRarity = 0;
  bool victimIsPlayerCar = false;
  bool victimNested = false;  // a car launched by another car
  i32 victimBlueprintType = -1;
  const QuestKillAttacker* attackers = nullptr;
  u32 attackerCount = 0;
  f64 now = 0.0;
  bool noAgeLimit = false;  // the rules lift the 15 s age of a kill's weapon hit
};
// A part knocked off an enemy car: its item's subtype (when it has one) and its item-tag component.
struct QuestDetachedPart {
  u32 subtype = 0;
  bool hasSubtype = false;
  u64 tags = 0;
};

struct QuestResult {
  SharedString name;
  i32 value = 0;
};

// The end-of-battle figures of a player.
struct QuestBattleStats {
  i32 place = 0;
  i32 deaths = 0;
  i32 factionExp = 0;       // of the tracked faction
  i32 otherFactionExp = 0;  // the second faction value
};

namespace QuestObserver {
constexpr u32 kSlots = 32;
constexpr u32 kSets = 3;

// What the observer asks of the rules (installed by the battle rules; tests fill it directly).
struct Services {
  QuestBattleInfo (*battle)() = nullptr;
  QuestPlayerInfo (*player)(u32 slot) = nullptr;
  bool (*design)(u32 slot, QuestDesign* out) = nullptr;
  // The item table: false for an unknown item (it then matches no weapon filter).
  bool (*item)(const DamageItems::ItemRef& item, QuestItemInfo* out) = nullptr;
};
Services& Hooks();

void InitPlayer(u32 slot, u32 secondSet, const QuestList& main, const QuestList* secondMain,
                const QuestList* further);
void ClearPlayer(u32 slot);
// The battle check of one definition for the player and slot kind.
i32 CheckBattle(const QuestDef& def, const QuestBattleInfo& battle, const QuestPlayerInfo& player, u32 kind);
// The design check: 1 suitable, 9 suitable with bonus subtypes, 2 or 16 not suitable, 4 an unallowed
// subtype.
i32 CheckDesign(const QuestDef& def, const QuestDesign& design);
void CheckCarDesign(u32 slot);
void OnEvent(i32 type, u32 slot);
void OnPointCapture(u32 slot);
// Damage the slot dealt to an enemy: each counting damage quest adds the amount (the mob-damage ones only
// for a victim with a definition).
void OnDamage(u32 slot, const EngineEntity* victim, const DamageItems::ItemRef& item, f32 amount,
              bool victimHasDefinition);
// A level script's event: every active script-event quest of the slot whose definition names the
// event gains the integer part of its factor times `value`.
void OnScriptEvent(u32 slot, const SharedString& eventName, i32 value);
// A score gain of the slot: an active score quest counts it in its progress, a score-hunter quest
// (active or not) in its per-battle value, each the integer part of its factor times `amount`, never
// below 0.
void OnScore(u32 slot, i32 amount);
void OnBattleFinished(u32 slot, bool completed, bool won, const QuestBattleStats& stats);
std::vector<QuestResult> GetResults(u32 slot, u32 set, bool counted);
f32 ProgressFactor(const QuestProgressRecord& record);
// Whether a weapon item passes the record's used rarity, subtypes and tags; its bonus factor.
bool ItemMatches(const QuestProgressRecord& record, const DamageItems::ItemRef& weapon);
f32 ItemProgressFactor(const QuestProgressRecord& record, const DamageItems::ItemRef& weapon);
// A kill: each hostile attacker's kill quests whose filters the victim and one of his recent weapon hits
// pass gain that hit's item factor.
void OnKill(const QuestKill& kill);
// The rules' kill hook: the kill read from the victim's damage history.
void OnKill(EngineEntity* victim);
// Parts an enemy knocked off a car with a weapon: his part-detach quests count the parts their killed
// subtypes and tags select. `attackerSlot` past the table, or a friend of the victim: nothing.
void OnPartsDetached(u32 attackerSlot, i32 victimBlueprintType, const DamageItems::ItemRef& weapon,
                     const QuestDetachedPart* parts, u32 count);
// A player's quest lists as his back-end data carries them into the battle: an object of "main", and
// optionally "secondMain", "further" and "furtherSet" (the set index of "further", 0 or 1). Each list
// is an object of "entries" (objects of "name", "progress", "rewarded", "value") and "offsets" (the 14
// entry offsets of the slot kinds and the end).
struct QuestLists {
  QuestList main;
  bool hasSecondMain = false;
  QuestList secondMain;
  bool hasFurther = false;
  QuestList further;
  u32 furtherSet = 0;
};
// A list holds at most this many entries; a longer one is refused whole.
constexpr u32 kMaxQuestEntries = 256;
// False, with an ERROR naming the list, for a list of another kind, too many entries, or offsets that
// are not 14 values rising within the entries; `out` then holds no entry of that list.
bool ReadQuestLists(const Dict& dict, QuestLists& out);
void WriteQuestList(const QuestList& list, Dict& dict, const char* key);
// A human's slot entered the game: his quest lists, as his record holds them, go to `InitPlayer`.
void OnPlayerEntered(u32 slot);
// The slot's active records in set order.
const std::vector<QuestProgressRecord*>& ActiveRecords(u32 slot);
// The rules' end-of-battle hook.
void Install();
// What the observer holds now over every slot: players with an active quest, active records, records that
// gained progress in this battle and records whose progress reached their definition's target value.
struct Tally {
  u32 players = 0, active = 0, advanced = 0, completed = 0;
};
Tally CurrentTally();
}  // namespace QuestObserver
