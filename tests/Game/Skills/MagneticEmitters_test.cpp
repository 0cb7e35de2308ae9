// Magnets in a running world: the field's cone depth, the pull and push impulse tables, an emitter
// pulling a target into its list, catching it at the hold point, letting it go when the time is over,
// and a push that frees a target held by another car's emitter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/MagneticEmitters.h"
#include "Game/Skills/ModuleEffects.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Entity/BaseEntity.h"

namespace Game_Skills_MagneticEmitters_test {
namespace {

TEST(MagnetTables, ConeDepthPullAndPush) {
  EXPECT_NEAR(MagneticConeDepth(4.0f, 30.0f * 0.017453292f, 10.0f), 6.9282f, 1e-3f);
  EXPECT_NEAR(MagneticConeDepth(4.0f, 30.0f * 0.017453292f, 5.0f), 5.0f, 1e-6f);
  EXPECT_NEAR(MagneticPullImpulse(2.5f, 10.0f, 100.0f, 500.0f), 400.0f, 1e-3f);
  EXPECT_NEAR(MagneticPullImpulse(12.0f, 10.0f, 100.0f, 500.0f), 100.0f, 1e-3f);
  EXPECT_NEAR(MagneticPushImpulse(3.0f, 10.0f, 50.0f, 250.0f, 0.0f), 50.0f, 1e-4f);
  EXPECT_NEAR(MagneticPushImpulse(0.0f, 10.0f, 50.0f, 250.0f, 1.0f), 250.0f, 1e-4f);
}

std::vector<f32> g_pulls;
std::vector<f32> g_pushes;
u32 g_holds = 0, g_releases = 0;
void SetPull(EngineEntity&, const MagneticPull& p) { g_pulls.push_back(p.impulse); }
void Push(EngineEntity&, const Vec3& j, const Vec3&) { g_pushes.push_back(j.Length()); }
void Hold(MagneticEmitterComponent&, EngineEntity&, f32) { ++g_holds; }
void Release(MagneticEmitterComponent&) { ++g_releases; }

class MagnetTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs));
    StartYard();
    saved = GetMagneticServices();
    GetMagneticServices() = MagneticServices{};
    GetMagneticServices().setPull = &SetPull;
    GetMagneticServices().applyImpulse = &Push;
    GetMagneticServices().makeHold = &Hold;
    GetMagneticServices().releaseHold = &Release;
    g_pulls.clear();
    g_pushes.clear();
    g_holds = g_releases = 0;
    g_FrameTimer.gameTime = 20.0;
  }
  void TearDown() override {
    GetMagneticServices() = saved;
    CarFixture::TearDown();
  }
  // An emitter at the origin looking down -z (the entity's forward).
  MagneticEmitterComponent* Emitter(const Vec3& at) {
    EngineEntity* e = Make("Decor", At(at), nullptr);
    MagneticEmitterComponent* c = MagneticEmitterComponentType::GetOrAdd(e);
    c->height = 10.0f;
    c->radius = 4.0f;
    c->angle = 30.0f * 0.017453292f;
    c->coneDepth = MagneticConeDepth(c->radius, c->angle, c->height);
    c->minPull = 100.0f;
    c->maxPull = 500.0f;
    c->minPush = 50.0f;
    c->maxPush = 250.0f;
    c->minPushTrapped = 500.0f;
    c->maxPushTrapped = 900.0f;
    c->trapRadius = 0.5f;
    c->trappedTime = 2.0f;
    return c;
  }
  MagneticTargetComponent* Target(const Vec3& at) {
    EngineEntity* e = Make("Decor", At(at), nullptr);
    e->m_localBoundsMin = Vec3(-0.2f, -0.2f, -0.2f);
    e->m_localBoundsMax = Vec3(0.2f, 0.2f, 0.2f);
    return MagneticTargetComponentType::GetOrAdd(e);
  }
  MagneticServices saved;
};

// A new target is held by no one in any level, and its records come from 32 KB pool pages.
TEST_F(MagnetTest, NewTargetRecordIsFree) {
  MagneticTargetComponent* t = Target(Vec3(0, 1, -8));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->heldBy.kind, 0u);
  EXPECT_EQ(t->heldBy.levelSerial, 0xFFFFFFFFu);
  EXPECT_EQ(t->heldBy.index, -1);
  EXPECT_TRUE(t->emitters.Empty());
  EXPECT_TRUE(t->pulls.Empty());
  const auto* storage = MagneticTargetComponentType::StorageOf(t->entity);
  ASSERT_TRUE(storage);
  EXPECT_EQ(storage->Pool().BlockSize(), 32u * 1024u);
}

