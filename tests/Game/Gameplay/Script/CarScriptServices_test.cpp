// The program's own car spawning over the car entity: socket design tables for players and for no
// player, with a socket service that gives every part sockets, and the spawns that wait for the car
// designs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Core/Console/CVar.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Script/CarSpawnMessages.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Entity/AssetHolder.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Editor/CarDesignNet.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Editor/CarEditorUndo.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Core/Types/Dict.h"
#include "Core/Time/FrameTimer.h"
#include "Game/WorldEntities/Services/CarDesignServices.h"
#include "Game/CarParts/Previews/CarDesignPreview.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/WorldEntities/TargetDummy.h"
#include "Game/Weapons/WeaponComponents.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/KepItemComponent.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Script_CarScriptServices_test {
namespace carservices_test {

i32 TestAt(ScriptArgs& a) {
  a.PushVec3({a.GetFloat(0), a.GetFloat(1), a.GetFloat(2), 0});
  return 0;
}

class CarServicesScript : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    if (!Car::s_class.IsRegistered()) Rtti::RegisterClass(&Car::s_class);
    if (!CarPart::s_class.IsRegistered()) Rtti::RegisterClass(&CarPart::s_class);
    Put("gamedata/def/main.lua",
        "Def = { Crate = { class = 'BaseEntity' },"
        " Cabin_Light = { class = 'CarPart', gameplay_inventory_type = 'Cabin' },"
        " Gun = { class = 'CarPart', gameplay_inventory_type = 'Weapon' },"
        " Wheel = { class = 'CarPart', gameplay_inventory_type = 'Wheel' },"
        " Paint = { class = 'CarPart', gameplay_inventory_type = 'Paint' },"
        " Untyped = { class = 'CarPart' }, Rig = { class = 'Car' },"
        " CabCar = { class = 'Car', model = 'models/cab', gameplay_inventory_type = 'Cabin' },"
        " CabPart = { class = 'CarPart', model = 'models/cab', gameplay_inventory_type = 'Cabin' },"
        " Box = { class = 'BaseEntity', gameplay_inventory_type = 'Weapon' },"
        " RigB = { class = 'Car' }, RigC = { class = 'Car' },"
        " RigM = { class = 'Car', model = 'models/rig' },"
        " GunM = { class = 'CarPart', gameplay_inventory_type = 'Weapon', model = 'models/gun' },"
        " CarSpawner = { class = 'TargetDummy', design = 'designs/tall.xml' },"
        " AnimatedEntity = { class = 'AnimatedEntity' },"
        " SelfSpawner = { class = 'TargetDummy', design = 'designs/self.xml' },"
        " SpawnerPart = { class = 'CarPart', model = 'models/gun', replaceable_spawn_def = 'SelfSpawner' },"
        " Lamp = { class = 'CarPart', model = 'models/lamp.mdl', headlights_effect = 'beam' },"
        " Gameplay_CarScraps = { class = 'CarPart' } }"
        " MobDef = { Grunt = { blueprint = { 'designs/a.xml', 'designs/b.xml', 'designs/c.xml' } }, Bare = {},"
        " Broken = { blueprint = { 'designs/missing.xml' } },"
        " Pair = { blueprint = { 'designs/p1.xml', 'designs/p2.xml' } } }"
        " CarHero = { Ace = { projectile_speed_mul = 0.5 }, Scout = { mechanics = 'Scavenger' } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
    static const ScriptFunctionDesc at = {"TestAt", "", "", &TestAt};
    ScriptSystem::Get()->RegisterFunction(at);
  }
  void TearDown() override {
    PlayerControl::Reset();
    PlayerTable::Clear();
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    GameLogicLevelTest::TearDown();
  }
  static std::string Call(const std::string& call) {
    const std::string code = "local ok, e = pcall(function() r = " + call + " end); __r = ok and 'ok' or tostring(e)";
    if (!ScriptSystem::Get()->RunScriptChunk(code.c_str(), StringView("test"), false)) return "chunk failed";
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("__r", r);
    return r ? r : "";
  }
  static Car* ResultCar() {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "r");
    RttiBase* obj = ScriptSystem::ToObject(L, -1);
    lua_pop(L, 1);
    return obj && static_cast<EngineEntity*>(obj)->IsA(Car::s_class) ? static_cast<Car*>(obj) : nullptr;
  }
  static std::string PartDefs(const Car& car) {
    std::string out;
    for (u32 i = 0; i < car.PartCount(); ++i) {
      const CarPart* part = car.PartAt(i);
      if (!out.empty()) out += ",";
      out += part && part->Def() ? std::string(part->Def()->Name().ptr, part->Def()->Name().len) : "?";
    }
    return out;
  }
};

TEST_F(CarServicesScript, TheLevelStartInstallsTheCarSpawning) {
  EXPECT_NE(CarSpawning::Get(), nullptr);
}

// A car without socket bones takes none of its table's parts: each entry is skipped (an unknown
// definition with an ERROR) and the cabin stays. Mounting on sockets with bones is tested beside the
// socket tables' code.
TEST_F(CarServicesScript, SocketTreesWithoutSocketsKeepTheCabin) {
  struct Case {
    const char* parts;
    const char* error;  // the one ERROR logged, or null
  } cases[] = {
      {"{}", nullptr},
      {"{{def='Gun', socket=1}, {def='Gun', socket=2}, {def='Wheel', socket=1}}", nullptr},
      {"{{def='Paint', socket=1}, {def='Untyped', socket=1}, {socket=1}}", nullptr},
      {"{{def='Nope', socket=1}, {def='Gun', socket=2}}", "SpawnCarWithSockets: no definition 'Nope'"},
  };
  for (const Case& c : cases) {
    LogLines log;
    const std::string call = std::string("SV_SpawnCarWithSockets({cabin='Cabin_Light', parts=") + c.parts + "}, 'c')";
    ASSERT_EQ(Call(call), "ok") << call;
    Car* car = ResultCar();
    ASSERT_NE(car, nullptr) << call;
    EXPECT_EQ(PartDefs(*car), "Cabin_Light") << call;
    const std::vector<std::string> errors = log.Errors();
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u) << call;
      EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    } else {
      EXPECT_TRUE(errors.empty()) << call << ": " << errors[0];
    }
    car->Remove();
  }
}

// A cabin whose model has sockets takes the table's parts, whether the cabin is the car (a car
// class) or a part riding on a bare car; the car is the cabin's item and deals damage as it.
TEST_F(CarServicesScript, ACabinsSocketsTakeTheTablesParts) {
  entitytest::FakeModelManager models;
  RenderModel& cab = models.Add("models/cab", 0, 0);
  for (const char* bone : {"root", "weapon_socket_01", "wheel_socket_01"}) {
    cab.boneNames.PushBack(NameTable::Intern(bone));
    cab.inverseBind.PushBack(Matrix4::Identity());
  }
  struct Case {
    const char* cabin;
    const char* parts;  // the car's part list
  } cases[] = {
      {"CabCar", "Gun,Wheel"},
      {"CabPart", "CabPart,Gun,Wheel"},
  };
  for (const Case& c : cases) {
    const std::string call = std::string("SV_SpawnCarWithSockets({cabin='") + c.cabin +
                             "', parts={{def='Gun', socket=1}, {def='Wheel', socket=1}, {def='Gun', socket=1}}}, 'c')";
    ASSERT_EQ(Call(call), "ok") << call;
    Car* car = ResultCar();
    ASSERT_NE(car, nullptr) << call;
    EXPECT_EQ(PartDefs(*car), c.parts) << call;
    const u32 cabinName = NameTable::Intern(c.cabin);
    EXPECT_EQ(GetEntityKepItem(car).name, cabinName) << call;
    EXPECT_EQ(DamageSourceComponent::GetDamageSource(car).item.name, cabinName) << call;
    car->Remove();
  }
}

// The rules' options reach a socket car: friendly fire marks the car, car repair marks its parts.
TEST_F(CarServicesScript, TheRulesOptionsMarkASocketCar) {
  entitytest::FakeModelManager models;
  RenderModel& cab = models.Add("models/cab", 0, 0);
  for (const char* bone : {"root", "weapon_socket_01"}) {
    cab.boneNames.PushBack(NameTable::Intern(bone));
    cab.inverseBind.PushBack(Matrix4::Identity());
  }
  struct Case {
    bool friendlyFire, repair;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    GameplayRules_Kep rules;
    rules.allowFriendlyFire = c.friendlyFire;
    rules.allowCarRepair = c.repair;
    ASSERT_EQ(Call("SV_SpawnCarWithSockets({cabin='CabCar', parts={{def='Gun', socket=1}}}, 'c')"), "ok");
    Car* car = ResultCar();
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(PartDefs(*car), "Gun");
    EXPECT_EQ((car->m_setupFlags & kEntityFriendlyFireResist) != 0, c.friendlyFire);
    EXPECT_EQ(car->PartAt(0)->m_repairMark, c.repair);
    car->Remove();
  }
}

