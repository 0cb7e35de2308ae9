// The chain sound: the point nearest the listener on its straight segments (the earlier segment on a
// tie) and on its Catmull-Rom spline, the sound moved there, and its record (parent and node network
// ids; a node count past ten dropped, the last good list kept).
#include "Game/GameEntity/ChainSound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "ContentFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_ChainSound_test {
namespace {

// Fixture for the chain tests: a content world with a game entity class registry and a fake sound
// system whose listener the tests move by hand. Entities given network ids are kept in a list,
// because TearDown has to take them out of the entity list itself.
class ChainSoundTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    postDef = Def(BaseEntity::s_class, "post_def");
  }
  void TearDown() override {
    // Walked before the base teardown because it reads each entity. An entity is taken out only if
    // it still has an id and the list still maps that id to it, so one already taken out, or whose
    // id has passed to another, is left alone.
    for (EngineEntity* e : numbered)
      if (e->NetworkId() != kNoNetworkId && EntityList::GetByNetworkId(e->NetworkId()) == e) EntityList::Remove(e);
    ContentFixture::TearDown();
  }
  // The default fields name a sound, which gives the chain a cue at spawn. Passing an empty string
  // leaves the sound out, as the record test does.
  ChainSound* Chain(const char* fields = "sound_name = 'rail_hum'") {
    return static_cast<ChainSound*>(Make(*Def(ChainSound::s_class, "chain_def", fields), "chain", Vec3()));
  }
  // A networked post gets its id in the order of the calls, which the pinned ids in the record
  // test depend on.
  EngineEntity* Post(const Vec3& at, bool networked = false) {
    EngineEntity* e = Make(*postDef, "post", at);
    if (networked) {
      EntityList::AddForceId(e, EntityList::kNone, 0);
      numbered.push_back(e);
    }
    return e;
  }
  // Writes the chain's record with no baseline and copies the bytes out, since the stream dies
  // with the function. BytesUsed covers a last byte that is only partly filled.
  static std::vector<u8> Written(ChainSound* c) {
    BitStream bits, copy;
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    c->WriteNetState(SnapshotContext(), out);
    return std::vector<u8>(bits.data, bits.data + bits.BytesUsed());
  }
  // Passes on the result of ReadNetState: false for a record that ends early, but true for one
  // whose node list was merely refused.
  static bool Read(ChainSound* c, const std::vector<u8>& bytes) {
    BitStream in(bytes.data(), static_cast<u32>(bytes.size())), copy;
    BitStreamDelta delta(nullptr, &copy, nullptr, &in);
    return c->ReadNetState(SnapshotContext(), delta);
  }
  FakeSoundSystem sound;
  EntityDef* postDef = nullptr;
  std::vector<EngineEntity*> numbered;
};

TEST_F(ChainSoundTest, TheSoundSitsAtTheChainPointNearestTheListener) {
  ChainSound* c = Chain();
  // Two segments of length 10 that meet at a right angle in (10, 0, 0).
  for (const Vec3& p : {Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 10, 0)}) ASSERT_TRUE(c->AddNode(Post(p)));
  struct Case {
    Vec3 listener, expected;
  } cases[] = {
      {Vec3(5, 3, 0), Vec3(5, 0, 0)},
      {Vec3(12, 5, 0), Vec3(10, 5, 0)},
      {Vec3(7, 3, 0), Vec3(7, 0, 0)} /* 3 from both segments: the earlier one */,
      {Vec3(-4, -4, 0), Vec3(0, 0, 0)},
  };
  // For the listener (12, 5, 0) the first segment comes no nearer than its end, about 5.4 away,
  // while the second passes 2 away at (10, 5, 0). (-4, -4, 0) lies before the start, so the result
  // is clamped to the first node.
  for (const Case& k : cases) {
    const Vec3 got = c->NearestLinear(k.listener);
    EXPECT_NEAR((got - k.expected).Length(), 0.0f, 1e-4f) << k.listener.x << "," << k.listener.y;
  }
  // The spline runs through its nodes.
  EXPECT_NEAR((c->CatmullRomPoint(0, 0.0f) - Vec3(0, 0, 0)).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((c->CatmullRomPoint(1, 1.0f) - Vec3(10, 10, 0)).Length(), 0.0f, 1e-4f);
  // The listener stands on the middle node, which is on the curve, so the nearest point is the
  // node itself. The tolerance is wider here than for the straight segments.
  EXPECT_NEAR((c->NearestCatmullRom(Vec3(10, 0, 0)) - Vec3(10, 0, 0)).Length(), 0.0f, 0.01f);

  ASSERT_NE(c->CueInstance(), -1) << "the cue started at spawn";
  sound.listener = Vec3(5, 3, 0);
  g_FrameTimer.gameDelta = 0.02f;
  // Think is what moves the sound: the listener was set after spawn, and its nearest point on the
  // first segment is (5, 0, 0).
  c->Think();
  EXPECT_NEAR((c->LastSoundPosition() - Vec3(5, 0, 0)).Length(), 0.0f, 1e-4f);
  c->Remove();
  EXPECT_EQ(c->CueInstance(), -1);
}

