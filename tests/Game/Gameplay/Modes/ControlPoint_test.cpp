// The control point: sectors taken by enemy cars, held by defenders, drained when empty, the bomb's
// rate, the first fallen base freezing every base, and its replicated state with hostile records.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/LightEntities.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/ControlPoint.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_ControlPoint_test {
namespace {
// Steps ControlPoint bases by hand and checks how cars, teams, bombs and the game mode decide
// their sectors. A base finds cars through the replaced playerEntity hook and reads the mode and
// the bomb handles through the CapturePoints() hooks, which return the statics here; each sector
// taken is filed in Sectors(). Who attacks and who defends comes from the relationship table that
// SetUp fills for groups 1 and 2. The later tests drive the bases through the installed rules
// services and have to empty those again, as TearDown restores just the capture and player hooks.
EngineEntity* s_cars[32] = {};
i32 s_mode = 0;
i32 s_bombs[2] = {-1, -1};
// One sector taken: the slots that took it, and whether it was the one that completed the base.
struct Sector {
  std::vector<i32> slots;
  bool completed;
};
std::vector<Sector>& Sectors() {
  static std::vector<Sector> log;
  return log;
}

class ControlPointTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The extra definitions serve single tests: a bomb to carry, and the effect and lamp that a
    // glowing base spawns.
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) +
                                     "\nDef.Bomb = { class = 'BaseEntity' }\n"
                                     "Def.EffectEntity = { class = 'EffectEntity' }\n"
                                     "Def.PointLamp = { class = 'PointLight' }\n");
    StartYard();
    for (EngineEntity*& c : s_cars) c = nullptr;
    s_mode = 0;
    // Puts both entries back to -1, so no handle from an earlier test can match an entity of this
    // one.
    s_bombs[0] = s_bombs[1] = -1;
    m_hooks = Gameplay().playerEntity;
    Gameplay().playerEntity = [](i32 slot) { return slot >= 0 && slot < 32 ? s_cars[slot] : nullptr; };
    m_capture = CapturePoints();
    CapturePoints().controlSectorCaptured = [](EngineEntity*, const i32* slots, u32 n, bool completed) {
      Sectors().push_back({std::vector<i32>(slots, slots + n), completed});
    };
    CapturePoints().gameplayType = [] { return s_mode; };
    CapturePoints().bombHandles = []() -> const i32* { return s_bombs; };
    Sectors().clear();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without
    // relationships.
    ASSERT_NE(RelationshipTable::Get(), nullptr);
    // The pair 1 and 2 is entered once, while the tests attack in both directions. Groups 3 and 5
    // get no entry and serve as outsiders.
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    RelationshipTable::Get()->SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
  void TearDown() override {
    Gameplay().playerEntity = m_hooks;
    CapturePoints() = m_capture;
    CarFixture::TearDown();
  }
  // Builds a base from a script table as its definition and gives it the defending team after
  // creation. Cars hostile to that team attack it, so the team passed here decides the roles in a
  // test.
  ControlPoint* Point(const char* table, i32 team = 1, const Vec3& at = Vec3(0, 0, 0)) {
    const std::string chunk = std::string("PointDef = ") + table;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("point"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "PointDef");
    m_tables.push_back(ScriptTable::FromStack(L));
    lua_pop(L, 1);
    EntityDef& def = m_defs.emplace_back();
    def.classRecord = &ControlPoint::s_class;
    def.nameId = NameTable::Intern("TestBase");
    def.scriptTable = &m_tables.back();
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        &def, ControlPoint::s_class, Guid{}, NameTable::Intern("base"), 3, nullptr, At(at),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    EXPECT_NE(e, nullptr);
    ControlPoint* p = static_cast<ControlPoint*>(e);
    p->SetRelationshipGroup(team);
    return p;
  }
  // Unlike a slot in the player table, this entry is only what the playerEntity hook returns; the
  // test of a new round fills PlayerTable itself.
  Car* CarIn(u32 slot, i32 team, const Vec3& at = Vec3(2, 0, 0)) {
    Car* car = AsCar(Make("TestCar", At(at), nullptr));
    car->SetRelationshipGroup(team);
    s_cars[slot] = car;
    return car;
  }
  static void Run(ControlPoint& p, f32 seconds) {
    for (f32 t = 0.0f; t < seconds - 1e-4f; t += 0.1f) p.UpdateCapture(0.1f);
  }

  // Deques keep their elements in place on push_back; the definitions point into m_tables, and
  // tests with several bases add to both.
  std::deque<ScriptTable> m_tables;
  std::deque<EntityDef> m_defs;
  EngineEntity* (*m_hooks)(i32) = nullptr;
  CapturePointHooks m_capture;
};

