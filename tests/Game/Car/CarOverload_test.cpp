// Overload damage: the load rule's critical mass, the parts that carry the weight, the once-a-second
// cadence, the notification to the clients and the sound and effect every side plays.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"

namespace Game_Car_CarOverload_test {
namespace caroverload_test {

using car_test::CarFixture;

const char* const kOverloadDefs = R"(
Def.LoadWheel = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 },
                  overload_damage_coef = 10, overload_damage_sound = "overload_first",
                  overload_damage_effect = "fx_overload" }
Def.LoadWheelB = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 },
                   overload_damage_coef = 10, overload_damage_sound = "overload_second" }
)";

struct Sent {
  u32 number = 0;
  std::vector<i32> ids;
};
std::vector<Sent>* s_sent = nullptr;

class CarOverload : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kOverloadDefs);
  }
  void StartYard() {
    CarFixture::StartYard();
    g_FrameTimer.gameTime = 50.0;
    m_savedSend = Gameplay().sendEntityNotification;
    s_sent = &m_sent;
    Gameplay().sendEntityNotification = [](EngineEntity*, u32 number, const BitStream* payload) {
      Sent s;
      s.number = number;
      if (payload) {
        BitStream whole;
        whole.AppendRange(*payload, 0, payload->bitsUsed);
        static CarNotificationEvent e;
        if (ReadCarNotification(number, whole, e))
          for (u32 i = 0; i < e.entityCount; ++i) s.ids.push_back(e.entities[i]);
      }
      s_sent->push_back(s);
      return true;
    };
  }
  void TearDown() override {
    Gameplay().sendEntityNotification = m_savedSend;
    s_sent = nullptr;
    CarFixture::TearDown();
  }
  // A cabin and four wheels of `wheelDef`, each with 100 health; the vehicle's critical mass lowered
  // so that the car's own mass overloads it.
  Car* MakeLoaded(const char* wheelDef, const char* secondDef = nullptr) {
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.5f, 0)), &m_chassis));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.5f, 0)), nullptr)));
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (u32 i = 0; i < 4; ++i) {
      EngineEntity* wheel = Make(i == 0 && secondDef ? secondDef : wheelDef, At(spots[i]), &m_wheel);
      HealthComponent* h = HealthComponentType::GetOrAdd(wheel);
      h->resists.health = h->resists.maxHealth = 100.0f;
      wheel->m_setupFlags |= kEntityDamageable;
      EXPECT_TRUE(car->AddPart(wheel));
    }
    InitPhysics(car);
    EXPECT_NE(car->Vehicle(), nullptr);
    // Each wheel half compressed: its suspension value half its physics limit.
    for (const CarWheelRecord& w : car->Wheels()) {
      WheelContactInfo info;
      w.unit->SetMaxLength(2.0f * w.unit->GetContactInfo(info));
    }
    return car;
  }
  static f32 ChassisMass(const Car& car) { return 1.0f / car.Vehicle()->body->body->getInvMass(); }
  static f32 Health(const CarWheelRecord& w) { return HealthComponent::GetHealth(EntityIdTable::Get(w.part)); }
  std::vector<Sent> m_sent;
  bool (*m_savedSend)(EngineEntity*, u32, const BitStream*) = nullptr;
};

