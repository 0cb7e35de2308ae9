// The developer windows' data and write-backs, the per-view debug pass's decisions through a recording
// sink, and the screen overlays' texts through a recording painter.
#include "Game/App/AppDebugDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/UI/ImGui.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Navigation/NavMeshDebug.h"
#include "Game/App/NavMeshDebugDraw.h"
#include "Game/App/AppServices.h"
#include "Game/App/GameApp.h"
#include "Game/App/ScreenshotWindowState.h"
#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/ViewDebugDraw.h"
#include "RecordingOverlayPainter.h"

namespace Game_App_AppDebugDraw_test {
namespace {

// Keeps a copy of each drawing call so that checks can run after the drawing function has
// returned. The text is copied into std::string, which leaves the record independent of the
// caller's buffer. Within one vector the entries stand in call order; the order between lines,
// texts and labels is not kept.
struct RecordingSink : AppDebugSink {
  struct Line {
    Vec3 from, to;
    u32 color;
  };
  struct Text {
    Vec3 at;
    i32 line;
    u32 color;
    std::string text;
  };
  struct Label {
    f32 x, y;
    u32 text, back;
    std::string value;
  };
  std::vector<Line> lines;
  std::vector<Text> texts;
  std::vector<Label> labels;
  void AddLine(const Vec3& from, const Vec3& to, u32 color) override { lines.push_back({from, to, color}); }
  void Text3(const Vec3& at, i32 line, u32 color, const char* text) override {
    texts.push_back({at, line, color, text});
  }
  void ScreenLabel(f32 x, f32 y, u32 textColor, u32 backColor, const char* text) override {
    labels.push_back({x, y, textColor, backColor, text});
  }
};

// Fixture for the tests that look up console variables, classes or entities, which need the core
// started first. It has no TearDown, so nothing here puts a changed console variable back: a test
// has to set what it relies on, or restore it at its end.
class AppDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    // SetUp runs before each test of the fixture, while the command system stays initialised for
    // the whole process, hence the guard.
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  }
};

// ---- data kept between frames ----

TEST(LatencyHistoryTest, PlotIsAlwaysFullAndOldestFirst) {
  LatencyHistory h;
  f32 plot[LatencyHistory::kSamples];
  // Three samples in a ring of 256 leave 253 zeros in front, so 1, 2 and 3 land at plot indices
  // 253, 254 and 255.
  for (u32 i = 1; i <= 3; ++i) h.Push(static_cast<f32>(i));
  h.Plot(plot);
  // Before the ring is full the unwritten samples are zeros and come first.
  for (u32 i = 0; i < 253; ++i) ASSERT_EQ(plot[i], 0.0f) << i;
  EXPECT_EQ(plot[253], 1.0f);
  EXPECT_EQ(plot[255], 3.0f);

  // With these the ring has taken 300 samples and keeps the last 256, which are 45 to 300. The
  // write position has wrapped to 300 - 256 = 44, and the plot has to start from the oldest
  // sample: plot[0] is 45 and plot[255] is 300.
  for (u32 i = 4; i <= 300; ++i) h.Push(static_cast<f32>(i));
  EXPECT_EQ(h.next, 300 % 256);
  h.Plot(plot);
  for (u32 i = 0; i < LatencyHistory::kSamples; ++i) ASSERT_EQ(plot[i], static_cast<f32>(45 + i)) << i;
}

TEST(LatencyHistoryTest, FrameCountsGiveTheLatency) {
  struct Case {
    u64 submitted, completed;
    u32 latency;
    const char* text;
  };
  // A completed count ahead of the submitted one (a counter reset) reads as no latency.
  const Case cases[] = {{10, 10, 0, "Latency 0"}, {12, 9, 3, "Latency 3"}, {5, 7, 0, "Latency 0"}};
  // One history and one string serve all the cases. The latencies 0, 3 and 0 therefore end up as
  // the last three plot samples, and each call has to replace the text, since an appended one
  // would fail the whole-string comparison.
  LatencyHistory h;
  String text;
  for (const Case& c : cases) {
    // The counts are unsigned: 12 - 9 gives 3, but a plain 5 - 7 would wrap round to a huge
    // number, so that case checks that the subtraction is held at 0.
    EXPECT_EQ(h.PushFrameCounts(c.submitted, c.completed, text), c.latency);
    EXPECT_STREQ(text.c_str(), c.text);
  }
  f32 plot[LatencyHistory::kSamples];
  h.Plot(plot);
  EXPECT_EQ(plot[253], 0.0f);
  EXPECT_EQ(plot[254], 3.0f);
  EXPECT_EQ(plot[255], 0.0f);
}

TEST(ReadoutTest, Texts) {
  DistanceReadout d;
  d.label = "gap";
  d.from = Vec3{1, 2, 3};
  // The difference is (3, 4, 0), whose length is exactly 5. The text carries six decimals, so a
  // change of number format shows here.
  d.to = Vec3{4, 6, 3};
  String text;
  FormatDistanceReadout(d, text);
  EXPECT_STREQ(text.c_str(), "gap : 5.000000");

  ComputedValueReadout v;
  v.label = "slope";
  v.value = 0.25f;
  v.valid = true;
  FormatComputedValue(v, text);
  EXPECT_STREQ(text.c_str(), "slope : 0.250000");
  // The value is still 0.25; clearing the flag alone has to replace the number with the fixed
  // wording. That wording is compared letter for letter, here and in the drawing test further
  // down.
  v.valid = false;
  FormatComputedValue(v, text);
  EXPECT_STREQ(text.c_str(), "slope : can't be calcinated");
}

TEST(NearbyEntityTest, LineFormat) {
  NearbyEntity e;
  e.name = "crate_01";
  e.defName = "props.crate";
  e.distance = 3.14159f;
  e.world = true;
  String line;
  FormatNearbyEntity(e, "Prop", line);
  // Compares the whole line including its padding: the names fill space-padded columns, and the
  // distance 3.14159 is cut to two decimals. No mass appears, because the entity's mass is still
  // at its default.
  EXPECT_STREQ(line.c_str(), "Prop             crate_01             props.crate      dist=3.14   world=Y");
  e.world = false;
  // A mass that has been set adds a field at the end of the line; the columns before it keep their
  // places.
  e.mass = 1500;
  FormatNearbyEntity(e, "Prop", line);
  EXPECT_STREQ(line.c_str(), "Prop             crate_01             props.crate      dist=3.14   world=N mass=1500");
}

// ---- write-backs of the tool windows ----

TEST_F(AppDebugTest, WindowVariablesTakeTheWindowsResult) {
  CVar* screenshot = CVar::Find("g_showScreenshotWindow");
  CVar* decals = CVar::Find("PartsDecals.ConfigWindow");
  // Find gives null for a name that is not registered. ASSERT leaves the test at that point,
  // before the pointers are used below.
  ASSERT_NE(screenshot, nullptr);
  ASSERT_NE(decals, nullptr);
  screenshot->SetInt(1);
  StoreScreenshotWindowOpen(true);
  EXPECT_EQ(screenshot->Int(), 1);
  StoreScreenshotWindowOpen(false);
  EXPECT_EQ(screenshot->Int(), 0);

  // Set to 1 first, so that the 0 read afterwards can only come from the close call and not from a
  // value that was already 0.
  decals->SetInt(1);
  ClosePartsDecalsWindow();
  EXPECT_EQ(decals->Int(), 0);

  EXPECT_FALSE(ToolWindowsRun(false, true));
  EXPECT_FALSE(ToolWindowsRun(true, false));
  EXPECT_TRUE(ToolWindowsRun(true, true));
}

