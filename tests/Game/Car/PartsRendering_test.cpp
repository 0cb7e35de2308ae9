// The rendering flags word: bit 0 follows the detail-texture switch and the whole word reaches the live
// mesh item under its descriptor, beside the item's other parameters; without an item the word is kept.
#include <gtest/gtest.h>

#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Car/PartsRenderingComponent.h"

namespace Game_Car_PartsRendering_test {
namespace partsrendering_test {
using namespace entitytest;

class PartsRendering : public SceneFixture {
 protected:
  void SetUp() override {
    PartsRenderingComponentType::Register();
    SceneFixture::SetUp();
    models.Add("models/part", 1, 1);
  }
  u32 Written(EngineEntity* e) {
    return scene.Meshes(SceneItemKind(e->m_sceneItem))
        .ItemRenderParam(e->m_sceneItem, PartsRenderingComponent::kRenderParamDescriptor);
  }
};

TEST_F(PartsRendering, TheDetailBitReachesTheItemBesideItsOtherParameters) {
  ModelEntity* e = CreateModelEntity();
  e->SetModel(Name("models/part"), SkinRequest{}, false);
  ASSERT_TRUE(e->HasMeshItem());
  MeshContainer& items = scene.Meshes(SceneItemKind(e->m_sceneItem));
  items.SetItemRenderParam(e->m_sceneItem, 77, 0xABCDu);
  PartsRenderingComponent* c = CreatePartsRendering(*e);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->flags, 0u) << "made with no bit set";
  EXPECT_EQ(CreatePartsRendering(*e), c) << "a second creation reuses the component";
  c->flags |= 0x100u;  // a bit of another feature rides along with the word
  SetEntityDetailTexture(*e, true);
  EXPECT_EQ(Written(e), 0x101u);
  SetEntityDetailTexture(*e, false);
  EXPECT_EQ(Written(e), 0x100u) << "off clears bit 0 only and writes the word again";
  EXPECT_EQ(items.ItemRenderParam(e->m_sceneItem, 77), 0xABCDu) << "the other parameter keeps its own entry";
}

TEST_F(PartsRendering, AnEntityWithoutAnItemKeepsTheWordAndOneWithoutTheComponentIsLeftAlone) {
  ModelEntity* bare = CreateModelEntity();
  ASSERT_FALSE(bare->HasMeshItem());
  PartsRenderingComponent* c = CreatePartsRendering(*bare);
  ASSERT_NE(c, nullptr);
  c->SetDetailTexture(true);
  EXPECT_EQ(c->flags, PartsRenderingComponent::kDetailTexture);
  ModelEntity* other = CreateModelEntity();
  other->SetModel(Name("models/part"), SkinRequest{}, false);
  SetEntityDetailTexture(*other, true);
  EXPECT_EQ(PartsRenderingComponentType::Get(other), nullptr);
  EXPECT_EQ(Written(other), 0u);
}

}  // namespace partsrendering_test
}  // namespace Game_Car_PartsRendering_test
