// The server's use of usable objects: who may use one, attempts from start to completion, cooldowns,
// the latch of one-player objects, the exclusion list, the progress times and the hangar visitor.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Localize/Localize.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Time/FrameTimer.h"
#include "DeltaChannel.h"
#include "EntityWorldFixture.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Entity_UsableUpdate_test {
namespace {
using Durnvale::EInteractionUserType;

// Drives UsableComponent::Update by hand and checks who gets an attempt, when it completes and
// what is posted. A test sets up the object, then calls Frame with a time and the entities in
// range; the outcome is read from the component's attempts, masks and times and from what the
// gameplay hooks recorded in file-level variables. SetUp clears those variables and installs the
// hooks, and TearDown puts the former hooks back. The last tests carry the component from a server
// entity to a replica through WriteUsableSnapshot and ReadUsableSnapshot.
struct Used {
  EntityHandle object, user;
  i32 slot;
};
std::vector<Used> s_posted;
std::vector<EntityHandle> s_callbacks;
i32 s_heldMode = -1;                  // the hold mode users hold the input for, -1 none
const EngineEntity* s_car = nullptr;  // the one user that is a car

class UsableUpdate : public EntityWorldFixture {
 protected:
  WorldSetup* Systems() override {
    RegisterGameWorldSystemClasses();
    return &setup;
  }
  void SetUp() override {
    CVarRegistry::Init();  // the greeting distance
    EntityWorldFixture::SetUp();
    // A copy of the whole hook set, taken before the changes below; some tests replace further
    // hooks, and TearDown restores them together.
    saved = Gameplay();
    s_posted.clear();
    s_callbacks.clear();
    s_heldMode = -1;
    s_car = nullptr;
    GameplayHooks& hooks = Gameplay();
    hooks.postEntityUsed = [](EntityHandle o, EntityHandle u, i32 slot) { s_posted.push_back(Used{o, u, slot}); };
    // A mode counts as held when it equals s_heldMode, so the initial -1 answers false for the
    // hold modes used here.
    hooks.holdsUseInput = [](const EngineEntity*, i32 mode) { return mode == s_heldMode; };
    hooks.isCar = [](const EngineEntity* e) { return e == s_car; };
    g_FrameTimer.gameTime = 100.0;
    EngineFlags::SetBattleClient(false);
    object = Create("object");
    usable = UsableComponentType::GetOrAdd(object);
  }
  void TearDown() override {
    Gameplay() = saved;
    EntityWorldFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
    EngineFlags::SetBattleClient(wasClient);
  }
  EngineEntity* Player(i32 slot) {
    EngineEntity* e = Create("player");
    PlayerIndexComponent::SetPlayerIndex(e, slot);
    return e;
  }
  // One frame at `time` with these candidates in range.
  void Frame(f64 time, std::initializer_list<EngineEntity*> inRange) {
    g_FrameTimer.gameTime = time;
    // The candidates are given here instead of being found by a search, and their order matters: a
    // one-player object latches the first it accepts.
    usable->users.Clear();
    for (EngineEntity* e : inRange) usable->users.PushBack(e->Handle());
    usable->Update();
  }

