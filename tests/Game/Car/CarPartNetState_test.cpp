// A car part's replication: the bytes of the wire at their edges, the channels' golden bits, a tree of
// parts rebuilt on a client by network ids whatever their order, the refusals of unknown or looping
// parents and of a perk outside the table, and the skip test.
#include <map>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Car/CarPartNetState.h"
#include "GameShared/Durnvale/PartOrientationTable.h"

namespace Game_Car_CarPartNetState_test {
namespace carpartnetstate_test {

using car_test::CarFixture;

TEST(CarPartNetBytes, UnitYawAndPitchAtTheirEdges) {
  struct Case {
    f32 v;
    u8 b;
    f32 back;
  };
  for (const Case& c : {Case{180.0f, 255, 180.0f}, Case{-180.0f, 0, -180.0f}, Case{0.0f, 128, 0.705882f},
                        Case{500.0f, 255, 180.0f}, Case{std::nanf(""), 0, -180.0f}}) {
    EXPECT_EQ(CarPartNet::EncodeYaw(c.v), c.b) << c.v;
    EXPECT_NEAR(CarPartNet::DecodeYaw(c.b), c.back, 1e-4f) << c.v;
  }
  EXPECT_EQ(CarPartNet::EncodeUnit(1.0f), 255);
  EXPECT_EQ(CarPartNet::EncodeUnit(0.5f), 128);  // trunc(127.5 + 0.5)
  EXPECT_EQ(CarPartNet::EncodeUnit(2.0f), 255);  // a level past 1 is clamped when written
  EXPECT_EQ(CarPartNet::EncodeUnit(-1.0f), 0);
  EXPECT_EQ(CarPartNet::EncodePitch(90.0f), 255);
  EXPECT_FLOAT_EQ(CarPartNet::DecodePitch(0), -90.0f);
}

// Parts in a yard with network ids, and a client side that finds them by id.
class CarPartNet : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_context.lookup.find = [](void* ctx, u32 id) -> EngineEntity* {
      auto& ids = *static_cast<std::map<u32, EngineEntity*>*>(ctx);
      auto it = ids.find(id);
      return it == ids.end() ? nullptr : it->second;
    };
    m_context.lookup.context = &m_clientIds;
  }
  void TearDown() override {
    CarPartNetBlocks() = CarPartNetBlockHooks();
    CarFixture::TearDown();
  }
  CarPart* Part(u32 networkId, std::map<u32, EngineEntity*>& ids, const Vec3& at = Vec3(0, 3, 0)) {
    CarPart* p = AsCarPart(Make("Decor", At(at), nullptr));
    EXPECT_NE(p, nullptr);
    p->m_networkId = networkId;
    ids[networkId] = p;
    return p;
  }
  struct Wire {
    std::vector<u8> bytes;
    u32 bits = 0;
  };
  static Wire Write(CarPart& p, i32 channel) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext c;
    c.channel = channel;
    p.WriteNetState(c, w);
    Wire wire;
    wire.bits = out.bitsUsed;
    wire.bytes.assign(out.data, out.data + out.BytesUsed());
    return wire;
  }
  bool Read(CarPart& p, i32 channel, const Wire& wire, f64 serverTime = 0.0) {
    BitStream in(wire.bytes.data(), static_cast<u32>(wire.bytes.size())), copy;
    in.bitsUsed = wire.bits;
    BitStreamDelta r(nullptr, &copy, nullptr, &in);
    SnapshotContext c = m_context;
    c.channel = channel;
    c.serverTime = serverTime;
    return p.ReadNetState(c, r) && !r.failed;
  }
  std::map<u32, EngineEntity*> m_serverIds, m_clientIds;
  SnapshotContext m_context;
};