TEST_F(ChainSoundTest, ItsRecordCarriesTheNodeIdsAndRefusesAChainPastTen) {
  ChainSound* server = Chain("");
  EngineEntity* a = Post(Vec3(0, 0, 0), true);
  EngineEntity* b = Post(Vec3(0, 0, 5), true);
  ASSERT_TRUE(server->AddNode(a));
  ASSERT_TRUE(server->AddNode(b));
  const std::vector<u8> record = Written(server);
  // Pinned: the parent's id + 1 (0: none), the node count, then each node's network id + 1.
  ASSERT_EQ(a->NetworkId(), 1024u);
  // The expected bytes hold only for these ids, which are written as 1025 and 1027, so both are
  // asserted before the record is compared.
  ASSERT_EQ(b->NetworkId(), 1026u);
  EXPECT_EQ(record, (std::vector<u8>{0x00, 0x01, 0x40, 0x20, 0x90, 0x18, 0x20}));

  ChainSound* client = Chain("");
  client->m_stateFlags |= ENTITY_REPLICA;
  ASSERT_TRUE(Read(client, record));
  ASSERT_EQ(client->GetNodeCount(), 2u);
  EXPECT_EQ(client->NodeAt(1).id, b->NetworkId());
  // The record carries ids and no positions, so the length of 5 between (0, 0, 0) and (0, 0, 5)
  // has to be worked out from the posts themselves.
  EXPECT_FLOAT_EQ(client->NodeAt(1).length, 5.0f) << "the positions are refreshed after the read";
  EXPECT_EQ(Written(client), record) << "written back bit for bit";

  // Eleven nodes come from no chain.
  BitStream bits, copy;
  // Written by hand in the record's order: 0 for no parent, the count 11, then eleven ids, each
  // plus one.
  BitStreamDelta out(nullptr, &copy, &bits, nullptr);
  out.WriteVarUInt32(0);
  out.WriteU8Sticky(11);
  for (u32 i = 0; i < 11; ++i) out.WriteVarUInt32(a->NetworkId() + 1u);
  TestLog log;
  // The read still succeeds although the list is refused: an error is logged and the two nodes
  // read before stay.
  EXPECT_TRUE(Read(client, std::vector<u8>(bits.data, bits.data + bits.BytesUsed())));
  EXPECT_EQ(client->GetNodeCount(), 2u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "ChainSound::ReadNetState"));
  EXPECT_FALSE(Read(client, std::vector<u8>(record.begin(), record.begin() + 1))) << "a record cut short";
  EXPECT_EQ(client->GetNodeCount(), 2u);

  b->Remove();
  g_FrameTimer.gameDelta = 0.02f;
  server->Think();
  EXPECT_EQ(server->GetNodeCount(), 1u) << "a removed node drops out on the next think";
  client->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

}  // namespace
}  // namespace Game_GameEntity_ChainSound_test