TEST_F(MagnetTest, PullCatchHoldAndLetGo) {
  MagneticEmitterComponent* em = Emitter(Vec3(0, 1, 0));
  MagneticTargetComponent* t = Target(Vec3(0, 1, -8));
  MagneticTargetComponent* aside = Target(Vec3(6, 1, -3));  // outside the cone
  ASSERT_TRUE(em && t && aside);
  EntityWorld& world = *em->entity->World();
  ModuleEffects::Reset();
  Magnets::Update(world);
  EXPECT_TRUE(t->emitters.Empty());  // not pulling
  em->pulling = true;
  Magnets::Update(world);
  ASSERT_EQ(t->emitters.Size(), 1u);
  EXPECT_TRUE(aside->emitters.Empty());
  ASSERT_EQ(t->pulls.Size(), 1u);
  const f32 s = (em->HoldPoint(*t->entity) - t->entity->GetTransform().position).Length();
  EXPECT_NEAR(t->pulls[0].impulse, MagneticPullImpulse(s, 10.0f, 100.0f, 500.0f), 1e-3f);
  // Drawn to the hold point: caught, held, no more pulls.
  Transform at = t->entity->GetTransform();
  at.position = em->HoldPoint(*t->entity);
  t->entity->SetTransform(at);
  Magnets::Update(world);
  EXPECT_EQ(Game::ResolveEntityReference(em->trapped), t->entity);
  EXPECT_EQ(Game::ResolveEntityReference(t->heldBy), em->entity);
  EXPECT_EQ(g_holds, 1u);
  EXPECT_TRUE(t->pulls.Empty());
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::MagnetHolds), 1u);
  // While held the target leaves every emitter's list, and the catch is counted once.
  Magnets::Update(world);
  EXPECT_TRUE(t->emitters.Empty());
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::MagnetHolds), 1u);
  // The trapped time runs out: let go (a pulling emitter would catch it again at its hold point).
  em->pulling = false;
  g_FrameTimer.gameTime += 2.5;
  Magnets::Update(world);
  EXPECT_EQ(Game::ResolveEntityReference(em->trapped), nullptr);
  EXPECT_EQ(Game::ResolveEntityReference(t->heldBy), nullptr);
  EXPECT_GE(g_releases, 1u);
}

TEST_F(MagnetTest, PushFreesATargetAndUsesTheRightImpulses) {
  MagneticEmitterComponent* mine = Emitter(Vec3(0, 1, 0));
  MagneticEmitterComponent* theirs = Emitter(Vec3(0, 1, -20));
  MagneticTargetComponent* t = Target(Vec3(0, 1, -5));
  ASSERT_TRUE(mine && theirs && t);
  // Held by the other emitter (another car): freed and pushed with the plain push.
  Magnets::OnCreateTrap(Game::MakeEntityReference(theirs->entity), Game::MakeEntityReference(t->entity));
  ASSERT_EQ(Game::ResolveEntityReference(t->heldBy), theirs->entity);
  Magnets::OnForcePush(Game::MakeEntityReference(mine->entity), 0.0f);
  ASSERT_EQ(g_pushes.size(), 1u);
  EXPECT_NEAR(g_pushes[0], 50.0f, 1e-3f);
  EXPECT_EQ(Game::ResolveEntityReference(t->heldBy), nullptr);
  EXPECT_EQ(Game::ResolveEntityReference(theirs->trapped), nullptr);
  // Held by this emitter: the trapped push.
  Magnets::OnCreateTrap(Game::MakeEntityReference(mine->entity), Game::MakeEntityReference(t->entity));
  Magnets::OnForcePush(Game::MakeEntityReference(mine->entity), 0.0f);
  ASSERT_EQ(g_pushes.size(), 2u);
  EXPECT_NEAR(g_pushes[1], 500.0f, 1e-3f);
  // A strength that is not a number pushes nothing.
  Magnets::OnForcePush(Game::MakeEntityReference(mine->entity), NAN);
  EXPECT_EQ(g_pushes.size(), 2u);
}

