// Skill, booster, saw and cabin-ability use on the yard, over faked skill answers: the delay of an
// activation condition (and its reset when the condition flickers), the conditions that read the enemy
// memory, one activation per think in list order, a disabled group ending the pass, the booster's rest,
// speed and heading rules, a saw without an activation mode, a cabin ability without a hint.
#include <gtest/gtest.h>

#include <map>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "../CarTestSupport.h"

namespace Game_Car_CarAi_CarAiSkills_test {
namespace carai_skills_test {
namespace {
using car_test::CarFixture;

std::map<EntityHandle, CarAiSkillInfo> s_skills;
Car* s_cars[3] = {};
u32 s_fired = 0;
u8 s_enabled = 0xFF;

class CarAiSkills : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    bot = MakeCar(Vec3(0, 0.3f, 0));
    other = MakeCar(Vec3(0, 0.3f, -40));
    ASSERT_NE(bot, nullptr);
    ASSERT_NE(other, nullptr);
    RelationshipTable* relations = RelationshipTable::Get();
    bot->m_relationshipGroup = 1;
    other->m_relationshipGroup = 2;
    ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
    s_skills.clear();
    s_fired = 0;
    s_enabled = 0xFF;
    m_savedFire = CarWeapons().fire;
    CarWeapons().fire = [](Car&, CarPart&, bool) { ++s_fired; };
    ::CarAiSkills().describe = [](const EngineEntity& e, CarAiSkillInfo* out) {
      auto it = s_skills.find(e.Handle());
      if (it == s_skills.end()) return false;
      *out = it->second;
      return true;
    };
    ::CarAiSkills().enabledGroups = [](const Car&) { return s_enabled; };
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.1f;
    // Two wheels stand in for two skill parts.
    first = bot->PartAt(1)->Handle();
    second = bot->PartAt(2)->Handle();
    bot->m_ai.skillParts.Resize(0);
    bot->m_ai.skillParts.PushBack(first);
    bot->m_ai.skillParts.PushBack(second);
  }
  void TearDown() override {
    CarWeapons().fire = m_savedFire;
    ::CarAiSkills() = CarAiSkillService{};
    s_skills.clear();
    CarFixture::TearDown();
  }
  void SeeEnemy() {
    EnemyMemory* memory = EnemyMemory::Get(bot);
    ASSERT_NE(memory, nullptr);
    memory->FindOrAdd(other).lastSpotted = g_FrameTimer.gameTime;
  }
  static CarAiSkillInfo Skill(i32 condition, f32 delay = 0.0f) {
    CarAiSkillInfo s;
    s.condition = condition;
    s.delay = delay;
    s.range = 100.0f;
    return s;
  }
  Car* bot = nullptr;
  Car* other = nullptr;
  EntityHandle first = kNoEntityHandle, second = kNoEntityHandle;
  void (*m_savedFire)(Car&, CarPart&, bool) = nullptr;
};
}  // namespace

TEST_F(CarAiSkills, TheDelayRunsWhileTheConditionHoldsAndRestartsWhenItFails) {
  CarAi& ai = bot->m_ai;
  const CarAiSkillInfo info = Skill(AI_ACTIVATION_ENEMY_IN_SIGHT, 1.0f);
  f64 timer = 0.0;
  EXPECT_FALSE(ai.ShouldActivate(*other, info, timer)) << "nothing in sight";
  SeeEnemy();
  EXPECT_FALSE(ai.ShouldActivate(*other, info, timer));
  EXPECT_DOUBLE_EQ(timer, 101.0);
  g_FrameTimer.gameTime = 100.5;
  SeeEnemy();
  EXPECT_FALSE(ai.ShouldActivate(*other, info, timer));
  g_FrameTimer.gameTime = 100.7;  // out of sight for a think: the delay starts again
  EXPECT_FALSE(ai.ShouldActivate(*other, info, timer));
  EXPECT_EQ(timer, 0.0);
  SeeEnemy();
  EXPECT_FALSE(ai.ShouldActivate(*other, info, timer));
  g_FrameTimer.gameTime = 101.7;
  SeeEnemy();
  EXPECT_TRUE(ai.ShouldActivate(*other, info, timer));
  EXPECT_EQ(timer, 0.0);
  // Delay 0: the first think in which it holds.
  EXPECT_TRUE(ai.ShouldActivate(*other, Skill(AI_ACTIVATION_ENEMY_IN_SIGHT), timer));
}

