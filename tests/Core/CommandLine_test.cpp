#include "Core/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Core_CommandLine_test {
namespace {

std::vector<std::string> Tokens(const CommandLineTokens& cl) {
  std::vector<std::string> out;
  for (u32 i = 0; i < cl.TokenCount(); ++i) out.emplace_back(cl.Token(i).sv());
  return out;
}

std::vector<std::pair<u32, u32>> Groups(const CommandLineTokens& cl) {
  std::vector<std::pair<u32, u32>> out;
  for (u32 i = 0; i < cl.GroupCount(); ++i) out.emplace_back(cl.Group(i).first, cl.Group(i).count);
  return out;
}

TEST(CommandLine, SplitsAtBlanksTabsAndLineEnds) {
  CommandLineTokens cl;
  cl.Parse("  game.exe\t-a\r\n+b  c \"d e\"\n");
  // Quotes have no meaning on the process command line.
  EXPECT_EQ(Tokens(cl), (std::vector<std::string>{"game.exe", "-a", "+b", "c", "\"d", "e\""}));
  // The tokens are NUL-terminated in the private copy.
  EXPECT_STREQ(cl.Token(2).ptr, "+b");
  // A leading non-option token is a group of its own; '-' and '+' start groups; others extend them.
  EXPECT_EQ(Groups(cl), (std::vector<std::pair<u32, u32>>{{0, 1}, {1, 1}, {2, 4}}));

  // Parsing one of its own tokens again is safe (the old copy goes only after the new one is made).
  cl.Parse(cl.Token(3));
  EXPECT_EQ(Tokens(cl), (std::vector<std::string>{"c"}));

  cl.Parse(" \t\r\n");
  EXPECT_EQ(cl.TokenCount(), 0u);
  EXPECT_EQ(cl.GroupCount(), 0u);
  EXPECT_FALSE(cl.Has(""));
  EXPECT_TRUE(cl.Token(5).empty());
}

TEST(CommandLine, QueriesTable) {
  CommandLineTokens cl;
  cl.Parse("prog -nochat --rend-api d3d12 -x -lang -y --cvar cl_a 5 --cvar onlyname -- -after 1 --cvar z 9");
  struct Case {
    const char* option;
    bool has;
    bool hasValue;
    const char* value;
  } cases[] = {
      {"-nochat", true, false, ""}, {"--rend-api", true, true, "d3d12"},
      {"d3d12", true, false, ""},  // a value token is a token too
      {"-lang", true, false, ""},  // the next token starts its own group: never a value
      {"-x", true, false, ""},      {"-NOCHAT", false, false, ""},  // case-sensitive
      {"-noch", false, false, ""},                                  // exact length
      {"-after", false, false, ""},                                 // after "--": not searched
      {"--", false, false, ""},     {"prog", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(cl.Has(c.option), c.has);
    StringView v("untouched");
    EXPECT_EQ(cl.FindValue(c.option, &v), c.hasValue);
    EXPECT_EQ(std::string(v.sv()), c.hasValue ? std::string(c.value) : std::string("untouched"));
  }
  EXPECT_EQ(cl.SearchedTokenCount(), 12u);
  EXPECT_EQ(cl.TokenCount(), 18u);

  std::vector<std::pair<std::string, std::string>> cvars;
  cl.ForEachCvar([&](StringView n, StringView v) { cvars.emplace_back(n.sv(), v.sv()); });
  EXPECT_EQ(cvars, (std::vector<std::pair<std::string, std::string>>{{"cl_a", "5"}}));

  const StringView names[] = {"-dsCloud", "--rend-api", "-nochat"};
  EXPECT_EQ(cl.FindOptionValue(names, 3, "dflt").sv(), "d3d12");
  EXPECT_EQ(cl.FindOptionValue(names, 1, "dflt").sv(), "dflt");
}

TEST(CommandLine, FirstGroupWithValueWins) {
  CommandLineTokens cl;
  cl.Parse("p -o -o first -o second");
  StringView v;
  ASSERT_TRUE(cl.FindValue("-o", &v));
  EXPECT_EQ(v.sv(), "first");
}

TEST(CommandLine, ArgvAndProcessLine) {
  const char* argv[] = {"/opt/game/durnvale", "-dsCloud", "eu west", "--no-cef"};
  CommandLine::Init(4, argv);
  // Joined with blanks and split again: an argument holding a blank becomes two tokens.
  EXPECT_EQ(Tokens(CommandLine::Get()),
            (std::vector<std::string>{"/opt/game/durnvale", "-dsCloud", "eu", "west", "--no-cef"}));
  EXPECT_EQ(CommandLine::Get().Token(0).sv(), "/opt/game/durnvale");
  EXPECT_TRUE(CommandLine::HasArg("--no-cef", 8));
  StringView v;
  EXPECT_TRUE(CommandLine::GetArgValue("-dsCloud", &v));
  EXPECT_EQ(v.sv(), "eu");
  EXPECT_EQ(CommandLine::GetOptionValue({"--datasource-cloud", "-dsCloud"}, "none").sv(), "eu");
  EXPECT_EQ(CommandLine::GetOptionValue({"--datasource-cloud"}, "none").sv(), "none");
  CommandLine::Init("");
  EXPECT_FALSE(CommandLine::HasArg("--no-cef"));
}

TEST(CommandLine, OverLongInputIsKeptWhole) {
  // Far beyond any fixed buffer: 200,000 tokens and one 300,000-character token.
  std::string text = "prog";
  for (int i = 0; i < 200000; ++i) text += (i % 2 ? " v" : " -k") + std::to_string(i);
  std::string big(300000, 'x');
  text += " --big " + big;
  CommandLineTokens cl;
  cl.Parse(StringView(text.data(), static_cast<u32>(text.size())));
  EXPECT_EQ(cl.TokenCount(), 200003u);
  StringView v;
  ASSERT_TRUE(cl.FindValue("-k199998", &v));
  EXPECT_EQ(v.sv(), "v199999");
  ASSERT_TRUE(cl.FindValue("--big", &v));
  EXPECT_EQ(v.len, big.size());

  std::vector<const char*> argv = {"prog", big.c_str(), "-z"};
  cl.ParseArgv(3, argv.data());
  EXPECT_EQ(cl.Token(1).len, big.size());
  EXPECT_TRUE(cl.Has("-z"));
}

}  // namespace
}  // namespace Core_CommandLine_test
