// The game's per-world systems, and a world's teardown releasing what its entities hold.
#include "Game/Entity/GameWorldSystems.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "FakePhysics.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/LogicChangeRelationship.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Entity_GameWorldSystems_test {
namespace {
// Gives each world test an empty class registry and a freshly initialised entity system, because
// both are process-wide and would otherwise carry registrations from one test into the next. Core
// component types are registered before the game's system classes, and the worlds are built by the
// tests themselves.
class GameWorld : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    RegisterEntityCoreComponentTypes();
    RegisterGameWorldSystemClasses();
  }
  void TearDown() override {
    // A test may install a maker that is a local of its own body and so is already destroyed when
    // TearDown runs. Clearing the static pointer here keeps it from reaching the next test.
    BaseEntity::SetBodyMaker(nullptr);
    EntitySystem::Shutdown();
  }
};

// The second round is what tests the reset. If registration were guarded by a flag that outlived
// ClassRegistry::Reset, round 1 would leave the classes unregistered and the IsRegistered checks
// would fail. The fixture is not used because the test drives the reset and initialisation itself.
TEST(GameTypes, RegistrationIsOnceInEffectAndFollowsARegistryReset) {
  for (int round = 0; round < 2; ++round) {
    ClassRegistry::Reset();
    EntitySystem::Init();
    // In round 1 this shows that Reset undid the registration made in round 0.
    EXPECT_FALSE(DvBaseEntity::s_class.IsRegistered());
    RegisterGameTypes();
    // The ids are saved before the repeated call, so a second registration that handed out new
    // ones would show as a difference.
    const u16 base = BaseEntity::s_class.Id();
    const u32 health = HealthComponent::s_typeId;
    RegisterGameTypes();
    EXPECT_EQ(BaseEntity::s_class.Id(), base);
    EXPECT_EQ(HealthComponent::s_typeId, health);
    for (const ClassDescriptor* cd :
         {&BaseEntity::s_class, &DvBaseEntity::s_class, &AuraEntity::s_class, &AutoSuicideSystem::s_class,
          &CarUpdateSystem::s_class, &UsableObjectsSystem::s_class})
      EXPECT_TRUE(cd->IsRegistered()) << cd->Name();
    EXPECT_NE(PlayerIndexComponent::s_typeId, 0xFFFFFFFFu);
    EntitySystem::Shutdown();
  }
}

TEST_F(GameWorld, EveryWorldGetsTheSystemsInOrderInitialisedAndRunning) {
  EXPECT_TRUE(AuraEntity::s_class.IsRegistered());
  EXPECT_TRUE(AuraEntity::s_class.IsA(BaseEntity::s_class));
  // One setup serves both worlds. It is declared before them, so it is destroyed after them.
  GameWorldSetup setup;
  EntityWorld a, b;
  a.Init(nullptr, &setup);
  b.Init(nullptr, &setup);
  for (EntityWorld* w : {&a, &b}) {
    ASSERT_EQ(w->Systems().Size(), 3u);
    EXPECT_EQ(w->Systems()[0]->GetClass(), &AutoSuicideSystem::s_class);
    EXPECT_EQ(w->Systems()[1]->GetClass(), &CarUpdateSystem::s_class);
    EXPECT_EQ(w->Systems()[2]->GetClass(), &UsableObjectsSystem::s_class);
    // The systems' own stage records place them: both at the frame's second phase, the car update
    // around the physics step as well.
    const auto& phase1 = w->StageList(EntityWorld::STAGE0_PHASE1);
    // Asserted rather than expected, since the next line indexes the list.
    ASSERT_EQ(phase1.Size(), 2u);
    EXPECT_EQ(phase1[0], w->Systems()[0]);
    EXPECT_EQ(w->StageList(EntityWorld::STAGE1).Size(), 1u);
    EXPECT_EQ(w->StageList(EntityWorld::STAGE2).Size(), 1u);
    ASSERT_EQ(w->StageList(EntityWorld::STAGE0_PHASE0).Size(), 1u);  // the usable objects
    EXPECT_EQ(w->StageList(EntityWorld::STAGE0_PHASE0)[0], w->Systems()[2]);
  }
  EXPECT_NE(a.Systems()[0], b.Systems()[0]) << "each world its own";

  // The auto-suicide system was handed its world: a due owner of world a dies in a's update only.
  EntityDef def;
  def.classRecord = &BaseEntity::s_class;
  def.nameId = NameTable::Intern(StringView("game_world_def"));
  EngineEntity* e = a.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(),
                                               0, nullptr, false);
  ASSERT_NE(e, nullptr);
  AutoSuicideComponent* c = AutoSuicideComponentType::GetOrAdd(e);
  ASSERT_NE(c, nullptr);
  bool fired = false;
  // With a delay of zero the component is due at the first update. The callback writes to a local
  // by reference, so the flag has to outlive the component's run.
  c->Start(0.0f, [&fired] { fired = true; });
  // World b runs first on purpose: if its system also reached owners in world a, the flag would
  // already be set here.
  b.RunStage(EntityWorld::STAGE0_PHASE1, 0.1f);
  EXPECT_FALSE(fired);
  a.RunStage(EntityWorld::STAGE0_PHASE1, 0.1f);
  EXPECT_TRUE(fired);
  b.Shutdown();
  a.Shutdown();
}

// A world torn down with its entities still in it releases their physics bodies: the entities are
// removed while their components are still there to be found.
TEST_F(GameWorld, ShutdownReleasesTheBodiesOfTheEntitiesLeft) {
  fakephysics::RecordingMaker maker;
  BaseEntity::SetBodyMaker(&maker);
  Rtti::RegisterClass(&BaseEntity::s_class);
  EntityDef def;
  def.classRecord = &BaseEntity::s_class;
  def.nameId = NameTable::Intern(StringView("bodied_def"));
  EntityWorld world;
  // No setup is passed, so the release tested here does not rely on the systems that
  // GameWorldSetup supplies.
  world.Init(nullptr, nullptr);
  for (int i = 0; i < 2; ++i) {
    EngineEntity* e = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
    ASSERT_NE(e, nullptr);
    e->GetRigidObject()->mainBody = maker.MakePrimitiveBody(SolidKind::Box, SolidSize{}, SolidDesc{}, 0);
  }
  // Without this check, a count of zero at the end could also mean that no body was ever made.
  ASSERT_EQ(maker.live, 2);
  world.Shutdown();
  EXPECT_EQ(maker.live, 0) << "every body went back to the physics world";
  // rfind with position 0 can match only at the start, so a result of 0 means the last logged
  // entry begins with "destroy".
  EXPECT_EQ(maker.log.back().rfind("destroy", 0), 0u);
}
}  // namespace
}  // namespace Game_Entity_GameWorldSystems_test
