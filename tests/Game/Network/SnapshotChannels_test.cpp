// Which snapshots carry an entity's state: its channels' modes, its changes and the client's
// acknowledgements.
#include "Game/Network/SnapshotChannels.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"

namespace Game_Network_SnapshotChannels_test {
namespace {

// Counts its writes; its skip query leaves it out while `idle`.
class Counted : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void WriteNetState(const SnapshotContext&, BitStreamDelta& out) override {
    ++writes;
    out.WriteBool(true);
  }
  bool SkipInSnapshot(u32) const override { return idle; }
  u32 writes = 0;
  bool idle = false;
};
DURN_RTTI_CLASS(Counted, BaseEntity);

// A world system with one replicated channel in the mode given; counts its writes.
class CountedSystem : public EntityWorldSystem {
 public:
  explicit CountedSystem(u32 mode) {
    m_replication.channelCount = 1;
    SetReplicationChannel(0, mode);
  }
  void Update(const WorldSystemContext&) override {}
  void WriteNetState(BitStreamDelta& out) override {
    ++writes;
    out.WriteBool(true);
  }
  u32 writes = 0;
};

class SnapshotChannelsTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&Counted::s_class);
    def = MakeDef(Counted::s_class, "counted_def");
    SnapshotChannels::Install(&channels);
    channels.StartClient(1);
  }
  void TearDown() override {
    SnapshotChannels::Install(nullptr);
    // The ids were set by hand, not given by the network list.
    for (Counted* e : made) e->m_networkId = kNoNetworkId;
    EntityFixture::TearDown();
  }
  Counted* Make(u32 networkId, u32 mode) {
    EngineEntity* e =
        world.Container().CreateEntity(&def, Counted::s_class, entitytest::MakeGuid(++seed),
                                       entitytest::Name("counted"), 3, nullptr, Transform(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(Counted::s_class));
    Counted* c = static_cast<Counted*>(e);
    c->SetReplicationChannel(0, mode);
    c->m_networkId = networkId;
    channels.RegisterEntity(*c);
    made.push_back(c);
    return c;
  }
  // One snapshot for client 1: whether each entity was written; then the client acknowledges it when
  // asked to.
  std::vector<bool> Snapshot(std::initializer_list<Counted*> entities, bool acknowledge) {
    const u32 number = channels.BeginSnapshot(1);
    BitStream copy, wire;
    BitStreamDelta out(nullptr, &copy, &wire, nullptr);
    std::vector<bool> written;
    for (Counted* e : entities) written.push_back(channels.WriteEntity(1, *e, SnapshotContext{}, out));
    if (acknowledge) channels.Acknowledge(1, number);
    return written;
  }

  // Whether the system was written into one snapshot of the client (acknowledged when asked).
  bool SystemSnapshot(u32 client, u32 id, bool acknowledge) {
    const u32 number = channels.BeginSnapshot(client);
    BitStream copy, wire;
    BitStreamDelta out(nullptr, &copy, &wire, nullptr);
    const bool written = channels.WriteWorldSystem(client, id, out);
    if (acknowledge) channels.Acknowledge(client, number);
    return written;
  }

  SnapshotChannels channels;
  std::vector<Counted*> made;
  EntityDef def;
  u8 seed = 0;
};

TEST_F(SnapshotChannelsTest, OnDemandStateTravelsFromItsChangeUntilAcknowledged) {
  Counted* onDemand = Make(10, SnapshotChannels::kOnDemand);
  Counted* automatic = Make(11, SnapshotChannels::kAuto);
  // A new entity's state goes out until a snapshot that carried it is acknowledged.
  EXPECT_EQ(Snapshot({onDemand, automatic}, false), (std::vector<bool>{true, true}));
  EXPECT_EQ(Snapshot({onDemand, automatic}, true), (std::vector<bool>{true, true}));
  EXPECT_EQ(Snapshot({onDemand, automatic}, true), (std::vector<bool>{false, true}));
  // A net-sync request marks it again.
  onDemand->RequestNetSync(0xFFFFFFFFu);
  EXPECT_EQ(Snapshot({onDemand}, true), std::vector<bool>{true});
  EXPECT_EQ(Snapshot({onDemand}, true), std::vector<bool>{false});
  EXPECT_EQ(onDemand->writes, 3u);
  // An automatic channel asks the entity; a change not yet carried is written regardless.
  automatic->idle = true;
  EXPECT_EQ(Snapshot({automatic}, true), std::vector<bool>{false});
  automatic->RequestNetSync(0xFFFFFFFFu);
  EXPECT_EQ(Snapshot({automatic}, true), std::vector<bool>{true});
  EXPECT_EQ(Snapshot({automatic}, true), std::vector<bool>{false});
}

