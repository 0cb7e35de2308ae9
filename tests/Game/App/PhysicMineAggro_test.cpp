// The bots a physic mine may draw, over real cars: only cars that a bot drove at their last think are
// listed; a brain on the mine already or on something nearer than the mine keeps its target; drawing
// a bot points both of its target fields at the mine.
#include "Game/Combat/PhysicMineAggro.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Projectile/PhysicMine.h"
#include "../Car/CarTestSupport.h"
#include "LevelTestSupport.h"

namespace Game_App_PhysicMineAggro_test {
namespace {

using car_test::CarFixture;

class PhysicMineAggroTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    saved = GetPhysicMineServices();
    PhysicMineAggro::Install();
  }
  void TearDown() override {
    PhysicMineAggro::Remove();
    GetPhysicMineServices() = saved;
    CarFixture::TearDown();
  }
  PhysicMineServices saved;
};

TEST_F(PhysicMineAggroTest, OnlyBotDrivenCarsAreListedAndABusyBrainKeepsItsTarget) {
  StartYard();
  Car* bot = MakeCar(Vec3(0, 0.3f, 0));
  Car* idle = MakeCar(Vec3(20, 0.3f, 0));
  Car* near = MakeCar(Vec3(0, 0.3f, 10));
  Car* far = MakeCar(Vec3(0, 0.3f, -60));
  ASSERT_TRUE(bot && idle && near && far);
  EngineEntity* mine = Make("Decor", At(Vec3(0, 1.0f, 30)), nullptr);
  ASSERT_NE(mine, nullptr);
  bot->m_aiActive = true;
  idle->m_aiActive = false;
  near->m_aiActive = far->m_aiActive = false;

  const PhysicMineServices& s = GetPhysicMineServices();
  ASSERT_NE(s.forEachAiCar, nullptr);
  std::vector<EngineEntity*> listed;
  s.forEachAiCar(
      *mine,
      [](EngineEntity& car, void* c) {
        static_cast<std::vector<EngineEntity*>*>(c)->push_back(&car);
        return true;
      },
      &listed);
  EXPECT_EQ(listed, (std::vector<EngineEntity*>{bot}));

  struct Case {
    const char* what;
    EntityHandle enemy;
    bool keeps;
  } cases[] = {
      {"no target", kNoEntityHandle, false},
      {"an enemy nearer than the mine", near->Handle(), true},
      {"an enemy farther than the mine", far->Handle(), false},
      {"the mine itself", mine->Handle(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bot->m_ai.currentEnemy = c.enemy;
    bot->m_ai.primaryTarget = kNoEntityHandle;
    EXPECT_EQ(s.aiKeepsTarget(*bot, *mine), c.keeps);
  }

  bot->m_ai.currentEnemy = far->Handle();
  s.aiSetTarget(*bot, *mine);
  EXPECT_EQ(bot->m_ai.currentEnemy, mine->Handle());
  EXPECT_EQ(bot->m_ai.primaryTarget, mine->Handle());
  EXPECT_TRUE(s.aiKeepsTarget(*bot, *mine)) << "a drawn bot is not drawn again";
}

// A drawn bot's next choice follows its own target rules: with nothing else to fight it stays on the
// mine; a mine out of its reach is chased, the choice dated by the draw; a remembered enemy in reach
// takes the bot's current target while the primary target stays the mine, so the mine does not draw
// that bot again.
TEST_F(PhysicMineAggroTest, ADrawnBotKeepsTheMineByItsTargetRules) {
  StartYard();
  g_FrameTimer.gameTime = 100.0;
  Car* bot = MakeCar(Vec3(0, 0.3f, 0));
  Car* enemy = MakeCar(Vec3(0, 0.3f, 20));
  EngineEntity* nearMine = Make("Decor", At(Vec3(0, 1.0f, 30)), nullptr);
  EngineEntity* farMine = Make("Decor", At(Vec3(0, 1.0f, 300)), nullptr);
  ASSERT_TRUE(bot && enemy && nearMine && farMine);
  bot->m_aiActive = true;
  const PhysicMineServices& s = GetPhysicMineServices();
  const struct {
    const char* what;
    EngineEntity* mine;
    bool remembersEnemy;
    EngineEntity* current;  // after the think
  } cases[] = {
      {"nothing else to fight", nearMine, false, nearMine},
      {"the mine beyond reach", farMine, true, farMine},
      {"an enemy in reach", nearMine, true, enemy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CarAi& brain = bot->m_ai;
    brain.currentEnemy = brain.primaryTarget = kNoEntityHandle;
    brain.aiFlags = 0;
    brain.enemyChoiceTime = 0.0;
    EnemyMemory* memory = EnemyMemoryType::GetOrAdd(bot);
    ASSERT_NE(memory, nullptr);
    memory->entries.Clear();
    if (c.remembersEnemy) memory->FindOrAdd(enemy).lastSeen = g_FrameTimer.gameTime;

    g_FrameTimer.gameTime += 1.0;
    s.aiSetTarget(*bot, *c.mine);
    EXPECT_EQ(brain.aiFlags & 0x01, 0x01) << "a changed enemy";
    EXPECT_DOUBLE_EQ(brain.enemyChoiceTime, g_FrameTimer.gameTime) << "the draw is the choice";
    const f64 drawn = g_FrameTimer.gameTime;
    g_FrameTimer.gameTime += 0.5;
    brain.UpdateCurrentEnemy();
    EXPECT_EQ(brain.currentEnemy, c.current->Handle());
    EXPECT_EQ(brain.primaryTarget, c.mine->Handle());
    if (c.current == c.mine && c.remembersEnemy) {
      EXPECT_DOUBLE_EQ(brain.enemyChoiceTime, drawn) << "kept, not chosen anew";
    }
    EXPECT_TRUE(s.aiKeepsTarget(*bot, *c.mine)) << "not drawn again";
  }
}

}  // namespace
}  // namespace Game_App_PhysicMineAggro_test
