// The character's animation state: the locomotion activities, falling and landing on a real floor,
// the jetpack, death, and the blend values.
#include <cmath>

#include "../../GameEntity/AnimatedFixture.h"
#include "../CharacterFixture.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/AnimationPose.h"

namespace Game_Durnvale_Character_DvCharacterAnimation_test {
namespace {

constexpr i32 kIdle = 1, kWalk = 9, kRun = 10, kLand = 30, kJump = 40, kFlying = 41, kStandAim = 57, kRunAim = 60,
              kWalkAim = 62, kSitIdle = 71, kSitIdleAim = 72, kCrouching = 73, kDeath = 75;

class CharacterAnimation : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Define(
        "{ mob = { health = 100, damageable = true }, hero = { player_character_anim = true } }",
        {"mob", "hero"});
  }
};

TEST_F(CharacterAnimation, LocomotionFollowsSpeedAimAndStance) {
  DvCharacter* mob = Spawn("mob", Vec3(0, 0, 0), false);
  DvCharacter* hero = Spawn("hero", Vec3(0, 0, 0), false);
  struct Case {
    DvCharacter* c;
    f32 v;  // the mob's measured speed, the hero's smoothed one
    bool aim, crouch;
    i32 activity;
  };
  const Case cases[] = {
      {mob, 0.0f, false, false, kIdle},    {mob, 6.0f, false, false, kWalk},      {mob, 8.0f, false, false, kRun},
      {mob, 8.0f, true, false, kRunAim},   {mob, 6.0f, true, false, kWalkAim},    {mob, 0.0f, true, false, kStandAim},
      {hero, 0.0f, false, false, kIdle},   {hero, 9.0f, false, false, kWalk},     {hero, 0.0f, true, false, kStandAim},
      {hero, 0.0f, false, true, kSitIdle}, {hero, 0.0f, true, true, kSitIdleAim}, {hero, 1.0f, false, true, kCrouching},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.c == mob ? "mob " : "hero ") << k.v << k.aim << k.crouch);
    k.c->m_activeWeapon = 0;
    k.c->m_control.aim = k.aim;
    k.c->m_control.crouch = k.crouch;
    k.c->m_smoothedSpeed = k.v;
    EXPECT_EQ(k.c->ChooseLocomotionActivity(k.v), k.activity);
  }
  // Aiming needs a weapon.
  mob->m_activeWeapon = -1;
  mob->m_control.aim = true;
  EXPECT_EQ(mob->ChooseLocomotionActivity(8.0f), kRun);
}

TEST_F(CharacterAnimation, AMissingSequenceFallsBackToIdle) {
  CharacterHooks().hasActivity = [](const EngineEntity*, i32 activity) { return activity != kSitIdle; };
  DvCharacter* hero = Spawn("hero", Vec3(0, 0, 0), false);
  hero->m_control.crouch = true;
  EXPECT_EQ(hero->ChooseLocomotionActivity(0.0f), kIdle);
  hero->m_smoothedSpeed = 1.0f;
  EXPECT_EQ(hero->ChooseLocomotionActivity(1.0f), kCrouching);
}

TEST_F(CharacterAnimation, AFallPlaysFlyingAndTheGroundLand) {
  // With the default linear damping (0.99): damping never holds a fall back.
  DvCharacter* c = Spawn("mob", Vec3(0, 6, 0));
  bool flew = false;
  for (int i = 0; i < 90 && !(flew && c->Controller()->OnGround()); ++i) {
    Step();
    if (c->m_actionState == kActionFlying) {
      flew = true;
      EXPECT_EQ(c->m_activity, kFlying);
      EXPECT_TRUE(c->m_activityLoop);
      EXPECT_LT(c->Controller()->GetLinearVelocity().y(), 0.0f);
    }
  }
  EXPECT_TRUE(flew);
  ASSERT_TRUE(c->Controller()->OnGround());
  // Landing plays once; without an animation driver it has finished at the next update.
  EXPECT_EQ(c->m_actionState, kActionLand);
  EXPECT_EQ(c->m_activity, kLand);
  Step();
  EXPECT_EQ(c->m_actionState, kActionFree);
  EXPECT_EQ(c->m_activity, kIdle);
}

