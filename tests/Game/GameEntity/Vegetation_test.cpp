// Vegetation's drive-through reactions: what a car's speed makes of the effect and the sound.
#include <gtest/gtest.h>

#include <cmath>

#include "RecordingDraw.h"

#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_Vegetation_test {
namespace {

TEST(Vegetation, ReactionsFollowTheCarsSpeed) {
  struct Case {
    f32 speed;  // m/s
    bool fast;
    f32 effectParam;
    f32 soundSpeed;
  };
  const Case cases[] = {
      {0.9f, false, 0.0f, 0.0f},   // walking pace: nothing, and a playing sound goes to 0
      {1.0f, false, 0.0f, 0.0f},   // the threshold itself is not above it
      {10.0f, true, 0.4f, 0.36f},
      {25.0f, true, 1.0f, 0.9f},   // the effect's cap
      {27.777779f, true, 1.0f, 1.0f},  // 100 km/h
      {30.0f, true, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const VegetationReaction r = VegetationReactionAt(c.speed);
    EXPECT_EQ(r.fast, c.fast) << c.speed;
    EXPECT_NEAR(r.effectParam, c.effectParam, 1e-6f) << c.speed;
    EXPECT_NEAR(r.soundSpeed, c.soundSpeed, 1e-6f) << c.speed;
  }
}

}  // namespace
}  // namespace Game_GameEntity_Vegetation_test

#include <memory>

#include "AnimatedFixture.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/FakePhysics.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Renderer/RenderModel.h"

namespace Game_GameEntity_Vegetation_test {
namespace vegetation_test {

class VegetationPhysics : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
    def.classRecord = &Vegetation::s_class;
    def.nameId = NameTable::Intern(StringView("bush"));
    def.mass = 5.0f;
    BaseEntity::SetBodyMaker(&maker);
  }
  void TearDown() override {
    GameWorldFixture::TearDown();
    BaseEntity::SetBodyMaker(nullptr);
  }
  EntityDef def;
  fakephysics::RecordingMaker maker;
  // For the test that looks at the model (they outlive the world's shutdown).
  std::unique_ptr<Scene> scene;
  std::unique_ptr<entitytest::FakeModelManager> models;
};

// Only vegetation with reactions gets a trunk: a capsule of the trunk's radius in the vegetation
// group, marked as a sensor that cars pass through.
TEST_F(VegetationPhysics, OnlyVegetationWithReactionsGetsItsTrunk) {
  struct Row {
    bool reactions;
    bool body;
  } rows[] = {{false, false}, {true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reactions);
    Vegetation* v = Make<Vegetation>(world, def, "bush");
    ASSERT_NE(v, nullptr);
    v->ReleasePhysics();
    maker.log.clear();
    v->m_hasReactions = r.reactions;
    v->m_trunkRadius = 0.5f;
    v->m_trunkLength = 3.0f;
    v->InitPhysics();
    RigidObjectComponent* c = v->GetRigidObject();
    ASSERT_EQ(c && c->mainBody != nullptr, r.body);
    if (!r.body) {
      EXPECT_TRUE(maker.log.empty());
      continue;
    }
    ASSERT_EQ(maker.log.size(), 1u);
    EXPECT_EQ(maker.log[0].rfind("capsule:5:m5:", 0), 0u) << maker.log[0];
    EXPECT_NE(maker.log[0].find(":g17"), std::string::npos) << maker.log[0];
    EXPECT_NE(maker.log[0].find(":f" + std::to_string(def.physicsFlags | kBodyTouchOnly) + ":"), std::string::npos)
        << "asked of the maker as touch-only: " << maker.log[0];
    EXPECT_EQ(c->mainBody->flags & 0x2004u, 0x2004u);
    v->ReleasePhysics();
  }
}

// A maker whose bodies of a model's own collision enter a real world.
struct WorldRecordingMaker : fakephysics::RecordingMaker {
  PhysicsWorld* world = nullptr;
  PhysicsWorld* World() const override { return world; }
  void DestroyBody(RigidObject* body) override {
    if (!world || body->world != world) return RecordingMaker::DestroyBody(body);
    log.push_back("destroy model body");
    body->Destroy();
  }
};

