// Entities flagged "obstacle": a fixed body is marked for the navigation mesh and announced to it, a
// moving one becomes something the bots steer round by its bounds with a quarter metre to spare; an
// entity without the flag is neither.
#include "Game/GameEntity/NavigationComponents.h"

#include <gtest/gtest.h>

#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "GameEntityFixtures.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/GameEntitySpawn.h"

namespace Game_GameEntity_ObstacleBodies_test {
namespace {

std::vector<EngineEntity*>& Announced() {
  static std::vector<EngineEntity*> announced;
  return announced;
}

// Runs on a real physics world, since the choice between the two kinds of obstacle is made when an
// entity gets its body. The body maker is static state of BaseEntity and has to be set before any
// body is created.
class ObstacleBodies : public testing::Test {
 protected:
  void SetUp() override {
    physics = StartTestPhysics(nullptr);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    RegisterNavigationComponentTypes();
    world.Init(nullptr, nullptr);
    hooks.staticObstacleAdded = [](EngineEntity* e) { Announced().push_back(e); };
    NavigationHooks::Install(&hooks);
    Announced().clear();
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("post_def"));
  }
  void TearDown() override {
    NavigationHooks::Install(nullptr);
    // The world goes first, while the maker and the physics world its bodies belong to still
    // exist. The static pointer to the maker is cleared before the maker is deleted.
    world.Shutdown();
    EntitySystem::Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
  }
  // A bodiless entity given the flag (or not), then its box body.
  BaseEntity* Post(bool obstacle, u32 physicsFlags) {
    auto* e = static_cast<BaseEntity*>(
        gameentitytest::MakeEntityAt(world, def, BaseEntity::s_class, "post", Vec3(3, 0, 4), seed));
    EXPECT_FALSE(e->HasComponent(RigidObjectComponent::s_typeId));
    // Changes the obstacle bit alone and leaves the entity's other scene flags as they were.
    e->m_sceneFlags = obstacle ? (e->m_sceneFlags | kEntitySceneObstacle) : (e->m_sceneFlags & ~kEntitySceneObstacle);
    EXPECT_TRUE(e->CreateSolidBody(SolidKind::Box, physicsFlags, 0));
    return e;
  }

  PhysicsWorld* physics = nullptr;
  WorldBodyMaker* maker = nullptr;
  EntityWorld world;
  EntityDef def;
  NavigationHooks hooks;
  u8 seed = 0;
};

TEST_F(ObstacleBodies, TheFlagAndTheBodyKindChooseTheObstacle) {
  // The flag decides whether there is an obstacle at all, and the body kind decides which one:
  // static is marked and announced, dynamic is steered round. No row expects both.
  struct Case {
    bool obstacle;
    u32 physicsFlags;
    bool marked, announced, steeredRound;
  };
  const Case cases[] = {
      {true, ENTITY_PHYSICS_STATIC, true, true, false},
      {true, ENTITY_PHYSICS_DYNAMIC, false, false, true},
      {false, ENTITY_PHYSICS_STATIC, false, false, false},
      {false, ENTITY_PHYSICS_DYNAMIC, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "obstacle " << c.obstacle << " flags " << c.physicsFlags);
    Announced().clear();
    // The totals keep growing from case to case, and entities of earlier cases stay in the world,
    // so each case compares the difference from here.
    const u32 fixedBefore = ObstacleBodiesMade(true), movingBefore = ObstacleBodiesMade(false);
    BaseEntity* e = Post(c.obstacle, c.physicsFlags);
    const RigidObject* body = e->GetRigidObject()->mainBody;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ((body->secondaryFlags & 0x100u) != 0, c.marked);
    EXPECT_EQ(StaticObstacleComponentType::Get(e) != nullptr, c.marked);
    // Equality with a list of one demands this entity, announced exactly once. The next check is
    // needed for the other cases, where a list holding a different entity would also be unequal.
    EXPECT_EQ(Announced() == std::vector<EngineEntity*>{e}, c.announced);
    EXPECT_EQ(Announced().empty(), !c.announced);
    const DynamicObstacleComponent* moving = DynamicObstacleComponentType::Get(e);
    EXPECT_EQ(moving != nullptr, c.steeredRound);
    if (moving) {
      // Applied on every axis and both sides: a local box from -1 to 1 would be steered round as
      // -1.25 to 1.25.
      const Vec3 spare(0.25f, 0.25f, 0.25f);
      EXPECT_EQ(moving->boxMin, e->LocalBoundsMin() - spare);
      EXPECT_EQ(moving->boxMax, e->LocalBoundsMax() + spare);
    }
    EXPECT_EQ(ObstacleBodiesMade(true) - fixedBefore, c.marked ? 1u : 0u);
    EXPECT_EQ(ObstacleBodiesMade(false) - movingBefore, c.steeredRound ? 1u : 0u);
  }
}

}  // namespace
}  // namespace Game_GameEntity_ObstacleBodies_test
