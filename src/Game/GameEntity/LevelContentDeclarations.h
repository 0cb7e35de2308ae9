// What the level content classes declare beside their classes: their remote calls (game message 164,
// handled on clients; the owning classes fill the handler cells), the names the numeric display finds
// its digit parts by and the behaviour-tree pin names, the checkpoint kind enumeration and the
// content's console variables.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/GameRpc.h"

enum class LevelContentCall : u32 {
  CreateTrap,
  DestroyTrap,
  ForcePushMagneticTargets,
  CrackingPieceKilled,
  CrackingKilled,
  EmitFadeInEffect,
  EmitSwitchEffect,
  Count
};
// The handler cell of a call (empty until its class fills it; an empty cell drops the call read whole).
RpcHandlerCell& LevelContentCallCell(LevelContentCall call);
const char* LevelContentCallName(LevelContentCall call);

// Name-table ids, interned on first use.
struct LevelContentNames {
  u32 digits[10];  // "0" .. "9"
  u32 minus;       // "-"
  u32 input, output, macroInputs, macroOutputs;
};
const LevelContentNames& GetLevelContentNames();

// "Durnvale::SkillTestCheckpoint::EType": "start" 0, "checkpoint" 1, "finish" 2.
constexpr const char* kSkillTestCheckpointTypeName = "Durnvale::SkillTestCheckpoint::EType";
