// What the skill-test track asks of its checkpoints (`SkillTestCheckpoint` level entities): the live
// points with their type ("start" 0, "checkpoint" 1, "finish" 2) and per-player state (0 off, 1 ready,
// 2 done), the state change, and the teleport point and its free-space test for a car. The checkpoint
// class fills these when it keeps its states; until then no point exists. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;
struct Transform;

enum SkillTestCheckpointType : i32 { kSkillTestStart = 0, kSkillTestCheckpoint = 1, kSkillTestFinish = 2 };

struct SkillTestCheckpointOps {
  u32 (*count)() = nullptr;
  EngineEntity* (*at)(u32 index) = nullptr;
  i32 (*type)(const EngineEntity& point) = nullptr;
  u8 (*playerState)(const EngineEntity& point, u32 slot) = nullptr;
  void (*setPlayerState)(EngineEntity& point, u32 slot, u8 state, bool silent) = nullptr;
  bool (*getTeleportTransform)(const EngineEntity& point, const EngineEntity& car, Transform* out) = nullptr;
  bool (*isTeleportAreaFree)(const EngineEntity& point, const EngineEntity& car) = nullptr;
};
SkillTestCheckpointOps& SkillTestCheckpoints();
