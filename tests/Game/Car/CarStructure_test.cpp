// A part leaving its car: the weld split takes every part that loses its last weld path to the car,
// the repair block keeps them in the world, a part kept in place keeps its dependants, a part taken off
// credits its time of use, and a removal asked for during another runs after it. From the weld on, the
// car and its parts hear what they deal and kill.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Car/Services/CarStructure.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarStructure_test {
namespace carstructure_test {

using car_test::CarFixture;

struct RecordingStructure final : CarStructureServices {
  bool repairBlock = false;
  EntityHandle weapon = kNoEntityHandle;
  std::vector<std::string> calls;
  std::vector<EntityHandle> detached, credited;
  std::vector<f64> seconds;
  // A listener that takes another part off while the first removal runs.
  Car* nestedCar = nullptr;
  EngineEntity* nestedPart = nullptr;

  void CountDestroyedPart(Car&, const DamageInfo&, CarPart&) override { calls.push_back("stripe"); }
  void PartsShotOff(Car& attacker, u32 count, CarPart& source) override {
    shotOff.push_back(std::to_string(attacker.Handle()) + " " + std::to_string(count) + " " +
                      std::to_string(source.Handle()));
  }
  std::vector<std::string> shotOff;
  void CarPerkPartLoss(Car&, const DamageInfo&) override { calls.push_back("car perk"); }
  void PartPerkPartLoss(CarPart&, const DamageInfo&) override { calls.push_back("part perk"); }
  bool RepairBlockActive(const Car&) override { return repairBlock; }
  bool IsWeapon(const CarPart& p) override { return p.Handle() == weapon; }
  bool CreditItemUsage(Car&, CarPart& p, f64 s) override {
    credited.push_back(p.Handle());
    seconds.push_back(s);
    return true;
  }
  void PartDetached(CarPart& p, const DamageInfo* damage) override {
    detached.push_back(p.Handle());
    calls.push_back(damage ? "detached hit" : "detached off");
    if (nestedCar && nestedPart) {
      EngineEntity* part = nestedPart;
      nestedPart = nullptr;
      EXPECT_EQ(nestedCar->RemovePart(part, nullptr, false), -1);  // waits for this removal
    }
  }
  void RootPartDestroyed(CarPart&, Car&, const DamageInfo&) override { calls.push_back("root"); }
};
struct RecordingDetach final : CarDeathServices {
  std::vector<u32> effectCounts;
  void DetachEffects(Car&, CarPart* const*, u32 count) override { effectCounts.push_back(count); }
};

class CarStructure : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    CarStructureServices::Set(&m_services);
    CarDeathServices::Set(&m_death);
  }
  void TearDown() override {
    CarStructureServices::Set(nullptr);
    CarDeathServices::Set(nullptr);
    Gameplay().rulesExist = nullptr;
    Gameplay().controllingPlayer = nullptr;
    CarFixture::TearDown();
  }
  // The yard's car with a holder welded to it and three parts welded to the holder only; a loose part
  // welded to the car beside them.
  void Build(bool start = true, f32 x = 0.0f) {
    if (start) {
      StartYard();
      // The game logic's start-up installs its own of both.
      CarStructureServices::Set(&m_services);
      CarDeathServices::Set(&m_death);
    }
    m_hung.clear();
    m_car = MakeCar(Vec3(x, 0.3f, 0), false, false);
    ASSERT_NE(m_car, nullptr);
    m_holder = AsCarPart(Make("Decor", At(Vec3(0, 2, 0)), nullptr));
    ASSERT_TRUE(m_car->AddPart(m_holder));
    for (u32 i = 0; i < 3; ++i) {
      CarPart* p = AsCarPart(Make("Decor", At(Vec3(0, 2.5f, static_cast<f32>(i))), nullptr));
      ASSERT_TRUE(WeldEntities(m_holder, p));
      ASSERT_TRUE(m_car->AddPart(p));
      m_hung.push_back(p);
    }
    m_loose = AsCarPart(Make("Decor", At(Vec3(1, 2, 0)), nullptr));
    ASSERT_TRUE(m_car->AddPart(m_loose));
  }
  std::vector<CarPart*> Listed() const {
    std::vector<CarPart*> out;
    for (u32 i = 0; i < m_car->PartCount(); ++i) out.push_back(m_car->PartAt(i));
    return out;
  }
  DamageInfo Hit() const { return DamageInfo(m_car, m_car, 50.0f, 0); }

  RecordingStructure m_services;
  RecordingDetach m_death;
  Car* m_car = nullptr;
  CarPart* m_holder = nullptr;
  CarPart* m_loose = nullptr;
  std::vector<CarPart*> m_hung;
};

