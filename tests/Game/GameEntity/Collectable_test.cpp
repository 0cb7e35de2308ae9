// Collectables: each player's own health pool, the unlock by level kind, the hiding for the local
// player only, the replicated mask and the collected notification.
#include "Game/GameEntity/Collectable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimatedFixture.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_GameEntity_Collectable_test {
namespace {

struct FakeServices : CollectableServices {
  u32 LevelNetMode() const override { return mode; }
  u32 ConnectionKind() const override { return connection; }
  i32 LocalSlot() const override { return local; }
  bool CinematicPlaying() const override { return cinematic; }
  void UnlockForPlayer(i32 slot, const String& name) override {
    log.push_back("server " + std::to_string(slot) + " " + name.c_str());
  }
  void SendCollectedNotification(EngineEntity&, i32 slot) override { log.push_back("notify " + std::to_string(slot)); }
  void UnlockForLocalUser(const String& name) override { log.push_back(std::string("user ") + name.c_str()); }
  void PlayDestruction(EngineEntity&) override { log.push_back("destruction"); }
  u32 mode = 0, connection = 1;
  i32 local = -1;
  bool cinematic = false;
  std::vector<std::string> log;
};

class CollectableTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    Rtti::RegisterClass(&CollectableEntity::s_class);
    def.classRecord = &CollectableEntity::s_class;
    def.nameId = NameTable::Intern(StringView("skull"));
    def.health = 100.0f;
    CollectableEntity::SetServices(&services);
  }
  void TearDown() override {
    CollectableEntity::SetServices(nullptr);
    GameWorldFixture::TearDown();
  }
  CollectableEntity* Make(u32 networkId = kNoNetworkId) {
    CollectableEntity* c = GameWorldFixture::Make<CollectableEntity>(world, def, "skull", nullptr, networkId);
    c->m_collectableName.Assign(StringView("golden_skull"));
    return c;
  }
  static bool Hidden(const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
  EntityDef def;
  FakeServices services;
};

TEST_F(CollectableTest, EachPlayerCollectsWithTheirOwnDamage) {
  services.mode = 1;  // host
  services.local = -1;
  CollectableEntity* c = Make(12);
  c->SetCollectedBy(3, false);
  c->SetCollectedBy(31, false);
  EXPECT_EQ(c->HealthOf(3), 100.0f);
  c->OnDamage(3, 60.0f);
  c->OnDamage(-1, 500.0f);  // no player: nothing
  c->OnDamage(4, 30.0f);
  EXPECT_EQ(c->HealthOf(3), 40.0f);
  EXPECT_EQ(c->HealthOf(4), 70.0f);
  EXPECT_FALSE(c->CollectedMask() & (1u << 3));
  c->OnDamage(3, 50.0f);
  EXPECT_EQ(c->HealthOf(3), 0.0f);
  EXPECT_TRUE(c->CollectedMask() & (1u << 3));
  c->OnDamage(3, 50.0f);  // collected already: nothing again
  c->OnDamage(31, 200.0f);
  c->OnDamage(32, 200.0f);  // no such slot
  const std::vector<std::string> expected = {"server 3 golden_skull", "notify 3", "server 31 golden_skull",
                                             "notify 31"};
  EXPECT_EQ(services.log, expected);
  EXPECT_TRUE(Hidden(c));  // a networked level hides it at spawn; collecting here plays nothing locally
}

TEST_F(CollectableTest, SinglePlayerCallsTheUserUnlessACinematicPlays) {
  services.mode = 0;
  services.local = 0;
  CollectableEntity* a = Make();
  EXPECT_FALSE(Hidden(a));
  a->SetCollectedBy(0, false);
  a->OnDamage(0, 100.0f);
  EXPECT_TRUE(Hidden(a));
  services.cinematic = true;
  CollectableEntity* b = Make();
  b->SetCollectedBy(0, false);
  b->QueueUnlock(0);
  b->ThinkFor(0.0f);
  b->Think();  // pending unlocks run in the think
  EXPECT_EQ(b->PendingCount(), 0u);
  EXPECT_TRUE(Hidden(b));
  const std::vector<std::string> expected = {"user golden_skull", "destruction", "destruction"};
  EXPECT_EQ(services.log, expected);
}

TEST_F(CollectableTest, TheMaskHidesItForTheLocalPlayerOnly) {
  services.mode = 2;  // client
  services.local = 5;
  CollectableEntity* server = Make();
  CollectableEntity* replica = Make();
  EXPECT_TRUE(Hidden(replica));  // a networked level shows it once the mask says so
  server->SetCollectedBy(5, false);
  BitStream out, copy;
  {
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    server->WriteNetState(SnapshotContext(), w);
  }
  EXPECT_EQ(out.bitsUsed, 32u);
  BitStream in(out.data, out.BytesUsed());
  BitStream c2;
  BitStreamDelta r(nullptr, &c2, nullptr, &in);
  ASSERT_TRUE(replica->ReadNetState(SnapshotContext(), r));
  EXPECT_FALSE(Hidden(replica));  // the local bit went from set to clear
  EXPECT_EQ(replica->CollectedMask(), 0xFFFFFFFFu & ~(1u << 5));

  // Another slot collecting changes nothing here; the local slot's notification plays the effects.
  server->UnlockLocalCollectable(7);
  BitStream n;
  n.WriteUInt32(7);
  replica->OnEntityNotification(0, n);
  BitStream own;
  own.WriteUInt32(5);
  replica->OnEntityNotification(0, own);
  ASSERT_EQ(services.log.size(), 1u);
  EXPECT_EQ(services.log[0], "destruction");
  // A cut record applies nothing.
  BitStream cut(out.data, 3);
  BitStream c3;
  BitStreamDelta rc(nullptr, &c3, nullptr, &cut);
  EXPECT_FALSE(replica->ReadNetState(SnapshotContext(), rc));
  EXPECT_FALSE(Hidden(replica));
}

