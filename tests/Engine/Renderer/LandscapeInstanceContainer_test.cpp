/*
 * Drives a LandscapeInstanceContainer with fake pieces that record the calls they get. The fixture
 * installs MakePiece as the maker, and Add allocates a handle, then has the container build a
 * FakePiece at a given x through it. The tests check which pieces the visits reach, how bounds
 * follow a piece's transform, and how the debug panel's selection and the pieces' lifetime go
 * together. Two global counters, reset before each test, track construction and destruction.
 */
#include "Engine/Renderer/LandscapeInstanceContainer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Engine_Renderer_LandscapeInstanceContainer_test {
namespace {

int g_alive = 0;
int g_destroyed = 0;

class FakePiece : public LandscapeInstance {
 public:
  explicit FakePiece(f32 x) {
    rows[3] = Vec4(x, 0, 0, 1);
    ++g_alive;
  }
  ~FakePiece() override {
    --g_alive;
    ++g_destroyed;
  }
  void LocalBounds(Vec4& min, Vec4& max) const override {
    min = Vec4(-1, -1, -1, 0);
    max = Vec4(1, 1, 1, 0);
  }
  const Vec4* Transform() const override { return rows; }
  void Update(void*) override { ++updates; }
  void ApplyA(const Vec4& v) override { lastA = v; }
  void ApplyB(const Vec4& v) override { lastB = v; }
  void Render(u32 dense) override { rendered.push_back(dense); }
  void RefreshParts() override { ++refreshes; }
  void DrawDebug(SceneDebugPanel& panel) override { panel.Text("piece view"); }

  Vec4 rows[4] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1)};
  int updates = 0, refreshes = 0;
  Vec4 lastA, lastB;
  std::vector<u32> rendered;
};

LandscapeInstance* MakePiece(Scene*, const LandscapeInstanceDesc& desc) {
  return new FakePiece(*static_cast<const f32*>(desc.data));
}

class Panel : public SceneDebugPanel {
 public:
  void Text(const char* line) override { lines.emplace_back(line); }
  void Separator() override {}
  bool BeginSection(const char*) override { return true; }
  void EndSection() override {}
  bool Selectable(const char* label, bool selected) override {
    lines.push_back(std::string(selected ? "*" : "") + label);
    return pick == label;
  }
  std::vector<std::string> lines;
  std::string pick;
};

class LandscapeInstancesTest : public testing::Test {
 protected:
  void SetUp() override {
    LandscapeInstanceContainer::SetMaker(&MakePiece);
    g_alive = g_destroyed = 0;
  }
  // The container member is destroyed after TearDown, so pieces still inside it are deleted with
  // no maker set.
  void TearDown() override { LandscapeInstanceContainer::SetMaker(nullptr); }
  SceneItemHandle Add(f32 x) {
    const SceneItemHandle h = pieces.AllocateOrGrow();
    LandscapeInstanceDesc d;
    d.userFlags = 5;
    // Points at the parameter itself, which is gone once Add returns, so the maker has to read it
    // while AddInstance runs.
    d.data = &x;
    pieces.AddInstance(h, d);
    return h;
  }
  FakePiece& Piece(SceneItemHandle h) { return *static_cast<FakePiece*>(pieces.Instance(h)); }
  LandscapeInstanceContainer pieces;
};

TEST_F(LandscapeInstancesTest, PiecesAreVisitedAndPlaced) {
  const SceneItemHandle a = Add(10), b = Add(20);
  EXPECT_EQ(pieces.UserFlags(0), 5u);
  EXPECT_EQ(pieces.BoundsMin(1), Vec3(19, -1, -1));
  Piece(a).rows[3] = Vec4(0, 5, 0, 1);
  // The bounds are the local box moved by row 3, so the top in y becomes 5 + 1 = 6.
  pieces.UpdateBounds(a);
  EXPECT_EQ(pieces.BoundsMax(0), Vec3(1, 6, 1));
  pieces.SetHidden(b, true);
  pieces.VisitActive(nullptr);
  pieces.VisitActiveA(Vec4(1, 2, 3, 4));
  EXPECT_EQ(Piece(a).updates, 1);
  EXPECT_EQ(Piece(b).updates, 0);
  EXPECT_EQ(Piece(a).lastA.w, 4.0f);
  HierBitSet set(pieces.Capacity(), false);
  set.Set(1);
  // VisitSet goes by the bits: b is hidden and was passed over by VisitActive, yet it is rendered
  // here, with its dense index 1.
  pieces.VisitSet(set);
  EXPECT_EQ(Piece(b).rendered, std::vector<u32>{1});
  EXPECT_EQ(Piece(b).refreshes, 1);
}

TEST_F(LandscapeInstancesTest, PanelSelectionAndOwnership) {
  Add(1);
  Add(2);
  Panel p;
  p.pick = "1";
  pieces.DrawDebugPanel(p);
  EXPECT_EQ(pieces.Selected(), pieces.HandleAt(1));
  Panel q;
  pieces.DrawDebugPanel(q);
  // The star is added by Panel::Selectable for the selected label, and the last line comes from
  // the selected piece's own DrawDebug.
  EXPECT_EQ(q.lines, (std::vector<std::string>{"Instances", "0", "*1", "piece view"}));
  // Removing the selected piece clears the selection at the next draw.
  pieces.RemoveItem(pieces.HandleAt(1));
  pieces.RunRemovals();
  EXPECT_EQ(g_destroyed, 1);
  Panel r;
  pieces.DrawDebugPanel(r);
  EXPECT_EQ(pieces.Selected(), kNoSceneItem);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"Instances", "0"}));
  // Clear destroys every remaining piece once, and the slots can be used again.
  pieces.SetDropLeftovers(true);
  pieces.Clear();
  EXPECT_EQ(g_alive, 0);
  // One from the earlier removal and one from Clear, so the removed piece was not destroyed a
  // second time.
  EXPECT_EQ(g_destroyed, 2);
  Add(3);
  EXPECT_EQ(g_alive, 1);
}

}  // namespace
}  // namespace Engine_Renderer_LandscapeInstanceContainer_test
