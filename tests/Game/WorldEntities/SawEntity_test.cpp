/*
 * Checks a saw through its life: the glow it gets on spawning, its listing and owner, whether it
 * can be targeted, its relationship group on the network, and its blow effect when killed. The
 * fixture installs a relationship table, a glow recorder and two blow effect callbacks in global
 * slots, and Saw() then spawns entities from small Lua definitions. Tests read the results from
 * the saw itself or from the recorders. The slots are global, so TearDown has to clear them before
 * the objects behind them are destroyed.
 */
#include "Game/WorldEntities/SawEntity.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/WorldEntities/Services/EntityGlowServices.h"
#include "HazardFixture.h"

namespace Game_WorldEntities_SawEntity_test {
namespace {

// Stores what the saw asks for without showing anything, so a test can compare the entity, time,
// intensity and render value of the requests.
struct GlowLog final : EntityGlowServices {
  void AttachGlow(EngineEntity* entity, f32 seconds, f32 intensity) override {
    glows.push_back({entity, seconds, intensity});
  }
  void SetRenderValue(EngineEntity* entity, u32 value) override { values.push_back({entity, value}); }
  struct Glow {
    EngineEntity* entity;
    f32 seconds, intensity;
  };
  struct Value {
    EngineEntity* entity;
    u32 value;
  };
  std::vector<Glow> glows;
  std::vector<Value> values;
};

struct Blows {
  std::vector<EngineEntity*> played;
  u32 broadcasts = 0;
};
// A static, because the callbacks capture nothing and could not reach a member of the fixture. It
// outlives each test, hence the reset in SetUp.
Blows& BlowLog() {
  static Blows log;
  return log;
}

class SawTest : public hazardtest::HazardFixture {
 protected:
  void SetUp() override {
    HazardFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&SawEntity::s_class);
    RelationshipTable::Install(&relations);
    EntityGlowServices::Install(&glow);
    BlowLog() = Blows{};
    BlowEffects::SetPlayer([](const BlowEffectPlay& play) { BlowLog().played.push_back(play.entity); });
    BlowEffects::SetBroadcaster([](const BitStream&) {
      ++BlowLog().broadcasts;
      return true;
    });
  }
  // The relationship table is withdrawn last, so it is still installed while the base fixture
  // tears down its world. The callbacks and the glow recorder are gone by then.
  void TearDown() override {
    BlowEffects::SetPlayer(nullptr);
    BlowEffects::SetBroadcaster(nullptr);
    EntityGlowServices::Install(nullptr);
    HazardFixture::TearDown();
    RelationshipTable::Install(nullptr);
  }
  SawEntity* Saw(const char* table = "{ }", bool damageable = false) {
    EntityDef& d = Definition(SawEntity::s_class, "saw_def", table);
    // Damage and health are set before Spawn because the saw takes them from its definition as it
    // is created.
    d.damageable = damageable;
    d.health = damageable ? 30.0f : 0.0f;
    EngineEntity* e = Spawn(d, "saw");
    // Confirms the class before the static_cast below relies on it.
    EXPECT_TRUE(e && e->IsA(SawEntity::s_class));
    return static_cast<SawEntity*>(e);
  }

