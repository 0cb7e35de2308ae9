// The design snapshot of a live car: parts on another part's socket written once with their parent
// link, visited-only sockets, the hero name and masks, and the free-socket search.
#include <initializer_list>

#include "CarTestSupport.h"
#include "Core/Types/Dict.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Entity/GameRpc.h"

namespace Game_Car_CarDesignSnapshot_test {
namespace cardesignsnapshot_test {

using car_test::CarFixture;

// A socket of the test: its row (which is its kind) and what is mounted there, or none.
struct Socket {
  u32 row;
  EngineEntity* attached;
};

class CarDesignSnapshot : public CarFixture {
 protected:
  // The part's socket rows as given, in order (the model gave none).
  void SetSockets(EngineEntity* part, std::initializer_list<Socket> sockets) {
    PartSocketsComponent* c = GetOrCreatePartSockets(*part);
    ASSERT_NE(c, nullptr);
    for (Vector<PartSocket>& row : c->rows) row.Clear();
    for (const Socket& s : sockets) {
      PartSocket socket;
      socket.kind = static_cast<i32>(s.row);
      socket.mounted = s.attached ? Game::MakeEntityReference(s.attached) : Game::kNoEntityReference;
      c->rows[s.row].PushBack(socket);
    }
  }
};

TEST_F(CarDesignSnapshot, APartOnASocketIsWrittenOnceWithItsParentLink) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.5f, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  EngineEntity* cabin = Make("TestCabin", At(Vec3(0, 0.5f, 0)), nullptr);
  EngineEntity* gun = Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr);
  EngineEntity* hidden = Make("Decor", At(Vec3(0, 2.5f, 0)), nullptr);
  Transform mirrored = At(Vec3(1, 0.5f, 0));
  mirrored.scale = Vec3(-1, 1, 1);
  EngineEntity* plate = Make("Decor", mirrored, nullptr);
  for (EngineEntity* e : {cabin, gun, hidden, plate}) ASSERT_TRUE(car->AddPart(e));
  // The cabin carries the gun on its second wheel socket and, on a cargo socket (kind 2), the hidden part.
  SetSockets(cabin, {{1, nullptr}, {1, gun}, {2, hidden}});
  car->m_autonomousMask = 5;
  Dict design;
  car->MakeDesignSnapshot(design);
  EXPECT_EQ(design.GetInt("autonomous_groups"), 5);
  EXPECT_STREQ(design.GetString("car_hero", "?"), "");
  CarHeroDef hero;
  hero.name = NameTable::Intern("Snapshotted");
  car->m_hero.def = &hero;
  Dict heroic;
  car->MakeDesignSnapshot(heroic);
  car->m_hero.def = nullptr;
  EXPECT_STREQ(heroic.GetString("car_hero", "?"), "Snapshotted") << "the car's own hero";
  ASSERT_NE(design.FindDict("chassis"), nullptr);
  DictArray* parts = design.FindArray("parts");
  ASSERT_NE(parts, nullptr);
  // The cabin, the gun under it, the plate; the hidden part has none.
  ASSERT_EQ(parts->Size(), 3u);
  Dict* gunEntry = (*parts)[1].AsDict();
  ASSERT_NE(gunEntry, nullptr);
  DictArray* link = gunEntry->FindArray("link");
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->Size(), 3u);
  EXPECT_EQ((*link)[0].AsInt(), 1);  // socket kind
  EXPECT_EQ((*link)[1].AsInt(), 1);  // socket index
  EXPECT_EQ((*link)[2].AsInt(), 0);  // the cabin's entry
  EXPECT_EQ((*parts)[0].AsDict()->FindArray("link"), nullptr);
  Dict* plateEntry = (*parts)[2].AsDict();
  EXPECT_TRUE(plateEntry->GetBool("mirrored"));
  EXPECT_FALSE(gunEntry->GetBool("mirrored"));
}

TEST_F(CarDesignSnapshot, TheFreeSocketIsTheLastPartsAndNoneLeavesTheOutputsAlone) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.5f, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  EngineEntity* a = Make("Decor", At(Vec3(0, 0.5f, 0)), nullptr);
  EngineEntity* b = Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr);
  EngineEntity* c = Make("Decor", At(Vec3(0, 2.5f, 0)), nullptr);
  for (EngineEntity* e : {a, b, c}) ASSERT_TRUE(car->AddPart(e));
  SetSockets(a, {{0, c}});
  SetSockets(b, {{0, c}, {1, c}});
  CarPart* part = reinterpret_cast<CarPart*>(0x1);
  u32 socket = 77;
  car->FindFreeSocket(&part, &socket);
  EXPECT_EQ(part, reinterpret_cast<CarPart*>(0x1));
  EXPECT_EQ(socket, 77u);
  SetSockets(a, {{0, nullptr}});
  SetSockets(b, {{0, c}, {1, nullptr}});
  car->FindFreeSocket(&part, &socket);
  EXPECT_EQ(part, car->PartAt(1));
  EXPECT_EQ(socket, 1u);
}

}  // namespace cardesignsnapshot_test
}  // namespace Game_Car_CarDesignSnapshot_test
