// The car's physics beyond its vehicle: the script switches for a kinematic and a dominant body, the
// static bodies of props, the garage editor's body and the client correction of a replica's body.
#include <btBulletDynamicsCommon.h>

#include "CarTestSupport.h"
#include "Engine/Renderer/FakeTextures.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsDominanceSolver.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"

namespace Game_Car_CarPhysicsSetup_test {
namespace carphysicssetup_test {

using car_test::CarFixture;

// Takes cars through the calls that make, change and release their bodies and inspects the Bullet
// body that results. A body comes from InitPhysics for a car on its vehicle, from
// CreateStaticPhysics for a prop or from InitEditorPhysics for the editor. Where a flag has to be
// known when the body is made, the car is built without physics, flagged and only then given to
// InitPhysics. The later tests run Think and look at what a single pass changes, or follow the
// car's textures until it is deleted.
class CarPhysicsSetup : public CarFixture {};

// Passes a missing object on as a null body, so a test can assert on the result instead of
// crashing.
const btRigidBody* BodyOf(const RigidObject* o) { return o ? o->body : nullptr; }

TEST_F(CarPhysicsSetup, KinematicAndDominantSwitchesHoldForTheNextBodyAndActOnTheCurrentOne) {
  StartYard();
  Car* before = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(before, nullptr);
  // There is no body yet, so both switches can only be stored in the car; InitPhysics has to apply
  // them to the body it makes.
  before->SetKinematicPhysics(true);
  before->SetDominantPhysics(true);
  InitPhysics(before);
  ASSERT_NE(before->Vehicle(), nullptr);
  const btRigidBody* body = BodyOf(before->Vehicle()->body);
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->isKinematicObject());
  // Group 2 is that of a dominant body; an ordinary one is in group 0.
  EXPECT_EQ(Physics::DominanceGroup(body), 2u);
  // On a live body they act at once, both ways.
  Car* after = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_NE(after, nullptr);
  const btRigidBody* live = BodyOf(after->Vehicle()->body);
  EXPECT_FALSE(live->isKinematicObject());
  EXPECT_EQ(Physics::DominanceGroup(live), 0u);
  after->SetDominantPhysics(true);
  // Read through the pointer taken before the switch, so the change must reach the existing body
  // and not a newly made one.
  EXPECT_EQ(Physics::DominanceGroup(live), 2u);
  after->SetDominantPhysics(false);
  EXPECT_EQ(Physics::DominanceGroup(live), 0u);
}

TEST_F(CarPhysicsSetup, APropCarGivesItsPartsStaticBodiesAndADrivenCarDoesNot) {
  StartYard();
  Car* prop = AsCar(Make("PropCar", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(prop, nullptr);
  EngineEntity* part = Make("PropPart", At(Vec3(0, 2, 0)), nullptr);
  ASSERT_TRUE(prop->AddPart(part));
  // One call serves the prop and its parts: the part's body is checked below without a call of its
  // own.
  prop->CreateStaticPhysics();
  ASSERT_TRUE(prop->HasComponent(RigidObjectComponent::s_typeId));
  const btRigidBody* own = BodyOf(prop->GetRigidObject()->mainBody);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->isStaticObject());
  ASSERT_TRUE(part->HasComponent(RigidObjectComponent::s_typeId));
  EXPECT_TRUE(BodyOf(part->GetRigidObject()->mainBody)->isStaticObject());
  // A second call keeps the bodies the parts have.
  RigidObject* held = part->GetRigidObject()->mainBody;
  prop->CreatePartStaticBodies();
  // Compares pointers: a body that was released and made again would also be static, but would not
  // have to be the same object.
  EXPECT_EQ(part->GetRigidObject()->mainBody, held);

  // A car on its vehicle has a dynamic body: its parts stay without bodies.
  Car* driven = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_NE(driven, nullptr);
  EngineEntity* extra = Make("PropPart", At(Vec3(10, 2, 0)), nullptr);
  ASSERT_TRUE(driven->AddPart(extra));
  driven->CreatePartStaticBodies();
  // No component, or a component without a main body, both count as having no body. The order of
  // the test keeps GetRigidObject from being used when the component is absent.
  EXPECT_FALSE(extra->HasComponent(RigidObjectComponent::s_typeId) && extra->GetRigidObject()->mainBody);
}

TEST_F(CarPhysicsSetup, AttachedCarsWithoutABodyTakeAStaticOneAndOthersKeepTheirs) {
  StartYard();
  Car* wagon = AsCar(Make("PropCar", At(Vec3(0, 1, 0)), nullptr));
  Car* bare = AsCar(Make("PropCar", At(Vec3(0, 2, 0)), nullptr));
  Car* held = AsCar(Make("PropCar", At(Vec3(0, 3, 0)), nullptr));
  Car* loose = AsCar(Make("PropCar", At(Vec3(5, 2, 0)), nullptr));
  ASSERT_TRUE(wagon && bare && held && loose);
  // Made before the car is attached, so that the wagon finds one child with a body and one
  // without.
  held->CreateStaticPhysics();
  RigidObject* heldBody = held->GetRigidObject()->mainBody;
  ASSERT_NE(heldBody, nullptr);
  ASSERT_TRUE(wagon->AttachChild(bare));
  ASSERT_TRUE(wagon->AttachChild(held));
  wagon->CreateStaticPhysics();
  // Only the cars attached to the wagon are handled here; the wagon's own body comes from the call
  // before.
  wagon->CreateAttachedCarsPhysics();
  ASSERT_TRUE(bare->HasComponent(RigidObjectComponent::s_typeId));
  ASSERT_NE(BodyOf(bare->GetRigidObject()->mainBody), nullptr);
  EXPECT_TRUE(BodyOf(bare->GetRigidObject()->mainBody)->isStaticObject());
  EXPECT_EQ(held->GetRigidObject()->mainBody, heldBody);
  // A car that is not attached is left alone.
  EXPECT_FALSE(loose->HasComponent(RigidObjectComponent::s_typeId) && loose->GetRigidObject()->mainBody);
}

TEST_F(CarPhysicsSetup, TheEditorBodyIsKinematicAndNotSimulated) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 1, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  car->InitEditorPhysics();
  RigidObject* body = car->EditorBody();
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->body, nullptr);
  // Bullet leaves a body in this state out of the simulation step, so it stays where the editor
  // puts it.
  EXPECT_EQ(body->body->getActivationState(), DISABLE_SIMULATION);
  EXPECT_TRUE(body->body->isKinematicObject());
  EXPECT_EQ(body->owner, car);
  // The editor body is also the entity's main body, so code that asks for the rigid object finds
  // the same one.
  EXPECT_EQ(car->GetRigidObject()->mainBody, body);
  // Once; and a car without a model gets none.
  car->InitEditorPhysics();
  // The second call returns early or has no effect: the pointer is still the first body.
  EXPECT_EQ(car->EditorBody(), body);
  // The same definition as the first car; only the model is missing, so that alone decides whether
  // a body is made.
  Car* bare = AsCar(Make("TestCar", At(Vec3(5, 1, 0)), nullptr));
  ASSERT_NE(bare, nullptr);
  bare->InitEditorPhysics();
  EXPECT_EQ(bare->EditorBody(), nullptr);
  car->ReleasePhysics();
  // ReleasePhysics clears the editor body as well, so a pointer taken earlier must not be used
  // after it.
  EXPECT_EQ(car->EditorBody(), nullptr);
}

