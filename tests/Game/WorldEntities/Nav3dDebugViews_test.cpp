#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/WorldEntities/Nav3dDebugDraw.h"
#include "Game/WorldEntities/Nav3dManager.h"
#include "NavMeshLevels.h"

namespace Game_WorldEntities_Nav3dDebugViews_test {
namespace nav3ddebugviews_test {
using navtest::BoxLevel;

// What the views draw, kept as counts and texts.
struct RecordingView final : DebugDrawView {
  std::vector<std::pair<Vec3, Vec3>> lines;
  u32 boxes = 0;
  std::vector<std::string> texts;
  void AddLine(const Vec3& from, const Vec3& to, u32) override { lines.emplace_back(from, to); }
  void AddBox(const Vec3&, const Vec3&, u32) override { ++boxes; }
  f32 ScreenWidth() const override { return 800.0f; }
  f32 ScreenHeight() const override { return 600.0f; }
  void AddScreenText(f32, f32, u32, const char* text) override { texts.emplace_back(text); }
  void Clear() {
    lines.clear();
    boxes = 0;
    texts.clear();
  }
};

// Sets a console variable for one scope.
struct CVarScope {
  CVar& v;
  CVarScope(CVar& var, const char* value) : v(var) { v.SetString(value); }
  ~CVarScope() { v.ResetToDefault(); }
};

std::string TotalText(f32 total) {
  char text[48];
  snprintf(text, sizeof text, "Total length: %.3f", static_cast<f64>(total));
  return text;
}

// The wall across x = 0 whose hole is high in one corner: a route from one side to the other takes
// several portals.
struct WallMesh {
  BoxLevel level;
  NavMesh3d mesh;
  WallMesh() {
    level.WallWithHole();
    level.sources.push_back(Vec3(-50, -50, -50));
    mesh.SetLevel(&level);
    EXPECT_TRUE(mesh.GenerateBlocking(96.0f, false, nullptr));
  }
};

// A route found across the wall, finish portal first.
Vector<u32> RouteAcross(const NavMesh3d& mesh, NavMesh3dSearch& search) {
  search.Init(&mesh);
  search.Start(Vec3(-50, -50, -50), Vec3(50, -50, -50), 0);
  EXPECT_TRUE(search.Run(100000));
  EXPECT_TRUE(search.Found());
  Vector<u32> route;
  for (u32 p : search.Route()) route.PushBack(p);
  return route;
}

std::map<EntityHandle, Vec3>& Positions() {
  static std::map<EntityHandle, Vec3> p;
  return p;
}
bool ReadPosition(EntityHandle h, Vec3& out) {
  auto it = Positions().find(h);
  if (it == Positions().end()) return false;
  out = it->second;
  return true;
}

}  // namespace nav3ddebugviews_test

using namespace nav3ddebugviews_test;

// A route of n portals: n − 1 lines between its portal points and their summed length on screen;
// the sector boxes (two per line) only at the second level; one portal draws nothing but "0.000".
TEST(Nav3dDebugViews, RouteLinesBoxesAndLength) {
  WallMesh w;
  NavMesh3dSearch search(false);
  const Vector<u32> route = RouteAcross(w.mesh, search);
  ASSERT_GE(route.Size(), 3u);
  f32 expected = 0.0f;
  for (u32 i = 1; i < route.Size(); ++i)
    expected += (w.mesh.GetPortalPoint(w.mesh.Portals()[route[i]]) - w.mesh.GetPortalPoint(w.mesh.Portals()[route[i - 1]]))
                    .Length();
  struct Case {
    const char* level;
    u32 boxesPerLine;
  };
  for (const Case& c : {Case{"1", 0}, Case{"2", 2}}) {
    SCOPED_TRACE(c.level);
    CVarScope debug(Nav3d_RouteDebug, c.level);
    RecordingView view;
    const f32 total = DrawRoute(route.Data(), route.Size(), w.mesh, view);
    EXPECT_EQ(view.lines.size(), route.Size() - 1);
    EXPECT_EQ(view.boxes, (route.Size() - 1) * c.boxesPerLine);
    EXPECT_NEAR(total, expected, 1e-3f);
    ASSERT_EQ(view.texts.size(), 1u);
    EXPECT_EQ(view.texts[0], TotalText(total));
    // Consecutive lines meet: they follow the route, not a fan from one point.
    for (u32 i = 1; i < view.lines.size(); ++i) EXPECT_EQ((view.lines[i].first - view.lines[i - 1].second).Length(), 0.0f);
  }
  RecordingView one;
  EXPECT_EQ(DrawRoute(route.Data(), 1, w.mesh, one), 0.0f);
  EXPECT_TRUE(one.lines.empty());
  ASSERT_EQ(one.texts.size(), 1u);
  EXPECT_EQ(one.texts[0], "Total length: 0.000");
  // A route kept from another mesh names portals this one lacks: it stops there instead of reading past.
  const u32 stale[] = {route[0], w.mesh.Portals().Size() + 5, route[1]};
  RecordingView staleView;
  DrawRoute(stale, 3, w.mesh, staleView);
  EXPECT_TRUE(staleView.lines.empty());
}

// Mode 1 draws one line per settled portal that has a predecessor, mode 2 one per reached portal
// that has one; mode 0 nothing.
TEST(Nav3dDebugViews, SearchTreeByMode) {
  WallMesh w;
  NavMesh3dSearch search(false);
  RouteAcross(w.mesh, search);
  u32 settled = 0, reached = 0;
  for (const auto& e : search.SettledPortals()) settled += e.value >= 0;
  for (const auto& e : search.ReachedPortals()) reached += e.value.predecessor >= 0;
  ASSERT_GT(settled, 0u);
  ASSERT_GT(reached, settled);
  struct Case {
    const char* mode;
    u32 lines;
  };
  for (const Case& c : {Case{"0", 0}, Case{"1", settled}, Case{"2", reached}, Case{"5", reached}}) {
    SCOPED_TRACE(c.mode);
    CVarScope mode(Nav3d_AStarDebug, c.mode);
    RecordingView view;
    DrawSearchTree(search, view);
    EXPECT_EQ(view.lines.size(), c.lines);
  }
  NavMesh3dSearch detached(false);
  CVarScope mode(Nav3d_AStarDebug, "2");
  RecordingView view;
  DrawSearchTree(detached, view);
  EXPECT_TRUE(view.lines.empty());
}

class Nav3dWorldPass : public DamageFixture {};

// In a game world: the pass draws the manager search's route and the last found route with
// `Nav3d.RouteDebug`, every component's route with `Nav3d.ShowRoute`, nothing with both off. The
// level's end (the clear hook) empties the mesh and cancels the components left, with an ERROR each,
// and the manager still hears the next level's mesh.
TEST_F(Nav3dWorldPass, DrawsTheManagersRoutesAndSurvivesTheLevelsEnd) {
  RegisterGameWorldSystemClasses();
  RegisterNavMesh3d();
  RegisterNav3dManager();
  GameWorldSetup setup;
  EntityWorld game;
  game.Init(nullptr, &setup);
  NavMesh3d* mesh = NavMesh3d::Of(&game);
  Nav3dManager* manager = Nav3dManager::Of(&game);
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(manager, nullptr);
  BoxLevel level;
  level.WallWithHole();
  level.sources.push_back(Vec3(-50, -50, -50));
  mesh->SetLevel(&level);
  ASSERT_TRUE(mesh->GenerateBlocking(96.0f, false, nullptr));
  manager->SetPositionReader(&ReadPosition);
  Positions()[7] = Vec3(-50, -50, -50);
  Nav3dComponent* c = manager->AddComponent(7, StringView("flyer"));
  ASSERT_NE(c, nullptr);
  c->targetPosition = Vec3(50, -50, -50);
  c->targetKind = Nav3dComponent::kTargetPosition;
  c->state = Nav3dComponent::kRequested;
  const WorldSystemContext context{};
  for (u32 i = 0; i < 20 && c->state != Nav3dComponent::kDone; ++i) manager->Update(context);
  ASSERT_EQ(c->state, Nav3dComponent::kDone);
  ASSERT_TRUE(c->routeFound);
  const u32 portals = c->portalRoute.Size();
  ASSERT_GE(portals, 2u);
  const u32 searched = manager->Search().Route().Size();
  ASSERT_EQ(searched, portals);
  LastFoundNav3dRoute().Clear();
  LastFoundNav3dRoute().PushBack(c->portalRoute[0]);
  LastFoundNav3dRoute().PushBack(c->portalRoute[1]);

  RecordingView view;
  DrawNav3dDebug(&game, view);
  EXPECT_TRUE(view.lines.empty());
  EXPECT_TRUE(view.texts.empty());
  {
    CVarScope show(Nav3d_ShowRoute, "1");
    DrawNav3dDebug(&game, view);
    EXPECT_EQ(view.lines.size(), portals - 1);
    EXPECT_EQ(view.texts.size(), 1u);
  }
  view.Clear();
  {
    CVarScope debug(Nav3d_RouteDebug, "1");
    DrawNav3dDebug(&game, view);
    EXPECT_EQ(view.lines.size(), (searched - 1) + 1);  // the search's route, then the two-portal one
    EXPECT_EQ(view.texts.size(), 2u);
  }
  view.Clear();
  DrawNav3dDebug(nullptr, view);
  EXPECT_TRUE(view.lines.empty());
  LastFoundNav3dRoute().Clear();

  {
    TestLog log;
    for (EntityWorldSystem* system : game.Systems()) system->Reset();
    EXPECT_TRUE(log.Has(LOG_ERROR, "Nav3dManager::Reset: component is not removed for entity id 7"));
  }
  EXPECT_FALSE(mesh->IsReady());
  EXPECT_EQ(c->state, Nav3dComponent::kIdle);
  EXPECT_TRUE(c->points.Empty());
  // The next level: its mesh reaches the manager's search, and a request across the wall is searched.
  ASSERT_TRUE(mesh->GenerateBlocking(96.0f, false, nullptr));
  EXPECT_TRUE(manager->Search().IsUsable());
  c->targetPosition = Vec3(50, -50, -50);
  c->targetKind = Nav3dComponent::kTargetPosition;
  c->state = Nav3dComponent::kRequested;
  for (u32 i = 0; i < 20 && c->state != Nav3dComponent::kDone; ++i) manager->Update(context);
  EXPECT_TRUE(c->routeFound);
  manager->RemoveComponent(7);
  game.Shutdown();
}
}  // namespace Game_WorldEntities_Nav3dDebugViews_test
