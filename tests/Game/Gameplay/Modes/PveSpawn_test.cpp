// The PvE rules' player placement (start spots near the anchor, the party, the place of death, out of
// the enemies' sight) and their respawns (free ones, repair kits, the party respawn point), over a
// recording spot world.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Futures/Future.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/Random.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/PveSpawnWorld.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_PveSpawn_test {
namespace {
using namespace Rules;

// State of one spot, set by the tests and read through FakeWorld. The defaults describe a usable
// player spot of group 1, so a test names just the fields that differ.
struct FakeSpot {
  Vec3 pos;
  i32 group = 1;
  i32 type = 1;  // player
  bool area = true;
  bool inactive = false;
  bool occupied = false;
  // A gone spot is still listed, but lookups by its handle fail as if the handle were lost.
  bool gone = false;
  // When false, the area finds no free point although the spot itself still gives a transform.
  bool areaFree = true;
  f64 busyUntil = 0.0;
  std::string name;
};

// Spots are handles 100, 101, ... in the order they are added; cars and other entities by their own handle.
class FakeWorld final : public PveSpawnWorld {
 public:
  // The handle follows from the number of spots added so far, so the first is 100 and its default
  // name "spot100". Spots are not erased one by one, which keeps the handles unique.
  u32 Add(FakeSpot s) {
    const u32 h = 100 + static_cast<u32>(order.size());
    if (s.name.empty()) s.name = "spot" + std::to_string(h);
    spots[h] = s;
    order.push_back(h);
    return h;
  }
  void ListSpots(Vector<SpotEntry>& out) const override {
    out.Clear();
    // Goes by the order of adding, which decides ties between spots at equal distance. It reads
    // the map directly rather than through Live, so gone spots are listed too.
    for (u32 h : order) {
      const FakeSpot& s = spots.at(h);
      out.PushBack(SpotEntry{h, s.group, s.type, s.area, s.inactive});
    }
  }
  // The shared lookup for the queries by handle: unknown and gone handles both give null, and each
  // caller turns that into its own answer.
  const FakeSpot* Live(u32 h) const {
    auto it = spots.find(h);
    return it == spots.end() || it->second.gone ? nullptr : &it->second;
  }
  // `out` is left untouched when the handle is lost, so callers must go by the result.
  bool SpotPosition(u32 h, Vec3& out) const override {
    if (const FakeSpot* s = Live(h)) out = s->pos;
    return Live(h) != nullptr;
  }
  const char* SpotName(u32 h) const override { return Live(h) ? Live(h)->name.c_str() : ""; }
  bool SpotHasArea(u32 h) const override { return Live(h) && Live(h)->area; }
  // A lost handle counts as occupied, so it cannot be taken for a free spot.
  bool IsOccupied(u32 h) const override { return !Live(h) || Live(h)->occupied; }
  f64 BusyUntil(u32 h) const override { return Live(h) ? Live(h)->busyUntil : 0.0; }
  void SetBusyUntil(u32 h, f64 t) override {
    if (Live(h)) spots[h].busyUntil = t;
  }
  bool SpawnTransform(u32 h, Transform& out) const override {
    if (!Live(h)) return false;
    out = Transform::Identity();
    out.position = Live(h)->pos;
    return true;
  }
  // Sets the position alone and leaves the rest of `out` as the caller passed it. It fails for a
  // live spot without a free point, where SpawnTransform would still succeed.
  bool AreaSpawnTransform(u32 h, Transform& out) const override {
    if (!Live(h) || !Live(h)->areaFree) return false;
    out.position = Live(h)->pos;
    return true;
  }
  void LiveCars(Vector<CarEntry>& out) const override {
    out.Clear();
    for (const CarEntry& c : cars) out.PushBack(c);
  }
  // Spots are hidden unless a test lists the pair, so an empty set means that no car sees
  // anything.
  bool HiddenFrom(u32 car, u32 spot) const override { return !seen.count({car, spot}); }
  bool EntityPosition(u32 h, Vec3& out) const override {
    auto it = entities.find(h);
    if (it == entities.end()) return false;
    out = it->second;
    return true;
  }

