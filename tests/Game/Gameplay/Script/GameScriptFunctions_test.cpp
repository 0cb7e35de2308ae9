// The game's global script functions: their registration order and the calling conventions that
// every row shares.
#include "Game/Gameplay/Script/GameScriptFunctions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"

namespace Game_Gameplay_Script_GameScriptFunctions_test {
namespace {

// Each test gets a script system of its own, created after the core startup and shut down in
// TearDown, so globals such as __r and __n that one test leaves behind do not reach the next.
class GameScriptFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
  }
  void TearDown() override { ScriptSystem::Shutdown(); }
  // "ok" or the error value of the call, made protected.
  static std::string Call(const char* call) {
    // The pcall turns a raised script error into the value e, and the outcome goes through the
    // global __r because the chunk's own results are not read. LocalizeString(nil), for example,
    // leaves its argument error in __r, while a call that returns normally leaves 'ok', whatever
    // it returned.
    const std::string code = std::string("local ok, e = pcall(function() return ") + call +
                             " end); __r = ok and 'ok' or tostring(e)";
    // A chunk that does not even run, as with a syntax error in the call text, never reaches the
    // pcall. Returning here keeps an older __r from being taken for its result.
    if (!ScriptSystem::Get()->RunScriptChunk(code.c_str(), StringView("test"), false)) return "chunk failed";
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("__r", r);
    return r ? r : "";
  }
};

// Where `name` stands in the table's order, or -1.
i32 OrderOf(const char* const* order, u32 count, const char* name) {
  // Names are compared exactly, case included, and the first match wins.
  for (u32 i = 0; i < count; ++i)
    if (std::strcmp(order[i], name) == 0) return static_cast<i32>(i);
  return -1;
}

TEST_F(GameScriptFunctionsTest, RowsAreRegisteredInTableOrderFirstTableFirst) {
  struct Table {
    const ScriptFunctionDesc* rows;
    u32 rowCount;
    const char* const* order;
    u32 orderCount;
  } tables[2];
  // The rows are the functions that are built, while the order lists the names of the table. Only
  // the first table must have as many rows as names; the second may have gaps.
  tables[0].rows = GameScriptFunctions::FirstTable(&tables[0].rowCount);
  tables[0].order = GameScriptFunctions::FirstTableOrder(&tables[0].orderCount);
  tables[1].rows = GameScriptFunctions::SecondTable(&tables[1].rowCount);
  tables[1].order = GameScriptFunctions::SecondTableOrder(&tables[1].orderCount);
  ASSERT_GT(tables[0].rowCount, 0u);
  EXPECT_EQ(tables[0].rowCount, tables[0].orderCount) << "every row of the first table is built";

  // Every row is a name of its table, the rows keep the table's order, and each has its texts.
  for (const Table& t : tables) {
    // Starting at -1 lets the name at index 0 pass. The comparison is strict, so a repeated name
    // fails, and so does an unknown one, for which OrderOf gives -1. Indices 0, 2, 1 would fail at
    // the third row.
    i32 last = -1;
    for (u32 i = 0; i < t.rowCount; ++i) {
      const ScriptFunctionDesc& row = t.rows[i];
      const i32 at = OrderOf(t.order, t.orderCount, row.name);
      EXPECT_GT(at, last) << row.name << " is out of the table's order";
      last = at;
      // This must stop the test on null, because strstr on the next line may not be given a null
      // text.
      ASSERT_NE(row.signature, nullptr) << row.name;
      EXPECT_NE(std::strstr(row.signature, row.name), nullptr) << "the signature names its function: " << row.name;
      ASSERT_NE(row.description, nullptr) << row.name;
    }
  }
  // The script system registered them in that order, the first table before the second.
  const auto& registered = ScriptSystem::Get()->Functions();
  // The position is shared by both tables and never goes back, which is what proves the order
  // between them. Functions registered by others in between are stepped over.
  size_t next = 0;
  for (const Table& t : tables) {
    for (u32 i = 0; i < t.rowCount; ++i) {
      while (next < registered.size() && std::strcmp(registered[next].name, t.rows[i].name) != 0) ++next;
      // Running off the end means the name does not occur from the last match onwards. The
      // assertion ends the test before registered[next] would be read out of range.
      ASSERT_LT(next, registered.size()) << t.rows[i].name << " registered out of order or not at all";
      EXPECT_EQ(registered[next].callback, t.rows[i].callback);
    }
  }
}

TEST_F(GameScriptFunctionsTest, EntriesWithoutWorkSucceedAndYieldNothing) {
  const char* calls[] = {"ClientLuaRpcEx()", "WriteStringToFile('a', 'b')",
                         "ReadStringFromFile(5)",        "DrawDebugText()",  "DrawDebugLine(nil)",
                         "DrawDebugSphere({})",          "TraceMouse(1)",    "TraceEntityAabb()",
                         "ParseXmlFile('x.xml')",        "ParseJsonFile('x.json')"};
  for (const char* call : calls) {
    EXPECT_EQ(Call(call), "ok") << call;
    // Call only tells that nothing was raised, so the results are counted separately. A function
    // returning an explicit nil would give 1 here, not 0.
    const std::string count = std::string("__n = select('#', ") + call + ")";
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(count.c_str(), StringView("test"), false));
    // The -1 makes a count that could not be read differ from the expected 0.
    i32 n = -1;
    ScriptSystem::Get()->Globals().GetInt("__n", n);
    EXPECT_EQ(n, 0) << call << " yields no value";
  }
}

// A number is not taken as a string, and a surplus argument is ignored. The last case puts the
// check of the result into the script itself: if LocalizeString gave anything but nil, assert
// would raise and Call would not return "ok".
TEST_F(GameScriptFunctionsTest, StringTakersCheckTheirOneArgument) {
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"Profiler_Message()", "Not enough arguments: 1 expected, but got just 0"},
      {"Profiler_Message(3)", "Bad #0 argument type: string expected"},
      {"LocalizeString(nil)", "Bad #0 argument type: string expected"},
      {"LocalizeString({})", "Bad #0 argument type: string expected"},
      {"Profiler_Message('frame', 'surplus')", "ok"},
      {"assert(LocalizeString('ui_ok') == nil)", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.call), c.result) << c.call;
}

// A missing argument is reported with an index counted from 1, a wrong kind with one counted from
// 0. So without a path the message names '2', while a number in its place is reported as #1. The
// text '1' is not accepted as a number.
TEST_F(GameScriptFunctionsTest, AServerCallToAClientNeedsItsNumberAndPath) {
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"ServerLuaRpcEx()", "invalid argument index '1'"},
      {"ServerLuaRpcEx(1)", "invalid argument index '2'"},
      {"ServerLuaRpcEx('1', 'f')", "Bad #0 argument type: float expected"},
      {"ServerLuaRpcEx(1, 2)", "Bad #1 argument type: string expected"},
      {"ServerLuaRpcEx(1, 'f', 2, 3)", "ok"},  // no battle network: nothing sent
  };
  // The expected text is searched for within the result, so the message may carry more text around
  // it.
  for (const Case& c : cases) EXPECT_NE(Call(c.call).find(c.result), std::string::npos) << c.call;
}

}  // namespace
}  // namespace Game_Gameplay_Script_GameScriptFunctions_test
