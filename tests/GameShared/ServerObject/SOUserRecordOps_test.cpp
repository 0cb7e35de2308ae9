// The read-only helpers over the per-user record.
#include <gtest/gtest.h>

#include <string>

#include "Core/Reflection/TypeRegistry.h"
#include "GameShared/ServerObject/SOUserRecordOps.h"

namespace GameShared_ServerObject_SOUserRecordOps_test {
// States 0 to 5 have names. Numbers outside that range, negative ones included, must give an empty
// text and never null, so callers can print the result without a check.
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
  // The numbers sit at edges: the first bit, both sides of the 64-bit boundary (63 and 64), one in
  // a later word, and 191, the last bit below 192. Each turn starts from a fresh set, so a single
  // bit has to be enough.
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
  // Platforms fold in pairs into families, 2 and 3 into Xbox, 4 and 5 into Playstation; unknown
  // numbers fall back to Unknown instead of failing.
  for (const Case& c : cases) EXPECT_EQ(ClientPlatformFamilyOf(c.platform), c.family) << c.platform;
  // The two enums number their values independently: 3 is XBoxSeries as a platform but Playstation
  // as a family, so one must not be cast to the other.
  EXPECT_STREQ(ClientPlatformInfo().NameOf(3), "XBoxSeries");
  EXPECT_STREQ(EClientPlatformFamilyInfo().NameOf(3), "Playstation");
  // Pending types have to be declared before the registry is asked for the enum by name.
  TypeRegistry::DeclarePending();
  EXPECT_NE(TypeRegistry::Global().FindByName("EClientPlatform"), nullptr);
}

// The balance is the sum of the positive credits still in their lifetime, minus the debt, and may
// go below zero. In the mixed row only the 30 counts, because -10 is negative and 40 is 5 ms past
// the limit: 30 - 5 = 25.
TEST(SOUserRecordOps, ExpiringCrystalsBalance) {
  const i64 now = 1'800'000'000'000;
  // The newest time that has already expired: a credit stamped exactly here is worth nothing, one
  // stamped a millisecond later counts in full.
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
    // The table holds its credits in std::vector for easy initialisation, while the helper takes
    // the engine's Vector, so they are copied over.
    Vector<ExpiringCrystalsCredit> credits;
    for (const ExpiringCrystalsCredit& x : c.credits) credits.PushBack(x);
    EXPECT_EQ(ExpiringCrystalsBalance(credits, c.debt, now), c.balance) << c.what;
  }
  // Extremes wrap like 64-bit two's complement rather than trapping.
  Vector<ExpiringCrystalsCredit> huge;
  huge.PushBack({INT64_MAX, now});
  // INT64_MAX - (-1) is one past the largest value and comes out as INT64_MIN.
  EXPECT_EQ(ExpiringCrystalsBalance(huge, -1, now), INT64_MIN);
  EXPECT_EQ(ExpiringCrystalsBalance(huge, 0, INT64_MIN), 0);  // now - lifetime wraps far ahead of the credit
}

// An entry is found by its amnesty time, not by the end of its ban, and only while the amnesty is
// strictly later than now.
TEST(SOUserRecordOps, MatchmakingQueueBans) {
  const i64 now = 5'000'000;
  const SharedString ranked("ranked_4v4");
  Vector<MmQueueBan> bans;
  bans.PushBack({SharedString("other"), 1, now + 10, now + 10, 1});
  bans.PushBack({ranked, 2, now - 100, now + 1, 3});  // ban over, amnesty ahead: still returned
  // The result points into the list passed in, so it is compared by address and is valid only as
  // long as that list is unchanged.
  EXPECT_EQ(FindMmQueueBan(bans, SharedString("ranked_4v4"), now), &bans[1]);  // equal texts intern alike
  EXPECT_EQ(FindMmQueueBan(bans, ranked, now + 1), nullptr);                   // amnesty equals now
  EXPECT_EQ(FindMmQueueBan(bans, SharedString("missing"), now), nullptr);

  Vector<MmQueueBan> twice;
  // This entry's amnesty equals now, so it is over. The search ends here although the next entry
  // for the same queue has 50 ms left.
  twice.PushBack({ranked, 0, now + 50, now, 1});
  twice.PushBack({ranked, 0, now + 50, now + 50, 2});
  EXPECT_EQ(FindMmQueueBan(twice, ranked, now), nullptr);  // only the first entry of the queue counts
}

