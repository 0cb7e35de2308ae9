// The smasher on real bodies: its ready -> stroke -> ground -> rise cycle on the level's timers with a
// kill of what lies in the zone during the stroke only (not what it carries, not what is outside),
// the warning flag in the last seconds before a stroke, a definition without a zone or bone staying
// idle with its error, the press's mass held at a million, and its record (state and flag).
#include "Game/GameEntity/Smasher.h"

#include <gtest/gtest.h>

#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "ContentFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_Smasher_test {
namespace {

// In the press's own space this box spans x and z from -2 to 2 and y from 0 to 2, so a car at (0,
// 1, 0) sits in its middle and one at (10, 1, 0) is well outside.
constexpr const char* kZone = "smash_zone_center = V(0, 1, 0), smash_zone_half_extent = V(2, 1, 2)";

// Gives each test a press with bones and timed sequences, plus damageable cars. Nothing runs by
// itself: a press advances only when a test passes it to Step or Run, so several presses can share
// the world and the idle ones stay still.
class SmasherTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    world.Init(&scene, nullptr);  // bones are looked up on the scene's mesh items
    RenderModel& press = models.Add("models/press", 0, 0);
    for (const char* bone : {"smasher", "fxReady"}) press.boneNames.PushBack(NameTable::Intern(StringView(bone)));
    // This model gets no bone names, which is what makes the bone lookup fail in the error test.
    models.Add("models/plain", 1, 0);
    skeleton.AddBone(StringView("smasher"), -1, BoneTransform{});  // the two bones the sequences animate
    skeleton.AddBone(StringView("head"), 0, BoneTransform{Vec3(0, 1, 0), Quat::Identity()});
    model.AddSequence(&rise);
    model.AddSequence(&stroke);
    carDef = Def(BaseEntity::s_class, "car_def");
    carDef->solidType = 2;
    carDef->physicsFlags = ENTITY_PHYSICS_DYNAMIC;
  }
  Smasher* Press(const char* fields, const char* modelName = "models/press") {
    EntityDef* def = Def(Smasher::s_class, "press_def", fields);
    // The model has to be in the definition before Make, since the entity is created from it.
    def->model = NameTable::Intern(StringView(modelName));
    auto* s = static_cast<Smasher*>(Make(*def, "press", Vec3()));
    s->SetAnimationModel(&model);
    return s;
  }
  BaseEntity* Car(const Vec3& at) {
    auto* e = static_cast<BaseEntity*>(Make(*carDef, "car", at));
    // Both the damageable flag and a health record are set up; 500 is the untouched value the
    // tests compare against.
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.health = h->resists.maxHealth = 500.0f;
    return e;
  }
  static void Step(Smasher* s) {
    // The clock moves before Think, so the press sees the new time in the same frame; gameDelta
    // has to match the 0.1 s step.
    g_FrameTimer.gameTime += 0.1;
    g_FrameTimer.gameDelta = 0.1f;
    s->Think();
  }
  // The state after each of `frames` frames of 0.1 s.
  static std::vector<i32> Run(Smasher* s, u32 frames) {
    std::vector<i32> states;
    for (u32 i = 0; i < frames; ++i) {
      Step(s);
      states.push_back(s->CurrentState());
    }
    return states;
  }

  Scene scene{StringView("test"), {}};
  entitytest::FakeModelManager models;
  // Declared ahead of the model, which is built from it; members are initialised in declaration
  // order.
  AnimSkeleton skeleton;
  // These two lengths, 0.5 s for the rise and 0.3 s for the stroke, set how long those states
  // last, so the frame counts in the tests depend on them.
  AnimSequence rise = animtest::Sequence(Smasher::kRiseActivity, 0.5f);
  AnimSequence stroke = animtest::Sequence(Smasher::kStrokeActivity, 0.3f);
  AnimModel model{skeleton};
  EntityDef* carDef = nullptr;
};

