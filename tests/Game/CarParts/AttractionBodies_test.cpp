// The attraction bodies: a definition's convex hulls make one static body owned by the entity, any other
// collision type or no collision makes none (with its message), an entity without a model none; the
// box body; and the start-up installs the service.
#include <gtest/gtest.h>

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Game/CarParts/AttractionPhysics.h"
#include "Game/CarParts/AttractionBodies.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/FakePhysics.h"

namespace Game_CarParts_AttractionBodies_test {
namespace attractionbodies_test {
using namespace entitytest;

test::ModelPtr HullModel(const char* name, bool withBox) {
  test::CollisionChunkWriter w;
  test::ChunkShape hull;
  hull.m_type = kCollisionConvexHull;
  hull.m_block = w.AddHull({Vec3(-1, -1, -1), Vec3(1, -1, -1), Vec3(0, 1, -1), Vec3(0, 0, 1)},
                           {0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 2, 3});
  w.AddShape(hull);
  if (withBox) {
    test::ChunkShape box;
    box.m_type = kCollisionBox;
    box.m_params[0] = box.m_params[1] = box.m_params[2] = 1.0f;
    w.AddShape(box);
  }
  return test::LoadModel(w.Build(21), name);
}

class Attractions : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    BaseEntity::SetBodyMaker(&maker);
    InstallAttractionPhysics();
    hulls = HullModel("sensor_hulls", false);
    mixed = HullModel("sensor_mixed", true);
    models.Add("models/sensor", 1, 0).collision = hulls.get();
    models.Add("models/mixed", 1, 0).collision = mixed.get();
    models.Add("models/bare", 1, 0);
  }
  void TearDown() override {
    BaseEntity::SetBodyMaker(nullptr);
    SceneFixture::TearDown();
  }
  ModelEntity* Dressed() {
    ModelEntity* e = CreateModelEntity();
    e->m_renderModel = models.models.begin()->second.get();
    return e;
  }
  EntityDef Def(const char* name, const char* model) {
    EntityDef d = MakeDef(ModelEntity::s_class, name);
    d.model = model ? Name(model) : 0;
    return d;
  }
  fakephysics::RecordingMaker maker;
  test::ModelPtr hulls, mixed;
};

TEST_F(Attractions, HullsMakeOneStaticBodyOwnedByTheEntity) {
  AttractionPhysics* physics = AttractionPhysics::Get();
  ASSERT_NE(physics, nullptr);
  const Vector<String> none;
  ModelEntity* e = Dressed();
  const EntityDef sensor = Def("sensor", "models/sensor");
  ASSERT_TRUE(physics->SetupAttractionPhysics(*e, sensor, none, none));
  ASSERT_EQ(maker.log.size(), 1u);
  EXPECT_EQ(maker.log[0], "shapes:1:g-1:f0");
  RigidObjectComponent* c = e->GetRigidObject();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->mainBody, nullptr);
  EXPECT_EQ(c->mainBody->owner, e);
  EXPECT_EQ(models.refs[models.models[Name("models/sensor")].get()], 0);  // the model reference went back

  LogCapture log(LOG_ERROR);
  EXPECT_FALSE(physics->SetupAttractionPhysics(*Dressed(), Def("mixed", "models/mixed"), none, none));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Incorrect collision type for mixed model'models/mixed'!"));
  EXPECT_FALSE(physics->SetupAttractionPhysics(*Dressed(), Def("bare", "models/bare"), none, none));
  EXPECT_FALSE(physics->SetupAttractionPhysics(*CreateModelEntity(), sensor, none, none));  // no model
  EXPECT_EQ(maker.log.size(), 1u);
}

TEST_F(Attractions, BoxBodyOncePerEntity) {
  AttractionPhysics* physics = AttractionPhysics::Get();
  ModelEntity* e = Dressed();
  ASSERT_TRUE(physics->SetupBoxPhysics(*e, Def("checkpoint", nullptr), Vec3(-1, 0, -1), Vec3(1, 2, 1)));
  EXPECT_EQ(maker.log.back(), "shapes:1:g-1:f0");
  // A second body for the same entity is refused.
  EXPECT_FALSE(physics->SetupBoxPhysics(*e, Def("checkpoint", nullptr), Vec3(-1, 0, -1), Vec3(1, 2, 1)));
}

}  // namespace attractionbodies_test
}  // namespace Game_CarParts_AttractionBodies_test
