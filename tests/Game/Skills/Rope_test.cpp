// Ropes on Bullet between two cars in the yard: spawn checks, attach with both ends, the soft body's
// nodes and mass, coiling, the break rules (stretch, time to live, delayed impulse), a lost body and its
// rebuild, the queries, the network state with its refused values, and a ten-minute soak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletSoftBody/btSoftBody.h>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Engine/Physics/PhysicsRope.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Entity/EntityList.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Gameplay/Modes/ImpactDecalRules.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Skills/Rope.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Entity/AnimationPose.h"
#include "Game/Entity/EntityAnimation.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/HealthComponent.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Skills_Rope_test {
namespace {

const char* const kRopeDefs = R"(
Def.TestRope = { class = "Rope", rope_coil_speed = 2, rope_min_absolute_length = 2, rope_max_relative_stretch = 0.5,
                 rope_max_absolute_stretch = 3, rope_mass_coef = 0.01, rope_min_mass = 5, rope_max_mass = 40 }
Def.StiffRope = { class = "Rope", rope_max_relative_stretch = 0.1, rope_max_absolute_stretch = 0.5, hardness_time = 1 }
Def.TtlRope = { class = "Rope", pull_on_ttl_detach = true, rope_max_absolute_stretch = 100 }
Def.LimitRope = { class = "Rope", use_limits_for_break = true, limit_for_break_delay = 1000, limit_for_break = 1e9,
                  break_delay = 2, rope_max_relative_stretch = 0.01, rope_max_absolute_stretch = 0.01 }
Def.PullRope = { class = "Rope", pull_on_ttl_detach = true, rope_max_absolute_stretch = 100, detach_impulse = 3000,
                 ttl_detach_impulse_scale = 0.5 }
Def.CrossedMass = { class = "Rope", rope_min_mass = 50, rope_max_mass = 10 }
Def.StopAura = { class = "SpellAuraEntity" }
Def.HarpoonShot = { class = "CarPart", rope_def = "LimitRope" }
Def.HarpoonTurret = { class = "Turret", fire_rate = 60, health = 100, projectile = "HarpoonShot" }
Def.PlainCar = { class = "Car" }
Def.StiffCar = { class = "Car", disable_rope_jiggle_bone_snap = true }
Def.NoSnapCar = { class = "Car", disable_rope_snap = true }
Def.Ballast = { class = "CarPart", physics = { mass = 3000 } }
Def.HarpoonHead = { class = "BaseEntity" }
Def.ShowRope = { class = "Rope", rope_max_absolute_stretch = 100, beam_effect = "fx/rope_beam",
                 contact_effect_impact_type = "rope_contact", detach_sound = "rope_snap" }
Def.EffectEntity = { class = "EffectEntity" }
Def.BeamEffectEntity = { class = "BeamEffectEntity" }
Def.BaseEntity = { class = "BaseEntity" }
)";

class RopeTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kRopeDefs);
    // A rope model: the root and eight joint bones.
    AddBone(m_ropeModel, "root", Vec3());
    char name[16];
    for (u32 i = 1; i <= 8; ++i) {
      std::snprintf(name, sizeof(name), "joint%u", i);
      AddBone(m_ropeModel, name, Vec3(0, 0, -static_cast<f32>(i)));
    }
    AddBone(m_shortModel, "root", Vec3());
    AddBone(m_shortModel, "joint1", Vec3());
    AddBone(m_shortModel, "joint2", Vec3());
    // A surface whose rope contact has a loop cue and particles.
    Put("gamedata/materials/main.lua",
        "Materials = { Default = { phys = { friction = 0.5 } },\n"
        "  Metal = { rope_contact = { loop_sound = \"rope_scrape\", particle_effect = \"fx/rope_contact\" } } }\n");
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
  }
  void TearDown() override {
    g_FrameTimer.gameDelta = 0.0f;
    CarFixture::TearDown();
  }
  // A car with a network id (the rope references its target by it).
  Car* NetCar(const Vec3& at) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern("TestCar"));
    Car* car = AsCar(GameLogic::MainWorld()->Container().CreateEntity(d, *d->classRecord, Guid{}, 0, 3, nullptr, At(at),
                                                                       ENTITY_CREATE_NO_PHYSICS, nullptr, false));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    car->m_renderModel = &m_chassis;
    m_modelled.push_back(car->Handle());
    if (car->NetworkId() == kNoNetworkId) EntityList::AddForceId(car, EntityList::kNone, 0);
    EXPECT_NE(car->NetworkId(), kNoNetworkId);
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    InitPhysics(car);
    return car;
  }
  Rope* MakeRope(const char* def, RenderModel* model) { return AsRope(Make(def, At(Vec3()), model)); }
  // Source car at the origin, target car 12 m ahead, the harpoon in its middle.
  Rope* Tie(const char* def, Car** source, Car** target) {
    *source = MakeCar(Vec3(0, 1, 0));
    *target = NetCar(Vec3(0, 1, -12));
    Rope* rope = MakeRope(def, &m_ropeModel);
    if (!rope || !*source || !*target) return nullptr;
    RopeHit hit;
    hit.entity = *target;
    hit.point = Vec3(0, 1.5f, -12);
    hit.normal = Vec3(0, 0, 1);
    hit.flags = 1u << 12;
    rope->Attach(**source, hit, Vec3(0, 0, -1), 4, 0.5f);
    return rope;
  }
  static void StepWorld(u32 steps) {
    PhysicsWorld* world = GameLogic::LevelPhysics();
    for (u32 i = 0; i < steps; ++i) {
      g_FrameTimer.gameTime += 1.0 / 60.0;
      world->Step(1.0f / 60.0f);
    }
  }
  RenderModel m_ropeModel;
  RenderModel m_shortModel;
};

