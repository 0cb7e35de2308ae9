// Decal splines over a real scene: the pattern's averages, the placements the queue computes and
// applies as decal items, the items following the entity (layering, opacity, visibility, transform),
// the after-load finish, fade ranges only on open splines, and the walker's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AnimatedFixture.h"
#include "KeySpline.h"
#include "Core/Threading/WorkerPool.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/DecalContainer.h"
#include "Engine/Renderer/DecalDefinitions.h"
#include "Engine/Renderer/Scene.h"
#include "Game/GameEntity/DecalSplinePlacement.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SplineShape.h"

namespace Game_GameEntity_DecalSpline_test {
namespace {

using Line = gameentitytest::KeySpline;

constexpr u32 kTrack = 120;  // 2 m long, 1 m wide, texture wider than tall
constexpr u32 kTall = 121;   // 2 m long, texture twice as tall as wide: 1 m along the spline
// No definition is ever set for this id, so looking it up finds nothing.
constexpr u32 kMissing = 999;

// Runs real decal splines against a real scene and placement queue, with a simple key spline
// supplied by the factory. Without a worker pool, jobs are walked on the calling thread, which
// makes the number of queue passes predictable.
class DecalSplineTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
    // 20 m along x in two segments.
    SplineShape::InstallFactory([]() -> SplineShape* {
      Line* line = new Line();
      // Three keys with two segments form an open spline; the fade test raises the count to three
      // segments to close it. The factory has to be in place before any entity is made.
      line->keys = {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(20, 0, 0)};
      line->segments = 2;
      return line;
    });
    world.SetScene(&scene);
    def.classRecord = &DecalSpline::s_class;
    DecalDefinition track;
    track.textureWidth = 256.0f;
    track.textureHeight = 128.0f;
    track.nominalLength = 2.0f;
    track.nominalWidth = 1.0f;
    track.alpha[0] = 1.0f;
    track.alpha[1] = 0.5f;
    DecalDefinitions::Set(kTrack, track);
    // Keeps the height of 128, so the ratio 64 / 128 shortens the 2 m nominal length to 1 m along
    // the spline.
    DecalDefinition tall = track;
    tall.textureWidth = 64.0f;
    tall.nominalWidth = 3.0f;
    DecalDefinitions::Set(kTall, tall);
    DecalSplineQueue::Install(&queue);
  }
  // The queue is a member of the fixture, so the installed pointer must be cleared before the
  // fixture is destroyed. Definitions and the spline factory stay available until the world has
  // been torn down.
  void TearDown() override {
    DecalSplineQueue::Install(nullptr);
    GameWorldFixture::TearDown();
    DecalDefinitions::Clear();
    SplineShape::InstallFactory(nullptr);
  }
  // Creates a decal spline as a level node would, with its placement already queued when a variant
  // is given. The document lives only for this call. Each entity gets a new guid seed, so two made
  // from the same attributes remain distinct.
  DecalSpline* Make(const char* attributes) {
    XmlDocument doc;
    const std::string text = std::string("<e ") + attributes + "/>";
    EXPECT_TRUE(doc.LoadBuffer(text.data(), static_cast<u32>(text.size())));
    XmlNode node = doc.DocumentElement();
    return GameWorldFixture::Make<DecalSpline>(world, def, "strip", &node, kNoNetworkId, ++guidSeed);
  }
  // The cast holds because the factory installed in SetUp makes nothing but this spline type.
  Line& LineOf(DecalSpline& e) { return *static_cast<Line*>(e.Spline()); }
  DecalContainer& Decals() { return scene.Decals(); }
  // Two passes: the first starts the job (walked at once without worker threads), the second applies.
  void Settle() {
    queue.Update();
    queue.Update();
  }

  Scene scene{StringView("decals"), {}};
  EntityDef def;
  DecalSplinePlacementQueue queue;
  u8 guidSeed = 0;
};

