/*
 * Tests the movers that carry entities along paths and turn them, on a real entity world, physics
 * world and script system. The fixture makes paths and objects, sets the clock by hand through
 * fake services and compares positions with numbers worked out from the path. Some tests set the
 * time and call Update directly; those with bodies run whole frames, where the physics pre-step
 * drives the kinematic movers before Update. The replication tests pass one manager's written
 * state to another manager and compare its record or the object it moves.
 */
#include "Game/WorldEntities/EntityMovers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/WorldEntities/Services/MoverServices.h"
#include "VolumeFixtures.h"

namespace Game_WorldEntities_EntityMovers_test {
namespace {

using LogCapture = TestLog;

// Stands in for the game's clock, authority and change marking, so a test decides the time and
// whether the manager acts as the server.
struct FakeMoverServices final : MoverServices {
  f64 NowSeconds() override { return now; }
  bool HasAuthority() override { return authority; }
  // Shifts a server time by a fixed offset; the second argument is ignored here, so the expected
  // local times can be worked out by hand.
  f64 ServerToLocalTime(f64 t, f64) override { return t + clockOffset; }
  // Without a table a change is merely counted. With one, the manager's entry also becomes dirty,
  // which is what the snapshot in the world-state test waits for.
  void MarkChanged() override {
    ++marks;
    if (table) table->MarkDirty(self);
  }
  SnapshotStaticObjects* table = nullptr;  // the world-state table the movers are registered in
  // The entry MarkDirty is called with. It has to be set together with `table`, and be the object
  // registered there.
  const SnapshotStaticObject* self = nullptr;
  // Starts away from 0 because a record's startTime of 0 means that it is not moving.
  f64 now = 100.0;
  bool authority = true;
  f64 clockOffset = 0.0;
  int marks = 0;
};

// The physics pre-step drives the kinematic movers.
struct PreStep final : PhysicsStepListener {
  // The listener lives as long as the physics world uses it, while the manager may go earlier, so
  // the pointer is cleared when the manager is destroyed.
  void OnPreStep(u32, u32) override {
    if (movers) movers->OnPhysicsPreStep();
  }
  void OnPostStep(u32) override {}
  void OnContacts(const SensorContact*, u32, const PairContact*, u32, const PointContact*, u32, u32) override {}
  EntitiesMoversManager* movers = nullptr;
};

// A quaternion and its negative are the same rotation, so the tests compare the absolute value of
// this product with 1 instead of comparing components.
f32 QDot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

void ExpectNear(const Vec3& got, const Vec3& want, f32 tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// Each test gets its own worlds, class registry, script state and manager. Entities made through
// Path and Object are remembered in `made` and removed at the end.
class MoverTest : public physics_test::PhysicsFixture {
 protected:
  // The order matters: the body maker needs the physics world, the definition tables need the
  // script system, and the manager comes last because it takes the finished world and the
  // services.
  void SetUp() override {
    PhysicsFixture::SetUp();
    // The replication tests force network ids, which only a client takes; other fixtures leave it off.
    wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    // The fixed step is 1/30 s, the same as Frame's default, so one Frame is meant to be one
    // physics step.
    physics = MakeWorld(&preStep, PhysicsWorldDesc{1.0f / 30.0f, 9.8f, 0.8f});
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    ClassRegistry::Reset();
    EntitySystem::Init();
    ASSERT_TRUE(ScriptSystem::Create());
    gameentitytest::RegisterVec3Constructor();
    for (ClassDescriptor* cd :
         {&BaseEntity::s_class, &PathObject::s_class, &KinematicTrigger::s_class, &EntitiesMoversManager::s_class})
      Rtti::RegisterClass(cd);
    world.Init(nullptr, nullptr);
    EntityDefEntry entries[2];
    // The trigger definition is added first, and the carrying test expects its index to be 0. With
    // two definitions in all, the index 7 in the refused-read test belongs to none.
    entries[0].nameId = entitytest::Name("platform_trigger");
    entries[0].classRecord = &KinematicTrigger::s_class;
    entries[0].table = gameentitytest::DefinitionTable("{ }");
    entries[1].nameId = entitytest::Name("plain_thing");
    entries[1].classRecord = &BaseEntity::s_class;
    entries[1].table = gameentitytest::DefinitionTable("{ }");
    defs.AddDefinitions(entries, 2);
    EntityDefTable::Install(&defs);
    movers = std::make_unique<EntitiesMoversManager>(&world, &services);
    preStep.movers = movers.get();
  }
  // Takes things down against the order of SetUp. The pre-step lets go of the manager before it is
  // destroyed, the entities go before their world, and the script tables are released while the
  // script system still exists.
  void TearDown() override {
    preStep.movers = nullptr;
    movers.reset();
    // A test may have removed an entity itself, as the carrying test does with "gone", so those
    // are skipped.
    for (EngineEntity* e : made)
      if (!e->IsRemoved()) e->Remove();
    world.Shutdown();
    tables.clear();
    EXPECT_TRUE(defs.Clear());
    EntityDefTable::Install(nullptr);
    EntitySystem::Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    ScriptSystem::Shutdown();
    EngineFlags::SetBattleClient(wasClient);
    PhysicsFixture::TearDown();
  }
  // The client flag as it was before SetUp, put back by TearDown because it is process-wide and
  // other fixtures depend on it.
  bool wasClient = false;

  // Makes a path entity whose points come from an XML element, the way a level would give them.
  // The definition is kept in `pathDefs`, since the entity is created with its address.
  PathObject* Path(const std::vector<Vec3>& points) {
    pathDefs.emplace_back();
    EntityDef& d = pathDefs.back();
    d.classRecord = &PathObject::s_class;
    d.nameId = entitytest::Name("path_def");
    const XmlNode node = volumetest::PathElement(docs, points);
    EngineEntity* e =
        world.Container().CreateEntity(&d, PathObject::s_class, entitytest::MakeGuid(++seed), entitytest::Name("path"),
                                       3, &node, Transform::Identity(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(PathObject::s_class));
    made.push_back(e);
    return static_cast<PathObject*>(e);
  }
  // A BaseEntity at `at`: without a body (flags 0), or a unit box of those physics flags.
  BaseEntity* Object(const char* name, const Vec3& at, u32 physicsFlags = 0, f32 mass = 10.0f) {
    // A definition for each object, so that bodies with different flags and masses can stand in
    // one test without changing each other's definition.
    objectDefs.emplace_back();
    EntityDef& d = objectDefs.back();
    d.classRecord = &BaseEntity::s_class;
    d.nameId = entitytest::Name("object_def");
    if (physicsFlags) {
      d.solidType = 2;
      d.physicsFlags = physicsFlags;
      d.mass = mass;
    }
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(&d, BaseEntity::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name(name), 3, nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    made.push_back(e);
    return static_cast<BaseEntity*>(e);
  }
  // One frame of `dt`: the clock, the physics step (with its pre-step) and the movers' update.
  void Frame(f32 dt = 1.0f / 30.0f) {
    // The clock moves first, so the pre-step and the update of one frame both work with the same
    // new time.
    services.now += dt;
    physics->Step(dt);
    movers->Update();
  }
  // Sets the clock to an absolute time, which may lie before the last one, and runs the update
  // without a physics step. It suits objects without a body.
  Vec3 At(f64 now, EngineEntity* e) {
    services.now = now;
    movers->Update();
    return e->GetTransform().position;
  }
  // Reads the body's own motion state instead of the entity's transform, so a test can tell
  // whether the physics side moved too.
  static Vec3 BodyAt(EngineEntity* e) {
    const btVector3& p = e->GetRigidObject()->mainBody->motionState.world.getOrigin();
    return Vec3(p.x(), p.y(), p.z());
  }

  FakeMoverServices services;
  PreStep preStep;
  PhysicsWorld* physics = nullptr;
  std::unique_ptr<WorldBodyMaker> maker;
  EntityWorld world;
  EntityDefTable defs;
  std::unique_ptr<EntitiesMoversManager> movers;
  // Deques, because the entities are created with pointers to these definitions and a vector would
  // move them when it grows.
  std::deque<EntityDef> pathDefs, objectDefs, triggerDefs;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  std::vector<std::unique_ptr<XmlDocument>> docs;
  // The entities TearDown has to remove; whatever a test creates past Path and Object must be
  // pushed here or removed by the test.
  std::vector<EngineEntity*> made;
  u8 seed = 0;
};

// Two segments of 10 units. The moving time is per segment, so a moving time of 1 s gives 10 units
// a second and a run of 2 s.
const std::vector<Vec3> kLine = {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(20, 0, 0)};

// Each case starts at 100 and looks at the object half a second or more past the end of its run,
// then again at 103, to see whether it rests, starts over or turns.
TEST_F(MoverTest, TheEndsOfARunFollowTheMode) {
  struct Case {
    i32 mode;
    bool reverse;
    f64 at;      // seconds after the start, past an end
    Vec3 there;  // where the object is then
    f64 later;   // a second look after that
    Vec3 after;
  };
  // A run that starts over does so at the moment the end is noticed. Forward, the run ends at 102
  // but is looked at on 102.5: the object is put at x = 0 then, and at 103 it is 0.5 s into the
  // new run, at x = 5. Back and forth, it stands at x = 20 on 102.5 and is 5 units back at 103.
  const Case cases[] = {
      {MoverRecord::kOnce, false, 2.5, Vec3(20, 0, 0), 3.0, Vec3(20, 0, 0)},
      {MoverRecord::kRound, false, 2.5, Vec3(0, 0, 0), 3.0, Vec3(5, 0, 0)},  // the overshoot is dropped
      {MoverRecord::kRound, true, 2.5, Vec3(20, 0, 0), 3.0, Vec3(15, 0, 0)},
      {MoverRecord::kBackAndForth, false, 2.5, Vec3(20, 0, 0), 3.0, Vec3(15, 0, 0)},
  };
  for (const Case& c : cases) {
    // Mode and direction in one number for the failure text: back and forth, which is mode 2,
    // without reversing shows as 20.
    SCOPED_TRACE(c.mode * 10 + c.reverse);
    PathObject* path = Path(kLine);
    BaseEntity* box = Object("box", Vec3(3, 3, 3));
    // The case before left the clock at 103; the expected places are counted from 100.
    services.now = 100.0;
    ASSERT_TRUE(movers->StartMove(box, path, "", 1.0f, false, c.mode));
    ExpectNear(box->GetTransform().position, Vec3(0, 0, 0));  // put on the first point
    ExpectNear(At(100.5, box), Vec3(5, 0, 0));
    if (c.reverse) {
      // Half a second in, the object is at x = 5, so the way back to the start takes another half
      // second and ends at 101.
      movers->ReverseStartMove(box);  // from x = 5 back towards the start
      ExpectNear(At(101.0, box), Vec3(0, 0, 0));
    }
    ExpectNear(At(100.0 + c.at, box), c.there);
    ExpectNear(At(100.0 + c.later, box), c.after);
    const MoverRecord* r = movers->Find(box);
    // A finished single run sets its startTime to 0, the mark for not moving. The other modes have
    // begun a new run by now and keep a real start time.
    EXPECT_EQ(r->startTime == 0.0, c.mode == MoverRecord::kOnce);
  }
}

// One record is used throughout: starting again, changing the time and stopping all act on it, and
// the last check finds no second one.
TEST_F(MoverTest, RestartsResumeAndRetimingKeepsThePlace) {
  PathObject* path = Path(kLine);
  BaseEntity* box = Object("box", Vec3());
  ASSERT_TRUE(movers->StartMove(box, path, "", 1.0f, false, MoverRecord::kOnce));
  ExpectNear(At(100.5, box), Vec3(5, 0, 0));
  // A second start with another moving time keeps the first and resumes from the current point.
  ASSERT_TRUE(movers->StartMove(box, path, "", 4.0f, false, MoverRecord::kOnce));
  // Had the second start taken over its 4 s, the object would be at x = 6.25 at 101 instead of x =
  // 10.
  EXPECT_EQ(movers->Find(box)->movingTime, 1.0f);
  ExpectNear(At(101.0, box), Vec3(10, 0, 0));

  // Half the time halfway: the object stays where it is, then moves twice as fast.
  movers->SetMovingTime(box, 0.5f);
  // Two segments of 0.5 s make 1 s. The object is halfway, so its place along the run has to be
  // rescaled with the time; at 20 units a second it then covers 5 units in 0.25 s.
  EXPECT_EQ(movers->Find(box)->totalTime, 1.0f);
  ExpectNear(At(101.0, box), Vec3(10, 0, 0));
  ExpectNear(At(101.25, box), Vec3(15, 0, 0));
  movers->StopMove(box);
  // Eight seconds later, long past the end of the run, a stopped object is still where it stopped.
  ExpectNear(At(109.0, box), Vec3(15, 0, 0));

  LogCapture log;
  // Zero and minus infinity are both refused with the same message, and the 0.5 s set before
  // stays.
  movers->SetMovingTime(box, 0.0f);
  movers->SetMovingTime(box, -__builtin_inff());
  EXPECT_EQ(log.Count(LOG_ERROR, "movingTime should not be negative or equal to zero."), 2);
  EXPECT_EQ(movers->Find(box)->movingTime, 0.5f);
  EXPECT_EQ(movers->Records().size(), 1u);
}

// Every refused start returns false and logs its reason, and none may leave a record behind. The
// object, the path, the number of points, the moving time and the network id are each wrong in
// turn.
TEST_F(MoverTest, StartsThatCannotMakeARecordAreRefused) {
  BaseEntity* box = Object("crate", Vec3());
  LogCapture log;
  // A single point has no segment to move along.
  EXPECT_FALSE(movers->StartMove(box, Path({Vec3(1, 2, 3)}), "", 1.0f, false, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Not enough points to build mover path LogicEntityMover for 'crate'."));
  EXPECT_FALSE(movers->StartMove(box, Object("not_a_path", Vec3()), "", 1.0f, false, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot find path for LogicEntityMover."));
  EXPECT_FALSE(movers->StartMove(nullptr, Path(kLine), "", 1.0f, false, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "LogicEntityMover.ActionStartMove. Invalid move object."));
  // NaN fails every ordered comparison, so a plain test for a negative time would let it through.
  EXPECT_FALSE(movers->StartMove(box, Path(kLine), "", __builtin_nanf(""), false, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "movingTime must be finite and not negative"));
  BaseEntity* networked = Object("synced", Vec3());
  // Forces a network id on the object, which makes it one that is synchronized by other means; the
  // manager does not take such objects.
  EntityList::AddForceId(networked, 700, 0);
  EXPECT_FALSE(movers->StartMove(networked, Path(kLine), "", 1.0f, false, 0));
  EXPECT_TRUE(
      log.Has(LOG_ERROR, "Moving object must not be synchronized over the network for LogicEntityMover 'synced'."));
  // None of the starts above made a record for the crate, so stopping it has nothing to act on and
  // is reported.
  movers->StopMove(box);
  EXPECT_TRUE(log.Has(LOG_ERROR, "LogicEntityMover.ActionStopMove. Hasn`t logic mover for object 'crate'."));
  EXPECT_TRUE(movers->Records().empty());

  // The replicated count is one byte: the 256th mover is refused instead of wrapping it to 0.
  PathObject* path = Path(kLine);
  // One path serves all the movers; the limit counts records, and each of these objects gets its
  // own.
  for (u32 i = 0; i < EntitiesMoversManager::kMaxRecords; ++i)
    ASSERT_TRUE(movers->StartMove(Object("many", Vec3()), path, "", 1.0f, false, 0));
  EXPECT_FALSE(movers->StartMove(Object("one_too_many", Vec3()), path, "", 1.0f, false, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "No more than 255 movers: 'one_too_many' refused."));
  EXPECT_EQ(movers->Records().size(), 255u);
}

// Three segments of 1 s each, so 101.5 is the middle of the second one. The spline swings out past
// the corner points there, to x = 11.25, where straight segments would give x = 10.
TEST_F(MoverTest, SmoothPathsFollowTheSplineAndHoldOnRepeatedPoints) {
  BaseEntity* box = Object("box", Vec3());
  ASSERT_TRUE(movers->StartMove(box, Path({Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 0, 10), Vec3(0, 0, 10)}), "", 1.0f,
                                true, 0));
  // Halfway along the middle segment: 0.5 (P0 (-1/8) + P1 (9/8) + P2 (9/8) + P3 (-1/8)).
  ExpectNear(At(101.5, box), Vec3(11.25f, 0, 5));
  // Setting the clock back puts the object back on the first point: the place is worked out from
  // the time, not added up from frame to frame.
  ExpectNear(At(100.0, box), Vec3(0, 0, 0));

  BaseEntity* held = Object("held", Vec3());
  ASSERT_TRUE(
      movers->StartMove(held, Path({Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(4, 0, 0), Vec3(8, 0, 0)}), "", 1.0f, true, 0));
  // The second segment runs between two equal points. The plain spline formula would give x =
  // 4.192 a fifth of the way in and 3.808 at four fifths, so the object would wobble. The middle
  // would not show this, as the formula gives exactly 4 there.
  ExpectNear(At(101.2, held), Vec3(4, 0, 0));
  ExpectNear(At(101.8, held), Vec3(4, 0, 0));
}

// Turning is kept in the same record as moving, but runs on its own duration and count of steps.
TEST_F(MoverTest, RotationStepsTurnAboutWorldAxes) {
  BaseEntity* box = Object("box", Vec3());
  ASSERT_TRUE(movers->StartMove(box, Path(kLine), "", 1.0f, false, 0));
  // The start makes the record and the stop ends the movement, so from here on only the turning
  // acts on the box.
  movers->StopMove(box);
  const Quat quarter = Quat::FromEulerDegrees(90, 0, 0);
  movers->StartRot(box, Vec3(90, 0, 0), 2.0f, 0);  // count 0: one step
  const MoverRecord* r = movers->Find(box);
  EXPECT_TRUE(r->rotating);
  EXPECT_EQ(r->rotationsLeft, 1);
  movers->StartRot(box, Vec3(0, 45, 0), 1.0f, 3);  // ignored during a step
  // The duration is still that of the running step, not the 1 s just asked for.
  EXPECT_EQ(r->rotationDuration, 2.0f);
  // One second into a step of two, so the box has made half of the quarter turn.
  At(101.0, box);
  const Quat half = Quat::Slerp(Quat::Identity(), quarter, 0.5f);
  EXPECT_NEAR(std::fabs(QDot(box->GetTransform().rotation, half)), 1.0f, 1e-5f);
  At(102.0, box);
  EXPECT_FALSE(r->rotating);
  EXPECT_NEAR(std::fabs(QDot(box->GetTransform().rotation, quarter)), 1.0f, 1e-5f);

  // Two steps of a zero duration end where this process decides, one a frame.
  movers->StartRot(box, Vec3(90, 0, 0), 0.0f, 2);
  // The first zero-length step ends in this update and the second in the next. With the quarter
  // turn made before, that makes three quarters.
  At(102.1, box);
  EXPECT_TRUE(r->rotating);
  At(102.2, box);
  EXPECT_FALSE(r->rotating);
  const Quat threeQuarters = quarter * quarter * quarter;
  EXPECT_NEAR(std::fabs(QDot(box->GetTransform().rotation, threeQuarters)), 1.0f, 1e-5f);
}

// The same fields in the same order and widths, written by hand.
void ExpectedRecord(BitStream& s, f32 movingTime, const Guid& guid, u32 pathId, u32 kinematic, u16 def, bool reverse,
                    f32 parameter, f32 start, f32 rotEnd, const Quat& rotStart, bool rotating, u32 mode, bool smooth,
                    f32 duration, const Quat& step, u32 count) {
  // The float's bits go out unchanged, so the expected stream can be compared exactly, without a
  // tolerance.
  s.WriteUInt32(std::bit_cast<u32>(movingTime));
  s.WriteBits(guid.bytes, 128);
  s.WriteVarUInt32(pathId);
  s.WriteUIntBits(kinematic, 1);
  // The index of the trigger's definition; 0xFFFF stands for none and is read back as -1.
  s.WriteU16(def);
  s.WriteBool(reverse);
  s.WriteUInt32(std::bit_cast<u32>(parameter));
  s.WriteUInt32(std::bit_cast<u32>(start));
  s.WriteUInt32(std::bit_cast<u32>(rotEnd));
  // A whole rotation in 32 bits loses some precision, which is why the read test compares the step
  // with a tolerance of 1e-3.
  s.WriteUInt32(PackQuaternion32(rotStart));
  s.WriteBool(rotating);
  // Two bits can hold 0 to 3 while the modes go up to 2, so a stream can carry a mode that the
  // reader has to refuse.
  s.WriteUIntBits(mode, 2);
  s.WriteBool(smooth);
  s.WriteUInt32(std::bit_cast<u32>(duration));
  s.WriteUInt32(PackQuaternion32(step));
  s.WriteUInt32(count);
}

// The fields are given values that differ from their defaults where possible, so that a field left
// out or swapped shows up in the bytes or in the rebuilt record.
TEST_F(MoverTest, TheStateRoundTripsWithItsExactBits) {
  PathObject* path = Path(kLine);
  EntityList::AddForceId(path, 600, 0);
  BaseEntity* box = Object("box", Vec3());
  ASSERT_TRUE(movers->StartMove(box, path, "", 1.5f, true, MoverRecord::kBackAndForth));
  // At 1.5 s a segment, 0.75 s is the middle of the first one. The reversal there makes the
  // parameter 0.75, the time along the run, and 100.75 the new start time. The 2 s turn begun at
  // the same moment ends at 102.75.
  services.now = 100.75;
  movers->ReverseStartMove(box);
  movers->StartRot(box, Vec3(0, 90, 0), 2.0f, 3);

  BitStream out, copy;
  // Without a base state to compare with, the fields are written in full, which is what the stream
  // made by hand holds.
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  movers->Write(w);
  const Quat step = Quat::FromEulerDegrees(0, 90, 0);
  BitStream expected;
  expected.WriteU8(1);
  // The path's forced id is 600 and 601 goes out: the ids are sent one higher, which leaves 0 free
  // for no path.
  ExpectedRecord(expected, 1.5f, box->m_guid, 601, 0, 0xFFFF, true, 0.75f, 100.75f, 102.75f, Quat::Identity(), true, 2,
                 true, 2.0f, step, 3);
  // The bit count is compared first, because the single-bit fields can leave the last byte partly
  // filled and two streams of different length could still match in bytes.
  ASSERT_EQ(out.bitsUsed, expected.bitsUsed);
  EXPECT_EQ(std::vector<u8>(out.data, out.data + out.BytesUsed()),
            std::vector<u8>(expected.data, expected.data + expected.BytesUsed()));

  // A client on a clock 5 s behind rebuilds the record, its path points included.
  FakeMoverServices client;
  client.authority = false;
  client.clockOffset = -5.0;
  client.now = 95.75;
  // The second manager works on the same world, so the object's guid and the path's id lead to the
  // very entities the first one used.
  EntitiesMoversManager replica(&world, &client);
  BitStream in(out.data, out.BytesUsed());
  BitStream c;
  BitStreamDelta r(nullptr, &c, nullptr, &in);
  ASSERT_TRUE(replica.Read(SnapshotContext(), r));
  ASSERT_EQ(replica.Records().size(), 1u);
  const MoverRecord& got = replica.Records()[0];
  EXPECT_EQ(got.movingObject, box->Handle());
  EXPECT_EQ(EntitiesMoversManager::Resolve(got.path), path);
  EXPECT_EQ(got.points.size(), 3u);
  // The total time is not in the stream. The reader works it out from the path it found: two
  // segments of 1.5 s.
  EXPECT_EQ(got.totalTime, 3.0f);
  EXPECT_EQ(got.movingTime, 1.5f);
  EXPECT_TRUE(got.reverse);
  EXPECT_TRUE(got.smooth);
  EXPECT_EQ(got.mode, 2);
  EXPECT_EQ(got.parameter, 0.75f);
  // The server's 100.75 less the 5 s offset; the end of the turn goes from 102.75 to 97.75 in the
  // same way.
  EXPECT_EQ(got.startTime, 95.75);
  EXPECT_EQ(got.rotationEndTime, 97.75);
  EXPECT_TRUE(got.rotating);
  EXPECT_EQ(got.rotationCount, 3);
  EXPECT_EQ(got.rotationDuration, 2.0f);
  EXPECT_EQ(got.triggerDefIndex, -1);
  EXPECT_NEAR(std::fabs(QDot(got.rotationStep, step)), 1.0f, 1e-3f);

  // Every cut of the state applies nothing and keeps the record held.
  for (u32 bytes = 0; bytes < out.BytesUsed(); ++bytes) {
    BitStream shortIn(out.data, bytes);
    BitStream sc;
    BitStreamDelta sr(nullptr, &sc, nullptr, &shortIn);
    LogCapture log;
    EXPECT_FALSE(replica.Read(SnapshotContext(), sr)) << bytes;
    ASSERT_EQ(replica.Records().size(), 1u);
    EXPECT_EQ(replica.Records()[0].movingTime, 1.5f);
  }
}

// A client's clock on the snapshots' server time, as the game's services have it.
struct SnapshotClock final : MoverServices {
  // Just the clock and the authority are overridden. The conversion of server times stays
  // MoverServices' own, unlike in the fake services with their fixed offset.
  f64 NowSeconds() override { return now; }
  bool HasAuthority() override { return false; }
  f64 now = 0.0;
};

// The server's movers reach a client world through the world-state table: the snapshot writer finds
// the manager by its id while it is marked changed, runs its Write against the state the client last
// took, and the client runs Read on the manager its own table holds under that id. The client's box
// then follows the server's along the path and through the turns at the ends from the replicated
// numbers alone, on a clock 3 s behind the server's.
TEST_F(MoverTest, AMovingMoverReachesAClientWorldThroughTheWorldStateTable) {
  // Both tables are new and get their manager as the first entry, so both give it the same id. The
  // client finds its manager by that id alone.
  SnapshotStaticObjects serverTable, clientTable;
  serverTable.SetReplicating(true);
  const u32 id = serverTable.Register(movers.get());
  ASSERT_NE(id, SnapshotStaticObjects::kNone);
  // From here on a change in the server's manager marks its entry in the table, and the snapshot
  // below sends nothing unless it is marked.
  services.table = &serverTable;
  services.self = movers.get();

  EntityWorld clientWorld;
  clientWorld.Init(nullptr, nullptr);
  SnapshotClock clock;
  clock.now = services.now - 3.0;
  EntitiesMoversManager replica(&clientWorld, &clock);
  ASSERT_EQ(clientTable.Register(&replica), id);

  PathObject* path = Path(kLine);
  // There is a single path entity, in the server's world. The replica finds it by this network id.
  EntityList::AddForceId(path, 600, 0);
  BaseEntity* box = Object("box", Vec3(4, 0, 0));
  EntityDef copyDef;
  copyDef.classRecord = &BaseEntity::s_class;
  copyDef.nameId = entitytest::Name("object_def");
  // The copy has the box's guid, because the record names its object by guid. It starts at the
  // origin, away from the box, so it matches only if the replica moves it.
  EngineEntity* copy = clientWorld.Container().CreateEntity(&copyDef, BaseEntity::s_class, box->m_guid,
                                                            entitytest::Name("box"), 3, nullptr,
                                                            Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(movers->StartMove(box, path, "", 0.5f, false, MoverRecord::kBackAndForth));

  // The last state each side holds, null until the first one is taken, so the first state is sent
  // in full.
  std::unique_ptr<BitStream> serverBase, clientBase;
  int sent = 0, frames = 0;
  auto snapshot = [&] {
    if (!serverTable.IsDirty(id)) return;
    BitStream out;
    auto serverCopy = std::make_unique<BitStream>(), clientCopy = std::make_unique<BitStream>();
    // The base is read along with the new state from its first bit, so its offset has to be at 0.
    if (serverBase) serverBase->readOffset = 0;
    BitStreamDelta w(serverBase.get(), serverCopy.get(), &out, nullptr);
    serverTable.Find(id)->Write(w);
    BitStream in(out.data, out.BytesUsed());
    if (clientBase) clientBase->readOffset = 0;
    // The client must decode against the same state the server coded against. That is why both
    // bases are replaced together after a successful read.
    BitStreamDelta r(clientBase.get(), clientCopy.get(), nullptr, &in);
    SnapshotContext context;
    // The server's time at this snapshot is what the client's services need to turn the record's
    // times into its own clock.
    context.serverTime = services.now;
    // A failed assertion leaves the lambda, not the test. The entry then stays marked and the
    // bases stay as they were.
    ASSERT_TRUE(clientTable.Find(id)->Read(context, r));
    // Taken by the client: the next state is coded against this one.
    serverTable.ClearDirty(id);
    serverBase = std::move(serverCopy);
    clientBase = std::move(clientCopy);
    ++sent;
  };
  LogCapture log;
  // 120 frames of 1/30 s are four seconds, and a run over two segments of 0.5 s takes one.
  for (; frames < 120; ++frames) {
    services.now += 1.0 / 30.0;
    clock.now += 1.0 / 30.0;
    // The server moves first, then sends, then the client moves. A turn at an end therefore
    // reaches the client in the frame it happens, and the two positions can be compared in every
    // frame.
    movers->Update();
    snapshot();
    replica.Update();
    ExpectNear(copy->GetTransform().position, box->GetTransform().position, 1e-3f);
  }
  EXPECT_EQ(log.Count(LOG_ERROR, ""), 0);
  ASSERT_EQ(replica.Records().size(), 1u);
  EXPECT_EQ(replica.Records()[0].movingObject, copy->Handle());
  // The start, then one state per turn at an end: four seconds of a one-second run.
  EXPECT_GE(sent, 4);
  EXPECT_LT(sent, frames / 10);
  // The table is a local of this test and is gone before TearDown destroys the manager, so the
  // services must stop pointing to it.
  services.table = nullptr;
  copy->Remove();
  clientWorld.Shutdown();
}

// The path has no forced id here, so there is nothing a client could find it by. The write goes on
// with id 0 and logs the error once, although the state is written twice.
TEST_F(MoverTest, APathWithoutNetworkIdIsSentAsNoneWithAnError) {
  PathObject* path = Path(kLine);
  BaseEntity* box = Object("box", Vec3());
  ASSERT_TRUE(movers->StartMove(box, path, "", 1.0f, false, 0));
  LogCapture log;
  for (int i = 0; i < 2; ++i) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    movers->Write(w);
    BitStream in(out.data, out.BytesUsed());
    // Skips to the path's id: the count byte, then 160 bits, which are the moving time's 32 and
    // the guid's 128.
    in.ReadU8Value();
    u8 skipped[20];
    in.ReadBits(skipped, 160);
    EXPECT_EQ(in.ReadVarUInt32(), 0u);  // not the handle, which a reader takes for a network id
  }
  EXPECT_EQ(log.Count(LOG_ERROR, "LogicEntityMover. Path 'path' of 'box' has no network id; clients get no path."), 1);
}

// Both streams are complete and differ from a good one in a single value, so the refusal comes
// from the value and not from the length.
TEST_F(MoverTest, ReadRefusesTimesThatAreNotNumbers) {
  BitStream bad;
  bad.WriteU8(1);
  ExpectedRecord(bad, __builtin_nanf(""), Guid(), 0, 0, 0xFFFF, false, 0, 0, 0, Quat::Identity(), false, 0, false, 0,
                 Quat::Identity(), 1);
  // Mode 3 fits in the field's two bits but is not one of the modes 0 to 2.
  BitStream mode3;
  mode3.WriteU8(1);
  ExpectedRecord(mode3, 1.0f, Guid(), 0, 0, 0xFFFF, false, 0, 0, 0, Quat::Identity(), false, 3, false, 0,
                 Quat::Identity(), 1);
  for (BitStream* s : {&bad, &mode3}) {
    BitStream in(s->data, s->BytesUsed());
    BitStream c;
    BitStreamDelta r(nullptr, &c, nullptr, &in);
    LogCapture log;
    EXPECT_FALSE(movers->Read(SnapshotContext(), r));
    EXPECT_TRUE(log.Has(LOG_ERROR, "nothing applied"));
    EXPECT_TRUE(movers->Records().empty());
  }
  // An unknown trigger definition index is reported, the record kept.
  BitStream index;
  // Everything else in this record can be read, and its kinematic bit is set so that the reader
  // looks for the trigger's definition. A failed trigger costs the trigger, not the record.
  index.WriteU8(1);
  ExpectedRecord(index, 1.0f, Guid(), 0, 1, 7, false, 0, 0, 0, Quat::Identity(), false, 0, false, 0, Quat::Identity(),
                 1);
  BitStream in(index.data, index.BytesUsed());
  BitStream c;
  BitStreamDelta r(nullptr, &c, nullptr, &in);
  LogCapture log;
  EXPECT_TRUE(movers->Read(SnapshotContext(), r));
  EXPECT_TRUE(log.Has(LOG_ERROR, "SpawnTrigger. Invalid def index of trigger volume: 7."));
  EXPECT_EQ(movers->Records().size(), 1u);
}

// Moving a kinematic body does not by itself take along what stands on it, apart from friction.
// The trigger lists the bodies to be carried, and the mover moves them with the platform.
TEST_F(MoverTest, AKinematicPlatformCarriesWhatItsTriggerHolds) {
  BaseEntity* platform = Object("platform", Vec3(0, 5, 0), ENTITY_PHYSICS_KINEMATIC);
  ASSERT_NE(platform->GetRigidObject()->mainBody, nullptr);
  // The path begins where the platform stands, so the start does not move it. The one segment of
  // 10 units takes 2 s, or 60 frames.
  PathObject* path = Path({Vec3(0, 5, 0), Vec3(10, 5, 0)});
  ASSERT_TRUE(movers->StartMove(platform, path, "platform_trigger", 2.0f, false, 0));
  const MoverRecord* r = movers->Find(platform);
  EXPECT_EQ(r->kinematic, 1);
  EXPECT_EQ(r->triggerDefIndex, 0);
  EngineEntity* trigger = EntitiesMoversManager::Resolve(r->trigger);
  ASSERT_NE(trigger, nullptr);
  EXPECT_TRUE(trigger->IsA(KinematicTrigger::s_class));
  EXPECT_EQ(trigger->Parent(), platform);

  // The boxes reach 1 unit from their centres: the platform's top is at y = 6 and a rider at y = 7
  // stands exactly on it.
  BaseEntity* rider = Object("rider", Vec3(0, 7, 0), ENTITY_PHYSICS_DYNAMIC, 40.0f);
  BaseEntity* gone = Object("gone", Vec3(30, 7, 0), ENTITY_PHYSICS_DYNAMIC);
  BaseEntity* left = Object("left", Vec3(-30, 7, 0), ENTITY_PHYSICS_DYNAMIC);
  // "left" also gets support at y = 6 and is not put in the trigger's list, so it shows that
  // bodies outside the list are not moved.
  Box(physics, physics_test::At(-30, 5, 0), Vec3(2, 1, 2), 0.0f);  // the ground under "left"
  // Its own box: a touch-only kinematic body around the platform's bounds. The engine's overlap events
  // fill its list (the game logic's scene test runs them); here they are sent as the dispatch would.
  const RigidObject* sensor = trigger->GetRigidObject()->mainBody;
  ASSERT_NE(sensor, nullptr);
  // As a sensor the trigger reports touches without pushing anything, and as a kinematic body it
  // can follow its parent.
  EXPECT_EQ(sensor->flags & (kObjectSensor | kObjectKinematic), kObjectSensor | kObjectKinematic);
  EXPECT_EQ(sensor->owner, trigger);
  auto* touching = static_cast<KinematicTrigger*>(trigger);
  // The riders are entered by hand, the repeated one too, because a body listed twice could be
  // carried twice as far.
  touching->OnTriggerEnter(rider);
  touching->OnTriggerEnter(gone);
  touching->OnTriggerEnter(rider);  // once in the list
  EXPECT_EQ(touching->Touching().size(), 2u);
  gone->Remove();  // removed in the meantime: skipped without a message
  LogCapture log;
  // A platform at rest carries nobody: the rider stays where it stands.
  movers->StopMove(platform);
  for (int i = 0; i < 15; ++i) Frame();
  ExpectNear(BodyAt(rider), Vec3(0, 7, 0), 0.02f);
  // The definition name is empty this time, yet the rider is carried: the record keeps the trigger
  // from the first start.
  ASSERT_TRUE(movers->StartMove(platform, path, "", 2.0f, false, 0));  // resumes at the first point
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_EQ(log.Count(LOG_ERROR, ""), 0);
  ExpectNear(platform->GetTransform().position, Vec3(10, 5, 0), 1e-3f);
  // The entity and its body are checked apart, since the pre-step drives the body and the update
  // places the entity.
  ExpectNear(BodyAt(platform), Vec3(10, 5, 0), 1e-3f);
  const Vec3 carried = BodyAt(rider);
  EXPECT_NEAR(carried.x, 10.0f, 0.3f);  // friction alone leaves it about 4 behind
  EXPECT_NEAR(carried.y, 7.0f, 0.1f);
  ExpectNear(BodyAt(left), Vec3(-30, 7, 0), 0.1f);  // not inside: left where it was
}

// The trigger's box is the parent's bounds, scaled and moved in units of the parent's size, in the
// parent's frame; a scale component at or below zero keeps the smallest size, and a trigger without a
// parent has no body.
TEST_F(MoverTest, TheTriggerBoxIsThePlatformsBoundsScaledAndMoved) {
  // The expected box is given in the platform's frame, so the same numbers hold wherever the
  // platform stands and however it is turned.
  struct Case {
    const char* table;
    Vec3 min, max;  // of the trigger's box, in the platform's frame (bounds -1..1)
  };
  // The platform is 2 units wide on each axis. In the second case the y scale of 3 gives -3..3,
  // and the offset of 1 moves that by one whole size, 2 units, to -1..5. In the third the x scale
  // of 0 leaves a half-width of 1e-5, and the offset of 0.5 puts it at x = 1.
  const Case cases[] = {
      {"{ }", Vec3(-1, -1, -1), Vec3(1, 1, 1)},
      {"{ volume_scale = V(1, 3, 0.5), volume_offset = V(0, 1, 0) }", Vec3(-1, -1, -0.5f), Vec3(1, 5, 0.5f)},
      {"{ volume_scale = V(0, 1, 1), volume_offset = V(0.5, 0, 0) }", Vec3(1 - 1e-5f, -1, -1), Vec3(1 + 1e-5f, 1, 1)},
  };
  Transform at = Transform::Identity();
  at.position = Vec3(3, 5, 0);
  // The quarter turn makes the platform's x axis differ from the world's, so an offset applied in
  // the wrong frame would miss the expected centre in the third case.
  at.rotation = Quat::FromEulerDegrees(0, 90, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    BaseEntity* platform = Object("platform", at.position, ENTITY_PHYSICS_KINEMATIC);
    platform->SetTransform(at);
    triggerDefs.emplace_back();
    EntityDef& d = triggerDefs.back();
    d.classRecord = &KinematicTrigger::s_class;
    d.nameId = entitytest::Name("volume_trigger");
    tables.push_back(std::make_unique<ScriptTable>(gameentitytest::DefinitionTable(c.table)));
    d.scriptTable = tables.back().get();
    // Created without physics, so that InitPhysics can be called once before the trigger has a
    // parent and once after.
    EngineEntity* e = world.Container().CreateEntity(&d, KinematicTrigger::s_class, Guid(), 0, 3, nullptr, at,
                                                     ENTITY_CREATE_NO_PHYSICS, nullptr, false);
    ASSERT_NE(e, nullptr);
    made.push_back(e);
    auto* trigger = static_cast<KinematicTrigger*>(e);
    trigger->InitPhysics();
    EXPECT_FALSE(trigger->HasComponent(RigidObjectComponent::s_typeId) && trigger->GetRigidObject()->mainBody)
        << "no parent, no body";
    ASSERT_TRUE(platform->AttachChild(trigger, 0));
    trigger->InitPhysics();
    ExpectNear(trigger->m_localBoundsMin, c.min, 1e-6f);
    ExpectNear(trigger->m_localBoundsMax, c.max, 1e-6f);
    // The body stands where the platform does, turned with it: the box's centre is offset in its frame.
    const RigidObject* body = trigger->GetRigidObject()->mainBody;
    ASSERT_NE(body, nullptr);
    btVector3 lo, hi;
    // Only the centre of the world box is compared. It is the same however the body is turned,
    // while the extents would change with the rotation and include the shape's margin.
    body->body->getAabb(lo, hi);
    const Vec3 mid = (c.min + c.max) * 0.5f;
    const Vec3 world = at.position + at.rotation.Rotate(mid);
    ExpectNear(Vec3((lo.x() + hi.x()) * 0.5f, (lo.y() + hi.y()) * 0.5f, (lo.z() + hi.z()) * 0.5f), world, 1e-3f);
  }
}

// A trigger that cannot be made is an error in the level's data, not a reason to stop the
// platform: each start succeeds, logs its message and leaves the record without a trigger.
TEST_F(MoverTest, TriggerDefinitionsThatCannotCarryAreReported) {
  struct Case {
    const char* def;
    u32 physicsFlags;
    const char* message;
  };
  // The first case names a good definition but gives the deck no body; the other two have a
  // kinematic deck and a definition of the wrong class or of no known name.
  const Case cases[] = {
      {"platform_trigger", 0,
       "SpawnTrigger. Cannot spawn trigger volume 'platform_trigger' for non-physics object 'deck'. The object's "
       "physics must be kinematic in order to be moved."},
      {"plain_thing", ENTITY_PHYSICS_KINEMATIC,
       "SpawnTrigger. Trigger volume def 'plain_thing' was not of type 'KinematicTrigger'."},
      {"no_such_def", ENTITY_PHYSICS_KINEMATIC, "SpawnTrigger. Failed to find trigger volume def: 'no_such_def'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    BaseEntity* deck = Object("deck", Vec3(0, 5, 0), c.physicsFlags);
    LogCapture log;
    ASSERT_TRUE(movers->StartMove(deck, Path(kLine), c.def, 1.0f, false, 0));
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message));
    const MoverRecord* r = movers->Find(deck);
    EXPECT_EQ(EntitiesMoversManager::Resolve(r->trigger), nullptr);
    EXPECT_EQ(r->triggerDefIndex, -1);
    // Fifteen frames are half a second, which at 10 units a second brings the deck to x = 5.
    for (int i = 0; i < 15; ++i) Frame();  // the mover still moves
    EXPECT_NEAR(deck->GetTransform().position.x, 5.0f, 0.01f);
  }
}

// Level scripts reach the manager as the global "LogicEntityMover" with method calls.
TEST_F(MoverTest, LevelScriptsDriveTheMoversThroughTheScriptObject) {
  // Puts the manager into the script state as a global; the chunks below call it there with a
  // colon, which passes the object itself as the first argument.
  ASSERT_TRUE(movers->Publish());
  PathObject* path = Path(kLine);
  BaseEntity* box = Object("box", Vec3());
  lua_State* L = ScriptSystem::GetState();
  // The chunks are plain text and cannot name C++ objects, so the box, the path and the angles are
  // set as globals first.
  ScriptSystem::Get()->PushObject(box);
  lua_setglobal(L, "mover_box");
  ScriptSystem::Get()->PushObject(path);
  lua_setglobal(L, "mover_path");
  ScriptValueAccess::PushVec3(L, Vec3(0, 90, 0));
  lua_setglobal(L, "mover_angles");
  ScriptSystem* scripts = ScriptSystem::Get();
  ASSERT_TRUE(scripts->RunScriptChunk("LogicEntityMover:ActionRoundMove(mover_box, mover_path, '', 1.0, true)",
                                      StringView("test"), true));
  const MoverRecord* r = movers->Find(box);
  ASSERT_NE(r, nullptr);
  // The method's name decides the mode, while the last argument, true, asks for a smooth path.
  EXPECT_EQ(r->mode, MoverRecord::kRound);
  EXPECT_TRUE(r->smooth);
  ASSERT_TRUE(scripts->RunScriptChunk("LogicEntityMover:ActionStopMove(mover_box)", StringView("test"), true));
  EXPECT_EQ(r->startTime, 0.0);
  ASSERT_TRUE(
      scripts->RunScriptChunk("LogicEntityMover:ActionSetMovingTime(mover_box, 2.0)", StringView("test"), true));
  EXPECT_EQ(r->movingTime, 2.0f);
  ASSERT_TRUE(scripts->RunScriptChunk("LogicEntityMover:ActionReverseStartMove(mover_box)", StringView("test"), true));
  EXPECT_TRUE(r->reverse);
  ASSERT_TRUE(scripts->RunScriptChunk("LogicEntityMover:ActionStartRot(mover_box, mover_angles, 1.0, 2)",
                                      StringView("test"), true));
  EXPECT_TRUE(r->rotating);
  EXPECT_EQ(r->rotationsLeft, 2);
  LogCapture log;
  // The chunk itself still runs to its end: a nil object is reported in the log and does not raise
  // a script error.
  ASSERT_TRUE(scripts->RunScriptChunk("LogicEntityMover:ActionStopMove(nil)", StringView("test"), true));
  EXPECT_TRUE(log.Has(LOG_ERROR, "LogicEntityMover.ActionStopMove. Invalid move object."));

  movers.reset();  // the global goes with the manager
  // Cleared here as well, since a physics step would otherwise call the destroyed manager.
  // TearDown does both again, which has no effect on an empty pointer.
  preStep.movers = nullptr;
  lua_getglobal(L, "LogicEntityMover");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
}

}  // namespace
}  // namespace Game_WorldEntities_EntityMovers_test
