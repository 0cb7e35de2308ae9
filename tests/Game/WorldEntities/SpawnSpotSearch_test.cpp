// The spawn spot search: each filter's choice over spots of the three relations, the fallbacks, the
// history and the busy time of a search without occupancy test.
#include "Game/WorldEntities/SpawnSpotSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "PhysicsSceneFixture.h"

namespace Game_WorldEntities_SpawnSpotSearch_test {
namespace {
// Builds small scenes of spawn spots and cars, runs FindSpawnSpot over them for a searcher in
// group 1, and checks which spot comes back and what the search history recorded. The helpers
// create spots in a chosen order, because several filters settle ties by taking the first or last
// candidate. Cars reach the search through s_cars, which the player hook installed in SetUp reads.
// The game clock is fixed at 50 s, so the busy time changes only when a test moves it.
constexpr i32 kFriendGroup = 1, kNeutralGroup = 3, kEnemyGroup = 2;
EngineEntity* s_cars[32] = {};

struct SpotLists final : WorldSetup {
  void ListClasses(Vector<const ClassDescriptor*>& out) override { out.PushBack(&SpawnSpot::s_class); }
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>&) override {}
};

class SpawnSearch : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &SpawnSpot::s_class});
    NavMeshFloodSourceComponentType::Register();
    world.Init(nullptr, &m_setup);
    RelationshipTable::Install(&m_relations);
    // Only the pairs 1-1 and 1-2 get an entry. Group 3 has none, and the tests rely on a pair
    // without an entry counting as neutral.
    m_relations.SetRelationship(kFriendGroup, kFriendGroup, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_relations.SetRelationship(kFriendGroup, kEnemyGroup, static_cast<u8>(Game::ERelationshipKind::Enemy));
    for (EngineEntity*& c : s_cars) c = nullptr;
    m_playerEntity = Gameplay().playerEntity;
    // The hook is a plain function pointer, so the lambda cannot capture the fixture and reads the
    // file-level array instead. A slot outside 0 to 31 gives null.
    Gameplay().playerEntity = [](i32 slot) { return slot >= 0 && slot < 32 ? s_cars[slot] : nullptr; };
    m_timer = g_FrameTimer;
    g_FrameTimer.gameTime = 50.0;
  }
  // The global timer, hook and relationship table are put back before the base teardown. The table
  // is a member of this fixture, so leaving it installed would leave a dangling pointer once the
  // test object is gone.
  void TearDown() override {
    g_FrameTimer = m_timer;
    Gameplay().playerEntity = m_playerEntity;
    RelationshipTable::Install(nullptr);
    PhysicsSceneFixture::TearDown();
  }
  // The definition keeps a pointer to its script table, and the entity is created from a pointer
  // to the definition. Both live in std::list, whose elements do not move when more are added; a
  // vector could relocate them under spots made earlier. The default tag matches the type that
  // Find asks for.
  SpawnSpot* Spot(i32 group, const Vec3& at, const char* tag = "player") {
    m_tables.emplace_back(gameentitytest::DefinitionTable((std::string("{ tag = '") + tag + "' }").c_str()));
    m_defs.emplace_back();
    EntityDef& def = m_defs.back();
    def.classRecord = &SpawnSpot::s_class;
    def.nameId = entitytest::Name("spot_def");
    def.scriptTable = &m_tables.back();
    const std::string name = "spot" + std::to_string(++m_count);
    EngineEntity* e = world.Container().CreateEntity(&def, SpawnSpot::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name(name.c_str()), 3, nullptr, Place(at), 0, nullptr,
                                                     false);
    auto* s = static_cast<SpawnSpot*>(e);
    s->SetRelationshipGroup(group);
    return s;
  }
  // Storing the car in s_cars is what shows it to the search. The slot is not checked here, so it
  // must be below 32.
  BaseEntity* Car(u32 slot, i32 group, const Vec3& at) {
    m_plain.classRecord = &BaseEntity::s_class;
    m_plain.nameId = entitytest::Name("car_def");
    auto* car = static_cast<BaseEntity*>(world.Container().CreateEntity(
        &m_plain, BaseEntity::s_class, entitytest::MakeGuid(++seed), entitytest::Name("car"), 3, nullptr, Place(at), 0,
        nullptr, false));
    car->SetRelationshipGroup(group);
    s_cars[slot] = car;
    return car;
  }
  // Busy times are ignored unless asked for, so one test can search repeatedly and still get the
  // same spot.
  SpawnSpot* Find(i32 filter, SpotSearchHistory* history = nullptr, const Vec3* position = nullptr, u64 party = 0,
                  bool busy = false) {
    SpawnSpotSearch s;
    s.group = kFriendGroup;
    s.filter = filter;
    s.type = SPAWN_SPOT_PLAYER;
    s.position = position;
    s.partyId = party;
    s.respectBusy = busy;
    s.history = history;
    return FindSpawnSpot(world, s);
  }

  SpotLists m_setup;
  RelationshipTable m_relations;
  std::list<ScriptTable> m_tables;
  std::list<EntityDef> m_defs;
  EntityDef m_plain;
  u32 m_count = 0;
  EngineEntity* (*m_playerEntity)(i32) = nullptr;
  FrameTimer m_timer;
};

