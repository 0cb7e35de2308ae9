// Activities of animated entities: the name table, the start at spawn, requests kept while the model
// loads, the loop change that does not restart, and the replicated activity state with its wrapped
// time difference and its refusals.
#include "Game/GameEntity/AnimatedEntity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
extern "C" {
#include <lua.h>
}
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SoundEmitterComponent.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_GameEntity_AnimatedEntity_test {
namespace {
using animtest::GameWorldFixture;

// A failed lookup returns 0, the same index as NONE, so the found flag is what tells an unknown
// name from the real one. Case and a trailing blank both count as differences.
TEST(Activities, TheTableIsFixedAndCaseSensitive) {
  struct Row {
    const char* name;
    EActivity index;
    bool found;
  } rows[] = {{"NONE", 0, true},           {"IDLE", 1, true},
              {"TRANSITION", 4, true},     {"FALL", 29, true},
              {"ACT_FIRE8", 50, true},     {"CUSTOM1_END", 102, true},
              {"FPV_SIT_IDLE", 116, true}, {"open", 0, false},
              {"OPEN ", 0, false},         {"", 0, false}};
  for (const Row& r : rows) {
    // Starts as the opposite of what is expected, so a lookup that leaves the flag unwritten fails
    // the test.
    bool found = !r.found;
    EXPECT_EQ(FindActivity(StringView(r.name), &found), r.index) << r.name;
    EXPECT_EQ(found, r.found) << r.name;
  }
  // Going from index to name and back must give the same index, which also proves that no two
  // entries share a name.
  for (u32 i = 0; i < kActivityCount; ++i) EXPECT_EQ(FindActivity(StringView(ActivityName(i))), EActivity(i));
  // The last entry, FPV_SIT_IDLE, has index 116, so 117 is the first index past the end.
  EXPECT_EQ(ActivityName(117), nullptr);
  EXPECT_EQ(ActivityName(-1), nullptr);
}

class AnimatedEntityTest : public GameWorldFixture {
 protected:
  // Flips only the bit of the load component, which makes the entity believe that its model is
  // still on the way. The test decides when loading ends by clearing the bit and handing the model
  // over.
  static void SetLoading(EngineEntity* e, bool loading) {
    e->SetComponentBit(EntityModelLoadComponent::s_typeId, loading);
  }
};

TEST_F(AnimatedEntityTest, ThePlacementsActivityWinsOverTheDefinitions) {
  ASSERT_TRUE(ScriptSystem::Create());
  {
    // The inner block ends the life of the script table before ScriptSystem::Shutdown closes the
    // state that the table belongs to.
    ScriptTable def = ScriptTable::CreateTable(ScriptSystem::GetState());
    def.SetString("spawn_activity", "OPEN");
    animatedDef.scriptTable = &def;
    XmlDocument doc;
    const char text[] =
        "<l><e Name='a' Activity='NONE'/><e Name='b' Activity='CLOSE'/><e Name='c' Activity='close'/></l>";
    ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
    // NONE and the unknown lower-case name both leave the definition's OPEN in force and are saved
    // as NONE. CLOSE is in the table, so it wins and is kept as the saved activity.
    struct Row {
      const char* name;
      EActivity playing;
      EActivity saved;
    } rows[] = {{"a", kActivityOpen, kActivityNone},
                {"b", kActivityClose, kActivityClose},
                {"c", kActivityOpen, kActivityNone}};
    XmlNode node = doc.DocumentElement().FirstChild();
    for (const Row& r : rows) {
      AnimatedEntity* e = Make<AnimatedEntity>(world, animatedDef, r.name);
      SetLoading(e, true);  // the model arrives later: the request waits for it
      e->Spawn(Transform::Identity(), &def, &node);
      EXPECT_EQ(e->Pending().activity, r.playing) << r.name;
      SetLoading(e, false);
      // Taking the model carries out the waiting request and empties it, which is why Pending is
      // NONE below.
      e->SetAnimationModel(&rig.model);
      EXPECT_EQ(e->CurrentActivity(), r.playing) << r.name;
      EXPECT_EQ(e->SavedActivity(), r.saved) << r.name;
      EXPECT_EQ(e->Pending().activity, kActivityNone);
      // The rows follow the order of the XML elements, so both advance together.
      node = node.NextSibling();
    }
    // The definition belongs to the fixture and outlives this block, so its pointer to the local
    // table has to be cleared.
    animatedDef.scriptTable = nullptr;
  }
  ScriptSystem::Shutdown();
}

// There is room for one waiting request: a later one replaces the earlier, and the model's arrival
// plays what is left.
TEST_F(AnimatedEntityTest, RequestsWhileTheModelLoadsKeepTheLastOne) {
  AnimatedEntity* e = Animated("door");
  SetLoading(e, true);
  e->StartActivity(kActivityOpen, true);
  e->StartActivity(kActivityClose, false);
  EXPECT_EQ(e->Pending().activity, kActivityClose);
  EXPECT_EQ(e->Pending().loop, 0);
  e->StartActivity(kActivityOpen, true);
  e->SetActivityPose(kActivityClose, 2);  // the pose keeps the loop byte of the earlier request
  EXPECT_EQ(e->Pending().activity, kActivityClose);
  EXPECT_EQ(e->Pending().mode, 2);
  EXPECT_EQ(e->Pending().loop, 1);
  SetLoading(e, false);
  e->SetAnimationModel(&rig.model);
  ASSERT_NE(e->Controller(), nullptr);
  EXPECT_EQ(e->CurrentActivity(), kActivityClose);
  EXPECT_FLOAT_EQ(e->Controller()->Time(), 1.0f);  // posed at the end
  // A pose is held, not played: the controller stands at the end with rate 0.
  EXPECT_EQ(e->Controller()->Rate(), 0.0f);

  // Without a model and not loading the request is dropped; a model later plays nothing.
  AnimatedEntity* bare = Animated("bare");
  bare->StartActivity(kActivityOpen, true);
  EXPECT_EQ(bare->Pending().activity, kActivityNone);
  bare->SetAnimationModel(&rig.model);
  EXPECT_EQ(bare->CurrentActivity(), kActivityNone);
  EXPECT_TRUE(bare->IsActivityFinished());
}

TEST_F(AnimatedEntityTest, AThrownPiecePlaysItsActivityOnlyWhenItsModelHasIt) {
  // The fall activity stands for the pieces' one; a model without it and a plain entity do nothing.
  AnimatedEntity* animated = Animated("shard");
  animated->SetAnimationModel(&rig.model);
  // The animated piece has a sequence for FALL, so the request takes effect at once.
  StartPieceActivity(*animated, kActivityFall);
  EXPECT_EQ(animated->CurrentActivity(), kActivityFall);
  AnimatedEntity* bare = Animated("bare shard");
  bare->SetAnimationModel(&rig.bare);
  StartPieceActivity(*bare, kActivityFall);
  EXPECT_EQ(bare->CurrentActivity(), kActivityNone);
  EntityDef rockDef;
  rockDef.classRecord = &BaseEntity::s_class;
  rockDef.nameId = NameTable::Intern(StringView("rock"));
  // A BaseEntity that is not an AnimatedEntity, to show that the helper checks the class before it
  // treats the entity as animated.
  BaseEntity* plain = Make<BaseEntity>(world, rockDef, "plain");
  ASSERT_NE(plain, nullptr);
  ASSERT_FALSE(plain->IsA(AnimatedEntity::s_class));
  StartPieceActivity(*plain, kActivityFall);  // not animated: left alone
  plain->Remove();
}

// Asking whether a model animates an activity draws nothing from the shared random sequence (the
// pieces of a destruction draw their launch from it, and a has-test must not shift their draws).
TEST_F(AnimatedEntityTest, AskingForAnActivityLeavesTheSharedRandomSequenceAlone) {
  AnimatedEntity* e = Animated("door");
  e->SetAnimationModel(&rig.model);
  // A fixed seed gives a known state; comparing it after all the queries shows that none of them
  // drew a number.
  SharedRandom::Seed(7);
  const u32 state = SharedRandom::State();
  EXPECT_TRUE(e->HasSequenceForActivity(kActivityOpen));
  EXPECT_TRUE(e->HasSequenceForActivity(kActivityFall));
  // IDLE is 1, so this asks for activity 101, which is within the table but has no sequence in the
  // rig's model.
  EXPECT_FALSE(e->HasSequenceForActivity(kActivityIdle + 100));
  EXPECT_TRUE(rig.model.HasActivity(4)) << "a transition is a sequence of its activity too";
  EXPECT_FALSE(rig.bare.HasActivity(kActivityOpen));
  EXPECT_EQ(SharedRandom::State(), state);
}

// Models that name them hand out their render models; a model's animation comes with it.
class PieceModels : public ModelManager {
 public:
  // Finds a model by its interned name and answers null for a name it does not have. The reference
  // calls do nothing because the test itself owns the models.
  RenderModel* GetModel(u32 name, bool) override {
    for (RenderModel* m : models)
      if (m->name == name) return m;
    return nullptr;
  }
  void LoadSkin(RenderModel*, u32, bool, u32) override {}
  void AddRef(RenderModel*) override {}
  void Release(RenderModel*) override {}
  RenderModel* Fallback() override { return nullptr; }
  std::vector<RenderModel*> models;
};

// The render model an animated entity takes brings its animation; a model without one ends only what
// the former model brought.
TEST_F(AnimatedEntityTest, TheRenderModelBringsItsAnimation) {
  RenderModel animated, still;
  animated.animation = &rig.model;
  AnimatedEntity* e = Animated("door");
  // The entity takes the animation from the render model, so no separate SetAnimationModel call is
  // needed before an activity can start.
  e->SetRenderModel(&animated, 0, true);
  EXPECT_EQ(e->AnimationModel(), &rig.model);
  e->StartActivity(kActivityOpen, true);
  EXPECT_EQ(e->CurrentActivity(), kActivityOpen);
  // This model has no animation, and the one in use came with the former render model, so it goes
  // too.
  e->SetRenderModel(&still, 0, true);
  EXPECT_EQ(e->AnimationModel(), nullptr);
  e->SetAnimationModel(&rig.bare);  // by hand: a model change without animation keeps it
  // A render model that has an animation replaces even one set by hand; only a model without one
  // leaves the hand-set one in place, as the last two calls show.
  e->SetRenderModel(&animated, 0, true);
  EXPECT_EQ(e->AnimationModel(), &rig.model);
  e->SetAnimationModel(&rig.bare);
  e->SetRenderModel(&still, 0, true);
  EXPECT_EQ(e->AnimationModel(), &rig.bare);
}

// Through the game entity layer's installation: a destruction's thrown piece whose model animates the
// pieces' activity is made an animated entity and plays it; a piece of a still model stays plain.
TEST_F(AnimatedEntityTest, AThrownPieceWhoseModelAnimatesPlaysThePiecesActivity) {
  ASSERT_TRUE(ScriptSystem::Create());
  {
    // Thrown pieces are made from definitions found by class, so both classes need an entry in the
    // installed table.
    EntityDefTable defs;
    animtest::AddClassDefinitions(defs,
                                  {{"AnimatedEntity", &AnimatedEntity::s_class}, {"BaseEntity", &BaseEntity::s_class}});
    EntityDefTable::Install(&defs);
    const ClassDescriptor* listed[] = {&BaseEntity::s_class};
    // Registers the list that the test reads further down to find the pieces. It is kept under
    // BaseEntity, and the animated piece is expected in it as well.
    world.Container().RegisterClassLists(listed, 1);

    // The sequence carries the activity that the blow effects ask of their pieces. It lasts 3 s,
    // so it cannot have finished when the test looks.
    AnimSequence shattering = animtest::Sequence(BlowEffects::kPieceActivity, 3.0f);
    AnimModel pieceAnimation(rig.skeleton);
    pieceAnimation.AddSequence(&shattering);
    RenderModel shard, rock;
    shard.name = NameTable::Intern(StringView("models/shard"));
    shard.animation = &pieceAnimation;
    rock.name = NameTable::Intern(StringView("models/rock"));
    rock.animation = &rig.model;  // animates, but not the pieces' activity
    PieceModels models;
    models.models = {&shard, &rock};
    ModelManager::Set(&models);
    // Connects the blow effects to the game entity layer. Without it nothing here would decide
    // between an animated and a plain piece.
    InstallGameEntityHooks();

    // Two broken parts, both without physics, that differ in their model; the model alone decides
    // the class of the piece.
    const ScriptTable table = animtest::DefinitionTable(
        R"(broken_parts = { { model = "models/shard", physics = false }, { model = "models/rock", physics = false } })");
    BlowEffectPlay play;
    play.world = &world;
    play.layer = 3;
    play.table = &table;
    BlowEffects::Play(play);

    std::vector<EngineEntity*> pieces;
    for (EngineEntity* p : *world.Container().GetEntitiesOfClass(BaseEntity::s_class))
      if (!p->IsRemoved()) pieces.push_back(p);
    ASSERT_EQ(pieces.size(), 2u);
    // Finds the piece by the render model it took, so the test does not depend on the order in
    // which the pieces were made.
    const auto modelled = [&](const RenderModel& m) {
      for (EngineEntity* p : pieces)
        if (p->m_renderModel == &m) return p;
      return static_cast<EngineEntity*>(nullptr);
    };
    EngineEntity* animatedPiece = modelled(shard);
    EngineEntity* stillPiece = modelled(rock);
    ASSERT_TRUE(animatedPiece && stillPiece);
    ASSERT_TRUE(animatedPiece->IsA(AnimatedEntity::s_class));
    EXPECT_EQ(static_cast<AnimatedEntity*>(animatedPiece)->CurrentActivity(), BlowEffects::kPieceActivity);
    EXPECT_FALSE(static_cast<AnimatedEntity*>(animatedPiece)->Controller()->Finished())
        << "played once, from its start";
    // Compares the exact class, since IsA(BaseEntity) would hold for the animated piece as well.
    EXPECT_EQ(stillPiece->GetClass(), &BaseEntity::s_class);

    // The pieces point to models that live on this stack, so they are removed and swept before the
    // manager and the tables are taken away.
    for (EngineEntity* p : pieces) p->Remove();
    world.Container().SweepPendingDeletes();
    ModelManager::Set(nullptr);
    EntityDefTable::Install(nullptr);
    // The hooks and services are static and would carry over into later tests, so what the
    // installation set is put back to its empty state.
    BlowEffects::SetServices(BlowEffectServices{});
    BlowEffects::SetPlayer(nullptr);
    PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
    BaseEntity::s_levelHooks = BaseEntity::LevelHooks();
    BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
  }
  ScriptSystem::Shutdown();
}

// CLOSE lasts 1 s here, so seconds and the controller's time from 0 to 1 are the same number.
TEST_F(AnimatedEntityTest, TheSameActivityOnlyChangesTheLoopAndPlaysToItsEnd) {
  AnimatedEntity* e = Animated("door");
  e->SetAnimationModel(&rig.model);
  e->StartActivity(kActivityClose, true);
  e->ThinkFor(0.4f);
  // The answer is false because no new activity starts; the loop flag changes all the same, and
  // the time stays at 0.4.
  EXPECT_FALSE(e->SetActivityIfChanged(kActivityClose, false));
  EXPECT_NEAR(e->Controller()->Time(), 0.4f, 1e-5f);  // not restarted
  // 0.4 + 0.7 passes the end at 1. Had the loop still been on, the time would have wrapped to
  // about 0.1 and the sequence would not be finished.
  e->ThinkFor(0.7f);
  EXPECT_TRUE(e->Controller()->Finished());
  EXPECT_TRUE(e->IsActivityFinished());
  EXPECT_TRUE(e->SetActivityIfChanged(kActivityOpen, true));
  EXPECT_EQ(e->CurrentActivity(), kActivityOpen);
}

// The playback rate scales the playing sequence until the next activity starts at 1; the entity's
// animation speed scales every step whatever plays; neither takes a rate that is no number or negative.
TEST_F(AnimatedEntityTest, PlaybackRateAndAnimationSpeedScaleTheSteps) {
  AnimatedEntity* e = Animated("fan");
  // The controller comes with the model, so before that setting a rate fails and reading one gives
  // 0.
  EXPECT_FALSE(e->SetPlaybackRate(2.0f)) << "no controller yet";
  EXPECT_EQ(e->PlaybackRate(), 0.0f);
  e->SetAnimationModel(&rig.model);
  e->StartActivity(kActivityOpen, true);  // 10 s long
  ASSERT_TRUE(e->SetPlaybackRate(2.0f));
  // One second at rate 2 is 2 s of a 10 s sequence, hence 0.2.
  e->ThinkFor(1.0f);
  EXPECT_NEAR(e->Controller()->Time(), 0.2f, 1e-5f);
  // A refused rate has to leave the old one in place, which the two checks after the loop confirm
  // for both setters.
  for (f32 bad : {-1.0f, std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity()}) {
    EXPECT_FALSE(e->SetPlaybackRate(bad)) << bad;
    EXPECT_FALSE(e->SetAnimationSpeed(bad)) << bad;
  }
  EXPECT_FLOAT_EQ(e->PlaybackRate(), 2.0f);
  EXPECT_FLOAT_EQ(e->AnimationSpeed(), 1.0f);
  ASSERT_TRUE(e->SetAnimationSpeed(0.5f));
  // The step is 1 s × rate 2 × speed 0.5 = 1 s of 10, so the time goes from 0.2 to 0.3.
  e->ThinkFor(1.0f);
  EXPECT_NEAR(e->Controller()->Time(), 0.3f, 1e-5f) << "rate 2 at half speed";
  e->StartActivity(kActivityFall, true);  // 4 s long
  EXPECT_FLOAT_EQ(e->PlaybackRate(), 1.0f) << "a started activity plays at 1";
  // The start time is read rather than taken as 0, so the check measures the step alone: 1 s ×
  // rate 1 × speed 0.5 over 4 s is 0.125.
  const f32 start = e->Controller()->Time();
  e->ThinkFor(1.0f);
  EXPECT_NEAR(e->Controller()->Time() - start, 0.125f, 1e-5f) << "the speed stays across activities";
  ASSERT_TRUE(e->SetPlaybackRate(0.0f));
  const f32 held = e->Controller()->Time();
  e->ThinkFor(1.0f);
  EXPECT_EQ(e->Controller()->Time(), held) << "rate 0 stands still";
}

TEST_F(AnimatedEntityTest, AnActivityLastsAsLongAsItsLongestSequenceAtTheControllersSpeed) {
  // Two sequences of OPEN and a longer transition into it, which is not one the activity plays.
  AnimSequence open = animtest::Sequence(kActivityOpen, 10.0f), longer = animtest::Sequence(kActivityOpen, 12.0f),
               into = animtest::Sequence(kActivityOpen, 30.0f);
  into.transitionFrom = kActivityClose;
  into.transitionTo = kActivityOpen;
  AnimModel model{rig.skeleton};
  // The transition is added first and is the longest, so taking the first sequence or the plain
  // maximum would give 30 and fail.
  for (const AnimSequence* s : {&into, &open, &longer}) model.AddSequence(s);
  AnimatedEntity* e = Animated("gate");
  EXPECT_EQ(e->GetActivityDuration(kActivityOpen), 0.0f);  // no model
  e->SetAnimationModel(&model);
  EXPECT_FLOAT_EQ(e->GetActivityDuration(kActivityOpen), 12.0f);
  EXPECT_EQ(e->GetActivityDuration(kActivityClose), 0.0f);
  // The duration is 12 s divided by the size of the rate: 6 at 2, 24 at 0.5, and 6 again at -2. A
  // rate of 0 cannot divide and gives the plain 12.
  const struct { f32 rate, seconds; } rates[] = {{2.0f, 6.0f}, {0.5f, 24.0f}, {-2.0f, 6.0f}, {0.0f, 12.0f}};
  for (const auto& r : rates) {
    e->Controller()->SetRate(r.rate);
    EXPECT_FLOAT_EQ(e->GetActivityDuration(kActivityOpen), r.seconds) << r.rate;
  }
}

// The battle's tally: a plain animated entity the level placed (not one that code made), and each
// activity its actions or scripts started by name, with the activity's seconds; a name that finds no
// activity starts nothing.
TEST_F(AnimatedEntityTest, TheTallyCountsThePlacedEntityAndEachActivityStartedByName) {
  // The counts are static, so they are cleared before the test and again at its end.
  WorldEntityTally::ResetCounts();
  XmlDocument doc;
  const XmlNode element = doc.CreateRoot("Entity");
  // The XML element marks this entity as placed by the level. The second one is made without an
  // element and must not be counted.
  AnimatedEntity* e = Make<AnimatedEntity>(world, animatedDef, "banner", &element, kNoNetworkId, 9);
  Make<AnimatedEntity>(world, animatedDef, "plate");
  e->SetAnimationModel(&rig.model);
  {
    // Catches the error that the unknown name logs.
    TestLog log;
    EXPECT_FALSE(e->SetActivityByName(StringView("raise"), false));
  }
  ASSERT_TRUE(e->SetActivityByName(StringView("OPEN"), false));
  // Starting the activity that is already playing counts again, so two starts are tallied and the
  // amount is twice the duration of OPEN.
  ASSERT_TRUE(e->SetActivityByName(StringView("OPEN"), true));
  const WorldEntityTally::Counts& c = WorldEntityTally::Of(WorldEntityTally::Kind::AnimatedEntity);
  EXPECT_EQ(c.placed, 1u);
  EXPECT_EQ(c.acted, 2u);
  EXPECT_GT(e->GetActivityDuration(kActivityOpen), 0.0f);
  EXPECT_DOUBLE_EQ(c.amount, 2.0 * e->GetActivityDuration(kActivityOpen));
  WorldEntityTally::ResetCounts();
}

TEST_F(AnimatedEntityTest, NamesAreLookedUpExactlyAndTheActivityPropertySavesTheName) {
  AnimatedEntity* e = Make<AnimatedEntity>(world, animatedDef, "door", nullptr, kNoNetworkId, 9);
  e->SetAnimationModel(&rig.model);
  {
    TestLog log;
    EXPECT_FALSE(e->SetActivityByName(StringView("open"), true));
    // The message quotes the name as it was given, which lets a level author find the misspelt
    // entry.
    EXPECT_TRUE(log.Has(LOG_ERROR, "Can't find activity name 'open' for entity: "));
  }
  EXPECT_TRUE(e->SetActivityByName(StringView("OPEN"), false));
  EXPECT_STREQ(e->CurrentActivityName(), "OPEN");

  // Setting the property as text starts the activity as well as storing the name, and reading it
  // back gives the same text.
  EXPECT_TRUE(e->SetAttribute(StringView("activity"), StringView("CLOSE")));
  EXPECT_EQ(e->CurrentActivity(), kActivityClose);
  PropertyValue v;
  ASSERT_TRUE(e->GetAttribute(StringView("activity"), v));
  EXPECT_EQ(v.Text(), StringView("CLOSE"));
  XmlDocument doc;
  XmlNode node = doc.CreateRoot("e");
  e->Save(&node, true);
  // The saved name is the one set through the property; the OPEN started by name before it does
  // not show up.
  EXPECT_STREQ(node.GetAttribute("Activity"), "CLOSE");
}

// Its own actions first, the game entity's after them.
TEST_F(AnimatedEntityTest, TheGameEntitysActionsReachIt) {
  AnimatedEntity* e = Animated("door");
  e->SetAnimationModel(&rig.model);
  // The queue's immediate path delivers the action by name with its parameter as text, so this
  // covers the name lookup as well as the effect.
  ActionEventQueue::FireNow(e, StringView("SetActivityLooped"), StringView("OPEN"));
  EXPECT_EQ(e->CurrentActivity(), kActivityOpen);
  ActionEventQueue::FireNow(e, StringView("DisableDrawing"), StringView(""));
  EXPECT_NE(e->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  // Neither this action nor DisableDrawing is one of the activities; both have to be handed on to
  // the game entity.
  ActionEventQueue::FireNow(e, StringView("Remove"), StringView(""));
  EXPECT_TRUE(e->IsRemoved());
}

// A server entity's state read by a replica, without a baseline (the loopback test covers baselines).
struct Wire {
  // `out` is what travels to the replica. `copy` receives the state that the delta writer keeps
  // beside it, which a later record could use as its baseline.
  BitStream out, copy;
  void Write(const AnimatedEntity& e, bool full) {
    // The first argument is the baseline. With null there is nothing to compare with, so the
    // record is written in full width.
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    e.WriteActivityState(w, full);
  }
  bool Read(AnimatedEntity& e, bool full) {
    // Reads exactly the bytes in use, so a reader that wants more than was written runs out of
    // data.
    BitStream in(out.data, out.BytesUsed());
    BitStream c;
    BitStreamDelta r(nullptr, &c, nullptr, &in);
    return e.ReadActivityState(r, full);
  }
};

TEST_F(AnimatedEntityTest, TheFullRecordHasItsFixedBits) {
  AnimatedEntity* e = Animated("door");
  e->SetAnimationModel(&rig.model);
  e->StartActivity(kActivityOpen, true);
  e->ThinkFor(5.0f);
  Wire w;
  w.Write(*e, true);
  const u8 expected[] = {0x07, 0x00, 0x00, 0x00, 0x83, 0x80, 0x00, 0x00, 0x00, 0x40, 0x00};
  // A full record is 32 bits for the activity, 1 for the loop, 32 for the last activity and 16 for
  // the time: 81 bits, which take 11 bytes.
  ASSERT_EQ(w.out.bitsUsed, 81u);
  EXPECT_EQ(std::vector<u8>(w.out.data, w.out.data + w.out.BytesUsed()),
            std::vector<u8>(expected, expected + sizeof(expected)));
  Wire t;
  t.Write(*e, false);
  // The short record leaves out the activities and the loop; its 16 bits are the width of the time
  // alone.
  EXPECT_EQ(t.out.bitsUsed, 16u);
}

TEST_F(AnimatedEntityTest, TheReplicaFollowsAndCorrectsOnlyLargeDrift) {
  // The plain difference is 0.02 - 0.98 = -0.96. On a loop the shorter way round is +0.04; without
  // a loop it stays -0.96. A difference of 0.3 is below half a turn and is not wrapped.
  EXPECT_NEAR(ActivityTimeDifference(0.02f, 0.98f, true), 0.04f, 1e-5f);
  EXPECT_NEAR(ActivityTimeDifference(0.02f, 0.98f, false), -0.96f, 1e-5f);
  EXPECT_NEAR(ActivityTimeDifference(0.4f, 0.1f, true), 0.3f, 1e-5f);

  AnimatedEntity* server = Animated("server");
  AnimatedEntity* replica = Animated("replica");
  server->SetAnimationModel(&rig.model);
  replica->SetAnimationModel(&rig.model);
  server->StartActivity(kActivityOpen, true);
  Wire first;
  first.Write(*server, true);
  ASSERT_TRUE(first.Read(*replica, true));
  EXPECT_EQ(replica->CurrentActivity(), kActivityOpen);

  // 0.98 against 0.02 on a looping sequence is 0.04 apart: 0.4 s of a 10 s sequence, corrected.
  server->Controller()->SetRate(1.0f);
  // On the 10 s sequence the server comes to 0.98, while the replica passes the end and wraps from
  // 1.02 to 0.02.
  server->ThinkFor(9.8f);
  replica->ThinkFor(10.2f);
  EXPECT_NEAR(replica->Controller()->Time(), 0.02f, 1e-4f);
  Wire drift;
  drift.Write(*server, false);
  // The short record carries no activity, so the replica keeps playing the same one and has just
  // its time set.
  ASSERT_TRUE(drift.Read(*replica, false));
  EXPECT_NEAR(replica->Controller()->Time(), 0.98f, 1e-4f);
  // A small drift is left alone.
  replica->ThinkFor(0.2f);
  // The replica has gone 0.2 s and the server 0.1 s since they agreed, so they are 0.1 s apart,
  // below what gets corrected.
  server->ThinkFor(0.1f);
  Wire small;
  small.Write(*server, false);
  // Compared exactly afterwards, because an uncorrected time must not change at all.
  const f32 before = replica->Controller()->Time();
  ASSERT_TRUE(small.Read(*replica, false));
  EXPECT_EQ(replica->Controller()->Time(), before);
  // A stopped controller (speed 0) is not corrected and does not divide by it.
  replica->Controller()->SetRate(0.0f);
  // The server runs 3 s ahead of the standing replica, far more than the 0.4 s that was corrected
  // above, so only the rate of 0 can hold the correction back.
  server->ThinkFor(3.0f);
  Wire stopped;
  stopped.Write(*server, false);
  ASSERT_TRUE(stopped.Read(*replica, false));
  EXPECT_EQ(replica->Controller()->Time(), before);
}

TEST_F(AnimatedEntityTest, NoActivityShowsTheLastOnesEndPose) {
  AnimatedEntity* server = Animated("server");
  AnimatedEntity* replica = Animated("replica");
  server->SetAnimationModel(&rig.model);
  replica->SetAnimationModel(&rig.model);
  // CLOSE lasts 1 s and does not loop, so 2 s carry it past its end; clearing it takes the next
  // step.
  server->StartActivity(kActivityClose, false);
  server->ThinkFor(2.0f);  // finished
  server->ThinkFor(0.1f);  // and cleared: current NONE, last CLOSE
  ASSERT_EQ(server->CurrentActivity(), kActivityNone);
  Wire w;
  w.Write(*server, true);
  // The record says NONE with CLOSE as the last activity. The replica, which never played CLOSE,
  // shows that one's final pose so that both look alike.
  ASSERT_TRUE(w.Read(*replica, true));
  EXPECT_EQ(replica->CurrentActivity(), kActivityClose);
  EXPECT_FLOAT_EQ(replica->Controller()->Time(), 1.0f);
}

TEST_F(AnimatedEntityTest, ARecordOutsideTheTableOrCutShortAppliesNothing) {
  AnimatedEntity* replica = Animated("replica");
  replica->SetAnimationModel(&rig.model);
  replica->StartActivity(kActivityOpen, true);
  // The first row has an activity one past the table, the second a last activity far outside it,
  // and the third ends too early. Each must be refused before anything is applied.
  struct Row {
    u32 activity, last;
    bool cut;
  } rows[] = {{117, 1, false}, {1, 0xFFFFFFFFu, false}, {kActivityClose, kActivityClose, true}};
  for (const Row& r : rows) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    // Writes the fields by hand in the order of the full record, since a real entity could not
    // produce these values.
    w.WriteUInt32(r.activity);
    w.WriteBool(true);
    w.WriteUInt32(r.last);
    if (!r.cut) w.WriteU16(100);
    // The cut row has 32 + 1 + 32 = 65 bits in 9 bytes. Dropping one byte leaves 64 bits, so the
    // reader runs out inside the last activity.
    BitStream in(out.data, out.BytesUsed() - (r.cut ? 1 : 0));
    BitStream c;
    BitStreamDelta rd(nullptr, &c, nullptr, &in);
    TestLog log;
    EXPECT_FALSE(replica->ReadActivityState(rd, true));
    // OPEN was started before the loop and must survive each row, also the one whose first fields
    // are valid.
    EXPECT_EQ(replica->CurrentActivity(), kActivityOpen);
  }
}

}  // namespace

namespace {

class AnimatedEntityIK : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
  }
  void TearDown() override {
    animatedDef.scriptTable = nullptr;
    // Lets go of the table while the script state still exists. The world is torn down next, and
    // the script system last.
    def = ScriptTable();
    GameWorldFixture::TearDown();
    ScriptSystem::Shutdown();
  }
  // Makes an entity whose definition holds the given IK table. The table is a member because the
  // definition keeps a pointer to it after this returns.
  AnimatedEntity* WithIK(const char* ik) {
    def = animtest::DefinitionTable(std::string("IK = ") + ik);
    animatedDef.scriptTable = &def;
    AnimatedEntity* e = Animated("arm");
    e->SetAnimationModel(&rig.model);
    return e;
  }
  ScriptTable def;
};

