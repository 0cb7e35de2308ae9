// Room made ahead from a launcher's bounds: shells in flight (rate x life) and the drones they let
// out (rate x working time), summed over the launchers alive, per class, growing only.
#include "Game/Projectile/ShotRoom.h"

#include <gtest/gtest.h>

#include <memory>

#include "Core/ClassRegistry/ClassRoom.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileParams.h"
#include "ProjectileFixture.h"

namespace Game_Projectile_ShotRoom_test {
namespace {

struct Drone : RttiBase {
  static ClassDescriptor s_class;
  double state[4] = {5, 0, 0, 0};
};
DURN_RTTI_CLASS_RECYCLED(Drone, RttiBase, "ShotRoomTestDrone");

const char* const kDefs = R"(Def = {
  plain = { time_to_live = 2 },
  carrier = { time_to_live = 2, quadrocopter_def = "drone", quadrocopter_work_time = 10 },
  forever = { quadrocopter_def = "drone" },
  nowhere = { quadrocopter_def = "missing", quadrocopter_work_time = 10 },
  drone = { },
})";

u32 g_droneRoom = 0;

class ShotRoomTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    ASSERT_EQ(Run(kDefs), "ok");
    AddScriptDefs(L, defs, {"plain", "carrier", "forever", "nowhere"}, &Projectile::s_class);
    Rtti::RegisterClass(&Drone::s_class);
    AddScriptDefs(L, defs, {"drone"}, &Drone::s_class);
    shotroom::SetDroneRoom([](u32 n) { g_droneRoom = n; });
  }
  void TearDown() override {
    shotroom::SetDroneRoom(nullptr);
    ProjectileList::Clear();
    ScriptEntityFixture::TearDown();
  }
  const EntityDef& Def(const char* name) { return *defs.Find(NameTable::Intern(StringView(name))); }
};

ProjectileParams Launch(f32 ttl, f32 workTimeMul = 0.0f) {
  ProjectileParams p;
  p.projectile_ttl = ttl;
  p.deploy_work_time_mul = workTimeMul;
  return p;
}

TEST_F(ShotRoomTest, TheBoundIsTheRateTimesTheLifeOrTheWorkingTime) {
  struct Case {
    const char* shell;
    f32 ttl, workTimeMul, rate;
    u32 shells, drones;
    bool drone;
  };
  const Case cases[] = {
      {"plain", 2.0f, 0.0f, 3.0f, 6, 0, false},
      {"plain", 2.0f, 0.0f, 0.25f, 1, 0, false},    // a part shell still rounds up to one
      {"plain", 2.0f, 0.0f, 0.0f, 0, 0, false},     // a launcher that never fires
      {"plain", 2.0f, 0.0f, -1.0f, 0, 0, false},
      {"carrier", 1.5f, 0.0f, 0.5f, 1, 5, true},    // the launch's own life counts, not the table's
      {"carrier", 1.5f, 0.5f, 0.5f, 1, 8, true},    // a work-time bonus lengthens the drones' time
      {"carrier", 1.5f, -0.5f, 0.5f, 1, 5, true},   // a malus only shortens it: the plain time bounds
      {"forever", 2.0f, 0.0f, 1.0f, 2, 0, true},    // no working time: no bound from the data
      {"nowhere", 2.0f, 0.0f, 1.0f, 2, 0, false},   // a drone no definition names
  };
  for (const Case& c : cases) {
    const shotroom::Bound b = shotroom::BoundOf(Def(c.shell), Launch(c.ttl, c.workTimeMul), c.rate);
    EXPECT_EQ(b.shells, c.shells) << c.shell << " " << c.rate;
    EXPECT_EQ(b.drones, c.drones) << c.shell << " " << c.workTimeMul;
    EXPECT_EQ(b.drone != nullptr, c.drone) << c.shell;
    if (c.drone) {
      EXPECT_EQ(b.drone, &Def("drone"));
    }
  }
}