TEST_F(CarOverload, TheLoadRuleGivesTheCriticalMassWithLoad) {
  StartYard();  // the settings' defaults are read in
  struct Case {
    f32 critical, load, limit, expected;
  } const cases[] = {
      {8000, 0.5f, 16000, 8000},  // below 1 kg of load: the plain critical mass
      {8000, 0, 0, 8000},
      // 8000 / (16000 - 8000) = 1 clamps to -1: k = -1e-4, (0.2 - (1 - k * 16000)) / k = 24000.
      {8000, 10, 16000, 24000},
      // 8000 / (9000 - 8000) = 8 clamps to -1 as well: (0.2 - 1.9) / -1e-4 = 17000.
      {8000, 10, 9000, 17000},
      // 8000 / (6000 - 8000) = -4 stays: k = -4e-4, (0.2 - 3.4) / -4e-4 = 8000.
      {8000, 10, 6000, 8000},
      // A limit at the critical mass divides by nothing: the steepest slope, -4.
      {8000, 10, 8000, (0.2f - (1.0f + 4e-4f * 8000.0f)) / -4e-4f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(CriticalMassWithLoad(c.critical, c.load, c.limit), c.expected, 0.05f)
        << c.critical << " " << c.load << " " << c.limit;
}

TEST_F(CarOverload, TheWeightCarryingWheelsTakeTheirShareOnceASecond) {
  StartYard();
  Car* car = MakeLoaded("LoadWheel");
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  IVehiclePhysics& v = *car->Vehicle();
  const f32 chassis = ChassisMass(*car);
  // At its critical mass the car takes nothing (half a kilogram of load keeps the plain critical mass).
  v.additionalMass = 0.5f;
  v.criticalMass = chassis + 0.5f;
  car->UpdateOverloadDamage();
  for (const CarWheelRecord& w : car->Wheels()) EXPECT_FLOAT_EQ(Health(w), 100.0f);
  EXPECT_EQ(car->m_overloadCheckTime, 0.0);
  // A fifth over it: f = 0.2, and with compression 0.5 each wheel takes 10 × 0.2 × 2.5 × 0.5 = 2.5.
  const f32 total = chassis + 0.5f;
  v.criticalMass = total * 0.8f;
  const f32 c = 0.5f;
  car->UpdateOverloadDamage();
  for (const CarWheelRecord& w : car->Wheels()) EXPECT_NEAR(Health(w), 100.0f - 10.0f * 0.2f * 2.5f * c, 1e-3f);
  // Within the second nothing more; after it, the next share.
  g_FrameTimer.gameTime += 0.5;
  car->UpdateOverloadDamage();
  EXPECT_NEAR(Health(car->Wheels()[1]), 100.0f - 5.0f * c, 1e-3f);
  g_FrameTimer.gameTime += 0.5;
  car->UpdateOverloadDamage();
  EXPECT_NEAR(Health(car->Wheels()[1]), 100.0f - 10.0f * c, 1e-3f);
  // Compressed to 0.4 exactly a wheel takes nothing.
  g_FrameTimer.gameTime += 1.0;
  for (const CarWheelRecord& w : car->Wheels()) {
    WheelContactInfo info;
    w.unit->SetMaxLength(w.unit->GetContactInfo(info) / 0.6f);
  }
  car->UpdateOverloadDamage();
  EXPECT_NEAR(Health(car->Wheels()[1]), 100.0f - 10.0f * c, 1e-3f);
  // No longer overloaded: the next overload is checked at once.
  v.criticalMass = total * 2.0f;
  car->UpdateOverloadDamage();
  EXPECT_EQ(car->m_overloadCheckTime, 0.0);
  // The switch turns the whole check off.
  CVar* enable = CVar::Find("Car.EnableAdditionalMass");
  ASSERT_NE(enable, nullptr);
  enable->SetInt(0);
  v.criticalMass = total * 0.8f;
  car->UpdateOverloadDamage();
  EXPECT_NEAR(Health(car->Wheels()[1]), 100.0f - 10.0f * c, 1e-3f);
  enable->SetInt(1);
}

// The battle's tally: an overloaded car whose wheels the load can hurt counts once as carried however long
// it stays so (one whose wheels take no overload damage not at all), and each second whose load hurt a
// wheel counts as an act; a second whose wheels are not pressed far enough hurts none.
TEST_F(CarOverload, TheTallyCountsOverloadedCarsOnceAndTheirHurtingSeconds) {
  CarPartsTally::Reset();
  const CarPartsTally::Counts& counts = CarPartsTally::Of(CarPartsTally::Kind::Overload);
  StartYard();
  Car* car = MakeLoaded("LoadWheel");
  ASSERT_NE(car, nullptr);
  IVehiclePhysics& v = *car->Vehicle();
  v.additionalMass = 0.5f;
  v.criticalMass = (ChassisMass(*car) + 0.5f) * 0.8f;
  car->UpdateOverloadDamage();
  g_FrameTimer.gameTime += 1.0;
  car->UpdateOverloadDamage();
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 2u);
  g_FrameTimer.gameTime += 1.0;
  for (const CarWheelRecord& w : car->Wheels()) {
    WheelContactInfo info;
    w.unit->SetMaxLength(w.unit->GetContactInfo(info) / 0.6f);
  }
  car->UpdateOverloadDamage();
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 2u);
  // Last, beside it: a car just as overloaded on wheels that take no overload damage.
  g_FrameTimer.gameTime += 1.0;
  Car* plain = MakeLoaded("TestWheel");
  ASSERT_NE(plain, nullptr);
  plain->Vehicle()->additionalMass = 0.5f;
  plain->Vehicle()->criticalMass = (ChassisMass(*plain) + 0.5f) * 0.8f;
  plain->UpdateOverloadDamage();
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 2u);
  EXPECT_STREQ(CarPartsTally::Name(CarPartsTally::Kind::Overload), "overload");
  CarPartsTally::Reset();
}

