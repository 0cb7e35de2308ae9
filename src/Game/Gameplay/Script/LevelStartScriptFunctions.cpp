// `StartGame`: a script starts a level (with a gameplay, an environment preset, festivals, a camera
// pose and extra parameters), or only moves the camera when the asked level already runs with the
// same settings. The level loads on a following frame through the level road's pending request.
//
// Refused on a network client. A camera pose that is not finite is left out (the camera would stop
// the program on it).
#include <cmath>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Math/Finite.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Control/Camera.h"
#include "Game/Entity/Festivals.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Network/NetworkSystem.h"

namespace {
constexpr i32 kCamModeEditorFly = 9;
constexpr i32 kCamModeFly = 10;
const Vec3 kDefaultForward(0.0f, 0.0f, 1.0f);
const Vec3 kDefaultUp(0.0f, 1.0f, 0.0f);

// The festival of a name, the level files' names first, then the alternative ones; kFestivalCount
// for neither.
u32 FestivalOf(const char* name) {
  for (u32 f = 0; f < kFestivalCount; ++f)
    if (std::strcmp(FestivalName(f), name) == 0) return f;
  const u32 alternative = FestivalFromName(StringView(name));
  return alternative < kFestivalCount ? alternative : kFestivalCount;
}

// A unit vector, or the default when it has no length (or is not finite).
Vec3 DirectionOr(const Vec3& v, const Vec3& fallback) {
  const Vec3 n = v.Normalized();
  return n.LengthSq() > 0.0f && IsFinite(n) ? n : fallback;
}

void StoreVec(f32 (&to)[4], const Vec3& v) {
  to[0] = v.x, to[1] = v.y, to[2] = v.z, to[3] = 0.0f;
}

// Every requested festival is among the current ones, as many as there are.
bool SameFestivals(const std::vector<u32>& asked, const std::vector<u32>& current) {
  if (asked.size() != current.size()) return false;
  for (u32 f : asked) {
    bool found = false;
    for (u32 c : current) found |= c == f;
    if (!found) return false;
  }
  return true;
}
}  // namespace

namespace GameScript {

i32 StartGame(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Table, &status)) return status;
  const ScriptTable params = a.GetTable(0);  // every raising read is done
  String map;
  params.GetString("map", map);
  LevelLoadRequest request;
  if (!ResolveLevel(map.c_str(), request.mapPath)) {
    CORE_LOG(LOG_WARNING, "ERROR: map '%s' does not exist", map.c_str());
    a.PushBool(false);
    return 0;
  }
  if (GNetworkSystem && GNetworkSystem->IsActive() && !GNetworkSystem->IsServer()) {
    CORE_LOG(LOG_WARNING, "StartGame is not allowed on client.");
    a.PushBool(false);
    return 0;
  }
  ScriptTable festivals;
  const bool hasFestivals = params.GetTable("festivals", festivals);
  if (hasFestivals) {
    const i32 n = festivals.Length();
    for (i32 i = 0; i < n; ++i) {  // 0-based reads of Lua's 1..n
      const char* name = nullptr;
      if (!festivals.GetStringAt(i, name) || !name) continue;
      const u32 f = FestivalOf(name);
      if (f < kFestivalCount) request.festivals.push_back(f);
    }
  }
  params.GetInt("envSettingPreset", request.envSettingPreset);
  Vec3 pos, dir, up;
  const bool hasPos = params.GetVec3("cameraPos", pos);
  const bool hasDir = params.GetVec3("cameraDir", dir);
  const bool hasUp = params.GetVec3("cameraUp", up);
  dir = DirectionOr(hasDir ? dir : Vec3(), kDefaultForward);
  up = DirectionOr(hasUp ? up : Vec3(), kDefaultUp);
  request.hasCamera = (hasPos || hasDir || hasUp) && (!hasPos || IsFinite(pos));
  if (hasPos && !IsFinite(pos))
    CORE_LOG(LOG_ERROR, "StartGame: the camera position (%g, %g, %g) is not finite; no camera pose.", pos.x, pos.y,
             pos.z);
  StoreVec(request.cameraPos, hasPos ? pos : Vec3());
  StoreVec(request.cameraDir, dir);
  StoreVec(request.cameraUp, up);

  bool camFly = false;
  params.GetBool("cam_fly", camFly);
  const LevelLoadRequest& current = GameLogic::CurrentRequest();
  if (camFly && GameLogic::IsInitialised() && request.mapPath.View() == current.mapPath.View() &&
      (request.envSettingPreset == -1 || request.envSettingPreset == current.envSettingPreset) &&
      (!hasFestivals || SameFestivals(request.festivals, current.festivals))) {
    if (Camera* camera = CurrentCamera(); camera && request.hasCamera)
      LookAlong(*camera, hasPos ? pos : camera->position, dir, up);
    if (CVar* mode = CVar::Find(StringView("cam_mode"))) mode->SetInt(EngineFlags::EditorMode() ? kCamModeEditorFly : kCamModeFly);
    a.PushBool(true);
    return 0;
  }
  if (NamedCallSend::ServerSends()) request.kind = LevelLoadRequest::KIND_HOST;
  params.GetString("gameplay", request.gameplay);
  request.gameplayRandomSeed = 0;
  params.GetUInt("gameplayRandomSeed", request.gameplayRandomSeed);
  ScriptTable extra;
  if (params.GetTable("extra", extra)) extra.ToDict(request.extra);
  params.GetBool("makeReplay", request.makeReplay);
  params.GetBool("repSaveLocal", request.repSaveLocal);
  PostLevelLoadEvent(request);
  a.PushBool(true);
  return 0;
}

}  // namespace GameScript