TEST_F(SmasherTest, TheCycleKillsWhatLiesInTheZoneDuringTheStrokeOnly) {
  Smasher* s = Press(kZone);
  ASSERT_TRUE(s->ZoneValid());
  // The definition names no times, so these are the defaults the cycle below runs on.
  EXPECT_EQ(s->m_readyTime, 2.0f);
  EXPECT_EQ(s->m_groundTime, 1.0f);
  BaseEntity* under = Car(Vec3(0, 1, 0));
  BaseEntity* aside = Car(Vec3(10, 1, 0));
  // Static because the listener below captures nothing and could not reach an ordinary local; it
  // is reset by hand since its value would outlive a repeated run.
  static EntityHandle s_killer;
  s_killer = kNoEntityHandle;
  HealthComponentType::Get(under)->diedListeners.Add(
      [](EngineEntity*, const DamageInfo& request, f32) { s_killer = request.attackerHandle; });
  Step(s);
  EXPECT_EQ(s_killer, s->Handle()) << "the press is the killer";
  EXPECT_EQ(s->CurrentState(), Smasher::kSmashing) << "the first stroke comes in the first frame";
  EXPECT_LE(HealthOf(under), 0.0f) << "all of its health at once";
  EXPECT_EQ(HealthOf(aside), 500.0f);

  // Stroke 0.3 s, ground 1 s, rise 0.5 s, ready 2 s: the next stroke about 3.8 s after the first.
  const std::vector<i32> states = Run(s, 55);
  // Repeated states are collapsed, so the check is on the order of the cycle and not on exact
  // frame counts. It opens with the stroke that the single step above already began.
  std::vector<i32> order;
  for (i32 st : states)
    if (order.empty() || order.back() != st) order.push_back(st);
  const std::vector<i32> expected = {Smasher::kSmashing, Smasher::kGround, Smasher::kRising, Smasher::kReady,
                                     Smasher::kSmashing, Smasher::kGround};
  EXPECT_EQ(order, expected);

  // A car that arrives while the press lies on the ground lives until the next stroke.
  Smasher* late = Press(kZone);
  // Moved before its first step, so its opening stroke falls at x = 40 and its zone goes with it.
  late->SetPos(Vec3(40, 0, 0));
  // Six frames are 0.6 s: past the 0.3 s stroke and still inside the 1 s on the ground.
  Run(late, 6);
  ASSERT_EQ(late->CurrentState(), Smasher::kGround);
  BaseEntity* newcomer = Car(Vec3(40, 1, 0));
  // Health is checked before each step, so every state up to the stroke is covered; the limit of
  // 100 ends the loop if no stroke ever comes.
  for (u32 i = 0; i < 100 && late->CurrentState() != Smasher::kSmashing; ++i) {
    EXPECT_EQ(HealthOf(newcomer), 500.0f) << "state " << late->CurrentState();
    Step(late);
  }
  EXPECT_LE(HealthOf(newcomer), 0.0f);
}

TEST_F(SmasherTest, WhatThePressCarriesOrHangsOnIsNeverHurt) {
  Smasher* s = Press(kZone);
  // The rider lies in the middle of the zone, where an unattached car is killed, so only the
  // attachment can spare it.
  BaseEntity* rider = Car(Vec3(0, 1, 0));
  ASSERT_TRUE(s->AttachChild(rider));
  Step(s);
  ASSERT_EQ(s->CurrentState(), Smasher::kSmashing);
  EXPECT_EQ(HealthOf(rider), 500.0f);
  // True means the body is left out of the smash; the press leaves itself out.
  EXPECT_TRUE(s->SmasherFilter(s));
  EXPECT_FALSE(s->SmasherFilter(nullptr)) << "a body without an entity is kept, then finds no health";
}

TEST_F(SmasherTest, TheWarningRunsInTheLastSecondsBeforeAStroke) {
  struct Case {
    const char* name;
    f32 fxReady;
    // With 2 s of ready time, a charge of 0.5 s first warns at 2 - 0.5 = 1.5 s; 3 s exceeds the
    // whole state, so the warning is there from its start; 0 gives none.
    f64 firstWarning;  // seconds into the ready state; negative: never
  } cases[] = {{"default", 0.0f, -1.0}, {"half a second", 0.5f, 1.5}, {"longer than ready", 3.0f, 0.0}};
  for (const Case& c : cases) {
    Smasher* s = Press(kZone);
    s->m_fxChargingTime = c.fxReady;
    ASSERT_TRUE(s->ZoneValid());
    // Being ready is not enough: a new press strikes in its first frame, so a ready state whose
    // end time has already passed is stepped over until a full one begins.
    for (u32 i = 0; i < 100 && (s->CurrentState() != Smasher::kReady || s->StateEndTime() <= g_FrameTimer.gameTime); ++i)
      Step(s);
    ASSERT_EQ(s->CurrentState(), Smasher::kReady) << c.name;
    const f64 readyStart = s->StateEndTime() - s->m_readyTime;
    f64 first = -1.0;
    for (u32 i = 0; i < 100 && s->CurrentState() == Smasher::kReady; ++i) {
      Step(s);
      // The state is tested again because the step may just have begun the stroke; only the first
      // warning is kept, and the tolerance below allows for one 0.1 s frame.
      if (s->CurrentState() == Smasher::kReady && s->Ready() && first < 0.0) first = g_FrameTimer.gameTime - readyStart;
    }
    if (c.firstWarning < 0.0)
      EXPECT_LT(first, 0.0) << c.name;
    else
      EXPECT_NEAR(first, c.firstWarning, 0.11) << c.name;
  }
}