  RelationshipTable relations;
  GlowLog glow;
};

// A missing glow_anim_ttl gives 3 seconds and a given one is raised to at least 0.1, so -5 and
// 0.05 both end up as 0.1 while 2.5 passes unchanged. The same number must reach the glow service.
TEST_F(SawTest, TheGlowLastsItsDefinitionTimeButNoLessThanATenth) {
  struct Case {
    const char* table;
    f32 seconds;
  } cases[] = {
      {"{ }", 3.0f},
      {"{ glow_anim_ttl = -5 }", 0.1f},
      {"{ glow_anim_ttl = 0.05 }", 0.1f},
      {"{ glow_anim_ttl = 0.1 }", 0.1f},
      {"{ glow_anim_ttl = 2.5 }", 2.5f},
  };
  for (const Case& c : cases) {
    // The recorder spans the whole loop, so it is emptied for the size checks below to count only
    // this case's saw.
    glow.glows.clear();
    glow.values.clear();
    SawEntity* saw = Saw(c.table);
    EXPECT_FLOAT_EQ(saw->GlowSeconds(), c.seconds) << c.table;
    ASSERT_EQ(glow.glows.size(), 1u) << c.table;
    EXPECT_EQ(glow.glows[0].entity, saw);
    EXPECT_FLOAT_EQ(glow.glows[0].seconds, c.seconds) << c.table;
    EXPECT_FLOAT_EQ(glow.glows[0].intensity, 1.0f);
    ASSERT_EQ(glow.values.size(), 1u);
    EXPECT_EQ(glow.values[0].value, SawEntity::kRenderValue);
    saw->Remove();
  }
}

TEST_F(SawTest, LiveSawsAreListedAndKeepTheirOwner) {
  SawEntity* level = Saw();
  SawEntity* spawned = Saw();
  BaseEntity* car = Box("car", Vec3(5, 0, 0));
  spawned->SetOwner(car->Handle());
  EXPECT_EQ(level->GetOwnerHandle(), kNoEntityHandle);
  EXPECT_EQ(spawned->GetOwnerHandle(), car->Handle());
  ASSERT_EQ(SawEntity::All().Size(), 2u);
  // Taken while the saw still exists. After the sweep the pointer is dangling, and only the handle
  // can be used to ask whether the entity is gone.
  const EntityHandle gone = level->Handle();
  level->Remove();
  // Remove only marks the entity. The sweep deletes it, and the list is checked after that.
  SweepPendingDeletes();
  ASSERT_EQ(EntityIdTable::Get(gone), nullptr);
  ASSERT_EQ(SawEntity::All().Size(), 1u);
  EXPECT_EQ(SawEntity::All()[0], spawned);
}

// A damageable saw joins the aggression targets unless its definition says "no_target".
TEST_F(SawTest, NoTargetKeepsTheSawOutOfTheTargets) {
  SawEntity* target = Saw("{ }", true);
  SawEntity* ignored = Saw("{ no_target = true }", true);
  // Not damageable, so it gets no target component even though its definition has no no_target.
  SawEntity* harmless = Saw("{ }", false);
  EXPECT_NE(AggroTargetComponentType::Get(target), nullptr);
  EXPECT_EQ(target->m_stateFlags & kEntityStateNotTargetable, 0);
  EXPECT_NE(ignored->m_stateFlags & kEntityStateNotTargetable, 0);
  EXPECT_EQ(AggroTargetComponentType::Get(harmless), nullptr);
}

TEST_F(SawTest, TheGroupTravelsAsOneByteAndABadOneIsRefused) {
  SawEntity* server = Saw();
  ASSERT_TRUE(server->SetRelationshipGroup(7));
  BitStream copy, out;
  // The same class serves both directions: given an out stream it writes, given an in stream, as
  // below, it reads.
  BitStreamDelta writer(nullptr, &copy, &out, nullptr);
  server->WriteNetState(SnapshotContext{}, writer);
  ASSERT_EQ(out.bitsUsed, 8u);

  SawEntity* client = Saw();
  // A group other than the 7 being sent, so the read has to change something to pass.
  ASSERT_TRUE(client->SetRelationshipGroup(2));
  {
    BitStream in(out.data, out.BytesUsed());
    BitStream c;
    BitStreamDelta reader(nullptr, &c, nullptr, &in);
    EXPECT_TRUE(client->ReadNetState(SnapshotContext{}, reader));
    EXPECT_EQ(client->RelationshipGroup(), 7);
  }
  // A group out of range is refused and the record still read; a lost stream reads nothing.
  for (u32 bytes : {1u, 0u}) {
    BitStream bad;
    bad.WriteU8(65);
    // The length picks the case. With 1 the reader finds the byte 65, refuses it with an error and
    // still returns true; with 0 the same buffer counts as empty and the read returns false
    // without that error.
    BitStream in(bad.data, bytes);
    BitStream c;
    BitStreamDelta reader(nullptr, &c, nullptr, &in);
    TestLog log;
    EXPECT_EQ(client->ReadNetState(SnapshotContext{}, reader), bytes == 1u);
    EXPECT_EQ(client->RelationshipGroup(), 7) << "the group held stays";
    EXPECT_EQ(log.Has(LOG_ERROR, "Group index 65 is invalid!"), bytes == 1u);
  }
}

// A killed saw plays its blow effect and goes: a networked server's effect is broadcast, a saw of an
// offline game plays it where it is.
TEST_F(SawTest, AKilledSawBlowsUpAndGoes) {
  SawEntity* offline = Saw("{ }", true);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(offline)->Health(), 30.0f) << "the definition's health";
  EXPECT_TRUE(HealthComponentType::Get(offline)->reportToRules);
  HealthComponent::Kill(offline);
  // Removed but not yet swept, so the pointer can still be compared below.
  EXPECT_TRUE(offline->IsRemoved());
  ASSERT_EQ(BlowLog().played.size(), 1u);
  EXPECT_EQ(BlowLog().played[0], offline);
  EXPECT_EQ(BlowLog().broadcasts, 0u);

  SawEntity* networked = Saw("{ }", true);
  // A network id is what sets this saw apart from the offline one.
  EntityList::AddForceId(networked, EntityList::kNone, 0);
  ASSERT_NE(networked->NetworkId(), kNoNetworkId);
  HealthComponent::Kill(networked);
  EXPECT_TRUE(networked->IsRemoved());
  // The log runs on from the first saw, so 2 means this one was played here as well as broadcast.
  EXPECT_EQ(BlowLog().played.size(), 2u);
  EXPECT_EQ(BlowLog().broadcasts, 1u);
}

}  // namespace
}  // namespace Game_WorldEntities_SawEntity_test
