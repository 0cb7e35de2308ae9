// Entity notifications (163) and network entity removals (156): their bits on the wire, and what a
// client does with them.
#include "Game/Network/EntityNotifications.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/SnapshotManager.h"

namespace Game_Network_EntityNotifications_test {
namespace entitynotification_test {

// Records the notifications it gets and reads one byte of payload when there is one.
class Listener : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void OnEntityNotification(u32 number, BitStream& payload) override {
    numbers.push_back(number);
    if (payload.BitsLeftToRead() >= 8) bytes.push_back(payload.ReadU8Value());
  }
  std::vector<u32> numbers, bytes;
};
DURN_RTTI_CLASS(Listener, BaseEntity);

class EntityNotificationTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&Listener::s_class);
    world.SetNetworkSystem(&worldNetwork);
    EntityDefEntry entry;
    entry.nameId = entitytest::Name("listener_def");
    entry.classRecord = &Listener::s_class;
    defs.AddDefinitions(&entry, 1);
    const_cast<EntityDef*>(defs.At(0))->networkKind = 1;
    EntityDefTable::Install(&defs);
    manager.InstallListeners();
  }
  void TearDown() override {
    manager.RemoveListeners();
    for (Listener* e : made)
      if (!e->IsRemoved()) e->Remove();
    world.Container().SweepPendingDeletes();
    EntityDefTable::Install(nullptr);
    EngineFlags::SetBattleClient(false);
    EntityFixture::TearDown();
  }
  Listener* Make(bool level = false, const u32* id = nullptr) {
    EngineEntity* e = world.Container().CreateEntity(defs.At(0), Listener::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, id, level);
    EXPECT_TRUE(e && e->NetworkId() != kNoNetworkId);
    made.push_back(static_cast<Listener*>(e));
    return made.back();
  }
  int worldNetwork = 0;
  EntityDefTable defs;
  SnapshotManager manager;
  std::vector<Listener*> made;
};

// The id takes 17 bits while id + 1 fits 16 bits, else 33; an empty payload adds nothing; a payload
// read in part adds only its unread bits. Target 32 goes to every client and is not kept for replays.
TEST_F(EntityNotificationTest, TheMessageCarriesTheIdDefinitionNumberAndUnreadPayload) {
  FakeNetworkSystem net(true);
  EntityList::SetCounterForTest(0, 32767);
  Listener* short17 = Make();  // 65534
  EntityList::SetCounterForTest(1, 32767);
  Listener* long33 = Make(true);  // 65535
  ASSERT_EQ(short17->NetworkId(), 65534u);
  ASSERT_EQ(long33->NetworkId(), 65535u);
  BitStream partly;
  partly.WriteU8(0xAA);
  partly.WriteU8(0x5C);
  partly.ReadU8Value();
  struct Case {
    Listener* entity;
    const BitStream* payload;
    u32 target;
    u32 bits;
  } cases[] = {
      {short17, nullptr, 32, 8 + 17 + 16 + 8},
      {long33, nullptr, 32, 8 + 33 + 16 + 8},
      {short17, &partly, 3, 8 + 17 + 16 + 8 + 8},
  };
  for (const Case& c : cases) {
    net.sent.clear();
    ASSERT_TRUE(EntityNotification::Send(c.entity->NetworkId(), 9, c.payload, c.target, true));
    ASSERT_EQ(net.sent.size(), 1u);
    const FakeNetworkSystem::Sent& s = net.sent[0];
    EXPECT_EQ(s.bits, c.bits) << c.entity->NetworkId();
    EXPECT_EQ(s.client, c.target < 32 ? i32(c.target) : -1);
    EXPECT_FALSE(s.replay);
    EXPECT_EQ(s.reliability, kNetReliableOrdered);
    BitStream in(s.bytes.data(), u32(s.bytes.size()));
    EXPECT_EQ(in.ReadU8Value(), EntityNotification::kNotificationId);
    EXPECT_EQ(u32(in.ReadCompactIndex()), c.entity->NetworkId());
    EXPECT_EQ(in.ReadU16Value(), 0u);
    EXPECT_EQ(in.ReadU8Value(), 9u);
    if (c.payload) {
      EXPECT_EQ(in.ReadU8Value(), 0x5Cu);
    }
  }
  EXPECT_FALSE(EntityNotification::Send(70000, 1, nullptr, 32, false)) << "no such entity";
  net.server = false;
  EXPECT_FALSE(EntityNotification::Send(short17->NetworkId(), 1, nullptr, 32, false)) << "only a server sends";
}