TEST_F(CarServicesScript, TheBoxBottomCentreStandsAtThePosition) {
  ASSERT_EQ(Call("SV_SpawnCarWithSockets({cabin='Cabin_Light', parts={{def='Gun', socket=1}}}, 'p', TestAt(10, 0, 5))"),
            "ok");
  Car* car = ResultCar();
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(PartDefs(*car), "Cabin_Light") << "no socket bones: the parts find no socket";
  // The car's and the cabin's boxes are the default unit boxes around the car's origin.
  const Vec3 p = car->GetTransform().position;
  EXPECT_FLOAT_EQ(p.x, 10.0f);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
  EXPECT_FLOAT_EQ(p.z, 5.0f);
  EXPECT_EQ(car->m_layerMask, 1u);
  struct Refusal {
    const char* call;
    const char* error;
  } refusals[] = {
      {"SV_SpawnCarWithSockets({parts={}}, 'x')", "cabin not found"},
      {"SV_SpawnCarWithSockets({cabin='Nope'}, 'x')", "SpawnCarDesign. cannot find EntityDef associated with KepItem 'Nope'"},
      {"SV_SpawnCarWithSockets({cabin='Crate'}, 'x')", "CarDesign. failed to spawn cabin from def 'Crate'"},
      {"SV_SpawnCarDesign('a.design', 'x')", "EditorDesignHelpers. Failed to read file 'a.design'."},
      {"SV_SpawnMob('m')", "Cannot find MobDef 'm'"},
  };
  for (const Refusal& c : refusals) {
    LogLines log;
    ASSERT_EQ(Call(c.call), "ok") << c.call;
    EXPECT_EQ(ResultCar(), nullptr) << c.call;
    const std::vector<std::string> errors = log.Errors();
    ASSERT_FALSE(errors.empty()) << c.call;
    EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
  }
}

// A player's socket car: named after the slot, bound to it with its team, the old car removed after
// the think pass, and the scripts told at once.
TEST_F(CarServicesScript, APlayersSocketCarTakesTheSlot) {
  PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(2).relationshipGroup = 5;
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "spawned = '' Sys_RegisterGameEventsHandler('t', { SV_OnPlayerCarSpawned = function(self, p) "
      "spawned = spawned .. p.playerIdx .. ':' .. tostring(FindEntity(p.carId) == FindEntityByName('player_2')) end })",
      StringView("test"), true));
  ASSERT_EQ(Call("SV_SpawnPlayerCarWithSockets(2, {cabin='Cabin_Light'})"), "ok");
  Car* first = ResultCar();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), first);
  EXPECT_EQ(std::string(first->GetName().ptr, first->GetName().len), "player_2");
  EXPECT_EQ(first->RelationshipGroup(), 5);
  EXPECT_EQ(GetEntityPlayerIndex(first), 2) << "the slot's index, which picks the rules' modifier set";
  // Told at once, before any queue is processed.
  const char* spawned = nullptr;
  ScriptSystem::Get()->Globals().GetString("spawned", spawned);
  EXPECT_STREQ(spawned, "2:true");

  const EntityHandle firstHandle = first->Handle();
  ASSERT_EQ(Call("SV_SpawnPlayerCarWithSockets(2, {cabin='Cabin_Light'})"), "ok");
  Car* second = ResultCar();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), second);
  ASSERT_NE(EntityIdTable::Get(firstHandle), nullptr);
  EXPECT_FALSE(EntityIdTable::Get(firstHandle)->IsRemoved()) << "kept through the frame's think pass";
  EntityContainer::UpdateThinks(0.0f);
  const EngineEntity* old = EntityIdTable::Get(firstHandle);
  EXPECT_TRUE(!old || old->IsRemoved()) << "the previous car is removed after the think pass";
}

// Design files read into the design record: attributes as texts, child elements under their names;
// a missing file is an empty design, one that does not parse an empty design and an ERROR.
TEST_F(CarServicesScript, DesignFilesReadThroughTheDesignRecord) {
  Put("designs/red.xml", "<CarDesign cabin='Cabin_Light' slot='2'><Part id='gun'/><Part id='wheel'/></CarDesign>");
  Put("designs/broken.xml", "<CarDesign cabin='x'><Part></CarDesign>");
  Put("designs/other.xml", "<Blueprint cabin='x'/>");
  struct Case {
    const char* file;
    const char* expr;  // over the result `r`
    const char* value;
    bool error;
  } cases[] = {
      {"designs/red.xml", "r.cabin .. ',' .. r.slot", "Cabin_Light,2", false},
      {"designs/red.xml", "#r.Part .. ',' .. r.Part[2].id", "2,wheel", false},
      {"designs/none.xml", "tostring(next(r))", "nil", false},
      {"designs/broken.xml", "tostring(next(r))", "nil", true},
      {"designs/other.xml", "tostring(next(r))", "nil", true},
  };
  for (const Case& c : cases) {
    LogLines log;
    ASSERT_EQ(Call(std::string("GetCarDesignFromFile('") + c.file + "')"), "ok") << c.file;
    const std::string code = std::string("__v = ") + c.expr;
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(code.c_str(), StringView("test"), true)) << c.file << " " << c.expr;
    const char* v = nullptr;
    ScriptSystem::Get()->Globals().GetString("__v", v);
    EXPECT_STREQ(v, c.value) << c.file << " " << c.expr;
    EXPECT_EQ(!log.Errors().empty(), c.error) << c.file;
  }
}

// A design file's chassis becomes the car; its part, welded onto nothing (no slot markers in these
// models), is removed again; a design without chassis is refused.
TEST_F(CarServicesScript, ADesignFileSpawnsItsChassisCar) {
  Put("designs/rig.xml",
      "<CarDesign><Chassis def='Rig' pos='0 0 0'><Part def='Gun' weld_pos='0,1,0' weld_rot_idx='30'/></Chassis>"
      "</CarDesign>");
  Put("designs/headless.xml", "<CarDesign><Part def='Gun'/></CarDesign>");
  {
    LogLines log;
    ASSERT_EQ(Call("SV_SpawnCarDesign('designs/rig.xml', 'rig', TestAt(3, 0, 4))"), "ok");
    Car* car = ResultCar();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(std::string(car->GetName().ptr, car->GetName().len).rfind("rig", 0), 0u);  // made unique by the script
    EXPECT_EQ(car->PartCount(), 0u);
    EXPECT_FLOAT_EQ(car->GetTransform().position.x, 3.0f);
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    car->Remove();
  }
  LogLines log;
  ASSERT_EQ(Call("SV_SpawnCarDesign('designs/headless.xml', 'h')"), "ok");
  EXPECT_EQ(ResultCar(), nullptr);
  ASSERT_FALSE(log.Errors().empty());
  EXPECT_EQ(log.Errors().back().rfind("CarDesign. Failed to parse file 'designs/headless.xml'.", 0), 0u);
}