// Switching the channel of a moving body to on-demand stops its state from being written until it
// changes; switching back to automatic offers it again without a change.
TEST_F(SnapshotChannelsTest, ASwitchedChannelChangesWhatIsWritten) {
  Counted* body = Make(20, SnapshotChannels::kAuto);
  EXPECT_EQ(Snapshot({body}, true), std::vector<bool>{true});
  ASSERT_TRUE(body->SetReplicationChannel(0, SnapshotChannels::kOnDemand));
  EXPECT_EQ(channels.Find(1, 20, 0)->mode, SnapshotChannels::kOnDemand);
  EXPECT_EQ(Snapshot({body}, true), std::vector<bool>{false}) << "becoming on-demand marks nothing";
  ASSERT_TRUE(body->SetReplicationChannel(0, SnapshotChannels::kAuto));
  EXPECT_EQ(Snapshot({body}, true), std::vector<bool>{true});
  // A client served later gets the entity once it registers; a released entity has no channels.
  channels.StartClient(2);
  EXPECT_EQ(channels.Find(2, 20, 0), nullptr);
  channels.RegisterEntity(*body);
  ASSERT_NE(channels.Find(2, 20, 0), nullptr);
  EXPECT_NE(channels.Find(2, 20, 0)->dirtyNumber, 0u);
  channels.ReleaseEntity(*body);
  EXPECT_EQ(channels.Find(1, 20, 0), nullptr);
  EXPECT_EQ(Snapshot({body}, true), std::vector<bool>{false});
}

// A world system's on-demand state reaches a client that starts after it registered, then only after
// the system marks a change; one registered while the client is served waits for its first change.
// Its Auto channel goes into every snapshot, and settings changes reach its channels.
TEST_F(SnapshotChannelsTest, WorldSystemsTravelOnTheirOwnChannels) {
  CountedSystem warnings(SnapshotChannels::kOnDemand);
  CountedSystem clock(SnapshotChannels::kAuto);
  channels.RegisterWorldSystem(256, warnings);
  EXPECT_FALSE(SystemSnapshot(1, 256, true)) << "registered while served: nothing to send yet";
  warnings.MarkNetDirty();
  EXPECT_TRUE(SystemSnapshot(1, 256, false));
  EXPECT_TRUE(SystemSnapshot(1, 256, true)) << "again until acknowledged";
  EXPECT_FALSE(SystemSnapshot(1, 256, true));

  channels.StartClient(3);
  EXPECT_TRUE(SystemSnapshot(3, 256, true)) << "a joining client gets the state once";
  EXPECT_FALSE(SystemSnapshot(3, 256, true));
  EXPECT_EQ(warnings.writes, 3u);

  channels.RegisterWorldSystem(257, clock);
  EXPECT_TRUE(SystemSnapshot(1, 257, true));
  EXPECT_TRUE(SystemSnapshot(1, 257, true));
  ASSERT_TRUE(clock.SetReplicationChannel(0, SnapshotChannels::kOnDemand));
  EXPECT_EQ(channels.FindSystemChannel(1, 257, 0)->mode, SnapshotChannels::kOnDemand);
  EXPECT_FALSE(SystemSnapshot(1, 257, true)) << "becoming on-demand marks nothing";

  // An entity whose network id equals a system's id keeps its own channels.
  Counted* namesake = Make(256, SnapshotChannels::kOnDemand);
  EXPECT_EQ(Snapshot({namesake}, true), std::vector<bool>{true});
  EXPECT_FALSE(SystemSnapshot(1, 256, true));

  CountedSystem stray(SnapshotChannels::kOnDemand);
  stray.MarkNetDirty();  // not registered: nobody to send to
  EXPECT_FALSE(SystemSnapshot(1, 258, true));
  channels.ReleaseWorldSystems();
  EXPECT_EQ(channels.FindSystemChannel(1, 256, 0), nullptr);
  EXPECT_DEATH(channels.RegisterWorldSystem(512, stray), "");
}

}  // namespace
}  // namespace Game_Network_SnapshotChannels_test