TEST_F(ControlPointTest, OneAttackerTakesASectorEachCaptureTimeAndTheRemainingTimeCountsDown) {
  ControlPoint& p = *Point("{ capture_time = {30} }");
  CarIn(4, 2);
  p.UpdateCapture(0.1f);
  EXPECT_TRUE(p.Capturing());
  EXPECT_EQ(p.Attackers(), 1);
  // Three sectors of 30 s make 90 s, less the first step.
  EXPECT_NEAR(p.Remaining(), 90.0f - 0.1f, 1e-3f);
  // With the step above this makes 30.1 s: one step beyond a sector, so that rounding in the sum
  // cannot leave it just short.
  Run(p, 29.95f);
  ASSERT_EQ(p.Sectors(), 1);
  ASSERT_EQ(Sectors().size(), 1u);
  EXPECT_EQ(Sectors()[0].slots, std::vector<i32>{4});
  EXPECT_FALSE(Sectors()[0].completed);
  EXPECT_NEAR(p.Remaining(), 60.0f, 0.2f);
  // 60.5 s cover the other two sectors; only the third reports the base as completed.
  Run(p, 60.5f);
  EXPECT_EQ(p.Sectors(), 3);
  ASSERT_EQ(Sectors().size(), 3u);
  EXPECT_TRUE(Sectors()[2].completed);
  // The base is taken: nothing moves any more.
  Run(p, 40.0f);
  EXPECT_EQ(p.Sectors(), 3);
  EXPECT_FALSE(p.Capturing());
  EXPECT_EQ(Sectors().size(), 3u);
}

TEST_F(ControlPointTest, ADefenderHoldsTheProgressAndAnEmptyPointDrainsByTheRegenTime) {
  ControlPoint& p = *Point("{ capture_time = {100}, regen_time = 20 }");
  CarIn(0, 2);
  Run(p, 10.0f);
  // 10 s of 100 give 0.1.
  const f32 held = p.Progress();
  EXPECT_NEAR(held, 0.1f, 1e-3f);
  CarIn(1, 1, Vec3(-2, 0, 0));
  Run(p, 5.0f);
  // Compared exactly: with a defender inside, the progress neither grows nor drains, and no
  // remaining time is shown.
  EXPECT_EQ(p.Progress(), held);
  EXPECT_FALSE(p.Capturing());
  EXPECT_EQ(p.Remaining(), 0.0f);
  s_cars[1] = nullptr;
  // The attacker goes on from the held value: 0.1 + 5 / 100 = 0.15.
  Run(p, 5.0f);
  EXPECT_NEAR(p.Progress(), 0.15f, 1e-3f);
  // Nobody inside: 1 / 20 a second.
  s_cars[0] = nullptr;
  // 2 s at 1 / 20 take 0.1 away, leaving 0.05.
  Run(p, 2.0f);
  EXPECT_NEAR(p.Progress(), 0.05f, 1e-3f);
  // A neutral car neither attacks nor defends.
  CarIn(2, 5);
  // The drain goes on under this car and ends at zero after 1 s, as 1 / 20 is just what was left.
  Run(p, 1.0f);
  EXPECT_NEAR(p.Progress(), 0.0f, 1e-3f);
  EXPECT_EQ(p.Attackers(), 0);
}