// A mob takes a blueprint of its definition by the shared generator's draw (from state 1: the second,
// then the third), is named after the definition and remembers it; unknown definitions and definitions
// without blueprints are refused with their messages.
TEST_F(CarServicesScript, MobsSpawnFromARandomBlueprintOfTheirDefinition) {
  Put("designs/a.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
  Put("designs/b.xml", "<CarDesign><Chassis def='RigB' pos='0 0 0'/></CarDesign>");
  Put("designs/c.xml", "<CarDesign><Chassis def='RigC' pos='0 0 0'/></CarDesign>");
  CarSpawning* spawning = CarSpawning::Get();
  ASSERT_NE(spawning, nullptr);
  SharedRandom::Seed(1);
  const char* expected[] = {"RigB", "RigC"};
  for (const char* chassis : expected) {
    LogLines log;
    Car* car = AsCar(spawning->SpawnMob(StringView("Grunt"), Transform::Identity(), 2, false));
    ASSERT_NE(car, nullptr) << chassis;
    EXPECT_TRUE(car->Def() && car->Def()->Name() == StringView(chassis)) << chassis;
    EXPECT_EQ(std::string(car->GetName().ptr, car->GetName().len).rfind("Grunt", 0), 0u);
    EXPECT_EQ(car->m_mobIndex, FindMobDef(SharedString(StringView("Grunt")))->index);
    EXPECT_EQ(car->RelationshipGroup(), 2);
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
  }
  LogLines log;
  EXPECT_EQ(spawning->SpawnMob(StringView("Nobody"), Transform::Identity(), 2, false), nullptr);
  EXPECT_EQ(spawning->SpawnMob(StringView("Bare"), Transform::Identity(), 2, false), nullptr);
  ASSERT_EQ(log.Errors().size(), 2u);
  EXPECT_EQ(log.Errors()[0].rfind("Cannot find MobDef 'Nobody'", 0), 0u);
  EXPECT_EQ(log.Errors()[1].rfind("No valid blueprints for MobDef 'Bare'", 0), 0u);
  // A drawn blueprint that did not load makes no mob, and says which.
  LogLines broken;
  EXPECT_EQ(spawning->SpawnMob(StringView("Broken"), Transform::Identity(), 2, false), nullptr);
  ASSERT_FALSE(broken.Errors().empty());
  EXPECT_NE(broken.Errors().back().find("designs/missing.xml"), std::string::npos) << broken.Errors().back();
  EXPECT_NE(broken.Errors().back().find("Broken"), std::string::npos);
}

// A player's car from a design file: the default design while the slot has none, the ids handed out
// for the files read (one per path), the slot bound and its design stored; an id nobody handed out and
// a default that cannot be read spawn nothing and say so. The rules reach it through their hook.
TEST_F(CarServicesScript, PlayersCarsComeFromTheDesignFilesRead) {
  Put("designs/rig.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
  Put("designs/rigb.xml", "<CarDesign carHero='Ace'><Chassis def='RigB' pos='0 0 0'/></CarDesign>");
  CVar* fallback = CVar::Find(StringView("sv_defaultPlayerCarDesign"));
  ASSERT_NE(fallback, nullptr);
  fallback->SetString("designs/rig.xml");
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(3).relationshipGroup = 4;
  CarSpawning* spawning = CarSpawning::Get();
  ASSERT_NE(spawning, nullptr);
  {
    LogLines log;
    Car* car = AsCar(spawning->SpawnPlayerCar(3, 0, Transform::Identity(), PlayerCarOptions{.storeDesign = true}));
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->Def() && car->Def()->Name() == StringView("Rig"));
    EXPECT_EQ(PlayerControl::GetPlayerEntity(3), car);
    EXPECT_EQ(car->RelationshipGroup(), 4);
    EXPECT_EQ(std::string(car->GetName().ptr, car->GetName().len), "player_3");
    EXPECT_NE(PlayerTable::At(3).carDesign, 0u) << "the default design became the slot's";
    EXPECT_EQ(car->m_hero.def, nullptr) << "a design without a hero";
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
  }
  u32 b = 0, again = 0;
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/rigb.xml"), b));
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/rigb.xml"), again));
  EXPECT_EQ(b, again);
  EXPECT_NE(b, PlayerTable::At(3).carDesign);
  const EntityHandle first = PlayerControl::GetPlayerEntity(3)->Handle();
  // Through the rules' hook, with the design the slot now holds.
  PlayerTable::At(3).carDesign = b;
  ASSERT_NE(Rules::RulesExternal().spawnPlayerCar, nullptr);
  Rules::RulesExternal().spawnPlayerCar(3, Transform::Identity());
  Car* second = AsCar(PlayerControl::GetPlayerEntity(3));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->Handle(), first);
  EXPECT_TRUE(second->Def() && second->Def()->Name() == StringView("RigB"));
  ASSERT_NE(second->m_hero.def, nullptr) << "the design file's hero";
  EXPECT_STREQ(NameTable::GetText(second->m_hero.def->name), "Ace");
  EntityContainer::UpdateThinks(0.0f);
  const EngineEntity* old = EntityIdTable::Get(first);
  EXPECT_TRUE(!old || old->IsRemoved()) << "the previous car goes after the think pass";

  struct Case {
    u32 design;
    const char* fallbackFile;
    const char* said;
  } cases[] = {{99, "designs/rig.xml", "player 3: design 99 is none of the designs read here"},
               {0, "designs/none.xml", "failed to car for player 3"}};
  for (const Case& c : cases) {
    fallback->SetString(c.fallbackFile);
    LogLines log;
    EXPECT_EQ(spawning->SpawnPlayerCar(3, c.design, Transform::Identity(), PlayerCarOptions{.storeDesign = true}),
              nullptr)
        << c.design;
    EXPECT_GT(log.Count(c.said), 0u) << c.said;
    EXPECT_EQ(PlayerControl::GetPlayerEntity(3), second) << "the slot keeps its car";
  }
  fallback->SetString("gamedata/designs/demo_buggy.xml");
}

