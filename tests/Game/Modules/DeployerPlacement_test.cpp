// Where a deployer places its unit, in a level on Bullet: the attachment point even inside a wall, the
// slope limit on the truncated normal, damageable ground, a wall the probes climb or cannot, the
// module's own height with the pitch switch, and a drone's room to rise under a roof.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Math/Quat.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Renderer/Scene.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Skills/ElectricPole.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/GameEntity/Breakable.h"

namespace Game_Modules_DeployerPlacement_test {
namespace {

const char* const kPlacementDefs = R"(
Def.PlacedTurret = { class = "Turret" }
Def.PlacedDrone = { class = "Quadrocopter", fly_height = 10 }
Def.GroundDeployer = { class = "DeployerSkill", deploy_def = "PlacedTurret", physics = { mass = 10 } }
Def.DroneDeployer = { class = "DeployerSkill", deploy_def = "PlacedDrone", physics = { mass = 10 } }
Def.WideDrone = { class = "Quadrocopter", fly_height = 10, model = "models/wide_drone" }
Def.WideDroneDeployer = { class = "DeployerSkill", deploy_def = "WideDrone", physics = { mass = 10 } }
Def.Crate = { class = "Breakable" }
Def.WideTurret = { class = "Turret", model = "models/wide_turret" }
Def.CrushingDeployer = { class = "DeployerSkill", deploy_def = "WideTurret", ignore_breakable_level = 2,
  physics = { mass = 10 } }
Def.GentleDeployer = { class = "DeployerSkill", deploy_def = "WideTurret", physics = { mass = 10 } }
Def.PreviewedTurret = { class = "Turret", preview_model = "models/turret_preview", preview_model_opacity = 0.5 }
Def.PreviewDeployer = { class = "DeployerSkill", deploy_def = "PreviewedTurret", tension_mechanic = true,
  physics = { mass = 10 } }
Def.PreviewedPole = { class = "BaseEntity", is_electric_pole = true, preview_model = "models/pole_preview",
  electric_pole_beam_damage = 50, electric_pole_beam_range = 12, electric_pole_preivew_line_thickness = 0.01,
  electric_pole_preview_opacity = 3 }
Def.PolePreviewDeployer = { class = "DeployerSkill", deploy_def = "PreviewedPole", tension_mechanic = true,
  physics = { mass = 10 } }
)";

constexpr f32 kDeg = 0.017453292f;

class DeployerPlacementTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kPlacementDefs);
    StartYard();
    AddBone(m_deployModel, "root", Vec3());
    AddBone(m_deployModel, "deploy", Vec3(0, 0, -1.5f));
  }
  void TearDown() override {
    for (RigidObject* o : m_bodies) o->Destroy();
    m_bodies.clear();
    CVar::Find(StringView("Game.Deployment.IgnoreModulePitch"))->ResetToDefault();
    CarFixture::TearDown();
  }
  // A static box of half size `half` at `at`, turned by `rotation`, owned by `owner` (may be null).
  void Box(const Vec3& at, const Vec3& half, const Quat& rotation = Quat::Identity(), EngineEntity* owner = nullptr) {
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = half;
    d.m_material = Physics::DefaultMaterial();
    RigidObject* o = Physics::CreateRigidObjectFromDescs(GameLogic::LevelPhysics(), Pose{at, rotation}, Vec3::One(), &d,
                                                         1, 0, 1, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(o, nullptr);
    o->owner = owner;
    m_bodies.push_back(o);
  }
  // A car at the origin with the deployer 1 m over its origin, facing -z: the candidate lies at
  // (0, 2, -6), 5 m beyond the car's box.
  DeployerSkill* Deployer(const char* def, const Vec3& at = Vec3(0, 2, 0)) {
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    DeployerSkill* d = AsDeployerSkill(Make(def, At(at), nullptr));
    EXPECT_NE(d, nullptr);
    if (d && car) {
      EXPECT_TRUE(car->AddPart(d));
    }
    return d;
  }
  RenderModel m_deployModel;
  std::vector<RigidObject*> m_bodies;
};

