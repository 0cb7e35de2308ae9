// The car's own ammunition: the five kind names (exact, case counts) and the "car_ammo" table of the
// car definition: a capacity of max(max, 0), a starting amount clamped into it, the flag set only by a
// positive capacity, and a definition without the table leaving the record alone.
#include "CarTestSupport.h"
#include "Game/Car/CarScriptServices.h"
#include "Game/Car/CarScriptState.h"

namespace Game_Car_CarAmmoTypes_test {
namespace carammo_test {

const char* const kAmmoDefs = R"(
  RocketOnly = { class = "Car", car_ammo = { rocket = { max = 10, starting = 20 } } },
  Negative = { class = "Car", car_ammo = { bullet = { max = -1, starting = 5 }, repair = { max = 4, starting = -3 } } },
  NoSubTables = { class = "Car", car_ammo = { rocket = 7 } },
)";

class CarAmmoTypes : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    defs.insert(defs.rfind('}'), kAmmoDefs);
    Put("gamedata/def/main.lua", defs);
    StartYard();
  }
};

TEST_F(CarAmmoTypes, NamesAreExact) {
  const struct {
    const char* name;
    u32 kind;
  } cases[] = {{"bullet", 0}, {"shotgun", 1}, {"explosive", 2}, {"rocket", 3}, {"repair", 4},
               {"Bullet", 5}, {"bullets", 5}, {"", 5},          {"rocket ", 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(CarAmmoTypeFromName(StringView(c.name)), c.kind) << c.name;
    EXPECT_EQ(ParseAmmoKind(c.name), c.kind) << c.name;
  }
  EXPECT_EQ(ParseAmmoKind(nullptr), 5u);
  EXPECT_STREQ(CarAmmoTypeName(3), "rocket");
  EXPECT_STREQ(CarAmmoTypeName(5), "");
}

TEST_F(CarAmmoTypes, TheDefinitionTableFillsTheRecord) {
  CarScriptState record;
  ReadCarAmmo(record, &DefTable("RocketOnly"));
  EXPECT_TRUE(record.hasCarAmmo);
  EXPECT_EQ(record.ammoMax[kCarAmmoRocket], 10);
  EXPECT_EQ(record.ammo[kCarAmmoRocket], 10);  // starting clamped to the capacity
  for (u32 k : {kCarAmmoBullet, kCarAmmoShotgun, kCarAmmoExplosive, kCarAmmoRepair}) {
    EXPECT_EQ(record.ammoMax[k], 0);
    EXPECT_EQ(record.ammo[k], 0);
  }
  CarScriptState negative;
  ReadCarAmmo(negative, &DefTable("Negative"));
  EXPECT_EQ(negative.ammoMax[kCarAmmoBullet], 0);
  EXPECT_EQ(negative.ammo[kCarAmmoBullet], 0);
  EXPECT_EQ(negative.ammoMax[kCarAmmoRepair], 4);
  EXPECT_EQ(negative.ammo[kCarAmmoRepair], 0);  // starting -3 gives 0
  EXPECT_TRUE(negative.hasCarAmmo);
  // Only a capacity above 0 sets the flag; a kind without a sub-table keeps 0.
  CarScriptState plain;
  ReadCarAmmo(plain, &DefTable("NoSubTables"));
  EXPECT_FALSE(plain.hasCarAmmo);
  EXPECT_EQ(plain.ammoMax[kCarAmmoRocket], 0);
  // No "car_ammo": the record stays as it was.
  plain.ammo[kCarAmmoShotgun] = 9;
  ReadCarAmmo(plain, &DefTable("TestCar"));
  EXPECT_EQ(plain.ammo[kCarAmmoShotgun], 9);
  // The car's spawn reads it.
  Car* car = AsCar(Make("RocketOnly", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  EXPECT_TRUE(car->m_script.hasCarAmmo);
  EXPECT_EQ(car->m_script.ammo[kCarAmmoRocket], 10);
}

}  // namespace carammo_test
}  // namespace Game_Car_CarAmmoTypes_test
