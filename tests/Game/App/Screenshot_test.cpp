// The screenshot job queue over a recording renderer, the file names and the folder choice.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/TempDir.h"
#include "Game/App/Screenshot.h"

namespace Game_App_Screenshot_test {
namespace {

// Two tests queue requests in a ScreenshotMaker and step it with Update against a renderer that
// writes down its calls, so the order of view creation, faces and resets can be read by index. No
// frame finishes by itself: the test calls OnFrameCompleted by hand, which separates frames issued
// from frames done. A running job holds two console variables at zero, so the fixture puts them
// back after each of its tests. The remaining tests call the naming and folder functions directly
// and need no fixture.
struct RecordingRenderer : ScreenshotRenderer {
  std::vector<std::string> calls;
  void CreateView(ScreenshotJob&) override { calls.push_back("view"); }
  void RenderFrame(ScreenshotJob&, u32 face, bool reset) override {
    calls.push_back("face " + std::to_string(face) + (reset ? " reset" : ""));
  }
};

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  }
  // The panorama test ends with its second job still running and the time scale at 0, so both
  // variables are set to 1 here for the tests that follow.
  void TearDown() override {
    CVar::Find("timer_timeScale")->SetString("1");
    CVar::Find("g_showAreaEffects")->SetString("1");
  }
};

TEST_F(ScreenshotTest, RefusedRequestsAndFramesPerFace) {
  ScreenshotMaker maker;
  struct Case {
    u32 width, height, kind;
    bool accepted;
  };
  // Either side being zero refuses the request. Kind 1 also needs a square, so 256x128 is refused
  // and 256x256 taken, while kind 0 takes 7680x4320.
  const Case cases[] = {
      {0, 100, 0, false}, {100, 0, 0, false}, {256, 128, 1, false}, {256, 256, 1, true}, {7680, 4320, 0, true}};
  for (const Case& c : cases) {
    ScreenshotRequest r;
    r.width = c.width;
    r.height = c.height;
    r.kind = c.kind;
    EXPECT_EQ(maker.Enqueue(r, {}, nullptr, nullptr) != nullptr, c.accepted) << c.width << "x" << c.height;
  }
  // Two of the five cases are accepted, and a refused request leaves nothing in the queue.
  EXPECT_EQ(maker.Queued(), 2u);
  struct Frames {
    ScreenshotViewFeatures features;
    u32 perFace;
  };
  // The counts do not add up or multiply: the first or second flag raises 2 to 8, and the third
  // gives 64 alone or with the others.
  const Frames frames[] = {{{false, false, false}, 2},
                           {{true, false, false}, 8},
                           {{false, true, false}, 8},
                           {{true, true, true}, 64},
                           {{false, false, true}, 64}};
  for (const Frames& f : frames) EXPECT_EQ(ScreenshotFramesPerFace(f.features), f.perFace);
}

u32 g_completed = 0;
// The user pointer is the test's vector, and the width tells which job finished: 1024 for the
// panorama, 640 for the plain one. The job must already be marked done when its callback runs.
void Completed(ScreenshotJob& job, void* user) {
  EXPECT_TRUE(job.done.load());
  static_cast<std::vector<u32>*>(user)->push_back(job.request.width);
  ++g_completed;
}

