// A part's sticky-bomb stage counts, through the start-up's join of shots and cars, the bombs its own
// car's part fired that stick to live enemy cars, and gains by the number of distinct cars they stick to.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/StickyBomb.h"

namespace Game_App_StickyBombPerk_test {
namespace {

const char* const kBombDefs = R"(
Def.PerkBomb = { class = "StickyBomb" }
Perk = Perk or {}
Perk.Carried = { perk_stages = { { stage_type = "STICKY_BOMB_CARRIED", max_stack = 10, max_value = 100, flag = true } } }
)";

class StickyBombPerk : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBombDefs);
    StartYard();
    m_savedTime = g_FrameTimer.gameTime;
    g_FrameTimer.gameTime = 100.0;
    RelationshipTable* rel = RelationshipTable::Get();
    ASSERT_NE(rel, nullptr);
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
  void TearDown() override {
    PerkDefTable::Get().Clear();
    g_FrameTimer.gameTime = m_savedTime;
    CarFixture::TearDown();
  }
  Car* GroupCar(const Vec3& at, i32 group) {
    Car* car = MakeCar(at, false, false);
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(car->SetRelationshipGroup(group));
    // A bomb sticks only to what the network knows.
    car->m_networkId = m_nextId++;
    for (u32 i = 0; i < car->PartCount(); ++i) car->PartAt(i)->m_networkId = m_nextId++;
    return car;
  }
  void Bomb(const Car& owner, const EngineEntity& launcher, EngineEntity* on) {
    StickyBomb* bomb = static_cast<StickyBomb*>(Make("PerkBomb", At(on->GetTransform().position), nullptr));
    ASSERT_NE(bomb, nullptr);
    ASSERT_TRUE(bomb->IsA(StickyBomb::s_class));
    bomb->SetOwner(owner.Handle());
    bomb->launcher = launcher.Handle();
    bomb->Attach(on, 0, 0.0f);
    ASSERT_TRUE(bomb->Stuck());
  }
  f64 m_savedTime = 0.0;
  u32 m_nextId = 3100;
};

TEST_F(StickyBombPerk, TheStageCountsTheOwnersBombsOnLiveEnemyCars) {
  Car* own = GroupCar(Vec3(0, 0.3f, 0), 1);
  Car* enemy = GroupCar(Vec3(20, 0.3f, 0), 2);
  Car* other = GroupCar(Vec3(40, 0.3f, 0), 2);
  Car* dead = GroupCar(Vec3(60, 0.3f, 0), 2);
  Car* ally = GroupCar(Vec3(-20, 0.3f, 0), 1);
  ASSERT_TRUE(own && enemy && other && dead && ally);
  CarPart* gun = own->PartAt(1);
  CarPart* otherGun = own->PartAt(2);
  PerkComponent* c = PerkComponent::CreateForPart(PerkDefTable::Get().Find(NameTable::Intern("Carried")), *gun);
  ASSERT_NE(c, nullptr);
  Bomb(*own, *gun, enemy);             // counts
  Bomb(*own, *gun, enemy->PartAt(3));  // counts: on a part of the same car
  Bomb(*own, *gun, other);             // counts: a second car
  Bomb(*own, *gun, ally);              // a friend
  Bomb(*own, *otherGun, enemy);        // another part's bomb
  Bomb(*enemy, *gun, other);           // not the owner car's bomb
  Bomb(*own, *gun, dead);
  dead->m_stateFlags |= ENTITY_DEAD;
  ASSERT_TRUE(dead->IsKilled());
  g_FrameTimer.gameDelta = 0.5f;
  c->Update(nullptr);
  EXPECT_EQ(c->stacks, 3) << "three bombs on live enemy cars";
  EXPECT_FLOAT_EQ(c->progress, 1.0f) << "half a second for each of the two cars they stick to";
  g_FrameTimer.gameDelta = 0.0f;
}

}  // namespace
}  // namespace Game_App_StickyBombPerk_test
