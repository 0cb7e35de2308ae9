// The battle events that earn stripes: the match result, kills and assists, and the race checks.
#include "Game/Gameplay/Objectives/StripeTriggers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Gameplay_Objectives_StripeTriggers_test {
namespace {
using namespace StripeTriggers;
// Feeds the trigger functions hand-built match slots, kill events and race slots, and counts the
// stripes each player slot earns. The triggers credit through StripeCredit, whose combat lines the
// recorder turns back into countable entries. The fixture defines one stripe per type, so the name
// in an entry tells which trigger fired. Credits and player records pile up across calls within a
// test, so later expectations are totals unless the credits are cleared.
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// Records "name@slot" per credit, one entry per unit of delta.
struct Recorder final : StripeCreditHooks {
  std::vector<std::string> credits;
  bool IsRemoteClient() const override { return false; }
  bool IsDedicatedServer() const override { return true; }
  i32 LocalSlot() const override { return -1; }
  bool ServicesConnected() const override { return false; }
  i32 StripeSource() const override { return 0; }
  void ProfileStripeIncValue(i32, const char*, i32) override {}
  const char* PlayerName(u32) const override { return "p"; }
  void SendToClients(const BitStream&) override {}
  void CombatLine(const char* text) override {
    // "Stripe '<name>' value increased by <d> for player <slot> [p]."
    const std::string line(text);
    const std::string name = line.substr(8, line.find('\'', 8) - 8);
    const size_t by = line.find("by ") + 3, player = line.find("player ") + 7;
    // stoi stops at the first character that is not a digit, so the rest of the line after each
    // number does no harm.
    const int delta = std::stoi(line.substr(by)), slot = std::stoi(line.substr(player));
    // A delta of 2 becomes two entries, so Count gives the same total whether a trigger credits
    // once by 2 or twice by 1.
    for (int i = 0; i < delta; ++i) credits.push_back(name + "@" + std::to_string(slot));
  }
};

class StripeTriggersTest : public testing::Test {
 protected:
  void SetUp() override {
    StripeCredit::SetHooks(&hooks);
    RelationshipTable::Install(&relations);
    // Team 1 and team 2 are enemies and each is its own friend; the kill tests rely on this to
    // tell a damager from the victim's friend.
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    Vector<StripeDef> records;
    const struct {
      const char* name;
      i32 type;
      // Only "fast" needs several events; the others are credited at once.
      i32 count;
    } defs[] = {{"win", STRIPE_WIN, 0},
                {"alive", STRIPE_WIN_ALIVE, 0},
                {"mvp", STRIPE_MVP, 0},
                {"mvpw", STRIPE_MVP_WINNER, 0},
                {"unyielding", STRIPE_UNYIELDING, 0},
                {"flawless", STRIPE_FLAWLESS, 0},
                {"lastlegs", STRIPE_ON_LAST_LEGS, 0},
                {"kill", STRIPE_KILL, 0},
                {"fast", STRIPE_MULTIKILL_FAST, 3},
                {"blood", STRIPE_FIRST_BLOOD, 0},
                {"near", STRIPE_KILL_ON_SMALL_DISTANCE, 0},
                {"far", STRIPE_KILL_ON_BIG_DISTANCE, 0},
                {"assist", STRIPE_ASSIST, 0},
                {"breakaway", STRIPE_RACE_BREAKAWAY, 0},
                {"turretowner", STRIPE_KILL_TURRET_OWNER, 0},
                {"droneowner", STRIPE_KILL_QUADROCOPTER_OWNER, 0},
                {"companionowner", STRIPE_KILL_COMPANION_OWNER, 0}};
    for (const auto& d : defs) {
      StripeDef r;
      r.name = Name(d.name);
      r.type = d.type;
      r.countRequire = d.count;
      r.gameplays.PushBack(Name("pvp"));
      records.PushBack(std::move(r));
    }
    StripeDefTable::Set(std::move(records));
    StripeList::Build(StripeGameplay{Name("pvp"), false, 0}, false);
  }
  void TearDown() override {
    StripeCredit::SetHooks(nullptr);
    RelationshipTable::Install(nullptr);
    StripeList::Release();
    StripeDefTable::Clear();
  }
  size_t Count(const std::string& credit) const { return std::count(hooks.credits.begin(), hooks.credits.end(), credit); }
  // A player in the game with an undamaged car; a test then lowers health or sets flags in the
  // player's record for the case it wants.
  static MatchSlot Player(i32 team, i32 score, f32 damage, i32 kills) {
    MatchSlot s;
    s.inGame = true;
    s.team = team;
    s.rankingScore = score;
    s.damage = damage;
    s.kills = kills;
    s.hasCar = true;
    s.health = s.maxHealth = 100.0f;
    return s;
  }
  // Slot 0 (team 1) kills slot 5 (team 2) at `now`, `distance` metres apart.
  KillEvent Kill(f64 now, f32 distance, const StripeAssist* records, u32 count) const {
    KillEvent k;
    k.now = now;
    k.victimSlot = 5;
    k.victimGroup = 2;
    k.hasTracker = true;
    k.records = records;
    k.recordCount = count;
    k.killerSlot = 0;
    k.killerTeam = 1;
    k.killerHasCar = true;
    k.killerPosition = Vec3(distance, 0.0f, 0.0f);
    return k;
  }
  Recorder hooks;
  RelationshipTable relations;
};

TEST_F(StripeTriggersTest, MvpTiesGoToKillsAndEqualLosersLeaveNoUnyielding) {
  MatchSlot slots[32] = {};
  slots[0] = Player(1, 50, 300.0f, 2);
  // Score and damage equal those of slot 0, so the 4 kills against 2 decide.
  slots[1] = Player(1, 50, 300.0f, 4);
  slots[2] = Player(2, 30, 10.0f, 1);
  slots[3] = Player(2, 30, 10.0f, 1);
  OnMatchEnd(slots, 1, false);
  EXPECT_EQ(Count("mvp@1"), 1u);
  EXPECT_EQ(Count("mvpw@1"), 1u);
  EXPECT_EQ(Count("mvp@0"), 0u);
  // Two losers tied at 30 have no single strongest among them, so neither is credited.
  EXPECT_EQ(Count("unyielding@2") + Count("unyielding@3"), 0u);
  EXPECT_TRUE(StripeList::Player(1).mvpWinner);

  // A single strongest loser above half the best winner score is unyielding; a race counts nothing.
  hooks.credits.clear();
  // Breaks the tie, and 31 is above half of the best winner score, 50 / 2 = 25.
  slots[3].rankingScore = 31;
  OnMatchEnd(slots, 1, false);
  EXPECT_EQ(Count("unyielding@3"), 1u);
  hooks.credits.clear();
  // With the race flag even the plain win is left out; OnRaceCheckpoint credits that one.
  OnMatchEnd(slots, 1, true);
  EXPECT_TRUE(hooks.credits.empty());
}

TEST_F(StripeTriggersTest, ADestroyedWinnerGetsOnlyTheWin) {
  MatchSlot slots[32] = {};
  slots[0] = Player(1, 10, 0.0f, 0);
  slots[1] = Player(1, 5, 0.0f, 0);
  // 10 of 100 health is low enough for the last-legs stripe. The same slot still counts as
  // flawless, because its record is not marked damaged.
  slots[1].health = 10.0f;
  slots[2] = Player(2, 1, 0.0f, 0);
  // Slot 0 has full health in the snapshot, so only this mark in its record can cost it the other
  // stripes.
  StripeList::Player(0).died = true;
  StripeList::Player(2).damaged = true;
  OnMatchEnd(slots, 1, false);
  EXPECT_EQ(Count("win@0"), 1u);
  for (const char* s : {"alive@0", "lastlegs@0", "flawless@0", "flawless@2", "win@2", "alive@2"})
    EXPECT_EQ(Count(s), 0u) << s;
  for (const char* s : {"win@1", "alive@1", "lastlegs@1", "flawless@1"}) EXPECT_EQ(Count(s), 1u) << s;
}

TEST_F(StripeTriggersTest, KillsCountFastMultikillsFirstBloodAndDistances) {
  StripeAssist killer;
  killer.slot = 0;
  killer.group = 1;
  struct Case {
    f64 now;
    f32 distance;
    // The limit of 150 belongs to neither side: 149 is near, 151 is far, and 150 earns nothing.
    const char* distanceStripe;  // null: neither
  } kills[] = {{10.0, 149.0f, "near"}, {12.5, 150.0f, nullptr}, {15.0, 151.0f, "far"}, {18.0, 10.0f, "near"}};
  std::vector<size_t> fast;
  for (const Case& c : kills) {
    // Counts are running totals, so the values before the kill are needed to see what this kill
    // added.
    const size_t nearBefore = Count("near@0"), farBefore = Count("far@0");
    OnCarKilled(Kill(c.now, c.distance, &killer, 1));
    const bool isNear = c.distanceStripe && std::string(c.distanceStripe) == "near";
    const bool isFar = c.distanceStripe && std::string(c.distanceStripe) == "far";
    EXPECT_EQ(Count("near@0") - nearBefore, isNear ? 1u : 0u) << c.distance;
    EXPECT_EQ(Count("far@0") - farBefore, isFar ? 1u : 0u) << c.distance;
    fast.push_back(Count("fast@0"));
  }
  // Three kills 2.5 s apart make one fast multikill; the fourth, 3 s after the third, starts over.
  EXPECT_EQ(fast, (std::vector<size_t>{0, 0, 1, 1}));
  // Index 8 is "fast" because the fixture lists its definitions in type order and it is the ninth.
  // A new definition of a lower type would shift it. The counter is 1 because the fourth kill
  // opened a new series.
  EXPECT_EQ(StripeCredit::GetStripeCounter(0, *StripeList::Stripes()[8]), 1);
  EXPECT_EQ(Count("kill@0"), 4u);
  EXPECT_EQ(Count("blood@0"), 1u);
  // Both records follow the kill: the victim is marked as having died, and the killer's count for
  // this life grows with each of the four.
  EXPECT_TRUE(StripeList::Player(5).died);
  EXPECT_EQ(StripeList::Player(0).killsThisLife, 4);
}

TEST_F(StripeTriggersTest, AssistsNeedARecentHitUnlessTheyNeverExpire) {
  // The kills come at 20.0, so this hit is exactly 15 s old and no longer counts, while the fresh
  // one at 14 s does.
  const StripeHit old[] = {{{}, 5.0}};
  const StripeHit fresh[] = {{{}, 6.0}};
  StripeAssist records[3];
  records[0].slot = 0;
  records[0].group = 1;
  records[1].slot = 3;
  records[1].group = 1;
  records[1].hits = old;
  // Slot 3 is the victim's enemy, so the age of its hit alone decides whether it earns the assist.
  records[1].hitCount = 1;
  records[2].slot = 4;
  records[2].group = 2;  // the victim's friend
  records[2].hits = fresh;
  records[2].hitCount = 1;
  OnCarKilled(Kill(20.0, 10.0f, records, 3));
  EXPECT_EQ(Count("assist@3"), 0u);
  EXPECT_EQ(Count("assist@4"), 0u);
  records[1].hits = fresh;
  OnCarKilled(Kill(20.0, 10.0f, records, 3));
  EXPECT_EQ(Count("assist@3"), 1u);
  records[1].hits = old;
  KillEvent k = Kill(20.0, 10.0f, records, 3);
  k.assistsNeverExpire = true;
  OnCarKilled(k);
  // One assist came from the fresh hit and one from the old hit once expiry was off; the first
  // kill gave none.
  EXPECT_EQ(Count("assist@3"), 2u);
  EXPECT_EQ(Count("assist@4"), 0u);
  EXPECT_EQ(Count("assist@0"), 0u);  // the killer assists nobody
}

// A victim that owns deployed units makes each of its recent damagers, the killer among them, an owner
// killer of each kind it owns.
TEST_F(StripeTriggersTest, OwnerKillsGoToEveryRecentDamagerOfTheOwnedKinds) {
  // One second old at the kill, well inside the time that counts.
  const StripeHit fresh[] = {{{}, 19.0}};
  StripeAssist records[2];
  records[0].slot = 0;
  records[0].group = 1;
  // The killer needs a hit of its own here, since owner kills go to damagers.
  records[0].hits = fresh;
  records[0].hitCount = 1;
  records[1].slot = 3;
  records[1].group = 1;
  records[1].hits = fresh;
  records[1].hitCount = 1;
  // First without any owned unit, to show that recent damage alone earns no owner stripe.
  OnCarKilled(Kill(20.0, 10.0f, records, 2));
  EXPECT_EQ(Count("turretowner@0") + Count("turretowner@3") + Count("droneowner@3"), 0u) << "it owns nothing";
  KillEvent k = Kill(20.0, 10.0f, records, 2);
  k.ownsTurret = true;
  k.ownsQuadrocopter = true;
  OnCarKilled(k);
  for (const char* credit : {"turretowner@0", "turretowner@3", "droneowner@0", "droneowner@3"})
    EXPECT_EQ(Count(credit), 1u) << credit;
  // The victim owned a turret and a drone but no companion, so that kind stays at zero for both
  // damagers.
  EXPECT_EQ(Count("companionowner@0") + Count("companionowner@3"), 0u);
}

TEST_F(StripeTriggersTest, ABreakawayCountsEachOpponentOnceAfterItsDelay) {
  RaceSlot racers[32] = {};
  for (u32 s : {0u, 1u, 2u}) racers[s].inGame = true;
  // Slot 0 is one checkpoint ahead of two opponents, which gives two possible breakaways.
  racers[0].checkpoints = 2;
  racers[1].checkpoints = racers[2].checkpoints = 1;
  // Only queues the checks; the credit comes from a later OnRaceUpdate, once 3 s have passed. At
  // 102.9 nothing is due, and at exactly 103.0 both are.
  OnRaceCheckpoint(0, racers, 100.0);
  OnRaceUpdate(racers, 102.9);
  EXPECT_EQ(Count("breakaway@0"), 0u);
  OnRaceUpdate(racers, 103.0);
  EXPECT_EQ(Count("breakaway@0"), 2u);
  // Checks that came due are removed, so later updates cannot credit them again.
  EXPECT_TRUE(StripeList::Player(0).breakawayChecks.Empty());
  racers[0].checkpoints = 3;
  OnRaceCheckpoint(0, racers, 110.0);
  // Ten seconds after the second checkpoint a new check would be long due, but both opponents were
  // already counted, so the total stays at 2.
  OnRaceUpdate(racers, 120.0);
  EXPECT_EQ(Count("breakaway@0"), 2u);
  // The first to finish wins.
  racers[1].finishPlace = 1;
  OnRaceCheckpoint(1, racers, 130.0);
  EXPECT_EQ(Count("win@1"), 1u);
}
}  // namespace
}  // namespace Game_Gameplay_Objectives_StripeTriggers_test
