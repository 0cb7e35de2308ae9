/*
 * Drives physics worlds frame by frame and checks what a step leaves behind: interpolation slots,
 * sub-step counts, callback order, statistics, debug-draw batches and sleeping bodies. Most tests
 * build their scene through the shared fixture, which destroys the objects and worlds at the end,
 * while recording listeners and vehicles log their calls for comparison. The last test works
 * outside the fixture: it builds one Bullet scene twice, under the engine's dynamics world and
 * under the library's, and compares solver groups and final body states. The statistics switch and
 * the deterministic-mode variable belong to Physics, not to a world, so a test that sets them also
 * puts them back.
 */
#include "Engine/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <btBulletDynamicsCommon.h>

#include "Engine/Physics/PhysicsDebugDraw.h"
#include "Engine/Physics/VehicleWorldEntry.h"
#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_PhysicsWorld_test {
using namespace physics_test;

namespace {

// Stands for the application's deterministic-mode variable.
CVar s_deterministic("Physics.Test.DeterministicMode", CVAR_INT, "0");

// Takes the fixture's default of 0 workers, so these tests run without a task graph.
class PhysicsWorldTest : public PhysicsFixture {};

TEST_F(PhysicsWorldTest, CreationTakesTheDescription) {
  // The description holds the fixed step, the strength of gravity and the contact error reduction.
  // Gravity is given as a positive number and ends up pointing down: 9.8 becomes (0, -9.8, 0),
  // both in the world and in Bullet's own dynamics world.
  PhysicsWorld* w = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 9.8f, 0.8f});
  EXPECT_EQ(w->Gravity(), btVector3(0, -9.8f, 0));
  EXPECT_EQ(w->Dynamics()->getGravity(), btVector3(0, -9.8f, 0));
  u32 bits;
  const f32 step = w->FixedStep();
  std::memcpy(&bits, &step, 4);
  // The step must be exactly the float nearest to 1/30, so its bits are compared: exponent 2^-5
  // times a mantissa of about 1.066667 gives 0.0333333.
  EXPECT_EQ(bits, 0x3D088889u);
  EXPECT_FLOAT_EQ(w->ContactErrorReduction(), 0.8f);
}

TEST_F(PhysicsWorldTest, SlotsFollowMovingObjectsAndRemovalMovesTheLastSlot) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* ground = Ground(w);
  EXPECT_EQ(ground->interpolationSlot, -1);  // static: not interpolated
  std::vector<RigidObject*> o;
  for (int i = 0; i < 5; ++i) o.push_back(Box(w, At(static_cast<f32>(i) * 3, 5, 0), Vec3(1, 1, 1), 1.0f));
  // Slots are handed out in the order the moving objects were added, counting from 0; the ground
  // took none.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(o[i]->interpolationSlot, i);
  w->Step(1.0f / 30.0f);
  // Marks the last slot with a bit and a record value, so that the removal below can be seen to
  // carry them along with the transforms.
  w->SetSlotBit(4, true);
  w->SlotRecord(4).extra0 = Vec3(4, 4, 4);
  // Copied before the removal, because slot 4 no longer exists after it.
  const Pose prev4 = w->PreviousTransform(4);
  const Pose cur4 = w->CurrentTransform(4);

  // Removing slot 3 of 5 leaves no gap: the last slot, 4, moves down into it and its object is
  // told the new index. Code that keeps a slot number across a removal would therefore reach the
  // wrong object.
  w->RemoveObject(o[3]);
  EXPECT_EQ(o[3]->interpolationSlot, -1);
  EXPECT_EQ(o[4]->interpolationSlot, 3);
  EXPECT_EQ(w->SlotCount(), 4u);
  EXPECT_EQ(w->SlotObject(3), o[4]);
  EXPECT_EQ(w->PreviousTransform(3).position, prev4.position);
  EXPECT_EQ(w->CurrentTransform(3).position, cur4.position);
  EXPECT_TRUE(w->SlotBit(3));
  EXPECT_EQ(w->SlotRecord(3).extra0, Vec3(4, 4, 4));

  // Back in: the last slot, both transforms at its render transform.
  w->AddObject(o[3]);
  EXPECT_EQ(o[3]->interpolationSlot, 4);
  EXPECT_EQ(w->PreviousTransform(4).position, o[3]->renderPosition);
  EXPECT_EQ(w->CurrentTransform(4).position, o[3]->renderPosition);
  // Slot 4 had its bit set before the removal, so a bit left over from the earlier owner would
  // show here.
  EXPECT_FALSE(w->SlotBit(4));
}

