// A level's game entities through the game logic: the placement's and the definition's keys, the
// definition children and the relationship attribute of the save; and what the game logic's start
// sets up for the game entity layer, among it the classes levels place.
#include <gtest/gtest.h>

#include <string>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/AI/Navigation/RoadSystem.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/GameEntity/CollisionGroups.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/GameEntitySpawn.h"
#include "Game/GameEntity/EntityPath.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/WorldEntities/LootChest.h"
#include "Game/WorldEntities/RoadEntity.h"
#include "Game/WorldEntities/TagPoint.h"
#include "Game/WorldEntities/TriggerVolume.h"
#include "LevelTestSupport.h"

namespace Game_App_GameEntityLevel_test {
namespace {
const char* const kDefs = R"(Def = {
  Tower = { class = "BaseEntity", relationship_group = 2, obstacle = true,
            children = { { def = "Turret" }, { def = "Tower" } } },
  Turret = { class = "BaseEntity", relationship_group = 7, children = { { def = "Flag" } } },
  Flag = { class = "BaseEntity" },
  Marker = { class = "TagPoint" },
  Chest = { class = "LootChestEntity" },
  Path = { class = "PathObject" },
  Volume = { class = "TriggerVolume" },
  Road = { class = "RoadEntity", road_spawn_settings = "highway" },
})";

class GameEntityLevel : public DataFolderTest {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    DataFolderTest::SetUp();
    Put("scripts/ai/main.lua", "");
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/fort/scene.mxml",
        "<EntityContainer>"
        "<Entity Def=\"Tower\" Name=\"own\" Guid=\"5e3a1c20-0001-4d6b-9a41-7c0e5b2f0001\" PosHex=\"0 0 0\" "
        "Relationship=\"\"/>"
        "<Entity Def=\"Tower\" Name=\"placed\" Guid=\"5e3a1c20-0002-4d6b-9a41-7c0e5b2f0002\" PosHex=\"0 0 0\" "
        "Relationship=\"5\"/>"
        "<Entity Def=\"Tower\" Name=\"bad\" Guid=\"5e3a1c20-0003-4d6b-9a41-7c0e5b2f0003\" PosHex=\"0 0 0\" "
        "Relationship=\"65\"/>"
        "</EntityContainer>");
    Put("levels/maps/yard/scene.mxml",
        "<EntityContainer>"
        "<Entity Def=\"Marker\" Name=\"marker\" Guid=\"5e3a1c20-0011-4d6b-9a41-7c0e5b2f0011\" PosHex=\"0 0 0\"/>"
        "<Entity Def=\"Chest\" Name=\"chest\" Guid=\"5e3a1c20-0012-4d6b-9a41-7c0e5b2f0012\" PosHex=\"0 0 0\" "
        "lootTable=\"chest_gold\"/>"
        "<Entity Def=\"Path\" Name=\"path\" Guid=\"5e3a1c20-0013-4d6b-9a41-7c0e5b2f0013\" PosHex=\"0 0 0\"/>"
        "<Entity Def=\"Volume\" Name=\"volume\" Guid=\"5e3a1c20-0014-4d6b-9a41-7c0e5b2f0014\" PosHex=\"0 0 0\"/>"
        "<Entity Def=\"Road\" Name=\"road\" Guid=\"5e3a1c20-0015-4d6b-9a41-7c0e5b2f0015\" PosHex=\"0 0 0\" "
        "width=\"6\"/>"
        "</EntityContainer>");
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(GameLogic::Init());
  }
  void TearDown() override {
    GameLogic::Shutdown();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  static BaseEntity* Named(const char* name) {
    EngineEntity* e = GameLogic::MainWorld()->Container().FindFirstByName(StringView(name));
    return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr;
  }
  static std::string DefName(const EngineEntity* e) { return NameTable::GetText(e->Def()->nameId); }
};

