// The script functions that spawn cars of no player (from a design file, a socket table, a mob
// definition, a wagon behind a car) and read a design file as a table. The spawning functions refuse
// on a client; the car module's spawning service does the work.
#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Gameplay/Script/ScriptSpawnArgs.h"
#include "Game/Car/Car.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Entity/RelationshipTable.h"

namespace {
// Used for a null name as well as an empty one; the name given is only a prefix, which the main
// world's entity container turns into a unique one.
constexpr const char* kDefaultCarName = "Car";

// The spawn name made unique in the main world ("Car" for an empty one).
String UniqueCarName(const char* name) {
  const StringView prefix(name && name[0] ? name : kDefaultCarName);
  EntityWorld* world = GameLogic::MainWorld();
  // Without a main world there are no names to compare with, so the prefix comes back unchanged.
  return world ? world->Container().MakeUniqueName(prefix) : String(prefix);
}


// pos, dir, scale at `first` and createPhys after them.
ScriptSpawnArgs::Result ReadSpawn(const ScriptArgs& a, i32 first, const char* function, Transform& transform,
                                  bool& createPhysics, i32* status) {
  // Indices count from 0: with `first` 2, as both callers pass, the position is argument 2, the
  // direction 3, the scale 4 and createPhys 5. `transform` is to be used only when the result is
  // kOk.
  const ScriptSpawnArgs::Result r = ScriptSpawnArgs::Read(a, first, function, false, transform, status);
  if (r != ScriptSpawnArgs::kOk) return r;
  if (!a.CheckOptionalArg(first + 3, ScriptValueType::Boolean, status)) return ScriptSpawnArgs::kFailed;
  // An absent argument means true; only an explicit false turns physics off.
  createPhysics = !a.Has(first + 3) || a.GetBool(first + 3);
  return ScriptSpawnArgs::kOk;
}
}  // namespace