// The 3D search view's second mode (every reached portal) must be reachable from the console.
TEST_F(AppDebugTest, TheSearchTreeViewTakesItsEveryPortalMode) {
  CVar* mode = CVar::Find("Nav3d.AStarDebug");
  ASSERT_NE(mode, nullptr);
  // Both checks are needed: SetString has to accept the value, and reading it back as 2 shows that
  // it was not clamped to a smaller mode.
  EXPECT_TRUE(mode->SetString("2"));
  EXPECT_EQ(mode->Int(), 2);
  // The variable outlives this test, so the mode goes back to its default for whatever runs next.
  mode->ResetToDefault();
}

TEST(WindEditTest, DirectionAndForceAfterAnEdit) {
  struct Case {
    Vec3 in;
    f32 force;
    Vec3 direction;
    f32 forceOut;
  };
  // The component of a unit vector at 45 degrees. The last case needs it: (3, 0, 4) is first
  // clamped to (1, 0, 1) and then normalised to (h, 0, h). Normalising before the clamp would give
  // (0.6, 0, 0.8) instead.
  const f32 h = 1.0f / std::sqrt(2.0f);
  // The first two cases guard the division by the length. The second has a squared length of
  // 1e-14, below the 1e-12 limit, so it becomes an exact zero vector rather than a unit vector
  // made from noise.
  const Case cases[] = {
      {Vec3{0, 0, 0}, 0.5f, Vec3{0, 0, 0}, 0.5f},       // stays zero
      {Vec3{1e-7f, 0, 0}, 0.5f, Vec3{0, 0, 0}, 0.5f},   // squared length under 1e-12
      {Vec3{0, 0, -0.5f}, 1.5f, Vec3{0, 0, -1}, 1.0f},  // normalised, force clamped
      {Vec3{3, 0, 4}, -1.0f, Vec3{h, 0, h}, 0.0f},      // clamped to the slider first
  };
  for (const Case& c : cases) {
    WindDebugSettings wind;
    wind.direction = c.in;
    wind.force = c.force;
    ApplyWindEdit(wind);
    EXPECT_NEAR(wind.direction.x, c.direction.x, 1e-6f) << c.in.x;
    EXPECT_NEAR(wind.direction.y, c.direction.y, 1e-6f) << c.in.x;
    EXPECT_NEAR(wind.direction.z, c.direction.z, 1e-6f) << c.in.x;
    // Compared exactly, unlike the direction: the force is either left as it was or set to a
    // limit, 0 or 1, so no rounding enters.
    EXPECT_EQ(wind.force, c.forceOut);
  }
}

// ---- entity labels ----

// A small class tree with ids descending along each chain, as registration gives them.
struct FakeClasses {
  // Ids start at 1 because 0 fills the unused slots of a descriptor's id list. The last enumerator
  // is 12, so the array below has 13 entries and entry 0 stays unused. A new class needs a larger
  // array and a chain call.
  enum : u16 { ENTITY = 1, LIGHT, CAR, TOUCHABLE, CLIP, AREA_CLIP, EFFECT, PATH, DECAL, COLLISION, POINT_LIGHT, PROP };
  ClassDescriptor d[13];
  // Holds pointers into this object's own array, so pass the structure by reference: a copy would
  // still point at the first object's descriptors.
  LabelClasses classes;
  FakeClasses() {
    // Fills one descriptor: its own id in slot 0, then the ancestors from nearest to farthest,
    // then zeros. POINT_LIGHT gets 11, 2, 1, 0 and so on. The ancestors must fit in the kIdCount -
    // 1 slots after the first.
    auto chain = [&](u16 id, std::initializer_list<u16> ancestors) {
      ClassDescriptor& c = d[id];
      c.ids[0] = id;
      u32 i = 1;
      for (u16 a : ancestors) c.ids[i++] = a;
      for (; i < ClassDescriptor::kIdCount; ++i) c.ids[i] = 0;
    };
    chain(ENTITY, {});
    for (u16 id : {LIGHT, CAR, TOUCHABLE, CLIP, AREA_CLIP, EFFECT, PATH, DECAL, COLLISION, PROP}) chain(id, {ENTITY});
    // The one class here with a parent below ENTITY. It shows that a mode matches derived classes
    // too: mode 5 has to take it because LIGHT is among its ancestors.
    chain(POINT_LIGHT, {LIGHT, ENTITY});
    // PROP gets no entry, so it stands for an ordinary entity that belongs to none of the special
    // label classes.
    classes.light = &d[LIGHT];
    classes.car = &d[CAR];
    classes.touchable = &d[TOUCHABLE];
    classes.clip = &d[CLIP];
    classes.areaClipVolume = &d[AREA_CLIP];
    classes.effect = &d[EFFECT];
    classes.pathObject = &d[PATH];
    classes.decal = &d[DECAL];
    classes.sceneCollision = &d[COLLISION];
  }
};

TEST(LabelModeTest, WhichClassesEachModeTakes) {
  FakeClasses f;
  using F = FakeClasses;
  // The order matters: the loop below collects ids in this order and compares whole vectors, so
  // each case has to list its classes in the same sequence.
  const u16 all[] = {F::LIGHT, F::CAR,   F::TOUCHABLE, F::CLIP,        F::AREA_CLIP, F::EFFECT,
                     F::PATH,  F::DECAL, F::COLLISION, F::POINT_LIGHT, F::PROP};
  struct Case {
    u32 mode;
    std::vector<u16> taken;
  };
  // Mode 1 leaves out lights and scene collision, while modes 9 and 15 leave out scene collision
  // alone. Modes 3 to 8 each pick one group, and mode 4 groups touchables with both kinds of clip.
  // Modes 0 and 16 select nothing. Mode 2 is checked separately below because it depends on the
  // network id.
  const Case cases[] = {
      {0, {}},
      {1, {F::CAR, F::TOUCHABLE, F::CLIP, F::AREA_CLIP, F::EFFECT, F::PATH, F::DECAL, F::PROP}},
      {3, {F::CAR}},
      {4, {F::TOUCHABLE, F::CLIP, F::AREA_CLIP}},
      {5, {F::LIGHT, F::POINT_LIGHT}},
      {6, {F::EFFECT}},
      {7, {F::PATH}},
      {8, {F::DECAL}},
      {9,
       {F::LIGHT, F::CAR, F::TOUCHABLE, F::CLIP, F::AREA_CLIP, F::EFFECT, F::PATH, F::DECAL, F::POINT_LIGHT, F::PROP}},
      {15,
       {F::LIGHT, F::CAR, F::TOUCHABLE, F::CLIP, F::AREA_CLIP, F::EFFECT, F::PATH, F::DECAL, F::POINT_LIGHT, F::PROP}},
      {16, {}},
  };
  for (const Case& c : cases) {
    std::vector<u16> taken;
    for (u16 id : all)
      if (LabelModeSelects(c.mode, f.d[id], 7, f.classes)) taken.push_back(id);
    EXPECT_EQ(taken, c.taken) << "mode " << c.mode;
  }
  // Mode 2 goes by the network id alone, and still never takes scene collision.
  EXPECT_TRUE(LabelModeSelects(2, f.d[F::PROP], 7, f.classes));
  EXPECT_FALSE(LabelModeSelects(2, f.d[F::PROP], kNoNetworkId, f.classes));
  EXPECT_FALSE(LabelModeSelects(2, f.d[F::COLLISION], 7, f.classes));
  // A class the program does not link takes nothing.
  LabelClasses none;
  EXPECT_FALSE(LabelModeSelects(3, f.d[F::CAR], 7, none));
  // Without a light class to compare with, mode 1 cannot recognise a light as something to leave
  // out and takes it; with the full class table the same descriptor is refused.
  EXPECT_TRUE(LabelModeSelects(1, f.d[F::LIGHT], 7, none));
}