TEST_F(RopeTest, ModelsThatCannotCarryARopeAreRefused) {
  LogLines log;
  // Without a model nothing is built; a model with two joint bones is refused when it is looked at.
  Rope* plain = MakeRope("TestRope", nullptr);
  ASSERT_NE(plain, nullptr);
  plain->InitPhysics();
  EXPECT_EQ(plain->PhysicsRope(), nullptr);
  Rope* two = MakeRope("TestRope", &m_shortModel);
  ASSERT_NE(two, nullptr);
  two->InitPhysics();
  EXPECT_TRUE(two->Refused());
  EXPECT_TRUE(log.Has("'TestRope': not enough joints for rope.", LOG_ERROR));
  MakeRope("CrossedMass", &m_ropeModel);
  EXPECT_TRUE(log.Has("rope_min_mass should not be more than rope_max_mass for CrossedMass", LOG_ERROR));
  Rope* fine = MakeRope("TestRope", &m_ropeModel);
  fine->InitPhysics();
  EXPECT_FALSE(fine->Refused());
  EXPECT_EQ(fine->jointBones.Size(), 8u);
  EXPECT_FLOAT_EQ(fine->coilSpeed, 2.0f);
}

TEST_F(RopeTest, AttachBuildsASoftBodyBetweenTheCars) {
  ModuleEffects::Reset();
  Car *source, *target;
  Rope* rope = Tie("TestRope", &source, &target);
  ASSERT_NE(rope, nullptr);
  Physics::Rope* p = rope->PhysicsRope();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::RopesAttached), 1u);
  EXPECT_EQ(p->NodeCount(), 7u);  // joint bones - 1
  EXPECT_EQ(p->AnchoredBody(0), source->Vehicle()->body);
  EXPECT_EQ(p->AnchoredBody(1), target->Vehicle()->body);
  // min(car masses) x 0.01, raised to 5, within 40.
  const btSoftBody* soft = p->Object()->softBody;
  ASSERT_NE(soft, nullptr);
  f32 mass = 0.0f;
  for (int i = 0; i < soft->m_nodes.size(); ++i) mass += soft->m_nodes[i].m_im > 0 ? 1.0f / soft->m_nodes[i].m_im : 0.0f;
  EXPECT_GT(mass, 5.0f);
  EXPECT_LE(mass, 40.0f + 1e-3f);
  EXPECT_EQ(p->Object()->Group(), 17u);
  EXPECT_TRUE(rope->hitFlagB);
  EXPECT_FALSE(rope->hitFlagA);
  EXPECT_FALSE(rope->attachedToWorld);
  EXPECT_NEAR(rope->GetTargetPoint().z, -12.0f, 1e-4f);
  EXPECT_NEAR(rope->attachPoint.y, 0.5f, 1e-4f);  // local to the target
  EXPECT_TRUE(rope->IsAttachedTo(*target));
  EXPECT_FALSE(rope->IsAttachedTo(*source));
  EXPECT_EQ(Rope::FindRopeIndex(*source), 0);
  EXPECT_EQ(Rope::FindRopeIndex(*source->PartAt(0)), 0);  // a part of the source car
  Car* stranger = MakeCar(Vec3(20, 1, 0));
  EXPECT_EQ(Rope::FindRopeIndex(*stranger), -1);
  EXPECT_FALSE(rope->JointPoints().Empty());
  EXPECT_NEAR(rope->JointPoints()[0].z, Rope::RopeBonePoint(*source).z, 1e-3f);
}

// A part welded to a tied car moves its body's centre of mass; the refresh takes the rope's ends
// again, so both stay where they were instead of following the shift.
TEST_F(RopeTest, ARefreshedCarKeepsItsRopeEndsInPlace) {
  Car *source, *target;
  Rope* rope = Tie("TestRope", &source, &target);
  ASSERT_NE(rope, nullptr);
  ASSERT_NE(rope->PhysicsRope(), nullptr);
  const btSoftBody* soft = rope->PhysicsRope()->Object()->softBody;
  ASSERT_NE(soft, nullptr);
  ASSERT_GT(soft->m_anchors.size(), 0);
  auto ends = [soft] {
    std::vector<btVector3> out;
    for (int i = 0; i < soft->m_anchors.size(); ++i)
      out.push_back(soft->m_anchors[i].m_body->getWorldTransform() * soft->m_anchors[i].m_local);
    return out;
  };
  const std::vector<btVector3> before = ends();
  const btVector3 com = source->Vehicle()->body->body->getWorldTransform().getOrigin();
  ASSERT_TRUE(source->AddPart(Make("Ballast", At(Vec3(0, 2.5f, 0)), &m_cabin)));
  source->RefreshPhysics(false);
  ASSERT_GT((source->Vehicle()->body->body->getWorldTransform().getOrigin() - com).length(), 0.5f);
  const std::vector<btVector3> after = ends();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_LT((after[i] - before[i]).length(), 0.01f) << "anchor " << i;
}

TEST_F(RopeTest, CoilingShortensTheRestLengthToItsFloor) {
  Car *source, *target;
  Rope* rope = Tie("TestRope", &source, &target);
  ASSERT_NE(rope, nullptr);
  Physics::Rope* p = rope->PhysicsRope();
  ASSERT_NE(p, nullptr);
  const f32 l0 = p->InitialLength();
  EXPECT_NEAR(p->RestLength(), l0, 1e-4f);
  p->SetParameters(2.0f, 2.0f, 10.0f, 100.0f);
  p->CoilStep(0.5f);
  EXPECT_NEAR(p->RestLength(), l0 - 1.0f, 1e-3f);
  for (int i = 0; i < 40; ++i) p->CoilStep(0.5f);
  EXPECT_NEAR(p->RestLength(), 2.0f, 1e-3f);  // the min absolute length
  // Over-stretched: the coil waits (and the rest stays near 95 % of the distance).
  Physics::Rope* fresh = rope->PhysicsRope();
  fresh->SetParameters(2.0f, 0.0f, 0.0f, 0.0f);
  const f32 before = fresh->RestLength();
  fresh->CoilStep(0.5f);
  EXPECT_GE(fresh->RestLength(), std::min(before, 0.95f * fresh->EndDistance()) - 1e-3f);
}

