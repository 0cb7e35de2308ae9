// A model's animation from its description's sequences: activities found by name, the length, weight
// and control kind carried over, an unknown activity reported; an entity playing it holds a
// frame-controlled sequence where it is put, while a clock-run one cannot be positioned.
#include "Game/GameEntity/ModelAnimation.h"

#include <gtest/gtest.h>

#include <memory>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/GameEntity/Activities.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/FrameCommands.h"

namespace Game_GameEntity_ModelAnimation_test {
namespace {
using animtest::GameWorldFixture;

// Builds one sequence entry for the tests. Names go in as interned name-table values, and a null
// activity leaves 0 in its place. Frames stay 0 unless given, as only the test that holds a
// sequence at a frame number needs them.
RenderModel::SequenceDesc Desc(const char* name, const char* activity, f32 duration, u8 control, f32 weight = 1.0f,
                               u32 frames = 0) {
  RenderModel::SequenceDesc d;
  d.name = NameTable::Intern(StringView(name));
  d.activity = activity ? NameTable::Intern(StringView(activity)) : 0;
  d.duration = duration;
  d.controlKind = control;
  d.weight = weight;
  d.frames = frames;
  return d;
}

TEST(ModelAnimation, EachSequenceOfTheDescriptionWithItsActivityAndControl) {
  RenderModel model;
  model.name = NameTable::Intern(StringView("models/gun"));
  model.boneNames.PushBack(NameTable::Intern(StringView("root")));
  model.boneNames.PushBack(NameTable::Intern(StringView("clip")));
  // The control kind of 12 is what makes this sequence frame-controlled; the two below pass 0 and
  // run on the clock.
  model.sequences.PushBack(Desc("idle", "IDLE", 2.0f, 12));
  model.sequences.PushBack(Desc("fire", "FIRE", 0.5f, 0, 0.25f));
  model.sequences.PushBack(Desc("odd", "NOT_AN_ACTIVITY", 1.0f, 0));
  // The log has to exist before the build, because the unknown activity is reported while the
  // animation is being built.
  TestLog log;
  // Ownership comes back through this pointer, while the returned animation is a plain pointer
  // that does not keep itself alive. It therefore has to stay in scope for as long as the
  // animation is used.
  std::shared_ptr<void> keep;
  const AnimModel* animation = BuildModelAnimation(model, keep);
  ASSERT_NE(animation, nullptr);
  EXPECT_NE(keep, nullptr);
  ASSERT_EQ(animation->SequenceCount(), 3u);
  EXPECT_EQ(animation->Skeleton().BoneCount(), 2u);
  // Bones keep the order of boneNames, so root is 0 and clip is 1.
  EXPECT_EQ(animation->Skeleton().FindBone(StringView("clip")), 1);
  const AnimSequence& idle = animation->Sequence(0);
  EXPECT_STREQ(idle.name, "idle");
  EXPECT_EQ(idle.activity, kActivityIdle);
  EXPECT_FLOAT_EQ(idle.duration, 2.0f);
  EXPECT_TRUE(idle.FrameControlled());
  const AnimSequence& fire = animation->Sequence(1);
  EXPECT_EQ(fire.activity, FindActivity(StringView("FIRE")));
  EXPECT_FLOAT_EQ(fire.weight, 0.25f);
  EXPECT_FALSE(fire.FrameControlled());
  // An unknown activity does not drop the sequence. It stays at index 2 without an activity, so
  // the indices still match the description.
  EXPECT_EQ(animation->Sequence(2).activity, kActivityNone);
  EXPECT_TRUE(log.Has(LOG_ERROR, "unknown activity 'NOT_AN_ACTIVITY'"));
  // The lookup by name gives the stored sequence itself and not a copy, hence the comparison of
  // addresses.
  EXPECT_EQ(animation->FindSequenceByName(StringView("fire")), &fire);

  RenderModel still;
  std::shared_ptr<void> none;
  EXPECT_EQ(BuildModelAnimation(still, none), nullptr) << "no sequences, no animation";
  EXPECT_EQ(none, nullptr);
}

// The tests that need a world get a suite name of their own, because GoogleTest does not allow
// TEST and TEST_F to share one suite.
class ModelAnimationEntity : public GameWorldFixture {};

// An entity playing the built animation: its frame-controlled IDLE stays where it is put; a clock-run
// FIRE takes no position.
TEST_F(ModelAnimationEntity, AFrameControlledSequenceHoldsWhereItIsPut) {
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern(StringView("root")));
  model.sequences.PushBack(Desc("idle", "IDLE", 2.0f, 12, 1.0f, 5));
  model.sequences.PushBack(Desc("fire", "FIRE", 0.5f, 0));
  std::shared_ptr<void> keep;
  const AnimModel* animation = BuildModelAnimation(model, keep);
  ASSERT_NE(animation, nullptr);
  AnimatedEntity* e = Animated("gun");
  ASSERT_NE(e, nullptr);
  e->SetAnimationModel(animation);
  e->StartActivity(kActivityIdle, true);
  EXPECT_TRUE(e->IsCurrentSequenceFrameControlled());
  ASSERT_NE(e->Controller(), nullptr);
  // The position is a fraction of the cycle and not seconds: 0.5 is the middle of the two-second
  // sequence.
  EXPECT_TRUE(e->SetCurrentSequencePosition(0.5f));
  // On the clock, one second of a two-second sequence would move it by half a cycle, so a sequence
  // that was not held would clearly miss the 0.5 checked next.
  e->ThinkFor(1.0f);
  EXPECT_NEAR(e->Controller()->Time(), 0.5f, 1e-4f) << "the clock does not move it";
  // This takes a frame number instead of a fraction. Five frames have four steps between them, so
  // frame 1 lies at 1 / (5 - 1) = 0.25 of the cycle.
  EXPECT_TRUE(e->Controller()->HoldAtFrame(1.0f));
  EXPECT_NEAR(e->Controller()->Time(), 0.25f, 1e-4f) << "frame 1 of its five";
  e->StartActivity(FindActivity(StringView("FIRE")), false);
  EXPECT_FALSE(e->IsCurrentSequenceFrameControlled());
  EXPECT_FALSE(e->SetCurrentSequencePosition(0.5f));
  // The entity must let go of the animation before keep, a local, releases it at the end of the
  // test.
  e->SetAnimationModel(nullptr);
}

// Builds one frame command. Null parameters are stored as 0 and come out of the build as a null
// pointer, not as an empty string.
RenderModel::SequenceDesc::FrameCommandDesc Command(f32 time, const char* type, const char* parameters = nullptr) {
  RenderModel::SequenceDesc::FrameCommandDesc c;
  c.time = time;
  c.type = NameTable::Intern(StringView(type));
  c.parameters = parameters ? NameTable::Intern(StringView(parameters)) : 0;
  return c;
}

// The sequences' frame commands: seconds become cycle positions over the duration (past its end: the
// end), a negated position is taken as it is, an unknown type is reported and left out; a sequence
// without commands has none.
TEST(ModelAnimation, FrameCommandsTakeCyclePositionsAndKnownTypes) {
  RenderModel model;
  // The model's name matters here because the report of an unknown command type quotes it.
  model.name = NameTable::Intern(StringView("models/banner"));
  model.boneNames.PushBack(NameTable::Intern(StringView("root")));
  RenderModel::SequenceDesc raise = Desc("raise", "OPEN", 2.0f, 0);
  raise.frameCommands.PushBack(Command(0.5f, "effect", "effects/flash root"));
  // Being negated, this one is not divided by the duration: it becomes 0.9, where 0.9 seconds
  // would have become 0.45.
  raise.frameCommands.PushBack(Command(-0.9f, "play_gesture", "idle"));
  raise.frameCommands.PushBack(Command(0.1f, "wave"));
  // Five seconds over a duration of two would be 2.5, so the position is held to 1.
  raise.frameCommands.PushBack(Command(5.0f, "stop_effect"));
  model.sequences.PushBack(raise);
  model.sequences.PushBack(Desc("idle", "IDLE", 1.0f, 0));
  TestLog log;
  std::shared_ptr<void> keep;
  const AnimModel* animation = BuildModelAnimation(model, keep);
  ASSERT_NE(animation, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't find frame command type 'wave' in 'models/banner'"));
  const FrameCommand* commands = nullptr;
  // Three of the four commands remain. Leaving out the unknown one closes the gap, so stop_effect
  // is found at index 2.
  ASSERT_EQ(ModelSequenceFrameCommands(animation->Sequence(0), commands), 3u);
  EXPECT_EQ(commands[0].kind, EFrameCommand::Effect);
  EXPECT_FLOAT_EQ(commands[0].time, 0.25f);
  EXPECT_STREQ(commands[0].parameters, "effects/flash root");
  EXPECT_EQ(commands[1].kind, EFrameCommand::PlayGesture);
  EXPECT_FLOAT_EQ(commands[1].time, 0.9f);
  EXPECT_EQ(commands[2].kind, EFrameCommand::StopEffect);
  EXPECT_FLOAT_EQ(commands[2].time, 1.0f);
  EXPECT_EQ(commands[2].parameters, nullptr);
  // Without commands the pointer is set to null as well, so the array of the previous call is not
  // left in it.
  EXPECT_EQ(ModelSequenceFrameCommands(animation->Sequence(1), commands), 0u);
  EXPECT_EQ(commands, nullptr);
  const AnimSequence* gone = &animation->Sequence(0);
  keep.reset();
  EXPECT_EQ(ModelSequenceFrameCommands(*gone, commands), 0u) << "they go with the animation";
}

// An entity whose render model brings the animation carries out the playing sequence's commands as
// its time passes them, each counted once.
TEST_F(ModelAnimationEntity, TheRenderModelsSequencesFireTheirFrameCommands) {
  RenderModel model;
  model.boneNames.PushBack(NameTable::Intern(StringView("root")));
  // With a duration of one second, seconds and cycle positions are the same number, which keeps
  // the times below easy to follow.
  RenderModel::SequenceDesc raise = Desc("raise", "OPEN", 1.0f, 0);
  raise.frameCommands.PushBack(Command(0.2f, "event"));
  raise.frameCommands.PushBack(Command(-0.6f, "stop_effect"));
  model.sequences.PushBack(raise);
  std::shared_ptr<void> keep;
  model.animation = BuildModelAnimation(model, keep);
  ASSERT_NE(model.animation, nullptr);
  AnimatedEntity* e = Animated("banner");
  ASSERT_NE(e, nullptr);
  e->m_renderModel = &model;
  // The render model was assigned directly to the member, so this call is what makes the entity
  // take up the animation that came with it.
  e->OnRenderModelChanged();
  // The counts are shared by the whole program, so they are cleared right before the activity
  // starts to leave out whatever ran earlier.
  WorldEntityTally::ResetCounts();
  e->StartActivity(FindActivity(StringView("OPEN")), false);
  // This brings the cycle to 0.4, past the command at 0.2 but short of 0.6. The next step brings
  // it to 0.8 and passes only the second one.
  e->ThinkFor(0.4f);
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::FrameCommand).acted, 1u) << "the event at 0.2 s";
  e->ThinkFor(0.4f);
  EXPECT_EQ(WorldEntityTally::Of(WorldEntityTally::Kind::FrameCommand).acted, 2u) << "then the one at 0.6";
  // Both the render model and the animation belong to this function, so the entity gives up both
  // before they go.
  e->m_renderModel = nullptr;
  e->SetAnimationModel(nullptr);
}

}  // namespace
}  // namespace Game_GameEntity_ModelAnimation_test
