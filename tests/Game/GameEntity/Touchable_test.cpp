/*
 * Checks that a touchable's active flag and the presence of its body in the physics world change
 * together, whether the change comes from a direct call, a reset or a replicated record. The
 * fixture builds a physics world and an entity world side by side, and Make joins them by hand: it
 * creates the entity, sets its start attribute, attaches a box and then reports the body as
 * created. Tests read the outcome from m_active and from the body's world pointer. Teardown must
 * part bodies from entities before the entity world shuts down.
 */
#include "Game/GameEntity/Touchable.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace Game_GameEntity_Touchable_test {
namespace {

class TouchableTest : public physics_test::PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    physics = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&Touchable::s_class);
    world.Init(nullptr, nullptr);
    def.classRecord = &Touchable::s_class;
    def.nameId = entitytest::Name("touch_def");
  }
  void TearDown() override {
    // A deactivated touchable's body has a null world, so it is put back before the fixture
    // destroys it. Clearing mainBody then leaves the entity without a pointer to a body that the
    // fixture owns.
    for (Touchable* t : made) {
      RigidObject* body = t->GetRigidObject()->mainBody;
      if (body && !body->world) physics->AddObject(body);  // the fixture destroys its bodies in their world
      t->GetRigidObject()->mainBody = nullptr;
    }
    world.Shutdown();
    EntitySystem::Shutdown();
    PhysicsFixture::TearDown();
  }
  // The order matters: start_disabled has to be set before OnBodyCreated, the call after which the
  // tests expect a disabled trigger's body to be out of the world. The body is attached here by
  // hand, so that call is made by hand too.
  Touchable* Make(bool startDisabled, bool withBody = true) {
    EngineEntity* e =
        world.Container().CreateEntity(&def, Touchable::s_class, entitytest::MakeGuid(++seed),
                                       entitytest::Name("trigger"), 3, nullptr, Transform(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(Touchable::s_class));
    Touchable* t = static_cast<Touchable*>(e);
    EXPECT_TRUE(t->SetAttribute("start_disabled", startDisabled ? "true" : "false"));
    if (withBody) {
      RigidObject* body = Box(physics, physics_test::At(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f);
      body->owner = t;
      t->GetRigidObject()->mainBody = body;
    }
    t->OnBodyCreated();
    made.push_back(t);
    return t;
  }
  static bool InWorld(Touchable* t) { return t->GetRigidObject()->mainBody->world != nullptr; }

  PhysicsWorld* physics = nullptr;
  EntityWorld world;
  EntityDef def;
  std::vector<Touchable*> made;
  u8 seed = 0;
};

TEST_F(TouchableTest, StartDisabledKeepsTheBodyOutUntilToggled) {
  Touchable* t = Make(true);
  EXPECT_FALSE(t->m_active);
  EXPECT_FALSE(InWorld(t));
  t->Toggle();
  EXPECT_TRUE(t->m_active);
  EXPECT_TRUE(InWorld(t));
  t->Activate();  // a second activation changes nothing
  EXPECT_TRUE(InWorld(t));
  EXPECT_EQ(t->m_sceneFlags & ENTITY_SCENE_ACCEPTS_COLLISION, 0);
}

// Each trigger is first moved away from its own start state, a to on and b to off, so ResetAll has
// to restore two opposite values and cannot pass by setting one value for both.
TEST_F(TouchableTest, ResetReturnsToTheInitialStateAndRemovalLeavesTheList) {
  Touchable* a = Make(true);
  Touchable* b = Make(false);
  EXPECT_EQ(Touchable::ResetListCount(), 2u);
  a->Activate();
  b->Deactivate();
  Touchable::ResetAll();
  EXPECT_FALSE(a->m_active);
  EXPECT_TRUE(b->m_active);
  EXPECT_TRUE(InWorld(b));
  a->Remove();
  EXPECT_EQ(Touchable::ResetListCount(), 1u);
}

TEST_F(TouchableTest, ReplicatedBitSwitchesOnlyOnChange) {
  Touchable* server = Make(false);
  Touchable* client = Make(true);
  BitStream wire, copy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  server->WriteNetState(SnapshotContext(), w);
  // Both records are written before the client reads anything, because reading changes the
  // client's state. The wire then holds on, off, and the client goes from off to on to off.
  client->WriteNetState(SnapshotContext(), w);  // a second record: inactive
  BitStream readCopy;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &wire);
  ASSERT_TRUE(client->ReadNetState(SnapshotContext(), r));
  EXPECT_TRUE(client->m_active);
  EXPECT_TRUE(InWorld(client));
  ASSERT_TRUE(client->ReadNetState(SnapshotContext(), r));
  EXPECT_FALSE(client->m_active);
  EXPECT_FALSE(InWorld(client));
  EXPECT_FALSE(client->ReadNetState(SnapshotContext(), r));  // nothing left: the state stays
  EXPECT_FALSE(client->m_active);
}

}  // namespace
}  // namespace Game_GameEntity_Touchable_test