TEST_F(CarAiSkills, ConditionsOverTheEnemyMemory) {
  CarAi& ai = bot->m_ai;
  EnemyMemory* memory = EnemyMemory::Get(bot);
  ASSERT_NE(memory, nullptr);
  EnemyMemory::Entry& e = memory->FindOrAdd(other);
  e.lastSpotted = 90.0;  // remembered, not in sight
  EXPECT_FALSE(ai.CheckActivationCondition(*bot, AI_ACTIVATION_ENEMY_IN_RANGE, 100.0f, 0));
  e.lastSpotted = 100.0;
  EXPECT_TRUE(ai.CheckActivationCondition(*bot, AI_ACTIVATION_ENEMY_IN_RANGE, 100.0f, 0));
  EXPECT_FALSE(ai.CheckActivationCondition(*bot, AI_ACTIVATION_ENEMY_IN_RANGE, 30.0f, 0)) << "40 m away";
  EXPECT_FALSE(ai.CheckActivationCondition(*bot, AI_ACTIVATION_HURT, 0.0f, 0));
  EXPECT_TRUE(ai.CheckActivationCondition(*bot, AI_ACTIVATION_FRIENDS_AROUND, 50.0f, 0)) << "count 0, enemy in sight";
  EXPECT_FALSE(ai.CheckActivationCondition(*bot, AI_ACTIVATION_FRIENDS_AROUND, 50.0f, 1)) << "no friend near";
  e.lastSpotted = 90.0;
  e.lastHurt = 99.5;
  EXPECT_TRUE(ai.CheckActivationCondition(*bot, AI_ACTIVATION_HURT, 0.0f, 0));
  EXPECT_TRUE(ai.CheckActivationCondition(*bot, AI_ACTIVATION_DAMAGED_FRIENDS_AROUND, 50.0f, 3)) << "hurt just now";
  EXPECT_FALSE(ai.CheckActivationCondition(*bot, 99, 50.0f, 0));
}

