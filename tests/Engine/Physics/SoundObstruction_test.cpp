#include "Engine/Physics/SoundObstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Physics/RayQueries.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_SoundObstruction_test {
using namespace physics_test;

namespace {

struct FakeSound final : SoundProbeServices {
  bool initialised = true;
  Vec3 listener;
  std::vector<u32> lines, spheres;
  std::vector<f32> lifetimes;
  bool SoundInitialised() const override { return initialised; }
  Vec3 ListenerPosition() const override { return listener; }
  void AddLine(const Vec3&, const Vec3&, u32 argb, f32 lifetime) override {
    lines.push_back(argb);
    lifetimes.push_back(lifetime);
  }
  void AddSphere(const Vec3&, f32, u32 argb, f32) override { spheres.push_back(argb); }
};

class SoundObstructionTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    m_world.physicsWorld = MakeWorld();
    m_world.physicsWorld->SetUserPointer(&m_world);
    Physics::SetSoundProbeServices(&m_sound);
    Sound_EnableObstruction.value.i = 1;
  }
  void TearDown() override {
    Physics::SetSoundProbeServices(nullptr);
    for (CVar* v : {&Sound_EnableObstruction, &s_dbgObstruction, &Sound_DebugObstruction, &s_obstructionSystem,
                    &Sound_ObstructionCastDistance, &Sound_HackDistanceScale})
      v->ResetToDefault();
    PhysicsFixture::TearDown();
  }
  // A wall at x = 10 that blocks three of the five rays from the origin to a sound at (20, 0, 0): the
  // two on the axis and the one towards +z.
  void ThreeOfFiveWall(u32 group = 1) {
    Box(m_world.physicsWorld, At(10, 0, 1), Vec3(0.5f, 0.5f, 1.5f), 0.0f, group)->owner = this;
  }
  PhysicsQueryWorld m_world;
  FakeSound m_sound;
};

TEST_F(SoundObstructionTest, BlockedRaysCountInFifths) {
  ThreeOfFiveWall();
  const Vec3 sound(20, 0, 0);
  EXPECT_EQ(Physics::SoundObstruction(m_world, Vec3(), sound, 1), 3 * 0.2f);
  EXPECT_EQ(Physics::SoundOcclusion(m_world, sound, 1), 3 * 0.2f);
  // Drawing changes nothing but the drawing.
  s_dbgObstruction.value.i = 1;
  Sound_DebugObstruction.value.i = 1;
  EXPECT_EQ(Physics::SoundObstruction(m_world, Vec3(), sound, 1), 3 * 0.2f);
  EXPECT_EQ(Physics::SoundOcclusion(m_world, sound, 1), 3 * 0.2f);
  EXPECT_EQ(m_sound.lines.size(), 10u);
  EXPECT_EQ(std::count(m_sound.lines.begin(), m_sound.lines.end(), kProbeColourBlocked), 6);
  EXPECT_EQ(m_sound.spheres.size(), 3u + 5u);  // hit points of the first, every target of the second
  EXPECT_EQ(m_sound.lifetimes[0], 2.0f);
  EXPECT_EQ(m_sound.lifetimes[9], 0.2f);
  // Another layer or a group outside the masks blocks nothing.
  EXPECT_EQ(Physics::SoundObstruction(m_world, Vec3(), sound, 2), 0.0f);
}

TEST_F(SoundObstructionTest, MasksDifferByGroupThree) {
  ThreeOfFiveWall(3);  // group 3: in the occlusion mask 14, not in the obstruction mask 6
  EXPECT_EQ(Physics::SoundObstruction(m_world, Vec3(), Vec3(20, 0, 0), 1), 0.0f);
  EXPECT_EQ(Physics::SoundOcclusion(m_world, Vec3(20, 0, 0), 1), 3 * 0.2f);
}

TEST_F(SoundObstructionTest, SwitchesDistanceAndRange) {
  // A wall just ahead of the listener blocks every ray towards +x.
  Box(m_world.physicsWorld, At(1, 0, 0), Vec3(0.3f, 5, 5), 0.0f, 1)->owner = this;
  struct Case {
    const char* what;
    Vec3 sound;
    f32 obstruction, occlusion;
  } cases[] = {
      {"exactly 2 away: too close for obstruction, probed for occlusion", Vec3(2, 0, 0), 0.0f, 0.2f},
      {"inside 2", Vec3(1.9f, 0, 0), 0.0f, 0.0f},
      {"100 away: in range", Vec3(100, 0, 0), 1.0f, 1.0f},
      {"100.01 away: out of range", Vec3(100.01f, 0, 0), 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Physics::SoundObstruction(m_world, Vec3(), c.sound, 1), c.obstruction);
    EXPECT_EQ(Physics::SoundOcclusion(m_world, c.sound, 1), c.occlusion);
  }
  s_obstructionSystem.value.i = 0;
  Sound_EnableObstruction.value.i = 0;
  EXPECT_EQ(Physics::SoundObstruction(m_world, Vec3(), Vec3(20, 0, 0), 1), 0.0f);
  EXPECT_EQ(Physics::SoundOcclusion(m_world, Vec3(20, 0, 0), 1), 0.0f);
  Sound_EnableObstruction.value.i = 1;
  m_sound.initialised = false;
  EXPECT_EQ(Physics::SoundOcclusion(m_world, Vec3(20, 0, 0), 1), 0.0f);
}

}  // namespace

namespace {

// The variables these probes and the landscape tiles read are registered under the names the console
// and the configuration files use, with their defaults.
TEST_F(SoundObstructionTest, VariablesAreRegisteredWithTheirDefaults) {
  struct Case {
    const char* name;
    f32 value;
  } cases[] = {
      {"s_obstructionSystem", 1},         {"s_dbgObstruction", 0},       {"Sound.ObstructionCastDistance", 100},
      {"Sound.HackDistanceScale", 1},     {"Sound.DebugObstruction", 0}, {"Sound.ObstructionUpdateInterval", 0.2f},
      {"LandscapeCollision.DebugDraw", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CVar* v = CVar::Find(StringView(c.name));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Type() == CVAR_FLOAT ? v->value.f : static_cast<f32>(v->value.i), c.value);
  }
}

}  // namespace
}  // namespace Engine_Physics_SoundObstruction_test