TEST_F(ControlPointTest, AnEnemyBombCarriedInsideSetsTheRateInTheBombMode) {
  ControlPoint& p = *Point("{ capture_time = {60}, bomb_capture_time = 10 }");
  Car* carrier = CarIn(0, 2);
  EngineEntity* bomb = Make("Bomb", At(Vec3(2, 0, 0)), nullptr);
  ASSERT_NE(bomb, nullptr);
  static_cast<BaseEntity*>(bomb)->SetRelationshipGroup(2);
  // The bomb has to be a child of the car: its group makes it an enemy of the base, its parent
  // makes it carried.
  ASSERT_TRUE(carrier->AttachChild(bomb));
  s_bombs[0] = static_cast<i32>(bomb->Handle());
  s_mode = ControlPoint::kModeBomberAssault;
  // At the bomb's 10 s this completes a sector; at the cars' 60 s it would reach only about 0.17.
  Run(p, 10.05f);
  EXPECT_EQ(p.Sectors(), 1);
  // Another mode: the cars' table again.
  s_mode = ControlPoint::kModeAssault;
  // The bomb is still aboard, but outside its mode the rate is 1 / 60 a second again.
  Run(p, 10.0f);
  EXPECT_NEAR(p.Progress(), 10.0f / 60.0f, 2e-3f);
  // The bomb time is held to 60 s.
  ControlPoint& q = *Point("{ bomb_capture_time = 500 }");
  EXPECT_EQ(q.bombCaptureSeconds, 60.0f);
}

TEST_F(ControlPointTest, InAnAssaultModeTheFirstFallenBaseFreezesEveryBase) {
  ControlPoint& mine = *Point("{ capture_time = {1} }", 1);
  // 500 units away, so that each car is inside one base only: slot 0 attacks mine, slot 1 attacks
  // theirs.
  ControlPoint& theirs = *Point("{ capture_time = {1} }", 2, Vec3(500, 0, 0));
  CarIn(0, 2);
  CarIn(1, 1, Vec3(502, 0, 0));
  s_mode = ControlPoint::kModeAssault;
  // Both bases advance side by side for 1.2 s, enough for a first sector of 1 s in each.
  for (int i = 0; i < 12; ++i) {
    mine.UpdateCapture(0.1f);
    theirs.UpdateCapture(0.1f);
  }
  ASSERT_EQ(mine.Sectors(), 1);
  Run(mine, 2.1f);
  ASSERT_EQ(mine.Sectors(), 3);
  const i32 sectors = theirs.Sectors();
  const f32 progress = theirs.Progress();
  // 3 s would finish this base with its attacker still inside; exact equality shows that nothing
  // moved once the other had fallen.
  Run(theirs, 3.0f);
  EXPECT_EQ(theirs.Sectors(), sectors);
  EXPECT_EQ(theirs.Progress(), progress);
}

TEST_F(ControlPointTest, TheStateTravelsAndHostileRecordsAreRefusedWithAnError) {
  ControlPoint& p = *Point("{ capture_time = {30} }", 2);
  CarIn(0, 1);
  Run(p, 40.0f);
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  p.WriteNetState(SnapshotContext{}, w);
  ASSERT_FALSE(w.failed);
  // Made for team 1, so that team 2 afterwards can only have come from the record.
  ControlPoint& q = *Point("{ capture_time = {30} }", 1);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(q.ReadNetState(SnapshotContext{}, r));
  EXPECT_EQ(q.Team(), 2);
  EXPECT_EQ(q.Sectors(), 1);
  // Progress travels as one byte, rounded to the nearest step: 0.5 * 255 + 0.5 = 128, read back as
  // 128 / 255 = 0.502.
  EXPECT_NEAR(q.Progress(), std::floor(p.Progress() * 255.0f + 0.5f) / 255.0f, 1e-6f);
  EXPECT_TRUE(q.Capturing());
  EXPECT_EQ(q.Attackers(), 1);
  // Compared with the sender's own value, not with one worked out from the rounded progress.
  EXPECT_FLOAT_EQ(q.Remaining(), p.Remaining());

  struct Case {
    u32 sectors;
    u32 team;
  } hostile[] = {{1, 0}, {1, 65}, {1, 127}, {4, 1}, {0xFFFFFFFFu, 2}};
  for (const Case& c : hostile) {
    LogLines log;
    BitStream bad;
    BitStreamDelta b(nullptr, nullptr, &bad, nullptr);
    q.BaseEntity::WriteNetState(SnapshotContext{}, b);
    b.WriteUInt32(c.sectors);
    b.WriteU8(200);
    b.WriteBits(c.team, 7);
    b.WriteBool(false);
    b.WriteBool(true);
    b.WriteBool(false);
    b.WriteU8(9);
    b.WriteFloat(1.0f);
    BitStream badIn(bad.data, bad.BytesUsed());
    BitStreamDelta br(nullptr, nullptr, nullptr, &badIn);
    // True although the record is refused: its fields are consumed, the error is logged and the
    // state from the good record stays.
    EXPECT_TRUE(q.ReadNetState(SnapshotContext{}, br));
    EXPECT_TRUE(log.Has("ControlPoint: net state with team", LOG_ERROR)) << c.sectors << " " << c.team;
    EXPECT_EQ(q.Team(), 2);
    EXPECT_EQ(q.Sectors(), 1);
    EXPECT_FALSE(q.Disabled());
  }
}

