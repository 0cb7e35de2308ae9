// The car's script services as the script methods reach them through the operation table: ammunition
// with its limit and notification, the forced horn, the HUD marker, the dye and the parts' refill.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/CarScriptServices.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HudComponent.h"

namespace Game_Car_CarScriptServices_test {
namespace carscriptservices_test {

using car_test::CarFixture;

// Calls the entries of the operation table directly, with no Lua in between, and checks the car's
// state together with what is sent. Begin() starts the yard, sets the clock to 50 and replaces the
// notification hook with a recorder that decodes each message into the fixture's list. It has to
// run first in each test, before a car is made. These two definitions are appended to the shared
// ones: a car with a HUD type and a part that serves as a dye.
const char* const kServiceDefs = R"(
Def.MarkedCar = { class = "Car", hud_type = "default", physics = { material = "Default", mass = 1500 } }
Def.RedDye = { class = "CarPart", dye = "red" }
)";

// One captured message, already decoded, so the checks need no access to the sender's stream.
struct Sent {
  u32 number = 0;
  bool readable = false;
  CarNotificationEvent event;
};
// Gives the captureless recorder a way to the running fixture's list; it is set in Begin() and
// cleared in TearDown().
std::vector<Sent>* s_sent = nullptr;

class CarScriptServices : public CarFixture {
 protected:
  // Rewrites the definitions file with the shared text plus the additions, before Begin() starts
  // the yard.
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kServiceDefs);
  }
  void Begin() {
    StartYard();
    // A fixed clock makes the horn's end a known number.
    g_FrameTimer.gameTime = 50.0;
    m_saved = Gameplay().sendEntityNotification;
    s_sent = &m_sent;
    // Decodes a copy, which leaves the sender's payload and its read position alone. A message
    // counts as readable if the reader accepts it and no bits are left over, so a payload that is
    // too long fails as well.
    Gameplay().sendEntityNotification = [](EngineEntity*, u32 number, const BitStream* payload) {
      Sent s;
      s.number = number;
      if (payload) {
        BitStream whole;
        whole.AppendRange(*payload, 0, payload->bitsUsed);
        s.readable = ReadCarNotification(number, whole, s.event) && whole.BitsLeftToRead() == 0;
      }
      s_sent->push_back(s);
      return true;
    };
  }
  // The saved hook goes back before s_sent is cleared, so the recorder can't be called with a null
  // list.
  void TearDown() override {
    Gameplay().sendEntityNotification = m_saved;
    ::CarScriptServices() = CarScriptServiceHooks{};
    s_sent = nullptr;
    CarFixture::TearDown();
  }
  // Makes a car and gives it a network id; the result is null if the definition yields no car.
  Car* NetCar(const char* def, const Vec3& at) {
    Car* car = AsCar(Make(def, At(at), &m_chassis));
    if (car) car->m_networkId = 31;
    return car;
  }
  bool (*m_saved)(EngineEntity*, u32, const BitStream*) = nullptr;
  std::vector<Sent> m_sent;
};

TEST_F(CarScriptServices, AmmunitionStopsAtItsLimitAndTellsTheClientsOfAChange) {
  Begin();
  Car* car = NetCar("TestCar", Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(CarScriptOps().addCarAmmo, nullptr);
  struct Row {
    const char* kind;
    i32 max, start, amount, expect;
    bool sent;
  };
  // 90 + 30 would be 120 and stops at the limit of 100, which is still a change and is sent. A
  // full slot, an amount of 0 or less, an unknown name and a null name change nothing and send
  // nothing.
  const Row rows[] = {
      {"rocket", 100, 90, 30, 100, true},  {"rocket", 100, 100, 5, 100, false}, {"bullet", 50, 10, 0, 10, false},
      {"bullet", 50, 10, -4, 10, false},   {"laser", 50, 10, 5, 10, false},     {"repair", 8, 2, 3, 5, true},
      {nullptr, 50, 10, 5, 10, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.kind ? row.kind : "(none)") + " +" + std::to_string(row.amount));
    const u32 kind = ParseAmmoKind(row.kind);
    // A name without a kind falls back to the bullet slot, so those rows also show that the amount
    // did not end up there.
    const u32 slot = kind < kCarAmmoKinds ? kind : kCarAmmoBullet;
    car->m_script.ammoMax[slot] = row.max;
    car->m_script.ammo[slot] = row.start;
    m_sent.clear();
    CarScriptOps().addCarAmmo(*car, row.kind, row.amount);
    EXPECT_EQ(car->m_script.ammo[slot], row.expect);
    ASSERT_EQ(m_sent.size(), row.sent ? 1u : 0u);
    if (!row.sent) continue;
    EXPECT_EQ(m_sent[0].number, static_cast<u32>(kCarNoteAmmoAdded));
    EXPECT_TRUE(m_sent[0].readable);
    EXPECT_EQ(m_sent[0].event.byteValue, kind);
    // The message carries the count before and after, 90 and 100 in the first row, and not the 30
    // asked for.
    EXPECT_EQ(m_sent[0].event.shortValues[0], row.start);
    EXPECT_EQ(m_sent[0].event.shortValues[1], row.expect);
  }
}