TEST_F(DeployerPlacementTest, OpenGroundAheadOfTheCar) {
  DeployerSkill* d = Deployer("GroundDeployer");
  ASSERT_NE(d, nullptr);
  Transform at;
  ASSERT_TRUE(d->logic.ComputeDeployTransform(&at));
  EXPECT_NEAR(at.position.x, 0.0f, 1e-3f);
  EXPECT_NEAR(at.position.z, -6.0f, 1e-3f);
  EXPECT_LT(std::fabs(at.position.y), 0.6f) << "on the yard's floor";
  EXPECT_NEAR(at.rotation.Rotate(Vec3(0, 1, 0)).y, 1.0f, 1e-4f) << "standing up along the ground's normal";
  EXPECT_TRUE(d->logic.ComputeDeployTransform(nullptr));
}

// With the weapons' debug drawing on, the placement shows its reach trace, its ground trace and its
// clearance sphere in yellow; off, it draws nothing.
TEST_F(DeployerPlacementTest, DebugDrawingShowsTheTracesAndTheClearanceSphere) {
  DeployerSkill* d = Deployer("GroundDeployer");
  ASSERT_NE(d, nullptr);
  CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debug, nullptr);
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(d->GetScene());
  queue.Clear();
  ASSERT_TRUE(d->logic.ComputeDeployTransform(nullptr));
  EXPECT_EQ(queue.Size(), 0u) << "off by default";
  debug->SetInt(1);
  const bool placed = d->logic.ComputeDeployTransform(nullptr);
  debug->ResetToDefault();
  ASSERT_TRUE(placed);
  Vector<DebugDrawQueue::Entry> drawn;
  queue.Snapshot(drawn);
  ASSERT_EQ(drawn.Size(), 3u);
  u32 lines = 0, spheres = 0;
  for (const DebugDrawQueue::Entry& e : drawn) {
    EXPECT_EQ(e.argb, 0xFFFFFF00u);
    lines += e.kind == DebugDrawQueue::kLine;
    if (e.kind == DebugDrawQueue::kSphere) {
      ++spheres;
      EXPECT_NEAR(e.radius, 0.8f, 1e-4f);
    }
  }
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(spheres, 1u);
  queue.Clear();
}

TEST_F(DeployerPlacementTest, TheAttachmentPointPlacesEvenInsideAWall) {
  DeployerSkill* d = Deployer("GroundDeployer");
  ASSERT_NE(d, nullptr);
  d->m_renderModel = &m_deployModel;
  m_modelled.push_back(d->Handle());
  d->logic.LoadFromDef(d->Def(), &DefTable("GroundDeployer"));
  ASSERT_EQ(d->logic.slots.Size(), 1u);
  ASSERT_EQ(d->logic.slots[0].dummy, 1);
  // The "deploy" bone posed 1.5 m ahead of the module, inside a wall.
  ModelPose pose;
  for (int i = 0; i < 2; ++i) pose.bones.PushBack(Matrix4::Identity());
  pose.bones[1].SetAxis(3, Vec3(0.0f, 0.0f, -1.5f), 1.0f);
  ModelPose* const own = static_cast<EngineEntity*>(d)->m_pose;
  static_cast<EngineEntity*>(d)->m_pose = &pose;
  Box(Vec3(0, 2, -1.5f), Vec3(3, 3, 0.5f));
  Transform at;
  const bool placed = d->logic.ComputeDeployTransform(&at);
  static_cast<EngineEntity*>(d)->m_pose = own;
  ASSERT_TRUE(placed);
  EXPECT_NEAR(at.position.z, -1.5f, 1e-3f);
  EXPECT_NEAR(at.position.y, 2.0f, 1e-3f);
}