TEST_F(AnimatedEntityIK, ChainsComeFromTheDefinitionAndSolveOnRequest) {
  TestLog log;
  AnimatedEntity* e = WithIK(R"({ chains = {
      { root = "root", effector = "lid", solver_steps_num = 30, goal_threshold = 0.01 },
      { root = "root", effector = "nothing" } } })");
  // Both chains are counted although the second names a bone that the skeleton lacks, so later
  // chains keep the index that the definition gave them.
  ASSERT_EQ(e->IK().ChainCount(), 2u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Effector bone not found"));
  // One step gives the entity a pose, from which the solver then starts.
  e->ThinkFor(0.1f);

  // The lid (one unit up from the root) swings to the target one unit along +x.
  EXPECT_TRUE(e->SolveIKImmediately(Vec3(1, 0, 0), Vec3(0, 0, 0), 0, false));
  const Vec3 lid = e->Pose()->Model(1).translation;
  EXPECT_NEAR(lid.x, 1.0f, 0.05f);
  EXPECT_NEAR(lid.y, 0.0f, 0.05f);
  // The invalid chain keeps its index and answers false; so does one outside the list.
  EXPECT_FALSE(e->SolveIKImmediately(Vec3(1, 0, 0), Vec3(0, 0, 0), 1, true));
  EXPECT_FALSE(e->SolveIKImmediately(Vec3(1, 0, 0), Vec3(0, 0, 0), 7, true));
  // A factor that is not a number is refused with a logged error, though chain 0 itself is valid.
  EXPECT_FALSE(e->SetIKSpeedFactor(std::nanf(""), 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "SetIKSpeedFactor"));
  EXPECT_TRUE(e->SetIKSpeedFactor(2.0f, 0));

  // Applied continuously, the solved rotations are written over the animation's next pose.
  const Quat solved = e->Pose()->Local(1).rotation;
  e->ApplyIKChainContinuously(0, true);
  // OPEN turns the lid itself. Without the continuous chain this step would replace the solved
  // rotation.
  e->StartActivity(kActivityOpen, true);
  e->ThinkFor(5.0f);
  // The dot product of two unit quaternions is ±1 for the same rotation, since q and -q turn
  // alike; hence the absolute value.
  EXPECT_NEAR(std::fabs(Dot4(Vec4(e->Pose()->Local(1).rotation.x, e->Pose()->Local(1).rotation.y,
                                  e->Pose()->Local(1).rotation.z, e->Pose()->Local(1).rotation.w),
                             Vec4(solved.x, solved.y, solved.z, solved.w))),
              1.0f, 1e-4f);
  e->ApplyIKChainContinuously(0, false);
  e->ThinkFor(0.5f);
  // With the chain off, the animation's own rotation shows again. Below 0.999 the two differ by
  // more than about 0.09 rad.
  EXPECT_LT(std::fabs(Dot4(Vec4(e->Pose()->Local(1).rotation.x, e->Pose()->Local(1).rotation.y,
                                e->Pose()->Local(1).rotation.z, e->Pose()->Local(1).rotation.w),
                           Vec4(solved.x, solved.y, solved.z, solved.w))),
            0.999f);
}

