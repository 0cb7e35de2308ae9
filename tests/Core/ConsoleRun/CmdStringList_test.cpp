#include "Core/ConsoleRun/CmdStringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/ConsoleRun/CmdRunner.h"

namespace Core_ConsoleRun_CmdStringList_test {
namespace {

struct Capture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
};

std::vector<std::string> Contents() {
  std::vector<std::string> out;
  for (u32 i = 0; i < CmdStringList::Count(); ++i)
    out.emplace_back(CmdStringList::At(i)->text, CmdStringList::At(i)->length);
  return out;
}

class CmdBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    CmdStringList::Clear();
    CmdStringList::ResetFullReportForTests();
  }
  void TearDown() override { CmdStringList::Clear(); }
};

TEST_F(CmdBuffer, OrderContextAndPopFront) {
  CmdContext ctx;
  ctx.bytes[0] = 7;
  ctx.bytes[15] = 9;
  EXPECT_TRUE(CmdStringList::Insert("b", ctx, true));
  EXPECT_TRUE(CmdStringList::Insert("c", CmdContext{}, true));
  EXPECT_TRUE(CmdStringList::Insert("a", CmdContext{}, false));  // in front of the first entry
  EXPECT_EQ(Contents(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(CmdStringList::At(1)->context.bytes[0], 7);
  EXPECT_EQ(CmdStringList::At(1)->context.bytes[15], 9);

  // The buffer user shortens the first entry in place.
  CmdStringList::Front()->DropFront(1);
  EXPECT_EQ(CmdStringList::Front()->length, 0u);
  EXPECT_STREQ(CmdStringList::Front()->text, "");

  CmdStringList::PopFront();
  EXPECT_EQ(Contents(), (std::vector<std::string>{"b", "c"}));
  CmdStringList::PopFront();
  CmdStringList::PopFront();
  CmdStringList::PopFront();  // empty: nothing
  EXPECT_EQ(CmdStringList::Count(), 0u);
  EXPECT_EQ(CmdStringList::Front(), nullptr);
}

TEST_F(CmdBuffer, ShortTextsUseSlotsLongOnesTheHeap) {
  const std::string exact(128, 's');
  const std::string longer(129, 'l');
  CmdStringList::Insert(StringView(exact.data(), 128));
  EXPECT_EQ(CmdStringList::SlotsInUse(), 1u);
  CmdStringList::Insert(StringView(longer.data(), 129));
  EXPECT_EQ(CmdStringList::SlotsInUse(), 1u);
  EXPECT_EQ(Contents(), (std::vector<std::string>{exact, longer}));
  EXPECT_EQ(CmdStringList::At(1)->text[129], 0);  // NUL-terminated copy
  // Once the 256 slots are taken, short texts go to the heap too; freeing returns slots.
  for (int i = 0; i < 300; ++i) CmdStringList::Insert(std::to_string(i).c_str());
  EXPECT_EQ(CmdStringList::SlotsInUse(), 256u);
  EXPECT_EQ(CmdStringList::At(301)->text, std::string("299"));
  CmdStringList::PopFront();
  EXPECT_EQ(CmdStringList::SlotsInUse(), 255u);
  CmdStringList::Clear();
  EXPECT_EQ(CmdStringList::SlotsInUse(), 0u);
}

TEST_F(CmdBuffer, The513thIsRefusedWithTheBufferDump) {
  Capture log;
  LogDispatcher::AddListener(&log, LOG_ALL);
  for (u32 i = 0; i < 512; ++i) ASSERT_TRUE(CmdStringList::Insert(("cmd" + std::to_string(i)).c_str()));
  const std::string huge = "x" + std::string(400, 'y');
  EXPECT_FALSE(CmdStringList::Insert(StringView(huge.data(), static_cast<u32>(huge.size()))));
  EXPECT_FALSE(CmdStringList::Insert("again", CmdContext{}, false));
  LogDispatcher::RemoveListener(&log);

  EXPECT_EQ(CmdStringList::Count(), 512u);
  ASSERT_EQ(log.lines.size(), 1u + 1u + 512u + 1u);
  EXPECT_EQ(log.lines[0].first, u32(LOG_WARNING));
  EXPECT_EQ(log.lines[0].second,
            "CmdStringList::Insert: too many strings in the buffer, ignoring '" + huge.substr(0, 256) + "'");
  EXPECT_EQ(log.lines[1].second,
            "Since it's the first time we encounter this, I'll log the whole command buffer here:");
  EXPECT_EQ(log.lines[2].second, "    0: cmd0");
  EXPECT_EQ(log.lines[513].second, "    511: cmd511");
  // Only the first refusal of the run dumps the buffer.
  EXPECT_EQ(log.lines[514].second, "CmdStringList::Insert: too many strings in the buffer, ignoring 'again'");
}

TEST(CmdArgs, TokensQuotesAndRest) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
    const char* rest;
  } cases[] = {
      {"set name value", {"set", "name", "value"}, "name value"},
      {"bind \"a b\" 'say \"hi\"'", {"bind", "a b", "say \"hi\""}, "\"a b\" 'say \"hi\"'"},
      {"echo abc\"def\"ghi", {"echo", "abc", "def", "ghi"}, "abc\"def\"ghi"},
      {"set x \"\"", {"set", "x", ""}, "x \"\""},
      {"say \"unterminated text", {"say", "unterminated text"}, "\"unterminated text"},
      {"\t  echo  \r\n hello\tworld ", {"echo", "hello", "world"}, " \r\n hello\tworld "},
      {"\"quoted cmd\" arg", {"quoted cmd", "arg"}, "arg"},
      {"   ", {}, ""},
      {"one", {"one"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CmdContext ctx;
    ctx.bytes[3] = 42;
    CmdArgs args(c.line, nullptr, ctx);
    std::vector<std::string> got;
    for (u32 i = 0; i < args.Count(); ++i) {
      got.emplace_back(args.Arg(i).sv());
      EXPECT_EQ(args.ArgText(i)[args.Arg(i).len], 0);  // NUL-terminated in the copy
    }
    EXPECT_EQ(got, c.args);
    EXPECT_EQ(std::string(args.Rest().sv()), c.rest);
    EXPECT_EQ(std::string(args.Line().sv()), c.line);
    EXPECT_NE(args.Line().ptr, c.line);  // a private copy
    EXPECT_EQ(args.Context().bytes[3], 42);
    EXPECT_TRUE(args.Arg(args.Count()).empty());
  }
  // More than the 8 reserved arguments.
  CmdArgs many("a b c d e f g h i j k l");
  ASSERT_EQ(many.Count(), 12u);
  EXPECT_EQ(many.Arg(11).sv(), "l");
}

TEST(CmdSystem, InitRunsOnce) {
  // Other tests of this process may have started the command system already.
  if (!CmdSystem::IsInitialized()) {
    CmdStringList::Clear();
    CmdSystem::waitUntil = 77;
    CmdSystem::Init();
    EXPECT_TRUE(CmdSystem::IsInitialized());
    EXPECT_EQ(CmdSystem::waitUntil, 0u);
  }
  Capture log;
  LogDispatcher::AddListener(&log, LOG_ALL);
  CmdSystem::waitUntil = 5;
  CmdSystem::Init();
  LogDispatcher::RemoveListener(&log);
  EXPECT_EQ(CmdSystem::waitUntil, 5u);  // the second call did nothing
  CmdSystem::waitUntil = 0;
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], std::make_pair(u32(LOG_WARNING), std::string("Don't call CmdSystem::Init() more than once")));
}

}  // namespace
}  // namespace Core_ConsoleRun_CmdStringList_test
