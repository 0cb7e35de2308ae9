// The bot controller's vocabulary: behaviours (with the texts scripts and the rules name them by), goal
// kinds and the goal record the drive layer steers to, the behaviour state ids with their log names, the
// drive-away request, and the generic behaviour state machine the controller holds. Plain data and
// small operations; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class NavFilterCheck;

enum CarAiBehavior : u32 {
  BEHAVIOR_NONE = 0,
  BEHAVIOR_BRIGAND = 1,
  BEHAVIOR_COMPANION = 2,
  BEHAVIOR_ASSAULT = 3,
  BEHAVIOR_CONQUER = 4,
  BEHAVIOR_DOMINATION = 5,
  BEHAVIOR_WEAPON_TEST = 6,
  BEHAVIOR_EXPLORER = 7,
  BEHAVIOR_INVADER = 8,
  BEHAVIOR_LEVIATHAN = 9,
  BEHAVIOR_HUNTER = 10,
  BEHAVIOR_CARAVAN = 11,
  BEHAVIOR_CARAVAN_HUNTER = 12,
  BEHAVIOR_KAMIKAZE = 13,
  BEHAVIOR_KAMIKAZE_COMPANION = 14,
  BEHAVIOR_RETREAT = 15,
  BEHAVIOR_SNIPER = 16,
  BEHAVIOR_PVP = 17,
  BEHAVIOR_STATIONARY_SHOOTER = 18,
  BEHAVIOR_COUNT = 19,
};
// The behaviour's text ("NONE", "brigand", ...); null outside 0..18.
const char* CarAiBehaviorName(u32 behavior);
// The behaviour a text names (exact, case counts); NONE for any other text or null.
CarAiBehavior ParseBehaviorName(const char* text);

enum CarAiGoalKind : u32 {
  GOAL_NONE = 0,
  GOAL_POINT = 1,
  GOAL_PATH = 2,
  GOAL_PATH_CYCLED = 3,
  GOAL_PURSUIT_ENTITY = 4,
  GOAL_FOLLOW_ENTITY = 5,
  GOAL_LEAD_ENTITY = 6,
  GOAL_TURN_TO_ENTITY = 7,
  GOAL_TURN_TO_POINT = 8,
  GOAL_HOLD_AND_FACE = 9,
  GOAL_FACE_ENTITY = 10,
};

struct CarAiGoal {
  u32 kind = GOAL_NONE;
  EntityHandle entity = kNoEntityHandle;  // goal entity or path object
  Vec4 position;                          // refreshed from an entity goal's entity
  f32 radius = 0.0f;                      // HOLD_AND_FACE's step; a POINT goal's random radius
  i32 ignoreObstacles = 0;                // 0 avoid everything, 1 ignore obstacles, 2 convoy watch
  u8 byScript = 0;
  u8 slow = 0;                            // 35 km/h cap
  u8 stopAtEnd = 0;
  u8 projectTo3d = 0;
  f32 faceAngle = 0.0f;                   // degrees
};

enum CarAiState : i32 {
  STATE_ROOT = 0,
  STATE_ATTACK = 1,
  STATE_RAM_ATTACK = 2,
  STATE_SNIPER_ATTACK = 3,
  STATE_PURSUIT_ATTACK = 4,
  STATE_PATROL = 5,
  STATE_PATROL_BASE = 6,
  STATE_EVADE = 7,
  STATE_FOLLOW_CHIEF = 8,
  STATE_RETURN_TO_CHIEF = 9,
  STATE_CAPTURE_CONTROL_POINT = 10,
  STATE_CAPTURE_DOMINATION_POINT = 11,
  STATE_ROAM = 12,
  STATE_CONQUER = 13,
  STATE_EXPLORE = 14,
  STATE_CARAVAN_PATH = 15,
  STATE_KAMIKAZE = 16,
  STATE_DEPLOYER = 17,
  STATE_LEAVE_AREA = 18,
  STATE_RETREAT = 19,
  STATE_SNIPE = 20,
  STATE_LEAVE_WARNING_VOLUME = 21,
  STATE_LEAVE_DAMAGING_AREA = 22,
  STATE_STATIONARY_ATTACK = 23,
  STATE_LIFT_JACK_TEAMMATE = 24,
  STATE_COUNT = 25,
};
// The log name of a state id ("ROOT", "ATTACK", ...); null outside 0..24.
const char* CarAiStateName(i32 state);

// The AI use condition of skills and cabin abilities ("ai_activation_hint").
enum AiActivationCondition : i32 {
  AI_ACTIVATION_NONE = 0,
  AI_ACTIVATION_ENEMY_IN_SIGHT = 1,
  AI_ACTIVATION_ENEMY_IN_RANGE = 2,
  AI_ACTIVATION_HURT = 3,
  AI_ACTIVATION_PRIORITY_TARGET = 4,
  AI_ACTIVATION_FRIENDS_AROUND = 5,
  AI_ACTIVATION_DAMAGED_FRIENDS_AROUND = 6,
  AI_ACTIVATION_WEAPONS_FLAGGED = 7,
};

// A request to drive off along an any-direction route.
struct RandomDriveRequest {
  f32 minDeadEndLength = 0.0f;
  f32 targetLength = 0.0f;
  f32 minRadius = 0.0f;
  f32 trimLength = 0.0f;
  Vec4 direction;                     // zero: any direction
  NavFilterCheck* check = nullptr;
  u8 retryWithoutCheck = 0;
};

// The generic behaviour state machine: a table of {id, callback, name}, the current state and its
// sub-state. A callback answers 1 (finished), 2 (yield until the next think) or 3 (run again now).
class StateMachine {
 public:
  using Callback = i32 (*)(void* owner, i32* subState);
  static constexpr i32 kDone = 1;
  static constexpr i32 kYield = 2;
  static constexpr i32 kAgain = 3;
  static constexpr u32 kMaxCalls = 25;
  static constexpr u32 kLogDepth = 20;

  struct Entry {
    u32 id = 0;
    Callback callback = nullptr;
    const char* name = nullptr;
  };

  void SetOwner(void* owner, const char* (*ownerName)(const void*)) {
    m_owner = owner;
    m_ownerName = ownerName;
  }
  void AddState(u32 id, Callback callback, const char* name) { m_table.PushBack(Entry{id, callback, name}); }
  // -1 changes nothing (0). Found with a callback: sub-state and entry counter 0, changed, 3. Otherwise
  // idle, 0. The table is searched from its end.
  i32 SetState(i32 id);
  // Logs the change while ai_debugStateMachine is 2; 3.
  i32 SetSubState(i32 n);
  // At most 25 callback calls; see the record's comment for the results.
  i32 Run();
  void SetIdle();
  // The name of the entry with that id; "State%d" without a name, "invalid" when none has it.
  const char* StateName(i32 id, char* buffer, u32 size) const;

  i32 State() const { return m_state; }
  i32 SubState() const { return m_subState; }
  bool Idle() const { return m_callback == nullptr; }
  u32 EntryCounter() const { return m_entryCounter; }
  bool Changed() const { return m_changed != 0; }
  u32 TableSize() const { return m_table.Size(); }

 private:
  void* m_owner = nullptr;
  const char* (*m_ownerName)(const void*) = nullptr;
  Callback m_callback = nullptr;
  i32 m_state = -1;
  i32 m_subState = 0;
  u32 m_entryCounter = 0;
  u8 m_changed = 0;
  InlineVector<Entry, 32> m_table;
};