// The class's script methods reach the activities and the chains; a wrong argument is the script's
// error and changes nothing.
TEST_F(AnimatedEntityIK, ScriptMethodsReachTheActivitiesAndTheChains) {
  AnimatedEntity* e = WithIK(R"({ chains = {
      { root = "root", effector = "lid", solver_steps_num = 30, goal_threshold = 0.01 } } })");
  e->ThinkFor(0.1f);
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = ScriptSystem::GetState();
  // The entity and the two vectors become Lua globals, so the chunks below can name them.
  sys->PushObject(e);
  lua_setglobal(L, "arm");
  ScriptValueAccess::PushVec3(L, Vec3(1, 0, 0));
  lua_setglobal(L, "target");
  ScriptValueAccess::PushVec3(L, Vec3(0, 0, 0));
  lua_setglobal(L, "none");
  // Answers false when the chunk raises an error, which is how the wrong arguments below are
  // detected.
  auto run = [&](const char* text) { return sys->RunScriptChunk(text, StringView("test"), false); };

  ASSERT_TRUE(run("arm:SetActivity('OPEN', true) name = arm:GetCurrentActivityName() done = arm:IsActivityFinished()"));
  EXPECT_EQ(e->CurrentActivity(), kActivityOpen);
  lua_getglobal(L, "name");
  EXPECT_STREQ(lua_tostring(L, -1), "OPEN");
  lua_getglobal(L, "done");
  EXPECT_FALSE(lua_toboolean(L, -1));
  // Takes both globals read above off the stack, so that it is as high as before.
  lua_pop(L, 2);
  // A number is not accepted as an activity name. The call raises an error before it touches the
  // entity, so OPEN goes on playing.
  EXPECT_FALSE(run("arm:SetActivity(7, true)"));
  EXPECT_EQ(e->CurrentActivity(), kActivityOpen);

  // An error in any of the three calls would end the chunk, so its success covers the speed factor
  // and the continuous chain too.
  ASSERT_TRUE(
      run("solved = arm:SolveIKImmediately(target, none, 0, false) "
          "arm:SetIKSpeedFactor(2, 0) arm:ApplyIKChainTransfromContinuesly(0, true)"));
  lua_getglobal(L, "solved");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  EXPECT_NEAR(e->Pose()->Model(1).translation.x, 1.0f, 0.05f);
  EXPECT_FALSE(run("arm:SolveIKImmediately(1, none, 0, false)")) << "a number is no vector";
}

}  // namespace