TEST_F(CollectableTest, TheListAndTheSceneField) {
  const u32 before = CollectableEntity::All().Size();
  CollectableEntity* a = Make();
  EXPECT_EQ(CollectableEntity::All().Size(), before + 1);
  a->Remove();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(CollectableEntity::All().Size(), before);
  EXPECT_STREQ(CollectableEntity::s_properties.rows[0].name, "collectable_name");
  EXPECT_EQ(CollectableEntity::s_properties.base, &AnimatedEntity::s_properties);
}

}  // namespace

namespace {
struct TextDraw final : DebugDrawView {
  struct Text {
    Vec3 at;
    std::string text;
  };
  std::vector<Text> texts;
  void AddLine(const Vec3&, const Vec3&, u32) override {}
  void AddText(const Vec3& at, i32, u32, const char* text) override { texts.push_back({at, text}); }
};
}  // namespace

TEST_F(CollectableTest, ItsDebugTextIsTheNameTwoUnitsAboveTheMiddleOfItsBounds) {
  CollectableEntity* c = Make();
  Transform t = Transform::Identity();
  t.position = Vec3(5, 1, -3);
  t.scale = Vec3(2, 2, 2);
  c->SetTransform(t);
  c->m_localBoundsMin = Vec3(-1, 0, -1);
  c->m_localBoundsMax = Vec3(1, 3, 1);
  TextDraw draw;
  c->Draw(draw);
  ASSERT_EQ(draw.texts.size(), 1u);
  EXPECT_EQ(draw.texts[0].text, "golden_skull");
  // The middle of the bounds, (0, 1.5, 0), scaled by 2 and moved: (5, 4, -3); then two units up.
  EXPECT_NEAR(draw.texts[0].at.x, 5.0f, 1e-5f);
  EXPECT_NEAR(draw.texts[0].at.y, 6.0f, 1e-5f);
  EXPECT_NEAR(draw.texts[0].at.z, -3.0f, 1e-5f);
  c->DebugInfo(nullptr);  // no view: nothing drawn, nothing touched
}

namespace {
// Through the damage road: a request on a collectable leaves its health alone and becomes the
// attacker's player's progress; other entities still lose health.
TEST_F(CollectableTest, DamageRequestsBecomeTheAttackingPlayersProgress) {
  services.mode = 0;
  services.local = -1;
  const GameplayHooks saved = Gameplay();
  RegisterEntityCoreComponentTypes();
  EntityWorld level;  // one whose entities keep health and player records
  level.Init(nullptr, nullptr);
  InstallCollectableDamageStep();
  InstallCollectableDamageStep();  // once is enough
  EntityDef gunDef;
  gunDef.classRecord = &BaseEntity::s_class;
  gunDef.nameId = NameTable::Intern(StringView("gun"));
  gunDef.health = 50.0f;
  EngineEntity* gun = GameWorldFixture::Make<BaseEntity>(level, gunDef, "gun");
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(gun, 5));
  CollectableEntity* c = GameWorldFixture::Make<CollectableEntity>(level, def, "skull");
  HealthComponent* health = HealthComponentType::Get(c);
  ASSERT_NE(health, nullptr);

  health->ApplyDamage(DamageInfo(gun, gun, 30.0f, DMG_GENERIC));
  EXPECT_FLOAT_EQ(c->HealthOf(5), 70.0f);
  EXPECT_FLOAT_EQ(health->Health(), 100.0f) << "no health damage";
  EXPECT_FLOAT_EQ(c->HealthOf(4), 100.0f);
  health->ApplyDamage(DamageInfo(gun, gun, 80.0f, DMG_GENERIC));
  EXPECT_FLOAT_EQ(c->HealthOf(5), 0.0f);
  EXPECT_TRUE(c->CollectedMask() & (1u << 5));

  // Another class keeps its own step: a damageable entity loses health.
  EngineEntity* crate = GameWorldFixture::Make<BaseEntity>(level, gunDef, "crate");
  crate->m_setupFlags |= kEntityDamageable;
  HealthComponent* crateHealth = HealthComponentType::GetOrAdd(crate);
  crateHealth->InitFromDef();
  crateHealth->ApplyDamage(DamageInfo(gun, gun, 20.0f, DMG_GENERIC));
  EXPECT_FLOAT_EQ(crateHealth->Health(), 30.0f);

  level.Shutdown();
  RemoveCollectableDamageStep();
  Gameplay() = saved;
}
}  // namespace
}  // namespace Game_GameEntity_Collectable_test
