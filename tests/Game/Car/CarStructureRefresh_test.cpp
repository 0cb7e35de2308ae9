// The structure refresh and the viewer-side numbers beside it: the hover smoke of a stealthed enemy by
// distance, the sniper highlight colour, the fade distance (and its guard for a share of 0), and a refresh
// that highlights the tree and applies the visibility.
#include <vector>

#include "CarTestSupport.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Game/Car/Services/CameraCorrection.h"
#include "Game/Car/Services/CarPresentation.h"

namespace Game_Car_CarStructureRefresh_test {
namespace carstructure_test {

using car_test::CarFixture;

EngineEntity* s_viewer = nullptr;
EngineEntity* s_watched = nullptr;  // the player slot 1's car
std::vector<std::pair<EntityHandle, Vec4>> s_data;
u32 s_hides = 0;

class CarStructureRefreshTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_saved = Gameplay();
    s_viewer = nullptr;
    s_watched = nullptr;
    s_data.clear();
    s_hides = 0;
    Gameplay().localPlayerSlot = [] { return 0; };
    Gameplay().playerInUse = [](i32 slot) { return slot == 0; };
    Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_viewer : slot == 1 ? s_watched : nullptr; };
    CarStructureRefresh().setCustomData = [](EngineEntity& e, const Vec4& c, u32, u32) { s_data.push_back({e.Handle(), c}); };
    CarBehaviour().hide = [](EngineEntity&, bool) { ++s_hides; };
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
  void TearDown() override {
    Gameplay() = m_saved;
    CarStructureRefresh() = CarStructureHooks{};
    CarBehaviour() = CarBehaviourHooks{};
    CarFixture::TearDown();
  }
  GameplayHooks m_saved;
};

TEST_F(CarStructureRefreshTest, HoverSmokeFadesWithTheViewersDistance) {
  Car* viewer = MakeCar(Vec3(0, 0.3f, 0));
  Car* enemy = MakeCar(Vec3(110, 0.3f, 0));
  ASSERT_NE(enemy, nullptr);
  ASSERT_TRUE(viewer->SetRelationshipGroup(1));
  ASSERT_TRUE(enemy->SetRelationshipGroup(2));
  s_viewer = viewer;
  EXPECT_EQ(enemy->GetHoverSmokeFade(), 1.0f) << "not stealthed";
  enemy->m_stealth.level = 0.9f;
  EXPECT_NEAR(enemy->GetHoverSmokeFade(), 0.5f, 1e-5f);
  Transform t = enemy->GetTransform();
  t.position.x = 150.0f;
  enemy->SetTransform(t);
  EXPECT_EQ(enemy->GetHoverSmokeFade(), 0.0f);
  // A spectator sees it from the watched player's car, not from his own.
  Car* watched = MakeCar(Vec3(140, 0.3f, 0));
  ASSERT_TRUE(watched->SetRelationshipGroup(1));
  s_watched = watched;
  CarPresentation().viewedPlayerSlot = [] { return 1; };
  EXPECT_EQ(enemy->GetHoverSmokeFade(), 1.0f) << "10 m from the watched car";
  CarPresentation().viewedPlayerSlot = nullptr;
  ASSERT_TRUE(enemy->SetRelationshipGroup(1));
  EXPECT_EQ(enemy->GetHoverSmokeFade(), 1.0f) << "a friend";
}

// One viewed slot for every car presentation: the presentation's (spectated) slot on a machine with a
// local player, nobody on one without (where the presentation answers slot 0).
TEST_F(CarStructureRefreshTest, TheViewedSlotIsNobodysWithoutALocalPlayer) {
  static i32 local, viewed;
  Car* first = MakeCar(Vec3(0, 0.3f, 0));
  Car* second = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_NE(second, nullptr);
  s_viewer = first;
  s_watched = second;
  Gameplay().localPlayerSlot = [] { return local; };
  const struct {
    i32 local, viewed;
    bool hook;
    i32 slot;
    bool firstViewed, secondViewed;
  } rows[] = {
      {-1, 0, true, -1, false, false},  // a dedicated server
      {0, 0, false, 0, true, false},    // no presentation: the local player
      {0, 1, true, 1, false, true},     // spectating slot 1
  };
  for (const auto& r : rows) {
    local = r.local;
    viewed = r.viewed;
    CarPresentation().viewedPlayerSlot = r.hook ? +[] { return viewed; } : nullptr;
    const int row = static_cast<int>(&r - rows);
    EXPECT_EQ(GetClientViewedSlot(), r.slot) << row;
    EXPECT_EQ(first->IsViewedCarOrChild(), r.firstViewed) << row;
    EXPECT_EQ(second->IsViewedCarOrChild(), r.secondViewed) << row;
  }
  CarPresentation().viewedPlayerSlot = nullptr;
}

TEST_F(CarStructureRefreshTest, HighlightColourAndFadeDistance) {
  const Vec4 def = SniperHighlightColour(0x09FFFFFFu);
  EXPECT_FLOAT_EQ(def.x, 9.0f);
  EXPECT_FLOAT_EQ(def.w, 1.0f);
  const Vec4 red = SniperHighlightColour(0x04FF0000u);
  EXPECT_FLOAT_EQ(red.x, 4.0f);
  EXPECT_FLOAT_EQ(red.y, 0.0f);
  EXPECT_FLOAT_EQ(red.z, 0.0f);
  EXPECT_FLOAT_EQ(CarFadeDistance(Vec3(0, 0, 40), 0.016f), 1250.0f);
  EXPECT_FLOAT_EQ(CarFadeDistance(Vec3(0.1f, 0.1f, 0.1f), 0.016f), 32.0f);
  EXPECT_FLOAT_EQ(CarFadeDistance(Vec3(0, 0, 40), 0.0f), 32.0f) << "no share: no division";
}