// A human slot without a design id drives the design its client brought (the ready message's), once
// read; a design that is no car, or a bot's slot, takes the default design.
TEST_F(CarServicesScript, ASlotWithoutADesignDrivesTheDesignItsClientBrought) {
  Put("designs/rig.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
  Put("designs/rigb.xml", "<CarDesign><Chassis def='RigB' pos='0 0 0'/></CarDesign>");
  CVar* fallback = CVar::Find(StringView("sv_defaultPlayerCarDesign"));
  ASSERT_NE(fallback, nullptr);
  fallback->SetString("designs/rig.xml");
  CarDesignAssetRef brought = CarDesignAssetManager::Acquire(SharedString("designs/rigb.xml"), false);
  ASSERT_TRUE(brought && brought->Loaded());
  CarSpawning* spawning = CarSpawning::Get();
  ASSERT_NE(spawning, nullptr);
  CarDesign noCar;
  noCar.data.SetString(SharedStringKey("name"), "no chassis");
  struct Case {
    u32 slot;
    bool bot;
    const CarDesign* design;
    const char* chassis;
  } cases[] = {{3, false, &brought->Design(), "RigB"}, {4, true, &brought->Design(), "Rig"},
               {5, false, &noCar, "Rig"}, {6, false, nullptr, "Rig"}};
  for (const Case& c : cases) {
    PlayerTable::Record& r = PlayerTable::At(c.slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.bot = c.bot;
    if (c.design) r.design = *c.design;
    for (int spawn = 0; spawn < 2; ++spawn) {
      Car* car = AsCar(spawning->SpawnPlayerCar(c.slot, PlayerTable::At(c.slot).carDesign, Transform::Identity(),
                                                PlayerCarOptions{.storeDesign = true}));
      ASSERT_NE(car, nullptr) << c.slot;
      EXPECT_TRUE(car->Def() && car->Def()->Name() == StringView(c.chassis)) << c.slot << " spawn " << spawn;
      EXPECT_NE(r.carDesign, 0u) << "the design driven became the slot's";
    }
  }
  fallback->SetString("gamedata/designs/demo_buggy.xml");
}

// A player's leviathan design, spawned by the program's own spawning, is a leviathan car with its
// design's weapon-group masks; while the leviathan weapon groups are on it carries the record that
// spreads its weapons' targets, and no other car does.
TEST_F(CarServicesScript, ALeviathanDesignGetsItsWeaponsTargetSharing) {
  Put("designs/lev.xml",
      "<CarDesign type='Leviathan'><Chassis def='Rig' pos='0 0 0'/>"
      "<LeviathanConfig autonomousGroups='6' semiAutonomousGroups='1'/></CarDesign>");
  Put("designs/old.xml", "<CarDesign isLeviathan='true'><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
  Put("designs/car.xml", "<CarDesign type='Car'><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
  CVar* groupsOn = CVar::Find(StringView("car_leviathanWeaponGroups"));
  ASSERT_NE(groupsOn, nullptr);
  PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
  CarSpawning* spawning = CarSpawning::Get();
  ASSERT_NE(spawning, nullptr);
  const struct {
    const char* file;
    const char* groupsOn;
    u8 type, autonomous, semi;
    bool sharing;
  } cases[] = {{"designs/lev.xml", "1", 1, 6, 1, true},  {"designs/lev.xml", "0", 1, 6, 1, false},
               {"designs/old.xml", "1", 1, 128, 4, true}, {"designs/car.xml", "1", 0, 128, 4, false}};
  for (const auto& c : cases) {
    groupsOn->SetString(c.groupsOn);
    u32 design = 0;
    ASSERT_TRUE(spawning->LoadDesignFromFile(StringView(c.file), design)) << c.file;
    Car* car = AsCar(spawning->SpawnPlayerCar(2, design, Transform::Identity(), PlayerCarOptions{.storeDesign = true}));
    ASSERT_NE(car, nullptr) << c.file;
    const std::string label = std::string(c.file) + " groups " + c.groupsOn;
    EXPECT_EQ(car->m_carClass, c.type) << label;
    EXPECT_EQ(car->m_autonomousMask, c.autonomous) << label;
    EXPECT_EQ(car->m_semiAutonomousMask, c.semi) << label;
    const GunOrchestratorComponent* sharing = GunOrchestratorComponentType::Get(car);
    EXPECT_EQ(sharing != nullptr, c.sharing) << label;
    if (sharing) {
      EXPECT_EQ(sharing->entity, car) << label;
    }
    EntityContainer::UpdateThinks(0.0f);
  }
  groupsOn->SetString("0");
}

u32 s_heardPlayerCar = 99;

// A player's car: the names given become the car's, the store flag makes the design and its rating the
// slot's, a slot the rules keep from looking back gets a car that cannot, the listener hears the slot,
// and what the design needs stays held for the slot until the slot's next car replaces it. With the
// hand-over flag the slot's previous car sets the new one up as its nested car.
TEST_F(CarServicesScript, APlayersCarTakesItsNamesRatingAndRulesAndItsPredecessorsHandOver) {
  Put("designs/lit.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'><Part def='Gun' weld_pos='0,1,0' cover='Lamp'/>"
                         "</Chassis></CarDesign>");
  Put("designs/rig.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
  entitytest::FakeModelManager models;
  const RenderModel& lamp = models.Add("models/lamp.mdl", 0, 0);
  GameplayRules_Kep rules;
  rules.reverseVisionForbidden[3] = true;
  s_heardPlayerCar = 99;
  CarSpawning::SetPlayerCarListener([](u32 slot) { s_heardPlayerCar = slot; });
  for (u32 slot : {3u, 4u}) PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
  CarSpawning* spawning = CarSpawning::Get();
  CarDesignManager* designs = CarDesignManager::Get();
  ASSERT_TRUE(spawning && designs);
  u32 lit = 0, rig = 0;
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/lit.xml"), lit));
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/rig.xml"), rig));
  CarDesignLayout litLayout;
  ASSERT_TRUE(ReadCarDesignLayout(spawning->DesignRecord(lit)->data, litLayout, "test"));
  const auto holdsLamp = [&](u32 slot) {
    const Vector<RenderModel*>& held = designs->SpawnedHolder(slot).Models();
    return std::find(held.begin(), held.end(), &lamp) != held.end();
  };

  PlayerTable::At(3).designUr = -7;
  PlayerCarOptions named;
  named.storeDesign = true;
  named.displayName = "Ace of Spades";
  named.secondName = "Lit Rig";
  Car* first = AsCar(spawning->SpawnPlayerCar(3, lit, Transform::Identity(), named));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_script.uiName, "Ace of Spades");
  EXPECT_EQ(first->m_script.designName, "Lit Rig");
  EXPECT_EQ(PlayerTable::At(3).carDesign, lit);
  EXPECT_EQ(PlayerTable::At(3).designUr, CarDesignRatings::CalcUniversalRating(litLayout));
  EXPECT_TRUE(first->m_reverseVisionBlocked) << "the rules forbid slot 3 to look back";
  EXPECT_EQ(s_heardPlayerCar, 3u);
  EXPECT_TRUE(holdsLamp(3)) << "the cover's model is held while the car lives";
  EXPECT_FALSE(first->m_nestedCar);

  // No store, no names: the slot's design and rating stay; the dead car's hand-over makes it nested.
  PlayerTable::At(3).designUr = -7;
  PlayerCarOptions handOver;
  handOver.handOver = true;
  Car* second = AsCar(spawning->SpawnPlayerCar(3, rig, Transform::Identity(), handOver));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->m_script.uiName.Empty());
  EXPECT_EQ(PlayerTable::At(3).carDesign, lit);
  EXPECT_EQ(PlayerTable::At(3).designUr, -7);
  EXPECT_EQ(first->m_damage.nestedCar, second->Handle());
  EXPECT_TRUE(second->m_nestedCar);
  EXPECT_EQ(second->RelationshipGroup(), first->RelationshipGroup());
  EXPECT_FALSE(holdsLamp(3)) << "the slot's next car replaced the holding";

  // Without the flag a car is not set up by the one it replaces; another slot may look back.
  PlayerTable::At(4).designUr = -7;
  Car* plain = AsCar(spawning->SpawnPlayerCar(4, lit, Transform::Identity(), PlayerCarOptions{}));
  ASSERT_NE(plain, nullptr);
  Car* after = AsCar(spawning->SpawnPlayerCar(4, rig, Transform::Identity(), PlayerCarOptions{}));
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(after->m_nestedCar);
  EXPECT_EQ(plain->m_damage.nestedCar, kNoEntityHandle);
  EXPECT_FALSE(after->m_reverseVisionBlocked);
  EXPECT_EQ(s_heardPlayerCar, 4u);
  CarSpawning::SetPlayerCarListener(nullptr);
  EntityContainer::UpdateThinks(0.0f);
}

// A model manager that notes every model whose last reference went.
class DropWatch : public entitytest::FakeModelManager {
 public:
  void Release(RenderModel* m) override {
    FakeModelManager::Release(m);
    if (refs[m] == 0) dropped.push_back(m);
  }
  std::vector<const RenderModel*> dropped;
};

// The slot's next car is held before the holding it replaces goes, so a model both designs need is never
// let go in between; once designs have been held, holding them again takes no new memory, in that slot
// or another, and each holding holds exactly what its design needs.
TEST_F(CarServicesScript, ASlotsNextHoldingIsTakenBeforeTheLastGoesAndReusesItsRoom) {
  Put("designs/lit.xml", "<CarDesign><Chassis def='RigM' pos='0 0 0'><Part def='GunM' weld_pos='0,1,0' cover='Lamp'/>"
                         "</Chassis></CarDesign>");
  Put("designs/bare.xml", "<CarDesign><Chassis def='RigM' pos='0 0 0'/></CarDesign>");
  DropWatch models;
  const RenderModel& rig = models.Add("models/rig", 0, 0);
  const RenderModel& gun = models.Add("models/gun", 0, 0);
  const RenderModel& lamp = models.Add("models/lamp.mdl", 0, 0);
  CarSpawning* spawning = CarSpawning::Get();
  CarDesignManager* designs = CarDesignManager::Get();
  ASSERT_TRUE(spawning && designs);
  u32 lit = 0, bare = 0;
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/lit.xml"), lit));
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/bare.xml"), bare));
  const CarDesign& litDesign = *spawning->DesignRecord(lit);
  const CarDesign& bareDesign = *spawning->DesignRecord(bare);
  const auto held = [&](const RenderModel& m) {
    const Vector<RenderModel*>& list = designs->SpawnedHolder(6).Models();
    return static_cast<i32>(std::count(list.begin(), list.end(), &m));
  };
  const auto expectHolding = [&](bool isLit, const char* when) {
    EXPECT_EQ(held(rig), 1) << when;
    EXPECT_EQ(held(gun), isLit ? 1 : 0) << when;
    EXPECT_EQ(held(lamp), isLit ? 1 : 0) << when;
    EXPECT_EQ(models.refs[&rig], 1) << when << ": only the slot's holding keeps it";
    EXPECT_EQ(models.refs[&lamp], isLit ? 1 : 0) << when;
  };

  spawning->HoldSpawnedDesign(6, litDesign);
  expectHolding(true, "first lit");
  spawning->HoldSpawnedDesign(6, bareDesign);
  expectHolding(false, "first bare");
  spawning->HoldSpawnedDesign(6, litDesign);
  spawning->HoldSpawnedDesign(6, bareDesign);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  spawning->HoldSpawnedDesign(6, litDesign);
  spawning->HoldSpawnedDesign(6, bareDesign);
  spawning->HoldSpawnedDesign(6, litDesign);
  // Another slot's car takes the room the last change left, and the first slot keeps its holding.
  spawning->HoldSpawnedDesign(7, bareDesign);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(designs->SpawnedHolder(7).Models().Size(), 1u);
  EXPECT_EQ(designs->SpawnedHolder(7).Models()[0], &rig);
  EXPECT_EQ(models.refs[&rig], 2);
  designs->SpawnedHolder(7).Clear();
  expectHolding(true, "lit again");
  EXPECT_EQ(std::count(models.dropped.begin(), models.dropped.end(), &rig), 0) << "shared by both designs";
  EXPECT_EQ(std::count(models.dropped.begin(), models.dropped.end(), &lamp), 3) << "each bare holding let it go";
  designs->SpawnedHolder(6).Clear();
}

// A design larger than any held before gives every slot's holding room for it, as the holdings pass
// through the spare from slot to slot: that design's car in another slot, or in a slot that held
// nothing yet, then takes no heap block, and each slot holds what its design needs.
TEST_F(CarServicesScript, TheLargestDesignHeldGivesEverySlotsHoldingRoomForIt) {
  Put("designs/lit.xml", "<CarDesign><Chassis def='RigM' pos='0 0 0'><Part def='GunM' weld_pos='0,1,0' cover='Lamp'/>"
                         "</Chassis></CarDesign>");
  Put("designs/bare.xml", "<CarDesign><Chassis def='RigM' pos='0 0 0'/></CarDesign>");
  entitytest::FakeModelManager models;
  const RenderModel& rig = models.Add("models/rig", 0, 0);
  const RenderModel& lamp = models.Add("models/lamp.mdl", 0, 0);
  models.Add("models/gun", 0, 0);
  CarSpawning* spawning = CarSpawning::Get();
  CarDesignManager* designs = CarDesignManager::Get();
  ASSERT_TRUE(spawning && designs);
  u32 lit = 0, bare = 0;
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/lit.xml"), lit));
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/bare.xml"), bare));
  const CarDesign& litDesign = *spawning->DesignRecord(lit);
  const CarDesign& bareDesign = *spawning->DesignRecord(bare);
  spawning->HoldSpawnedDesign(6, bareDesign);
  spawning->HoldSpawnedDesign(7, bareDesign);
  spawning->HoldSpawnedDesign(6, litDesign);  // the new high
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  spawning->HoldSpawnedDesign(7, litDesign);  // into the holder slot 6's bare car left
  spawning->HoldSpawnedDesign(9, litDesign);  // into the one slot 7's bare car left
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  for (u32 slot : {6u, 7u, 9u}) {
    const Vector<RenderModel*>& held = designs->SpawnedHolder(slot).Models();
    EXPECT_EQ(held.Size(), 3u) << "slot " << slot;
    EXPECT_EQ(std::count(held.begin(), held.end(), &lamp), 1) << "slot " << slot;
  }
  EXPECT_EQ(models.refs[&rig], 3);
  for (u32 slot : {6u, 7u, 9u}) designs->SpawnedHolder(slot).Clear();
  EXPECT_EQ(models.refs[&rig], 0);
}

// The announcement of a player's car carries the car's two names and its network id plus one, in 16
// bits while it fits and in 32 bits beyond; a client's car keeps the names it announces, and the
// announced design's assets are held for the slot.
TEST_F(CarServicesScript, ThePlayerCarAnnouncementCarriesTheCarsNamesAndItsId) {
  Put("designs/rig.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'><Part def='Gun' weld_pos='0,1,0' cover='Lamp'/>"
                         "</Chassis></CarDesign>");
  entitytest::FakeModelManager models;
  const RenderModel& lamp = models.Add("models/lamp.mdl", 0, 0);
  PlayerTable::At(5).state = PlayerTable::PLAYER_ACTIVE;
  CarSpawning* spawning = CarSpawning::Get();
  u32 rig = 0;
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/rig.xml"), rig));
  PlayerCarOptions named;
  named.displayName = "Ace";
  named.secondName = "Rig";
  Car* car = AsCar(spawning->SpawnPlayerCar(5, rig, Transform::Identity(), named));
  ASSERT_NE(car, nullptr);
  const u32 ownId = car->m_networkId;
  struct Case {
    u32 networkId;
    bool wide;
    u32 sent;
  } cases[] = {{kNoNetworkId, false, 0}, {65534, false, 65535}, {65535, true, 65536}, {70000, true, 70001}};
  for (const Case& c : cases) {
    car->m_networkId = c.networkId;
    BitStream s;
    ASSERT_TRUE(CarSpawnMessages::WritePlayerCarSpawned(5, *car, spawning->DesignRecord(rig), s));
    EXPECT_EQ(s.ReadU8Value(), 5u);
    EXPECT_EQ(s.ReadBit(), c.wide) << c.networkId;
    EXPECT_EQ(c.wide ? s.ReadUInt32Value() : s.ReadU16Value(), c.sent) << c.networkId;
    EXPECT_EQ(s.ReadU16Value(), car->Def()->index);
    Transform at;
    ASSERT_TRUE(s.ReadTransform(at));
    ItemRef item;
    ASSERT_TRUE(CarDesignNet::ReadItem(item, s));
    char ui[64] = {}, second[64] = {};
    ASSERT_TRUE(s.ReadCString(ui, sizeof ui) && s.ReadCString(second, sizeof second));
    EXPECT_STREQ(ui, "Ace");
    EXPECT_STREQ(second, "Rig");
  }
  car->m_networkId = ownId;
  // A client makes the announced car (one of no network id is its own) and keeps its names.
  CarDesignManager::Get()->SpawnedHolder(5).Clear();
  BitStream s;
  s.WriteU8(CarSpawnMessages::kCarSpawnedId);
  ASSERT_TRUE(CarSpawnMessages::WritePlayerCarSpawned(5, *car, spawning->DesignRecord(rig), s));
  EXPECT_EQ(s.ReadU8Value(), CarSpawnMessages::kCarSpawnedId);
  Car* announced = AsCar(CarSpawnMessages::CL_OnPlayerCarSpawned(s));
  ASSERT_NE(announced, nullptr);
  EXPECT_NE(announced, car);
  EXPECT_EQ(announced->m_script.uiName, "Ace");
  EXPECT_EQ(announced->m_script.designName, "Rig");
  const Vector<RenderModel*>& held = CarDesignManager::Get()->SpawnedHolder(5).Models();
  EXPECT_NE(std::find(held.begin(), held.end(), &lamp), held.end());
  EntityContainer::UpdateThinks(0.0f);
}

// The design trees' pools (nodes, entries and elements), each with its objects alive and its peak.
struct DictPools {
  struct Pool {
    ObjectPool* pool;
    u64 live;
  };
  std::vector<Pool> pools;
  void Start() {
    pools.clear();
    PoolList::ForEach(
        [](ObjectPool& pool, void* user) {
          if (std::string(pool.Name()).rfind("Core/Dict", 0) != 0) return;
          pool.ResetPeakLiveCount();
          static_cast<DictPools*>(user)->pools.push_back({&pool, pool.LiveCount()});
        },
        this);
  }
};

// A client that hears of a slot's new car holds, at its height, no more of the designs than the slot
// keeps before or after it (an old design goes before the new one is read or copied), so a respawn, with
// a larger design or the same one, asks the design pools for no more than the slot then keeps; the designs
// it keeps are the announced one, whole, and a refused announcement keeps them as they were.
TEST_F(CarServicesScript, AnAnnouncedDesignIsHeldNoMoreOftenThanTheSlotKeepsIt) {
  const auto designOf = [](u32 parts) {
    std::string xml = "<CarDesign><Chassis def='Rig' pos='0 0 0'>";
    for (u32 i = 0; i < parts; ++i) xml += "<Part def='Gun' weld_pos='" + std::to_string(i + 1) + ",1,0'/>";
    return xml + "</Chassis></CarDesign>";
  };
  constexpr u32 kSmall = 40, kLarge = 120;
  Put("designs/small.xml", designOf(kSmall));
  Put("designs/large.xml", designOf(kLarge));
  PlayerTable::At(5).state = PlayerTable::PLAYER_ACTIVE;
  CarSpawning* spawning = CarSpawning::Get();
  u32 small = 0, large = 0;
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/small.xml"), small));
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/large.xml"), large));
  const auto announcement = [&](u32 design, BitStream& s) {
    Car* car = AsCar(spawning->SpawnPlayerCar(5, design, Transform::Identity(), PlayerCarOptions{}));
    ASSERT_NE(car, nullptr);
    car->m_networkId = kNoNetworkId;
    ASSERT_TRUE(CarSpawnMessages::WritePlayerCarSpawned(5, *car, spawning->DesignRecord(design), s));
  };
  BitStream first, larger, again, cut;
  announcement(small, first);
  announcement(large, larger);
  announcement(large, again);
  announcement(large, cut);
  cut.bitsUsed -= 8;
  ASSERT_NE(CarSpawnMessages::CL_OnPlayerCarSpawned(first), nullptr);

  struct Case {
    const char* what;
    BitStream* announcement;
  } cases[] = {{"a larger design", &larger}, {"the same design again", &again}};
  for (const Case& c : cases) {
    DictPools pools;
    pools.Start();
    ASSERT_FALSE(pools.pools.empty());
    ASSERT_NE(CarSpawnMessages::CL_OnPlayerCarSpawned(*c.announcement), nullptr) << c.what;
    for (const DictPools::Pool& p : pools.pools) {
      // A node group (32 slots a class) may be taken ahead of its use.
      const u64 kept = std::max(p.live, p.pool->LiveCount()) + 32;
      EXPECT_LE(p.pool->PeakLiveCount(), kept) << c.what << ", " << p.pool->Name() << ": " << p.live
                                               << " alive before, " << p.pool->LiveCount() << " after";
    }
  }

  // Both of the slot's designs are the announced one, as the server writes it.
  const PlayerTable::Record& record = PlayerTable::At(5);
  const CarDesign* received = spawning->DesignRecord(record.carDesign);
  ASSERT_NE(received, nullptr);
  EXPECT_TRUE(Dict::Equals(received->data, record.design.data));
  BitStream sent, kept;
  ASSERT_TRUE(CarDesignNet::WriteNet(*spawning->DesignRecord(large), sent));
  ASSERT_TRUE(CarDesignNet::WriteNet(record.design, kept));
  ASSERT_EQ(sent.bitsUsed, kept.bitsUsed);
  EXPECT_EQ(std::memcmp(sent.data, kept.data, (sent.bitsUsed + 7) / 8), 0);
  CarDesignLayout layout;
  ASSERT_TRUE(ReadCarDesignLayout(record.design.data, layout, "test"));
  EXPECT_EQ(layout.parts.Size(), kLarge);

  const Dict before = record.design.data;
  EXPECT_EQ(CarSpawnMessages::CL_OnPlayerCarSpawned(cut), nullptr);
  EXPECT_TRUE(Dict::Equals(PlayerTable::At(5).design.data, before));
  ASSERT_NE(spawning->DesignRecord(PlayerTable::At(5).carDesign), nullptr);
  EXPECT_TRUE(Dict::Equals(spawning->DesignRecord(PlayerTable::At(5).carDesign)->data, before));
  EntityContainer::UpdateThinks(0.0f);
}

// A slot's received design is read into room for the largest design, made for every slot at the first
// car announced: a later car of a larger design, or another slot's first car, takes no line block for
// its layout.
TEST_F(CarServicesScript, ASlotsLargerDesignIsReadIntoTheRoomTheFirstCarMade) {
  const auto designOf = [](u32 parts) {
    std::string xml = "<CarDesign><Chassis def='Rig' pos='0 0 0'>";
    for (u32 i = 0; i < parts; ++i) xml += "<Part def='Gun' weld_pos='" + std::to_string(i + 1) + ",1,0'/>";
    return xml + "</Chassis></CarDesign>";
  };
  Put("designs/tiny.xml", designOf(2));
  Put("designs/wider.xml", designOf(40));  // its list's doublings are line blocks of kept sizes
  CarSpawning* spawning = CarSpawning::Get();
  u32 tiny = 0, wider = 0;
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/tiny.xml"), tiny));
  ASSERT_TRUE(spawning->LoadDesignFromFile(StringView("designs/wider.xml"), wider));
  const CarDesign tinyDesign = *spawning->DesignRecord(tiny);
  const CarDesign widerDesign = *spawning->DesignRecord(wider);
  ASSERT_NE(spawning->AdoptDesign(6, tinyDesign), 0u);
  u32 adopted = 0;
  {
    VehicleInternal::LineDrawTally tally;
    adopted = spawning->AdoptDesign(6, widerDesign);
    ASSERT_NE(spawning->AdoptDesign(9, widerDesign), 0u);
    for (u32 lines = 1; lines <= VehicleInternal::LineDrawTally::kSizes; ++lines)
      EXPECT_EQ(tally.Peak(lines), 0u) << lines << "-line blocks taken";
  }
  ASSERT_NE(adopted, 0u);
  const CarDesign* held = spawning->DesignRecord(adopted);
  ASSERT_NE(held, nullptr);
  CarDesignLayout layout;
  ASSERT_TRUE(ReadCarDesignLayout(held->data, layout, "test"));
  EXPECT_EQ(layout.parts.Size(), 40u);
}

// The design files read belong to one run of the game logic: after a restart the same path is read
// again, with what the file now holds.
TEST_F(CarServicesScript, ARestartReadsTheDesignFilesAfresh) {
  Put("designs/rigb.xml", "<CarDesign><Chassis def='RigB' pos='0 0 0'/></CarDesign>");
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  u32 id = 0;
  ASSERT_TRUE(CarSpawning::Get()->LoadDesignFromFile(StringView("designs/rigb.xml"), id));
  const PlayerCarOptions stored{.storeDesign = true};
  Car* before = AsCar(CarSpawning::Get()->SpawnPlayerCar(3, id, Transform::Identity(), stored));
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->m_hero.def, nullptr);
  TearDown();
  SetUp();
  Put("designs/rigb.xml", "<CarDesign carHero='Ace'><Chassis def='RigB' pos='0 0 0'/></CarDesign>");
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  ASSERT_TRUE(CarSpawning::Get()->LoadDesignFromFile(StringView("designs/rigb.xml"), id));
  Car* after = AsCar(CarSpawning::Get()->SpawnPlayerCar(3, id, Transform::Identity(), stored));
  ASSERT_NE(after, nullptr);
  ASSERT_NE(after->m_hero.def, nullptr) << "the file as it is now";
  EXPECT_STREQ(NameTable::GetText(after->m_hero.def->name), "Ace");
}

// A wagon is spawned from its design file and coupled behind its parent; without active couplers on
// both cars it is removed again within the call. The parent must be a car and the design must read.
TEST_F(CarServicesScript, AWagonWithoutCouplersIsRemovedAgain) {
  Put("designs/rig.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
  Put("designs/rigb.xml", "<CarDesign><Chassis def='RigB' pos='0 0 0'/></CarDesign>");
  ASSERT_EQ(Call("SV_SpawnCarDesign('designs/rig.xml', 'train')"), "ok");
  Car* parent = ResultCar();
  ASSERT_NE(parent, nullptr);
  ASSERT_TRUE(parent->SetRelationshipGroup(3));
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("parent = r", StringView("test"), true));
  // Every live car whose name starts with the parent's.
  auto trainCars = [] {
    u32 n = 0;
    GameLogic::MainWorld()->Container().ForEachLive([&n](EngineEntity* e) {
      if (!e->IsRemoved() && AsCar(e) && std::string(e->GetName().ptr, e->GetName().len).rfind("train", 0) == 0) ++n;
    });
    return n;
  };
  ASSERT_EQ(trainCars(), 1u);
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"SV_SpawnWagon(parent, 'designs/rigb.xml')", "SV_SpawnWagon: unable to find active CarJointSkills."},
      {"SV_SpawnWagon(parent, 'designs/rigb.xml', true, true)", "SV_SpawnWagon: unable to find active CarJointSkills."},
      {"SV_SpawnWagon(parent, 'designs/none.xml')", "SV_SpawnWagon: invalid design."},
      {"SV_SpawnWagon(parent, '')", "SV_SpawnWagon: invalid design."},
      {"SV_SpawnWagon(FindEntityByName('nobody') or TestAt(0, 0, 0), 'designs/rigb.xml')",
       nullptr},  // a Vec3 is no object: the argument error below
  };
  for (const Case& c : cases) {
    LogLines log;
    const std::string result = Call(c.call);
    if (!c.error) {
      EXPECT_EQ(result, "Bad #0 argument type: object expected") << c.call;
      continue;
    }
    ASSERT_EQ(result, "ok") << c.call;
    EXPECT_EQ(ResultCar(), nullptr) << c.call;
    EXPECT_EQ(log.Count(c.error), 1u) << c.call;
    EXPECT_EQ(trainCars(), 1u) << c.call << ": the wagon is gone within the call";
  }
  // The socket table's cabin is a car part, not a car.
  ASSERT_EQ(Call("SV_SpawnCarWithSockets({cabin='Cabin_Light'}, 'c')"), "ok");
  Car* socketCar = ResultCar();
  ASSERT_NE(socketCar, nullptr);
  ASSERT_GT(socketCar->PartCount(), 0u);
  ScriptSystem::Get()->PushObject(socketCar->PartAt(0));
  lua_setglobal(ScriptSystem::GetState(), "cabin");
  LogLines log;
  ASSERT_EQ(Call("SV_SpawnWagon(cabin, 'designs/rigb.xml')"), "ok");
  EXPECT_EQ(log.Count("SV_SpawnWagon: invalid parentCar."), 1u);
}

