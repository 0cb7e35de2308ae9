// The weapons' components in a running world: the glow fades with their times and pauses, and the
// orchestrator's claims between the launchers of one car.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponComponents.h"

// The scene fixture's model class, defined once in this test program.
namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}  // namespace entitytest

namespace Game_Weapons_WeaponComponents_test {
namespace {

const char* const kComponentDefs = R"(
Def.OrchestratedGun = { class = "Weapon" }
)";

class WeaponComponents : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kComponentDefs);
    StartYard();
  }
  Weapon* GunOn(Car* car, const Vec3& at) {
    Weapon* w = AsWeapon(Make("OrchestratedGun", At(at), nullptr));
    EXPECT_NE(w, nullptr);
    if (w && car) {
      EXPECT_TRUE(car->AddPart(w));
    }
    return w;
  }
};

// A glow record on an entity without a model item changes nothing: fades started before the model
// exists do nothing.
TEST_F(WeaponComponents, GlowWaitsForAModel) {
  EngineEntity* bare = Make("Floor", At(Vec3(0, 1, 0)), nullptr);
  GlowAnimComponent* glow = GlowAnimComponentType::GetOrAdd(bare);
  ASSERT_NE(glow, nullptr);
  glow->FlashAndFade(0.02f);
  EXPECT_EQ(glow->duration, 0.0f);
  EXPECT_EQ(glow->value, 0.0f);
  EXPECT_FALSE(WriteModelGlow(*bare, 1.0f));
}

// With a model item: a flash of 0.02 s lasts 0.1 s, a paused frame holds it, removal mid fade-out
// leaves 0 and mid fade-in 1; every value reaches the item's glow word.
class GlowOnAModel : public entitytest::SceneFixture {
 protected:
  void SetUp() override {
    GlowAnimComponentType::Register();
    SceneFixture::SetUp();
    models.Add("models/box", 1, 1);
  }
  f32 Word(EngineEntity* e) {
    f32 v;
    const MeshItem& item = scene.Meshes(SceneItemKind(e->m_sceneItem)).Record(e->m_sceneItem);
    std::memcpy(&v, &item.customData[kSceneItemGlowValue.row * 4 + kSceneItemGlowValue.column], sizeof v);
    return v;
  }
};

TEST_F(GlowOnAModel, Fades) {
  entitytest::ModelEntity* e = CreateModelEntity();
  e->SetModel(entitytest::Name("models/box"), SkinRequest{}, false);
  ASSERT_TRUE(e->HasMeshItem());
  GlowAnimComponent* glow = GlowAnimComponentType::GetOrAdd(e);
  glow->FlashAndFade(0.02f);
  EXPECT_FLOAT_EQ(glow->duration, 0.1f);
  EXPECT_EQ(Word(e), 1.0f);
  glow->Update(0.0f);
  EXPECT_EQ(glow->value, 1.0f) << "a paused frame";
  world.UpdateStorages(0.05f);
  EXPECT_NEAR(glow->value, 0.5f, 1e-5) << "the world's per-frame pass runs the fade";
  EXPECT_NEAR(Word(e), 0.5f, 1e-5);
  glow->Update(0.2f);
  EXPECT_EQ(glow->value, 0.0f);
  glow->FadeIn(1.0f);
  glow->Update(0.25f);
  EXPECT_NEAR(Word(e), 0.25f, 1e-5);
  GlowAnimComponentType::Remove(e);
  EXPECT_EQ(Word(e), 1.0f) << "removed mid fade-in: full";
  glow = GlowAnimComponentType::GetOrAdd(e);
  glow->FlashAndFade(1.0f);
  glow->Update(0.5f);
  GlowAnimComponentType::Remove(e);
  EXPECT_EQ(Word(e), 0.0f) << "removed mid fade-out: off";
}

// Two launchers of one car claim one target: the nearer is granted, the farther not, equal distances
// both; a new report replaces the old claim at the end; gone or detached launchers are dropped.
TEST_F(WeaponComponents, OrchestratorSpreadsTargets) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* target = MakeCar(Vec3(0, 0.3f, 40), false, false);
  Car* other = MakeCar(Vec3(40, 0.3f, 0), false, false);
  ASSERT_TRUE(car && target && other);
  Weapon* near = GunOn(car, Vec3(0, 2, 2));
  Weapon* far = GunOn(car, Vec3(0, 2, -2));
  GunOrchestratorComponent* o = GunOrchestratorComponentType::GetOrAdd(car);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->IsGranted(far, target)) << "an empty list grants everything";
  o->Report(near, target);
  EXPECT_TRUE(o->IsGranted(near, target));
  EXPECT_FALSE(o->IsGranted(far, target));
  EXPECT_TRUE(o->IsGranted(far, other));
  o->Report(far, other);
  o->Report(near, other);  // the old claim goes, the new one is appended
  ASSERT_EQ(o->claims.Size(), 2u);
  EXPECT_EQ(static_cast<u32>(o->claims[1]), near->Handle());
  EXPECT_TRUE(o->IsGranted(far, target));
  o->Update(0.0f);
  EXPECT_EQ(o->claims.Size(), 2u);
  // Detached from the car: its claim is dropped at the next update.
  ASSERT_TRUE(car->DetachChild(near));
  o->Update(0.0f);
  ASSERT_EQ(o->claims.Size(), 1u);
  EXPECT_EQ(static_cast<u32>(o->claims[0]), far->Handle());
  far->Remove();
  EXPECT_TRUE(o->IsGranted(near, other)) << "a removed claimant is ignored";
  o->Update(0.0f);
  EXPECT_EQ(o->claims.Size(), 0u);
  // More claimants than the inline room: the list grows.
  for (u32 i = 0; i < GunOrchestratorComponent::kInlineClaims + 4; ++i) o->Report(GunOn(car, Vec3(0, 2, 0)), target);
  EXPECT_EQ(o->claims.Size(), GunOrchestratorComponent::kInlineClaims + 4);
  o->Update(0.0f);
  EXPECT_EQ(o->claims.Size(), GunOrchestratorComponent::kInlineClaims + 4);
}

}  // namespace
}  // namespace Game_Weapons_WeaponComponents_test
