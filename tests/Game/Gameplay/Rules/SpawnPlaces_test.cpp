// Where a player's car appears: the spot search's filter by mode, anchor and party, the sides swapped
// every round, and the way down when no spot is free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "../../Entity/EntityWorldFixture.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_SpawnPlaces_test {
namespace {
using namespace Rules;

std::vector<SpawnSpotQuery>& Queries() {
  static std::vector<SpawnSpotQuery> queries;
  return queries;
}

class SpawnPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    PlayerTable::Clear();
    Queries().clear();
    RulesExternal() = RulesServices();
    RulesExternal().findSpawnSpot = [](const SpawnSpotQuery& q, SpawnSpotFound* out,
                                       std::vector<SpawnSearchRecord>* history) {
      Queries().push_back(q);
      out->transform = Transform::Identity();
      out->transform.position = Vec3(10.0f, 2.0f, -3.0f);
      out->name = "spot_a";
      if (history) {
        history->push_back({"spot_b", 3});
        history->push_back({"spot_a", 8});
      }
      return true;
    };
    PlayerTable::Record& r = PlayerTable::At(4);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = 1;
  }
  void TearDown() override {
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  GameplayRules_Kep rules;
};

TEST_F(SpawnPlaces, FilterByModeAndParty) {
  const struct {
    i32 type;
    u64 party;
    u32 members;
    i32 filter;
  } cases[] = {
      {MODE_ASSAULT, 0, 0, SPOT_PREFFER_ALLY},
      {MODE_ASSAULT, 9, 3, SPOT_CLOSE_TO_PARTY},
      {MODE_ASSAULT, 9, 1, SPOT_PREFFER_ALLY},  // a party of one is no party
      {MODE_FREE_FOR_ALL, 9, 3, SPOT_ANY_NOT_VISIBLE_DISTANT},
      {MODE_TEAM_DEATHMATCH, 9, 3, SPOT_ANY_NOT_VISIBLE_DISTANT},
      {MODE_FREE_PLAY, 0, 0, SPOT_RANDOM_NOT_ENEMY},  // every player his own team
  };
  for (const auto& c : cases) {
    Queries().clear();
    rules.gameplayType = c.type;
    PlayerTable::At(4).partyId = c.party;
    PlayerTable::At(4).partyMembers = c.members;
    const Transform at = rules.GetSpawnTransform(4, false);
    ASSERT_EQ(Queries().size(), 1u);
    EXPECT_EQ(Queries()[0].filter, c.filter) << c.type << " " << c.members;
    EXPECT_EQ(Queries()[0].tag, TAG_PLAYER);
    EXPECT_TRUE(Queries()[0].checkBusy);
    EXPECT_EQ(Queries()[0].partyId, c.members > 1 ? c.party : 0u);
    // The spot's transform raised 1 m.
    EXPECT_EQ(at.position.y, 3.0f);
    EXPECT_EQ(at.position.x, 10.0f);
  }
}

TEST_F(SpawnPlaces, SidesSwapEveryRound) {
  const struct {
    i32 round, team, searched;
  } cases[] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 1}, {1, 2, 1}, {1, 3, 3}};
  rules.gameplayType = MODE_ASSAULT;
  for (const auto& c : cases) {
    Queries().clear();
    rules.roundNumber = c.round;
    PlayerTable::At(4).relationshipGroup = c.team;
    rules.GetSpawnTransform(4, true);
    ASSERT_EQ(Queries().size(), 1u);
    EXPECT_EQ(Queries()[0].team, c.searched) << c.round << " " << c.team;
  }
}

TEST_F(SpawnPlaces, NoFreeSpotIsLoggedAndTheOriginTaken) {
  RulesExternal().findSpawnSpot = [](const SpawnSpotQuery&, SpawnSpotFound*, std::vector<SpawnSearchRecord>*) {
    return false;
  };
  LogLines log;
  const Transform at = rules.GetSpawnTransform(4, false);
  EXPECT_TRUE(log.Has("Cannot find free SpawnSpot for spawn player in team 1", LOG_ERROR));
  EXPECT_EQ(at.position.x, 0.0f);
  EXPECT_EQ(at.position.y, 0.0f);
  EXPECT_EQ(at.scale.x, 1.0f);
}

