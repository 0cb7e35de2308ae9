/*
 * Keeps quest progress for each player slot during a battle. InitPlayer turns the player's quest
 * lists into records and activates those that pass CheckBattle, CheckCarDesign then marks which
 * records fit the spawned car, and the event functions (damage, kills, detached parts, captures,
 * script events) add to the active records. OnBattleFinished settles quests that depend on the
 * outcome, and GetResults lays the gains over the stored progress. All of this shares the
 * g_players array, so a slot must be initialised before its events can count. Install connects
 * these functions to the game rules and fills the hooks that supply battle, player, design and
 * item data.
 */
#include "Game/Gameplay/Rules/QuestObserver.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarPart.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/QuestDefs.h"

// Above 0 logs quests that were skipped, above 1 also those that were started, and 3 adds every
// design check. Errors about broken quest lists are logged at any level.
CVar sv_questObserVerbosity("sv_questObserVerbosity", "0", 0, 3);

namespace {
// Indexed by the QUEST_ check result, so the order here must follow the values of that
// enumeration. QuestCheckResultName reads it up to QUEST_RANKED_EVENT, the last entry.
const char* const kCheckNames[] = {"OK",
                                   "UNKNOWN_QUEST",
                                   "EVENT_DISABLED",
                                   "ALREDY_REWARDED",
                                   "GAMEMODE",
                                   "DIFFICULTY",
                                   "ONLY_BRAWL",
                                   "SPECIFIC_MISSION",
                                   "SPECIFIC_GAME_MODULE",
                                   "MISSION_DISABLED_WEEKLY",
                                   "MISSION_DISABLED_DAILY",
                                   "MISSION_DISABLED_TUTORIAL",
                                   "PARTY",
                                   "BOTLIST",
                                   "NO_FACTION",
                                   "RANKED_EVENT"};

// sets[i] and stored[i] grow in step: row n of one belongs to row n of the other, and GetResults
// relies on that.
struct PlayerQuests {
  std::vector<QuestProgressRecord> sets[QuestObserver::kSets];
  std::vector<QuestResult> stored[QuestObserver::kSets];  // the stored progress table of each set
  // Raw pointers into the vectors of sets. Growing or clearing a set makes them dangle, so this
  // list has to be cleared or rebuilt along with them.
  std::vector<QuestProgressRecord*> active;
};
PlayerQuests g_players[QuestObserver::kSlots];

bool Contains(const std::vector<u32>& list, u32 v) {
  for (u32 x : list)
    if (x == v) return true;
  return false;
}

// f(m): m + 1 for m >= 0, 1 / (1 - m) below.
f32 MulFactor(f32 m) { return m >= 0.0f ? m + 1.0f : 1.0f / (1.0f - m); }

// An increment adds the factor's whole part, at least 1 (a factor below 1 must not stall a quest).
i32 Whole(f32 factor) {
  // Converting a float beyond the integer range is undefined, so a NaN, infinite or huge factor
  // falls back to 1. A factor of 2.7 gives 2, and 0.4 truncates to 0 and is raised to 1.
  const i32 n = std::isfinite(factor) && factor < 1e9f ? static_cast<i32>(factor) : 1;
  return n < 1 ? 1 : n;
}

// Design-dependent quests count only while the latest CheckCarDesign found the car suitable. The
// others count here with any car, and GetResults tests the design for some of them at the end.
bool Counts(const QuestProgressRecord& r) { return !IsDesignDependentQuest(r.type) || r.suitable; }

// Collects the active records of set 0 and then set 1. It must run after both sets have reached
// their final size.
void Rebuild(PlayerQuests& p) {
  p.active.clear();
  for (auto& set : p.sets)
    for (QuestProgressRecord& r : set)
      if (r.active) p.active.push_back(&r);
}

// Appends one record and one stored row for every entry it visits, including those it rejects,
// which stay inactive. The two lists are merged kind by kind: if kind 0 has two entries in a and
// one in b, the rows are a0, a1, b0, followed by kind 1 of both.
void AddList(u32 slot, u32 setIndex, const QuestList& a, const QuestList* b, const QuestBattleInfo& battle,
             const QuestPlayerInfo& player) {
  PlayerQuests& p = g_players[slot];
  std::vector<QuestProgressRecord>& set = p.sets[setIndex];
  std::vector<QuestResult>& stored = p.stored[setIndex];
  const size_t total = a.entries.size() + (b ? b->entries.size() : 0);
  set.reserve(set.size() + total);  // the flat list points into the sets: no growth past this
  const QuestList* lists[2] = {&a, b};
  for (u32 k = 0; k < kQuestSlotKinds; ++k)
    for (const QuestList* list : lists) {
      if (!list) continue;
      // Offsets from the back end are checked against the list they index.
      const u32 begin = list->offsets[k], end = list->offsets[k + 1];
      if (begin > end || end > list->entries.size()) {
        CORE_LOG(LOG_ERROR, "QuestObserver: quest list offsets of kind %u (%u..%u of %u) are broken; skipped", k,
                 begin, end, static_cast<u32>(list->entries.size()));
        continue;
      }
      for (u32 i = begin; i < end; ++i) {
        const QuestListEntry& e = list->entries[i];
        set.emplace_back();
        QuestProgressRecord& r = set.back();
        // Pushed before any check, so a skipped quest still reports its stored progress through
        // GetResults.
        stored.push_back(QuestResult{e.name, e.progress});
        if (e.name.Length() == 0) continue;
        const QuestDef* def = QuestDefs::Find(e.name);
        i32 result = QUEST_OK;
        // An unknown quest has to be caught first, because CheckBattle takes the definition by
        // reference.
        if (!def)
          result = QUEST_UNKNOWN_QUEST;
        else if (e.rewarded)
          result = QUEST_ALREDY_REWARDED;
        else
          result = QuestObserver::CheckBattle(*def, battle, player, k);
        if (result != QUEST_OK) {
          if (sv_questObserVerbosity.Int() > 0)
            CORE_LOG(LOG_INFO, "QuestObserver: Skip quest '%s' for player '%s' [uid = %llu] because of condition '%s'",
                     e.name.c_str(), player.name.c_str(), static_cast<unsigned long long>(player.userId),
                     QuestCheckResultName(result));
          continue;
        }
        if (sv_questObserVerbosity.Int() > 1)
          CORE_LOG(LOG_INFO, "QuestObserver: Init quest '%s' for player '%s' [uid = %llu]", e.name.c_str(),
                   player.name.c_str(), static_cast<unsigned long long>(player.userId));
        // From here on the record takes events. The stored progress of the entry is not copied
        // into it, so the record holds what this battle brings.
        r.active = true;
        r.name = e.name;
        r.type = def->type;
        r.def = def;
        r.usedRarity = def->usedRarity;
      }
    }
}
}  // namespace

