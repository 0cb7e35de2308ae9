// `SkillTestTrackGameplay`: the timed skill-test track of a hangar as the level's checkpoints reach it.
// Each player slot has its own run; the checkpoints (`SkillTestCheckpoint`) keep per-slot states, see
// a player's car pass and ask the track to start a run when a start point is used.
//
// What lives here is the run bookkeeping the checkpoints read and write (active flag, runs, the
// finish state's length). The run logic itself (start, stop, block, the staged start, HUD tasks and
// messages) is the track's owner's: it derives from this class, installs itself while the level has
// its game systems and answers `OnStartCheckpointActivated`. Without an installed track the
// checkpoints only show their states. Main thread only.
#pragma once
#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;

enum class SkillTestRunState : i32 { Idle = 0, SetUp = 1, Dark = 2, Ready = 3, Running = 4, Finish = 5, Block = 6 };

struct SkillTestRun {
  f64 startTime = 0.0;  // game time the run began
  i32 pointsLeft = -1;  // -1 while idle
  SkillTestRunState state = SkillTestRunState::Idle;
  f64 stateEndTime = 0.0;                  // game time the current timed state ends
  EntityHandle checkpoint = kNoEntityHandle;  // the start point of a run being set up

  void Reset() {
    startTime = 0.0;
    pointsLeft = -1;
    stateEndTime = 0.0;
    checkpoint = kNoEntityHandle;
  }
};

class SkillTestTrackGameplay {
 public:
  static constexpr u32 kSlots = 32;

  virtual ~SkillTestTrackGameplay() {
    if (s_current == this) s_current = nullptr;
  }

  // The level's track, or null.
  static SkillTestTrackGameplay* Get() { return s_current; }
  static void Install(SkillTestTrackGameplay* track) { s_current = track; }

  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }
  // The run of a player slot; a slot of 32 or more is a broken invariant.
  SkillTestRun& Run(u32 slot) {
    CORE_CHECK(slot < kSlots);
    return m_runs[slot];
  }
  f32 finishStateDuration = 5.0f;  // seconds, "finish_state_duration"

  // A player used a start point (`car`: the user's entity).
  virtual void OnStartCheckpointActivated(EngineEntity& car, EngineEntity& checkpoint) = 0;

 private:
  SkillTestRun m_runs[kSlots];
  bool m_active = false;
  static inline SkillTestTrackGameplay* s_current = nullptr;
};
