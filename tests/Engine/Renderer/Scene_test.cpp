// The scene: its containers by kind, views and the visibility queries over the active ones, the
// deferred release two frames later, view feature initialisers and the box list.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "Core/Threading/ThreadRecord.h"
#include "Engine/Renderer/Scene.h"

namespace Engine_Renderer_Scene_test {
namespace {

// Stands in for a render object whose release can be watched: ReleaseNow only writes the id into
// the caller's log and frees nothing. Objects of this class can therefore live on the stack and be
// deferred more than once. The log must outlive them.
class Releasable : public SceneRenderObject {
 public:
  explicit Releasable(std::vector<int>* log, int id) : m_log(log), m_id(id) {}
  void ReleaseNow() override { m_log->push_back(m_id); }

 private:
  std::vector<int>* m_log;
  int m_id;
};

// A camera at the origin looking down -z with a frustum box of [-10, 10] x [-10, 10] x [-100, 0] and
// the four side planes of that box plus near and far.
void LookDownZ(SceneView* v, const Vec3& at = Vec3(0, 0, 0)) {
  // A point is inside a plane when the dot product with its normal plus w is not negative: {1, 0,
  // 0, 10} gives x + 10 >= 0, so x >= -10, and {0, 0, 1, 100} gives z >= -100. The far plane comes
  // last, and a later test reads it back as planes[5]. Neither planes nor box move with the camera
  // position passed in.
  const Vec4 planes[6] = {{1, 0, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, -1, 0}, {0, 0, 1, 100}};
  v->SetCamera(at, planes, Aabb{Vec3(-10, -10, -100), Vec3(10, 10, 0)});
}

TEST(Scene, ContainersAreIndexedByKind) {
  Scene scene(StringView("main"), {});
  for (u32 k = 0; k < SCENE_KIND_COUNT; ++k) EXPECT_EQ(scene.Container(k).Kind(), k);
  // The literal numbers pin the values of the kinds, so reordering the enumeration fails here even
  // though the loop above would still pass.
  EXPECT_EQ(scene.Meshes(SCENE_KIND_MESHES_STATIC).Kind(), 1u);
  EXPECT_EQ(scene.Trees().Kind(), 12u);
  EXPECT_EQ(scene.WindDirection(), Vec3(0, 0, -1));
  EXPECT_FLOAT_EQ(scene.WindStrength(), 0.3f);
  // The angle is in degrees and turns the wind from -z at 0 to -x at 90. The checks below use a
  // tolerance because sine and cosine of 90 degrees are not exact in floats.
  scene.SetWind(90.0f, 0.5f);
  EXPECT_NEAR(scene.WindDirection().x, -1.0f, 1e-6f);
  EXPECT_NEAR(scene.WindDirection().z, 0.0f, 1e-6f);
}

TEST(Scene, TheFirstEnabledWeatherItemGivesTheWindWhenShadersArePrepared) {
  Scene scene(StringView("main"), {});
  scene.PrepareShaders();
  EXPECT_EQ(scene.WindDirection(), Vec3(0, 0, -1)) << "no weather item: the wind stays";
  EXPECT_FLOAT_EQ(scene.WindStrength(), 0.3f);
  WeatherConditionsContainer& weather = scene.WeatherConditions();
  const struct {
    f32 yaw, force;
    // The rows separate the rule from its neighbours: the disabled row comes first and has the
    // greatest force, and a second enabled row follows the one expected to win. Picking the first,
    // the strongest or the last item would each give another wind.
    bool enabled;
  } items[] = {{45.0f, 9.0f, false}, {90.0f, 0.7f, true}, {180.0f, 0.2f, true}};
  for (const auto& it : items) {
    const SceneItemHandle h = weather.AllocateOrGrow();
    weather.Record(h).settings.windYaw = it.yaw;
    weather.Record(h).settings.windForce = it.force;
    // Record takes the handle itself, while SetEnabled takes what Resolve makes of it.
    weather.SetEnabled(weather.Resolve(h), it.enabled);
  }
  // The items change the wind only through this call; a yaw of 90 gives -x, as SetWind(90) does.
  scene.PrepareShaders();
  EXPECT_NEAR(scene.WindDirection().x, -1.0f, 1e-6f) << "the disabled first item is passed over";
  EXPECT_NEAR(scene.WindDirection().z, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(scene.WindStrength(), 0.7f);
}

TEST(Scene, WithoutActiveViewsNothingIsVisible) {
  Scene scene(StringView("main"), {});
  SceneContainer& boxes = scene.Container(SCENE_KIND_AABBS);
  const SceneItemHandle h = boxes.AllocateOrGrow();
  EXPECT_FALSE(scene.IsItemVisible(h));
  // FLT_MAX is the answer when no view can give a distance, so a caller comparing against a range
  // treats the point as far away.
  EXPECT_EQ(scene.GetMinDistanceSqToActiveViews(Vec3(1, 2, 3)), FLT_MAX);
  EXPECT_FALSE(scene.IsBoxVisibleInActiveViews(Vec3(-1, -1, -5), Vec3(1, 1, -4)));

  // A view that saw the item in an earlier frame is not active now.
  scene.Update(0.016f, 5);
  SceneView* v = scene.CreateView({});
  LookDownZ(v);
  v->SetVisible(SCENE_KIND_AABBS, boxes.Resolve(h), true);
  // A view counts as active when the frame it was last rendered in equals the scene's current one.
  // The scene is at frame 5, so marking 4 hides the item although its visible bit is set, and
  // marking 5 below brings it back.
  v->MarkRendered(4);
  EXPECT_FALSE(scene.IsItemVisible(h));
  EXPECT_FALSE(scene.IsBoxVisibleInActiveViews(Vec3(-1, -1, -5), Vec3(1, 1, -4)));
  v->MarkRendered(5);
  EXPECT_TRUE(scene.IsItemVisible(h));
  // Gives up the caller's reference only. The scene holds one of its own, so the view stays alive
  // until that one goes too.
  v->ReleaseNow();
}

TEST(Scene, VisibilityQueriesUseActiveViewsWithCameras) {
  Scene scene(StringView("main"), {});
  SceneView* v = scene.CreateView({});
  // This view is rendered in the same frame but gets no camera, so the queries below must pass
  // over it instead of reading a position or planes it does not have.
  SceneView* blind = scene.CreateView({});
  scene.Update(0.0f, 1);
  v->MarkRendered(1);
  blind->MarkRendered(1);
  EXPECT_EQ(scene.GetMinDistanceSqToActiveViews(Vec3(3, 4, 0)), FLT_MAX) << "no camera yet";
  LookDownZ(v, Vec3(0, 0, 0));
  // The result is the squared distance: 3 * 3 + 4 * 4 + 0 = 25, not 5.
  EXPECT_FLOAT_EQ(scene.GetMinDistanceSqToActiveViews(Vec3(3, 4, 0)), 25.0f);
  const struct {
    Vec3 min, max;
    bool visible;
  } boxes[] = {
      {{-1, -1, -5}, {1, 1, -4}, true},      // inside
      {{9, 9, -5}, {12, 12, -4}, true},      // straddles a side
      {{11, -1, -5}, {12, 1, -4}, false},    // beside
      {{-1, -1, 1}, {1, 1, 2}, false},       // behind
      {{-1, -1, -200}, {1, 1, -150}, false}  // past the far plane
  };
  for (const auto& b : boxes) {
    EXPECT_EQ(scene.IsBoxVisibleInActiveViews(b.min, b.max), b.visible) << b.min.x << " " << b.min.z;
    // The same box through the other entry point, which must agree with the min and max form in
    // each row.
    EXPECT_EQ(scene.IsSeenByAnyActiveView(Aabb{b.min, b.max}), b.visible);
  }
  v->ReleaseNow();
  blind->ReleaseNow();
}

TEST(Scene, ARemovedItemIsNotVisibleThroughItsOldHandle) {
  Scene scene(StringView("main"), {});
  SceneContainer& boxes = scene.Container(SCENE_KIND_AABBS);
  const SceneItemHandle h = boxes.AllocateOrGrow();
  SceneView* v = scene.CreateView({});
  // The first item of a fresh container sits in slot 0, and the bit is set by slot, not by handle.
  // The scene has had no Update yet, so frame 0 is its current frame and the view counts as
  // active.
  v->SetVisible(SCENE_KIND_AABBS, 0, true);
  v->MarkRendered(0);
  ASSERT_TRUE(scene.IsItemVisible(h));
  boxes.RemoveItem(h);
  // Passing frame 0 again keeps the view active, so the false result for the old handle below
  // cannot come from a stale view.
  scene.Update(0.0f, 0);
  const SceneItemHandle again = boxes.AllocateOrGrow();
  EXPECT_EQ(SceneItemSlot(again), SceneItemSlot(h));
  EXPECT_FALSE(scene.IsItemVisible(h));
  EXPECT_FALSE(scene.IsItemHandleValid(h));
  // The new item took over the slot and with it the bit set for the old one, so it is visible at
  // once. Only the part of the handle that differs between the two items keeps the old handle out.
  EXPECT_TRUE(scene.IsItemVisible(again));
  EXPECT_FALSE(scene.IsItemHandleValid(kNoSceneItem));
  EXPECT_FALSE(scene.IsItemHandleValid(MakeSceneItemHandle(30, 1, 0))) << "a kind past the table";
  v->ReleaseNow();
}

TEST(Scene, DeferredObjectsAreReleasedTwoFramesLater) {
  std::vector<int> released;
  // The log and both objects are declared before the scene, so they are destroyed after it and
  // anything the scene still holds stays valid while it is torn down.
  Releasable a(&released, 1), b(&released, 2);
  Scene scene(StringView("main"), {});
  scene.Update(0.0f, 10);
  scene.DeferRelease(&a);
  scene.Update(0.0f, 11);
  EXPECT_TRUE(released.empty()) << "frame 11 may still read it";
  scene.DeferRelease(&b);
  // The object deferred in frame 10 is due at 10 + 2 = 12; the one deferred in frame 11 has to
  // wait for 13.
  scene.Update(0.0f, 12);
  EXPECT_EQ(released, std::vector<int>{1});
  scene.Update(0.0f, 13);
  EXPECT_EQ(released, (std::vector<int>{1, 2}));
  EXPECT_EQ(scene.DeferredCount(), 0u);
  // Scene time adds up the deltas, not the frame numbers, and each Update here passed 0.
  EXPECT_DOUBLE_EQ(scene.SceneTime(), 0.0);

  // Deferred in frame 13, this object would normally wait until 15; the forced call skips that
  // wait.
  scene.DeferRelease(&a);
  scene.ReleaseDeferred(true);
  EXPECT_EQ(released, (std::vector<int>{1, 2, 1})) << "force releases at once";
}

TEST(Scene, ReleasedViewsOutliveTheFramesInFlight) {
  Scene scene(StringView("main"), {});
  scene.Update(0.0f, 3);
  SceneView* v = scene.CreateView({});
  // One reference belongs to the caller and one to the scene.
  EXPECT_EQ(v->Refs(), 2);
  // The view leaves the scene's list immediately, but the scene's reference goes through the
  // deferred release: given up in frame 3, it is dropped in frame 5.
  scene.ReleaseView(v);
  EXPECT_EQ(scene.ViewCount(), 0u);
  scene.Update(0.0f, 4);
  EXPECT_EQ(v->Refs(), 2);
  scene.Update(0.0f, 5);
  EXPECT_EQ(v->Refs(), 1) << "the scene's reference went in frame 5";
  // Drops the last reference, so the view must not be touched after this.
  v->ReleaseNow();
}

TEST(SceneDeathTest, ReleasingAnUnknownViewTraps) {
  Scene scene(StringView("main"), {});
  SceneView* v = scene.CreateView({});
  scene.ReleaseView(v);
  // The first release already took the view off the list, so the second finds nothing to release.
  // The pointer is still good because the caller's reference is held. Death statements run in a
  // child process, so the state in this process does not change.
  EXPECT_DEATH(scene.ReleaseView(v), "");
  EXPECT_DEATH(scene.ReleaseView(nullptr), "");
  v->ReleaseNow();
}

TEST(Scene, FeatureInitialisersRunOnNewViewsInIndexOrder) {
  Scene scene(StringView("main"), {});
  // The initialiser is passed as a plain function pointer, which a lambda can become only without
  // captures. A static can be used without capturing it, and it is cleared below because it keeps
  // its contents when the test is repeated in one process.
  static std::vector<u32> seen;
  seen.clear();
  // Packs the index and the user value into one number: entry 2 with user value 1 gives 2 * 10 + 1
  // = 21. The user pointer is read when a view is created, so what it points to must still exist
  // then.
  auto init = +[](SceneView*, u32 index, void* user) { seen.push_back(index * 10 + *static_cast<u32*>(user)); };
  u32 one = 1, two = 2;
  EXPECT_EQ(scene.AddViewFeatureInit(init, &one), 0u);
  EXPECT_EQ(scene.AddViewFeatureInit(init, &two), 1u);
  EXPECT_EQ(scene.AddViewFeatureInit(init, &one), 2u);
  // Removing the middle entry leaves a gap and does not shift the later ones: entry 2 still runs
  // as index 2, which is why 21 and not 11 is expected.
  scene.RemoveViewFeatureInit(1);
  SceneView* v = scene.CreateView({});
  EXPECT_EQ(seen, (std::vector<u32>{1, 21}));
  EXPECT_EQ(scene.AddViewFeatureInit(init, &two), 1u) << "a freed entry is reused";
  v->ReleaseNow();
}

TEST(Scene, LiveScenesAreListedAndPosesCounted) {
  // Counts are compared with this starting value because the list of scenes is shared by the whole
  // process.
  const u32 before = Scene::LiveSceneCount();
  {
    Scene a(StringView("a"), {});
    Scene b(StringView("b"), {});
    EXPECT_EQ(Scene::LiveSceneCount(), before + 2);
    ModelPose* p = a.AllocatePose();
    EXPECT_EQ(p->bones.Size(), 1u);
    EXPECT_EQ(a.LivePoses(), 1u);
    a.FreePose(p);
    EXPECT_EQ(a.LivePoses(), 0u);
    // A pose used by an entity that went comes back as a new one: one identity bone, no model, unchanged.
    ModelPose* q = a.AllocatePose();
    // Any address that is not null will do, as the pointer is only there to be cleared and is not
    // followed here.
    q->model = reinterpret_cast<const RenderModel*>(&b);
    q->changed = true;
    q->bones[0] = Matrix4::FromEulerDegrees(30, 10, 0);
    q->bones.PushBack(Matrix4::Identity());
    // Each field was changed before the pose goes back, so a reset that misses one of them shows
    // up in the next allocation.
    a.FreePose(q);
    ModelPose* r = a.AllocatePose();
    EXPECT_EQ(r->model, nullptr);
    EXPECT_FALSE(r->changed);
    ASSERT_EQ(r->bones.Size(), 1u);
    EXPECT_EQ(r->bones[0], Matrix4::Identity());
    a.FreePose(r);
  }
  EXPECT_EQ(Scene::LiveSceneCount(), before);
}

// Shots (one bone) and drones (a few) come and go together: each takes a spare of its own room, so
// neither grows the other's bone list again.
TEST(Scene, SparePosesServeTheRoomTheyHave) {
  Scene s(StringView("poses"), {});
  ModelPose* drone = s.AllocatePose(4);
  ASSERT_GE(drone->bones.Capacity(), 4u);
  drone->bones.Resize(4, Matrix4::FromEulerDegrees(0, 45, 0));
  drone->changed = true;
  // The addresses of the bone storage are kept to show later that the same memory is reused, which
  // a check of the capacity alone would not prove.
  const Matrix4* droneRoom = drone->bones.Data();
  ModelPose* shot = s.AllocatePose();
  const Matrix4* shotRoom = shot->bones.Data();
  s.FreePose(drone);
  s.FreePose(shot);  // the last freed: a plain stack would hand it to the next drone
  EXPECT_EQ(s.SparePoses(), 2u);

  // Three bones fit the drone's room of at least 4, so it is chosen although the shot was freed
  // later. The pose comes back reset to one bone while its storage stays.
  ModelPose* next = s.AllocatePose(3);
  EXPECT_EQ(next, drone);
  EXPECT_EQ(next->bones.Data(), droneRoom) << "no new bone list";
  ASSERT_EQ(next->bones.Size(), 1u);
  EXPECT_EQ(next->bones[0], Matrix4::Identity());
  EXPECT_FALSE(next->changed);
  EXPECT_EQ(next->model, nullptr);
  // This allocation is part of the test's flow: it takes the shot out of the spares, and the shot
  // is freed again below.
  EXPECT_EQ(s.AllocatePose(), shot);
  EXPECT_EQ(shot->bones.Data(), shotRoom);
  EXPECT_EQ(s.SparePoses(), 0u);

  // No spare of the room asked: the largest smaller one grows once, to a power of two.
  s.FreePose(shot);
  ModelPose* grown = s.AllocatePose(5);
  EXPECT_EQ(grown, shot);
  // Five rounded up to a power of two is 8, so the request for 8 further down is met by this pose.
  EXPECT_EQ(grown->bones.Capacity(), 8u);
  grown->bones.Resize(5, Matrix4::Identity());
  s.FreePose(grown);
  EXPECT_EQ(s.AllocatePose(8), shot) << "kept with its new room";
  // A model with more bones than the last class holds still gets all of them.
  ModelPose* huge = s.AllocatePose(70000);
  EXPECT_GE(huge->bones.Capacity(), 70000u);
  s.FreePose(huge);
  ModelPose* again = s.AllocatePose(70001);
  EXPECT_GE(again->bones.Capacity(), 70001u);
  s.FreePose(again);
  // Only two other poses are still out: the shot, taken again by the request for 8, and the drone
  // under the name next. Both must go back for the live count to reach 0.
  s.FreePose(shot);
  s.FreePose(next);
  EXPECT_EQ(s.LivePoses(), 0u);
}

TEST(BoxListSoA, AppendsOneLaneAtATime) {
  BoxListSoA source;
  source.groups.PushBack(BoxListSoA::Group{});
  source.count = 3;
  for (u32 l = 0; l < 3; ++l) {
    source.groups[0].minX[l] = f32(l);
    source.groups[0].maxZ[l] = f32(l) + 0.5f;
  }
  BoxListSoA list;
  // A group has four lanes, so entry i lands in group i / 4, lane i % 4. The source lanes run 0,
  // 1, 2, 0, 1: the fourth entry is a copy of lane 0 in lane 3, and the fifth opens group 1 with
  // lane 1, giving minX 1 and maxZ 1.5.
  for (u32 i = 0; i < 5; ++i) list.AppendFrom(source, i % 3);
  ASSERT_EQ(list.count, 5u);
  ASSERT_EQ(list.groups.Size(), 2u);
  EXPECT_EQ(list.groups[0].minX[2], 2.0f);
  EXPECT_EQ(list.groups[0].minX[3], 0.0f);
  EXPECT_EQ(list.groups[0].maxZ[3], 0.5f);
  EXPECT_EQ(list.groups[1].minX[0], 1.0f);
  EXPECT_EQ(list.groups[1].maxZ[0], 1.5f);
  EXPECT_EQ(list.groups[1].maxZ[1], 0.0f) << "the appended group starts zeroed";
}

}  // namespace

namespace {

// Keeps what each submitted list held at the moment it was handed over.
class RecordingSink : public SceneFrameSink {
 public:
  struct Seen {
    bool open;
    u32 commands;
    std::vector<u8> bucket1;
  };
  void Submit(const SceneFrameList& list) override {
    const u8* d = list.BucketData(1);
    // The bytes are copied because the view rewinds and reuses its lists; a kept pointer would
    // later show another frame's commands. An empty bucket gives an empty vector.
    seen.push_back(Seen{list.IsOpen(), list.CommandCount(), std::vector<u8>(d, d + list.BucketBytes(1))});
  }
  std::vector<Seen> seen;
};

}  // namespace

TEST(SceneView, BeginFrameSubmitsTheRecordedListAndOpensTheOtherOneEmpty) {
  Scene scene(StringView("main"), {});
  SceneView* v = scene.CreateView({});
  RecordingSink sink;
  const u8 first[3] = {1, 2, 3};
  ASSERT_TRUE(v->FrameList().IsOpen()) << "a new view records at once";
  EXPECT_EQ(v->FrameList().OwnerThread(), CurrentThreadId());
  v->FrameList().Append(1, first, 3);
  v->FrameList().Append(0, first, 1);
  // The address is remembered to show that the view alternates between two lists: the next frame
  // uses the other one and the frame after that returns to this one.
  SceneFrameList* const firstList = &v->FrameList();

  v->BeginFrame(sink);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_FALSE(sink.seen[0].open) << "closed before it is handed over";
  // The count covers the whole list: one command in bucket 1 and one in bucket 0.
  EXPECT_EQ(sink.seen[0].commands, 2u);
  EXPECT_EQ(sink.seen[0].bucket1, (std::vector<u8>{1, 2, 3}));
  EXPECT_NE(&v->FrameList(), firstList);
  EXPECT_TRUE(v->FrameList().IsOpen());
  EXPECT_EQ(v->FrameList().CommandCount(), 0u);
  EXPECT_FALSE(v->PreviousFrameList().IsOpen());

  const u8 second = 9;
  v->FrameList().Append(1, &second, 1);
  v->BeginFrame(sink);
  // The first list comes back rewound: what it held two frames ago is gone.
  EXPECT_EQ(&v->FrameList(), firstList);
  EXPECT_EQ(v->FrameList().CommandCount(), 0u);
  for (u32 b = 0; b < SceneFrameList::kBuckets; ++b) EXPECT_EQ(v->FrameList().BucketBytes(b), 0u);
  ASSERT_EQ(sink.seen.size(), 2u);
  EXPECT_EQ(sink.seen[1].bucket1, (std::vector<u8>{9}));
  // Dropping the caller's reference first is fine because the scene still holds its own, which
  // keeps the pointer good for ReleaseView.
  v->ReleaseNow();
  scene.ReleaseView(v);
}

// Notes, when the list is handed over, how far the view's grass and shadow refreshes had got.
class OrderSink : public SceneFrameSink {
 public:
  explicit OrderSink(const SceneView* v) : m_view(v) {}
  void Submit(const SceneFrameList&) override {
    // The counters are read inside Submit, so the values show what had already run when the list
    // was handed over, whatever BeginFrame does afterwards. Without a shadow map the count is
    // recorded as 0.
    grassAtSubmit.push_back(m_view->Grass().refreshes);
    shadowAtSubmit.push_back(m_view->ShadowMap() ? m_view->ShadowMap()->Rebuilds() : 0);
  }
  std::vector<u32> grassAtSubmit;
  std::vector<u32> shadowAtSubmit;