TEST_F(GameEntityLevel, TheLevelsEntitiesTakeTheirKeysAndChildren) {
  LevelLoadRequest request;
  request.mapPath = "levels/maps/fort";
  LogLines log;
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  BaseEntity* own = Named("own");
  BaseEntity* placed = Named("placed");
  BaseEntity* bad = Named("bad");
  ASSERT_TRUE(own && placed && bad);
  EXPECT_EQ(own->RelationshipGroup(), 2) << "an empty attribute keeps the definition's group";
  EXPECT_EQ(placed->RelationshipGroup(), 5);
  EXPECT_EQ(bad->RelationshipGroup(), 0) << "a group out of range leaves the group as constructed";
  EXPECT_TRUE(log.Has("65", LOG_ERROR));
  EXPECT_NE(own->m_sceneFlags & kEntitySceneObstacle, 0);

  // One child each (the tower does not spawn itself again), with its own child below it; the children
  // take the group of the entity they are attached to.
  for (BaseEntity* tower : {own, placed}) {
    ASSERT_EQ(tower->ChildCount(), 1);
    const EngineEntity* turret = tower->FirstChild();
    EXPECT_EQ(DefName(turret), "Turret");
    EXPECT_EQ(static_cast<const BaseEntity*>(turret)->RelationshipGroup(), tower->RelationshipGroup());
    ASSERT_EQ(turret->ChildCount(), 1);
    EXPECT_EQ(DefName(turret->FirstChild()), "Flag");
    EXPECT_EQ(static_cast<const BaseEntity*>(turret->FirstChild())->RelationshipGroup(), tower->RelationshipGroup());
  }
  EXPECT_EQ(log.Count("'Tower': child def 'Tower' is already being spawned above it"), 3u);
  EXPECT_EQ(GameLogic::MainWorld()->Container().LiveCount(), 9u);

  // The save writes the group back: empty while it is the definition's.
  XmlDocument doc;
  XmlNode root = doc.CreateRoot("EntityContainer");
  XmlNode a = root.AppendChild("Entity");
  XmlNode b = root.AppendChild("Entity");
  own->Save(&a, true);
  placed->Save(&b, true);
  EXPECT_TRUE(a.HasAttribute("Relationship"));
  EXPECT_STREQ(a.GetAttribute("Relationship"), "");
  EXPECT_STREQ(b.GetAttribute("Relationship"), "5");
}

namespace {
// A road element of a scene file through the given points (metres, world = local here).
std::string RoadElement(const char* name, const char* guid, std::initializer_list<Vec3> points, const char* extra = "") {
  EntityPath path;
  for (const Vec3& p : points) path.AddPoint(p);
  String text;
  path.FormatPoints(text);
  return std::string("<Entity Def=\"Road\" Name=\"") + name + "\" Guid=\"" + guid + "\" PosHex=\"0 0 0\" " + extra +
         " PointsCount=\"" + std::to_string(points.size()) + "\" Points=\"" + text.c_str() + "\"/>";
}
}  // namespace

// The level's roads become the road network at the end of its load: each road one segment, ends within
// a metre of each other one junction, a road of type 1 three times as dear, a road of one point none.
// The shortest road route then runs over the level's own roads.
TEST_F(GameEntityLevel, TheLevelsRoadsMakeTheRoadNetwork) {
  Put("levels/maps/roads/scene.mxml",
      "<EntityContainer>" +
          RoadElement("main", "5e3a1c20-0021-4d6b-9a41-7c0e5b2f0021", {Vec3(0, 0, 0), Vec3(50, 0, 0), Vec3(100, 0, 0)}) +
          RoadElement("turn", "5e3a1c20-0022-4d6b-9a41-7c0e5b2f0022", {Vec3(100, 0, 0.5f), Vec3(100, 0, 100)}) +
          RoadElement("track", "5e3a1c20-0023-4d6b-9a41-7c0e5b2f0023", {Vec3(0, 0, 0), Vec3(0, 0, 100), Vec3(100, 0, 100)},
                      "type=\"1\"") +
          RoadElement("stub", "5e3a1c20-0024-4d6b-9a41-7c0e5b2f0024", {Vec3(300, 0, 300)}) + "</EntityContainer>");
  LevelLoadRequest request;
  request.mapPath = "levels/maps/roads";
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  RoadSystem* roads = RoadSystem::Get();
  ASSERT_NE(roads, nullptr);
  ASSERT_EQ(roads->Segments().Size(), 3u) << "the one-point road is left out";
  EXPECT_EQ(roads->Nodes().Size(), 3u) << "the three roads meet end to end at three junctions";
  u32 dear = 0;
  for (const RoadSegment& s : roads->Segments()) dear += s.costClass;
  EXPECT_EQ(dear, 1u);
  for (const RoadNode& n : roads->Nodes()) EXPECT_EQ(n.lastLink - n.firstLink + 1, 2u) << "two road ends at each";
  // From the start to the far corner: along the main road and the turn (200 m), not the dear track.
  NavRoute route;
  ASSERT_TRUE(roads->FindPath(Vec4(0, 0, -2, 0), Vec4(98, 0, 100, 0), route));
  bool viaMain = false, viaTrack = false;
  for (u32 i = 0; i < route.Size(); ++i) {
    viaMain = viaMain || (route[i].position.x == 50.0f && route[i].position.z == 0.0f);
    viaTrack = viaTrack || (route[i].position.x == 0.0f && route[i].position.z == 100.0f);
  }
  EXPECT_TRUE(viaMain);
  EXPECT_FALSE(viaTrack);
}