TEST_F(RopeTest, BreakRules) {
  struct Case {
    const char* def;
    f64 ttl;
    bool pull;
  } cases[] = {{"TtlRope", 11.0, true}, {"StiffRope", 0.0, false}};
  for (const Case& c : cases) {
    g_FrameTimer.gameTime = 10.0;
    ModuleEffects::Reset();
    Car *source, *target;
    Rope* rope = Tie(c.def, &source, &target);
    ASSERT_NE(rope, nullptr) << c.def;
    ASSERT_NE(rope->PhysicsRope(), nullptr) << c.def;
    rope->ttlDeadline = c.ttl;
    rope->Think();
    EXPECT_FALSE(rope->IsRemoved()) << c.def;  // within hardness or before the deadline
    // The target is pulled 6 m further away; time passes the hardness end and the deadline.
    Transform far = target->GetTransform();
    far.position.z -= 6.0f;
    btTransform t = target->Vehicle()->body->body->getWorldTransform();
    t.setOrigin(t.getOrigin() + btVector3(0, 0, -6));
    target->Vehicle()->body->body->setWorldTransform(t);
    StepWorld(30);
    g_FrameTimer.gameTime = 12.0;
    rope->Think();
    EXPECT_TRUE(rope->IsRemoved()) << c.def;
    EXPECT_EQ(rope->lastDetach.pull, c.pull) << c.def;
    EXPECT_EQ(rope->lastDetach.ttlExpired, c.ttl != 0.0) << c.def;
    // Running out of time lets go; only the overstretched rope tore.
    EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::RopesBroken), c.ttl != 0.0 ? 0u : 1u) << c.def;
    EXPECT_EQ(rope->PhysicsRope(), nullptr);
    EXPECT_EQ(Rope::FindRopeIndex(*source), -1) << c.def;
  }
}

// Letting go with a pull jerks the hooked car towards the source's rope bone: by "detach_impulse", scaled
// by "ttl_detach_impulse_scale" when the time ran out; a release without pull leaves it be.
TEST_F(RopeTest, APulledDetachJerksTheTargetTowardsTheSource) {
  struct Case {
    const char* what;
    bool byTtl;
    bool pull;
    f32 magnitude;
  } cases[] = {
      {"time ran out, the definition pulls", true, true, 1500.0f},
      {"released with a pull", false, true, 3000.0f},
      {"released without a pull", false, false, 0.0f},
  };
  for (const Case& c : cases) {
    g_FrameTimer.gameTime = 10.0;
    Car *source, *target;
    Rope* rope = Tie("PullRope", &source, &target);
    ASSERT_NE(rope, nullptr) << c.what;
    ASSERT_NE(rope->PhysicsRope(), nullptr) << c.what;
    btRigidBody* body = target->Vehicle()->body->body;
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    const Vec3 towards = (Rope::RopeBonePoint(*source) - rope->GetTargetPoint()).Normalized();
    if (c.byTtl) {
      rope->ttlDeadline = 11.0;
      g_FrameTimer.gameTime = 11.5;
      rope->Think();
    } else {
      Rope::Release(*rope, false, c.pull);
    }
    ASSERT_TRUE(rope->IsRemoved()) << c.what;
    const btVector3 v = body->getLinearVelocity();
    const Vec3 expected = towards * (c.magnitude * body->getInvMass());
    EXPECT_NEAR(v.x(), expected.x, 1e-3f) << c.what;
    EXPECT_NEAR(v.y(), expected.y, 1e-3f) << c.what;
    EXPECT_NEAR(v.z(), expected.z, 1e-3f) << c.what;
    if (c.magnitude > 0.0f) {
      EXPECT_GT(v.z(), 0.1f) << "towards the source: " << c.what;
    }
  }
}

// The rope goes with either end: the source's removal (source gone), the target's removal, and the
// target's death (a wreck is not removed yet). Nothing of the rope stays in the ends' listener lists.
TEST_F(RopeTest, AnEndThatGoesOrDiesLetsTheRopeGo) {
  enum class End { KillTarget, RemoveTarget, RemoveSource };
  struct Case {
    const char* what;
    End end;
    bool sourceGone;
  } cases[] = {
      {"the hooked car dies", End::KillTarget, false},
      {"the hooked car is removed", End::RemoveTarget, false},
      {"the source is removed", End::RemoveSource, true},
  };
  for (const Case& c : cases) {
    Car* source = MakeCar(Vec3(0, 1, 0));
    Car* target = NetCar(Vec3(0, 1, -12));
    ASSERT_TRUE(source && target) << c.what;
    HealthComponent* health = HealthComponentType::Get(target);
    ASSERT_NE(health, nullptr) << c.what;
    const u32 died = health->diedListeners.Size();
    const u32 destroyed = target->m_destroyCallbacks.Count();
    Rope* rope = MakeRope("TtlRope", &m_ropeModel);
    ASSERT_NE(rope, nullptr) << c.what;
    RopeHit hit;
    hit.entity = target;
    hit.point = Vec3(0, 1.5f, -12);
    hit.normal = Vec3(0, 0, 1);
    rope->Attach(*source, hit, Vec3(0, 0, -1), -1, 0.0f);
    EXPECT_EQ(health->diedListeners.Size(), died + 1) << c.what;
    switch (c.end) {
      // What the target's death runs (the car's health running out marks it dead and calls them).
      case End::KillTarget: health->diedListeners.Call(target, DamageInfo(target, target, 100.0f, kDamageKillFlags), 0.0f); break;
      case End::RemoveTarget: target->Remove(); break;
      case End::RemoveSource: source->Remove(); break;
    }
    EXPECT_TRUE(rope->IsRemoved()) << c.what;
    EXPECT_EQ(rope->lastDetach.sourceGone, c.sourceGone) << c.what;
    EXPECT_EQ(rope->detachEffectsPlayed, 1u) << "one detach: " << c.what;
    if (c.end != End::RemoveTarget) {
      EXPECT_EQ(health->diedListeners.Size(), died) << c.what;
      EXPECT_EQ(target->m_destroyCallbacks.Count(), destroyed) << c.what;
    }
  }
}

