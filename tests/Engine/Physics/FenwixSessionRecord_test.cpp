/*
 * Pins down what a session record holds after construction, reset, over-long input and reference
 * changes, and the arithmetic of its renewal time. Records live on the stack where only their
 * fields matter, and come from Create where the reference count has to end their life.
 */
#include "Engine/Physics/FenwixSessionRecord.h"

#include <gtest/gtest.h>

#include <string>

#include "PhysicsTestLog.h"

namespace Engine_Physics_FenwixSessionRecord_test {
namespace {

TEST(FenwixSessionRecord, FreshRecordsRenewNeverAndResetKeepsTheProvider) {
  FenwixSessionRecord own;
  EXPECT_EQ(own.m_provider, 0);
  // INT64_MAX stands for no renewal at all, so Reset has to bring it back.
  EXPECT_EQ(own.m_nextRenewalTimeMs, INT64_MAX);
  EXPECT_EQ(own.m_id, 0u);
  EXPECT_EQ(own.References(), 0u);
  FenwixSessionRecord partner(kSessionProviderOstrevik);
  partner.m_id = 42;
  partner.m_psplus = true;
  partner.SetUser("bramor_42");
  partner.m_nextRenewalTimeMs = 5;
  partner.m_tags.PushBack(String("clan"));
  partner.Reset();
  // The provider and m_psplus outlive Reset; the id, user, tags and renewal time do not.
  EXPECT_EQ(partner.m_provider, 1);
  EXPECT_TRUE(partner.m_psplus);
  EXPECT_EQ(partner.m_id, 0u);
  EXPECT_EQ(partner.m_user.Length(), 0u);
  EXPECT_TRUE(partner.m_tags.Empty());
  EXPECT_EQ(partner.m_nextRenewalTimeMs, INT64_MAX);
}

TEST(FenwixSessionRecord, NamesAreCutButATokenTooLongIsRefusedUnlogged) {
  test::PhysicsLog log;
  FenwixSessionRecord r;
  const std::string login(130, 'l');
  r.SetEmail(StringView(login.c_str(), static_cast<u32>(login.size())));
  EXPECT_EQ(std::string(r.m_email.c_str()), login.substr(0, 128));

  const std::string good(95, 'g');
  EXPECT_TRUE(r.SetToken(StringView(good.c_str(), 95)));
  EXPECT_EQ(std::string(r.m_token.c_str()), good);
  const std::string secret = "s3cr3t" + std::string(94, 'x');  // 100 characters
  EXPECT_FALSE(r.SetToken(StringView(secret.c_str(), static_cast<u32>(secret.size()))));
  EXPECT_EQ(std::string(r.m_token.c_str()), good);  // the token held before stays
  EXPECT_EQ(log.Errors("session token of 100 characters"), 1);
  // Neither the refused token nor the held one may show up in a logged line; the error gives the
  // length instead.
  for (const test::PhysicsLog::Line& l : log.m_lines) {
    EXPECT_EQ(l.m_text.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(l.m_text.find(good), std::string::npos);
  }
}

TEST(FenwixSessionRecord, RenewalHalfwayThroughTheTokensLife) {
  // Half the lifetime, in milliseconds, is added to now: 60 s gives 60 * 1000 / 2 = 30000. A
  // lifetime of zero or less renews at once, and a result past the i64 range stops at INT64_MAX.
  struct Case {
    i64 now, lifetime, renewal;
  } cases[] = {
      {1000, FenwixSessionRecord::kDefaultTokenLifetimeSeconds, 1000 + 1800000},
      {0, 60, 30000},
      {7, 0, 7},
      {7, -5, 7},
      {INT64_MAX - 10, 3600, INT64_MAX},
      {0, INT64_MAX, INT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FenwixSessionRecord::RenewalTimeMs(c.now, c.lifetime), c.renewal) << c.now << " " << c.lifetime;
  }
}

TEST(FenwixSessionRecord, LastReferenceFreesTheRecord) {
  FenwixSessionRecord* r = FenwixSessionRecord::Create(kSessionProviderOstrevik);
  EXPECT_EQ(r->References(), 1u);
  r->m_jwt.Assign(std::string(200, 'j').c_str());  // on the heap: freed with the record
  r->m_tags.PushBack(String("a"));
  r->AddReference();
  r->RemoveReference();
  EXPECT_EQ(r->References(), 1u);
  EXPECT_EQ(r->m_provider, 1);
  r->RemoveReference();  // the sanitizer build reports a leak if anything stays behind
}

}  // namespace
}  // namespace Engine_Physics_FenwixSessionRecord_test
