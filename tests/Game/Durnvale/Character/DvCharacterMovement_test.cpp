// The character on its capsule controller in a real physics world: walking, speed limits, turning,
// crouching, external pushes, car hits, suicide, the scene bounds, non-finite input, and the parallel
// steps that give the sequential results.
#include <cmath>
#include <vector>

#include "../CharacterFixture.h"
#include "Core/Threading/TaskGraph.h"
#include "Engine/Landscape/LandscapeExtent.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Durnvale_Character_DvCharacterMovement_test {
namespace {

class CharacterMovement : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Define(
        "{ mob = { health = 100, damageable = true, physics = { mass = 80 } },"
        "  quick = { turn_around_time = 0, health = 100 } }",
        {"mob", "quick"});
  }
  DvCharacter* Player(const char* def = "mob", const Vec3& at = Vec3(0, 0, 0)) {
    DvCharacter* c = Spawn(def, at);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, 0));
    return c;
  }
  // Characters in a ring around the origin, all flocking towards each other while they walk: their
  // positions and wanted velocities at the end.
  std::vector<Vec3> RunFlock(u32 count, int steps) {
    g_FrameTimer.gameTime = 100.0;
    std::vector<DvCharacter*> flock;
    for (u32 i = 0; i < count; ++i) {
      const f32 a = 6.2831853f * static_cast<f32>(i) / static_cast<f32>(count);
      DvCharacter* c = Player("mob", Vec3(3.0f * std::cos(a), 0, 3.0f * std::sin(a)));
      c->m_flockingEnabled = true;
      c->m_flockCohesion = 0.5f;
      c->m_flockSeparation = 2.0f;
      c->m_flockAlignment = 0.3f;
      c->m_control.forward = 0.5f;
      c->m_control.cameraYaw = static_cast<f32>(i) * 17.0f;
      flock.push_back(c);
    }
    for (int s = 0; s < steps; ++s) {
      Step();
      for (DvCharacter* c : flock) steered = steered || c->m_flockingSteering.LengthSq() > 0.0f;
    }
    std::vector<Vec3> out;
    for (DvCharacter* c : flock) {
      out.push_back(c->BodyPosition());
      out.push_back(c->m_wantedVelocity);
      c->Remove();
    }
    Physics::EndFrame();
    return out;
  }
  bool steered = false;
};

TEST_F(CharacterMovement, AnAiCharacterWalksAtItsLimitAndTheEntityFollowsItsBody) {
  DvCharacter* c = Spawn("mob");
  c->m_control.forward = 1.0f;  // along -z at camera yaw 0
  Steps(60);
  EXPECT_NEAR(c->m_wantedVelocity.z, -4.0f, 1e-4f);  // the AI walking limit is run_max_speed
  EXPECT_FLOAT_EQ(c->m_horizontalSpeed, 4.0f);
  // The steady walk is the wanted speed, whatever the linear damping (0.99 per second).
  EXPECT_NEAR(c->m_measuredVelocity.z, -4.0f, 0.01f);
  const Vec3 p = c->BodyPosition();
  // 2 s at that speed, less the 0.2 s of acceleration at 20 m/s^2 (0.4 m).
  EXPECT_NEAR(p.z, -(8.0f - 0.4f), 0.15f);
  EXPECT_NEAR(p.y, 0.0f, 0.02f);
  EXPECT_NEAR(c->GetTransform().position.z, p.z, 1e-5f);
  EXPECT_NEAR(c->BodyYaw(), 0.0f, 0.01f);  // an AI faces where it goes
}