TEST_F(CharacterAnimation, LandingWaitsForItsActivityToFinish) {
  bool finished = false;
  static bool* s_finished = nullptr;
  s_finished = &finished;
  CharacterHooks().activityFinished = [](const EngineEntity*) { return *s_finished; };
  DvCharacter* c = Spawn("mob");
  Step();
  c->m_actionState = kActionFlying;
  c->UpdateAnimationState();  // on the ground: land
  EXPECT_EQ(c->m_actionState, kActionLand);
  EXPECT_EQ(c->m_activity, kLand);
  EXPECT_FALSE(c->m_activityLoop);
  c->UpdateAnimationState();
  EXPECT_EQ(c->m_actionState, kActionLand);
  finished = true;
  c->UpdateAnimationState();
  EXPECT_EQ(c->m_actionState, kActionFree);
  EXPECT_EQ(c->m_activity, kIdle);
}

TEST_F(CharacterAnimation, AJumpIntoTheJetpackReturnsToLocomotionThenFlies) {
  DvCharacter* c = Spawn("mob");
  Step();
  c->m_requestedActionState = kActionJump;
  CharacterHooks().activityFinished = [](const EngineEntity*) { return false; };
  c->UpdateAnimationState();
  EXPECT_EQ(c->m_actionState, kActionJump);
  EXPECT_EQ(c->m_activity, kJump);
  c->m_jetpackActive = true;
  c->UpdateAnimationState();
  // The jetpack requested state 4 before the jump ended; the jump then gave way to locomotion.
  EXPECT_EQ(c->m_actionState, kActionJetpack);
  EXPECT_EQ(c->m_activity, kFlying);
  c->m_jetpackActive = false;
  c->UpdateAnimationState();
  EXPECT_EQ(c->m_actionState, kActionFree);
}

TEST_F(CharacterAnimation, DeathPlaysOnceWhatEverTheCharacterWasDoing) {
  DvCharacter* c = Spawn("mob");
  Step();
  c->m_requestedActionState = kActionJump;
  c->UpdateAnimationState();
  c->Suicide();
  c->UpdateAnimationState();
  EXPECT_EQ(c->m_actionState, kActionDead);
  EXPECT_EQ(c->m_activity, kDeath);
  EXPECT_FALSE(c->m_activityLoop);
  c->UpdateAnimationState();
  EXPECT_EQ(c->m_actionState, kActionDead);  // nothing leaves death
}

TEST_F(CharacterAnimation, TheBlendValuesFollowTheCameraTheMovementAndTheTurn) {
  DvCharacter* c = Spawn("mob");
  c->m_control.cameraYaw = 90.0f;
  c->m_control.cameraPitch = 30.0f;
  c->m_measuredVelocity = c->m_prevMeasuredVelocity = Vec3(-3, 0, 0);  // to the character's left
  for (int i = 0; i < 200; ++i) c->UpdateAnimationState();
  EXPECT_NEAR(c->m_lookYaw, 90.0f, 0.01f);
  EXPECT_NEAR(c->m_lookPitch, 30.0f, 0.01f);
  EXPECT_NEAR(c->m_smoothedSpeed, 3.0f, 0.01f);
  EXPECT_NEAR(c->m_movementYaw, 90.0f, 0.5f);
  c->m_turnStep = 10.0f;
  c->UpdateAnimationState();
  EXPECT_NEAR(c->m_smoothedTurnRate, 0.5f, 1e-5f);
}

}  // namespace