// Two launchers alive make room for both; a respawn (one gone, one made) makes none; the drones of the
// room come from their class's allocator without the heap, each clean, as do the poses every shell
// and drone takes at spawn from the scene; the drone module hears the sum of every drone.
TEST_F(ShotRoomTest, LaunchersAliveMakeRoomForTheirShellsAndDronesOnce) {
  const ProjectileParams launch = Launch(2.0f);
  Scene scene{StringView("shots"), {}};
  const u32 shellsBefore = shotroom::CountedShells();
  const shotroom::Bound counted = shotroom::CountLauncher(Def("carrier"), launch, 0.5f, &scene);
  EXPECT_EQ(counted.drones, 5u);
  EXPECT_EQ(shotroom::CountedShells(), shellsBefore + 1);
  EXPECT_EQ(shotroom::CountedDrones(), 5u);
  EXPECT_EQ(Rtti::RoomMade(Drone::s_class), 5u);
  EXPECT_EQ(g_droneRoom, 5u);
  shotroom::CountLauncher(Def("carrier"), launch, 0.5f, &scene);
  EXPECT_EQ(Rtti::RoomMade(Drone::s_class), 10u);
  EXPECT_EQ(g_droneRoom, 10u);
  EXPECT_GE(Rtti::RoomMade(Projectile::s_class), 2u);

  shotroom::DropLauncher(Def("carrier"), counted, &scene);
  shotroom::CountLauncher(Def("carrier"), launch, 0.5f, &scene);
  EXPECT_EQ(shotroom::CountedDrones(), 10u);
  EXPECT_EQ(Rtti::RoomMade(Drone::s_class), 10u) << "a respawned launcher makes no room again";

  Drone* alive[10] = {};
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (Drone*& d : alive) {
    d = static_cast<Drone*>(Drone::s_class.Create());
    EXPECT_EQ(d->state[0], 5.0);
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  // Two shells and ten drones: twelve spawns' poses.
  EXPECT_GE(scene.SparePoses(), 12u);
  ModelPose* poses[12] = {};
  const u64 posesBefore = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (ModelPose*& p : poses) {
    p = scene.AllocatePose();
    EXPECT_EQ(p->bones.Size(), 1u);
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, posesBefore);
  for (ModelPose* p : poses) scene.FreePose(p);
  for (Drone* d : alive) Rtti::Destroy(d);

  shotroom::DropLauncher(Def("carrier"), counted, &scene);
  shotroom::DropLauncher(Def("carrier"), counted, &scene);
  EXPECT_EQ(shotroom::CountedDrones(), 0u);
  EXPECT_EQ(Rtti::RoomMade(Drone::s_class), 10u) << "the room stays";
}

// A level's definitions and scene may go before its launchers are handed back (their parts are swept
// later): counting the next level's launchers reads neither, and the old kinds only make the room
// larger.
TEST_F(ShotRoomTest, ALaunchersGoneDefinitionAndSceneAreNeverReadAgain) {
  auto oldDef = std::make_unique<EntityDef>(Def("carrier"));
  auto oldScene = std::make_unique<Scene>(StringView("old level"), Scene::CreationParams{});
  const shotroom::Bound old = shotroom::CountLauncher(*oldDef, Launch(2.0f), 0.5f, oldScene.get());
  EXPECT_EQ(old.drones, 5u);
  const u32 drones = shotroom::CountedDrones();
  oldDef.reset();
  oldScene.reset();
  Scene scene{StringView("new level"), {}};
  const shotroom::Bound now = shotroom::CountLauncher(Def("plain"), Launch(2.0f), 3.0f, &scene);
  EXPECT_EQ(now.shells, 6u);
  EXPECT_EQ(shotroom::CountedDrones(), drones);
  EXPECT_GE(scene.SparePoses(), 6u);
  shotroom::DropLauncher(Def("plain"), now, &scene);
}

}  // namespace
}  // namespace Game_Projectile_ShotRoom_test