TEST_F(SpawnSearch, PreferAllyTakesTheFirstFriendElseTheLastNeutral) {
  Spot(kNeutralGroup, Vec3(0, 0, 0));
  Spot(kNeutralGroup, Vec3(10, 0, 0));
  // The neutrals were created earlier, so this result shows a friend displacing a neutral already
  // met. The second friend at x = 30 shows that the search keeps the first friend.
  SpawnSpot* friend1 = Spot(kFriendGroup, Vec3(20, 0, 0));
  Spot(kFriendGroup, Vec3(30, 0, 0));
  EXPECT_EQ(Find(SPOT_PREFFER_ALLY), friend1);
  // Without the party the party filter is the same choice.
  EXPECT_EQ(Find(SPOT_CLOSE_TO_PARTY), friend1);
}

TEST_F(SpawnSearch, OverNeutralsOnlyTheLastNeutralIsTaken) {
  Spot(kNeutralGroup, Vec3(0, 0, 0));
  SpawnSpot* second = Spot(kNeutralGroup, Vec3(10, 0, 0));
  Spot(kEnemyGroup, Vec3(20, 0, 0));
  // Among neutrals the later one replaces the earlier, so x = 10 wins over x = 0. The ally-only
  // filter has no such fallback and returns null.
  EXPECT_EQ(Find(SPOT_PREFFER_ALLY), second);
  EXPECT_EQ(Find(SPOT_ONLY_ALLY), nullptr);
}

TEST_F(SpawnSearch, NotEnemyTakesTheFirstAcceptableEvenNeutral) {
  Spot(kEnemyGroup, Vec3(0, 0, 0));
  SpawnSpot* neutral = Spot(kNeutralGroup, Vec3(10, 0, 0));
  Spot(kFriendGroup, Vec3(20, 0, 0));
  SpotSearchHistory history;
  EXPECT_EQ(Find(SPOT_NOT_ENEMY, &history), neutral);
  // Two entries for three spots: the enemy is refused, the neutral is taken, and the search stops
  // before it reaches the friend.
  ASSERT_EQ(history.Size(), 2u);
  EXPECT_EQ(history[0].searchCase, SEARCH_INCORRECT_RELATION);
  EXPECT_EQ(history[1].searchCase, SEARCH_BEST_SPOT_FOUND);
}

TEST_F(SpawnSearch, CloseToAllPrefersAFarFriendToANearNeutral) {
  Spot(kNeutralGroup, Vec3(1, 0, 0));
  SpawnSpot* far = Spot(kFriendGroup, Vec3(300, 0, 0));
  Spot(kFriendGroup, Vec3(400, 0, 0));
  // The car stands 1 m from the neutral and 300 m and 400 m from the friends. Relation is weighed
  // before distance, and distance then decides between the two friends.
  Car(0, kFriendGroup, Vec3(0, 0, 0));
  EXPECT_EQ(Find(SPOT_CLOSE_TO_ALL_NOT_ENEMY), far);
}

TEST_F(SpawnSearch, NearestTakesTheEarlierOfEqualDistances) {
  Spot(kEnemyGroup, Vec3(1, 0, 0));
  SpawnSpot* first = Spot(kNeutralGroup, Vec3(5, 0, 0));
  Spot(kFriendGroup, Vec3(-5, 0, 0));
  const Vec3 origin(0, 0, 0);
  // The enemy at 1 m is nearest but refused. The other two are both 5 m away, and the later one
  // does not win the tie although it is a friend.
  EXPECT_EQ(Find(SPOT_NEAREST_NOT_ENEMY, nullptr, &origin), first);
}