TEST(LabelAlphaTest, FadesInSquaredDistance) {
  struct Case {
    f32 distance;
    u32 alpha;
  };
  // 43.75: 255 * (2500 - 1914.0625) / (2500 - 1406.25) = 136.6
  const Case cases[] = {{0, 255}, {37.5f, 255}, {43.75f, 136}, {49.99f, 0}, {50, 0}, {80, 0}};
  // The fade is linear in the squared distance and the result is truncated, so 136.6 becomes 136.
  // At 37.5 the formula gives exactly 255; closer values have to be held at 255. At 49.99 it gives
  // about 0.23, hence 0, and beyond 50 the negative result has to be held at 0.
  for (const Case& c : cases) EXPECT_EQ(LabelAlpha(c.distance), c.alpha) << c.distance;
}

// Builds a candidate that passes every visibility rule: it has a scene item, is drawn in the view
// and has a box of 2 units a side around its origin. Tests then switch off single fields. The
// network id and the model flag keep their defaults. The class pointer refers into f, which has to
// outlive the candidate.
LabelCandidate Candidate(const FakeClasses& f, u16 cls, i32 id, const Vec3& at) {
  LabelCandidate c;
  c.cls = &f.d[cls];
  c.id = id;
  c.className = "Thing";
  c.defName = StringView("things.one");
  c.origin = at;
  c.worldBounds = Aabb{at - Vec3{1, 1, 1}, at + Vec3{1, 1, 1}};
  c.hasSceneItem = true;
  c.visibleInView = true;
  c.boundsInFrustum = true;
  return c;
}

TEST(EntityLabelsTest, VisibilityDistanceAndText) {
  FakeClasses f;
  using F = FakeClasses;
  std::vector<LabelCandidate> c;
  c.push_back(Candidate(f, F::PROP, 1, Vec3{10, 0, 0}));   // labelled, opaque
  c.push_back(Candidate(f, F::PROP, 2, Vec3{70, 0, 0}));   // debug view only
  c.push_back(Candidate(f, F::PROP, 3, Vec3{120, 0, 0}));  // too far for both
  c.push_back(Candidate(f, F::PROP, 4, Vec3{5, 0, 0}));
  c.back().visibleInView = false;  // has a scene item that the view did not draw
  c.push_back(Candidate(f, F::PROP, 5, Vec3{6, 0, 0}));
  c.back().hasSceneItem = false;  // no scene item: its box is in the frustum
  c.back().visibleInView = false;
  c.push_back(Candidate(f, F::PROP, 6, Vec3{7, 0, 0}));
  c.back().hasSceneItem = false;
  c.back().boundsInFrustum = false;
  // A path object is measured to its box: its origin is 60 away, its box reaches to 45.
  c.push_back(Candidate(f, F::PATH, 7, Vec3{60, 0, 0}));
  c.back().worldBounds = Aabb{Vec3{45, -1, -1}, Vec3{75, 1, 1}};

  RecordingSink sink;
  const LabelPassResult r =
      DrawEntityLabels(9, c.data(), static_cast<u32>(c.size()), Vec3{0, 0, 0}, true, f.classes, sink);
  // These are indices into the candidate array, not entity ids: 0, 1, 4 and 6 are the entities 1,
  // 2, 5 and 7. Entity 2 at distance 70 is past the label range but still gets its debug view.
  // Entity 3 is too far for both, entity 4 is not drawn in the view, and entity 6 has its box
  // outside the frustum.
  EXPECT_EQ(std::vector<u32>(r.debugViews.begin(), r.debugViews.end()), (std::vector<u32>{0, 1, 4, 6}));
  EXPECT_EQ(r.labels, 3u);
  ASSERT_EQ(sink.texts.size(), 6u);
  EXPECT_EQ(sink.texts[0].text, "1:Thing");
  EXPECT_EQ(sink.texts[0].line, 0);
  EXPECT_EQ(sink.texts[0].color, 0xffffffffu);
  EXPECT_EQ(sink.texts[1].text, "def: things.one");
  EXPECT_EQ(sink.texts[1].line, 1);
  EXPECT_EQ(sink.texts[2].text, "5:Thing");
  EXPECT_EQ(sink.texts[4].text, "7:Thing");
  // The alpha follows the distance to the box, 45: 255 * (2500 - 2025) / 1093.75 = 110.7, cut to
  // 110. The top byte holds the alpha over a white text.
  EXPECT_EQ(sink.texts[4].color, (LabelAlpha(45.0f) << 24) | 0xffffffu);
  EXPECT_EQ(sink.texts[4].at.x, 60.0f);  // at the origin, not the nearest point
}

TEST(EntityLabelsTest, CarsIgnoreVisibilityAndLabelsStopAt256) {
  FakeClasses f;
  using F = FakeClasses;
  std::vector<LabelCandidate> c;
  for (i32 i = 0; i < 300; ++i) {
    // All the cars share one place 10 units away, well within label range, so neither distance nor
    // fading can be what stops the labels at 256.
    c.push_back(Candidate(f, F::CAR, i, Vec3{0, 0, 10}));
    c.back().visibleInView = false;
    c.back().boundsInFrustum = false;
  }
  RecordingSink sink;
  // The false argument leaves out the def line that the previous test asked for with true. Each
  // label is then a single text, which is why the text count equals the label count.
  const LabelPassResult r = DrawEntityLabels(3, c.data(), static_cast<u32>(c.size()), Vec3{}, false, f.classes, sink);
  EXPECT_EQ(r.labels, 256u);
  EXPECT_EQ(sink.texts.size(), 256u);
  EXPECT_EQ(r.debugViews.Size(), 300u);  // the entities' own debug views are not capped
  // The same invisible cars are dropped in a mode that keeps the visibility rule.
  RecordingSink other;
  EXPECT_EQ(DrawEntityLabels(9, c.data(), static_cast<u32>(c.size()), Vec3{}, false, f.classes, other).labels, 0u);
}

TEST(EntityLabelsTest, BoundsOfModelEntitiesUpTo128) {
  FakeClasses f;
  std::vector<LabelCandidate> c;
  // 140 entities, so that more than 128 remain once the first three have been changed below, and
  // the limit is really reached.
  for (i32 i = 0; i < 140; ++i) {
    c.push_back(Candidate(f, FakeClasses::PROP, i, Vec3{0, 0, 200}));  // beyond the label distances
    c.back().hasModel = true;
  }
  c[0].hasModel = false;       // no model
  c[1].hasSceneItem = false;   // no scene item (its box is in the frustum, so it is taken)
  c[2].visibleInView = false;  // not drawn in the view: not taken
  // The last argument is left at its default here, which asks for no bounds: the list has to stay
  // empty although the same candidates fill it in the second run.
  RecordingSink off;
  EXPECT_TRUE(
      DrawEntityLabels(9, c.data(), static_cast<u32>(c.size()), Vec3{}, false, f.classes, off).modelEntities.Empty());

  RecordingSink sink;
  const LabelPassResult r =
      DrawEntityLabels(9, c.data(), static_cast<u32>(c.size()), Vec3{}, false, f.classes, sink, true);
  ASSERT_EQ(r.modelEntities.Size(), 128u);
  // The list holds candidate indices. The first being 3 and the last 130 fits 128 entries without
  // a gap, as 130 - 3 + 1 = 128. Entries 0, 1 and 2 are therefore all left out, and those from 131
  // on fall to the limit.
  EXPECT_EQ(r.modelEntities[0], 3u);
  EXPECT_EQ(r.modelEntities[127], 130u);
  EXPECT_TRUE(sink.texts.empty());
  // The result refers to the candidates by index, so the same array has to be passed, unchanged
  // since the label pass. A box has 12 edges, and with the centres at z = 200 and a half size of 1
  // each corner lies at 199 or 201.
  DrawEntityBounds(c.data(), r, sink);
  ASSERT_EQ(sink.lines.size(), 128u * 12u);
  for (const auto& l : sink.lines) {
    EXPECT_EQ(l.color, kEntityBoundsColor);
    EXPECT_TRUE(l.from.z == 199.0f || l.from.z == 201.0f);
  }
}

