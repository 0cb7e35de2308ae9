// The blow effect message: its exact length, the compact network id, the direction words, the round
// trip to a client's player and the messages that do not read.
#include "Game/Entity/BlowEffectMessage.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Entity_BlowEffectMessage_test {
namespace {
// Globals, because the player and broadcaster hooks are lambdas that capture nothing; SetUp
// empties both.
std::vector<BlowEffectPlay> g_played;
std::vector<u32> g_broadcastBits;

class BlowMessage : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
    std::vector<EntityDefEntry> entries(3);
    const char* names[] = {"barrel", "crate", "tower"};
    for (int i = 0; i < 3; ++i) {
      entries[i].nameId = NameTable::Intern(StringView(names[i]));
      entries[i].classRecord = &BaseEntity::s_class;
    }
    // The position in this list becomes the index that travels in the message: barrel 0, crate 1,
    // tower 2. Index 3 is therefore the first one out of range.
    defs.AddDefinitions(entries.data(), 3);
    EntityDefTable::Install(&defs);
    g_played.clear();
    g_broadcastBits.clear();
    BlowEffects::SetPlayer([](const BlowEffectPlay& p) { g_played.push_back(p); });
  }
  void TearDown() override {
    BlowEffects::SetPlayer(nullptr);
    BlowEffects::SetBroadcaster(nullptr);
    for (EngineEntity* e : made) e->m_networkId = kNoNetworkId;  // ids given by hand, not by the entity list
    world.Shutdown();
    // The world goes first because its entities point at these definitions, then the table is
    // uninstalled, and only then is it cleared; Clear has to report success.
    EntityDefTable::Install(nullptr);
    EXPECT_TRUE(defs.Clear());
    EntitySystem::Shutdown();
  }
  EngineEntity* Tower(u32 netId) {
    Transform t = Transform::Identity();
    t.position = Vec3(10.5f, -3.25f, 200.0f);
    t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.5f);
    t.scale = Vec3(1.0f, 2.0f, 0.5f);
    EngineEntity* e = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("tower"))),
                                                     BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    e->m_networkId = netId;
    // The bounds are off centre, so extents and centre are told apart: x from -1 to 3 gives 2 and
    // 1, and y from 0 to 4 gives 2 and 2.
    e->m_localBoundsMin = Vec3(-1, 0, -2);
    e->m_localBoundsMax = Vec3(3, 4, 2);
    e->m_fadeGroup = 3;
    made.push_back(e);
    return e;
  }
  // The breakable flag is left at its default between two flags that are set, so a mix-up of the
  // flags in the message would show after the round trip.
  BlowEffectParams Params(const Vec3& direction) {
    BlowEffectParams p;
    p.center = Vec3(0, 1, 0);
    p.direction = direction;
    p.force = 12.5f;
    p.innerRadius = 1.0f;
    p.outerRadius = 6.0f;
    p.velocity = Vec3(3, 0, -4);
    p.suicide = true;
    p.inAir = true;
    return p;
  }
  EntityWorld world;
  EntityDefTable defs;
  std::vector<EngineEntity*> made;
};

TEST_F(BlowMessage, TheMessageHasItsExactLengthForNarrowAndWideNetworkIds) {
  struct Case {
    u32 netId;
    bool wide;
  } cases[] = {{5, false}, {65534, false}, {65535, true}, {70000, true}};
  // The id travels plus one, and the narrow form has 16 bits: 65534 becomes 65535 and still fits,
  // 65535 becomes 65536 and needs the wide form.
  for (const Case& c : cases) {
    EngineEntity* e = Tower(c.netId);
    BitStream m;
    BlowEffects::WriteMessage(m, e, Params(Vec3(0, 1, 0)), nullptr);
    EXPECT_EQ(m.bitsUsed, BlowEffects::MessageBits(c.wide)) << c.netId;
    // The compact id sits before the last 32 bits: its flag bit and value.
    BitStream r(m.data, m.BytesUsed());
    // Counted from the end: the last 32 bits, then one flag bit with 16 or 32 bits of value, which
    // makes 17 or 33.
    r.readOffset = m.bitsUsed - 32 - (c.wide ? 33 : 17);
    EXPECT_EQ(r.ReadBit(), c.wide);
    const u32 value = c.wide ? r.ReadUInt32Value() : r.ReadU16Value();
    EXPECT_EQ(value, c.netId + 1);
  }
  // The two lengths differ by 16 bits, the gap between a 16 and a 32 bit id. They are fixed
  // numbers so that a change of the layout is noticed.
  EXPECT_EQ(BlowEffects::MessageBits(false), 637u);
  EXPECT_EQ(BlowEffects::MessageBits(true), 653u);
}