TEST_F(CharacterMovement, TheSpeedLimitFollowsStanceAimSprintAndFrost) {
  DvCharacter* c = Player();
  struct Case {
    bool crouch, aim, sprint;
    f32 warming;
    f32 limit;
  };
  const Case cases[] = {
      {false, false, false, 0.0f, 4.0f},  {true, false, false, 0.0f, 2.0f},  {false, true, false, 0.0f, 2.0f},
      {true, true, false, 0.0f, 1.0f},    {false, false, true, 0.0f, 33.0f}, {false, false, false, -0.5f, 2.0f},
      {false, false, false, -1.0f, 0.0f}, {false, false, false, 0.7f, 4.0f},
  };
  c->m_activeWeapon = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.crouch << k.aim << k.sprint << " " << k.warming);
    c->m_control.crouch = k.crouch;
    c->m_control.aim = k.aim;
    c->m_sprinting = k.sprint;
    c->m_warming = k.warming;
    EXPECT_FLOAT_EQ(c->GetCurrentMaxSpeed(), k.limit);
  }
  c->m_warming = 0.0f;
  c->m_actionState = kActionFlying;
  EXPECT_EQ(c->GetCurrentMaxSpeed(), 0.0f);
}

TEST_F(CharacterMovement, TurningIsLimitedBy180DegreesPerTurnAroundTimeAndSlowedByFrost) {
  DvCharacter* c = Player();
  c->m_control.cameraYaw = 90.0f;
  Step();
  EXPECT_NEAR(c->m_turnStep, 900.0f * kDt, 1e-3f);  // 0.2 s per half turn
  EXPECT_NEAR(c->BodyYaw(), 30.0f, 1e-3f);
  c->m_warming = -0.5f;
  Step();
  EXPECT_NEAR(c->m_turnStep, 15.0f, 1e-3f);
  DvCharacter* quick = Player("quick", Vec3(5, 0, 0));
  quick->m_control.cameraYaw = -135.0f;
  Step();
  EXPECT_NEAR(quick->BodyYaw(), -135.0f, 1e-3f);  // no turn time: at once
}

TEST_F(CharacterMovement, ACrouchingCapsuleIsHalfAsHighWithItsFeetKept) {
  DvCharacter* c = Spawn("mob");
  Steps(3);
  const Vec3 feet = c->BodyPosition();
  c->m_control.crouch = true;
  Step();
  EXPECT_FLOAT_EQ(c->m_shapeOffset, 0.25f + 0.4f);
  auto* controller = static_cast<CharacterController*>(c->Controller());
  EXPECT_NEAR(controller->HalfHeight(), 0.25f, 1e-5f);
  // The controller finds the lower stand at its next ground probe (every 0.2 s).
  Steps(8);
  EXPECT_NEAR(c->BodyPosition().y, feet.y, 0.02f);
  c->m_control.crouch = false;
  Step();
  EXPECT_FLOAT_EQ(c->m_shapeOffset, 0.5f + 0.4f);
  EXPECT_NEAR(controller->HalfHeight(), 0.5f, 1e-5f);
}

TEST_F(CharacterMovement, ACollisionPushDecaysToATenthPerSecond) {
  DvCharacter* c = Spawn("mob");
  c->m_collisionPush = Vec3(10, 0, 0);
  c->OnPhysicsPreStep(0.1f);
  EXPECT_NEAR(c->Controller()->GetWalkDirection().x(), 1.0f, 1e-5f);  // 1 m in the step
  EXPECT_NEAR(c->m_collisionPush.x, 7.943282f, 1e-4f);
  for (int i = 0; i < 9; ++i) c->OnPhysicsPreStep(0.1f);
  EXPECT_NEAR(c->m_collisionPush.x, 1.0f, 1e-4f);
  // A dodge runs out with its time.
  c->m_dodge = Vec3(0, 0, 3);
  c->m_dodgeTime = 0.15f;
  c->OnPhysicsPreStep(0.1f);
  EXPECT_EQ(c->m_dodge, Vec3(0, 0, 3));
  c->OnPhysicsPreStep(0.1f);
  EXPECT_EQ(c->m_dodge, Vec3());
  EXPECT_EQ(c->m_dodgeTime, 0.0f);
}

