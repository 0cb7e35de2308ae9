// URL rewrite rules: the chain, the replacement format, and rules from settings that cannot apply.
#include <gtest/gtest.h>

#include <string>

#include "Core/FileSystem/TempDir.h"
#include "Net/RegexSubstitutions.h"

namespace Net_Http_RegexSubstitutions_test {
namespace {

TEST(RegexSubstitutions, ChainsApplyInOrder) {
  struct Case {
    const char* target;
    const char* rules;
    const char* result;
  } cases[] = {
      {"cat", "|a|b| |c|d|", "dbt"},
      {"cat", "", "cat"},
      {"cat", "|a|b|   #t#s#", "cbs"},
      {"aaa", "|a|b|", "bbb"},  // every match
      {"http://old.example/x", "|^http://old\\.example|https://new.example|", "https://new.example/x"},
      {"v1/v2", "/v(\\d)/[$1]/", "[1]/[2]"},  // any byte may be the delimiter
      {"v1 v2", "#v(\\d)#[$1]#", "[1] [2]"},
      {"ab", "|(a)(b)|$2$1$&$$|", "baab$"},
      {"ab", "|(a)|$10|", "a0b"},   // no group 10: group 1, then "0"
      {"ab", "|a|$9$x|", "$9$xb"},  // no such group, no such form: the text stays
      {"cat", "|a|b| |c|", "cbt"},  // the second rule lacks its third delimiter: the chain ends
      {"cat", "|a", "cat"},
      {"\\x41", "|\\\\x41|y|", "y"},
      {"A", "|\\x41|y|", "y"},
  };
  for (const Case& c : cases) {
    String target(c.target);
    EXPECT_TRUE(ApplyRegexSubstitutions(target, c.rules)) << c.rules;
    EXPECT_STREQ(target.c_str(), c.result) << c.rules;
  }
}

TEST(RegexSubstitutions, RulesThatCannotApplyLeaveTheTargetAlone) {
  const char* rules[] = {
      "|a|b| |(|x|",  // the second expression does not compile: nothing of the first stays
      "|a|$`|",       // a replacement form the engine cannot express
      "|(a+)+$|x|",   // backtracks without end on the target below
  };
  for (const char* r : rules) {
    String target("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!");
    EXPECT_FALSE(ApplyRegexSubstitutions(target, r)) << r;
    EXPECT_STREQ(target.c_str(), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!") << r;
  }
}

TEST(RegexSubstitutions, ResultsLongerThanTheFirstGuess) {
  String target("abc");
  const std::string big(1000, 'x');
  const std::string rule = "|b|" + big + "|";
  ASSERT_TRUE(ApplyRegexSubstitutions(target, StringView(rule.c_str())));
  EXPECT_EQ(target.Length(), 1002u);
  EXPECT_EQ(target[0], 'a');
  EXPECT_EQ(target[1001], 'c');
}

TEST(RegexSubstitutions, ChainsThatGrowTheTextWithoutEndAreRefused) {
  // Each "|x|xx|" doubles the text: 16 of them reach 64 KiB, the most a result may hold.
  auto doubling = [](int rules) {
    std::string text;
    for (int i = 0; i < rules; ++i) text += "|x|xx| ";
    return text;
  };
  String target("x");
  ASSERT_TRUE(ApplyRegexSubstitutions(target, StringView(doubling(16).c_str())));
  EXPECT_EQ(target.Length(), 65536u);
  struct Case {
    const char* target;
    std::string rules;
  } cases[] = {
      {"x", doubling(17)},
      {"x", doubling(24)},                             // 16 MiB unchecked
      {"abc", "|b|" + std::string(70000, 'y') + "|"},  // one long replacement
  };
  for (const Case& c : cases) {
    LogCapture log(LOG_ERROR);
    String t(c.target);
    EXPECT_FALSE(ApplyRegexSubstitutions(t, StringView(c.rules.c_str())));
    EXPECT_STREQ(t.c_str(), c.target);
    EXPECT_TRUE(log.Has(LOG_ERROR, "(at most 65536)")) << c.rules.substr(0, 40);
  }
}

}  // namespace
}  // namespace Net_Http_RegexSubstitutions_test
