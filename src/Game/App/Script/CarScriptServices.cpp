// The car services the script functions reach, over the car entity: the perk state of cars and car
// parts and the deployed flag, and the spawning of cars from socket design tables for players and for
// no player. Installed with the world's entity services.
//
// Design files are read into the design records the server objects carry (their Dict form); a car from
// a design file is spawned from its layout (CarDesignSpawn.h). Player cars by design id, mobs and
// wagons need the design table, the mob definitions and the couplers, which this program does not
// have yet: those spawns log an ERROR and make nothing.
#include <cmath>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/App/CarDesignAssetManager.h"
#include "Game/App/GameplayRules.h"
#include "Game/App/Script/GameScriptCallbacks.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Core/Time/FrameTimer.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/CarParts/Sockets/SocketTables.h"
#include "Game/CarParts/CarPerks.h"
#include "Game/CarParts/CarSpawning.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Core/Xml/XmlDocument.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace {

CarPerkState* PerkStateOf(EngineEntity& entity) {
  if (Car* car = AsCar(&entity)) return &car->perk;
  if (CarPart* part = AsCarPart(&entity)) return &part->perk;
  return nullptr;
}

class GameCarPerks final : public CarPerks {
 public:
  // Only the definition's upper limit holds: a stack or value below zero is kept as given.
  bool SetPerkStack(EngineEntity& entity, i32 stack) override {
    CarPerkState* perk = PerkStateOf(entity);
    if (!perk) return false;
    perk->stack = perk->hasDef && stack > perk->maxStack ? perk->maxStack : stack;
    return true;
  }
  bool SetPerkValue(EngineEntity& entity, f32 value) override {
    CarPerkState* perk = PerkStateOf(entity);
    if (!perk) return false;
    perk->value = perk->hasDef && value > perk->maxValue ? perk->maxValue : value;
    return true;
  }
  // A car placed by another car. Drones and turrets count too once their classes exist.
  bool IsDeployed(const EngineEntity& entity) const override {
    const Car* car = AsCar(const_cast<EngineEntity*>(&entity));
    return car && car->IsDeployedBySkill();
  }
};

GameCarPerks s_carPerks;

// The car entity itself: the parts carry the definitions.
EntityDef& CarEntityDef() {
  static EntityDef def = [] {
    EntityDef d;
    d.classRecord = &Car::s_class;
    d.nameId = NameTable::Intern(StringView("Car"));
    return d;
  }();
  return def;
}

// The spawn-rate warning that ends every car spawn, counted while the battle runs.
void CheckSpawnRate() {
  GameplayRules* rules = CurrentGameplayRules();
  CheckCarSpawnRate(g_FrameTimer.realTime, rules && rules->StateMachine().Current() == GameplayRules::STATE_ACTIVE);
}

// Moves the car so that the bottom centre of the box around it and its parts lies at `position`.
void PlaceBottomCentre(Car& car, const Vec3& position) {
  Vec3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
  auto take = [&lo, &hi](const EngineEntity& e) {
    const Transform& t = e.GetTransform();
    for (u32 k = 0; k < 8; ++k) {
      const Vec3 corner(k & 1 ? e.m_localBoundsMax.x : e.m_localBoundsMin.x,
                        k & 2 ? e.m_localBoundsMax.y : e.m_localBoundsMin.y,
                        k & 4 ? e.m_localBoundsMax.z : e.m_localBoundsMin.z);
      const Vec3 w = t.TransformPoint(corner);
      lo = Vec3(fminf(lo.x, w.x), fminf(lo.y, w.y), fminf(lo.z, w.z));
      hi = Vec3(fmaxf(hi.x, w.x), fmaxf(hi.y, w.y), fmaxf(hi.z, w.z));
    }
  };
  take(car);
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (const CarPart* part = car.PartAt(i)) take(*part);
  const Vec3 bottom((lo.x + hi.x) * 0.5f, lo.y, (lo.z + hi.z) * 0.5f);
  Transform t = car.GetTransform();
  t.position = t.position + (position - bottom);
  if (t.position.IsValid()) car.SetTransform(t);
}

