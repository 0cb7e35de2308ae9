// A level's scene side from fixture folders: Load, polling IsLoaded while the landscape runs,
// FinishLoading, Unload; broken and missing files; the editor reading nothing; the grass grid.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/WorkerPool.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/Renderer.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "FakeTextures.h"

namespace Engine_Renderer_SceneLevel_test {
namespace {

// A landscape job the test finishes by hand, or that finishes when the scene waits for it. With the
// gate closed, the grass task's first read of its size holds until the test opens it.
class FakeLandscape : public SceneLandscapeLoader {
 public:
  // The scene owns the loader and makes it through a plain function, so the tests reach it through
  // this pointer. The destructor clears it, which is how they see that the scene has deleted its
  // loader. It follows one loader at a time.
  static inline FakeLandscape* last = nullptr;
  static inline std::string folder;
  static inline std::atomic<bool> gateClosed{false};
  static inline std::atomic<bool> inGate{false};
  explicit FakeLandscape(GraphEvent* event) : completion(event) { last = this; }
  ~FakeLandscape() override { last = nullptr; }
  // The member is cleared before the event is signalled, so a second call, such as Wait after a
  // Finish by hand, does nothing. AddPending with -1 marks the job as done, and Release gives up
  // the loader's reference, so the event must not be touched afterwards.
  void Finish() {
    if (!completion) return;
    GraphEvent* e = completion;
    completion = nullptr;
    GraphEvent::AddPending(e, -1);
    GraphEvent::Release(e);
  }
  // Completes the job instead of blocking. The test thread is the one that would finish it, so a
  // real wait would hang any Unload made while the landscape is still pending.
  void Wait() override { Finish(); }
  void FinishPending() override { ++finished; }
  // Runs on the grass worker when there is one, so both flags are atomic. inGate tells the test
  // that the task has started; gateClosed then keeps it here, which gives the test a fixed moment
  // to act while the task is running.
  u32 SectorsX() const override {
    inGate = true;
    while (gateClosed) std::this_thread::yield();
    inGate = false;
    return 10;
  }
  u32 SectorsZ() const override { return 10; }
  // With 16 cells to a sector, 10 sectors of 0.8 make a landscape 128 wide. That is the size
  // behind the grid of 4 cells of 32 and the bounds from -64 to 64 checked below.
  f32 CellSize() const override { return 0.8f; }
  f32 MinHeight() const override { return -2.0f; }
  f32 MaxHeight() const override { return 6.0f; }
  GraphEvent* completion;
  int finished = 0;
};

SceneLandscapeLoader* MakeFake(Scene&, StringView f, GraphEvent* completion) {
  // The view's characters belong to the caller, so the folder is copied here to be readable after
  // Load has returned.
  FakeLandscape::folder.assign(f.ptr, f.len);
  return new FakeLandscape(completion);
}

// Models by name, in the load state the test gives them; references counted.
class FakeModels : public ModelManager {
 public:
  // Installs itself as the model manager for as long as it lives. The tests declare it before
  // their Scene, so it is destroyed after it and the scene can still give back its models.
  FakeModels() {
    fallback.name = NameTable::Intern(StringView("models/misc/no_model"));
    ModelManager::Set(this);
  }
  ~FakeModels() override { ModelManager::Set(nullptr); }
  // std::map does not move its elements when others are added, so the returned reference stays
  // good and tests can change a model's state through it later.
  RenderModel& Add(const char* name, RenderModelState state) {
    RenderModel& m = models[NameTable::Intern(StringView(name))];
    m.name = NameTable::Intern(StringView(name));
    m.state = state;
    return m;
  }
  // An unknown name gives null and no reference. A known model gains a reference whatever its load
  // state, so the caller has to release models that are loading or have failed as well.
  RenderModel* GetModel(u32 nameId, bool) override {
    auto it = models.find(nameId);
    if (it == models.end()) return nullptr;
    AddRef(&it->second);
    return &it->second;
  }
  void LoadSkin(RenderModel*, u32, bool, u32) override { ++skinLoads; }
  void AddRef(RenderModel* m) override { ++refs[m]; }
  void Release(RenderModel* m) override { --refs[m]; }
  RenderModel* Fallback() override { return &fallback; }
  // Sums the references over all models, the fallback included. After an Unload it should be 0,
  // which shows that each reference taken was given back.
  int HeldTotal() const {
    int n = 0;
    for (const auto& r : refs) n += r.second;
    return n;
  }
  std::map<u32, RenderModel> models;
  std::map<const RenderModel*, int> refs;
  RenderModel fallback;
  int skinLoads = 0;
};

class SceneLevelTest : public ::testing::Test {
 protected:
  // The arena folder has no props_generated.mxml, so each load of it also meets a missing file.
  // Tests add further levels after this; the mounted folder is read when a level loads, so their
  // files are found.
  void SetUp() override {
    dir.Put("data/levels/maps/arena/settings.mxml", "<MapSettings farClipPlane=\"1500\"/>");
    dir.Put("data/levels/maps/arena/envsettings.mxml", "<EnvSettings/>");
    dir.Put("data/levels/maps/arena/occluders.xml", "<Occluders/>");
    dir.Put("data/levels/maps/arena/props.mxml", "<props_container/>");
    dir.Put("data/levels/maps/broken/settings.mxml", "<MapSettings farClipPlane=");
    dir.Put("data/levels/maps/broken/props.mxml", "<props_container/>");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    Scene::SetLandscapeMaker(&MakeFake);
    FakeLandscape::gateClosed = false;
  }
  void TearDown() override {
    // The gate has to open before the workers are stopped, since a worker still spinning in
    // SectorsX could not end. This matters when a test fails halfway with the gate closed.
    FakeLandscape::gateClosed = false;
    WorkerPool::StopAll();
    Scene::SetLandscapeMaker(nullptr);
    FileSystem::UnmountAll();
  }
  // The grass task runs on a worker of its own.
  static void StartGrassWorker() {
    // Only some tests call this. Without a worker the grass is made during the IsLoaded call that
    // follows the landscape's completion, so those tests need no polling.
    CoreStartup();
    WorkerPool::Start("GrassTestWorker", 1);
  }
  // Polls as the application's loading loop does until `done` holds; false after 20 seconds (a hang).
  template <class Done>
  static bool PollUntil(Scene& scene, Done done) {
    for (int i = 0; i < 20000 && !done(); ++i) {
      // The result is ignored; the call is made for its effect. The scene takes the finished grass
      // from the worker while it is being polled, so a loop that only tested done() would wait in
      // vain.
      scene.IsLoaded();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  static void WaitInGate() {
    for (int i = 0; i < 20000 && !FakeLandscape::inGate; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A failed ASSERT in a helper leaves only the helper, so the test itself carries on after it.
    ASSERT_TRUE(FakeLandscape::inGate) << "the grass task never ran";
  }
  // Centre words are the hex bits of floats: 42c80000 is 100 and c2c80000 is -100. The middle
  // entry has no valid Guid, so the readers must skip it and still reach the last one.
  static constexpr const char* kColormaps =
      "<Colormap Guid=\"10000000-0000-0000-0000-000000000000\" Center=\"42c80000 0 c2c80000\"/>"
      "<Colormap Guid=\"not-a-guid\"/>"
      "<Colormap Guid=\"20000000-0000-0000-0000-000000000000\"/>";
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
  // The scene time and levelValue are made non-zero first; otherwise the checks that Load puts
  // both back to 0 would pass without any reset.
  scene.Update(0.5f, 1);
  scene.levelValue = 7;
  // The path mixes backslashes and a slash on purpose. The scene turns them all into forward
  // slashes before it stores the folder and hands it to the landscape maker.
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
  FakeLandscape::last->Finish();
  ASSERT_TRUE(scene.IsLoaded());
  // Polling alone does not ask for new techniques, even with the landscape complete. The request
  // comes from FinishLoading, which has to run for the landscape's pending work to end.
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
  // The grass already exists, so this shows the scene passing a new wind on to it. The starting
  // wind points along -z; 90 degrees turn it to -x, and the strength of 4 is cut to 1.
  scene.SetWind(90.0f, 4.0f);
  EXPECT_NEAR(grass->Wind().x, -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(grass->Wind().strength, 1.0f) << "the grass's wind stays within [0, 1]";

  const Vec4 planes[6] = {};
  // The view gets a camera and a pass so that Unload has something to clear; the checks below
  // would otherwise pass on a new view.
  view->SetCamera(Vec3(1, 2, 3), planes, Aabb{});
  view->AddRenderPass(1);
  scene.Unload();
  EXPECT_EQ(FakeLandscape::last, nullptr) << "the loader is gone";
  EXPECT_EQ(scene.GetGrassSystem(), nullptr);
  // FinishLoading had already completed this landscape, so Unload must not complete it a second
  // time. In the second load below nothing finishes it first, so there Unload does, and the count
  // goes to 2.
  EXPECT_EQ(renderer->TechniqueRebuildRequests(), 1u) << "completed once";
  EXPECT_FALSE(view->HasCamera()) << "views forget the level";
  EXPECT_FALSE(view->GetFeatureSummary().hasPassKind1);
  EXPECT_STREQ(scene.LevelFolder(), "");
  EXPECT_FALSE(scene.IsItemHandleValid(item)) << "the level's items went with it";
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(scene.Props().SourceFiles().Size(), 0u) << "the level's props went with it";
  // The next level loads into the same scene.
  scene.Load(StringView("levels/maps/arena/"), 3, nullptr);
  // This landscape is not finished by hand. Unload calls Wait on the loader, which in this fake
  // completes it on the spot.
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
  // The settings file was opened but could not be parsed, so it does not count as read. The files
  // after it are still tried, and the two that the folder lacks are passed over.
  EXPECT_EQ(Files(scene), std::vector<std::string>{"props.mxml"});
  FakeLandscape::last->Finish();
  EXPECT_TRUE(scene.IsLoaded());
  scene.FinishLoading();
  scene.Unload();

  // A folder without a single file still loads, and its landscape is started all the same. Unload
  // then has to deal with that loader, which is still pending.
  scene.Load(StringView("levels/maps/nowhere/"), -1, nullptr);
  EXPECT_TRUE(Files(scene).empty());
  scene.Unload();
}

// Tree items of one model share its type; a level's billboard distance scale multiplies every type's
// two distances and reaches the items that are shown at once, the others at their next refresh.
TEST_F(SceneLevelTest, TheLevelsBillboardScaleScalesEveryTreeTypesDistances) {
  dir.Put("data/levels/maps/woods/settings.mxml", "<Settings><Trees BillboardDistanceScale='2.5'/></Settings>");
  dir.Put("data/levels/maps/bad/settings.mxml", "<Settings><Trees BillboardDistanceScale='-1'/></Settings>");
  // The items point at these models directly, without a model manager. They are declared before
  // the scene so that they outlive the items in it.
  RenderModel oak, pine, bush;
  oak.hasTreeData = pine.hasTreeData = bush.hasTreeData = true;
  oak.treeBillboardDistances[0] = 100.0f;
  oak.treeBillboardDistances[1] = 150.0f;
  pine.treeBillboardDistances[0] = 40.0f;
  pine.treeBillboardDistances[1] = 60.0f;
  bush.treeBillboardDistances[0] = 8.0f;
  Scene scene(StringView("main"), {});
  TreesContainer& trees = scene.Trees();
  auto add = [&](RenderModel& m) {
    ModelItemDesc d;
    d.model = &m;
    return trees.MakeItem(d, Vec3(-1, 0, -1), Vec3(1, 4, 1));
  };
  struct Case {
    const char* level;
    f32 scale;
  };
  TestLog log;
  for (const Case& c :
       {Case{"levels/maps/woods/", 2.5f}, Case{"levels/maps/bad/", 1.0f}, Case{"levels/maps/nowhere/", 1.0f}}) {
    SCOPED_TRACE(c.level);
    // Items already in the scene when the level loads.
    const SceneItemHandle oak1 = add(oak), pine1 = add(pine), oak2 = add(oak), hiddenOak = add(oak);
    trees.SetHidden(hiddenOak, true);
    ASSERT_EQ(trees.TypesInUse(), 2u) << "one type per model";
    EXPECT_EQ(trees.Record(oak1).type, trees.Record(oak2).type);
    EXPECT_NE(trees.Record(oak1).type, trees.Record(pine1).type);
    // Later passes start in a scene that has already held a level, so the expected value uses
    // whatever scale the container has at this moment instead of assuming 1.
    EXPECT_FLOAT_EQ(trees.Record(oak1).billboardDistances[1], 150.0f * trees.BillboardDistanceScale());
    // The flags are cleared so that a set flag after Load can only come from the load itself. The
    // hidden oak's distance is kept for the same reason, to show that Load leaves it alone.
    for (SceneItemHandle h : {oak1, pine1, oak2, hiddenOak}) trees.Record(h).changed = false;
    const f32 before = trees.Record(hiddenOak).billboardDistances[0];

    scene.Load(StringView(c.level), -1, nullptr);
    EXPECT_EQ(trees.BillboardDistanceScale(), c.scale);
    const TreeType& oakType = trees.Type(trees.Record(oak1).type);
    // A type holds the model's distances beside the scaled ones, and each load scales from the
    // model's. For the first level 100 becomes 250; scaling the result again at the next load
    // would let the factors pile up.
    EXPECT_EQ(oakType.configuredBillboardDistances[0], 100.0f) << "the model's own distances stay";
    EXPECT_FLOAT_EQ(oakType.billboardDistances[0], 100.0f * c.scale);
    EXPECT_FLOAT_EQ(oakType.billboardDistances[1], 150.0f * c.scale);
    EXPECT_FLOAT_EQ(trees.Type(trees.Record(pine1).type).billboardDistances[1], 60.0f * c.scale);
    for (SceneItemHandle h : {oak1, pine1, oak2}) {
      EXPECT_TRUE(trees.Record(h).changed) << "every shown item is refreshed";
      EXPECT_EQ(trees.Record(h).billboardDistances[1], trees.Type(trees.Record(h).type).billboardDistances[1]);
    }
    EXPECT_FALSE(trees.Record(hiddenOak).changed) << "only the active set is refreshed";
    EXPECT_EQ(trees.Record(hiddenOak).billboardDistances[0], before);
    // Moving the hidden tree refreshes it.
    trees.SetWorld(hiddenOak, Matrix4::Identity(), Vec3(-1, 0, -1), Vec3(1, 4, 1));
    EXPECT_FLOAT_EQ(trees.Record(hiddenOak).billboardDistances[0], 100.0f * c.scale);
    // Props and entities placed during the level get the level's distances; a model's last item
    // takes its type with it and the next model reuses the slot.
    const SceneItemHandle late = add(bush);
    // The types are numbered in order of first use: oak 0, pine 1, bush 2.
    EXPECT_EQ(trees.Record(late).type, 2u);
    EXPECT_FLOAT_EQ(trees.Record(late).billboardDistances[0], 8.0f * c.scale);
    trees.RemoveItem(pine1);
    // The type is given up in the removal pass, not by RemoveItem. Oak and bush remain, so two
    // types are in use, and slot 1 stays in the array with a null model until the returning pine
    // takes it. The other types therefore keep their indices.
    trees.RunRemovals();
    EXPECT_EQ(trees.TypesInUse(), 2u);
    EXPECT_EQ(trees.Types()[1].model, nullptr);
    EXPECT_EQ(trees.Record(add(pine)).type, 1u);
    FakeLandscape::last->Finish();
    scene.Unload();
    EXPECT_EQ(trees.TypesInUse(), 0u) << "the level's trees went with it";
  }
  EXPECT_TRUE(
      log.Has(LOG_ERROR, "BillboardDistanceScale -1 is not above 0; the default stays [Folder=levels/maps/bad/]"));
}

// The level's props files fill the props container's pending instances and hold their models; the
// scene is not loaded while one of those models still loads, and finishing drops what the load built.
TEST_F(SceneLevelTest, PropsHoldTheLoadUntilTheirModelsHaveLoaded) {
  // The attribute values are the hex bits of floats: 41200000 is 10, c1200000 is -10, 42b40000 is
  // 90 and 40000000 is 2. The group element is no instance and must not end the reading. With
  // three instances here and two in the generated file, five are pending.
  dir.Put("data/levels/maps/rocks/props.mxml",
          "<props_container>"
          "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/boulder' PosHex='41200000 0 c1200000'"
          " YPRHex='42b40000' ScaleHex='40000000 40000000 40000000'/>"
          "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/boulder' SkinName='moss'/>"
          "<group/>"
          "<instance ClassID='21111111-2222-3333-4444-555555555555' Name='trees/oak'/>"
          "</props_container>");
  dir.Put("data/levels/maps/rocks/props_generated.mxml",
          "<props_container><instance ClassID='31111111-2222-3333-4444-555555555555' Name='rocks/lost'/>"
          "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/boulder'/></props_container>");
  FakeModels models;
  RenderModel& boulder = models.Add("assets/props/rocks/boulder", RENDER_MODEL_LOADING);
  RenderModel& oak = models.Add("assets/props/trees/oak", RENDER_MODEL_LOADING);
  Scene scene(StringView("main"), {});
  TestLog log;
  scene.Load(StringView("levels/maps/rocks/"), -1, nullptr);
  EXPECT_EQ(Files(scene), (std::vector<std::string>{"props.mxml", "props_generated.mxml"}));
  PropsContainer& props = scene.Props();
  ASSERT_EQ(props.Pending().Size(), 5u) << "every instance of both files, in order";
  const PropInstanceDesc& first = props.Pending()[0];
  EXPECT_EQ(first.modelNameId, boulder.name);
  EXPECT_EQ(first.position.x, 10.0f);
  EXPECT_EQ(first.position.z, -10.0f);
  EXPECT_EQ(first.yawPitchRoll.x, 90.0f);
  EXPECT_EQ(first.scale.y, 2.0f);
  EXPECT_EQ(props.Pending()[1].scale.x, 1.0f) << "no ScaleHex: unscaled";
  EXPECT_EQ(props.Pending()[1].skinNameId, NameTable::Intern(StringView("moss")));
  EXPECT_EQ(props.Pending()[3].modelNameId, NameTable::Intern(StringView("assets/props/rocks/lost")));
  // One reference per distinct model and skin; a model that cannot load is shown as the fallback.
  EXPECT_EQ(props.HeldModels().Size(), 4u);
  EXPECT_EQ(models.refs[&boulder], 2);
  EXPECT_EQ(models.refs[&models.fallback], 1);
  EXPECT_EQ(models.skinLoads, 1);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to load model 'assets/props/rocks/lost', using fallback model."));

  // With the landscape done, the models are the only thing left that can hold the load. One
  // changes state at a time, so each has to be waited for.
  FakeLandscape::last->Finish();
  EXPECT_FALSE(scene.IsLoaded()) << "both models still load";
  boulder.state = RENDER_MODEL_LOADED;
  EXPECT_FALSE(scene.IsLoaded()) << "the oak still loads";
  oak.state = RENDER_MODEL_FAILED;
  ASSERT_TRUE(scene.IsLoaded()) << "a failed load has ended too";
  // The application places the instances it takes.
  Vector<PropInstanceDesc> placed;
  // Takes all five instances out of the container, so FinishLoading has nothing left to keep and
  // can free the arrays. Instances that are not taken would survive it, as the test of broken
  // files shows.
  props.TakePending(placed);
  EXPECT_EQ(placed.Size(), 5u);
  scene.FinishLoading();
  EXPECT_TRUE(props.Finished());
  EXPECT_EQ(props.Pending().Capacity(), 0u) << "the load's arrays are dropped";
  EXPECT_EQ(models.HeldTotal(), 4) << "the models stay held for the level";
  scene.Unload();
  EXPECT_EQ(models.HeldTotal(), 0) << "and go with it";
  EXPECT_TRUE(props.Pending().Empty());
}

// Streaming places the level's props once their models have loaded, and only then completes; a
// container that never loaded completes at once. Placed props go with the level.
TEST_F(SceneLevelTest, PropStreamingPlacesThePropsOnceTheirModelsHaveLoaded) {
  dir.Put("data/levels/maps/stream/props.mxml",
          "<props_container>"
          "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/boulder' PosHex='41200000 0 0'/>"
          "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/boulder'/>"
          "</props_container>");
  FakeModels models;
  RenderModel& boulder = models.Add("assets/props/rocks/boulder", RENDER_MODEL_LOADING);
  Scene scene(StringView("main"), {});
  PropsContainer& props = scene.Props();
  props.Stream(nullptr, nullptr);
  EXPECT_TRUE(props.StreamingComplete()) << "nothing was loaded: nothing to wait for";

  scene.Load(StringView("levels/maps/stream/"), -1, nullptr);
  EXPECT_FALSE(props.StreamingComplete());
  // Stream can be called each frame while models load: it places nothing and keeps the instances
  // pending.
  for (int frame = 0; frame < 3; ++frame) props.Stream(nullptr, nullptr);
  EXPECT_FALSE(props.StreamingComplete()) << "the boulder still loads";
  EXPECT_TRUE(props.Placed().Empty());
  // The landscape is still loading and FinishLoading has not run; streaming depends on the models
  // alone.
  boulder.state = RENDER_MODEL_LOADED;
  props.Stream(nullptr, nullptr);
  EXPECT_TRUE(props.StreamingComplete());
  ASSERT_EQ(props.Placed().Size(), 2u);
  EXPECT_EQ(props.Placed()[0].position.x, 10.0f) << "in file order";
  EXPECT_TRUE(props.Pending().Empty());
  FakeLandscape::last->Finish();
  scene.Unload();
  EXPECT_TRUE(props.Placed().Empty());
}

// With a load area, the props outside it are not waited for: streaming places the others first and
// the deferred ones once their own models have loaded.
TEST_F(SceneLevelTest, PropsOutsideTheLoadAreaArePlacedLater) {
  dir.Put("data/levels/maps/garage/props.mxml",
          "<props_container>"
          "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/boulder'/>"
          "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rocks/far' PosHex='42c80000 0 0'/>"
          "</props_container>");
  FakeModels models;
  models.Add("assets/props/rocks/boulder", RENDER_MODEL_LOADED);
  RenderModel& far = models.Add("assets/props/rocks/far", RENDER_MODEL_LOADING);
  Scene scene(StringView("main"), {});
  // The area reaches from -10 to 10 on each axis. The boulder has no position and sits at the
  // origin, inside it; the other rock is at x = 100, outside.
  PropsLoadArea area;
  area.minimum = Vec4(-10, -10, -10, 0);
  area.maximum = Vec4(10, 10, 10, 0);
  area.enabled = true;
  scene.Load(StringView("levels/maps/garage/"), -1, &area);
  PropsContainer& props = scene.Props();
  ASSERT_EQ(props.Pending().Size(), 1u);
  ASSERT_EQ(props.Deferred().Size(), 1u);
  EXPECT_EQ(props.Deferred()[0].position.x, 100.0f);
  EXPECT_EQ(props.HeldModels().Size(), 1u) << "the load waits for the boulder only";
  EXPECT_TRUE(props.IsReady());
  // This call places the boulder and leaves the deferred rock for later. Streaming is complete
  // only when the deferred instances have been placed too, so a caller cannot stop after the first
  // success.
  props.Stream(nullptr, nullptr);
  EXPECT_EQ(props.Placed().Size(), 1u);
  EXPECT_FALSE(props.StreamingComplete()) << "the far rock still loads";
  far.state = RENDER_MODEL_LOADED;
  props.Stream(nullptr, nullptr);
  EXPECT_TRUE(props.StreamingComplete());
  ASSERT_EQ(props.Placed().Size(), 2u);
  // Deferred props go behind those already placed, so with a load area the order of Placed() need
  // not be the order of the file.
  EXPECT_EQ(props.Placed()[1].position.x, 100.0f);
  FakeLandscape::last->Finish();
  scene.Unload();
  EXPECT_EQ(models.HeldTotal(), 0) << "every model the props held is given back";
}

// Every load, in the editor too, puts the main view's state back to its start.
TEST_F(SceneLevelTest, EveryLoadResetsTheMainViewState) {
  Scene scene(StringView("main"), {});
  Scene::MainViewState state;
  scene.SetMainViewState(&state);
  for (bool editor : {false, true}) {
    // The state is filled again in each pass, so the second pass cannot succeed on what the first
    // one reset.
    state.changed = false;
    state.value = Vec4(1, 2, 3, 4);
    state.flag = true;
    scene.editorMode = editor;
    scene.Load(StringView("levels/maps/arena/"), -1, nullptr);
    EXPECT_TRUE(state.changed) << editor;
    EXPECT_EQ(state.value.x, 0.0f);
    EXPECT_EQ(state.value.w, 0.0f);
    EXPECT_FALSE(state.flag);
    // In editor mode no landscape is started, and Unload deleted the one from the first pass, so
    // the pointer is null in the second.
    if (FakeLandscape::last) FakeLandscape::last->Finish();
    scene.Unload();
  }
}

// Broken props files: the other file is still read, except after an instance that stops the load,
// which asks for no model at all.
TEST_F(SceneLevelTest, BrokenPropsFilesAreLoggedAndSkipped) {
  // pending and held tell the two kinds of failure apart. If the file cannot be read or lacks the
  // container, the one instance comes from the generated file and its model is held. If an
  // instance is bad, the one before it stays, and neither the rest of that file nor the generated
  // file is read.
  struct Case {
    const char* props;
    const char* error;
    u32 pending;
    u32 held;
  };
  const char* const generated =
      "<props_container><instance ClassID='41111111-2222-3333-4444-555555555555' Name='a'/></props_container>";
  FakeModels models;
  models.Add("assets/props/a", RENDER_MODEL_LOADED);
  models.Add("assets/props/b", RENDER_MODEL_LOADING);
  for (const Case& c : {
           Case{"<props_container><instance", "Load props context: Failed to read 'levels/maps/p/props.mxml'", 1, 1},
           Case{"<Props><instance ClassID='41111111-2222-3333-4444-555555555555' Name='b'/></Props>",
                "Load props context 'levels/maps/p/props.mxml': cannot find 'props_container' chunk", 1, 1},
           Case{"<props_container><instance ClassID='51111111-2222-3333-4444-555555555555' Name='b'/>"
                "<instance ClassID='5111' Name='b'/><instance ClassID='61111111-2222-3333-4444-555555555555' "
                "Name='a'/></props_container>",
                "Load instance group: ClassID missing [levels/maps/p/props.mxml]", 1, 0},
           Case{"<props_container><instance ClassID='51111111-2222-3333-4444-555555555555' Name='b'/>"
                "<instance ClassID='61111111-2222-3333-4444-555555555555'/></props_container>",
                "Load instance group: Name missing: ClassID - '61111111-2222-3333-4444-555555555555'", 1, 0},
       }) {
    SCOPED_TRACE(c.props);
    dir.Put("data/levels/maps/p/props.mxml", c.props);
    dir.Put("data/levels/maps/p/props_generated.mxml", generated);
    TestLog log;
    Scene scene(StringView("main"), {});
    scene.Load(StringView("levels/maps/p/"), -1, nullptr);
    EXPECT_TRUE(log.Has(LOG_ERROR, c.error));
    EXPECT_EQ(scene.Props().Pending().Size(), c.pending);
    EXPECT_EQ(scene.Props().HeldModels().Size(), c.held);
    FakeLandscape::last->Finish();
    // In the last two cases the pending instance names b, which is still loading. The scene is
    // ready all the same, because no model was asked for.
    EXPECT_TRUE(scene.IsLoaded()) << "nothing held still loads";
    scene.FinishLoading();
    EXPECT_EQ(scene.Props().Pending().Size(), c.pending) << "instances not placed yet stay";
    scene.Unload();
  }
  EXPECT_EQ(models.HeldTotal(), 0);
}

TEST_F(SceneLevelTest, TheEditorReadsNothingAndStartsNoLandscape) {
  Scene scene(StringView("editor"), {});
  // The mode has to be set before Load, which decides by it whether to read files and start a
  // landscape.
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

TEST_F(SceneLevelTest, GrassIsMadeOnAWorkerAfterTheLandscapeAndCountsInReadiness) {
  StartGrassWorker();
  dir.Put("data/levels/maps/arena/colormaps.xml", kColormaps);
  texturetest::FakeTextures textures;
  const u32 defaultTexture =
      NameTable::Intern(StringView("levels/maps/arena/grasslms/00000000000000000000000000000000"));
  const u32 first = NameTable::Intern(StringView("levels/maps/arena/grasslms/10000000000000000000000000000000"));
  const u32 second = NameTable::Intern(StringView("levels/maps/arena/grasslms/20000000000000000000000000000000"));
  // This texture fails when it is asked for, while the second one below is found and fails later
  // during its load. The two failures take different paths, and neither may hold the level.
  textures.missing.insert(first);
  TestLog log;
  Scene scene(StringView("main"), {});
  // The gate is closed before the load starts, so the task cannot slip past it. Finishing the
  // landscape lets the task begin, and WaitInGate returns once it is inside SectorsX.
  FakeLandscape::gateClosed = true;
  scene.Load(StringView("levels/maps/arena/"), -1, nullptr);
  EXPECT_FALSE(scene.IsLoaded()) << "the landscape loads";
  FakeLandscape::last->Finish();
  WaitInGate();
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_FALSE(scene.IsLoaded()) << "the grass task runs";
    EXPECT_EQ(scene.GetGrassSystem(), nullptr) << "the main thread takes the grass only once it is made";
  }
  FakeLandscape::gateClosed = false;
  // From here the worker runs freely, so the moment when the grass appears is not known and the
  // test has to poll.
  ASSERT_TRUE(PollUntil(scene, [&] { return scene.GetGrassSystem() != nullptr; }));
  const GrassSystem& grass = *scene.GetGrassSystem();
  EXPECT_EQ(grass.GridX(), 4u);
  // The default colour map covers the landscape, then the file's in order; the bad Guid is skipped.
  ASSERT_EQ(grass.Colormaps().Size(), 3u);
  EXPECT_TRUE(grass.Colormaps()[0].guid.IsNull());
  // The heights run from -2 to 6, so the middle is 2 and the half extent 4.
  EXPECT_FLOAT_EQ(grass.Colormaps()[0].center.y, 2.0f);
  EXPECT_FLOAT_EQ(grass.Colormaps()[0].halfExtents.x, 64.0f);
  EXPECT_FLOAT_EQ(grass.Colormaps()[0].halfExtents.y, 4.0f);
  EXPECT_FLOAT_EQ(grass.Colormaps()[1].center.z, -100.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid attribute Guid levels/maps/arena/colormaps.xml"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "texture 'levels/maps/arena/grasslms/10000000000000000000000000000000' not found"));
  EXPECT_TRUE(grass.Colormaps()[1].failed);
  ASSERT_EQ(textures.textures.count(second), 1u);
  ASSERT_EQ(textures.textures.count(defaultTexture), 1u);

  EXPECT_FALSE(scene.IsLoaded()) << "the colour maps' textures load";
  textures[defaultTexture].loaded = true;
  EXPECT_FALSE(scene.IsLoaded());
  textures[second].failed = true;
  EXPECT_TRUE(scene.IsLoaded()) << "a texture that failed settles";
  // A second poll after the failure is needed to show that the error is logged once and not at
  // each call.
  EXPECT_TRUE(scene.IsLoaded());
  EXPECT_EQ(log.Count(LOG_ERROR, "grasslms/20000000000000000000000000000000' could not be loaded"), 1)
      << "reported once";
  // The failed texture is given back as soon as its failure is seen. The one that loaded stays
  // held until Unload.
  EXPECT_EQ(textures[second].refs, 0);
  scene.FinishLoading();
  scene.Unload();
  EXPECT_EQ(textures[defaultTexture].refs, 0) << "the grass gives its textures back";
}

// The grass's layers hold the load until each has its data and its model's load has ended; finishing
// gives a layer whose model failed the default model and builds every layer.
TEST_F(SceneLevelTest, GrassLayersWaitForTheirDataAndModelsAndAFailedModelIsReplaced) {
  StartGrassWorker();
  FakeModels models;
  RenderModel& tall = models.Add("models/grass/tall", RENDER_MODEL_LOADING);
  RenderModel& broken = models.Add("models/grass/broken", RENDER_MODEL_LOADING);
  TestLog log;
  Scene scene(StringView("main"), {});
  scene.Load(StringView("levels/maps/arena/"), -1, nullptr);
  FakeLandscape::last->Finish();
  ASSERT_TRUE(PollUntil(scene, [&] { return scene.GetGrassSystem() != nullptr; }));
  GrassSystem& grass = *scene.GetGrassSystem();
  // The four layers cover the cases: a model that will load, one that will fail, no model at all,
  // and a name that is not found and gets the fallback at once.
  const u32 layers[4] = {grass.AddLayer(tall.name), grass.AddLayer(broken.name), grass.AddLayer(0),
                         grass.AddLayer(NameTable::Intern(StringView("models/grass/lost")))};
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to load model 'models/grass/lost', using fallback model."));
  EXPECT_EQ(grass.Layers()[layers[3]].model, &models.fallback);
  EXPECT_EQ(grass.Layers()[layers[2]].model, nullptr) << "a layer without a model asks for none";
  for (u32 i = 0; i < 4; ++i) {
    // Checked before each SetLayerData, so one layer without data is enough to hold the load, and
    // the layer without a model needs its data as well.
    EXPECT_FALSE(scene.IsLoaded()) << "a layer has no data yet";
    grass.SetLayerData(layers[i]);
  }
  EXPECT_FALSE(scene.IsLoaded()) << "both models load";
  tall.state = RENDER_MODEL_LOADED;
  EXPECT_FALSE(scene.IsLoaded());
  broken.state = RENDER_MODEL_FAILED;
  ASSERT_TRUE(scene.IsLoaded()) << "a failed load has ended";
  // The failed model keeps its reference while the scene is polled. FinishLoading is what swaps it
  // for the fallback and releases it.
  EXPECT_EQ(models.refs[&broken], 1);

  scene.FinishLoading();
  EXPECT_TRUE(grass.Finished());
  EXPECT_EQ(grass.Layers()[layers[0]].model, &tall);
  EXPECT_EQ(grass.Layers()[layers[1]].model, &models.fallback) << "the failed model is replaced";
  EXPECT_EQ(models.refs[&broken], 0) << "and given back";
  // One reference belongs to the layer whose name was not found, the other to the layer whose
  // model failed.
  EXPECT_EQ(models.refs[&models.fallback], 2);
  EXPECT_TRUE(log.Has(LOG_ERROR, "grass model 'models/grass/broken' failed to load"));
  for (const GrassLayer& l : grass.Layers()) EXPECT_TRUE(l.built);
  scene.Unload();
  EXPECT_EQ(models.HeldTotal(), 0) << "the layers' models go with the grass";
}

TEST_F(SceneLevelTest, UnloadOrDestructionWhileTheGrassTaskRunsStopsItAndWaitsForIt) {
  StartGrassWorker();
  dir.Put("data/levels/maps/arena/colormaps.xml", kColormaps);
  texturetest::FakeTextures textures;
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "unloaded");
    // Held by pointer so that the second pass can destroy the scene at a chosen moment, with the
    // task still in the gate.
    auto scene = std::make_unique<Scene>(StringView("main"), Scene::CreationParams{});
    FakeLandscape::gateClosed = true;
    scene->Load(StringView("levels/maps/arena/"), -1, nullptr);
    FakeLandscape::last->Finish();
    WaitInGate();
    // The task holds until the scene has asked it to stop.
    Scene* const waiting = scene.get();
    // Opens the gate only after the scene has asked the task to stop. If Unload or the destructor
    // waited before asking, neither side would move and the test would hang. The raw pointer stays
    // good because the destructor cannot get past the task while the gate is closed.
    std::thread opener([waiting] {
      while (!waiting->GrassCancelled()) std::this_thread::yield();
      FakeLandscape::gateClosed = false;
    });
    if (destroy)
      scene.reset();
    else
      scene->Unload();
    opener.join();
    EXPECT_FALSE(FakeLandscape::inGate);
    EXPECT_EQ(FakeLandscape::last, nullptr) << "the landscape went after the task";
    EXPECT_TRUE(textures.textures.empty()) << "a stopped task reads no colour map";
    if (destroy) continue;
    EXPECT_EQ(scene->GetGrassSystem(), nullptr);
    // The scene loads the next level as usual.
    scene->Load(StringView("levels/maps/arena/"), -1, nullptr);
    FakeLandscape::last->Finish();
    ASSERT_TRUE(PollUntil(*scene, [&] { return scene->GetGrassSystem() != nullptr; }));
    EXPECT_EQ(scene->GetGrassSystem()->Colormaps().Size(), 3u);
    // Marks the textures of this second load as done, since the scene would otherwise wait for
    // them.
    for (auto& t : textures.textures) t.second->loaded = true;
    EXPECT_TRUE(scene->IsLoaded());
    scene->Unload();
    // Emptied for the next pass, which checks that a stopped task asked for no texture.
    textures.textures.clear();
  }
}

TEST(GrassColormaps, ReadInOrderAfterTheDefaultSkippingBadEntries) {
  Scene scene(StringView("main"), {});
  // The Guids in a file have to rise. In the last case 0A comes after 0B and is skipped, and so is
  // the second 0B, because equal is not above. The second case has one entry without a Guid and
  // one whose Guid is a digit short.
  const struct {
    const char* xml;
    std::vector<std::string> guids;  // after the default
    const char* error;               // logged, when not null
  } cases[] = {
      {"<Colormap Guid=\"0A000000-0000-0000-0000-0000000000FF\"/><Other/>"
       "<Colormap Guid=\"0B000000-0000-0000-0000-000000000000\"/>",
       {"0A000000-0000-0000-0000-0000000000FF", "0B000000-0000-0000-0000-000000000000"},
       nullptr},
      {"<Colormap/><Colormap Guid=\"0A000000-0000-0000-0000-00000000000\"/>", {}, "Invalid attribute Guid"},
      {"<Colormap Guid=\"00000000-0000-0000-0000-000000000000\"/>", {}, "Invalid attribute Guid"},
      {"<Colormap Guid=\"0B000000-0000-0000-0000-000000000000\"/>"
       "<Colormap Guid=\"0A000000-0000-0000-0000-000000000000\"/>"
       "<Colormap Guid=\"0B000000-0000-0000-0000-000000000000\"/>",
       {"0B000000-0000-0000-0000-000000000000"},
       "is not above the one before it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    TestLog log;
    GrassSystem grass(scene, false);
    // The default map comes first, as in a real load, so the entries of the file start at index 1
    // and the expected count is one higher.
    grass.AddDefaultColormap(StringView("levels/a/"), Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 0));
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(c.xml, std::strlen(c.xml)));
    grass.ReadGrassColormaps(doc, "levels/a/colormaps.xml");
    ASSERT_EQ(grass.Colormaps().Size(), c.guids.size() + 1);
    EXPECT_TRUE(grass.Colormaps()[0].guid.IsNull());
    for (size_t i = 0; i < c.guids.size(); ++i)
      EXPECT_STREQ(Guid::ToString(grass.Colormaps()[i + 1].guid).c_str(), c.guids[i].c_str());
    if (c.error) {
      EXPECT_TRUE(log.Has(LOG_ERROR, c.error)) << c.error;
      EXPECT_TRUE(log.Has(LOG_ERROR, "levels/a/colormaps.xml")) << "the file is named";
    } else {
      EXPECT_FALSE(log.Has(LOG_ERROR, ""));
    }
  }
}

TEST(GrassColormaps, HexWordsTextureNamesAndAFileThatIsNoXml) {
  TempDir dir;
  // The words may be separated by spaces or tabs, and a leading space is allowed. 40800000 is 4,
  // the fourth half extent; the fifth word is there to be ignored.
  dir.Put("data/levels/a/colormaps.xml",
          "<Colormap Guid=\"ABCDEF01-2345-6789-ABCD-EF0123456789\" Center=\" 42c80000 0\tc2c80000\""
          " HalfExtents=\"3f800000 40000000 40400000 40800000 41000000\" YawDeg=\"42b40000\"/>");
  dir.Put("data/levels/b/colormaps.xml", "<Colormap Guid=");
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  Scene scene(StringView("main"), {});
  TestLog log;
  GrassSystem a(scene, false);
  a.LoadGrassColormaps(StringView("levels/a/"));
  ASSERT_EQ(a.Colormaps().Size(), 1u);
  const GrassColormap& c = a.Colormaps()[0];
  EXPECT_EQ(c.center.x, 100.0f);
  EXPECT_EQ(c.center.y, 0.0f);
  EXPECT_EQ(c.center.z, -100.0f);
  EXPECT_EQ(c.center.w, 0.0f) << "a missing word is 0";
  EXPECT_EQ(c.halfExtents.w, 4.0f) << "words past the fourth are not read";
  EXPECT_EQ(c.yawDeg, 90.0f);
  // The texture name is the Guid in lower case and without its dashes, in the grasslms folder of
  // the level.
  EXPECT_STREQ(c.texturePath.c_str(), "levels/a/grasslms/abcdef0123456789abcdef0123456789");
  EXPECT_EQ(log.Count(), 0u);

  GrassSystem b(scene, false);
  b.LoadGrassColormaps(StringView("levels/b/"));
  EXPECT_TRUE(b.Colormaps().Empty());
  EXPECT_TRUE(log.Has(LOG_ERROR, "'levels/b/colormaps.xml' is not readable XML"));
  GrassSystem none(scene, false);
  // A missing file and a broken one end alike, with no colour maps, but only the broken one is
  // logged: the count stays at the one error from b.
  none.LoadGrassColormaps(StringView("levels/nowhere/"));
  EXPECT_TRUE(none.Colormaps().Empty());
  EXPECT_EQ(log.Count(), 1u) << "a level without colour maps is not reported";
  FileSystem::UnmountAll();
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

// A sector is 16 cells wide, so 10 sectors of 0.8 make 128 and give 4 cells of 32. At 1.0 they
// make 160, no multiple of 128, so the grid falls back to one cell per sector, 16 wide. Sizes of
// 128 by 256 give 4 by 8. With a cell size of 0 the sector counts stay and the cells have no
// width.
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
}  // namespace Engine_Renderer_SceneLevel_test
