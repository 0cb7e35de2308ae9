// The navigation developer commands over a picked-click source: the draw mask's argument forms, the
// two-click protocol (an invalid click neither stores nor uses a start; the "None" mesh means "Medium"),
// a random point becoming the next path's start, distances that fail, and the road commands' pick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../AI/NavTestLevel.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Navigation/NavMeshDebug.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/App/NavMeshDebugDraw.h"
#include "Game/App/RoadCommands.h"
#include "Game/App/ScreenshotWindowState.h"
#include "Game/Control/Camera.h"

namespace Game_App_NavMeshCommands_test {
namespace navmeshcommands_test {
namespace {
CursorPick s_pick;
CursorPick Pick() { return s_pick; }
void Click(const Vec3& p, f32 normalY = 1.0f) {
  s_pick.hit = true;
  s_pick.point = p;
  s_pick.normal = Vec3(0, normalY, 0);
}

class NavMeshCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    SetCursorPickSource(&Pick);
    NavMeshDebug() = NavMeshDebugState{};
  }
  void TearDown() override {
    SetCursorPickSource(nullptr);
    NavMeshDebug() = NavMeshDebugState{};
    NavigationSystem::Destroy();
  }
  static bool Run(const char* line) { return CmdSystem::ExecuteLine(line); }
  void Ground() {
    NavigationSystem& nav = NavigationSystem::Create();
    nav.SetLevelSource(&m_level);
    ASSERT_TRUE(nav.Generate());
  }
  navtest::NavTestLevel m_level;
};
}  // namespace

TEST_F(NavMeshCommands, DrawMaskArguments) {
  struct Case {
    const char* line;
    u32 mesh, mask;
  };
  const Case cases[] = {
      {"AI.NavMesh.DrawMask 2", 2, 13},
      {"AI.NavMesh.DrawMask 5 4 16", 2, 0x10u | 0x10000u},
      {"AI.NavMesh.DrawMask 0x1 33", 1, 0x2u},
      {"AI.NavMesh.DrawMask", 1, 0},  // no arguments: nothing drawn, the mesh stays
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.line)) << c.line;
    EXPECT_EQ(NavMeshDebug().debugMesh, c.mesh) << c.line;
    EXPECT_EQ(NavMeshDebug().drawMask, c.mask) << c.line;
  }
}

TEST_F(NavMeshCommands, TwoClicksOnTheSelectedMesh) {
  Ground();
  NavMeshDebugState& d = NavMeshDebug();
  // A click on a wall neither stores nor uses a start.
  Click(Vec3(-40, 0, 20), 0.0f);
  Run("AI.NavMesh.BuildPath");
  EXPECT_FALSE(d.HasStart());
  // With "None" selected the commands use "Medium".
  Click(Vec3(-40, 0, 20));
  Run("AI.NavMesh.BuildPath");
  EXPECT_TRUE(d.HasStart());
  Click(Vec3(-40, 0, -20));
  Run("AI.NavMesh.BuildPath");
  EXPECT_FALSE(d.HasStart()) << "forgotten after the second click";
  EXPECT_FALSE(d.path.Empty());
  // A random point near a click becomes the start of the next path.
  Click(Vec3(-40, 0, 0));
  Run("AI.NavMesh.RandomPoint 4");
  ASSERT_TRUE(d.HasStart());
  const Vec4 start = d.startPoint;
  EXPECT_LT(std::hypot(start.x + 40.0f, start.z), 16.0f) << "on a polygon the circle touches";
  Click(Vec3(-20, 0, 30));
  d.path.Clear();
  Run("AI.NavMesh.BuildPath");
  ASSERT_FALSE(d.path.Empty());
  const NavWaypoint& first = d.path[d.path.Size() - 1];  // the start is the last point
  EXPECT_LT(std::hypot(first.position.x - start.x, first.position.z - start.z), 1.0f);
}

