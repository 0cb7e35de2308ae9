// The camera animation player: play, stop and pause by the clocks, the cut mark, roll lock, and the
// shake with its commands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Control/CameraAnimationPlayer.h"

namespace Game_Control_CameraAnimationPlayer_test {
namespace {
f32 Dot4(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

CameraAnimation Path(const char* name, f32 lastTime, f32 roll = 0.0f) {
  CameraAnimation a;
  a.name = SharedString(name);
  a.version = 0;
  CameraAnimationKey k0, k1;
  k0.time = 0.0f;
  k0.position = Vec3(0.0f, 0.0f, 0.0f);
  k0.fov = 1.5707964f;
  k1.time = lastTime;
  k1.position = Vec3(10.0f, 0.0f, 0.0f);
  k1.rotation = Quat::FromYawPitchRoll(0.0f, 0.0f, roll);
  k1.fov = 1.0f;
  a.keys.PushBack(k0);
  a.keys.PushBack(k1);
  return a;
}

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    list.Add(Path("one", 5.0f));
    list.Add(Path("two", 2.0f, 30.0f));
    player.SetList(&list);
  }
  void Frame(f64 t, f32 dt = 0.016f) {
    clock.gameTime = clock.realTime = t;
    clock.realDelta = dt;
    ++clock.frame;
    player.Update(clock);
  }
  CameraAnimations list;
  CameraAnimationPlayer player;
  CameraAnimationClock clock;
};

TEST_F(Player, AnAnimationStopsAfterItsLastKeyAndTheCameraKeepsItsPose) {
  Frame(10.0);
  ASSERT_TRUE(player.PlayByName("one"));
  EXPECT_TRUE(player.CutPending());
  Frame(12.5);
  EXPECT_NEAR(player.ViewCamera().position.x, 5.0f, 1e-4f);
  EXPECT_FALSE(player.CutPending());
  EXPECT_EQ(player.CutFrame(), clock.frame) << "the first placement jumped";
  Frame(15.0);
  EXPECT_EQ(list.At(0).playState, CameraAnimation::PLAYING) << "t = 5 is not past the last key";
  Frame(15.1);
  EXPECT_EQ(list.At(0).playState, CameraAnimation::STOPPED);
  EXPECT_NEAR(player.ViewCamera().position.x, 10.0f, 1e-4f);
  Frame(16.0);
  EXPECT_NEAR(player.ViewCamera().position.x, 10.0f, 1e-4f);
  EXPECT_FALSE(player.PlayByName("three"));
}

TEST_F(Player, PlayingAnotherStopsTheFirstAndStartsAtZero) {
  Frame(1.0);
  player.Play(0);
  Frame(2.0);
  player.Play(1);
  EXPECT_EQ(list.At(0).playState, CameraAnimation::STOPPED);
  EXPECT_EQ(list.At(0).pauseTime, 2.0);
  EXPECT_EQ(list.At(1).startTime, 2.0);
  EXPECT_EQ(list.At(1).PlayTime(2.0), 0.0f);
  // Pause keeps the index; the time stands.
  Frame(3.0);
  player.Pause();
  EXPECT_EQ(list.At(1).playState, CameraAnimation::PAUSED);
  EXPECT_EQ(list.At(1).PlayTime(9.0), 1.0f);
  EXPECT_EQ(player.GetCurrent(), &list.At(1));
}

TEST_F(Player, TheSameAnchorDoesNotCutButPlayAlwaysDoes) {
  ASSERT_TRUE(player.PlayWithAnchor("one", CameraAnimationPlayer::kNoAnchor, 2.0f));
  EXPECT_EQ(list.At(0).timeScale, 2.0f);
  Frame(0.5);
  EXPECT_FALSE(player.CutPending());
  ASSERT_TRUE(player.PlayWithAnchor("one", CameraAnimationPlayer::kNoAnchor, 1.0f));
  EXPECT_TRUE(player.CutPending()) << "Play sets it";
}

TEST_F(Player, RollLockedGivesNoRoll) {
  list.At(1).rollLocked = true;
  Frame(0.0);
  player.Play(1);
  Frame(3.0);
  const Camera& c = player.ViewCamera();
  EXPECT_NEAR(c.up.x, 0.0f, 1e-5f);
  EXPECT_NEAR(c.up.y, 1.0f, 1e-5f);
  list.At(1).rollLocked = false;
  player.Play(1);
  Frame(6.0);
  EXPECT_GT(std::fabs(player.ViewCamera().up.x), 0.4f) << "a 30 degree roll";
}

TEST_F(Player, ShakeCommandsAndTheDampedAmplitude) {
  Frame(1.0);
  CmdArgs plain(StringView("CameraAnimation.Shake 2"));
  ASSERT_TRUE(player.ShakeCommand(plain));
  EXPECT_TRUE(player.ShakeRunning(2.9));
  EXPECT_FALSE(player.ShakeRunning(3.0));
  CmdArgs none(StringView("CameraAnimation.Shake 0"));
  EXPECT_FALSE(player.ShakeCommand(none)) << "a shake of no length prints the usage";
  CmdArgs bad(StringView("CameraAnimation.Shake"));
  EXPECT_FALSE(player.ShakeCommand(bad));

  // By seed: each offset is (r - 1) x 0.1 / 2^32 - 0.05 times the amplitude, yaw, pitch, roll in order.
  SharedRandom::Seed(12345);
  const u32 expectState = [] {
    SharedRandom::Seed(12345);
    return SharedRandom::Step();
  }();
  SharedRandom::Seed(12345);
  CmdArgs damped(StringView("CameraAnimation.Shake 2 0.5 false"));
  ASSERT_TRUE(player.ShakeCommand(damped));
  EXPECT_FLOAT_EQ(player.ShakeTarget().x, (static_cast<f32>(expectState - 1u) * 2.3283065e-11f - 0.05f) * 0.5f);
  for (f32 v : {player.ShakeTarget().x, player.ShakeTarget().y, player.ShakeTarget().z}) {
    EXPECT_GE(v, -0.025f);
    EXPECT_LT(v, 0.025f);
  }
  // Damped: at half time the amplitude is half the intensity, so offsets stay within 0.0125.
  Frame(2.0, 0.05f);
  for (f32 v : {player.ShakeTarget().x, player.ShakeTarget().y, player.ShakeTarget().z}) EXPECT_LE(std::fabs(v), 0.0125f + 1e-6f);
  // The shake leaves the unshaken pose behind once it ends.
  Frame(3.5, 0.05f);
  EXPECT_TRUE(player.StoredPoseEmpty());
}
// The pose the player captures is the one it placed, and a shake of no amplitude turns nothing: the
// shake captures the camera and turns it from there each frame.
TEST_F(Player, ACapturedPoseIsThePlacedOneAndAStillShakeTurnsNothing) {
  Frame(1.0);
  CameraAnimationPose pose;
  pose.position = Vec3(3.0f, 4.0f, -2.0f);
  pose.rotation = Quat::FromYawPitchRoll(35.0f, -20.0f, 10.0f).Normalized();
  pose.fov = 1.2f;
  player.ApplyPose(pose, false);
  const Camera placed = player.ViewCamera();
  const CameraAnimationPose captured = player.CapturePose();
  EXPECT_EQ(captured.position, pose.position);
  EXPECT_NEAR(std::fabs(Dot4(captured.rotation, pose.rotation)), 1.0f, 1e-4f);
  EXPECT_FLOAT_EQ(captured.fov, 1.2f);

  player.StartShake(1.0f, 0.0f, false);
  Frame(1.05, 0.05f);
  const Camera& shaken = player.ViewCamera();
  EXPECT_NEAR((shaken.target - placed.target).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((shaken.up - placed.up).Length(), 0.0f, 1e-4f);
}

// "CameraAnimation.Play" offers the names that begin with what is typed, a repeated name once, and
// stops when the console wants no more.
TEST_F(Player, PlayCompletesAnimationNames) {
  list.Add(Path("one", 1.0f));  // a second file's copy of a name
  list.Add(Path("orbit", 1.0f));
  struct Heard {
    std::vector<std::string> names;
    size_t limit = 100;
  };
  const auto complete = [&](const char* typed, size_t limit) {
    Heard heard;
    heard.limit = limit;
    CmdCompletionRequest request;
    request.user = &heard;
    request.report = [](const char* text, void* user) {
      auto* h = static_cast<Heard*>(user);
      h->names.emplace_back(text);
      return h->names.size() < h->limit;
    };
    request.typed = StringView(typed);
    player.CompleteNames(request);
    return heard.names;
  };
  EXPECT_EQ(complete("o", 100), (std::vector<std::string>{"one", "orbit"}));
  EXPECT_EQ(complete("", 100), (std::vector<std::string>{"one", "two", "orbit"}));
  EXPECT_EQ(complete("tw", 100), (std::vector<std::string>{"two"}));
  EXPECT_EQ(complete("One", 100), (std::vector<std::string>{})) << "names compare with their case";
  EXPECT_EQ(complete("onex", 100), (std::vector<std::string>{}));
  EXPECT_EQ(complete("", 1), (std::vector<std::string>{"one"})) << "no more once the console says stop";
}

struct RecordingDraw final : DebugDrawView {
  struct Line {
    Vec3 from, to;
    u32 argb;
  };
  std::vector<Line> lines;
  struct Frustum {
    Vec3 position;
    f32 fov, aspect, nearPlane, farPlane;
    u32 argb;
  };
  std::vector<Frustum> frusta;
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
  void AddFrustum(const Vec3& position, const Matrix4&, f32 fovY, f32 aspect, f32 nearPlane, f32 farPlane,
                  u32 argb) override {
    frusta.push_back({position, fovY, aspect, nearPlane, farPlane, argb});
  }
};

// The editor's path: samples every 0.01 s along each pair of keys, placed by the transform, and the
// camera's frustum where the animation is at the given time; the animation's own time is left alone.
TEST_F(Player, DrawPathSamplesTheKeysAndMarksTheCameraAtTheTime) {
  RecordingDraw draw;
  const Matrix4 moved = Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), Quat::Identity(), Vec3(0.0f, 100.0f, 0.0f));
  list.At(1).SetTime(0.5f);
  player.DrawPath(draw, "two", 1.0f, moved);
  // 0, 0.01, ..., 1.99: 200 samples joined by 199 lines, all raised by the transform.
  ASSERT_EQ(draw.lines.size(), 199u);
  for (const auto& l : draw.lines) {
    EXPECT_EQ(l.argb, CameraAnimationPlayer::kPathColour);
    EXPECT_FLOAT_EQ(l.from.y, 100.0f);
  }
  EXPECT_FLOAT_EQ(draw.lines.front().from.x, 0.0f);
  EXPECT_NEAR(draw.lines.back().to.x, 9.95f, 1e-3f) << "the last sample stays below the next key's time";
  ASSERT_EQ(draw.frusta.size(), 1u);
  EXPECT_NEAR(draw.frusta[0].position.x, 5.0f, 1e-4f) << "halfway along at 1 s of 2";
  EXPECT_FLOAT_EQ(draw.frusta[0].position.y, 100.0f);
  EXPECT_NEAR(draw.frusta[0].fov, 0.5f * (1.5707964f + 1.0f), 1e-5f);
  EXPECT_EQ(draw.frusta[0].aspect, 1.0f);
  EXPECT_EQ(draw.frusta[0].nearPlane, 0.1f);
  EXPECT_EQ(draw.frusta[0].farPlane, 1.0f);
  EXPECT_EQ(list.At(1).time, 0.5f);

  RecordingDraw none;
  player.DrawPath(none, "three", 1.0f, moved);
  EXPECT_TRUE(none.lines.empty() && none.frusta.empty()) << "no animation of that name";
  // A key at a huge time neither hangs the sampling nor draws without end.
  list.At(0).keys[1].time = 1e30f;
  player.DrawPath(none, "one", 0.0f, moved);
  EXPECT_EQ(none.lines.size(), CameraAnimationPlayer::kMaxPathSamples - 1);
}

}  // namespace
}  // namespace Game_Control_CameraAnimationPlayer_test
