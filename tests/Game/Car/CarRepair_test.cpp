// The repair: the expected end, the car healed before its parts, a destroyed part put back once a weld
// neighbour is there, the kit running out, the pause after a repair, and the beam's target search.
#include <string>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/CarParts/Hooks/CarWorldLinks.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarRepairBlock.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Skills/Rope.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarRepair_test {
namespace carrepair_test {

using car_test::CarFixture;

const char* const kRepairDefs = R"(
Def.RepairCabin = { class = "CarPart", physics = { mass = 500 }, health = 400, engine_power = 30000,
                    engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, repair_speed = 50,
                    repair_prepair_time = 1, repair_interrupt_time = 2 }
Def.HealerCabin = { class = "CarPart", physics = { mass = 500 }, health = 400, engine_power = 30000,
                    engine_max_speed = 72, tonnage = 4000, critical_mass = 8000 }
Def.HeldRope = { class = "Rope" }
Def.Repair_Rope_Dynamic = { class = "Rope" }
)";

class CarRepairTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kRepairDefs);
  }
  void StartYard() {
    CarFixture::StartYard();
    g_FrameTimer.gameTime = 100.0;
    RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
  static void GiveHealth(EngineEntity* e, f32 health, f32 max) {
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.maxHealth = max;
    h->resists.health = health;
    e->m_setupFlags |= kEntityDamageable;
  }
  // A cabin car at `at` with the repair block; its own health 1000, each wheel 300 (full).
  Car* Repairable(const Vec3& at) {
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("RepairCabin", At(at), nullptr)));
    const Vec3 spots[2] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f)};
    for (const Vec3& s : spots) {
      EngineEntity* wheel = Make("TestWheel", At(at + s), &m_wheel);
      GiveHealth(wheel, 300.0f, 300.0f);
      EXPECT_TRUE(car->AddPart(wheel));
    }
    InitPhysics(car);
    car->RecalcParams();
    GiveHealth(car, 1000.0f, 1000.0f);
    car->SetRelationshipGroup(1);
    car->m_netBattle.repairActive = true;
    car->m_netBattle.repairProgressMax = 1000.0f + 300.0f + 300.0f;
    car->m_netBattle.repairKit = 1.0f;
    car->UpdateRepairEffect(0.0f);  // progress from the health
    return car;
  }
  static f32 Health(EngineEntity* e) { return HealthComponent::GetHealth(e); }
  static void Frame(Car* car, f32 dt) {
    g_FrameTimer.gameTime += dt;
    car->UpdateRepairBeam();
    car->UpdateRepair(dt);
    car->UpdateRepairEffect(dt);
  }
};

