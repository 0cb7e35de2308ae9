// The highlight fade over an entity tree (its climb and cap, the renderer told only on change, the idle
// mark, the stealth pulse's draws, a shield's subtree left alone) and the cone target test's table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Car/HighlightFade.h"
#include "Game/GameEntity/LevelComponents.h"

namespace Game_Car_HighlightFade_test {
namespace highlightfade_test {
using namespace entitytest;

class Fade : public SceneFixture {
 protected:
  void SetUp() override {
    StealthDetectionTargetComponentType::Register();
    SceneFixture::SetUp();
    models.Add("models/hull", 1, 1);
  }
  ModelEntity* Modelled() {
    ModelEntity* e = CreateModelEntity();
    e->SetModel(Name("models/hull"), SkinRequest{}, false);
    EXPECT_TRUE(e->HasMeshItem());
    return e;
  }
  const MeshItem& Item(EngineEntity* e) { return scene.Meshes(SceneItemKind(e->m_sceneItem)).Record(e->m_sceneItem); }
  u32 Flag(EngineEntity* e) { return Item(e).itemFlags[kSceneItemMaterialEffectFlag]; }
  f32 Custom(EngineEntity* e, u32 column) {
    f32 v = 0.0f;
    std::memcpy(&v, &Item(e).customData[4 * 2 + column], 4);
    return v;
  }
};

TEST_F(Fade, ClimbsToItsCapAndTellsTheRendererOnlyOnChange) {
  ModelEntity* car = Modelled();
  ModelEntity* part = Modelled();
  ASSERT_TRUE(car->AttachChild(part));
  HighlightFade fade;
  fade.owner = car;
  fade.level = 0.84f;
  EXPECT_EQ(UpdateHighlightFade(fade, true, 25.0f, 1.0f / 60.0f), 0.0f);  // changed: pushed
  EXPECT_FLOAT_EQ(fade.level, 0.85f);
  for (EngineEntity* e : {static_cast<EngineEntity*>(car), static_cast<EngineEntity*>(part)}) {
    EXPECT_EQ(Flag(e), 1u);
    EXPECT_FLOAT_EQ(Custom(e, 0), 0.85f);
    EXPECT_FLOAT_EQ(Custom(e, 1), 25.0f);
  }
  // At the cap, same parameter, no pulse: nothing sent, the level comes back.
  EXPECT_FLOAT_EQ(UpdateHighlightFade(fade, true, 25.0f, 1.0f / 60.0f), 0.85f);
  // A new parameter is sent again.
  EXPECT_EQ(UpdateHighlightFade(fade, true, 1.0f, 1.0f / 60.0f), 0.0f);
  EXPECT_FLOAT_EQ(Custom(part, 1), 1.0f);
  // Off: down by twice the frame time to 0, then the idle mark (3) replaces the lit flag.
  fade.idleMark = 1;
  for (u32 i = 0; i < 40; ++i) UpdateHighlightFade(fade, false, 1.0f, 1.0f / 60.0f);
  EXPECT_EQ(fade.level, 0.0f);
  EXPECT_EQ(Flag(car), 3u);
  EXPECT_EQ(Flag(part), 3u);
}

TEST_F(Fade, PulsesWhileSeenAndLeavesAShieldsSubtreeAlone) {
  Rtti::RegisterClass(&ProjectileShield::s_class);
  ModelEntity* car = Modelled();
  ModelEntity* shield = Modelled();
  ModelEntity* underShield = Modelled();
  // Only the class walk matters to the fade: the model entity answers as a shield.
  shield->SetClass(&ProjectileShield::s_class);
  ASSERT_TRUE(car->AttachChild(shield));
  ASSERT_TRUE(shield->AttachChild(underShield));
  StealthDetectionTargetComponentType::GetOrAdd(car)->value = 1;
  SharedRandom::Seed(7);
  const u32 before = SharedRandom::State();
  HighlightFade fade;
  fade.owner = car;
  EXPECT_EQ(UpdateHighlightFade(fade, true, 25.0f, 0.1f), 0.0f);
  // One draw: 0.3 + (state - 1) × 1.2805686e-10, in [0.3, 0.85).
  EXPECT_NE(SharedRandom::State(), before);
  const f32 expected = 0.3f + static_cast<f32>(SharedRandom::State() - 1u) * 1.2805686e-10f;
  EXPECT_FLOAT_EQ(Custom(car, 0), expected);
  EXPECT_GE(Custom(car, 0), 0.3f);
  EXPECT_LT(Custom(car, 0), 0.85f);
  EXPECT_EQ(fade.lastPulse, 1);
  EXPECT_EQ(Flag(shield), 0u);
  EXPECT_EQ(Flag(underShield), 0u);
  // While it pulses it keeps sending, one draw each time.
  const u32 state = SharedRandom::State();
  EXPECT_EQ(UpdateHighlightFade(fade, true, 25.0f, 0.0f), 0.0f);
  EXPECT_NE(SharedRandom::State(), state);
  // The entity is destroyed as what it really is.
  shield->SetClass(&ModelEntity::s_class);
}

struct Lines final : DebugDrawView {
  std::vector<u32> colours;
  void AddLine(const Vec3&, const Vec3&, u32 argb) override { colours.push_back(argb); }
};

TEST(ConeTarget, ScoresInsideConeCylinderOrOutside) {
  const Vec3 o(0, 0, 0), ahead(0, 0, -1);
  const ConeShape narrow{0.9f, 50.0f, 0.0f}, withSide{0.9f, 50.0f, 25.0f};
  struct Case {
    Vec3 target;
    ConeShape cone;
    f32 score;
  } cases[] = {
      {Vec3(0, 0, -10), narrow, -1.0f},            // straight ahead
      {Vec3(10, 0, 0), narrow, kConeOutside},      // 90 degrees, no side radius
      {Vec3(10, 0, 0), withSide, 1.0f},            // 90 degrees, inside the cylinder
      {Vec3(30, 0, 0), withSide, kConeOutside},    // 90 degrees, past the radius
      {Vec3(0, 0, 10), withSide, kConeOutside},    // behind
      {Vec3(0, 0, -60), narrow, kConeOutside},     // too far
      {Vec3(0, 0, 0), narrow, kConeOutside},       // the origin itself
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ScoreConeTarget(o, c.target, ahead, c.cone), c.score);
  Lines lines;
  DrawConeShape(lines, o, ahead, narrow);
  const size_t cone = lines.colours.size();
  EXPECT_GT(cone, 0u);
  DrawConeShape(lines, o, ahead, withSide);
  // The side radius adds two red cones and the cylinder.
  u32 red = 0;
  for (u32 c : lines.colours) red += c == 0xFFFF0000u;
  EXPECT_EQ(red, 2 * cone);
  EXPECT_GT(lines.colours.size(), 4 * cone);
}

}  // namespace highlightfade_test
}  // namespace Game_Car_HighlightFade_test