// What the measuring commands print: a reachable distance, "Failed." for an unreachable end (the
// island), and whether the mesh ray between the clicks is blocked (across the wall) or reaches.
TEST_F(NavMeshCommands, DistanceAndRaycastPrintTheirAnswers) {
  Ground();
  struct Case {
    const char* command;
    Vec3 from, to;
    u32 level;
    const char* text;  // null: the printed distance, at least the straight one and within a metre of it
  };
  const Case cases[] = {
      {"AI.NavMesh.Distance", Vec3(-20, 0, 20), Vec3(-20, 0, 40), LOG_INFO, nullptr},
      {"AI.NavMesh.Distance", navtest::NavTestLevel::West(), navtest::NavTestLevel::IslandTop(), LOG_ERROR, "Failed."},
      {"AI.NavMesh.Raycast", Vec3(-40, 0, 20), Vec3(40, 0, 20), LOG_INFO, "NavMesh::CmdNavMeshRaycast: Hit in "},
      {"AI.NavMesh.Raycast", Vec3(-40, 0, 20), Vec3(-20, 0, 20), LOG_INFO, "NavMesh::CmdNavMeshRaycast: Reached in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "distance");
    LogCapture log;
    Click(c.from);
    ASSERT_TRUE(Run(c.command));
    EXPECT_TRUE(log.lines.empty()) << "the first click only stores the start";
    Click(c.to);
    ASSERT_TRUE(Run(c.command));
    if (c.text) {
      EXPECT_TRUE(log.Has(c.level, c.text));
    } else {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].first, c.level);
      const f32 printed = std::strtof(log.lines[0].second.c_str(), nullptr);
      EXPECT_GE(printed, 19.99f) << log.lines[0].second;
      EXPECT_LT(printed, 21.0f) << log.lines[0].second;
    }
    EXPECT_FALSE(NavMeshDebug().HasStart());
  }
}

// The developer pick figures: every pick a command takes, those that hit a floor facing up, and the
// results the commands went on to produce (a first click only stores its point).
TEST_F(NavMeshCommands, PicksAndTheirResultsAreCounted) {
  Ground();
  const DeveloperPickCounts before = DeveloperPicks();
  Click(Vec3(-20, 0, 20), -1.0f);  // a ceiling: taken, not a hit
  ASSERT_TRUE(Run("AI.NavMesh.BuildPath"));
  Click(Vec3(-20, 0, 20));
  ASSERT_TRUE(Run("AI.NavMesh.BuildPath"));
  EXPECT_EQ(DeveloperPicks().navResults, before.navResults);
  Click(Vec3(-20, 0, 40));
  ASSERT_TRUE(Run("AI.NavMesh.BuildPath"));
  ASSERT_TRUE(Run("AI.NavMesh.AddObstacle"));
  const DeveloperPickCounts& after = DeveloperPicks();
  EXPECT_EQ(after.picks - before.picks, 4u);
  EXPECT_EQ(after.hits - before.hits, 3u);
  EXPECT_EQ(after.navResults - before.navResults, 2u);
  EXPECT_EQ(after.roadResults, before.roadResults);
}

TEST_F(NavMeshCommands, ACursorRayThroughTheViewCentreIsTheCameraForward) {
  Camera camera;
  camera.position = Vec3(0, 10, 0);
  camera.target = Vec3(0, 10, 10);
  Vec3 d;
  ASSERT_TRUE(CursorRayDirection(camera, 640, 360, 1280, 720, d));
  EXPECT_NEAR(d.z, 1.0f, 1e-4f);
  ASSERT_TRUE(CursorRayDirection(camera, 640, 0, 1280, 720, d));
  EXPECT_GT(d.y, 0.0f) << "the top edge looks up";
  // Looking along +z with y up, the camera's right (forward x up) is -x.
  ASSERT_TRUE(CursorRayDirection(camera, 1280, 360, 1280, 720, d));
  EXPECT_LT(d.x, 0.0f) << "the right edge looks to the camera's right";
  EXPECT_NEAR(d.y, 0.0f, 1e-4f);
  ASSERT_TRUE(CursorRayDirection(camera, 0, 360, 1280, 720, d));
  EXPECT_GT(d.x, 0.0f) << "the left edge looks to the camera's left";
  EXPECT_FALSE(CursorRayDirection(camera, 0, 0, 0, 0, d));
}