TEST_F(SpawnPlaces, TheSearchHistoryIsPrintedWhenAsked) {
  CVar* v = CVar::Find("Gameplay.SpawnSpot.LogSearchHistory");
  ASSERT_NE(v, nullptr);
  rules.gameplayType = MODE_ASSAULT;
  PlayerTable::At(4).uid = 123;
  PlayerTable::At(4).name = "ann";
  {
    LogLines log;
    rules.GetSpawnTransform(4, false);
    EXPECT_FALSE(log.Has("Log spot search history:", LOG_INFO));
  }
  v->SetInt(1);
  LogLines log;
  rules.GetSpawnTransform(4, false);
  v->SetInt(0);
  EXPECT_TRUE(log.Has("Spawn player  4. 123.ann" + std::string(13, ' ') + ", team 1, spot spot_a.", LOG_INFO));
  EXPECT_TRUE(log.Has("Filter: PREFFER_ALLY.", LOG_INFO));
  EXPECT_TRUE(log.Has("'spot_b', case: 'IsBusyTimer'", LOG_INFO));
  EXPECT_TRUE(log.Has("'spot_a', case: 'BestSpotFound'", LOG_INFO));
  EXPECT_STREQ(SpawnSearchCaseName(7), "BestNeturalLengthFound");
  EXPECT_STREQ(SpawnSpotFilterName(10), "");
}
}  // namespace
namespace spawnplaces_fallback_test {
using namespace Rules;

// The ground mesh's nearest point: 3 m beside the asked one; none beyond x 500.
struct SideMesh : NavMesh {
  std::vector<Vec3> asked;
  bool FindOffMeshConnection(const Vec4&, const Vec4&, f32, Vec4&, Vec4&) override { return false; }
  bool FindNearestPoint(const Vec4& point, const Vec3&, Vec4& found) override {
    asked.emplace_back(point.x, point.y, point.z);
    if (point.x > 500.0f) return false;
    found = Vec4(point.x + 3.0f, point.y, point.z, 1.0f);
    return true;
  }
};
bool IsNamedCar(const EngineEntity* e) { return e && e->GetName().len >= 3 && e->GetName().ptr[0] == 'c'; }

class SpawnFallback : public EntityWorldFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    EntityWorldFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
    RulesExternal().findSpawnSpot = [](const SpawnSpotQuery&, SpawnSpotFound*, std::vector<SpawnSearchRecord>*) {
      return false;  // no spot is free
    };
    m_isCar = Gameplay().isCar;
    Gameplay().isCar = &IsNamedCar;
    m_relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RelationshipTable::Install(&m_relations);
    SetGroundNavMesh(&mesh);
  }
  void TearDown() override {
    SetGroundNavMesh(nullptr);
    RelationshipTable::Install(nullptr);
    Gameplay().isCar = m_isCar;
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    EntityWorldFixture::TearDown();
  }
  void Player(u32 slot, i32 team, const char* entity, const Vec3& at) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    if (entity) {
      Transform t = Transform::Identity();
      t.position = at;
      r.entity = Create(entity, t)->Handle();
    }
  }
  bool (*m_isCar)(const EngineEntity*) = nullptr;
  RelationshipTable m_relations;
  SideMesh mesh;
};

TEST_F(SpawnFallback, NoFreeSpotTakesAPlaceBesideACarThatIsNoEnemysElseTheOrigin) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  Player(0, 1, nullptr, Vec3());
  {
    // Nobody else has a car: the origin, unturned.
    LogLines log;
    const Transform at = rules.GetSpawnTransform(0, true);
    EXPECT_TRUE(log.Has("Cannot find free SpawnSpot for spawn player in team 1", LOG_ERROR));
    EXPECT_EQ(at.position, Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(at.rotation, Quat::Identity());
  }
  Player(1, 2, "car_enemy", Vec3(50.0f, 0.0f, 0.0f));  // an enemy's car is never a place
  Player(2, 1, "tower", Vec3(60.0f, 0.0f, 0.0f));      // nor what is not a car
  Player(3, 1, "car_far", Vec3(900.0f, 0.0f, 0.0f));   // off the mesh
  Player(4, 1, "car_mate", Vec3(20.0f, 1.0f, 5.0f));
  for (u32 i = 0; i < 4; ++i) {
    mesh.asked.clear();
    LogLines log;
    const Transform at = rules.GetSpawnTransform(0, true);
    EXPECT_EQ(at.position, Vec3(23.0f, 3.0f, 5.0f));  // beside the mate's car, 2 m up
    EXPECT_TRUE(log.Has("Try use spawn position for player 0'' near player", LOG_INFO));
    for (const Vec3& v : mesh.asked) EXPECT_NE(v.x, 50.0f);
  }
}

// The race's spots by tag: which tags have a free spot, and every query asked.
struct RaceSpots {
  static RaceSpots& Get() {
    static RaceSpots r;
    return r;
  }
  bool start = true, startOnly = true, nearFree = true;
  std::vector<SpawnSpotQuery> asked;
  static bool Find(const SpawnSpotQuery& q, SpawnSpotFound* out, std::vector<SpawnSearchRecord>*) {
    RaceSpots& r = Get();
    r.asked.push_back(q);
    out->transform = Transform::Identity();
    if (q.tag == TAG_PLAYER) {
      out->transform.position = Vec3(1.0f, 0.0f, 0.0f);
      out->hasFreePlace = r.nearFree;
      out->freePlace = Transform::Identity();
      out->freePlace.position = Vec3(1.5f, 0.0f, 0.0f);
      return true;
    }
    if (q.tag == TAG_PLAYER_START && r.start) {
      out->transform.position = Vec3(2.0f, 0.0f, 0.0f);
      return true;
    }
    if (q.tag == TAG_PLAYER_START_ONLY && r.startOnly) {
      out->transform.position = Vec3(3.0f, 0.0f, 0.0f);
      return true;
    }
    return false;
  }
};