// A design part's cover brings its model and its headlights into the precache.
TEST_F(CarServicesScript, ADesignsCoverIsPrecachedWithItsHeadlights) {
  Put("designs/lit.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'><Part def='Gun' weld_pos='0,1,0' cover='Lamp'/>"
                         "</Chassis></CarDesign>");
  CarDesignAssetRef held = CarDesignAssetManager::Acquire(SharedString(StringView("designs/lit.xml")), false);
  ASSERT_TRUE(held && held->Loaded());
  PreservedAssetSet collector;
  PrecacheContextStack::Push(&collector, nullptr);
  const bool ran = ScriptSystem::Get()->RunScriptChunk("PrecacheCarDesign('designs/lit.xml')", StringView("precache"),
                                                       true);
  PrecacheContextStack::Pop();
  ASSERT_TRUE(ran);
  const auto has = [](const std::vector<u32>& names, const char* name) {
    return std::find(names.begin(), names.end(), NameTable::Intern(StringView(name))) != names.end();
  };
  EXPECT_TRUE(has(collector.effects, "beam"));
  EXPECT_TRUE(has(collector.models, "models/lamp.mdl"));
}

// The level's precache scripts reach the designs: a design file's chassis and parts, every blueprint of
// a mob definition, each through its class's precache routine once its design has loaded; a dye through
// its definition. Unknown names precache nothing and are still recorded.
TEST_F(CarServicesScript, PrecacheFunctionsReachTheDesignsOfFilesAndMobs) {
  Put("designs/a.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
  Put("designs/b.xml", "<CarDesign><Chassis def='RigB' pos='0 0 0'/></CarDesign>");
  Put("designs/c.xml", "<CarDesign><Chassis def='RigC' pos='0 0 0'/></CarDesign>");
  Put("designs/gun.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'><Part def='Gun' weld_pos='0,1,0'/></Chassis>"
                         "</CarDesign>");
  // Loaded ahead, as a level's earlier steps or spawns would have them.
  std::vector<CarDesignAssetRef> held;
  for (const char* file : {"designs/a.xml", "designs/b.xml", "designs/c.xml", "designs/gun.xml"}) {
    held.push_back(CarDesignAssetManager::Acquire(SharedString(StringView(file)), false));
    ASSERT_TRUE(held.back() && held.back()->Loaded()) << file;
  }
  static std::vector<std::string> seen;
  seen.clear();
  const PrecacheHandler carHandler = PrecacheHandlerTable::Find(&Car::s_class);
  const PrecacheHandler partHandler = PrecacheHandlerTable::Find(&CarPart::s_class);
  const PrecacheHandler record = [](PreservedAssetSet&, const EntityDef& def, const XmlNode*) {
    seen.emplace_back(def.Name().ptr, def.Name().len);
  };
  PrecacheHandlerTable::Register(Car::s_class, record);
  PrecacheHandlerTable::Register(CarPart::s_class, record);
  PreservedAssetSet collector;
  Dict list;
  PrecacheContextStack::Push(&collector, &list);
  const bool ran = ScriptSystem::Get()->RunScriptChunk(
      "PrecacheCarDesign('designs/gun.xml'); PrecacheMob('Grunt'); PrecacheMob('Nobody'); "
      "PrecacheCarDesign('designs/none.xml'); PrecacheDye('Paint')",
      StringView("precache"), true);
  const std::string typeError = Call("PrecacheMob(12)");
  PrecacheContextStack::Pop();
  PrecacheHandlerTable::Register(Car::s_class, carHandler);
  PrecacheHandlerTable::Register(CarPart::s_class, partHandler);
  ASSERT_TRUE(ran);
  // Each design list in the order of its names' texts.
  EXPECT_EQ(seen, (std::vector<std::string>{"Gun", "Rig", "Rig", "RigB", "RigC", "Paint"}));
  EXPECT_EQ(typeError, "Bad #0 argument type: string expected");
  struct Listed {
    const char* key;
    u32 count;
  } listed[] = {{"designs", 2}, {"mobs", 2}, {"dyes", 1}};
  for (const Listed& l : listed) {
    DictArray* names = nullptr;
    ASSERT_TRUE(list.GetArray(l.key, names)) << l.key;
    EXPECT_EQ(names->Size(), l.count) << l.key;
  }
}

// A mob's blueprints are precached as one list of designs: each definition once however many designs
// and parts name it, the dyes of the chassis, the parts and their covers through their definitions, and
// the car scraps of a scavenging hero. A part left out of the design contributes nothing.
TEST_F(CarServicesScript, ADesignListPrecachesEachNameOnceWithItsDyesAndScraps) {
  Put("designs/p1.xml", "<CarDesign><Chassis def='Rig' dye='Paint' pos='0 0 0'>"
                        "<Part def='Gun' dye='Paint' cover='Lamp' codye='Untyped' weld_pos='0,1,0'/></Chassis>"
                        "<Part def='Wheel' dye='Box'/></CarDesign>");
  Put("designs/p2.xml", "<CarDesign carHero='Scout'><Chassis def='Rig' pos='0 0 0'>"
                        "<Part def='Gun' weld_pos='0,2,0'/></Chassis></CarDesign>");
  std::vector<CarDesignAssetRef> held;
  for (const char* file : {"designs/p1.xml", "designs/p2.xml"}) {
    held.push_back(CarDesignAssetManager::Acquire(SharedString(StringView(file)), false));
    ASSERT_TRUE(held.back() && held.back()->Loaded()) << file;
  }
  static std::vector<std::string> seen;
  seen.clear();
  const PrecacheHandler carHandler = PrecacheHandlerTable::Find(&Car::s_class);
  const PrecacheHandler partHandler = PrecacheHandlerTable::Find(&CarPart::s_class);
  const PrecacheHandler baseHandler = PrecacheHandlerTable::Find(&BaseEntity::s_class);
  const PrecacheHandler record = [](PreservedAssetSet&, const EntityDef& def, const XmlNode*) {
    seen.emplace_back(def.Name().ptr, def.Name().len);
  };
  for (const ClassDescriptor* cls : {&Car::s_class, &CarPart::s_class, &BaseEntity::s_class})
    PrecacheHandlerTable::Register(*cls, record);
  PreservedAssetSet collector;
  PrecacheContextStack::Push(&collector, nullptr);
  const bool ran = ScriptSystem::Get()->RunScriptChunk("PrecacheMob('Pair')", StringView("precache"), true);
  PrecacheContextStack::Pop();
  PrecacheHandlerTable::Register(Car::s_class, carHandler);
  PrecacheHandlerTable::Register(CarPart::s_class, partHandler);
  PrecacheHandlerTable::Register(BaseEntity::s_class, baseHandler);
  ASSERT_TRUE(ran);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Gameplay_CarScraps", "Gun", "Paint", "Rig", "Untyped"}))
      << "the loose wheel and its dye stay out";
  const u32 lampModel = NameTable::Intern(StringView("models/lamp.mdl"));
  EXPECT_NE(std::find(collector.models.begin(), collector.models.end(), lampModel), collector.models.end());
}

// The garage editor's undo snapshot of a car design holds what the design's chassis and parts need,
// through the precache the level start installs, until it is released.
TEST_F(CarServicesScript, AnUndoSnapshotHoldsWhatItsDesignsPartsNeed) {
  Put("designs/undo.xml", "<CarDesign><Chassis def='RigM' pos='0 0 0'><Part def='GunM' weld_pos='0,1,0'/></Chassis>"
                          "</CarDesign>");
  CarDesignAssetRef asset = CarDesignAssetManager::Acquire(SharedString(StringView("designs/undo.xml")), false);
  ASSERT_TRUE(asset && asset->Loaded());
  ASSERT_NE(CarEditorUndoHooks().precacheCarDesign, nullptr);
  const PrecacheHandler carHandler = PrecacheHandlerTable::Find(&Car::s_class);
  const PrecacheHandler partHandler = PrecacheHandlerTable::Find(&CarPart::s_class);
  // Each definition stands for its assets by its own name.
  const PrecacheHandler byName = [](PreservedAssetSet& set, const EntityDef& def, const XmlNode*) {
    set.AddModel(def.nameId);
  };
  PrecacheHandlerTable::Register(Car::s_class, byName);
  PrecacheHandlerTable::Register(CarPart::s_class, byName);
  CarUndoSnapshot snapshot;
  snapshot.design = asset->Design().data;
  PrecacheUndoSnapshot(snapshot);
  PrecacheHandlerTable::Register(Car::s_class, carHandler);
  PrecacheHandlerTable::Register(CarPart::s_class, partHandler);
  EXPECT_TRUE(snapshot.precached);
  for (const char* def : {"RigM", "GunM"}) EXPECT_TRUE(snapshot.holder.HoldsModel(NameTable::Intern(def))) << def;
  EXPECT_FALSE(snapshot.holder.HoldsModel(NameTable::Intern("Gun")));
  ReleaseUndoSnapshot(snapshot);
  EXPECT_TRUE(snapshot.holder.Empty());
}

// A race start place takes designs up to a size: the rules measure the design about to be spawned, the
// record they chose or else the design the client brought, as the box of its chassis's and welded
// parts' models.
TEST_F(CarServicesScript, TheRulesMeasureTheDesignAboutToSpawn) {
  entitytest::FakeModelManager models;
  models.Add("models/rig", 1, 0);  // (-1, -2, -3) .. (1, 2, 3)
  models.Add("models/gun", 1, 0);
  Put("designs/wide.xml",
      "<CarDesign><Chassis def='RigM' pos='0 0 0'><Part def='GunM' weld_pos='7,4,0'/></Chassis></CarDesign>");
  Put("designs/plain.xml", "<CarDesign><Chassis def='RigM' pos='0 0 0'/></CarDesign>");
  const Rules::RulesServices& rules = Rules::RulesExternal();
  ASSERT_NE(rules.designSize, nullptr) << "the level's start installs it";
  ASSERT_NE(rules.readDesignFile, nullptr);
  Dict wide;
  ASSERT_TRUE(rules.readDesignFile("designs/wide.xml", &wide));
  Vec3 size;
  ASSERT_TRUE(rules.designSize(3, &wide, &size));
  EXPECT_EQ(size, Vec3(9.0f, 8.0f, 6.0f)) << "the gun 7 m aside and 4 m up of the chassis";
  // No record chosen: the design the client brought.
  u32 plain = 0;
  ASSERT_TRUE(CarSpawning::Get()->LoadDesignFromFile(StringView("designs/plain.xml"), plain));
  PlayerTable::At(3).carDesign = plain;
  ASSERT_TRUE(rules.designSize(3, nullptr, &size));
  EXPECT_EQ(size, Vec3(2.0f, 4.0f, 6.0f));
  // Nothing to measure.
  PlayerTable::At(3).carDesign = 0;
  Dict unreadable;
  unreadable.SetString("cabin", "x");
  EXPECT_FALSE(rules.designSize(3, &unreadable, &size));
}

// The program's car designs as a target dummy spawner asks for them: the box of the chassis's and the
// welded parts' models in the chassis's frame (socket parts have no place of their own), a car of
// the design where the spawner's bounds have their bottom centre, its definitions precached.
TEST_F(CarServicesScript, ASpawnerOfADesignFileKeepsACarOfItsDesign) {
  entitytest::FakeModelManager models;
  models.Add("models/rig", 1, 0);  // (-1, -2, -3) .. (1, 2, 3)
  models.Add("models/gun", 1, 0);
  Put("designs/tall.xml",
      "<CarDesign><Chassis def='RigM' pos='5 0 0'><Part def='GunM' weld_pos='7,4,0'/></Chassis>"
      "<Part def='GunM' parentIndex='0' parentSocketType='0' parentSocketIndex='0'/></CarDesign>");
  CarDesignServices* designs = CarDesignServices::Get();
  ASSERT_NE(designs, nullptr) << "the level's start installs them";
  EXPECT_EQ(designs->Acquire(StringView("designs/none.xml")), nullptr);
  CarDesignAsset* tall = designs->Acquire(StringView("designs/tall.xml"));
  ASSERT_NE(tall, nullptr);
  Vec3 min, max;
  ASSERT_TRUE(designs->DesignBounds(tall, min, max));
  EXPECT_EQ(min, Vec3(-1.0f, -2.0f, -3.0f));
  EXPECT_EQ(max, Vec3(3.0f, 6.0f, 3.0f)) << "the gun 2 m aside and 4 m up of the chassis";
  designs->Release(tall);

  EntityWorld* world = GameLogic::MainWorld();
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs->Find(NameTable::Intern(StringView("CarSpawner")));
  ASSERT_NE(def, nullptr);
  Transform at = Transform::Identity();
  at.position = Vec3(20, 0, 0);
  auto* spawner = static_cast<TargetDummy*>(world->Container().CreateEntity(def, TargetDummy::s_class, Guid(), 0, 1,
                                                                            nullptr, at, 0, nullptr, false));
  ASSERT_NE(spawner, nullptr);
  ASSERT_NE(spawner->Design(), nullptr);
  g_FrameTimer.gameTime += 1.0;
  spawner->Think();
  EngineEntity* car = EntityIdTable::Get(spawner->Dummy());
  ASSERT_NE(car, nullptr);
  EXPECT_TRUE(car->IsA(Car::s_class));
  EXPECT_FLOAT_EQ(car->GetTransform().position.x, 21.0f) << "the bounds' bottom centre";

  static std::vector<std::string> seen;
  seen.clear();
  const PrecacheHandler carHandler = PrecacheHandlerTable::Find(&Car::s_class);
  const PrecacheHandler partHandler = PrecacheHandlerTable::Find(&CarPart::s_class);
  const PrecacheHandler record = [](PreservedAssetSet&, const EntityDef& d, const XmlNode*) {
    seen.emplace_back(d.Name().ptr, d.Name().len);
  };
  PrecacheHandlerTable::Register(Car::s_class, record);
  PrecacheHandlerTable::Register(CarPart::s_class, record);
  PreservedAssetSet set;
  PrecacheHandlerTable::Precache(set, *def, nullptr);
  PrecacheHandlerTable::Register(Car::s_class, carHandler);
  PrecacheHandlerTable::Register(CarPart::s_class, partHandler);
  EXPECT_EQ(seen, (std::vector<std::string>{"GunM", "RigM"})) << "each definition once, in the order of the names";
  spawner->Remove();
}

// In the level editor a spawner of a design shows the design's preview, not a car: plain animated
// entities of the chassis and its welded part, hung under the spawner with the box's bottom on its
// origin; its precache loads the preview's models.
TEST_F(CarServicesScript, AnEditorSpawnerOfADesignShowsItsPreview) {
  entitytest::FakeModelManager models;
  models.Add("models/rig", 1, 0);  // (-1, -2, -3) .. (1, 2, 3)
  models.Add("models/gun", 1, 0);
  Put("designs/tall.xml",
      "<CarDesign><Chassis def='RigM' pos='5 0 0'><Part def='GunM' weld_pos='7,4,0'/></Chassis></CarDesign>");
  EngineFlags::SetEditorMode(true);
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView("CarSpawner")));
  ASSERT_NE(def, nullptr);
  auto* spawner = static_cast<TargetDummy*>(GameLogic::MainWorld()->Container().CreateEntity(
      def, TargetDummy::s_class, Guid(), 0, 1, nullptr, Transform::Identity(), 0, nullptr, false));
  EngineFlags::SetEditorMode(false);
  ASSERT_NE(spawner, nullptr);
  EngineEntity* stand = spawner->FirstChild();
  ASSERT_NE(stand, nullptr);
  EXPECT_FALSE(stand->IsA(Car::s_class));
  EXPECT_TRUE(stand->IsA(AnimatedEntity::s_class));
  ASSERT_NE(stand->m_renderModel, nullptr);
  EXPECT_EQ(stand->m_renderModel->name, NameTable::Intern(StringView("models/rig")));
  EXPECT_FLOAT_EQ(stand->GetLocalTransform().position.y, 2.0f) << "the box's bottom on the spawner";
  EngineEntity* gun = stand->FirstChild();
  ASSERT_NE(gun, nullptr);
  EXPECT_FALSE(gun->IsA(CarPart::s_class));
  EXPECT_EQ(gun->GetLocalTransform().position, Vec3(2.0f, 4.0f, 0.0f)) << "placed relative to the chassis";

  CarDesignHandle design;
  design.Reset(CarDesignServices::Get()->Acquire(StringView("designs/tall.xml")));
  PreservedAssetSet set;
  CarDesignServices::Get()->PrecachePlaceholder(design.Get(), set);
  bool gunModel = false;
  for (const auto& m : set.skinnedModels) gunModel |= m.model == NameTable::Intern(StringView("models/gun"));
  EXPECT_TRUE(gunModel);
  spawner->Remove();
}