TEST(NavMeshDebugColours, MarksMixAndUnreachableFades) {
  struct Case {
    u16 flags;
    bool reachableOn, unreachableOn;
    u32 argb;
  };
  const Case cases[] = {
      {0x02, true, false, 0x5F00FF00u},         // reachable, no marks: green at 95
      {0x02 | 0x40 | 0x80, true, false, 0x5F930A5Fu},  // forbidden and no-spawn: (147, 10, 95)
      {0x40, true, true, 0x20DC143Cu},          // unreachable with both layers on: alpha 32
      {0x40, false, true, 0x5FDC143Cu},         // only the unreachable layer: 95
  };
  for (const Case& c : cases) EXPECT_EQ(NavPolyDebugColour(c.flags, c.reachableOn, c.unreachableOn), c.argb) << c.flags;
}

namespace {
// Chooses a mesh in the combo and ticks the checkboxes it is told to.
class WindowScript final : public DevWindowUi {
 public:
  i32 choose = -1;
  std::vector<std::string> ticks;
  bool Begin(const char*, bool*) override { return true; }
  void End() override {}
  bool CollapsingHeader(const char*) override { return true; }
  bool InputText(const char*, char*, u32) override { return false; }
  bool Checkbox(const char* label, bool* v) override {
    for (const std::string& t : ticks)
      if (t == label) {
        *v = !*v;
        return true;
      }
    return false;
  }
  bool SliderFloat(const char*, f32*, f32, f32, const char*) override { return false; }
  bool RadioButton(const char*, bool) override { return false; }
  void SameLine() override {}
  bool InputInt2(const char*, i32*) override { return false; }
  bool InputInt(const char*, i32*, i32, i32) override { return false; }
  bool Button(const char*) override { return false; }
  void OpenPopup(const char*) override {}
  bool BeginPopup(const char*) override { return false; }
  bool Selectable(const char*) override { return false; }
  void EndPopup() override {}
  bool Combo(const char*, i32* current, const char* const*, u32, f32) override {
    if (choose < 0) return false;
    *current = choose;
    return true;
  }
};
struct TextLog final : DebugDrawView {
  std::vector<std::string> lines;
  void AddLine(const Vec3&, const Vec3&, u32) override {}
  f32 LineHeight() const override { return 10.0f; }
  void AddScreenText(f32, f32, u32, const char* text) override { lines.push_back(text); }
};
}  // namespace

TEST_F(NavMeshCommands, TheWindowPicksTheMeshAndItsLayers) {
  NavMeshDebugState& d = NavMeshDebug();
  WindowScript ui;
  ui.choose = 2;  // "Large" with an empty mask: the default layers
  DrawNavMeshWindow(ui);
  EXPECT_EQ(d.debugMesh, 2u);
  EXPECT_EQ(d.drawMask, 13u);
  ui.choose = 0;  // "None" keeps the mask
  ui.ticks = {"Path directions"};
  DrawNavMeshWindow(ui);
  EXPECT_EQ(d.debugMesh, 0u);
  EXPECT_EQ(d.drawMask, 13u | 0x20u);
}

TEST_F(NavMeshCommands, TheOverlayListsTheLegendAndTheLayers) {
  Ground();
  TextLog log;
  DrawNavMeshOverlay(*NavigationSystem::Get(), log);
  ASSERT_GE(log.lines.size(), 10u);
  EXPECT_EQ(log.lines[0], "Color scheme:");
  EXPECT_EQ(log.lines[3], "  - Forbidden Area");
  EXPECT_EQ(log.lines[9], "Layer stats:");
  bool medium = false, revision = false;
  for (const std::string& l : log.lines) {
    medium = medium || l == "  Medium used/capacity/overhead:";
    revision = revision || l.rfind("Revision [Large]: ", 0) == 0;
  }
  EXPECT_TRUE(medium);
  EXPECT_TRUE(revision);
}

