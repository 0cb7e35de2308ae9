// The deployer on a car in a running world: what its definition keys load, the one-shot and the
// tension requests, the unit list behind its work state, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/App/CarAiSetup.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/CarModules/DeployerSkill.h"

namespace Game_CarModules_DeployerSkill_test {
namespace {

const char* const kDeployDefs = R"(
Def.DeployedTurret = { class = "Turret", ai_optimal_dist = 40 }
Def.Unit = { class = "SquibSkill", health = 10, physics = { mass = 1 } }
Def.Deployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", deployment_slots = 12,
                 ai_activation_hint = "defend", physics = { mass = 10 } }
Def.SingleDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", ai_optimal_dist = 12,
                       physics = { mass = 10 } }
Def.TensionDeployer = { class = "DeployerSkill", deploy_def = "DeployedTurret", tension_mechanic = true,
                        deployment_size = 2, ai_activation_hint = "sometimes", physics = { mass = 10 } }
Def.MissingDeployer = { class = "DeployerSkill", deploy_def = "Nope", physics = { mass = 10 } }
Def.EmptyDeployer = { class = "DeployerSkill", physics = { mass = 10 } }
)";

class DeployerSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDeployDefs);
    StartYard();
    s_fixture = this;
    s_spawned = 0;
    m_saved = GetDeployerServices();
    GetDeployerServices().spawnUnit = [](EngineEntity&, const DeployerLogic&, Vec3* position) -> EngineEntity* {
      ++s_spawned;
      *position = Vec3(0, 0, 10);
      return s_fixture->Make("Unit", s_fixture->At(Vec3(0, 1, 10)), nullptr);
    };
  }
  void TearDown() override {
    GetDeployerServices() = m_saved;
    s_fixture = nullptr;
    CarFixture::TearDown();
  }
  DeployerSkill* Deployer(const char* def, Car* car) {
    DeployerSkill* d = AsDeployerSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(d, nullptr);
    if (d && car) {
      EXPECT_TRUE(car->AddPart(d));
    }
    return d;
  }
  static DeployerSkillTest* s_fixture;
  static u32 s_spawned;
  DeployerServices m_saved;
};
DeployerSkillTest* DeployerSkillTest::s_fixture = nullptr;
u32 DeployerSkillTest::s_spawned = 0;

TEST_F(DeployerSkillTest, DefinitionKeys) {
  DeployerSkill* d = Deployer("Deployer", nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->logic.kind, kDeployTurret);
  EXPECT_TRUE(d->logic.isPet);
  // The deploy def's distance, three quarters of it, and twice that as the far keep distance.
  EXPECT_FLOAT_EQ(d->GetAiOptimalDistance(), 30.0f);
  EXPECT_FLOAT_EQ(d->logic.aiKeepMaxDistance, 60.0f);
  // Twelve asked, nine at most, none with an attachment point (no model).
  ASSERT_EQ(d->logic.slots.Size(), 9u);
  for (const DeploymentSlot& s : d->logic.slots) EXPECT_EQ(s.dummy, -1);
  EXPECT_EQ(d->logic.RemainingCapacity(), 9);
  EXPECT_EQ(d->aiHint, kAiHintDefend);

  DeployerSkill* single = Deployer("SingleDeployer", nullptr);
  ASSERT_NE(single, nullptr);
  EXPECT_FLOAT_EQ(single->GetAiOptimalDistance(), 12.0f);  // the module's own key wins as it stands
  EXPECT_EQ(single->logic.slots.Size(), 1u);
  EXPECT_EQ(single->aiHint, kAiHintEnemyClose);  // no key
  DeployerSkill* tension = Deployer("TensionDeployer", nullptr);
  ASSERT_NE(tension, nullptr);
  EXPECT_EQ(tension->aiHint, kAiHintNone);  // an unknown word

  LogCapture log;
  DeployerSkill* missing = Deployer("MissingDeployer", nullptr);
  DeployerSkill* empty = Deployer("EmptyDeployer", nullptr);
  ASSERT_NE(missing, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'MissingDeployer': cannot find accepted deploy_def 'Nope'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "'EmptyDeployer': not setuped deploy_def or deploy_design"));
  EXPECT_FALSE(missing->logic.CanDeploy(true, true));
  EXPECT_FALSE(empty->logic.CanDeploy(true, true));
  EXPECT_EQ(empty->logic.slots.Size(), 1u);  // never without a slot
}

// A press deploys once on the next think; the unit keeps the module working after its work period and
// fills the single slot, so nothing more is placed.
TEST_F(DeployerSkillTest, PressDeploysOnceAndTheUnitKeepsItActive) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->IsActive());
  EXPECT_TRUE(d->RequestActivation(true));
  EXPECT_FALSE(d->RequestActivation(true));  // one waits already
  d->Think();
  EXPECT_EQ(s_spawned, 1u);
  EXPECT_FALSE(d->deployTrigger);
  EXPECT_TRUE(d->logic.HasSingleUnit());
  EXPECT_NE(d->logic.GetUnit(0), nullptr);
  EXPECT_EQ(d->logic.GetUnit(1), nullptr);
  EXPECT_TRUE(d->IsActive());
  EXPECT_EQ(d->logic.RemainingCapacity(), 0);
  EXPECT_FALSE(d->logic.CanDeploy(true, true));
  EXPECT_TRUE(d->RequestActivation(true));
  d->Think();
  EXPECT_EQ(s_spawned, 1u);  // full: the trigger is consumed, nothing placed
  EXPECT_FALSE(d->deployTrigger);

  d->logic.RemoveAllUnits(true);
  EXPECT_EQ(d->logic.units.Size(), 1u);  // entries stay, reset
  EXPECT_EQ(d->logic.GetUnit(0), nullptr);
  EXPECT_FALSE(d->IsActive());
}