TEST_F(AppDebugTest, CandidateFromAnEntity) {
  EngineEntity e;
  Transform t;
  t.position = Vec3{10, 0, 0};
  t.scale = Vec3{2, 2, 2};
  // The bounds checked below depend on this transform, so the test stops here if it is refused.
  ASSERT_TRUE(e.SetTransform(t));
  const LabelCandidate c = LabelCandidate::FromEntity(e);
  EXPECT_EQ(c.cls, e.GetClass());
  EXPECT_STREQ(c.className, e.GetClass()->Name());
  // A fresh entity has no network id, scene item, model or def. The candidate has to say so with
  // its neutral values, which the label rules then read: a missing scene item, for example, makes
  // the box in the frustum decide.
  EXPECT_EQ(c.networkId, kNoNetworkId);
  EXPECT_FALSE(c.hasSceneItem);
  EXPECT_FALSE(c.hasModel);
  EXPECT_EQ(c.origin, t.position);
  // The local box (-1..1) scaled by 2 around the position.
  EXPECT_EQ(c.worldBounds.min.x, 8.0f);
  EXPECT_EQ(c.worldBounds.max.x, 12.0f);
  EXPECT_EQ(c.worldBounds.max.y, 2.0f);
  EXPECT_EQ(c.defName.len, 0u);
}

// ---- other drawings of the pass ----

TEST(GroundGridTest, CentreFollowsTheCameraOnlyInCameraMode2) {
  struct Case {
    i32 camMode;
    Vec3 camera;
    f32 cx, cz;
  };
  // In mode 2 the centre is the camera position rounded down to a multiple of 10: 23 gives 20 and
  // -7 gives -10. The last case tells rounding down from cutting off the fraction, since -0.5 has
  // to give -10 and not 0, while 9.99 still gives 0.
  const Case cases[] = {
      {0, Vec3{23, 5, -7}, 0, 0},
      {1, Vec3{23, 5, -7}, 0, 0},
      {2, Vec3{23, 5, -7}, 20, -10},
      {2, Vec3{-0.5f, 0, 9.99f}, -10, 0},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    DrawGroundGrid(c.camera, c.camMode, sink);
    // The grid spans 20 units to each side of its centre with lines one unit apart, so there are
    // 41 lines in each direction and 82 in all.
    ASSERT_EQ(sink.lines.size(), 82u);
    f32 minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    for (const auto& l : sink.lines) {
      EXPECT_EQ(l.from.y, 0.0f);
      EXPECT_EQ(l.color, kGroundGridColor);
      for (const Vec3& p : {l.from, l.to}) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
      }
    }
    EXPECT_EQ(minX, c.cx - 20) << c.camMode;
    EXPECT_EQ(maxX, c.cx + 20) << c.camMode;
    EXPECT_EQ(minZ, c.cz - 20) << c.camMode;
    EXPECT_EQ(maxZ, c.cz + 20) << c.camMode;
    // One unit apart: the lines along z sit at every whole x of the span.
    EXPECT_EQ(sink.lines[1].from.z - sink.lines[3].from.z, -1.0f);
  }
}

TEST(RecordedCameraTest, TwoBoxesRedAndGreen) {
  RecordedCamera cam;
  // With identity matrices the box corners come out unchanged: x and y at -1 or 1 and z at 0 or 1.
  // Row 3 of a matrix holds its translation, so the second box is the same one moved by 5 along x.
  cam.frustum[0] = Matrix4::Identity();
  cam.frustum[1] = Matrix4::Identity();
  cam.frustum[1].m[3][0] = 5;  // moved along x
  RecordingSink sink;
  DrawRecordedCameras(&cam, 1, sink);
  ASSERT_EQ(sink.lines.size(), 24u);
  for (u32 i = 0; i < 24; ++i) {
    const auto& l = sink.lines[i];
    EXPECT_EQ(l.color, kRecordedCameraColors[i / 12]);
    const f32 shift = i < 12 ? 0.0f : 5.0f;
    for (const Vec3& p : {l.from, l.to}) {
      EXPECT_EQ(std::fabs(p.x - shift), 1.0f);
      EXPECT_EQ(std::fabs(p.y), 1.0f);
      EXPECT_TRUE(p.z == 0.0f || p.z == 1.0f);
    }
    // Each edge changes one coordinate only.
    const u32 changed = (l.from.x != l.to.x) + (l.from.y != l.to.y) + (l.from.z != l.to.z);
    EXPECT_EQ(changed, 1u);
  }
  // Red sits in the lowest byte of these colours and alpha in the highest, so 0xff0000ff is opaque
  // red.
  EXPECT_EQ(kRecordedCameraColors[0], 0xff0000ffu);
  EXPECT_EQ(kRecordedCameraColors[1], 0xff00ff00u);
}

TEST(ReadoutDrawTest, LineUnlessDisplayMode4AndBoxedText) {
  DistanceReadout d;
  d.shown = true;
  d.label = "d";
  d.to = Vec3{3, 4, 0};
  d.screenX = 100;
  d.screenY = 50;
  // Display mode 4 drops the line in the world but keeps the text, so the label is checked in both
  // modes.
  for (u32 mode : {0u, 4u}) {
    RecordingSink sink;
    DrawDistanceReadout(d, mode, sink);
    EXPECT_EQ(sink.lines.size(), mode == 4 ? 0u : 1u);
    if (!sink.lines.empty()) {
      EXPECT_EQ(sink.lines[0].color, kReadoutLineColor);
    }
    ASSERT_EQ(sink.labels.size(), 1u);
    EXPECT_EQ(sink.labels[0].value, "d : 5.000000");
    EXPECT_EQ(sink.labels[0].text, 0xff00ff00u);
    EXPECT_EQ(sink.labels[0].back, 0x80000000u);
    EXPECT_EQ(sink.labels[0].x, 100.0f);
  }
  d.shown = false;
  // One sink takes both hidden readouts and then the shown one. The single label found at the end
  // therefore also proves that the hidden ones added nothing.
  RecordingSink hidden;
  DrawDistanceReadout(d, 0, hidden);
  ComputedValueReadout v;
  DrawComputedValue(v, hidden);
  EXPECT_TRUE(hidden.lines.empty() && hidden.labels.empty());
  v.shown = true;
  v.label = "k";
  // The valid flag has not been set, so a readout that is shown without a value still draws its
  // label, with the fixed wording.
  DrawComputedValue(v, hidden);
  ASSERT_EQ(hidden.labels.size(), 1u);
  EXPECT_EQ(hidden.labels[0].value, "k : can't be calcinated");
}

TEST(BodyMassTest, ModesOneAndTwo) {
  BodyMass b;
  b.world = Matrix4::Identity();
  b.world.m[3][1] = 2;
  b.mass = 1250.5f;
  struct Case {
    u32 mode;
    size_t texts, lines;
  };
  // Mode 1 writes the mass at the body's position, mode 2 adds three lines of length 1 to it, and
  // modes 0 and 3 draw nothing. The text's height of 2 comes from the translation set in row 3 of
  // the matrix.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 1, 3}, Case{3, 0, 0}}) {
    RecordingSink sink;
    DrawBodyMasses(&b, 1, c.mode, sink);
    EXPECT_EQ(sink.texts.size(), c.texts) << c.mode;
    EXPECT_EQ(sink.lines.size(), c.lines) << c.mode;
    if (!sink.texts.empty()) {
      EXPECT_EQ(sink.texts[0].text, "mass=1250.5");
      EXPECT_EQ(sink.texts[0].at.y, 2.0f);
    }
    for (const auto& l : sink.lines) EXPECT_FLOAT_EQ((l.to - l.from).Length(), 1.0f);
  }
}

