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
#include "Game/Entity/BaseEntity.h"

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

}  // namespace
