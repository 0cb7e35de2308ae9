// Spawn spots: the tag and the flood sources, the area flag, the spawn direction rules, the occupancy
// test and the random free point of an area.
#include "Game/WorldEntities/SpawnSpot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <list>

#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "PhysicsSceneFixture.h"

namespace Game_WorldEntities_SpawnSpot_test {
namespace {
EngineEntity* s_car = nullptr;

// Entities named "car…" are cars to the occupancy test.
bool IsCar(const EngineEntity* e) {
  const StringView n = e->GetName();
  return n.len >= 3 && n.ptr[0] == 'c' && n.ptr[1] == 'a' && n.ptr[2] == 'r';
}

class SpawnSpotTest : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &SpawnSpot::s_class});
    NavMeshFloodSourceComponentType::Register();
    OpenWorld();
    m_isCar = Gameplay().isCar;
    Gameplay().isCar = &IsCar;
  }
  void TearDown() override {
    Gameplay().isCar = m_isCar;
    PhysicsSceneFixture::TearDown();
  }
  SpawnSpot* Make(const char* table, const Transform& at = Transform()) {
    m_tables.emplace_back(gameentitytest::DefinitionTable(table));
    m_defs.emplace_back();
    EntityDef& def = m_defs.back();
    def.classRecord = &SpawnSpot::s_class;
    def.nameId = entitytest::Name("spot_def");
    def.scriptTable = &m_tables.back();
    EngineEntity* e = world.Container().CreateEntity(&def, SpawnSpot::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name("spot"), 3, nullptr, at, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(SpawnSpot::s_class));
    return static_cast<SpawnSpot*>(e);
  }
  EngineEntity* Entity(const char* name, const Vec3& at) {
    m_plain.classRecord = &BaseEntity::s_class;
    m_plain.nameId = entitytest::Name("plain_def");
    return world.Container().CreateEntity(&m_plain, BaseEntity::s_class, entitytest::MakeGuid(++seed),
                                          entitytest::Name(name), 3, nullptr, Place(at), 0, nullptr, false);
  }
  // A body of the occupancy groups at `p`, owned by `owner` (none: a bare body).
  void BodyAt(const Vec3& p, EngineEntity* owner) {
    RigidObject* o = Box(physics, physics_test::At(p.x, p.y, p.z), Vec3(1.0f, 1.0f, 1.0f), 0.0f);
    o->owner = owner;
  }
  std::list<ScriptTable> m_tables;
  std::list<EntityDef> m_defs;
  EntityDef m_plain;
  bool (*m_isCar)(const EngineEntity*) = nullptr;
};

TEST_F(SpawnSpotTest, TheTagGivesTheTypeAndTheFloodSources) {
  const struct {
    const char* table;
    SpawnSpotType type;
    bool flood;
  } cases[] = {
      {"{ tag = 'player' }", SPAWN_SPOT_PLAYER, true},
      {"{ tag = 'Player' }", SPAWN_SPOT_ANY, true},  // exact, case-sensitive
      {"{ }", SPAWN_SPOT_ANY, true},
      {"{ tag = 'boss' }", SPAWN_SPOT_BOSS, true},
      {"{ tag = 'cargo' }", SPAWN_SPOT_CARGO, false},
      {"{ tag = 'player_presentation' }", SPAWN_SPOT_PLAYER_PRESENTATION, false},
      {"{ tag = 'decoration' }", SPAWN_SPOT_DECORATION, false},
  };
  for (const auto& c : cases) {
    SpawnSpot* s = Make(c.table);
    EXPECT_EQ(s->Type(), c.type) << c.table;
    EXPECT_EQ(NavMeshFloodSourceComponentType::Get(s) != nullptr, c.flood) << c.table;
    EXPECT_FALSE(s->IsThinkEnabled());
  }
}

TEST_F(SpawnSpotTest, OnlyAnAreaSpotKeepsItsRadius) {
  SpawnSpot* point = Make("{ }");
  EXPECT_EQ(point->m_areaRadius, 0.0f);
  SpawnSpot* area = Make("{ spawn_area = true }");
  EXPECT_EQ(area->m_areaRadius, 15.0f);
  EXPECT_TRUE(area->IsSpawnArea());
}

