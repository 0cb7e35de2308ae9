// The scripts' combat log lines: `SV_CombatLog` takes any arguments and reports each string among them
// as a line, in order, skipping the rest; `SV_LogMessage` wants one string. Every line goes to the
// clients as a free-text record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Network/FakeNetworkSystem.h"

namespace Game_Gameplay_Script_CombatLogScriptFunctions_test {
namespace {
using CombatLogScript = carscript::CarScriptTest;

// The texts of the free-text records sent (message 179, kind 7, the text, a zero).
std::vector<std::string> SentTexts(const FakeNetworkSystem& net) {
  std::vector<std::string> texts;
  for (const FakeNetworkSystem::Sent& s : net.sent)
    if (s.bytes.size() >= 3 && s.bytes[0] == kCombatLogMessage && s.bytes[1] == 7)
      texts.emplace_back(s.bytes.begin() + 2, s.bytes.end() - 1);
  return texts;
}

TEST_F(CombatLogScript, StringArgumentsBecomeLinesInOrder) {
  ASSERT_NE(CombatLog::Get(), nullptr);
  const struct {
    const char* call;
    const char* result;
    std::vector<std::string> lines;
  } cases[] = {
      {"SV_CombatLog('a', 5, 'b')", "ok", {"a", "b"}},
      {"SV_CombatLog()", "ok", {}},
      {"SV_CombatLog({}, true, nil, 'c')", "ok", {"c"}},
      {"SV_LogMessage('d')", "ok", {"d"}},
      {"SV_LogMessage(5)", "Bad #0 argument type: string expected", {}},
      {"SV_LogMessage()", "Not enough arguments: 1 expected, but got just 0", {}},
  };
  for (const auto& c : cases) {
    FakeNetworkSystem net;
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    EXPECT_EQ(SentTexts(net), c.lines) << c.call;
  }
}

}  // namespace
}  // namespace Game_Gameplay_Script_CombatLogScriptFunctions_test
