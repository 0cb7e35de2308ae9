// The lists the game logic's frame keeps moving: timed entries, the near-effect throttle, the sound cue
// lists, the replicated cinematic, the navigation's waiting obstacles and the user
// blueprint cache's request gate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Game/Control/PlayerFeedback.h"
#include "Game/Combat/DamagingAreas.h"

namespace Game_Durnvale_FrameLists_test {
namespace {
std::vector<u32> Ids(const Vector<TimedEntryList::Entry>& entries) {
  std::vector<u32> ids;
  for (const TimedEntryList::Entry& e : entries) ids.push_back(e.id);
  return ids;
}
}  // namespace

// An entry goes once the game time has reached its time (not before); the others keep their order.
TEST(TimedEntryList, DueEntriesGoAndTheRestKeepTheirOrder) {
  TimedEntryList list;
  for (const TimedEntryList::Entry e : {TimedEntryList::Entry{3.0, 1}, TimedEntryList::Entry{1.0, 2},
                                        TimedEntryList::Entry{2.0, 3}, TimedEntryList::Entry{5.0, 4}})
    list.Entries().PushBack(e);
  const struct {
    f64 now;
    std::vector<u32> left;
  } steps[] = {{0.5, {1, 2, 3, 4}}, {1.0, {1, 3, 4}}, {2.9, {1, 4}}, {3.0, {4}}, {100.0, {}}};
  for (const auto& s : steps) {
    list.DropDue(s.now);
    EXPECT_EQ(Ids(list.Entries()), s.left) << s.now;
  }
}

// Records expire at their end time, the list's last record taking the place; the throttle stays active
// while any list holds a record.
TEST(NearEffectThrottle, ExpiredRecordsGoAndAnEmptyThrottleTurnsInactive) {
  NearEffectThrottle throttle;
  EXPECT_FALSE(throttle.Active());
  throttle.Add(0, {Vec3(), 1, 1.0});
  throttle.Add(0, {Vec3(), 2, 3.0});
  throttle.Add(0, {Vec3(), 3, 2.0});
  throttle.Add(2, {Vec3(), 4, 2.0});
  EXPECT_TRUE(throttle.Active());
  throttle.Expire(1.0);
  ASSERT_EQ(throttle.List(0).Size(), 2u);
  EXPECT_EQ(throttle.List(0)[0].definition, 3u) << "the last record took the expired one's place";
  EXPECT_EQ(throttle.List(0)[1].definition, 2u);
  throttle.Expire(2.0);
  EXPECT_EQ(throttle.List(0).Size(), 1u);
  EXPECT_TRUE(throttle.List(2).Empty());
  EXPECT_TRUE(throttle.Active()) << "one record is left";
  throttle.Expire(3.0);
  EXPECT_FALSE(throttle.Active());
  throttle.Add(1, {Vec3(), 5, 10.0});
  throttle.Reset();
  EXPECT_FALSE(throttle.Active()) << "a reset leaves nothing to expire";
}

// A cue list lets go of what has ended (freed, stopped or stale) and keeps playing and starting cues;
// without a sound service nothing plays.
TEST(SoundCueLists, EndedCuesLeaveTheListsInOrder) {
  FakeSoundSystem sound;
  const u32 cue = NameTable::Intern(StringView("cue_frame_list"));
  const i32 playing = sound.StartCue(cue, Vec3());
  const i32 finished = sound.StartCue(cue, Vec3());
  const i32 stopped = sound.StartCue(cue, Vec3());
  sound.startState = CUE_INSTANCE_PENDING;
  const i32 pending = sound.StartCue(cue, Vec3());
  sound.Finish(finished);
  sound.Stop(stopped);
  SoundCueLists lists;
  for (i32 h : {finished, playing, stopped, pending}) lists.List(0).PushBack(h);
  lists.List(1).PushBack(kNoCueInstance);
  lists.List(1).PushBack(pending);
  lists.Update(&sound);
  ASSERT_EQ(lists.List(0).Size(), 2u);
  EXPECT_EQ(lists.List(0)[0], playing);
  EXPECT_EQ(lists.List(0)[1], pending);
  ASSERT_EQ(lists.List(1).Size(), 1u);
  EXPECT_EQ(lists.List(1)[0], pending);
  lists.Update(nullptr);
  EXPECT_TRUE(lists.List(0).Empty());
  EXPECT_TRUE(lists.List(1).Empty());
}

// A client plays the cinematic the server replicates: a change starts it once, an emptied state ends
// it; the manager's time runs only while a cinematic plays.
TEST(CinematicNetState, AReplicatedChangeStartsOrEndsTheCinematicOnce) {
  static std::vector<bool> told;
  told.clear();
  CinematicManager manager([](bool started) { told.push_back(started); });
  CinematicNetState net;
  net.Update(manager);
  EXPECT_TRUE(told.empty()) << "nothing replicated yet";
  manager.Update(1.0f);
  EXPECT_EQ(manager.CinematicTime(), 0.0);
  net.Cinematic() = SharedString("intro");
  net.Update(manager);
  net.Update(manager);
  EXPECT_EQ(told, (std::vector<bool>{true}));
  EXPECT_TRUE(manager.Current() == SharedString("intro"));
  manager.Update(0.5f);
  manager.Update(0.25f);
  EXPECT_DOUBLE_EQ(manager.CinematicTime(), 0.75);
  manager.SetHoldsWorld(true);
  net.Cinematic() = SharedString();
  net.Update(manager);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(manager.HasCurrentCinematic());
  EXPECT_FALSE(manager.HoldsWorld()) << "an ended cinematic holds nothing";
}

// Before any ground mesh exists the entities whose obstacles are to be added wait for one, each once.
TEST(NavigationSystem, WaitingObstaclesWaitForAMesh) {
  NavigationSystem navigation;
  EXPECT_TRUE(navigation.ProcessAwaitingObstacles()) << "nothing waits";
  navigation.QueueObstacle(1000);
  navigation.QueueObstacle(1001);
  navigation.QueueObstacle(1000);
  EXPECT_TRUE(navigation.ProcessAwaitingObstacles());
  EXPECT_EQ(navigation.AwaitingObstacleCount(), 2u);
  EXPECT_TRUE(navigation.RemoveEntityObstacles(1000));
  EXPECT_EQ(navigation.AwaitingObstacleCount(), 1u) << "a removed entity waits no more";
  navigation.Reset(true);
  EXPECT_EQ(navigation.AwaitingObstacleCount(), 1u);
  navigation.Reset(false);
  EXPECT_EQ(navigation.AwaitingObstacleCount(), 0u);
}

// The blueprint cache's gate is the one every request waits on while the cache lives; the tickets
// still waiting when it goes fail rather than hang.
TEST(UserBlueprintCache, ItsGateIsTheRequestsGateWhileItLives) {
  static i64 now = 50000;
  ASSERT_EQ(BlueprintRequestGate::Get(), nullptr);
  UserBlueprintCache::Create([] { return now; });
  ASSERT_EQ(BlueprintRequestGate::Get(), &UserBlueprintCache::Get()->Gate());
  std::vector<ResultFuture> tickets;
  for (int i = 0; i < 5; ++i) tickets.push_back(BlueprintRequestGate::Get()->Acquire());
  EXPECT_EQ(BlueprintRequestGate::Get()->Waiting(), 1u);
  UserBlueprintCache::Destroy();
  EXPECT_EQ(BlueprintRequestGate::Get(), nullptr);
  EXPECT_EQ(tickets[3].Code(), ErrorCode::OK);
  EXPECT_TRUE(tickets[4].IsReady());
  EXPECT_EQ(tickets[4].Code(), ErrorCode::GENERIC) << "the waiting request is refused";
}
}  // namespace Game_Durnvale_FrameLists_test
