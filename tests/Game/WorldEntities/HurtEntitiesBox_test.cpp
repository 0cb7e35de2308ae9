// The hurt box's schedule: a hit at once and every half second, no extra hit for stepping out and
// back, foot contacts, calcination through the car's parts, activation and the rules' strength.
#include "Game/WorldEntities/HurtEntitiesBox.h"

#include <gtest/gtest.h>

#include <vector>

#include "Game/Entity/DamageFixture.h"
#include "Game/WorldEntities/Services/CalcinationServices.h"

namespace Game_WorldEntities_HurtEntitiesBox_test {
namespace {
struct HeatLog final : CalcinationServices {
  bool AddCalcination(EngineEntity* entity, f32 amount, f32) override {
    entities.push_back(entity);
    (void)amount;
    return true;
  }
  std::vector<EngineEntity*> entities;
};

class HurtBoxTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    Rtti::RegisterClass(&HurtEntitiesBox::s_class);
    CalcinationServices::Install(&heat);
    boxDef.classRecord = &HurtEntitiesBox::s_class;
    boxDef.nameId = NameTable::Intern(StringView("hurt_box"));
  }
  void TearDown() override {
    CalcinationServices::Install(nullptr);
    DamageFixture::TearDown();
  }
  HurtEntitiesBox* Box(f32 damage, f32 calcination) {
    auto* b = static_cast<HurtEntitiesBox*>(world.Container().CreateEntity(
        &boxDef, HurtEntitiesBox::s_class, Guid(), NameTable::Intern(StringView("box")), 3, nullptr,
        Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(b, nullptr);
    b->m_damage = damage;
    b->m_calcination = calcination;
    b->m_localBoundsMin = Vec3(-5, -1, -5);
    b->m_localBoundsMax = Vec3(5, 2, 5);
    b->SetRelationshipGroup(2);
    return b;
  }
  static void At(HurtEntitiesBox* b, f64 t, std::vector<u32> found) {
    g_FrameTimer.gameTime = t;
    b->TickWith(found.data(), static_cast<u32>(found.size()));
  }
  f32 HealthOf(EngineEntity* e) { return Health(e)->resists.health; }

  HeatLog heat;
  EntityDef boxDef;
};

TEST_F(HurtBoxTest, AHitAtOnceThenEveryHalfSecondAndNoExtraHitForSteppingBack) {
  HurtEntitiesBox* b = Box(10.0f, 0.0f);  // 5 a tick
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  const u32 id = car->Handle();
  struct Step {
    f64 t;
    bool inside;
    f32 health;
  } steps[] = {
      {100.0, true, 995.0f},  {100.2, false, 995.0f}, {100.3, true, 995.0f},  // back in within 0.4 s
      {100.4, true, 995.0f},  {100.5, true, 990.0f},  {100.9, true, 990.0f},  {101.0, true, 985.0f},
      {101.1, false, 985.0f}, {101.6, false, 985.0f},  // out past its half second: forgotten
      {101.7, true, 980.0f},                           // a newcomer again: at once
  };
  for (const Step& s : steps) {
    At(b, s.t, s.inside ? std::vector<u32>{id} : std::vector<u32>{});
    EXPECT_FLOAT_EQ(HealthOf(car), s.health) << s.t;
  }
}

TEST_F(HurtBoxTest, AFootInsideBringsTheLeggedCarAndHeatReachesItsParts) {
  HurtEntitiesBox* b = Box(10.0f, 3.0f);
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  BaseEntity* leg = Fighter("leg", 1, 100.0f);
  BaseEntity* wheel = Fighter("wheel", 1, 100.0f);
  ASSERT_TRUE(car->AttachChild(leg));
  ASSERT_TRUE(car->AttachChild(wheel));
  HurtEntitiesBox::AddContact(leg, Vec3(0, 10, 0));  // above the box: nothing
  EXPECT_TRUE(b->Contacts().Empty());
  HurtEntitiesBox::AddContact(leg, Vec3(4.9f, 2.0f, 0));  // on the top face
  HurtEntitiesBox::AddContact(leg, Vec3(1, 0, 0));        // the car is tracked once
  ASSERT_EQ(b->Contacts().Size(), 1u);
  EXPECT_EQ(b->Contacts()[0].entity, car->Handle());
  At(b, 100.0, {});
  EXPECT_FLOAT_EQ(HealthOf(car), 995.0f);
  // The car, then each of its parts.
  EXPECT_EQ(heat.entities, (std::vector<EngineEntity*>{car, leg, wheel}));
  // With "damage_in_parts" the leg itself is the one tracked and heated alone.
  HurtEntitiesBox* parts = Box(10.0f, 3.0f);
  parts->m_isDamageInParts = true;
  heat.entities.clear();
  HurtEntitiesBox::AddContact(leg, Vec3(0, 0, 0));
  ASSERT_EQ(parts->Contacts().Size(), 1u);
  EXPECT_EQ(parts->Contacts()[0].entity, leg->Handle());
  At(parts, 101.0, {});
  EXPECT_FLOAT_EQ(HealthOf(leg), 95.0f);
  EXPECT_EQ(heat.entities, (std::vector<EngineEntity*>{leg}));
}

TEST_F(HurtBoxTest, DeactivateForgetsEverySchedule) {
  HurtEntitiesBox* b = Box(10.0f, 0.0f);
  BaseEntity* car = Fighter("car", 1, 1000.0f);
  At(b, 100.0, {car->Handle()});
  b->Deactivate();
  EXPECT_FALSE(b->IsActive());
  EXPECT_TRUE(b->Inside().Empty());
  b->Think();  // a disabled box stops thinking
  EXPECT_FALSE(b->IsThinkEnabled());
  b->Activate();
  EXPECT_TRUE(b->IsThinkEnabled());
  At(b, 100.1, {car->Handle()});
  EXPECT_FLOAT_EQ(HealthOf(car), 990.0f);
  // Neither damage nor heat: the box stops; heat alone keeps it running; negative damage never heals.
  b->m_damage = 0.0f;
  b->Think();
  EXPECT_FALSE(b->IsThinkEnabled());
  b->Activate();
  b->m_damage = -10.0f;
  b->m_calcination = 2.0f;
  b->Think();
  EXPECT_TRUE(b->IsThinkEnabled());
  At(b, 101.0, {car->Handle()});
  EXPECT_FLOAT_EQ(HealthOf(car), 990.0f);
  EXPECT_EQ(heat.entities.size(), 1u);
  b->m_calcination = 0.0f;
  // The reset of the game's entities returns each box to its start state.
  b->m_startDisabled = true;
  HurtEntitiesBox::ResetAll();
  EXPECT_FALSE(b->IsActive());
  b->m_startDisabled = false;
  HurtEntitiesBox::ResetAll();
  EXPECT_TRUE(b->IsActive());
  // The rules' strength: only values that are not 0 replace the level's.
  HurtEntitiesBox::OverrideStrength(40.0f, 0.0f);
  EXPECT_EQ(b->m_damage, 40.0f);
  EXPECT_EQ(b->m_calcination, 0.0f);
}
}  // namespace
}  // namespace Game_WorldEntities_HurtEntitiesBox_test