// The friends counted around the bot while an enemy is in sight: only live friends on its layers within
// the range, and not one hidden from the AI by stealth.
TEST_F(CarAiSkills, FriendsAroundCountOnlyLiveVisibleFriendsInRange) {
  CarAi& ai = bot->m_ai;
  SeeEnemy();
  Car* pal = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(pal, nullptr);
  ASSERT_TRUE(RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  // The world's car list: the bot, its enemy and the friend.
  s_cars[0] = bot;
  s_cars[1] = other;
  s_cars[2] = pal;
  auto* const savedForEach = Gameplay().forEachCar;
  Gameplay().forEachCar = [](const EntityWorld*, bool (*visit)(EngineEntity*, void*), void* context) {
    for (Car* c : s_cars)
      if (!visit(c, context)) return;
  };
  const Transform home = pal->GetTransform();
  const u32 layers = pal->m_layerMask;
  struct Case {
    const char* why;
    void (*change)(Car& pal);
    bool counted;
  };
  const Case cases[] = {
      {"a friend 20 m off", [](Car&) {}, true},
      {"an enemy is no friend", [](Car& c) { c.m_relationshipGroup = 2; }, false},
      {"beyond the range", [](Car& c) {
         Transform t = c.GetTransform();
         t.position = Vec3(80, 0.3f, 0);
         c.SetTransform(t);
       }, false},
      {"on no layer of the bot's", [](Car& c) { c.m_layerMask = 0; }, false},
      {"dead", [](Car& c) { c.m_stateFlags = static_cast<u8>(c.m_stateFlags | ENTITY_DEAD); }, false},
      {"in stealth", [](Car& c) { c.m_auraModifiers.stealth = true; }, false},
  };
  for (const Case& c : cases) {
    pal->m_relationshipGroup = 1;
    pal->m_layerMask = layers;
    pal->m_auraModifiers.stealth = false;
    pal->m_stateFlags = static_cast<u8>(pal->m_stateFlags & ~ENTITY_DEAD);
    pal->SetTransform(home);
    c.change(*pal);
    EXPECT_EQ(ai.CheckActivationCondition(*bot, AI_ACTIVATION_FRIENDS_AROUND, 50.0f, 1), c.counted) << c.why;
  }
  Gameplay().forEachCar = savedForEach;
}

TEST_F(CarAiSkills, OneSkillPerThinkAndADisabledGroupEndsThePass) {
  CarAi& ai = bot->m_ai;
  SeeEnemy();
  s_skills[first] = Skill(AI_ACTIVATION_ENEMY_IN_SIGHT);
  s_skills[second] = Skill(AI_ACTIVATION_ENEMY_IN_SIGHT, 0.5f);
  ai.UpdateSkills();
  EXPECT_GT(s_fired, 0u) << "the first skill's group was activated";
  EXPECT_EQ(ai.skillTimers[1], 0.0) << "the second was not looked at";
  // Group 0 disabled: the pass ends at the first skill.
  s_fired = 0;
  s_enabled = 0xFE;
  ai.UpdateSkills();
  EXPECT_EQ(s_fired, 0u);
  EXPECT_EQ(ai.skillTimers[1], 0.0);
  // A blocked skill and one still cooling are skipped; the next one's delay starts.
  s_enabled = 0xFF;
  s_skills[first].blocked = true;
  ai.UpdateSkills();
  EXPECT_EQ(s_fired, 0u);
  EXPECT_DOUBLE_EQ(ai.skillTimers[1], 100.5);
}

// A skill used by holding its group (a jetpack) is held while its condition holds, with no group
// activation and no end to the pass: the next skill can still be activated in the same think.
TEST_F(CarAiSkills, AHeldSkillIsHeldOnlyWhileItsConditionHolds) {
  CarAi& ai = bot->m_ai;
  CarAiSkillInfo jetpack = Skill(AI_ACTIVATION_HURT);
  jetpack.held = true;
  s_skills[first] = jetpack;
  ai.control.wantFire = 0;
  ai.UpdateSkills();
  EXPECT_EQ(ai.control.wantFire, 0) << "not hurt";
  EnemyMemory* memory = EnemyMemory::Get(bot);
  ASSERT_NE(memory, nullptr);
  memory->FindOrAdd(other).lastHurt = g_FrameTimer.gameTime;
  ai.UpdateSkills();
  EXPECT_EQ(ai.control.wantFire & 1, 1) << "held while hurt";
  EXPECT_EQ(s_fired, 0u) << "no group activation";
  SeeEnemy();
  s_skills[second] = Skill(AI_ACTIVATION_ENEMY_IN_SIGHT);
  ai.UpdateSkills();
  EXPECT_GT(s_fired, 0u) << "the pass goes on to the second skill";
  ai.control.wantFire = 0;
  s_fired = 0;
  g_FrameTimer.gameTime += 1.5;  // the hurt is over
  s_skills.erase(second);
  ai.UpdateSkills();
  EXPECT_EQ(ai.control.wantFire, 0);
  // Without a hint a held skill is never used.
  s_skills[first].condition = AI_ACTIVATION_NONE;
  memory->FindOrAdd(other).lastHurt = g_FrameTimer.gameTime;
  ai.UpdateSkills();
  EXPECT_EQ(ai.control.wantFire, 0);
  EXPECT_EQ(s_fired, 0u);
}

TEST_F(CarAiSkills, TheBoosterRestsTwoSecondsAndFiresOnlyAlongItsWay) {
  CarAi& ai = bot->m_ai;
  CarAiSkillInfo booster = Skill(0);
  booster.booster = true;
  // The route's next point straight ahead of the car (its forward axis is −z).
  ai.route.Clear();
  ai.route.Add(Vec4(0, 0.3f, -30, 0), 0, 0);
  struct Case {
    f32 idle;
    bool working;
    f32 speed;
    bool fired;
  };
  const Case cases[] = {{1.9f, false, 0.0f, false}, {2.0f, false, 0.0f, true}, {0.0f, true, 0.0f, true},
                        {2.0f, false, 45.0f, false}};
  for (const Case& c : cases) {
    booster.idleTime = c.idle;
    booster.working = c.working;
    bot->SetLinearVelocity(Vec3(0, 0, -c.speed));
    ai.control.wantFire = 0;
    ai.UpdateBooster(*bot->PartAt(1), booster);
    EXPECT_EQ((ai.control.wantFire & 1) != 0, c.fired) << c.idle << " " << c.speed;
  }
  // The next point behind the car: no boost.
  bot->SetLinearVelocity(Vec3());
  ai.route.Clear();
  ai.route.Add(Vec4(0, 0.3f, 30, 0), 0, 0);
  ai.control.wantFire = 0;
  booster.idleTime = 5.0f;
  ai.UpdateBooster(*bot->PartAt(1), booster);
  EXPECT_EQ(ai.control.wantFire, 0);
}

TEST_F(CarAiSkills, SawsWithoutActivationAndCabinsWithoutAHintAreLeftAlone) {
  CarAi& ai = bot->m_ai;
  ai.sawParts.Resize(0);
  ai.sawParts.PushBack(first);
  static i32 mode = 0;
  ::CarAiSkills().saw = [](const EngineEntity&, CarAiSawInfo* out) {
    out->activationMode = mode;
    out->inReach = true;
    return true;
  };
  ai.control.wantFire = 0;
  mode = 0;
  ai.UpdateSaws();
  EXPECT_EQ(ai.control.wantFire, 0);
  mode = 1;
  ai.UpdateSaws();
  EXPECT_EQ(ai.control.wantFire & 1, 1);

  static i32 hint = 0;
  ::CarAiSkills().cabinAbility = [](const Car&, CarAiCabinAbility* out) {
    out->present = true;
    out->hint = hint;
    return true;
  };
  SeeEnemy();
  s_fired = 0;
  hint = 0;
  ai.UpdateCabinAbility();
  EXPECT_EQ(s_fired, 0u);
  hint = AI_ACTIVATION_ENEMY_IN_SIGHT;
  ai.UpdateCabinAbility();
  EXPECT_GT(s_fired, 0u);
}

TEST_F(CarAiSkills, PerksByMechanic) {
  CarAi& ai = bot->m_ai;
  PerkDef def;
  def.mechanics = PerkMechanic::OVERHEAT_RESET;
  bot->SetCabinPerk(&def);
  bot->perk.stack = 1;  // charged: the perk state the bots read is the perk's stack
  static f32 ratio = 0.0f;
  const CarAiWeaponService saved = CarAiWeapons();
  CarAiWeapons().isWeapon = [](const CarPart&) { return true; };
  CarAiWeapons().heatRatio = [](const CarPart&) { return ratio; };
  // Without a fire group on any part there is no member to watch; give the first wheel one.
  WeaponGroupComponentType::GetOrAdd(bot->PartAt(1));
  struct Case {
    f32 ratio;
    bool used;
  };
  for (const Case& c : {Case{0.0f, false}, Case{0.75f, false}, Case{0.8f, true}}) {
    ratio = c.ratio;
    s_fired = 0;
    ai.UpdatePerk();
    EXPECT_EQ(s_fired > 0, c.used) << c.ratio;
  }
  bot->perk.stack = 0;
  s_fired = 0;
  ai.UpdatePerk();
  EXPECT_EQ(s_fired, 0u) << "an uncharged perk waits however hot the gun";
  // The repair cabin is used once per setting of its time, whatever the perk state.
  def.mechanics = PerkMechanic::REPAIR_CABIN;
  bot->perk.stack = 0;
  ai.repairActivationTime = g_FrameTimer.gameTime + 1.0;
  s_fired = 0;
  ai.UpdatePerk();
  EXPECT_EQ(s_fired, 0u);
  ai.repairActivationTime = g_FrameTimer.gameTime;
  ai.UpdatePerk();
  EXPECT_GT(s_fired, 0u);
  EXPECT_EQ(ai.repairActivationTime, 0.0);
  CarAiWeapons() = saved;
  bot->SetCabinPerk(nullptr);
}

TEST_F(CarAiSkills, AWornBotLeavesTheCarsRepairToItsDriverAndUsesItsRepairCabinOnTime) {
  // The car has the repair block, is worn (a tenth of its health) and could start a repair; its cabin
  // perk is the repair cabin and the weapon scan's repair time has come.
  CarAi& ai = bot->m_ai;
  PerkDef def;
  def.mechanics = PerkMechanic::REPAIR_CABIN;
  bot->SetCabinPerk(&def);
  WeaponGroupComponentType::GetOrAdd(bot->PartAt(1));
  HealthComponent* health = HealthComponentType::GetOrAdd(bot);
  health->resists.maxHealth = 1000.0f;
  health->resists.health = 100.0f;
  bot->m_setupFlags |= kEntityDamageable;
  bot->m_netBattle.repairActive = true;
  bot->m_netBattle.repairProgressMax = 5000.0f;
  bot->m_netBattle.repairKit = 1.0f;
  bot->UpdateRepairEffect(0.0f);
  ASSERT_TRUE(bot->CanStartRepair(false));
  ai.repairActivationTime = g_FrameTimer.gameTime;
  s_fired = 0;
  ai.UpdateSkills();
  EXPECT_EQ(bot->m_repairState, 0) << "the car's repair starts only from its driver's use action";
  EXPECT_GT(s_fired, 0u) << "the repair time is the repair cabin's";
  EXPECT_EQ(ai.repairActivationTime, 0.0);
  bot->SetCabinPerk(nullptr);
}

}  // namespace carai_skills_test
}  // namespace Game_Car_CarAi_CarAiSkills_test