 private:
  const SceneView* m_view;
};

// Notes how often the grass had been refreshed when the shadow constants are rebuilt.
class OrderShadowMap : public ShadowMapFeature {
 public:
  using ShadowMapFeature::ShadowMapFeature;
  void RebuildFrameConstants(const SceneView& view) override {
    // Noted before the base class does its work, so the entry shows the state on which the rebuild
    // starts.
    grassAtRebuild.push_back(view.Grass().refreshes);
    ShadowMapFeature::RebuildFrameConstants(view);
  }
  std::vector<u32> grassAtRebuild;
};

TEST(SceneView, BeginFrameRefreshesGrassThenShadowsAfterHandingTheListOver) {
  Scene scene(StringView("main"), {});
  scene.cascadeParams[1] = 24.0f;
  SceneView* v = scene.CreateView({});
  OrderSink sink(v);
  v->BeginFrame(sink);
  EXPECT_EQ(v->Grass().refreshes, 1u) << "a view without a shadow-map feature still refreshes its grass";
  EXPECT_FALSE(v->Grass().hasGrass) << "the scene has no grass";

  OrderShadowMap* shadow = new OrderShadowMap(scene.cascadeParams);
  v->SetShadowMapFeature(shadow);
  // Changed only after the feature was built from 24, so the check for 24 below fails if the
  // feature reads the scene's values live.
  scene.cascadeParams[1] = 99.0f;
  LookDownZ(v, Vec3(1, 2, 3));
  // A leftover value that the next refresh has to reset to 0.
  v->Grass().visibleInstances = 40;
  scene.Update(0.016f, 7);
  v->BeginFrame(sink);
  // The first frame was submitted before any refresh and the second after one, hence 0 and 1. The
  // rebuild in the second frame then sees 2, which places it after that frame's grass refresh.
  EXPECT_EQ(sink.grassAtSubmit, (std::vector<u32>{0, 1})) << "the list goes out before the grass refresh";
  EXPECT_EQ(sink.shadowAtSubmit, (std::vector<u32>{0, 0}));
  EXPECT_EQ(shadow->grassAtRebuild, (std::vector<u32>{2})) << "the shadow constants follow the grass refresh";
  EXPECT_EQ(v->Grass().frame, 7u);
  EXPECT_EQ(v->Grass().viewer, Vec3(1, 2, 3));
  EXPECT_EQ(v->Grass().visibleInstances, 0u) << "the last frame's results are dropped";

  const ShadowMapFrameConstants& c = shadow->Constants();
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.frame, 7u);
  EXPECT_EQ(c.cameraPosition.x, 1.0f);
  EXPECT_EQ(c.cameraPosition.z, 3.0f);
  EXPECT_EQ(c.planes[5].w, 100.0f);
  EXPECT_EQ(c.cascade[1], 24.0f) << "the cascade parameters are the scene's when the feature was made";