TEST_F(SpawnSpotTest, TheDirectionFollowsItsRule) {
  Transform turned;
  turned.rotation = Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), static_cast<f32>(M_PI / 2));
  SpawnSpot* s = Make("{ }", turned);
  const Vec3 own = s->GetSpawnDir();
  EXPECT_NEAR(own.x, -1.0f, 1e-5f);
  EXPECT_NEAR(own.z, 0.0f, 1e-5f);
  s->m_dirType = 2;
  const Vec3 fixed = s->GetSpawnDir();
  EXPECT_EQ(fixed.x, 0.0f);
  EXPECT_EQ(fixed.z, -1.0f);
  s->m_dirType = SpawnSpot::DIR_RANDOM;
  const u32 before = SharedRandom::State();
  const Vec3 random = s->GetSpawnDir();
  EXPECT_NE(SharedRandom::State(), before);  // one draw
  EXPECT_EQ(random.y, 0.0f);
  EXPECT_NEAR(random.x * random.x + random.z * random.z, 1.0f, 1e-5f);
  const Transform t = s->GetSpawnTransform();
  EXPECT_EQ(t.scale.x, 1.0f);
}

TEST_F(SpawnSpotTest, KilledCarsDoNotMakeASpotBusyButLiveCarsAndOtherThingsDo) {
  SpawnSpot* s = Make("{ tag = 'player' }", Place(Vec3(0.0f, 0.0f, 0.0f)));
  EXPECT_FALSE(s->IsBusy());
  EngineEntity* wreck = Entity("car_wreck", Vec3(2.0f, 2.0f, 0.0f));
  wreck->m_stateFlags |= ENTITY_DEAD;
  BodyAt(Vec3(2.0f, 2.0f, 0.0f), wreck);
  EXPECT_FALSE(s->IsBusy());
  BodyAt(Vec3(-2.0f, 3.0f, 0.0f), Entity("car_live", Vec3(-2.0f, 3.0f, 0.0f)));
  EXPECT_TRUE(s->IsBusy());
  SpawnSpot* far = Make("{ }", Place(Vec3(100.0f, 0.0f, 0.0f)));
  EXPECT_FALSE(far->IsBusy());
  BodyAt(Vec3(100.0f, 4.0f, 5.0f), Entity("crate", Vec3(100.0f, 4.0f, 5.0f)));
  EXPECT_TRUE(far->IsBusy());
}

// The camera's ray is cast at most every 0.5 s (+ a draw below 0.1 s) of real time; between casts the
// answer stands, whatever moved. Without a camera the spot is not seen.
TEST_F(SpawnSpotTest, TheCameraAnswerIsKeptBetweenCasts) {
  static Vec3 s_eye;
  auto* const saved = SpawnSpot::s_activeCameraPosition;
  const FrameTimer timer = g_FrameTimer;
  SpawnSpot::s_activeCameraPosition = [](Vec3* out) {
    *out = s_eye;
    return true;
  };
  SpawnSpot* s = Make("{ }", Place(Vec3(0.0f, 0.0f, 0.0f)));
  s_eye = Vec3(0.0f, 1.0f, 30.0f);
  g_FrameTimer.realTime = 50.0;
  const u32 before = SharedRandom::State();
  EXPECT_TRUE(s->IsVisibleForActiveCamera());
  EXPECT_NE(SharedRandom::State(), before);  // the next cast's delay drew once
  // A wall between: still the old answer until the next cast, then hidden.
  BodyAt(Vec3(0.0f, 1.0f, 15.0f), nullptr);
  const u32 drawn = SharedRandom::State();
  g_FrameTimer.realTime = 50.49;
  EXPECT_TRUE(s->IsVisibleForActiveCamera());
  EXPECT_EQ(SharedRandom::State(), drawn);
  g_FrameTimer.realTime = 50.6;
  EXPECT_FALSE(s->IsVisibleForActiveCamera());
  // From the other side the ray is clear again at the next cast.
  s_eye = Vec3(0.0f, 1.0f, -30.0f);
  g_FrameTimer.realTime = 51.2;
  EXPECT_TRUE(s->IsVisibleForActiveCamera());
  SpawnSpot::s_activeCameraPosition = nullptr;
  g_FrameTimer.realTime = 52.0;
  EXPECT_FALSE(s->IsVisibleForActiveCamera());
  SpawnSpot::s_activeCameraPosition = saved;
  g_FrameTimer = timer;
}

