// The timed skill-test track of a hangar as the level's checkpoints reach it (the track itself,
// `SkillTestTrackGameplay`, sits in a layer above). Each player slot has its own run; the checkpoints
// (`SkillTestCheckpoint`) keep per-slot states, see a player's car pass and ask the track to start a
// run when a start point is used.
//
// What lives here is the run bookkeeping the checkpoints read and write (active flag, runs) and the
// finish state's length. The track derives from this class and installs itself while the level has its
// game systems. Without an installed track the checkpoints only show their states. Main thread only.
#pragma once
#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;

enum class SkillTestRunState : i32 { Idle = 0, SetUp = 1, Dark = 2, Ready = 3, Running = 4, Finish = 5, Block = 6 };

// A player's run; a new one has no start checkpoint and all else zero.
struct SkillTestRun {
  f64 startTime = 0.0;  // game time the run began
  i32 pointsLeft = 0;
  SkillTestRunState state = SkillTestRunState::Idle;
  f64 stateEndTime = 0.0;                  // game time the current timed state ends
  EntityHandle checkpoint = kNoEntityHandle;  // the start point of a run being set up
};

class SkillTestTrackService {
 public:
  static constexpr u32 kSlots = 32;

  virtual ~SkillTestTrackService() {
    if (s_current == this) s_current = nullptr;
  }

  // The level's track, or null.
  static SkillTestTrackService* Get() { return s_current; }
  static void Install(SkillTestTrackService* track) { s_current = track; }

  bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }
  // The run of a player slot; a slot of 32 or more is a broken invariant.
  SkillTestRun& Run(u32 slot) {
    CORE_CHECK(slot < kSlots);
    return m_runs[slot];
  }
  // Seconds a finished run shows its finish state ("finish_state_duration").
  virtual f32 FinishStateDuration() const = 0;

  // A player used a start point (`car`: the user's entity).
  virtual void OnStartCheckpointActivated(EngineEntity& car, EngineEntity& checkpoint) = 0;

 private:
  SkillTestRun m_runs[kSlots];
  bool m_active = false;
  static inline SkillTestTrackService* s_current = nullptr;
};