TEST_F(CarRepairTest, TheCarComesFirstThenItsDestroyedPartGoesBack) {
  StartYard();
  Car* car = Repairable(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_FLOAT_EQ(car->Params().repairSpeed, 50.0f);
  // A wheel is destroyed: with the repair block it stays in the world, linked, for the repair.
  CarPart* wheel = car->PartAt(2);
  DamageInfo shot(nullptr, nullptr, 300.0f, DMG_DIRECT);
  car->RemovePart(wheel, &shot, false);
  ASSERT_FALSE(car->HasPart(wheel));
  ASSERT_FALSE(wheel->IsRemoved());
  GiveHealth(wheel, 0.0f, 300.0f);
  GiveHealth(car, 800.0f, 1000.0f);
  car->UpdateRepairEffect(0.0f);
  // 200 of the car and the wheel's 300 at 50 per second: 10 s.
  ASSERT_TRUE(car->CanStartRepair(false));
  car->StartRepair(false);
  EXPECT_EQ(car->m_repairState, 2);
  EXPECT_NEAR(car->m_netBattle.repairEnd, 110.0f, 1e-3f);
  // The car heals first, the wheel waits.
  for (int i = 0; i < 4; ++i) Frame(car, 1.0f);
  EXPECT_FLOAT_EQ(Health(car), 1000.0f);
  EXPECT_FALSE(car->HasPart(wheel));
  // Then the wheel goes back to its design place and heals from 0.
  Frame(car, 1.0f);
  ASSERT_TRUE(car->HasPart(wheel));
  EXPECT_EQ(car->PartAt(2), wheel);
  EXPECT_FLOAT_EQ(Health(wheel), 50.0f);
  ASSERT_EQ(car->m_repair.restored.Size(), 1u);
  for (int i = 0; i < 5; ++i) Frame(car, 1.0f);
  EXPECT_FLOAT_EQ(Health(wheel), 300.0f);
  // Nothing left: a pause of the interrupt time, then idle.
  Frame(car, 0.1f);
  EXPECT_EQ(car->m_repairState, 3);
  Frame(car, 1.0f);
  EXPECT_EQ(car->m_repairState, 3);
  Frame(car, 1.5f);
  EXPECT_EQ(car->m_repairState, 0);
}

// The car's queued structure refresh (the car update system's pass) around a repair: a destroyed part
// kept under the car stops working while it is off, and once put back it rejoins the car and leaves the
// restored list; the list keeps a part that was destroyed again before the refresh ran.
TEST_F(CarRepairTest, TheStructureRefreshReleasesAKeptPartAndCompletesItsRestore) {
  StartYard();
  Car* car = Repairable(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  CarUpdateSystem* system = GameLogic::MainWorld()->FindSystem<CarUpdateSystem>();
  ASSERT_NE(system, nullptr);
  system->ProcessQueue();
  CarPart* wheel = car->PartAt(2);
  wheel->SetThinkEnabled(true);
  DamageInfo shot(nullptr, nullptr, 300.0f, DMG_DIRECT);
  car->RemovePart(wheel, &shot, false);
  ASSERT_FALSE(wheel->IsRemoved());
  ASSERT_EQ(wheel->Parent(), car);
  system->ProcessQueue();
  EXPECT_FALSE(wheel->IsThinkEnabled()) << "released while off the car";
  GiveHealth(wheel, 0.0f, 300.0f);
  wheel->m_stateFlags |= ENTITY_DEAD;
  car->UpdateRepairEffect(0.0f);
  car->StartRepair(false);
  Frame(car, 1.0f);  // the car is whole: the wheel goes back
  ASSERT_TRUE(car->HasPart(wheel));
  ASSERT_EQ(car->m_repair.restored.Size(), 1u);
  system->ProcessQueue();
  EXPECT_TRUE(car->m_repair.restored.Empty());
  EXPECT_TRUE(wheel->IsThinkEnabled());
  EXPECT_FALSE(wheel->m_stateFlags & ENTITY_DEAD);
  EXPECT_FALSE(car->m_structureWaitsOnPhysics);
  // Put back, then destroyed again before any refresh: the entry waits for the next put-back.
  for (int i = 0; i < 6; ++i) Frame(car, 1.0f);
  car->m_repair.restored.PushBack(wheel->Handle());
  car->RemovePart(wheel, &shot, false);
  system->ProcessQueue();
  ASSERT_EQ(car->m_repair.restored.Size(), 1u);
  EXPECT_FALSE(wheel->IsThinkEnabled());
  // A part gone from the world can never rejoin: its entry is dropped.
  EngineEntity* gone = Make("TestWheel", At(Vec3(5, 0.5f, 0)), nullptr);
  ASSERT_NE(gone, nullptr);
  car->m_repair.restored.PushBack(gone->Handle());
  gone->Remove();
  car->m_partChangePending = true;
  RegisterCarForUpdate(car);
  system->ProcessQueue();
  ASSERT_EQ(car->m_repair.restored.Size(), 1u);
  EXPECT_EQ(car->m_repair.restored[0], wheel->Handle());
}

// A destroyed part goes back only where nothing but its own car stands: another car in its place
// interrupts the repair, which then ends with the part still off.
TEST_F(CarRepairTest, ADestroyedPartStaysOffWhileSomethingStandsInItsPlace) {
  StartYard();
  const CarRepairHooks saved = CarRepair();
  CarWorldLinks::Install();
  struct Restore {
    const CarRepairHooks& saved;
    ~Restore() { CarRepair() = saved; }
  } restore{saved};
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    const f32 x = blocked ? 40.0f : 0.0f;
    Car* car = Repairable(Vec3(x, 0.5f, 0));
    ASSERT_NE(car, nullptr);
    CarPart* wheel = car->PartAt(2);
    const Vec3 place = wheel->GetTransform().position;
    DamageInfo shot(nullptr, nullptr, 300.0f, DMG_DIRECT);
    car->RemovePart(wheel, &shot, false);
    ASSERT_FALSE(car->HasPart(wheel));
    GiveHealth(wheel, 0.0f, 300.0f);
    if (blocked) {
      Car* other = Repairable(place + Vec3(0, 0, -0.5f));
      ASSERT_NE(other, nullptr);
    }
    car->UpdateRepairEffect(0.0f);
    car->StartRepair(false);
    ASSERT_EQ(car->m_repairState, 2);
    Frame(car, 1.0f);
    EXPECT_EQ(car->HasPart(wheel), !blocked);
    EXPECT_EQ(car->m_netBattle.repairValue, blocked ? 2 : 0);
    Frame(car, 0.1f);
    EXPECT_EQ(car->m_repairState, blocked ? 3 : 2);
    EXPECT_EQ(car->HasPart(wheel), !blocked);
  }
}

TEST_F(CarRepairTest, ARopeOfAnEnemyHoldingTheCarStopsItsRepair) {
  StartYard();
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  RelationshipTable::Get()->SetRelationship(2, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  // Each row: the rope's thrower (friend or enemy) and what it holds (the car, its wheel, elsewhere).
  const struct {
    bool enemy;
    int holds;  // 0 the car, 1 its wheel, 2 the thrower itself
    int interruption;
  } rows[] = {{true, 0, 1}, {true, 1, 1}, {false, 0, 0}, {true, 2, 0}};
  f32 x = 0.0f;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.enemy) + " " + std::to_string(row.holds));
    Car* car = Repairable(Vec3(x, 0.5f, 0));
    Car* thrower = Repairable(Vec3(x, 0.5f, 12));
    x += 30.0f;
    ASSERT_TRUE(car && thrower);
    thrower->SetRelationshipGroup(row.enemy ? 2 : 1);
    Rope* rope = static_cast<Rope*>(Make("HeldRope", At(Vec3(x, 0.5f, 6)), nullptr));
    ASSERT_TRUE(rope && rope->IsA(Rope::s_class));
    EngineEntity* const choices[] = {car, car->PartAt(1), thrower};
    const EngineEntity* held = choices[row.holds];
    rope->source = Game::MakeEntityReference(thrower);
    rope->target = Game::MakeEntityReference(held);
    GiveHealth(car, 800.0f, 1000.0f);
    car->UpdateRepairEffect(0.0f);
    ASSERT_TRUE(car->CanStartRepair(false));
    car->StartRepair(false);
    EXPECT_EQ(car->m_netBattle.repairValue, row.interruption);
    Frame(car, 0.1f);
    EXPECT_EQ(car->m_repairState, row.interruption != 0 ? 3 : 2);
    rope->Remove();
  }
}