TEST_F(CarPhysicsSetup, AReplicasBodyIsCorrectedWhileItLives) {
  StartYard();
  Car* replica = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* own = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_TRUE(replica && own);
  // Set between making the car and its physics, so that the body is made for a replica. The other
  // car never gets the flag and has no correction.
  replica->m_stateFlags |= ENTITY_REPLICA;
  InitPhysics(replica);
  ASSERT_NE(replica->Vehicle(), nullptr);
  EXPECT_NE(GetClientPhysicsCorrection(replica), nullptr);
  EXPECT_EQ(GetClientPhysicsCorrection(own), nullptr);
  replica->ReleasePhysics();
  // The correction goes with the body although the car itself still exists and is still a replica.
  EXPECT_EQ(GetClientPhysicsCorrection(replica), nullptr);
}

TEST_F(CarPhysicsSetup, ABodyKeptAwakeIsWokenByTheThinkPassUntilItsTime) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->Think();
  btRigidBody* body = car->Vehicle()->body->body;
  ASSERT_NE(body, nullptr);
  struct Case {
    f64 untilFromNow;
    f32 timer;  // the deactivation timer after the think pass
  };
  // With the time 10 s ahead the pass wakes the body, and waking sets Bullet's deactivation timer
  // to 0. With the time 1 s in the past the timer keeps its 5 s.
  for (const Case& c : {Case{10.0, 0.0f}, Case{-1.0, 5.0f}}) {
    car->m_keepAwakeUntil = g_FrameTimer.gameTime + c.untilFromNow;
    // Set anew for each case, since the first one leaves the timer at 0.
    body->setDeactivationTime(5.0f);
    car->Think();
    EXPECT_FLOAT_EQ(body->getDeactivationTime(), c.timer) << c.untilFromNow;
  }
}