TEST_F(CharacterMovement, CarHitsPushAboveTheMinimumAndKillAboveTheMaximum) {
  struct Case {
    f32 kmh;
    bool kindZero;
    bool damaged;
    bool dead;
  };
  const Case cases[] = {{20.0f, true, false, false},
                        {50.0f, true, true, false},
                        {50.0f, false, false, false},
                        {160.0f, false, true, true}};
  EntityDef carDef;
  carDef.classRecord = &BaseEntity::s_class;
  carDef.nameId = NameTable::Intern(StringView("test_car"));
  EngineEntity* carEntity = world.Container().CreateEntity(&carDef, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                           Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(carEntity, nullptr);
  f32 x = 0.0f;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kmh);
    DvCharacter* c = Spawn("mob", Vec3(x, 0, 0));
    x += 5.0f;
    c->m_wantedVelocity = Vec3(0, 0, -1);
    CarHitInfo car;
    car.velocity = Vec3(k.kmh * 0.2777778f, 0, 0);
    car.mass = 1500.0f;
    car.car = carEntity;
    c->OnCarHit(car, Vec3(1, 0, 0), k.kindZero);
    const f32 health = HealthComponent::GetHealth(c);
    EXPECT_EQ(health < 100.0f, k.damaged) << health;
    EXPECT_EQ(c->IsDead(), k.dead);
    // Any push above the minimum stops the walk.
    EXPECT_EQ(c->m_wantedVelocity.LengthSq() == 0.0f, k.kmh > 30.0f);
    if (k.kmh == 50.0f && k.kindZero) {
      // The elastic normal speed against a much heavier car: about twice the car's.
      const f32 u = 50.0f * 0.2777778f;
      const f32 s = 2.0f * 1500.0f * u / (80.0f + 1500.0f);
      EXPECT_NEAR(100.0f - health, s, 1e-3f);
    }
  }
  carEntity->Remove();
}

TEST_F(CharacterMovement, SuicideOfAnUndamageableCharacterLogsOnceAndKills) {
  DvCharacter* c = Spawn("quick");
  ASSERT_EQ(c->m_setupFlags & kEntityDamageable, 0);
  errors.clear();
  c->Suicide();
  EXPECT_TRUE(c->IsDead());
  EXPECT_LE(HealthComponent::GetHealth(c), 0.0f);
  c->Suicide();  // already dead: nothing more
  EXPECT_EQ(ErrorsWith("Character suicides but undamageable. Damageable flag reseted to true."), 1u);
}

TEST_F(CharacterMovement, TheSceneBoundsKillOnlyBeyondTheirMargins) {
  struct Case {
    Vec3 at;
    bool killed;
  };
  const Case cases[] = {{Vec3(4096 + 20, 0, 0), true},
                        {Vec3(4096 + 10, 0, 0), false},
                        {Vec3(0, 1024 + 120, 0), true},
                        {Vec3(0, 1024 + 110, 0), false},
                        {Vec3(0, -1024 - 20, -10), true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.y);
    DvCharacter* c = Spawn("mob", k.at);
    c->CheckSceneBounds(100.0);
    EXPECT_EQ(c->IsDead(), k.killed);
    // Checked again only 5 s later.
    EXPECT_EQ(c->m_nextSceneBoundsCheck, 105.0);
  }
}

TEST_F(CharacterMovement, TheLandscapeGivesTheSceneBoundsWhenTheLevelHasOne) {
  // 4 x 6 sectors of 16 cells of 2 m: 128 m by 192 m about the origin, heights -20 to 80.
  LandscapeQueries::extent = [](LandscapeExtent* out) {
    *out = LandscapeExtent{4, 6, 2.0f, -20.0f, 80.0f};
    return true;
  };
  struct Case {
    Vec3 at;
    bool killed;
  };
  const Case cases[] = {{Vec3(64 + 20, 0, 0), true},   {Vec3(64 + 10, 0, 0), false}, {Vec3(0, 80 + 120, 0), true},
                        {Vec3(0, 80 + 110, 0), false}, {Vec3(0, 0, -96 - 20), true}, {Vec3(0, 0, -96 - 10), false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.y << " " << k.at.z);
    DvCharacter* c = Spawn("mob", k.at);
    c->CheckSceneBounds(100.0);
    EXPECT_EQ(c->IsDead(), k.killed);
  }
  LandscapeQueries::extent = nullptr;
}

