// The car's local and camera boxes, and how often its update reaches each client: the distance tables,
// the held-back rule of running rules outside the long-range state, the own and followed car.
#include "CarTestSupport.h"
#include "Game/Car/MultiPartComponent.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameLogic.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameplayHooks.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Control/ClientCameras.h"
#include "Game/Network/ClientViews.h"

namespace Game_Car_CarBoundsRelevance_test {
namespace carboundsrelevance_test {

using car_test::CarFixture;

i32 g_rulesState = 0;
bool RulesOn() { return true; }
bool RulesOff() { return false; }
i32 RulesState() { return g_rulesState; }

TEST(CarReplicationIntervalTable, DistanceViewAndLongRange) {
  struct Case {
    f32 metres;
    bool inFront, visible, longRange;
    u32 expected;
  } const cases[] = {
      {150, true, true, false, 2},  {60, true, true, false, 1},   {250, true, true, false, 3},
      {350, true, true, false, 5},  {250, false, true, false, 5}, {60, false, true, false, 2},
      {40, false, true, false, 1},  {150, true, false, false, 3}, {600, false, false, true, 10},
      {400, true, true, true, 5},   {90, true, true, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CarReplicationInterval(c.metres * c.metres, c.inFront, c.visible, c.longRange), c.expected)
        << c.metres << " m, front " << c.inFront << ", visible " << c.visible << ", long " << c.longRange;
}

class CarRelevance : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    m_savedExist = Gameplay().rulesExist;
    m_savedState = Gameplay().rulesBattleState;
  }
  void TearDown() override {
    Gameplay().rulesExist = m_savedExist;
    Gameplay().rulesBattleState = m_savedState;
    CarFixture::TearDown();
  }
  bool (*m_savedExist)() = nullptr;
  i32 (*m_savedState)() = nullptr;
  static ClientViewRecord ViewFrom(const Vec3& camera, const Vec3& forward) {
    ClientViewRecord v;
    v.playerIndex = 3;
    v.cameraPosition = camera;
    v.cameraForward = forward;
    return v;
  }
  // The snapshots in a row this car is held back for the view before one is sent.
  static u32 HeldBack(const Car& car, const ClientViewRecord& view) {
    u32 n = 0;
    while (n < 100 && car.ShouldSkipReplication(view, n)) ++n;
    return n;
  }
};

TEST_F(CarRelevance, SentEveryUthSnapshotByDistanceAndRules) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  const Vec3 c = car->GetRelevanceCentre();
  Gameplay().rulesExist = &RulesOff;
  EXPECT_EQ(HeldBack(*car, ViewFrom(c + Vec3(0, 0, 150), Vec3(0, 0, -1))), 1u);  // in front, 150 m: u = 2
  EXPECT_EQ(HeldBack(*car, ViewFrom(c + Vec3(0, 0, 60), Vec3(0, 0, -1))), 0u);
  EXPECT_EQ(HeldBack(*car, ViewFrom(c + Vec3(0, 0, 250), Vec3(0, 0, 1))), 4u);  // behind, 250 m: u = 5
  // The car the client follows is always sent.
  ClientViewRecord followed = ViewFrom(c + Vec3(0, 0, 250), Vec3(0, 0, 1));
  followed.followedEntity = car->Handle();
  EXPECT_EQ(HeldBack(*car, followed), 0u);
  // Running rules outside the long-range state: held 15 times whatever the distance.
  Gameplay().rulesExist = &RulesOn;
  Gameplay().rulesBattleState = &RulesState;
  g_rulesState = 2;
  EXPECT_EQ(HeldBack(*car, ViewFrom(c + Vec3(0, 0, 5), Vec3(0, 0, -1))), 15u);
  g_rulesState = 5;
  EXPECT_EQ(HeldBack(*car, ViewFrom(c + Vec3(0, 0, 600), Vec3(0, 0, -1))), 9u);  // every tenth
}

class CarBounds : public CarFixture {};

