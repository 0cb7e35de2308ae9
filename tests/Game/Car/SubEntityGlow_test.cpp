// A perk light's glow moves toward its target by dt / time and stops on it (never past it), is set at
// once without a time, and is left alone on a hidden light. The car's overlay reaches the
// sub-entities, and a multi-part's sub-parts and decors, drawn with an animated model and is cleared
// there again.
#include <gtest/gtest.h>

#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/SubEntitiesComponent.h"

namespace Game_Car_SubEntityGlow_test {
namespace subentityglow_test {
using namespace entitytest;

class SubEntityGlow : public SceneFixture {
 protected:
  // Both component types have to be registered for the tests' GetOrAdd calls, and this happens
  // before the base set-up runs. The light model is added after it.
  void SetUp() override {
    SubEntitiesComponentType::Register();
    MultiPartComponentType::Register();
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
  // The list is filled by hand instead of from a definition, so the handle and the count have to
  // be set together. The count is what makes index 3 below fall past the list.
  c->perkLights[0].entity = light->Handle();
  c->perkLightCount = 1;
  ASSERT_FLOAT_EQ(c->PerkLightGlow(0), 0.0f);
  // The step is 0.3 / 1.0 = 0.3, so the glow goes from 0 to 0.3 and stays short of the target 0.5.
  c->SetPerkLightGlow(0, 0.5f, 1.0f, 0.3f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.3f);
  c->SetPerkLightGlow(0, 0.5f, 1.0f, 0.3f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.5f);  // not 0.6: the step stops on the target
  // Moving down, the step is 1.0 / 2.0 = 0.5, which would take the glow from 0.5 to 0. It stops on
  // 0.1 instead, so the limit holds in both directions.
  c->SetPerkLightGlow(0, 0.1f, 2.0f, 1.0f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.1f);
  c->SetPerkLightGlow(0, 0.8f, 0.0f, 0.016f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.8f);
  light->SetHidden(true);
  // A time of 0 would set 0.2 at once on a visible light, so the 0.8 that remains can only come
  // from the light being hidden.
  c->SetPerkLightGlow(0, 0.2f, 0.0f, 0.016f);
  EXPECT_FLOAT_EQ(c->PerkLightGlow(0), 0.8f);
  c->SetPerkLightGlow(3, 0.2f, 0.0f, 0.016f);  // past the list: nothing
}

TEST_F(SubEntityGlow, TheOverlayReachesSubEntitiesWithAnimatedModelsAndIsCleared) {
  models.Add("models/gear", 2, 0);
  models.Add("models/plate", 0, 0);
  EngineEntity* part = CreateModelEntity();
  EngineEntity* gear = CreateModelEntity();
  EngineEntity* plate = CreateModelEntity();
  EngineEntity* light = CreateModelEntity();
  gear->SetModel(Name("models/gear"), SkinRequest{}, false);
  plate->SetModel(Name("models/plate"), SkinRequest{}, false);
  light->SetModel(Name("models/light"), SkinRequest{}, false);
  ASSERT_TRUE(gear->HasMeshItem() && plate->HasMeshItem() && light->HasMeshItem());
  SubEntitiesComponent* c = SubEntitiesComponentType::GetOrAdd(part);
  // Each of the three lists gets one entity, so the overlay has to walk all of them. The plate
  // sits in the perk list as the one that must be passed over.
  c->partEntities[0] = gear->Handle();
  c->partEntityCount = 1;
  c->perkEntities[0] = plate->Handle();
  c->perkEntityCount = 1;
  c->perkLights[0].entity = light->Handle();
  c->perkLightCount = 1;
  // Four different words, so that a shifted or swapped copy shows up in the check of the last one.
  const u32 words[4] = {0x11, 0x22, 0x33, 0x44};
  int textureStorage = 0;
  RenderTexture* texture = reinterpret_cast<RenderTexture*>(&textureStorage);  // only bound, never read
  // The call takes the part entity and finds the component through it. Non-null words set the
  // overlay, null words clear it.
  SubEntitiesComponent::ApplyOverlay(*part, words, texture);
  for (EngineEntity* e : {gear, light}) {
    const MeshItem* item = MeshItemOf(*e);
    // The flag reads back as 4 when set and 0 when clear, so comparing it with 1 would fail.
    EXPECT_EQ(MeshesOf(*e)->ItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag), 4u);
    // Custom data is a flat array with four words to a row, so row * 4 + 3 is the row's last word,
    // here 0x44.
    EXPECT_EQ(item->customData[4 * kSceneItemMaterialEffectData.row + 3], 0x44u);
    EXPECT_EQ(item->texture, texture);
    EXPECT_EQ(item->textureDescriptor, kSceneItemMaterialEffectTexture);
  }
  // A static model takes no overlay.
  EXPECT_EQ(MeshesOf(*plate)->ItemFlag(plate->m_sceneItem, kSceneItemMaterialEffectFlag), 0u);
  EXPECT_EQ(MeshItemOf(*plate)->texture, nullptr);
  SubEntitiesComponent::ApplyOverlay(*part, nullptr, nullptr);
  for (EngineEntity* e : {gear, light})
    EXPECT_EQ(MeshesOf(*e)->ItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag), 0u);
}

TEST_F(SubEntityGlow, TheHighlightReachesSubPartsAndTheirDecorsWithAnimatedModels) {
  models.Add("models/leg", 3, 0);
  models.Add("models/plate", 0, 0);
  EngineEntity* part = CreateModelEntity();
  EngineEntity* leg = CreateModelEntity();
  EngineEntity* decor = CreateModelEntity();
  EngineEntity* plateLeg = CreateModelEntity();
  leg->SetModel(Name("models/leg"), SkinRequest{}, false);
  // The decor uses the leg's model but has its own item, so its flag shows that the decor was
  // reached and not just the sub-part.
  decor->SetModel(Name("models/leg"), SkinRequest{}, false);
  plateLeg->SetModel(Name("models/plate"), SkinRequest{}, false);
  MultiPartComponent* multi = MultiPartComponentType::GetOrAdd(part);
  ASSERT_NE(multi, nullptr);
  ASSERT_TRUE(multi->AddSubPart(leg->Handle()) && multi->AddSubPart(plateLeg->Handle()));
  multi->decors[0].entity = decor->Handle();
  const u32 words[4] = {1, 2, 3, 4};
  // A null texture does not clear anything: the words pointer alone decides between setting and
  // clearing, as the second call below shows.
  multi->SetHighlight(words, nullptr);
  for (EngineEntity* e : {leg, decor}) {
    EXPECT_EQ(MeshesOf(*e)->ItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag), 4u);
    // Offset 2 in the row holds the third word, 3.
    EXPECT_EQ(MeshItemOf(*e)->customData[4 * kSceneItemMaterialEffectData.row + 2], 3u);
  }
  EXPECT_EQ(MeshesOf(*plateLeg)->ItemFlag(plateLeg->m_sceneItem, kSceneItemMaterialEffectFlag), 0u);
  multi->SetHighlight(nullptr, nullptr);
  for (EngineEntity* e : {leg, decor})
    EXPECT_EQ(MeshesOf(*e)->ItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag), 0u);
}

}  // namespace subentityglow_test
}  // namespace Game_Car_SubEntityGlow_test