  std::map<u32, FakeSpot> spots;
  std::vector<u32> order;
  std::vector<CarEntry> cars;
  std::set<std::pair<u32, u32>> seen;  // {car, spot}: the car sees the spot
  // Positions of whatever is not a spot, such as the anchor and the cars of party members. A
  // handle missing here has no position.
  std::map<u32, Vec3> entities;
};

struct Spawned {
  u32 slot;
  Vec3 at;
};
// A function-local static, so the captureless spawn lambda can reach it. It outlives a single test
// and SetUp therefore empties it.
std::vector<Spawned>& Spawns() {
  static std::vector<Spawned> s;
  return s;
}
// Holds the promise of the latest repair kit request. A test answers that request by setting the
// result here.
PromiseWriter<DictValue>& KitPromise() {
  static PromiseWriter<DictValue> p;
  return p;
}
i32& KitCalls() {
  static i32 n = 0;
  return n;
}

// Well above the spot handles, which start at 100, so the two cannot be confused in these tests.
constexpr u32 kAnchor = 500;

// Fixture that puts a FakeWorld behind the rules and records player spawns instead of making cars.
// Its Make also runs SetupMode, so the spots a test wants in the lists are added to `world`
// beforehand. Time starts at 100 and the random generator at seed 1, which fixes the expected busy
// times and makes the draws repeatable.
class PveSpawn : public DataFolderTest {
 protected:
  void SetUp() override {
    CoreStartup();
    DataFolderTest::SetUp();
    EnsureGameConsole();
    ASSERT_TRUE(ScriptSystem::Create());
    RulesHooks() = GameplayRulesHooks();
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    RelationshipTable::Install(&m_relations);
    // Players are put in group 1, so cars of group 2 are their enemies. No other pair is set,
    // which the test with group 70 relies on.
    m_relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RulesExternal() = RulesServices();
    // Notes the slot and position and creates no entity, so a respawned player still has no car in
    // the PlayerTable.
    RulesExternal().spawnPlayerCar = [](u32 slot, const Transform& at) { Spawns().push_back({slot, at.position}); };
    PveSpawnWorld::Install(&world);
    PlayerTable::Clear();
    Spawns().clear();
    KitCalls() = 0;
    m_timer = g_FrameTimer;
    m_hooks = Gameplay();
    g_FrameTimer.gameTime = 100.0;
    LehmerRandom::Global().Seed(1);
  }
  void TearDown() override {
    // The promise is static and may still be waiting for an answer, so it is dropped before the
    // rules and the services go.
    KitPromise() = PromiseWriter<DictValue>();
    Gameplay() = m_hooks;
    g_FrameTimer = m_timer;
    DestroyGameplayRules();
    PlayerTable::Clear();
    // `world` is a member of the fixture, so the pointer to it is cleared before it is destroyed,
    // and after the rules that use it are gone.
    PveSpawnWorld::Install(nullptr);
    RulesExternal() = RulesServices();
    RelationshipTable::Install(nullptr);
    RemoveGameplayDefHooks();
    RulesHooks() = GameplayRulesHooks();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  GameplayRules_Pve& Make(const std::string& entry = "", const char* mission = "Mission = {}") {
    Put("scripts/pve.lua", mission);
    const std::string def =
        "GameplayDef = { T = { gamemode = 'Pve', mission_script = 'scripts/pve.lua', " + entry + "} }";
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(def.c_str(), StringView("defs"), true));
    EXPECT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
    GameplayRules_KepScript* rules = GameplayRules_KepScript::Current();
    EXPECT_TRUE(rules && rules->IsA(GameplayRules_Pve::s_class));
    GameplayRules_Pve& pve = *static_cast<GameplayRules_Pve*>(rules);
    pve.SetupMode();
    return pve;
  }
  // Fills a slot with an active player of group 1 without a car. The uid is derived from the slot,
  // so slot 3 gets 1003; calling it again overwrites the party as well.
  static void Player(u32 slot, u64 party = 0, u32 members = 0) {
    PlayerTable::Record& p = PlayerTable::At(slot);
    p.state = PlayerTable::PLAYER_ACTIVE;
    p.uid = 1000 + slot;
    p.relationshipGroup = 1;
    p.partyId = party;
    p.partyMembers = members;
    p.entity = kNoEntityHandle;
  }
  // Turns a spawn transform back into the spot it came from. Players are placed 1 unit above the
  // spot, so that height is taken off before comparing, with a small tolerance for rounding.
  // Returns 0 if nothing matches, which is no spot handle.
  u32 SpotAt(const Transform& t) const {
    for (const auto& [h, s] : world.spots)
      if ((s.pos - (t.position - Vec3(0.0f, 1.0f, 0.0f))).LengthSq() < 1e-6f) return h;
    return 0;
  }