// Tells whether progress requires a suitable car at the moment of the event. A type that is not
// listed here, such as a newly added one, is treated as design-dependent.
bool IsDesignDependentQuest(i32 type) {
  switch (type) {
    case QUEST_WIN:
    case QUEST_WIN_AND_ALIVE:
    case QUEST_GAME_COMPLETE:
    case QUEST_DAILY_ADVENTURE_COMPLETE:
    case QUEST_SCORE_HUNTER:
    case QUEST_USE_BOMB:
    case QUEST_GET_COLLECTABLE_RANDOM_ENTITY:
    case QUEST_GET_FACTION_EXP: return false;
    default: return true;
  }
}

// A value outside the table gives an empty string, so the result can go straight into a log
// format.
const char* QuestCheckResultName(i32 result) {
  return result >= 0 && result <= QUEST_RANKED_EVENT ? kCheckNames[result] : "";
}

namespace QuestObserver {
// Built on first use, which avoids depending on the initialisation order of other translation
// units. Install later fills the entries that are still unset.
Services& Hooks() {
  static Services s;
  return s;
}

// Returns the first condition that fails, so a quest that breaks several reports just one. The
// mode range test has to stay ahead of the difficulty test, which shifts by gameMode again.
i32 CheckBattle(const QuestDef& d, const QuestBattleInfo& battle, const QuestPlayerInfo& player, u32 kind) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the range test before the mask.
  // Module 3 needs bit 0x8 in gameModules.
  if (battle.gameModule >= 32 || !(d.gameModules & (1u << battle.gameModule))) return QUEST_SPECIFIC_GAME_MODULE;
  if (battle.gameMode < 0 || battle.gameMode >= 32 || !(d.gameModes & (1u << battle.gameMode))) return QUEST_GAMEMODE;
  if (d.requireParty && !player.inParty) return QUEST_PARTY;
  if (d.botlist.Length() && d.botlist != battle.botlist) return QUEST_BOTLIST;
  // The minimum difficulty applies only outside the PvP modes.
  if (!(QuestDefs::AllPvpModes() & (1u << battle.gameMode)) && battle.difficulty < d.minDifficulty)
    return QUEST_DIFFICULTY;
  const QuestMission& m = player.mission;
  if (d.onlyBrawl && (!m.present || !(m.type.Equals(StringView("brawl")) || m.type.Equals(StringView("custom_brawl")))))
    return QUEST_ONLY_BRAWL;
  // A battle without mission data rules out weekly, daily and tutorial battle pass quests just as
  // a mission that disables them does.
  if (kind == QUEST_SLOT_WEEKLY && (!m.present || m.disableSeasonal)) return QUEST_MISSION_DISABLED_WEEKLY;
  if (kind == QUEST_SLOT_DAILY && (!m.present || m.disableDaily)) return QUEST_MISSION_DISABLED_DAILY;
  if (kind == QUEST_SLOT_TUTORIAL_BATTLE_PASS && (!m.present || m.disableTutorial)) return QUEST_MISSION_DISABLED_TUTORIAL;
  // One matching name is enough. An empty list asks for no particular mission, while a filled list
  // fails when there is no mission data.
  if (!d.requireMission.empty()) {
    bool found = false;
    for (const SharedString& name : d.requireMission) found = found || (m.present && name == m.name);
    if (!found) return QUEST_SPECIFIC_MISSION;
  }
  // Both the event name and the minimum rating must match. A quest with no event name skips the
  // rating test as well.
  if (d.rankedEvent.Length() && (player.rankedEvent != d.rankedEvent || player.rankedRating < d.rankedEventMinRating))
    return QUEST_RANKED_EVENT;
  if (d.type == QUEST_GET_FACTION_EXP && d.factionToTrack.Length() && d.factionToTrack != player.faction)
    return QUEST_NO_FACTION;
  return QUEST_OK;
}

