// The server's script functions over the car movement manager: start a record on an entity, ask about
// its playback, and read a record's first and last pose. On a client each returns nothing after its
// argument checks. Refusals after the checks are script errors without a message of their own (the
// binding raises the last argument), except that a missing record makes StartPlay give false.
#include <cmath>

#include "Core/Script/ScriptSystem.h"
#include "Core/Text/FilePath.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Cinematics/CarMovementManager.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Entity/BaseEntity.h"

namespace {
constexpr i32 kNoMessage = -1;

EngineEntity* EntityArg(const ScriptArgs& a) {
  return static_cast<EngineEntity*>(a.TryGetObject(0, BaseEntity::s_class));
}

// Record names are cut to a path's length before the lookup.
FilePath RecordName(const ScriptArgs& a, i32 at) {
  size_t length = 0;
  const char* text = lua_tolstring(a.L, at + 1, &length);
  FilePath name;
  name.Assign(text, static_cast<u32>(length));
  return name;
}

// The playback driving the entity argument, or null.
const CarMovementManager::Playback* PlaybackOf(const ScriptArgs& a, const CarMovementManager* manager) {
  const EngineEntity* entity = EntityArg(a);
  const i32 index = entity && manager ? manager->FindPlayback(entity) : -1;
  return index < 0 ? nullptr : &manager->PlaybackAt(index);
}

i32 PushPlaybackValue(ScriptArgs& a, f64 (*value)(const CarMovementManager&, const CarMovementManager::Playback&)) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Object, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  const CarMovementManager* manager = CarMovementManager::Get();
  const CarMovementManager::Playback* playback = PlaybackOf(a, manager);
  if (!playback) return kNoMessage;
  const f64 v = value(*manager, *playback);
  if (!(v >= 0.0)) return kNoMessage;  // below 0 or not a number
  a.PushNumber(v);
  return 0;
}

i32 PushRecordPose(ScriptArgs& a, bool last) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  const CarMovementManager* manager = CarMovementManager::Get();
  const FilePath name = RecordName(a, 0);
  const i32 record = manager ? manager->FindRecord(name.View()) : -1;
  if (record < 0) return kNoMessage;
  const i32 count = manager->GetFrameCount(record);
  if (count < 0 || (last && count == 0)) return kNoMessage;
  Vec3 position, direction;
  if (!manager->GetFramePosDir(record, last ? count - 1 : 0, position, direction)) return kNoMessage;
  a.PushVec3(position);
  a.PushVec3(direction);
  return 0;
}
}  // namespace

namespace GameScript {

// A third argument, read without a type check, is the play speed (default 1).
i32 SV_CarMovement_StartPlay(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Object, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  const f32 playSpeed = a.Has(2) ? a.GetFloat(2) : 1.0f;
  if (GameLogic::IsClient()) return 0;
  // A speed at or below 0, or not a number, would never play the record on.
  if (!(playSpeed > 0.0f) || !std::isfinite(playSpeed)) return kNoMessage;
  CarMovementManager* manager = CarMovementManager::Get();
  const FilePath name = RecordName(a, 1);
  a.PushBool(manager && manager->StartPlay(EntityArg(a), name.View(), playSpeed));
  return 0;
}

i32 SV_CarMovement_IsPlaying(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Object, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  a.PushBool(PlaybackOf(a, CarMovementManager::Get()) != nullptr);
  return 0;
}

// At play speed 1 the current frame's time stamp, else the game time since the start.
i32 SV_CarMovement_GetRecordTime(ScriptArgs& a) {
  return PushPlaybackValue(a, [](const CarMovementManager& m, const CarMovementManager::Playback& p) -> f64 {
    if (p.playSpeed != 1.0f) return g_FrameTimer.gameTime - p.startTime;
    return m.GetFrameTime(p.record, p.frame);
  });
}

i32 SV_CarMovement_GetRecordDuration(ScriptArgs& a) {
  return PushPlaybackValue(a, [](const CarMovementManager& m, const CarMovementManager::Playback& p) -> f64 {
    const i32 count = m.GetFrameCount(p.record);
    return count > 0 ? m.GetFrameTime(p.record, count - 1) : 0.0;
  });
}

i32 SV_CarMovement_GetRecordPlaySpeed(ScriptArgs& a) {
  return PushPlaybackValue(
      a, [](const CarMovementManager&, const CarMovementManager::Playback& p) -> f64 { return p.playSpeed; });
}

i32 SV_CarMovement_GetStartPosDir(ScriptArgs& a) { return PushRecordPose(a, false); }
i32 SV_CarMovement_GetEndPosDir(ScriptArgs& a) { return PushRecordPose(a, true); }

// A table keyed by each car's tag: {pos, dir, design}. No cinematic manager, or a cinematic that does
// not load, is a script error without a message of its own.
i32 SV_Cinematic_GetCarsEndPosDir(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  const CinematicManager* cinematics = CinematicManager::Get();
  if (!cinematics) return kNoMessage;
  size_t length = 0;
  const char* text = lua_tolstring(a.L, 1, &length);
  Vector<CinematicCarEnd> cars;
  if (!cinematics->GetCarsEndPosDir(SharedString(StringView(text, static_cast<u32>(length))), cars)) return kNoMessage;
  lua_State* L = a.L;
  lua_createtable(L, 0, static_cast<int>(cars.Size()));
  for (const CinematicCarEnd& car : cars) {
    lua_pushlstring(L, car.tag.View().ptr, car.tag.View().len);
    lua_createtable(L, 0, 3);
    a.PushVec3(car.position);
    lua_setfield(L, -2, "pos");
    a.PushVec3(car.direction);
    lua_setfield(L, -2, "dir");
    lua_pushlstring(L, car.design.View().ptr, car.design.View().len);
    lua_setfield(L, -2, "design");
    lua_rawset(L, -3);
  }
  return 0;
}

}  // namespace GameScript
