// A level's scene side from fixture folders: Load, polling IsLoaded while the landscape runs,
// FinishLoading, Unload; broken and missing files; the editor reading nothing; the grass grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/Renderer.h"
#include "Engine/Renderer/Scene.h"

namespace {

// A landscape job the test finishes by hand.
class FakeLandscape : public SceneLandscapeLoader {
 public:
  static inline FakeLandscape* last = nullptr;
  static inline std::string folder;
  FakeLandscape() { last = this; }
  ~FakeLandscape() override { last = nullptr; }
  bool Done() const override { return done; }
  void Wait() override { done = true; }
  void FinishPending() override { ++finished; }
  u32 SectorsX() const override { return 10; }
  u32 SectorsZ() const override { return 10; }
  f32 CellSize() const override { return 0.8f; }
  bool done = false;
  int finished = 0;
};

SceneLandscapeLoader* MakeFake(Scene&, StringView f) {
  FakeLandscape::folder.assign(f.ptr, f.len);
  return new FakeLandscape();
}

class SceneLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Put("data/levels/maps/arena/settings.mxml", "<MapSettings farClipPlane=\"1500\"/>");
    dir.Put("data/levels/maps/arena/envsettings.mxml", "<EnvSettings/>");
    dir.Put("data/levels/maps/arena/occluders.xml", "<Occluders/>");
    dir.Put("data/levels/maps/arena/props.mxml", "<Props/>");
    dir.Put("data/levels/maps/broken/settings.mxml", "<MapSettings farClipPlane=");
    dir.Put("data/levels/maps/broken/props.mxml", "<Props/>");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    Scene::SetLandscapeMaker(&MakeFake);
  }
  void TearDown() override {
    Scene::SetLandscapeMaker(nullptr);
    FileSystem::UnmountAll();
  }
  static std::vector<std::string> Files(const Scene& s) {
    std::vector<std::string> out;
    for (StringView v : s.LevelFilesRead()) out.emplace_back(v.ptr, v.len);
    return out;
  }
  TempDir dir;
};