  FakeWorld world;
  RelationshipTable m_relations;
  FrameTimer m_timer;
  GameplayHooks m_hooks;
};

// Among active spots of group 1 with an area, type 1 goes to the respawn list, type 3 to the start
// list and type 2 to both. Mob spots are picked by group 2 and type 4 and need no area.
TEST_F(PveSpawn, SpotListsFollowGroupTypeAreaAndInactiveFlag) {
  const u32 player = world.Add({.pos = {0, 0, 0}});
  const u32 start = world.Add({.pos = {1, 0, 0}, .type = 2});
  const u32 startOnly = world.Add({.pos = {2, 0, 0}, .type = 3});
  world.Add({.pos = {3, 0, 0}, .inactive = true});             // not a respawn spot
  world.Add({.pos = {4, 0, 0}, .area = false});  // no area: neither list
  world.Add({.pos = {5, 0, 0}, .group = 2});                   // the mobs' side
  const u32 mob = world.Add({.pos = {6, 0, 0}, .group = 2, .type = 4, .area = false});
  {
    LogLines log;
    GameplayRules_Pve& rules = Make();
    EXPECT_EQ(std::vector<u32>(rules.playerSpawnSpots.begin(), rules.playerSpawnSpots.end()),
              (std::vector<u32>{player, start}));
    EXPECT_EQ(std::vector<u32>(rules.startSpawnSpots.begin(), rules.startSpawnSpots.end()),
              (std::vector<u32>{start, startOnly}));
    // Mob spots only matter with automatic spawning.
    EXPECT_TRUE(rules.mobSpotIds.empty());
    // Both player lists are filled and automatic spawning is off, so no missing spot is reported.
    EXPECT_FALSE(log.Has("There is no", LOG_ERROR));
    DestroyGameplayRules();
  }
  Put("scripts/pve2.lua", "Mission = { max_mob_auto_spawn = 2 }");
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "GameplayDef = { T = { gamemode = 'Pve', mission_script = 'scripts/pve2.lua' } }", StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
  GameplayRules_Pve& rules = *static_cast<GameplayRules_Pve*>(GameplayRules_KepScript::Current());
  rules.SetupMode();
  // The other spot of group 2 has type 1 and is left out: the group alone does not make a mob
  // spot.
  EXPECT_EQ(rules.mobSpotIds, std::vector<u32>{mob});
  DestroyGameplayRules();

  // Assigning over the member empties the world but keeps its address, so the installed pointer
  // stays valid.
  world = FakeWorld();
  LogLines log;
  Put("scripts/pve2.lua", "Mission = { max_mob_auto_spawn = 2 }");
  // The definition T from the chunk above is still loaded and still names pve2.lua, so it need not
  // be run again.
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "T")));
  static_cast<GameplayRules_Pve*>(GameplayRules_KepScript::Current())->SetupMode();
  EXPECT_TRUE(log.Has("Gameplay_Pve. There is no PlayerSpawnArea", LOG_ERROR));
  EXPECT_TRUE(log.Has("Gameplay_Pve. There is no 'MobSpawnArea'", LOG_ERROR));
}

TEST_F(PveSpawn, StartSpotsNearTheAnchorGoToDifferentPlayersThenTheBusyOnes) {
  // The first spot has an area without a free point, which brings out the warning about spot100
  // further down.
  const u32 a = world.Add({.pos = {10, 0, 0}, .type = 2, .areaFree = false});
  const u32 b = world.Add({.pos = {0, 0, 50}, .type = 2});
  const u32 c = world.Add({.pos = {-70, 0, -70}, .type = 2});  // 98.99 away on the ground plane
  // The limit lies between 98.99, which is accepted, and 101, which is refused. Counting the
  // height of 500 as well would not change the refusal here.
  world.Add({.pos = {0, 500, 101}, .type = 2});  // too far (height does not count, the 101 does)
  world.entities[kAnchor] = Vec3(0, 0, 0);
  GameplayRules_Pve& rules = Make();
  rules.respawnAnchor = kAnchor;
  for (u32 s = 0; s < 4; ++s) Player(s);

  LogLines log;
  std::set<u32> chosen;
  // Each choice marks its spot busy for 30 s, from 100 to 130, so the next player has to get
  // another one. The set compared below is therefore complete whatever the order of the draws.
  for (u32 s = 0; s < 3; ++s) {
    const u32 spot = SpotAt(rules.GetSpawnTransform(s, false));
    ASSERT_NE(spot, 0u);
    chosen.insert(spot);
    EXPECT_DOUBLE_EQ(world.spots[spot].busyUntil, 130.0);
  }
  EXPECT_EQ(chosen, (std::set<u32>{a, b, c}));
  // While a free spot is near the anchor, the search for busy ones must not start.
  EXPECT_FALSE(log.Has("_free_", LOG_ERROR));
  // The spot with an area but no free point there: the spot itself, with the warning.
  EXPECT_TRUE(log.Has("Cannot find a place in SpawnArea spot100 to spawn the player", LOG_WARNING));

  // A fourth player within the 30 s: the busy ones near the anchor.
  g_FrameTimer.gameTime = 110.0;
  // At 110 all three spots are busy until 130, so the second search takes one of them and extends
  // it to 110 + 30 = 140.
  const u32 fourth = SpotAt(rules.GetSpawnTransform(3, false));
  EXPECT_TRUE(log.Has("Cannot find _free_ pve player start SpawnSpot to spawn the player 3 close to the anchor", LOG_ERROR));
  EXPECT_TRUE(chosen.count(fourth));
  EXPECT_DOUBLE_EQ(world.spots[fourth].busyUntil, 140.0);
  // Each first spawn is counted once, by the way its spot was found.
  EXPECT_EQ(rules.startSpotTally.anchored, 4u);
  // The fourth player was placed on a busy spot but still by the anchor, so it counts as anchored
  // and not as allBusy.
  EXPECT_EQ(rules.startSpotTally.walked + rules.startSpotTally.party + rules.startSpotTally.allBusy, 0u);
}