TEST_F(SpawnFallback, ARacerStartsOnTheStartPlacesAndComesBackWhereHeFellOrAtHisLastCheckpoint) {
  RaceSpots::Get() = RaceSpots();
  RulesExternal().findSpawnSpot = &RaceSpots::Find;
  static Vec3 wide;
  wide = Vec3(4.0f, 1.0f, 6.0f);
  RulesExternal().designSize = [](u32, const Dict*, Vec3* size) {
    *size = wide;
    return true;
  };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_RACE;
  Player(0, 1, nullptr, Vec3());
  Transform t = Transform::Identity();
  t.position = Vec3(40.0f, 0.0f, 0.0f);
  rules.raceCheckpoints = {Create("cp1", t)->Handle(), Create("cp2", t)->Handle()};
  // The start: a start place raised by a metre.
  EXPECT_EQ(rules.GetSpawnTransform(0, false).position, Vec3(2.0f, 1.0f, 0.0f));
  // Destroyed before the first checkpoint: the start places again, not where he fell.
  EXPECT_EQ(rules.GetSpawnTransform(0, true).position, Vec3(2.0f, 1.0f, 0.0f));
  // On the track: a free place near where he fell (searched without the busy check).
  rules.checkpointsPassed[0] = 3;
  rules.respawnInfo[0].deathPosition[0] = 7.0f;
  RaceSpots::Get().asked.clear();
  EXPECT_EQ(rules.GetSpawnTransform(0, true).position, Vec3(1.5f, 0.0f, 0.0f));
  ASSERT_EQ(RaceSpots::Get().asked.size(), 1u);
  EXPECT_EQ(RaceSpots::Get().asked[0].filter, SPOT_NEAREST_NOT_ENEMY);
  EXPECT_FALSE(RaceSpots::Get().asked[0].checkBusy);
  EXPECT_EQ(RaceSpots::Get().asked[0].reference, Vec3(7.0f, 0.0f, 0.0f));
  // No free place there: the last checkpoint passed (3 passes over a track of 2: the first).
  RaceSpots::Get().nearFree = false;
  EXPECT_EQ(rules.GetSpawnTransform(0, true).position, Vec3(40.0f, 0.0f, 0.0f));
  rules.checkpointsPassed[0] = 0;
  // A design too wide for the start places goes to the additional ones without a word.
  wide = Vec3(8.5f, 1.0f, 6.0f);
  {
    LogLines log;
    EXPECT_EQ(rules.GetSpawnTransform(0, false).position, Vec3(3.0f, 1.0f, 0.0f));
    EXPECT_TRUE(log.Errors().empty());
  }
  // Neither: both told, then the general search (here: its fall-back, the origin).
  RaceSpots::Get().startOnly = false;
  wide = Vec3(4.0f, 1.0f, 6.0f);
  RaceSpots::Get().start = false;
  LogLines log;
  rules.GetSpawnTransform(0, false);
  EXPECT_TRUE(log.Has("Cannot find free SpawnSpot for spawn player in the start of a race, player: 0", LOG_ERROR));
  EXPECT_TRUE(log.Has("Cannot find free additional SpawnSpot for spawn player in the start of a race, player: 0", LOG_ERROR));
}

TEST_F(SpawnFallback, TheDroneBattleSpawnsBehindTheTeamsObjectiveElseSearchesTheSpots) {
  static u32 searches = 0;
  searches = 0;
  RulesExternal().findSpawnSpot = [](const SpawnSpotQuery&, SpawnSpotFound* out, std::vector<SpawnSearchRecord>*) {
    ++searches;
    out->transform = Transform::Identity();
    out->transform.position = Vec3(5.0f, 0.0f, 5.0f);
    return true;
  };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_DRONEPOCALYPSE;
  Player(0, 1, nullptr, Vec3());
  {
    LogLines log;
    EXPECT_EQ(rules.GetSpawnTransform(0, true).position, Vec3(5.0f, 1.0f, 5.0f));  // no objective: the spots
    EXPECT_TRUE(log.Has("Can't find spawn pos for player 0 in Dronepocalypse.", LOG_ERROR));
  }
  // The objective faces -z with a box 2 m deep about its origin: behind it is +z, by 1 m and 6 m (a
  // respawn) or 12 m (the first spawn). No ground to stand on here: the point itself, its heading.
  Transform t = Transform::Identity();
  t.position = Vec3(10.0f, 0.0f, 20.0f);
  rules.teamObjectives[1].entity = Game::MakeEntityReference(Create("boss_one", t));
  const u32 before = searches;
  EXPECT_EQ(rules.GetSpawnTransform(0, true).position, Vec3(10.0f, 0.0f, 27.0f));
  EXPECT_EQ(rules.GetSpawnTransform(0, false).position, Vec3(10.0f, 0.0f, 33.0f));
  EXPECT_EQ(searches, before);
}
}  // namespace spawnplaces_fallback_test
}  // namespace Game_Gameplay_Rules_SpawnPlaces_test
