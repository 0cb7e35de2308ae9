// The mission scripts' custom HUD marker functions over the level's marker store. On a network client
// each logs that it cannot run there before reading any argument, and the set functions answer
// 4294967295; without a store they do nothing (the set functions answer the same).
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"

namespace {

constexpr f64 kNoId = 4294967295.0;

// An entity as a script names it: an object, or its handle as a number; -1 for neither.
i32 EntityArg(ScriptArgs& a, i32 i) {
  if (a.GetType(i) == ScriptValueType::Number) {
    // A handle is 32 bits (read either way round); a number beyond them names no entity.
    const i64 v = a.GetInt(i);
    return v >= INT32_MIN && v <= static_cast<i64>(UINT32_MAX) ? static_cast<i32>(static_cast<u32>(v)) : -1;
  }
  if (a.GetType(i) == ScriptValueType::Object)
    if (auto* e = static_cast<EngineEntity*>(a.TryGetObject(i, EngineEntity::s_class))) return static_cast<i32>(e->Handle());
  return -1;
}

// A team argument: a whole number in the i32 range, else -2 (refused by the store as no team).
i32 TeamArg(ScriptArgs& a, i32 i) {
  const f64 t = a.GetNumber(i);
  return std::isfinite(t) && t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<i32>(t) : -2;
}

// True on a network client, after logging that `name` cannot run there.
bool RefusedOnClient(const char* name) {
  if (!GameLogic::IsClient()) return false;
  CORE_LOG(LOG_ERROR, "%s(): cannot be called on client", name);
  return true;
}

// An entity argument: a number (its handle) or the entity object itself.
bool CheckEntityArg(ScriptArgs& a, i32 i, i32* status) {
  return a.GetType(i) == ScriptValueType::Object || a.CheckArg(i, ScriptValueType::Number, status);
}

i32 SetMarker(ScriptArgs& a, bool atEntity) {
  if (RefusedOnClient(atEntity ? "SV_CustomHudMarkerSetAtEntity" : "SV_CustomHudMarkerSetAtPos")) {
    a.PushNumber(kNoId);
    return 0;
  }
  i32 status = 0;
  if (!a.CheckCount(3, &status)) return status;
  if (atEntity ? !CheckEntityArg(a, 0, &status) : !a.CheckArg(0, ScriptValueType::Vec3, &status)) return status;
  bool notify = true;
  if (!a.CheckArg(1, ScriptValueType::String, &status) || !a.CheckArg(2, ScriptValueType::Number, &status) ||
      !a.CheckOptionalArg(3, ScriptValueType::Boolean, &status))
    return status;
  if (a.Has(3)) notify = a.GetBool(3);
  CustomHudMarkers* store = CustomHudMarkers::Get();
  if (!store) {
    a.PushNumber(kNoId);
    return 0;
  }
  const Vec3 pos = atEntity ? Vec3() : a.GetVec3(0);
  const i32 entity = atEntity ? EntityArg(a, 0) : -1;
  const u32 id = store->SetSystemMakerInternal(pos, entity, SharedString(a.GetString(1)), TeamArg(a, 2), notify,
                                               atEntity);
  a.PushNumber(static_cast<f64>(id));
  return 0;
}

}  // namespace

namespace GameScript {

i32 SV_CustomHudMarkerSetAtPos(ScriptArgs& a) { return SetMarker(a, false); }
i32 SV_CustomHudMarkerSetAtEntity(ScriptArgs& a) { return SetMarker(a, true); }

i32 SV_CustomHudMarkerRemoveById(ScriptArgs& a) {
  if (RefusedOnClient("SV_CustomHudMarkerRemoveById")) return 0;
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::Number, &status))
    return status;
  const f64 id = a.GetNumber(0);
  const u32 marker = std::isfinite(id) && id >= 0.0 && id < kNoId ? static_cast<u32>(id) : CustomHudMarkers::kNoMarker;
  if (CustomHudMarkers* store = CustomHudMarkers::Get()) store->RemoveSystemMarkerById(marker, TeamArg(a, 1));
  return 0;
}

i32 SV_CustomHudMarkerRemoveByEntity(ScriptArgs& a) {
  if (RefusedOnClient("SV_CustomHudMarkerRemoveByEntity")) return 0;
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !CheckEntityArg(a, 0, &status) || !a.CheckArg(1, ScriptValueType::Number, &status))
    return status;
  if (CustomHudMarkers* store = CustomHudMarkers::Get()) store->RemoveSystemMarkerByEntity(EntityArg(a, 0), TeamArg(a, 1));
  return 0;
}

i32 SV_CustomHudMarkerRemoveAll(ScriptArgs& a) {
  if (RefusedOnClient("SV_CustomHudMarkerRemoveAll")) return 0;
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (CustomHudMarkers* store = CustomHudMarkers::Get()) store->RemoveAllSystemMarkers(TeamArg(a, 0));
  return 0;
}

}  // namespace GameScript
