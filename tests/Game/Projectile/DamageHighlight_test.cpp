// The heat and cold looks of a scene item: they follow the entity's calcination at their settings'
// pace, write the colour, glow, parameters and texture of the look, and come off when both are gone.
#include "Game/Projectile/DamageHighlight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/DamageEffectSettings.h"

namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}  // namespace entitytest

namespace Game_Projectile_DamageHighlight_test {
namespace {

// The look's words by their definition: lum = 0.2126729 r + 0.7151522 g + 0.072175 b, m = the largest
// channel + 1e-6, glow = m x strength x 0.125 / lum x x; channels c / m in 11, 11 and 10 bits.
f32 ExpectedGlow(const Vec3& c, f32 strength, f32 x) {
  const f32 lum = 0.2126729f * c.x + 0.7151522f * c.y + 0.072175f * c.z;
  const f32 m = std::max(c.x, std::max(c.y, c.z)) + 1e-6f;
  return m * (strength * 0.125f / lum) * x;
}
u32 Packed(const Vec3& c) {
  const f32 m = std::max(c.x, std::max(c.y, c.z)) + 1e-6f;
  return static_cast<u32>(c.x / m * 2047.0f) << 21 | static_cast<u32>(c.y / m * 2047.0f) << 10 |
         static_cast<u32>(c.z / m * 1023.0f);
}

using namespace entitytest;

class DamageHighlightScene : public SceneFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    SceneFixture::SetUp();
    models.Add("models/box", 1, 1);
    settings.calcination = {Vec3(2.0f, 1.0f, 0.0f), 2.0f, {1.0f, 2.0f, 3.0f, 4.0f}, ""};
    settings.decalcination = {Vec3(0.0f, 0.0f, 1.0f), 1.0f, {0.5f, 0.25f, 0.0f, 1.0f}, ""};
    settings.calcinationDuration = 2.0f;   // the heat look crosses the full range in 2 s
    settings.decalcinationDuration = 0.0f;  // the cold look jumps
    context.settings = &settings;
    context.now = 10.0;
    context.textures[0] = reinterpret_cast<RenderTexture*>(&heatTexture);
    context.textures[1] = reinterpret_cast<RenderTexture*>(&coldTexture);
  }
  ModelEntity* Model() {
    ModelEntity* e = CreateModelEntity();
    e->SetModel(Name("models/box"), SkinRequest{}, false);
    EXPECT_TRUE(e->HasMeshItem());
    return e;
  }
  const MeshItem& Item(EngineEntity* e) { return scene.Meshes(SceneItemKind(e->m_sceneItem)).Record(e->m_sceneItem); }
  u32 Flag(EngineEntity* e) {
    return scene.Meshes(SceneItemKind(e->m_sceneItem)).ItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag);
  }
  f32 Glow(EngineEntity* e) {
    f32 v;
    std::memcpy(&v, &Item(e).customData[kSceneItemMaterialEffectData.row * 4 + 1], 4);
    return v;
  }
  DamageEffectSettings settings;
  DamageHighlight::Context context;
  int heatTexture = 0, coldTexture = 0;
};

// Heat lights the item with the heat look, its glow rising at the look's pace; cold alone shows the
// cold look at once; once both are gone the look comes off, but a dissolve the item shows stays.
TEST_F(DamageHighlightScene, TheLooksFollowHeatAndColdAtTheirPace) {
  ModelEntity* e = Model();
  CalcinationComponent* c = CalcinationComponentType::GetOrAdd(e);
  ASSERT_TRUE(e && c);
  c->Add(50.0f, 10.0f, context.now);  // half the range up, held 10 s
  context.dt = 0.5f;
  DamageHighlight::Update(context, *e);
  EXPECT_EQ(Flag(e), 4u);
  EXPECT_FLOAT_EQ(c->smoothedCalcination, 0.25f) << "a quarter of the range in half a second";
  EXPECT_FLOAT_EQ(Glow(e), ExpectedGlow(settings.calcination.colour, 2.0f, 0.25f));
  EXPECT_EQ(Item(e).customData[kSceneItemMaterialEffectData.row * 4], Packed(settings.calcination.colour));
  EXPECT_EQ(Item(e).customData[kSceneItemMaterialEffectData.row * 4 + 2], u32(FloatToHalf(1.0f)) << 16 | FloatToHalf(2.0f));
  EXPECT_EQ(Item(e).texture, context.textures[0]);
  EXPECT_EQ(Item(e).textureDescriptor, kSceneItemMaterialEffectTexture);
  for (int i = 0; i < 4; ++i) DamageHighlight::Update(context, *e);
  EXPECT_FLOAT_EQ(c->smoothedCalcination, 0.5f) << "never past the heat itself";

  // Cold: the heat look runs down first, then the cold one shows at its full value.
  c->Add(-100.0f, 10.0f, context.now);
  DamageHighlight::Update(context, *e);
  EXPECT_EQ(Item(e).texture, context.textures[0]) << "the heat look still fades";
  DamageHighlight::Update(context, *e);
  EXPECT_EQ(c->smoothedCalcination, 0.0f);
  EXPECT_EQ(Item(e).texture, context.textures[1]);
  EXPECT_EQ(Flag(e), 4u);
  EXPECT_FLOAT_EQ(Glow(e), ExpectedGlow(settings.decalcination.colour, 1.0f, c->smoothedDecalcination));
  EXPECT_GT(c->smoothedDecalcination, 0.0f);

  // Past the hold both fall back; the look comes off.
  context.now += 20.0;
  DamageHighlight::Update(context, *e);
  EXPECT_EQ(Flag(e), 0u);
  scene.Meshes(SceneItemKind(e->m_sceneItem)).SetItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag, kSceneItemFadeDissolve);
  DamageHighlight::Update(context, *e);
  EXPECT_EQ(Flag(e), kSceneItemFadeDissolve) << "another effect's flag is not ours to clear";
}

// Without a calcination state the item shows no look; an entity without a scene item is left alone.
TEST_F(DamageHighlightScene, NoHeatStateNoLookAndNoItemNothingToDo) {
  ModelEntity* e = Model();
  ASSERT_NE(e, nullptr);
  DamageHighlight::Apply(scene.Meshes(SceneItemKind(e->m_sceneItem)), e->m_sceneItem, settings.calcination, 1.0f, nullptr);
  ASSERT_EQ(Flag(e), 4u);
  context.dt = 0.1f;
  DamageHighlight::Update(context, *e);
  EXPECT_EQ(Flag(e), 0u);
  ModelEntity* bare = CreateModelEntity();
  ASSERT_NE(bare, nullptr);
  CalcinationComponent* c = CalcinationComponentType::GetOrAdd(bare);
  ASSERT_NE(c, nullptr);
  c->Add(50.0f, 10.0f, context.now);
  DamageHighlight::Update(context, *bare);
  EXPECT_EQ(c->smoothedCalcination, 0.0f) << "nothing shows it, nothing advances";
}

}  // namespace
}  // namespace Game_Projectile_DamageHighlight_test
