// Scene item handles and containers: the handle layout, allocation and growth, validation, the
// deferred removal pass with its release and swap slots, bounds and view distances, the debug panel.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "Engine/Renderer/SceneContainer.h"
#include "Engine/Renderer/SceneRecordContainers.h"

namespace Engine_Renderer_SceneContainer_test {
namespace {

// Records the derived slots the base calls.
class ProbeContainer : public SceneContainer {
 public:
  // The base keeps the lock pointer and reads the value again at later calls, so the variable has
  // to outlive the container. With the default null there is no lock to respect.
  explicit ProbeContainer(u32 kind = SCENE_KIND_AABBS, const u32* lock = nullptr) : SceneContainer(kind, lock) {}
  std::vector<std::string> calls;
  void OnRelease(u32 d) override { calls.push_back("release " + std::to_string(d)); }
  void OnResize(u32 c) override { calls.push_back("resize " + std::to_string(c)); }
  void OnSwap(u32 a, u32 b) override { calls.push_back("swap " + std::to_string(a) + " " + std::to_string(b)); }
  // Describe is const in the base, so its list has to be mutable. It is kept apart from calls so
  // that the exact order checks on release, resize and swap see nothing else.
  void Describe(u32 d) const override { described.push_back(d); }
  mutable std::vector<u32> described;
};

TEST(SceneItemHandle, LayoutIsSlotGenerationKind) {
  // 21 is 0x15 and fills the top 8 bits, the generation the next 24 and the slot the low 32.
  const SceneItemHandle h = MakeSceneItemHandle(21, 0xABCDEF, 0x12345678);
  EXPECT_EQ(h, 0x15ABCDEF12345678ull);
  EXPECT_EQ(SceneItemSlot(h), 0x12345678u);
  EXPECT_EQ(SceneItemGeneration(h), 0xABCDEFu);
  EXPECT_EQ(SceneItemKind(h), 21u);
  // The generation keeps 24 bits.
  EXPECT_EQ(SceneItemGeneration(MakeSceneItemHandle(0, 0x1000001, 0)), 1u);
  // With all bits set, the kind part reads 255, far above 21, the highest kind named below, so the
  // value cannot be taken for an item of a named kind.
  EXPECT_EQ(kNoSceneItem, ~0ull);

  ProbeContainer c(SCENE_KIND_TREES);
  c.Grow();
  const SceneItemHandle a = c.Allocate();
  EXPECT_EQ(SceneItemKind(a), 12u);
  EXPECT_EQ(SceneItemSlot(a), 0u);
  // The first generation is 1, not 0, so a handle with a zero generation does not match a newly
  // used slot.
  EXPECT_EQ(SceneItemGeneration(a), 1u);
}

TEST(SceneKinds, NamesAndFadeGroups) {
  const struct {
    u32 kind;
    const char* name;
  } kinds[] = {{0, "Lights"}, {4, "Decals"}, {11, "AABBs"}, {14, "Local Reflecton Probe"}, {21, "EnvironmentBackdrop"}};
  for (const auto& k : kinds) EXPECT_STREQ(SceneKindName(k.kind), k.name);
  // 22 is one past the last kind. The answer is an empty string and not null, so callers can print
  // it without a check.
  EXPECT_STREQ(SceneKindName(22), "");
  // The text has to match exactly: "normal" in lower case and "Normal " with a trailing space both
  // land in group 5, as an empty text does.
  const struct {
    const char* text;
    u32 group;
  } groups[] = {{"Unknown", 0},         {"Debris", 1}, {"Normal", 2}, {"Important", 3},
                {"PointOfInterest", 4}, {"normal", 5}, {"", 5},       {"Normal ", 5}};
  for (const auto& g : groups) EXPECT_EQ(ParseFadeGroup(StringView(g.text)), g.group) << g.text;
}

TEST(SceneContainer, GrowsBy512AndTellsTheDerivedContainerOnce) {
  ProbeContainer c;
  EXPECT_EQ(c.Allocate(), kNoSceneItem) << "no slot before the first growth";
  // Only the first of these calls grows the container, as the single resize entry below shows; the
  // other 511 take slots that are already there. Allocate on its own does not grow and reports a
  // full container with kNoSceneItem.
  for (u32 i = 0; i < 512; ++i) ASSERT_NE(c.AllocateOrGrow(), kNoSceneItem);
  EXPECT_EQ(c.Capacity(), 512u);
  EXPECT_EQ(c.calls, std::vector<std::string>{"resize 512"});
  EXPECT_EQ(c.Allocate(), kNoSceneItem) << "full";
  c.calls.clear();
  const SceneItemHandle h = c.AllocateOrGrow();
  EXPECT_EQ(c.Capacity(), 1024u);
  // OnResize receives the new total capacity, not the 512 slots added, so a derived container can
  // size its own arrays straight from the argument.
  EXPECT_EQ(c.calls, std::vector<std::string>{"resize 1024"});
  EXPECT_EQ(SceneItemSlot(h), 512u);
  EXPECT_EQ(c.Count(), 513u);
}

TEST(SceneContainer, ValidationRejectsOtherKindsStaleAndFreeSlots) {
  ProbeContainer c(SCENE_KIND_DECALS);
  c.Grow();
  const SceneItemHandle h = c.Allocate();
  EXPECT_TRUE(c.IsValidHandle(h));
  // Each of the first four handles is wrong in one respect. h has slot 0 and generation 1; slot 1
  // is within the 512 allocated slots but holds no item, and slot 512 is one past the end.
  const struct {
    SceneItemHandle handle;
    const char* why;
  } bad[] = {
      {MakeSceneItemHandle(SCENE_KIND_FLARES, SceneItemGeneration(h), SceneItemSlot(h)), "another kind"},
      {MakeSceneItemHandle(SCENE_KIND_DECALS, SceneItemGeneration(h) + 1, SceneItemSlot(h)), "other generation"},
      {MakeSceneItemHandle(SCENE_KIND_DECALS, 1, 1), "free slot"},
      {MakeSceneItemHandle(SCENE_KIND_DECALS, 1, 512), "out of range"},
      {kNoSceneItem, "invalid"},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(c.IsValidHandle(b.handle)) << b.why;
    // RemoveItem ignores a bad handle, unlike the setters in the death test below, which trap. The
    // count and the call list after the removal pass show that nothing was marked by mistake.
    c.RemoveItem(b.handle);  // ignored
  }
  c.RunRemovals();
  EXPECT_EQ(c.Count(), 1u);
  EXPECT_TRUE(c.calls.size() == 1) << "only the resize";

  // A removed item's slot comes back with the next generation; the old handle stays invalid.
  c.RemoveItem(h);
  EXPECT_TRUE(c.IsValidHandle(h)) << "released only by the removal pass";
  c.RunRemovals();
  EXPECT_FALSE(c.IsValidHandle(h));
  const SceneItemHandle again = c.Allocate();
  EXPECT_EQ(SceneItemSlot(again), SceneItemSlot(h));
  // The generation is what tells the old handle from the new one, as both carry the same slot and
  // kind.
  EXPECT_EQ(SceneItemGeneration(again), SceneItemGeneration(h) + 1);
  EXPECT_FALSE(c.IsValidHandle(h));
}

// EXPECT_DEATH runs its statement in a child process, so c stays usable from one line to the next.
// The first two calls fail on the handle's kind; the third has a valid handle and fails on the
// class, 5 being past the highest one used here, 4.
TEST(SceneContainerDeathTest, ItemOperationsTrapOnInvalidHandles) {
  ProbeContainer c(SCENE_KIND_DECALS);
  c.Grow();
  const SceneItemHandle h = c.Allocate();
  const SceneItemHandle other = MakeSceneItemHandle(SCENE_KIND_FLARES, SceneItemGeneration(h), SceneItemSlot(h));
  EXPECT_DEATH(c.SetHidden(other, true), "");
  EXPECT_DEATH(c.SetUserFlags(other, 1), "");
  EXPECT_DEATH(c.SetLodClass(h, 5), "");
}

TEST(SceneContainer, RemovalReleasesHighestFirstAndFillsHolesFromTheEnd) {
  ProbeContainer c;
  c.Grow();
  SceneItemHandle h[5];
  // SetEnabled and SetBounds take the item's position, not its handle. Using i works because a
  // container without removals fills its positions in order. The box starts at x = i, so it
  // identifies its item after a move.
  for (u32 i = 0; i < 5; ++i) {
    h[i] = c.Allocate();
    c.SetEnabled(i, true);
    c.SetBounds(i, Vec3(f32(i), 0, 0), Vec3(f32(i) + 1, 1, 1));
  }
  c.calls.clear();
  // Removing the last item releases it without a swap.
  c.RemoveItem(h[4]);
  // RemoveItem switches the item off at once, but the item keeps its place and its handle until
  // RunRemovals.
  EXPECT_FALSE(c.IsEnabled(4));
  EXPECT_FALSE(c.IsActive(4));
  EXPECT_TRUE(c.IsPendingRemoval(4));
  c.RunRemovals();
  EXPECT_EQ(c.calls, std::vector<std::string>{"release 4"});
  EXPECT_EQ(c.Count(), 4u);

  // Removing 0 and 2: 2 first (the last, 3, moves into it), then 0 (the new last, 2, moves in).
  c.calls.clear();
  c.RemoveItem(h[0]);
  c.RemoveItem(h[2]);
  c.RunRemovals();
  // OnRelease comes before OnSwap, so a derived container can still read the leaving item's data
  // before the last item replaces it. The first argument of the swap is the hole, the second the
  // last position.
  EXPECT_EQ(c.calls, (std::vector<std::string>{"release 2", "swap 2 3", "release 0", "swap 0 2"}));
  ASSERT_EQ(c.Count(), 2u);
  // The slot inside a handle is not the item's position: h[3] still carries slot 3, yet its item
  // went from position 3 to 2 and then to 0. Code that indexes by position has to call Resolve,
  // and HandleAt goes the other way.
  EXPECT_EQ(c.Resolve(h[3]), 0u);
  EXPECT_EQ(c.Resolve(h[1]), 1u);
  EXPECT_EQ(c.BoundsMin(0).x, 3.0f) << "the box moved with its item";
  EXPECT_EQ(c.BoundsMin(1).x, 1.0f);
  EXPECT_TRUE(c.IsActive(0));
  EXPECT_FALSE(c.IsPendingRemoval(2));
  EXPECT_EQ(c.HandleAt(0), h[3]);
}

TEST(SceneContainer, ClearDescribesLeftoversAndTrapsUnlessAllowed) {
  ProbeContainer c;
  c.Grow();
  const SceneItemHandle h = c.Allocate();
  c.Allocate();
  c.RemoveItem(h);
  c.SetDropLeftovers(true);
  c.Clear();
  // Two items were allocated and the first was marked. Clear reports one leftover at position 0,
  // because the marked item is removed first and the other one moves down into its place.
  EXPECT_EQ(c.described, std::vector<u32>{0});
  EXPECT_EQ(c.Count(), 0u);
  EXPECT_FALSE(c.IsValidHandle(h));
  const SceneItemHandle next = c.Allocate();
  EXPECT_GT(SceneItemGeneration(next), SceneItemGeneration(h)) << "no handle from before the clear revives";

  // SetDropLeftovers was not called here, so one item still present is enough to make Clear trap.
  ProbeContainer strict;
  strict.Grow();
  strict.Allocate();
  EXPECT_DEATH(strict.Clear(), "");
}

TEST(SceneContainerDeathTest, AddingOrRemovingWhileTheSceneRendersTraps) {
  u32 lock = 0;
  ProbeContainer c(SCENE_KIND_AABBS, &lock);
  c.Grow();
  const SceneItemHandle h = c.Allocate();
  // Changing the variable takes effect at once because the container reads it through the pointer.
  // While it is not 0, adding and removing trap; both would move items that the renderer is
  // walking.
  lock = 1;
  EXPECT_DEATH(c.Allocate(), "");
  EXPECT_DEATH(c.RemoveItem(h), "");
  EXPECT_FALSE(c.SetMaxViewDistance(h, 10.0f)) << "refused, not trapped";
  lock = 0;
  EXPECT_TRUE(c.SetMaxViewDistance(h, 10.0f));
  EXPECT_EQ(c.GetMaxViewDistance(h), 10.0f);
}

TEST(SceneContainer, BoundsGiveCentreRadiusAndViewDistance) {
  ProbeContainer c(SCENE_KIND_AABBS);
  c.Grow();
  const SceneItemHandle h = c.Allocate();
  SceneItemBoxDesc box;
  box.userFlags = 0x5;
  box.lodClass = 4;
  box.min[0] = -1, box.min[1] = -2, box.min[2] = -2;
  box.max[0] = 1, box.max[1] = 2, box.max[2] = 2;
  c.SetItemBox(h, box);
  EXPECT_TRUE(c.IsActive(0));
  EXPECT_EQ(c.UserFlags(0), 5u);
  EXPECT_EQ(c.Centre(0), Vec3(0, 0, 0));
  // The half extents are 1, 2 and 2, and the radius is the length of that diagonal: sqrt(1 + 4 +
  // 4) = 3.
  EXPECT_FLOAT_EQ(c.Radius(0), 3.0f);
  EXPECT_EQ(c.ViewDistanceSq(0), FLT_MAX) << "class 4 is never culled";
  // Hidden and enabled are separate states, and an item is active only if it is enabled and not
  // hidden. SetItemBox enabled it above without a call to SetEnabled.
  c.SetHidden(h, true);
  EXPECT_FALSE(c.IsActive(0));
  EXPECT_TRUE(c.IsEnabled(0));

  // A frozen item keeps its previous centre.
  c.SetFrozen(0, true);
  c.SetBounds(0, Vec3(9, 9, 9), Vec3(11, 11, 11));
  EXPECT_EQ(c.Centre(0), Vec3(10, 10, 10));
  EXPECT_EQ(c.PreviousCentre(0), Vec3(0, 0, 0));

  // The automatic class picks 3 from a radius of 20 up, else 2; small items get the floor of 32.
  EXPECT_EQ(SceneContainer::LodViewDistance(SCENE_KIND_AABBS, 0, 20.0f),
            SceneContainer::LodViewDistance(SCENE_KIND_AABBS, 3, 20.0f));
  EXPECT_EQ(SceneContainer::LodViewDistance(SCENE_KIND_AABBS, 0, 10.0f),
            SceneContainer::LodViewDistance(SCENE_KIND_AABBS, 2, 10.0f));
  EXPECT_EQ(SceneContainer::LodViewDistance(SCENE_KIND_AABBS, 1, 0.01f), 32.0f);
  EXPECT_FLOAT_EQ(SceneContainer::LodViewDistance(SCENE_KIND_TREES, 2, 10.0f),
                  6.0f * SceneContainer::LodViewDistance(SCENE_KIND_AABBS, 2, 10.0f));

  // A fixed distance survives a class change.
  c.SetLodClass(h, 1);
  const f32 d1 = c.ViewDistanceSq(0);
  // The order matters: the distance has to be computed for class 1 before it is fixed. The later
  // change to class 3 is stored but leaves the distance alone.
  c.SetFixedDistance(0, true);
  c.SetLodClass(h, 3);
  EXPECT_EQ(c.ViewDistanceSq(0), d1);
  EXPECT_EQ(c.LodClass(0), 3u);

  // A tiny maximum distance selects the fade group's default.
  c.SetMaxViewDistance(h, 1e-9f);
  c.SetFadeGroup(h, FADE_GROUP_IMPORTANT);
  EXPECT_EQ(c.GetMaxViewDistance(h), SceneContainer::FadeGroupDistance(FADE_GROUP_IMPORTANT, c.Radius(0)));
}

// Flattens the panel calls into one list, with brackets for the start and end of a section, so
// that order and nesting can be compared at once. BeginSection returns true, as an open section
// does, so its contents are drawn.
class PanelRecorder : public SceneDebugPanel {
 public:
  std::vector<std::string> lines;
  void Text(const char* l) override { lines.push_back(l); }
  void Separator() override { lines.push_back("--"); }
  bool BeginSection(const char* t) override {
    lines.push_back(std::string("[") + t);
    return true;
  }
  void EndSection() override { lines.push_back("]"); }
};

TEST(SceneContainer, DebugPanelListsItemHandles) {
  ProbeContainer c(SCENE_KIND_FLARES);
  c.Grow();
  c.Allocate();
  c.Allocate();
  PanelRecorder p;
  c.DrawDebugPanel(p);
  // The handles are printed in hex without leading zeros: kind 7, generation 000001 and slot
  // 00000000 give 0x700000100000000.
  EXPECT_EQ(p.lines, (std::vector<std::string>{"NumItems: 2", "Allocated: 512", "--", "[Elements", "0x700000100000000",
                                               "0x700000100000001", "]"}));
}

TEST(LightContainer, StoresTheRecordAndItsSphere) {
  LightContainer lights;
  const SceneItemHandle h = lights.AllocateOrGrow();
  LightDesc d;
  d.position = Vec4(1, 2, 3, 0);
  d.extents = Vec3(2.0f, 2.0f, 2.0f);
  d.color = 0xFF102030;
  d.userFlags = 2;
  lights.SetLight(h, d);
  LightDesc out;
  lights.GetLight(h, out);
  EXPECT_EQ(out.color, 0xFF102030u);
  // The box is the position minus and plus the extents: 1 - 2, 2 - 2 and 3 - 2 give (-1, 0, 1).
  // SetLight also makes the item active, without a separate call.
  EXPECT_EQ(lights.BoundsMin(0), Vec3(-1, 0, 1));
  EXPECT_EQ(lights.BoundsMax(0), Vec3(3, 4, 5));
  EXPECT_EQ(lights.UserFlags(0), 2u);
  EXPECT_TRUE(lights.IsActive(0));
}

TEST(MeshContainer, RecordsFollowTheirItemsThroughRemoval) {
  MeshContainer meshes(SCENE_KIND_MESHES_DYNAMIC);
  ModelItemDesc d;
  d.skinIndex = 1;
  const SceneItemHandle a = meshes.MakeItem(d, Vec3(-1, -1, -1), Vec3(1, 1, 1));
  d.skinIndex = 2;
  d.mirrored = true;
  d.world = Matrix4::Compose(Vec3(2, 2, 2), Quat(), Vec3(10, 0, 0));
  const SceneItemHandle b = meshes.MakeItem(d, Vec3(-1, -1, -1), Vec3(1, 1, 1));
  // The local box is moved into the world: scaled by 2 it runs from -2 to 2, and moved by 10 along
  // x it runs from 8 to 12. MakeItem also finds room by itself, as no Grow comes first.
  EXPECT_EQ(meshes.BoundsMin(1), Vec3(8, -2, -2));
  EXPECT_EQ(meshes.BoundsMax(1), Vec3(12, 2, 2));
  meshes.RemoveItem(a);
  meshes.RunRemovals();
  // Removing a moves b to position 0. Its record has to move with it, otherwise the handle of b
  // would lead to a's data.
  EXPECT_EQ(meshes.Record(b).skinIndex, 2u);
  EXPECT_TRUE(meshes.Record(b).mirrored);
  EXPECT_EQ(meshes.Resolve(b), 0u);
}

}  // namespace
}  // namespace Engine_Renderer_SceneContainer_test