TEST_F(PveSpawn, AnAnchorFarFromEveryStartSpotFallsBackToTheFreeSpotWalk) {
  // Both spots are far beyond the reach of the anchor at the origin, so neither the free nor the
  // busy search near it can succeed.
  const u32 a = world.Add({.pos = {500, 0, 0}, .type = 2});
  const u32 b = world.Add({.pos = {600, 0, 0}, .type = 2});
  world.entities[kAnchor] = Vec3(0, 0, 0);
  GameplayRules_Pve& rules = Make();
  rules.respawnAnchor = kAnchor;
  for (u32 s = 0; s < 3; ++s) Player(s);
  LogLines log;
  const u32 first = SpotAt(rules.GetSpawnTransform(0, false));
  // Two errors are expected in turn: first no free spot near the anchor, then no busy one either,
  // after which the anchor is given up for this player.
  EXPECT_TRUE(log.Has("to spawn the player 0 close to the anchor, now we will try the busy ones", LOG_ERROR));
  EXPECT_TRUE(log.Has("to spawn the player 0 close to the anchor, the anchor is ignored", LOG_ERROR));
  // The walk passes over the spot that the first player has just made busy, so the two players end
  // on different spots.
  const u32 second = SpotAt(rules.GetSpawnTransform(1, false));
  EXPECT_EQ((std::set<u32>{first, second}), (std::set<u32>{a, b}));
  // Both busy: a random one although busy.
  const u32 third = SpotAt(rules.GetSpawnTransform(2, false));
  EXPECT_TRUE(third == a || third == b);
  EXPECT_TRUE(log.Has("Cannot find free pve player start SpawnSpot to spawn the player 2, the random one is choosen",
                      LOG_ERROR));
  // The tally names the way that finally gave the spot: two by the walk and one with everything
  // busy, none by the anchor that failed.
  EXPECT_EQ(rules.startSpotTally.walked, 2u);
  EXPECT_EQ(rules.startSpotTally.allBusy, 1u);
  EXPECT_EQ(rules.startSpotTally.anchored, 0u);
}

TEST_F(PveSpawn, FirstSpawnNearThePartyTakesTheFreeStartSpotClosestToItsMembers) {
  world.Add({.pos = {0, 0, 0}, .type = 2});
  // The other member's car is at 52. This spot is 12 away and the one at 50 only 2 away, but that
  // one is busy until 200, so this one wins over the spot at 0.
  const u32 near = world.Add({.pos = {40, 0, 0}, .type = 2});
  const u32 nearest = world.Add({.pos = {50, 0, 0}, .type = 2});
  world.spots[nearest].busyUntil = 200.0;  // busy: the party rule wants a free one
  GameplayRules_Pve& rules = Make("party_spawn_enabled = true, ");
  Player(0, 77, 2);
  Player(1, 77, 2);
  // Only a member with an entity has a position to measure from. Player 0, who is about to spawn,
  // has none.
  PlayerTable::At(1).entity = 900;
  world.entities[900] = Vec3(52, 0, 0);
  EXPECT_EQ(SpotAt(rules.GetSpawnTransform(0, false)), near);
  EXPECT_DOUBLE_EQ(world.spots[near].busyUntil, 130.0);
  EXPECT_EQ(rules.startSpotTally.party, 1u);
}