TEST_F(CharacterMovement, NonFiniteInputBecomesZeroWithOneErrorInsteadOfReachingTheBody) {
  DvCharacter* c = Spawn("mob");
  Steps(2);
  const Vec3 before = c->BodyPosition();
  errors.clear();
  c->m_control.forward = std::nanf("");
  c->m_collisionPush = Vec3(INFINITY, 0, 0);
  Steps(5);
  EXPECT_EQ(ErrorsWith("non-finite"), 1u);
  const Vec3 after = c->BodyPosition();
  EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.z));
  EXPECT_NEAR(after.x, before.x, 1e-4f);
  EXPECT_NEAR(after.z, before.z, 1e-4f);
}

TEST_F(CharacterMovement, PlacingTheEntityMovesTheControllerAndANewScaleRemakesIt) {
  DvCharacter* c = Spawn("mob");
  c->m_control.forward = 1.0f;
  Steps(10);
  Transform t = c->GetTransform();
  t.position = Vec3(20, 0, 30);
  ASSERT_TRUE(c->SetTransform(t));
  EXPECT_NEAR(c->BodyPosition().x, 20.0f, 1e-5f);
  EXPECT_NEAR(c->BodyPosition().z, 30.0f, 1e-5f);
  EXPECT_TRUE(c->m_physicsJustPlaced);  // the jump is not measured as a speed
  Step();
  EXPECT_LT(c->m_measuredVelocity.Length(), 5.0f);
  t = c->GetTransform();
  t.scale = Vec3(1.5f, 1.5f, 1.5f);
  ASSERT_TRUE(c->SetTransform(t));
  ASSERT_NE(c->Controller(), nullptr);
  EXPECT_FLOAT_EQ(c->m_shapeOffset, 1.5f * 0.5f + 1.5f * 0.4f);
  EXPECT_EQ(system->Count(), 1u);
  EXPECT_NEAR(c->BodyPosition().x, t.position.x, 1e-5f);
}

TEST_F(CharacterMovement, AReplicaBlendsTheServersCorrectionIntoItsBody) {
  DvCharacter* c = Spawn("mob");
  ASSERT_EQ(GetClientPhysicsCorrection(c), nullptr);  // the authoritative side corrects nothing
  c->ReleasePhysics();
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_REPLICA);
  ASSERT_TRUE(c->InitCharacterPhysics());
  ClientPhysicsCorrection* k = GetClientPhysicsCorrection(c);
  ASSERT_NE(k, nullptr);
  const Quat r = c->BodyRotation();
  ASSERT_FALSE(k->SetupPose(c->BodyPosition(), Vec3(1.5f, 0, 0), r, r, 2.0f, 1.0f));  // 1.5 m: blended over 1 s
  for (int i = 0; i < 15; ++i) c->ApplyPhysicsCorrection(kDt);
  EXPECT_NEAR(c->BodyPosition().x, 0.75f, 1e-3f);
  EXPECT_NEAR(c->GetTransform().position.x, 0.75f, 1e-3f);  // the entity follows its body
  for (int i = 0; i < 15; ++i) c->ApplyPhysicsCorrection(kDt);
  EXPECT_NEAR(c->BodyPosition().x, 1.5f, 1e-3f);
  EXPECT_FALSE(k->IsActive());
  c->ReleasePhysics();
  EXPECT_EQ(GetClientPhysicsCorrection(c), nullptr);
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_REPLICA);
}