TEST(SOUserRecordOps, QueueBanIncidents) {
  const i64 now = 1'000'000;
  const SharedString ranked("ranked_4v4"), casual("casual"), arena("arena");
  MmQueueBans b;
  // Add returns a reference to the entry in the list, so it is read before another Add can move or
  // change the entries.
  const MmQueueBanInfo& first = b.Add(ranked, now + 100, now + 1000, 4, now);
  EXPECT_EQ(first.incidentsInRow, 1);
  EXPECT_EQ(first.reason, 4);
  EXPECT_EQ(first.banExpiresAt, now + 100);
  EXPECT_EQ(first.amnestyAt, now + 1000);
  EXPECT_EQ(b.FindActive(ranked, now), &b.bans[0]);

  // Later times: counted, the later amnesty, the new end.
  struct Case {
    const char* what;
    i64 ban, amnesty;
    i64 wantBan, wantAmnesty;
    i32 wantIncidents, wantReason;
  } cases[] = {
      {"later times", now + 300, now + 2000, now + 300, now + 2000, 2, 7},
      {"end past the new amnesty is cut to it", now + 5000, now + 2500, now + 2500, now + 2500, 3, 7},
      {"times not later: unchanged", now + 200, now + 2000, now + 2500, now + 2500, 3, 7},
      {"a later amnesty alone still counts", now + 100, now + 3000, now + 2500, now + 3000, 4, 7},
  };
  // The rows run in order on one entry and each builds on the result before it, so they cannot be
  // reordered. The amnesty offset goes 2000, 2500, 2500, 3000 and the incidents 2, 3, 3, 4. An Add
  // counts only if it moves the amnesty later; the earlier ban end of the last row leaves the
  // stored 2500 in place.
  for (const Case& c : cases) {
    const MmQueueBanInfo& e = b.Add(ranked, c.ban, c.amnesty, 7, now);
    EXPECT_EQ(e.banExpiresAt, c.wantBan) << c.what;
    EXPECT_EQ(e.amnestyAt, c.wantAmnesty) << c.what;
    EXPECT_EQ(e.incidentsInRow, c.wantIncidents) << c.what;
    EXPECT_EQ(e.reason, c.wantReason) << c.what;
    EXPECT_EQ(b.bans.Size(), 1u) << c.what;
  }
  EXPECT_EQ(b.bans[0].reason, 7);

  // Forgiven entries of other queues go on the next Add; one forgiven exactly now stays but is not active.
  MmQueueBans many;
  // The entries are pushed directly because Add would drop forgiven ones on the way.
  many.bans.PushBack({casual, 1, now - 10, now - 1, 2});
  many.bans.PushBack({arena, 1, now, now, 1});
  many.bans.PushBack({SharedString("old"), 1, 0, now - 500, 1});
  many.Add(ranked, now + 10, now + 20, 1, now);
  // Of the three old entries casual and "old" are gone, arena stays because its amnesty is exactly
  // now, and ranked is appended after it.
  ASSERT_EQ(many.bans.Size(), 2u);
  EXPECT_TRUE(many.bans[0].queue == arena);
  EXPECT_TRUE(many.bans[1].queue == ranked);
  EXPECT_EQ(many.FindActive(arena, now), nullptr);
  EXPECT_NE(many.FindActive(ranked, now), nullptr);

  // The record's Dict form.
  Dict d;
  SOWriteFieldsToDict(MmQueueBans::Fields(), &many, d);
  String json;
  d.WriteJson(json);
  // The text is searched for the ranked entry alone; its times are now + 10 and now + 20 with now
  // at 1000000.
  EXPECT_NE(std::string(json.c_str())
                .find("{\"queue\":\"ranked_4v4\",\"reason\":1,\"banExpiresAt\":1000010,"
                      "\"amnestyAt\":1000020,\"incidentsInRow\":1}"),
            std::string::npos)
      << json.c_str();
  MmQueueBans back;
  // Reading the Dict back into an empty record must give the same entries in the same order.
  SOReadFieldsFromDict(MmQueueBans::Fields(), &back, d);
  ASSERT_EQ(back.bans.Size(), 2u);
  EXPECT_TRUE(back.bans[1].queue == ranked);  // interned alike
  EXPECT_EQ(back.bans[1].amnestyAt, now + 20);
}
}  // namespace GameShared_ServerObject_SOUserRecordOps_test
