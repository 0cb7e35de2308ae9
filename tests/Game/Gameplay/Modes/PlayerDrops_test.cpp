// Personal pick-up drops: the accumulated chance and its draws, the placement rules, the per-player
// limit retiring the smallest handle, shared pick-ups outliving one player's loss, the notices to
// each receiver (none for the listening server's own player) and their client handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Modes/PlayerDrops.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../../Engine/Entity/FakeSoundSystem.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_PlayerDrops_test {
namespace {
// What FlatGround reports next. A test tilts the normal or spoils the point to stand for bad
// ground; SetUp puts both back, so one test's ground does not leak into the next.
Vec3 s_normal(0, 1, 0);
Vec3 s_point(3, 0, 4);
// Ignores where the search starts and always reports a hit, so every box lands on s_point wherever
// the car stands, and ground is refused for its values alone.
bool FlatGround(const Vec3&, Vec3* point, Vec3* normal) {
  *point = s_point;
  *normal = s_normal;
  return true;
}
// One bit per slot: 0b101 accepts slots 0 and 2. Qualifies shifts a 32-bit value by the slot, so
// it must be asked only about slots 0 to 31.
u32 s_qualified = 0;  // the slots the rules accept
bool Qualifies(void*, u32 slot, EngineEntity*) { return (s_qualified >> slot) & 1u; }

// The ammunition names both sounds and the scraps name none, which gives the client handlers a
// known definition with nothing to play.
const char* const kPickups = R"(
Def.Gameplay_RefillAmmo = { class = "Clip", drop_sound = "ammo_drop", collect_sound = "ammo_collect" }
Def.Gameplay_CarScraps = { class = "Clip" }
)";

class PlayerDropsTest : public car_test::CarFixture {
 protected:
  // The pick-ups are appended to the car definitions because both share one main.lua: TestCar and
  // the boxes must be found in the same level. The local slot is saved and replaced by -1, which
  // matches no player, so a test that wants a local player installs its own function.
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kPickups);
    StartYard();
    PlayerDrops::SetGround(&FlatGround);
    s_normal = Vec3(0, 1, 0);
    s_point = Vec3(3, 0, 4);
    m_local = Gameplay().localPlayerSlot;
    Gameplay().localPlayerSlot = [] { return -1; };
    m_car = Make("TestCar", At(Vec3(0, 0, 0)), nullptr);
    PlayerDrops::InitDropList(m_list, 10, "Gameplay_RefillAmmo", true);
  }
  // The boxes go while the level still stands, before the base fixture takes it down. The ground
  // and local slot hooks are global, so they are put back for later tests.
  void TearDown() override {
    PlayerDrops::ClearAllDrops(m_list);
    PlayerDrops::SetGround(nullptr);
    Gameplay().localPlayerSlot = m_local;
    CarFixture::TearDown();
  }
  // Sets who qualifies, then rolls once for them from the same car. The result tells whether a box
  // was made, not how many players received it.
  bool Drop(u32 slots, f32 chance) {
    s_qualified = slots;
    return PlayerDrops::DropForPlayers(m_list, m_car, &Qualifies, nullptr, chance);
  }
  // A removed entity may still be found by its handle, so both a failed lookup and the removed
  // mark count as gone.
  static bool Gone(u32 handle) {
    EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(handle));
    return !e || e->IsRemoved();
  }
  // Null for a missing entity as well as for one without the component, so one null check in a
  // test covers both.
  static UsableComponent* Usable(u32 handle) {
    EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(handle));
    return e ? UsableComponentType::Get(e) : nullptr;
  }

  // The fixture's own list, apart from the installed ones reached through PlayerDrops::List;
  // TearDown clears only this one.
  DropList m_list;
  EngineEntity* m_car = nullptr;
  i32 (*m_local)() = nullptr;
};

