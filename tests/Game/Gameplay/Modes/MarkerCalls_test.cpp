// The markers in the running game logic: the store is a world-state object, a client's set request
// reaches it through the game messages and the game UI hears the placement, the frame ends the mark
// when its time is up, and a definition with "custom_hud_marker" spawns its entities able to carry one.
#include "Game/Gameplay/Modes/MarkerCalls.h"

#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelTestSupport.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Objectives/CustomHudMarkerComponent.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/Network/GameMessages.h"
#include "Game/UI/GameUi.h"
#include "Game/UI/QuietGameUi.h"

namespace Game_Gameplay_Modes_MarkerCalls_test {
namespace {

struct RecordingUi : QuietGameUi {
  void OnCustomHudMarkerSet(i32 player, u32 index, const Vec3&, i32, u32, bool failed, bool) override {
    players.push_back(player);
    indices.push_back(index);
    failures += failed ? 1 : 0;
  }
  std::vector<i32> players;
  std::vector<u32> indices;
  int failures = 0;
};

class MarkerCallsTest : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua",
        "Def = { Floor = { class = \"Clip\" }, MarkCar = { class = \"Car\", custom_hud_marker = true },"
        " PlainCar = { class = \"Car\" }, MarkSite = { class = \"BombSite\", custom_hud_marker = true },"
        " PlainSite = { class = \"BombSite\" } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    Put("gamedata/custom_hud_markers.xml",
        "<CustomHudMarkers><Marker name='Attention' markerType='attention' targetType='coordinates'"
        " duration='0.05'/></CustomHudMarkers>");
    before = GameUi::Get();
    GameUi::Set(&ui);
    ASSERT_TRUE(GameLogic::Init());
    CustomHudMarkers::LoadDefs();  // this folder's file, whatever an earlier test loaded
    Start("levels/maps/yard");
  }
  void TearDown() override {
    PlayerTable::Clear();
    GameLogicLevelTest::TearDown();
    GameUi::Set(before);
  }
  BaseEntity* MakeEntity(const char* defName) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(StringView(defName)));
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        d, *d->classRecord, Guid{}, 0, 3, nullptr, Transform::Identity(),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr;
  }
  Car* MakeCar(const char* defName) {
    BaseEntity* e = MakeEntity(defName);
    return e && e->IsA(Car::s_class) ? static_cast<Car*>(e) : nullptr;
  }
  RecordingUi ui;
  GameUi* before = nullptr;
};

TEST_F(MarkerCallsTest, ARequestReachesTheStoreAndTheFrameEndsItsMark) {
  CustomHudMarkers* store = CustomHudMarkers::Get();
  ASSERT_NE(store, nullptr);
  ASSERT_NE(SnapshotStaticObjects::Get(), nullptr);
  EXPECT_NE(SnapshotStaticObjects::Get()->IdOf(store), SnapshotStaticObjects::kNone);
  ASSERT_EQ(CustomHudMarkers::DefCount(), 1u);

  // Slot 0 is this process's player (a local game); slot 1 plays beside it on team 1.
  PlayerTable::At(1).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(1).relationshipGroup = 1;
  BitStream request;
  CustomHudMarkerWire::WriteSetRequest(request, 0, false, Vec3(4, 0, 4), 0);
  request.readOffset = 0;
  ASSERT_TRUE(GameMessages::SV_OnMsg(1, request));
  ASSERT_EQ(store->UserCount(), 1u);
  EXPECT_EQ(store->User(0).owners, 0x2u);
  // The attention mark needs no car; it ends with its time.
  Frames(1, false);
  EXPECT_EQ(store->UserCount(), 1u);
  Frames(4, false);
  EXPECT_EQ(store->UserCount(), 0u);

  // A local placement without network is applied here and told to this process's UI.
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(0).relationshipGroup = 1;
  if (RelationshipTable* relations = RelationshipTable::Get()) relations->SetRelationship(1, 1, 0);
  bool applied = false;
  ASSERT_EQ(GameLogic::LocalPlayerSlot(), 0);
  EXPECT_TRUE(store->SetUserMakerInternal(CustomHudMarkerType::attention, Vec3(1, 0, 1), -1, SharedString(), false,
                                          &applied));
  EXPECT_TRUE(applied);
  ASSERT_FALSE(ui.players.empty());
  EXPECT_EQ(ui.players.back(), 0);
  EXPECT_EQ(ui.failures, 0);
}

// Every car can carry a mark; another entity only when its definition asks for it.
TEST_F(MarkerCallsTest, CarsAndDefinitionsThatAskForItSpawnMarkableEntities) {
  Car* marked = MakeCar("MarkCar");
  Car* plain = MakeCar("PlainCar");
  ASSERT_NE(marked, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(CustomHudMarkerComponentType::Get(marked), nullptr);
  EXPECT_NE(CustomHudMarkerComponentType::Get(plain), nullptr);
  BaseEntity* site = MakeEntity("MarkSite");
  BaseEntity* plainSite = MakeEntity("PlainSite");
  ASSERT_NE(site, nullptr);
  ASSERT_NE(plainSite, nullptr);
  EXPECT_NE(CustomHudMarkerComponentType::Get(site), nullptr);
  EXPECT_EQ(CustomHudMarkerComponentType::Get(plainSite), nullptr);
}

// The program's hooks know cars and bomb sites: both are offered an attack mark when they are not the
// local team's, a defence mark when they are.
TEST_F(MarkerCallsTest, CarsAndBombSitesAreOfferedAttackOrDefence) {
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(0).relationshipGroup = 1;
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  relations->SetRelationship(1, 1, 0);
  relations->SetRelationship(1, 2, 2);
  const CustomHudMarkerHooks& hooks = CustomHudMarkers::Get()->Hooks();
  struct Case {
    const char* def;
    i32 team;
    CustomHudMarkerType type;
  };
  const Case cases[] = {
      {"MarkCar", 2, CustomHudMarkerType::attack},
      {"MarkCar", 1, CustomHudMarkerType::defence},
      {"MarkSite", 2, CustomHudMarkerType::attack},
      {"MarkSite", 1, CustomHudMarkerType::defence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.def << " of team " << c.team);
    BaseEntity* e = MakeEntity(c.def);
    ASSERT_NE(e, nullptr);
    e->SetRelationshipGroup(c.team);
    EXPECT_EQ(GetDefaultMarkerTypeForEntity(e, hooks), c.type);
  }
}

}  // namespace
}  // namespace Game_Gameplay_Modes_MarkerCalls_test