  v->ClearCamera();
  v->BeginFrame(sink);
  EXPECT_FALSE(shadow->Constants().valid) << "no camera, no constants";
  // The rebuild without a camera is still counted; it only marks the constants as not valid
  // instead of leaving the old ones in use.
  EXPECT_EQ(shadow->Rebuilds(), 2u);
  v->ReleaseNow();
  scene.ReleaseView(v);
}

TEST(GrassWind, StrengthIsClampedAndTheDirectionNormalised) {
  const struct {
    f32 x, z, strength;
    GrassWind want;
  } cases[] = {
      {3.0f, 4.0f, 0.5f, {0.6f, 0.8f, 0.5f}},
      {0.0f, 0.0f, 2.0f, {0.0f, 0.0f, 1.0f}},
      {-2.0f, 0.0f, -1.0f, {-1.0f, 0.0f, 0.0f}},
      {0.0f, 1.0f, std::numeric_limits<f32>::quiet_NaN(), {0.0f, 1.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    GrassWind w;
    w.Set(c.x, c.z, c.strength);
    EXPECT_FLOAT_EQ(w.x, c.want.x) << c.x << "," << c.z;
    EXPECT_FLOAT_EQ(w.z, c.want.z) << c.x << "," << c.z;
    EXPECT_FLOAT_EQ(w.strength, c.want.strength) << c.strength;
  }
}

TEST(SceneViewDeathTest, AFrameListTakesCommandsOnlyFromItsThreadWhileOpen) {
  SceneFrameList list;
  const u8 b = 0;
  EXPECT_DEATH(list.Append(0, &b, 1), "") << "closed";
  list.Open();
  EXPECT_DEATH(list.Open(), "") << "already open";
  // kBuckets is one past the last valid bucket index.
  EXPECT_DEATH(list.Append(SceneFrameList::kBuckets, &b, 1), "");
  // The list is open here, so the trap can only come from the calling thread not being the one
  // that opened it.
  EXPECT_DEATH(
      {
        std::thread t([&] { list.Append(0, &b, 1); });
        t.join();
      },
      "");
  // The appends above ran in child processes, so in this process the list is simply open and can
  // be closed.
  list.Close();
}

TEST(SceneView, FeatureSummaryCombinesTheScenesMaskWithTheViews) {
  struct Case {
    u32 sceneMask, viewMask, otherMask;
    u8 flags, tag;
    std::vector<u32> passes;
    SceneViewFeatureSummary want;
  };
  const Case cases[] = {
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, {}, {false, false, 0, false, false, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {0x0000FF00u, 0x000000F0u, 0x00000F00u, 1, 7, {3, 1}, {true, false, 7, true, false, 0x0000FFF0u, 0x00000F00u}},
      {0x00000001u, 0x00000002u, 0x00000002u, 2, 0, {2, 2}, {false, true, 0, false, true, 0x00000003u, 0u}},
      {0u, 0u, 0xFFFFFFFFu, 3, 255, {1, 2, 0}, {true, true, 255, true, true, 0u, 0u}},
  };
  for (const Case& c : cases) {
    Scene scene(StringView("main"), {});
    scene.renderMask = c.sceneMask;
    SceneViewParams params;
    params.mask = c.viewMask;
    params.otherMask = c.otherMask;
    params.flags = c.flags;
    params.tag = c.tag;
    SceneView* v = scene.CreateView(params);
    for (u32 kind : c.passes) v->AddRenderPass(kind);
    const SceneViewFeatureSummary got = v->GetFeatureSummary();
    EXPECT_EQ(got.flag0, c.want.flag0);
    EXPECT_EQ(got.flag1, c.want.flag1);
    EXPECT_EQ(got.tag, c.want.tag);
    EXPECT_EQ(got.hasPassKind1, c.want.hasPassKind1);
    EXPECT_EQ(got.hasPassKind2, c.want.hasPassKind2);
    EXPECT_EQ(got.combinedMask, c.want.combinedMask) << std::hex << c.sceneMask;
    EXPECT_EQ(got.sharedMask, c.want.sharedMask) << std::hex << c.sceneMask;
    v->ReleaseNow();
  }
}

TEST(Scene, CompanionsLiveAndDieWithTheScene) {
  const u32 listedBefore = PropsModule::ListedCount();
  const u32 flaresBefore = SunFlareAtmosphere::LiveCount();
  // Kept outside the block because it is checked after both scenes are gone.
  u32 indexA = 0;
  {
    Scene a(StringView("a"), {65536, 4096, 0});
    Scene b(StringView("b"), {});
    EXPECT_EQ(SunFlareAtmosphere::LiveCount(), flaresBefore + 2);
    EXPECT_EQ(&a.SunFlare().GetScene(), &a);
    EXPECT_EQ(a.Transforms().Capacity(), 65536u) << "sized by the first creation value";
    EXPECT_EQ(a.Instances().Capacity(), 4096u) << "sized by the second";
    // A capacity of 0 makes allocation fail with kNone instead of trapping, so callers have to
    // check for it.
    EXPECT_EQ(b.Transforms().Allocate(1), TransformsBufferUploader::kNone) << "a scene made with 0 has no room";
    EXPECT_EQ(b.Instances().Allocate(), InstancesDataManager::kNone);
    indexA = a.Props().Index();
    EXPECT_NE(indexA, b.Props().Index());
    EXPECT_EQ(a.Props().GetScene(), &a);
    EXPECT_TRUE(PropsModule::IsListed(indexA));
    EXPECT_EQ(PropsModule::ListedCount(), listedBefore + 2);

    EXPECT_STREQ(a.OccluderVertexAllocator().name, "Scene/GpuOccluders/Vertices");
    EXPECT_EQ(a.OccluderVertexAllocator().pageBytes, 524288u);
    EXPECT_EQ(a.OccluderVertexAllocator().alignment, 8u);
    EXPECT_EQ(a.OccluderVertexAllocator().reserve, 16u);
    EXPECT_STREQ(a.OccluderIndexAllocator().name, "Scene/GpuOccluders/Indices");
    EXPECT_EQ(a.OccluderIndexAllocator().reserve, 0u);

    EXPECT_STREQ(a.TransformPool().Name(), "Engine/SceneItemTransform");
    EXPECT_EQ(a.TransformPool().Alignment(), 16u);
    SceneItemTransform* t = a.AllocateTransform();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 16, 0u);
    EXPECT_EQ(a.TransformPool().LiveCount(), 1u);
    a.FreeTransform(t);
    EXPECT_EQ(a.TransformPool().LiveCount(), 0u);

    EXPECT_TRUE(a.FrameList().IsOpen()) << "the scene records from creation";
    RecordingSink sink;
    // Nothing was recorded, yet the list is submitted all the same: one hand-over per call, empty
    // or not.
    a.BeginFrame(sink);
    EXPECT_EQ(sink.seen.size(), 1u);
    EXPECT_TRUE(a.FrameList().IsOpen());
  }
  EXPECT_FALSE(PropsModule::IsListed(indexA));
  EXPECT_EQ(PropsModule::ListedCount(), listedBefore);
  EXPECT_EQ(SunFlareAtmosphere::LiveCount(), flaresBefore);
  // The block destroyed b before a, so both indices are free by now, and the new scene gets the
  // one a had.
  Scene c(StringView("c"), {});
  EXPECT_EQ(c.Props().Index(), indexA) << "a freed index is used again";
}

TEST(TransformsBufferUploader, HandsOutTheLowestFreeRangeAndMergesReturnedOnes) {
  TransformsBufferUploader u(100);
  // An empty claim is refused with kNone, so it cannot be mistaken for a range starting at 0.
  EXPECT_EQ(u.Allocate(0), TransformsBufferUploader::kNone);
  const u32 a = u.Allocate(10);
  const u32 b = u.Allocate(20);
  const u32 c = u.Allocate(30);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 10u);
  EXPECT_EQ(c, 30u);
  EXPECT_EQ(u.Used(), 60u);
  EXPECT_EQ(u.Allocate(41), TransformsBufferUploader::kNone) << "40 slots are left";
  u.Free(b, 20);
  // Slots 10..29 and 60..99 are free. 25 does not fit the first range, so the claim takes 60..84;
  // the next claim of 5 does fit and takes 10..14.
  EXPECT_EQ(u.Allocate(25), 60u) << "the hole of 20 is too small";
  EXPECT_EQ(u.Allocate(5), 10u) << "the lowest range that fits";
  u.Free(a, 10);
  // This range touches free slots on both sides, 0..9 below and 15..29 above, so returning it has
  // to join three pieces.
  u.Free(10, 5);
  // 0..29 is one free range again: the merged neighbours take a claim that spans them.
  EXPECT_EQ(u.Allocate(30), 0u);
  // In use are 0..29, 30..59 and 60..84: 30 + 30 + 25 = 85.
  EXPECT_EQ(u.Used(), 85u);
  u.Free(0, 30);
  u.Free(c, 30);
  u.Free(60, 25);
  EXPECT_EQ(u.Used(), 0u);
  EXPECT_EQ(u.Allocate(100), 0u) << "everything merged back into one range";
}

TEST(TransformsBufferUploaderDeathTest, ReturningSlotsNotInUseTraps) {
  TransformsBufferUploader u(64);
  const u32 a = u.Allocate(8);
  u.Free(a, 8);
  EXPECT_DEATH(u.Free(a, 8), "") << "twice";
  // Takes 0..7 again, so returning 4..11 below covers four slots in use and four free ones; a
  // check of the first slot alone would let it through.
  u.Allocate(8);
  EXPECT_DEATH(u.Free(4, 8), "") << "overlapping a free range";
  // Slots 60..67 run past the last slot, 63, although the start is within the buffer.
  EXPECT_DEATH(u.Free(60, 8), "") << "beyond the buffer";
}

TEST(InstancesDataManagerDeathTest, ReusesFreedSlotsStopsAtItsCapacityAndTrapsOnStrayFrees) {
  InstancesDataManager m(3);
  EXPECT_EQ(m.Allocate(), 0u);
  EXPECT_EQ(m.Allocate(), 1u);
  EXPECT_EQ(m.Allocate(), 2u);
  EXPECT_EQ(m.Allocate(), InstancesDataManager::kNone);
  m.Free(1);
  EXPECT_EQ(m.Used(), 2u);
  // Slot 1 is the only free one, so a full manager must hand out exactly the slot just returned.
  EXPECT_EQ(m.Allocate(), 1u);
  // With a capacity of 3 the valid slots are 0..2, so 3 is the first index out of range.
  EXPECT_DEATH(m.Free(3), "") << "never handed out";
  m.Free(2);
  EXPECT_DEATH(m.Free(2), "") << "already free";
}

TEST(PropsModuleDeathTest, ReleasingAnUnlistedContainerTraps) {
  PropsContainer* p = PropsModule::AllocateContainer();
  // Read before the release so that the test does not touch the container afterwards.
  const u32 index = p->Index();
  PropsModule::ReleaseContainer(index);
  EXPECT_DEATH(PropsModule::ReleaseContainer(index), "");
  // An index far beyond those in use must trap as well, not just one that was listed once.
  EXPECT_DEATH(PropsModule::ReleaseContainer(100000), "");
}
}  // namespace Engine_Renderer_Scene_test
