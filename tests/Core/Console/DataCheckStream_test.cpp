#include "Core/Console/DataCheckStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"

namespace Core_Console_DataCheckStream_test {
namespace {

struct Capture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
};

struct Recorder final : DataCheckStream {
  std::vector<std::pair<i32, std::string>> got;
  void Write(i32 level, const char* text) override { got.emplace_back(level, text); }
};

TEST(DataCheckStream, FormatsAndCutsAt1024) {
  Recorder r;
  r.Info("a %d", 1);
  r.Warning("b %s", "x");
  r.Error("c");
  r.Print(7, "d");
  const std::string big(2000, 'z');
  r.Info("%s", big.c_str());
  ASSERT_EQ(r.got.size(), 5u);
  EXPECT_EQ(r.got[0], std::make_pair(0, std::string("a 1")));
  EXPECT_EQ(r.got[1], std::make_pair(1, std::string("b x")));
  EXPECT_EQ(r.got[2], std::make_pair(2, std::string("c")));
  EXPECT_EQ(r.got[3], std::make_pair(7, std::string("d")));
  EXPECT_EQ(r.got[4].second, big.substr(0, 1023));
}

TEST(DataCheckStream, GlobalLogStreamMapsLevels) {
  Capture log;
  LogDispatcher::AddListener(&log, LOG_ALL);
  DataCheckStream& s = GlobalLogStream();
  s.Info("i %%s");
  s.Warning("w");
  s.Error("e");
  s.Print(3, "dropped");
  LogDispatcher::RemoveListener(&log);
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], std::make_pair(u32(LOG_INFO), std::string("i %s")));  // logged with "%s", not as a format
  EXPECT_EQ(log.lines[1], std::make_pair(u32(LOG_WARNING), std::string("w")));
  EXPECT_EQ(log.lines[2], std::make_pair(u32(LOG_ERROR), std::string("e")));
}

}  // namespace
}  // namespace Core_Console_DataCheckStream_test
