/*
 * Checks a list of records that each tie one playing cue to a group of entities, using a fake
 * sound service that logs what reaches it. A test starts a cue on the fake, adds a record under a
 * numeric id, pushes entity handles into it and calls Update. Update either writes the group's
 * averaged 3D attributes to the cue or drops the record, and the assertions read the outcome from
 * the fake's maps and vectors. StopAll empties the list in one call, and what it does to a cue
 * depends on that cue's state.
 */
#include "Game/Entity/SharedEmitterSounds.h"

#include <gtest/gtest.h>

#include <set>

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "EntityWorldFixture.h"

namespace Game_Entity_SharedEmitterSounds_test {
namespace {

// Records the 3D attributes written, the stops and the instances marked stopping; an instance in
// `ended` has lost its sound event.
struct AttributeSound final : FakeSoundSystem {
  struct Attributes {
    Vec3 position, velocity, forward, up;
  };
  std::map<i32, Attributes> written;
  std::vector<i32> stops, marked;
  std::set<i32> ended, silentSuspend;
  void SetAttributes(i32 h, const Vec3& p, const Vec3& v, const Vec3& f, const Vec3& u) override {
    written[h] = {p, v, f, u};
  }
  bool IsEventValid(i32 h) const override { return !ended.count(h) && FakeSoundSystem::IsEventValid(h); }
  bool SilentSuspend(i32 h) const override { return silentSuspend.count(h) != 0; }
  void Stop(i32 h) override {
    stops.push_back(h);
    FakeSoundSystem::Stop(h);
  }
  // Changes the state directly and bypasses Stop, so `stops` and `marked` stay separate logs. The
  // handle must belong to a live instance, because the result of Live is dereferenced.
  void MarkStopping(i32 h) override {
    marked.push_back(h);
    Live(h)->state = CUE_INSTANCE_STOPPED;
  }
};

class SharedEmitterSoundsTest : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    // The scale is a process-wide variable, so it is saved here and put back in TearDown. A scale
    // of 2 makes a scaled position differ from a plain one.
    m_scale = Sound_HackDistanceScale.value.f;
    Sound_HackDistanceScale.SetFloat(2.0f);
  }
  void TearDown() override {
    Sound_HackDistanceScale.SetFloat(m_scale);
    EntityWorldFixture::TearDown();
  }
  EngineEntity* At(f32 x) {
    Transform t = Transform::Identity();
    t.SetPosition(Vec3(x, 0.0f, 0.0f));
    return Create("shot", t);
  }
  i32 Cue() { return sound.StartCue(1, Vec3()); }
  AttributeSound sound;
  SharedEmitterSoundList list;
  f32 m_scale = 1.0f;
};

TEST_F(SharedEmitterSoundsTest, TheCueFollowsTheMeanOfItsLivingEmittersAndStopsWithTheLast) {
  const i32 cue = Cue();
  EngineEntity* shots[3] = {At(0.0f), At(3.0f), At(6.0f)};
  SharedEmitterSound& r = list.Add(42, cue);
  for (EngineEntity* e : shots) r.emitters.PushBack(e->Handle());
  list.Update();
  ASSERT_EQ(list.Size(), 1u);
  const AttributeSound::Attributes& a = sound.written[cue];
  // The mean of 0, 3 and 6 is 3, written as 6 after scaling.
  EXPECT_FLOAT_EQ(a.position.x, 3.0f * 2.0f);
  EXPECT_FLOAT_EQ(a.position.y, 0.0f);
  // Three emitters facing the world's forward beside the starting (0, 0, -1): a unit vector still.
  EXPECT_NEAR(a.forward.LengthSq(), 1.0f, 1e-5f);
  EXPECT_NEAR(a.up.LengthSq(), 1.0f, 1e-5f);

  shots[0]->Remove();
  shots[2]->Remove();
  EXPECT_TRUE(list.AddEmitter(42, At(10.0f)->Handle()));
  EXPECT_FALSE(list.AddEmitter(7, shots[1]->Handle()));
  list.Update();
  EXPECT_EQ(list.At(0).emitters.Size(), 2u);
  // The emitters left stand at 3 and 10: mean 6.5, written as 13.
  EXPECT_FLOAT_EQ(sound.written[cue].position.x, 6.5f * 2.0f);
  EXPECT_TRUE(sound.stops.empty());

  for (EntityHandle h : list.At(0).emitters) EntityIdTable::Get(h)->Remove();
  list.Update();
  EXPECT_EQ(sound.stops, std::vector<i32>{cue}) << "stopped the frame its last emitter went";
  EXPECT_EQ(sound.marked, std::vector<i32>{cue});
  EXPECT_EQ(list.Size(), 0u);
}

