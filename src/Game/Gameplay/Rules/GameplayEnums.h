// The battle's shared vocabulary: why a battle finished, why the winner won, a player's result, the
// battle states and the bots' behaviours. The numbers are fixed: they are replicated, stored in reports
// and written to the combat log as the texts given here.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

namespace Rules {
enum FinishReason : i32 {
  FINISH_UNKNOWN = 0,
  FINISH_TIMER = 1,
  FINISH_BASE_CAPTURED = 2,
  FINISH_NO_CARS = 3,
  FINISH_NO_CLIENTS = 4,
  FINISH_ALL_CLIENTS_LEFT = 5,
  FINISH_DSFARM_DISCONNECT = 6,
  FINISH_NO_ALIVE_CLIENTS = 7,
  FINISH_OBJECTIVE_COMPLETE = 8,
  FINISH_OBJECTIVE_FAILED = 9,
  FINISH_ENOUGH_FRAG = 10,
  FINISH_LAST_STAND = 11,
  FINISH_RACE_FINISHED = 12,
  FINISH_FOOTBALL_OVERTIME_GOAL = 13,
  FINISH_ENOUGH_SCORE = 14,
  FINISH_REASON_COUNT = 15,
};

enum WinReason : i32 {
  WIN_NONE = 0,
  WIN_MORE_BASE_CAPTURED = 1,
  WIN_MORE_CARS_LEFT = 2,
  WIN_MORE_BASE_CAPTURED_TIMER = 3,
  WIN_MORE_CARS_LEFT_TIMER = 4,
  WIN_MORE_CARS_LEFT_ATTACKER = 5,
  WIN_MORE_CARS_LEFT_DEFENDER = 6,
  WIN_OBJECTIVE_COMPLETE = 7,
  WIN_OBJECTIVE_FAILED = 8,
  WIN_DERBY_ENEMIES_DEAD = 9,
  WIN_ENOUGH_FRAG = 10,
  WIN_MOST_FRAG_TIMER = 11,
  WIN_LAST_STAND = 12,
  WIN_RACE_FIRST = 13,
  WIN_DOMINATION = 14,
  WIN_DOMINATION_TIMER = 15,
  WIN_SELF_SACRIFICE = 16,
  WIN_FOOTBALL_MORE_GOALS_TIMER = 17,
  WIN_FOOTBALL_OVERTIME_GOAL = 18,
  WIN_FOOTBALL_DOMINATION = 19,
  WIN_BEST_OF_THREE = 20,
  WIN_BEST_SCORE = 21,
  WIN_BEST_TEAM = 22,
  WIN_BEST_TEAM_TIMER = 23,
  WIN_DRONEBATTLE = 24,
  WIN_DRONEBATTLE_TIMER = 25,
  WIN_DEATHMATCH_TIMER = 26,
  WIN_BOMB_DEFUSED = 27,
  WIN_MAX_SCORE = 28,
  WIN_MORE_KILLS_TIMER = 29,
  WIN_ENOUGH_WAVES_TIMER = 30,
  WIN_ENOUGH_WAVES_TEAM_DEAD = 31,
  WIN_MAX_WAVES = 32,
  WIN_REASON_COUNT = 33,
};

enum BattleResult : i32 {
  RESULT_UNFINISHED = 0,
  RESULT_DRAW = 1,
  RESULT_VICTORY = 2,
  RESULT_DEFEAT = 3,
  RESULT_DISBAND = 4,
  RESULT_INSTANCE_TRANSFER = 5,
  RESULT_EXPLORATION_FINISH = 6,
  RESULT_FREE_PLAY_FINISH = 7,
  RESULT_CHANGE_TEAM_FINISH = 8,
  RESULT_COUNT = 9,
  // A mission script's "no choice" of result.
  RESULT_NO_SCRIPT_CHOICE = 9,
};

enum BattleState : i32 {
  BATTLE_NONE = -1,
  BATTLE_READYCHECK = 0,
  BATTLE_PICK_CAR = 1,
  BATTLE_CARS_DEMONSTRATION = 2,
  BATTLE_INITIAL_SPAWN = 3,
  BATTLE_COUNTDOWN = 4,
  BATTLE_ACTIVE = 5,
  BATTLE_FINISH = 6,
  BATTLE_FINALIZATION = 7,
  BATTLE_FINALIZED = 8,
};

enum BotBehavior : i32 {
  BOT_NONE = 0,
  BOT_BRIGAND = 1,
  BOT_COMPANION = 2,
  BOT_ASSAULT = 3,
  BOT_CONQUER = 4,
  BOT_DOMINATION = 5,
  BOT_WEAPON_TEST = 6,
  BOT_EXPLORER = 7,
  BOT_INVADER = 8,
  BOT_LEVIATHAN = 9,
  BOT_HUNTER = 10,
  BOT_CARAVAN = 11,
  BOT_CARAVAN_HUNTER = 12,
  BOT_KAMIKAZE = 13,
  BOT_KAMIKAZE_COMPANION = 14,
  BOT_RETREAT = 15,
  BOT_SNIPER = 16,
  BOT_PVP = 17,
  BOT_STATIONARY_SHOOTER = 18,
  BOT_BEHAVIOR_COUNT = 19,
};

// The mode kind of a battle (the definition's "gamemode").
enum GameMode : i32 {
  MODE_NONE = 0,
  MODE_ASSAULT = 1,
  MODE_CONQUER = 2,
  MODE_DOMINATION = 3,
  MODE_PVE = 4,
  MODE_PVE_LEVIATHAN = 5,
  MODE_FREE_PLAY = 6,
  MODE_PVE_TOWER_DEFENSE = 7,
  MODE_MISSION_SCRIPT = 8,
  MODE_RACE = 9,
  MODE_TEAM_PVP = 10,
  MODE_FREE_FOR_ALL = 11,
  MODE_EXPLORATION = 12,
  MODE_HANGAR_VISIT = 13,
  MODE_FIELD_BATTLE = 14,
  MODE_DRONEPOCALYPSE = 15,
  MODE_DEATHMATCH_RANDOM_DESIGN = 16,
  MODE_BOMBER_ASSAULT = 17,
  MODE_TEAM_DEATHMATCH = 18,
  MODE_BOMB_PLANTING = 19,
  MODE_TEAM_CHANGE = 20,
  MODE_PVP_ARENA = 21,
  MODE_MEXICAN_STANDOFF = 22,
  MODE_MEXICAN_STANDOFF_SANDSTORM = 23,
  MODE_COUNT = 24,
};

// How players are grouped: two teams, players together against the level, the level's own PvE
// grouping, or each player for himself (team = slot + 1).
enum TeamLayout : i32 { LAYOUT_TEAMS = 0, LAYOUT_COOP = 1, LAYOUT_PVE = 2, LAYOUT_FREE_FOR_ALL = 3 };

// The texts of the tables; a value outside them gives "" (never null).
const char* FinishReasonName(i32 reason);
const char* WinReasonName(i32 reason);
const char* BattleResultName(i32 result);
const char* BattleStateName(i32 state);
const char* BotBehaviorName(i32 behavior);
// Exact, case-sensitive; anything else is BOT_BEHAVIOR_COUNT.
i32 ParseBotBehavior(StringView text);
// The script names of finish types (WinReason), finish reasons, battle results and music states,
// compared whole and case-sensitively. An unknown finish type or reason gives 0, an unknown battle
// result RESULT_COUNT (the caller ignores it), an unknown music state 0 ("None").
i32 ParseFinishType(StringView text);
i32 ParseFinishReason(StringView text);
i32 ParseBattleResult(StringView text);
i32 ParseMusicState(StringView text);
}  // namespace Rules