// The game logic's start registers the classes levels place: their definitions resolve and each placement
// spawns as its class with the fields its attributes fill (an unregistered class would spawn a bare engine
// entity in its place).
TEST_F(GameEntityLevel, PlacedClassesSpawnAsTheirOwnClass) {
  LevelLoadRequest request;
  request.mapPath = "levels/maps/yard";
  LogLines log;
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  const struct {
    const char* name;
    const ClassDescriptor* cls;
  } cases[] = {{"marker", &TagPoint::s_class},
               {"chest", &LootChestEntity::s_class},
               {"path", &PathObject::s_class},
               {"volume", &TriggerVolume::s_class},
               {"road", &RoadEntity::s_class}};
  for (const auto& c : cases) {
    EngineEntity* e = GameLogic::MainWorld()->Container().FindFirstByName(StringView(c.name));
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->GetClass(), c.cls) << c.name;
  }
  auto* chest = static_cast<LootChestEntity*>(GameLogic::MainWorld()->Container().FindFirstByName(StringView("chest")));
  EXPECT_STREQ(chest->m_lootTableName.c_str(), "chest_gold");
  auto* road = static_cast<RoadEntity*>(GameLogic::MainWorld()->Container().FindFirstByName(StringView("road")));
  EXPECT_EQ(road->m_width, 6.0f);
  EXPECT_STREQ(road->m_roadSpawnSettings.c_str(), "highway");
  EXPECT_FALSE(log.Has("does not exist", LOG_ERROR));
  EXPECT_FALSE(log.Has("CreateEntity", LOG_ERROR));
}

// Level files name classes by name: every placed class is known from the start, without a level
// that happens to use a class built on it.
TEST_F(GameEntityLevel, EveryPlacedClassIsKnownByNameAtStart) {
  for (const char* name : {"AnimatedEntity", "Breakable", "CollectableEntity", "Touchable", "Clip", "MapBound",
                           "AbyssCameraBox", "PhysSphericalJointEntity", "PathObject", "AreaClipVolume", "WaterVolume",
                           "TriggerVolume", "HurtEntitiesVolume", "CollectableRandomEntity", "TagPoint", "RoadEntity",
                           "NavMeshBound", "AirNavigationHelper", "LootChestEntity", "LogicBase", "LogicCounter",
                           "LogicTimer", "LogicMapLoad", "LogicRelay", "LogicBranch", "LogicConsoleCommand",
                           "LogicEvalScript", "LogicChangeRelationship"}) {
    const ClassDescriptor* cd = ClassRegistry::FindByName(StringView(name));
    ASSERT_NE(cd, nullptr) << name;
    EXPECT_TRUE(cd->IsA(EngineEntity::s_class)) << name;
  }
  // The navigation component kinds are registered before the main world takes a storage per kind.
  ASSERT_NE(DynamicObstacleComponent::s_typeId, ComponentKind::kUnregistered);
  EXPECT_NE(GameLogic::MainWorld()->Storage(DynamicObstacleComponent::s_typeId), nullptr);
  EXPECT_NE(GameLogic::MainWorld()->Storage(NavDoorComponent::s_typeId), nullptr);
}

TEST_F(GameEntityLevel, StartUpLoadsTheGroupMasksAndAttachesTheMainWorldsServices) {
  GameEntityServices* services = GameLogic::GameEntities();
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(FindGameEntityServices(GameLogic::MainWorld()), services);
  const CollisionGroupMasks& masks = Physics::GroupMasks();
  for (u32 i = 0; i < kCollisionGroupCount; ++i)
    for (u32 j = 0; j < kCollisionGroupCount; ++j)
      EXPECT_EQ(((masks.words[i] >> j) & 1u) != 0, CollisionGroupsCollide(i, j)) << i << " " << j;
  // The level's update runs the world's fade list; a level reset empties it.
  LevelLoadRequest request;
  request.mapPath = "levels/maps/fort";
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  GameLogic::SetLevelActive(true);
  BaseEntity* own = Named("own");
  BaseEntity* placed = Named("placed");
  services->fades.Add(own, AutoRemoveList::FadeDithering, 0.0f, -1.0f);
  services->fades.Add(placed, AutoRemoveList::FadeDithering, -1.0f, -1.0f);
  GameLogic::Update(0.1f);
  EXPECT_TRUE(own->IsRemoved());
  EXPECT_EQ(services->fades.Count(), 1u);
  GameLogic::ResetLevel(false);
  EXPECT_EQ(services->fades.Count(), 0u);

  const EntityWorld* world = GameLogic::MainWorld();
  GameLogic::Shutdown();
  EXPECT_EQ(FindGameEntityServices(world), nullptr);
  EXPECT_EQ(GameLogic::GameEntities(), nullptr);
}
}  // namespace
}  // namespace Game_App_GameEntityLevel_test
