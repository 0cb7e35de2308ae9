// Socket tables on a car whose model has sockets: entries go into the row their type names when the
// socket is free and has a bone; a taken, zero or missing socket, a type without a row (Cabin, Hull,
// Other, untyped) or an unknown definition skips the entry with its own parts; a part's own entries go
// onto its sockets; nesting stops below eight levels.
#include <gtest/gtest.h>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/CarParts/Sockets/SocketTables.h"

namespace Game_CarParts_Sockets_SocketTables_test {
namespace {

const char* const kSocketDefs = R"(
Def.Gun = { class = "CarPart", gameplay_inventory_type = "Weapon" }
Def.Tyre = { class = "CarPart", gameplay_inventory_type = "Wheel" }
Def.Seat = { class = "CarPart", gameplay_inventory_type = "Cabin" }
Def.Plate = { class = "CarPart", gameplay_inventory_type = "Hull" }
Def.Trinket = { class = "CarPart", gameplay_inventory_type = "Other" }
Def.Untyped = { class = "CarPart" }
)";

class SocketTables : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSocketDefs);
    StartYard();
    AddBone(m_frame, "root", Vec3());
    AddBone(m_frame, "weapon_socket_01", Vec3(0, 1, 0));
    AddBone(m_frame, "wheel_socket_01", Vec3(1, 0, 0));
    AddBone(m_frame, "wheel_socket_02", Vec3(-1, 0, 0));
  }
  // A car whose own model carries one weapon and two wheel sockets, with its cabin.
  Car* FrameCar() {
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 1, 0)), &m_frame));
    EXPECT_NE(car, nullptr);
    if (car) {
      EXPECT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 1, 0)), nullptr)));
    }
    return car;
  }
  static ScriptTable Table(const std::string& lua) {
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(("__t = " + lua).c_str(), StringView("test"), true));
    ScriptTable t;
    EXPECT_TRUE(ScriptSystem::Get()->Globals().GetTable("__t", t));
    return t;
  }
  static void SpawnAll(Car& car, EngineEntity& parent, const std::string& parts, u32 depth, bool repair) {
    const ScriptTable list = Table(parts);
    for (i32 i = 0; i < list.Length(); ++i) {
      ScriptTable entry;
      if (list.GetTableAt(i, entry)) SpawnSocketPartFromTable(car, entry, parent, depth, repair);
    }
  }
  static std::string PartDefs(const Car& car) {
    std::string out;
    for (u32 i = 1; i < car.PartCount(); ++i) {  // past the cabin
      const CarPart* part = car.PartAt(i);
      if (!out.empty()) out += ",";
      out += part && part->Def() ? std::string(part->Def()->Name().ptr, part->Def()->Name().len) : "?";
    }
    return out;
  }
  RenderModel m_frame;
};

TEST_F(SocketTables, RowsOfTheInventoryTypes) {
  struct Case {
    const char* def;
    i32 row;
  } cases[] = {{"Gun", kSocketRowWeapon}, {"Tyre", kSocketRowWheel}, {"Seat", -1},
               {"Plate", -1},           {"Trinket", -1},           {"Untyped", -1}};
  for (const Case& c : cases) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(c.def));
    ASSERT_NE(def, nullptr) << c.def;
    EXPECT_EQ(SocketRowOf(*def), c.row) << c.def;
  }
}

TEST(InventoryItemTypes, TextsParseThroughTheEnumerationWithTheCallersDefault) {
  struct Case {
    const char* text;
    i32 fallback;
    i32 value;
  } cases[] = {{"Weapon", 5, 4}, {"Wheel", 5, 3}, {"Cabin", 5, 1}, {"Other", 5, 0}, {"Num", 0, 5},
               {"weapon_x", 5, 5}, {"Bogus", 0, 0}, {"", 5, 5}, {nullptr, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ParseInventoryItemType(c.text, c.fallback), c.value) << (c.text ? c.text : "(none)") << " " << c.fallback;
}

TEST_F(SocketTables, EntriesTakeFreeSocketsWithBones) {
  struct Case {
    const char* parts;
    const char* mounted;  // after the cabin
  } cases[] = {
      {"{{def='Gun', socket=1}, {def='Tyre', socket=1}, {def='Tyre', socket=2}}", "Gun,Tyre,Tyre"},
      {"{{def='Gun', socket=1}, {def='Gun', socket=1}}", "Gun"},  // a socket holds one part
      {"{{def='Gun', socket=2}, {def='Gun', socket=0}, {def='Gun'}, {def='Tyre', socket=3}}", ""},
      {"{{def='Seat', socket=1}, {def='Plate', socket=1}, {def='Trinket', socket=1}, {def='Untyped', socket=1}}", ""},
      {"{{def='Nope', socket=1}, {def='Gun', socket=1}}", "Gun"},
      // A skipped entry takes its own parts with it.
      {"{{def='Seat', socket=1, parts={{def='Gun', socket=1}}}}", ""},
  };
  for (const Case& c : cases) {
    Car* car = FrameCar();
    ASSERT_NE(car, nullptr);
    SpawnAll(*car, *car, c.parts, 1, false);
    EXPECT_EQ(PartDefs(*car), c.mounted) << c.parts;
    const PartSocketsComponent* sockets = PartSocketsComponentType::Get(car);
    ASSERT_NE(sockets, nullptr);
    if (std::string(c.mounted).rfind("Gun", 0) == 0) {
      EXPECT_EQ(sockets->GetSocketEntity(kSocketRowWeapon, 0), car->PartAt(1)) << c.parts;
    }
    car->Remove();
  }
}

// A part's own entries go onto its sockets; the repair mark follows the rules; deeper than eight
// levels nothing is made.
TEST_F(SocketTables, NestedEntriesAndDepth) {
  Car* car = FrameCar();
  ASSERT_NE(car, nullptr);
  SpawnAll(*car, *car, "{{def='Gun', socket=1}}", 1, true);
  ASSERT_EQ(PartDefs(*car), "Gun");
  CarPart* gun = car->PartAt(1);
  EXPECT_TRUE(gun->m_repairMark);
  // The gun gets a model with sockets of its own.
  gun->m_renderModel = &m_frame;
  m_modelled.push_back(gun->Handle());
  if (PartSocketsComponent* s = PartSocketsComponentType::Get(gun)) s->FillSockets();
  SpawnAll(*car, *gun, "{{def='Tyre', socket=2}}", 2, false);
  EXPECT_EQ(PartDefs(*car), "Gun,Tyre");
  EXPECT_FALSE(car->PartAt(2)->m_repairMark);
  const PartSocketsComponent* s = PartSocketsComponentType::Get(gun);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSocketEntity(kSocketRowWheel, 1), car->PartAt(2));
  SpawnAll(*car, *gun, "{{def='Gun', socket=1}}", kMaxSocketDepth + 1, false);
  EXPECT_EQ(PartDefs(*car), "Gun,Tyre");
}

}  // namespace
}  // namespace Game_CarParts_Sockets_SocketTables_test