// Averages are taken over the definitions that were found, not over the variants listed. Tracks
// 120 and 121 give a step of (2 + 1) / 2 = 1.5 and a width of (1 + 3) / 2 = 2, while 120 with a
// missing one stays at 2 and 1. With none found both are 0, not a division by zero.
TEST_F(DecalSplineTest, AveragesComeFromTheDefinitionsFound) {
  struct Row {
    const char* variants;
    f32 step, width;
  } rows[] = {
      {"variant_0='120;+Z'", 2.0f, 1.0f},
      {"variant_0='121;+Z'", 1.0f, 3.0f},  // taller than wide: the shortened extent
      {"variant_0='120;+Z' variant_1='121;-Z'", 1.5f, 2.0f},
      {"variant_0='120;+Z' variant_1='999;+Z'", 2.0f, 1.0f},  // a missing definition counts for nothing
      {"variant_0='999;+Z'", 0.0f, 0.0f},
  };
  for (const Row& r : rows) {
    DecalSpline* e = Make(r.variants);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->AverageStep(), r.step) << r.variants;
    EXPECT_FLOAT_EQ(e->AverageWidth(), r.width) << r.variants;
  }
}

// Follows one entity from spawn to removal. Layer, opacity, visibility and transform are passed
// straight to the existing items, and the entry count staying at 0 shows that none of them costs a
// new walk.
TEST_F(DecalSplineTest, PlacementsBecomeDecalItemsThatFollowTheEntity) {
  DecalSpline* e = Make("variant_0='120;+Z' layer='2' sublayer='5' opacity='0.5'");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(queue.EntryCount(), 1u) << "spawn queued the placement";
  EXPECT_TRUE(e->Items().Empty());
  Settle();
  EXPECT_EQ(queue.EntryCount(), 0u);
  ASSERT_EQ(e->Items().Size(), 10u) << "20 m of 2 m decals";
  const DecalContainer& d = Decals();
  // Decals are centred in their 2 m steps, at 1, 3, up to 19 m. Opacity is packed to 8 bits before
  // it reaches the item: 0.5 * 0.5 * 255 = 63.75 truncates to 63.
  for (u32 i = 0; i < e->Items().Size(); ++i) {
    const SceneItemHandle item = e->Items()[i];
    ASSERT_TRUE(d.IsValidHandle(item));
    EXPECT_EQ(d.Desc(item).layer, 2 * 1337 + 5 + 21392);
    EXPECT_EQ(d.Desc(item).presetId, kTrack);
    EXPECT_FLOAT_EQ(d.Desc(item).position[0], 1.0f + 2.0f * i);
    EXPECT_FLOAT_EQ(d.State(item).opacityFactors[0], 127.0f / 255.0f) << "alpha 1 at opacity 0.5";
    EXPECT_FLOAT_EQ(d.State(item).opacityFactors[1], 63.0f / 255.0f);
  }
  // The bounds take in the decals' width across the spline (which alone has no depth).
  EXPECT_FLOAT_EQ(e->LocalBoundsMin().z, -0.5f);
  // Half of the average width of 1 m lies on either side of the spline.
  EXPECT_FLOAT_EQ(e->LocalBoundsMax().z, 0.5f);

  EXPECT_TRUE(e->SetAttribute(StringView("opacity"), StringView("1")));
  EXPECT_FLOAT_EQ(d.State(e->Items()[0]).opacityFactors[0], 1.0f);
  // The sublayer of 5 still counts: -17 * 1337 + 5 + 21392 = -1332, which is clamped to 0.
  EXPECT_TRUE(e->SetAttribute(StringView("layer"), StringView("-17")));  // below 0: held to 0
  EXPECT_EQ(d.Desc(e->Items()[0]).layer, 0);
  EXPECT_EQ(queue.EntryCount(), 0u) << "layering and opacity need no new placements";

  e->ApplyHidden(true);
  EXPECT_TRUE(d.IsHidden(d.Resolve(e->Items()[3])));
  e->ApplyHidden(false);
  EXPECT_FALSE(d.IsHidden(d.Resolve(e->Items()[3])));

  Transform moved = Transform::Identity();
  moved.position = Vec3(0, 0, 100);
  e->SetTransform(moved);
  EXPECT_FLOAT_EQ(d.Desc(e->Items()[0]).position[2], 100.0f) << "the items move without a new computation";
  EXPECT_EQ(queue.EntryCount(), 0u);

  // The handles are copied first because Remove empties the entity's own list. The scene only
  // marks the items for removal at this point, so the handles can still be resolved.
  const std::vector<SceneItemHandle> items(e->Items().begin(), e->Items().end());
  e->Remove();
  for (SceneItemHandle item : items) EXPECT_TRUE(d.IsPendingRemoval(d.Resolve(item)));
  EXPECT_TRUE(e->Items().Empty());
}

