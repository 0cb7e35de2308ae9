/*
 * Follows collectable entities from selection to pickup. AssignToPlayer draws a set for a player
 * slot from the registry of collectables, Take withdraws one from that slot and reports through
 * the installed CollectableServices, and WriteNetState and ReadNetState carry one client's view to
 * a copy. FakeGame supplies the seed, the local slot and the owned collections, and logs the calls
 * that come back. Entities are built from script text, so the script system and the services have
 * to be up before the first one is made, and the world has to be shut down before they go. The
 * last tests play and preload take effects against fake particles.
 */
#include "Game/WorldEntities/CollectableRandomEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/WorldEntities/Services/CollectableServices.h"

namespace Game_WorldEntities_CollectableRandomEntity_test {
namespace {

struct FakeGame final : CollectableServices {
  u32 LevelRandomSeed() const override { return seed; }
  i32 LocalPlayerSlot() const override { return local; }
  bool PlayerOwnsCollection(i32, StringView collection) const override {
    // The slot is ignored: what a test puts in owned counts as owned by every player.
    return owned.count(std::string(collection.ptr, collection.len)) != 0;
  }
  void SendTakeEffect(i32 slot, u32 networkId) override { effects.push_back({slot, networkId}); }
  void AddQuestProgress(i32 slot, EngineEntity*) override { quests.push_back(slot); }
  void GiveExclusiveReward(i32 slot, StringView item, StringView collection) override {
    // One string per reward in the form slot:item:collection, for example "3:gold_badge:gold".
    rewards.push_back(std::to_string(slot) + ":" + std::string(item.ptr, item.len) + ":" +
                      std::string(collection.ptr, collection.len));
  }
  u32 seed = 0;
  // The default matches no valid slot, so a test without a local player leaves every collectable
  // hidden after an assignment.
  i32 local = -1;
  std::set<std::string> owned;
  std::vector<std::pair<i32, u32>> effects;
  std::vector<i32> quests;
  std::vector<std::string> rewards;
};

class CollectableTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    Rtti::RegisterClass(&CollectableRandomEntity::s_class);
    CollectableServices::Install(&game);
    // Both vectors hold their elements by value, and each definition keeps a pointer into tables.
    // Growing past the reserved 16 would move the elements and leave such pointers dangling, so a
    // test may call Make at most 16 times or this number has to rise.
    tables.reserve(16);
    defs.reserve(16);
  }
  void TearDown() override {
    // Entities go first, while the services, the script system and their definitions are still
    // there. Some tests have already shut the world down themselves, so this may be the second
    // call.
    world.Shutdown();
    CollectableServices::Install(nullptr);
    ScriptSystem::Shutdown();
    // These variables are global; without the reset one test's counts and chances would steer the
    // next test's draw.
    for (CVar* v : {&CollectableVariables::minCount, &CollectableVariables::maxCount,
                    &CollectableVariables::exclusiveProbability})
      v->ResetToDefault();
    DamageFixture::TearDown();
  }
  CollectableRandomEntity* Make(const char* name, const char* definition) {
    tables.push_back(gameentitytest::DefinitionTable(definition));
    EntityDef& d = defs.emplace_back();
    d.classRecord = &CollectableRandomEntity::s_class;
    d.nameId = NameTable::Intern(StringView(name));
    // Points into the vector, so the table has to be stored before the definition can refer to it.
    d.scriptTable = &tables.back();
    auto* c = static_cast<CollectableRandomEntity*>(world.Container().CreateEntity(
        &d, CollectableRandomEntity::s_class, Guid(), d.nameId, 3, nullptr, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(c, nullptr);
    return c;
  }
  // Five ordinary collectables o0..o4, then the exclusive x0 ("gold") and x1 ("silver").
  void MakeSet() {
    for (int i = 0; i < 5; ++i) ordinary.push_back(Make(("o" + std::to_string(i)).c_str(), "{ }"));
    x0 = Make("x0", "{ exclusive = true, collection = \"gold\", exclusive_reward_item = \"gold_badge\" }");
    // Has no reward item, unlike x0, so only taking x0 can produce a reward.
    x1 = Make("x1", "{ exclusive = true, collection = \"silver\" }");
  }
  // Sorted, so the expected lists do not depend on the order of the registry.
  std::vector<std::string> ChosenFor(i32 slot) {
    std::vector<std::string> out;
    for (CollectableRandomEntity* c : CollectableRandomEntity::All())
      if (c->AvailableTo(slot)) {
        const StringView n = c->GetName();
        out.emplace_back(n.ptr, n.len);
      }
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool Hidden(const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }

  FakeGame game;
  std::vector<ScriptTable> tables;
  std::vector<EntityDef> defs;
  std::vector<CollectableRandomEntity*> ordinary;
  CollectableRandomEntity* x0 = nullptr;
  CollectableRandomEntity* x1 = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(CollectableTest, SelectionsBySeed) {
  MakeSet();
  // Nothing is shown before a selection has been made.
  for (CollectableRandomEntity* c : CollectableRandomEntity::All()) EXPECT_TRUE(Hidden(c));
  CollectableVariables::minCount.SetString("2");
  CollectableVariables::maxCount.SetString("4");
  struct Case {
    u32 seed;
    const char* chance;
    Names chosen;
  } cases[] = {
      {12345, "100", {"o0", "o1", "o3", "o4", "x1"}},
      {12345, "50", {"o0", "o1", "o3", "o4"}},  // the peeked draw 23405 is odd
      {2, "50", {"o1", "o4", "x0"}},            // 19650 is even
      {2, "0", {"o1", "o4"}},
      {2, "150", {"o1", "o4", "x0"}},  // above 100 counts as 100
      {2, "-5", {"o1", "o4"}},         // below 0 counts as 0
  };
  // Each row draws for a slot of its own, so a selection never mixes with that of an earlier row.
  i32 slot = 0;
  for (const Case& c : cases) {
    game.seed = c.seed;
    CollectableVariables::exclusiveProbability.SetString(c.chance);
    CollectableRandomEntity::AssignToPlayer(slot);
    EXPECT_EQ(ChosenFor(slot), c.chosen) << c.seed << " " << c.chance;
    ++slot;
  }
  // The same seed gives the next player the same selection; slots past 31 are ignored.
  game.seed = 12345;
  CollectableVariables::exclusiveProbability.SetString("100");
  CollectableRandomEntity::AssignToPlayer(20);
  // Slot 0 was drawn with the same seed 12345 and the same chance of 100, so the two lists have to
  // agree: the slot number does not enter the draw.
  EXPECT_EQ(ChosenFor(20), ChosenFor(0));
  // Player bits cover slots 0 to 31. These two calls lie just outside at either end and only have
  // to return.
  CollectableRandomEntity::AssignToPlayer(32);
  CollectableRandomEntity::AssignToPlayer(-1);
}

TEST_F(CollectableTest, CountsOutsideTheRegistryGiveEveryOrdinaryOne) {
  MakeSet();  // seven registered
  struct Case {
    const char* min;
    // With seven registered, a maximum of 9 asks for more than there are, and in the second row
    // the minimum of 5 lies above the maximum of 3. Either way all five ordinary ones are given
    // and no exclusive one.
    const char* max;
  } cases[] = {{"2", "9"}, {"5", "3"}};
  i32 slot = 0;
  for (const Case& c : cases) {
    CollectableVariables::minCount.SetString(c.min);
    CollectableVariables::maxCount.SetString(c.max);
    CollectableRandomEntity::AssignToPlayer(slot);
    EXPECT_EQ(ChosenFor(slot), (Names{"o0", "o1", "o2", "o3", "o4"})) << c.min << " " << c.max;
    ++slot;
  }
}

TEST_F(CollectableTest, OwningAnyExclusiveCollectionRulesOutEveryExclusive) {
  MakeSet();
  game.seed = 12345;
  // With this seed and a chance of 100 the first row of the selection test gives x1. Owning "gold"
  // must rule it out although x1 belongs to "silver".
  game.owned = {"gold"};  // the draw would give x1 (silver)
  CollectableVariables::exclusiveProbability.SetString("100");
  CollectableRandomEntity::AssignToPlayer(4);
  // Ordinary names start with 'o' and exclusive ones with 'x', so the first letter tells them
  // apart.
  for (const std::string& n : ChosenFor(4)) EXPECT_EQ(n[0], 'o');
}

TEST_F(CollectableTest, LocalPlayerSeesItsSelectionAndTakingHidesIt) {
  MakeSet();
  game.seed = 2;
  // Set before the assignment, since that call is what shows the chosen ones to the local player.
  game.local = 3;
  CollectableVariables::minCount.SetString("2");
  CollectableVariables::maxCount.SetString("4");
  CollectableVariables::exclusiveProbability.SetString("100");  // gives o1, o4 and x0
  CollectableRandomEntity::AssignToPlayer(3);
  EXPECT_FALSE(Hidden(x0));
  EXPECT_FALSE(Hidden(ordinary[1]));
  // o0 is not in the selection for this seed, so it stays hidden while o1 and x0 appear.
  EXPECT_TRUE(Hidden(ordinary[0]));
  // One take does four things here: it withdraws x0 from slot 3, hides it, counts quest progress
  // and asks for the reward together with its collection.
  CollectableRandomEntity::Take(x0, 3);
  EXPECT_FALSE(x0->AvailableTo(3));
  EXPECT_TRUE(Hidden(x0));
  EXPECT_TRUE(game.effects.empty());  // the local taker plays nothing through the call
  EXPECT_EQ(game.quests, (std::vector<i32>{3}));
  EXPECT_EQ(game.rewards, (std::vector<std::string>{"3:gold_badge:gold"}));
}

TEST_F(CollectableTest, RemoteTakerGetsTheEffectAndAnEmptyRewardIsNotAsked) {
  CollectableRandomEntity* silver =
      Make("silver", "{ exclusive = true, collection = \"silver\", exclusive_reward_item = \"\" }");
  CollectableRandomEntity* plain = Make("plain", "{ }");
  silver->m_networkId = 77;  // as the network layer gives them
  plain->m_networkId = 78;
  game.local = 0;
  // One bit per player slot: 0xFF makes both usable by slots 0 to 7 without going through a draw.
  for (CollectableRandomEntity* c : {silver, plain}) UsableComponentType::Get(c)->enabledMask = 0xFFu;
  CollectableRandomEntity::Take(silver, 5);
  CollectableRandomEntity::Take(plain, 5);
  EXPECT_FALSE(silver->AvailableTo(5));
  // Taking clears only the taker's slot; the other players keep their chance at the same
  // collectable.
  EXPECT_TRUE(silver->AvailableTo(4));
  EXPECT_TRUE(Hidden(silver));  // never shown here: the local player did not take it
  // The taker in slot 5 is not the local player in slot 0, so the effect is sent to that slot with
  // the network id of what was taken.
  EXPECT_EQ(game.effects, (std::vector<std::pair<i32, u32>>{{5, 77u}, {5, 78u}}));
  EXPECT_EQ(game.quests, (std::vector<i32>{5, 5}));
  EXPECT_TRUE(game.rewards.empty());
  // Slot 40 has no player bit, so the take changes nothing and the quest count stays at 2.
  CollectableRandomEntity::Take(plain, 40);  // ignored
  EXPECT_EQ(game.quests.size(), 2u);
  silver->m_networkId = plain->m_networkId = kNoNetworkId;  // the entity list never held these ids
}

TEST_F(CollectableTest, OrdinaryCollectablePicksAModelPath) {
  String path;
  CollectableRandomEntity::NormaliseModelPath("models\\props\\coin.mdl", path);
  EXPECT_STREQ(path.Data(), "models/props/coin.mdl");
  const std::string longPath(300, 'a');
  CollectableRandomEntity::NormaliseModelPath(longPath.c_str(), path);
  // A path longer than 260 characters is cut: 300 go in and 260 come out.
  EXPECT_EQ(path.Length(), 260u);
  // The backslashes are escaped twice, once for C++ and once for the script: the script reads
  // "m\\one.mdl", the value is m\one.mdl, and the path comes out as m/one.mdl.
  CollectableRandomEntity* c = Make("coin", "{ models = { \"m\\\\one.mdl\", \"m\\\\two.mdl\" } }");
  const std::string picked = c->ModelPath().Data();
  // The pick among the listed models is not fixed, so either one is accepted.
  EXPECT_TRUE(picked == "m/one.mdl" || picked == "m/two.mdl") << picked;
  CollectableRandomEntity* ex = Make("ex", "{ exclusive = true, collection = \"c\", models = { \"m.mdl\" } }");
  // An exclusive collectable does not pick from its models list, so its path stays empty.
  EXPECT_STREQ(ex->ModelPath().Data(), "");
}

// The usable component's callback is the take: a car of player 6 using the collectable takes it for
// slot 6.
TEST_F(CollectableTest, UsingACollectableTakesItForTheUsersPlayer) {
  CollectableRandomEntity* coin = Make("coin", "{ }");
  UsableComponent* usable = UsableComponentType::Get(coin);
  ASSERT_TRUE(usable && usable->onUsed);
  // No draw was made in this test, so the mask is opened by hand; slot 6 is among the eight bits
  // set.
  usable->enabledMask = 0xFFu;
  // Borrows the coin's definition but passes BaseEntity as the class, so the user is a plain
  // entity and not a second collectable.
  EngineEntity* car = world.Container().CreateEntity(&defs.front(), BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
  // The callback receives only the user's handle; this index is how the take finds slot 6.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 6));
  usable->onUsed(usable->onUsedContext, *coin, car->Handle());
  EXPECT_FALSE(coin->AvailableTo(6));
  EXPECT_TRUE(coin->AvailableTo(5));
  EXPECT_EQ(game.quests, (std::vector<i32>{6}));
}

// The record a client gets: whether its player may use the collectable now, and then the usable
// state. One that may shows it with the state; one that may not hides it and drops the usable record.
// A record cut short changes nothing.
TEST_F(CollectableTest, EachClientSeesOnlyWhatItsPlayerMayUse) {
  CollectableRandomEntity* coin = Make("coin", "{ }");
  CollectableRandomEntity* copy = Make("coin_copy", "{ }");
  // Only slot 2 may use the coin, so a record for slot 2 and one for slot 3 differ.
  UsableComponentType::Get(coin)->enabledMask = 1u << 2;
  // Writes the coin's record for the client in the given slot and reads it into the copy. The cut
  // drops that many bytes from the end; 0 sends the whole record.
  auto send = [&](i32 slot, u32 cut = 0) {
    BitStream out, base;
    BitStreamDelta w(nullptr, &base, &out, nullptr);
    SnapshotContext writing;
    writing.clientSlot = slot;
    coin->WriteNetState(writing, w);
    BitStream in(out.data, out.BytesUsed() - cut);
    BitStream c;
    BitStreamDelta r(nullptr, &c, nullptr, &in);
    return copy->ReadNetState(SnapshotContext(), r);
  };
  ASSERT_TRUE(send(2));
  EXPECT_FALSE(Hidden(copy));
  ASSERT_NE(UsableComponentType::Get(copy), nullptr);
  EXPECT_EQ(UsableComponentType::Get(copy)->enabledMask, 1u << 2);
  {
    TestLog log;
    // The cut record is the one that would hide the copy, and it comes while the copy is still
    // shown, so a change made before the refusal would be visible in the checks that follow.
    EXPECT_FALSE(send(3, 1)) << "cut short";
    EXPECT_TRUE(log.Has(LOG_ERROR, "collectable state record refused"));
  }
  EXPECT_FALSE(Hidden(copy));
  EXPECT_NE(UsableComponentType::Get(copy), nullptr);
  // The same record in full now does what the cut one was not allowed to do.
  ASSERT_TRUE(send(3));
  EXPECT_TRUE(Hidden(copy));
  EXPECT_EQ(UsableComponentType::Get(copy), nullptr);
}

// "EmitTakeEffectRpc" on the taker's client: the collectable of that network id plays the definition's
// take effect where it stands; an id of nothing (or of something else) is a warning.
TEST_F(CollectableTest, TheTakeEffectCallPlaysTheEffectOfTheNamedCollectable) {
  Rtti::RegisterClass(&EffectEntity::s_class);
  const ClassDescriptor* listed[] = {&EffectEntity::s_class};
  // Lets the container keep a list of the effect entities, which GetEntitiesOfClass returns
  // further down.
  world.Container().RegisterClassLists(listed, 1);
  particletest::FakeParticles particles;
  particles.Add("effects/coin_burst", true);
  EntityDefEntry fx;
  fx.nameId = NameTable::Intern(StringView("EffectEntity"));
  fx.classRecord = &EffectEntity::s_class;
  // This table is local to the test, so the world is shut down and the table uninstalled at the
  // end, before it leaves scope.
  EntityDefTable effects;
  effects.AddDefinitions(&fx, 1);
  EntityDefTable::Install(&effects);
  // The call arrives as a hash, so the index from hash to handler has to be built before the first
  // message.
  GameRpcManager::BuildIndexes();
  CollectableRandomEntity* coin = Make("coin", "{ take_effect = \"effects/coin_burst\" }");
  CollectableRandomEntity* dull = Make("dull", "{ }");
  coin->SetFadeGroup(3);
  // The ids the server gave them, as a client takes them.
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(coin, 2001, 0);
  EntityList::AddForceId(dull, 2003, 0);
  // Builds the message as it arrives: the 32-bit hash of the call's name, then the 32-bit network
  // id of the collectable.
  auto receive = [](u32 id) {
    BitStream message;
    message.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitTakeEffectRpc")));
    message.WriteUInt32(id);
    BitStream in(message.data, message.BytesUsed());
    return GameRpcManager::ClientReceive(in);
  };
  // Taken after both collectables exist, so a rise of one can only be the effect entity.
  const u32 before = world.Container().LiveCount();
  EXPECT_TRUE(receive(2001));
  EXPECT_EQ(world.Container().LiveCount(), before + 1) << "the effect entity";
  const Vector<EngineEntity*>* played = world.Container().GetEntitiesOfClass(EffectEntity::s_class);
  ASSERT_TRUE(played && played->Size() == 1);
  EXPECT_EQ(static_cast<EffectEntity*>((*played)[0])->RequestedEffect(),
            NameTable::Intern(StringView("effects/coin_burst")));
  EXPECT_EQ((*played)[0]->m_fadeGroup, 3) << "the collectable's scene item value goes with its effect";
  // The call still succeeds for a collectable without an effect; it just creates no entity.
  EXPECT_TRUE(receive(2003));
  EXPECT_EQ(world.Container().LiveCount(), before + 1) << "no take effect, nothing played";
  TestLog log;
  receive(2999);
  EXPECT_TRUE(log.Has(LOG_WARNING, "RPC error: No such entity with networkId=2999"));
  // The forced ids are taken out of the entity list before the world destroys the entities they
  // name.
  EntityList::Remove(coin);
  EntityList::Remove(dull);
  EngineFlags::SetBattleClient(wasClient);
  world.Shutdown();
  EntityDefTable::Install(nullptr);
}

// The take effect is held from spawn on, once, and given back when the collectable goes; one without a
// take effect holds none.
TEST_F(CollectableTest, TheTakeEffectIsPreloadedIntoTheEffectCache) {
  particletest::FakeParticles particles;
  // The reference is the key for the count of holds in particles.refs.
  ParticleEffect& burst = particles.Add("effects/coin_burst", true);
  const u32 burstId = NameTable::Intern(StringView("effects/coin_burst"));
  CollectableRandomEntity* coin = Make("coin", "{ take_effect = \"effects/coin_burst\" }");
  CollectableRandomEntity* dull = Make("dull", "{ take_effect = \"\" }");
  const EntityEffectCache* cache = AssetsHolderComponentType::Get(coin);
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(cache->HoldsEffect(burstId));
  EXPECT_EQ(cache->effects.Size(), 1u);
  // Nothing has been played yet: the single reference comes from spawning alone.
  EXPECT_EQ(particles.refs[&burst], 1);
  const EntityEffectCache* none = AssetsHolderComponentType::Get(dull);
  // Either outcome is fine for an empty effect name: no cache at all, or one that holds nothing.
  EXPECT_TRUE(!none || none->effects.Empty());
  // A second preload of the same name takes no second reference.
  EntityEffectCache::GetOrAdd(coin)->Preload(burstId);
  EXPECT_EQ(particles.refs[&burst], 1);
  // Shut down here and not left to TearDown, because particles is local to the test: the reference
  // has to be given back, and counted, while it still exists.
  world.Shutdown();
  EXPECT_EQ(particles.refs[&burst], 0);
}

}  // namespace
}  // namespace Game_WorldEntities_CollectableRandomEntity_test