TEST_F(PlayerDropsTest, TheChanceAccumulatesUntilADrawFallsBelowItAndADropTakesOneOff) {
  SharedRandom::Seed(7);
  // Read after seeding and before the first drop, so the copy below steps in time with the shared
  // generator. One extra draw anywhere in a drop would put the two out of step.
  u64 state = SharedRandom::State();
  f32 expected = 0.0f;
  u32 drops = 0;
  for (int kill = 0; kill < 20; ++kill) {
    expected += 0.3f;
    // The generator's step repeated by hand. The state stays below 2^32 and the multiplier below
    // 2^29, so the product fits in 64 bits before the modulo.
    state = state * 279470273ull % 4294967291ull;
    const f32 r = static_cast<f32>(static_cast<f64>(state - 1) * (1.0 / 4294967296.0));
    const bool dropped = Drop(1u, 0.3f);
    // With 0.3 a kill and no luck the chance goes 0.3, 0.6, 0.9, 1.2, so the fourth kill must drop
    // and leaves 0.2. A lucky drop at 0.3 leaves 0, not -0.7.
    EXPECT_EQ(dropped, r < expected) << kill;
    if (dropped) {
      ++drops;
      expected = std::max(0.0f, expected - 1.0f);
    }
    EXPECT_NEAR(m_list.accumulated[0], expected, 1e-5f) << kill;
  }
  EXPECT_GT(drops, 0u);
  EXPECT_LT(drops, 20u);
  // Holds only while the drops stay within the list's limit of 10, since later boxes retire
  // earlier ones. Mind this when changing the seed, the chance or the number of kills.
  EXPECT_EQ(m_list.perPlayer[0].Size(), drops);
  // Who does not qualify neither draws nor gains.
  EXPECT_EQ(m_list.accumulated[1], 0.0f);
}

TEST_F(PlayerDropsTest, ADropIsUsableByItsReceiversAndCarriesTheDeadCarsPlayer) {
  PlayerIndexComponentType::GetOrAdd(m_car)->playerIndex = 9;
  ASSERT_TRUE(Drop(0b101u, 1.0f));  // r < 1 always
  ASSERT_EQ(m_list.perPlayer[0].Size(), 1u);
  ASSERT_EQ(m_list.perPlayer[2].Size(), 1u);
  EXPECT_TRUE(m_list.perPlayer[1].Empty());
  const u32 h = m_list.perPlayer[0][0];
  // Two receivers share one entity: both lists hold the same handle, and the box's mask has both
  // their bits.
  EXPECT_EQ(m_list.perPlayer[2][0], h);
  EngineEntity* box = EntityIdTable::Get(static_cast<EntityHandle>(h));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetTransform().position.x, 3.0f);
  EXPECT_EQ(GetEntityPlayerIndex(box), 9);
  ASSERT_NE(Usable(h), nullptr);
  EXPECT_EQ(Usable(h)->enabledMask, 0b101u);
  // 1.0 taken off a chance of 1.0.
  EXPECT_EQ(m_list.accumulated[0], 0.0f);
}

TEST_F(PlayerDropsTest, TheEleventhBoxRetiresTheSmallestHandleAndASharedBoxStays) {
  ASSERT_TRUE(Drop(0b11u, 1.0f));  // shared by players 0 and 1
  const u32 shared = m_list.perPlayer[0][0];
  // Nine more beside the shared one fill player 0's list to its limit of 10 without retiring
  // anything.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(Drop(0b1u, 1.0f));
  ASSERT_EQ(m_list.perPlayer[0].Size(), 10u);
  // The smallest handle is searched for, not taken from the front of the list, because the order
  // of dropping need not be the order of handles.
  u32 smallest = 0xFFFFFFFFu;
  for (u32 h : m_list.perPlayer[0]) smallest = std::min(smallest, h);
  ASSERT_TRUE(Drop(0b1u, 1.0f));
  EXPECT_EQ(m_list.perPlayer[0].Size(), 10u);
  for (u32 h : m_list.perPlayer[0]) EXPECT_NE(h, smallest);
  if (smallest == shared) {
    // Player 1 still holds it: it stays, no longer usable by player 0.
    ASSERT_NE(Usable(shared), nullptr);
    EXPECT_EQ(Usable(shared)->enabledMask, 0b10u);
  } else {
    EXPECT_TRUE(Gone(smallest));
  }
  // The next retirement takes the next smallest, which goes when player 0 was its only user.
  u32 next = 0xFFFFFFFFu;
  // Found before the next drop, as that drop retires it and adds a handle of its own.
  for (u32 h : m_list.perPlayer[0]) next = std::min(next, h);
  ASSERT_TRUE(Drop(0b1u, 1.0f));
  for (u32 h : m_list.perPlayer[0]) EXPECT_NE(h, next);
  if (next != shared) {
    EXPECT_TRUE(Gone(next));
  }
  // Whichever retirement reached the shared box, player 0's loss must not take it from player 1.
  ASSERT_FALSE(Gone(shared));
  EXPECT_EQ(m_list.perPlayer[1][0], shared);
}

