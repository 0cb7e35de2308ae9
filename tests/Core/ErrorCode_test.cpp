#include "Core/ErrorCode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ErrorCode, KnownAndUnknownTexts) {
  EXPECT_STREQ(ErrorCodeName(ErrorCode::OK), "ErrorCode::OK");
  EXPECT_STREQ(ErrorCodeShortName(ErrorCode::OK), "OK");
  EXPECT_STREQ(ErrorCodeMessage(ErrorCode::OK), "no error");
  EXPECT_STREQ(ErrorCodeName(ErrorCode::INVALID_ERROR_CODE), "ErrorCode::INVALID_ERROR_CODE");
  EXPECT_STREQ(ErrorCodeMessage(10001), "some promise wasn't fulfilled at all");
  EXPECT_EQ(static_cast<i32>(ErrorCode::PROMISE_BROKEN), 10001);
  EXPECT_EQ(static_cast<i32>(ErrorCode::INVALID_ERROR_CODE), INT_MAX);

  for (i32 v : {1, 19, 34, 201101, -1, INT_MIN}) {
    SCOPED_TRACE(v);
    EXPECT_STREQ(ErrorCodeName(v), "ErrorCode::UNKNOWN");
    EXPECT_STREQ(ErrorCodeShortName(v), "UNKNOWN");
    EXPECT_STREQ(ErrorCodeMessage(v), "unknown error");
  }
}

TEST(ErrorCode, TableIsCompleteAndNamesAreUnique) {
  ASSERT_EQ(ErrorCodeCount(), 598u);
  std::set<std::string> names;
  for (u32 i = 0; i < ErrorCodeCount(); ++i) {
    ErrorCode c = ErrorCodeAt(i);
    std::string full = ErrorCodeName(c);
    ASSERT_EQ(full.rfind("ErrorCode::", 0), 0u);
    EXPECT_EQ(full.substr(11), ErrorCodeShortName(c));
    EXPECT_GT(std::strlen(ErrorCodeMessage(c)), 0u);
    EXPECT_TRUE(names.insert(ErrorCodeShortName(c)).second) << full;
    // Both name forms turn back into the code.
    EXPECT_EQ(ErrorCodeFromName(full.c_str()), c);
    EXPECT_EQ(ErrorCodeFromName(ErrorCodeShortName(c)), c);
  }
}

TEST(ErrorCode, FromNameRefusesNearMisses) {
  struct Case {
    const char* text;
    i32 expected;
  } cases[] = {
      {"UNKNOWN", 1},
      {"ErrorCode::UNKNOWN", 1},
      {"INVALID_ERROR_CODE", INT_MAX},
      {"not_logged_in", 1},
      {" NOT_LOGGED_IN", 1},
      {"NOT_LOGGED_IN ", 1},
      {"ErrorCode::", 1},
      {"", 1},
      {nullptr, 1},
      {"errorcode::NOT_LOGGED_IN", 1},
      {"ErrorCode::ErrorCode::NOT_LOGGED_IN", 1},
      {"NOT_LOGGED_IN", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(static_cast<i32>(ErrorCodeFromName(c.text)), c.expected);
  }
}

TEST(ErrorCode, ConcurrentFirstReverseLookups) {
  // Runs in its own process under CTest, so the name index is built here for the first time.
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (u32 i = 0; i < ErrorCodeCount(); ++i)
        if (ErrorCodeFromName(ErrorCodeShortName(ErrorCodeAt(i))) != ErrorCodeAt(i)) ++wrong[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