TEST_F(CarStructure, ADestroyedHolderTakesWhatHangsOnItOnlyAndInListOrder) {
  Build();
  const u32 before = m_car->PartCount();
  const DamageInfo hit = Hit();
  m_car->RemovePart(m_holder, &hit, false);
  EXPECT_EQ(m_car->PartCount(), before - 4);
  const std::vector<EntityHandle> expected = {m_holder->Handle(), m_hung[0]->Handle(), m_hung[1]->Handle(),
                                              m_hung[2]->Handle()};
  EXPECT_EQ(m_services.detached, expected);
  for (CarPart* p : {m_holder, m_hung[0], m_hung[1], m_hung[2]}) {
    EXPECT_TRUE(p->IsRemoved());
    EXPECT_FALSE(m_car->HasPart(p));
    EXPECT_TRUE(WeldGraphComponentType::Get(p)->parents.Empty() && WeldGraphComponentType::Get(p)->children.Empty());
  }
  EXPECT_TRUE(m_car->HasPart(m_loose));
  EXPECT_FALSE(m_loose->IsRemoved());
  ASSERT_EQ(m_death.effectCounts.size(), 1u);
  EXPECT_EQ(m_death.effectCounts[0], 4u);
  // Scoring and perks before the parts' own reactions; the root's last.
  ASSERT_GE(m_services.calls.size(), 3u);
  EXPECT_EQ(m_services.calls[0], "stripe");
  EXPECT_EQ(m_services.calls[1], "car perk");
  EXPECT_EQ(m_services.calls.back(), "root");
  // A part that hung on the holder and on the loose part as well stays.
  m_services.detached.clear();
  CarPart* a = AsCarPart(Make("Decor", At(Vec3(2, 2, 0)), nullptr));
  CarPart* b = AsCarPart(Make("Decor", At(Vec3(2, 3, 0)), nullptr));
  ASSERT_TRUE(m_car->AddPart(a));
  ASSERT_TRUE(WeldEntities(a, b) && WeldEntities(m_loose, b));
  ASSERT_TRUE(m_car->AddPart(b));
  m_car->RemovePart(a, &hit, false);
  EXPECT_EQ(m_services.detached, std::vector<EntityHandle>{a->Handle()});
  EXPECT_TRUE(m_car->HasPart(b));
}

TEST_F(CarStructure, RepairBlockKeepInPlaceAndRemoveAll) {
  // What stays listed, what stays in the world, whether the weld links stay.
  struct Row {
    const char* name;
    bool repairBlock, holderIsWeapon, keepInPlace, removeAll;
    bool holderListed, hungListed, holderInWorld, hungInWorld, linksKept;
  };
  const Row rows[] = {
      {"repairable car", true, false, false, false, false, false, true, true, true},
      {"repairable car, destroyed weapon", true, true, false, false, false, false, false, true, false},
      {"kept in place", false, false, true, false, true, true, true, true, true},
      {"repairable car, remove all", true, false, false, true, false, false, false, false, true},
  };
  bool first = true;
  f32 x = 0.0f;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Build(first, x);
    first = false;
    x += 10.0f;
    m_services.repairBlock = row.repairBlock;
    m_services.weapon = row.holderIsWeapon ? m_holder->Handle() : kNoEntityHandle;
    m_holder->keepInPlace = row.keepInPlace;
    const DamageInfo hit = Hit();
    m_car->RemovePart(m_holder, &hit, row.removeAll);
    EXPECT_EQ(m_car->HasPart(m_holder), row.holderListed);
    EXPECT_EQ(m_holder->destroyedInPlace, row.keepInPlace);
    EXPECT_FALSE(m_holder->beingRemoved && row.holderInWorld);
    EXPECT_EQ(!m_holder->IsRemoved(), row.holderInWorld);
    for (CarPart* p : m_hung) {
      EXPECT_EQ(m_car->HasPart(p), row.hungListed);
      EXPECT_EQ(!p->IsRemoved(), row.hungInWorld);
      EXPECT_EQ(WeldGraphComponentType::Get(p)->IsWeldedTo(m_holder->Handle()), row.linksKept);
    }
  }
}