TEST_F(CharacterMovement, WalkingOffAnEdgeKeepsTheMomentum) {
  DvCharacter* c = Spawn("mob", Vec3(0, 3, 0));
  c->m_onGroundLastStep = true;  // as if it had just stood on an edge
  c->m_measuredVelocity = Vec3(2, 0, 0);
  c->m_physicsJustPlaced = true;
  c->OnPhysicsPostStep(kDt);
  EXPECT_NEAR(c->Controller()->GetLinearVelocity().x(), 2.0f, 1e-5f);
  EXPECT_FALSE(c->m_onGroundLastStep);
}

// A flocking player beside one other character: the separation steers it away only from a friend on a
// shared layer, inside the 5 m box and the 7.05 m reach, read where it was published (after the last
// step, or where it was placed since).
TEST_F(CharacterMovement, FlockingCountsOnlyFriendsInReachOfWhereTheyWerePublished) {
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  relations.SetRelationship(1, 0, static_cast<u8>(Game::ERelationshipKind::Enemy));
  enum Change { kNone, kOtherLayer, kEnemy, kRemoved, kMovedAway };
  struct Case {
    f32 distance;
    Change change;
    bool counted;
  };
  const Case cases[] = {{3.0f, kNone, true},        {6.0f, kNone, false},  {8.0f, kNone, false},
                        {3.0f, kOtherLayer, false}, {3.0f, kEnemy, false}, {3.0f, kRemoved, false},
                        {3.0f, kMovedAway, false}};
  g_FrameTimer.gameTime = 100.0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.distance << " m, change " << k.change);
    DvCharacter* a = Player("mob");
    a->m_flockingEnabled = true;
    a->m_flockSeparation = 2.0f;
    a->m_flockPeriodMin = a->m_flockPeriodMax = 0.0f;  // every step
    DvCharacter* b = Spawn("mob", Vec3(k.distance, 0, 0));
    Step();  // publishes both; the speed limit that bounds the steering is set
    switch (k.change) {
      case kOtherLayer: b->m_layerMask = 4; break;
      case kEnemy: b->m_relationshipGroup = 1; break;
      case kRemoved:
        b->Remove();
        b = nullptr;
        break;
      case kMovedAway: {
        // Placing publishes the new place at once.
        Transform t = b->GetTransform();
        t.position = Vec3(30, 0, 0);
        ASSERT_TRUE(b->SetTransform(t));
        break;
      }
      case kNone: break;
    }
    Step();
    if (k.counted) {
      EXPECT_LT(a->m_flockingSteering.x, -0.05f);  // away from the other, along -x
      EXPECT_NEAR(a->m_flockingSteering.z, 0.0f, 1e-4f);
    } else {
      EXPECT_EQ(a->m_flockingSteering.LengthSq(), 0.0f) << a->m_flockingSteering.x;
    }
    a->Remove();
    if (b) b->Remove();
    Step();  // both leave the system
  }
}