// A ramp whose top passes 0.2 m under the candidate, tilted towards the car.
TEST_F(DeployerPlacementTest, SlopeLimitOnTheTruncatedNormal) {
  struct Case {
    f32 degrees;
    bool placed;
  } cases[] = {{30.0f, true}, {54.9f, true}, {56.0f, false}, {70.0f, false}};
  for (const Case& c : cases) {
    DeployerSkill* d = Deployer("GroundDeployer");
    ASSERT_NE(d, nullptr);
    const f32 a = c.degrees * kDeg;
    const Vec3 normal(0, std::cos(a), std::sin(a));
    const Quat tilt = Quat::FromAxisAngle(Vec3(1, 0, 0), a);
    Box(Vec3(0, 1.8f, -6) - normal * 1.0f, Vec3(4, 1, 4), tilt);
    Transform at;
    EXPECT_EQ(d->logic.ComputeDeployTransform(&at), c.placed) << c.degrees;
    if (c.placed) {
      EXPECT_NEAR(at.rotation.Rotate(Vec3(0, 1, 0)).y, normal.y, 1e-3f) << c.degrees;
    }
    for (RigidObject* o : m_bodies) o->Destroy();
    m_bodies.clear();
  }
}

TEST_F(DeployerPlacementTest, DamageableGroundSuchAsACarRoofRefuses) {
  DeployerSkill* d = Deployer("GroundDeployer");
  ASSERT_NE(d, nullptr);
  EngineEntity* other = Make("TestCar", At(Vec3(0, 0, -6)), nullptr);
  ASSERT_NE(other, nullptr);
  other->m_setupFlags |= kEntityDamageable;
  Box(Vec3(0, 0.5f, -6), Vec3(1, 0.5f, 2), Quat::Identity(), other);
  EXPECT_FALSE(d->logic.ComputeDeployTransform(nullptr));
  other->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  EXPECT_TRUE(d->logic.ComputeDeployTransform(nullptr)) << "the same roof of something that takes no damage";
}

TEST_F(DeployerPlacementTest, WallsBetweenTheModuleAndTheSpot) {
  struct Case {
    f32 height;
    bool placed;
    const char* what;
  } cases[] = {{1.5f, true, "under the module's line"}, {3.0f, true, "climbed over"}, {40.0f, false, "too high to climb"}};
  for (const Case& c : cases) {
    DeployerSkill* d = Deployer("GroundDeployer");
    ASSERT_NE(d, nullptr);
    Box(Vec3(0, c.height * 0.5f, -3), Vec3(4, c.height * 0.5f, 0.25f));
    EXPECT_EQ(d->logic.ComputeDeployTransform(nullptr), c.placed) << c.what;
    for (RigidObject* o : m_bodies) o->Destroy();
    m_bodies.clear();
  }
}

TEST_F(DeployerPlacementTest, TheModulePitchCanBeIgnored) {
  // Pitched 30 degrees down, the module's spot lies under the floor: only its own height places it.
  DeployerSkill* d = Deployer("GroundDeployer");
  ASSERT_NE(d, nullptr);
  Transform t = d->GetTransform();
  t.rotation = Quat::FromAxisAngle(Vec3(1, 0, 0), -60.0f * kDeg);
  d->SetTransform(t);
  EXPECT_FALSE(d->logic.ComputeDeployTransform(nullptr));
  CVar::Find(StringView("Game.Deployment.IgnoreModulePitch"))->SetString("1");
  EXPECT_TRUE(d->logic.ComputeDeployTransform(nullptr));
}

TEST_F(DeployerPlacementTest, ADroneNeedsRoomToRise) {
  DeployerSkill* d = Deployer("DroneDeployer", Vec3(0, 4, 0));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->logic.kind, kDeployDrone);
  EXPECT_FALSE(d->logic.IsDroneSpaceBlocked());
  // A roof 8 m up is below 1.1 x the flight height of 10 m.
  Box(Vec3(0, 12, 0), Vec3(5, 0.5f, 5));
  EXPECT_TRUE(d->logic.IsDroneSpaceBlocked());
  EXPECT_FALSE(d->logic.CanDeploy(true, false));
  for (RigidObject* o : m_bodies) o->Destroy();
  m_bodies.clear();
  Box(Vec3(0, 20, 0), Vec3(5, 0.5f, 5));
  EXPECT_FALSE(d->logic.IsDroneSpaceBlocked()) << "a roof above the rise";
}