// A design whose part stands for a spawner of that same design: each preview shows the next one inside
// it, and the nesting stops (logged) instead of running away.
TEST_F(CarServicesScript, APreviewThatHoldsItselfStopsNesting) {
  entitytest::FakeModelManager models;
  models.Add("models/rig", 1, 0);
  models.Add("models/gun", 1, 0);
  Put("designs/self.xml",
      "<CarDesign><Chassis def='RigM' pos='0 0 0'><Part def='SpawnerPart' weld_pos='0,3,0'/></Chassis></CarDesign>");
  EngineFlags::SetEditorMode(true);
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView("SelfSpawner")));
  ASSERT_NE(def, nullptr);
  auto* spawner = static_cast<TargetDummy*>(GameLogic::MainWorld()->Container().CreateEntity(
      def, TargetDummy::s_class, Guid(), 0, 1, nullptr, Transform::Identity(), 0, nullptr, false));
  EngineFlags::SetEditorMode(false);
  ASSERT_NE(spawner, nullptr);
  // spawner > preview root > spawner part > its preview root > ...: as many roots as the nesting allows.
  u32 roots = 0;
  for (EngineEntity* e = spawner->FirstChild(); e; e = e->FirstChild()) {
    if (e->m_renderModel && e->m_renderModel->name == NameTable::Intern(StringView("models/rig"))) ++roots;
    ASSERT_LT(roots, 100u);
  }
  EXPECT_EQ(roots, kMaxPreviewNesting);
  spawner->Remove();
}