namespace {

// A mast with a two-bone antenna on the rig's root.
struct AntennaRig {
  // The model is built on the skeleton, so the skeleton must be declared, and thereby constructed,
  // before it.
  AnimSkeleton skeleton;
  AnimSequence idle = animtest::Sequence(kActivityIdle, 2.0f);
  AnimModel model{skeleton};
  Vector<JiggleGroupDesc> groups;
  AntennaRig() {
    // Bones are numbered in the order they are added, from root 0 to antenna2 4, and parents are
    // given by number. The antenna therefore hangs on the mast, 2, through 3.
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    skeleton.AddBone(StringView("lid"), 0, BoneTransform{Vec3(0, 1, 0), Quat::Identity()});
    skeleton.AddBone(StringView("mast"), 0, BoneTransform{Vec3(0, 0, 2), Quat::Identity()});
    skeleton.AddBone(StringView("antenna1"), 2, BoneTransform{Vec3(0, 0.5f, 0), Quat::Identity()});
    skeleton.AddBone(StringView("antenna2"), 3, BoneTransform{Vec3(0, 0.5f, 0), Quat::Identity()});
    model.AddSequence(&idle);
    JiggleGroupDesc& g = groups.EmplaceBack();
    // The group's root is the mast; bones 3 and 4 above it are the ones that swing.
    g.rootBone = 2;
    for (i32 bone : {3, 4}) {
      JiggleBoneDesc& b = g.bones.EmplaceBack();
      b.bone = bone;
      b.offset = Vec3(0, 0.25f, 0);
      b.mass = 0.5f;
      // Each pass fills one of the first three axes and its counterpart in the last three, so all
      // six are set.
      for (u32 a = 0; a < 3; ++a) {
        b.axes[a] = {1, 30.0f, 1.0f, -0.6f, 0.6f, 1.0f, 0.0f};
        b.axes[a + 3] = {0, 0, 1.0f, 0, 0, 1.0f, 0.0f};
      }
    }
  }
};

// The angle in radians by which a bone is turned. w is the cosine of half the angle; fabs joins q
// and -q, and fmin keeps a rounding excess over 1 from making acos return NaN. The antenna's bind
// rotation is the identity, so this is its deflection.
f32 Swing(const AnimatedEntity& e, u32 bone) {
  const Quat q = const_cast<AnimatedEntity&>(e).Pose()->Local(bone).rotation;
  return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w)));
}