// When the edit comes, the first job already holds ten placements for the 20 m spline. They must
// be dropped: the edited spline is 4 m long and takes 4 / 2 = 2 decals. The second Settle gives
// the queue the passes it needs to free its finished jobs.
TEST_F(DecalSplineTest, EditsRestartAnOutstandingJobAndOnlyTheLatestIsApplied) {
  DecalSpline* e = Make("variant_0='120;+Z'");
  ASSERT_NE(e, nullptr);
  queue.Update();  // the job is out (walked already: no worker threads here)
  LineOf(*e).Edit({Vec3(0, 0, 0), Vec3(4, 0, 0)}, 1);
  EXPECT_EQ(queue.EntryCount(), 1u) << "the same entry, marked for restart";
  Settle();
  EXPECT_EQ(e->Items().Size(), 2u) << "the shorter spline's placements, not the first job's";
  Settle();
  EXPECT_EQ(queue.DeferredCount(), 0u) << "finished jobs are freed";
}

// OnLevelLoaded computes and applies within the call and takes the entry off the queue. The later
// Update checks that the placements are not applied a second time.
TEST_F(DecalSplineTest, TheAfterLoadStepFinishesThePlacementAtOnce) {
  DecalSpline* e = Make("variant_0='120;+Z'");
  ASSERT_NE(e, nullptr);
  e->OnLevelLoaded();
  EXPECT_EQ(e->Items().Size(), 10u) << "no frame needed";
  EXPECT_EQ(queue.EntryCount(), 0u);
  queue.Update();
  EXPECT_EQ(e->Items().Size(), 10u);
}

// Six jobs share two workers, so they may finish in any order and over several frames. The average
// step is 1.5 m, and 20 / 1.5 = 13.3 leaves room for 13 whole steps.
TEST_F(DecalSplineTest, WorkersWalkAndTheMainThreadApplies) {
  const u32 pool = WorkerPool::Start("DecalWalkers", 2);
  std::vector<DecalSpline*> strips;
  for (int i = 0; i < 6; ++i) strips.push_back(Make("variant_0='120;+Z' variant_1='121;-Z'"));
  // The frame limit turns a job that never finishes into a failed check instead of an endless
  // loop.
  for (int frame = 0; frame < 2000 && queue.EntryCount() != 0; ++frame) queue.Update();
  WorkerPool::Stop(pool);
  queue.Update();
  for (DecalSpline* e : strips) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Items().Size(), 13u) << "20 m in steps of 1.5 m";
  }
  // The same entity always lays the same sequence; another one its own.
  std::vector<u32> first, again;
  for (const DecalPlacement& p : strips[0]->Placements()) first.push_back(p.decalDef);
  strips[0]->OnLevelLoaded();
  // Requesting a rebuild and finishing it at once forces a new walk, so the second list is
  // computed afresh and not just read again. Equal lists therefore mean that the choice of
  // variants depends on the entity's seed and not on timing or threads.
  strips[0]->RequestRebuild();
  strips[0]->OnLevelLoaded();
  for (const DecalPlacement& p : strips[0]->Placements()) again.push_back(p.decalDef);
  EXPECT_EQ(first, again);
  EXPECT_NE(strips[0]->PatternSeed(), strips[1]->PatternSeed());
}

