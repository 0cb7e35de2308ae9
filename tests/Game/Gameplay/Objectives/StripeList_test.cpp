// The battle's stripe list: which definitions of the gameplay enter it, the type ends that group them,
// and the resets of the list and the players' records.
#include "Game/Gameplay/Objectives/StripeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "Core/Containers/NameTable.h"

namespace Game_Gameplay_Objectives_StripeList_test {
namespace {
// Builds the list from small definition tables and checks its order, its group bounds and what the
// resets clear. A test sets the table, calls Build with a gameplay, then reads Stripes, TypeEnd
// and TypeRange. Table, list and player records are global, so the fixture clears the list and the
// table after each test, and a test that builds repeatedly resets in between.
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

struct Def {
  const char* name;
  i32 type;
  // Refers to an array that lives only until the end of the statement holding the braces, so a Def
  // must not be kept; Table interns the names within the call.
  std::initializer_list<const char*> gameplays;
  // With -1 a mob stripe enters at any difficulty.
  i32 difficulty = -1;
  bool enabled = true;
};

class StripeListTest : public testing::Test {
 protected:
  void TearDown() override {
    StripeList::Release();
    StripeDefTable::Clear();
  }
  // Only sets the table; Build is left to the test, so one table can be tried with several
  // gameplays.
  static void Table(std::initializer_list<Def> defs) {
    Vector<StripeDef> records;
    for (const Def& d : defs) {
      StripeDef r;
      r.name = Name(d.name);
      r.type = d.type;
      for (const char* g : d.gameplays) r.gameplays.PushBack(Name(g));
      r.gameplayDifficulty = d.difficulty;
      r.enabled = d.enabled;
      records.PushBack(std::move(r));
    }
    StripeDefTable::Set(std::move(records));
  }
  // Takes difficulty before custom, while StripeGameplay has them the other way round.
  static StripeGameplay Gameplay(const char* name, i32 difficulty = 0, bool custom = false) {
    return StripeGameplay{Name(name), custom, difficulty};
  }
  static std::vector<i32> TypeEnd() {
    std::vector<i32> out;
    for (i32 v : StripeList::TypeEnd()) out.push_back(v);
    return out;
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const StripeDef* d : StripeList::Stripes()) out.emplace_back(NameTable::GetText(d->name));
    return out;
  }
};

TEST_F(StripeListTest, TypesGroupByTheirEnds) {
  Table({{"kill", 12, {"pvp"}}, {"win", 0, {"pvp"}}, {"air", 5, {"pvp"}}, {"win2", 0, {"pvp"}}});
  StripeList::Build(Gameplay("pvp"), false);
  ASSERT_EQ(StripeList::Stripes().Size(), 4u);
  // Entry t is the index just past the last stripe of type t. The two wins end at 2, and types 1
  // to 4 repeat that because they are empty; "air" moves the end to 3 from type 5 on. The highest
  // type, 12, has no entry: its end is the list size, 4.
  EXPECT_EQ(TypeEnd(), (std::vector<i32>{2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3}));
  struct Range {
    i32 type;
    // Type 3 lies between used types and gets the empty range 2 to 2; types above the highest get
    // 4 to 4.
    u32 start, end;
  } ranges[] = {{0, 0, 2}, {5, 2, 3}, {12, 3, 4}, {3, 2, 2}, {13, 4, 4}, {46, 4, 4}};
  for (const Range& r : ranges) {
    // Starting from 99 shows that both outputs are written even when the range is empty.
    u32 start = 99, end = 99;
    StripeList::TypeRange(r.type, &start, &end);
    EXPECT_EQ(start, r.start) << r.type;
    EXPECT_EQ(end, r.end) << r.type;
  }
  EXPECT_EQ(StripeList::Stripes()[3]->type, 12);
}

TEST_F(StripeListTest, OnlyTypeZeroLeavesTheEndsEmpty) {
  Table({{"win", 0, {"pvp"}}, {"win2", 0, {"pvp"}}});
  StripeList::Build(Gameplay("pvp"), false);
  // The highest type stores no end, so with type 0 alone there is nothing to store and its range
  // is the whole list.
  EXPECT_TRUE(TypeEnd().empty());
  u32 start, end;
  StripeList::TypeRange(0, &start, &end);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 2u);
  StripeList::TypeRange(7, &start, &end);
  EXPECT_EQ(start, end);
}