  GameplayHooks saved;
  GameWorldSetup setup;
  EngineEntity* object = nullptr;
  UsableComponent* usable = nullptr;
  // Read when the fixture is constructed, before SetUp switches the flag off.
  bool wasClient = EngineFlags::IsBattleClient();
};

TEST_F(UsableUpdate, ADefaultObjectIsUsedOncePerVisitAfterItsUseTime) {
  EngineEntity* car = Player(3);
  usable->SetOnUsed([](void*, EngineEntity&, EntityHandle user) { s_callbacks.push_back(user); }, nullptr);
  Frame(100.0, {car});
  EXPECT_EQ(usable->inUseMask, 1u << 3);
  // The default use time is 3 seconds, so an attempt begun at 100 ends at 103; slot 0 shows it
  // although the user is in slot 3.
  EXPECT_DOUBLE_EQ(usable->progressTimes[0], 103.0);  // a shared timer shows on every slot
  Frame(102.9, {car});
  EXPECT_TRUE(s_posted.empty());
  Frame(103.0, {car});
  ASSERT_EQ(s_posted.size(), 1u);
  EXPECT_EQ(s_posted[0].object, object->Handle());
  EXPECT_EQ(s_posted[0].user, car->Handle());
  EXPECT_EQ(s_posted[0].slot, 3);
  EXPECT_EQ(s_callbacks, std::vector<EntityHandle>{car->Handle()});
  // Done, and staying in range: nothing more.
  Frame(110.0, {car});
  EXPECT_EQ(s_posted.size(), 1u);
  EXPECT_EQ(usable->inUseMask, 0u);
  // Leaving ends the attempt; a new visit uses it again.
  Frame(111.0, {});
  EXPECT_TRUE(usable->attempts.Empty());
  EXPECT_DOUBLE_EQ(usable->progressTimes[3], 0.0);
  Frame(112.0, {car});
  Frame(115.0, {car});
  EXPECT_EQ(s_posted.size(), 2u);
}

TEST_F(UsableUpdate, LeavingEarlyCancelsWithoutEffect) {
  EngineEntity* car = Player(1);
  Frame(100.0, {car});
  Frame(102.0, {});
  Frame(102.5, {car});  // starts over
  // The new attempt ends at 102.5 + 3 = 105.5. Had the first start at 100 still counted, the
  // object would have been used by now.
  Frame(104.0, {car});
  EXPECT_TRUE(s_posted.empty());
  Frame(105.5, {car});
  EXPECT_EQ(s_posted.size(), 1u);
}

TEST_F(UsableUpdate, ACooldownHoldsBackOnlyThePlayerWhoUsedIt) {
  usable->cooldown = 5.0f;
  usable->useTime = 0.0f;
  EngineEntity* first = Player(0);
  EngineEntity* second = Player(1);
  Frame(100.0, {first});
  ASSERT_EQ(s_posted.size(), 1u);
  EXPECT_DOUBLE_EQ(usable->useTimes[0], 105.0);
  // An empty frame is needed between uses, because a user who stays in range does not use the
  // object again.
  Frame(101.0, {});
  Frame(102.0, {first, second});  // the first waits, the second uses it
  ASSERT_EQ(s_posted.size(), 2u);
  EXPECT_EQ(s_posted[1].user, second->Handle());
  Frame(103.0, {});
  // The cooldown ends at 100 + 5 = 105: at 104.9 the first player is still refused, and at exactly
  // 105 it may use the object.
  Frame(104.9, {first});
  EXPECT_EQ(s_posted.size(), 2u);
  Frame(105.0, {first});
  EXPECT_EQ(s_posted.size(), 3u);
}

TEST_F(UsableUpdate, OnlyOneLatchesTheFirstPlayerUntilItLeaves) {
  usable->useOnlyOne = true;
  EngineEntity* first = Player(4);
  EngineEntity* second = Player(5);
  Frame(100.0, {first, second});
  EXPECT_EQ(usable->exclusiveUser, 4);
  ASSERT_EQ(usable->attempts.Size(), 1u);
  EXPECT_EQ(usable->attempts[0].user, first->Handle());
  // The order is reversed to show that the latch, not the place in the list, decides.
  Frame(100.5, {second, first});  // the latched player stays the only one
  ASSERT_EQ(usable->attempts.Size(), 1u);
  EXPECT_EQ(usable->attempts[0].user, first->Handle());
  Gameplay().playerEntity = [](i32) -> EngineEntity* { return nullptr; };
  Frame(101.0, {first, second});  // the latched player is not found: unlatched, nobody this frame
  EXPECT_EQ(usable->exclusiveUser, -1);
  EXPECT_TRUE(usable->attempts.Empty());
  Frame(102.0, {second, first});
  EXPECT_EQ(usable->exclusiveUser, 5);
}

TEST_F(UsableUpdate, ExcludedUsersWaitUntilTheyLeave) {
  EngineEntity* car = Player(2);
  // An entry here refuses the user for as long as it stays in range. A frame without the user
  // drops the entry, so the next visit starts an attempt.
  usable->waitCars.PushBack(car->Handle());
  Frame(100.0, {car});
  EXPECT_TRUE(usable->attempts.Empty());
  EXPECT_EQ(usable->waitCars.Size(), 1u);
  Frame(101.0, {});
  EXPECT_TRUE(usable->waitCars.Empty());
  Frame(102.0, {car});
  EXPECT_EQ(usable->attempts.Size(), 1u);
}

TEST_F(UsableUpdate, HoldModesNeedTheInputAndACarMustPointAtTheObject) {
  usable->useMode = 2;
  EngineEntity* walker = Player(0);
  EngineEntity* car = Player(1);
  s_car = car;
  EXPECT_FALSE(usable->CanUse(walker));  // the button is not held
  s_heldMode = 2;
  EXPECT_TRUE(usable->CanUse(walker));
  usable->useMode = 3;
  EXPECT_FALSE(usable->CanUse(walker));
  usable->useMode = 2;
  Frame(100.0, {walker, car});
  ASSERT_EQ(usable->attempts.Size(), 1u);  // the car's interaction points elsewhere
  EXPECT_EQ(usable->attempts[0].user, walker->Handle());
  // A car needs its interaction component to name this object as found, besides the held input;
  // the walker got in without one.
  InteractionUserComponentType::GetOrAdd(car)->found = object->Handle();
  Frame(100.5, {walker, car});
  EXPECT_EQ(usable->attempts.Size(), 2u);
}

TEST_F(UsableUpdate, WhoCanUseTheObject) {
  // Each of the first four entities breaks one rule: no player index, a replica, layer mask 4, or
  // a cleared bit in enabledMask.
  EngineEntity* nobody = Create("no player");
  EngineEntity* replica = Player(6);
  replica->m_stateFlags |= ENTITY_REPLICA;
  EngineEntity* cinematic = Player(7);
  cinematic->m_layerMask = 4;
  EngineEntity* barred = Player(8);
  usable->enabledMask &= ~(1u << 8);
  EngineEntity* fine = Player(9);
  EXPECT_FALSE(usable->CanUse(nullptr));
  EXPECT_FALSE(usable->CanUse(nobody));
  EXPECT_FALSE(usable->CanUse(replica));
  EXPECT_FALSE(usable->CanUse(cinematic));
  EXPECT_FALSE(usable->CanUse(barred));
  EXPECT_TRUE(usable->CanUse(fine));
  usable->useMode = 7;  // no such mode
  EXPECT_FALSE(usable->CanUse(fine));
}

TEST_F(UsableUpdate, ProgressTimesSharedOrPerPlayer) {
  usable->useTime = 4.0f;
  EngineEntity* a = Player(0);
  EngineEntity* b = Player(1);
  Frame(100.0, {a});
  // The second player starts one second later and would finish at 105, but the shared display
  // takes the smaller time, 104, for all 32 slots.
  Frame(101.0, {a, b});
  // Shared: everyone sees the soonest finish.
  for (f64 t : usable->progressTimes) EXPECT_DOUBLE_EQ(t, 104.0);
  // Switching the kind midway does not restart the attempts: their end times stay 104 and 105, now
  // shown per slot.
  usable->useTimerIndividual = true;
  Frame(102.0, {a, b});
  EXPECT_DOUBLE_EQ(usable->progressTimes[0], 104.0);
  EXPECT_DOUBLE_EQ(usable->progressTimes[1], 105.0);
  EXPECT_DOUBLE_EQ(usable->progressTimes[2], 0.0);
  EXPECT_EQ(usable->inUseMask, 3u);
}

TEST_F(UsableUpdate, ReplicasAndRemovedOwnersAreNotUpdated) {
  EngineEntity* car = Player(0);
  object->m_stateFlags |= ENTITY_REPLICA;
  // On a replica the mask belongs to the server, so Update must leave it alone; one rebuilt from
  // this frame's candidate would be 1.
  usable->inUseMask = 5;  // as the server sent it
  Frame(100.0, {car});
  EXPECT_TRUE(usable->attempts.Empty());
  EXPECT_EQ(usable->inUseMask, 5u);
}

TEST_F(UsableUpdate, TheStorageRunsTheUpdateEachFrame) {
  EngineEntity* car = Player(0);
  usable->useTime = 0.0f;
  // Frame is not used, so the world's own storage pass must be what calls Update and posts the
  // use.
  usable->users.PushBack(car->Handle());
  world.UpdateStorages(0.016f);
  EXPECT_EQ(s_posted.size(), 1u);
}

TEST_F(UsableUpdate, AHangarVisitorGreetsByHorn) {
  usable->showLootWnd = true;
  usable->cooldown = 3.0f;
  usable->ConfigureForHangarVisitor(StringView(""));
  EXPECT_EQ(usable->useMode, 3);
  EXPECT_FLOAT_EQ(usable->useTime, 0.75f);
  EXPECT_FLOAT_EQ(usable->useRadius, 40.0f);
  EXPECT_FLOAT_EQ(usable->cooldown, 0.0f);
  EXPECT_FALSE(usable->showLootWnd);
  // Without string tables every lookup shows its key.
  EXPECT_STREQ(usable->title.c_str(), "HangarVisitor_UsableComponent_Title");
  EXPECT_STREQ(usable->message.c_str(), "HangarVisitor_UsableComponent_Message");
  usable->ConfigureForHangarVisitor(StringView("#Visitor_Anna"));
  // With no table loaded the title is the bare key, which has no "$name$" to replace, so the
  // visitor's name does not appear.
  EXPECT_STREQ(usable->title.c_str(), "HangarVisitor_UsableComponent_Title_WithName");

  // The "#" marks the name as a key; the name goes into every "$name$" of the title.
  const char kTexts[] =
      "HangarVisitor_UsableComponent_Title_WithName=Greet $name$ ($name$)\n"
      "HangarVisitor_UsableComponent_Message=Sound the horn\n"
      "Visitor_Anna=Anna\n";
  // sizeof counts the closing zero byte of the literal, which must not become part of the text.
  Localize::LoadText(Localize::Table(0), StringView(kTexts, sizeof(kTexts) - 1), "en.txt");
  usable->ConfigureForHangarVisitor(StringView("#Visitor_Anna"));
  EXPECT_STREQ(usable->title.c_str(), "Greet Anna (Anna)");
  EXPECT_STREQ(usable->message.c_str(), "Sound the horn");
  // The tables are not part of the fixture, so they are dropped here; otherwise later lookups
  // could return these texts instead of their keys.
  Localize::UnloadLanguage(0);
}

}  // namespace