namespace {

// A two-bone model with idle, walk, a one-second landing and flying, but no crouching idle.
struct Rig {
  AnimSkeleton skeleton;
  AnimSequence idle = animtest::Sequence(kIdle, 2.0f), walk = animtest::Sequence(kWalk, 1.0f),
               land = animtest::Sequence(kLand, 1.0f), flying = animtest::Sequence(kFlying, 1.0f);
  AnimModel model{skeleton};
  Rig() {
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    skeleton.AddBone(StringView("spine"), 0, BoneTransform{Vec3(0, 1, 0), Quat::Identity()});
    for (const AnimSequence* s : {&idle, &walk, &land, &flying}) model.AddSequence(s);
  }
};

class CharacterModelAnimation : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Define("{ animated = { has_animation = true, player_character_anim = true }, still = {} }", {"animated", "still"});
  }
  Rig rig;
};

TEST_F(CharacterModelAnimation, TheActivitiesPlayOnTheModelsAnimation) {
  DvCharacter* still = Spawn("still", Vec3(5, 0, 0), false);
  still->SetAnimationModel(&rig.model);
  EXPECT_EQ(still->Animation(), nullptr);  // no has_animation: no animation
  DvCharacter* c = Spawn("animated");
  c->SetAnimationModel(&rig.model);
  ASSERT_NE(c->Animation(), nullptr);
  Step();
  EXPECT_EQ(c->Animation()->Activity(), kIdle);
  // Crouching idle falls back to idle: the model has no such sequence.
  c->m_control.crouch = true;
  Step();
  EXPECT_EQ(c->m_activity, kIdle);
  c->m_control.crouch = false;
  // Landing lasts as long as its sequence.
  c->m_actionState = kActionFlying;
  Step();
  EXPECT_EQ(c->m_actionState, kActionLand);
  EXPECT_EQ(c->Animation()->Activity(), kLand);
  int frames = 1;
  while (c->m_actionState == kActionLand && frames < 100) {
    Step();
    ++frames;
  }
  EXPECT_EQ(c->m_actionState, kActionFree);
  EXPECT_NEAR(frames, 31, 2);  // one second at 30 frames a second
  EXPECT_EQ(c->Animation()->Activity(), kIdle);
}

// The animation the character plays is its render model's: taken when the model comes (at spawn or
// later), again for a new model, and never for a character without has_animation.
TEST_F(CharacterModelAnimation, TheAnimationComesWithTheRenderModel) {
  RenderModel first, second;
  first.animation = &rig.model;
  Rig other;
  second.animation = &other.model;
  DvCharacter* still = Spawn("still", Vec3(5, 0, 0), false);
  still->SetRenderModel(&first, 0, true);
  EXPECT_EQ(still->Animation(), nullptr);
  DvCharacter* c = Spawn("animated");
  ASSERT_EQ(c->Animation(), nullptr);
  c->SetRenderModel(&first, 0, true);
  ASSERT_NE(c->Animation(), nullptr);
  const AnimatedEntityProxyComponent* proxy = c->AnimationProxy();
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->animation, c->Animation());
  EXPECT_EQ(&proxy->pose->Skeleton(), &rig.skeleton);
  Step();
  EXPECT_EQ(c->Animation()->Activity(), kIdle);
  c->SetRenderModel(&second, 0, true);
  ASSERT_NE(c->Animation(), nullptr);
  EXPECT_EQ(&c->AnimationProxy()->pose->Skeleton(), &other.skeleton);
  Step();
  EXPECT_EQ(c->Animation()->Activity(), kIdle);
  // A model without an animation keeps the one the character has, started over.
  RenderModel bare;
  c->SetRenderModel(&bare, 0, true);
  ASSERT_NE(c->Animation(), nullptr);
  EXPECT_EQ(&c->AnimationProxy()->pose->Skeleton(), &other.skeleton);
  for (DvCharacter* e : {still, c}) e->SetRenderModel(nullptr, 0, false);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterAnimation_test
