// The read-only helpers over the per-user record.
#include <gtest/gtest.h>

#include "Core/Reflection/TypeRegistry.h"
#include "GameShared/ServerObject/SOUserRecordOps.h"

TEST(SOUserRecordOps, OfferStateNames) {
  struct Case {
    i32 state;
    const char* name;
  } cases[] = {{0, "undef"},  {1, "shown"}, {2, "test_drive"}, {3, "instant_buy"}, {4, "opened_again"},
               {5, "bought"}, {6, ""},      {-1, ""},          {1000, ""}};
  for (const Case& c : cases) {
    ASSERT_NE(OfferStateName(c.state), nullptr);
    EXPECT_STREQ(OfferStateName(c.state), c.name) << c.state;
  }
}

TEST(SOUserRecordOps, DirtyBits) {
  UserRecordDirtyBits none;
  EXPECT_FALSE(HasUnsavedChanges(none));
  for (u32 field : {0u, 63u, 64u, 130u, 191u}) {
    UserRecordDirtyBits one;
    one.Set(field);
    EXPECT_TRUE(HasUnsavedChanges(one)) << field;
  }
}

TEST(SOUserRecordOps, PlatformFamilies) {
  struct Case {
    i32 platform;
    EClientPlatformFamily family;
  } cases[] = {{0, EClientPlatformFamily::Unknown},     {1, EClientPlatformFamily::Pc},
               {2, EClientPlatformFamily::Xbox},        {3, EClientPlatformFamily::Xbox},
               {4, EClientPlatformFamily::Playstation}, {5, EClientPlatformFamily::Playstation},
               {6, EClientPlatformFamily::Unknown},     {-1, EClientPlatformFamily::Unknown},
               {99, EClientPlatformFamily::Unknown}};
  for (const Case& c : cases) EXPECT_EQ(ClientPlatformFamilyOf(c.platform), c.family) << c.platform;
  EXPECT_STREQ(ClientPlatformInfo().NameOf(3), "XBoxSeries");
  EXPECT_STREQ(EClientPlatformFamilyInfo().NameOf(3), "Playstation");
  TypeRegistry::DeclarePending();
  EXPECT_NE(TypeRegistry::Global().FindByName("EClientPlatform"), nullptr);
}

TEST(SOUserRecordOps, ExpiringCrystalsBalance) {
  const i64 now = 1'800'000'000'000;
  const i64 limit = now - kExpiringCrystalsLifetimeMs;
  struct Case {
    const char* what;
    std::vector<ExpiringCrystalsCredit> credits;
    i64 debt;
    i64 balance;
  } cases[] = {
      {"exactly 180 days old no longer counts", {{100, limit}}, 0, 0},
      {"one millisecond later counts", {{100, limit + 1}}, 0, 100},
      {"no credits, a debt", {}, 50, -50},
      {"negative and old credits skipped", {{30, now - 1000}, {-10, now - 1000}, {40, limit - 5}}, 5, 25},
      {"zero never counts", {{0, now}}, 0, 0},
  };
  for (const Case& c : cases) {
    Vector<ExpiringCrystalsCredit> credits;
    for (const ExpiringCrystalsCredit& x : c.credits) credits.PushBack(x);
    EXPECT_EQ(ExpiringCrystalsBalance(credits, c.debt, now), c.balance) << c.what;
  }
  // Extremes wrap like 64-bit two's complement rather than trapping.
  Vector<ExpiringCrystalsCredit> huge;
  huge.PushBack({INT64_MAX, now});
  EXPECT_EQ(ExpiringCrystalsBalance(huge, -1, now), INT64_MIN);
  EXPECT_EQ(ExpiringCrystalsBalance(huge, 0, INT64_MIN), 0);  // now - lifetime wraps far ahead of the credit
}

TEST(SOUserRecordOps, MatchmakingQueueBans) {
  const i64 now = 5'000'000;
  const SharedString ranked("ranked_4v4");
  Vector<MmQueueBan> bans;
  bans.PushBack({SharedString("other"), 1, now + 10, now + 10, 1});
  bans.PushBack({ranked, 2, now - 100, now + 1, 3});  // ban over, amnesty ahead: still returned
  EXPECT_EQ(FindMmQueueBan(bans, SharedString("ranked_4v4"), now), &bans[1]);  // equal texts intern alike
  EXPECT_EQ(FindMmQueueBan(bans, ranked, now + 1), nullptr);                   // amnesty equals now
  EXPECT_EQ(FindMmQueueBan(bans, SharedString("missing"), now), nullptr);

  Vector<MmQueueBan> twice;
  twice.PushBack({ranked, 0, now + 50, now, 1});
  twice.PushBack({ranked, 0, now + 50, now + 50, 2});
  EXPECT_EQ(FindMmQueueBan(twice, ranked, now), nullptr);  // only the first entry of the queue counts
}