// A target's emitter list runs by network id, with references by handle (no network id) first.
TEST_F(MagnetTest, EmitterListRunsByNetworkIdHandlesFirst) {
  MagneticEmitterComponent* a = Emitter(Vec3(0, 1, 0));
  MagneticEmitterComponent* b = Emitter(Vec3(0.5f, 1, 0));
  MagneticEmitterComponent* c = Emitter(Vec3(-0.5f, 1, 0));
  MagneticTargetComponent* t = Target(Vec3(0, 1, -8));
  ASSERT_TRUE(a && b && c && t);
  // c takes the lower id although the world walks a first; b stays named by its handle, whose number
  // is above c's id (the order by bare numbers would put c first).
  const u32 counter = EntityList::Counter(0);
  EntityList::SetCounterForTest(0, 0);
  EntityList::AddForceId(c->entity, EntityList::kNone, 0);
  EntityList::AddForceId(a->entity, EntityList::kNone, 0);
  EntityList::SetCounterForTest(0, counter);
  ASSERT_GT(EntityHandleIndex(b->entity->Handle()), c->entity->NetworkId());
  ASSERT_EQ(b->entity->NetworkId(), kNoNetworkId);
  ASSERT_NE(a->entity->NetworkId(), kNoNetworkId);
  ASSERT_LT(c->entity->NetworkId(), a->entity->NetworkId());
  a->pulling = b->pulling = c->pulling = true;
  a->trapRadius = b->trapRadius = c->trapRadius = 0.0f;
  Magnets::Update(*a->entity->World());
  ASSERT_EQ(t->emitters.Size(), 3u);
  EXPECT_EQ(t->emitters[0].kind, 1u);
  EXPECT_EQ(Game::ResolveEntityReference(t->emitters[0]), b->entity);
  EXPECT_EQ(Game::ResolveEntityReference(t->emitters[1]), c->entity);
  EXPECT_EQ(Game::ResolveEntityReference(t->emitters[2]), a->entity);
}

}  // namespace
}  // namespace Game_Skills_MagneticEmitters_test