TEST(ViewRequestQueueTest, OneRequestPerReadyState) {
  struct Log {
    std::vector<std::pair<int, void*>> calls;
  } log;
  // The callbacks are plain function pointers, which a lambda can become only without captures.
  // The log therefore travels through the user pointer, and the number tells which request ran.
  auto first = [](void* user, void* list) { static_cast<Log*>(user)->calls.push_back({1, list}); };
  auto second = [](void* user, void* list) { static_cast<Log*>(user)->calls.push_back({2, list}); };
  int commandList = 0;
  ViewRequestQueue q;
  EXPECT_EQ(q.GetState(), ViewRequestQueue::IDLE);
  q.MarkReady();  // nothing waits: stays idle
  EXPECT_EQ(q.GetState(), ViewRequestQueue::IDLE);
  q.Push(first, &log);
  q.Push(second, &log);
  // The first push takes the queue from IDLE to WAITING, and the second leaves it there. Pushing
  // is not enough to run anything: MarkReady has to come between a push and RunReady.
  EXPECT_EQ(q.GetState(), ViewRequestQueue::WAITING);
  EXPECT_FALSE(q.RunReady(&commandList));  // not ready yet
  EXPECT_TRUE(log.calls.empty());
  q.MarkReady();
  EXPECT_EQ(q.GetState(), ViewRequestQueue::READY);
  EXPECT_TRUE(q.RunReady(&commandList));
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].first, 1);
  EXPECT_EQ(log.calls[0].second, &commandList);
  // One RunReady takes out one request, the oldest. As another remains, the queue drops back to
  // WAITING and refuses to run until it is marked ready again; after the last request it returns
  // to IDLE.
  EXPECT_EQ(q.Size(), 1u);
  EXPECT_EQ(q.GetState(), ViewRequestQueue::WAITING);  // the second one waits for the next frame
  EXPECT_FALSE(q.RunReady(&commandList));
  q.MarkReady();
  EXPECT_TRUE(q.RunReady(&commandList));
  EXPECT_EQ(log.calls.back().first, 2);
  EXPECT_EQ(q.GetState(), ViewRequestQueue::IDLE);
  EXPECT_EQ(q.Size(), 0u);
}

TEST(PlayerCameraTest, ConnectedSlotsOnly) {
  PlayerCameraDebug players[kDebugPlayerSlots];
  players[3].connected = true;
  players[3].position = Vec3{1, 2, 3};
  players[3].direction = Vec3{1, 0, 0};
  players[31].connected = true;
  players[31].direction = Vec3{0, 1, 0};  // straight up still gets a frustum
  RecordingSink sink;
  DrawPlayerCameras(players, kDebugPlayerSlots, 60.0f, 1.5f, sink);
  // Two of the slots are connected. Each text is the slot's own index, 3 and 31, and not its
  // position among the connected players.
  ASSERT_EQ(sink.texts.size(), 2u);
  EXPECT_EQ(sink.texts[0].text, "3");
  EXPECT_EQ(sink.texts[1].text, "31");
  EXPECT_EQ(sink.texts[0].at, players[3].position);
  // Per slot: the frustum's four edges, far rectangle and centre line, then the 10-unit direction line.
  ASSERT_EQ(sink.lines.size(), 2u * 10u);
  // The first slot's lines are 0 to 9: four edges, four sides of the far rectangle and the centre
  // line fill 0 to 8, so 9 is the direction line. It runs from (1, 2, 3) along x for 10 units to
  // (11, 2, 3).
  const auto& dir = sink.lines[9];
  EXPECT_EQ(dir.from, players[3].position);
  EXPECT_EQ(dir.to, (Vec3{11, 2, 3}));
  for (const auto& l : sink.lines) {
    EXPECT_EQ(l.color, 0xffffffffu);
    // Catches a view direction parallel to the up axis, as in slot 31, where a zero-length side
    // vector would turn the frustum's corners into NaN.
    EXPECT_TRUE(std::isfinite(l.to.x) && std::isfinite(l.to.y) && std::isfinite(l.to.z));
  }
}

TEST_F(AppDebugTest, ViewPassFollowsTheViewFlags) {
  FakeClasses f;
  CVar* camMode = CVar::Find("cam_mode");
  ASSERT_NE(camMode, nullptr);
  camMode->SetInt(0);
  AppDebugState state;
  state.distance.shown = true;
  state.distance.label = "d";
  state.computed.shown = true;
  state.computed.label = "c";
  state.bodyMasses.PushBack(BodyMass{Matrix4::Identity(), 2.0f});
  RecordedCamera cam;
  cam.frustum[0] = cam.frustum[1] = Matrix4::Identity();
  state.recordedCameras.PushBack(cam);
  int ran = 0;
  // Pushed and marked ready once, before the loop, while the state is shared by all the cases. A
  // count of 1 at the end thus shows that later passes did not run the request again.
  state.viewRequests.Push([](void* user, void*) { ++*static_cast<int*>(user); }, &ran);
  state.viewRequests.MarkReady();
  const LabelCandidate prop = Candidate(f, FakeClasses::PROP, 9, Vec3{0, 0, 5});

  struct Case {
    u32 flags;
    bool recorded;
    size_t lines, texts, labels;
  };
  const Case cases[] = {
      {0, false, 0, 0, 0},
      {1, false, 0, 1, 0},                        // label mode 1
      {VIEW_DEBUG_GROUND_GRID, false, 82, 0, 0},  // grid only
      {VIEW_DEBUG_GENERAL, false, 1, 1, 2},       // distance line, mass text, two readouts
      {VIEW_DEBUG_GENERAL | 5, false, 1, 1, 2},   // mode 5 (lights) takes the prop out
      {0, true, 24, 0, 0},                        // the recorded camera's two boxes
  };
  for (const Case& c : cases) {
    // The inputs ask for both readouts and the masses in every case, so the flags alone decide
    // what appears. The recorded cameras have a switch of their own and draw even with flags 0.
    AppViewDebugInputs in;
    in.flags = c.flags;
    in.candidates = &prop;
    in.candidateCount = 1;
    in.showDistance = in.showComputed = true;
    in.massMode = 1;
    in.showRecordedCameras = c.recorded;
    RecordingSink sink;
    ComposeViewDebug(state, in, f.classes, &ran, sink);
    EXPECT_EQ(sink.lines.size(), c.lines) << c.flags;
    EXPECT_EQ(sink.texts.size(), c.texts) << c.flags;
    EXPECT_EQ(sink.labels.size(), c.labels) << c.flags;
  }
  // The ready request ran in the first view's pass and only there.
  EXPECT_EQ(ran, 1);
}

