// The car services the script functions reach, over the car entity: the perk state of cars and car
// parts and the deployed flag, the spawning of cars from socket design tables for players and for no
// player, and the precache steps of design files and mob definitions for the level's precache scripts
// (and of the car designs the garage editor's undo snapshots hold).
// Installed with the world's entity services.
//
// Design files are read into the design records the server objects carry (their Dict form); a car from
// a design file is spawned from its layout (CarDesignSpawn.h).
//
// A player's design id is one this service handed out for a design file it read (`LoadDesignFromFile`,
// ids from 1 in reading order, one per path); 0 (the player has none) is the design file named by
// `sv_defaultPlayerCarDesign`. The back end's design ids come with the design service: any other id
// is logged and spawns nothing. A wagon is coupled behind its parent through the car modules' couplers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Script/CarSpawnMessages.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Rules/ThreadKeptLists.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/CarParts/Designs/DesignPlaceholder.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/WorldEntities/Services/DefPreviewHooks.h"
#include "Game/CarParts/Garage/RankedEventSkins.h"
#include "Game/CarParts/Previews/CarDesignPreview.h"
#include "Game/CarParts/Previews/PreviewHooks.h"
#include "Game/CarParts/Sockets/SocketTables.h"
#include "Game/WorldEntities/Services/CarPerks.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/Turret.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Editor/CarEditorUndo.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/DyeingComponent.h"
#include "GameShared/CarHeroDef.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/WorldEntities/Services/CarDesignServices.h"
#include "Engine/Renderer/RenderModel.h"
#include "Core/Xml/XmlDocument.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

