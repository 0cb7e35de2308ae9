// A client's car request (186) on the server: only for its own, active slot, with a transform that
// reads as a valid one and a design that reads whole; a zero position takes the team's spawn spot one
// metre up. A client's announcement (177) that cannot make a car leaves the slot without one.
#include "Game/Gameplay/Script/CarSpawnMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Editor/CarDesignNet.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "Game/Players/PlayerTable.h"

namespace Game_Gameplay_Script_CarSpawnMessages_test {
namespace {

// Feeds hand-built bit streams to the car request and announcement handlers and checks what comes
// out the other side. A request carries the slot, the design and the transform in that order; the
// handler passes the design to the installed spawning service, and this recorder keeps the chassis
// it saw until the spawn that follows picks it up. Announcements are checked through the slot's
// record in the player table instead. The player table, definition table, spawning service and
// spawn spot are global, so the fixture sets them before each test and resets them afterwards.
struct RecordingSpawning final : CarSpawning {
  struct Spawn {
    u32 slot, design;
    Transform at;
    std::string chassis;  // the chassis of the design adopted for the spawn
  };
  std::vector<Spawn> spawns;
  // Carries the chassis from AdoptDesign to the next SpawnPlayerCar, which copies it. It is not
  // cleared in between, so a spawn with no new adoption would record the previous chassis.
  std::string adopted;
  bool LoadDesignFromFile(StringView, u32&) override { return false; }
  EngineEntity* SpawnPlayerCar(u32 slot, u32 design, const Transform& t, const PlayerCarOptions&) override {
    spawns.push_back({slot, design, t, adopted});
    return nullptr;
  }
  EngineEntity* SpawnPlayerCarWithSockets(u32, const ScriptTable&, const Transform&) override { return nullptr; }
  EngineEntity* SpawnCarDesignFromFile(StringView, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnCarWithSockets(const ScriptTable&, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnMob(StringView, const Transform&, i32, bool) override { return nullptr; }
  EngineEntity* SpawnWagon(EngineEntity&, u32, bool, bool) override { return nullptr; }
  void ReadDesignFile(StringView, Dict&) override {}
  // A design with a chassis is a car here, id 300 + slot.
  u32 AdoptDesign(u32 slot, const CarDesign& design) override {
    const DictArray* chassis = design.data.FindArray(SharedStringKey("Chassis"));
    // A missing array, an empty one and a first element that is no dictionary all end as null,
    // which gives an empty chassis and id 0, meaning no car.
    const Dict* c = chassis && chassis->Size() ? (*chassis)[0].AsDict() : nullptr;
    adopted = c ? c->GetString(SharedStringKey("def"), "") : "";
    return adopted.empty() ? 0 : 300 + slot;
  }
};

bool Spot(u32, Transform& out) {
  out = Transform::Identity();
  // The height of 2 is what the spawn spot test builds on: one metre up makes 3.
  out.position = Vec3(50, 2, 60);
  return true;
}

CarDesign Design(const char* chassis) {
  CarDesign d;
  // Builds Chassis[0].def, the same path AdoptDesign reads back.
  d.data.GetOrAdd(SharedStringKey("Chassis")).MakeArray().Append().MakeDict().SetString(SharedStringKey("def"), chassis);
  return d;
}

struct SpawnRequests : ::testing::Test {
  void SetUp() override {
    // The table installed before is kept so that TearDown can put it back; m_defs dies with the
    // fixture and must not stay installed.
    m_savedDefs = EntityDefTable::Get();
    EntityDefEntry entries[2];
    entries[0].nameId = NameTable::Intern(StringView("Chassis"));
    entries[1].nameId = NameTable::Intern(StringView("Leftover"));
    m_defs.AddDefinitions(entries, 2);
    EntityDefTable::Install(&m_defs);
    PlayerTable::Clear();
    // Slot 3 is the one slot made active, so a request from client 5 for slot 5 fails on the
    // slot's state although it is the sender's own.
    PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
    CarSpawning::Install(&spawning);
    CarSpawnMessages::SetSpawnSpot(nullptr);
  }
  void TearDown() override {
    // The recorder is a member of the fixture, so the global pointer to it has to go before the
    // fixture does.
    CarSpawning::Install(nullptr);
    CarSpawnMessages::SetSpawnSpot(nullptr);
    PlayerTable::Clear();
    EntityDefTable::Install(m_savedDefs);
  }
  // `badScale`: the transform's scale travels as NaN, as only a hostile client writes it.
  void Request(u32 client, u32 slot, const Vec3& at, bool badScale = false, const char* chassis = "Chassis",
               u32 cutDesignBits = 0) {
    BitStream s;
    s.WriteU8(u8(slot));
    BitStream design;
    // A failed ASSERT in a helper leaves the helper, not the test: the request is then never sent
    // and the caller goes on to its own checks.
    ASSERT_TRUE(CarDesignNet::WriteNet(Design(chassis), design));
    // Shortens the design before it is appended, so the transform's bits follow where the design's
    // last ones belong.
    if (cutDesignBits) design.bitsUsed -= cutDesignBits;
    s.AppendRange(design, 0, design.bitsUsed);
    Transform t = Transform::Identity();
    t.position = at;
    if (badScale) {
      // The transform is written piece by piece here so that its scale alone is bad: position and
      // rotation stay good, and the scale is the one reason left to drop the request.
      s.Write64(ShortVec3::Pack(at));
      s.WriteUInt32(PackQuaternion32(t.rotation));
      for (int i = 0; i < 3; ++i) s.WriteFloat(std::numeric_limits<f32>::quiet_NaN());
    } else {
      s.WriteTransform(t);
    }
    CarSpawnMessages::SV_OnCarDesignSpawnRequest(client, s);
    EXPECT_EQ(s.readOffset, s.bitsUsed) << "the request is read to its end or dropped whole";
  }
  RecordingSpawning spawning;
  EntityDefTable m_defs;
  EntityDefTable* m_savedDefs = nullptr;
};

TEST_F(SpawnRequests, OnlyTheSendersActiveSlotWithAValidDesignAndTransform) {
  struct Case {
    const char* what;
    u32 client, slot;
    bool badScale;
    u32 cutDesignBits;
    bool spawns;
  } cases[] = {
      {"its own active slot", 3, 3, false, 0, true},
      {"another player's slot", 3, 4, false, 0, false},
      {"a slot that is not active", 5, 5, false, 0, false},
      {"a transform that is not valid", 3, 3, true, 0, false},
      {"a design cut short", 3, 3, false, 20, false},
  };
  for (const Case& k : cases) {
    // The recorder lives through all the cases, so its list is emptied to count the spawns of this
    // one.
    spawning.spawns.clear();
    Request(k.client, k.slot, Vec3(1, 2, 3), k.badScale, "Chassis", k.cutDesignBits);
    EXPECT_EQ(spawning.spawns.size(), k.spawns ? 1u : 0u) << k.what;
  }
  spawning.spawns.clear();
  Request(3, 3, Vec3(1, 2, 3));
  ASSERT_EQ(spawning.spawns.size(), 1u);
  // 300 + slot 3, the id AdoptDesign returned: the spawn uses the design just received.
  EXPECT_EQ(spawning.spawns[0].design, 303u) << "the slot's received design";
  EXPECT_EQ(spawning.spawns[0].chassis, "Chassis");
  EXPECT_NEAR(spawning.spawns[0].at.position.y, 2.0f, 0.001f);  // the packed position
}

TEST_F(SpawnRequests, AZeroPositionTakesTheSpawnSpotOneMetreUp) {
  Request(3, 3, Vec3());
  ASSERT_EQ(spawning.spawns.size(), 1u);
  EXPECT_EQ(spawning.spawns[0].at.position.x, 0.0f) << "no spot: the zero position stays";
  CarSpawnMessages::SetSpawnSpot(&Spot);
  Request(3, 3, Vec3());
  // The first spawn is still in the list, so the request made with a spot set is at index 1.
  ASSERT_EQ(spawning.spawns.size(), 2u);
  EXPECT_NEAR(spawning.spawns[1].at.position.x, 50.0f, 0.001f);
  EXPECT_NEAR(spawning.spawns[1].at.position.y, 3.0f, 0.001f);
}

// The announcement of slot `slot`'s car with definition `defIndex`.
void Announcement(BitStream& s, u32 slot, u32 defIndex) {
  // The fields follow each other without tags, so this order has to match the one in which the
  // handler reads them.
  s.WriteU8(u8(slot));
  s.WriteCompactIndex(40);
  s.WriteU16(u16(defIndex));
  Transform t = Transform::Identity();
  t.position = Vec3(4, 5, 6);
  s.WriteTransform(t);
  ItemRef item;
  item.name.AssignText(StringView("Chassis"));
  ASSERT_TRUE(CarDesignNet::WriteItem(item, s));
  s.WriteCString("one", 3);
  s.WriteCString("two", 3);
  ASSERT_TRUE(CarDesignNet::WriteNet(Design("Chassis"), s));
}

TEST_F(SpawnRequests, AnAnnouncedCarThatCannotBeMadeLeavesTheSlotWithout) {
  struct Case {
    const char* what;
    // The number of bits kept from the start of the stream, not the number removed; 0 leaves the
    // message whole.
    u32 slot, defIndex, cutBits;
    bool designRead;  // the design reached the slot's record
  } cases[] = {
      {"no such definition", 3, 60000, 0, true},
      {"a slot past the table", 32, 0, 0, false},
      {"cut inside the transform", 3, 0, 40, false},
      {"cut inside the strings", 3, 0, 290, false},
  };
  for (const Case& k : cases) {
    // Empties slot 3 so that an id of 303 can only come from this case and not from an earlier
    // one.
    PlayerTable::Clear();
    BitStream s;
    Announcement(s, k.slot, k.defIndex);
    if (k.cutBits) s.bitsUsed = k.cutBits;
    EXPECT_EQ(CarSpawnMessages::CL_OnPlayerCarSpawned(s), nullptr) << k.what;
    EXPECT_EQ(s.readOffset, s.bitsUsed);
    // Slot 3 is looked at in every case, also when the message names slot 32. With an unknown
    // definition the design is still stored and adopted as 303, although no car is returned.
    EXPECT_EQ(PlayerTable::At(3).carDesign, k.designRead ? 303u : 0u) << k.what;
    EXPECT_EQ(PlayerTable::At(3).design.data.Empty(), !k.designRead) << k.what;
  }
}

}  // namespace
}  // namespace Game_Gameplay_Script_CarSpawnMessages_test
