// A car spawning service for the script function tests: records what was asked and answers with
// cars made in the main world (or nothing, for the names it is told to refuse).
#pragma once
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Math/Transform.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/WorldEntities/Services/CarSpawning.h"

// Each spawn call writes its arguments to spawns before it decides on an answer, so refused
// requests are recorded too. Design reads go to loaded only. The cars are real entities, so a
// level with a main world must be running before any of them is made.
struct RecordingCarSpawning : CarSpawning {
  // One record serves all kinds of spawn. Fields that a kind doesn't use keep these defaults, so a
  // false or 0 may mean 'not part of this request'; check kind first.
  struct Spawn {
    std::string kind;  // "player", "sockets", "design", "carSockets", "mob", "wagon"
    u32 slot = 0;
    u32 design = 0;
    Transform transform;
    bool storeDesign = false;
    std::string name;
    bool createPhysics = false;
    i32 relation = 0;
    bool damageable = false;
    bool staticPhysics = false;
    // Kept for comparing addresses and not owned; it says nothing about whether the entity still
    // exists.
    EngineEntity* parent = nullptr;
  };
  std::vector<Spawn> spawns;
  std::vector<std::string> loaded;
  // All the cars are created from this one definition, passed by address, so the constructor fills
  // it in before any call can come.
  EntityDef carDef;
  bool refuseWagon = false;

  RecordingCarSpawning() {
    carDef.classRecord = &Car::s_class;
    carDef.nameId = NameTable::Intern(StringView("script_car"));
  }
  bool LoadDesignFromFile(StringView path, u32& design) override {
    // The view is copied with its length, because it need not end in a zero byte. It is recorded
    // before the refusal, so failed requests can be checked as well.
    loaded.emplace_back(path.ptr, path.len);
    if (loaded.back() == "missing.design") return false;
    // A fixed number that tests can tell from a player's stored design. On refusal design is left
    // untouched.
    design = 900;
    return true;
  }
  // An empty name becomes name id 0 and isn't interned. The world is used without a null check, so
  // calling this outside a level fails.
  EngineEntity* MakeCar(StringView name = StringView()) {
    return GameLogic::MainWorld()->Container().CreateEntity(&carDef, Car::s_class, Guid(),
                                                            name.len ? NameTable::Intern(name) : 0, 3, nullptr,
                                                            Transform::Identity(), 0, nullptr, false);
  }
  EngineEntity* SpawnPlayerCar(u32 slot, u32 design, const Transform& t, const PlayerCarOptions& options) override {
    Spawn s;
    // Of the options only storeDesign is kept; a test that cares about another one has to add a
    // field to Spawn.
    s.kind = "player", s.slot = slot, s.design = design, s.transform = t, s.storeDesign = options.storeDesign;
    spawns.push_back(s);
    return MakeCar();
  }
  // The socket table isn't recorded, so tests can see that the call came but not which parts it
  // named.
  EngineEntity* SpawnPlayerCarWithSockets(u32 slot, const ScriptTable&, const Transform& t) override {
    Spawn s;
    s.kind = "sockets", s.slot = slot, s.transform = t;
    spawns.push_back(s);
    return MakeCar();
  }
  // The path goes to loaded and the name to the record. missing.design still adds a spawn although
  // the answer is null, so the number of records isn't the number of cars made.
  EngineEntity* SpawnCarDesignFromFile(StringView path, StringView name, const Transform& t, bool phys) override {
    Spawn s;
    s.kind = "design", s.name.assign(name.ptr, name.len), s.transform = t, s.createPhysics = phys;
    loaded.emplace_back(path.ptr, path.len);
    spawns.push_back(s);
    return loaded.back() == "missing.design" ? nullptr : MakeCar(name);
  }
  EngineEntity* SpawnCarWithSockets(const ScriptTable&, StringView name, const Transform& t, bool phys) override {
    Spawn s;
    s.kind = "carSockets", s.name.assign(name.ptr, name.len), s.transform = t, s.createPhysics = phys;
    spawns.push_back(s);
    return MakeCar(name);
  }
  EngineEntity* SpawnMob(StringView def, const Transform& t, i32 relation, bool phys) override {
    Spawn s;
    // The definition's name is stored in the name field, while the car made below gets no name.
    s.kind = "mob", s.name.assign(def.ptr, def.len), s.transform = t, s.relation = relation, s.createPhysics = phys;
    spawns.push_back(s);
    return MakeCar();
  }
  EngineEntity* SpawnWagon(EngineEntity& parent, u32 design, bool damageable, bool staticPhysics) override {
    Spawn s;
    s.kind = "wagon", s.design = design, s.parent = &parent, s.damageable = damageable,
    s.staticPhysics = staticPhysics;
    spawns.push_back(s);
    // The refusal comes after the record, so a test can see the settings of a wagon that was never
    // made.
    return refuseWagon ? nullptr : MakeCar();
  }
  // Every path gives the same single entry, missing.design included, because this function has no
  // way to report a failure.
  void ReadDesignFile(StringView path, Dict& out) override {
    loaded.emplace_back(path.ptr, path.len);
    out.SetString("cabin", "cab_basic");
  }
};