// Writes the three callbacks into one list of strings, so that a test can compare their order
// across sub-steps as well as their number.
struct RecordingListener final : PhysicsStepListener {
  std::vector<std::string> calls;
  std::vector<u32> sensors, pairs;
  void OnPreStep(u32 count, u32 n) override {
    calls.push_back("pre " + std::to_string(count) + " " + std::to_string(n));
  }
  void OnPostStep(u32 n) override { calls.push_back("post " + std::to_string(n)); }
  void OnContacts(const SensorContact*, u32 s, const PairContact*, u32 p, const PointContact*, u32, u32 n) override {
    calls.push_back("contacts " + std::to_string(n));
    sensors.push_back(s);
    pairs.push_back(p);
  }
};

// Each case feeds frame times into a new world with the default step, 1/30 s by the expected
// values. Normally whole steps are taken out of the accumulated time and the rest stays for the
// next frame; in deterministic mode a frame runs one sub-step whatever its length.
TEST_F(PhysicsWorldTest, StepTable) {
  struct Case {
    const char* what;
    std::vector<f32> frames;
    bool deterministic;
    u32 subSteps;
    f32 accumulator;
    // The accumulator as a share of the step. A frame of 0.11 s runs three steps, which use 0.1 s;
    // the 0.01 s left over is 0.3 of a step. A frame of 1.01 s holds 30 whole steps: 8 run, the
    // other 22 are dropped, and the same 0.01 s remains. Deterministic mode keeps the factor at 0
    // even with time left over.
    f32 factor;
  } cases[] = {
      {"half a step", {1.0f / 60}, false, 0, 1.0f / 60, 0.5f},
      {"two halves make one", {1.0f / 60, 1.0f / 60}, false, 1, 0.0f, 0.0f},
      {"three halves", {1.0f / 60, 1.0f / 60, 1.0f / 60}, false, 1, 1.0f / 60, 0.5f},
      {"0.11 s from empty", {0.11f}, false, 3, 0.11f - 3.0f / 30, 0.3f},
      {"a stall runs at most 8 and keeps the fraction", {1.01f}, false, 8, 0.01f, 0.3f},
      {"deterministic: one whatever the time", {0.001f}, true, 1, 0.0f, 0.0f},
      {"deterministic: one for a long frame", {0.5f}, true, 1, 0.5f - 1.0f / 30, 0.0f},
  };
  CVar& deterministic = s_deterministic;
  Physics::SetDeterministicModeVariable(&deterministic);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mode is switched through the variable's value, before the world of this case is made and
    // stepped.
    deterministic.value.i = c.deterministic ? 1 : 0;
    RecordingListener listener;
    PhysicsWorld* w = MakeWorld(&listener);
    RigidObject* body = Box(w, At(0, 10, 0), Vec3(1, 1, 1), 1.0f);
    for (f32 f : c.frames) w->Step(f);
    EXPECT_EQ(w->SubStepCounter(), c.subSteps);
    EXPECT_NEAR(w->Accumulator(), c.accumulator, 1e-4f);
    EXPECT_NEAR(w->InterpolationFactor(), c.factor, 1e-3f);
    // Sub-steps are numbered from 1, and each one finishes its pre, post and contacts calls before
    // the next begins. A frame without a sub-step, as in the first case, expects an empty list.
    std::vector<std::string> expected;
    for (u32 i = 1; i <= c.subSteps; ++i) {
      expected.push_back("pre 64 " + std::to_string(i));
      expected.push_back("post " + std::to_string(i));
      expected.push_back("contacts " + std::to_string(i));
    }
    EXPECT_EQ(listener.calls, expected);
    if (c.deterministic) {
      // No interpolation: the render transform is the previous snapshot.
      EXPECT_EQ(body->renderPosition, w->PreviousTransform(0).position);
    }
    // Destroy leaves the freeing to EndFrame. Forget takes the body off the fixture's list,
    // otherwise TearDown would destroy it a second time.
    body->Destroy();
    Forget(body);
    Physics::EndFrame();
  }
  // The last case leaves the value at 1, so without this later tests would step in deterministic
  // mode.
  Physics::SetDeterministicModeVariable(nullptr);
}

