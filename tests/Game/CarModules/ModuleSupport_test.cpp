// The turrets' line-of-sight cache (one trace per 0.2 s, the seventeenth target evicting the oldest),
// the highlight colour packing and glow, the heat and cold looks that follow an entity's calcination,
// and the stealth rule.
#include "Game/CarModules/ModuleSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/DamageEffectSettings.h"

namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}  // namespace entitytest

namespace Game_CarModules_ModuleSupport_test {
namespace {

u32 g_traces = 0;
bool Clear(const EngineEntity&, const EngineEntity&, void*) {
  ++g_traces;
  return true;
}

TEST(LineOfSightCache, OneTraceAPeriodAndTheOldestGoes) {
  EngineEntity observer, target;
  LineOfSightCache cache;
  g_traces = 0;
  EXPECT_TRUE(cache.IsVisible(&observer, &target, 1, 10.0, &Clear, nullptr));
  EXPECT_FALSE(cache.IsVisible(&observer, &target, 1, 10.1, &Clear, nullptr)) << "within 0.2 s: false, no trace";
  EXPECT_EQ(g_traces, 1u);
  EXPECT_FALSE(cache.IsVisible(nullptr, &target, 1, 11.0, &Clear, nullptr));
  f64 t = 11.0;
  for (u32 id = 2; id <= 16; ++id, t += 0.2) EXPECT_TRUE(cache.IsVisible(&observer, &target, id, t, &Clear, nullptr));
  EXPECT_EQ(cache.Size(), 16u);
  EXPECT_TRUE(cache.IsVisible(&observer, &target, 17, t, &Clear, nullptr));
  EXPECT_EQ(cache.Size(), 16u);
  EXPECT_EQ(cache.Find(1), nullptr) << "the seventeenth target evicts the oldest trace";
  EXPECT_NE(cache.Find(17), nullptr);
}

TEST(DamageHighlight, PacksTheColourOverItsLargestPart) {
  EXPECT_EQ(PackHighlightColour(Vec3(1, 0, 0)) >> 21, 2046u);  // 1 / (1 + 1e-6) x 2047, truncated
  EXPECT_EQ(PackHighlightColour(Vec3(0, 0, 2)) & 1023u, 1022u);
  EXPECT_EQ((PackHighlightColour(Vec3(1, 0.5f, 0)) >> 10) & 2047u, 1023u);
  EXPECT_EQ(HighlightGlow(Vec3(0, 0, 0), 1.0f, 1.0f), 0.0f) << "black: no glow";
  EXPECT_NEAR(HighlightGlow(Vec3(1, 1, 1), 8.0f, 0.5f), 0.5f, 1e-4f);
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
  EXPECT_FLOAT_EQ(Glow(e), HighlightGlow(settings.calcination.colour, 2.0f, 0.25f));
  EXPECT_EQ(Item(e).customData[kSceneItemMaterialEffectData.row * 4], PackHighlightColour(settings.calcination.colour));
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
  EXPECT_FLOAT_EQ(Glow(e), HighlightGlow(settings.decalcination.colour, 1.0f, c->smoothedDecalcination));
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

TEST(StealthState, HiddenOnlyFromFarEnemies) {
  StealthQuery q;
  q.stealthLevel = 0.9f;
  q.localSlotValid = true;
  q.playerHasCar = true;
  q.distanceSqToCar = 1225.0f;
  EXPECT_TRUE(StealthHiddenFrom(q)) << "35 m away";
  q.distanceSqToCar = 1224.0f;
  EXPECT_FALSE(StealthHiddenFrom(q));
  q.playerHasCar = false;
  EXPECT_TRUE(StealthHiddenFrom(q)) << "a player without a car";
  q.stealthLevel = 0.84f;
  EXPECT_FALSE(StealthHiddenFrom(q));
  q.stealthLevel = 0.9f;
  q.friendOfPlayer = true;
  EXPECT_FALSE(StealthHiddenFrom(q));
}

}  // namespace
}  // namespace Game_CarModules_ModuleSupport_test
