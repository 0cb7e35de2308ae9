// What the battle rules read of the services other parts of the game own and have not built yet: the
// game data definitions (queues, gameplay overrides, modifiers, single-slot settings, ranked events),
// the car design files, the game UI, the car editor and the in-game events. Each owner installs its
// answers; without one the answer is "none" (no queue, no override, no design, nothing told).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

namespace Rules {
// A matchmaking queue definition as the rules read it.
struct QueueDefInfo {
  bool isClanWars = false;
  bool disableClanWarsRewards = false;
  bool isClanPvp = false;
  bool isChinaRanking = false;
  i32 blueprintPool = 9;  // 9: none
  String rankedEvent;     // empty: not a ranked-event queue
};

// The overrides the game data holds for one gameplay.
struct GameplayOverride {
  f32 countdownDuration = -1.0f;  // 0 or more replaces both countdowns
  f32 pickCarDuration = 0.0f;     // above 0 replaces the pick time
  bool hasScoreCoeffPartDetachHelicopter = false;
  f32 scoreCoeffPartDetachHelicopter = 1.0f;
  bool hasClanPvpRatingSettings = false;
  Dict clanPvpRatingSettings;
};

struct RulesServices {
  // Game data definitions.
  bool (*findQueueDef)(const char* queueTag, QueueDefInfo* out) = nullptr;
  bool (*findGameplayOverride)(const char* gameplay, GameplayOverride* out) = nullptr;
  // The id of the gameplay modifier definition of that name; false when there is none.
  bool (*findGameplayModifier)(const char* name, u32* id) = nullptr;
  bool (*findSingleSlotSettings)(const char* name, u32* id) = nullptr;
  bool (*rankedEventExists)(const char* name) = nullptr;
  // Car designs: reads the design file into its record form; false when it cannot be read.
  bool (*readDesignFile)(const char* file, Dict* design) = nullptr;
  // Game UI: the brawl interface switch.
  void (*setBrawlInterface)(bool on) = nullptr;
  // Car editor: its own relationship groups (the hangar visit's).
  void (*setupEditorRelationships)() = nullptr;
  // Game networking: prepares the in-game events that apply to the gameplay.
  void (*prepareIngameEvents)(const char* gameplay) = nullptr;
};
RulesServices& RulesExternal();
}  // namespace Rules