TEST_F(PhysicsWorldTest, RenderTransformsInterpolateBetweenTheLastTwoSnapshots) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* body = Box(w, At(0, 10, 0), Vec3(1, 1, 1), 1.0f);
  w->Step(1.0f / 30.0f);
  w->Step(1.0f / 30.0f);
  const f32 y0 = w->PreviousTransform(0).position.y;
  const f32 y1 = w->CurrentTransform(0).position.y;
  // Makes sure the body is falling: with equal snapshots the halfway check below would pass
  // without any interpolation.
  ASSERT_LT(y1, y0);
  EXPECT_FLOAT_EQ(body->renderPosition.y, y0);  // right after a sub-step the factor is 0
  w->Step(1.0f / 60.0f);
  // Half a step runs no sub-step, so the snapshots stay as they were and the factor becomes 0.5:
  // the body is drawn midway between them.
  EXPECT_NEAR(body->renderPosition.y, y0 + (y1 - y0) * 0.5f, 1e-5f);
  // The newer snapshot is where the simulation really has the body; the drawn position trails it
  // by up to one step.
  EXPECT_FLOAT_EQ(y1, body->motionState.world.getOrigin().y());
}

// Logs the calls a world makes on a vehicle, keeping sub-step numbers and interpolation factors so
// that both their count and their values can be checked.
struct RecordingVehicle final : VehicleWorldEntry {
  std::vector<u32> preSteps;
  std::vector<u32> postSteps;
  std::vector<f32> factors;
  int drops = 0;
  void PreStep(u32 n) override { preSteps.push_back(n); }
  void PostStep(u32 n) override { postSteps.push_back(n); }
  void Interpolate(f32 f) override { factors.push_back(f); }
  void DropDestroyedReferences() override { ++drops; }
};

TEST_F(PhysicsWorldTest, VehiclesRunAfterEachSubStepInterpolateAndLetGoBeforeObjectsAreFreed) {
  RecordingListener listener;
  PhysicsWorld* w = MakeWorld(&listener);
  RecordingVehicle car;
  w->AddVehicle(&car);
  EXPECT_EQ(w->VehicleCount(), 1u);
  w->Step(0.11f);  // three sub-steps
  EXPECT_EQ(car.preSteps, (std::vector<u32>{1, 2, 3}));
  EXPECT_EQ(car.postSteps, (std::vector<u32>{1, 2, 3}));
  // Interpolation runs once a frame, after the sub-steps, and not once for each of the three. The
  // factor is the 0.01 s left over divided by 1/30 s.
  ASSERT_EQ(car.factors.size(), 1u);
  EXPECT_NEAR(car.factors[0], 0.3f, 1e-3f);
  // The 0.01 s left over plus 1/120 s makes about 0.018 s, still short of a step.
  w->Step(1.0f / 120);  // no sub-step: only the interpolation
  EXPECT_EQ(car.postSteps.size(), 3u);
  EXPECT_EQ(car.factors.size(), 2u);

  Physics::EndFrame();  // nothing queued: not told
  EXPECT_EQ(car.drops, 0);
  RigidObject* body = Box(w, At(0, 10, 0), Vec3(1, 1, 1), 1.0f);
  // The object is queued here and freed in EndFrame, which first tells the vehicle to let go of
  // references to it. One queued object gives one call.
  body->Destroy();
  Forget(body);
  Physics::EndFrame();
  EXPECT_EQ(car.drops, 1);
  // The vehicle lives on the test's stack while the world lasts until TearDown, so it has to be
  // taken out before the test returns.
  w->RemoveVehicle(&car);
  EXPECT_EQ(w->VehicleCount(), 0u);
}