// Attaching thinks at once (the physics rope exists on return), so this frame's think pass passes it by.
TEST_F(RopeTest, AttachingTakesThisFramesThink) {
  g_FrameTimer.frameCounter += 7;
  Car *source, *target;
  Rope* rope = Tie("TestRope", &source, &target);
  ASSERT_NE(rope, nullptr);
  EXPECT_NE(rope->PhysicsRope(), nullptr);
  EXPECT_EQ(rope->m_lastThinkFrame, static_cast<i32>(g_FrameTimer.frameCounter));
  Rope* idle = MakeRope("TestRope", &m_ropeModel);
  ASSERT_NE(idle, nullptr);
  EXPECT_NE(idle->m_lastThinkFrame, static_cast<i32>(g_FrameTimer.frameCounter)) << "a rope not attached still thinks";
}

// Every think lays the model's joint bones on the rope: bone j on point j, its Z axis along the rope
// from the point before, X and Y square to it, in the frame of the rope entity (which stands where the
// harpoon spawned it). The culling box holds every point.
TEST_F(RopeTest, JointBonesLieAlongTheRope) {
  struct Case {
    const char* what;
    Vec3 hitPoint;
  } cases[] = {
      {"ahead, level", Vec3(0, 1.5f, -12)},
      {"straight up (the up axis turns to Z)", Vec3(0, 11.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    Car* source = MakeCar(Vec3(0, 1, 0));
    Car* target = NetCar(Vec3(0, 1, -12));
    Rope* rope = MakeRope("TestRope", &m_ropeModel);
    ASSERT_TRUE(source && target && rope) << c.what;
    Transform at = rope->GetTransform();
    at.position = Vec3(3, 0.5f, -2);
    rope->SetTransform(at);
    ModelPose pose;
    pose.bones.Resize(m_ropeModel.BoneCount(), Matrix4::Identity());
    ModelPose* own = rope->m_pose;
    rope->m_pose = &pose;
    RopeHit hit;
    hit.entity = target;
    hit.point = c.hitPoint;
    hit.normal = Vec3(0, 0, 1);
    rope->Attach(*source, hit, Vec3(0, 0, -1), -1, 0.0f);
    ASSERT_NE(rope->PhysicsRope(), nullptr) << c.what;
    const Vector<Vec3>& points = rope->JointPoints();
    ASSERT_EQ(points.Size(), rope->jointBones.Size()) << c.what;
    EXPECT_LT((points[0] - Rope::RopeBonePoint(*source)).Length(), 1e-3f) << c.what;
    EXPECT_LT((points.Back() - rope->GetTargetPoint()).Length(), 1e-3f) << c.what;
    EXPECT_TRUE(pose.changed) << c.what;
    for (u32 j = 0; j < points.Size(); ++j) {
      const Matrix4 world = rope->BoneWorldMatrix(static_cast<i32>(rope->jointBones[j]));
      EXPECT_LT((world.Translation() - points[j]).Length(), 1e-3f) << c.what << " joint " << j;
      const Vec3 step = j == 0 ? points[1] - points[0] : points[j] - points[j - 1];
      const Vec3 along = step.Normalized();
      const Vec3 x = world.Axis(0), y = world.Axis(1), z = world.Axis(2);
      if (step.LengthSq() <= 0.01f) {
        // The last joint shares the last node with the one before: no direction, the plain axes.
        EXPECT_LT((x - Vec3(1, 0, 0)).Length() + (y - Vec3(0, 1, 0)).Length() + (z - Vec3(0, 0, 1)).Length(), 1e-4f)
            << c.what << " joint " << j;
        continue;
      }
      EXPECT_LT((z - along).Length(), 1e-3f) << c.what << " joint " << j;
      EXPECT_NEAR(x.Length(), 1.0f, 1e-3f) << c.what << " joint " << j;
      EXPECT_NEAR(y.Length(), 1.0f, 1e-3f) << c.what << " joint " << j;
      EXPECT_NEAR(Dot(x, z), 0.0f, 1e-3f) << c.what << " joint " << j;
      EXPECT_NEAR(Dot(y, z), 0.0f, 1e-3f) << c.what << " joint " << j;
      EXPECT_LT((Cross(z, x) - y).Length(), 1e-3f) << c.what << " joint " << j;
      const Vec3 local = points[j] - at.position;
      EXPECT_GE(local.x, rope->LocalBoundsMin().x) << c.what;
      EXPECT_GE(local.y, rope->LocalBoundsMin().y) << c.what;
      EXPECT_GE(local.z, rope->LocalBoundsMin().z) << c.what;
      EXPECT_LE(local.x, rope->LocalBoundsMax().x) << c.what;
      EXPECT_LE(local.y, rope->LocalBoundsMax().y) << c.what;
      EXPECT_LE(local.z, rope->LocalBoundsMax().z) << c.what;
    }
    rope->m_pose = own;
  }
}

TEST_F(RopeTest, AMediumImpulseArmsTheDelayedBreak) {
  Car *source, *target;
  Rope* rope = Tie("LimitRope", &source, &target);
  ASSERT_NE(rope, nullptr);
  btRigidBody* body = target->Vehicle()->body->body;
  btTransform t = body->getWorldTransform();
  t.setOrigin(t.getOrigin() + btVector3(0, 0, -3));
  body->setWorldTransform(t);
  StepWorld(30);
  // Moving away at 1 m/s: 3.6 km/h x mass, above 1000, far below 1e9.
  body->setLinearVelocity(btVector3(0, 0, -1));
  rope->Think();
  EXPECT_FALSE(rope->IsRemoved());
  EXPECT_NEAR(rope->breakTimer, g_FrameTimer.gameTime + 2.0, 1e-6);
  // Moving towards the source never breaks by impulse; the armed timer breaks it when it runs out.
  body->setLinearVelocity(btVector3(0, 0, 1));
  g_FrameTimer.gameTime += 2.5;
  rope->Think();
  EXPECT_TRUE(rope->IsRemoved());
}

TEST_F(RopeTest, ALostBodyReleasesThePhysicsAndTheNextThinkRebuilds) {
  Car *source, *target;
  Rope* rope = Tie("TestRope", &source, &target);
  ASSERT_NE(rope, nullptr);
  ASSERT_NE(rope->PhysicsRope(), nullptr);
  // The target's physics is made again: the old body goes away.
  target->ReleasePhysics();
  EXPECT_EQ(rope->PhysicsRope(), nullptr);
  InitPhysics(target);
  rope->Think();
  ASSERT_NE(rope->PhysicsRope(), nullptr);
  EXPECT_EQ(rope->PhysicsRope()->AnchoredBody(1), target->Vehicle()->body);
}

TEST_F(RopeTest, NetworkStateTravelsAndRefusesWhatItCannotHold) {
  Car *source, *target;
  Rope* rope = Tie("TtlRope", &source, &target);
  ASSERT_NE(rope, nullptr);
  rope->ttlDeadline = 40.0;
  rope->ttlDuration = 30.0f;
  LogLines log;
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  SnapshotContext context;
  rope->WriteNetState(context, w);
  EXPECT_TRUE(log.Has("Rope: source without network id written as none", LOG_ERROR));
  Rope* copy = MakeRope("TtlRope", &m_ropeModel);
  context.serverTime = 20.0;
  BitStreamDelta r(nullptr, nullptr, nullptr, &out);
  ASSERT_TRUE(copy->ReadNetState(context, r));
  EXPECT_EQ(copy->hookDef, 4);
  EXPECT_EQ(copy->source.index, -1);
  EXPECT_EQ(copy->target.index, static_cast<i32>(target->NetworkId()));
  EXPECT_NEAR(copy->attachPoint.y, rope->attachPoint.y, 0.01f);
  EXPECT_NEAR(copy->hitNormal.z, 1.0f, 1e-3f);
  EXPECT_DOUBLE_EQ(copy->ttlDeadline, 40.0 - 20.0 + g_FrameTimer.gameTime);
  // A zero direction code and a hook definition past the table.
  BitStream bad;
  BitStreamDelta bw(nullptr, nullptr, &bad, nullptr);
  bw.WriteVarUInt32(1u << 30);
  bw.WriteVarUInt32(0);
  bw.WriteVarUInt32(0);
  bw.WriteDelta64(ShortVec3::Pack(Vec3(1, 2, 3)));
  bw.WriteUInt32(0x3FFF7FFFu);
  bw.WriteUInt32(0x3FFF7FFFu);
  bw.WriteVarUInt32(2);
  bw.WriteFloat(0.0f);
  bw.WriteFloat(0.0f);
  BitStreamDelta br(nullptr, nullptr, nullptr, &bad);
  ASSERT_TRUE(copy->ReadNetState(context, br));
  EXPECT_EQ(copy->hookDef, -1);
  EXPECT_FLOAT_EQ(copy->hitDirection.z, -1.0f);
  EXPECT_DOUBLE_EQ(copy->ttlDeadline, 0.0);
  EXPECT_TRUE(log.Has("Rope: a direction without length; (0, 0, -1) taken", LOG_ERROR));
  BitStream cut;
  cut.WriteU8(3);
  BitStreamDelta bc(nullptr, nullptr, nullptr, &cut);
  EXPECT_FALSE(copy->ReadNetState(context, bc));
  EXPECT_EQ(copy->surface, 2);  // kept
}

// Ten simulated minutes of a coiling rope between two cars that the floor holds: nothing turns NaN.
TEST_F(RopeTest, TenMinuteSoakStaysFinite) {
  Car *source, *target;
  Rope* rope = Tie("TestRope", &source, &target);
  ASSERT_NE(rope, nullptr);
  ASSERT_NE(rope->PhysicsRope(), nullptr);
  rope->hardnessEnd = 1e30;  // no stretch break: the rope must live the whole run
  btRigidBody* pulled = target->Vehicle()->body->body;
  const u32 steps = 10 * 60 * 60;
  for (u32 i = 0; i < steps; ++i) {
    g_FrameTimer.gameTime += 1.0 / 60.0;
    // A sideways tug now and then keeps the rope working.
    if (i % 600 == 0) pulled->applyCentralImpulse(btVector3(i % 1200 ? 3000.0f : -3000.0f, 0, -2000.0f));
    GameLogic::LevelPhysics()->Step(1.0f / 60.0f);
    if (i % 6 == 0) rope->Think();
    ASSERT_FALSE(rope->IsRemoved()) << "step " << i;
    Physics::Rope* p = rope->PhysicsRope();
    ASSERT_NE(p, nullptr) << "step " << i;
    if (i % 60 != 0) continue;
    for (u32 n = 0; n < p->NodeCount(); ++n) {
      const Vec3 v = p->NodePosition(n);
      ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << "node " << n << " step " << i;
    }
    for (Car* c : {source, target}) {
      const btVector3 o = c->Vehicle()->body->body->getWorldTransform().getOrigin();
      ASSERT_TRUE(std::isfinite(o.x()) && std::isfinite(o.y()) && std::isfinite(o.z())) << "step " << i;
    }
    ASSERT_TRUE(std::isfinite(p->RestLength()) && p->RestLength() >= 2.0f - 1e-3f) << "step " << i;
  }
  EXPECT_NEAR(rope->PhysicsRope()->RestLength(), 2.0f, 0.05f);  // coiled to its floor
  EXPECT_LT(g_FrameTimer.gameTime - 10.0, 600.0 + 1e-6);
  EXPECT_GE(g_FrameTimer.gameTime - 10.0, 600.0 - 1e-6);
}

}  // namespace
}  // namespace Game_Skills_Rope_test