TEST_F(SpawnSpotTest, ARandomPointIsRefusedNearCarsAndLiftedAboveTheCentre) {
  Transform t = Place(Vec3(10.0f, 2.0f, 10.0f));
  ASSERT_TRUE(SpawnSpot::GetRandomSpawnTransform(t, &world, 5.0f, 8.0f, true));
  EXPECT_FLOAT_EQ(t.position.y, 2.75f);
  // A car in view at the centre: every attempt is within its reach.
  EngineEntity* car = Entity("car", Vec3(10.0f, 2.0f, 10.0f));
  Gameplay().forEachCar = [](const EntityWorld*, bool (*visit)(EngineEntity*, void*), void* context) {
    visit(s_car, context);
  };
  s_car = car;
  Transform u = Place(Vec3(10.0f, 2.0f, 10.0f));
  EXPECT_FALSE(SpawnSpot::GetRandomSpawnTransform(u, &world, 5.0f, 8.0f, false));
  EXPECT_FLOAT_EQ(u.position.y, 2.0f);  // left as it was
  // Out of view it does not count.
  car->m_layerMask = 2;
  EXPECT_TRUE(SpawnSpot::GetRandomSpawnTransform(u, &world, 5.0f, 8.0f, false));
  Gameplay().forEachCar = nullptr;
}

// With ground snapping the place stands on the ground it finds, turned to its slope with its heading
// kept; without ground under a candidate that candidate is refused.
TEST_F(SpawnSpotTest, ASnappedPointStandsOnTheGroundTurnedToItsSlope) {
  // A flat top at y = 5; the place starts a metre above it.
  Box(physics, physics_test::At(10.0f, 4.0f, 10.0f), Vec3(20.0f, 1.0f, 20.0f), 0.0f, 1);
  Transform t = Place(Vec3(10.0f, 6.0f, 10.0f));
  ASSERT_TRUE(SpawnSpot::GetRandomSpawnTransform(t, &world, 5.0f, 2.0f, false, true));
  EXPECT_NEAR(t.position.y, 5.75f, 1e-3f);
  Transform unsnapped = Place(Vec3(10.0f, 6.0f, 10.0f));
  ASSERT_TRUE(SpawnSpot::GetRandomSpawnTransform(unsnapped, &world, 5.0f, 2.0f, false));
  EXPECT_FLOAT_EQ(unsnapped.position.y, 6.75f);

  // A slope turned 0.3 rad about z: the up axis becomes its normal, the forward axis stays.
  const f32 a = 0.3f;
  Box(physics, Pose{Vec3(100.0f, 0.0f, 0.0f), Quat::FromAxisAngle(Vec3(0.0f, 0.0f, 1.0f), a)},
      Vec3(20.0f, 1.0f, 20.0f), 0.0f, 1);
  Transform s = Place(Vec3(100.0f, 1.5f, 0.0f));
  ASSERT_TRUE(SpawnSpot::GetRandomSpawnTransform(s, &world, 5.0f, 2.0f, false, true));
  const Vec3 up = s.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f)), forward = s.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  EXPECT_NEAR(up.x, -std::sin(a), 1e-3f);
  EXPECT_NEAR(up.y, std::cos(a), 1e-3f);
  EXPECT_NEAR(forward.z, -1.0f, 1e-3f);

  // Nothing under it: every candidate is refused and the place stays where it was.
  Transform air = Place(Vec3(500.0f, 6.0f, 500.0f));
  EXPECT_FALSE(SpawnSpot::GetRandomSpawnTransform(air, &world, 5.0f, 2.0f, false, true));
  EXPECT_FLOAT_EQ(air.position.y, 6.0f);
}
}  // namespace
}  // namespace Game_WorldEntities_SpawnSpot_test