TEST_F(NavMeshCommands, ObstaclesAreDrawnInTheirStateColour) {
  Ground();
  struct Colours final : DebugDrawView {
    std::vector<u32> colours;
    void AddLine(const Vec3&, const Vec3&, u32 argb) override { colours.push_back(argb); }
  } view;
  NavMeshDebug().drawMask = NAV_DRAW_OBSTACLES;
  DrawNavMeshLayer(*NavigationSystem::Get(), 0, view);
  EXPECT_TRUE(view.colours.empty()) << "no obstacle yet";
  ASSERT_TRUE(NavigationSystem::Get()->AddTestObstacle(Vec3(-40, 0, 20)));
  DrawNavMeshLayer(*NavigationSystem::Get(), 0, view);
  ASSERT_FALSE(view.colours.empty());
  for (u32 c : view.colours) EXPECT_TRUE(c == 0x7FFF00FFu || c == 0x7FB22222u) << std::hex << c;
}

// The off-mesh links in their colour, 0.7 above their ends: a one-way link a marker at its start and
// three arrows toward its end, 0.9 of its radius apart across it; a two-way link the same back again.
TEST_F(NavMeshCommands, OffMeshLinksAreArrowsFromTheirStart) {
  NavigationSystem& nav = NavigationSystem::Create();
  struct Shapes final : DebugDrawView {
    std::vector<std::pair<Vec3, Vec3>> arrows;
    std::vector<Vec3> markers;
    void AddLine(const Vec3&, const Vec3&, u32) override {}
    void AddArrow(const Vec3& a, const Vec3& b, u32 argb) override {
      EXPECT_EQ(argb, 0xFF4169E1u);
      arrows.push_back({a, b});
    }
    void AddMarker(const Vec3& p, f32, u32 argb) override {
      EXPECT_EQ(argb, 0xFF4169E1u);
      markers.push_back(p);
    }
  } view;
  NavMeshDebug().drawMask = NAV_DRAW_OFF_MESH_LINKS;
  Vector<NavTileCacheMeshProcess::GroundLink> ground;
  ground.PushBack({Vec3(0, 0, 0), Vec3(10, 0, 0), 4.0f});  // forward radius 2, back radius 1
  Vector<NavLinkRecord> air;
  NavLinkRecord up;
  up.start = Vec3(0, 5, 0);
  up.end = Vec3(0, 5, 8);
  air.PushBack(up);
  nav.MeshProcess().Rebuild(ground, air);
  DrawNavMeshLayer(nav, 0, view);
  ASSERT_EQ(view.markers.size(), 4u);
  ASSERT_EQ(view.arrows.size(), 12u);
  const auto near = [](const Vec3& a, const Vec3& b) { return (a - b).Length() < 1e-4f; };
  EXPECT_TRUE(near(view.markers[0], Vec3(0, 0.7f, 0)));
  EXPECT_TRUE(near(view.arrows[0].first, Vec3(0, 0.7f, 0)));
  EXPECT_TRUE(near(view.arrows[0].second, Vec3(10, 0.7f, 0)));
  EXPECT_NEAR(std::fabs(view.arrows[1].first.z), 1.8f, 1e-4f) << "0.9 of the forward radius across";
  EXPECT_NEAR(view.arrows[1].first.z, -view.arrows[2].first.z, 1e-4f);
  EXPECT_TRUE(near(view.arrows[3].first, Vec3(10, 0.7f, 0))) << "the back link starts at the target";
  EXPECT_NEAR(std::fabs(view.arrows[4].first.z), 0.9f, 1e-4f);
  // The two-way air link: forward from its start, then back from its end.
  EXPECT_TRUE(near(view.markers[3], Vec3(0, 5.7f, 8)));
  EXPECT_TRUE(near(view.arrows[9].first, Vec3(0, 5.7f, 8)));
  EXPECT_TRUE(near(view.arrows[9].second, Vec3(0, 5.7f, 0)));
  NavMeshDebug().drawMask = NAV_DRAW_PATH;
  view.arrows.clear();
  DrawNavMeshLayer(nav, 0, view);
  EXPECT_TRUE(view.arrows.empty()) << "only with the links' bit";
}

