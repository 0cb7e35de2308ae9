// The battle start's analytics ("gameStart", "battleBlueprints") and the server frame's movement and
// aiming statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/RelationshipTable.h"
#include "Net/Analytics.h"
#include "../../Entity/EntityWorldFixture.h"

namespace Game_Gameplay_Rules_BattleAnalytics_test {
namespace {
using namespace Rules;

// Owns copies of one written row. The writer's row holds pointer and length pairs, so the strings
// are built from both and stay readable after the callback has returned.
struct Row {
  std::string type;
  std::string data;
};
// The database writer is a lambda without captures, so it reaches its list through this function.
// The list outlives a test, which is why SetUp empties it.
std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

// Runs the battle rules against a small entity world. SetUp collects analytics rows in memory,
// pins the clock and installs a relationship table. TearDown puts back the program kind, the frame
// timer and the hooks, which are process-wide and would otherwise leak into the next test.
class BattleAnalytics : public EntityWorldFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    EntityWorldFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
    Rows().clear();
    Analytics::SetDbWriter([](const AnalyticsDbRow& r) {
      Rows().push_back({std::string(r.type.ptr, r.type.len), std::string(r.data.ptr, r.data.len)});
    });
    m_kind = ProgramKind;
    // The tests send their events under kind 2. GameStartListsEachTeamsPlayers switches to 1 for a
    // moment and expects no row.
    ProgramKind = 2;
    m_timer = g_FrameTimer;
    // A fixed start for the clock. The tests move it by hand, by the same 0.5 seconds they pass to
    // Update.
    g_FrameTimer.realTime = 100.0;
    g_FrameTimer.realDelta = 0.5f;
    // Relations are entered from team 1's side, the side of the shooters in these tests: team 2 is
    // an enemy, team 1 itself a friend.
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    RelationshipTable::Install(&relations);
  }
  void TearDown() override {
    // The installed table is a member of this fixture, so the global pointer has to be dropped
    // before the fixture goes.
    RelationshipTable::Install(nullptr);
    g_FrameTimer = m_timer;
    ProgramKind = m_kind;
    Analytics::SetDbWriter(nullptr);
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    EntityWorldFixture::TearDown();
  }
  // Fills the player record of a slot and creates its entity. The numbers derive from the slot so
  // that they can be recognised in the output: human slot 0 gets uid 1000, party 7 and rating 500,
  // while a bot in slot 2 gets uid 0, party 0 and rating 502.
  EngineEntity* Player(u32 slot, i32 team, const char* nick, bool bot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
    r.uid = bot ? 0 : 1000 + slot;
    r.partyId = bot ? 0 : 7;
    r.name.Assign(StringView(nick));
    r.designUr = 500 + static_cast<i32>(slot);
    r.mmr = 1200;
    EngineEntity* car = Create(nick);
    // The team is held twice, in the record and on the entity, and both must agree.
    static_cast<BaseEntity*>(car)->SetRelationshipGroup(team);
    // The record refers to the entity by handle. The aiming test turns it back into a pointer
    // through EntityIdTable.
    r.entity = car->Handle();
    return car;
  }
  RelationshipTable relations;
  u32 m_kind = 0;
  FrameTimer m_timer;
};

// Three players a team: one "gameStart" with team1 and team2 of three objects each; bots have no uid
// and party. A client sends nothing, nor does a free-for-all.
TEST_F(BattleAnalytics, GameStartListsEachTeamsPlayers) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  const char* nicks[] = {"a0", "a1", "a2", "b0", "b1", "b2"};
  // Slots 0 to 2 go to team 1 and slots 3 to 5 to team 2. Slot 2, "a2", is the single bot and the
  // last entry of its team.
  for (u32 slot = 0; slot < 6; ++slot) Player(slot, slot < 3 ? 1 : 2, nicks[slot], slot == 2);
  rules.SendGameStartEvent();
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].type, "gameStart");
  const std::string& json = Rows()[0].data;
  // The comma after the closing brace shows that another player follows in the same array.
  EXPECT_NE(json.find("\"team1\":[{\"bot\":0,\"nick\":\"a0\",\"ur\":500,\"mmr\":1200,\"uid\":1000,\"party\":7},"),
            std::string::npos)
      << json;
  // The bracket after the brace closes team 1, so the bot is its third entry, written without the
  // uid and party keys rather than with zeros.
  EXPECT_NE(json.find("{\"bot\":1,\"nick\":\"a2\",\"ur\":502,\"mmr\":1200}]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"team2\":[{"), std::string::npos) << json;
  EXPECT_NE(json.find("\"region\":\"\""), std::string::npos) << json;

  ProgramKind = 1;
  rules.SendGameStartEvent();
  // Back to kind 2 before the mode changes, so that the missing row of the free-for-all can be put
  // down to the mode alone.
  ProgramKind = 2;
  rules.gameplayType = MODE_FREE_FOR_ALL;
  rules.SendGameStartEvent();
  EXPECT_EQ(Rows().size(), 1u);
}