// The debug pass draws the "Navmesh" window into the developer tools' frame only while the window's
// switch is on; what is picked there changes the mesh and the layers the pass draws.
TEST_F(AppDebugTest, TheNavMeshWindowIsDrawnIntoTheDeveloperFrameWhileItsSwitchIsOn) {
  FakeClasses f;
  NavigationSystem::Create();
  NavMeshDebug() = NavMeshDebugState{};
  // The context current before the test is kept and put back at the end, so the private one does
  // not stay current after it is destroyed.
  ImGui::Context* before = ImGui::GetCurrentContext();
  ImGui::Context* ui = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui);
  AppDebugState state;
  AppViewDebugInputs in;
  in.flags = VIEW_DEBUG_NAVMESH;
  // Runs one complete developer frame around the debug pass. A queued value or click takes effect
  // when the window draws its widget inside such a frame, so each queued edit is followed by a
  // call of this.
  auto frame = [&]() {
    ui->NewFrame();
    RecordingSink sink;
    ComposeViewDebug(state, in, f.classes, nullptr, sink);
    ui->EndFrame();
  };
  // Queued while the window's switch is off: with no window drawn, the edit must not reach the
  // mesh setting, which has to read 0 after this frame.
  EXPECT_TRUE(ui->QueueValue("Navmesh/Mesh", 2.0f));
  frame();
  const bool shownWhileOff = ui->Find("Navmesh") != nullptr;
  const u32 meshWhileOff = NavMeshDebug().debugMesh;

  ui->SetSwitch(kNavMeshWindowSwitch, true);
  EXPECT_TRUE(ui->QueueValue("Navmesh/Mesh", 2.0f));  // "Large" with an empty mask
  frame();
  const ImGui::WidgetRecord* combo = ui->Find("Navmesh/Mesh");
  const u32 mesh = NavMeshDebug().debugMesh, mask = NavMeshDebug().drawMask;
  // The widget's texts are copied while the context exists. The results are gathered in locals and
  // checked after the clean-up at the end, so a failed check cannot leave this context or the
  // navigation system behind for the next test.
  const std::string chosen = combo ? std::string(combo->format.c_str()) : std::string();
  const ImGui::WidgetRecord* triangles = ui->Find("Navmesh/Landscape triangles");
  const std::string tip = triangles ? std::string(triangles->tooltip.c_str()) : std::string();
  EXPECT_TRUE(ui->QueueValue("Navmesh/Info", 1.0f));
  EXPECT_TRUE(ui->QueueValue("Navmesh/Mesh", 7.0f));  // past the list: the last entry
  frame();
  const u32 maskAfterInfo = NavMeshDebug().drawMask, meshAfterClamp = NavMeshDebug().debugMesh;
  ui->QueueClick("Navmesh/Reset mask");
  frame();
  const u32 maskAfterReset = NavMeshDebug().drawMask;

  ImGui::SetCurrentContext(before);
  ImGui::DestroyContext(ui);
  NavMeshDebug() = NavMeshDebugState{};
  NavigationSystem::Destroy();
  EXPECT_FALSE(shownWhileOff);
  EXPECT_EQ(meshWhileOff, 0u);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(mesh, 2u);
  // 13 is binary 1101, so the default layers are bits 0, 2 and 3. Picking a mesh while the mask is
  // empty has to fill these in.
  EXPECT_EQ(mask, 13u) << "the default layers";
  EXPECT_EQ(chosen, "Large");
  EXPECT_EQ(tip, "Available only after generation.");
  // The two 13s differ in meaning: the first is the default mask and the second a bit number.
  // Together they give 13 + 8192 = 8205, so ticking the box adds its layer without clearing the
  // defaults.
  EXPECT_EQ(maskAfterInfo, 13u | (1u << 13));
  EXPECT_EQ(meshAfterClamp, 2u);
  EXPECT_EQ(maskAfterReset, 13u);
}

// ---- screen overlays ----

TEST_F(AppDebugTest, NearbyEntitiesOnABoxAsWideAsTheLongestLine) {
  AppDebugState state;
  NearbyEntity a;
  a.classIndex = 0;  // RttiBase, always registered
  a.name = "a";
  a.distance = 1;
  NearbyEntity b = a;
  // The mass makes this entity's line longer than the first one's, so the width of the box has to
  // follow the second line.
  b.mass = 20;
  state.nearby.PushBack(a);
  state.nearby.PushBack(b);
  RecordingOverlayPainter off;
  DrawNearbyEntities(state, 500, 100, off);
  EXPECT_TRUE(off.texts.empty());

  state.showNearby = true;
  RecordingOverlayPainter p;
  DrawNearbyEntities(state, 500, 100, p);
  ASSERT_EQ(p.texts.size(), 2u);
  String expected;
  FormatNearbyEntity(b, ClassRegistry::Get(0)->Name(), expected);
  EXPECT_EQ(p.texts[1].text, expected.c_str());
  // The lines start at (300, 130) for the given 500 and 100, and the second stands 12 lower. Two
  // lines of 12 make the box 24 high, and its width is 8 units for each character of the longest
  // line.
  EXPECT_EQ(p.texts[0].x, 300.0f);
  EXPECT_EQ(p.texts[0].y, 130.0f);
  EXPECT_EQ(p.texts[1].y, 142.0f);
  ASSERT_EQ(p.rectangles.size(), 1u);
  EXPECT_EQ(p.rectangles[0].color, 0x80ffffffu);
  EXPECT_EQ(p.rectangles[0].width, 8.0f * static_cast<f32>(expected.Length()));
  EXPECT_EQ(p.rectangles[0].height, 24.0f);
}

TEST_F(AppDebugTest, ScreenDebugTextOrderAndVoiceChatSwitch) {
  AppDebugState state;
  NearbyEntity e;
  e.name = "n";
  state.nearby.PushBack(e);
  state.showNearby = true;
  ScreenDebugHooks hooks;
  // Each hook writes a distinct word, so the order of the recorded strings shows the order of the
  // calls: the nearby entity's line first, then ai, view and, with the variable on, voice.
  hooks.aiDebugText = [](void*, OverlayPainter& p) { p.DrawText(OverlayPainter::FONT_DEFAULT, 0, 0, 0, "ai"); };
  hooks.gameViewText = [](void*, OverlayPainter& p) { p.DrawText(OverlayPainter::FONT_DEFAULT, 0, 0, 0, "view"); };
  hooks.voiceChatText = [](void*, OverlayPainter& p) { p.DrawText(OverlayPainter::FONT_DEFAULT, 0, 0, 0, "voice"); };
  CVar* voice = CVar::Find("voicechat_draw");
  ASSERT_NE(voice, nullptr);
  for (i32 on : {0, 1}) {
    voice->SetInt(on);
    RecordingOverlayPainter p;
    DrawScreenDebugText(state, hooks, 400, 0, p);
    const std::vector<std::string> texts = p.Strings();
    ASSERT_EQ(texts.size(), on ? 4u : 3u);
    // rfind with position 0 looks for a match at the start of the string and nowhere else, so this
    // says that the line does not begin with a question mark.
    EXPECT_EQ(texts[0].rfind("?", 0), std::string::npos);  // class index 0 is registered
    EXPECT_EQ(texts[1], "ai");
    EXPECT_EQ(texts[2], "view");
    if (on) {
      EXPECT_EQ(texts[3], "voice");
    }
  }
  voice->SetInt(0);
}