// The drone's own size counts where it stops rising: its footprint is the mean half extent of its
// model's box (here 1, 2 and 3: 2 m), so a ledge 1.5 m beside the top of the rise blocks the wide
// drone and not one without a model.
TEST_F(DeployerPlacementTest, TheDronesModelSizeNeedsRoomAtTheTop) {
  entitytest::FakeModelManager models;
  models.Add("models/wide_drone", 1, 0);
  DeployerSkill* wide = Deployer("WideDroneDeployer", Vec3(0, 4, 0));
  DeployerSkill* bare = Deployer("DroneDeployer", Vec3(0, 4, 0));
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_FLOAT_EQ(wide->logic.droneFootprint, 2.0f);
  EXPECT_EQ(bare->logic.droneFootprint, 0.0f);
  EXPECT_FALSE(wide->logic.IsDroneSpaceBlocked());
  Box(Vec3(1.5f, 15.0f, 0), Vec3(0.25f, 0.5f, 0.5f));
  EXPECT_TRUE(wide->logic.IsDroneSpaceBlocked());
  EXPECT_FALSE(bare->logic.IsDroneSpaceBlocked());
  for (RigidObject* o : m_bodies) o->Destroy();
  m_bodies.clear();
  wide->Remove();
  bare->Remove();
}

// A turret placed over breakables breaks at once those of a level below the deployer's
// "ignore_breakable_level" that its box (here 2 x 4 x 6 m) overlaps; a higher one, one out of its box
// and any under a deployer without the key stay whole.
TEST_F(DeployerPlacementTest, ATurretPlacedOverLowBreakablesBreaksThem) {
  entitytest::FakeModelManager models;
  models.Add("models/wide_turret", 1, 0);
  struct Crate {
    Vec3 at;
    u32 level;
    bool breaks;
  } crates[] = {{Vec3(0, 1, -8), 0, true}, {Vec3(0.5f, 1, -7), 1, true}, {Vec3(0, 1, -9), 2, false},
                {Vec3(0, 1, -8.5f), 5, false}, {Vec3(0, 1, -20), 0, false}};
  struct Case {
    const char* deployer;
    bool crushes;
  } cases[] = {{"CrushingDeployer", true}, {"GentleDeployer", false}};
  for (const Case& c : cases) {
    std::vector<Breakable*> made;
    for (const Crate& k : crates) {
      EngineEntity* e = Make("Crate", At(k.at), nullptr);
      ASSERT_TRUE(e && e->IsA(Breakable::s_class));
      auto* b = static_cast<Breakable*>(e);
      b->m_resistanceLevel = k.level;
      Box(k.at, Vec3(0.3f, 0.3f, 0.3f), Quat::Identity(), b);
      made.push_back(b);
    }
    DeployerSkill* d = Deployer(c.deployer);
    ASSERT_NE(d, nullptr);
    Transform at = Transform::Identity();
    at.position = Vec3(0, 0, -8);
    EngineEntity* turret = d->logic.SpawnUnit(at);
    ASSERT_NE(turret, nullptr) << c.deployer;
    ASSERT_GT(turret->LocalBoundsMax().z, turret->LocalBoundsMin().z) << "the turret has its model's box";
    for (size_t i = 0; i < made.size(); ++i)
      EXPECT_EQ(made[i]->IsDestroyed(), c.crushes && crates[i].breaks) << c.deployer << " crate " << i;
    turret->Remove();
    for (Breakable* b : made) b->Remove();
    for (RigidObject* o : m_bodies) o->Destroy();
    m_bodies.clear();
  }
}