// A human's designs with a chassis are reported with their important parts; a player whose only design
// has no chassis, and bots, send nothing.
TEST_F(BattleAnalytics, BlueprintsOnlyForHumansWithAChassis) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.blueprintPool = 0;
  Player(0, 1, "owner", false);
  Player(1, 1, "nochassis", false);
  Player(2, 2, "bot", true);
  // The hook answers true for whichever slot is asked and leaves the chassis unset for slots other
  // than 0. Leaving players out is therefore the work of the rules, not of the hook.
  RulesExternal().playerBlueprints = [](u32 slot, std::vector<PlayerBlueprintStat>* out) {
    PlayerBlueprintStat d;
    d.id = 11;
    d.ur = 700;
    d.unique = false;
    if (slot == 0) {
      d.chassis = String("cab_a");
      // The parts are given with gun_x first, yet the expected JSON lists cab_a first, so the
      // output does not follow the order of this list.
      d.importantParts = {{String("gun_x"), 2}, {String("cab_a"), 1}};
    }
    out->push_back(d);
    return true;
  };
  rules.SendBattleBlueprintsEvent();
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].type, "battleBlueprints");
  EXPECT_NE(Rows()[0].data.find("\"uid\":1000"), std::string::npos);
  EXPECT_NE(Rows()[0].data.find("\"blueprints\":[{\"id_blueprint\":11,\"ur\":700,\"unique\":0,\"partStats\":{\"cab_a\":"
                                "1,\"gun_x\":2}}]"),
            std::string::npos)
      << Rows()[0].data;
  rules.blueprintPool = 9;  // no pool: no event
  rules.SendBattleBlueprintsEvent();
  EXPECT_EQ(Rows().size(), 1u);
}

// A car standing still with its fire held gathers shooting time but no aimed shooting; aimed at an
// enemy it gathers both; speeds go to the round's record, distances to the battle's.
TEST_F(BattleAnalytics, MovementAndAimingStatistics) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  Player(0, 1, "shooter", false);
  EngineEntity* enemy = Player(1, 2, "target", false);
  // Statics, because the motion hook captures nothing. They keep their values between runs of the
  // test, so both are set again before use.
  static EngineEntity* s_target = nullptr;
  static f32 s_speed = 0.0f;
  s_target = nullptr;
  s_speed = 0.0f;
  RulesExternal().carMotion = [](u32 slot, CarMotionSample* out) {
    if (slot != 0) return false;
    out->shooting = true;
    out->speedometer = s_speed;
    // The speedometer is in km/h and the velocity in m/s: 36 / 3.6 gives 10.
    out->velocity = s_speed / 3.6f;
    out->aimTarget = s_target;
    return true;
  };
  // Speeds are added to the last round record of the slot, so one has to exist before the first
  // update.
  rules.roundsStats[0].emplace_back();
  rules.SetState(BATTLE_ACTIVE, 0);
  // A frame of zero length right after the state change. The baseline is taken after it, so
  // whatever the first active frame does stays out of the differences.
  rules.Update(0.0f);
  // A copy, unlike the reference `s` below, which follows later updates.
  const PlayerStats before = rules.m_playerStats[0];
  g_FrameTimer.realTime += 0.5;
  rules.Update(0.5f);
  const PlayerStats& s = rules.m_playerStats[0];
  EXPECT_FLOAT_EQ(s.wantShootTime - before.wantShootTime, 0.5f);
  EXPECT_FLOAT_EQ(s.focusShootTime - before.focusShootTime, 0.0f);
  EXPECT_FLOAT_EQ(s.carMoveDistance - before.carMoveDistance, 0.0f);
  s_target = enemy;
  s_speed = 36.0f;
  g_FrameTimer.realTime += 0.5;
  rules.Update(0.5f);
  // The differences span both frames. The first had no target, so aimed time is the 0.5 seconds of
  // the second, and the distance is 10 m/s times 0.5 s, which is 5 m.
  EXPECT_FLOAT_EQ(s.focusAimTime - before.focusAimTime, 0.5f);
  EXPECT_FLOAT_EQ(s.focusShootTime - before.focusShootTime, 0.5f);
  EXPECT_NEAR(s.carMoveDistance - before.carMoveDistance, 5.0f, 1e-4f);
  EXPECT_NEAR(s.wheelMoveDistance - before.wheelMoveDistance, 5.0f, 1e-4f);
  const RoundStats& round = rules.roundsStats[0].back();
  EXPECT_FLOAT_EQ(round.maxSpeed, 36.0f);
  EXPECT_GE(round.speedSamples, 2u);
  // The standing frame and the frame at 36 km/h both go into the average, so it is tested as a
  // range and not as one value.
  EXPECT_GT(round.averageSpeed, 0.0f);
  EXPECT_LE(round.averageSpeed, 36.0f);
  // A friend in the sights is no aim.
  Player(2, 1, "friend", false);
  s_target = EntityIdTable::Get(PlayerTable::At(2).entity);
  // Copied by value, since `s` refers to the live statistics and would change along with them.
  const f32 aimed = s.focusAimTime;
  g_FrameTimer.realTime += 0.5;
  rules.Update(0.5f);
  EXPECT_FLOAT_EQ(s.focusAimTime, aimed);
}