namespace GameScript {

// Null leaves the answer to the caller: the car and mob functions hand a null object to
// PushObject, SV_SpawnWagon pushes nil. The error carries the name of the script function that
// asked.
CarSpawning* CarSpawningFor(const char* function) {
  CarSpawning* spawning = CarSpawning::Get();
  if (!spawning) CORE_LOG(LOG_ERROR, "%s: no car spawning in this program; nothing spawned", function);
  return spawning;
}

i32 SV_SpawnCarDesign(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  // Stands after the check of the first two arguments, so a malformed call gets its argument
  // status on a client too.
  if (ForbiddenOnClient("SV_SpawnCarDesign")) return 0;
  const char* file = a.GetString(0);
  // An empty file name ends the call with nothing pushed, whereas a missing spawning service still
  // pushes a null object.
  if (!file[0]) return 0;
  Transform transform;
  bool createPhysics = true;
  if (const ScriptSpawnArgs::Result r = ReadSpawn(a, 2, "SV_SpawnCarDesign", transform, createPhysics, &status); r != ScriptSpawnArgs::kOk)
    return ScriptSpawnArgs::StatusOf(r, status);
  const String name = UniqueCarName(a.GetString(1));
  CarSpawning* spawning = CarSpawningFor("SV_SpawnCarDesign");
  a.PushObject(spawning ? spawning->SpawnCarDesignFromFile(StringView(file), name.View(), transform, createPhysics)
                        : nullptr);
  return 0;
}

i32 SV_SpawnCarWithSockets(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Table, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  if (ForbiddenOnClient("SV_SpawnCarWithSockets")) return 0;
  Transform transform;
  bool createPhysics = true;
  if (const ScriptSpawnArgs::Result r = ReadSpawn(a, 2, "SV_SpawnCarWithSockets", transform, createPhysics, &status); r != ScriptSpawnArgs::kOk)
    return ScriptSpawnArgs::StatusOf(r, status);
  // Every raising read is done: handles with destructors from here on.
  const ScriptTable design = a.GetTable(0);
  // An empty socket table spawns nothing and pushes nothing; leaving here also avoids making a
  // unique name for no car.
  if (design.IsEmpty()) return 0;
  const String name = UniqueCarName(a.GetString(1));
  CarSpawning* spawning = CarSpawningFor("SV_SpawnCarWithSockets");
  a.PushObject(spawning ? spawning->SpawnCarWithSockets(design, name.View(), transform, createPhysics) : nullptr);
  return 0;
}

i32 SV_SpawnMob(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  if (ForbiddenOnClient("SV_SpawnMob")) return 0;
  const char* defName = a.GetString(0);
  if (!defName[0]) return 0;
  // pos and dir at 1 and 2, the relation at 3, then scale and createPhys.
  if (!a.CheckOptionalArg(1, ScriptValueType::Vec3, &status) || !a.CheckOptionalArg(2, ScriptValueType::Vec3, &status) ||
      !a.CheckOptionalArg(3, ScriptValueType::Number, &status))
    return status;
  // Group 0 applies when the script gives no relation.
  i64 relation = 0;
  if (a.Has(3)) {
    relation = a.GetInt(3);
    // Compared as i64, before the narrowing to i32 in the spawn call: 4294967296 would narrow to 0
    // and pass for a valid group. Negative values and kGroupCount itself are refused.
    if (relation < 0 || relation >= static_cast<i64>(RelationshipTable::kGroupCount)) {
      CORE_LOG(LOG_ERROR, "SV_SpawnMob: relation group must be in range 0..%i",
               static_cast<int>(RelationshipTable::kGroupCount));
      return -1;  // no message: the binding raises the last argument
    }
  }
  // The scale stands behind the relation.
  Transform transform;
  // The trailing 4 is the scale's index; right behind pos and dir it would be 3, which the
  // relation occupies. ReadSpawn does not fit for the same reason: from `first` 1 it would look
  // for createPhys at 4, where the scale is.
  if (const ScriptSpawnArgs::Result r = ScriptSpawnArgs::Read(a, 1, "SV_SpawnMob", false, transform, &status, 4); r != ScriptSpawnArgs::kOk)
    return ScriptSpawnArgs::StatusOf(r, status);
  if (!a.CheckOptionalArg(5, ScriptValueType::Boolean, &status)) return status;
  const bool createPhysics = !a.Has(5) || a.GetBool(5);
  CarSpawning* spawning = CarSpawningFor("SV_SpawnMob");
  a.PushObject(spawning ? spawning->SpawnMob(StringView(defName), transform, static_cast<i32>(relation), createPhysics)
                        : nullptr);
  return 0;
}

i32 SV_SpawnWagon(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Object, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  if (ForbiddenOnClient("SV_SpawnWagon")) return 0;
  // CheckArg has only established that this is an object; asking for Car's class here turns away
  // entities of other kinds.
  auto* parent = static_cast<EngineEntity*>(a.TryGetObject(0, Car::s_class));
  if (!parent) {
    CORE_LOG(LOG_ERROR, "SV_SpawnWagon: invalid parentCar.");
    return 0;
  }
  CarSpawning* spawning = CarSpawningFor("SV_SpawnWagon");
  if (!spawning) {
    a.PushNil();
    return 0;
  }
  const char* file = a.GetString(1);
  u32 design = 0;
  // The empty name is tested first and so never reaches the loader. On success `design` holds the
  // value that SpawnWagon takes to identify the loaded design.
  if (!file[0] || !spawning->LoadDesignFromFile(StringView(file), design)) {
    CORE_LOG(LOG_ERROR, "SV_SpawnWagon: invalid design.");
    return 0;
  }
  // Checked after the design was read.
  if (!a.CheckOptionalArg(2, ScriptValueType::Boolean, &status) ||
      !a.CheckOptionalArg(3, ScriptValueType::Boolean, &status))
    return status;
  // Both flags are false when absent, unlike createPhys of the other spawning functions, which is
  // true.
  const bool damageable = a.Has(2) && a.GetBool(2);
  const bool staticPhysics = a.Has(3) && a.GetBool(3);
  EngineEntity* wagon = spawning->SpawnWagon(*parent, design, damageable, staticPhysics);
  // A failed spawn pushes nothing, so the script gets no value rather than a null object.
  if (wagon) a.PushObject(wagon);
  return 0;
}

i32 GetCarDesignFromFile(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  const char* file = a.GetString(0);
  Dict design;
  // Allowed on a client, since it spawns nothing. Without the service `design` stays empty and the
  // script still receives a table; the outcome of the read is not reported to it.
  if (CarSpawning* spawning = CarSpawning::Get()) spawning->ReadDesignFile(StringView(file), design);
  const ScriptTable table = ScriptTable::FromDict(a.L, design);
  a.PushTable(table);
  return 0;
}

}  // namespace GameScript