// The result is a set of bits: 1 suitable, 2 a required item is missing, 4 an unallowed item is
// fitted, 8 a bonus item is fitted, 16 the blueprint type does not match. So 9 means suitable with
// a bonus, while 4 alone means not suitable. CheckCarDesign reads bits 1, 4 and 8.
i32 CheckDesign(const QuestDef& d, const QuestDesign& design) {
  const bool listed = !d.equippedSubtypes.empty() || !d.unequippedSubtypes.empty() || !d.bonusSubtypes.empty() ||
                      d.equippedTags || d.unequippedTags;
  if (listed) {
    bool equipped = false, unequipped = false, bonus = false;
    u64 tags = 0;
    for (const QuestDesignItem& item : design.items) {
      // Tags are gathered before the subtype test, so an item without a subtype still counts for
      // the tag rules.
      tags |= item.tags;
      if (!item.hasSubtype) continue;
      equipped = equipped || Contains(d.equippedSubtypes, item.subtype);
      unequipped = unequipped || Contains(d.unequippedSubtypes, item.subtype);
      bonus = bonus || Contains(d.bonusSubtypes, item.subtype);
    }
    // An unallowed item outweighs everything else: even a design that also carries the required
    // and bonus items gets 4.
    if (unequipped || (tags & d.unequippedTags)) return 4;
    if (!d.equippedSubtypes.empty() && !equipped) return 2;
    if (d.equippedTags && !(tags & d.equippedTags)) return 2;
    if (bonus) return 9;
  }
  const i32 types = d.playerBlueprintTypes;
  // A mask of -1 accepts every design, including one with no valid type. Otherwise the type picks
  // a bit: a mask of 5 accepts types 0 and 2 and refuses 1.
  const bool fits = types == -1 || (design.blueprintType >= 0 && design.blueprintType < 32 &&
                                    (static_cast<u32>(types) & (1u << design.blueprintType)));
  return fits ? 1 : 16;
}

// The pointer list has to go together with the sets, since its entries point into them.
void ClearPlayer(u32 slot) {
  if (slot >= kSlots) return;
  PlayerQuests& p = g_players[slot];
  for (auto& set : p.sets) set.clear();
  for (auto& stored : p.stored) stored.clear();
  p.active.clear();
}

// Changes nothing unless the rules exist, the game mode is not 0 and the battle is not a custom
// game. When it does go ahead, it drops the slot's former records first, so a repeated call starts
// over instead of adding duplicates.
void InitPlayer(u32 slot, u32 secondSet, const QuestList& main, const QuestList* secondMain,
                const QuestList* further) {
  if (slot >= kSlots || !Hooks().battle) return;
  const QuestBattleInfo battle = Hooks().battle();
  if (!battle.rulesExist || battle.gameMode == 0 || battle.customGame) return;
  ClearPlayer(slot);
  const QuestPlayerInfo player = Hooks().player ? Hooks().player(slot) : QuestPlayerInfo{};
  AddList(slot, 0, main, secondMain, battle, player);
  // A secondSet of 0 appends the further list to set 0, behind the main lists; any other value
  // puts it into set 1.
  if (further) AddList(slot, secondSet == 0 ? 0 : 1, *further, nullptr, battle, player);
  // Must come last: the further list may reallocate set 0, and pointers taken before that would
  // dangle.
  Rebuild(g_players[slot]);
}

// Tests the spawned car against every active quest of the slot. The suitable flag follows the
// latest car, while the other three flags, once set, stay set until the records are rebuilt.
void CheckCarDesign(u32 slot) {
  if (slot >= kSlots) return;
  // Every spawn checks its design: the list keeps its storage for the next one.
  static thread_local QuestDesign design;
  // The object outlives the call, so without this reset the items of the previously checked car
  // would mix into this one.
  design.items.clear();
  design.blueprintType = 0;
  // When no design is available the records keep the flags of the last check.
  if (!Hooks().design || !Hooks().design(slot, &design)) return;
  const QuestPlayerInfo player = Hooks().player ? Hooks().player(slot) : QuestPlayerInfo{};
  for (QuestProgressRecord* r : g_players[slot].active) {
    const i32 result = CheckDesign(*r->def, design);
    // Replaced on every spawn: changing from a suitable car to an unsuitable one stops
    // design-dependent quests from counting until the next suitable spawn.
    r->suitable = result & 1;
    r->everSuitable = r->everSuitable || (result & 1);
    r->hadUnallowed = r->hadUnallowed || (result & 4);
    r->hadBonus = r->hadBonus || (result & 8);
    if (sv_questObserVerbosity.Int() >= 3)
      CORE_LOG(LOG_INFO, "QuestObserver: Check quest '%s' for player '%s' [uid = %llu] check car design: %s%s%s",
               r->name.c_str(), player.name.c_str(), static_cast<unsigned long long>(player.userId),
               (result & 1) ? "suitable" : "not suitable", r->hadUnallowed ? ", has unallowed subtypes" : "",
               r->hadBonus ? ", has bonus subtypes" : "");
  }
}

// Uses the bonus flag of the whole battle, so the bonus goes on after a change to a car without
// the bonus item. A multiplier of 0.5 gives 1.5, and -1 gives 0.5.
f32 ProgressFactor(const QuestProgressRecord& r) {
  return r.hadBonus && r.def ? MulFactor(r.def->bonusSubtypeProgressMul) : 1.0f;
}

// A script can report events without end: the progress stops at the top of its range.
void AddProgress(QuestProgressRecord& r, i64 gain) {
  // Added in 64 bits, so the sum cannot overflow before it is compared with the limit.
  const i64 sum = static_cast<i64>(r.progress) + gain;
  r.progress = sum > INT32_MAX ? INT32_MAX : static_cast<i32>(sum);
}

// Handles events that need no more than a type and a slot. With a bonus multiplier of 1 the factor
// is 2 and each event adds 2; with 0.5 the factor 1.5 is cut to 1.
void OnEvent(i32 type, u32 slot) {
  if (slot >= kSlots) return;
  for (QuestProgressRecord* r : g_players[slot].active)
    if (r->type == type && Counts(*r)) AddProgress(*r, Whole(ProgressFactor(*r)));
}

