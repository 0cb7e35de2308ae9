/*
 * Runs the text parsers and formatters over tables of input and expected result, with null, empty,
 * malformed and overlong text among the rows. FormatTemp gets most of the care because its results
 * live in a ring of buffers shared by its callers: one test walks the ring once round on a single
 * thread, another has four threads use it in step. The last test drives a console command through
 * the log, so the console must be set up before the command is looked up.
 */
#include "Core/Text/TextTime.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/Assert.h"
#include "Core/Console/ConsoleTestSupport.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Text/String.h"
#include "Core/Text/TextUtil.h"

namespace Core_Text_TextTime_test {
namespace {

// The whole text has to match an accepted word, whatever its case: "tru", "truee" and " 1" all
// give false, and so does "on".
TEST(TextTime, ParseBool) {
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{"1", true},    {"true", true}, {"TRUE", true},   {"Yes", true},   {"yes", true},
               {"on", false},  {"0", false},   {"", false},      {"10", false},   {"truee", false},
               {"tru", false}, {" 1", false},  {"false", false}, {nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(ParseBool(c.text), c.value) << (c.text ? c.text : "(null)");
}

// An entry comes from the number at the start of a word, and the rest of the word is dropped:
// "12abc" gives 12 and "2e+" gives 2. A word with no number still fills a slot with 0, so later
// values keep their positions.
TEST(TextTime, ParseFloatList) {
  struct Case {
    const char* text;
    u32 room;
    std::vector<f32> values;
  } cases[] = {
      {"1 2.5 -3e2", 8, {1.0f, 2.5f, -300.0f}},
      {"x 4", 2, {0.0f, 4.0f}},
      {"  ", 8, {}},
      {"", 8, {}},
      {"\t.5 +7. 12abc 1e 2e+ 3E-1", 8, {0.5f, 7.0f, 12.0f, 1.0f, 2.0f, 0.3f}},
      {"1 2 3 4 5", 3, {1.0f, 2.0f, 3.0f}},
      {"\x01"
       "9\x1f"
       "8",
       4,
       {9.0f, 8.0f}},  // every byte from 1 to 32 separates
      {"-. 5", 4, {0.0f, 5.0f}},
  };
  for (const Case& c : cases) {
    f32 out[8];
    // No row expects 99, so a slot that still holds it was not written.
    for (f32& f : out) f = 99.0f;
    const u32 n = ParseFloatList(c.text, out, c.room);
    // This must stop the test on a mismatch, because the loop below indexes the expected values up
    // to n.
    ASSERT_EQ(n, c.values.size()) << c.text;
    for (u32 i = 0; i < n; ++i) EXPECT_FLOAT_EQ(out[i], c.values[i]) << c.text << " #" << i;
    // With all eight slots filled there is no slot after the count to look at.
    if (n < 8) {
      EXPECT_EQ(out[n], 99.0f) << "stored past the count";
    }
  }
}

TEST(TextTime, ParseHexList) {
  // The text in an exact-size buffer: a read past its end shows up under the sanitizer.
  const char text[] = "ff 0x10";
  // sizeof counts the terminator too, so the buffer is exactly 8 bytes for the 7 characters.
  std::vector<char> exact(text, text + sizeof(text));
  u32 out[4] = {};
  EXPECT_EQ(ParseHexList(exact.data(), out, 4), 2u);
  EXPECT_EQ(out[0], 255u);
  EXPECT_EQ(out[1], 16u);

  // Digits are read up to the first character that is not hexadecimal, so "12g5" gives 0x12, while
  // "zz", a bare "0x" and "-1" give 0.
  struct Case {
    const char* text;
    u32 room;
    std::vector<u32> values;
  } cases[] = {
      {"DEADbeef 0X7fffffff", 4, {0xDEADBEEFu, 0x7FFFFFFFu}},
      {"123456789 ffffffffff", 4, {0xFFFFFFFFu, 0xFFFFFFFFu}},  // saturated
      {"zz 0x 12g5 -1", 4, {0, 0, 0x12, 0}},
      {"1 2 3", 2, {1, 2}},
      {"   ", 4, {}},
  };
  for (const Case& c : cases) {
    u32 o[4] = {7, 7, 7, 7};
    const u32 n = ParseHexList(c.text, o, c.room);
    EXPECT_EQ(std::vector<u32>(o, o + n), c.values) << c.text;
  }
}

// Accepted is one optional sign, digits and at most one dot, with at least one digit somewhere.
// Exponents, blanks and hex prefixes are refused.
TEST(TextTime, IsDecimalNumber) {
  for (const char* yes : {"-1.5", "0", "+3", "12.", ".5", "007"}) EXPECT_TRUE(IsDecimalNumber(yes)) << yes;
  for (const char* no : {"1.2.3", ".", "+", "-", "1e5", "", " 1", "1 ", "--1", "0x10"})
    EXPECT_FALSE(IsDecimalNumber(no)) << no;
  EXPECT_FALSE(IsDecimalNumber(nullptr));
}

TEST(TextTime, FormatTempRotatesAndCuts) {
  const char* first = FormatTemp("%d-%s", 42, "x");
  EXPECT_STREQ(first, "42-x");
  // The set keeps distinct addresses only, so reaching the full buffer count shows that no buffer
  // was handed out twice in one round.
  std::set<const char*> seen{first};
  for (u32 i = 1; i < kFormatTempBuffers; ++i) seen.insert(FormatTemp("%u", i));
  EXPECT_EQ(seen.size(), kFormatTempBuffers);
  EXPECT_STREQ(first, "42-x");            // still valid after 127 further calls
  EXPECT_EQ(FormatTemp("again"), first);  // the 129th call reuses the first buffer
  EXPECT_STREQ(first, "again");

  // 3000 characters are cut to 1023, leaving the terminator as the 1024th byte.
  const std::string big(3000, 'q');
  const char* cut = FormatTemp("%s", big.c_str());
  EXPECT_EQ(std::strlen(cut), 1023u);
}

TEST(TextTime, FormatTempFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  // In rounds: each thread makes one call and reads it before the next round starts, so at most three
  // other calls come between a call and its read however the threads are scheduled.
  std::barrier round(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad, &round] {
      for (int i = 0; i < 2000; ++i) {
        const char* s = FormatTemp("%d:%d", t, i);
        // The start values match no thread or round number, so a failed scan cannot pass as a
        // match.
        int a = -1, b = -1;
        if (std::sscanf(s, "%d:%d", &a, &b) != 2 || a != t || b != i) ++bad;
        // Reached after a mismatch as well; a thread that left early would block the other three.
        round.arrive_and_wait();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(TextTimeDeathTest, NullFormatTraps) {
  // The volatile pointer keeps the compiler from tying the call to FormatTemp and acting on the
  // constant null format.
  const char* (*volatile fn)(const char*, ...) = &FormatTemp;
#if CORE_DEBUG_CHECKS
  EXPECT_DEATH(fn(nullptr), "");
#else
  // The check is compiled out of optimised builds: the call gives an empty text.
  EXPECT_STREQ(fn(nullptr), "");
#endif
}

TEST(TextTime, HelpersThatLiveWithTheirTypes) {
  // Wildcards over NUL-terminated texts.
  EXPECT_TRUE(WildcardMatch("gfx.device", "gfx*"));
  EXPECT_TRUE(WildcardMatch("abc", "a?c"));
  EXPECT_FALSE(WildcardMatch("abc", "a*d"));
  EXPECT_TRUE(WildcardMatch("", "*"));

  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {{"abc", "abd", -1}, {"abc", "ab", 1},    {"ab", "abc", -1},
               {"", "", 0},        {"same", "same", 0}, {"\xC3\xA9", "z", 1} /* unsigned bytes */,
               {"B", "a", -1}};
  for (const Case& c : cases) {
    const int r = String::Compare(String(c.a), String(c.b));
    // Only the sign of a comparison counts, so any positive result becomes 1 and any negative one
    // -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  // The texts agree for 40 characters and differ in length only; the shorter sorts first.
  const String longA(std::string(40, 'k').c_str()), longB((std::string(40, 'k') + "a").c_str());
  EXPECT_LT(String::Compare(longA, longB), 0);
}

TEST(TextTime, PlatformTimeCommand) {
  EnsureConsole();
  const CmdRecord* cmd = CmdSystem::FindCommand("Test.PlatformTime");
  ASSERT_NE(cmd, nullptr);
  EXPECT_TRUE(cmd->description.empty());
  LogCapture log;
  CmdSystem::ExecuteLine("Test.PlatformTime");
  std::vector<std::string> lines;
  for (auto& l : log.lines) {
    EXPECT_EQ(l.first, LOG_INFO);
    lines.push_back(l.second);
  }
  // Stops here on a wrong count, since the checks below index the lines directly.
  ASSERT_EQ(lines.size(), 7u);
  const char* prefixes[] = {
      "time: ",         "TimeToUtcDateTime: ", "utc-->back: ", "GetUtcDateTime: ", "TimeToLocalDateTime: ",
      "local-->back: ", "GetLocalDateTime: "};
  // Searching backwards from position 0 can match only at the start of the line.
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
  // The conversions there and back lose nothing.
  EXPECT_NE(lines[2].find(", delta = 0"), std::string::npos) << lines[2];
  EXPECT_NE(lines[5].find(", delta = 0"), std::string::npos) << lines[5];
  long long ms = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "time: %lld ms", &ms), 1);
  // The same time counted in seconds would be a thousand times smaller and fail.
  EXPECT_GT(ms, 1600000000000ll);
}

}  // namespace
}  // namespace Core_Text_TextTime_test