TEST_F(CarStructureRefreshTest, ARefreshHighlightsTheTreeAndAppliesTheVisibility) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->m_sniperHighlight = true;
  car->OnStructureChanged();
  ASSERT_FALSE(s_data.empty());
  EXPECT_EQ(s_data[0].first, car->Handle());
  EXPECT_FLOAT_EQ(s_data[0].second.x, 9.0f);
  EXPECT_GE(s_data.size(), car->PartCount() + 1);
  EXPECT_GE(s_hides, car->PartCount() + 1) << "forced visibility update over the tree";
  // Under the repair block the refresh stops before the physics while a listed part's model (where its
  // shapes come from) is still loading; the think pass runs it again once the model is in.
  car->m_netBattle.repairActive = true;
  CarPart* wheel = car->PartAt(1);
  ASSERT_NE(wheel, nullptr);
  ASSERT_NE(CreateEngineComponent<EntityModelLoadComponent>(wheel), nullptr);
  ASSERT_TRUE(wheel->IsModelLoading());
  EXPECT_FALSE(car->AllPartsHavePhysics());
  s_data.clear();
  car->OnStructureChanged();
  EXPECT_TRUE(s_data.empty());
  EXPECT_TRUE(car->m_structureWaitsOnPhysics);
  car->Think();
  EXPECT_TRUE(s_data.empty()) << "still loading";
  EngineStorageOf<EntityModelLoadComponent>(*car->World())->Remove(wheel);
  ASSERT_FALSE(wheel->IsModelLoading());
  car->Think();
  EXPECT_FALSE(s_data.empty());
  EXPECT_FALSE(car->m_structureWaitsOnPhysics);
  // Without the repair block nothing waits.
  car->m_netBattle.repairActive = false;
  ASSERT_NE(CreateEngineComponent<EntityModelLoadComponent>(wheel), nullptr);
  s_data.clear();
  car->OnStructureChanged();
  EXPECT_FALSE(s_data.empty());
  EXPECT_FALSE(car->m_structureWaitsOnPhysics);
  EngineStorageOf<EntityModelLoadComponent>(*car->World())->Remove(wheel);
}

// Each leg's foot (the leg model's "foot" bone, 1.2 m below and 0.2 m aside of its origin) goes to the
// world's trigger volumes and hurt boxes in world space; a removed leg part offers nothing.
TEST_F(CarStructureRefreshTest, LegFeetAreOfferedToTheTriggersInWorldSpace) {
  static std::vector<std::pair<EntityHandle, Vec3>> offered;
  offered.clear();
  CarStructureRefresh().offerFootPoint = [](Car&, EngineEntity& leg, const Vec3& foot) { offered.push_back({leg.Handle(), foot}); };
  Car* car = AsCar(Make("TestCar", At(Vec3(10, 0.3f, -4)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(10, 0.3f, -4)), nullptr)));
  EngineEntity* a = Make("TestLeg", At(Vec3(9, 1.5f, -4)), &m_leg);
  EngineEntity* b = Make("TestLeg", At(Vec3(11, 1.5f, -4)), &m_leg);
  ASSERT_TRUE(car->AddPart(a));
  ASSERT_TRUE(car->AddPart(b));
  InitPhysics(car);
  ASSERT_EQ(car->Legs().Size(), 2u);
  car->UpdateFootTriggers();
  ASSERT_EQ(offered.size(), 2u);
  for (const auto& [leg, foot] : offered) {
    const Vec3 origin = EntityIdTable::Get(leg)->GetTransform().position;
    EXPECT_NEAR((foot - (origin + Vec3(0.2f, -1.2f, 0))).Length(), 0.0f, 1e-3f);
  }
  offered.clear();
  b->m_stateFlags |= ENTITY_REMOVED;
  car->UpdateFootTriggers();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].first, a->Handle());
}

// The camera's record index is bounded by the records the component holds: the head record and
// anything past the end give the shared default, never memory beside the array.
TEST_F(CarStructureRefreshTest, CameraCorrectionRecordsAreBoundedByTheComponent) {
  static CameraCorrectionRecord records[3];
  static CameraCorrectionComponent component{records, 3};
  static const EngineEntity* owner;
  records[0].yaw = 9.0f;  // the head record
  records[1].yaw = 1.0f;
  records[2].yaw = 2.0f;
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  owner = car;
  CameraCorrections().find = [](const EngineEntity& e) -> const CameraCorrectionComponent* { return &e == owner ? &component : nullptr; };
  const CameraCorrectionRecord* fallback = GetCameraCorrectionRecord(nullptr, 0);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->yaw, 0.0f);
  EXPECT_EQ(fallback->mode, 0);
  EXPECT_EQ(GetCameraCorrectionRecord(car, 0), &records[1]);
  EXPECT_EQ(GetCameraCorrectionRecord(car, 1), &records[2]);
  for (i32 index : {-1, 2, 3, 0x7fffffff}) EXPECT_EQ(GetCameraCorrectionRecord(car, index), fallback) << index;
  component.count = 1;  // the head alone
  EXPECT_EQ(GetCameraCorrectionRecord(car, 0), fallback);
  CameraCorrections().find = nullptr;
  EXPECT_EQ(GetCameraCorrectionRecord(car, 0), fallback);
}

}  // namespace carstructure_test
}  // namespace Game_Car_CarStructureRefresh_test