TEST_F(CarOverload, TheThinkPassHurtsTellsTheClientsAndPlaysTheFirstSound) {
  FakeSoundSystem sound;
  StartYard();
  Car* car = MakeLoaded("LoadWheel", "LoadWheelB");
  ASSERT_NE(car, nullptr);
  car->m_networkId = 7;
  for (u32 i = 0; i < car->Wheels().Size(); ++i) EntityIdTable::Get(car->Wheels()[i].part)->m_networkId = 20 + i;
  // The first pass hands the parameters over (the cabin's critical mass is far above the car's).
  ++g_FrameTimer.frameCounter;
  car->Think();
  for (const Sent& s : m_sent) EXPECT_NE(s.number, static_cast<u32>(kCarNoteOverloadEffect));
  car->Vehicle()->additionalMass = 0.5f;
  car->Vehicle()->criticalMass = ChassisMass(*car) * 0.5f;
  ++g_FrameTimer.frameCounter;
  car->Think();
  car->m_networkId = kNoNetworkId;
  for (u32 i = 0; i < car->Wheels().Size(); ++i) EntityIdTable::Get(car->Wheels()[i].part)->m_networkId = kNoNetworkId;
  const Sent* note = nullptr;
  for (const Sent& s : m_sent)
    if (s.number == kCarNoteOverloadEffect) note = &s;
  ASSERT_NE(note, nullptr);
  ASSERT_EQ(note->ids.size(), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(note->ids[i], static_cast<i32>(20 + i));
  // One sound on channel 0: the first listed part's.
  const u32 firstCue = NameTable::Intern(StringView("overload_second"));
  const u32 otherCue = NameTable::Intern(StringView("overload_first"));
  u32 first = 0, other = 0;
  for (const FakeSoundSystem::Instance* i : sound.Started()) {
    first += i->cue == firstCue;
    other += i->cue == otherCue;
  }
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(other, 0u);
}

TEST_F(CarOverload, AFarCarShowsTheEffectsWithoutTheSound) {
  FakeSoundSystem sound;
  StartYard();
  Car* car = MakeLoaded("LoadWheel");
  ASSERT_NE(car, nullptr);
  auto saved = CarThink().listenerDistanceSq;
  CarThink().listenerDistanceSq = [](const Vec3&) { return 200.0f * 200.0f; };
  EngineEntity* part = EntityIdTable::Get(car->Wheels()[0].part);
  car->PlayOverloadDamageEffect(&part, 1);
  CarThink().listenerDistanceSq = saved;
  EXPECT_TRUE(sound.Started().empty());
  // Within 100 m it plays.
  car->PlayOverloadDamageEffect(&part, 1);
  EXPECT_EQ(sound.Started().size(), 1u);
}

}  // namespace caroverload_test
}  // namespace Game_Car_CarOverload_test
