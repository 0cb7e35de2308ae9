/*
 * Tests the store of tyre marks on two levels. The SkidMarksTest cases work with strip slots and
 * fading marks directly, often setting a strip's fields by hand; the SkidSegments cases drive
 * StartSegment and UpdateSegment as a moving contact would and look at the decals that result.
 * FakeServices replaces clock, viewers, decals and debug drawing, and keeps what it was told. A
 * strip holds one of a fixed number of slots until it is finished or released, after which its
 * decals live on as fading marks until Update releases them.
 */
#include "Game/WorldEntities/SkidMarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/GameModuleConsole.h"

namespace Game_WorldEntities_SkidMarks_test {
namespace {

// Only its address is used, as the scene's identity. The fake compares against it to see that the
// store passes on the scene it was built with.
int g_scene = 0;

// Besides recording calls it checks some arguments itself, so a wrong scene or parameter slot
// fails in whichever test causes it. Time and viewer distance are plain fields that tests set.
struct FakeServices final : SkidMarkServices {
  f64 now = 100.0;
  f32 viewerDistanceSq = 1.0f;
  std::map<SceneDecalHandle, f32> fades;
  std::map<SceneDecalHandle, f32> drawDistances;
  std::vector<SceneDecalHandle> released;
  std::vector<u16> updated;
  u32 wheelResets = 0;
  struct Line {
    Vec3 from, to;
    u32 argb;
    f32 seconds;
  };
  std::vector<Line> lines;
  std::vector<std::string> texts;