TEST_F(PveSpawn, RespawnsPreferTheDeathPlaceThenTheAnchorThenSpotsNoEnemySees) {
  const u32 west = world.Add({.pos = {-100, 0, 0}});
  const u32 east = world.Add({.pos = {100, 0, 0}});
  const u32 north = world.Add({.pos = {0, 0, -100}});
  GameplayRules_Pve& rules = Make("respawn_near_death = true, ");
  Player(0);
  world.entities[kAnchor] = Vec3(0, 0, -90);
  rules.respawnAnchor = kAnchor;
  rules.respawnInfo[0].pending = true;
  // The place of death is x = 90, 10 away from the east spot, while the anchor stands 10 away from
  // the north one. The chosen spot thus shows which of the two was used.
  rules.respawnInfo[0].deathPosition[0] = 90.0f;
  EXPECT_EQ(SpotAt(rules.GetSpawnTransform(0, true)), east);
  // Not marked dead: the anchor decides.
  rules.respawnInfo[0].pending = false;
  EXPECT_EQ(SpotAt(rules.GetSpawnTransform(0, true)), north);
  // Both placed by the nearest player spot; the respawns below by the spots no enemy sees.
  EXPECT_EQ(rules.startSpotTally.nearest, 2u);
  // No anchor: a random spot among those that every enemy car sees as hidden (a friendly car's sight
  // does not count; a car of group 70 is no enemy, with an error).
  rules.respawnAnchor = GameplayRules_Pve::kNoSpot;
  // Each car is a handle and a group. Car 1 is an enemy of the players, car 2 is on their side,
  // and car 3 belongs to a group without a relationship.
  world.cars = {{1, 2}, {2, 1}, {3, 70}};
  // Only the sight of car 1 counts, and it covers east and north. West stays eligible although
  // cars 2 and 3 see it.
  world.seen = {{1, east}, {1, north}, {2, west}, {3, west}};
  LogLines log;
  // One eligible spot is left, so repeated random draws must all give the same answer.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SpotAt(rules.GetSpawnTransform(0, true)), west);
  EXPECT_TRUE(log.Has("Cannot get relationship between groups 70, 1!", LOG_ERROR));
  // Every spot seen: any spot.
  world.seen.insert({1, west});
  std::set<u32> any;
  // Forty draws leave ample room for all three spots to turn up, and the fixed seed makes the
  // outcome the same on every run.
  for (int i = 0; i < 40; ++i) any.insert(SpotAt(rules.GetSpawnTransform(0, true)));
  EXPECT_EQ(any, (std::set<u32>{west, east, north}));
}

TEST_F(PveSpawn, FindSpawnSpotNearSkipsOccupiedBusyLostAndSeenSpots) {
  const u32 a = world.Add({.pos = {0, 0, 0}});
  const u32 b = world.Add({.pos = {10, 0, 0}});
  const u32 c = world.Add({.pos = {20, 0, 0}});
  const u32 d = world.Add({.pos = {30, 0, 0}});
  GameplayRules_Pve& rules = Make();
  // Two points are searched from at once. The spot at 30 is nearest to both; without it the one at
  // 20 is next, 8 away from the point at 28.
  const Vec3 at[] = {Vec3(30, 0, 0), Vec3(28, 0, 0)};
  world.cars = {{1, 2}};
  // `occupied`, `busy`, `gone` and `seen` describe the spot at 30, while `hidden` and `mustBeFree`
  // are what the caller asks for. Occupied and lost spots are refused whatever is asked; busy and
  // seen ones only on demand.
  struct Case {
    const char* what;
    bool occupied, busy, gone, seen, hidden, mustBeFree;
    u32 expect;
  } cases[] = {
      {"nearest", false, false, false, false, true, true, d},
      {"occupied", true, false, false, false, false, false, c},
      {"busy and must be free", false, true, false, false, false, true, c},
      {"busy may be taken", false, true, false, false, false, false, d},
      {"lost handle", false, false, true, false, false, false, c},
      {"seen by an enemy", false, false, false, true, true, false, c},
      {"seen, sight not asked", false, false, false, true, false, false, d},
  };
  for (const Case& k : cases) {
    // Every field that a case can change is written again for each case, so nothing carries over
    // from the one before.
    FakeSpot& s = world.spots[d];
    s.occupied = k.occupied;
    // 1000 is far ahead of the game time of 100, and 0 is already past.
    s.busyUntil = k.busy ? 1000.0 : 0.0;
    s.gone = k.gone;
    world.seen.clear();
    if (k.seen) world.seen.insert({1, d});
    EXPECT_EQ(rules.FindSpawnSpotNear(at, 2, rules.playerSpawnSpots, k.hidden, k.mustBeFree), k.expect) << k.what;
  }
  // A tie: the earlier spot.
  const Vec3 middle[] = {Vec3(5, 0, 0)};
  // x = 5 lies 5 away from both the first and the second spot, so the order of the list decides.
  EXPECT_EQ(rules.FindSpawnSpotNear(middle, 1, rules.playerSpawnSpots, false, false), a);
  // Another tie, between the spots at 10 and 20, again won by the earlier. The height of 99 is the
  // same for both and cannot tip it.
  EXPECT_EQ(rules.NearestPlayerSpawnSpot(Vec3(15, 99, 0)), b);
  (void)c;
}

// ---- respawns and repair kits ----