TEST_F(SmasherTest, WithoutAZoneOrABoneItIsLoggedAndNeverMoves) {
  TestLog log;
  struct Case {
    const char* fields;
    const char* model;
    const char* error;
  } cases[] = {
      {"smash_zone_center = V(0, 1, 0)", "models/press",
       "Smasher press_def doesn't have mash_zone_center or mash_zone_half_extent"},
      {kZone, "models/plain", "Smasher press_def doesn't have smasher bone"},
  };
  for (const Case& c : cases) {
    // Cleared so that an error from the previous case cannot satisfy this one.
    log.Clear();
    Smasher* s = Press(c.fields, c.model);
    EXPECT_TRUE(log.Has(LOG_ERROR, c.error)) << c.error;
    EXPECT_FALSE(s->ZoneValid());
    BaseEntity* under = Car(Vec3(0, 1, 0));
    // Thirty frames are 3 s, while a working press would have struck in the first; the car's
    // health shows that no stroke happened in between.
    EXPECT_EQ(Run(s, 30).back(), Smasher::kReady);
    EXPECT_EQ(HealthOf(under), 500.0f);
  }
  Press(kZone, "models/plain");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Smasher press_def doesn't have fxReady bone"));
}

TEST_F(SmasherTest, ALightPressStillWeighsAMillion) {
  // One mass lies below the minimum and has to be raised, the other is already above it.
  for (const char* fields : {"physics = { mass = 5 }", "physics = { mass = 2e6 }"}) {
    EntityDef* def = Def(Smasher::s_class, "heavy_def", fields);
    def->solidType = 2;
    def->physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    auto* s = static_cast<Smasher*>(Make(*def, "heavy", Vec3(0, 50, 0)));
    ASSERT_TRUE(s->GetRigidObject() && s->GetRigidObject()->mainBody) << fields;
    EXPECT_GE(s->GetRigidObject()->mainBody->GetMass(), Smasher::kMinimumMass) << fields;
  }
}

TEST_F(SmasherTest, ItsRecordIsTheStateAndTheWarning) {
  Smasher* server = Press(kZone);
  // Five frames are 0.5 s, which is after the 0.3 s stroke and before the rise.
  Run(server, 5);
  ASSERT_EQ(server->CurrentState(), Smasher::kGround);
  BitStream bits, copy;
  BitStreamDelta out(nullptr, &copy, &bits, nullptr);
  server->WriteNetState(SnapshotContext(), out);
  ASSERT_EQ(bits.bitsUsed, 9u);
  EXPECT_EQ(bits.data[0], 0x02) << "the state in eight bits, then the flag";

  Smasher* client = Press(kZone);
  client->m_stateFlags |= ENTITY_REPLICA;
  // The bytes are taken by value, so the stream reads from a buffer that lives for the whole call.
  auto read = [&](std::vector<u8> bytes) {
    BitStream in(bytes.data(), static_cast<u32>(bytes.size())), readCopy;
    BitStreamDelta delta(nullptr, &readCopy, nullptr, &in);
    return client->ReadNetState(SnapshotContext(), delta);
  };
  // Writes the fields in the order WriteNetState does, state then flag; the nine bits take up two
  // bytes.
  auto record = [](u8 state, bool ready) {
    BitStream b, c;
    BitStreamDelta w(nullptr, &c, &b, nullptr);
    w.WriteU8(state);
    w.WriteBool(ready);
    return std::vector<u8>(b.data, b.data + b.BytesUsed());
  };
  EXPECT_TRUE(read(record(Smasher::kSmashing, true)));
  EXPECT_EQ(client->CurrentState(), Smasher::kSmashing);
  EXPECT_EQ(client->CurrentActivity(), Smasher::kStrokeActivity);
  EXPECT_TRUE(client->Ready());
  // The record is complete, so the read succeeds and the flag is taken, but the unknown state is
  // dropped and the old one kept.
  EXPECT_TRUE(read(record(9, false)));
  EXPECT_EQ(client->CurrentState(), Smasher::kSmashing) << "state 9 is no state";
  EXPECT_FALSE(client->Ready());
  EXPECT_TRUE(read(record(Smasher::kRising, false)));
  EXPECT_EQ(client->CurrentActivity(), Smasher::kRiseActivity);
  // One byte holds the state but leaves no bit for the flag, so the read fails and the state
  // already held remains.
  EXPECT_FALSE(read({0x01})) << "a record cut short";
  EXPECT_EQ(client->CurrentState(), Smasher::kRising);
  // A replica never runs the cycle itself.
  Run(client, 40);
  EXPECT_EQ(client->CurrentState(), Smasher::kRising);
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

}  // namespace
}  // namespace Game_GameEntity_Smasher_test
