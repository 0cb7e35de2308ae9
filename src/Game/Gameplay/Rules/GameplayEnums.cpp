/*
 * Turns the numbers of the battle enums into fixed texts and back. Each table is indexed by the
 * number itself, so the order of the entries is the mapping: Lookup reads by position, and Find
 * returns the position where a text stands. The Name functions give an empty text for a number
 * outside their table, while each parser picks its own answer for an unknown text, either zero or
 * the table's count.
 */
#include "Game/Gameplay/Rules/GameplayEnums.h"

namespace Rules {
namespace {
// The order must follow FinishReason. The declared size rejects a surplus text at compile time,
// but a forgotten one would only leave a null pointer at the end, so add the enumerator and its
// text together.
constexpr const char* kFinishReasons[FINISH_REASON_COUNT] = {
    "unknown",    "timer",      "base_captured",      "no_cars",     "no_clients",
    "all_clients_left", "dsfarm_disconnect", "no_alive_clients", "objective_complete", "objective_failed",
    "enough_frag", "last_stand", "race_finished", "football_overtime_goal", "enough_score"};

// The texts as reports and logs have always carried them (the misspellings included).
constexpr const char* kWinReasons[WIN_REASON_COUNT] = {"NONE",
                                                       "MORE_BASE_CAPTURED",
                                                       "MORE_CARS_LEFT",
                                                       "MORE_BASE_CAPTURED_TIMER",
                                                       "MORE_CARS_LEFT_TIMER",
                                                       "MORE_CARS_LEFT_ATTACKER",
                                                       "MORE_CARS_LEFT_DEFENDER",
                                                       "OBJECTIVE_COMPLETE",
                                                       "OBJECTIVE_FAILED",
                                                       "DERBY_ENEMIES_DEAD",
                                                       "ENOUGH_FRAG",
                                                       "MOST_FRAG_TIMER",
                                                       "LAST_STAND",
                                                       "RACE_FIRST",
                                                       "DOMINATION",
                                                       "DOMINATION_TIMER",
                                                       "SELF_SACRIFICE",
                                                       "FOOTBALL_MORE_GOALS_TIMER",
                                                       "FOOTBALL_OVERTIME_GOAL",
                                                       "FOOTBALL_DOMINATION",
                                                       "BEST_OF_THREE",
                                                       "BEST_SCORE",
                                                       "BEST_TEAM",
                                                       "BEST_TEAM_TIMER",
                                                       "DRONEBATTLE",
                                                       "DRONEBATTLE_TIMER",
                                                       "DEATMATCH_TIMER",
                                                       "BOMB_DEFUSED",
                                                       "MAX_SCORE",
                                                       "MORE_KILLS_TIMER",
                                                       "ENOUGH_WAVES_TIMER",
                                                       "ENOUGH_WAVES_TEAM_DEAD",
                                                       "MAX_WAVES"};

// BattleResultName writes these texts and ParseBattleResult matches them letter by letter, so
// changing a spelling changes both the output and what scripts may pass.
constexpr const char* kBattleResults[RESULT_COUNT] = {"unfinished",       "draw",
                                                      "victory",          "defeat",
                                                      "disband",          "instnaceTransfer",
                                                      "explorationFinish", "freePlayFinish",
                                                      "changeTeamFinish"};

// BattleState has no count enumerator, so the 9 is written out and must grow with it. BATTLE_NONE
// is -1 and has no entry, so its name comes out empty.
constexpr const char* kBattleStates[9] = {"READYCHECK", "PICK_CAR", "CARS_DEMONSTRATION",
                                          "INITIAL_SPAWN", "COUNTDOWN", "ACTIVE",
                                          "FINISH",     "FINALIZATION", "FINALIZED"};

constexpr const char* kBotBehaviors[BOT_BEHAVIOR_COUNT] = {
    "NONE",     "brigand", "companion", "assault",        "conquer",   "domination",         "weaponTest",
    "explorer", "invader", "leviathan", "hunter",         "caravan",   "caravan_hunter",     "kamikaze",
    "kamikaze_companion",  "retreat",   "sniper",         "pvp",       "stationary_shooter"};

// N is deduced from the array reference, so the bound follows each table's declared size.
template <u32 N>
const char* Lookup(const char* const (&table)[N], i32 value) {
  // The cast lets one comparison cover both ends: -1 becomes 4294967295, which is not below N.
  return static_cast<u32>(value) < N ? table[value] : "";
}
}  // namespace

// The pointers returned here and below refer to string literals, so a caller may keep them and
// must not free them.
const char* FinishReasonName(i32 reason) { return Lookup(kFinishReasons, reason); }
const char* WinReasonName(i32 reason) { return Lookup(kWinReasons, reason); }
const char* BattleResultName(i32 result) { return Lookup(kBattleResults, result); }
const char* BattleStateName(i32 state) { return Lookup(kBattleStates, state); }
const char* BotBehaviorName(i32 behavior) { return Lookup(kBotBehaviors, behavior); }

namespace {
// The whole text against the table, case-sensitively; the table's count for an unknown one.
template <u32 N>
i32 Find(const char* const (&table)[N], StringView text) {
  // The first match wins: "timer" in kFinishReasons gives 1, while "Timer" runs to the end and
  // gives 15.
  for (u32 i = 0; i < N; ++i)
    if (text == StringView(table[i])) return static_cast<i32>(i);
  return static_cast<i32>(N);
}
// The position is the music state's number, so "Battle" is 3. ParseMusicState repeats the size 6
// and must change with it.
constexpr const char* kMusicStates[6] = {"None", "Peaceful", "Opening", "Battle", "Respite", "Intense"};
}  // namespace

// The caller can't tell an unknown text from a real "NONE", as both give 0.
i32 ParseFinishType(StringView text) {
  const i32 v = Find(kWinReasons, text);
  return v == WIN_REASON_COUNT ? WIN_NONE : v;
}
i32 ParseFinishReason(StringView text) {
  const i32 v = Find(kFinishReasons, text);
  return v == FINISH_REASON_COUNT ? FINISH_UNKNOWN : v;
}
// The count is passed through because 0 is a real result, "unfinished". An unknown text gives 9,
// the same number as RESULT_NO_SCRIPT_CHOICE.
i32 ParseBattleResult(StringView text) { return Find(kBattleResults, text); }
i32 ParseMusicState(StringView text) {
  const i32 v = Find(kMusicStates, text);
  return v == 6 ? 0 : v;
}

// An unknown text gives 19 and not 0, which keeps it apart from the valid text "NONE".
i32 ParseBotBehavior(StringView text) {
  for (i32 i = 0; i < BOT_BEHAVIOR_COUNT; ++i)
    if (text == StringView(kBotBehaviors[i])) return i;
  return BOT_BEHAVIOR_COUNT;
}
}  // namespace Rules
