// The muzzle flash's pattern, its envelope, and a flash's light in the main world's scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Modules/MuzzleFlash.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponDefinition.h"
#include "../Network/FakeNetworkSystem.h"

namespace Game_Modules_MuzzleFlash_test {
namespace {

TEST(FlickerPattern, ValuesAlongTheFlash) {
  struct Case {
    const char* pattern;
    f32 t, duration, value;
  } cases[] = {
      {"za", 0.0f, 0.2f, 1.0f},   {"za", 0.1f, 0.2f, 0.5f},   {"za", 0.2f, 0.2f, 1.0f},  // 0.2 wraps to the start
      {"za", 0.19999f, 0.2f, 0.0f}, {"m", 0.13f, 0.2f, 0.48f}, {"", 0.1f, 0.2f, 1.0f},
      {"aza", 0.25f, 1.0f, 0.5f}, {"az", 0.1f, 0.0f, 0.0f},  // a zero duration stays at the first letter
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FlickerPatternValue(c.pattern, c.t, c.duration), c.value, 2e-3f) << c.pattern << " " << c.t;
}

TEST(FlickerEnvelope, RisesFollowsThePatternAndFallsOut) {
  FlickerEnvelope e;
  std::strcpy(e.pattern, "m");
  f32 v = -1.0f;
  EXPECT_FALSE(e.Step(0.1f, 1.0f, false, &v));
  EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(e.Step(0.1f, 1.0f, true, &v));
  EXPECT_NEAR(v, 0.48f, 1e-5f);
  EXPECT_EQ(e.state, 1);
  // The first off step holds the pattern value, then it falls by dt / falloff until it reaches 0.
  EXPECT_TRUE(e.Step(0.1f, 1.0f, false, &v));
  EXPECT_NEAR(v, 0.48f, 1e-5f);
  EXPECT_TRUE(e.Step(0.25f, 1.0f, false, &v));
  EXPECT_NEAR(v, 0.23f, 1e-5f);
  EXPECT_FALSE(e.Step(0.25f, 1.0f, false, &v));
  EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(e.state, 0);
}

class MuzzleFlashTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) +
                                     "Def.FlashLight = { rad = 3, time = 0.2, flicker = 'za', power = 2, color = '255 128 0' }"
                                     "\nDef.NoPower = { rad = 3, time = 0 }\nDef.FlashGun = { class = \"Weapon\" }\n");
    StartYard();
    lights = CVar::Find(StringView("Client.LightsQuality"));
    ASSERT_NE(lights, nullptr);
    lights->ParseValue(StringView("1"));
    owner = Make("Decor", At(Vec3(5, 0, 0)), nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(owner->GetScene(), nullptr);
  }
  void TearDown() override {
    flash.SetOn(false);
    lights->ResetToDefault();
    CarFixture::TearDown();
  }
  CVar* lights = nullptr;
  EngineEntity* owner = nullptr;
  MuzzleFlash flash;
};

TEST_F(MuzzleFlashTest, OneShotFadesAlongThePatternAndEnds) {
  flash.Init(owner, "FlashLight");
  EXPECT_NE(flash.settings.color, 0xFFFFFFFFu);
  EXPECT_EQ(flash.settings.power, 2.0f);
  flash.settings.offset = Vec3(0, 1, 0);
  flash.Trigger();
  ASSERT_TRUE(flash.HasLight());
  EXPECT_GE(flash.scale, 0.8f);
  EXPECT_LT(flash.scale, 1.0f);
  const Matrix4 frame = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(5, 0, 0));
  flash.Update(owner->m_layerMask, frame, 0.05f, 0.0);
  LightDesc desc;
  owner->GetScene()->Lights().GetLight(flash.light, desc);
  EXPECT_NEAR(desc.intensity, 0.75f * flash.scale * 2.0f, 1e-4f);
  EXPECT_NEAR(desc.position.y, 1.0f, 1e-5f);
  EXPECT_NEAR(desc.extents.x, 3.0f, 1e-6f);
  flash.Update(owner->m_layerMask, frame, 0.1f, 0.1);
  EXPECT_TRUE(flash.HasLight());
  flash.Update(owner->m_layerMask, frame, 0.05f, 0.2);
  EXPECT_FALSE(flash.HasLight());
}

// A flash whose owner went while it was lit still leaves the scene that holds it.
TEST_F(MuzzleFlashTest, ALightLeavesItsSceneAfterItsOwnerWent) {
  flash.Init(owner, "FlashLight");
  flash.Trigger();
  ASSERT_TRUE(flash.HasLight());
  const u64 item = flash.light;
  Scene* scene = owner->GetScene();
  ASSERT_TRUE(scene->IsItemHandleValid(item));
  flash.owner = nullptr;  // what the weapons' pool does once the weapon is gone
  flash.SetOn(false);
  EXPECT_FALSE(flash.HasLight());
  scene->Lights().RunRemovals();
  EXPECT_FALSE(scene->IsItemHandleValid(item)) << "no light stays lit where the weapon was";
}