// A model that carries its own collision gives the trunk: a static body of the model's shapes in the
// vegetation group, no capsule asked of the maker, and no capsule drawn for it.
TEST_F(VegetationPhysics, AModelsOwnCollisionReplacesTheCapsule) {
  WorldRecordingMaker worldMaker;
  worldMaker.world = StartTestPhysics(nullptr);
  ASSERT_NE(worldMaker.world, nullptr);
  BaseEntity::SetBodyMaker(&worldMaker);
  test::ModelPtr collision = test::BoxModel(Vec3(0.5f, 2.0f, 0.5f), "pine_collision", Vec3(0, 2.0f, 0));
  ASSERT_NE(collision, nullptr);
  RenderModel model;
  model.collision = collision.get();
  {
    Vegetation* v = Make<Vegetation>(world, def, "pine");
    ASSERT_NE(v, nullptr);
    v->ReleasePhysics();
    worldMaker.log.clear();
    v->m_hasReactions = true;
    v->m_renderModel = &model;
    v->InitPhysics();
    RigidObjectComponent* c = v->GetRigidObject();
    ASSERT_TRUE(c && c->mainBody);
    EXPECT_TRUE(worldMaker.log.empty()) << worldMaker.log.front();
    EXPECT_EQ(c->mainBody->Group(), static_cast<u32>(Vegetation::kCollisionGroup));
    EXPECT_EQ(c->mainBody->owner, v);
    EXPECT_FALSE(v->m_usesCapsule);
    gameentitytest::RecordingDraw draw;
    v->DrawTrunk(draw);
    EXPECT_TRUE(draw.lines.empty()) << "the model's collision is not the capsule";
    v->ReleasePhysics();
    v->m_renderModel = nullptr;
    EXPECT_EQ(worldMaker.log.back(), "destroy model body");
  }
  BaseEntity::SetBodyMaker(&maker);
  Physics::EndFrame();
  Physics::DestroyWorld(worldMaker.world);
  Physics::Shutdown();
}

// The trunk is drawn (for a selected entity) only with reactions, in green, around the capsule.
TEST_F(VegetationPhysics, ASelectedTrunkIsDrawnInGreen) {
  Vegetation* v = Make<Vegetation>(world, def, "bush");
  ASSERT_NE(v, nullptr);
  v->ReleasePhysics();
  v->m_hasReactions = true;
  v->m_trunkRadius = 0.5f;
  v->m_trunkLength = 3.0f;
  v->InitPhysics();
  gameentitytest::RecordingDraw draw;
  v->DrawTrunk(draw);
  ASSERT_FALSE(draw.lines.empty());
  EXPECT_EQ(draw.lines.size(), draw.LinesOf(Vegetation::kCapsuleColour)) << "all of it green";
  f32 top = 0.0f;
  for (const auto& l : draw.lines) top = std::fmax(top, std::fmax(l.from.y, l.to.y));
  EXPECT_FLOAT_EQ(top, 3.5f) << "the capsule stands on the origin: its length and a radius high";
  v->ReleasePhysics();
  v->m_hasReactions = false;
  gameentitytest::RecordingDraw none;
  v->DrawTrunk(none);
  EXPECT_TRUE(none.lines.empty()) << "no reactions, no trunk";
}

// Plants fade out near the camera: the model item a bush gets carries the flag, another entity's not.
TEST_F(VegetationPhysics, ItsModelItemFadesNearTheCamera) {
  scene = std::make_unique<Scene>(StringView("test"), Scene::CreationParams{});
  models = std::make_unique<entitytest::FakeModelManager>();
  models->Add("models/bush", 1, 0);
  world.SetScene(scene.get());
  EntityDef plain;
  plain.classRecord = &BaseEntity::s_class;
  plain.nameId = NameTable::Intern(StringView("rock"));
  struct Row {
    EngineEntity* entity;
    bool nearFade;
  } rows[] = {{Make<Vegetation>(world, def, "bush"), true}, {Make<BaseEntity>(world, plain, "rock"), false}};
  for (const Row& r : rows) {
    ASSERT_NE(r.entity, nullptr);
    r.entity->SetModel(NameTable::Intern(StringView("models/bush")), SkinRequest{}, false);
    ASSERT_TRUE(r.entity->HasMeshItem());
    EXPECT_EQ(scene->Meshes(SceneItemKind(r.entity->m_sceneItem)).Record(r.entity->m_sceneItem).nearFade, r.nearFade)
        << r.entity->GetClass()->Name();
  }
}

}  // namespace vegetation_test
}  // namespace Game_GameEntity_Vegetation_test