TEST_F(PlayerDropsTest, ASteepOrMissingGroundOrAnUnknownDefinitionDropsNothingAndKeepsTheChance) {
  s_normal = Vec3(0.5f, 0.8660254f, 0.0f);  // exactly 30 degrees
  EXPECT_FALSE(Drop(1u, 1.0f));
  // The chance is added before the ground is judged and is taken off only by a real drop, so two
  // refused drops of 1.0 leave 1.0 and then 2.0.
  EXPECT_FLOAT_EQ(m_list.accumulated[0], 1.0f);
  s_point = Vec3(NAN, 0, 0);
  s_normal = Vec3(0, 1, 0);
  EXPECT_FALSE(Drop(1u, 1.0f));
  EXPECT_FLOAT_EQ(m_list.accumulated[0], 2.0f);
  EXPECT_TRUE(m_list.perPlayer[0].Empty());
  // Good ground again, so that only the unknown name can stop the drop.
  s_point = Vec3(1, 0, 1);
  PlayerDrops::InitDropList(m_list, 10, "NoSuchPickup", true);
  LogLines log;
  EXPECT_FALSE(Drop(1u, 1.0f));
  EXPECT_TRUE(log.Has("no definition 'NoSuchPickup'", LOG_ERROR));
}

TEST_F(PlayerDropsTest, AListWithoutAccumulateDropsWhenTheDrawIsBelowTheChance) {
  PlayerDrops::InitDropList(m_list, 15, "Gameplay_CarScraps", false);
  // The draw must be strictly below the chance, so a chance of 0 fails even on a draw of 0.
  EXPECT_FALSE(Drop(1u, 0.0f));
  EXPECT_FALSE(Drop(1u, 0.0f));
  EXPECT_TRUE(m_list.perPlayer[0].Empty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Drop(1u, 1.0f));
  EXPECT_EQ(m_list.perPlayer[0].Size(), 3u);
}

TEST_F(PlayerDropsTest, ClearingAPlayerReleasesHisShareAndClearingAllRemovesEveryBox) {
  ASSERT_TRUE(Drop(0b11u, 1.0f));
  ASSERT_TRUE(Drop(0b1u, 1.0f));
  // Handles are appended in drop order, so the shared box is first and player 0's own is second.
  const u32 shared = m_list.perPlayer[0][0], own = m_list.perPlayer[0][1];
  // Planted by hand, since a drop at 1.0 leaves nothing over and the reset would not show.
  m_list.accumulated[0] = 0.7f;
  PlayerDrops::ClearPlayerDrops(m_list, 0);
  EXPECT_TRUE(m_list.perPlayer[0].Empty());
  EXPECT_EQ(m_list.accumulated[0], 0.0f);
  EXPECT_TRUE(Gone(own));
  ASSERT_NE(Usable(shared), nullptr);
  EXPECT_EQ(Usable(shared)->enabledMask, 0b10u);
  PlayerDrops::ClearAllDrops(m_list);
  EXPECT_TRUE(m_list.perPlayer[1].Empty());
  EXPECT_TRUE(Gone(shared));
}