namespace Game_Skills_Rope_test {
namespace {

// A harpoon turret's rope through the program's answers: the hooked car, the spawner's break-limit
// scales applied once, and the rope let go when the hooked car makes its final blast.
TEST_F(RopeTest, HarpoonTurretHoldsItsRopeUntilTheCarIsAWreck) {
  const TurretServices saved = GetTurretServices();
  GetTurretServices() = TurretServices{};
  InstallTurretRopeServices();
  Car* source = nullptr;
  Car* target = nullptr;
  Rope* rope = Tie("LimitRope", &source, &target);
  ASSERT_TRUE(rope && target);
  Turret* turret = AsTurret(Make("HarpoonTurret", At(Vec3(0, 0, 5)), nullptr));
  ASSERT_TRUE(turret);
  ASSERT_TRUE(turret->IsHarpoon());
  EXPECT_EQ(GetTurretServices().ropeHooked(*rope), target);
  turret->SetRopeScales(2.0f, 0.5f, 0.0);
  turret->OnRopeAttached(*rope);
  const f32 limit = rope->limitForBreak, delay = rope->limitForBreakDelay;
  for (int i = 0; i < 2; ++i) {
    g_FrameTimer.gameDelta = 0.1f;
    g_FrameTimer.gameTime += 0.1;
    turret->Think();
  }
  EXPECT_EQ(rope->limitForBreak, 2.0f * limit) << "scaled once, not every frame";
  EXPECT_EQ(rope->limitForBreakDelay, 0.5f * delay);
  EXPECT_EQ(turret->RopeCount(), 1u);
  target->m_wreck = true;
  g_FrameTimer.gameTime += 0.1;
  turret->Think();
  EXPECT_EQ(turret->RopeCount(), 0u);
  EXPECT_TRUE(rope->IsRemoved()) << "the rope on a wreck is detached";
  // An aura that stops turrets makes it let go of its ropes at once.
  target->m_wreck = false;
  Rope* second = MakeRope("LimitRope", &m_ropeModel);
  ASSERT_TRUE(second);
  RopeHit hit;
  hit.entity = target;
  hit.point = Vec3(0, 1.5f, -12);
  hit.normal = Vec3(0, 0, 1);
  second->Attach(*source, hit, Vec3(0, 0, -1), 4, 0.5f);
  turret->OnRopeAttached(*second);
  ASSERT_EQ(turret->RopeCount(), 1u);
  AuraDef stop;
  stop.kind = Turret::kAuraNoActing;
  AuraEntity* aura = static_cast<AuraEntity*>(Make("StopAura", At(Vec3()), nullptr));
  ASSERT_TRUE(aura);
  aura->m_auraDef = &stop;
  AuraHolderComponent* holder = AuraHolderComponent::Get(turret);
  ASSERT_TRUE(holder);
  holder->AddAura(aura);
  EXPECT_EQ(turret->RopeCount(), 0u);
  EXPECT_TRUE(second->IsRemoved());
  holder->RemoveAura(aura);
  GetTurretServices() = saved;
}

// An invulnerability aura on a car frees it from every rope that holds it; a rope it holds itself (as the
// source) stays.
TEST_F(RopeTest, AnInvulnerabilityAuraFreesTheCarFromEveryRopeOnIt) {
  Car* source = nullptr;
  Car* target = nullptr;
  Rope* first = Tie("LimitRope", &source, &target);
  ASSERT_TRUE(first && target);
  Rope* second = MakeRope("LimitRope", &m_ropeModel);
  Rope* own = MakeRope("LimitRope", &m_ropeModel);
  ASSERT_TRUE(second && own);
  RopeHit hit;
  hit.entity = target;
  hit.point = Vec3(0, 1.5f, -12);
  hit.normal = Vec3(0, 0, 1);
  second->Attach(*source, hit, Vec3(0, 0, -1), 4, 0.5f);
  hit.entity = source;
  hit.point = Vec3(0, 1.5f, 0);
  own->Attach(*target, hit, Vec3(0, 0, 1), 4, 0.5f);
  AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(target);
  ASSERT_TRUE(holder);
  WatchCarAuras(*target);
  AuraDef invulnerable;
  invulnerable.kind = static_cast<u32>(SpellAuraType::INVULNERABILITY);
  AuraEntity* aura = static_cast<AuraEntity*>(Make("StopAura", At(Vec3()), nullptr));
  ASSERT_TRUE(aura);
  aura->m_auraDef = &invulnerable;
  holder->AddAura(aura);
  EXPECT_TRUE(first->IsRemoved());
  EXPECT_TRUE(second->IsRemoved());
  EXPECT_FALSE(own->IsRemoved()) << "the car's own rope holds another car";
  holder->RemoveAura(aura);
}

// A harpoon head (and a hit decal) snaps to a target's bones: it sits on the nearest bone and hangs
// from the nearest one that moves with the animation (wheel hubs, joints, turning and aiming bones,
// jiggle bones), unless the target's definition says otherwise or its animation does not run.
TEST_F(RopeTest, APointSnapsToTheNearestBoneAndHangsFromTheNearestMovingOne) {
  RenderModel model;
  struct Bone {
    const char* name;
    Vec3 at;
  } bones[] = {{"root", Vec3()},           {"hull", Vec3(0, 0, -1)},      {"wheel_center_fl", Vec3(1, 0, -2)},
               {"jiggle_flag", Vec3(0, 2, 0)}, {"barrel_fire", Vec3(0, 0, -3)}, {"yaw_turret", Vec3(0, 1, 1)}};
  ModelPose pose;
  for (const Bone& b : bones) {
    AddBone(model, b.name, b.at);
    pose.bones.PushBack(Matrix4::Identity());
    pose.bones.Back().SetAxis(3, b.at, 1.0f);
  }
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  AnimSequence idle;
  idle.activity = kActivityIdle;
  idle.duration = 1.0f;
  idle.boneCount = 1;
  idle.keyCount = 2;
  idle.keys.Resize(2);
  idle.touches.Resize(1, 0);
  AnimModel animation{skeleton};
  animation.AddSequence(&idle);

  std::vector<std::pair<EngineEntity*, ModelPose*>> posed;
  auto car = [&](const char* def, bool animated) {
    Car* c = AsCar(Make(def, At(Vec3()), &model));
    EXPECT_NE(c, nullptr);
    if (animated) {
      c->SetAnimationModel(&animation);
      c->StartActivity(kActivityIdle, true);
    }
    EngineEntity* e = c;  // the engine's pose, not the animation's
    posed.emplace_back(e, e->m_pose);
    e->m_pose = &pose;
    return c;
  };
  Car* plain = car("PlainCar", true);
  Car* stiff = car("StiffCar", true);
  Car* noSnap = car("NoSnapCar", true);
  Car* still = car("PlainCar", false);
  struct Case {
    const char* what;
    EngineEntity* target;
    Vec3 point;
    i32 bone;
    Vec3 snapped;
  } cases[] = {
      {"beside the hull: on it, hung from the wheel hub", plain, Vec3(0.1f, 0, -1.1f), 2, Vec3(0, 0, -1)},
      {"at the flag: on the jiggle bone", plain, Vec3(0, 1.9f, 0), 3, Vec3(0, 2, 0)},
      {"jiggle bones refused: hung from the turret's yaw", stiff, Vec3(0, 1.9f, 0), 5, Vec3(0, 2, 0)},
      {"a fire bone counts only by its prefix", plain, Vec3(0, 0, -3.1f), 2, Vec3(0, 0, -3)},
      {"snapping refused by the definition", noSnap, Vec3(0.1f, 0, -1.1f), 0, Vec3(0.1f, 0, -1.1f)},
      {"an animation that does not run", still, Vec3(0.1f, 0, -1.1f), 0, Vec3(0.1f, 0, -1.1f)},
      {"no target", nullptr, Vec3(1, 2, 3), 0, Vec3(1, 2, 3)},
  };
  for (const Case& c : cases) {
    Vec3 p = c.point;
    i32 bone = -1;
    Rope::SnapToBone(c.target, p, bone);
    EXPECT_EQ(bone, c.bone) << c.what;
    EXPECT_NEAR((p - c.snapped).Length(), 0.0f, 1e-5f) << c.what;
    if (c.target) {
      EXPECT_EQ(FindImpactDecalBone(*c.target, c.point), c.bone) << "the decal follows it too: " << c.what;
    }
  }
  // Only cars, car parts, drones and turrets are snapped to, whatever their bones.
  Rope* rope = MakeRope("TestRope", &model);
  ASSERT_NE(rope, nullptr);
  Vec3 p(0.1f, 0, -1.1f);
  i32 bone = -1;
  Rope::SnapToBone(rope, p, bone);
  EXPECT_EQ(bone, 0);
  EXPECT_EQ(p.z, -1.1f);

  // The models here go before the entities that show them.
  rope->m_renderModel = nullptr;
  for (auto& [e, own] : posed) {
    e->m_pose = own;
    static_cast<AnimatedEntity*>(e)->SetAnimationModel(nullptr);
    e->m_renderModel = nullptr;
  }
}

// What a rope shows: the harpoon head left in the target along the harpoon's flight, the surface's
// contact cue and particles on the rope, a beam over every two joint bones, and on detach its cue at the attach
// point while the rest goes with the rope.
class RopeLooksTest : public RopeTest {
 protected:
  void SetUp() override {
    for (const char* fx : {"fx/rope_contact", "fx/rope_beam"}) m_particles.Add(fx, false);
    RopeTest::SetUp();
  }
  static i32 Material(const char* name) {
    const GameEntityServices* s = FindGameEntityServices(GameLogic::MainWorld());
    return s && s->materials ? s->materials->FindByName(StringView(name)) : -1;
  }
  const FakeSoundSystem::Instance* Cue(const char* name) const {
    for (const FakeSoundSystem::Instance* i : m_sound.Started())
      if (i->cue == NameTable::Intern(name)) return i;
    return nullptr;
  }
  particletest::FakeParticles m_particles;
  FakeSoundSystem m_sound;
};

TEST_F(RopeLooksTest, TheHeadTheContactEffectsAndTheBeamsLiveWithTheRope) {
  Car* source = MakeCar(Vec3(0, 1, 0));
  Car* target = NetCar(Vec3(0, 1, -12));
  Rope* rope = MakeRope("ShowRope", &m_ropeModel);
  ASSERT_TRUE(rope && source && target);
  const EntityDef* head = EntityDefTable::Get()->Find(NameTable::Intern("HarpoonHead"));
  ASSERT_NE(head, nullptr);
  ASSERT_GE(Material("Metal"), 0);
  RopeHit hit;
  hit.entity = target;
  hit.point = Vec3(0.5f, 1.5f, -11);
  hit.normal = Vec3(0, 0, 1);
  hit.surface = Material("Metal");
  const Vec3 flight = Vec3(0.6f, 0, -0.8f);
  rope->Attach(*source, hit, flight, static_cast<i32>(head->index), 0.0f);
  ASSERT_NE(rope->PhysicsRope(), nullptr);

  // The head hangs from the target (not animated: no snapping) at the hit, looking along the flight.
  EngineEntity* hook = EntityIdTable::Get(rope->hookEntity);
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook->Parent(), target);
  EXPECT_EQ(hook->ParentBone(), 0);
  EXPECT_NEAR((hook->GetTransform().position - hit.point).Length(), 0.0f, 1e-3f);
  EXPECT_NEAR((hook->GetTransform().rotation.Rotate(Vec3(0, 0, -1)) - flight).Length(), 0.0f, 1e-3f);