TEST_F(CarPhysicsSetup, ACarHoldsItsTwoMaterialEffectTexturesWhileItLives) {
  // Stands before the yard and the car, so that their texture requests are counted here.
  texturetest::FakeTextures textures;
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  const u32 names[2] = {NameTable::Intern("textures/material_fx/matfx_basicnoise.dds"),
                        NameTable::Intern("textures/material_fx/burning.dds")};
  // One reference for each texture, held by the car.
  for (u32 n : names) EXPECT_EQ(textures[n].refs, 1);
  // The wreck look uses the car's own burning texture: no other request that would outlive the car.
  car->BecomeWreck();
  for (u32 n : names) EXPECT_EQ(textures[n].refs, 1);
  // Taken while the car still exists: after the sweep the pointer is dead and only the handle can
  // be asked.
  const EntityHandle handle = car->Handle();
  GameLogic::MainWorld()->Container().RemoveEntity(car);
  // The sweep finishes the removal. The handle resolving to null then proves that the car is gone
  // before the counts are read.
  GameLogic::MainWorld()->Container().SweepPendingDeletes();
  ASSERT_EQ(EntityIdTable::Get(handle), nullptr);
  for (u32 n : names) EXPECT_EQ(textures[n].refs, 0);
}

TEST_F(CarPhysicsSetup, AChangeOfTheMovementPartFlagRecomputesTheParameters) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->Think();
  // Static because the hook's lambda captures nothing; the loop changes the hook's answer through
  // it.
  static bool flagged = false;
  CarThink().anyMovementPartFlagged = [](Car&) { return flagged; };
  // The parameters as they stand are recomputed only on the change: a stale value shows whether they were.
  struct Case {
    bool flag;
    bool recomputed;
  };
  // The flag starts false and goes false, true, true, false, so it changes in the second and
  // fourth cases and only those recompute.
  for (const Case& c : {Case{false, false}, Case{true, true}, Case{true, false}, Case{false, true}}) {
    flagged = c.flag;
    // A health that the computed parameters do not have: if it is still -5 after the pass, nothing
    // was recomputed.
    car->m_params.health = -5.0f;
    car->Think();
    EXPECT_EQ(car->Params().health != -5.0f, c.recomputed) << c.flag;
  }
  // The hook table outlives the test, so the hook is taken out again.
  CarThink().anyMovementPartFlagged = nullptr;
}

}  // namespace carphysicssetup_test
}  // namespace Game_Car_CarPhysicsSetup_test