// A car from a socket design table: the cabin from "cabin" (an item text naming its definition),
// the parts of "parts" on their parents' sockets.
Car* BuildSocketCar(const ScriptTable& design, StringView name, const Transform& transform, bool createPhysics,
                    u32 layerMask) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || !design.IsValid()) return nullptr;
  const char* cabinText = nullptr;
  if (!design.GetString("cabin", cabinText) || !cabinText) {
    CORE_LOG(LOG_ERROR, "cabin not found");
    return nullptr;
  }
  DamageItems::ItemRef cabinItem;
  const EntityDef* cabinDef = nullptr;
  if (GameScript::ParseScriptItemText(StringView(cabinText), cabinItem) && !cabinItem.Empty())
    cabinDef = EntityDefTable::Get()->Find(cabinItem.name);
  if (!cabinDef) {
    CORE_LOG(LOG_ERROR, "SpawnCarDesign. cannot find EntityDef associated with KepItem '%s'", cabinText);
    return nullptr;
  }
  EntityContainer& container = world->Container();
  const u32 nameId = name.len ? NameTable::Intern(name) : 0;
  Car* car = AsCar(container.CreateEntity(&CarEntityDef(), Car::s_class, Guid(), nameId, layerMask, nullptr, transform,
                                          ENTITY_CREATE_NO_PHYSICS, nullptr, false));
  if (!car) return nullptr;
  EngineEntity* cabin = container.CreateEntity(cabinDef, EngineEntity::s_class, Guid(), 0, layerMask, nullptr,
                                               transform, ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  if (!cabin || !AsCarPart(cabin) || !car->AddPart(cabin)) {
    CORE_LOG(LOG_ERROR, "CarDesign. failed to spawn cabin from def '%.*s'", int(cabinDef->Name().len),
             cabinDef->Name().ptr);
    if (cabin) cabin->Remove();
    car->Remove();
    return nullptr;
  }
  // The parts hang in the car's own sockets and, nested, in theirs.
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  const bool repair = rules && rules->allowCarRepair;
  ScriptTable parts;
  if (design.GetTable("parts", parts) && parts.IsValid()) {
    const i32 n = parts.Length();
    for (i32 i = 0; i < n; ++i) {
      ScriptTable entry;
      if (parts.GetTableAt(i, entry)) SpawnSocketPartFromTable(*car, entry, *car, 1, repair);
    }
  }
  PlaceBottomCentre(*car, transform.position);
  if (createPhysics) {
    SetCarPartSetupSwitch(true);
    car->InitPhysics();
    SetCarPartSetupSwitch(false);
  }
  CheckSpawnRate();
  return car;
}