// The start-up's answer for a player's car: the firing groups and the aim target while it is a live,
// targetable entity; a slot without a live car gathers nothing, so a player on foot or in a wreck
// adds no live time.
TEST_F(BattleAnalytics, TheInstalledCarMotionReadsTheCarsFireAndAim) {
  Rtti::RegisterClass(&Car::s_class);
  EntityDef carDef;
  carDef.classRecord = &Car::s_class;
  carDef.nameId = NameTable::Intern(StringView("motion_car"));
  // Builds a real Car through the world's container and enters it in the player table. Player()
  // makes a plain base entity instead, which the installed hook must not take for a car.
  const auto makeCar = [&](u32 slot, i32 team) {
    Car* car = static_cast<Car*>(world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr,
                                                                Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(car, nullptr);
    car->SetRelationshipGroup(team);
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.uid = 1000 + slot;
    r.entity = car->Handle();
    return car;
  };
  Car* shooter = makeCar(0, 1);
  Car* enemy = makeCar(1, 2);
  Player(2, 1, "walker", false);  // a base entity, no car
  InstallBattleRulesHooks();
  ASSERT_NE(RulesExternal().carMotion, nullptr);

  // What is set on the shooter's controls and the target's flags, and what the sample should then
  // say. Fire and aim are independent: a dead target still leaves shooting true, and an idle
  // trigger still reports the aimed enemy.
  struct Case {
    const char* what;
    u8 fireMask;
    bool fireAll;
    u8 targetFlags;  // added to the target's state flags
    bool shooting, aimed;
  } cases[] = {
      {"nothing held", 0, false, 0, false, true},
      {"a weapon group fires", 0x4, false, 0, true, true},
      {"all groups fire", 0, true, 0, true, true},
      {"a dead target", 0x1, false, ENTITY_DEAD, true, false},
      {"an untargetable target", 0, false, kEntityStateNotTargetable, false, false},
  };
  const u8 flags = enemy->m_stateFlags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shooter->m_controlState.fireMask = c.fireMask;
    shooter->m_controlState.fireAll = c.fireAll;
    shooter->m_controlState.aimTarget = enemy->Handle();
    // Built from the saved flags each time, so the dead flag of one case does not carry over into
    // the next.
    enemy->m_stateFlags = static_cast<u8>(flags | c.targetFlags);
    CarMotionSample motion;
    ASSERT_TRUE(RulesExternal().carMotion(0, &motion));
    EXPECT_EQ(motion.shooting, c.shooting);
    EXPECT_EQ(motion.aimTarget, c.aimed ? static_cast<EngineEntity*>(enemy) : nullptr);
    EXPECT_FLOAT_EQ(motion.velocity, 0.0f) << "no physics body";
  }
  // The shooter's aim handle still names this enemy from the loop, so it must be targetable again
  // for the frame check below.
  enemy->m_stateFlags = flags;
  CarMotionSample none;
  EXPECT_FALSE(RulesExternal().carMotion(2, &none)) << "no car";
  EXPECT_FALSE(RulesExternal().carMotion(5, &none)) << "an empty slot";
  EXPECT_FALSE(RulesExternal().carMotion(40, &none)) << "outside the table";

  // The frame reaches it: aimed fire at the enemy counts, the player without a car gathers nothing.
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  shooter->m_controlState.fireMask = 0x1;
  rules.SetState(BATTLE_ACTIVE, 0);
  rules.Update(0.0f);
  const PlayerStats before = rules.m_playerStats[0];
  const f32 walkerTime = rules.m_playerStats[2].liveTime;
  g_FrameTimer.realTime += 0.5;
  rules.Update(0.5f);
  EXPECT_FLOAT_EQ(rules.m_playerStats[0].focusShootTime - before.focusShootTime, 0.5f);
  EXPECT_FLOAT_EQ(rules.m_playerStats[0].wantShootTime - before.wantShootTime, 0.5f);
  EXPECT_FLOAT_EQ(rules.m_playerStats[2].liveTime, walkerTime);
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().carMotion, nullptr);
}

}  // namespace
}  // namespace Game_Gameplay_Rules_BattleAnalytics_test
