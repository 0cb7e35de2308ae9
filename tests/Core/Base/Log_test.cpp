/*
 * Checks log delivery, cutting, indenting and level names with listeners that record what they
 * receive. A message reaches a listener when both the global mask and the listener's own admit its
 * level. Listeners are registered by address, so each test removes its own before they leave
 * scope.
 */
#include "Core/Base/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Core_Base_Log_test {
namespace {

struct Capture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
};

TEST(LogPrint, DeliversByListenerAndGlobalMask) {
  Capture errorsOnly, all;
  LogDispatcher::AddListener(&errorsOnly, LOG_ERROR | LOG_FATAL);
  LogDispatcher::AddListener(&all, LOG_ALL);
  CORE_LOG(LOG_INFO, "value %d", 7);
  CORE_LOG(LOG_ERROR, "bad %s", "thing");
  ASSERT_EQ(all.lines.size(), 2u);
  EXPECT_EQ(all.lines[0].second, "value 7");
  ASSERT_EQ(errorsOnly.lines.size(), 1u);
  EXPECT_EQ(errorsOnly.lines[0], std::make_pair(u32(LOG_ERROR), std::string("bad thing")));

  // Even a listener with LOG_ALL misses a level the global mask shuts out. The mask is
  // process-wide, so it is restored at once.
  LogDispatcher::SetGlobalMask(LOG_ALL & ~LOG_INFO);
  CORE_LOG(LOG_INFO, "hidden");
  LogDispatcher::SetGlobalMask(LOG_ALL);
  EXPECT_EQ(all.lines.size(), 2u);

  // Adding again updates the mask instead of registering twice.
  LogDispatcher::AddListener(&all, LOG_WARNING);
  CORE_LOG(LOG_WARNING, "once");
  CORE_LOG(LOG_INFO, "not any more");
  // The replaced mask gives 2 + 1 lines. A second registration beside the first would have given 2
  // + 2 + 1.
  EXPECT_EQ(all.lines.size(), 3u);

  LogDispatcher::RemoveListener(&errorsOnly);
  LogDispatcher::RemoveListener(&all);
  LogDispatcher::RemoveListener(&all);  // absent: nothing
  CORE_LOG(LOG_ERROR, "nobody");
  EXPECT_EQ(errorsOnly.lines.size(), 1u);
}

TEST(LogPrint, CutsAt6144BytesAndIndents) {
  Capture c;
  LogDispatcher::AddListener(&c, LOG_ALL);
  std::string big(10000, 'x');
  CORE_LOG(LOG_INFO, "%s", big.c_str());
  {
    LogIndentScope indent(4);
    ConsolePrint("in %d", 1);
  }
  CORE_LOG(LOG_INFO, "out");
  LogDispatcher::RemoveListener(&c);
  ASSERT_EQ(c.lines.size(), 3u);
  // The limit counts the terminating zero, which leaves one character fewer.
  EXPECT_EQ(c.lines[0].second.size(), kLogMessageMax - 1);
  EXPECT_EQ(c.lines[1], std::make_pair(u32(LOG_CONSOLE), std::string("    in 1")));
  EXPECT_EQ(c.lines[2].second, "out");
}

TEST(LogLevelName, NamesEveryBit) {
  EXPECT_STREQ(LogLevelName(LOG_DEBUG), "DEBUG");
  EXPECT_STREQ(LogLevelName(LOG_FATAL), "FATAL");
  EXPECT_STREQ(LogLevelName(LOG_CONSOLE), "CONSOLE");
  // 3 has two bits set, so it names no single level.
  EXPECT_STREQ(LogLevelName(3), "!UNKNOWN!");
}

}  // namespace
}  // namespace Core_Base_Log_test