TEST_F(AppDebugTest, UltraLowQualityLabel) {
  CVar* ulq = CVar::Find("r_ultraLowQuality");
  ASSERT_NE(ulq, nullptr);
  PerformanceFrameInputs in;
  in.screenWidth = 1000;
  in.screenHeight = 500;
  in.uiScale = 2;
  // The label needs both the variable and the first argument: each is switched off in turn while
  // the other is on, except that the variable is checked first.
  ulq->SetInt(0);
  RecordingOverlayPainter p;
  DrawLowQualityLabel(true, in, p);
  EXPECT_TRUE(p.texts.empty());
  ulq->SetInt(1);
  DrawLowQualityLabel(false, in, p);
  EXPECT_TRUE(p.texts.empty());

  for (bool named : {false, true}) {
    RecordingOverlayPainter q;
    q.hasNamedFont = named;
    DrawLowQualityLabel(true, in, q);
    ASSERT_EQ(q.texts.size(), 1u);
    const auto& t = q.texts[0];
    EXPECT_EQ(t.text, "Ultra low quality");
    EXPECT_EQ(t.color, 0xffd8d8d8u);
    EXPECT_EQ(t.font, named ? OverlayPainter::FONT_BIG : OverlayPainter::FONT_DEFAULT);
    EXPECT_FLOAT_EQ(t.scale, 1.7f);
    // 17 characters of 8 units at 1.7, 10 units (5 UI-scale units) from the right edge.
    EXPECT_FLOAT_EQ(t.x, 1000 - 10 - 17 * 8 * 1.7f);
    // The height comes from the font that was really used, times the text scale, so the same
    // formula holds for the named font and for the default one it falls back to.
    EXPECT_FLOAT_EQ(t.y, 500 - 20 - q.LineHeight(t.font) * 1.7f);
  }
  ulq->SetInt(0);
}

TEST_F(AppDebugTest, ScreenshotNoticeFadesOverItsLastTwoSeconds) {
  AppDebugState state;
  PerformanceFrameInputs in;
  in.screenWidth = 1000;
  in.screenHeight = 500;
  in.frameTime = 0.5f;
  state.screenshotNoticeTimer = kScreenshotNoticeSeconds;
  std::vector<u32> alphas;
  // Fourteen steps of half a second last longer than the notice, so the final frames also cover
  // the time after it has ended: nothing is drawn then, and the timer has to stay at 0 instead of
  // going negative.
  for (u32 frame = 0; frame < 14; ++frame) {
    RecordingOverlayPainter p;
    // The false argument keeps the performance overlay out, so the notice is the one text that can
    // appear.
    DrawPostUiOverlays(state, false, true, in, p);
    EXPECT_GE(state.screenshotNoticeTimer, 0.0f);
    if (p.texts.empty()) continue;
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].text, "Screenshot saved...");
    EXPECT_EQ(p.texts[0].x, (1000 - 19 * 8) / 2.0f);
    EXPECT_EQ(p.texts[0].y, 150.0f);
    EXPECT_EQ(p.texts[0].color & 0xffffffu, 0xffffffu);
    alphas.push_back(p.texts[0].color >> 24);
  }
  // Opaque for the first 3 seconds (timer 4.5 … 2.0 after each step), then down by 63.75 a step.
  EXPECT_EQ(alphas, (std::vector<u32>{255, 255, 255, 255, 255, 255, 191, 128, 64, 0}));
  EXPECT_EQ(state.screenshotNoticeTimer, 0.0f);
}

TEST_F(AppDebugTest, PerformanceOverlayRule) {
  CVar* level = CVar::Find("cl_performanceStats");
  CVar* uiDraw = CVar::Find("ui_draw");
  ASSERT_NE(level, nullptr);
  ASSERT_NE(uiDraw, nullptr);
  level->SetInt(1);
  struct Case {
    bool enabled, client;
    i32 uiDraw;
    bool drawn;
  };
  // The first flag is a precondition for the overlay. With a client, ui_draw decides as well;
  // without one the overlay is drawn even when ui_draw is 0, as the third case shows.
  const Case cases[] = {
      {true, true, 1, true},    {true, true, 0, false},  {true, false, 0, true},
      {false, false, 1, false}, {false, true, 1, false},
  };
  for (const Case& c : cases) {
    uiDraw->SetInt(c.uiDraw);
    AppDebugState state;
    PerformanceFrameInputs in;
    in.frameTime = 0.02f;
    RecordingOverlayPainter p;
    DrawPostUiOverlays(state, c.enabled, c.client, in, p);
    EXPECT_EQ(!p.texts.empty(), c.drawn) << c.enabled << c.client << c.uiDraw;
  }
  uiDraw->SetInt(1);
  level->SetInt(0);
}

TEST_F(AppDebugTest, TheApplicationsOverlayStagesDrawThroughThePainterTheyAreHanded) {
  GameAppBase app;
  CVar* ulq = CVar::Find("r_ultraLowQuality");
  ASSERT_NE(ulq, nullptr);
  ulq->SetInt(1);
  app.DrawLowQualityLabel(nullptr);  // no painter: nothing to draw with
  RecordingOverlayPainter label;
  app.m_uiEnabled = false;
  app.DrawLowQualityLabel(&label);
  EXPECT_TRUE(label.texts.empty());
  app.m_uiEnabled = true;
  app.DrawLowQualityLabel(&label);
  EXPECT_EQ(label.Strings(), std::vector<std::string>{"Ultra low quality"});
  ulq->SetInt(0);

  // The application takes its frame time from this global timer, so the value is saved and put
  // back. One frame of 0.25 s reduces the notice timer from 1 to 0.75.
  const f32 savedDelta = g_FrameTimer.realDelta;
  g_FrameTimer.realDelta = 0.25f;
  app.DebugState().screenshotNoticeTimer = 1.0f;
  RecordingOverlayPainter notice;
  app.DrawPostUiOverlays(&notice);
  EXPECT_TRUE(notice.Has("Screenshot saved..."));
  EXPECT_FLOAT_EQ(app.DebugState().screenshotNoticeTimer, 0.75f);
  g_FrameTimer.realDelta = savedDelta;
}

// The tools stage draws the screenshot window into the developer tools' frame while its variable is
// set; its close button writes 0 back. Outside a developer frame nothing is drawn.
TEST_F(AppDebugTest, TheToolsStageDrawsTheScreenshotWindowWhileItsVariableIsSet) {
  // A minimal set of services: the window state that the tools stage draws and a client area of
  // 1280 by 720, which has to show up in the window's resolution text.
  struct WithWindow final : AppServices {
    ScreenshotWindowState* state = nullptr;
    ScreenshotWindowState* ScreenshotWindow() override { return state; }
    u32 ClientWidth() override { return 1280; }
    u32 ClientHeight() override { return 720; }
  } services;
  CVar* shown = CVar::Find("g_showScreenshotWindow");
  ASSERT_NE(shown, nullptr);
  services.state = ScreenshotWindowState::Create();
  SetAppServices(&services);
  ImGui::Context* before = ImGui::GetCurrentContext();
  ImGui::Context* ui = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui);
  GameAppBase app;
  // The window is looked up before EndFrame, while this frame's widgets are still recorded, and
  // the result is returned as a plain bool that stays valid after the context is gone.
  auto frame = [&]() {
    ui->NewFrame();
    app.UpdateTools();
    const bool drawn = ui->Find("Screenshot/pano/cube") != nullptr;
    ui->EndFrame();
    return drawn;
  };
  shown->SetInt(0);
  const bool drawnWhileOff = frame();
  shown->SetInt(1);
  const bool drawnWhileOn = frame();
  const ImGui::WidgetRecord* size = ui->Find("Screenshot/pano/cube/Resolution: 1280 720");
  const bool sizeShown = size != nullptr;
  ui->QueueClick("Screenshot/pano/cube");
  frame();
  const i32 afterClose = shown->Int();
  ImGui::SetCurrentContext(before);
  ImGui::DestroyContext(ui);
  shown->SetInt(1);
  app.UpdateTools();  // no developer frame: nothing is drawn, the variable stays
  const i32 outsideFrame = shown->Int();
  shown->SetInt(0);
  // The services object is local and the window state belongs to this test. The application has to
  // let go of the services before the state is destroyed and the object goes out of scope.
  SetAppServices(nullptr);
  ScreenshotWindowState::Destroy(services.state);
  EXPECT_FALSE(drawnWhileOff);
  EXPECT_TRUE(drawnWhileOn);
  EXPECT_TRUE(sizeShown) << "preset 0 is the window's client area";
  EXPECT_EQ(afterClose, 0);
  EXPECT_EQ(outsideFrame, 1);
}