// Score goes straight into the progress of a QUEST_GET_SCORE record. For QUEST_SCORE_HUNTER it
// gathers in secondary, which OnBattleFinished compares with the quest's subValue.
void OnScore(u32 slot, i32 amount) {
  if (slot >= kSlots) return;
  for (std::vector<QuestProgressRecord>& set : g_players[slot].sets)
    for (QuestProgressRecord& r : set) {
      const bool score = r.type == QUEST_GET_SCORE && r.active;
      if (!score && r.type != QUEST_SCORE_HUNTER) continue;
      const f64 gain = static_cast<f64>(ProgressFactor(r)) * amount;
      // Clamped before the cast, because converting an out-of-range double is undefined. A factor
      // of 1.5 on 101 points gives 151.5, which adds 151.
      const i64 add = std::isfinite(gain) ? static_cast<i64>(std::clamp(gain, -2147483648.0, 2147483647.0)) : 0;
      i32& counter = score ? r.progress : r.secondary;
      // A negative amount may lower the counter, but never below zero.
      counter = static_cast<i32>(std::clamp<i64>(static_cast<i64>(counter) + add, 0, INT32_MAX));
    }
}

void OnScriptEvent(u32 slot, const SharedString& eventName, i32 value) {
  if (slot >= kSlots) return;
  for (QuestProgressRecord* r : g_players[slot].active) {
    if (r->type != QUEST_SCRIPT_EVENT || !r->def || !(r->def->scriptEvent == eventName)) continue;
    const f64 gain = static_cast<f64>(ProgressFactor(*r)) * value;
    // Truncated without a minimum of one, unlike OnEvent: a factor of 0.5 with value 1 adds
    // nothing, and with value 5 adds 2. Zero and negative gains are ignored.
    if (std::isfinite(gain) && gain > 0.0) AddProgress(*r, gain < 2147483647.0 ? static_cast<i64>(gain) : INT32_MAX);
  }
}

void OnPointCapture(u32 slot) {
  if (slot >= kSlots) return;
  for (QuestProgressRecord* r : g_players[slot].active) {
    if (!r->suitable) continue;
    // Assigned, not added, so repeated captures leave this quest at the same value. The
    // QUEST_MULTY_POINT_CAPTURE quest below adds up every capture.
    if (r->type == QUEST_POINT_CAPTURE) r->progress = Whole(ProgressFactor(*r));
    if (r->type == QUEST_MULTY_POINT_CAPTURE) r->progress += Whole(ProgressFactor(*r));
  }
}

void OnDamage(u32 slot, const EngineEntity* victim, const DamageItems::ItemRef& item, f32 amount,
              bool victimHasDefinition) {
  (void)victim;
  // Written as a negated comparison so that a NaN amount is refused along with zero and negative
  // ones. One NaN or infinity in damageProgress would spoil the sum for good.
  if (slot >= kSlots || !(amount > 0.0f) || !std::isfinite(amount)) return;
  for (QuestProgressRecord* r : g_players[slot].active) {
    const bool wanted = r->type == QUEST_DAMAGE_DONE || (r->type == QUEST_DAMAGE_DONE_MOB && victimHasDefinition);
    // The sum stays in floating point, so many small hits are not lost to rounding down one by
    // one; GetResults truncates the total. No bonus factor applies to damage.
    if (wanted && Counts(*r) && ItemMatches(*r, item)) r->damageProgress += amount;
  }
}

// Rarity, subtype and tags must all fit. An empty subtype list or a zero tag mask makes no demand,
// yet an empty weapon or a failed item lookup never matches, even for a quest that accepts any
// weapon.
bool ItemMatches(const QuestProgressRecord& r, const DamageItems::ItemRef& weapon) {
  QuestItemInfo info;
  if (weapon.Empty() || !r.def || !Hooks().item || !Hooks().item(weapon, &info)) return false;
  if (info.rarity < r.usedRarity) return false;
  if (!r.def->usedSubtypes.empty() && !Contains(r.def->usedSubtypes, info.subtype)) return false;
  return r.def->usedTags == 0 || (r.def->usedTags & info.tags) != 0;
}

// Judges the bonus by the weapon that was used, whereas ProgressFactor judges it by the car
// design. Without a bonus list or a known item the factor stays 1.
f32 ItemProgressFactor(const QuestProgressRecord& r, const DamageItems::ItemRef& weapon) {
  QuestItemInfo info;
  if (weapon.Empty() || !r.def || r.def->bonusSubtypes.empty() || !Hooks().item || !Hooks().item(weapon, &info))
    return 1.0f;
  return Contains(r.def->bonusSubtypes, info.subtype) ? MulFactor(r.def->bonusSubtypeProgressMul) : 1.0f;
}

// Gives credit for one kill to every listed attacker, not just the one who landed the last hit.
// Only the two kill quest types react here.
void OnKill(const QuestKill& kill) {
  constexpr f64 kHitAge = 15.0;
  // A victim without a valid type gets no bit, so it counts only for quests whose target mask is
  // -1.
  const u32 victimBit = kill.victimBlueprintType >= 0 && kill.victimBlueprintType < 32
                            ? 1u << kill.victimBlueprintType
                            : 0u;
  for (u32 a = 0; a < kill.attackerCount; ++a) {
    const QuestKillAttacker& attacker = kill.attackers[a];
    if (attacker.slot >= kSlots) continue;
    for (QuestProgressRecord* r : g_players[attacker.slot].active) {
      // Cast to unsigned, a player mask of -1 has every bit set and so accepts any attacker with
      // at least one known type. An attacker whose blueprintTypes is 0 fails even then.
      if (IsDesignDependentQuest(r->type) &&
          (!r->suitable || !(static_cast<u32>(r->def->playerBlueprintTypes) & attacker.blueprintTypes)))
        continue;
      if (r->def->targetBlueprintTypes != -1 && !(static_cast<u32>(r->def->targetBlueprintTypes) & victimBit)) continue;
      if (r->type == QUEST_KILL_MOB) {
        // A mobRarity of -1 accepts mobs of any rarity; otherwise the rarity must be equal, not
        // merely as high.
        if (!kill.victimIsMob || (r->def->mobRarity != -1 && r->def->mobRarity != kill.victimMobRarity)) continue;
      } else if (r->type == QUEST_KILL_PLAYER) {
        if (!kill.victimIsPlayerCar || kill.victimNested) continue;
      } else {
        continue;
      }
      for (u32 h = 0; h < attacker.hitCount; ++h) {
        const QuestKillHit& hit = attacker.hits[h];
        // With kHitAge at 15, a hit at time 85 still counts for a kill at 100, while one at 84 is
        // too old.
        if (!kill.noAgeLimit && !(kill.now - hit.time <= kHitAge)) continue;
        if (!ItemMatches(*r, hit.item)) continue;
        r->progress += Whole(ItemProgressFactor(*r, hit.item));
        // One kill advances a quest at most once. The first fitting hit in the attacker's list
        // also decides the bonus factor.
        break;
      }
    }
  }
}