TEST_F(ControlPointTest, TheRulesListTheBasesAndAreToldOfEachSector) {
  ControlPoint& p = *Point("{ capture_time = {1} }", 2);
  ObjectiveServices::Install();
  const Rules::RulesServices& s = Rules::RulesExternal();
  const Rules::ObjectivePointLists* lists = s.objectivePoints();
  ASSERT_EQ(lists->controlPoints.size(), 1u);
  EXPECT_EQ(lists->controlPoints[0].team, 2);
  const f32 times[] = {0.5f};
  s.setPointCaptureTimes(Rules::POINT_CONTROL, 0, times, 1);
  // The rules' times replace those of the script table, 1 s before.
  EXPECT_EQ(p.captureTimes.At(1), 0.5f);
  s.setObjectivePointEnabled(Rules::POINT_CONTROL, 0, false);
  EXPECT_TRUE(p.Disabled());
  CarIn(0, 1);
  // At 0.5 s a sector, 2 s would take the whole base if it were open.
  Run(p, 2.0f);
  EXPECT_EQ(p.Sectors(), 0);
  Rules::RulesExternal() = Rules::RulesServices();
}

// The rules' refresh gives each team's base its glow for the viewer: the ally colour for the viewer's
// team (team 1 on a process without a player), the enemy colour else; a base of another group keeps none.
TEST_F(ControlPointTest, TheRulesGlowEachBaseInItsSidesColourForTheViewer) {
  const char* table = "{ capture_time = {1}, active_fx = 'fx_base', active_pointlight = 'PointLamp' }";
  ControlPoint& own = *Point(table, 1);
  ControlPoint& enemy = *Point(table, 2, Vec3(50, 0, 0));
  ControlPoint& other = *Point(table, 3, Vec3(100, 0, 0));
  ObjectiveServices::Install();
  const auto local = Gameplay().localPlayerSlot;
  // No local player. TearDown does not restore this hook, so the test does so itself.
  Gameplay().localPlayerSlot = [] { return -1; };
  {
    // The rules object is gone before the checks; the effects and lights belong to the bases and
    // remain.
    GameplayRules_Kep rules;
    rules.RefreshObjectivePointVisuals();
  }
  Gameplay().localPlayerSlot = local;
  const auto lightColour = [](const ControlPoint& p) {
    EngineEntity* lamp = EntityIdTable::Get(p.PointLightHandle());
    EXPECT_NE(lamp, nullptr);
    EXPECT_EQ(lamp ? lamp->Parent() : nullptr, &p);
    // Zero stands for a missing lamp or one that is no light. It cannot pass for a colour below,
    // since those have their alpha forced to 0xFF.
    return lamp && lamp->IsA(LightEntity::s_class) ? static_cast<LightEntity*>(lamp)->m_color : 0u;
  };
  ASSERT_NE(EffectEntity::FromHandle(own.ActiveEffect()), nullptr);
  EXPECT_EQ(EffectEntity::FromHandle(own.ActiveEffect())->Parent(), &own);
  // The console colour gives only red, green and blue: 0x80112233 would become 0xFF112233.
  EXPECT_EQ(lightColour(own), 0xFF000000u | (cl_hudColorAlly.Color() & 0x00FFFFFFu));
  EXPECT_EQ(lightColour(enemy), 0xFF000000u | (cl_hudColorEnemy.Color() & 0x00FFFFFFu));
  EXPECT_EQ(other.ActiveEffect(), kNoEntityHandle);
  EXPECT_EQ(other.PointLightHandle(), kNoEntityHandle);
  Rules::RulesExternal() = Rules::RulesServices();
}