class PveRespawn : public PveSpawn {
 protected:
  // Brings the rules to the point where player 0 may ask for a respawn: one spot, a battle that is
  // active and not local, an active player without a car, and no automatic respawn that would come
  // before the request.
  GameplayRules_Pve& Active(const std::string& entry, const char* mission = "Mission = {}") {
    world.Add({.pos = {0, 0, 0}});
    // Pve respawns by itself unless the definition says otherwise.
    GameplayRules_Pve& rules = Make("auto_respawn_disabled = true, " + entry, mission);
    // A local game would grant the respawn without a kit, and the tests of the kit path would not
    // reach the service.
    rules.SetLocalGame(false);
    rules.SetState(BATTLE_ACTIVE, 0);
    Player(0);
    // Drops anything recorded while the battle was being set up, so the counts in the tests begin
    // at zero.
    Spawns().clear();
    // Each request gets a new promise and takes the place of the previous one, so a test can
    // answer the latest request only. The count shows how many requests really went out.
    RulesExternal().consumeRepairKit = [] {
      ++KitCalls();
      KitPromise() = PromiseWriter<DictValue>();
      return KitPromise().GetFuture();
    };
    return rules;
  }
};

TEST_F(PveRespawn, FreeRespawnsFirstThenOneKitARequestWithConsecutiveAsksRefused) {
  GameplayRules_Pve& rules = Active("free_respawn = 1, ");
  ASSERT_EQ(rules.BattleStateId(), BATTLE_ACTIVE);
  EXPECT_EQ(rules.GetRemainingFreeRespawns(0), 1);
  // The free respawn is spent at once: used goes from 0 to 1, remaining from 1 to 0, and no kit is
  // asked for.
  rules.SV_WantRespawn(0);
  ASSERT_EQ(Spawns().size(), 1u);
  EXPECT_EQ(rules.GetRespawnsUsed(0), 1);
  EXPECT_EQ(rules.GetRemainingFreeRespawns(0), 0);
  EXPECT_EQ(KitCalls(), 0);

  LogLines log;
  rules.SV_WantRespawn(0);
  EXPECT_EQ(KitCalls(), 1);
  // The slot stays marked while the answer is outstanding, and the second ask below is refused by
  // that mark before it can take another kit.
  EXPECT_EQ(rules.respawnPending[0], 1);
  rules.SV_WantRespawn(0);
  EXPECT_TRUE(log.Has("GameplayRules_Pve::SV_WantRespawn. ignore consecutive request from player 0", LOG_WARNING));
  EXPECT_EQ(KitCalls(), 1);
  EXPECT_EQ(Spawns().size(), 1u);
  // The answer is handled inside SetResult, so the spawn can be checked on the very next line.
  KitPromise().SetResult(Result<DictValue>(ErrorCode::OK));
  EXPECT_EQ(Spawns().size(), 2u);
  // The count covers respawns by kit as well as free ones.
  EXPECT_EQ(rules.GetRespawnsUsed(0), 2);
  EXPECT_EQ(rules.respawnPending[0], 0);
  EXPECT_EQ(rules.GetResurrectCount(0), 2);
}

TEST_F(PveRespawn, RefusedOrStaleKitAnswersLeaveThePlayerDead) {
  GameplayRules_Pve& rules = Active("");
  // A refusal: no respawn, the player may ask again.
  rules.SV_WantRespawn(0);
  // Any error has to clear the pending mark too; otherwise the player would be kept from asking
  // again.
  KitPromise().SetResult(Result<DictValue>(ErrorCode::OPERATION_CANCELLED));
  EXPECT_TRUE(Spawns().empty());
  EXPECT_EQ(rules.respawnPending[0], 0);
  // The slot changed hands meanwhile: the answer is dropped, and the new user is not blocked.
  rules.SV_WantRespawn(0);
  // The request was made for uid 1000. With another uid in the slot its answer no longer fits, and
  // ResetPlayerSlot has already cleared the mark.
  PlayerTable::At(0).uid = 4242;
  rules.ResetPlayerSlot(0);
  KitPromise().SetResult(Result<DictValue>(ErrorCode::OK));
  EXPECT_TRUE(Spawns().empty());
  // An answer for rules that are gone (another object of the same class) is dropped.
  rules.SV_WantRespawn(0);
  ASSERT_EQ(rules.respawnPending[0], 1);
  // Called directly with a serial that does not match the current rules, while slot and uid do, so
  // the serial alone must cause the refusal. The mark also stays, because it belongs to a request
  // of the current rules.
  GameplayRules_Pve::OnRepairKitAnswer(rules.Serial() + 1, 0, PlayerTable::At(0).uid, 0);
  EXPECT_TRUE(Spawns().empty());
  EXPECT_EQ(rules.respawnPending[0], 1);
  // Unanswered for 30 s: the next ask goes out again.
  LogLines log;
  // 31 s is just past the 30 s after which a pending request no longer blocks a new one.
  g_FrameTimer.gameTime += 31.0;
  rules.SV_WantRespawn(0);
  EXPECT_TRUE(log.Has("went unanswered", LOG_WARNING));
  // Four requests went out: the refused one, the one for the former user, the one left unanswered
  // and its repeat.
  EXPECT_EQ(KitCalls(), 4);
  // Without the account's object the answer is 13 at once: nothing pending, nobody spawned.
  RulesExternal().consumeRepairKit = nullptr;
  // The repeat above is still waiting, so its mark is cleared by hand to let the next ask get as
  // far as the absent service.
  rules.respawnPending[0] = 0;
  rules.SV_WantRespawn(0);
  EXPECT_EQ(rules.respawnPending[0], 0);
  EXPECT_TRUE(Spawns().empty());
}

