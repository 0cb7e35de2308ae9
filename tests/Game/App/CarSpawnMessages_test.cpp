// A client's car request (186) on the server: only for its own, active slot, with a transform that
// reads as a valid one and a design the car designs can read; a zero position takes the team's spawn
// spot one metre up.
#include "Game/App/CarSpawnMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/CarParts/CarSpawning.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"

namespace Game_App_CarSpawnMessages_test {
namespace {

struct RecordingSpawning final : CarSpawning {
  struct Spawn {
    u32 slot, design;
    Transform at;
  };
  std::vector<Spawn> spawns;
  bool LoadDesignFromFile(StringView, u32&) override { return false; }
  EngineEntity* SpawnPlayerCar(u32 slot, u32 design, const Transform& t, bool) override {
    spawns.push_back({slot, design, t});
    return nullptr;
  }
  EngineEntity* SpawnPlayerCarWithSockets(u32, const ScriptTable&, const Transform&) override { return nullptr; }
  EngineEntity* SpawnCarDesignFromFile(StringView, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnCarWithSockets(const ScriptTable&, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnMob(StringView, const Transform&, i32, bool) override { return nullptr; }
  EngineEntity* SpawnWagon(EngineEntity&, u32, bool, bool) override { return nullptr; }
  void ReadDesignFile(StringView, Dict&) override {}
};

bool ReadDesign(BitStream& s, u32& design, bool& leviathan) {
  design = s.ReadUInt32Value();
  leviathan = s.ReadBool();
  return s.m_lastReadOK;
}
bool Spot(u32, Transform& out) {
  out = Transform::Identity();
  out.position = Vec3(50, 2, 60);
  return true;
}

struct SpawnRequests : ::testing::Test {
  void SetUp() override {
    PlayerTable::Clear();
    PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
    CarSpawning::Install(&spawning);
    CarSpawnMessages::SetDesignReader(&ReadDesign);
    CarSpawnMessages::SetSpawnSpot(nullptr);
  }
  void TearDown() override {
    CarSpawning::Install(nullptr);
    CarSpawnMessages::SetDesignReader(nullptr);
    CarSpawnMessages::SetItemReferenceReader(nullptr);
    CarSpawnMessages::SetSpawnSpot(nullptr);
    PlayerTable::Clear();
  }
  // `badScale`: the transform's scale travels as NaN, as only a hostile client writes it.
  void Request(u32 client, u32 slot, const Vec3& at, bool badScale = false) {
    BitStream s;
    s.WriteU8(u8(slot));
    s.WriteUInt32(77);
    s.WriteBool(false);
    Transform t = Transform::Identity();
    t.position = at;
    if (badScale) {
      s.Write64(ShortVec3::Pack(at));
      s.WriteUInt32(PackQuaternion32(t.rotation));
      for (int i = 0; i < 3; ++i) s.WriteFloat(std::numeric_limits<f32>::quiet_NaN());
    } else {
      s.WriteTransform(t);
    }
    CarSpawnMessages::SV_OnCarDesignSpawnRequest(client, s);
  }
  RecordingSpawning spawning;
};

TEST_F(SpawnRequests, OnlyTheSendersActiveSlotWithAValidTransform) {
  struct Case {
    u32 client, slot;
    bool badScale;
    bool spawns;
  } cases[] = {
      {3, 3, false, true},   // its own active slot
      {3, 4, false, false},  // another player's slot
      {5, 5, false, false},  // a slot that is not active
      {3, 3, true, false},   // a transform that is not valid
  };
  for (const Case& k : cases) {
    spawning.spawns.clear();
    Request(k.client, k.slot, Vec3(1, 2, 3), k.badScale);
    EXPECT_EQ(spawning.spawns.size(), k.spawns ? 1u : 0u) << k.client << " " << k.slot;
  }
  Request(3, 3, Vec3(1, 2, 3));
  ASSERT_EQ(spawning.spawns.size(), 1u);
  EXPECT_EQ(spawning.spawns[0].design, 77u);
  EXPECT_NEAR(spawning.spawns[0].at.position.y, 2.0f, 0.001f);  // the packed position
  // Without the designs' reader nothing is read and nothing spawns.
  CarSpawnMessages::SetDesignReader(nullptr);
  spawning.spawns.clear();
  Request(3, 3, Vec3(1, 2, 3));
  EXPECT_TRUE(spawning.spawns.empty());
}

TEST_F(SpawnRequests, AZeroPositionTakesTheSpawnSpotOneMetreUp) {
  Request(3, 3, Vec3());
  ASSERT_EQ(spawning.spawns.size(), 1u);
  EXPECT_EQ(spawning.spawns[0].at.position.x, 0.0f) << "no spot: the zero position stays";
  CarSpawnMessages::SetSpawnSpot(&Spot);
  Request(3, 3, Vec3());
  ASSERT_EQ(spawning.spawns.size(), 2u);
  EXPECT_NEAR(spawning.spawns[1].at.position.x, 50.0f, 0.001f);
  EXPECT_NEAR(spawning.spawns[1].at.position.y, 3.0f, 0.001f);
}

bool ReadItem(BitStream& s, u64& item) {
  item = s.ReadUInt32Value();
  return s.m_lastReadOK;
}

// The announcement of slot `slot`'s car with definition `defIndex`.
void Announcement(BitStream& s, u32 slot, u32 defIndex) {
  s.WriteU8(u8(slot));
  s.WriteCompactIndex(40);
  s.WriteU16(u16(defIndex));
  Transform t = Transform::Identity();
  t.position = Vec3(4, 5, 6);
  s.WriteTransform(t);
  s.WriteUInt32(9);  // the item reference
  s.WriteCString("one", 3);
  s.WriteCString("two", 3);
  s.WriteUInt32(77);  // the design
  s.WriteBool(false);
}

TEST_F(SpawnRequests, AnAnnouncedCarThatCannotBeMadeLeavesTheSlotWithout) {
  CarSpawnMessages::SetItemReferenceReader(&ReadItem);
  struct Case {
    u32 slot, defIndex, cutBits;
    bool designRead;  // the design reached the slot's record
  } cases[] = {
      {3, 60000, 0, true},   // no such definition
      {32, 0, 0, false},     // a slot past the table
      {3, 0, 40, false},     // cut inside the transform
      {3, 0, 200, false},    // cut inside the strings
  };
  for (const Case& k : cases) {
    PlayerTable::Clear();
    BitStream s;
    Announcement(s, k.slot, k.defIndex);
    if (k.cutBits) s.bitsUsed = k.cutBits;
    EXPECT_EQ(CarSpawnMessages::CL_OnPlayerCarSpawned(s), nullptr) << k.slot << " " << k.cutBits;
    EXPECT_EQ(s.readOffset, s.bitsUsed);
    EXPECT_EQ(PlayerTable::At(3).carDesign, k.designRead ? 77u : 0u) << k.cutBits;
  }
  // Without the designs' readers nothing is read.
  CarSpawnMessages::SetItemReferenceReader(nullptr);
  PlayerTable::Clear();
  BitStream s;
  Announcement(s, 3, 0);
  EXPECT_EQ(CarSpawnMessages::CL_OnPlayerCarSpawned(s), nullptr);
  EXPECT_EQ(PlayerTable::At(3).carDesign, 0u);
}

}  // namespace
}  // namespace Game_App_CarSpawnMessages_test