TEST_F(BlowMessage, DirectionsTravelAsTheirWords) {
  struct Case {
    Vec3 direction;
    u32 word;
  } cases[] = {{Vec3(0, 1, 0), 0xFFFE7FFFu}, {Vec3(0, 0, 0), 0x3FFF7FFFu}};
  // The zero direction has no length to normalize, yet it must give a fixed word of its own and
  // not garbage.
  for (const Case& c : cases) {
    EngineEntity* e = Tower(5);
    BitStream m;
    BlowEffects::WriteMessage(m, e, Params(c.direction), nullptr);
    BitStream r(m.data, m.BytesUsed());
    // Skips the 408 bits ahead of the direction, beginning with the 8 bit message id and the 16
    // bit definition index. Any change to an earlier field has to be carried over here.
    r.readOffset = 8 + 16 + 64 + 32 + 96 + 64 + 64 + 64;
    EXPECT_EQ(r.ReadUInt32Value(), c.word);
  }
}

TEST_F(BlowMessage, AClientPlaysWhatTheServerSent) {
  BlowEffects::SetBroadcaster([](const BitStream& m) {
    g_broadcastBits.push_back(m.bitsUsed);
    return true;
  });
  EngineEntity* e = Tower(70000);
  BlowEffects::PlayAndBroadcast(e, Params(Vec3(0, 1, 0)), nullptr);
  ASSERT_EQ(g_played.size(), 1u) << "played on the server too";
  ASSERT_EQ(g_broadcastBits.size(), 1u);
  EXPECT_EQ(g_broadcastBits[0], BlowEffects::MessageBits(true));

  BitStream m;
  BlowEffects::WriteMessage(m, e, Params(Vec3(0, 1, 0)), nullptr);
  // Server and client share this one world. Clearing the id after writing keeps the receiver from
  // finding the tower, so the definition and transform must come from the message alone.
  e->m_networkId = kNoNetworkId;  // the client has no copy: played without the entity's flags
  BitStream in(m.data, m.BytesUsed());
  u8 id = 0;
  // OnMessage expects the id byte to be consumed already; the other tests step over it by setting
  // the read offset to 8.
  ASSERT_TRUE(in.ReadU8(id));
  EXPECT_EQ(id, BlowEffects::kMessageId);
  ASSERT_TRUE(BlowEffects::OnMessage(in, &world));
  ASSERT_EQ(g_played.size(), 2u);
  const BlowEffectPlay& p = g_played[1];
  EXPECT_EQ(p.def, defs.Find(NameTable::Intern(StringView("tower"))));
  EXPECT_EQ(p.def->index, 2u);
  // Fields compared with a tolerance lose some precision on the way, while scale and force are
  // expected back as the floats that were sent.
  EXPECT_NEAR(p.transform.position.x, 10.5f, 0.01f);
  EXPECT_NEAR(p.transform.position.z, 200.0f, 0.05f);
  EXPECT_FLOAT_EQ(p.transform.scale.y, 2.0f);
  EXPECT_NEAR(p.extents.x, 2.0f, 0.01f);
  EXPECT_NEAR(p.centre.y, 2.0f, 0.01f);
  EXPECT_NEAR(p.params.direction.y, 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(p.params.force, 12.5f);
  EXPECT_NEAR(p.params.velocity.z, -4.0f, 0.01f);
  EXPECT_TRUE(p.params.suicide);
  EXPECT_FALSE(p.params.breakable);
  EXPECT_TRUE(p.params.inAir);
  EXPECT_EQ(p.fadeGroup, 3u);
  // The effect plays on layer 1 although the tower was made with layer mask 3.
  EXPECT_EQ(p.layer, 1u);
  EXPECT_EQ(p.entity, nullptr);

  // Without a network id nothing is sent; without a broadcaster neither.
  BlowEffects::PlayAndBroadcast(e, Params(Vec3()), nullptr);
  EXPECT_EQ(g_broadcastBits.size(), 1u);
  BlowEffects::SetBroadcaster(nullptr);
  e->m_networkId = 5;
  BlowEffects::PlayAndBroadcast(e, Params(Vec3()), nullptr);
  EXPECT_EQ(g_broadcastBits.size(), 1u);
  // Two plays came from above and one from each of the last two calls: the local play happens
  // whether or not anything can be sent.
  EXPECT_EQ(g_played.size(), 4u);
}

TEST_F(BlowMessage, TheHighestWideIdReadsBackWithoutOverflow) {
  // 0x7FFFFFFF travels as 0x80000000; no entity has it here, so the effect plays on its own.
  EngineEntity* e = Tower(0x7FFFFFFFu);
  BitStream m;
  BlowEffects::WriteMessage(m, e, Params(Vec3(0, 1, 0)), nullptr);
  e->m_networkId = kNoNetworkId;
  BitStream in(m.data, m.BytesUsed());
  in.readOffset = 8;
  // Read as a signed number, 0x80000000 is the smallest 32 bit value, and taking one off again
  // would overflow; the arithmetic has to stay unsigned.
  ASSERT_TRUE(BlowEffects::OnMessage(in, &world));
  ASSERT_EQ(g_played.size(), 1u);
  EXPECT_EQ(g_played[0].entity, nullptr);
}

TEST_F(BlowMessage, AMessageThatDoesNotReadIsDroppedAndABadIndexSilently) {
  EngineEntity* e = Tower(5);
  BitStream m;
  BlowEffects::WriteMessage(m, e, Params(Vec3(0, 1, 0)), nullptr);
  TestLog log;
  // Cuts the message at 8, 13, 18 and so on up to 633 of 637 bits, so that breaks fall inside
  // fields and even four missing bits at the end are refused.
  for (u32 keep = 8; keep < m.bitsUsed; keep += 5) {
    BitStream in(m.data, (keep + 7) / 8);
    // The stream is built from whole bytes, rounded up: 13 bits take 2 bytes. Without the exact
    // count the reader would see 3 bits beyond the cut.
    in.bitsUsed = keep;
    in.readOffset = 8;
    EXPECT_FALSE(BlowEffects::OnMessage(in, &world)) << keep;
  }
  EXPECT_TRUE(g_played.empty()) << "never played from a cut message";
  EXPECT_TRUE(log.Has(LOG_ERROR, "BlowEffects::OnMessage"));

  // Index 3 of three definitions: dropped without a message.
  BitStream bad;
  bad.WriteU8(BlowEffects::kMessageId);
  bad.WriteU16(3);
  BitStream tail(m.data, m.BytesUsed());
  // The first 24 bits, message id and definition index, were just written by hand; the rest is
  // copied from the good message, so the index is all that is wrong.
  tail.readOffset = 24;
  bad.AppendUnread(tail);
  // The cut messages above have already logged errors, so silence is measured against the count at
  // this point and not against zero.
  const size_t lines = log.Count();
  BitStream in(bad.data, bad.BytesUsed());
  in.readOffset = 8;
  EXPECT_FALSE(BlowEffects::OnMessage(in, &world));
  EXPECT_EQ(log.Count(), lines);
  EXPECT_TRUE(g_played.empty());
}
}  // namespace
}  // namespace Game_Entity_BlowEffectMessage_test