CVar sv_defaultPlayerCarDesign("sv_defaultPlayerCarDesign", CVAR_STRING, "gamedata/designs/demo_buggy.xml");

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
  // Every drone and turret is placed by a car; a car only when another car placed it.
  bool IsDeployed(const EngineEntity& entity) const override {
    if (entity.IsA(Quadrocopter::s_class) || entity.IsA(Turret::s_class)) return true;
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
Car* SpawnCarFromSocketTable(const ScriptTable& design, StringView name, const Transform& transform,
                             bool createPhysics, u32 layerMask) {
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
  // A cabin of a car class is the car itself (its model carries the sockets); a cabin part rides on a
  // bare car and carries them there.
  const bool cabinIsCar = cabinDef->classRecord && cabinDef->classRecord->IsA(Car::s_class);
  Car* car = AsCar(container.CreateEntity(cabinIsCar ? cabinDef : &CarEntityDef(), Car::s_class, Guid(), nameId,
                                          layerMask, nullptr, transform, ENTITY_CREATE_NO_PHYSICS, nullptr, false));
  if (!car || car->IsRemoved()) {
    if (cabinIsCar)
      CORE_LOG(LOG_ERROR, "CarDesign. failed to spawn cabin from def '%.*s'", int(cabinDef->Name().len),
               cabinDef->Name().ptr);
    return nullptr;
  }
  EngineEntity* socketRoot = car;
  if (!cabinIsCar) {
    EngineEntity* cabin = container.CreateEntity(cabinDef, EngineEntity::s_class, Guid(), 0, layerMask, nullptr,
                                                 transform, ENTITY_CREATE_NO_PHYSICS, nullptr, false);
    if (!cabin || !AsCarPart(cabin) || !car->AddPart(cabin)) {
      CORE_LOG(LOG_ERROR, "CarDesign. failed to spawn cabin from def '%.*s'", int(cabinDef->Name().len),
               cabinDef->Name().ptr);
      if (cabin) cabin->Remove();
      car->Remove();
      return nullptr;
    }
    TiePartToCar(*car, *AsCarPart(cabin), cabinItem);
    socketRoot = cabin;
  }
  // The car is its cabin item, and damage it deals is booked to that item and the car's definition.
  SetEntityKepItem(car, cabinItem);
  DamageSource carSource;
  carSource.item = cabinItem;
  carSource.sourceName = car->Def() ? car->Def()->nameId : 0;
  DamageSourceComponent::SetDamageSource(car, carSource);
  // The parts hang in the cabin's sockets and, nested, in theirs.
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  const bool repair = rules && rules->allowCarRepair;
  // Where the rules allow friendly fire, friends' shots hit this car too.
  if (rules && rules->allowFriendlyFire) car->m_setupFlags |= kEntityFriendlyFireResist;
  ScriptTable parts;
  if (design.GetTable("parts", parts) && parts.IsValid()) {
    const i32 n = parts.Length();
    for (i32 i = 0; i < n; ++i) {
      ScriptTable entry;
      if (parts.GetTableAt(i, entry)) SpawnSocketPartFromTable(*car, entry, *socketRoot, 1, repair);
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

// The player's name (cut to 512 characters), or "player_<slot>" without one.
StaticString512_t PlayerCarName(u32 slot) {
  const PlayerTable::Record& record = PlayerTable::At(slot);
  StaticString512_t name;
  if (record.name.Length())
    name.Assign(record.name.View());
  else
    name.Format("player_%u", slot);
  return name;
}

// The previous car goes right after this frame's think pass; it is returned (null: the slot had none).
Car* RemovePreviousPlayerCar(u32 slot) {
  Car* previous = AsCar(PlayerControl::GetPlayerEntity(slot));
  if (previous)
    if (EntityWorld* world = GameLogic::MainWorld()) world->Container().RemoveAfterThink(previous);
  return previous;
}

// A slot the rules keep from looking back gets a car that cannot.
void ApplyReverseVisionRule(u32 slot, Car& car) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || slot >= PlayerTable::kSlots || !rules->reverseVisionForbidden[slot]) return;
  car.m_reverseVisionBlocked = true;
  car.MarkNetDirty();
}

// The names given for a player's car become its replicated display name and second name text.
void SetPlayerCarNames(Car& car, const PlayerCarOptions& options) {
  if (options.displayName) car.SetTextField(0, options.displayName);
  if (options.secondName) car.SetTextField(1, options.secondName);
}

void PrecacheDesignEntities(PreservedAssetSet& collector, const CarDesign& design, const char* label);

// What the slot's new car needs stays loaded while it lives: the design's assets replace the ones
// held for the slot's car before (only present parts count).
void HoldPlayerCarDesign(u32 slot, const CarDesign* design) {
  CarDesignManager* designs = CarDesignManager::Get();
  if (!designs || !design || slot >= CarDesignManager::kSlots) return;
  ThreadKeptLists<PreservedAssetSet> set;
  PrecacheDesignEntities(set.Get(), *design, "spawned player car");
  designs->HoldSpawnedPlayerCar(slot, set.Get());
}

// A failed player spawn is expected while no battle runs (no rules, or their first and last states).
void LogPlayerSpawnFailure(u32 slot) {
  GameplayRules* rules = CurrentGameplayRules();
  const i32 state = rules ? rules->StateMachine().Current() : 0;
  CORE_LOG(!rules || state == 0 || state == 6 ? LOG_WARNING : LOG_ERROR, "failed to car for player %u", slot);
}

// Designs read from files for the players, by the ids handed out for them, and one design per slot
// that came over the network (ids past the files'), each kept as its record and its layout.
class PlayerDesigns {
 public:
  static constexpr u32 kMaxDesigns = 256;
  static constexpr u32 kFirstReceived = kMaxDesigns + 1;
  // The id of the file's design (read once per path), 0 when it cannot be read or the table is full.
  u32 Load(StringView path) {
    const SharedString name(path);
    for (u32 i = 0; i < m_paths.size(); ++i)
      if (m_paths[i] == name) return m_ok[i] ? i + 1 : 0;
    if (m_paths.size() >= kMaxDesigns) {
      CORE_LOG(LOG_ERROR, "design file '%s': %u design files are read already; no more are kept", name.c_str(),
               kMaxDesigns);
      return 0;
    }
    m_paths.push_back(name);
    m_layouts.emplace_back();
    m_records.emplace_back();
    CarDesignAssetRef asset = CarDesignAssetManager::Acquire(name, false);
    const bool ok = asset && asset->Loaded() && ReadCarDesignLayout(asset->Design().data, m_layouts.back(), name.c_str());
    if (asset && !asset->Loaded()) CORE_LOG(LOG_ERROR, "EditorDesignHelpers. Failed to read file '%s'.", name.c_str());
    if (ok) m_records.back() = asset->Design();
    m_ok.push_back(ok);
    return ok ? static_cast<u32>(m_paths.size()) : 0;
  }
  // The slot's received design (replacing the one before); 0 when it does not read as a car.
  u32 Receive(u32 slot, const CarDesign& design) {
    if (slot >= PlayerTable::kSlots) return 0;
    Received& r = m_received[slot];
    StaticString<32> label;
    label.Format("player %u design", slot);
    // Every slot's layout holds room for the largest design from the first car announced on: a slot's
    // first car later in the battle, or a respawn with a larger design than the slot's cars before,
    // reads it into the room it has.
    if (r.layout.parts.Capacity() < CarDesignLayout::kMaxDesignParts)
      for (Received& each : m_received) each.layout.KeepRoomForEveryPart();
    r.ok = ReadCarDesignLayout(design.data, r.layout, label.c_str());
    if (&design == &r.record) return r.ok ? kFirstReceived + slot : 0;
    // The old design goes before the copy is made: the two are never held at once.
    r.record.Clear();
    r.record = design;
    return r.ok ? kFirstReceived + slot : 0;
  }
  const CarDesignLayout* Find(u32 id) const {
    if (id >= kFirstReceived && id < kFirstReceived + PlayerTable::kSlots)
      return m_received[id - kFirstReceived].ok ? &m_received[id - kFirstReceived].layout : nullptr;
    return id >= 1 && id <= m_layouts.size() && m_ok[id - 1] ? &m_layouts[id - 1] : nullptr;
  }
  const CarDesign* Record(u32 id) const {
    if (!Find(id)) return nullptr;
    return id >= kFirstReceived ? &m_received[id - kFirstReceived].record : &m_records[id - 1];
  }
  void Clear() {
    m_paths.clear();
    m_layouts.clear();
    m_records.clear();
    m_ok.clear();
    for (Received& r : m_received) {
      r.record.Clear();
      r.layout.Clear();  // its room stays for the next run's cars
      r.ok = false;
    }
  }

 private:
  struct Received {
    CarDesign record;
    CarDesignLayout layout;
    bool ok = false;
  };
  std::vector<SharedString> m_paths;
  std::vector<CarDesignLayout> m_layouts;
  std::vector<CarDesign> m_records;
  std::vector<bool> m_ok;
  Received m_received[PlayerTable::kSlots];
};

class GameCarSpawning final : public CarSpawning {
 public:
  bool LoadDesignFromFile(StringView path, u32& design) override {
    const u32 id = m_designs.Load(path);
    if (!id) return false;
    design = id;
    return true;
  }
  EngineEntity* SpawnPlayerCar(u32 slot, u32 design, const Transform& transform,
                               const PlayerCarOptions& options) override {
    if (slot >= PlayerTable::kSlots) return nullptr;
    EntityWorld* world = GameLogic::MainWorld();
    const u32 id = design ? design : BroughtOrDefaultDesign(slot);
    const CarDesignLayout* layout = m_designs.Find(id);
    if (!layout || !world) {
      if (!layout && design)
        CORE_LOG(LOG_ERROR, "player %u: design %u is none of the designs read here", slot, design);
      LogPlayerSpawnFailure(slot);
      return nullptr;
    }
    HoldPlayerCarDesign(slot, m_designs.Record(id));
    Car* previous = RemovePreviousPlayerCar(slot);
    const EntityHandle previousHandle = previous ? previous->Handle() : kNoEntityHandle;
    const StaticString512_t name = PlayerCarName(slot);
    Car* car = SpawnCarDesign(world->Container(), false, *layout, transform, name.View(), true,
                              static_cast<i32>(slot), 0);
    if (!car) {
      LogPlayerSpawnFailure(slot);
      return nullptr;
    }
    if (options.storeDesign) {
      PlayerTable::At(slot).carDesign = id;
      PlayerTable::At(slot).designUr = CarDesignRatings::CalcUniversalRating(*layout);
    }
    CheckSpawnRate();
    SetPlayerCarNames(*car, options);
    // The previous car is only marked for removal: it is still there to hand its nested car over.
    if (options.handOver)
      if (Car* before = AsCar(EntityIdTable::Get(previousHandle))) before->SetUpNestedCar(*car);
    ApplyReverseVisionRule(slot, *car);
    // The clients are told the design the car was made of: a handed-over nested car's is not the
    // slot's stored one (a bot's slot stores none).
    WirePlayerCar(slot, *car, m_designs.Record(id));
    return car;
  }
  // A bot's car: the design record the rules chose for its slot (a bot has no design id of its own).
  EngineEntity* SpawnRecordCar(u32 slot, const Dict& design, const Transform& transform) {
    EntityWorld* world = GameLogic::MainWorld();
    if (slot >= PlayerTable::kSlots || !world) return nullptr;
    ThreadKeptLists<CarDesignLayout> kept;
    CarDesignLayout& layout = kept.Get();
    const StaticString512_t name = PlayerCarName(slot);
    if (!ReadCarDesignLayout(design, layout, name.c_str())) {
      LogPlayerSpawnFailure(slot);
      return nullptr;
    }
    CarDesign record;
    record.data = design;
    HoldPlayerCarDesign(slot, &record);
    RemovePreviousPlayerCar(slot);
    Car* car = SpawnCarDesign(world->Container(), false, layout, transform, name.View(), true,
                              static_cast<i32>(slot), 0);
    if (!car) {
      LogPlayerSpawnFailure(slot);
      return nullptr;
    }
    CheckSpawnRate();
    ApplyReverseVisionRule(slot, *car);
    WirePlayerCar(slot, *car, &record);
    return car;
  }
  EngineEntity* SpawnPlayerCarWithSockets(u32 slot, const ScriptTable& design, const Transform& transform) override {
    if (slot >= PlayerTable::kSlots) return nullptr;
    RemovePreviousPlayerCar(slot);
    const StaticString512_t name = PlayerCarName(slot);
    Car* car = SpawnCarFromSocketTable(design, name.View(), transform, true, 1);
    if (!car) {
      CORE_LOG(LOG_ERROR, "failed to car for player %u", slot);
      return nullptr;
    }
    WirePlayerCar(slot, *car, m_designs.Record(PlayerTable::At(slot).carDesign));
    return car;
  }
  // The box of the design about to be spawned for the slot: the record the rules chose, else the design
  // the client brought (the default design when it brought none). False when neither can be read.
  bool DesignBox(u32 slot, const Dict* design, Vec3& min, Vec3& max) {
    CarDesignLayout read;
    const CarDesignLayout* layout = nullptr;
    if (design && !design->Empty()) {
      if (ReadCarDesignLayout(*design, read, "race start size")) layout = &read;
    } else if (slot < PlayerTable::kSlots) {
      const u32 id = PlayerTable::At(slot).carDesign;
      layout = m_designs.Find(id ? id : BroughtOrDefaultDesign(slot));
    }
    return layout && DesignPlaceholder::Bounds(*layout, min, max);
  }
  u32 AdoptDesign(u32 slot, const CarDesign& design) override { return m_designs.Receive(slot, design); }
  // A slot without a design of its own drives the design its client brought in its ready message (a
  // human's, once: a spawn that stores it keeps its id), else the default design.
  u32 BroughtOrDefaultDesign(u32 slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    if (!r.bot && !r.design.data.Empty())
      if (const u32 id = m_designs.Receive(slot, r.design)) return id;
    const char* fallback = sv_defaultPlayerCarDesign.GetString();
    return fallback && fallback[0] ? m_designs.Load(StringView(fallback)) : 0;
  }
  void HoldSpawnedDesign(u32 slot, const CarDesign& design) override { HoldPlayerCarDesign(slot, &design); }
  const CarDesign* DesignRecord(u32 design) const override { return m_designs.Record(design); }
  // The slot drives the new car; the rules, the quests and the level's scripts hear of it, and on a
  // network server every client in game is told of it with the slot's design.
  static void WirePlayerCar(u32 slot, Car& spawned, const CarDesign* design) {
    Car* car = &spawned;
    PlayerTable::Record& record = PlayerTable::At(slot);
    PlayerControl::SV_SetPlayerControlledEntity(slot, car);
    // The player table holds the slot's car: the rules read it there.
    record.entity = car->Handle();
    car->SetRelationshipGroup(record.relationshipGroup);
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnPlayerCarSpawned(slot, *car);
    // The quests whose progress depends on the design look at this car.
    if (!GameLogic::IsClient() && Rules::RulesExternal().questCarSpawned) Rules::RulesExternal().questCarSpawned(slot);
    // Told to the listeners at once, and only where the battle is run; the table is made only when
    // a handler is there to hear it.
    GameEvents* events = GameEvents::Get();
    if (events && !GameLogic::IsClient())
      events->CallEvent("SV_OnPlayerCarSpawned", {{"playerIdx", static_cast<double>(slot)},
                                                  {"carId", static_cast<double>(car->Handle())}});
    if (CarSpawning::PlayerCarListener listener = CarSpawning::GetPlayerCarListener()) listener(slot);
    if (NamedCallSend::ServerSends()) CarSpawnMessages::SV_SendPlayerCarSpawned(slot, *car, design);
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
    return SpawnCarFromSocketTable(design, name, transform, createPhysics, 1);
  }
  // A mob from the rules' choice of design (a design of their own, or one of the definition's
  // blueprints), else from a blueprint drawn at random with the shared generator; the car is named
  // after the definition, made unique, and the rules hear of it with the layout it was built from.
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
    GameplayRules* rules = CurrentGameplayRules();
    GameplayRules::MobDesignChoice choice;
    const bool chosen = rules && !GameLogic::IsClient() && rules->ChooseMobDesign(*mob, choice);
    EntityWorld* world = GameLogic::MainWorld();
    if (!world) return nullptr;
    ThreadKeptLists<CarDesignLayout> kept;
    CarDesignLayout& layout = kept.Get();
    if (chosen && choice.design) {
      if (!ReadCarDesignLayout(choice.design->data, layout, mob->name.c_str())) {
        CORE_LOG(LOG_ERROR, "SpawnMob: the rules' design for MobDef '%.*s' did not read; no mob is spawned",
                 int(mobDefName.len), mobDefName.ptr);
        return nullptr;
      }
    } else {
      const u32 pick = chosen && choice.blueprint >= 0 && static_cast<u32>(choice.blueprint) < mob->BlueprintCount()
                           ? static_cast<u32>(choice.blueprint)
                           : SharedRandom::NextIndex(mob->BlueprintCount());
      const SharedString& blueprint = mob->Blueprint(pick);
      CarDesignAssetRef asset = CarDesignAssetManager::Acquire(blueprint, false);
      // The draw stands: a blueprint that failed to load makes no car this time, and says so.
      if (!asset || !asset->Loaded() || !ReadCarDesignLayout(asset->Design().data, layout, blueprint.c_str())) {
        CORE_LOG(LOG_ERROR, "SpawnMob: blueprint '%s' of MobDef '%.*s' did not load; no mob is spawned",
                 blueprint.c_str(), int(mobDefName.len), mobDefName.ptr);
        return nullptr;
      }
    }
    const String carName = world->Container().MakeUniqueName(mobDefName);
    Car* car = SpawnCarDesign(world->Container(), false, layout, transform, carName.View(), createPhysics, -1, 0);
    if (!car) return nullptr;
    // The mob's definition: its scales now, the parameters with the car's first recalculation.
    car->m_mobIndex = mob->index;
    car->m_script.mobDefName = NameTable::Intern(mobDefName);
    car->RefreshPveMobScale(true);
    car->SetRelationshipGroup(relationGroup);
    CheckSpawnRate();
    if (!GameLogic::IsClient() && rules) rules->OnMobCarSpawned(*car, &layout);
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
  // The wagon starts at the origin with the parent's layers, player and mob definition; coupling moves
  // it onto the parent's coupler. One that cannot be coupled is removed again within the call.
  EngineEntity* SpawnWagon(EngineEntity& parentEntity, u32 design, bool damageable, bool staticPhysics) override {
    Car* parent = AsCar(&parentEntity);
    const CarDesignLayout* layout = m_designs.Find(design);
    EntityWorld* world = parent ? parent->World() : nullptr;
    if (!parent || !layout || !world) {
      CORE_LOG(LOG_ERROR, "SV_SpawnWagon: unable to spawn car from design.");
      return nullptr;
    }
    EntityContainer& container = world->Container();
    const StringView parentName = parent->GetName();
    const String name = parentName.len ? container.MakeUniqueName(parentName) : String();
    Car* wagon = SpawnCarDesign(container, false, *layout, Transform::Identity(), name.View(), !staticPhysics,
                                GetEntityPlayerIndex(parent), 0);
    if (!wagon) {
      CORE_LOG(LOG_ERROR, "SV_SpawnWagon: unable to spawn car from design.");
      return nullptr;
    }
    if (wagon->m_layerMask != parent->m_layerMask) wagon->SetLayerMask(parent->m_layerMask);
    const i32 playerIndex = GetEntityPlayerIndex(parent);
    if (playerIndex >= 0) PlayerIndexComponent::SetPlayerIndex(wagon, playerIndex);
    wagon->SetRelationshipGroup(parent->RelationshipGroup());
    if (parent->m_mobIndex >= 0) {
      wagon->m_mobIndex = parent->m_mobIndex;
      wagon->m_script.mobDefName = parent->m_script.mobDefName;
      wagon->RefreshPveMobScale(true);
      if (GameplayRules* rules = CurrentGameplayRules()) rules->OnMobCarSpawned(*wagon);
    }
    if (staticPhysics) {
      wagon->CreateStaticPhysics();
      wagon->CreateAttachedCarsPhysics();
    }
    CheckSpawnRate();
    if (!CoupleCars(*parent, *wagon, damageable)) {
      CORE_LOG(LOG_ERROR, "SV_SpawnWagon: unable to find active CarJointSkills.");
      wagon->Remove();
      return nullptr;
    }
    return wagon;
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

  // The designs read belong to one run of the game logic: the next start reads its files afresh.
  void ForgetDesigns() { m_designs.Clear(); }

 private:
  PlayerDesigns m_designs;
};

GameCarSpawning s_carSpawning;

// ---- precache of designs and mobs for the level's precache step ----

// What designs' cars need, each name once however many designs and parts share it: the definitions of
// the chassis and of every present part (and the car scraps a scavenging hero leaves), each through its
// class's precache routine (the car's own among them); the dyes of the chassis, the parts and their
// covers; the covers' models and headlights. A decal item's texture comes with the decal descriptions,
// which the decal library holds (not here yet).
class DesignNameLists {
 public:
  // False (logged there) when the design does not read.
  bool Collect(const CarDesign& design, const char* label) {
    CarDesignLayout& layout = m_layout;
    if (!ReadCarDesignLayout(design.data, layout, label)) return false;
    Add(m_entities, layout.chassisName);
    if (const CarHeroDef* hero = layout.carHero ? CarHeroDef::Find(layout.carHero) : nullptr)
      if (hero->mechanics == CarHeroMechanics::Scavenger || hero->mechanics == CarHeroMechanics::Egoist)
        Add(m_entities, NameTable::Intern(StringView("Gameplay_CarScraps")));
    const DictArray* chassisList = design.data.FindArray(SharedStringKey("Chassis"));
    const Dict* chassis = chassisList && chassisList->Size() ? (*chassisList)[0].AsDict() : nullptr;
    if (chassis) AddText(m_dyes, chassis->GetString(SharedStringKey("dye"), ""));
    for (const CarDesignPartEntry& part : layout.parts)
      if (part.present) {
        Add(m_entities, part.defName);
        Add(m_covers, part.cover);
        Add(m_dyes, part.coverDye);
      }
    // The parts' own dyes: welded parts hang in the chassis, socket parts at the root (those without a
    // socket are not spawned).
    if (chassis) AddPartDyes(*chassis, true);
    AddPartDyes(design.data, false);
    return true;
  }
  void Clear() {
    m_entities.clear();
    m_dyes.clear();
    m_covers.clear();
  }
  // A thread's kept lists hold room for the largest design: the chassis, a hero's scraps and every
  // part, with a dye and a cover dye each, so that a design larger than any before takes no memory.
  void KeepRoomForReuse() {
    m_layout.KeepRoomForEveryPart();
    m_entities.reserve(CarDesignLayout::kMaxDesignParts + 2);
    m_covers.reserve(CarDesignLayout::kMaxDesignParts);
    m_dyes.reserve(2 * CarDesignLayout::kMaxDesignParts + 1);
  }
  void Precache(PreservedAssetSet& collector) const {
    const EntityDefTable* defs = EntityDefTable::Get();
    if (!defs) return;
    for (u32 name : m_entities)
      if (const EntityDef* def = defs->Find(name)) PrecacheHandlerTable::Precache(collector, *def, nullptr);
    for (u32 name : m_dyes)
      DyeDef::Precache(collector, StringView(NameTable::GetText(name), NameTable::GetLength(name)));
    for (u32 name : m_covers) {
      const EntityDef* def = defs->Find(name);
      if (!def) continue;
      if (def->model) collector.AddModel(def->model);
      const char* lights = nullptr;
      if (def->scriptTable && def->scriptTable->IsValid() && def->scriptTable->GetString("headlights_effect", lights) &&
          lights && *lights)
        collector.AddEffect(NameTable::Intern(StringView(lights)));
    }
  }
 private:
  // Kept in the order of the names' texts, each once.
  static void Add(std::vector<u32>& list, u32 name) {
    if (!name) return;
    const auto before = [](u32 a, u32 b) { return std::strcmp(NameTable::GetText(a), NameTable::GetText(b)) < 0; };
    const auto at = std::lower_bound(list.begin(), list.end(), name, before);
    if (at == list.end() || *at != name) list.insert(at, name);
  }
  static void AddText(std::vector<u32>& list, const char* text) {
    if (text && *text) Add(list, NameTable::Intern(StringView(text)));
  }
  void AddPartDyes(const Dict& holder, bool welded) {
    const DictArray* parts = holder.FindArray(SharedStringKey("Part"));
    if (!parts) return;
    for (const DictValue& v : *parts) {
      const Dict* part = v.AsDict();
      if (!part || !*part->GetString(SharedStringKey("def"), "")) continue;
      if (!welded) {
        const i64 parent = std::strtoll(part->GetString(SharedStringKey("parentIndex"), "255"), nullptr, 10);
        if (parent < 0 || parent >= 255) continue;
      }
      AddText(m_dyes, part->GetString(SharedStringKey("dye"), ""));
    }
  }
  std::vector<u32> m_entities, m_dyes, m_covers;
  CarDesignLayout m_layout;
};

void PrecacheDesignEntities(PreservedAssetSet& collector, const CarDesign& design, const char* label) {
  ThreadKeptLists<DesignNameLists> names;
  if (names.Get().Collect(design, label)) names.Get().Precache(collector);
}

// A design already loaded is precached now; a new one only starts loading (the name is still recorded).
void PrecacheDesignAsset(PreservedAssetSet& collector, const SharedString& name) {
  CarDesignAssetRef asset = CarDesignAssetManager::Acquire(name, true);
  if (asset && asset->Loaded()) PrecacheDesignEntities(collector, asset->Design(), name.c_str());
}

void PrecacheDesignFileStep(PreservedAssetSet& collector, StringView file) {
  if (file.len) PrecacheDesignAsset(collector, SharedString(file));
}

// A design record the rules will spawn (hangar cars, custom-game designs): its parts' definitions.
void PrecacheDesignRecordStep(PreservedAssetSet& collector, const Dict& design) {
  CarDesign record;
  record.data = design;
  PrecacheDesignEntities(collector, record, "rules design");
}

// The garage editor's undo snapshot of a car design keeps what the design's parts need.
void PrecacheUndoCarDesign(const Dict& design, PreservedAssetSet& out) {
  CarDesign record;
  record.data = design;
  PrecacheDesignEntities(out, record, "undo design");
}

// Every blueprint of the mob definition, as one list of designs; an unknown definition precaches
// nothing. A blueprint not loaded yet only starts loading.
void PrecacheMobStep(PreservedAssetSet& collector, StringView mobDefName) {
  const MobDef* mob = FindMobDef(SharedString(mobDefName));
  if (!mob) return;
  ThreadKeptLists<DesignNameLists> names;
  for (u32 i = 0; i < mob->BlueprintCount(); ++i) {
    CarDesignAssetRef asset = CarDesignAssetManager::Acquire(mob->Blueprint(i), true);
    if (asset && asset->Loaded()) names.Get().Collect(asset->Design(), mob->Blueprint(i).c_str());
  }
  names.Get().Precache(collector);
}

// The rules' spawn of a player: the slot's design at the rules' spawn transform, made the slot's car.
// A bot drives the design record the rules picked for it; a player (or a bot without one) its design id.
void RulesSpawnPlayerCar(u32 slot, const Transform& at) {
  if (slot >= PlayerTable::kSlots) return;
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (rules && PlayerTable::At(slot).bot && !rules->playerCarDesign[slot].Empty() &&
      CarSpawning::Get() == &s_carSpawning) {
    s_carSpawning.SpawnRecordCar(slot, rules->playerCarDesign[slot], at);
    return;
  }
  if (CarSpawning* spawning = CarSpawning::Get())
    spawning->SpawnPlayerCar(slot, PlayerTable::At(slot).carDesign, at, PlayerCarOptions{.storeDesign = true});
}

// The rules' spawn of a design record they chose (a team list's, the pool's): made the slot's car.
bool RulesSpawnPlayerCarDesign(u32 slot, const Transform& at, const Dict& design) {
  if (slot >= PlayerTable::kSlots || CarSpawning::Get() != &s_carSpawning) return false;
  return s_carSpawning.SpawnRecordCar(slot, design, at) != nullptr;
}

// The rules' race start size check: the width (x) and depth (z) of the design's box.
bool RulesDesignSize(u32 slot, const Dict* design, Vec3* size) {
  Vec3 min, max;
  if (!size || CarSpawning::Get() != &s_carSpawning || !s_carSpawning.DesignBox(slot, design, min, max)) return false;
  *size = max - min;
  return true;
}

// The rules' read of a design file (the bots' designs): the file's design record, through the design
// assets, so that a file read for a player and for a bot is read once.
bool RulesReadDesignFile(const char* file, Dict* design) {
  if (!file || !file[0] || !design) return false;
  CarDesignAssetRef asset = CarDesignAssetManager::Acquire(SharedString(file), false);
  if (!asset || !asset->Loaded()) return false;
  *design = asset->Design().data;
  return !design->Empty();
}
}  // namespace

namespace {
// The car designs as world entities reach them (target dummy spawners): assets by name held with one
// reference each, boxes of the welded parts' models in the chassis's frame, cars of no player, and the
// spawner's ranked-event skin; a spawned car fades in through the car's own fade. A design's box and
// placeholder are the design placeholder's. Cars spawned from a design take the car spawn's own layer
// mask (it has no other), whatever the asking entity's is.
class GameCarDesignServices final : public CarDesignServices {
 public:
  CarDesignAsset* Acquire(StringView name) override {
    if (!name.len) return nullptr;
    CarDesignAssetRef asset = CarDesignAssetManager::Acquire(SharedString(name), false);
    if (!asset || !asset->Loaded()) return nullptr;
    asset->AddRef();  // the caller's, beyond this handle's
    return asset.Get();
  }
  void Release(CarDesignAsset* design) override {
    if (design) design->Release();
  }
  bool DesignBounds(CarDesignAsset* design, Vec3& min, Vec3& max) override {
    CarDesignLayout layout;
    if (!design || !ReadCarDesignLayout(design->Design().data, layout, design->Name().c_str())) return false;
    return DesignPlaceholder::Bounds(layout, min, max);
  }
  EngineEntity* SpawnCarDesign(CarDesignAsset* design, EngineEntity& near, u32, const Transform& transform) override {
    return Spawn(design, near, transform, false, true);
  }
  void StartFadeIn(EngineEntity& car, f32 seconds) override {
    if (Car* c = AsCar(&car)) c->FadeIn(seconds);
  }
  EngineEntity* CreatePlaceholder(CarDesignAsset* design, EngineEntity& owner) override {
    EntityWorld* world = owner.World();
    CarDesignLayout layout;
    if (!design || !world || !world->HasContainer() ||
        !ReadCarDesignLayout(design->Design().data, layout, design->Name().c_str()))
      return nullptr;
    // The static stand-in is the design's preview: the chassis and its parts as plain entities at the
    // owner, local and not animated.
    EngineEntity* root = SpawnCarDesignPreview(world->Container(), true, layout, CarDesignPreviewOptions{});
    if (root) root->SetTransformHierarchy(Transform::Multiply(root->GetTransform(), owner.GetTransform()));
    return root;
  }
  void PrecacheDesign(CarDesignAsset* design, PreservedAssetSet& set) override {
    if (design) PrecacheDesignEntities(set, design->Design(), design->Name().c_str());
  }
  void PrecachePlaceholder(CarDesignAsset* design, PreservedAssetSet& set) override {
    CarDesignLayout layout;
    if (design && ReadCarDesignLayout(design->Design().data, layout, design->Name().c_str()))
      PrecacheCarDesignPreview(set, layout);
  }
  u32 RankedEventSkin(const EngineEntity& entity) override {
    const RankedEventSkinComponent* c = RankedEventSkinComponentType::StorageOf(&entity)
                                            ? RankedEventSkinComponentType::Get(&entity)
                                            : nullptr;
    return c ? c->skin : 0u;
  }
  void SetRankedEventSkin(EngineEntity& entity, u32 skin) override {
    if (!skin || !RankedEventSkinComponentType::StorageOf(&entity)) return;
    RankedEventSkinComponentType::GetOrAdd(&entity)->skin = skin;
    if (entity.m_renderModel) entity.SetModel(entity.m_renderModel->name, SkinRequest{1, skin}, false);
  }

 private:
  static EngineEntity* Spawn(CarDesignAsset* design, EngineEntity& near, const Transform& transform, bool local,
                             bool physics) {
    EntityWorld* world = near.World();
    CarDesignLayout layout;
    if (!design || !world || !world->HasContainer() ||
        !ReadCarDesignLayout(design->Design().data, layout, design->Name().c_str()))
      return nullptr;
    const StringView name(design->Name().c_str());
    return ::SpawnCarDesign(world->Container(), local, layout, transform, name, physics, -1, 0);
  }
};
GameCarDesignServices s_carDesigns;

// The classes a previewed part may stand for, in the order their preview hooks run.
constexpr const char* kPreviewHookClasses[] = {"TargetDummy", "DpsMeter", "HighStriker", "PracticeRange",
                                               "FootballGoal", "SpeedMeter"};

template <typename Visit>
void ForEachPreviewHook(const EntityDef& def, Visit visit) {
  if (!def.classRecord) return;
  for (const char* name : kPreviewHookClasses) {
    const ClassDescriptor* cls = ClassRegistry::FindByName(name);
    if (!cls || !def.classRecord->IsA(*cls)) continue;
    if (const DefPreviewHookRow* row = DefPreviewHooks::Find(*cls)) visit(*row);
  }
}

void RunClassPreviews(EngineEntity& entity, const EntityDef& replaceable, i32 stage) {
  if (!replaceable.scriptTable) return;
  ForEachPreviewHook(replaceable, [&](const DefPreviewHookRow& row) {
    if (row.spawnPreview) row.spawnPreview(entity, *replaceable.scriptTable, stage);
  });
}

bool HasClassPreview(const EntityDef& replaceable) {
  bool any = false;
  ForEachPreviewHook(replaceable, [&](const DefPreviewHookRow& row) { any |= row.spawnPreview != nullptr; });
  return any;
}
}  // namespace

namespace GameScript {
void InstallCarServices() {
  if (!CarDesignServices::Get()) CarDesignServices::Install(&s_carDesigns);
  if (!PreviewHooks().runClassPreviews) PreviewHooks().runClassPreviews = &RunClassPreviews;
  if (!PreviewHooks().hasClassPreview) PreviewHooks().hasClassPreview = &HasClassPreview;
  if (!CarPerks::Get()) CarPerks::Install(&s_carPerks);
  if (!CarSpawning::Get()) CarSpawning::Install(&s_carSpawning);
  if (!Rules::RulesExternal().spawnPlayerCar) Rules::RulesExternal().spawnPlayerCar = &RulesSpawnPlayerCar;
  if (!Rules::RulesExternal().readDesignFile) Rules::RulesExternal().readDesignFile = &RulesReadDesignFile;
  ScriptPrecacheSteps& precache = ScriptPrecacheHooks();
  if (!precache.carDesign) precache.carDesign = &PrecacheDesignFileStep;
  if (!precache.mob) precache.mob = &PrecacheMobStep;
  if (!Rules::RulesExternal().precacheDesignRecord)
    Rules::RulesExternal().precacheDesignRecord = &PrecacheDesignRecordStep;
  if (!Rules::RulesExternal().spawnPlayerCarDesign)
    Rules::RulesExternal().spawnPlayerCarDesign = &RulesSpawnPlayerCarDesign;
  if (!Rules::RulesExternal().designSize) Rules::RulesExternal().designSize = &RulesDesignSize;
  if (!CarEditorUndoHooks().precacheCarDesign) CarEditorUndoHooks().precacheCarDesign = &PrecacheUndoCarDesign;
}
void RemoveCarServices() {
  if (CarDesignServices::Get() == &s_carDesigns) CarDesignServices::Install(nullptr);
  if (PreviewHooks().runClassPreviews == &RunClassPreviews) PreviewHooks().runClassPreviews = nullptr;
  if (PreviewHooks().hasClassPreview == &HasClassPreview) PreviewHooks().hasClassPreview = nullptr;
  if (CarPerks::Get() == &s_carPerks) CarPerks::Install(nullptr);
  if (CarSpawning::Get() == &s_carSpawning) CarSpawning::Install(nullptr);
  s_carSpawning.ForgetDesigns();
  if (Rules::RulesExternal().spawnPlayerCar == &RulesSpawnPlayerCar) Rules::RulesExternal().spawnPlayerCar = nullptr;
  if (Rules::RulesExternal().readDesignFile == &RulesReadDesignFile) Rules::RulesExternal().readDesignFile = nullptr;
  ScriptPrecacheSteps& precache = ScriptPrecacheHooks();
  if (precache.carDesign == &PrecacheDesignFileStep) precache.carDesign = nullptr;
  if (precache.mob == &PrecacheMobStep) precache.mob = nullptr;
  if (Rules::RulesExternal().precacheDesignRecord == &PrecacheDesignRecordStep)
    Rules::RulesExternal().precacheDesignRecord = nullptr;
  if (Rules::RulesExternal().spawnPlayerCarDesign == &RulesSpawnPlayerCarDesign)
    Rules::RulesExternal().spawnPlayerCarDesign = nullptr;
  if (Rules::RulesExternal().designSize == &RulesDesignSize) Rules::RulesExternal().designSize = nullptr;
  if (CarEditorUndoHooks().precacheCarDesign == &PrecacheUndoCarDesign) CarEditorUndoHooks().precacheCarDesign = nullptr;
}
}  // namespace GameScript