TEST_F(CarStructure, TakenOffCreditsUseTimeAndPlaysNoDetach) {
  Build();
  i32 slot = 3;
  static i32* s_slot = nullptr;
  s_slot = &slot;
  Gameplay().rulesExist = [] { return true; };
  Gameplay().controllingPlayer = [](const EngineEntity*) { return *s_slot; };
  m_holder->attachTime = g_FrameTimer.gameTime - 12.0;
  for (CarPart* p : m_hung) p->attachTime = g_FrameTimer.gameTime + 5.0;  // a clock that went back: 0
  EXPECT_EQ(m_car->RemovePart(m_holder, nullptr, false), -1);  // no network id here
  EXPECT_TRUE(m_death.effectCounts.empty());
  EXPECT_EQ(m_services.calls, std::vector<std::string>(4, "detached off"));
  ASSERT_EQ(m_services.seconds.size(), 4u);
  EXPECT_DOUBLE_EQ(m_services.seconds[0], 12.0);
  for (u32 i = 1; i < 4; ++i) EXPECT_EQ(m_services.seconds[i], 0.0);
  for (CarPart* p : m_hung) EXPECT_TRUE(p->IsRemoved());
  // Nothing is credited for a car without a player.
  m_services.seconds.clear();
  slot = -1;
  m_car->RemovePart(m_loose, nullptr, false);
  EXPECT_TRUE(m_services.seconds.empty());
  EXPECT_TRUE(m_loose->IsRemoved());
}

TEST_F(CarStructure, ANestedRemovalWaitsAndAStrangerIsRefused) {
  Build();
  m_services.nestedCar = m_car;
  m_services.nestedPart = m_loose;
  const DamageInfo hit = Hit();
  m_car->RemovePart(m_hung[0], &hit, false);
  EXPECT_FALSE(m_car->HasPart(m_hung[0]));
  EXPECT_FALSE(m_car->HasPart(m_loose));
  EXPECT_TRUE(m_loose->IsRemoved());
  const std::vector<EntityHandle> order = {m_hung[0]->Handle(), m_loose->Handle()};
  EXPECT_EQ(m_services.detached, order);
  // An entity that is not listed (or already gone) changes nothing.
  const u32 count = m_car->PartCount();
  EXPECT_EQ(m_car->RemovePart(m_loose, &hit, false), -1);
  EXPECT_EQ(m_car->RemovePart(nullptr, &hit, false), -1);
  EXPECT_EQ(m_car->PartCount(), count);
}

