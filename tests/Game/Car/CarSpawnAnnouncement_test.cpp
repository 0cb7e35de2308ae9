// A client's handling of the server's announcement of a player's car (177) in a running level: the car
// is made under the server's network id and named after the player ("player_%d" without a name), an
// announcement of a car the snapshots made already binds that car rather than a second one, and an id
// that something other than a car holds makes nothing.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Gameplay/Script/CarSpawnMessages.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Editor/CarDesignNet.h"
#include "Game/Entity/KepItemComponent.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace Game_Car_CarSpawnAnnouncement_test {
namespace {
using car_test::CarFixture;

class CarAnnouncements : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    // A networked world: replicated definitions get network ids.
    GameLogic::MainWorld()->SetNetworkSystem(&m_network);
  }
  void TearDown() override {
    for (EngineEntity* e : m_numbered)
      if (EntityList::GetByNetworkId(e->NetworkId()) == e) EntityList::Remove(e);
    m_numbered.clear();
    PlayerControl::Reset();
    PlayerTable::Clear();
    if (GameLogic::MainWorld()) GameLogic::MainWorld()->SetNetworkSystem(nullptr);
    CarFixture::TearDown();
  }
  static void Write(BitStream& s, u32 slot, i32 netId, const char* def) {
    s.WriteU8(u8(slot));
    s.WriteCompactIndex(netId);
    s.WriteU16(u16(EntityDefTable::Get()->Find(NameTable::Intern(StringView(def)))->index));
    Transform t = Transform::Identity();
    t.position = Vec3(2, 0.3f, 5);
    s.WriteTransform(t);
    ItemRef item;
    item.name.AssignText(StringView(def));
    ASSERT_TRUE(CarDesignNet::WriteItem(item, s));
    s.WriteCString("", 0);
    s.WriteCString("", 0);
    CarDesign design;
    design.data.GetOrAdd(SharedStringKey("Chassis")).MakeArray().Append().MakeDict().SetString(SharedStringKey("def"),
                                                                                              def);
    ASSERT_TRUE(CarDesignNet::WriteNet(design, s));
  }
  // The announcement as a battle client reads it.
  EngineEntity* Announce(u32 slot, i32 netId, const char* def = "TestCar") {
    BitStream s;
    Write(s, slot, netId, def);
    const bool wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EngineEntity* car = CarSpawnMessages::CL_OnPlayerCarSpawned(s);
    EngineFlags::SetBattleClient(wasClient);
    if (car && car->NetworkId() != EntityList::kNone) m_numbered.push_back(car);
    return car;
  }
  std::vector<EngineEntity*> m_numbered;
  int m_network = 0;
};

TEST_F(CarAnnouncements, TheCarIsMadeUnderTheServersIdAndNamedAfterThePlayer) {
  struct Case {
    u32 slot;
    const char* player;
    const char* carName;
  } cases[] = {
      {3, "", "player_3"},
      {5, "Rook", "Rook"},
  };
  for (const Case& k : cases) {
    PlayerTable::At(k.slot).name.Assign(StringView(k.player));
    const i32 id = i32(2100 + k.slot);
    Car* car = AsCar(Announce(k.slot, id));
    ASSERT_NE(car, nullptr) << k.slot;
    EXPECT_EQ(std::string(car->GetName().ptr, car->GetName().len), k.carName);
    EXPECT_EQ(car->NetworkId(), u32(id));
    EXPECT_EQ(PlayerControl::GetPlayerEntity(k.slot), car);
    EXPECT_EQ(PlayerTable::At(k.slot).entityNetId, u32(id));
    EXPECT_EQ(GetEntityKepItem(car).name, NameTable::Intern(StringView("TestCar")));
    // Told again (the snapshots made it, or the message came twice): the same car is bound.
    EXPECT_EQ(Announce(k.slot, id), car);
    EXPECT_EQ(EntityList::GetByNetworkId(u32(id)), car);
  }
}

TEST_F(CarAnnouncements, AnIdHeldByWhatIsNoCarMakesNothing) {
  EngineEntity* floor = Make("Floor", At(Vec3()), nullptr);
  ASSERT_NE(floor, nullptr);
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(floor, 2200, 0);
  EngineFlags::SetBattleClient(wasClient);
  m_numbered.push_back(floor);
  EXPECT_EQ(Announce(4, 2200), nullptr);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(4), nullptr);
  EXPECT_FALSE(floor->IsRemoved()) << "what holds the id stays";
}

}  // namespace
}  // namespace Game_Car_CarSpawnAnnouncement_test