TEST_F(SharedEmitterSoundsTest, OneEmitterFacingPlusZCancelsTheStartingForwardSum) {
  const i32 cue = Cue();
  Transform t = Transform::Identity();
  // Half a turn about the up axis turns the world's forward (0, 0, -1) into (0, 0, +1).
  t.SetRotation(Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), 3.14159265f));
  EngineEntity* shot = Create("shot", t);
  ASSERT_NEAR(shot->GetTransform().rotation.Rotate(WorldAxes::Forward).z, 1.0f, 1e-6f);
  list.Add(1, cue).emitters.PushBack(shot->Handle());
  list.Update();
  // The float pi leaves a tiny rounding residue, yet exact zeros are expected: a sum that cancels
  // must not be normalised into a random direction.
  const Vec3 forward = sound.written[cue].forward;
  EXPECT_EQ(forward.x, 0.0f);
  EXPECT_EQ(forward.y, 0.0f);
  EXPECT_EQ(forward.z, 0.0f);
  // Shows that attributes were really written, which the three zeros alone might not.
  EXPECT_NEAR(sound.written[cue].up.y, 1.0f, 1e-6f);
}

TEST_F(SharedEmitterSoundsTest, RecordsWithoutALiveEventGoWithoutAStopAndTheRestKeepGoing) {
  const i32 ended = Cue();
  const i32 stale = Cue();
  const i32 kept = Cue();
  EngineEntity* shot = At(4.0f);
  list.Add(1, ended).emitters.PushBack(shot->Handle());
  list.Add(2, stale).emitters.PushBack(shot->Handle());
  list.Add(3, -1);
  list.Add(4, kept).emitters.PushBack(shot->Handle());
  sound.ended.insert(ended);
  sound.Finish(stale);
  list.Update();
  ASSERT_EQ(list.Size(), 1u);
  // Three of the four records go in a single Update, so a record moved into a freed slot has to be
  // checked in the same pass.
  EXPECT_EQ(list.At(0).cue, kept) << "the moved record is examined too";
  EXPECT_TRUE(sound.stops.empty());
  EXPECT_TRUE(sound.marked.empty());
  EXPECT_FLOAT_EQ(sound.written[kept].position.x, 8.0f);
}

TEST_F(SharedEmitterSoundsTest, StoppingTakesPlayingAndSilentSuspendedStartingCues) {
  const i32 playing = Cue();
  sound.startState = CUE_INSTANCE_PENDING;
  const i32 pending = Cue();
  const i32 suspended = Cue();
  sound.silentSuspend.insert(suspended);
  list.Add(1, playing);
  list.Add(2, pending);
  list.Add(3, suspended);
  list.Add(4, -1);
  // A playing cue is stopped and marked, a pending one is just marked, a pending one with silent
  // suspend gets both, and the record holding -1 gets neither.
  list.StopAll();
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_EQ(sound.stops, (std::vector<i32>{playing, suspended}));
  EXPECT_EQ(sound.marked, (std::vector<i32>{playing, pending, suspended}));
}

}  // namespace
}  // namespace Game_Entity_SharedEmitterSounds_test