TEST_F(PlayerDropsTest, EachReceiverHearsOfTheDropAndTheListeningServersOwnPlayerOnlyHere) {
  FakeNetworkSystem net(true);
  FakeSoundSystem sound;
  Gameplay().localPlayerSlot = [] { return 0; };
  // Players 0 and 3 receive the box. Player 0 is local here, so the single message goes to client
  // 3.
  ASSERT_TRUE(Drop(0b1001u, 1.0f));
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, 3);
  BitStream m(net.sent[0].bytes.data(), static_cast<u32>(net.sent[0].bytes.size()));
  EXPECT_EQ(m.ReadU8Value(), 164u);
  EXPECT_EQ(m.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("NotifyLootChestDrop")));
  // Player 0's sound plays here at the drop.
  u32 played = 0;
  for (const FakeSoundSystem::Instance& i : sound.pool)
    if (i.state != CUE_INSTANCE_FREE && i.cue == NameTable::Intern("ammo_drop")) {
      ++played;
      EXPECT_EQ(i.position.x, 3.0f);
      EXPECT_EQ(i.position.z, 4.0f);
    }
  EXPECT_EQ(played, 1u);
  // The collect notice to everyone: here and one broadcast.
  sound.listener = Vec3(7, 8, 9);
  // Slot 32 is past the last player bit and addresses everyone, sent as client -1. The sound plays
  // at the listener, whose height of 8 tells it from the drop's at 0.
  PlayerDrops::SendLootChestCollect(32, "Gameplay_RefillAmmo");
  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[1].client, -1);
  bool collected = false;
  for (const FakeSoundSystem::Instance& i : sound.pool)
    if (i.state != CUE_INSTANCE_FREE && i.cue == NameTable::Intern("ammo_collect")) collected = i.position.y == 8.0f;
  EXPECT_TRUE(collected);
}

TEST_F(PlayerDropsTest, TheClientHandlersPlayNothingForAnUnknownDefinitionOrABadPosition) {
  FakeSoundSystem sound;
  const GameRpcNode* drop =
      GameRpcManager::Find(RpcSide::ToClient, GameRpcManager::RpcHash(StringView("NotifyLootChestDrop")));
  const GameRpcNode* collect =
      GameRpcManager::Find(RpcSide::ToClient, GameRpcManager::RpcHash(StringView("NotifyLootChestCollect")));
  ASSERT_TRUE(drop && drop->cell->handler && collect && collect->cell->handler);
  RpcCall call;
  call.strings[0] = String("NoSuchPickup");
  drop->cell->handler(call);
  collect->cell->handler(call);
  call.strings[0] = String("Gameplay_CarScraps");  // no sound keys
  drop->cell->handler(call);
  collect->cell->handler(call);
  LogLines log;
  const f32 nan = NAN;
  // The position travels as raw float bits in the integer arguments, so the NaN is copied in
  // bitwise. This definition does have a drop sound, so the silence comes from the refused
  // position.
  std::memcpy(&call.u32s[1], &nan, 4);
  call.strings[0] = String("Gameplay_RefillAmmo");
  drop->cell->handler(call);
  EXPECT_TRUE(log.Has("NotifyLootChestDrop: a position that is not finite refused", LOG_ERROR));
  for (const FakeSoundSystem::Instance& i : sound.pool) EXPECT_EQ(i.state, CUE_INSTANCE_FREE);
}

TEST_F(PlayerDropsTest, TheLevelsGroundIsFoundUnderTheDeadCar) {
  PlayerDrops::SetGround(nullptr);
  Vec3 point, normal;
  ASSERT_TRUE(PlayerDrops::FindGround(Vec3(5, 0.5f, 5), &point, &normal));
  EXPECT_NEAR(point.x, 5.0f, 1e-3f);
  EXPECT_GT(normal.y, 0.99f);
  // Nothing within the ray's reach below.
  EXPECT_FALSE(PlayerDrops::FindGround(Vec3(5, 40.0f, 5), &point, &normal));
}