TEST_F(CarRepairTest, AHitEndsTheCarsOwnRepairAndForgetsItsTarget) {
  StartYard();
  Car* car = Repairable(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* wheel = car->PartAt(2);
  GiveHealth(wheel, 100.0f, 300.0f);
  car->UpdateRepairEffect(0.0f);
  car->StartRepair(false);
  Frame(car, 1.0f);
  ASSERT_EQ(car->m_repairState, 2);
  ASSERT_EQ(car->m_repair.target, wheel->Handle());
  // A hit that does nothing leaves the repair going; a real one ends it.
  DamageInfo nothing(nullptr, nullptr, 0.0f, DMG_DIRECT);
  car->OnDamaged(nothing);
  EXPECT_EQ(car->m_repairState, 2);
  DamageInfo hit(nullptr, nullptr, 10.0f, DMG_DIRECT);
  car->OnDamaged(hit);
  EXPECT_EQ(car->m_repairState, 0);
  EXPECT_EQ(car->m_repair.target, kNoEntityHandle);
  EXPECT_EQ(car->m_netBattle.repairTarget, -1);
  // The repair does not go on healing the forgotten part.
  const f32 before = Health(wheel);
  Frame(car, 1.0f);
  EXPECT_FLOAT_EQ(Health(wheel), before);
}

TEST_F(CarRepairTest, APartWithoutALiveWeldNeighbourWaits) {
  StartYard();
  Car* car = Repairable(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* inner = car->PartAt(1);
  CarPart* outer = car->PartAt(2);
  // The outer wheel hangs on the inner one only.
  WeldGraphComponent* node = WeldGraphComponentType::Get(outer);
  ASSERT_NE(node, nullptr);
  node->Unlink();
  node->parents.Clear();
  node->children.Clear();
  ASSERT_TRUE(WeldEntities(inner, outer));
  DamageInfo shot(nullptr, nullptr, 300.0f, DMG_DIRECT);
  car->RemovePart(inner, &shot, false);  // takes the outer one along
  ASSERT_FALSE(car->HasPart(inner) || car->HasPart(outer));
  GiveHealth(inner, 0.0f, 300.0f);
  GiveHealth(outer, 0.0f, 300.0f);
  car->UpdateRepairEffect(0.0f);
  // The last destroyed part of the design, the outer one, has no live neighbour: the inner one comes first.
  EXPECT_EQ(car->ChooseRepairPart(), inner);
  car->StartRepair(false);
  Frame(car, 1.0f);
  EXPECT_TRUE(car->HasPart(inner));
  EXPECT_FALSE(car->HasPart(outer));
  car->m_repair.target = kNoEntityHandle;
  GiveHealth(inner, 300.0f, 300.0f);
  EXPECT_EQ(car->ChooseRepairPart(), outer);
}

TEST_F(CarRepairTest, TheKitPaysForItsShareAndTheRepairStopsWhenItIsGone) {
  StartYard();
  Car* car = Repairable(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  car->m_netBattle.repairProgressMax = 1000.0f;
  car->m_netBattle.repairKit = 0.1f;
  GiveHealth(car, 300.0f, 1000.0f);  // with its wheels 900 of 1000
  car->UpdateRepairEffect(0.0f);
  car->StartRepair(true);
  ASSERT_EQ(car->m_repairState, 2);
  // 50 per second: after 2 s the 100 the kit pays for are healed.
  Frame(car, 1.0f);
  EXPECT_NEAR(car->m_netBattle.repairKit, 0.05f, 1e-5f);
  Frame(car, 1.0f);
  EXPECT_LE(car->m_netBattle.repairKit, 1e-6f);
  EXPECT_EQ(car->m_netBattle.repairValue, 3);
  EXPECT_NEAR(Health(car), 400.0f, 1e-3f);
  Frame(car, 0.1f);
  EXPECT_EQ(car->m_repairState, 3);
  EXPECT_NEAR(Health(car), 400.0f, 1e-3f);
  // Without kit a kit repair cannot start; a damaged part of a whole car is healed by a free one.
  g_FrameTimer.gameTime += 5.0;
  Frame(car, 0.0f);
  EXPECT_FALSE(car->CanStartRepair(true));
  GiveHealth(car, 1000.0f, 1000.0f);
  GiveHealth(car->PartAt(1), 100.0f, 300.0f);
  car->m_netBattle.repairProgressMax = 1600.0f;
  car->UpdateRepairEffect(0.0f);
  car->StartRepair(false);
  Frame(car, 1.0f);
  EXPECT_FLOAT_EQ(Health(car->PartAt(1)), 150.0f);
}

TEST_F(CarRepairTest, TheBeamChoosesTheNearestDamagedFriendInReach) {
  StartYard();
  Car* medic = Repairable(Vec3(0, 0.5f, 0));
  Car* near = Repairable(Vec3(4, 0.5f, 0));
  Car* far = Repairable(Vec3(0, 0.5f, 9));
  ASSERT_TRUE(medic && near && far);
  GiveHealth(near, 900.0f, 1000.0f);
  GiveHealth(far, 900.0f, 1000.0f);
  for (Car* c : {near, far}) c->UpdateRepairEffect(0.0f);
  medic->UpdateRepairBeam();
  EXPECT_EQ(medic->m_repair.beamTarget, near->Handle());
  // Out of reach at 11 m, the other one whole: none.
  near->SetPos(Vec3(11, 0.5f, 0));
  GiveHealth(far, 1000.0f, 1000.0f);
  far->UpdateRepairEffect(0.0f);
  medic->UpdateRepairBeam();
  EXPECT_EQ(medic->m_repair.beamTarget, kNoEntityHandle);
  // A beam: the friend repairs itself without kit, the medic pays.
  near->SetPos(Vec3(4, 0.5f, 0));
  medic->UpdateRepairBeam();
  ASSERT_TRUE(medic->StartRepairBeam());
  EXPECT_EQ(medic->m_repairState, 4);
  EXPECT_EQ(near->m_repairState, 2);
  g_FrameTimer.gameTime += 1.0;
  near->UpdateRepair(1.0f);
  near->UpdateRepairEffect(1.0f);
  medic->UpdateRepairBeam();
  EXPECT_NEAR(medic->m_netBattle.repairKit, 1.0f - 50.0f / 1600.0f, 1e-4f);
  EXPECT_EQ(medic->m_repairState, 4);
}

// The beam shows as a rope from the medic to its friend; the rope going away ends the beam (and the
// friend's repair), and a beam ended otherwise takes its rope with it.
TEST_F(CarRepairTest, TheBeamsRopeComesAndGoesWithTheBeam) {
  StartYard();
  const CarRepairHooks saved = CarRepair();
  CarWorldLinks::Install();
  struct Restore {
    const CarRepairHooks& saved;
    ~Restore() { CarRepair() = saved; }
  } restore{saved};
  for (const bool ropeGoesFirst : {true, false}) {
    SCOPED_TRACE(ropeGoesFirst);
    const f32 z = ropeGoesFirst ? 0.0f : 40.0f;
    Car* medic = Repairable(Vec3(0, 0.5f, z));
    Car* friendCar = Repairable(Vec3(4, 0.5f, z));
    ASSERT_TRUE(medic && friendCar);
    GiveHealth(friendCar, 900.0f, 1000.0f);
    friendCar->UpdateRepairEffect(0.0f);
    medic->UpdateRepairBeam();
    ASSERT_TRUE(medic->StartRepairBeam());
    Rope* rope = AsRope(EntityIdTable::Get(medic->m_repair.beamRope));
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(rope->ResolveSource(), medic);
    EXPECT_EQ(friendCar->m_repairState, 2);
    if (ropeGoesFirst) {
      rope->Detach(false, false);
    } else {
      medic->StopRepairBeam();
      EXPECT_TRUE(rope->IsRemoved());
    }
    EXPECT_EQ(medic->m_repairState, 3);
    EXPECT_EQ(medic->m_repair.beamRope, kNoEntityHandle);
    EXPECT_EQ(friendCar->m_repairState, 3);
  }
}

// Throwing the rope needs a clear line to the friend: a car standing between them stops it.
TEST_F(CarRepairTest, TheBeamIsThrownOnlyWhenNothingStandsBetween) {
  StartYard();
  ASSERT_NE(CarUse().throwRepairRope, nullptr);
  for (const bool blocked : {true, false}) {
    SCOPED_TRACE(blocked);
    const f32 z = blocked ? 0.0f : 40.0f;
    Car* medic = Repairable(Vec3(0, 0.5f, z));
    Car* friendCar = Repairable(Vec3(8, 0.5f, z));
    Car* other = MakeCar(Vec3(4, 0.5f, blocked ? z : z + 20.0f));
    ASSERT_TRUE(medic && friendCar && other);
    for (Car* c : {medic, friendCar, other}) c->RefreshHitCollision();
    // The line runs between the two chassis' middles, a metre over the cars' origins.
    medic->m_centreOffset = friendCar->m_centreOffset = Vec3(0, 1.0f, 0);
    GiveHealth(friendCar, 900.0f, 1000.0f);
    friendCar->UpdateRepairEffect(0.0f);
    medic->UpdateRepairBeam();
    ASSERT_EQ(medic->m_repair.beamTarget, friendCar->Handle());
    EXPECT_EQ(medic->RepairBeamReaches(*friendCar), !blocked);
    // The use action's rope throw (these cars have no network ids, so the action is called directly).
    CarUse().throwRepairRope(*medic);
    EXPECT_EQ(medic->m_repairState, blocked ? 0 : 4);
    EXPECT_EQ(friendCar->m_repairState, blocked ? 0 : 2);
  }
}

TEST_F(CarRepairTest, TheUseActionPreparesAndTheThinkPassStartsTheRepair) {
  StartYard();
  Car* car = Repairable(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  GiveHealth(car, 900.0f, 1000.0f);
  car->UpdateRepairEffect(0.0f);
  ++g_FrameTimer.frameCounter;
  car->Think();  // the preparation time comes from the cabin: 1 s
  ASSERT_EQ(car->GetUseAction(), CarUseAction::StartRepair);
  car->Use();
  EXPECT_EQ(car->m_repairState, 1);
  g_FrameTimer.gameTime += 0.5;
  ++g_FrameTimer.frameCounter;
  car->Think();
  EXPECT_EQ(car->m_repairState, 1);
  g_FrameTimer.gameTime += 0.6;
  ++g_FrameTimer.frameCounter;
  car->Think();
  EXPECT_EQ(car->m_repairState, 2);
  EXPECT_TRUE(car->m_repair.usesKit);
  // Letting go of the button while preparing drops back to idle.
  car->FinishRepair();
  g_FrameTimer.gameTime += 3.0;
  ++g_FrameTimer.frameCounter;
  car->Think();
  ASSERT_EQ(car->m_repairState, 0);
  car->Use();
  car->m_controlState.use = false;
  ++g_FrameTimer.frameCounter;
  car->Think();
  EXPECT_EQ(car->m_repairState, 0);
}

// The cabin stands in for the repair module: the slot's answer is the program's spell test.
bool CabinIsModule(const CarPart& part) {
  return part.Def() && part.Def()->Name() == StringView("RepairCabin");
}

TEST_F(CarRepairTest, ACarTakesUpTheRepairBlockOnlyWithARepairModuleAndOnce) {
  StartYard();
  Car* car = Repairable(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  car->m_netBattle.repairActive = false;
  CarPartsTally::Reset();
  bool (*const before)(const CarPart&) = CarAiWeapons().isRepairModule;
  // No module test installed, then a test that finds no module: no block.
  CarAiWeapons().isRepairModule = nullptr;
  EXPECT_FALSE(carrepair::TakeUpRepairBlock(*car));
  CarAiWeapons().isRepairModule = [](const CarPart&) { return false; };
  EXPECT_FALSE(carrepair::TakeUpRepairBlock(*car));
  EXPECT_FALSE(car->m_netBattle.repairActive);
  // The module is found: the block comes once, and the battle counts the car once.
  CarAiWeapons().isRepairModule = &CabinIsModule;
  EXPECT_TRUE(carrepair::TakeUpRepairBlock(*car));
  EXPECT_TRUE(car->m_netBattle.repairActive);
  EXPECT_FALSE(carrepair::TakeUpRepairBlock(*car));
  EXPECT_EQ(CarPartsTally::Of(CarPartsTally::Kind::Repair).carried, 1u);
  // A repair started counts as the kind's act.
  GiveHealth(car, 500.0f, 1000.0f);
  car->UpdateRepairEffect(0.0f);
  car->StartRepair(false);
  EXPECT_EQ(car->m_repairState, 2);
  EXPECT_EQ(CarPartsTally::Of(CarPartsTally::Kind::Repair).acted, 1u);
  // A car whose module heals but whose cabin names no repair speed only heals its friends.
  Car* healer = AsCar(Make("TestCar", At(Vec3(10, 0.5f, 0)), &m_chassis));
  ASSERT_NE(healer, nullptr);
  ASSERT_TRUE(healer->AddPart(Make("HealerCabin", At(Vec3(10, 0.5f, 0)), nullptr)));
  healer->m_netBattle.repairActive = false;
  CarAiWeapons().isRepairModule = [](const CarPart&) { return true; };
  EXPECT_FALSE(carrepair::TakeUpRepairBlock(*healer));
  EXPECT_FALSE(healer->m_netBattle.repairActive);
  EXPECT_EQ(CarPartsTally::Of(CarPartsTally::Kind::Repair).carried, 1u);
  CarAiWeapons().isRepairModule = before;
}

}  // namespace carrepair_test
}  // namespace Game_Car_CarRepair_test