  // The surface's contact entry: the loop cue at the attach point and particles at the last joint.
  const FakeSoundSystem::Instance* loop = Cue("rope_scrape");
  ASSERT_NE(loop, nullptr);
  EXPECT_NEAR((loop->position - rope->GetTargetPoint()).Length(), 0.0f, 1e-3f);
  EffectEntity* particles = EffectEntity::FromHandle(rope->contactParticles);
  ASSERT_NE(particles, nullptr);
  EXPECT_EQ(particles->RequestedEffect(), NameTable::Intern("fx/rope_contact"));
  EXPECT_EQ(particles->Parent(), rope);  // at its last joint bone where the model has a pose

  // Eight joints give four beams; the first spans joints 0 to 2 where they stand now.
  ASSERT_EQ(rope->beams.Size(), 4u);
  EngineEntity* first = EntityIdTable::Get(rope->beams[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->IsA(BeamEffectEntity::s_class));
  Vec4 from, to;
  static_cast<BeamEffectEntity*>(first)->GetEndpoints(from, to);
  const Vec3 a = rope->BoneWorldMatrix(static_cast<i32>(rope->jointBones[0])).Translation();
  const Vec3 b = rope->BoneWorldMatrix(static_cast<i32>(rope->jointBones[2])).Translation();
  EXPECT_NEAR((Vec3(from.x, from.y, from.z) - a).Length(), 0.0f, 1e-3f);
  EXPECT_NEAR((Vec3(to.x, to.y, to.z) - b).Length(), 0.0f, 1e-3f);

  // The target moves: the loop cue follows the attach point on the next think.
  target->SetTransform(At(Vec3(2, 1, -12)));
  rope->Think();
  ASSERT_FALSE(rope->IsRemoved());
  EXPECT_NEAR((Cue("rope_scrape")->position - rope->GetTargetPoint()).Length(), 0.0f, 1e-3f);

  // Let go: the detach cue plays at the attach point; the head, the beams and the loop cue go.
  const Vec3 end = rope->GetTargetPoint();
  const EntityHandle beam = rope->beams[0];
  const i32 loopHandle = rope->loopSound;
  Rope::Release(*rope, false, false);
  ASSERT_TRUE(rope->IsRemoved());
  const FakeSoundSystem::Instance* snap = Cue("rope_snap");
  ASSERT_NE(snap, nullptr);
  EXPECT_NEAR((snap->position - end).Length(), 0.0f, 1e-3f);
  EXPECT_FALSE(m_sound.IsEventValid(loopHandle));
  EXPECT_TRUE(hook->IsRemoved());
  EngineEntity* gone = EntityIdTable::Get(beam);
  EXPECT_TRUE(!gone || gone->IsRemoved());
  EXPECT_TRUE(rope->beams.Empty());
}

// A rope whose source goes falls as a copy of itself: the rope's model in a box body in the rope's
// collision group, flying off with the rope's mean node velocity and no spin, on the fade list; a rope
// let go otherwise leaves no copy, nor does one with debris quality 0.
TEST_F(RopeLooksTest, ARopeWhoseSourceGoesFallsAsADebrisCopy) {
  struct Case {
    const char* what;
    bool sourceGone;
    i32 quality;
    bool copy;
  } cases[] = {{"source gone", true, 2, true}, {"let go", false, 2, false}, {"no debris", true, 0, false}};
  CVar* quality = CVar::Find(StringView("cl_debrisQuality"));
  ASSERT_NE(quality, nullptr);
  const i32 saved = quality->Int();
  for (const Case& c : cases) {
    quality->SetInt(c.quality);
    Car *source, *target;
    Rope* rope = Tie("ShowRope", &source, &target);
    ASSERT_NE(rope, nullptr) << c.what;
    ASSERT_NE(rope->PhysicsRope(), nullptr) << c.what;
    StepWorld(5);
    rope->Think();
    const Vec3 v = rope->PhysicsRope()->AverageNodeVelocity();
    Rope::Release(*rope, c.sourceGone, false);
    EngineEntity* copy = nullptr;
    GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity* e) {
      if (e != rope && !e->IsRemoved() && e->m_renderModel == &m_ropeModel) copy = e;
    });
    EXPECT_EQ(copy != nullptr, c.copy) << c.what;
    if (!copy) continue;
    GameEntityServices* services = FindGameEntityServices(GameLogic::MainWorld());
    ASSERT_NE(services, nullptr);
    EXPECT_NE(services->fades.Find(copy), nullptr);
    RigidObject* body = copy->GetRigidObject()->mainBody;
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->body, nullptr);
    const btVector3 lv = body->body->getLinearVelocity();
    EXPECT_NEAR(lv.x(), v.x, 1e-3f);
    EXPECT_NEAR(lv.y(), v.y, 1e-3f);
    EXPECT_NEAR(lv.z(), v.z, 1e-3f);
    EXPECT_FLOAT_EQ(body->body->getAngularVelocity().length(), 0.0f);
    copy->m_renderModel = nullptr;  // the test's model goes before the copy
    copy->Remove();
  }
  quality->SetInt(saved);
}

// A rope definition's beam effect is loaded with the level.
TEST_F(RopeLooksTest, ALevelLoadsTheBeamEffect) {
  EXPECT_EQ(PrecacheHandlerTable::Find(&Rope::s_class), &Rope::Precache);
  PreservedAssetSet set;
  Rope::Precache(set, *EntityDefTable::Get()->Find(NameTable::Intern("ShowRope")), nullptr);
  EXPECT_NE(std::find(set.effects.begin(), set.effects.end(), NameTable::Intern("fx/rope_beam")), set.effects.end());
}

}  // namespace
}  // namespace Game_Skills_Rope_test
