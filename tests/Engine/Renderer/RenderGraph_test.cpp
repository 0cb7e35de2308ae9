// The recording render graph and frame: resource sizes and formats, imports, pass order, command lists
// and the view components.
#include <gtest/gtest.h>

#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/ReflectionProbes.h"
#include "Engine/Renderer/Renderer.h"
#include "Rend/RenderDevice.h"

namespace Engine_Renderer_RenderGraph_test {
namespace {

TEST(RenderGraph, TexturesLikeATemplateTakeItsSizeAndFormat) {
  RenderGraph g;
  const RgHandle base = g.AllocTexture(StringView("Base"), {2560, 1440, PIXEL_FORMAT_R10G10B10A2_UNORM});
  RgLikeOptions half;
  // A like-texture takes whatever its options leave unset from the template: here just the size is
  // halved, 2560 x 1440 to 1280 x 720, and the format is inherited. The next one overrides the
  // format and adds a clear value.
  half.scaleX = half.scaleY = 0.5f;
  const RgHandle small = g.CreateTextureLike(StringView("Half"), base, half);
  RgLikeOptions other;
  other.format = PIXEL_FORMAT_R8G8B8A8_UNORM;
  RgClearValue clear;
  clear.kind = 1;
  const RgHandle cleared = g.CreateTextureLike(StringView("Other"), base, other, &clear);
  EXPECT_EQ(g.Resource(small).desc.width, 1280u);
  EXPECT_EQ(g.Resource(small).desc.height, 720u);
  EXPECT_EQ(g.Resource(small).desc.format, static_cast<u32>(PIXEL_FORMAT_R10G10B10A2_UNORM));
  EXPECT_EQ(g.Resource(cleared).desc.format, static_cast<u32>(PIXEL_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ(g.Resource(cleared).clear.kind, 1u);
  EXPECT_EQ(g.Find(StringView("Half")), small);
  EXPECT_EQ(g.Find(StringView("Nothing")), kRgNoResource);
  // The view-adjusted handle names the same resource.
  EXPECT_EQ(&g.Resource(g.GetResourceDesc(base)), &g.Resource(base));
}

TEST(RenderGraph, ImportingTheSameTextureTwiceGivesOneHandle) {
  RenderGraph g;
  // The variable merely lends its address: an import is recognised by the pointer it is given.
  int backBuffer = 0;
  const RgHandle a = g.ImportResource(&backBuffer, StringView("BackBuffer"), {1920, 1080, 28});
  const RgHandle b = g.ImportResource(&backBuffer, StringView("BackBuffer"), {1920, 1080, 28});
  EXPECT_EQ(a, b);
  EXPECT_EQ(g.ResourceCount(), 1u);
}

TEST(RenderGraph, PassesKeepTheirOrderAndWhatTheyTouch) {
  RenderGraph g;
  const RgHandle a = g.AllocTexture(StringView("A"), {8, 8, 28});
  const RgHandle b = g.AllocTexture(StringView("B"), {8, 8, 28});
  // The destination comes before the source: this writes B and reads A. The next pass names B as
  // both of its inputs, to show that a repeated read is stored once.
  const u32 blit = Toolkit::Blit(g, StringView("Copy"), b, a);
  const u32 over = Toolkit::CompositeOver(g, StringView("Over"), a, b, b);
  ASSERT_EQ(g.PassCount(), 2u);
  EXPECT_EQ(g.FindPass(StringView("Copy")), blit);
  EXPECT_EQ(g.FindPass(StringView("Over")), over);
  EXPECT_TRUE(g.Pass(blit).Reads(a));
  EXPECT_TRUE(g.Pass(blit).Writes(b));
  EXPECT_EQ(g.Pass(over).readCount, 1u);  // the same resource read twice is one read
  EXPECT_EQ(g.Pass(over).kind, static_cast<u32>(RG_PASS_COMPOSITE_OVER));
}

TEST(RenderGraph, PerFrameRecordsByTypeDroppedByResetAndCopiedWithTheGraph) {
  struct Small {
    u32 value;
  };
  struct Large {
    f64 values[40];
  };
  // Each call hands out a new number, so a type has to keep its own in a static; asking again
  // would give an id under which nothing was filed.
  static const u32 smallType = NextFrameRecordType();
  static const u32 largeType = NextFrameRecordType();
  EXPECT_NE(smallType, largeType);
  RenderGraph g;
  EXPECT_EQ(g.FindRecord(smallType), nullptr);
  Small* small = g.NewRecord<Small>(smallType);
  small->value = 7;
  // 320 bytes of doubles, larger than the first record and naturally aligned to 8. It shows that
  // the store zeroes the whole record and aligns it to 16 even after a 4-byte one.
  Large* large = g.NewRecord<Large>(largeType);
  EXPECT_EQ(large->values[39], 0.0) << "records start zeroed";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 16, 0u);
  EXPECT_EQ(g.FindRecord<Small>(smallType), small);
  EXPECT_EQ(g.FindRecord<Large>(largeType), large);
  EXPECT_EQ(g.RecordCount(), 2u);
  const RenderGraph copy = g;
  ASSERT_NE(copy.FindRecord<Small>(smallType), nullptr);
  EXPECT_EQ(copy.FindRecord<Small>(smallType)->value, 7u);
  g.Reset();
  EXPECT_EQ(g.FindRecord(smallType), nullptr);
  EXPECT_EQ(g.RecordCount(), 0u);
  // The earlier record held 7, so a zero here proves that reused storage is cleared again after
  // Reset.
  EXPECT_EQ(g.NewRecord<Small>(smallType)->value, 0u) << "the next frame files it afresh";
}

TEST(RenderGraphDeathTest, RecordsBeyondTheStoreTrap) {
  RenderGraph g;
  // A single record larger than the whole store traps. The death test runs in a child process, so
  // the graph here stays empty for the second limit, the number of records.
  EXPECT_DEATH(g.AllocRecord(NextFrameRecordType(), RenderGraph::kRecordBytes + 1), "");
  for (u32 i = 0; i < RenderGraph::kMaxRecords; ++i) g.AllocRecord(1000 + i, 16);
  EXPECT_DEATH(g.AllocRecord(2000, 16), "");
}

TEST(RenderGraphDeathTest, BrokenHandlesAndOversizedTexturesTrap) {
  // This style runs the test program anew for the child instead of continuing from a plain fork,
  // which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RenderGraph g;
        g.Resource(3);
      },
      "");
  EXPECT_DEATH(
      {
        RenderGraph g;
        g.AllocTexture(StringView("Huge"), {16384, 16, 28});
      },
      "");
}

// The recorded command captures nothing, so it reports through statics. The array has eight places
// and no bounds check; reset the count before recording.
struct Recorded {
  static inline int order[8];
  static inline int count = 0;
};

TEST(Renderer, CommandsRunInOrderWhenTheFrameIsExecuted) {
  Renderer* r = Renderer::Create();
  Recorded::count = 0;
  RenderFrame* frame = r->BeginFrame(7);
  for (int i = 0; i < 3; ++i)
    frame->GetThreadCommandList().Append(
        [](RenderGraph& g, const void* data) {
          // The payload was copied when the command was appended: the loop variable is gone by the
          // time the commands run, yet each one still finds its own value.
          const int v = *static_cast<const int*>(data);
          Recorded::order[Recorded::count++] = v;
          g.AddPass(StringView(v == 0 ? "first" : v == 1 ? "second" : "third"), RG_PASS_CUSTOM);
        },
        i);
  EXPECT_EQ(Recorded::count, 0);  // recorded, not run
  RenderFrame* done = r->EndFrame();
  EXPECT_EQ(r->CurrentFrame(), nullptr);
  r->ExecuteFrame(done, 99);
  EXPECT_EQ(Recorded::count, 3);
  EXPECT_EQ(Recorded::order[0], 0);
  EXPECT_EQ(Recorded::order[2], 2);
  EXPECT_EQ(r->LastExecutedGraph().Pass(1).name.View(), StringView("second"));
  // The frame number comes from the call to ExecuteFrame, 99, not from the 7 given to BeginFrame.
  EXPECT_EQ(r->LastExecutedFrame(), 99u);
  Renderer::Destroy();
}

// Counts its live instances, copies included, so the tests can see exactly when a view creates,
// clones or destroys one. The copy constructor starts with a fresh base and takes over the value
// alone.
struct Counted : ViewComponent {
  static inline int alive = 0;
  Counted() { ++alive; }
  Counted(const Counted& o) : ViewComponent(), value(o.value) { ++alive; }
  ~Counted() override { --alive; }
  const char* Name() const override { return "Counted"; }
  int value = 0;
};

TEST(ViewComponents, CountedPerViewAndDestroyedAtZero) {
  Counted::alive = 0;
  {
    ViewComponentRegistry view;
    EXPECT_FALSE(view.Has<Counted>());
    EXPECT_EQ(view.Find<Counted>(), nullptr);
    // The second Acquire returns the same object and raises its count to 2, so it takes two
    // releases to destroy it and free its bit in the occupied set.
    Counted* a = view.Acquire<Counted>();
    EXPECT_EQ(view.Acquire<Counted>(), a);
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_TRUE(view.Occupied().Test(ViewComponents::TypeIndex<Counted>()));
    view.Release<Counted>();
    EXPECT_TRUE(view.Has<Counted>());
    view.Release<Counted>();
    EXPECT_FALSE(view.Has<Counted>());
    EXPECT_FALSE(view.Occupied().Test(ViewComponents::TypeIndex<Counted>()));
    EXPECT_EQ(Counted::alive, 0);
    // Left held on purpose, so that the end of the scope has something to destroy.
    view.Acquire<Counted>();
    EXPECT_NE(ViewComponents::TypeIndex<Counted>(), ViewComponents::TypeIndex<DynamicResolutionComponent>());
  }
  EXPECT_EQ(Counted::alive, 0);  // the view's end destroys what is left
}

TEST(ViewComponents, SetEnabledPinningAndCloning) {
  Counted::alive = 0;
  ViewComponentRegistry view;
  // Unlike Acquire, enabling is a switch: repeating it leaves the count at 1, so a single disable
  // is enough to undo it.
  view.SetEnabled<Counted>(true);
  view.SetEnabled<Counted>(true);  // already there: not counted again
  EXPECT_EQ(view.RefCount<Counted>(), 1u);
  view.Find<Counted>()->value = 7;
  {
    ViewComponentRegistry copy;
    // The clone gets an object of its own with the value copied, so two are alive until the copy
    // goes out of scope.
    view.CloneInto(copy);
    ASSERT_NE(copy.Find<Counted>(), view.Find<Counted>());
    EXPECT_EQ(copy.Find<Counted>()->value, 7);
    EXPECT_EQ(copy.RefCount<Counted>(), 1u);
    EXPECT_EQ(Counted::alive, 2);
  }
  view.SetPinned<Counted>(true);
  view.SetEnabled<Counted>(false);
  EXPECT_TRUE(view.Has<Counted>());  // pinned: kept at a count of zero
  EXPECT_EQ(view.RefCount<Counted>(), 0u);
  view.SetEnabled<Counted>(false);  // nothing left to release
  // Pinning holds a component at a count of zero, but not against Clear.
  view.Clear();
  EXPECT_EQ(Counted::alive, 0);
}

TEST(ViewComponents, SlotsGrowPastTheIndexInSteps) {
  EXPECT_EQ(ViewComponents::GrownSize(0), 256u);
  // The size must exceed the index. Index 255 still fits in 256 slots; index 256 needs 257 and so
  // takes the next step, 512.
  EXPECT_EQ(ViewComponents::GrownSize(255), 256u);
  EXPECT_EQ(ViewComponents::GrownSize(256), 512u);
  EXPECT_EQ(ViewComponents::GrownSize(300), 512u);
  ViewComponentRegistry view;
  // No slots are set aside until the first component arrives, and then just enough steps to cover
  // its type index.
  EXPECT_EQ(view.SlotCount(), 0u);
  view.Acquire<Counted>();
  EXPECT_EQ(view.SlotCount(), ViewComponents::GrownSize(ViewComponents::TypeIndex<Counted>()));
  view.Release<Counted>();
}

TEST(ViewComponentsDeathTest, ReleasingWhatTheViewDoesNotHoldTraps) {
  ViewComponentRegistry view;
  view.Acquire<Counted>();
  view.Release<Counted>();
  // The matching release above already took the count to zero; one more must trap rather than wrap
  // an unsigned count.
  EXPECT_DEATH(view.Release<Counted>(), "");
}

}  // namespace

TEST(Renderer, RegistersTheLocalReflectionProbeFeatureWhileItLives) {
  // Holds if no renderer is alive at this point, so a test that creates one must also destroy it.
  // Registration is tied to Create and Destroy.
  ASSERT_FALSE(RendererFeatures::IsRegistered(RendererFeatures::kLocalReflectionProbes));
  Renderer::Create();
  EXPECT_TRUE(RendererFeatures::IsRegistered(RendererFeatures::kLocalReflectionProbes));
  Renderer::Destroy();
  EXPECT_FALSE(RendererFeatures::IsRegistered(RendererFeatures::kLocalReflectionProbes));
}
}  // namespace Engine_Renderer_RenderGraph_test