TEST_F(SpawnSearch, DistantFromEnemiesIgnoresFriendsAndFallsBackToAnySpot) {
  SpawnSpot* near = Spot(kFriendGroup, Vec3(0, 0, 0));
  Car(0, kFriendGroup, Vec3(1, 0, 0));  // a friend beside it does not count
  EXPECT_EQ(Find(SPOT_ANY_NOT_VISIBLE_DISTANT), near);
  Car(1, kEnemyGroup, Vec3(30, 0, 0));  // within 50: every spot is refused
  SpotSearchHistory history;
  BaseEntity::SetBodyMaker(nullptr);  // the fallback respects busy spots; no occupancy test here
  EXPECT_EQ(Find(SPOT_ANY_NOT_VISIBLE_DISTANT, &history), near);
  // Restored before the ASSERT below, which leaves the test body at once when it fails.
  BaseEntity::SetBodyMaker(maker.get());
  ASSERT_FALSE(history.Empty());
  EXPECT_EQ(history[0].searchCase, SEARCH_VISIBLE);
  // The first entry shows the spot refused by the filter, the last shows the fallback taking that
  // same spot.
  EXPECT_EQ(history.Back().searchCase, SEARCH_ANY_SPOT_FOUND);
}

TEST_F(SpawnSearch, WithoutOccupancyTestAChosenSpotIsBusyForTheSameMoment) {
  SpawnSpot* only = Spot(kFriendGroup, Vec3(0, 0, 0));
  Spot(kFriendGroup, Vec3(0, 0, 0), "boss");  // another type
  BaseEntity::SetBodyMaker(nullptr);
  SpotSearchHistory history;
  EXPECT_EQ(Find(SPOT_PREFFER_ALLY, nullptr, nullptr, 0, true), only);
  // The first search marked the spot at 50.0 s, so a second one at the same time finds it busy,
  // and the other spot fails on its tag. At 50.2 s the mark has run out and the spot is free
  // again.
  EXPECT_EQ(Find(SPOT_PREFFER_ALLY, &history, nullptr, 0, true), nullptr);
  BaseEntity::SetBodyMaker(maker.get());
  ASSERT_EQ(history.Size(), 2u);
  EXPECT_EQ(history[0].searchCase, SEARCH_IS_BUSY_TIMER);
  EXPECT_EQ(history[1].searchCase, SEARCH_INCORRECT_TAG);
  g_FrameTimer.gameTime += 0.2;
  EXPECT_EQ(Find(SPOT_PREFFER_ALLY, nullptr, nullptr, 0, true), only);
}

TEST_F(SpawnSearch, ASpotWithAnUnusablePlacementIsSkipped) {
  // Created first, so the ally filter would return this spot if its placement were not checked.
  SpawnSpot* broken = Spot(kFriendGroup, Vec3(0, 0, 0));
  SpawnSpot* good = Spot(kFriendGroup, Vec3(5, 0, 0));
  // A map entry with no usable position (the loader keeps what the file said).
  broken->m_transform.position = Vec3(NAN, 0, 0);
  EXPECT_FALSE(broken->HasValidPlacement());
  EXPECT_EQ(Find(SPOT_ONLY_ALLY), good);
  Transform t = broken->GetTransform();
  EXPECT_FALSE(SpawnSpot::GetRandomSpawnTransform(t, &world, 5.0f, 8.0f, false));
}

TEST_F(SpawnSearch, ARandomChoiceOnlyDrawsAmongTheFirst32) {
  std::vector<SpawnSpot*> spots;
  for (u32 i = 0; i < 40; ++i) spots.push_back(Spot(kFriendGroup, Vec3(static_cast<f32>(i) * 10.0f, 0, 0)));
  // With an even draw over all 40 spots, 50 draws would miss the last eight only about once in
  // 70,000 runs (0.8 to the power 50), so a lost limit shows up almost surely.
  for (u32 n = 0; n < 50; ++n) {
    SpawnSpot* s = Find(SPOT_RANDOM_NOT_ENEMY);
    ASSERT_NE(s, nullptr);
    const auto at = std::find(spots.begin(), spots.end(), s) - spots.begin();
    EXPECT_LT(at, 32);
  }
}
}  // namespace
}  // namespace Game_WorldEntities_SpawnSpotSearch_test