TEST_F(ScreenshotTest, PanoramaRendersSixFacesAndRestoresTheVariables) {
  CVar& timeScale = *CVar::Find("timer_timeScale");
  CVar& areaEffects = *CVar::Find("g_showAreaEffects");
  // A value other than the usual 1 shows later that the saved value is restored, not a default.
  timeScale.SetString("2");
  ScreenshotMaker maker;
  RecordingRenderer renderer;
  std::vector<u32> done;
  ScreenshotRequest pano;
  pano.width = pano.height = 1024;
  pano.kind = 1;
  ScreenshotJob* job = maker.Enqueue(pano, {}, Completed, &done);
  ScreenshotRequest plain;
  plain.width = 640;
  plain.height = 480;
  maker.Enqueue(plain, {}, Completed, &done);
  ASSERT_NE(job, nullptr);
  // Six faces at 2 frames each, as no view feature is set, make 12.
  EXPECT_EQ(job->TotalFrames(), 12u);

  for (u32 i = 0; i < 12; ++i) maker.Update(renderer);
  EXPECT_EQ(timeScale.Float(), 0.0f);
  EXPECT_EQ(areaEffects.Int(), 0);
  timeScale.SetString("3");  // changed while the job runs: the value from before still comes back
  // Each Update issues one frame and the first also creates the view, giving 1 + 12 calls. Face f
  // starts at index 1 + 2f, so face 1 resets at index 3 and face 5 ends at index 12.
  ASSERT_EQ(renderer.calls.size(), 13u);
  EXPECT_EQ(renderer.calls[0], "view");
  EXPECT_EQ(renderer.calls[1], "face 0 reset");
  EXPECT_EQ(renderer.calls[2], "face 0");
  EXPECT_EQ(renderer.calls[3], "face 1 reset");
  EXPECT_EQ(renderer.calls[12], "face 5");
  // Issued, not all completed: nothing more happens.
  for (u32 i = 0; i < 11; ++i) job->OnFrameCompleted();
  maker.Update(renderer);
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(renderer.calls.size(), 13u);
  // This is the twelfth completion; the next Update finishes the job, runs the callback and
  // restores the variables.
  job->OnFrameCompleted();
  maker.Update(renderer);
  EXPECT_EQ(done, (std::vector<u32>{1024}));
  EXPECT_EQ(timeScale.Float(), 2.0f);
  EXPECT_EQ(areaEffects.Int(), 1);
  // The second job starts only now.
  maker.Update(renderer);
  EXPECT_EQ(renderer.calls[13], "view");
  // The second job zeroes the time scale again for itself, after the first had put it back to 2.
  EXPECT_EQ(timeScale.Float(), 0.0f);
}

TEST(ScreenshotNames, TwoDigitsEachYearFrom2000) {
  struct Case {
    BrokenDownTime t;
    const char* name;
  };
  Case cases[2];
  cases[0].t.year = 2026, cases[0].t.month = 12, cases[0].t.day = 19, cases[0].t.hour = 9, cases[0].t.minute = 5;
  cases[0].t.second = 3;
  cases[0].name = "/shots/screenshot-261219-090503";
  // The time of day is left unset and relies on BrokenDownTime starting at zero, hence "000000" in
  // the expected name.
  cases[1].t.year = 2001, cases[1].t.month = 1, cases[1].t.day = 2;
  cases[1].name = "/shots/screenshot-010102-000000";
  for (const Case& c : cases) EXPECT_STREQ(ScreenshotFileName(FilePath("/shots"), c.t).c_str(), c.name);
  EXPECT_STREQ(ScreenshotFormatExtension(0), "png");
  EXPECT_STREQ(ScreenshotFormatExtension(5), "hdr");
}

TEST(ScreenshotFolder, NearbyOnlyWhenUsable) {
  TempDir dir;
  const std::string exe = dir / "exe";
  const std::string user = dir / "user";
  dir.Put("exe/Durnvale", "");
  dir.Put("blocked/screenshots", "a file, not a folder");
  struct Case {
    std::string exeFolder;
    bool nearby, store;
    std::string expected;
  };
  // The folder beside the executable is chosen only with nearby set, store clear and a folder that
  // exists. The store flag wins even over a usable folder, and each failed condition falls back to
  // the user folder, which the test itself never creates.
  const Case cases[] = {
      {exe, true, false, exe + "/screenshots"},
      {exe, false, false, user + "/screenshots"},
      {exe, true, true, user + "/screenshots"},
      {dir / "missing", true, false, user + "/screenshots"},
      {dir / "blocked", true, false, user + "/screenshots"},  // a file named "screenshots" would take no image
  };
  for (const Case& c : cases)
    EXPECT_STREQ(
        ScreenshotsFolderFor(StringView(c.exeFolder.c_str()), StringView(user.c_str()), c.nearby, c.store).c_str(),
        c.expected.c_str())
        << c.exeFolder;
}

}  // namespace
}  // namespace Game_App_Screenshot_test