TEST_F(SceneLevelTest, LoadPollFinishUnload) {
  Renderer* renderer = Renderer::Create();
  Scene scene(StringView("main"), {});
  SceneView* view = scene.CreateView({});
  SceneContainer& boxes = scene.Container(SCENE_KIND_AABBS);
  scene.Update(0.5f, 1);
  scene.levelValue = 7;
  scene.Load(StringView("levels\\maps\\arena/"), -1, nullptr);
  EXPECT_STREQ(scene.LevelFolder(), "levels/maps/arena/");
  EXPECT_EQ(FakeLandscape::folder, "levels/maps/arena/");
  EXPECT_EQ(Files(scene),
            (std::vector<std::string>{"settings.mxml", "envsettings.mxml", "occluders.xml", "props.mxml"}))
      << "props_generated.mxml is missing and skipped";
  ASSERT_EQ(scene.Props().SourceFiles().Size(), 1u);
  EXPECT_STREQ(scene.Props().SourceFiles()[0], "props.mxml") << "the props container took the file it found";
  EXPECT_EQ(scene.SceneTime(), 0.0);
  EXPECT_EQ(scene.levelValue, 0u);
  // The level's entities add their items meanwhile.
  const SceneItemHandle item = boxes.AllocateOrGrow();
  for (int turn = 0; turn < 3; ++turn) EXPECT_FALSE(scene.IsLoaded()) << "the landscape still loads";
  FakeLandscape::last->done = true;
  ASSERT_TRUE(scene.IsLoaded());
  EXPECT_EQ(renderer->TechniqueRebuildRequests(), 0u);
  scene.FinishLoading();
  EXPECT_EQ(renderer->TechniqueRebuildRequests(), 1u) << "the landscape's completion asks for new techniques";
  EXPECT_TRUE(scene.Finished());
  EXPECT_EQ(FakeLandscape::last->finished, 1);
  EXPECT_EQ(scene.Grass().x, 4u);
  EXPECT_EQ(scene.Grass().cell, 32.0f);
  // The grass is made for that grid over the landscape's rectangle and blows with the scene's wind.
  GrassSystem* grass = scene.GetGrassSystem();
  ASSERT_NE(grass, nullptr);
  EXPECT_TRUE(grass->HasData());
  EXPECT_EQ(grass->GridX(), 4u);
  EXPECT_EQ(grass->CellSize(), 32.0f);
  EXPECT_FLOAT_EQ(grass->Bounds().min.x, -64.0f);
  EXPECT_FLOAT_EQ(grass->Bounds().max.z, 64.0f);
  EXPECT_FLOAT_EQ(grass->Wind().z, -1.0f);
  EXPECT_FLOAT_EQ(grass->Wind().strength, 0.3f);
  scene.SetWind(90.0f, 4.0f);
  EXPECT_NEAR(grass->Wind().x, -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(grass->Wind().strength, 1.0f) << "the grass's wind stays within [0, 1]";

  const Vec4 planes[6] = {};
  view->SetCamera(Vec3(1, 2, 3), planes, Aabb{});
  view->AddRenderPass(1);
  scene.Unload();
  EXPECT_EQ(FakeLandscape::last, nullptr) << "the loader is gone";
  EXPECT_EQ(scene.GetGrassSystem(), nullptr);
  EXPECT_EQ(renderer->TechniqueRebuildRequests(), 1u) << "completed once";
  EXPECT_FALSE(view->HasCamera()) << "views forget the level";
  EXPECT_FALSE(view->GetFeatureSummary().hasPassKind1);
  EXPECT_STREQ(scene.LevelFolder(), "");
  EXPECT_FALSE(scene.IsItemHandleValid(item)) << "the level's items went with it";
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(scene.Props().SourceFiles().Size(), 0u) << "the level's props went with it";
  // The next level loads into the same scene.
  scene.Load(StringView("levels/maps/arena/"), 3, nullptr);
  EXPECT_FALSE(scene.IsLoaded());
  scene.Unload();
  EXPECT_EQ(renderer->TechniqueRebuildRequests(), 2u) << "unloading waits for the landscape and completes it";
  view->ReleaseNow();
  scene.ReleaseView(view);
  Renderer::Destroy();
}

TEST_F(SceneLevelTest, BrokenAndMissingFilesDoNotStopTheLoad) {
  Scene scene(StringView("main"), {});
  TestLog log;
  scene.Load(StringView("levels/maps/broken/"), -1, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'levels/maps/broken/settings.mxml' is not readable XML"));
  EXPECT_EQ(Files(scene), std::vector<std::string>{"props.mxml"});
  FakeLandscape::last->done = true;
  EXPECT_TRUE(scene.IsLoaded());
  scene.FinishLoading();
  scene.Unload();

  scene.Load(StringView("levels/maps/nowhere/"), -1, nullptr);
  EXPECT_TRUE(Files(scene).empty());
  scene.Unload();
}

TEST_F(SceneLevelTest, TheEditorReadsNothingAndStartsNoLandscape) {
  Scene scene(StringView("editor"), {});
  scene.editorMode = true;
  scene.Update(1.0f, 1);
  scene.Load(StringView("levels/maps/arena/"), -1, nullptr);
  EXPECT_STREQ(scene.LevelFolder(), "levels/maps/arena/");
  EXPECT_TRUE(Files(scene).empty());
  EXPECT_EQ(scene.Landscape(), nullptr);
  EXPECT_EQ(scene.SceneTime(), 0.0);
  EXPECT_TRUE(scene.IsLoaded());
  scene.FinishLoading();
  scene.Unload();
}

TEST(SceneLevelDeathTest, LoadingOverAPendingLoadTraps) {
  Scene::SetLandscapeMaker(&MakeFake);
  Scene scene(StringView("main"), {});
  scene.Load(StringView("levels/a/"), -1, nullptr);
  // The landscape of the first load is still there.
  EXPECT_DEATH(scene.Load(StringView("levels/b/"), -1, nullptr), "");
  scene.Unload();
  Scene::SetLandscapeMaker(nullptr);
}

TEST(GrassGrid, CellsOf32WhenTheWorldSizeIsAMultipleOf128) {
  const struct {
    u32 sx, sz;
    f32 cell;
    u32 gx, gz;
    f32 gcell;
  } cases[] = {{10, 10, 0.8f, 4, 4, 32.0f},
               {10, 10, 1.0f, 10, 10, 16.0f},
               {0, 10, 1.0f, 0, 10, 16.0f},
               {8, 16, 1.0f, 4, 8, 32.0f},
               {10, 10, 0.0f, 10, 10, 0.0f}};
  for (const auto& c : cases) {
    const GrassGrid g = ComputeGrassGrid(c.sx, c.sz, c.cell);
    EXPECT_EQ(g.x, c.gx) << c.sx << " " << c.cell;
    EXPECT_EQ(g.z, c.gz) << c.sx << " " << c.cell;
    EXPECT_EQ(g.cell, c.gcell) << c.sx << " " << c.cell;
  }
}

}  // namespace