TEST_F(CarPartNet, ChannelOneGoldenBits) {
  // A mirrored part at orientation 23 on a parent of network id 40, repair allowed, no cover (-1).
  CarPart* parent = Part(40, m_serverIds);
  CarPart* part = Part(41, m_serverIds);
  ASSERT_TRUE(parent->AttachChild(part, 0));
  Transform local;
  local.position = Vec3(0.5f, -0.25f, 1.0f);
  local.rotation = Quat::FromMatrix(PartOrientationTable::Get(23));
  local.scale = Vec3(-1, 1, 1);
  ASSERT_TRUE(part->SetLocalTransform(local));
  part->m_orientationIndex = 23;
  part->m_repairMark = true;
  part->m_weldedInBattle = true;
  part->m_indicatorsHidden = false;
  const Wire wire = Write(*part, 1);
  // The same layout written field by field.
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  w.WriteU8Sticky(0);   // the item: with no item table loaded the part's item travels as none
  w.WriteVarUInt32(0);  // cover -1 travels as 0
  w.WriteVarUInt32(0);
  w.WriteBool(false);  // power
  w.WriteBool(false);  // collision ignored
  w.WriteBool(true);   // welded in battle
  w.WriteU8Sticky(1);
  w.WriteVarUInt32(41);  // parent id + 1
  w.WriteDelta64(ShortVec3::Pack(local.position));
  w.WriteBits(23, 5);
  w.WriteBool(true);  // mirrored
  w.WriteBool(false);  // disabled
  w.WriteBool(false);  // indicators hidden
  ASSERT_EQ(wire.bits, out.bitsUsed);
  EXPECT_EQ(wire.bytes, std::vector<u8>(out.data, out.data + out.BytesUsed()));
  // Read back on a client part whose parent exists there: orientation 23 and the mirror come back.
  CarPart* clientParent = Part(40, m_clientIds);
  CarPart* clientPart = Part(41, m_clientIds, Vec3(5, 3, 0));
  ASSERT_TRUE(Read(*clientPart, 1, wire));
  EXPECT_EQ(clientPart->Parent(), clientParent);
  EXPECT_EQ(clientPart->m_orientationIndex, 23);
  EXPECT_LT(clientPart->GetLocalTransform().scale.x, 0.0f);
  EXPECT_NEAR(clientPart->GetLocalTransform().position.z, 1.0f, 1e-3f);
  EXPECT_TRUE(clientPart->m_weldedInBattle);
  EXPECT_FALSE(clientPart->m_indicatorsHidden);
}

TEST_F(CarPartNet, ChannelZeroPerkTimersAndDamagePhase) {
  CarPart* parent = Part(10, m_serverIds);
  CarPart* part = Part(11, m_serverIds);
  ASSERT_TRUE(parent->AttachChild(part, 0));
  part->m_perkDefIndex = 3;
  part->m_perkMechanics = 6;
  part->m_perkActive = true;
  part->perk.stack = 300;  // one byte on the wire: clamped
  part->perk.value = 2.5f;
  part->m_perkProgress = 0.75f;
  part->m_perkTimer = 104.0;
  part->m_perkTimer2 = 0.0;
  part->m_damageAllowedTime = 2.0f;
  part->m_damageAllowed = false;
  part->m_hasHealthFx = true;
  HealthComponentType::GetOrAdd(part)->resists.maxHealth = 80.0f;
  HealthComponentType::GetOrAdd(part)->resists.health = 20.0f;
  const Wire wire = Write(*part, 0);
  Part(10, m_clientIds);
  CarPart* client = Part(11, m_clientIds, Vec3(5, 3, 0));
  HealthComponent& clientHealth = *HealthComponentType::GetOrAdd(client);
  clientHealth.resists.maxHealth = 50.0f;
  clientHealth.resists.health = 50.0f;
  // No perk table on the client: the index is outside it and the whole channel is refused.
  CarPartNetBlocks().perkDefCount = nullptr;
  {
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(Read(*client, 0, wire));
    EXPECT_TRUE(log.Has(LOG_ERROR, "perk 3 outside the perk table"));
  }
  EXPECT_EQ(client->m_perkDefIndex, -1);
  EXPECT_EQ(client->Parent(), nullptr);
  EXPECT_TRUE(client->m_damageAllowed);
  EXPECT_FLOAT_EQ(clientHealth.resists.maxHealth, 50.0f);  // read before the refusal, yet kept
  EXPECT_FLOAT_EQ(clientHealth.resists.health, 50.0f);
  CarPartNetBlocks().perkDefCount = [] { return 4u; };
  ASSERT_TRUE(Read(*client, 0, wire, 100.0));
  EXPECT_EQ(client->m_perkDefIndex, 3);
  EXPECT_TRUE(client->m_perkActive);
  EXPECT_EQ(client->perk.stack, 255);
  EXPECT_FLOAT_EQ(client->perk.value, 2.5f);
  EXPECT_DOUBLE_EQ(client->m_perkTimer, 104.0 - 100.0 + g_FrameTimer.gameTime);  // shifted by the clocks
  EXPECT_EQ(client->m_perkTimer2, 0.0);                                          // 0 stays unset
  EXPECT_FALSE(client->m_damageAllowed);
  EXPECT_FLOAT_EQ(clientHealth.resists.maxHealth, 80.0f);
  EXPECT_NEAR(clientHealth.resists.health, 20.0f, 0.01f);
}