// A level's precache script names a cinematic: its file in the level's "cinematics" folder is loaded
// once and what it spawns is precached (a car design's chassis, a beam's effect, an entity's
// definition); a sequence with no file precaches nothing and is still recorded.
TEST_F(CarServicesScript, APrecachedCinematicLoadsItsFileAndReachesWhatItSpawns) {
  Put("designs/b.xml", "<CarDesign><Chassis def='RigB' pos='0 0 0'/></CarDesign>");
  CarDesignAssetRef held = CarDesignAssetManager::Acquire(SharedString("designs/b.xml"), false);
  ASSERT_TRUE(held && held->Loaded());
  Put("levels/maps/yard/cinematics/intro.xml",
      "<Cinematic length='12'><Command type='SpawnCar' design='designs/b.xml' entityTag='a'/>"
      "<Command type='BeamEffect' effectName='beam_fx'/><Command type='SpawnEntity' defName='RigC'/>"
      "<Command type='SpawnCar' design=''/></Cinematic>");
  static std::vector<std::string> seen;
  seen.clear();
  const PrecacheHandler carHandler = PrecacheHandlerTable::Find(&Car::s_class);
  PrecacheHandlerTable::Register(Car::s_class, [](PreservedAssetSet&, const EntityDef& def, const XmlNode*) {
    seen.emplace_back(def.Name().ptr, def.Name().len);
  });
  PreservedAssetSet collector;
  Dict list;
  LogLines log;
  PrecacheContextStack::Push(&collector, &list);
  const bool ran = ScriptSystem::Get()->RunScriptChunk("PrecacheCinematic('intro'); PrecacheCinematic('outro')",
                                                       StringView("precache"), true);
  PrecacheContextStack::Pop();
  PrecacheHandlerTable::Register(Car::s_class, carHandler);
  ASSERT_TRUE(ran);
  EXPECT_EQ(seen, (std::vector<std::string>{"RigB", "RigC"}));
  EXPECT_EQ(collector.effects, (std::vector<u32>{NameTable::Intern(StringView("beam_fx"))}));
  const CinematicSequence* intro = CinematicManager::Get()->FindSequence("intro");
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(intro->length, 12.0f);
  EXPECT_EQ(log.Count("Cinematics::Load. Failed to read file 'levels/maps/yard/cinematics/outro.xml'"), 1u);
  DictArray* names = nullptr;
  ASSERT_TRUE(list.GetArray("cinematics", names));
  EXPECT_EQ(names->Size(), 2u);
  // A level unload forgets the sequences.
  GameLogic::SetLevelActive(false);
  GameLogic::ResetLevel(false);
  EXPECT_EQ(CinematicManager::Get()->SequenceCount(), 0u);
}

}  // namespace carservices_test
}  // namespace Game_Gameplay_Script_CarScriptServices_test