namespace {

// One entity's usable channel from the server's object to the client's replica.
struct UsableChannel : DeltaChannel {
  u32 Send(const EngineEntity& server, i32 slot) {
    // The snapshot works on the entity, not on its component, so it can also tell the client that
    // the component is gone.
    return DeltaChannel::Send([&](BitStreamDelta& w) { WriteUsableSnapshot(server, slot, w); });
  }
  bool Receive(EngineEntity& client, f64 serverTime, f64 localNow) {
    return DeltaChannel::Receive(
        [&](BitStreamDelta& rd) { return ReadUsableSnapshot(client, rd, serverTime, localNow); });
  }
};
u32 s_refreshes = 0;

TEST_F(UsableUpdate, TheSnapshotBringsTheRecordToTheReplicaAndTakesItAway) {
  s_refreshes = 0;
  Gameplay().usableRefreshed = [](EngineEntity*) { ++s_refreshes; };
  EngineEntity* replica = Create("replica");
  replica->m_stateFlags |= ENTITY_REPLICA;
  usable->title = "Gate";
  usable->inUseMask = 1u << 2;
  usable->progressTimes[2] = 503.0;
  usable->useTimes[2] = 510.0;
  UsableChannel channel;
  const u32 full = channel.Send(*object, 2);
  ASSERT_TRUE(channel.Receive(*replica, 500.0, 20.0));
  const UsableComponent* seen = UsableComponentType::Get(replica);
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(seen->title.c_str(), "Gate");
  EXPECT_EQ(seen->inUseMask, 1u << 2);
  // 503 - 500 + 20 = 23, and likewise 510 becomes 30.
  EXPECT_DOUBLE_EQ(seen->progressTimes[2], 23.0);  // server times come back in local time
  EXPECT_DOUBLE_EQ(seen->useTimes[2], 30.0);
  EXPECT_EQ(s_refreshes, 1u);

  // Nothing changed: the record costs a fraction of its first sending.
  const u32 same = channel.Send(*object, 2);
  EXPECT_LT(same * 4, full);
  ASSERT_TRUE(channel.Receive(*replica, 500.0, 20.0));
  EXPECT_STREQ(UsableComponentType::Get(replica)->title.c_str(), "Gate");

  // A removal on the server travels as a snapshot too: after reading it the replica has no
  // component, and the refresh count stands at 2.
  UsableComponentType::Remove(object);
  channel.Send(*object, 2);
  ASSERT_TRUE(channel.Receive(*replica, 500.0, 20.0));
  EXPECT_EQ(UsableComponentType::Get(replica), nullptr);
  EXPECT_EQ(s_refreshes, 2u);
}

TEST_F(UsableUpdate, ABadRecordLeavesTheReplicaAsItWas) {
  EngineEntity* replica = Create("replica");
  replica->m_stateFlags |= ENTITY_REPLICA;
  usable->exclusiveUser = 40;  // no such player: the reader refuses it
  UsableChannel channel;
  channel.Send(*object, -1);
  EXPECT_FALSE(channel.Receive(*replica, 0.0, 0.0));
  EXPECT_EQ(UsableComponentType::Get(replica), nullptr);  // none was made

  UsableComponent* held = UsableComponentType::GetOrAdd(replica);
  held->title = "kept";
  // A fresh channel carries nothing over from the refused exchange, so this try stands on its own.
  UsableChannel again;
  again.Send(*object, -1);
  EXPECT_FALSE(again.Receive(*replica, 0.0, 0.0));
  ASSERT_EQ(UsableComponentType::Get(replica), held);
  EXPECT_STREQ(held->title.c_str(), "kept");
}

}  // namespace
}  // namespace Game_Entity_UsableUpdate_test