// With the tension mechanic a press does nothing; holding fire requests, releasing deploys once.
TEST_F(DeployerSkillTest, TensionDeploysOnRelease) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("TensionDeployer", car);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->RequestActivation(true));
  CarWeapons().fire(*car, *d, true);
  d->Think();
  EXPECT_TRUE(d->deployRequested);
  EXPECT_TRUE(d->IsTensionHeld());
  d->Think();
  EXPECT_EQ(s_spawned, 0u);  // still held
  CarWeapons().fire(*car, *d, false);
  d->Think();
  EXPECT_EQ(s_spawned, 1u);
  EXPECT_FALSE(d->deployRequested);
  d->Think();
  EXPECT_EQ(s_spawned, 1u);
  EXPECT_EQ(d->logic.RemainingCapacity(), 1);  // two per charge
}

// A deploy that places nothing consumes nothing.
TEST_F(DeployerSkillTest, FailedPlacementConsumesNothing) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  ASSERT_NE(d, nullptr);
  GetDeployerServices().spawnUnit = nullptr;
  EXPECT_TRUE(d->RequestActivation(true));
  d->Think();
  EXPECT_FALSE(d->deployTrigger);
  EXPECT_EQ(d->logic.RemainingCapacity(), 1);
  EXPECT_EQ(d->logic.units.Size(), 0u);
}

// The module's removal takes its units with it.
TEST_F(DeployerSkillTest, RemovalTakesTheUnits) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("SingleDeployer", car);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->RequestActivation(true));
  d->Think();
  EngineEntity* unit = d->logic.GetUnit(0);
  ASSERT_NE(unit, nullptr);
  const Game::EntityReference ref = Game::MakeEntityReference(unit);
  d->Remove();
  EXPECT_EQ(Game::ResolveEntityReference(ref), nullptr);
  EXPECT_EQ(d->logic.GetUnit(0), nullptr);
}

// The slots reach every client; the hold time only a receiver without a player slot (or the owner's
// own player); a slot count no deployer can have is refused with nothing taken.
TEST_F(DeployerSkillTest, Replication) {
  DeployerSkill* server = Deployer("TensionDeployer", nullptr);
  DeployerSkill* client = Deployer("TensionDeployer", nullptr);
  ASSERT_TRUE(server && client);
  server->logic.slots[0].unitsDeployed = 1;
  server->logic.slots[0].state = kSlotPreparing;
  server->logic.deactivationHoldStart = 20.0;
  struct Case {
    i32 clientSlot;
    bool detail;
  } cases[] = {{-1, true}, {40, true}, {5, false}};
  for (const Case& c : cases) {
    client->logic.deactivationHoldStart = 0.0;
    BitStream bytes;
    BitStreamDelta out;
    out.outStream = &bytes;
    SnapshotContext write;
    write.clientSlot = c.clientSlot;
    server->WriteNetState(write, out);
    SnapshotContext read;
    read.serverTime = 19.0;
    g_FrameTimer.gameTime = 100.0;
    BitStreamDelta in;
    in.inStream = &bytes;
    ASSERT_TRUE(client->ReadNetState(read, in)) << c.clientSlot;
    EXPECT_EQ(client->logic.slots[0].unitsDeployed, 1);
    EXPECT_EQ(client->logic.slots[0].state, kSlotPreparing);
    EXPECT_NEAR(client->logic.deactivationHoldStart, c.detail ? 101.0 : 0.0, 1e-3) << c.clientSlot;
  }

  BitStream bad;
  BitStreamDelta out;
  out.outStream = &bad;
  out.WriteVarUInt32(0);
  out.WriteU8(200);
  BitStreamDelta in;
  in.inStream = &bad;
  LogCapture log;
  SnapshotContext read;
  EXPECT_FALSE(client->logic.ReadNetState(read, in));
  EXPECT_TRUE(log.Has(LOG_ERROR, "DeployerLogic: 200 slots in the stream, at most 9"));
  EXPECT_EQ(client->logic.slots.Size(), 1u);
}

// The bots read the module's distances, ranges and answers through their skill queries.
TEST_F(DeployerSkillTest, BotQueries) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  DeployerSkill* d = Deployer("Deployer", car);
  ASSERT_NE(d, nullptr);
  InstallCarAiQueries();
  CarAiDeployerInfo info;
  ASSERT_NE(CarAiServices().deployerInfo, nullptr);
  EXPECT_FALSE(CarAiServices().deployerInfo(*car, *car, &info));  // not a deployer
  ASSERT_TRUE(CarAiServices().deployerInfo(*d, *car, &info));
  EXPECT_FLOAT_EQ(info.deployDistance, 30.0f);
  EXPECT_FLOAT_EQ(info.outerRange, 60.0f);
  EXPECT_TRUE(info.canDeploy);
  EXPECT_EQ(info.mode, 0);
  d->timer.cooldownEnd = g_FrameTimer.gameTime + 5.0;
  ASSERT_TRUE(CarAiServices().deployerInfo(*d, *car, &info));
  EXPECT_FALSE(info.canDeploy);  // cooling down
  CarAiSkillInfo skill;
  ASSERT_NE(CarAiSkills().describe, nullptr);
  ASSERT_TRUE(CarAiSkills().describe(*d, &skill));
  EXPECT_EQ(skill.condition, kAiHintDefend);
  EXPECT_FLOAT_EQ(skill.range, 30.0f);
  EXPECT_FALSE(skill.working);
  RemoveCarAiQueries();
}

}  // namespace
}  // namespace Game_CarModules_DeployerSkill_test