TEST_F(CarPartNet, ATwelvePartTreeRebuildsOutOfOrderAndBadParentsAreRefused) {
  // Server: part i hangs on part (i - 1) / 2 (part 0 on nothing), ids 100 + i.
  std::vector<CarPart*> server, client;
  for (u32 i = 0; i < 12; ++i) server.push_back(Part(100 + i, m_serverIds, Vec3(static_cast<f32>(i), 3, 0)));
  for (u32 i = 1; i < 12; ++i) {
    ASSERT_TRUE(server[(i - 1) / 2]->AttachChild(server[i], 0));
    server[i]->m_orientationIndex = static_cast<i32>(i);
    Transform t;
    t.position = Vec3(0, 0.5f * static_cast<f32>(i), 0);
    t.rotation = Quat::FromMatrix(PartOrientationTable::Get(static_cast<i32>(i)));
    ASSERT_TRUE(server[i]->SetLocalTransform(t));
  }
  for (u32 i = 0; i < 12; ++i) client.push_back(nullptr);
  LogCapture log(LOG_ERROR);
  auto refusals = [&log] {
    u32 n = 0;
    for (auto& l : log.lines) n += l.second.find("Cannot find network synced entity with id") != std::string::npos;
    return n;
  };
  // A part whose parent is not there yet is refused, logged once however often its record comes.
  client[11] = Part(111, m_clientIds, Vec3(11, 9, 0));
  for (u32 k = 0; k < 3; ++k) EXPECT_TRUE(Read(*client[11], 0, Write(*server[11], 0)));
  EXPECT_EQ(refusals(), 1u);
  EXPECT_EQ(client[11]->Parent(), nullptr);
  // The client hears the parts deepest first: every one names a parent made after it, then a second
  // round attaches them all.
  for (u32 pass = 0; pass < 2; ++pass)
    for (i32 i = 10; i >= 0; --i) {
      if (!client[i]) client[i] = Part(100 + i, m_clientIds, Vec3(static_cast<f32>(i), 9, 0));
      EXPECT_TRUE(Read(*client[i], 0, Write(*server[i], 0)));
    }
  EXPECT_TRUE(Read(*client[11], 0, Write(*server[11], 0)));
  EXPECT_EQ(refusals(), 11u);
  for (u32 i = 1; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(client[i]->Parent(), client[(i - 1) / 2]);
    EXPECT_EQ(client[i]->m_orientationIndex, static_cast<i32>(i));
    EXPECT_NEAR(client[i]->GetLocalTransform().position.y, 0.5f * static_cast<f32>(i), 1e-3f);
  }
  // A parent that is the part itself or one of its descendants is refused (it would make the tree a
  // loop); the part stays where it is.
  for (CarPart* wrong : {client[1], client[3], client[7]}) {
    m_clientIds[100] = wrong;
    log.lines.clear();
    EXPECT_TRUE(Read(*client[1], 0, Write(*server[1], 0)));
    EXPECT_EQ(client[1]->Parent(), client[0]);
    EXPECT_TRUE(log.Has(LOG_ERROR, "is the part or one of its children"));
    client[1]->m_attachRefusalLogged = false;
  }
}

TEST_F(CarPartNet, SkipTable) {
  CarPart* part = Part(7, m_serverIds);
  struct Case {
    const char* name;
    u32 power;
    bool healthFx, repair;
    i32 channel;
    u32 counter;
    bool skip;
  };
  const Case cases[] = {
      {"settled", 0, false, false, 0, 0, true},
      {"settled, no history", 0, false, false, 1, 0xFFFFFFFFu, true},
      {"powered, 9 skipped", 1, false, false, 0, 9, true},
      {"powered, 10 skipped", 1, false, false, 0, 10, false},
      {"powered, no history", 1, false, false, 0, 0xFFFFFFFFu, false},
      {"health effect, 3 skipped", 0, true, false, 1, 3, true},
      {"repair mark, channel 1", 0, false, true, 1, 0, false},
      {"repair mark, channel 0", 0, false, true, 0, 0, true},
  };
  static u32 s_power = 0;
  CarPartNetBlocks().powerLevel = [](const CarPart&) { return s_power; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_power = c.power;
    part->m_hasHealthFx = c.healthFx;
    part->m_repairMark = c.repair;
    EXPECT_EQ(part->CanSkipNetChannel(c.channel, c.counter), c.skip);
  }
  s_power = 0;
  part->m_hasHealthFx = false;
  part->m_repairMark = false;
  part->m_noDamageAllowedTime = 1.0f;  // a damage phase keeps it in every snapshot
  EXPECT_FALSE(part->CanSkipNetChannel(0, 0));
  part->m_noDamageAllowedTime = 0.0f;
  part->m_perkDefIndex = 0;
  part->m_perkMechanics = 2;
  EXPECT_FALSE(part->CanSkipNetChannel(0, 0));
}

}  // namespace carpartnetstate_test
}  // namespace Game_Car_CarPartNetState_test
