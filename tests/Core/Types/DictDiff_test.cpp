#include <gtest/gtest.h>

#include <string>

#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "RandomTree.h"

namespace Core_Types_DictDiff_test {
namespace {

std::string ToJson(const Dict& d) {
  String s;
  d.WriteJson(s);
  return std::string(s.c_str(), s.Length());
}

Dict FromJson(const char* text) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(text), d)) << text;
  return d;
}

TEST(DictDiff, ChangedNewRemovedAndNested) {
  const Dict base = FromJson(
      "{\"a\":1,\"b\":\"x\",\"gone\":true,\"sub\":{\"k\":1,\"old\":2},\"same\":{\"z\":0},\"kind\":{\"q\":1},\"arr\":[1,"
      "2]}");
  const Dict newer = FromJson(
      "{\"a\":2,\"b\":\"x\",\"sub\":{\"k\":1,\"new\":3},\"same\":{\"z\":0},\"kind\":5,\"arr\":[1,2,3],\"add\":null}");
  const Dict diff = Dict::MakeDiff(base, newer, false);
  EXPECT_EQ(ToJson(diff),
            "{\"a\":2,\"sub\":{\"new\":3,\"_remove\":[\"old\"]},\"kind\":5,\"arr\":[1,2,3],\"add\":null,\"_remove\":["
            "\"gone\"]}");

  Dict target = base;
  ASSERT_TRUE(Dict::ApplyDiff(target, diff));
  EXPECT_TRUE(Dict::Equals(target, newer));

  // Equal trees give an empty diff, or only the signature.
  EXPECT_TRUE(Dict::MakeDiff(newer, newer, false).Empty());
  const Dict signedDiff = Dict::MakeDiff(newer, newer, true);
  ASSERT_EQ(signedDiff.Count(), 1u);
  EXPECT_EQ(signedDiff.GetInt64("_bsign"), static_cast<i64>(newer.Hash()));
  // Without the console variable registered, the signature is on.
  EXPECT_TRUE(Dict::MakeDiff(base, newer).Contains("_bsign"));
}

TEST(DictDiff, SignatureOfTheBaseGuardsTheTarget) {
  const Dict base = FromJson("{\"a\":1,\"sub\":{\"k\":1}}");
  const Dict newer = FromJson("{\"a\":2,\"sub\":{\"k\":2}}");
  const Dict diff = Dict::MakeDiff(base, newer, true);
  EXPECT_EQ(diff.GetInt64("_bsign"), static_cast<i64>(base.Hash()));

  // The same content in another order has the same signature.
  Dict reordered = FromJson("{\"sub\":{\"k\":1},\"a\":1}");
  ASSERT_TRUE(Dict::ApplyDiff(reordered, diff));
  EXPECT_TRUE(Dict::Equals(reordered, newer));

  // A target that moved on refuses the diff and stays as it was.
  Dict diverged = FromJson("{\"a\":1,\"sub\":{\"k\":7}}");
  const Dict before = diverged;
  EXPECT_FALSE(Dict::ApplyDiff(diverged, diff));
  EXPECT_TRUE(Dict::Equals(diverged, before));
  // Applying the same diff twice fails the second time: the target is no longer the base.
  EXPECT_FALSE(Dict::ApplyDiff(reordered, diff));
}

TEST(DictDiff, MalformedDiffsApplyNothing) {
  const char* const bad[] = {
      "{\"a\":9,\"_remove\":\"a\"}",                   // not an array
      "{\"a\":9,\"_remove\":[\"a\",1]}",               // not strings
      "{\"a\":9,\"_bsign\":\"123\"}",                  // signature not an integer
      "{\"a\":9,\"sub\":{\"x\":1,\"_remove\":{}}}",    // nested marker malformed
      "{\"a\":9,\"sub\":{\"x\":1,\"_bsign\":12345}}",  // nested signature wrong
  };
  for (const char* text : bad) {
    Dict target = FromJson("{\"a\":1,\"sub\":{\"k\":1}}");
    const Dict before = target;
    EXPECT_FALSE(Dict::ApplyDiff(target, FromJson(text))) << text;
    EXPECT_TRUE(Dict::Equals(target, before)) << text;
  }
  // A nested diff onto a non-object replaces it with a fresh object; removing absent keys is harmless.
  Dict target = FromJson("{\"a\":1}");
  ASSERT_TRUE(
      Dict::ApplyDiff(target, FromJson("{\"a\":{\"x\":1,\"_remove\":[\"nothing\"]},\"_remove\":[\"absent\"]}")));
  EXPECT_EQ(ToJson(target), "{\"a\":{\"x\":1}}");
  // A diff applied to itself works on a copy.
  Dict self = FromJson("{\"a\":{\"b\":1}}");
  ASSERT_TRUE(Dict::ApplyDiff(self, self));
  EXPECT_EQ(ToJson(self), "{\"a\":{\"b\":1}}");
}

// Property: for random base and newer trees, applying MakeDiff(base, newer) to base gives newer, also
// after the diff went through JSON text.
TEST(DictDiff, RandomTreesApplyToTheNewTree) {
  for (u32 seed = 0; seed < 400; ++seed) {
    RandomTree gen(seed);
    Dict base;
    gen.Fill(base, 4, 12);
    Dict newer = base;
    gen.Mutate(newer, 4);
    if (seed % 5 == 0) gen.Fill(newer, 3);  // sometimes far apart
    const bool sign = seed % 2 == 0;
    const Dict diff = Dict::MakeDiff(base, newer, sign);

    Dict target = base;
    ASSERT_TRUE(Dict::ApplyDiff(target, diff)) << seed;
    ASSERT_TRUE(Dict::Equals(target, newer)) << seed << "\nbase " << ToJson(base) << "\nnewer " << ToJson(newer)
                                             << "\ndiff " << ToJson(diff) << "\ngot " << ToJson(target);

    String text;
    diff.WriteJson(text);
    Dict wired;
    ASSERT_TRUE(ParseJSONToDict(text.View(), wired)) << seed;
    Dict target2 = base;
    ASSERT_TRUE(Dict::ApplyDiff(target2, wired)) << seed;
    ASSERT_TRUE(Dict::Equals(target2, newer)) << seed;
  }
}

}  // namespace
}  // namespace Core_Types_DictDiff_test
