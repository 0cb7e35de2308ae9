#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/WorldEntities/Nav3dManager.h"
#include "NavMeshLevels.h"

namespace Game_WorldEntities_Nav3dManager_test {
namespace nav3dmanager_test {
using navtest::BoxLevel;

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

// The wall across x = 0 with its hole high in the corner; the manager attached to the mesh.
struct Fixture {
  BoxLevel level;
  std::unique_ptr<NavMesh3d> mesh;
  std::unique_ptr<Nav3dManager> manager = std::make_unique<Nav3dManager>();
  WorldSystemContext context{};
  Fixture() {
    if (!CmdSystem::IsInitialized()) {
      CmdStringList::Clear();
      CmdSystem::Init();
    }
    level.WallWithHole();
    level.sources.push_back(Vec3(-50, -50, -50));
    mesh = std::make_unique<NavMesh3d>(NavMesh3dSettings{});
    mesh->SetLevel(&level);
    manager->SetPositionReader(&ReadPosition);
    manager->Attach(mesh.get());
    EXPECT_TRUE(mesh->GenerateBlocking(96.0f, false, nullptr));
    Positions().clear();
  }
  ~Fixture() {
    manager->Reset();
    manager->Attach(nullptr);
  }
  Nav3dComponent* Car(EntityHandle h, const Vec3& at) {
    Positions()[h] = at;
    return manager->AddComponent(h, StringView("car"));
  }
  static void Request(Nav3dComponent& c, const Vec3& target) {
    c.Cancel();
    c.targetPosition = target;
    c.targetKind = Nav3dComponent::kTargetPosition;
    c.state = Nav3dComponent::kRequested;
  }
  void Frames(u32 n) {
    for (u32 i = 0; i < n; ++i) manager->Update(context);
  }
};

}  // namespace nav3dmanager_test

using namespace nav3dmanager_test;

// A free straight line: two points, finish then start, without a search; a blocked one: a route of
// portal points through the hole, destination first, found.
TEST(Nav3dManager, FreeAndBlockedRequests) {
  Fixture f;
  Nav3dComponent* a = f.Car(1, Vec3(-50, -50, -50));
  ASSERT_NE(a, nullptr);
  Fixture::Request(*a, Vec3(-60, 50, -70));
  f.Frames(1);
  ASSERT_EQ(a->state, Nav3dComponent::kDone);
  ASSERT_EQ(a->points.Size(), 2u);
  EXPECT_EQ(a->points[0].position.y, 50.0f);
  EXPECT_EQ(a->points[1].position.x, -50.0f);
  EXPECT_EQ(a->points[0].flags, 0x40u);
  EXPECT_FALSE(a->routeFound);

  Fixture::Request(*a, Vec3(50, -50, -50));
  f.Frames(3);
  ASSERT_EQ(a->state, Nav3dComponent::kDone);
  EXPECT_TRUE(a->routeFound);
  ASSERT_GE(a->points.Size(), 2u);
  EXPECT_FALSE(a->portalRoute.Empty());
  // Somewhere the route passes the hole (y and z above 48 at |x| below 12).
  bool throughHole = false;
  for (u32 i = 0; i < a->points.Size(); ++i) {
    const Vec4 p = a->points[i].position;
    if (std::fabs(p.x) <= 12.0f && p.y >= 48.0f && p.z >= 48.0f) throughHole = true;
    EXPECT_EQ(a->points[i].link, 0u);
  }
  EXPECT_TRUE(throughHole);
  // Consecutive points are joined by free lines.
  for (u32 i = 0; i + 1 < a->points.Size(); ++i) {
    const Vec4 p = a->points[i].position, q = a->points[i + 1].position;
    EXPECT_FALSE(f.mesh->Raycast(Vec3(p.x, p.y, p.z), Vec3(q.x, q.y, q.z), 0.0f, 0)) << i;
  }

  // A target entity that is gone completes without a route.
  a->Cancel();
  a->targetEntity = 77;
  a->targetKind = Nav3dComponent::kTargetEntity;
  a->state = Nav3dComponent::kRequested;
  f.Frames(1);
  EXPECT_EQ(a->state, Nav3dComponent::kDone);
  EXPECT_TRUE(a->points.Empty());
}

// One request is searched at a time; the others wait in order; a new request on the component being
// searched stops that search; cancelling leaves the queue in order.
TEST(Nav3dManager, QueueCancelAndSearchNow) {
  Fixture f;
  Nav3dComponent* a = f.Car(1, Vec3(-50, -50, -50));
  Nav3dComponent* b = f.Car(2, Vec3(-60, -50, -50));
  Nav3dComponent* c = f.Car(3, Vec3(-70, -50, -50));
  Fixture::Request(*a, Vec3(50, -50, -50));
  Fixture::Request(*b, Vec3(50, -60, -50));
  Fixture::Request(*c, Vec3(50, -70, -50));
  // Only the update's first phase: the first request is taken, the others queue.
  f.manager->Update(f.context);
  EXPECT_EQ(f.manager->QueueSize(), 2u);
  EXPECT_EQ(b->state, Nav3dComponent::kInProgress);
  b->Cancel();
  EXPECT_EQ(f.manager->QueueSize(), 1u);
  // While a search is current, an immediate search is refused and leaves the component idle.
  NavRoute now;
  ASSERT_EQ(f.manager->CurrentRequest(), 0);  // published only by the next update
  EXPECT_FALSE(c->SearchNow(Vec3(50, -70, -50), now));
  EXPECT_EQ(c->state, Nav3dComponent::kIdle);
  EXPECT_TRUE(now.Empty());
  f.Frames(10);
  EXPECT_EQ(a->state, Nav3dComponent::kDone);
  EXPECT_EQ(b->state, Nav3dComponent::kIdle);
  EXPECT_EQ(f.manager->CurrentRequest(), -1);
  // Idle: the immediate search answers at once, destination first.
  ASSERT_TRUE(c->SearchNow(Vec3(50, -70, -50), now));
  ASSERT_GE(now.Size(), 2u);
  EXPECT_EQ(c->state, Nav3dComponent::kIdle);
  EXPECT_NEAR(now[now.Size() - 1].position.x, -70.0f, 12.0f);
  // From a given start rather than the entity's position; the next search takes the entity's again.
  NavRoute from;
  ASSERT_TRUE(c->SearchNow(Vec3(-50, -70, -20), Vec3(-50, -70, -80), from));
  ASSERT_EQ(from.Size(), 2u) << "a free line";
  EXPECT_NEAR(from[1].position.z, -20.0f, 1e-3f);
  EXPECT_FALSE(c->startGiven);
  NavRoute again;
  ASSERT_TRUE(c->SearchNow(Vec3(-50, -70, -80), again));
  ASSERT_FALSE(again.Empty());
  EXPECT_NEAR(again[again.Size() - 1].position.x, -70.0f, 1e-3f);
}

// A search run at once fills lists shared by every slot, with room made when the mesh was ready: a
// slot that never searched before takes no heap block for a route through the hole once another slot
// has run one (the search's own lists are then warm), and gets the same route.
TEST(Nav3dManager, SearchNowTakesNoBlockForANewSlotsRoute) {
  Fixture f;
  Nav3dComponent* a = f.Car(1, Vec3(-50, -50, -50));
  Nav3dComponent* b = f.Car(2, Vec3(-50, -50, -50));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  NavRoute first, second;
  first.Reserve(64);
  second.Reserve(64);
  ASSERT_TRUE(a->SearchNow(Vec3(50, -50, -50), first));
  ASSERT_GT(first.Size(), 2u) << "a route through the hole, not a free line";
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  ASSERT_TRUE(b->SearchNow(Vec3(50, -50, -50), second));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  ASSERT_EQ(second.Size(), first.Size());
  for (u32 i = 0; i < first.Size(); ++i) {
    EXPECT_EQ(second[i].position, first[i].position) << i;
    EXPECT_EQ(second[i].flags, first[i].flags) << i;
  }
  // The slots are left empty and idle, as before.
  for (const Nav3dComponent* c : {a, b}) {
    EXPECT_EQ(c->state, Nav3dComponent::kIdle);
    EXPECT_TRUE(c->points.Empty());
    EXPECT_TRUE(c->portalRoute.Empty());
  }
}

// The search's own lists have room for every portal of the mesh from the moment it is ready: the
// first search on the mesh, however far it reaches, takes no heap block either.
TEST(Nav3dManager, TheFirstSearchOnAReadyMeshTakesNoBlock) {
  Fixture f;
  Nav3dComponent* a = f.Car(1, Vec3(-50, -50, -50));
  ASSERT_NE(a, nullptr);
  NavRoute route;
  route.Reserve(256);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  ASSERT_TRUE(a->SearchNow(Vec3(50, -50, -50), route));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_GT(route.Size(), 2u) << "a route through the hole";
  EXPECT_LE(f.manager->Search().ReachedPortals().Size(), f.mesh->Portals().Size());
}

// 256 cars fit, the 257th gets nothing and one error line; removal frees a slot; handles sharing a
// bucket are both found.
TEST(Nav3dManager, CapacityAndIndex) {
  Fixture f;
  TestLog log;
  for (EntityHandle h = 1; h <= Nav3dManager::kMaxComponents; ++h) ASSERT_NE(f.manager->AddComponent(h, "car"), nullptr);
  EXPECT_EQ(f.manager->AddComponent(1000, "extra"), nullptr);
  EXPECT_EQ(f.manager->AddComponent(1001, "extra"), nullptr);
  EXPECT_EQ(log.Count(LOG_ERROR, "Can't add component for entity extra (id 1000)"), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "Can't add component"), 1);
  // A removed entity's route goes with it; its lists' storage stays in the slot for the next one.
  Nav3dComponent* gone = f.manager->Component(5);
  for (u32 i = 0; i < 20; ++i) {
    gone->points.Add(Vec4(f32(i), 0.0f, 0.0f, 0.0f), 0x40, 0);
    gone->portalRoute.PushBack(i);
  }
  gone->routeFound = true;
  gone->targetKind = Nav3dComponent::kTargetPosition;
  f.manager->RemoveComponent(5);
  EXPECT_EQ(f.manager->Component(5), nullptr);
  Nav3dComponent* again = f.manager->AddComponent(1000, "extra");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slot, 4u);
  EXPECT_TRUE(again->points.Empty());
  EXPECT_TRUE(again->portalRoute.Empty());
  EXPECT_GE(again->points.Capacity(), 20u);
  EXPECT_GE(again->portalRoute.Capacity(), 20u);
  EXPECT_FALSE(again->routeFound);
  EXPECT_EQ(again->targetKind, Nav3dComponent::kNoTarget);
  EXPECT_EQ(again->entity, 1000u);
  // Every one is found through its bucket, shared or not.
  u32 shared = 0;
  for (EntityHandle h = 1; h <= Nav3dManager::kMaxComponents; ++h) {
    if (h == 5) continue;
    ASSERT_NE(f.manager->Component(h), nullptr) << h;
    EXPECT_EQ(f.manager->Component(h)->entity, h);
    for (EntityHandle g = 1; g < h; ++g)
      if ((Nav3dManager::HandleHash(g) & 255) == (Nav3dManager::HandleHash(h) & 255)) ++shared;
  }
  EXPECT_GT(shared, 0u);
  for (EntityHandle h = 1; h <= Nav3dManager::kMaxComponents; ++h) f.manager->RemoveComponent(h);
  f.manager->RemoveComponent(1000);
}
}  // namespace Game_WorldEntities_Nav3dManager_test
