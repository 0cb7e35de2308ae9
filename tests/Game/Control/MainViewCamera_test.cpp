// The main view's game camera choice, the photo-mode restore and limits, the lens distortion by
// speed, and where the sound listener stands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Sound/SoundZoneRegistry.h"
#include "Game/Control/Camera.h"
#include "Game/Control/MainViewCamera.h"
#include "Game/Control/SoundListener.h"

namespace Game_Control_MainViewCamera_test {
namespace {
// Each step adds an input without clearing the earlier ones, so every new answer has to outrank
// candidates that are still set. From the top the order is: started cinematic command, editor,
// rules asking for the animated camera, rules camera, car.
TEST(GameCameraChoice, FirstMatchWins) {
  Camera animated, editor, rules, car;
  GameCameraChoice c;
  c.animatedCamera = &animated;
  c.carCamera = &car;
  EXPECT_EQ(MainViewCamera::SelectGameCamera(c), &car) << "a cinematic whose camera command has not started";
  c.rulesCamera = &rules;
  EXPECT_EQ(MainViewCamera::SelectGameCamera(c), &rules);
  c.rulesWantAnimated = true;
  EXPECT_EQ(MainViewCamera::SelectGameCamera(c), &animated);
  c.editorCamera = &editor;
  EXPECT_EQ(MainViewCamera::SelectGameCamera(c), &editor);
  c.cinematicCameraCommandStarted = true;
  EXPECT_EQ(MainViewCamera::SelectGameCamera(c), &animated);
}

TEST(PhotoRestore, KeepsTheHorizontalViewForAnotherAspect) {
  Camera saved;
  saved.position = Vec3(1.0f, 2.0f, 3.0f);
  saved.target = Vec3(1.0f, 2.0f, 10.0f);
  saved.aspect = 16.0f / 9.0f;
  saved.SetFov(0.8f);
  Camera game;
  game.aspect = 4.0f / 3.0f;
  MainViewCamera::RestoreFromPhoto(game, saved);
  EXPECT_EQ(game.position.z, 3.0f);
  EXPECT_EQ(game.target.z, 10.0f);
  EXPECT_NEAR(game.tanHalfFov * game.aspect, saved.tanHalfFov * saved.aspect, 1e-6f);
  // The angle and its cached tangent are separate fields, so the restore has to change both
  // together.
  EXPECT_NEAR(std::tan(game.fov * 0.5f), game.tanHalfFov, 1e-6f);
}

TEST(LensDistortion, FactorBySpeed) {
  // Speeds go in as metres per second, while the expected points are easier to read in km/h.
  const f32 kmh = 1.0f / 3.6f;
  EXPECT_EQ(MainViewCamera::LensDistortionFactor(120.0f * kmh, 0.5f, 120.0f), 0.0f);
  // The points lie on one line that starts at 120 km/h and rises by 1 over 240 km/h: (240 − 120) /
  // 240 = 0.5 and (300 − 120) / 240 = 0.75.
  EXPECT_NEAR(MainViewCamera::LensDistortionFactor(240.0f * kmh, 0.5f, 120.0f), 0.5f, 1e-4f);
  EXPECT_NEAR(MainViewCamera::LensDistortionFactor(300.0f * kmh, 0.5f, 120.0f), 0.75f, 1e-4f);
  EXPECT_EQ(MainViewCamera::LensDistortionFactor(300.0f * kmh, 0.5f, 240.0f), 0.0f) << "no ramp: no division by zero";
}

// Reports ground at height 10 under any point; the context pointer is unused, so the tests pass
// null for it.
bool GroundAt10(void*, const Vec3&, f32& hit) {
  hit = 10.0f;
  return true;
}
// Leaves hit unwritten, so a caller may read it only after a true result.
bool NoGround(void*, const Vec3&, f32&) { return false; }

TEST(PhotoLimits, LeashHeightBoundsAndSweep) {
  PhotoLimits limits;
  const Vec3 start(0.0f, 0.0f, 0.0f);
  // 200 m out with the default leash ends 150 m out on the same line.
  const Vec3 far = PhotoModeCamera::Limit(start, start, Vec3(200.0f, 0.0f, 0.0f), limits, 0.3f, nullptr, nullptr, nullptr);
  // The leash is measured from the first argument and scales the whole offset: 200 × 0.75 = 150.
  EXPECT_NEAR(far.x, 150.0f, 1e-3f);
  // 80 m above a hit at 10 m ends at 60 m; without a hit the old height stays.
  const Vec3 high = PhotoModeCamera::Limit(start, Vec3(0.0f, 5.0f, 0.0f), Vec3(0.0f, 80.0f, 0.0f), limits, 0.3f,
                                           GroundAt10, nullptr, nullptr);
  // The height cap counts from the ground hit, not from the start point: 10 + 50 = 60.
  EXPECT_NEAR(high.y, 60.0f, 1e-4f);
  const Vec3 open = PhotoModeCamera::Limit(start, Vec3(0.0f, 5.0f, 0.0f), Vec3(0.0f, 80.0f, 0.0f), limits, 0.3f,
                                           NoGround, nullptr, nullptr);
  EXPECT_EQ(open.y, 5.0f);
  PhotoLimits bounded;
  // Zero turns the leash off instead of pinning the camera to its start; otherwise x would come
  // back as 0 below, not 90.
  bounded.maxFlyDistance = 0.0f;
  bounded.maxHeight = 0.0f;
  bounded.haveLevelBounds = true;
  bounded.halfX = bounded.halfZ = 100.0f;
  bounded.minHeight = -5.0f;
  const Vec3 edge = PhotoModeCamera::Limit(start, start, Vec3(500.0f, -50.0f, -95.0f), bounded, 0.3f, nullptr, nullptr, nullptr);
  // The camera stops 10 short of the level's half extents, 100 − 10 = 90. The z of −95 is inside
  // the level but within that margin, so it is pulled in as well.
  EXPECT_EQ(edge.x, 90.0f);
  EXPECT_EQ(edge.z, -90.0f);
  EXPECT_EQ(edge.y, -5.0f);
  // The sweep's radius is near × 1.5 + 0.5; a non-finite sweep keeps the old position.
  static f32 radius = 0.0f;
  // The lambda captures nothing, so it can convert to a plain function pointer; it can still write
  // radius because that is static.
  const auto nanSweep = [](void*, const Vec3&, const Vec3&, f32 r) {
    radius = r;
    return Vec3(NAN, 0.0f, 0.0f);
  };
  const Vec3 kept = PhotoModeCamera::Limit(start, Vec3(1.0f, 1.0f, 1.0f), Vec3(2.0f, 2.0f, 2.0f), bounded, 1.0f,
                                           nullptr, nanSweep, nullptr);
  // With a near distance of 1 the radius is 1 × 1.5 + 0.5 = 2. As radius starts at 0, this also
  // shows that the sweep was called.
  EXPECT_EQ(radius, 2.0f);
  // The wanted point (2, 2, 2) is within the bounds, so the 1 can only come from the old position.
  EXPECT_EQ(kept.x, 1.0f);
}

// A sound service that records the listener calls.
class RecordingSound : public SoundSystem {
 public:
  bool Enabled() const override { return true; }
  // No cue ever gets an instance, so the per-instance methods below are inert stubs.
  i32 StartCue(u32, const Vec3&) override { return kNoCueInstance; }
  bool IsLive(i32) const override { return false; }
  bool IsEventValid(i32) const override { return false; }
  CueInstanceState State(i32) const override { return CUE_INSTANCE_FREE; }
  void SetPosition(i32, const Vec3&) override {}
  void SetParamValue(i32, u32, f32) override {}
  bool HasKeyOff(i32) const override { return false; }
  void KeyOff(i32) override {}
  bool StopsPending(i32) const override { return false; }
  void Stop(i32) override {}
  void SetListenerAttributes(const ListenerAttributes& a) override { listeners.push_back(a); }
  // The name is copied into a string, so the caller's pointer need not outlive the call.
  void SetGlobalParam(const char* name, f32 value) override { params.push_back({name, value}); }
  void ProbeListenerSpace(u32 direction, f32& h, f32& v) override {
    probes.push_back(direction);
    // Fixed readings that differ from the zones' values in the tests, so a result shows whether it
    // came from a probe.
    h = 0.2f;
    v = 0.6f;
  }
  std::vector<ListenerAttributes> listeners;
  std::vector<std::pair<std::string, f32>> params;
  std::vector<u32> probes;
};

TEST(Listener, CarCameraHearsFromTheCameraAndMeasuresFromTheCar) {
  Camera camera;
  camera.position = Vec3(0.0f, 5.0f, -10.0f);
  camera.target = Vec3(0.0f, 5.0f, 0.0f);
  ListenerInputs in;
  in.camera = &camera;
  in.carCameraCurrent = true;
  in.playerEntity = true;
  in.entityPosition = Vec3(0.0f, 0.0f, 0.0f);
  in.entityVelocity = Vec3(3.0f, 0.0f, 0.0f);
  RecordingSound sound;
  // Update returns the attributes it hands to the service; the later Compute calls take no service
  // and record nothing.
  const ListenerAttributes a = ListenerPlacement::Update(in, &sound);
  ASSERT_EQ(sound.listeners.size(), 1u);
  EXPECT_EQ(a.position.z, -10.0f);
  EXPECT_EQ(a.attenuation.z, 0.0f);
  EXPECT_EQ(a.velocity.x, 3.0f);
  EXPECT_NEAR(a.forward.z, 1.0f, 1e-6f);
  // A linked entity that names none keeps the previous attenuation point.
  in.carLinked = true;
  in.previousAttenuation = Vec3(7.0f, 0.0f, 0.0f);
  EXPECT_EQ(ListenerPlacement::Compute(in).attenuation.x, 7.0f);
  // The entity's velocity of 3 is still set in the inputs, yet the linked case reports none.
  EXPECT_EQ(ListenerPlacement::Compute(in).velocity.x, 0.0f);
  // Another camera: everything from the camera; a camera looking at its own position has no forward.
  in.carCameraCurrent = false;
  // The inputs hold a pointer to this camera, so the next Compute sees the change without setting
  // it again.
  camera.target = camera.position;
  const ListenerAttributes b = ListenerPlacement::Compute(in);
  EXPECT_EQ(b.attenuation.z, -10.0f);
  // A zero-length view direction cannot be normalized; the result must be a zero vector, not NaN.
  EXPECT_EQ(b.forward.LengthSq(), 0.0f);
  // A cinematic's point.
  in.cinematicRunning = true;
  in.cinematicListenerMode = 2;
  in.cinematicPoint = Vec3(4.0f, 4.0f, 4.0f);
  EXPECT_EQ(ListenerPlacement::Compute(in).position.x, 4.0f);
}

TEST(Listener, SpaceFromZonesOrProbesInTheirOrder) {
  RecordingSound sound;
  ListenerSpace space;
  space.Update(&sound, false, 1.0, Vec3());
  EXPECT_TRUE(sound.params.empty()) << "off by default";
  // The level's sound zones: two overlapping spheres with the listener override, in priority order.
  SoundZoneRegistry::Clear();
  SoundZoneRecord first, second, outOfRange;
  first.shape = second.shape = 2;
  first.scale = second.scale = Vec3(10.0f, 10.0f, 10.0f);
  first.listenerSpaceOverrideEnabled = second.listenerSpaceOverrideEnabled = true;
  first.priority = 2;
  first.listenerSpaceHorizontal = 0.1f, first.listenerSpaceVertical = 0.3f;
  second.listenerSpaceHorizontal = 0.9f, second.listenerSpaceVertical = 0.9f;
  // The zone with priority 2 is registered last, so its winning shows that priority decides the
  // list order, not registration.
  SoundZoneRegistry::Register(second);
  SoundZoneRegistry::Register(first);
  space.Update(&sound, true, 1.0, Vec3(1.0f, 0.0f, 0.0f));
  ASSERT_EQ(sound.params.size(), 3u);
  EXPECT_EQ(sound.params[0].first, "listener_space");
  // The first parameter is the mean of the zone's two values, (0.1 + 0.3) / 2 = 0.2; the second is
  // the horizontal value alone.
  EXPECT_FLOAT_EQ(sound.params[0].second, 0.2f);
  EXPECT_FLOAT_EQ(sound.params[1].second, 0.1f) << "the first zone in list order";
  space.Update(&sound, true, 1.01, Vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(sound.params.size(), 3u) << "within the interval";
  // In a zone whose value is out of range, even with an in-range zone behind it: a probe per update,
  // in the table's order.
  SoundZoneRegistry::Clear();
  outOfRange.priority = 1;
  outOfRange.listenerSpaceOverrideEnabled = true;
  outOfRange.listenerSpaceHorizontal = 1.5f;
  // The listener moves to x = 100, beyond the sphere scaled to 10, so the zone changes shape to
  // still contain it.
  second.shape = 0;
  SoundZoneRegistry::Register(outOfRange);
  SoundZoneRegistry::Register(second);
  f64 t = 2.0;
  // Thirteen updates, each 0.05 after the last and so past the interval, cover the twelve
  // directions once and wrap to the first.
  for (int i = 0; i < 13; ++i, t += 0.05) space.Update(&sound, true, t, Vec3(100.0f, 0.0f, 0.0f));
  const std::vector<u32> expected = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, 0};
  EXPECT_EQ(sound.probes, expected);
  // The 0.2 is the fake's probe reading; neither the rejected 1.5 nor the 0.9 of the zone behind
  // it was used.
  EXPECT_FLOAT_EQ(space.Horizontal(), 0.2f);
  // The registry is shared by the whole process, so zones left in it would reach later tests.
  SoundZoneRegistry::Clear();
}
}  // namespace
}  // namespace Game_Control_MainViewCamera_test