TEST_F(CarBounds, LocalBoxesAndTheCameraBox) {
  StartYard();
  // Without a model and parts: the zero box.
  Car* bare = AsCar(Make("TestCar", At(Vec3(20, 0.5f, 0)), nullptr));
  ASSERT_NE(bare, nullptr);
  bare->UpdateLocalBounds();
  EXPECT_FLOAT_EQ(bare->m_localBoundsMin.x, 0.0f);
  EXPECT_FLOAT_EQ(bare->m_localBoundsMax.y, 0.0f);
  // The chassis box lifts the camera: 2 × 0.8 × 4 m around (0, 1, 0).
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  car->UpdateLocalBounds();
  Vec3 lo, hi;
  car->GetCameraBounds(lo, hi);
  EXPECT_NEAR(lo.x, -1.0f, 1e-4f);
  EXPECT_NEAR(hi.x, 1.0f, 1e-4f);
  EXPECT_NEAR(lo.y, 0.6f, 1e-4f);
  EXPECT_NEAR(hi.z, 2.0f, 1e-4f);
  // Cached: a definition change shows only once the hit collision is rebuilt.
  DefTable("TestCar").SetBool("lifts_camera", false);
  car->GetCameraBounds(lo, hi);
  EXPECT_NEAR(hi.x, 1.0f, 1e-4f);
  car->RefreshHitCollision();
  car->GetCameraBounds(lo, hi);
  EXPECT_FLOAT_EQ(lo.x, car->m_localBoundsMin.x);
  EXPECT_FLOAT_EQ(hi.y, car->m_localBoundsMax.y);
  DefTable("TestCar").SetBool("lifts_camera", true);
  // A multi-part 6 m ahead without a model of its own: its sub-part's box, placed with the part's
  // transform, widens the local box.
  const f32 before = car->m_localBoundsMax.z;
  EngineEntity* multi = Make("Decor", At(Vec3(0, 0.5f, 6)), nullptr);
  EngineEntity* sub = Make("Decor", At(Vec3(30, 0.5f, 0)), &m_chassis);
  ASSERT_TRUE(car->AddPart(multi));
  MultiPartComponent* parts = MultiPartComponentType::GetOrAdd(multi);
  ASSERT_NE(parts, nullptr);
  ASSERT_TRUE(parts->AddSubPart(sub->Handle()));
  car->UpdateLocalBounds();
  EXPECT_NEAR(car->m_localBoundsMax.z, 6.0f + m_chassis.boundsMax.z, 1e-3f);
  EXPECT_GT(car->m_localBoundsMax.z, before);
  // A part mirrored along x contributes its mirrored box.
  Transform mirrored = At(Vec3(3, 0.5f, 0));
  mirrored.scale = Vec3(-1, 1, 1);
  EngineEntity* side = Make("Decor", mirrored, &m_chassis);
  ASSERT_TRUE(car->AddPart(side));
  car->RefreshHitCollision();
  car->GetCameraBounds(lo, hi);
  EXPECT_NEAR(hi.x, 4.0f, 1e-3f);
  EXPECT_NEAR(lo.x, -1.0f, 1e-3f);
}

}  // namespace carboundsrelevance_test
}  // namespace Game_Car_CarBoundsRelevance_test

namespace Game_Car_CarBoundsRelevance_test {
namespace carhidden_test {

using car_test::CarFixture;

ClientViewRecord g_view;
const ClientViewRecord* ViewOf(i32 slot) { return slot == 3 ? &g_view : nullptr; }
i32 ClientGroup(i32) { return 1; }
bool NoRules() { return false; }
EngineEntity* NoPlayerEntity(i32) { return nullptr; }
Car* g_ownCar = nullptr;

class CarHidden : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    saved = Gameplay();
  }
  void TearDown() override {
    Gameplay() = saved;
    ClientViews() = ClientViewService();
    CarFixture::TearDown();
  }
  GameplayHooks saved;
};

