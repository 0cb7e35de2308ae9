// The pre-deploy models: one per deploy bone from one name or a table of names, the "deploy" bone
// and bone 0 as fallbacks, the preparation effect's clamps and colour forms, and the weapon hiding
// a spent charge's model and highlighting it as the charge comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Script/ScriptTable.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Weapons/PreDeployComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace Game_Weapons_PreDeployComponent_test {
namespace {

const char* const kPreDefs = R"(
Def.AnimatedEntity = { class = "AnimatedEntity" }
Def.Rack = { class = "Weapon", ammo = 3 }
Def.ImportantRack = { class = "Weapon", ammo = 3, important = true }
Def.OneName = { pre_deploy_model = "models/mine" }
Def.TwoNames = { pre_deploy_model = { "models/a", "models/b" } }
Def.Effects = { pre_deploy_model = "models/mine", preparationEffect = { duration = 0.5, border_width = 2,
                intensity = 100000 } }
Def.NoDuration = { pre_deploy_model = "models/mine", preparationEffect = { duration = 0, color = "255 0 0" } }
)";

class PreDeploy : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kPreDefs);
    StartYard();
    AddBone(m_none, "root", Vec3());
    AddBone(m_fallback, "root", Vec3());
    AddBone(m_fallback, "deploy", Vec3(0, 1, 0));
    AddBone(m_three, "root", Vec3());
    AddBone(m_four, "root", Vec3());
    for (const char* b : {"deploy_01", "deploy_02", "deploy_03"}) AddBone(m_three, b, Vec3(0, 1, 0));
    for (const char* b : {"deploy_01", "deploy_02", "deploy_03", "deploy_04"}) AddBone(m_four, b, Vec3(0, 1, 0));
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  PreDeployComponent* Rack(RenderModel* model, const char* def) {
    Weapon* rack = AsWeapon(Make("Rack", At(Vec3(0, 2, 0)), model));
    EXPECT_NE(rack, nullptr);
    PreDeployComponent* pre = PreDeployComponent::Add(rack);
    EXPECT_NE(pre, nullptr);
    if (pre) pre->Setup(&DefTable(def));
    return pre;
  }
  RenderModel m_none, m_fallback, m_three, m_four;
};

TEST_F(PreDeploy, ModelsAtTheDeployBones) {
  PreDeployComponent* three = Rack(&m_three, "OneName");
  ASSERT_EQ(three->models.Size(), 3u) << "one name for every bone";
  for (u32 i = 0; i < 3; ++i) {
    ASSERT_NE(three->ModelAt(i), nullptr);
    EXPECT_EQ(three->ModelAt(i)->Parent(), three->entity);
  }
  EXPECT_EQ(Rack(&m_four, "TwoNames")->models.Size(), 2u) << "the loop stops at the first empty name";
  EXPECT_EQ(Rack(&m_fallback, "OneName")->models.Size(), 1u) << "the 'deploy' bone";
  EXPECT_EQ(Rack(&m_none, "OneName")->models.Size(), 1u) << "bone 0";
  // The part's importance is its definition's: spawning models neither grants nor drops it.
  EXPECT_FALSE(AsCarPart(three->entity)->m_important);
  Weapon* important = AsWeapon(Make("ImportantRack", At(Vec3(0, 2, 0)), &m_three));
  ASSERT_NE(important, nullptr);
  PreDeployComponent* kept = PreDeployComponent::Add(important);
  ASSERT_NE(kept, nullptr);
  kept->Setup(&DefTable("OneName"));
  EXPECT_EQ(kept->models.Size(), 3u);
  EXPECT_TRUE(important->m_important);
}

TEST_F(PreDeploy, PreparationEffect) {
  const PreDeployComponent* e = Rack(&m_three, "Effects");
  EXPECT_TRUE(e->active);
  EXPECT_FLOAT_EQ(e->preparationDuration, 0.5f);
  EXPECT_FLOAT_EQ(e->highlightBorderWidth, 0.99999f);
  EXPECT_EQ(e->highlightIntensity, 65535);
  // The default "0xFF0000FF" is neither a named colour nor a byte list.
  EXPECT_EQ(e->highlightColor.x, 1.0f);
  EXPECT_EQ(e->highlightColor.y, 1.0f);
  EXPECT_EQ(e->highlightColor.w, 0.0f);
  const PreDeployComponent* n = Rack(&m_three, "NoDuration");
  EXPECT_FALSE(n->active);
  EXPECT_EQ(n->highlightColor.x, 1.0f);
  EXPECT_EQ(n->highlightColor.y, 0.0f);
  EXPECT_EQ(PreDeployHighlightColor("10 20 30 40").z, 30.0f / 255.0f) << "a fourth byte is ignored";
  EXPECT_EQ(PreDeployHighlightColor("1 2").x, 1.0f) << "two bytes are no colour";
}

// Three models on a weapon of three shots: a spent shot hides its model; loaded again, the model
// shows and gets its preparation highlight (mode 1, the preparation time).
TEST_F(PreDeploy, WeaponHidesSpentCharges) {
  static std::vector<std::pair<i32, f32>> highlights;
  highlights.clear();
  GetWeaponServices().highlightEntity = [](EngineEntity&, i32 mode, f32 seconds, const Vec4&, u16, f32) {
    highlights.emplace_back(mode, seconds);
  };
  PreDeployComponent* pre = Rack(&m_three, "Effects");
  Weapon* rack = AsWeapon(pre->entity);
  ASSERT_EQ(pre->models.Size(), 3u);
  rack->UpdatePreDeployModels();
  for (u32 i = 0; i < 3; ++i) EXPECT_FALSE(pre->ModelAt(i)->m_sceneFlags & ENTITY_SCENE_HIDDEN) << i;
  rack->Ammo().count = 1;
  rack->UpdatePreDeployModels();
  EXPECT_FALSE(pre->ModelAt(0)->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  EXPECT_TRUE(pre->ModelAt(1)->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  EXPECT_TRUE(pre->ModelAt(2)->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  EXPECT_TRUE(highlights.empty());
  rack->Ammo().count = 2;
  rack->UpdatePreDeployModels();
  EXPECT_FALSE(pre->ModelAt(1)->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  ASSERT_EQ(highlights.size(), 1u);
  EXPECT_EQ(highlights[0].first, 1);
  EXPECT_FLOAT_EQ(highlights[0].second, 0.5f);
}

}  // namespace
}  // namespace Game_Weapons_PreDeployComponent_test
