// `LevelLoadRequest`: one level change (a map with a gameplay), copied by value through the level road
// and kept by the map loader as the current level.
//
// Its bit-stream form carries the content fields only (path, gameplay, preset, seed, festivals, extra);
// the kind, the camera and the flags stay local.
#pragma once
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Game/Entity/Festivals.h"

class BitStream;

struct LevelLoadRequest {
  enum Kind : i32 { KIND_SINGLE = 0, KIND_HOST = 1, KIND_CLIENT = 2, KIND_REPLAY = 3 };

  FilePath mapPath;
  String gameplay;
  i32 envSettingPreset = -1;             // -1: choose
  u32 gameplayRandomSeed = 0xFFFFFFFFu;  // 0xFFFFFFFF: draw one
  std::vector<u32> festivals;
  Dict extra;
  i32 kind = KIND_SINGLE;
  bool hasCamera = false;
  f32 cameraPos[4] = {};
  f32 cameraDir[4] = {};
  f32 cameraUp[4] = {};
  bool makeReplay = false;
  bool repSaveLocal = false;
  bool reload = false;
  bool useHangarLoadOptimizer = false;
};


// Every field.
void CopyLevelLoadRequest(LevelLoadRequest& to, const LevelLoadRequest& from);
// Path, gameplay, preset, seed, festivals and extra only.
void CopyLevelLoadRequestContent(LevelLoadRequest& to, const LevelLoadRequest& from);
// Those six back to the cleared values; the rest is left.
void ClearLevelLoadRequest(LevelLoadRequest& request);

// Last path component without its extension: "levels/maps/mainmenu.xml" → "mainmenu".
StringView LevelBaseName(StringView mapPath);
// Last path component (text after the last '/' or '\\').
StringView LevelFileName(StringView mapPath);
bool IsMainMenuLevel(const LevelLoadRequest& request);
bool IsHangarLevel(const LevelLoadRequest& request);

void WriteLevelLoadRequest(const LevelLoadRequest& request, BitStream& stream);
// Reads the content fields; the rest of the request is left. The festival list stops at the first
// failed read and never holds more values than the stream has bits for; a failed read leaves the
// stream marked failed. The result is that of the extra's read.
bool ReadLevelLoadRequest(LevelLoadRequest& request, BitStream& stream);
// The level folder a map name names: slashes forward, a bare name is a folder under "levels/maps/".
// True when the folder holds the level's scene ("scene.mxml").
bool ResolveLevel(const char* map, FilePath& path);

// Stores a copy of the request as the pending one (at most one) and posts event 15; an empty path logs
// an error, and the event then finds nothing to load.
void PostLevelLoadEvent(const LevelLoadRequest& request);
// Forgets the pending request (tests that post requests without an application to take them).
void DropPendingLevelRequest();
// The pending request as stored (an empty map path when none).
const LevelLoadRequest& PendingLevelRequest();
// The pending request, moved out; none is pending after.
LevelLoadRequest TakePendingLevelRequest();