// A link's own polygon is a red line between its ends, drawn with the reachable layer only.
TEST_F(NavMeshCommands, LinkPolygonsAreDrawnWithTheReachableLayer) {
  const auto height = [](f32 x, f32 z) { return 0.8f * std::sin(x * 0.06f) * std::cos(z * 0.05f); };
  m_level.groundLinks.push_back({Vec3(22.0f, height(22.0f, 40.0f), 40.0f), Vec3(40.0f, 14.0f, 40.0f), 6.0f});
  Ground();
  struct Red final : DebugDrawView {
    u32 lines = 0;
    void AddLine(const Vec3&, const Vec3&, u32 argb) override { lines += argb == 0xFFFF0000u ? 1 : 0; }
  };
  const struct {
    u32 mask;
    bool drawn;
  } cases[] = {{NAV_DRAW_REACHABLE, true}, {NAV_DRAW_REACHABLE | NAV_DRAW_UNREACHABLE, true}, {NAV_DRAW_UNREACHABLE, false}};
  for (const auto& c : cases) {
    Red view;
    NavMeshDebug().drawMask = c.mask;
    DrawNavMeshLayer(*NavigationSystem::Get(), 0, view);
    EXPECT_EQ(view.lines > 0, c.drawn) << c.mask;
  }
}

// The tile-cache cells of the camera's tile: one box per cell with ground, a cell by a height step
// shrunk to 0.8, on the ground; nothing without a camera or with the camera off the grid.
TEST_F(NavMeshCommands, TheTileCacheCellsUnderTheCameraAreBoxes) {
  Ground();
  struct Boxes final : DebugDrawView {
    std::vector<std::pair<Vec3, Vec3>> boxes;
    void AddLine(const Vec3&, const Vec3&, u32) override {}
    void AddBox(const Vec3& centre, const Vec3& size, u32 argb) override {
      EXPECT_EQ(argb, 0xAAFFFFFFu);
      boxes.push_back({centre, size});
    }
  };
  NavMeshDebug().drawMask = NAV_DRAW_TILE_CACHE;
  const NavMeshLayer& medium = NavigationSystem::Get()->Layer(0);
  ASSERT_NE(medium.Config(), nullptr);
  const f32 cs = medium.Config()->cs, ch = medium.Config()->ch;
  const Vec3 camera(-40, 20, 20);
  Boxes view;
  DrawNavMeshLayer(*NavigationSystem::Get(), 0, view, &camera);
  ASSERT_FALSE(view.boxes.empty());
  // The tile is 64 cells wide: every box lies within one tile's span of the camera.
  const f32 tile = 64.0f * cs;
  for (const auto& [centre, size] : view.boxes) {
    EXPECT_NEAR(size.x, 0.8f * cs, 1e-5f);
    EXPECT_NEAR(size.y, 0.8f * ch, 1e-5f);
    EXPECT_LT(std::fabs(centre.x - camera.x), tile + 2.0f);
    EXPECT_LT(std::fabs(centre.z - camera.z), tile + 2.0f);
    ASSERT_LT(std::fabs(centre.y), 2.0f) << "on the ground";
  }
  const Vec3 offGrid(1000, 0, 1000);
  for (const Vec3* at : {static_cast<const Vec3*>(nullptr), &offGrid}) {
    Boxes none;
    DrawNavMeshLayer(*NavigationSystem::Get(), 0, none, at);
    EXPECT_TRUE(none.boxes.empty());
  }
}