TEST_F(PhysicsWorldTest, VehiclesOfAWorldWithoutListenerOnlyCleanUpAndInterpolate) {
  PhysicsWorld* w = MakeWorld(nullptr);
  RecordingVehicle car;
  w->AddVehicle(&car);
  w->Step(1.0f / 30.0f);
  // The cleanup before the solver runs without a listener too.
  EXPECT_EQ(car.preSteps, (std::vector<u32>{1}));
  EXPECT_TRUE(car.postSteps.empty());
  EXPECT_EQ(car.factors.size(), 1u);
  w->RemoveVehicle(&car);
}

TEST_F(PhysicsWorldTest, AWorldWithoutListenerStepsAndInterpolates) {
  PhysicsWorld* w = MakeWorld(nullptr);
  RigidObject* body = Box(w, At(0, 10, 0), Vec3(1, 1, 1), 1.0f);
  Ground(w);
  for (int i = 0; i < 60; ++i) w->Step(1.0f / 30.0f);
  // Sixty frames are two simulated seconds. The ground's top is at 0 and the box is 1 high from
  // its centre to its base, so it comes to rest at 1.
  EXPECT_NEAR(body->renderPosition.y, 1.0f, 0.05f);
}

}  // namespace

namespace {

TEST_F(PhysicsWorldTest, StatisticsCountObjectsShapesPairsAndRecordsWhenSwitchedOn) {
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  Box(w, At(20, 5, 0), Vec3(1, 1, 1), 0.0f);  // a second static object
  // The centre is at 0.45 with a half height of 0.5, so the box starts 0.05 inside the ground and
  // has a contact from the first sub-step.
  RigidObject* resting = Box(w, At(0, 0.45f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  RigidObject* falling = Box(w, At(5, 10, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  btCompoundShape* compound = new btCompoundShape();
  compound->addChildShape(btTransform::getIdentity(), new btSphereShape(0.5f));
  compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(1, 0, 0)), new btSphereShape(0.5f));
  // Created without a world, so that its flags can be changed before it is added.
  RigidObject* kinematic =
      Keep(Physics::CreateRigidObject(nullptr, At(-5, 10, 0), Vec3::One(), Pose{}, compound, 0, 1, 0.0f, 0, 0));
  // A mass of 0 made the body static. The static flag is swapped for the kinematic one, since a
  // body with both would still count as static.
  kinematic->body->setCollisionFlags((kinematic->body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                     btCollisionObject::CF_KINEMATIC_OBJECT);
  // Bullet does not put a body in this state to sleep, so it is sure to be among the awake ones
  // counted below.
  kinematic->body->setActivationState(DISABLE_DEACTIVATION);
  w->AddObject(kinematic);
  (void)resting;
  (void)falling;

  w->Step(1.0f / 30.0f);
  EXPECT_EQ(w->Stats().subSteps, 0u);  // switched off: left as it was
  Physics::SetStatsEnabled(true);
  w->Step(1.0f / 30.0f);
  const PhysicsStats& s = w->Stats();
  EXPECT_EQ(s.subSteps, 1u);
  EXPECT_EQ(s.nonMovingObjects, 2u);
  EXPECT_EQ(s.kinematicBodies, 1u);
  EXPECT_EQ(s.dynamicBodies, 2u);
  // The two dynamic bodies and the kinematic one; static objects are not counted as awake.
  EXPECT_EQ(s.awakeBodies, 3u);
  // Two static boxes, two dynamic boxes and the two spheres of the compound make 6; the compound
  // itself adds nothing.
  EXPECT_EQ(s.shapes, 6u);         // the compound counts its two children
  EXPECT_EQ(s.dynamicShapes, 2u);  // neither static nor kinematic
  // A lower bound, because the broadphase pairs bounding boxes and may report pairs that do not
  // touch.
  EXPECT_GE(s.overlappingPairs, 1u);
  EXPECT_EQ(s.pairRecords, 1u);  // the resting box on the ground
  EXPECT_EQ(s.sensorRecords, 0u);
  w->Step(0.001f);  // no sub-step: the record counts are 0
  EXPECT_EQ(w->Stats().subSteps, 0u);
  EXPECT_EQ(w->Stats().pairRecords, 0u);
  // The switch holds for the whole module, so it is turned off again for the tests that follow.
  Physics::SetStatsEnabled(false);
}

// The dynamics world draws into the world's drawer, and each step starts from empty batches with the
// cap's count reported.
TEST_F(PhysicsWorldTest, TheDebugDrawerIsClearedByEachStep) {
  PhysicsWorld* w = MakeWorld();
  ASSERT_NE(w->DebugDrawer(), nullptr);
  btIDebugDraw* drawer = w->Dynamics()->getDebugDrawer();
  ASSERT_EQ(drawer, static_cast<btIDebugDraw*>(w->DebugDrawer()));
  const u32 cap = DebugPrimitiveBatch::kMaxRecordsPerList;
  // Three lines more than a list can hold: the batch keeps the first ones up to the cap and counts
  // the other 3 as dropped.
  for (u32 i = 0; i < cap + 3; ++i) drawer->drawLine(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(1, 1, 1));
  // Batches are kept per thread. The lines were drawn on this thread, so they are in the batch of
  // its index; the reference stays in use after the step to see the batch emptied.
  const DebugPrimitiveBatch& mine = w->DebugDrawer()->Batch(PhysicsWorldDebugDrawer::ThreadBatchIndex());
  EXPECT_EQ(mine.m_lines.Size(), cap);
  EXPECT_EQ(mine.m_dropped, 3u);
  // Starts listening just before the step, so the warning counted below comes from the step and
  // not from the drawing.
  test::PhysicsLog log;
  w->Step(1.0f / 30.0f);
  EXPECT_EQ(w->DebugDrawer()->RecordCount(), 0u);
  EXPECT_EQ(mine.m_dropped, 0u);
  int warnings = 0;
  for (const auto& l : log.m_lines)
    warnings += l.m_level == LOG_WARNING && l.m_text.find("dropped 3") != std::string::npos;
  // The step reports the dropped lines in a single warning that carries the count, not one for
  // each line.
  EXPECT_EQ(warnings, 1);
}

}  // namespace

namespace {
// At a level's start the moving bodies that stand on something are asked to sleep and rest where
// they were placed; one with nothing below it but a sensor still falls. Bodies kept awake, out of the simulation,
// static or kinematic keep their states.
TEST_F(PhysicsWorldTest, BodiesStandingOnSomethingAtTheStartSleepAndTheRestFall) {
  PhysicsWorld* w = MakeWorld();
  Box(w, At(0, -0.5f, 0), Vec3(50, 0.5f, 50), 0.0f);  // the floor, top at 0
  // The base of the cube is exactly at the floor's top, 0.5 - 0.5 = 0, so it touches without
  // overlapping.
  RigidObject* standing = Box(w, At(0, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  RigidObject* hanging = Box(w, At(5, 10, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  // A sensor just below the hanging one holds nothing up.
  RigidObject* sensor = Box(w, At(5, 9, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f);
  // A sensor is marked twice: the object's flag tells the engine, and the collision flag tells
  // Bullet to make no contact response.
  sensor->flags |= kObjectSensor;
  sensor->body->setCollisionFlags(sensor->body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  RigidObject* awake = Box(w, At(10, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  RigidObject* outside = Box(w, At(15, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  awake->body->setActivationState(DISABLE_DEACTIVATION);
  // Forced, because Bullet's plain setter refuses to leave the two disabled states; forcing works
  // whatever state the body is in.
  outside->body->forceActivationState(DISABLE_SIMULATION);
  // Returns how many bodies were asked to sleep. Of the four moving ones only the standing cube
  // qualifies: one hangs above a sensor, one is kept awake and one is out of the simulation.
  EXPECT_EQ(w->LetBodiesSleep(), 1u);
  // The call only asks. Bullet puts an island to sleep during a step, once no body in it is still
  // active, which is why the sleeping state is checked after the first step.
  EXPECT_EQ(standing->body->getActivationState(), WANTS_DEACTIVATION);
  EXPECT_EQ(hanging->body->getActivationState(), ACTIVE_TAG);
  EXPECT_EQ(awake->body->getActivationState(), DISABLE_DEACTIVATION);
  EXPECT_EQ(outside->body->getActivationState(), DISABLE_SIMULATION);
  w->Step(1.0f / 30.0f);
  EXPECT_EQ(standing->body->getActivationState(), ISLAND_SLEEPING) << "asleep from the first step";
  for (int i = 0; i < 10; ++i) w->Step(1.0f / 30.0f);
  // After eleven steps the height is still the one it was placed at: a sleeping body is not
  // integrated, so it neither sinks nor settles.
  EXPECT_FLOAT_EQ(standing->body->getWorldTransform().getOrigin().y(), 0.5f);
  EXPECT_LT(hanging->body->getWorldTransform().getOrigin().y(), 9.5f);
}

// Support comes from below: a body touching a wall in mid-air, or a slope too steep to hold it, is
// left awake and falls; one on a gentle slope sleeps.
TEST_F(PhysicsWorldTest, OnlyAContactFromBelowHoldsABodyUpAtTheStart) {
  struct Case {
    const char* what;
    f32 tiltDegrees;  // of the support under the cube: 90 is a wall beside it
    bool sleeps;
  };
  const Case cases[] = {{"flat", 0.0f, true}, {"gentle slope", 30.0f, true}, {"steep slope", 60.0f, false},
                        {"wall", 90.0f, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PhysicsWorld* w = MakeWorld();
    const f32 a = k.tiltDegrees * 3.14159265f / 180.0f;
    // A thin slab under the origin turned about z; the cube rests on its surface at the origin.
    const Quat turn = Quat::FromAxisAngle(Vec3(0, 0, 1), a);
    // The slab's centre lies half its thickness below the surface along the turned normal, so the
    // surface passes through (0, 10, 0) at any tilt.
    Box(w, Pose{turn.Rotate(Vec3(0, -0.5f, 0)) + Vec3(0, 10, 0), turn}, Vec3(5, 0.5f, 5), 0.0f);
    // Turned like the slab and set half its size out along the same normal, so the two faces meet
    // flat. At 90 degrees the normal points along -x and the cube is beside the slab, with nothing
    // under it.
    RigidObject* cube = Box(w, Pose{turn.Rotate(Vec3(0, 0.5f, 0)) + Vec3(0, 10, 0), turn}, Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    // The cube is the one moving body of this world, so the count is 1 or 0.
    EXPECT_EQ(w->LetBodiesSleep(), k.sleeps ? 1u : 0u);
    for (int i = 0; i < 15; ++i) w->Step(1.0f / 30.0f);
    // The cube's starting height, 10 + 0.5 * cos(tilt): 10.5 when flat, 10.25 at 60 degrees and 10
    // at the wall.
    const f32 start = turn.Rotate(Vec3(0, 0.5f, 0)).y + 10.0f;
    const f32 y = cube->body->getWorldTransform().getOrigin().y();
    if (k.sleeps) {
      EXPECT_EQ(cube->body->getActivationState(), ISLAND_SLEEPING);
      EXPECT_NEAR(y, start, 0.01f);
    } else {
      EXPECT_LT(y, start - 0.3f);
    }
  }
}

// The world's solve of islands beside the library's own, on one scene: stacks resting on the ground,
// jointed pairs, lone bodies in the air. Both give the solver the same groups (the same bodies in the
// same order, with as many contacts and joints) and end bit for bit alike, whatever the batching; the
// randomized order and an early stop on the residual make a group's make-up show in the results.
struct SolveRecord {
  // The bodies' user indices in the order the solver received them. Pointers would differ between
  // the two scenes, while the indices match.
  std::vector<int> bodies;
  int manifolds;
  int joints;
  bool operator==(const SolveRecord&) const = default;
};
// Notes each group and then passes it on to the real solver, so the simulation runs as it would
// without the recording.
class RecordingSolver final : public btSequentialImpulseConstraintSolver {
 public:
  std::vector<SolveRecord> groups;
  btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                      btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                      btIDebugDraw* drawer, btDispatcher* dispatcher) override {
    SolveRecord r{{}, numManifolds, numConstraints};
    for (int i = 0; i < numBodies; ++i) r.bodies.push_back(bodies[i]->getUserIndex());
    groups.push_back(std::move(r));
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, info, drawer, dispatcher);
  }
};

// Member order matters. The world is declared after the configuration, dispatcher, broadphase and
// solver it points to, so it is destroyed before them. Shapes, bodies and joints come after the
// world and would go first, which is why the destructor takes bodies and joints out of it.
struct SolveScene {
  btSoftBodyRigidBodyCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  RecordingSolver solver;
  std::unique_ptr<btSoftRigidDynamicsWorld> world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;

  // Builds the same scene whichever world class is chosen. Bodies must be added in the same order
  // in both, because they are compared by index.
  SolveScene(bool ours, int batch, bool split, int mode, f32 residual) {
    if (ours)
      world = std::make_unique<PhysicsDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
    else
      world = std::make_unique<btSoftRigidDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
    world->getSolverInfo().m_minimumSolverBatchSize = batch;
    world->getSolverInfo().m_solverMode |= mode;
    world->getSolverInfo().m_leastSquaresResidualThreshold = residual;
    world->getSimulationIslandManager()->setSplitIslands(split);
    Body(new btBoxShape(btVector3(200, 1, 200)), 0, btVector3(0, -1, 0));
    // Twelve stacks of three cubes. The lowest centre is at 0.6, so it starts 0.1 above the
    // ground; the 1.05 spacing leaves gaps of 0.05, and each layer is shifted 0.1 in z. The stacks
    // therefore fall and collide instead of starting at rest.
    for (int s = 0; s < 12; ++s)
      for (int h = 0; h < 3; ++h)
        Body(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1,
             btVector3(static_cast<f32>(s) * 6 - 30, 0.6f + static_cast<f32>(h) * 1.05f, 0.1f * static_cast<f32>(h)));
    for (int p = 0; p < 8; ++p) {
      btRigidBody* a = Body(new btBoxShape(btVector3(0.4f, 0.4f, 0.4f)), 2, btVector3(static_cast<f32>(p) * 6 - 20, 3, 20));
      btRigidBody* b = Body(new btSphereShape(0.4f), 1, btVector3(static_cast<f32>(p) * 6 - 19, 3.5f, 20));
      // The two pivots start 0.5 apart in height, at 3 and 3.5, so the joint has an error to
      // correct from the first step.
      joints.push_back(std::make_unique<btPoint2PointConstraint>(*a, *b, btVector3(0.5f, 0, 0), btVector3(-0.5f, 0, 0)));
      world->addConstraint(joints.back().get());
    }
    for (int i = 0; i < 6; ++i) Body(new btSphereShape(0.5f), 1, btVector3(static_cast<f32>(i) * 5, 30, -20));
  }
  // The world holds plain pointers to joints and bodies, so both are removed before their owners
  // free them. Joints go first because they refer to the bodies.
  ~SolveScene() {
    for (auto& j : joints) world->removeConstraint(j.get());
    for (auto& b : bodies) world->removeRigidBody(b.get());
  }
  // Takes ownership of the shape and keeps it for the scene's lifetime, since the body only points
  // to it. A mass of 0 leaves the inertia at zero and makes the body static.
  btRigidBody* Body(btCollisionShape* shape, f32 mass, const btVector3& at) {
    shapes.emplace_back(shape);
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, shape, inertia);
    ci.m_startWorldTransform.setOrigin(at);
    bodies.push_back(std::make_unique<btRigidBody>(ci));
    // The index is the body's place in the list: the ground is 0 and the first stack has 1 to 3.
    bodies.back()->setUserIndex(static_cast<int>(bodies.size()) - 1);
    world->addRigidBody(bodies.back().get());
    return bodies.back().get();
  }
};

TEST(PhysicsDynamicsWorldSolve, GroupsAndResultsAreTheLibrarysBitForBit) {
  struct Case {
    int batch;
    bool split;
    int mode;
    f32 residual;
  };
  const Case cases[] = {
      {128, true, 0, 0.0f},  {128, true, SOLVER_RANDMIZE_ORDER, 1e-4f}, {3, true, SOLVER_RANDMIZE_ORDER, 1e-4f},
      {1, true, 0, 0.0f},    {0, true, SOLVER_RANDMIZE_ORDER, 0.0f},     {128, false, SOLVER_RANDMIZE_ORDER, 1e-4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "batch " << c.batch << " split " << c.split << " mode " << c.mode);
    // Each scene has its own new solver. Bullet keeps the seed of the randomized order in the
    // solver, so both scenes start from the same sequence.
    SolveScene library(false, c.batch, c.split, c.mode, c.residual);
    SolveScene ours(true, c.batch, c.split, c.mode, c.residual);
    for (int s = 0; s < 60; ++s) {
      // The frame time equals the fixed step and at most one sub-step is allowed, so both scenes
      // advance one step per call and stay level.
      library.world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
      ours.world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    }
    // Two empty lists would compare equal, so the solver must have been called at least once.
    ASSERT_FALSE(library.solver.groups.empty());
    EXPECT_TRUE(ours.solver.groups == library.solver.groups);
    // The 26 islands are 12 stacks, 8 jointed pairs and 6 lone spheres. Solved one by one over 60
    // steps they would give 1560 groups, so a smaller number shows that islands shared a call.
    if (c.batch > 1 && c.split) {
      EXPECT_LT(library.solver.groups.size(), 60u * 26u);  // islands were batched (26 of them, none asleep)
    }
    for (size_t i = 0; i < library.bodies.size(); ++i) {
      const btTransform& a = library.bodies[i]->getWorldTransform();
      const btTransform& b = ours.bodies[i]->getWorldTransform();
      // Compares bytes, not values: 0.0 and -0.0 would be told apart, and there is no tolerance
      // for rounding.
      EXPECT_EQ(std::memcmp(&a, &b, sizeof(btTransform)), 0) << "body " << i;
      const btVector3 va = library.bodies[i]->getLinearVelocity(), vb = ours.bodies[i]->getLinearVelocity();
      EXPECT_EQ(std::memcmp(&va, &vb, sizeof(btVector3)), 0) << "body " << i;
    }
  }
}
}  // namespace
}  // namespace Engine_Physics_PhysicsWorld_test