TEST_F(CarHidden, OnlyEnemiesOutOfSightAreHidden) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  car->UpdateLocalBounds();
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  car->m_relationshipGroup = 2;
  Gameplay().rulesExist = &NoRules;
  Gameplay().playerGroup = &ClientGroup;
  Gameplay().playerEntity = &NoPlayerEntity;
  Gameplay().lineOfSight = nullptr;
  Gameplay().playerInUse = nullptr;
  ClientViews().viewOf = &ViewOf;
  g_view.playerIndex = 3;
  g_view.cameraPosition = car->GetRelevanceCentre() + Vec3(0, 2, 40);
  g_view.cameraForward = Vec3(0, 0, -1);
  // No client, or a slot without a view: shown.
  EXPECT_FALSE(car->IsHiddenFromClient(32));
  EXPECT_FALSE(car->IsHiddenFromClient(4));
  // An ally is never hidden, even behind the camera.
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Friend)));
  g_view.cameraForward = Vec3(0, 0, 1);
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  // An enemy behind the camera is hidden; in front of it over open ground it is shown.
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  // Shown whatever the view: a dead car, a burning suicide flare, a client that observes.
  car->m_stateFlags |= ENTITY_DEAD;
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  car->m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
  car->m_suicidePending = true;
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  car->m_suicidePending = false;
  Gameplay().playerIsObserver = [](i32 slot) { return slot == 3; };
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  Gameplay().playerIsObserver = nullptr;
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  // A car its auras mark on every radar is exposed.
  EntityDef record;
  record.classRecord = &AuraEntity::s_class;
  record.nameId = NameTable::Intern(StringView("aura"));
  AuraDef mark;
  mark.kind = kAuraRadarVisible;
  AuraEntity* aura = static_cast<AuraEntity*>(GameLogic::MainWorld()->Container().CreateEntity(
      &record, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_NETWORK_ID, nullptr,
      false));
  ASSERT_NE(aura, nullptr);
  aura->m_auraDef = &mark;
  AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(car);
  ASSERT_NE(holder, nullptr);
  holder->auras.PushBack(aura->Handle());
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  holder->auras.Clear();
  aura->Remove();
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  // So is one the client's car sees on its radar, for as long as it does.
  Car* own = MakeCar(Vec3(30, 0.5f, 0));
  ASSERT_NE(own, nullptr);
  own->m_relationshipGroup = 1;
  g_ownCar = own;
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 3 ? g_ownCar : nullptr; };
  RadarVisionComponent* radar = RadarVisionComponent::GetOrAdd(car);
  ASSERT_NE(radar, nullptr);
  radar->visionType = VISION_BY_ANY_ENEMY;
  radar->visibleUntil = g_FrameTimer.gameTime + 10.0;
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  radar->visibleUntil = 0.0;
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  Gameplay().playerEntity = &NoPlayerEntity;
  // A part guiding a missile with its laser gives the car away.
  const CarWeaponsService savedWeapons = CarWeapons();
  CarWeapons().laserGuiding = [](const CarPart& part) { return part.FindParentCar() != nullptr; };
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  CarWeapons() = savedWeapons;
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  g_view.cameraForward = Vec3(0, 0, -1);
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  // Below the ground every ray to the top corners is blocked by the floor: hidden.
  g_view.cameraPosition = car->GetRelevanceCentre() + Vec3(0, -6, 40);
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Neutral));
}

