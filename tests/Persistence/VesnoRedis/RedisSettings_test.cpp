// Settings texts of the Redis client: both forms, equality, and that passwords stay out of logs.
#include <gtest/gtest.h>

#include <string>

#include "Persistence/VesnoRedis/RedisSettings.h"

namespace Persistence_VesnoRedis_RedisSettings_test {
namespace {

struct Expect {
  const char* text;
  bool ok;
  const char* user;
  const char* password;
  const char* hostport;
  u32 database;
  u32 connpool;
  const char* keyprefix;
  u8 tls;
};

TEST(RedisSettings, BothFormsParse) {
  const Expect cases[] = {
      {"127.0.0.1:6379|connpool=5", true, "", "", "127.0.0.1:6379", 0, 5, "", 0},
      {"redis://cache", true, "", "", "cache:6379", 0, 0, "", 0},
      {"redis://bob:s3cret@cache:7000/3?connpool=4&keyprefix=pre", true, "bob", "s3cret", "cache:7000", 3, 4, "pre", 0},
      {"rediss://cache:6380", true, "", "", "cache:6380", 0, 0, "", 1},
      // Percent escapes are decoded in user, password and prefix, not in the host.
      {"redis://b%40b:p%3Aw%25@h%41:1/0?keyprefix=a%2Fb", true, "b@b", "p:w%", "h%41:1", 0, 0, "a/b", 0},
      // User information without ":" is the password.
      {"redis://onlypw@h:1", true, "", "onlypw", "h:1", 0, 0, "", 0},
      // An option replaces the password of the user information.
      {"redis://u:old@h:1/2?password=new", true, "u", "new", "h:1", 2, 0, "", 0},
      {"redis://h:1?connpool=3", true, "", "", "h:1", 0, 3, "", 0},
      // Option names without regard to case; a leading zero reads octal.
      {"h:1|CONNPOOL=010,KeyPrefix=k,tls=1,password=pw,unknown=1", true, "", "pw", "h:1", 0, 8, "k", 1},
      {"h:1|connpool=0x10", true, "", "", "h:1", 0, 16, "", 0},
      {"h:1|tls=0", true, "", "", "h:1", 0, 0, "", 0},
      {"h:1|connpoolx=3,connpoo=4", true, "", "", "h:1", 0, 0, "", 0},
      // Three parts keep only the host; options need exactly one "|" part after it.
      {"h:1|connpool=5|x", true, "", "", "h:1", 0, 0, "", 0},
      {"||", false, "", "", "", 0, 0, "", 0},
      {"", true, "", "", "", 0, 0, "", 0},
  };
  for (const Expect& c : cases) {
    RedisSettings s;
    s.connpool = 99;  // reset by the parser
    EXPECT_EQ(ParseRedisSettings(c.text, s), c.ok) << c.text;
    EXPECT_STREQ(s.user.c_str(), c.user) << c.text;
    EXPECT_STREQ(s.password.c_str(), c.password) << c.text;
    EXPECT_STREQ(s.hostport.c_str(), c.hostport) << c.text;
    EXPECT_EQ(s.database, c.database) << c.text;
    EXPECT_EQ(s.connpool, c.connpool) << c.text;
    EXPECT_STREQ(s.keyprefix.c_str(), c.keyprefix) << c.text;
    EXPECT_EQ(s.tls, c.tls) << c.text;
  }
}

TEST(RedisSettings, EqualsComparesEveryFieldTlsIncluded) {
  RedisSettings base;
  ASSERT_TRUE(ParseRedisSettings("redis://u:p@h:1/2?connpool=3&keyprefix=k", base));
  EXPECT_TRUE(base.Equals(base));
  const char* different[] = {"rediss://u:p@h:1/2?connpool=3&keyprefix=k", "redis://v:p@h:1/2?connpool=3&keyprefix=k",
                             "redis://u:q@h:1/2?connpool=3&keyprefix=k",  "redis://u:p@h:2/2?connpool=3&keyprefix=k",
                             "redis://u:p@h:1/3?connpool=3&keyprefix=k",  "redis://u:p@h:1/2?connpool=4&keyprefix=k",
                             "redis://u:p@h:1/2?connpool=3&keyprefix=j"};
  for (const char* text : different) {
    RedisSettings other;
    ASSERT_TRUE(ParseRedisSettings(text, other));
    EXPECT_FALSE(base.Equals(other)) << text;
    EXPECT_FALSE(other.Equals(base)) << text;
  }
}

TEST(RedisSettings, PasswordsNeverReachTheLogTexts) {
  RedisSettings s;
  ASSERT_TRUE(ParseRedisSettings("rediss://bob:topsecret@h:1/2?connpool=3&keyprefix=k", s));
  StaticString1024_t d;
  s.Describe(d);
  EXPECT_STREQ(d.c_str(), "rediss://bob:***@h:1/2?connpool=3&keyprefix=k");
  RedisSettings none;
  none.Describe(d);
  EXPECT_EQ(std::string(d.c_str()).find("***"), std::string::npos);

  struct Case {
    const char* text;
    const char* redacted;
  } cases[] = {
      {"redis://bob:topsecret@h:1/2", "redis://bob:***@h:1/2"},
      {"redis://topsecret@h:1", "redis://***@h:1"},
      {"redis://u:p@ss@h:1", "redis://u:***@h:1"},  // the last "@" of the authority ends the user information
      {"redis://h:1/0?password=topsecret&connpool=2", "redis://h:1/0?password=***&connpool=2"},
      {"h:1|connpool=2,PASSWORD=topsecret,tls=1", "h:1|connpool=2,PASSWORD=***,tls=1"},
      {"h:1|connpool=2", "h:1|connpool=2"},
  };
  for (const Case& c : cases) {
    StaticString1024_t r;
    RedactRedisSettingsText(c.text, r);
    EXPECT_STREQ(r.c_str(), c.redacted) << c.text;
  }
}

}  // namespace
}  // namespace Persistence_VesnoRedis_RedisSettings_test