TEST_F(AnimatedEntityTest, JigglesSwingWhenTheEntityTravelsNotWhenItJumps) {
  AntennaRig antenna;
  const Vec3 viewer(0, 0, 10);
  // Simulation depends on a view being near. This viewer stands 10 units away, well within the
  // limit.
  AnimatedEntity::SetJiggleViewers(&viewer, 1);
  AnimatedEntity* e = Animated("rover");
  e->SetAnimationModel(&antenna.model);
  e->SetJiggleGroups(antenna.groups);
  ASSERT_EQ(e->Jiggles().SystemCount(), 1u);
  e->StartActivity(kActivityIdle, true);
  // Raises the global frame counter before each step, so that successive steps count as separate
  // frames of a thirtieth of a second.
  auto frame = [&] {
    ++g_FrameTimer.frameCounter;
    e->ThinkFor(1.0f / 30.0f);
  };
  // Some frames at rest first, so that nothing left from the spawn is taken for a swing.
  for (int f = 0; f < 5; ++f) frame();
  // A jump of 5 units: carried along, no swing.
  ASSERT_TRUE(e->SetPos(Vec3(5, 0, 0)));
  frame();
  EXPECT_LT(Swing(*e, 3), 0.01f);
  // Travelling sideways: the antenna lags behind.
  f32 most = 0.0f;
  for (int f = 0; f < 20; ++f) {
    // 0.2 units in each frame is 6 units per second, a steady pull to the side.
    ASSERT_TRUE(e->MovePos(e->GetTransform().position + Vec3(0.2f, 0, 0)));
    frame();
    // The largest swing is kept, since the antenna may be passing through its rest position in the
    // last frame.
    most = std::fmax(most, Swing(*e, 3));
  }
  EXPECT_GT(most, 0.05f);
  // Beyond 100 units of every view nothing is simulated.
  const Vec3 far(500, 0, 0);
  AnimatedEntity::SetJiggleViewers(&far, 1);
  // Puts the bone back to its bind pose, so that the swing left from the travelling does not
  // count. If the jiggles still ran, the same motion would turn it again.
  e->Pose()->Local(3) = antenna.skeleton.Bind(3);
  for (int f = 0; f < 5; ++f) {
    ASSERT_TRUE(e->MovePos(e->GetTransform().position + Vec3(0.2f, 0, 0)));
    frame();
  }
  EXPECT_LT(Swing(*e, 3), 1e-4f);
  // The viewers are static, so they are cleared for the tests that follow.
  AnimatedEntity::SetJiggleViewers(nullptr, 0);
}

}  // namespace