  f64 NowSeconds() override { return now; }
  f32 NearestViewerDistanceSq(const void* scene, SceneDecalHandle) override {
    EXPECT_EQ(scene, &g_scene);
    return viewerDistanceSq;
  }
  void SetFade(const void*, SceneDecalHandle decal, f32 fade) override { fades[decal] = fade; }
  void SetDrawDistance(const void*, SceneDecalHandle decal, f32 d) override { drawDistances[decal] = d; }
  void Release(const void* scene, SceneDecalHandle decal) override {
    EXPECT_EQ(scene, &g_scene);
    released.push_back(decal);
  }
  // Returns a value that depends on the index, so a test can tell which strip's result ExtendStrip
  // handed back. The call order is kept in updated.
  i32 UpdateStrip(SkidMarks&, u16 index, f32) override {
    updated.push_back(index);
    return 10 + index;
  }
  void ResetWheelStrips() override { ++wheelResets; }
  // Preset 1 and 2: a 1 m square texture (tile length = width); 9: no size.
  bool DecalPreset(i32 preset, SkidDecalPreset* out) override {
    if (preset == 1 || preset == 2) {
      *out = SkidDecalPreset{1.0f, 256.0f, 256.0f};
      return true;
    }
    // Found but without a size, which differs from an unknown preset such as 5, where the lookup
    // itself fails.
    if (preset == 9) {
      *out = SkidDecalPreset{};
      return true;
    }
    return false;
  }
  struct Made {
    i32 preset;
    u16 order;
    f32 maxViewDistanceSq;
    SkidDecalShape shape;
    u32 parameter = 0;
  };
  std::map<SceneDecalHandle, Made> decals;
  SceneDecalHandle next = 1000;
  SceneDecalHandle CreateDecal(const void* scene, i32 preset, u32, u16 order, const SkidDecalShape& shape,
                               f32 distanceSq) override {
    EXPECT_EQ(scene, &g_scene);
    decals[next] = Made{preset, order, distanceSq, shape};
    // Handles count up from 1000 and are not reused, so each decal made keeps its own record, even
    // across a replaced store.
    return next++;
  }
  void SetDecalShape(const void*, SceneDecalHandle decal, const SkidDecalShape& shape) override {
    // Reshaping a decal that was not created fails here, before operator[] could quietly add it to
    // the map.
    ASSERT_TRUE(decals.count(decal));
    decals[decal].shape = shape;
  }
  void SetDecalParameter(const void*, SceneDecalHandle decal, u32 slot, u32 value) override {
    EXPECT_EQ(slot, 1u);
    decals[decal].parameter = value;
  }
  void DrawLine(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) override {
    lines.push_back({from, to, argb, seconds});
  }
  void DrawText(const Vec3&, const char* text, u32, f32) override { texts.emplace_back(text); }
};

class SkidMarksTest : public testing::Test {
 protected:
  void SetUp() override { CVarRegistry::Init(); }  // the variables' defaults
  // Puts back the global variables that tests change, so the next test starts with the same
  // quality, debug and transition settings.
  void TearDown() override {
    car_skidmarks.SetInt(1);
    Game_Skidmarks_Debug.SetInt(0);
    Game_Skidmarks_TransitionDistance.SetFloat(2.0f);
  }
  // Starts a strip directly in a slot, heading along +z with +y up. The result is the slot index,
  // or -1 when no slot is free.
  i32 Start(const Vec4& at, const SkidStripRequest& request = {}) {
    return store->StartStrip(at, Vec4(0, 0, 1, 0), Vec4(0, 1, 0, 0), request);
  }
  FakeServices services;
  // Held by pointer so that a test can swap in an empty store between cases. It refers to services
  // and is declared after it, so it is destroyed first.
  std::unique_ptr<SkidMarks> store = std::make_unique<SkidMarks>(services, &g_scene);
};

TEST_F(SkidMarksTest, The257thStripGetsNoSlotUntilOneIsFinished) {
  // Slots are handed out in ascending order from 0 while the store fills up.
  for (u32 i = 0; i < SkidMarks::kStripSlots; ++i) ASSERT_EQ(Start(Vec4(0, 0, 0, 0)), static_cast<i32>(i));
  EXPECT_EQ(Start(Vec4(0, 0, 0, 0)), -1);
  store->FinishStrip(77);
  EXPECT_FALSE(store->InUse(77));
  EXPECT_EQ(store->StripCount(), SkidMarks::kStripSlots - 1);
  // 77 is the only free slot, so it has to come back; the call after it finds the store full
  // again.
  EXPECT_EQ(Start(Vec4(0, 0, 0, 0)), 77);
  EXPECT_EQ(Start(Vec4(0, 0, 0, 0)), -1);
}

// What is carried is the 2 m transition less the gap and less what the previous strip carried, not
// below zero: 2 - 0.5 - 0 = 1.5, 2 - 0.5 - 1 = 0.5, and a gap of 2.5 gives 0. It applies only if
// the new first preset equals the previous second preset, the groups agree and the previous strip
// has a second decal.
TEST_F(SkidMarksTest, AStripContinuingAnotherFadesInOverWhatRemainsOfTheTransition) {
  struct Case {
    const char* why;
    f32 gap;
    f32 previousCarried;
    bool previousHasSecondDecal;
    i32 firstPreset;
    i32 group;
    f32 carried;
  };
  const Case cases[] = {
      {"0.5 from the head, nothing carried before", 0.5f, 0.0f, true, 7, 3, 1.5f},
      {"0.5 from the head, 1 carried before", 0.5f, 1.0f, true, 7, 3, 0.5f},
      {"past the transition", 2.5f, 0.0f, true, 7, 3, 0.0f},
      {"another preset", 0.5f, 0.0f, true, 8, 3, 0.0f},
      {"another group", 0.5f, 0.0f, true, 7, 4, 0.0f},
      {"the previous strip has no second decal", 0.5f, 0.0f, false, 7, 3, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    store = std::make_unique<SkidMarks>(services, &g_scene);
    SkidStripRequest first;
    first.secondPreset = 7;
    first.group = 3;
    const i32 previous = Start(Vec4(0, 0, -4, 0), first);
    ASSERT_GE(previous, 0);
    SkidStrip& p = store->Strip(static_cast<u16>(previous));
    // Set by hand, since the strip has not been extended. The gap is measured from this head and
    // not from the start at z = -4.
    p.headPosition = Vec4(0, 0, 0, 0);
    p.lengthCarried = c.previousCarried;
    if (c.previousHasSecondDecal) p.halves[1].decal = 0x0100000500000002ull;
    SkidStripRequest next;
    next.firstPreset = c.firstPreset;
    next.group = c.group;
    next.previous = static_cast<i16>(previous);
    const i32 strip = Start(Vec4(0, 0, c.gap, 0), next);
    ASSERT_GE(strip, 0);
    EXPECT_NEAR(store->Strip(static_cast<u16>(strip)).lengthCarried, c.carried, 1e-6f);
    // The handle was made up and no CreateDecal stands behind it, so it is taken off before the
    // store is replaced.
    store->Strip(static_cast<u16>(previous)).halves[1].decal = kNoSceneDecal;
  }
}

TEST_F(SkidMarksTest, ExtendingLaysThePreviousStripFirstAndDrawsNewSegmentsWhenAsked) {
  const i32 previous = Start(Vec4(0, 0, 0, 0));
  SkidStripRequest request;
  request.previous = static_cast<i16>(previous);
  const i32 strip = Start(Vec4(1, 0, 0, 0), request);
  // The fake's UpdateStrip moves nothing, so the test places the head itself.
  store->Strip(static_cast<u16>(strip)).headPosition = Vec4(1, 0, 2, 0);
  Game_Skidmarks_Debug.SetInt(1);
  EXPECT_EQ(store->ExtendStrip(strip, 0.5f, true), 10 + strip);
  // The previous strip comes first.
  EXPECT_EQ(services.updated, (std::vector<u16>{static_cast<u16>(previous), static_cast<u16>(strip)}));
  ASSERT_EQ(services.lines.size(), 1u);
  // The line runs from the strip's start at (1, 0, 0) to its head at (1, 0, 2), both lifted by
  // 0.05, and the text is its length of 2.
  EXPECT_EQ(services.lines[0].from.x, 1.0f);
  EXPECT_EQ(services.lines[0].from.y, 0.05f);
  EXPECT_EQ(services.lines[0].to.z, 2.0f);
  EXPECT_EQ(services.lines[0].to.y, 0.05f);
  EXPECT_EQ(services.lines[0].argb, 0xFFFF00FFu);
  EXPECT_EQ(services.lines[0].seconds, 3.0f);
  EXPECT_EQ(services.texts, (std::vector<std::string>{"2.000000"}));
  // The point is stored without the 0.05 lift, ready to be the start of the next debug line.
  EXPECT_EQ(store->Strip(static_cast<u16>(strip)).lastDrawn, Vec4(1, 0, 2, 0));
  // Not a new segment, or the debug drawing off: nothing drawn.
  store->ExtendStrip(strip, 0.5f, false);
  Game_Skidmarks_Debug.SetInt(0);
  store->ExtendStrip(strip, 0.5f, true);
  EXPECT_EQ(services.lines.size(), 1u);
  // A previous strip that was finished is not laid again, nor is a free slot or one out of range.
  store->FinishStrip(previous);
  services.updated.clear();
  store->ExtendStrip(strip, 0.5f, false);
  EXPECT_EQ(services.updated, (std::vector<u16>{static_cast<u16>(strip)}));
  services.updated.clear();
  // 0 is the answer for a strip that cannot be extended: here a finished one, then an index below
  // the range and one just past its end.
  EXPECT_EQ(store->ExtendStrip(previous, 0.5f, false), 0);
  EXPECT_EQ(store->ExtendStrip(-1, 0.5f, false), 0);
  EXPECT_EQ(store->ExtendStrip(256, 0.5f, false), 0);
  EXPECT_TRUE(services.updated.empty());
}

TEST_F(SkidMarksTest, AMarkWaitsThenFadesThenIsReleased) {
  // The second argument is a point in time and the third a length: wait until 102, then fade for 4
  // seconds.
  store->AddFadingMark(5, 102.0, 4.0f);
  store->Update();  // waiting
  EXPECT_TRUE(services.fades.empty());
  services.now = 102.0;
  store->Update();  // starts: fades from now on
  ASSERT_TRUE(store->Fading(0).started);
  services.now = 104.0;
  store->Update();
  // Two of the four seconds are over, so half the opacity is left.
  EXPECT_FLOAT_EQ(services.fades[5], 0.5f);
  services.now = 106.0;
  store->Update();
  EXPECT_EQ(store->FadingCount(), 0u);
  EXPECT_EQ(services.released, (std::vector<SceneDecalHandle>{5}));
}

TEST_F(SkidMarksTest, CrowdingShortensEveryFade) {
  // The clock stays at 100 throughout this test, so whatever the marks lose comes from crowding
  // and not from time.
  for (u32 i = 0; i < 500; ++i) store->AddFadingMark(i, 100.0, 10.0f);
  store->Update();  // all start
  const f64 a = 1.0 - 52.0 / 512.0;
  store->Update();
  // The first update only started the marks; one crowded frame then leaves 1 - 52/512, about
  // 0.898. The loss is a share of what remains, so a second frame leaves the square, about 0.807,
  // and it is the same for the first mark as for the last.
  EXPECT_NEAR(services.fades[0], a, 1e-6);
  EXPECT_NEAR(services.fades[499], a, 1e-6);
  store->Update();
  EXPECT_NEAR(services.fades[250], a * a, 1e-6);
  // Marks not started yet wait a second less each frame while too few of the others fade.
  store->Clear();
  for (u32 i = 0; i < 460; ++i) store->AddFadingMark(i, 105.0, 10.0f);
  store->Update();
  // The wait until 105 became 104 after one update, although the clock did not move.
  EXPECT_NEAR(store->Fading(0).time, 104.0, 1e-9);
  EXPECT_FALSE(store->Fading(0).started);
  // At most half of what remains goes in one frame.
  store->Clear();
  for (u32 i = 0; i < 1000; ++i) store->AddFadingMark(i, 100.0, 10.0f);
  store->Update();
  store->Update();
  // After the frame that starts them, a single crowded frame takes the marks exactly to the cap of
  // one half.
  EXPECT_NEAR(services.fades[0], 0.5f, 1e-6);
}

TEST_F(SkidMarksTest, QualityOffClearsEverythingAndOnSetsTheVisibleDistance) {
  const i32 strip = Start(Vec4(0, 0, 0, 0));
  store->Strip(static_cast<u16>(strip)).halves[0].decal = 41;
  store->Strip(static_cast<u16>(strip)).halves[1].decal = 42;
  for (u32 i = 0; i < 600; ++i) store->AddFadingMark(1000 + i, 200.0, 1.0f);
  // 600 marks outgrow the room built into the store, which sets up the later check that switching
  // off returns to it.
  EXPECT_GT(store->FadingCapacity(), SkidMarks::kFadingInPlace);
  store->OnQualityChanged(1);
  // The 600 fading marks plus the strip's two decals; all of them get the new distance, given as a
  // square.
  EXPECT_EQ(services.drawDistances.size(), 602u);
  EXPECT_EQ(services.drawDistances[42], 2500.0f * 2500.0f);
  store->OnQualityChanged(2);
  EXPECT_EQ(services.drawDistances[1000], 20000.0f * 20000.0f);

  store->OnQualityChanged(0);
  // Each of the 602 decals is released once. Dropping the records alone would leave them in the
  // scene.
  EXPECT_EQ(services.released.size(), 602u);
  EXPECT_EQ(store->StripCount(), 0u);
  EXPECT_EQ(store->FadingCount(), 0u);
  EXPECT_EQ(store->FadingCapacity(), SkidMarks::kFadingInPlace);
  // Only level 0 resets the wheels' strips; levels 1 and 2 before it did not.
  EXPECT_EQ(services.wheelResets, 1u);
  EXPECT_EQ(Start(Vec4(0, 0, 0, 0)), 0);
  // The slot carried decal 41 before, and a new strip must not inherit it.
  EXPECT_EQ(store->Strip(0).halves[0].decal, kNoSceneDecal);

  // Back at 1: marks within 50 of a viewer stay, those beyond go.
  car_skidmarks.SetInt(1);
  // Its wait lasts until 300 while the clock is still at 100, so only the viewer's distance can
  // remove it below.
  store->AddFadingMark(7, 300.0, 1.0f);
  services.viewerDistanceSq = 49.9f * 49.9f;
  store->Update();
  EXPECT_EQ(store->FadingCount(), 1u);
  services.viewerDistanceSq = 50.1f * 50.1f;
  store->Update();
  EXPECT_EQ(store->FadingCount(), 0u);
  EXPECT_EQ(services.released.back(), 7u);
}

TEST_F(SkidMarksTest, AFadeThatCannotEndIsRefused) {
  const f32 bad[] = {0.0f, -1.0f, std::numeric_limits<f32>::infinity(), std::numeric_limits<f32>::quiet_NaN()};
  for (f32 duration : bad) {
    TestLog log;
    store->AddFadingMark(9, 101.0, duration);
    EXPECT_TRUE(log.Has(LOG_ERROR, "SkidMarks::AddFadingMark: refused")) << duration;
  }
  EXPECT_EQ(store->FadingCount(), 0u);
  // A refused mark's decal is released at once, one for each of the four bad durations. No record
  // is kept that could release it later.
  EXPECT_EQ(services.released.size(), 4u);
}

// ---- strip segments ----

class SkidSegments : public SkidMarksTest {
 protected:
  // A strip heading along +z from the origin, 1 m wide, with the given presets.
  u16 Begin(i32 preset = 1, i32 blend = -1, u32 parameter = 0) {
    return store->StartSegment(Vec3(0, 0, 0), Up(), Vec3(0, 0, 1), preset, blend, parameter, &g_scene, 1,
                               kNoSkidSegment);
  }
  // Moves the contact to p and returns the segment to go on with: the same one, a new one after a
  // split, or kNoSkidSegment once the strip has stopped. Callers must use the returned value from
  // then on. The 0.5 shows up later as the delay before a released decal fades.
  u16 To(u16 segment, const Vec3& p, const Vec3& d, bool force = false) {
    return store->UpdateSegment(segment, p, Up(), d, 1.0f, 0.5f, force);
  }
  static Vec3 Up() { return Vec3(0, 1, 0); }
  // Angles run from +z towards +x, so 0 gives (0, 0, 1) and 90 gives (1, 0, 0).
  static Vec3 Heading(f32 degrees) {
    const f32 r = degrees * 3.14159265f / 180.0f;
    return Vec3(std::sin(r), 0, std::cos(r));
  }
  const FakeServices::Made& DecalOf(u16 segment, u32 half = 0) {
    // Uses at(), so asking for a half without a decal throws instead of returning an empty record.
    return services.decals.at(store->Strip(segment).halves[half].decal);
  }
};

TEST_F(SkidSegments, StandingStillChangesNothingUnlessForced) {
  const u16 s = Begin();
  EXPECT_EQ(To(s, Vec3(0, 0, 0.005f), Vec3(0, 0, 1)), s);
  EXPECT_TRUE(services.decals.empty());
  EXPECT_EQ(To(s, Vec3(0, 0, 0.5f), Vec3(0, 0, 1)), s);
  ASSERT_EQ(services.decals.size(), 1u);
  EXPECT_EQ(To(s, Vec3(0, 0, 0.505f), Vec3(0, 0, 1)), s);
  // The 0.005 m step from 0.5 was too small to count, so the decal still covers 0.5 m and has a
  // half extent of 0.25. Forcing the same position takes it to 0.505 / 2 = 0.2525.
  EXPECT_FLOAT_EQ(DecalOf(s).shape.halfExtents.z, 0.25f);
  EXPECT_EQ(To(s, Vec3(0, 0, 0.505f), Vec3(0, 0, 1), true), s);
  EXPECT_FLOAT_EQ(DecalOf(s).shape.halfExtents.z, 0.2525f);
  // Forced at the very start there is no direction: nothing laid, nothing broken.
  const u16 other = Begin();
  EXPECT_EQ(To(other, Vec3(0, 0, 0), Vec3(0, 0, 1), true), other);
  EXPECT_EQ(services.decals.size(), 1u);
  // Only the one decal laid counts (a reshaped decal is not a new one).
  EXPECT_EQ(store->DecalsMade(), 1u);
}

// Preset 1 has tiles of 1 m, so the ten-tile limit lies at 10 m. A turn splits only when both the
// angle and the length are large enough: 20 degrees does at 1.5 m but not at 0.8 m, and 5 degrees
// does not at 1.5 m.
TEST_F(SkidSegments, SplitsByLengthAndTurn) {
  struct Case {
    const char* why;
    f32 length;
    f32 turnDegrees;
    bool splits;
  } cases[] = {
      {"straight, under ten tiles", 9.5f, 0.0f, false},
      {"straight, over ten tiles", 10.5f, 0.0f, true},
      {"1.5 m turned by 20 degrees", 1.5f, 20.0f, true},
      {"0.8 m turned by 20 degrees", 0.8f, 20.0f, false},
      {"1.5 m turned by 5 degrees", 1.5f, 5.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    store = std::make_unique<SkidMarks>(services, &g_scene);
    const u16 s = Begin();
    // Lays a short first piece, so that a split has an earlier contact point to start from.
    ASSERT_EQ(To(s, Vec3(0, 0, 0.2f), Vec3(0, 0, 1)), s);
    const u16 got = To(s, Vec3(0, 0, c.length), Heading(c.turnDegrees));
    EXPECT_EQ(got != s, c.splits);
    ASSERT_NE(got, kNoSkidSegment);
    if (c.splits) {
      EXPECT_EQ(store->Strip(got).previous, static_cast<i16>(s));
      // The new segment begins at the last point laid, not at the new contact, so no gap opens
      // between the two.
      EXPECT_EQ(store->Strip(got).startPosition.Xyz(), Vec3(0, 0, 0.2f));
    }
  }
}

TEST_F(SkidSegments, CornersAreMitredOnlyBelowAQuarterTurn) {
  struct Case {
    f32 turnDegrees;
    f32 corner;
    f32 extension;
  } cases[] = {
      {40.0f, -std::cos(20.0f * 3.14159265f / 180.0f), 0.5f * std::tan(20.0f * 3.14159265f / 180.0f)},
      {-40.0f, std::cos(20.0f * 3.14159265f / 180.0f), 0.5f * std::tan(20.0f * 3.14159265f / 180.0f)},
      {120.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turnDegrees);
    store = std::make_unique<SkidMarks>(services, &g_scene);
    const u16 first = Begin();
    ASSERT_EQ(To(first, Vec3(0, 0, 0.5f), Vec3(0, 0, 1)), first);
    ASSERT_EQ(To(first, Vec3(0, 0, 2.0f), Vec3(0, 0, 1)), first);
    // The turn: a contact heading elsewhere splits at (0, 0, 2), then the new segment grows along it.
    const Vec3 h = Heading(c.turnDegrees);
    const u16 second = To(first, Vec3(0, 0, 2.0f) + h * 0.5f, h);
    ASSERT_NE(second, first);
    ASSERT_NE(second, kNoSkidSegment);
    ASSERT_EQ(To(second, Vec3(0, 0, 2.0f) + h * 1.0f, h), second);
    const SkidDecalShape& mine = DecalOf(second).shape;
    const SkidDecalShape& theirs = DecalOf(first).shape;
    // Both sides of the joint must hold the same value, or the two cut edges would not meet.
    EXPECT_NEAR(mine.cornerStart, c.corner, 1e-5f);
    EXPECT_NEAR(theirs.cornerEnd, c.corner, 1e-5f);
    // The second segment is 1 m long and the first 2 m. A decal is measured by half its length, so
    // only half of the 0.182 extension, 0.091, is added to 0.5 and 1.0.
    EXPECT_NEAR(mine.halfExtents.z, 0.5f + c.extension * 0.5f, 1e-5f);
    EXPECT_NEAR(theirs.halfExtents.z, 1.0f + c.extension * 0.5f, 1e-5f);
    // The joint lies behind the turning point, back along the new heading by the full extension.
    EXPECT_NEAR(Distance(store->Strip(second).joint, Vec3(0, 0, 2.0f) - h * c.extension), 0.0f, 1e-5f);
  }
}

TEST_F(SkidSegments, TheTextureRunsOnAcrossSegments) {
  const u16 first = Begin();
  ASSERT_EQ(To(first, Vec3(0, 0, 0.5f), Vec3(0, 0, 1)), first);
  ASSERT_EQ(To(first, Vec3(0, 0, 9.75f), Vec3(0, 0, 1)), first);
  const u16 second = To(first, Vec3(0, 0, 11.0f), Vec3(0, 0, 1));
  ASSERT_NE(second, first);
  // The split happens at 9.75 m, and with 1 m tiles the texture is three quarters through a tile
  // there. Starting at 0 would show a seam.
  EXPECT_NEAR(store->Strip(second).vOffset, 0.75f, 1e-5f);
  EXPECT_NEAR(DecalOf(second).shape.vOffset, 0.75f, 1e-5f);
  // Newer decals draw over older ones; the view distance follows the quality level.
  EXPECT_GT(DecalOf(second).order, DecalOf(first).order);
  EXPECT_FLOAT_EQ(DecalOf(second).maxViewDistanceSq, 2500.0f);
}

TEST_F(SkidSegments, AChangeOfGroundBlendsOverTheTransitionDistance) {
  const u16 s = Begin(2, 1, 7);  // the new material 2 over the old 1
  ASSERT_EQ(To(s, Vec3(0, 0, 0.5f), Vec3(0, 0, 1)), s);
  EXPECT_EQ(DecalOf(s).parameter, 7u);
  ASSERT_EQ(To(s, Vec3(0, 0, 1.0f), Vec3(0, 0, 1)), s);
  // The new material rises from 0 to 1.0 / 2.0 = 0.5 over the first metre of the 2 m transition,
  // while the old one falls from 1 to 0.5. At both ends the two opacities add up to 1.
  EXPECT_FLOAT_EQ(DecalOf(s, 0).shape.opacityStart, 0.0f);
  EXPECT_FLOAT_EQ(DecalOf(s, 0).shape.opacityEnd, 0.5f);
  EXPECT_FLOAT_EQ(DecalOf(s, 1).shape.opacityStart, 1.0f);
  EXPECT_FLOAT_EQ(DecalOf(s, 1).shape.opacityEnd, 0.5f);
  EXPECT_EQ(DecalOf(s, 1).preset, 1);
  // Past 2 m the blend is done: the next segment lays the new material alone.
  const u16 next = To(s, Vec3(0, 0, 2.1f), Vec3(0, 0, 1));
  ASSERT_NE(next, s);
  ASSERT_NE(next, kNoSkidSegment);
  EXPECT_EQ(store->Strip(next).halves[1].preset, -1);
  EXPECT_EQ(store->Strip(next).halves[1].decal, kNoSceneDecal);
  EXPECT_FLOAT_EQ(DecalOf(next).shape.opacityStart, 1.0f);
}

// Follows three segments in a row: the first covers 0 to 9.5, the second starts there and reaches
// 12, and the contact at 22 would make it 12.5 m long, so a third begins. A segment keeps its slot
// while its direct successor grows, because a split still reshapes the earlier decal's end.
TEST_F(SkidSegments, ReleasedSegmentsFadeAndFreeTheirSlots) {
  const u16 first = Begin();
  ASSERT_EQ(To(first, Vec3(0, 0, 0.5f), Vec3(0, 0, 1)), first);
  ASSERT_EQ(To(first, Vec3(0, 0, 9.5f), Vec3(0, 0, 1)), first);
  const u16 second = To(first, Vec3(0, 0, 11.0f), Vec3(0, 0, 1));
  ASSERT_NE(second, first);
  ASSERT_EQ(To(second, Vec3(0, 0, 12.0f), Vec3(0, 0, 1)), second);
  EXPECT_TRUE(store->InUse(first));  // the predecessor stays while its successor grows
  const u16 third = To(second, Vec3(0, 0, 22.0f), Vec3(0, 0, 1));
  ASSERT_NE(third, kNoSkidSegment);
  // The first segment went when the third began: its decal fades after the delay, over its length.
  EXPECT_FALSE(store->InUse(first));
  ASSERT_EQ(store->FadingCount(), 1u);
  // The current time of 100 plus the delay of 0.5.
  EXPECT_DOUBLE_EQ(store->Fading(0).time, 100.5);
  EXPECT_FLOAT_EQ(store->Fading(0).fadeDuration, 9.5f);
  // With every slot taken a strip that must split stops, and its last segment is released.
  store = std::make_unique<SkidMarks>(services, &g_scene);
  const u16 full = Begin();
  ASSERT_EQ(To(full, Vec3(0, 0, 0.5f), Vec3(0, 0, 1)), full);
  // Takes the remaining slots with strips that are not used further, until Begin finds none.
  while (Begin() != kNoSkidSegment) {
  }
  // 11 m is past the ten tiles, so a split is due but there is no slot for it. The strip ends, and
  // its decal becomes a fading mark.
  EXPECT_EQ(To(full, Vec3(0, 0, 11.0f), Vec3(0, 0, 1)), kNoSkidSegment);
  EXPECT_FALSE(store->InUse(full));
  EXPECT_EQ(store->FadingCount(), 1u);
}

TEST_F(SkidSegments, AMissingOrSizelessPresetStopsTheStrip) {
  for (i32 preset : {5, 9}) {
    SCOPED_TRACE(preset);
    // New for each preset, so the error from the first cannot satisfy the check for the second.
    TestLog log;
    const u16 s = Begin(preset);
    // The preset is looked up when the first decal is laid, so Begin still succeeds and the
    // failure appears here. The slot must be given back as well.
    EXPECT_EQ(To(s, Vec3(0, 0, 0.5f), Vec3(0, 0, 1)), kNoSkidSegment);
    EXPECT_FALSE(store->InUse(s));
    EXPECT_TRUE(log.Has(LOG_ERROR, "the strip stops"));
  }
  EXPECT_TRUE(services.decals.empty());
}

}  // namespace
}  // namespace Game_WorldEntities_SkidMarks_test