// The sudden death takes a base's capture back to nothing and closes it.
TEST_F(ControlPointTest, TheTiebreakStartsABaseOverAndClosesIt) {
  ControlPoint& p = *Point("{ capture_time = {10} }", 2);
  ObjectiveServices::Install();
  CarIn(0, 1);
  Run(p, 3.0f);
  ASSERT_GT(p.Progress(), 0.0f);
  ASSERT_TRUE(p.Capturing());
  // Unlike a conquer point marked as tiebreaker, a base has no way to stay open here: progress and
  // capture are cleared and it closes.
  Rules::RulesExternal().resetPointsForTiebreak();
  EXPECT_EQ(p.Progress(), 0.0f);
  EXPECT_FALSE(p.Capturing());
  EXPECT_TRUE(p.Disabled());
  Run(p, 3.0f);
  EXPECT_EQ(p.Progress(), 0.0f) << "a closed base takes no capture";
  Rules::RulesExternal() = Rules::RulesServices();
}
// A new round of a round battle: the bases change sides and start over, and what the players had in
// the world is gone, so that the round's spawn gives each of them a car again.
TEST_F(ControlPointTest, ANewRoundSwapsTheBasesAndTakesThePlayersCars) {
  ControlPoint& p = *Point("{ capture_time = {10} }", 2);
  ObjectiveServices::Install();
  Car* attacker = CarIn(0, 1);
  Run(p, 3.0f);
  ASSERT_GT(p.Progress(), 0.0f);
  // Team 2 despite its name; what matters is that it is in s_cars[5] and carries no player index.
  Car* neutral = CarIn(5, 2, Vec3(300, 0, 0));
  // Slots 0 and 1 get a car that agrees in all three places: the hook's table, the player index
  // and the player table.
  for (const auto& [slot, car] : {std::pair<u32, Car*>{0, attacker}, {1, CarIn(1, 2, Vec3(600, 0, 0))}}) {
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(slot).entity = car->Handle();
  }
  PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(2).entity = neutral->Handle();  // held in the table, not the slot's own entity
  // Taken before the reset, to compare the table entry with what it held.
  const EntityHandle kept = neutral->Handle();
  {
    GameplayRules_Kep rules;
    // Acts on the bases through the services installed above, so Install has to come first.
    rules.SV_OnGameEntitiesReset();
  }
  // The base was team 2's and is now team 1's, with sectors and progress at zero.
  EXPECT_EQ(p.Team(), 1);
  EXPECT_EQ(p.Progress(), 0.0f);
  EXPECT_EQ(p.Sectors(), 0);
  EXPECT_TRUE(attacker->IsRemoved());
  EXPECT_EQ(PlayerTable::At(0).entity, kNoEntityHandle);
  EXPECT_EQ(PlayerTable::At(1).entity, kNoEntityHandle);
  // Slot 2's entry alone is not enough to remove a car, nor is the entry cleared.
  EXPECT_FALSE(neutral->IsRemoved());
  EXPECT_EQ(PlayerTable::At(2).entity, kept);
  // The player table is global and TearDown leaves it as it is, so the handles of this world are
  // dropped here.
  PlayerTable::Clear();
  Rules::RulesExternal() = Rules::RulesServices();
}
}  // namespace
}  // namespace Game_Gameplay_Modes_ControlPoint_test
