// The entities' scene fade: a squared fade distance becomes the scene item's view distance (and its
// children's that inherit it), and an important group's distance follows the renderer's share.
#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/WorldEntities/Services/SceneFadeServices.h"

namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}

namespace Game_WorldEntities_SceneFade_test {
namespace {

// Installs the fade services on top of a ready scene and removes them before the scene is torn
// down. Tests reach them through SceneFadeServices::Get().
class SceneFadeTest : public entitytest::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    models.Add("models/box", 1, 1);
    InstallSceneFadeServices();
  }
  void TearDown() override {
    RemoveSceneFadeServices();
    SceneFixture::TearDown();
  }
  entitytest::ModelEntity* WithModel(const char* name) {
    entitytest::ModelEntity* e = CreateModelEntity(name);
    e->SetModel(entitytest::Name("models/box"), SkinRequest{}, false);
    // The view distance under test belongs to the mesh item, so an entity without one would prove
    // nothing.
    EXPECT_TRUE(e->HasMeshItem());
    return e;
  }
};

TEST_F(SceneFadeTest, TheSquaredDistanceBecomesTheItemsViewDistance) {
  SceneFadeServices* fade = SceneFadeServices::Get();
  ASSERT_NE(fade, nullptr);
  entitytest::ModelEntity* meter = WithModel("meter");
  const f32 before = meter->GetViewDistance();
  const struct {
    f32 distanceSq, shown;
  } cases[] = {
      {4900.0f, 4900.0f},
      {-1.0f, 4900.0f},  // no distance: the item keeps its own
      {0.0f, 4900.0f},
      {1024.0f, 1024.0f},
  };
  // The order of the cases matters: one entity goes through them all, so -1 and 0 must leave the
  // 4900 set by the first case.
  for (const auto& c : cases) {
    fade->SetItemFadeDistanceSq(meter, c.distanceSq);
    EXPECT_FLOAT_EQ(meter->GetViewDistance(), c.shown) << c.distanceSq;
  }
  EXPECT_NE(before, 1024.0f);
  // Has no check after it; it passes by returning normally for a null entity.
  fade->SetItemFadeDistanceSq(nullptr, 100.0f);  // nothing to fade
}

TEST_F(SceneFadeTest, AnImportantGroupsDistanceFollowsTheRenderersShare) {
  CVar* share = CVar::Find("Engine.Scene.ImportantFadeGroupPercentage");
  ASSERT_NE(share, nullptr);
  const Vec3 lo(-10, -10, -10), hi(10, 10, 10);
  // Half the box's diagonal: 34.64 / 2 = 17.32. Divided by the share, that gives about 1082.5 at
  // 0.016 and 541.3 at 0.032.
  const f32 half = 0.5f * (hi - lo).Length();
  EXPECT_NEAR(ImportantGroupFadeDistance(lo, hi), half / 0.016f, 0.01f);
  ASSERT_TRUE(share->SetFloat(0.032f));
  EXPECT_NEAR(ImportantGroupFadeDistance(lo, hi), half / 0.032f, 0.01f);
  // The formula alone would give 0.0866 / 0.032, about 2.7, so the floor of 32 applies.
  EXPECT_FLOAT_EQ(ImportantGroupFadeDistance(Vec3(), Vec3(0.1f, 0.1f, 0.1f)), 32.0f) << "never under 32 m";
  // The variable is global, so the starting value is restored for other tests.
  share->SetFloat(0.016f);
}

}  // namespace
}  // namespace Game_WorldEntities_SceneFade_test