// Counts the parts of one detachment that fit the quest. The weapon is tested once for all of
// them, while subtype and tags are tested part by part.
void OnPartsDetached(u32 attackerSlot, i32 victimBlueprintType, const DamageItems::ItemRef& weapon,
                     const QuestDetachedPart* parts, u32 count) {
  if (attackerSlot >= kSlots || (count > 0 && !parts)) return;
  const u32 victimBit = victimBlueprintType >= 0 && victimBlueprintType < 32 ? 1u << victimBlueprintType : 0u;
  for (QuestProgressRecord* r : g_players[attackerSlot].active) {
    if (r->type != QUEST_DETACH_PARTS && r->type != QUEST_DETACH_PARTS_PER_BATTLE) continue;
    if (!r->suitable) continue;
    if (r->def->targetBlueprintTypes != -1 && !(static_cast<u32>(r->def->targetBlueprintTypes) & victimBit)) continue;
    if (!ItemMatches(*r, weapon)) continue;
    const std::vector<u32>& subtypes = r->def->killedSubtypes;
    const u64 tags = r->def->killedTags;
    u32 n = 0;
    for (u32 i = 0; i < count; ++i) {
      const QuestDetachedPart& p = parts[i];
      const bool subtypeFits = subtypes.empty() || (p.hasSubtype && Contains(subtypes, p.subtype));
      const bool tagsFit = tags == 0 || (p.tags & tags) != 0;
      n += subtypeFits && tagsFit ? 1u : 0u;
    }
    if (n == 0) continue;
    // The product is truncated, yet every counted part adds at least one.
    const f64 gain = static_cast<f64>(n) * ItemProgressFactor(*r, weapon);
    // For 3 parts, a factor of 1.5 gives 4.5 and adds 4, while a factor of 0.5 gives 1.5, cut to
    // 1, and is raised to 3. A product out of range falls back to the plain count.
    const i32 add = std::isfinite(gain) && gain < 1e9 ? std::max(static_cast<i32>(gain), static_cast<i32>(n))
                                                       : static_cast<i32>(n);
    // The per-battle quest gathers its parts in secondary, and OnBattleFinished turns the total
    // into a single step of progress.
    if (r->type == QUEST_DETACH_PARTS)
      r->progress += add;
    else
      r->secondary += add;
  }
}

// Settles the quests that depend on the outcome. It has to run after the battle's score and
// detached parts are in, because it evaluates secondary and resets it.
void OnBattleFinished(u32 slot, bool completed, bool won, const QuestBattleStats& s) {
  if (slot >= kSlots || !Hooks().battle || !Hooks().battle().rulesExist) return;
  for (QuestProgressRecord* r : g_players[slot].active) {
    if (!Counts(*r)) continue;
    const i32 f = Whole(ProgressFactor(*r));
    // A place of 0 or less means unplaced. Here subValue is the last place that counts: with 3,
    // place 2 counts and place 4 does not.
    const bool placed = s.place > 0 && s.place <= r->def->subValue;
    switch (r->type) {
      case QUEST_WIN: r->progress += won ? f : 0; break;
      case QUEST_WIN_AND_ALIVE: r->progress += won && s.deaths == 0 ? f : 0; break;
      case QUEST_GAME_COMPLETE: r->progress += completed || placed ? f : 0; break;
      case QUEST_PRIZE_PLACE: r->progress += won || placed ? f : 0; break;
      case QUEST_GAME_ATTEND: r->progress += f; break;
      case QUEST_DETACH_PARTS_PER_BATTLE:
      case QUEST_SCORE_HUNTER:
        // Reaching subValue gives exactly one step, however far it was exceeded, and the bonus
        // factor plays no part. The counter then restarts for the next battle.
        if (r->secondary >= r->def->subValue) r->progress += 1;
        r->secondary = 0;
        break;
      case QUEST_GET_FACTION_EXP: {
        const i32 exp = r->def->factionToTrack.Length() ? s.otherFactionExp : s.factionExp;
        // Multiplies by the unrounded factor: 1.5 on 100 experience gives 150, where the whole
        // factor f would give just 100.
        r->progress += static_cast<i32>(ProgressFactor(*r) * static_cast<f32>(exp));
        break;
      }
      default: break;
    }
  }
}