// The generation input's triangles of the mesh tile under the camera, white outlines: the terrain's
// alone in the open, the wall's box among them over the wall; nothing without a camera or off the mesh.
TEST_F(NavMeshCommands, TheInputTrianglesUnderTheCameraAreOutlined) {
  Ground();
  struct Lines final : DebugDrawView {
    std::vector<std::pair<Vec3, Vec3>> lines;
    void AddLine(const Vec3& a, const Vec3& b, u32 argb) override {
      EXPECT_EQ(argb, 0xFFFFFFFFu);
      lines.push_back({a, b});
    }
  };
  NavMeshDebug().drawMask = NAV_DRAW_LANDSCAPE_TRIANGLES;
  NavigationSystem& nav = *NavigationSystem::Get();
  ASSERT_NE(nav.GenerationData(), nullptr);
  const auto highest = [](const Lines& v) {
    f32 top = -1e9f;
    for (const auto& [a, b] : v.lines) top = std::fmax(top, std::fmax(a.y, b.y));
    return top;
  };
  // Open ground: the terrain's triangles only, each closed (its third edge ends where its first began).
  const Vec3 open = navtest::NavTestLevel::West();
  Lines terrain;
  DrawNavMeshLayer(nav, 0, terrain, &open);
  ASSERT_FALSE(terrain.lines.empty());
  ASSERT_EQ(terrain.lines.size() % 3, 0u);
  for (size_t i = 0; i < terrain.lines.size(); i += 3) {
    ASSERT_EQ(terrain.lines[i].second, terrain.lines[i + 1].first);
    ASSERT_EQ(terrain.lines[i + 2].second, terrain.lines[i].first);
  }
  EXPECT_LE(highest(terrain), 0.81f);
  const f32 reach = 32.0f + 2.0f * 5.5f + 1.0f;  // a tile with its border, and one terrain step
  for (const auto& [a, b] : terrain.lines) {
    ASSERT_LT(std::fabs(a.x - open.x), reach);
    ASSERT_LT(std::fabs(a.z - open.z), reach);
  }
  // Over the wall its box's faces come with the ground.
  const Vec3 overWall(0.5f, 20.0f, -40.0f);
  Lines wall;
  DrawNavMeshLayer(nav, 0, wall, &overWall);
  EXPECT_FLOAT_EQ(highest(wall), 12.0f);
  const Vec3 offMesh(1000, 0, 1000);
  for (const Vec3* at : {static_cast<const Vec3*>(nullptr), &offMesh}) {
    Lines none;
    DrawNavMeshLayer(nav, 0, none, at);
    EXPECT_TRUE(none.lines.empty());
  }
  NavMeshDebug().drawMask = 0;
  Lines off;
  DrawNavMeshLayer(nav, 0, off, &open);
  EXPECT_TRUE(off.lines.empty());
}

TEST(NavMeshDebugVolumes, EachVolumeIsAClosedOutline) {
  struct Lines final : DebugDrawView {
    std::vector<std::pair<Vec3, Vec3>> lines;
    void AddLine(const Vec3& a, const Vec3& b, u32 argb) override {
      EXPECT_EQ(argb, 0xFF32F6F4u);
      lines.push_back({a, b});
    }
  } view;
  NavGenerationData data;
  const Vec3 square[4] = {Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(4, 0, 4), Vec3(0, 0, 4)};
  const Vec3 triangle[3] = {Vec3(10, 0, 0), Vec3(12, 0, 0), Vec3(10, 0, 2)};
  data.AddConvexVolume(square, 4, 2.0f, 8, NavGenerationData::kTopFromPoints, 0.0f);
  data.AddConvexVolume(triangle, 3, 2.0f, 8, NavGenerationData::kTopFromPoints, 0.0f);
  DrawNavMeshGenerationData(data, view);
  ASSERT_EQ(view.lines.size(), 7u);
  EXPECT_EQ(view.lines[3].second.x, 0.0f) << "the square closes on its first vertex";
  EXPECT_EQ(view.lines[6].second.x, 10.0f);
}

}  // namespace navmeshcommands_test
}  // namespace Game_App_NavMeshCommands_test