TEST_F(MuzzleFlashTest, LoopingRepeatsAndGatesHoldTheLightOff) {
  flash.Init(owner, "FlashLight");
  flash.Trigger();
  flash.looping = true;
  const Matrix4 frame = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0, 0, 0));
  for (int i = 0; i < 25; ++i) flash.Update(owner->m_layerMask, frame, 0.04f, 0.04 * i);
  EXPECT_TRUE(flash.HasLight());
  EXPECT_LT(std::min(flash.phase, 1.0f - flash.phase), 1e-3f);  // five whole flashes
  // Layer bits outside the active light layer take the light away.
  flash.Update(0u, frame, 0.04f, 1.0);
  EXPECT_FALSE(flash.HasLight());
  // With lights off nothing is created; a definition without power still times out (logged).
  lights->ParseValue(StringView("0"));
  flash.Trigger();
  EXPECT_FALSE(flash.HasLight());
  lights->ParseValue(StringView("1"));
  MuzzleFlash weak;
  weak.Init(owner, "NoPower");
  EXPECT_EQ(weak.settings.power, 0.0f);
  EXPECT_EQ(weak.settings.time, 0.01f);
  weak.Trigger();
  EXPECT_TRUE(weak.HasLight());
  weak.Update(owner->m_layerMask, frame, 0.02f, 0.0);
  EXPECT_FALSE(weak.HasLight());
}

TEST_F(MuzzleFlashTest, RandomFlickerStepsBetweenItsBounds) {
  flash.Init(owner, "FlashLight");
  flash.settings.flicker[0] = 0;
  flash.settings.time = 10.0f;
  flash.Trigger();
  const Matrix4 frame = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0, 0, 0));
  f32 last = -1.0f;
  u32 changes = 0;
  for (int i = 0; i < 100; ++i) {
    flash.Update(owner->m_layerMask, frame, 0.01f, 0.01 * i);
    EXPECT_GE(flash.brightness, 0.56f * 2.0f);
    EXPECT_LE(flash.brightness, 2.0f);
    changes += flash.brightness != last ? 1u : 0u;
    last = flash.brightness;
    EXPECT_LE(flash.nextRandom - 0.01 * i, 0.15 + 1e-9);
  }
  // One second of frames changes it between 1 / 0.15 and 1 / 0.08 times (plus the first).
  EXPECT_GE(changes, 7u);
  EXPECT_LE(changes, 14u);
}

// A weapon's flash follows the weapon's aimed muzzle while it lasts, a fifth of its radius ahead of it.
TEST_F(MuzzleFlashTest, AWeaponsFlashFollowsItsAimedMuzzle) {
  auto* gun = static_cast<Weapon*>(Make("FlashGun", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(gun && gun->IsA(Weapon::s_class));
  const WeaponMuzzleFlash settings = ReadWeaponMuzzleFlash("FlashLight");
  const u64 lit = MuzzleFlashes::TriggeredTotal();
  MuzzleFlashes::Trigger(*gun, settings, gun->GetTransform().ToMatrix());
  EXPECT_EQ(MuzzleFlashes::TriggeredTotal() - lit, 1u);
  EXPECT_GE(MuzzleFlashes::MostLit(), 1u);
  // A light without a radius shows nothing and is not counted as lit.
  MuzzleFlashes::Trigger(*gun, WeaponMuzzleFlash{}, gun->GetTransform().ToMatrix());
  EXPECT_EQ(MuzzleFlashes::TriggeredTotal() - lit, 1u);
  {
    // A dedicated server lights none and leaves the shared random sequence where it was.
    MuzzleFlashes::Clear();
    FakeNetworkSystem server;
    server.dedicated = true;
    const u32 state = SharedRandom::State();
    MuzzleFlashes::Trigger(*gun, settings, gun->GetTransform().ToMatrix());
    EXPECT_EQ(MuzzleFlashes::Find(*gun), nullptr);
    EXPECT_EQ(SharedRandom::State(), state);
    EXPECT_EQ(MuzzleFlashes::TriggeredTotal() - lit, 1u);
  }
  MuzzleFlashes::Trigger(*gun, settings, gun->GetTransform().ToMatrix());
  const auto lightAt = [&] {
    const MuzzleFlash* f = MuzzleFlashes::Find(*gun);
    LightDesc desc;
    if (f) gun->GetScene()->Lights().GetLight(f->light, desc);
    return Vec3(desc.position.x, desc.position.y, desc.position.z);
  };
  const auto expected = [&] {
    const Transform aimed = gun->GetAimedFireTransform();
    return aimed.position + aimed.rotation.Rotate(Vec3(0, 0, -0.2f * settings.radius));
  };
  ASSERT_NE(MuzzleFlashes::Find(*gun), nullptr);
  MuzzleFlashes::Update(0.01f, 0.0);
  EXPECT_LT(Distance(lightAt(), expected()), 1e-4f);
  gun->SetTransform(At(Vec3(10, 2, -4)));
  MuzzleFlashes::Update(0.01f, 0.01);
  ASSERT_NE(MuzzleFlashes::Find(*gun), nullptr);
  EXPECT_LT(Distance(lightAt(), expected()), 1e-4f) << "the light moved with the weapon";
  EXPECT_GT(lightAt().x, 5.0f);
  MuzzleFlashes::Clear();
}

}  // namespace
}  // namespace Game_Modules_MuzzleFlash_test