// The job is computed directly, without the queue, so the walker's fade flags can be inspected
// before the walk is completed.
TEST_F(DecalSplineTest, FadeRangesOnlyOnOpenSplinesOfTwoSegments) {
  struct Row {
    const char* attributes;
    bool closed;
    bool fadeIn, fadeOut;
  } rows[] = {
      {"variant_0='120;+Z' fadeIn='1' fadeOut='1'", false, true, true},
      {"variant_0='120;+Z' fadeIn='1'", false, true, false},
      {"variant_0='120;+Z' fadeIn='1' fadeOut='1'", true, false, false},
  };
  for (const Row& r : rows) {
    DecalSpline* e = Make(r.attributes);
    ASSERT_NE(e, nullptr);
    // Set directly and not through Edit; ComputePlacements reads the new count when it is called
    // below. The closed row asks for both fades and must get neither, as a loop has no ends.
    LineOf(*e).segments = r.closed ? 3 : 2;
    DecalPlacementJob job;
    ASSERT_TRUE(e->ComputePlacements(job));
    EXPECT_EQ(job.walker.HasFadeIn(), r.fadeIn) << r.attributes << (r.closed ? " closed" : " open");
    EXPECT_EQ(job.walker.HasFadeOut(), r.fadeOut) << r.attributes << (r.closed ? " closed" : " open");
    job.Complete();
    ASSERT_TRUE(job.ok);
    // The first decal sits 1 m into a 10 m segment, so its opacity is about 0.1. The last, at 19
    // m, is 1 m from the end and mirrors it when fading out, or stays at 1 otherwise.
    if (!r.closed && r.fadeIn) {
      EXPECT_LT(job.placements[0].opacity, 0.2f) << "fading in over the first segment";
      EXPECT_FLOAT_EQ(job.placements[job.placements.Size() - 1].opacity, r.fadeOut ? 0.1f : 1.0f);
    }
  }
}

// Definitions that are all missing give a step of 0: the walk would never advance, so nothing is laid
// and nothing hangs; a long spline under a tiny step is held to the walker's limit.
TEST_F(DecalSplineTest, ZeroStepsLayNothingAndLongWalksStopAtTheLimit) {
  DecalSpline* e = Make("variant_0='999;+Z'");
  ASSERT_NE(e, nullptr);
  DecalPlacementJob job;
  EXPECT_FALSE(e->ComputePlacements(job));
  Settle();
  EXPECT_TRUE(e->Items().Empty());

  // This spline belongs to no entity; sampler and walker are driven by hand. 2000 m in stretches
  // of at most 4 m makes 500 frames.
  Line line;
  line.Edit({Vec3(0, 0, 0), Vec3(2000, 0, 0)}, 1);
  SplineSamplingRequest request;
  request.spline = &line;
  Vector<SplineSampleFrame> frames;
  ASSERT_TRUE(SampleSpline(request, frames));
  EXPECT_EQ(frames.Size(), 500u) << "stretches of at most 4 m";
  Vector<DecalPatternVariant> variants;
  variants.PushBack(DecalPatternVariant{kTrack, DecalPatternVariant::kPlusZ});
  PatternWalker walker;
  Vector<DecalPlacement> out;
  // A step of 0.005 m is refused outright and leaves the output empty, while 0.01 m is accepted.
  // The latter would ask for 2000 / 0.01 = 200000 decals, so the walk ends at kMaxDecals and still
  // reports success. Calling Setup again makes the same walker usable after the refusal.
  walker.Setup(variants, 7, 0.005f, 1.0f);
  EXPECT_FALSE(walker.Walk(frames, out));
  EXPECT_TRUE(out.Empty());
  walker.Setup(variants, 7, 0.01f, 1.0f);
  EXPECT_TRUE(walker.Walk(frames, out));
  EXPECT_EQ(out.Size(), PatternWalker::kMaxDecals);
}

}  // namespace
}  // namespace Game_GameEntity_DecalSpline_test
