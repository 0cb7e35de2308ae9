// A lamp's model item tells the renderer whether the lamp is lit; a model without bones has no lamps
// and gets no value.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Car/PartsEffectsLogicComponent.h"

// The test entity class itself is defined once for this binary (TrackAnim_test.cpp).

namespace Game_Car_PartLampItem_test {
namespace partlampitem_test {
using namespace entitytest;

class LampItem : public SceneFixture {
 protected:
  void SetUp() override {
    PartsEffectsLogicComponentType::Register();
    SceneFixture::SetUp();
    models.Add("models/lamp", 2, 0);
    models.Add("models/plate", 0, 0);
  }
  PartsEffectsLogicComponent* Lamp(const char* model) {
    ModelEntity* e = CreateModelEntity();
    e->SetModel(Name(model), SkinRequest{}, false);
    EXPECT_TRUE(e->HasMeshItem());
    PartsEffectsLogicComponent* c = PartsEffectsLogicComponent::GetOrCreate(*e);
    if (c) c->lightKind = PartsEffectsLogicComponent::kHeadlight;
    return c;
  }
  f32 Written(EngineEntity* e) {
    const MeshItem& item = scene.Meshes(SceneItemKind(e->m_sceneItem)).Record(e->m_sceneItem);
    const SceneItemDataSlot slot = PartsEffectsLogicComponent::kLightsOnSlot;
    f32 v = 0.0f;
    std::memcpy(&v, &item.customData[4 * slot.row + slot.column], sizeof(v));
    return v;
  }
};

TEST_F(LampItem, TheItemShowsWhetherTheLampIsLit) {
  PartsEffectsLogicComponent* lamp = Lamp("models/lamp");
  PartsEffectsLogicComponent* plate = Lamp("models/plate");
  ASSERT_TRUE(lamp && plate);
  lamp->lightsForcedOn = plate->lightsForcedOn = true;
  lamp->Update(0.0f);
  plate->Update(0.0f);
  EXPECT_EQ(Written(lamp->entity), 1.0f);
  EXPECT_EQ(Written(plate->entity), 0.0f) << "a model without bones has no lamps";
  // Without a car a lamp that is not forced on is dark.
  lamp->lightsForcedOn = false;
  lamp->Update(0.0f);
  EXPECT_EQ(Written(lamp->entity), 0.0f);
}

}  // namespace partlampitem_test
}  // namespace Game_Car_PartLampItem_test