// Starts from the stored rows and overwrites those of active quests that pass the design test.
// Inactive or refused quests therefore keep their stored progress, while the overwritten rows
// carry this battle's value.
std::vector<QuestResult> GetResults(u32 slot, u32 setIndex, bool counted) {
  std::vector<QuestResult> out;
  if (slot >= kSlots || setIndex >= kSets) return out;
  const PlayerQuests& p = g_players[slot];
  out = p.stored[setIndex];
  const std::vector<QuestProgressRecord>& set = p.sets[setIndex];
  for (size_t i = 0; i < set.size() && i < out.size(); ++i) {
    const QuestProgressRecord& r = set[i];
    if (!r.active) continue;
    // These types advance without a suitable car during the battle, so the design is tested here:
    // it must have fitted at least once and must never have held an unallowed item.
    const bool needsDesign = r.type == QUEST_WIN || r.type == QUEST_WIN_AND_ALIVE || r.type == QUEST_GAME_COMPLETE ||
                             r.type == QUEST_SCORE_HUNTER || r.type == QUEST_GET_FACTION_EXP;
    if (needsDesign && (!r.everSuitable || r.hadUnallowed)) continue;
    const bool damage = r.type == QUEST_DAMAGE_DONE || r.type == QUEST_DAMAGE_DONE_MOB;
    // Damage quests keep their gain in damageProgress, truncated here: 249.9 is reported as 249.
    const i32 value = damage ? static_cast<i32>(r.damageProgress) : r.progress;
    // With counted false only QUEST_GAME_ATTEND reports its value; the other rows written here get
    // 0.
    out[i] = QuestResult{r.name, r.type == QUEST_GAME_ATTEND || counted ? value : 0};
  }
  return out;
}

namespace {
// A missing key is valid and gives an empty list with present set to false. A malformed list is
// logged, emptied and marked absent, and only that case returns false.
bool ReadList(const Dict& lists, const char* key, QuestList& out, bool* present) {
  out = QuestList{};
  const DictValue* v = lists.Find(SharedStringKey(key));
  if (present) *present = v != nullptr;
  if (!v) return true;
  const Dict* list = v->AsDict();
  const DictArray* entries = list ? list->FindArray(SharedStringKey("entries")) : nullptr;
  const DictArray* offsets = list ? list->FindArray(SharedStringKey("offsets")) : nullptr;
  const char* fault = nullptr;
  if (!list)
    fault = "is not an object";
  else if (entries && entries->Count() > kMaxQuestEntries)
    fault = "has too many entries";
  else if (!offsets || offsets->Count() != kQuestSlotKinds + 1)
    fault = "has no 14 offsets";
  const u32 count = entries ? entries->Count() : 0;
  i64 last = 0;
  for (u32 k = 0; !fault && k <= kQuestSlotKinds; ++k) {
    // Indexing is safe because the count was checked above and a fault ends the loop. Offsets may
    // not decrease or pass the entry count, and the last must equal it: for 5 entries, a run
    // ending in 2, 2, 5 is valid. A value that is not an integer becomes -1 and fails.
    const DictValue& o = (*offsets)[k];
    const i64 at = o.IsInt() ? o.AsInt() : -1;
    if (at < last || at > count || (k == kQuestSlotKinds && at != count)) fault = "has broken offsets";
    out.offsets[k] = static_cast<u32>(at < 0 ? 0 : at);
    last = at;
  }
  if (fault) {
    CORE_LOG(LOG_ERROR, "QuestObserver: the quest list '%s' %s; its quests are not observed", key, fault);
    // Some offsets may already be filled in, so the whole list is reset before returning.
    out = QuestList{};
    if (present) *present = false;
    return false;
  }
  out.entries.reserve(count);
  for (u32 i = 0; i < count; ++i) {
    QuestListEntry e;
    if (const Dict* entry = (*entries)[i].AsDict()) {
      entry->TryGetSharedString(SharedStringKey("name"), e.name);
      const i64 progress = entry->GetInt64(SharedStringKey("progress"), 0);
      // The stored number has 64 bits and is clamped, since a plain cast could turn a large
      // progress into a negative one.
      e.progress = static_cast<i32>(progress < INT32_MIN ? INT32_MIN : progress > INT32_MAX ? INT32_MAX : progress);
      e.rewarded = entry->GetBool(SharedStringKey("rewarded"), false);
      e.second = entry->GetInt64(SharedStringKey("value"), 0);
    }
    out.entries.push_back(std::move(e));  // an entry of another kind stays, nameless: it keeps its place
  }
  return true;
}
}  // namespace

bool ReadQuestLists(const Dict& dict, QuestLists& out) {
  bool ok = ReadList(dict, "main", out.main, nullptr);
  // The call stands before the && so that this list is read even if the previous one failed.
  ok = ReadList(dict, "secondMain", out.secondMain, &out.hasSecondMain) && ok;
  ok = ReadList(dict, "further", out.further, &out.hasFurther) && ok;
  // Any value other than 1, or a missing one, selects set 0.
  out.furtherSet = dict.GetInt(SharedStringKey("furtherSet"), 0) == 1 ? 1u : 0u;
  return ok;
}

// Writes the layout that ReadList accepts, so the key names of the two must change together. The
// field second is stored under "value".
void WriteQuestList(const QuestList& list, Dict& dict, const char* key) {
  Dict& obj = dict.GetOrAddDict(SharedStringKey(key));
  DictArray entries;
  for (const QuestListEntry& e : list.entries) {
    Dict& entry = entries.Append().MakeDict();
    entry.SetSharedString(SharedStringKey("name"), e.name);
    entry.SetInt(SharedStringKey("progress"), e.progress);
    entry.SetBool(SharedStringKey("rewarded"), e.rewarded);
    entry.SetInt64(SharedStringKey("value"), e.second);
  }
  obj.SetArray(SharedStringKey("entries"), entries);
  DictArray offsets;
  for (u32 o : list.offsets) offsets.Append().SetInt(o);
  obj.SetArray(SharedStringKey("offsets"), offsets);
}

void OnPlayerEntered(u32 slot) {
  // The quest records and the player table have separate slot limits, and the slot indexes both.
  if (slot >= kSlots || slot >= PlayerTable::kSlots) return;
  const PlayerTable::Record& r = PlayerTable::At(slot);
  if (r.bot) return;
  QuestLists lists;
  // The result can be ignored: a broken list comes back empty with its flag cleared, so the
  // remaining lists are still observed.
  ReadQuestLists(r.quests, lists);
  InitPlayer(slot, lists.furtherSet, lists.main, lists.hasSecondMain ? &lists.secondMain : nullptr,
             lists.hasFurther ? &lists.further : nullptr);
}