// A client hands a notification to its entity; one for an entity it does not have is logged and
// dropped. A removal the server orders is quiet, and a replicated child of the removed entity stays until
// its own order comes; a removal of its own is reported at FATAL.
TEST_F(EntityNotificationTest, AClientTakesNotificationsAndRemovals) {
  const u32 first = 5000, second = 5002, third = 5004;
  EngineFlags::SetBattleClient(true);
  Listener* a = Make(false, &first);
  Listener* b = Make(false, &second);
  Listener* child = Make(false, &third);
  ASSERT_TRUE(a->AttachChild(child));
  FakeNetworkSystem net(false);
  const auto message = [](u8 id, u32 netId, u16 def, i32 number, i32 payload) {
    std::vector<u8> bytes;
    BitStream m;
    m.WriteU8(id);
    m.WriteCompactIndex(i32(netId));
    m.WriteU16(def);
    if (number >= 0) m.WriteU8(u8(number));
    if (payload >= 0) m.WriteU8(u8(payload));
    bytes.assign(m.data, m.data + m.BytesUsed());
    return bytes;
  };
  const auto dispatch = [](const std::vector<u8>& bytes) {
    BitStream in(bytes.data(), u32(bytes.size()));
    return GameMessages::CL_OnMsg(in);
  };
  entitytest::LogCapture log;
  EXPECT_TRUE(dispatch(message(EntityNotification::kNotificationId, first, 0, 4, 0x33)));
  EXPECT_EQ(a->numbers, std::vector<u32>{4});
  EXPECT_EQ(a->bytes, std::vector<u32>{0x33});
  dispatch(message(EntityNotification::kNotificationId, 7000, 0, 2, 1));
  EXPECT_TRUE(log.Has(LOG_WARNING, "entity doesn't exist(def 'listener_def')"));
  dispatch(message(EntityNotification::kNotificationId, 7000, 900, 2, -1));
  EXPECT_TRUE(log.Has(LOG_WARNING, "netId 7000, but entity doesn't exist"));
  EXPECT_FALSE(log.Has(LOG_ERROR, "unread")) << "the payload of a missing entity is dropped whole";

  log.Clear();
  dispatch(message(EntityNotification::kRemovedId, first, 0, -1, -1));
  EXPECT_TRUE(a->IsRemoved());
  EXPECT_FALSE(child->IsRemoved()) << "a replicated child waits for the server's own order";
  EXPECT_EQ(child->Parent(), nullptr);
  dispatch(message(EntityNotification::kRemovedId, third, 0, -1, -1));
  EXPECT_TRUE(child->IsRemoved());
  EXPECT_FALSE(log.Has(LOG_FATAL, "Client remove network synchronized entity"));
  dispatch(message(EntityNotification::kRemovedId, first, 0, -1, -1));
  EXPECT_TRUE(log.Has(LOG_WARNING, "removing entity netId 5000 but it doesn't exist (def 'listener_def')"));
  b->Remove();
  EXPECT_TRUE(log.Has(LOG_FATAL, "Client remove network synchronized entity"));
  EXPECT_EQ(EntityNotification::RemovingOnServerOrder(), kNoNetworkId);
}

// A replicated entity removed on the server is removed on every client (156, reliable, not for
// replays); nothing goes out while the level's entities are taken down together.
TEST_F(EntityNotificationTest, TheServerTellsTheClientsOfARemoval) {
  FakeNetworkSystem net(true);
  Listener* e = Make();
  const u32 id = e->NetworkId();
  e->Remove();
  ASSERT_EQ(net.sent.size(), 1u);
  BitStream in(net.sent[0].bytes.data(), u32(net.sent[0].bytes.size()));
  EXPECT_EQ(in.ReadU8Value(), EntityNotification::kRemovedId);
  EXPECT_EQ(u32(in.ReadCompactIndex()), id);
  EXPECT_EQ(net.sent[0].client, -1);
  EXPECT_EQ(net.sent[0].reliability, kNetReliableOrdered);
  EXPECT_FALSE(net.sent[0].replay);
  Make();
  world.Container().Clear();
  made.clear();
  EXPECT_EQ(net.sent.size(), 1u);
}

}  // namespace entitynotification_test
}  // namespace Game_Network_EntityNotifications_test
