// The battle's developer console commands that load levels ("map", "game", "map_reload"), the level
// lookup they share, "e_event", which fires an action event on a named entity, and "g_screenshot"
// (ScreenshotCommand.h). Registered once per process by the map loader's start-up. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include <vector>

#include "Core/Text/FilePath.h"

struct CmdCompletionRequest;
struct MapEnvSettingDef;

namespace BattleCommands {
// The level folders: every folder holding a "levels/maps/*scene.mxml", found once and kept.
const std::vector<FilePath>& LevelList();
// A bare short name is looked for under "levels/maps", a name with a folder as it stands ('\' read
// as '/'); the comparison is exact. False when no level folder has that path.
bool FindLevel(StringView name, FilePath* out);
// The "cam_fly" completion: as "game"'s, with the environment presets that the named level's settings
// list names in place of gameplays ("level preset"); nothing for a level the list has no entry for.
void CompleteLevelPresets(CmdCompletionRequest& request, const std::vector<MapEnvSettingDef>& levels);
// The commands into the console, once.
void RegisterBattleCommands();
// The level list set by hand (tests); an empty list is searched again on next use.
void SetLevelListForTests(std::vector<FilePath> list);
}  // namespace BattleCommands