TEST_F(StripeListTest, DefinitionsOutsideTheGameplayNeverEnter) {
  // The first five rows must stay out at every difficulty: one is disabled, types 43 and 46 are
  // kept out although their gameplay matches, one names no gameplay and one only others.
  Table({{"off", 12, {"pvp"}, -1, false},
         {"buy", 43, {"pvp"}},
         {"sell_resource", 46, {"pvp"}},
         {"nowhere", 12, {}},
         {"elsewhere", 12, {"race", "pve"}},
         {"mob_any", 21, {"pvp"}, -1},
         {"mob_two", 21, {"pvp"}, 2},
         {"takedown_two", 22, {"pvp"}, 2},
         {"kill_two", 12, {"pvp"}, 2},  // the difficulty holds only for the mob types
         {"kept", 12, {"race", "pvp", "pve"}}});
  struct Case {
    i32 difficulty;
    bool custom;
    std::vector<std::string> names;
  } cases[] = {
      {0, false, {"kept", "kill_two", "mob_any"}},
      {2, false, {"kept", "kill_two", "mob_any", "mob_two", "takedown_two"}},
      {2, true, {}},  // custom games count no stripes
  };
  for (const Case& k : cases) {
    // Drops the list of the previous case, so each build starts empty.
    StripeList::ResetAll();
    StripeList::Build(Gameplay("pvp", k.difficulty, k.custom), false);
    std::vector<std::string> got = Names();
    // Within a type the table keeps intern order; the cases compare as sets within type 12.
    std::vector<std::string> sorted = got, expected = k.names;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << k.difficulty << k.custom;
    // Checks the real list order, which the sorted copies above no longer show. Starting at 1 also
    // covers the empty list of the custom game.
    for (size_t i = 1; i < got.size(); ++i)
      EXPECT_LE(StripeList::Stripes()[static_cast<u32>(i - 1)]->type, StripeList::Stripes()[static_cast<u32>(i)]->type);
  }
}

TEST_F(StripeListTest, ARemoteViewBuildsNothing) {
  Table({{"win", 0, {"pvp"}}, {"kill", 12, {"pvp"}}});
  // The same table would give two stripes with false here.
  StripeList::Build(Gameplay("pvp"), true);
  EXPECT_TRUE(StripeList::Stripes().Empty());
  EXPECT_TRUE(TypeEnd().empty());
}

TEST_F(StripeListTest, ResetsEmptyTheListTheRecordsAndFirstBlood) {
  Table({{"kill", 12, {"pvp"}}});
  StripeList::Build(Gameplay("pvp"), false);
  // Both slots get the same values, so after slot 3 is reset slot 4 shows what must survive.
  for (u32 slot : {3u, 4u}) {
    PlayerStripeState& p = StripeList::Player(slot);
    p.counters.PushBack({Name("kill"), 2});
    p.breakawayChecks.PushBack({1, 5.0});
    p.killsThisLife = 2;
    p.overtakenMask = 0x10;
    p.mvpWinner = true;
  }
  // The accessor returns a reference to one flag for the whole battle, so resetting a single
  // player leaves it set.
  StripeList::FirstBloodAwarded() = true;
  StripeList::ResetPlayer(3);
  EXPECT_TRUE(StripeList::Player(3).counters.Empty());
  EXPECT_EQ(StripeList::Player(3).killsThisLife, 0);
  EXPECT_FALSE(StripeList::Player(3).mvpWinner);
  EXPECT_EQ(StripeList::Player(4).counters.Size(), 1u) << "the other slots keep theirs";
  EXPECT_TRUE(StripeList::FirstBloodAwarded());
  EXPECT_EQ(StripeList::Stripes().Size(), 1u);
  StripeList::ResetAll();
  EXPECT_TRUE(StripeList::Stripes().Empty());
  EXPECT_TRUE(StripeList::Player(4).breakawayChecks.Empty());
  EXPECT_EQ(StripeList::Player(4).overtakenMask, 0u);
  EXPECT_FALSE(StripeList::FirstBloodAwarded());
  // Moving a record hands over its lists and leaves the source with none.
  PlayerStripeState a, b;
  a.counters.PushBack({Name("kill"), 7});
  a.died = true;
  b = std::move(a);
  EXPECT_EQ(b.counters.Size(), 1u);
  EXPECT_TRUE(b.died);
  EXPECT_TRUE(a.counters.Empty());
}

TEST_F(StripeListTest, TypeWordsAndInternOrder) {
  EXPECT_STREQ(StripeTypeName(0), "WIN");
  EXPECT_STREQ(StripeTypeName(46), "SELL_RESOURCE");
  // 46 is the last type, so 47 is the first number without a word.
  EXPECT_EQ(StripeTypeName(47), nullptr);
  EXPECT_EQ(StripeTypeFromName(StringView("KILL_MOB")), 21);
  // The lookup is case-sensitive and answers -1 for an unknown word.
  EXPECT_EQ(StripeTypeFromName(StringView("kill_mob")), -1);
  const u32 a = Name("alpha"), b = Name("beta");
  // Exactly one of two different names comes first; which one is left open.
  EXPECT_NE(InternLess(a, b), InternLess(b, a));
  EXPECT_FALSE(InternLess(a, a));
}

}  // namespace
}  // namespace Game_Gameplay_Objectives_StripeList_test
