// The mission scripts' custom HUD marker functions over the level's marker store. On a client the
// store logs its own "cannot be called on client" line and the set functions answer 4294967295.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/App/Script/GameScriptCallbacks.h"
#include "Game/Durnvale/Gameplay/CustomHudMarkers.h"

namespace {

constexpr f64 kNoId = 4294967295.0;

// An entity as a script names it: an object, or its handle as a number; -1 for neither.
i32 EntityArg(ScriptArgs& a, i32 i) {
  if (a.GetType(i) == ScriptValueType::Number) return static_cast<i32>(a.GetInt(i));
  if (a.GetType(i) == ScriptValueType::Object)
    if (auto* e = static_cast<EngineEntity*>(a.TryGetObject(i, EngineEntity::s_class))) return static_cast<i32>(e->Handle());
  return -1;
}

// A team argument: a whole number in the i32 range, else -2 (refused by the store as no team).
i32 TeamArg(ScriptArgs& a, i32 i) {
  const f64 t = a.GetNumber(i);
  return std::isfinite(t) && t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<i32>(t) : -2;
}

bool Wanted(ScriptArgs& a, i32 i) { return !a.Has(i) || a.GetType(i) == ScriptValueType::Nil || a.GetBool(i); }

i32 SetMarker(ScriptArgs& a, bool atEntity) {
  i32 status = 0;
  if (!a.CheckCount(3, &status) || !a.CheckArg(1, ScriptValueType::String, &status) ||
      !a.CheckArg(2, ScriptValueType::Number, &status))
    return status;
  if (!atEntity && !a.CheckArg(0, ScriptValueType::Vec3, &status)) return status;
  CustomHudMarkers* store = CustomHudMarkers::Get();
  if (!store) {
    a.PushNumber(kNoId);
    return 0;
  }
  const Vec3 pos = atEntity ? Vec3() : a.GetVec3(0);
  const i32 entity = atEntity ? EntityArg(a, 0) : -1;
  const u32 id = store->SetSystemMakerInternal(pos, entity, SharedString(a.GetString(1)), TeamArg(a, 2), Wanted(a, 3),
                                               atEntity);
  a.PushNumber(static_cast<f64>(id));
  return 0;
}

}  // namespace

namespace GameScript {

i32 SV_CustomHudMarkerSetAtPos(ScriptArgs& a) { return SetMarker(a, false); }
i32 SV_CustomHudMarkerSetAtEntity(ScriptArgs& a) { return SetMarker(a, true); }

i32 SV_CustomHudMarkerRemoveById(ScriptArgs& a) {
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
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(1, ScriptValueType::Number, &status)) return status;
  if (CustomHudMarkers* store = CustomHudMarkers::Get()) store->RemoveSystemMarkerByEntity(EntityArg(a, 0), TeamArg(a, 1));
  return 0;
}

i32 SV_CustomHudMarkerRemoveAll(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  if (CustomHudMarkers* store = CustomHudMarkers::Get()) store->RemoveAllSystemMarkers(TeamArg(a, 0));
  return 0;
}

}  // namespace GameScript