// The local player holding a tension deployer sees where its unit would stand: the preview of the
// deploy def's "preview_model" follows the placement while the input is held and a unit could stand,
// and hides when released, when the module is hidden, when nothing can stand or on another player's car.
TEST_F(DeployerPlacementTest, ThePreviewShowsWhereTheHeldDeployWouldPlace) {
  entitytest::FakeModelManager models;
  models.Add("models/turret_preview", 1, 0);
  static EngineEntity* s_local = nullptr;
  GameplayHooks& g = Gameplay();
  const GameplayHooks saved = g;
  g.localPlayerSlot = [] { return 2; };
  g.playerEntity = [](i32 slot) { return slot == 2 ? s_local : nullptr; };
  struct Case {
    bool local, held, moduleHidden, wall, shown;
    const char* what;
  } cases[] = {
      {true, true, false, false, true, "held over open ground"},
      {true, false, false, false, false, "released"},
      {true, true, true, false, false, "the module hidden"},
      {true, true, false, true, false, "nothing can stand"},
      {false, true, false, false, false, "another player's car"},
  };
  for (const Case& c : cases) {
    DeployerSkill* d = Deployer("PreviewDeployer");
    ASSERT_NE(d, nullptr);
    EngineEntity* preview = EntityIdTable::Get(static_cast<EntityHandle>(d->logic.previewEntity));
    ASSERT_NE(preview, nullptr) << c.what;
    EXPECT_NE(preview->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0) << "made hidden: " << c.what;
    s_local = c.local ? d->FindParentCar() : nullptr;
    if (c.wall) Box(Vec3(0, 20, -3), Vec3(4, 20, 0.25f));
    if (c.moduleHidden) d->SetHidden(true);
    // Shown first where it can be, so that each case also sees it hide again.
    if (!c.moduleHidden && !c.wall && c.local) d->logic.Update(false, true, true);
    d->logic.Update(false, c.held, true);
    EXPECT_EQ((preview->m_sceneFlags & ENTITY_SCENE_HIDDEN) == 0, c.shown) << c.what;
    if (c.shown) {
      EXPECT_NEAR(preview->GetTransform().position.z, -6.0f, 1e-3f) << c.what;
      EXPECT_NEAR(preview->GetOpacity(), 0.5f, 1e-6f);
    }
    d->Remove();
    EXPECT_TRUE(preview->IsRemoved()) << "goes with the module: " << c.what;
    for (RigidObject* o : m_bodies) o->Destroy();
    m_bodies.clear();
  }
  g = saved;
}

// An electric pole's preview carries a pole record in its preview state that hurts nothing and takes
// the deploy def's preview keys (thickness at least 0.1, opacity at most 1).
TEST_F(DeployerPlacementTest, APolesPreviewIsAHarmlessPreviewPole) {
  static EngineEntity* s_local = nullptr;
  GameplayHooks& g = Gameplay();
  const GameplayHooks saved = g;
  g.localPlayerSlot = [] { return 2; };
  g.playerEntity = [](i32 slot) { return slot == 2 ? s_local : nullptr; };
  DeployerSkill* d = Deployer("PolePreviewDeployer");
  ASSERT_NE(d, nullptr);
  s_local = d->FindParentCar();
  EngineEntity* preview = EntityIdTable::Get(static_cast<EntityHandle>(d->logic.previewEntity));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(ElectricPoleComponent::GetComponent(preview), nullptr) << "made on the first preview update";
  d->logic.Update(false, true, true);
  const ElectricPoleComponent* pole = ElectricPoleComponent::GetComponent(preview);
  ASSERT_NE(pole, nullptr);
  EXPECT_EQ(pole->state, ElectricPoleComponent::kPreview);
  EXPECT_EQ(pole->beamDamage, 0.0f);
  EXPECT_EQ(pole->owner, s_local->Handle());
  EXPECT_FLOAT_EQ(pole->beamRange, 12.0f);
  EXPECT_FLOAT_EQ(pole->previewLineThickness, 0.1f);
  EXPECT_FLOAT_EQ(pole->previewOpacity, 1.0f);
  EXPECT_EQ(static_cast<BaseEntity*>(preview)->RelationshipGroup(), d->RelationshipGroup());
  EXPECT_EQ(preview->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  d->Remove();
  g = saved;
}

}  // namespace
}  // namespace Game_Modules_DeployerPlacement_test