namespace Game_Skills_MagneticEmitters_test {
namespace {

// A target with a dynamic sphere body of the level's world.
MagneticTargetComponent* DynamicTarget(MagneticTargetComponent* t, f32 radius = 0.2f) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  EXPECT_NE(maker, nullptr);
  if (!maker || !t) return nullptr;
  SolidSize size;
  size.radius = radius;
  SolidDesc desc;
  desc.mass = 2.0f;
  RigidObject* body = maker->MakePrimitiveBody(SolidKind::Sphere, size, desc, ENTITY_PHYSICS_DYNAMIC,
                                               PhysicsBodyMaker::kMakerCollisionGroup);
  EXPECT_NE(body, nullptr);
  if (!body) return nullptr;
  t->entity->GetRigidObject()->mainBody = body;
  body->owner = t->entity;
  TeleportEntityBodies(t->entity);
  return t;
}

void Steps(EntityWorld& world, int frames) {
  for (int i = 0; i < frames; ++i) {
    Magnets::Update(world);
    PreparePhysicsStepJob(1.0f / 60.0f).Run();
  }
}

// On Bullet, with the program's answers: the pull constraint draws a dynamic target toward the hold
// point, and it goes with the target's body (the next steps run without it).
TEST_F(MagnetTest, PullConstraintDrawsADynamicBodyAndGoesWithIt) {
  GetMagneticServices() = MagneticServices{};
  Magnets::InstallPhysicsAnswers();
  MagneticEmitterComponent* em = Emitter(Vec3(0, 3, 0));
  MagneticTargetComponent* t = DynamicTarget(Target(Vec3(0, 3, -8)));
  ASSERT_TRUE(em && t);
  EngineEntity* target = t->entity;
  em->pulling = true;
  em->trapRadius = 0.0f;  // never caught: the pull alone moves it
  const f32 startZ = target->GetTransform().position.z;
  Steps(*em->entity->World(), 8);
  ASSERT_EQ(t->pulls.Size(), 1u);
  const Vec3 at = target->GetTransform().position;
  EXPECT_GT(at.z, startZ + 3.0f) << "drawn toward the emitter";
  EXPECT_GT(at.y, 2.5f) << "along the pull, barely falling";
  target->ReleasePhysics();
  Physics::FlushDeletions();
  for (int i = 0; i < 3; ++i) PreparePhysicsStepJob(1.0f / 60.0f).Run();
}

// Caught, the body hangs at the hold point and follows the emitter; when its body goes the hold goes
// with it.
TEST_F(MagnetTest, CaughtBodyHangsAtTheHoldPointAndFollowsTheEmitter) {
  GetMagneticServices() = MagneticServices{};
  Magnets::InstallPhysicsAnswers();
  MagneticEmitterComponent* em = Emitter(Vec3(0, 3, 0));
  MagneticTargetComponent* t = DynamicTarget(Target(Vec3(0, 3, -8)));
  ASSERT_TRUE(em && t);
  EngineEntity* target = t->entity;
  em->pulling = true;
  em->trapRadius = 3.0f;
  em->trappedTime = 100.0f;
  EntityWorld& world = *em->entity->World();
  Steps(world, 20);
  ASSERT_EQ(Game::ResolveEntityReference(t->heldBy), em->entity);
  Steps(world, 30);
  EXPECT_LT((target->GetTransform().position - em->HoldPoint(*target)).Length(), 0.3f) << "hangs at the hold point";
  Transform moved = em->entity->GetTransform();
  moved.position = Vec3(4, 3, 0);
  em->entity->SetTransform(moved);
  Steps(world, 40);
  EXPECT_LT((target->GetTransform().position - em->HoldPoint(*target)).Length(), 0.3f) << "and follows it";
  EXPECT_GT(target->GetTransform().position.x, 3.0f);
  target->ReleasePhysics();
  Physics::FlushDeletions();
  Steps(world, 3);
}

// With the program's answers the field meets a target's body, not its centre: a ball of radius 1.5
// whose centre lies outside the cylinder (or the cone) is in the field while its surface reaches in,
// and out when the surface stays outside.
TEST_F(MagnetTest, FieldMeetsTheTargetsShape) {
  GetMagneticServices() = MagneticServices{};
  Magnets::InstallPhysicsAnswers();
  MagneticEmitterComponent* em = Emitter(Vec3(0, 3, 0));
  ASSERT_TRUE(em);
  struct Case {
    Vec3 at;
    bool in;
    const char* what;
  } cases[] = {
      {Vec3(5.0f, 3, -8), true, "beyond the cone depth, 1 m outside the cylinder's radius"},
      {Vec3(6.0f, 3, -8), false, "beyond the cone depth, apart from the cylinder"},
      {Vec3(4.2f, 3, -5), true, "within the cone depth, its surface across the cone's side"},
      {Vec3(5.5f, 3, -4), false, "within the cone depth, apart from the cone"},
      {Vec3(0.0f, 3, 2.0f), false, "behind the emitter"},
  };
  for (const Case& c : cases) {
    MagneticTargetComponent* t = DynamicTarget(Target(c.at), 1.5f);
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(em->FieldHolds(*t->entity), c.in) << c.what;
    t->entity->ReleasePhysics();
  }
  Physics::FlushDeletions();
}

std::vector<Vec3> g_pushPoints;
void PushAt(EngineEntity&, const Vec3&, const Vec3& point) { g_pushPoints.push_back(point); }

// With the program's contact test a push acts where the field meets the body, not at its centre: a
// ball of radius 1.5 centred 1 m outside the cylinder is pushed at a point inside the field, on the
// ball's surface side; a ball sitting on the axis (the contact deeper than its distance from the
// centre) is pushed at its centre.
TEST_F(MagnetTest, PushActsAtTheContactPoint) {
  GetMagneticServices() = MagneticServices{};
  Magnets::InstallPhysicsAnswers();
  GetMagneticServices().applyImpulse = &PushAt;
  MagneticEmitterComponent* em = Emitter(Vec3(0, 3, 0));
  ASSERT_TRUE(em);
  MagneticTargetComponent* side = DynamicTarget(Target(Vec3(5.0f, 3, -8)), 1.5f);
  ASSERT_TRUE(side);
  g_pushPoints.clear();
  Magnets::OnForcePush(Game::MakeEntityReference(em->entity), 1.0f);
  ASSERT_EQ(g_pushPoints.size(), 1u);
  const Vec3 f = g_pushPoints[0];
  EXPECT_LT(f.x, 4.6f) << "at the contact, not the centre (x 5)";
  EXPECT_GT(f.x, 3.4f);
  EXPECT_LE((f - Vec3(5.0f, 3, -8)).Length(), 1.6f) << "on the ball";
  side->entity->ReleasePhysics();
  MagneticTargetComponent* onAxis = DynamicTarget(Target(Vec3(0, 3, -8)), 1.5f);
  ASSERT_TRUE(onAxis);
  g_pushPoints.clear();
  Magnets::OnForcePush(Game::MakeEntityReference(em->entity), 1.0f);
  ASSERT_EQ(g_pushPoints.size(), 1u);
  EXPECT_NEAR((g_pushPoints[0] - Vec3(0, 3, -8)).Length(), 0.0f, 1e-3f) << "deep inside: the centre";
  onAxis->entity->ReleasePhysics();
  Physics::FlushDeletions();
}

}  // namespace
}  // namespace Game_Skills_MagneticEmitters_test