// ---- the main view's pass and its painter ----

TEST(ViewConeTest, WhichBoxesTheViewSees) {
  const Vec3 eye{0, 0, 0}, forward{0, 0, 1};
  const auto box = [](Vec3 c, f32 half) {
    return Aabb{Vec3{c.x - half, c.y - half, c.z - half}, Vec3{c.x + half, c.y + half, c.z + half}};
  };
  // The fourth box reaches from z = -3 to 1 and contains the eye although its centre lies behind
  // it, so judging a box by its centre alone would fail. The second is wholly behind and the third
  // wholly beside the view.
  const struct {
    Aabb box;
    bool seen;
    const char* what;
  } cases[] = {
      {box(Vec3{0, 0, 10}, 0.5f), true, "straight ahead"},
      {box(Vec3{0, 0, -10}, 0.5f), false, "behind"},
      {box(Vec3{30, 0, 10}, 0.5f), false, "far off to the side"},
      {box(Vec3{0, 0, -1}, 2.0f), true, "around the eye, mostly behind"},
      {box(Vec3{7, 0, 10}, 0.5f), true, "inside the wide side of a 16:9 view"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BoundsInViewCone(c.box, eye, forward, 45.0f, 16.0f / 9.0f), c.seen) << c.what;
}

TEST(ViewDebugSinkTest, ForwardsToTheViewAndBoxesScreenLabels) {
  ViewDebugDraw view;
  view.SetScreen(800.0f, 600.0f, 10.0f);
  ViewDebugSink sink(view);
  sink.AddLine(Vec3{0, 0, 0}, Vec3{1, 1, 1}, 0xff00ff00u);
  sink.AddText(Vec3{1, 2, 3}, 1, 0xffffffffu, "def: x");  // the entities' debug texts
  sink.ScreenLabel(100.0f, 50.0f, kReadoutTextColor, kReadoutBackColor, "d : 2.0");
  // A line is stored as two vertices. The screen label becomes a text plus one panel for its
  // background, so there are two texts but a single panel.
  EXPECT_EQ(view.LineVertices().Size(), 2u);
  ASSERT_EQ(view.Texts().Size(), 2u);
  EXPECT_FALSE(view.Texts()[0].screen);
  EXPECT_EQ(view.Texts()[0].line, 1);
  EXPECT_TRUE(view.Texts()[1].screen);
  EXPECT_EQ(view.Texts()[1].argb, kReadoutTextColor);
  EXPECT_EQ(view.Total().panels, 1u);
  EXPECT_EQ(sink.ScreenHeight(), 600.0f);
}

TEST(ViewOverlayPainterTest, TextsRectanglesAndLinesReachTheViewAndAreCounted) {
  ViewDebugDraw view;
  ViewOverlayPainter::Counts counts;
  ViewOverlayPainter painter(view, counts);
  // The painter implements two interfaces that each have a DrawText with different arguments.
  // Calling through a reference to the base picks the intended one, and both have to add to the
  // same counts.
  OverlayPainter& screen = painter;
  const OverlayPainter::Point graph[4] = {{0, 0, 1u}, {1, 1, 2u}, {2, 0, 3u}, {3, 1, 4u}};
  screen.DrawPolyline(graph, 4, 1.0f);
  screen.DrawPolyline(graph, 1, 1.0f);  // a single point is no line
  screen.DrawLine(0, 5, 10, 5, 0xffffffffu);
  screen.FillRect(5, 10, 20, 30, 0x80000000u);
  screen.DrawText(OverlayPainter::FONT_NORMAL, 5, 10, 0xffffffffu, "fps: 60");
  IOverlayPainter& input = painter;
  input.DrawText(1, 2, input.ClassColor(2), 1.0f, "message");
  // Four points make three segments, the single point makes none and DrawLine adds one: four
  // lines, stored as eight vertices. Vertices 2 and 3 form the second segment, so vertex 3 is the
  // third point, with colour 3.
  EXPECT_EQ(counts.lines, 4u);
  EXPECT_EQ(counts.rects, 1u);
  EXPECT_EQ(counts.texts, 2u);
  ASSERT_EQ(view.ScreenLineVertices().Size(), 8u);
  EXPECT_EQ(view.ScreenLineVertices()[3].argb, 3u) << "the second segment takes its end point's colour";
  ASSERT_EQ(view.Texts().Size(), 2u);
  EXPECT_EQ(std::string(view.Texts()[1].text.c_str()), "message");
  EXPECT_NE(input.ClassColor(0), input.ClassColor(2));
  EXPECT_EQ(input.ClassColor(7), input.ClassColor(1));
  EXPECT_GT(screen.LineHeight(OverlayPainter::FONT_BIG), screen.LineHeight(OverlayPainter::FONT_NORMAL));
}

// The frame's composition step draws the view's flags into the main view's debug drawing, which is
// what entities' debug views resolve to; the frame after starts empty.
TEST_F(AppDebugTest, TheFramesPassDrawsIntoTheMainViewsDebugDrawing) {
  GameAppBase app;
  // The application's own drawing object is recognised by its address and resolves to itself; an
  // address of anything else gives null.
  EXPECT_EQ(DebugDrawView::Of(&app.MainViewDebugDraw()), &app.MainViewDebugDraw());
  int other = 0;
  EXPECT_EQ(DebugDrawView::Of(&other), nullptr);
  CVar* flags = CVar::Find("MainView.DebugFlags");
  ASSERT_NE(flags, nullptr);
  MainView view;
  view.currentCamera.position = Vec3{3, 1, 4};
  int ran = 0;
  app.DebugState().viewRequests.Push([](void* user, void*) { ++*static_cast<int*>(user); }, &ran);
  app.DebugState().viewRequests.MarkReady();
  flags->SetInt(VIEW_DEBUG_GROUND_GRID);
  app.ComposeFrame(view, nullptr);
  EXPECT_EQ(app.MainViewDebugDraw().LineVertices().Size(), 2u * 2u * 41u) << "41 lines each way";
  EXPECT_EQ(ran, 1) << "the ready one-shot request ran with the frame";
  // Without the grid flag the second frame adds no lines, so a count of 0 shows that those of the
  // first frame were cleared and not carried over.
  flags->SetInt(0);
  app.ComposeFrame(view, nullptr);
  EXPECT_EQ(app.MainViewDebugDraw().LineVertices().Size(), 0u);
  EXPECT_EQ(app.MainViewDebugDraw().Total().frames, 1u);
}

// The network's suspend stops the client metrics once however often it comes, and the resume
// restarts them.
TEST_F(AppDebugTest, SuspendAndResumeHappenOncePerChange) {
  GameAppBase app;
  // A non-zero ping makes the effect of the suspend visible: it has to be back at 0 afterwards.
  app.Metrics().maxPing = 80.0f;
  app.OnSuspend();
  app.OnSuspend();
  EXPECT_TRUE(app.Suspended());
  EXPECT_EQ(app.Metrics().maxPing, 0.0f);
  // Suspends are not counted: one resume ends the state although OnSuspend came twice, and the
  // further resume below leaves it as it is.
  app.OnResume();
  EXPECT_FALSE(app.Suspended());
  EXPECT_GT(app.Metrics().lastReportMs, 0u) << "the next report is counted from the resume";
  app.OnResume();
  EXPECT_FALSE(app.Suspended());
}

}  // namespace
}  // namespace Game_App_AppDebugDraw_test
