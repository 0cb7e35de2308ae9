// What the level content classes declare beside their classes: their remote calls (game message 164,
// handled on clients; the owning classes fill the handler cells), the names the numeric display finds
// its digit parts by and the behaviour-tree pin names, the checkpoint kind enumeration and the
// content's console variables.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/GameRpc.h"

class CVar;
// Debug drawing of the squads' paths (above 0) and of the sonic emitters' openness segments (1).
extern CVar Game_EntitiesSquad_Ai_Draw;
extern CVar Weapon_SonicEmitter_ShowOpennessMapTraces;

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

// The replay developer window that "DevTools.ReplayWnd" shows and hides. The developer tools install
// the factory; the command makes the window on its first run and toggles its visibility after that.
class ReplayDevWindow {
 public:
  virtual ~ReplayDevWindow() = default;
  virtual bool IsVisible() const = 0;
  virtual void SetVisible(bool visible) = 0;

  using Factory = ReplayDevWindow* (*)();
  // Also forgets (destroys) a window made by the previous factory.
  static void InstallFactory(Factory factory);
  // The window made so far, or null.
  static ReplayDevWindow* Current();
  // What the command does; without a factory a WARNING says there is no such window.
  static void Toggle();
};