TEST_F(CarScriptServices, AHornForcedForNoTimeEndsAtOnceAndIsStillSent) {
  Begin();
  Car* car = NetCar("TestCar", Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(CarScriptOps().forceHorn, nullptr);
  // Ends at 50 + 0 = 50, the present moment, and at 50 + 2.5 = 52.5. Both lengths are exact as
  // floats, so the sent value can be compared without a tolerance.
  for (f32 seconds : {0.0f, 2.5f}) {
    m_sent.clear();
    CarScriptOps().forceHorn(*car, seconds);
    EXPECT_DOUBLE_EQ(car->m_script.hornUntil, 50.0 + seconds);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].number, static_cast<u32>(kCarNoteHorn));
    EXPECT_TRUE(m_sent[0].readable);
    EXPECT_EQ(m_sent[0].event.values[0], seconds);
  }
}

TEST_F(CarScriptServices, TheHudMarkerKeepsItsTypeWhenShownTwice) {
  Begin();
  Car* car = NetCar("MarkedCar", Vec3(0, 0.3f, 0));
  Car* plain = NetCar("TestCar", Vec3(10, 0.3f, 0));
  ASSERT_TRUE(car && plain);
  ASSERT_NE(CarScriptOps().showInHud, nullptr);
  CarScriptOps().showInHud(*car, true);
  HudComponent* hud = HudComponentType::Get(car);
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->hudTypeName, NameTable::Intern(StringView("default")));
  // Changed by hand: if showing the marker again filled the type in from the definition, this
  // value would be lost.
  hud->hudTypeName = NameTable::Intern(StringView("changed"));
  CarScriptOps().showInHud(*car, true);
  EXPECT_EQ(HudComponentType::Get(car)->hudTypeName, NameTable::Intern(StringView("changed")));
  CarScriptOps().showInHud(*car, false);
  // Hiding removes the component itself and does not just switch it off.
  EXPECT_EQ(HudComponentType::Get(car), nullptr);
  // Without "hud_type" the marker has no type.
  CarScriptOps().showInHud(*plain, true);
  ASSERT_NE(HudComponentType::Get(plain), nullptr);
  // Name 0 means that no type is set.
  EXPECT_EQ(HudComponentType::Get(plain)->hudTypeName, 0u);
}

TEST_F(CarScriptServices, DyeReachesTheCarAndItsLiveParts) {
  Begin();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarPart* dyed = AsCarPart(Make("Decor", At(Vec3(0, 2, 0)), nullptr));
  CarPart* gone = AsCarPart(Make("Decor", At(Vec3(0, 2, 1)), nullptr));
  ASSERT_TRUE(car->AddPart(dyed) && car->AddPart(gone));
  // The car and the part that stays get a dyeing component, where the colour can be read
  // afterwards.
  ASSERT_NE(DyeingComponentType::GetOrAdd(car), nullptr);
  ASSERT_NE(DyeingComponentType::GetOrAdd(dyed), nullptr);
  // Removed after it was attached, so the dye meets a car that had a part which is no longer
  // alive.
  gone->Remove();
  CarScriptOps().equipDye(*car, "RedDye");
  // The script names the definition "RedDye"; what reaches the component is that definition's
  // colour, "red".
  EXPECT_EQ(GetDyeingComponent(car)->dye, String("red"));
  EXPECT_EQ(GetDyeingComponent(dyed)->dye, String("red"));
  CarScriptOps().equipDye(*car, "NoSuchDye");
  // An unknown name is no error: the car's dye simply ends up without a definition.
  EXPECT_EQ(GetDyeingComponent(car)->definition, DyeingComponent::kNoDefinition);

}

}  // namespace carscriptservices_test
}  // namespace Game_Car_CarScriptServices_test