Tally CurrentTally() {
  Tally t;
  for (const PlayerQuests& p : g_players) {
    if (p.active.empty()) continue;
    ++t.players;
    for (const QuestProgressRecord* r : p.active) {
      ++t.active;
      // Damage quests gather in damageProgress and the others in progress, so the larger of the
      // two is the gain of either kind.
      const i32 gained = std::max(r->progress, static_cast<i32>(r->damageProgress));
      if (gained > 0) ++t.advanced;
      // Without the test for a positive target, a quest with a target of 0 would count as
      // completed before anything happened.
      if (r->def && r->def->value > 0 && gained >= r->def->value) ++t.completed;
    }
  }
  return t;
}

// The pointers stay valid until the slot is cleared or initialised again, so callers should not
// keep them across battles.
const std::vector<QuestProgressRecord*>& ActiveRecords(u32 slot) { return g_players[slot < kSlots ? slot : 0].active; }

namespace {
void OnRulesBattleEnd(u32 slot, bool finished, bool won, i32 place, i32 deaths, i32, i32, i32 expFactionTotal) {
  QuestBattleStats s;
  s.place = place;
  s.deaths = deaths;
  s.factionExp = expFactionTotal;
  OnBattleFinished(slot, finished, won, s);
}
}  // namespace

namespace {
// Without a relationship table nobody counts as a friend, so no attacker is filtered out.
bool Friends(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table && table->GetRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}
i32 GroupOf(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e)->RelationshipGroup() : 0;
}
// Returns -1 for a slot outside the table, which the callers' bit masks treat as no type at all.
i32 SlotBlueprintType(i32 slot) {
  return slot >= 0 && static_cast<u32>(slot) < PlayerTable::kSlots ? PlayerTable::At(static_cast<u32>(slot)).blueprintType
                                                                   : -1;
}

void OnRulesKill(EngineEntity* victim) { OnKill(victim); }

// Translates a detachment from the rules into quest parts. Parts knocked off a friendly car give
// nothing, and neither does damage without a player behind it.
void OnRulesPartsDetached(EngineEntity* car, const DamageInfo& damage, const Rules::DetachedPart* parts, u32 count) {
  if (!car || (count > 0 && !parts) || !GameplayRules_Kep::Current()) return;
  const i32 attacker = DamageAttackerPlayer(damage);
  if (attacker < 0 || static_cast<u32>(attacker) >= kSlots) return;
  if (Friends(PlayerTable::At(static_cast<u32>(attacker)).relationshipGroup, GroupOf(car))) return;
  constexpr u32 kMaxParts = 64;
  QuestDetachedPart seen[kMaxParts];
  // Parts beyond the fixed buffer are not counted: of 70 detached parts, the first 64 are looked
  // at.
  const u32 n = count < kMaxParts ? count : kMaxParts;
  for (u32 i = 0; i < n; ++i) {
    QuestItemInfo info;
    DamageItems::ItemRef item;
    item.name = parts[i].item;
    seen[i].hasSubtype = Hooks().item && !item.Empty() && Hooks().item(item, &info);
    seen[i].subtype = info.subtype;
    // Tags come from the part's entity, because RulesItem reports none. A part without an entity
    // or tag component has no tags and fits only quests that ask for none.
    const ItemTagComponent* tags = parts[i].entity ? ItemTagComponent::Get(parts[i].entity) : nullptr;
    seen[i].tags = tags ? tags->mask : 0;
  }
  OnPartsDetached(static_cast<u32>(attacker), SlotBlueprintType(GetEntityPlayerIndex(car)), damage.source.item, seen,
                  n);
}

// Until the item table answers for itself: rarity and subtype from the rules' item lookup, no tags.
bool RulesItem(const DamageItems::ItemRef& item, QuestItemInfo* out) {
  i32 rarity = 0, subtype = 0;
  const auto lookup = Rules::RulesExternal().itemRarityAndSubtype;
  if (item.Empty() || !lookup || !lookup(item.name, &rarity, &subtype)) return false;
  out->rarity = rarity;
  out->subtype = static_cast<u32>(subtype);
  out->tags = 0;
  return true;
}
// The battle as the rules hold it: its mode, custom-game kind, difficulty and bot list. Not kept by the
// rules yet: the game-module index of the gameplay (0).
QuestBattleInfo RulesBattle() {
  QuestBattleInfo b;
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules) return b;
  b.rulesExist = true;
  b.gameMode = rules->gameplayType;
  // Sets the flag that makes InitPlayer leave the slot alone. Other custom kinds are still
  // observed.
  b.customGame = rules->customGameKind == 1;
  b.difficulty = rules->GetDifficulty();
  b.botlist = SharedString(rules->GetBotlist());
  return b;
}

// The player from his slot. His mission, ranked event and faction come with the back end's player data.
QuestPlayerInfo SlotPlayer(u32 slot) {
  QuestPlayerInfo p;
  if (slot >= PlayerTable::kSlots) return p;
  const PlayerTable::Record& r = PlayerTable::At(slot);
  p.name = SharedString(r.name.c_str());
  p.userId = r.uid;
  p.inParty = r.partyId != 0;
  p.rankedRating = r.rankedRating;
  return p;
}

// Joins the tags of the item lookup with those of the entity's own component. An entity without a
// known item keeps hasSubtype unset but can still satisfy or break a tag rule.
QuestDesignItem DesignItem(const EngineEntity* e) {
  QuestDesignItem item;
  QuestItemInfo info;
  const DamageItems::ItemRef& ref = GetEntityKepItem(e);
  if (Hooks().item && !ref.Empty() && Hooks().item(ref, &info)) {
    item.subtype = info.subtype;
    item.hasSubtype = true;
    item.tags = info.tags;
  }
  if (const ItemTagComponent* tags = ItemTagComponent::Get(e)) item.tags |= tags->mask;
  return item;
}