// The client's car's line of sight counts only as the visibility cache holds it: a fresh entry whose
// blocked bit is clear shows the car whatever the camera sees; a missing or stale one casts no ray.
TEST_F(CarHidden, OnlyAFreshCachedClearSightOfTheClientsCarShows) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  Car* own = MakeCar(Vec3(30, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(own, nullptr);
  car->UpdateLocalBounds();
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  car->m_relationshipGroup = 2;
  own->m_relationshipGroup = 1;
  g_ownCar = own;
  Gameplay().rulesExist = &NoRules;
  Gameplay().playerGroup = &ClientGroup;
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 3 ? g_ownCar : nullptr; };
  Gameplay().lineOfSight = nullptr;
  Gameplay().playerInUse = nullptr;
  ClientViews().viewOf = &ViewOf;
  g_view.playerIndex = 3;
  g_view.cameraPosition = car->GetRelevanceCentre() + Vec3(0, 2, 40);
  g_view.cameraForward = Vec3(0, 0, 1);  // the car is behind the camera
  GameEntityServices* services = FindGameEntityServices(GameLogic::MainWorld());
  ASSERT_NE(services, nullptr);
  VisibilityCache& cache = services->visibility;
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  EXPECT_LT(cache.Find(own->Handle(), car->Handle()), 0);
  const f64 now = g_FrameTimer.gameTime;
  const i32 index = cache.Insert(own->Handle(), car->Handle(), now);
  ASSERT_GE(index, 0);
  auto& entry = const_cast<VisibilityCache::Entry&>(cache.At(static_cast<u32>(index)));
  // The stored answer is set in place: a test cannot steer the world's ray to a concealed answer.
  entry.flags = VisibilityConcealed;
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  entry.flags = VisibilityBlocked;
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  entry.flags = VisibilityClear;
  entry.time = now - 0.6;
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  EXPECT_DOUBLE_EQ(cache.At(static_cast<u32>(cache.Find(own->Handle(), car->Handle()))).time, now - 0.6);
  relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Neutral));
}

// The program's own client views: what the server knows of a client's view is the camera its control
// states carry, so a far car's updates may be held back by it and an enemy behind its camera is
// hidden; without a camera from the client nothing is known.
TEST_F(CarHidden, TheProgramsClientViewsComeFromTheClientsCamera) {
  StartYard();
  const ClientViewService& views = ClientViews();
  ASSERT_NE(views.viewOf, nullptr);
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  car->UpdateLocalBounds();
  car->m_relationshipGroup = 2;
  Gameplay().rulesExist = &NoRules;
  Gameplay().playerGroup = &ClientGroup;
  Gameplay().playerInUse = nullptr;
  Gameplay().lineOfSight = nullptr;
  EXPECT_EQ(views.viewOf(3), nullptr) << "no camera from the client yet";
  EXPECT_EQ(views.viewOf(-1), nullptr);
  EXPECT_EQ(views.viewOf(32), nullptr);

  ClientCameraRecord& camera = ClientCameras::Current().At(3);
  camera.position = car->GetRelevanceCentre() + Vec3(0, 2, 250);
  camera.viewDirection = Vec3(0, 0, -1);
  camera.targetSlot = 3;
  camera.receiveTime = 10.0;
  const ClientViewRecord* view = views.viewOf(3);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->playerIndex, 3);
  EXPECT_NEAR((view->cameraPosition - camera.position).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR(view->cameraForward.z, -1.0f, 1e-6f);
  EXPECT_EQ(view->followedSlot, 3);
  EXPECT_FALSE(view->followsPlayer);
  // 250 m ahead in view: every third update.
  EXPECT_TRUE(car->ShouldSkipReplication(*view, 0));
  EXPECT_TRUE(car->ShouldSkipReplication(*view, 1));
  EXPECT_FALSE(car->ShouldSkipReplication(*view, 2));
  camera.position = car->GetRelevanceCentre() + Vec3(0, 2, 40);
  view = views.viewOf(3);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(car->ShouldSkipReplication(*view, 0)) << "close by: every update";
  // Following another player's car.
  camera.targetSlot = 5;
  view = views.viewOf(3);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->followedSlot, 5);
  EXPECT_TRUE(view->followsPlayer);
  camera.targetSlot = 3;
  // An enemy behind the client's camera is hidden from it, in front of it over open ground shown.
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  camera.viewDirection = Vec3(0, 0, 1);
  EXPECT_TRUE(car->IsHiddenFromClient(3));
  camera.viewDirection = Vec3(0, 0, -1);
  EXPECT_FALSE(car->IsHiddenFromClient(3));
  relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Neutral));
  ClientCameras::Current().Reset(3);
  EXPECT_EQ(views.viewOf(3), nullptr);
}

}  // namespace carhidden_test
}  // namespace Game_Car_CarBoundsRelevance_test