TEST_F(PlayerDropsTest, ACollectedBoxLeavesItsCollectorAndTheWorldWithItsLastUser) {
  FakeSoundSystem sound;
  Gameplay().localPlayerSlot = [] { return 0; };
  ASSERT_TRUE(Drop(0b101u, 1.0f));
  const u32 h = m_list.perPlayer[0][0];
  // Not one of player 1's: nothing changes.
  EXPECT_FALSE(PlayerDrops::CollectDrop(m_list, 1, h));
  // A slot beyond the mask's 32 bits is refused and leaves the box untouched.
  EXPECT_FALSE(PlayerDrops::CollectDrop(m_list, 40, h));
  ASSERT_NE(Usable(h), nullptr);
  EXPECT_EQ(Usable(h)->enabledMask, 0b101u);
  // Player 0 collects it: his bit and entry go, the box stays for player 2, and player 0 (the local one)
  // hears the collect sound here.
  ASSERT_TRUE(PlayerDrops::CollectDrop(m_list, 0, h));
  EXPECT_TRUE(m_list.perPlayer[0].Empty());
  EXPECT_FALSE(Gone(h));
  EXPECT_EQ(Usable(h)->enabledMask, 0b100u);
  u32 heard = 0;
  for (const FakeSoundSystem::Instance& i : sound.pool)
    if (i.state != CUE_INSTANCE_FREE && i.cue == NameTable::Intern("ammo_collect")) ++heard;
  EXPECT_EQ(heard, 1u);
  // Twice is once.
  EXPECT_FALSE(PlayerDrops::CollectDrop(m_list, 0, h));
  // The last user's collection removes it.
  ASSERT_TRUE(PlayerDrops::CollectDrop(m_list, 2, h));
  EXPECT_TRUE(m_list.perPlayer[2].Empty());
  EXPECT_TRUE(Gone(h));
}

TEST_F(PlayerDropsTest, TheInstalledCollectionCountsOnlyThePlayersOwnPickUps) {
  Rules::RulesServices& s = Rules::RulesExternal();
  // Install writes into the shared services table, so a whole copy is kept and put back after
  // Remove has cleared the hooks.
  const Rules::RulesServices saved = s;
  PlayerDrops::Install();
  ASSERT_NE(s.collectDrop, nullptr);
  s.initDropLists();
  s_qualified = 0b10u;
  ASSERT_TRUE(PlayerDrops::DropForPlayers(PlayerDrops::List(1), m_car, &Qualifies, nullptr, 1.0f));
  EngineEntity* scraps = EntityIdTable::Get(static_cast<EntityHandle>(PlayerDrops::List(1).perPlayer[1][0]));
  ASSERT_NE(scraps, nullptr);
  // The figures are compared with a reading taken here, since they need not start at zero.
  const PlayerDrops::Figures before = PlayerDrops::Counts();
  // The arguments are list, player, entity. Each refusal gets one of the first two wrong, and none
  // of them may use up the box before the right pair collects it.
  EXPECT_FALSE(s.collectDrop(0, 1, scraps));  // not in the ammunition list
  EXPECT_FALSE(s.collectDrop(1, 0, scraps));  // not player 0's
  EXPECT_FALSE(s.collectDrop(2, 1, scraps));
  EXPECT_TRUE(s.collectDrop(1, 1, scraps));
  EXPECT_EQ(PlayerDrops::Counts().collected[1], before.collected[1] + 1);
  EXPECT_EQ(PlayerDrops::Counts().collected[0], before.collected[0]);
  PlayerDrops::Remove();
  EXPECT_EQ(s.collectDrop, nullptr);
  s = saved;
}

TEST_F(PlayerDropsTest, TheRulesRollThroughTheInstalledPools) {
  Rules::RulesServices& s = Rules::RulesExternal();
  const Rules::RulesServices saved = s;
  PlayerDrops::Install();
  ASSERT_NE(s.rollDropPool, nullptr);
  ASSERT_NE(s.initDropLists, nullptr);
  s.initDropLists();
  EXPECT_EQ(PlayerDrops::List(0).limit, 10);
  EXPECT_TRUE(PlayerDrops::List(0).accumulate);
  EXPECT_EQ(PlayerDrops::List(1).limit, 15);
  EXPECT_FALSE(PlayerDrops::List(1).accumulate);
  EXPECT_STREQ(PlayerDrops::List(1).definition.c_str(), "Gameplay_CarScraps");
  // Without rules nobody qualifies.
  s.rollDropPool(0, m_car, 1.0f);
  // The roll was made at a chance of 1.0, so empty lists mean that nobody was accepted, not that
  // the draw was unlucky.
  for (const Vector<u32>& h : PlayerDrops::List(0).perPlayer) EXPECT_TRUE(h.Empty());
  PlayerDrops::Remove();
  EXPECT_EQ(s.rollDropPool, nullptr);
  s = saved;
}
}  // namespace
}  // namespace Game_Gameplay_Modes_PlayerDrops_test