TEST_F(CarStructure, APartsDeathTakesItOffItsCar) {
  StartYard();
  CarStructureServices::Set(&m_services);  // over the game logic's own
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarPart* part = AsCarPart(Make("TestCabin", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_NE(part, nullptr);
  HealthComponent* health = HealthComponentType::GetOrAdd(part);
  ASSERT_NE(health, nullptr);
  health->InitFromDef();
  part->m_setupFlags |= kEntityDamageable;
  ASSERT_TRUE(car->AddPart(part));
  HealthComponent::Kill(part);
  EXPECT_FALSE(car->HasPart(part));
  EXPECT_EQ(m_services.detached, std::vector<EntityHandle>{part->Handle()});
  ASSERT_FALSE(m_services.calls.empty());
  EXPECT_EQ(m_services.calls.back(), "root");
}

TEST_F(CarStructure, TheShootingCarHearsHowManyPartsItsPartShotOff) {
  Build();
  Car* shooter = MakeCar(Vec3(20, 0.3f, 0), false, false);
  ASSERT_NE(shooter, nullptr);
  CarPart* gun = shooter->PartAt(0);
  ASSERT_NE(gun, nullptr);
  // The inflictor (or, without one, the attacker) names the source; only a part of a car counts.
  const DamageInfo byPart(gun, shooter, 50.0f, 0);
  const DamageInfo byCar(shooter, shooter, 50.0f, 0);
  const DamageInfo byAttackerPart(nullptr, gun, 50.0f, 0);
  m_car->RemovePart(m_hung[0], &byCar, false);
  EXPECT_TRUE(m_services.shotOff.empty());
  m_car->RemovePart(m_holder, &byPart, false);
  const std::string expected =
      std::to_string(shooter->Handle()) + " 3 " + std::to_string(gun->Handle());  // the holder and two left on it
  ASSERT_EQ(m_services.shotOff.size(), 1u);
  EXPECT_EQ(m_services.shotOff[0], expected);
  m_car->RemovePart(m_loose, &byAttackerPart, false);
  ASSERT_EQ(m_services.shotOff.size(), 2u);
  EXPECT_EQ(m_services.shotOff[1], std::to_string(shooter->Handle()) + " 1 " + std::to_string(gun->Handle()));
}

// A car built and never changed hears the damage it and its parts deal: each gets its record at the
// weld (a part at its spawn) with one listener of each kind, a weld again (the repair's) adds none,
// and a hit by a part or by the car itself reaches the car's dealt-damage count through the health road.
TEST_F(CarStructure, ACarHearsWhatItAndItsPartsDealFromItsBuild) {
  StartYard();
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* shooter = MakeCar(Vec3(20, 0.3f, 0));
  Car* victim = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_TRUE(shooter && victim);
  ASSERT_TRUE(shooter->SetRelationshipGroup(1));
  ASSERT_TRUE(victim->SetRelationshipGroup(2));
  ASSERT_GT(shooter->PartCount(), 1u);
  const auto listening = [](EngineEntity* e) {
    const DamageFeedbackComponent* f = DamageFeedbackComponentType::Get(e);
    return f ? static_cast<i32>(f->damageDealtListeners.Size() * 10 + f->killListeners.Size()) : -1;
  };
  EXPECT_EQ(listening(shooter), 11);
  for (u32 i = 0; i < shooter->PartCount(); ++i) EXPECT_EQ(listening(shooter->PartAt(i)), 11) << i;
  shooter->OnPartWelded(*shooter->PartAt(1));
  EXPECT_EQ(listening(shooter), 11);
  EXPECT_EQ(listening(shooter->PartAt(1)), 11);
  // A part hears from its spawn on, before any weld and without a car.
  EXPECT_EQ(listening(Make("Decor", At(Vec3(40, 2, 0)), nullptr)), 11);

  HealthComponentType::GetOrAdd(victim);
  victim->m_setupFlags |= kEntityDamageable;
  HealthComponent::SetMaxHealth(victim, 1000.0f);
  HealthComponent::SetHealth(victim, 1000.0f);
  g_FrameTimer.gameTime += 1.0;  // past the instant the car spawned at, when it takes no damage
  for (EngineEntity* dealer : {static_cast<EngineEntity*>(shooter->PartAt(1)), static_cast<EngineEntity*>(shooter)}) {
    const f32 before = shooter->m_totalDealtDamage;
    HealthComponent::ApplyDamageToEntity(victim, DamageInfo(dealer, dealer, 40.0f, DMG_DIRECT));
    EXPECT_LT(HealthComponent::GetHealth(victim), 1000.0f);
    EXPECT_GT(shooter->m_totalDealtDamage, before) << (dealer == shooter ? "the car" : "a part");
  }
}

// The list of cars whose removal runs holds the deepest chain of death blows inline, so no removal,
// the battle's first either, takes a block for it.
TEST_F(CarStructure, TheRunningRemovalsHaveRoomWithoutABlock) {
  EXPECT_GE(carstructure::RunningRemovalRoom(), DeathBlowStack::kMaxDepth + 1);
  Build();
  const DamageInfo hit = Hit();
  m_car->RemovePart(m_loose, &hit, false);
  EXPECT_FALSE(m_car->HasPart(m_loose));
  EXPECT_GE(carstructure::RunningRemovalRoom(), DeathBlowStack::kMaxDepth + 1);
}

}  // namespace carstructure_test
}  // namespace Game_Car_CarStructure_test