namespace {

// A sound service whose cues carry `reach` metres and whose listener stands at `listener` (kept, as the
// service keeps it, at the sound's distance scale).
struct ReachSound final : FakeSoundSystem {
  f32 reach = 50.0f;
  Vec3 listener;
  f32 CueMaximumDistance(u32) const override { return reach; }
  Vec3 ListenerPosition() const override { return listener; }
  // The live instances the entity holds on a channel.
  std::vector<Instance*> OnChannel(EngineEntity& e, i32 channel) {
    // An entity without an emitter gives an empty list. Entries whose instance is gone or has
    // stopped are passed over, so the size is the number of sounds now heard on the channel.
    std::vector<Instance*> out;
    if (const SoundEmitter* emitter = e.GetSoundEmitter())
      for (const SoundEmitter::Entry& entry : emitter->entries)
        if (entry.channel == channel && Live(entry.handle) && Live(entry.handle)->state == CUE_INSTANCE_PLAYING)
          out.push_back(Live(entry.handle));
    return out;
  }
};

class AnimatedEntitySound : public GameWorldFixture {
 protected:
  void TearDown() override {
    // The distance scale is a global variable that the test changes, so it is reset even when a
    // check has ended the test early.
    Sound_HackDistanceScale.ResetToDefault();
    GameWorldFixture::TearDown();
  }
  ReachSound sound;
};

TEST_F(AnimatedEntitySound, TheCycleSoundLoopsWhileTheListenerIsWithinTheCuesReach) {
  // Set on the rig's sequence before the entity plays it, since the sequence is where the cycle
  // sound comes from.
  rig.open.cycleSound = "cue_hum";
  AnimatedEntity* e = Animated("generator");
  e->SetAnimationModel(&rig.model);
  e->StartActivity(kActivityOpen, true);
  e->ThinkFor(0.1f);
  std::vector<FakeSoundSystem::Instance*> playing = sound.OnChannel(*e, AnimatedEntity::kCycleSoundChannel);
  ASSERT_EQ(playing.size(), 1u);
  EXPECT_EQ(playing[0]->cue, NameTable::Intern(StringView("cue_hum")));
  EXPECT_EQ(e->CycleSound(), StringView("cue_hum"));
  // The reach of 50 is kept squared, 50 × 50 = 2500, so it can be compared with a squared
  // distance.
  EXPECT_FLOAT_EQ(e->CycleSoundDistanceSq(), 2500.0f);
  const i32 first = playing[0]->handle;
  e->ThinkFor(0.1f);  // already playing: not started again
  ASSERT_EQ(sound.OnChannel(*e, 1).size(), 1u);
  // The same handle shows that the sound kept running; a restart would also leave one instance on
  // the channel.
  EXPECT_EQ(sound.OnChannel(*e, 1)[0]->handle, first);

  struct Row {
    f32 scale;
    Vec3 listener;  // as the service keeps it
    bool heard;
  } rows[] = {
      {1.0f, Vec3(49, 0, 0), true},
      {1.0f, Vec3(0, 51, 0), false},
      // At scale 2 the kept 80 is 40 m away: within reach; 120 is 60 m.
      {2.0f, Vec3(80, 0, 0), true},
      {2.0f, Vec3(120, 0, 0), false},
  };
  // The rows build on each other: the sound plays at first, stops in the second row, starts again
  // in the third and stops in the fourth.
  for (const Row& r : rows) {
    Sound_HackDistanceScale.SetFloat(r.scale);
    sound.listener = r.listener;
    e->ThinkFor(0.1f);
    EXPECT_EQ(sound.OnChannel(*e, 1).size(), r.heard ? 1u : 0u) << r.scale << " " << r.listener.x;
  }

  // A sequence without a cycle sound stops it; so does the removal.
  sound.listener = Vec3();
  Sound_HackDistanceScale.SetFloat(1.0f);
  // IDLE has no cycle sound in the rig, so the channel falls silent and the stored name becomes
  // empty.
  e->StartActivity(kActivityIdle, true);
  e->ThinkFor(0.1f);
  EXPECT_TRUE(sound.OnChannel(*e, 1).empty());
  EXPECT_EQ(e->CycleSound().len, 0u);
  e->StartActivity(kActivityOpen, true);
  e->ThinkFor(0.1f);
  ASSERT_EQ(sound.OnChannel(*e, 1).size(), 1u);
  FakeSoundSystem::Instance* hum = sound.OnChannel(*e, 1)[0];
  // Channels 2 and 3 carry sounds that the removal has to stop like the cycle sound on 1. Channel
  // 0 holds the one-shot cue, which is left to end by itself.
  SoundEmitterComponent::StartSound(*e, 2, StringView("cue_chain"), kSoundOnEntity);
  SoundEmitterComponent::StartSound(*e, 3, StringView("cue_chain"), kSoundOnEntity);
  SoundEmitterComponent::StartSound(*e, 0, StringView("cue_clank"), kSoundOnEntity);
  ASSERT_EQ(sound.OnChannel(*e, 2).size(), 1u);
  // The instances are fetched before the removal, because afterwards the entity's emitter may no
  // longer list them.
  FakeSoundSystem::Instance* two = sound.OnChannel(*e, 2)[0];
  FakeSoundSystem::Instance* three = sound.OnChannel(*e, 3)[0];
  FakeSoundSystem::Instance* zero = sound.OnChannel(*e, 0)[0];
  e->Remove();
  EXPECT_EQ(hum->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(two->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(three->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(zero->state, CUE_INSTANCE_PLAYING) << "a one-shot cue plays out";
}

Quat RotationOf(const Matrix4& m) { return Transform::Decompose(m).rotation; }

// A mast with a two-bone antenna and no IDLE sequence.
struct AntennaRigForIdle {
  // The same bones as the other antenna, but OPEN is the single sequence, which forces the idle
  // query to do without one.
  AnimSkeleton skeleton;
  AnimSequence open = animtest::Sequence(kActivityOpen, 2.0f);
  AnimModel model{skeleton};
  AntennaRigForIdle() {
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    skeleton.AddBone(StringView("lid"), 0, BoneTransform{Vec3(0, 1, 0), Quat::Identity()});
    skeleton.AddBone(StringView("mast"), 0, BoneTransform{Vec3(0, 0, 2), Quat::Identity()});
    skeleton.AddBone(StringView("antenna1"), 2, BoneTransform{Vec3(0, 0.5f, 0), Quat::Identity()});
    skeleton.AddBone(StringView("antenna2"), 3, BoneTransform{Vec3(0, 0.5f, 0), Quat::Identity()});
    model.AddSequence(&open);
  }
};

TEST_F(AnimatedEntityTest, TheIdleBoneTransformIsTheIdlePoseWhateverPlays) {
  // OPEN swings the lid about x; IDLE about z.
  rig.open.keys[3].rotation = Quat::FromAxisAngle(Vec3(1, 0, 0), 1.0f);
  AnimatedEntity* e = Animated("door");
  // Without a model there is no skeleton to ask, and the zero translation is that of an identity
  // matrix.
  EXPECT_EQ(e->GetIdleBoneTransform(1).Translation(), Vec3(0, 0, 0)) << "no model: the identity";
  e->SetAnimationModel(&rig.model);
  e->StartActivity(kActivityOpen, false);
  e->ThinkFor(5.0f);  // OPEN at its middle
  ASSERT_NEAR(e->Controller()->Time(), 0.5f, 1e-4f);

  // The lid keeps its place one unit above the root; OPEN and IDLE differ in its rotation alone.
  const Matrix4 lid = e->GetIdleBoneTransform(1);
  EXPECT_NEAR(lid.Translation().y, 1.0f, 1e-5f);
  // At time 0.5 IDLE has turned the lid by 0.5 rad about z. The query uses the controller's time
  // but not the sequence that the controller plays.
  const Quat want = Quat::FromAxisAngle(Vec3(0, 0, 1), 0.5f);  // IDLE at the controller's time
  const Quat got = RotationOf(lid);
  EXPECT_NEAR(std::fabs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w), 1.0f, 1e-5f);
  // OPEN reaches 1 rad about x at its end, so 0.5 rad at the middle. The quaternion's x is the
  // sine of half of that, 0.25.
  const Quat live = e->Pose()->Local(1).rotation;  // what plays is turned about x
  EXPECT_NEAR(std::fabs(live.x), std::sin(0.25f), 1e-4f);

  // Without an IDLE sequence the bind pose, composed through the parents.
  AntennaRigForIdle antenna;
  AnimatedEntity* mast = Animated("mast");
  mast->SetAnimationModel(&antenna.model);
  // The mast gives z 2, and the two antenna bones add 0.5 each to y, so bone 4 is at (0, 1, 2).
  // Its own offset alone would be (0, 0.5, 0).
  const Vec3 tip = mast->GetIdleBoneTransform(4).Translation();
  EXPECT_NEAR(tip.x, 0.0f, 1e-6f);
  EXPECT_NEAR(tip.y, 1.0f, 1e-6f);
  EXPECT_NEAR(tip.z, 2.0f, 1e-6f);
  EXPECT_EQ(mast->GetIdleBoneTransform(9).Translation(), Vec3(0, 0, 0)) << "no such bone";
  // A negative index is refused like one past the last bone, and both give the identity.
  EXPECT_EQ(mast->GetIdleBoneTransform(-1).Translation(), Vec3(0, 0, 0));
}

TEST_F(AnimatedEntityTest, PoseParameterQueriesLookAtTheSequenceAndItsBlendChildren) {
  AnimSequence child = animtest::Sequence(kActivityFall, 4.0f);
  // FALL itself uses no parameter 5; the child has it, and on the Y axis, so both the children and
  // the second axis have to be searched.
  child.poseParameterY = 5;
  rig.open.poseParameterX = 3;
  rig.fall.subSequences.PushBack(&child);
  AnimatedEntity* e = Animated("door");
  EXPECT_FALSE(e->ActivityUsesPoseParameter(kActivityOpen, 3)) << "no model";
  e->SetAnimationModel(&rig.model);
  // The row with -1 checks that a negative parameter never matches, and the one with activity 10
  // that an activity without a sequence answers false.
  struct Row {
    EActivity activity;
    i32 parameter;
    bool uses;
  } rows[] = {{kActivityOpen, 3, true},  {kActivityOpen, 5, false}, {kActivityFall, 5, true},
              {kActivityFall, 3, false}, {kActivityIdle, 3, false}, {kActivityOpen, -1, false},
              {EActivity(10), 3, false}};
  for (const Row& r : rows)
    EXPECT_EQ(e->ActivityUsesPoseParameter(r.activity, r.parameter), r.uses) << r.activity << " " << r.parameter;
  EXPECT_FALSE(e->CurrentSequenceUsesPoseParameter(3)) << "nothing plays";
  e->StartActivity(kActivityFall, true);
  // The question about the current sequence also looks into the blend children, as the one by
  // activity does.
  EXPECT_TRUE(e->CurrentSequenceUsesPoseParameter(5));
  EXPECT_FALSE(e->CurrentSequenceUsesPoseParameter(3));
}

}  // namespace

namespace {

TEST_F(AnimatedEntityTest, UpdatePoseNowShowsAPoseWithoutWaitingForTheFrame) {
  AnimatedEntity* e = Animated("door");
  e->UpdatePoseNow();  // no model: nothing to do
  e->SetAnimationModel(&rig.model);
  e->SetActivityPose(kActivityOpen, 2);  // OPEN's last frame: the lid turned by 1 rad about z
  // w near 1 means no rotation: setting the pose has moved the controller, but the bones are still
  // as they were.
  EXPECT_NEAR(e->Pose()->Local(1).rotation.w, 1.0f, 1e-6f) << "the pose waits for the frame";
  e->UpdatePoseNow();
  const Quat want = Quat::FromAxisAngle(Vec3(0, 0, 1), 1.0f);
  const Quat got = e->Pose()->Local(1).rotation;
  EXPECT_NEAR(std::fabs(got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w), 1.0f, 1e-5f);
  // Turning the lid about its own origin does not move it, so its model-space height stays 1. The
  // check shows that the model-space pose was computed too.
  EXPECT_NEAR(e->Pose()->Model(1).translation.y, 1.0f, 1e-5f);
  EXPECT_TRUE(e->Pose()->written.Test(1));
}

}  // namespace

// The visibility-gated update: off, every animated entity steps; on, only one that an active view drew
// in the frame just rendered, and none whose removal has begun. A skipped step waits where it was.
TEST_F(AnimatedEntityTest, TheGatedUpdateStepsOnlyWhatAViewDrew) {
  Scene scene{StringView("gate"), {}};
  entitytest::FakeModelManager models;
  world.SetScene(&scene);
  // The fake manager hands out a render model that carries the rig's animation, so SetModel alone
  // gives the entities what they need to play.
  models.Add("models/door", 2, 0).animation = &rig.model;
  AnimatedEntity* seen = Animated("seen");
  AnimatedEntity* unseen = Animated("unseen");
  AnimatedEntity* leaving = Animated("leaving");
  for (AnimatedEntity* e : {seen, unseen, leaving}) {
    e->SetModel(NameTable::Intern(StringView("models/door")), SkinRequest{}, false);
    ASSERT_EQ(e->AnimationModel(), &rig.model);
    e->StartActivity(kActivityOpen, false);
  }
  SceneView* view = scene.CreateView({});
  // Marks two of the three items as visible. The unseen one has the same model and activity and
  // differs only in this.
  for (AnimatedEntity* e : {seen, leaving})
    view->SetVisible(SceneItemKind(e->m_sceneItem),
                     scene.Container(SceneItemKind(e->m_sceneItem)).Resolve(e->m_sceneItem), true);
  // Visibility counts for the frame in which the view was rendered, so the view is stamped with
  // the scene's current frame number.
  view->MarkRendered(scene.FrameNumber());
  // The flag is set by hand so that the entity stays in the scene and in the view; a real Remove
  // could take it out and hide what is tested.
  leaving->m_stateFlags |= ENTITY_REMOVED;  // its removal has begun; it is still drawn

  struct Case {
    bool gated;
    f32 seen, unseen, leaving;  // each one's time after the step
  };
  // A step of 1 s is 0.1 of the 10 s OPEN. In the gated row just the seen entity moves on, and in
  // the last row all three add 0.1 to where they were, so a skipped step is not caught up.
  const Case cases[] = {
      {false, 0.1f, 0.1f, 0.1f},
      {true, 0.2f, 0.1f, 0.1f},
      {false, 0.3f, 0.2f, 0.2f},
  };
  for (const Case& c : cases) {
    // The switch is static and acts on all animated entities, so it is turned off again after the
    // cases.
    AnimatedEntity::SetVisibilityGatedUpdate(c.gated);
    for (AnimatedEntity* e : {seen, unseen, leaving}) e->ThinkFor(1.0f);
    EXPECT_NEAR(seen->Controller()->Time(), c.seen, 1e-5f) << c.gated;
    EXPECT_NEAR(unseen->Controller()->Time(), c.unseen, 1e-5f) << c.gated;
    EXPECT_NEAR(leaving->Controller()->Time(), c.leaving, 1e-5f) << c.gated;
  }
  AnimatedEntity::SetVisibilityGatedUpdate(false);
  view->ReleaseNow();
  // Takes the flag back, so that Remove below goes its normal way and does not find the entity
  // already marked as removed.
  leaving->m_stateFlags &= static_cast<u8>(~ENTITY_REMOVED);
  for (AnimatedEntity* e : {seen, unseen, leaving}) e->Remove();
  world.Container().SweepPendingDeletes();
  // The scene is local to this test while the world belongs to the fixture, so the world must let
  // go of it before it is destroyed.
  world.SetScene(nullptr);
}
}  // namespace Game_GameEntity_AnimatedEntity_test