TEST_F(PveRespawn, CustomGamesAndLocalLevelsNeedNoKit) {
  // Both custom kinds respawn without a kit, and so does a local game unless the process is a
  // dedicated server. In that last case the request is dropped without asking for a kit either.
  struct Case {
    u8 customKind;
    bool local, dedicated;
    bool spawns;
  } cases[] = {{1, false, false, true}, {2, false, false, true}, {0, true, false, true}, {0, true, true, false}};
  for (const Case& c : cases) {
    GameplayRules_Pve& rules = Active("");
    rules.customGameKind = c.customKind;
    rules.SetLocalGame(c.local);
    // Static so that the captureless hook can read it, and assigned apart from its declaration
    // because an initialiser would run for the first case only.
    static bool s_dedicated;
    s_dedicated = c.dedicated;
    Gameplay().dedicatedServer = [] { return s_dedicated; };
    rules.SV_WantRespawn(0);
    EXPECT_EQ(Spawns().size(), c.spawns ? 1u : 0u) << int(c.customKind) << c.local << c.dedicated;
    EXPECT_EQ(KitCalls(), 0);
    EXPECT_EQ(rules.respawnPending[0], 0);
    DestroyGameplayRules();
    // Active adds a spot each time, so the world is emptied between the cases.
    world = FakeWorld();
  }
}

TEST_F(PveRespawn, RequestsOutsideTheActiveBattleOrWithACarAreIgnored) {
  // Five free respawns are available, so none of the refusals below can be due to a lack of them.
  GameplayRules_Pve& rules = Active("free_respawn = 5, ");
  // Having an entity means that the player still has a car; it is taken away again so that the
  // later checks do not depend on it.
  PlayerTable::At(0).entity = 77;
  rules.SV_WantRespawn(0);
  PlayerTable::At(0).entity = kNoEntityHandle;
  // A reserved slot is not an active player, and 40 lies beyond the 32 slots and must be refused
  // before it is used as an index.
  PlayerTable::At(1).state = PlayerTable::PLAYER_RESERVED;
  rules.SV_WantRespawn(1);
  rules.SV_WantRespawn(40);
  EXPECT_TRUE(Spawns().empty());
  // Player 0 meets all the other conditions here, so only the state of the battle can stop the
  // request.
  rules.SetState(BATTLE_FINISH, 0);
  rules.SV_WantRespawn(0);
  EXPECT_TRUE(Spawns().empty());
}

TEST_F(PveRespawn, APartyRespawnPointBringsBackTheDeadMembersAtTheNearestSpot) {
  world.Add({.pos = {0, 0, 0}});
  const u32 near = world.Add({.pos = {95, 0, 0}});
  GameplayRules_Pve& rules = Active("");
  // Players 1 to 3 share party 7 with player 0, and player 4 is in party 8.
  for (u32 s : {1u, 2u, 3u, 4u}) Player(s, s == 4 ? 8 : 7, 3);
  // Active has already set this slot without a party, so it is filled again here.
  Player(0, 7, 3);
  rules.respawnInfo[1].pending = true;  // dead
  rules.respawnInfo[2].pending = true;  // dead but with a car
  PlayerTable::At(2).entity = 55;
  rules.respawnInfo[4].pending = true;  // dead, another party
  // Player 3 alive: stays.
  LogLines log;
  rules.respawnInfo[0].pending = false;
  // The point at x = 100 belongs to player 0. Slot 1 is the only one that is in the party, marked
  // dead and without a car.
  rules.RespawnParty(Vec3(100, 0, 0), 0);
  ASSERT_EQ(Spawns().size(), 1u);
  EXPECT_EQ(Spawns()[0].slot, 1u);
  // The spot at 95 is 5 away from the point, the ones at the origin 100.
  EXPECT_FLOAT_EQ(Spawns()[0].at.x, world.spots[near].pos.x);
  EXPECT_TRUE(log.Has("GameplayRules_Pve::SV_OnEntityUsed: player 2 has car, but marked as dead.", LOG_ERROR));
}
// A PvE battle in one process: the server's mission hears its frame in order and moves the stage on;
// player 0 dies, respawns once for free and once for a repair kit; every frame's rules record for slot
// 0 then reaches a client, which ends with the server's stage and respawn count.
const char* kPveMission = R"(
seen = ''
Mission = {}
local frames = 0
function Mission:CL_OnUpdate(dt, active) if frames == 0 then seen = seen .. 'CL_OnUpdate ' end end
function Mission:SV_OnUpdate(dt, active)
  frames = frames + 1
  if frames == 1 then seen = seen .. 'SV_OnUpdate(' .. tostring(active) .. ') ' end
  if frames == 3 then Gameplay:SetPveStageIdx(2) end
