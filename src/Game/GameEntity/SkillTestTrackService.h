// The timed skill-test track of a hangar as the level's checkpoints reach it (the track itself,
// `SkillTestTrackGameplay`, sits in a layer above; it reaches the checkpoints through
// `SkillTestCheckpointOps`). A checkpoint hands the track the touches of cars and the uses of a start
// point; the track keeps each player slot's run and moves the checkpoints' per-slot states. Without an
// installed track the checkpoints only show their states. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;

enum class SkillTestRunState : i32 { Idle = 0, SetUp = 1, Dark = 2, Ready = 3, Running = 4, Finish = 5, Block = 6 };

// A player's run; a new one has no start checkpoint and all else zero.
struct SkillTestRun {
  f64 startTime = 0.0;  // game time the run began
  i32 pointsLeft = 0;   // -1 once reset to idle
  SkillTestRunState state = SkillTestRunState::Idle;
  f64 stateEndTime = 0.0;                     // game time the current timed state ends
  EntityHandle checkpoint = kNoEntityHandle;  // the start point while SetUp, Dark or Ready
};

class SkillTestTrackService {
 public:
  virtual ~SkillTestTrackService() {
    if (s_current == this) s_current = nullptr;
  }

  // The level's track, or null.
  static SkillTestTrackService* Get() { return s_current; }
  static void Install(SkillTestTrackService* track) { s_current = track; }

  // A player's car (`car`, may be null) used a start point.
  virtual void OnStartCheckpointActivated(EngineEntity* car, EngineEntity& checkpoint) = 0;
  // A car (may be null) touched a checkpoint or the finish.
  virtual void OnCheckpointTouched(EngineEntity& checkpoint, EngineEntity* car) = 0;

 private:
  static inline SkillTestTrackService* s_current = nullptr;
};
