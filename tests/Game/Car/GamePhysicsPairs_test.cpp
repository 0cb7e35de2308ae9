// The level world's pair decisions: a car touching a collectable it has not collected passes through
// and picks it up once (however many contact pairs report it, on whichever worker), a collected one
// passes through without a pickup, a friendly drone passes through its car for 2 s after a lift, a
// hostile one always collides.
#include <string>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/CarParts/Hooks/GamePhysicsCallbacks.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Collectable.h"

namespace Game_Car_GamePhysicsPairs_test {
namespace pairs_test {

const char* const kExtraDefs = R"(
Def.Pickup = { class = "CollectableEntity" }
Def.Helper = { class = "Quadrocopter", health = 50, behavior = "NONE" }
)";

class PairTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kExtraDefs);
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0), false, false);
    ASSERT_TRUE(m_car && PlayerIndexComponent::SetPlayerIndex(m_car, 5));
    m_pickup = Make("Pickup", At(Vec3(5, 0, 0)), nullptr);
    m_drone = Make("Helper", At(Vec3(0, 4, 0)), nullptr);
    ASSERT_TRUE(m_pickup && m_pickup->IsA(CollectableEntity::s_class));
    ASSERT_TRUE(m_drone && m_drone->IsA(Quadrocopter::s_class));
    m_carBody.owner = m_car;
    m_pickupBody.owner = m_pickup;
    m_droneBody.owner = m_drone;
  }
  CollectableEntity& Pickup() { return *static_cast<CollectableEntity*>(m_pickup); }

  Car* m_car = nullptr;
  EngineEntity* m_pickup = nullptr;
  EngineEntity* m_drone = nullptr;
  RigidObject m_carBody, m_pickupBody, m_droneBody;
  GamePhysicsCallbacks m_callbacks;
};

TEST_F(PairTest, ACollectableIsPickedUpOnceAndThenPassedThrough) {
  Pickup().SetCollectedBy(5, false);
  ASSERT_EQ((Pickup().CollectedMask() >> 5) & 1u, 0u);
  m_pickup->SetThinkEnabled(false);
  m_callbacks.PreStep(64);
  // Two workers report the same pair: no contact either time, two records, one slot in the end.
  EXPECT_TRUE(m_callbacks.FilterPair(&m_carBody, &m_pickupBody, 3));
  EXPECT_TRUE(m_callbacks.FilterPair(&m_pickupBody, &m_carBody, 7));
  EXPECT_EQ(m_callbacks.PendingCount(), 2u);
  EXPECT_EQ(Pickup().PendingCount(), 0u);  // nothing applied before the collision phase ends
  m_callbacks.ApplyPendingPairs();
  EXPECT_EQ(m_callbacks.PendingCount(), 0u);
  EXPECT_EQ(Pickup().PendingCount(), 1u);
  EXPECT_TRUE(Pickup().HasPending(5));
  EXPECT_TRUE(m_pickup->IsThinkEnabled());
  // From the stepping thread itself the pickup applies at once.
  EXPECT_TRUE(m_callbacks.FilterPair(&m_carBody, &m_pickupBody, -1));
  EXPECT_EQ(Pickup().PendingCount(), 1u);
  // Once collected by this player: still no contact, and no pickup.
  Pickup().SetCollectedBy(5, true);
  EXPECT_TRUE(m_callbacks.FilterPair(&m_carBody, &m_pickupBody, 3));
  EXPECT_EQ(m_callbacks.PendingCount(), 0u);
  // A body without an entity is an ordinary pair.
  RigidObject bare;
  EXPECT_FALSE(m_callbacks.FilterPair(&bare, &m_pickupBody, 3));
}

TEST_F(PairTest, AFriendlyDronePassesThroughOnlyJustAfterALift) {
  auto* drone = static_cast<BaseEntity*>(m_drone);
  auto* car = static_cast<BaseEntity*>(static_cast<EngineEntity*>(m_car));
  ASSERT_NE(RelationshipTable::Get(), nullptr);
  RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  ASSERT_TRUE(drone->SetRelationshipGroup(1));
  ASSERT_TRUE(IsFriendlyTo(m_car, m_drone));
  g_FrameTimer.gameTime = 100.0;
  m_car->m_dronePassThroughEnd = 100.0 + Car::kDronePassThroughTime;
  const struct {
    f64 sinceLift;
    bool passes;
  } cases[] = {{1.5, true}, {2.5, false}};
  for (const auto& c : cases) {
    g_FrameTimer.gameTime = 100.0 + c.sinceLift;
    EXPECT_EQ(m_callbacks.FilterPair(&m_droneBody, &m_carBody, 2), c.passes) << c.sinceLift;
    EXPECT_EQ(m_callbacks.FilterPair(&m_carBody, &m_droneBody, -1), c.passes) << c.sinceLift;
  }
  // A hostile drone collides however recent the lift.
  ASSERT_TRUE(drone->SetRelationshipGroup(2));
  ASSERT_FALSE(IsFriendlyTo(m_car, m_drone));
  g_FrameTimer.gameTime = 100.5;
  EXPECT_FALSE(m_callbacks.FilterPair(&m_droneBody, &m_carBody, 2));
  EXPECT_EQ(m_callbacks.PendingCount(), 0u);
}

}  // namespace pairs_test
}  // namespace Game_Car_GamePhysicsPairs_test