class GameCarSpawning final : public CarSpawning {
 public:
  bool LoadDesignFromFile(StringView path, u32&) override {
    NoDesigns("a design file", path);
    return false;
  }
  EngineEntity* SpawnPlayerCar(u32 slot, u32, const Transform&, bool) override {
    CORE_LOG(LOG_ERROR, "failed to car for player %u: no car designs in this program", slot);
    return nullptr;
  }
  EngineEntity* SpawnPlayerCarWithSockets(u32 slot, const ScriptTable& design, const Transform& transform) override {
    if (slot >= PlayerTable::kSlots) return nullptr;
    // The previous car goes right after this frame's think pass.
    if (Car* previous = AsCar(PlayerControl::GetPlayerEntity(slot)))
      if (EntityWorld* world = GameLogic::MainWorld()) world->Container().RemoveAfterThink(previous);
    const PlayerTable::Record& record = PlayerTable::At(slot);
    StaticString512_t name;
    if (record.name.Length())
      name.Assign(record.name.View());
    else
      name.Format("player_%u", slot);
    Car* car = BuildSocketCar(design, name.View(), transform, true, 1);
    if (!car) {
      CORE_LOG(LOG_ERROR, "failed to car for player %u", slot);
      return nullptr;
    }
    PlayerControl::SV_SetPlayerControlledEntity(slot, car);
    car->SetRelationshipGroup(record.relationshipGroup);
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnPlayerCarSpawned(slot, *car);
    // The quests whose progress depends on the design look at this car.
    if (!GameLogic::IsClient() && Rules::RulesExternal().questCarSpawned) Rules::RulesExternal().questCarSpawned(slot);
    GameEvents* events = GameEvents::Get();
    ScriptSystem* scripts = ScriptSystem::Get();
    // Told to the listeners at once, and only where the battle is run.
    if (events && scripts && !GameLogic::IsClient()) {
      const ScriptTable params = ScriptTable::CreateTable(scripts->State());
      params.SetNumber("playerIdx", static_cast<double>(slot));
      params.SetNumber("carId", static_cast<double>(car->Handle()));
      events->CallEvent("SV_OnPlayerCarSpawned", params);
    }
    return car;
  }
  // Read and parse failures are logged by the readers; nothing is spawned then.
  EngineEntity* SpawnCarDesignFromFile(StringView path, StringView name, const Transform& transform,
                                       bool createPhysics) override {
    EntityWorld* world = GameLogic::MainWorld();
    if (!world) return nullptr;
    StaticString512_t shown;
    shown.Assign(path);
    if (!path.len || !FileSystem::Exists(path)) {
      CORE_LOG(LOG_ERROR, "EditorDesignHelpers. Failed to read file '%s'.", shown.c_str());
      return nullptr;
    }
    Dict design;
    ReadDesignFile(path, design);
    CarDesignLayout layout;
    if (!ReadCarDesignLayout(design, layout, shown.c_str())) {
      CORE_LOG(LOG_ERROR, "CarDesign. Failed to parse file '%s'.", shown.c_str());
      return nullptr;
    }
    Car* car = SpawnCarDesign(world->Container(), false, layout, transform, name, createPhysics, -1, 0);
    if (car) CheckSpawnRate();
    return car;
  }
  EngineEntity* SpawnCarWithSockets(const ScriptTable& design, StringView name, const Transform& transform,
                                    bool createPhysics) override {
    return BuildSocketCar(design, name, transform, createPhysics, 1);
  }
  // A mob from a blueprint of its definition: the rules' choice (none is made by the rules yet), else
  // one at random with the shared generator; the car is named after the definition, made unique.
  EngineEntity* SpawnMob(StringView mobDefName, const Transform& transform, i32 relationGroup,
                         bool createPhysics) override {
    const SharedString name(mobDefName);
    const MobDef* mob = FindMobDef(name);
    if (!mob) {
      CORE_LOG(LOG_ERROR, "Cannot find MobDef '%.*s'", int(mobDefName.len), mobDefName.ptr);
      return nullptr;
    }
    if (mob->BlueprintCount() == 0) {
      CORE_LOG(LOG_ERROR, "No valid blueprints for MobDef '%.*s'", int(mobDefName.len), mobDefName.ptr);
      return nullptr;
    }
    const SharedString& blueprint = mob->Blueprint(SharedRandom::NextIndex(mob->BlueprintCount()));
    EntityWorld* world = GameLogic::MainWorld();
    if (!world) return nullptr;
    CarDesignAssetRef asset = CarDesignAssetManager::Acquire(blueprint, false);
    CarDesignLayout layout;
    if (!asset || !asset->Loaded() || !ReadCarDesignLayout(asset->Design().data, layout, blueprint.c_str()))
      return nullptr;  // the design table reports designs that failed to load
    const String carName = world->Container().MakeUniqueName(mobDefName);
    Car* car = SpawnCarDesign(world->Container(), false, layout, transform, carName.View(), createPhysics, -1, 0);
    if (!car) return nullptr;
    // The mob's definition: its scales now, the parameters with the car's first recalculation.
    car->m_mobIndex = mob->index;
    car->m_script.mobDefName = NameTable::Intern(mobDefName);
    car->RefreshPveMobScale(true);
    car->SetRelationshipGroup(relationGroup);
    CheckSpawnRate();
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnMobCarSpawned(*car);
    GameEvents* events = GameEvents::Get();
    ScriptSystem* scripts = ScriptSystem::Get();
    if (events && scripts && !GameLogic::IsClient()) {
      const ScriptTable params = ScriptTable::CreateTable(scripts->State());
      params.SetNumber("carId", static_cast<double>(car->Handle()));
      params.SetString("mobDefName", name.c_str());
      events->CallEvent("SV_OnMobCarSpawned", params);  // at once, like a player's car
    }
    return car;
  }
  void SetCarHealthScale(EngineEntity& car, f32 scale) override {
    if (Car* c = AsCar(&car)) c->SetHealthScale(scale);
  }
  EngineEntity* SpawnWagon(EngineEntity&, u32, bool, bool) override {
    CORE_LOG(LOG_ERROR, "SV_SpawnWagon: no car designs or couplers in this program");
    return nullptr;
  }
  // A missing file is an empty design, said nowhere; one that does not parse is logged.
  void ReadDesignFile(StringView path, Dict& out) override {
    out = Dict();
    if (!path.len || !FileSystem::Exists(path)) return;
    XmlDocument doc;
    CarDesign design;
    StaticString512_t shown;
    shown.Assign(path);
    if (!doc.LoadFile(path) || !CarDesign::ReadFromXml(design, doc.Child("CarDesign"), shown.c_str())) {
      CORE_LOG(LOG_ERROR, "EditorDesignHelpers. Failed to read file '%s'.", shown.c_str());
      return;
    }
    out = std::move(design.data);
  }

 private:
  static void NoDesigns(const char* what, StringView path) {
    CORE_LOG(LOG_ERROR, "%s '%.*s' cannot be read: no car designs in this program", what, int(path.len), path.ptr);
  }
};

GameCarSpawning s_carSpawning;
}  // namespace

namespace GameScript {
void InstallCarServices() {
  if (!CarPerks::Get()) CarPerks::Install(&s_carPerks);
  if (!CarSpawning::Get()) CarSpawning::Install(&s_carSpawning);
}
void RemoveCarServices() {
  if (CarPerks::Get() == &s_carPerks) CarPerks::Install(nullptr);
  if (CarSpawning::Get() == &s_carSpawning) CarSpawning::Install(nullptr);
}
}  // namespace GameScript