// A character carried by another is placed by the carrier's entity sync, after its own post-step: its
// entity and the state its neighbours read follow its body as it is after that, whichever of the two
// is synced first and on one thread or many.
TEST_F(CharacterMovement, ACharacterPlacedByAnothersSyncTakesItsBodyAsPlaced) {
  TaskGraphSettings settings;
  settings.workerCount = 3;
  ASSERT_NE(TaskGraph::Create(settings), nullptr);
  struct Case {
    bool parallel;
    bool riderFirst;  // the rider comes before its carrier in the system
  };
  for (const Case k : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "parallel " << k.parallel << ", rider first " << k.riderFirst);
    system->m_parallel = k.parallel;
    std::vector<DvCharacter*> all;
    DvCharacter* rider = k.riderFirst ? Spawn("mob", Vec3(0, 0, 20)) : nullptr;
    DvCharacter* carrier = Spawn("mob", Vec3(0, 0, 10));
    if (!rider) rider = Spawn("mob", Vec3(0, 0, 20));
    all.push_back(rider);
    all.push_back(carrier);
    for (u32 i = 0; i < DvCharacterUpdateSystem::kParallelAbove; ++i)  // enough for the parallel loop
      all.push_back(Spawn("mob", Vec3(10.0f + 3.0f * static_cast<f32>(i), 0, -10)));
    ASSERT_TRUE(carrier->AttachChild(rider));
    Transform local = Transform::Identity();
    local.position = Vec3(0, 0, 10);  // behind the carrier, where it was
    ASSERT_TRUE(rider->SetLocalTransform(local));
    carrier->m_control.forward = 1.0f;
    rider->m_control.strafe = 1.0f;  // its own walk, which the carrier's placing overrides
    for (int s = 0; s < 10; ++s) {
      Step();
      const Vec3 body = rider->BodyPosition();
      EXPECT_LT((rider->GetTransform().position - body).Length(), 1e-4f) << "step " << s;
      EXPECT_LT((rider->m_publishedPosition - body).Length(), 1e-4f) << "step " << s;
    }
    EXPECT_EQ(system->LastStepParallel(), k.parallel);
    EXPECT_NEAR(rider->BodyPosition().z - carrier->BodyPosition().z, 10.0f, 1e-3f);  // carried
    EXPECT_LT(carrier->BodyPosition().z, 9.5f);                                      // and it walked
    for (DvCharacter* c : all) c->Remove();
    Step();
  }
  TaskGraph::Destroy();
}

// The steps read the entity's scale from a copy taken before them: a scale set without the transform
// callbacks (below the size change that remakes the capsule) still shapes the next capsule.
TEST_F(CharacterMovement, TheCapsuleFollowsAScaleSetWithoutCallbacks) {
  DvCharacter* c = Spawn("mob");
  Step();
  const f32 before = c->m_shapeOffset;
  Transform t = c->GetTransform();
  t.scale = Vec3(1.0f, 1.005f, 1.0f);
  ASSERT_TRUE(c->SetTransformHierarchy(t));
  Step();
  EXPECT_NEAR(c->m_shapeOffset, c->m_params.capsuleHeight * 1.005f * 0.5f + c->m_params.capsuleRadius, 1e-5f);
  EXPECT_GT(c->m_shapeOffset, before);
  EXPECT_EQ(c->GetTransform().scale, t.scale);  // the entity's sync after the step keeps it
}

TEST_F(CharacterMovement, EightCharactersStepOnTheCallingThreadNineInParallel) {
  TaskGraphSettings settings;
  settings.workerCount = 2;
  ASSERT_NE(TaskGraph::Create(settings), nullptr);
  system->m_parallel = true;
  RunFlock(8, 2);
  EXPECT_FALSE(system->LastStepParallel()) << "exactly 8: the calling thread";
  RunFlock(9, 2);
  EXPECT_TRUE(system->LastStepParallel()) << "9: a parallel loop";
  TaskGraph::Destroy();
}

TEST_F(CharacterMovement, ParallelStepsGiveTheSequentialResults) {
  system->m_parallel = false;
  const std::vector<Vec3> serial = RunFlock(16, 90);
  EXPECT_TRUE(steered);
  EXPECT_FALSE(system->LastStepParallel());
  TaskGraphSettings settings;
  settings.workerCount = 3;
  ASSERT_NE(TaskGraph::Create(settings), nullptr);
  system->m_parallel = true;
  const std::vector<Vec3> parallel = RunFlock(16, 90);
  EXPECT_TRUE(system->LastStepParallel());
  TaskGraph::Destroy();
  ASSERT_EQ(serial.size(), parallel.size());
  for (size_t i = 0; i < serial.size(); ++i) EXPECT_EQ(serial[i], parallel[i]) << i;
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterMovement_test