// The slot's car as spawned: its chassis and every part still on it.
bool SlotDesign(u32 slot, QuestDesign* out) {
  if (slot >= PlayerTable::kSlots) return false;
  const PlayerTable::Record& r = PlayerTable::At(slot);
  // The table holds an entity id, not a pointer, so the car is looked up anew. If it is gone or is
  // not a Car, the function fails before it touches the output.
  EngineEntity* e = EntityIdTable::Get(r.entity);
  if (!e || !e->IsA(Car::s_class)) return false;
  const Car* car = static_cast<const Car*>(e);
  out->items.clear();
  out->items.push_back(DesignItem(car));
  for (u32 i = 0; i < car->PartCount(); ++i) {
    const CarPart* part = car->PartAt(i);
    if (part && !part->IsRemoved()) out->items.push_back(DesignItem(part));
  }
  out->blueprintType = r.blueprintType;
  return true;
}
}  // namespace

// Builds a QuestKill from the victim's damage history and passes it to the other OnKill. A victim
// without assist tracking gives no credit to anyone.
void OnKill(EngineEntity* victim) {
  const AssistTrackingComponent* tracker = victim ? AssistTrackingComponentType::Get(victim) : nullptr;
  if (!tracker) return;
  constexpr u32 kHitsPerSlot = 24;
  // The attackers point into these local arrays, so the QuestKill must not be kept after this call
  // ends.
  QuestKillHit hits[kSlots][kHitsPerSlot];
  QuestKillAttacker attackers[kSlots];
  u32 attackerCount = 0;
  i32 index[kSlots];
  for (i32& i : index) i = -1;
  const i32 victimGroup = GroupOf(victim);
  for (const AssistAttacker& a : tracker->attackers) {
    if (a.attackerPlayer < 0 || static_cast<u32>(a.attackerPlayer) >= kSlots) continue;
    if (Friends(a.attackerGroup, victimGroup)) continue;
    const u32 slot = static_cast<u32>(a.attackerPlayer);
    // A player may appear in the history more than once, so the entries are merged per slot. Two
    // entries of slot 5 with car kinds 0 and 2 become one attacker with a type mask of 5 and the
    // hits of both.
    if (index[slot] < 0) {
      index[slot] = static_cast<i32>(attackerCount);
      QuestKillAttacker& q = attackers[attackerCount++];
      q = QuestKillAttacker{};
      q.slot = slot;
      q.hits = hits[slot];
    }
    QuestKillAttacker& q = attackers[index[slot]];
    // The car kind the damage history kept, else the slot's current design.
    const i32 type = a.attackerCarKind != AssistAttacker::kNoCarKind ? a.attackerCarKind
                                                                      : SlotBlueprintType(a.attackerPlayer);
    if (type >= 0 && type < 32) q.blueprintTypes |= 1u << type;
    for (const AssistHit& hit : a.hits) {
      // The limit covers all entries of a slot together. Further hits are dropped in history
      // order, so a later hit with a fitting weapon may go unseen.
      if (q.hitCount == kHitsPerSlot) break;
      hits[slot][q.hitCount++] = QuestKillHit{hit.source.item, hit.lastTime};
    }
  }
  QuestKill kill;
  const i32 V = GetEntityPlayerIndex(victim);
  // The gameplay hooks may be unset. The victim then does not count as a car, and neither kill
  // quest type advances.
  const bool car = Gameplay().isCar && Gameplay().isCar(victim);
  CarFlags flags;
  kill.victimNested = car && Gameplay().carFlags && Gameplay().carFlags(victim, &flags) && flags.nestedCar;
  kill.victimIsPlayerCar = car && V >= 0 && static_cast<u32>(V) < kSlots;
  if (car && victim->IsA(Car::s_class))
    if (const MobDef* mob = MobDefAt(static_cast<const Car*>(victim)->m_mobIndex)) {
      kill.victimIsMob = true;
      kill.victimMobRarity = mob->rarity;
    }
  kill.victimBlueprintType = SlotBlueprintType(V);
  kill.attackers = attackers;
  kill.attackerCount = attackerCount;
  kill.now = g_FrameTimer.gameTime;
  kill.noAgeLimit = GameplayRules_Kep::Current() && GameplayRules_Kep::Current()->assistNoTimeLimit;
  OnKill(kill);
}

namespace {
void RulesResults(u32 slot, u32 set, bool counted, Dict* out) {
  // Results are keyed by quest name, so nameless rows, which exist only to hold a position, are
  // left out.
  for (const QuestResult& r : GetResults(slot, set, counted))
    if (!r.name.Empty()) out->SetInt(SharedStringKey(r.name.View()), r.value);
}
}  // namespace

// Overwrites the callbacks of the rules but fills only the empty hooks, so a hook set before this
// call stays in force. Until it has run, the rules do not reach the quest records through these
// callbacks.
void Install() {
  Rules::RulesServices& rules = Rules::RulesExternal();
  rules.questResults = &RulesResults;
  rules.questKill = &OnRulesKill;
  rules.questPartsDetached = &OnRulesPartsDetached;
  if (!Hooks().item) Hooks().item = &RulesItem;
  if (!Hooks().battle) Hooks().battle = &RulesBattle;
  if (!Hooks().player) Hooks().player = &SlotPlayer;
  if (!Hooks().design) Hooks().design = &SlotDesign;
  rules.questBattleEnd = &OnRulesBattleEnd;
  rules.questPointCapture = &OnPointCapture;
  rules.questDamage = &OnDamage;
  rules.questCarSpawned = &CheckCarDesign;
}
}  // namespace QuestObserver
