// A deployer whose unit is a car design, in a started game logic: the design is accepted only when it
// loads with parts, the AI distances come from its parts' definitions, and the unit is a bot car of the
// design that follows the deploying car with the module's behaviour settings.
#include <gtest/gtest.h>

#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Guid.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SkillTimer.h"
#include "LevelTestSupport.h"

namespace Game_App_DeployerDesigns_test {
namespace {

class DeployerDesigns : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua",
        "Def = { Rig = { class = 'Car' }, Escort = { class = 'Car' },"
        " Gun = { class = 'CarPart', ai_optimal_dist = 40 }, Shield = { class = 'CarPart', ai_optimal_dist = 12 },"
        " BotDeployer = { class = 'DeployerSkill', deploy_design = 'designs/escort.xml', behavior_evade_radius = 80 },"
        " NamedBotDeployer = { class = 'DeployerSkill', deploy_design = 'designs/escort.xml', behavior = 'assault',"
        "   ai_optimal_dist = 8 },"
        " OddBotDeployer = { class = 'DeployerSkill', deploy_design = 'designs/escort.xml', behavior = 'dancer' },"
        " QuietBotDeployer = { class = 'DeployerSkill', deploy_design = 'designs/escort.xml',"
        "   disable_suicide_effects = true },"
        " BareDeployer = { class = 'DeployerSkill', deploy_design = 'designs/bare.xml' },"
        " LostDeployer = { class = 'DeployerSkill', deploy_design = 'designs/missing.xml' } }");
    Put("designs/escort.xml",
        "<CarDesign><Chassis def='Escort' pos='0 0 0'><Part def='Shield' weld_pos='0,1,0'/>"
        "<Part def='Gun' weld_pos='0,1,1'/></Chassis></CarDesign>");
    Put("designs/bare.xml", "<CarDesign><Chassis def='Escort' pos='0 0 0'/></CarDesign>");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }
  static EngineEntity* Create(const char* name, const Vec3& at) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView(name)));
    EXPECT_NE(def, nullptr) << name;
    if (!def || !def->classRecord) return nullptr;
    Transform t = Transform::Identity();
    t.position = at;
    return GameLogic::MainWorld()->Container().CreateEntity(def, *def->classRecord, Guid(), 0, 1, nullptr, t, 0,
                                                            nullptr, false);
  }
  // A deploying car of player 3 in group 2, with the module of that definition.
  DeployerSkill* OnCar(const char* module, Car** carOut) {
    Car* car = AsCar(Create("Rig", Vec3(0, 1, 0)));
    EXPECT_NE(car, nullptr);
    DeployerSkill* d = AsDeployerSkill(Create(module, Vec3(0, 2, 0)));
    EXPECT_NE(d, nullptr) << module;
    if (!car || !d) return nullptr;
    EXPECT_TRUE(car->AddPart(d));
    PlayerIndexComponent::SetPlayerIndex(car, 3);
    car->SetRelationshipGroup(2);
    *carOut = car;
    return d;
  }
};

// Only a design that loads with parts makes a design deployer; the AI distance is 0.75 of the largest
// "ai_optimal_dist" of its parts unless the module names its own.
TEST_F(DeployerDesigns, TheDesignIsAcceptedOnlyWithPartsAndGivesTheAiDistance) {
  struct Case {
    const char* module;
    bool accepted;
    f32 optimal;
  } cases[] = {{"BotDeployer", true, 30.0f}, {"NamedBotDeployer", true, 8.0f}, {"BareDeployer", false, 0.0f},
               {"LostDeployer", false, 0.0f}};
  for (const Case& c : cases) {
    LogLines log;
    Car* car = nullptr;
    DeployerSkill* d = OnCar(c.module, &car);
    ASSERT_NE(d, nullptr) << c.module;
    EXPECT_EQ(d->logic.kind == kDeployDesign, c.accepted) << c.module;
    EXPECT_EQ(d->logic.HasSomethingToDeploy(), c.accepted) << c.module;
    EXPECT_FLOAT_EQ(d->logic.aiOptimalDistance, c.optimal) << c.module;
    EXPECT_EQ(log.Has("cannot load accepted deploy_design", LOG_ERROR), !c.accepted) << c.module;
    if (c.accepted) {
      EXPECT_TRUE(d->logic.isPet) << c.module;
    }
  }
}