end
)";

TEST_F(PveRespawn, ABattleSpendsAKitAndTheClientEndsWithTheServersState) {
  std::vector<std::vector<u8>> records;
  // Writes the record for slot 0 into a stream of its own and copies the bytes out, as the stream
  // ends with the call. One record is kept per frame.
  const auto write = [&records](GameplayRules_Pve& rules) {
    BitStream out;
    BitStreamDelta delta(nullptr, nullptr, &out, nullptr);
    rules.WriteNetState(0, delta);
    EXPECT_FALSE(delta.failed);
    records.emplace_back(out.data, out.data + out.BytesUsed());
  };
  {
    FakeNetworkSystem net;
    net.active = true;
    // Client 0 must be both connected and loaded in the fake network for the server's frames to
    // run with it.
    net.clients[0] = net.loaded[0] = true;
    GameplayRules_Pve& server = Active("free_respawn = 1, ", kPveMission);
    // Clears what the mission may have noted during the setup, so the text compared later starts
    // with the first frame of the loop.
    ScriptSystem::Get()->RunScriptChunk("seen = ''", StringView("t"), false);
    for (u32 frame = 0; frame < 6; ++frame) {
      g_FrameTimer.gameTime += 0.1;
      server.Update(0.1f);
      // The free respawn on the second frame, the kit's on the fourth, answered on the fifth.
      if (frame == 1 || frame == 3) server.SV_WantRespawn(0);
      // The kit was asked for after the update of frame index 3 and is answered one frame later,
      // so the record of index 3 still shows one respawn and that of index 4 shows two.
      if (frame == 4) KitPromise().SetResult(Result<DictValue>(ErrorCode::OK));
      write(server);
    }
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "seen");
    // CL_OnUpdate comes before SV_OnUpdate within the first frame. The mission notes it only while
    // its frame count is 0, and SV_OnUpdate raises that count.
    EXPECT_STREQ(lua_tostring(L, -1), "CL_OnUpdate SV_OnUpdate(true) ");
    lua_pop(L, 1);
    EXPECT_EQ(server.GetPveStageIdx(), 2);
    EXPECT_EQ(KitCalls(), 1);
    EXPECT_EQ(Spawns().size(), 2u);
    EXPECT_EQ(server.GetRespawnsUsed(0), 2);
    EXPECT_EQ(server.respawnPending[0], 0);
    // The server's rules go before the client's are made, since both are created as the current
    // rules of the one process.
    DestroyGameplayRules();
  }
  // The records were written for slot 0, so the client has to regard itself as that slot. The plus
  // sign turns the lambda into a plain function pointer.
  Gameplay().localPlayerSlot = +[] { return 0; };
  GameplayRules_Pve& client = Make();
  client.MarkClientSide();
  i32 stages[6] = {}, respawns[6] = {};
  // The records are read in the order they were written, and the state is sampled after each, so a
  // change that arrives a frame early or late would show.
  for (size_t i = 0; i < records.size(); ++i) {
    BitStream in(records[i].data(), static_cast<u32>(records[i].size()));
    BitStreamDelta delta(nullptr, nullptr, nullptr, &in);
    client.ReadNetState(delta, g_FrameTimer.gameTime, g_FrameTimer.gameTime);
    // A failed read is caught at its own record, before values from it are compared.
    ASSERT_FALSE(delta.failed) << i;
    stages[i] = client.GetPveStageIdx();
    respawns[i] = client.GetRespawnsUsed(0);
  }
  // Frame by frame: no stage (-1) until the third frame, the free respawn from the second, the kit's once
  // answered.
  EXPECT_EQ(std::vector<i32>(stages, stages + 6), (std::vector<i32>{-1, -1, 2, 2, 2, 2}));
  EXPECT_EQ(std::vector<i32>(respawns, respawns + 6), (std::vector<i32>{0, 1, 1, 1, 2, 2}));
}
}  // namespace
}  // namespace Game_Gameplay_Modes_PveSpawn_test
