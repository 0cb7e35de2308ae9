// A perk light's glow moves toward its target by dt / time and stops on it (never past it), is set at
// once without a time, and is left alone on a hidden light.
#include <gtest/gtest.h>

#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Car/SubEntitiesComponent.h"

namespace Game_Car_SubEntityGlow_test {
namespace subentityglow_test {
using namespace entitytest;

class SubEntityGlow : public SceneFixture {
 protected:
  void SetUp() override {
    SubEntitiesComponentType::Register();
    SceneFixture::SetUp();
    models.Add("models/light", 1, 1);
  }
};

TEST_F(SubEntityGlow, TheGlowStopsAtItsTargetAndIsSetAtOnceWithoutATime) {
  EngineEntity* part = CreateModelEntity();
  EngineEntity* light = CreateModelEntity();
  light->SetModel(Name("models/light"), SkinRequest{}, false);
  ASSERT_TRUE(light->HasMeshItem());
  SubEntitiesComponent* c = SubEntitiesComponentType::GetOrAdd(part);
  c->perkLights[0].entity = light->Handle();
  c->perkLightCount = 1;
  ASSERT_FLOAT_EQ(c->PerkLightGlow(0), 0.0f);
  c->SetPerkLightGlow(0, 0.5f, 1.0f, 0.3f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.3f);
  c->SetPerkLightGlow(0, 0.5f, 1.0f, 0.3f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.5f);  // not 0.6: the step stops on the target
  c->SetPerkLightGlow(0, 0.1f, 2.0f, 1.0f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.1f);
  c->SetPerkLightGlow(0, 0.8f, 0.0f, 0.016f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.8f);
  light->SetHidden(true);
  c->SetPerkLightGlow(0, 0.2f, 0.0f, 0.016f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.8f);
  c->SetPerkLightGlow(3, 0.2f, 0.0f, 0.016f);  // past the list: nothing
}

}  // namespace subentityglow_test
}  // namespace Game_Car_SubEntityGlow_test