// The placed unit is a car of the design, deployed by the module's car: it is a companion of that car
// (the module's "behavior" when it names a known one) with the module's evade radius, carries the car's
// player and group, deals the deploy damage scale, holds its fire for the firing delay and shows its
// countdown as the module says.
TEST_F(DeployerDesigns, TheUnitIsABotCarThatFollowsTheDeployingCar) {
  struct Case {
    const char* module;
    u32 behavior;
    f32 evadeRadius;
    bool suicideEffects;
  } cases[] = {{"BotDeployer", BEHAVIOR_COMPANION, 80.0f, true},
               {"OddBotDeployer", BEHAVIOR_COMPANION, 150.0f, true},
               {"NamedBotDeployer", BEHAVIOR_ASSAULT, -1.0f, true},
               {"QuietBotDeployer", BEHAVIOR_COMPANION, 150.0f, false}};
  for (const Case& c : cases) {
    Car* car = nullptr;
    DeployerSkill* d = OnCar(c.module, &car);
    ASSERT_NE(d, nullptr) << c.module;
    ASSERT_EQ(d->logic.kind, kDeployDesign) << c.module;
    d->logic.damageMultiplier = 0.5f;
    d->logic.firingDelay = 1.5f;
    d->timer.workEnd = g_FrameTimer.gameTime + 20.0;
    Transform at = Transform::Identity();
    at.position = Vec3(6, 1, 0);
    Car* bot = AsCar(d->logic.SpawnUnit(at));
    ASSERT_NE(bot, nullptr) << c.module;
    EXPECT_NE(bot, car);
    EXPECT_TRUE(bot->Def() && bot->Def()->Name() == StringView("Escort")) << c.module;
    EXPECT_FLOAT_EQ(bot->GetTransform().position.x, 6.0f);
    EXPECT_TRUE(bot->IsDeployedBySkill());
    EXPECT_EQ(bot->m_ownerCar, car->Handle());
    EXPECT_EQ(bot->m_ai.behavior, c.behavior) << c.module;
    if (c.behavior == BEHAVIOR_COMPANION) {
      EXPECT_EQ(bot->m_ai.chief, car->Handle()) << c.module;
      EXPECT_FLOAT_EQ(bot->m_ai.evadeRadius, c.evadeRadius) << c.module;
    }
    EXPECT_EQ(GetEntityPlayerIndex(bot), 3);
    EXPECT_EQ(bot->RelationshipGroup(), 2);
    EXPECT_FLOAT_EQ(bot->m_script.weaponDamageScale, 0.5f);
    // Its controller attacks nothing before the module's firing delay has passed.
    EXPECT_NEAR(bot->m_ai.fireStartTime, g_FrameTimer.gameTime + 1.5, 1e-6) << c.module;
    // It goes by itself when the module's work period ends, with its countdown's flare unless the module
    // disables the suicide effects.
    EXPECT_TRUE(bot->m_suicidePending);
    EXPECT_EQ(bot->m_damage.suicideEffectsVisible, c.suicideEffects) << c.module;
    EXPECT_NEAR(bot->m_suicideTime, d->timer.workEnd, 1e-6);
    // Its controller drives it although the deploying player's index is on it.
    RunCarAiThink(*bot);
    EXPECT_TRUE(bot->m_aiActive) << c.module;
    ASSERT_EQ(d->logic.units.Size(), 1u) << c.module;
    EXPECT_EQ(d->logic.GetUnit(0), bot);
  }
}

// The designs a game logic asked for go when it ends, a failed load too: a later start that asks for
// the same file reads it again (and says again why it cannot).
TEST_F(DeployerDesigns, AFailedDesignIsReadAgainAfterTheGameLogicEnds) {
  Car* car = nullptr;
  {
    LogLines log;
    ASSERT_NE(OnCar("LostDeployer", &car), nullptr);
    EXPECT_TRUE(log.Has("Failed to open file 'designs/missing.xml'", LOG_ERROR));
  }
  ASSERT_TRUE(GameLogic::Shutdown());
  {
    LogLines log;
    CarDesignAssetRef again = CarDesignAssetManager::Acquire(SharedString("designs/missing.xml"), false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->Loaded());
    EXPECT_TRUE(log.Has("Failed to open file 'designs/missing.xml'", LOG_ERROR));
  }
  CarDesignAssetManager::Collect();  // no game logic runs to collect what this test asked for
}

}  // namespace
}  // namespace Game_App_DeployerDesigns_test
