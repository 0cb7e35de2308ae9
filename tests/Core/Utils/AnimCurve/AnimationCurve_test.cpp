/*
 * Checks how an animation curve is built from letters, evaluated, simplified, copied and turned
 * into text and back. Make builds a curve from time and value pairs and KeysOf reads them back, so
 * most tests compare whole key lists. Evaluation is also compared with a plain linear scan on
 * random curves, and refused input is checked through the captured error log.
 */
#include "Core/Utils/AnimCurve/AnimationCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../Misc/TestLog.h"
#include "Core/Utils/Crypto/Base64.h"

namespace Core_Utils_AnimCurve_AnimationCurve_test {
namespace {

using Keys = std::vector<std::pair<f32, f32>>;

Keys KeysOf(const AnimationCurve& c) {
  Keys k;
  for (const AnimationCurveKey& key : c.Keys()) k.emplace_back(key.time, key.value);
  return k;
}

// Keys go in exactly as listed, with equal times allowed; the evaluation tests rely on the list
// being in time order.
AnimationCurve Make(const Keys& keys) {
  AnimationCurve c;
  for (auto& [t, v] : keys) c.AddKey(t, v);
  return c;
}

TEST(AnimationCurve, LettersGiveEvenlySpacedKeys) {
  AnimationCurve c;
  // A letter's value is its distance from 'a' times 0.04, so 'z' gives 25 * 0.04 = 1. Two letters
  // over 2 seconds are 2 / (2 - 1) = 2 apart.
  EXPECT_TRUE(c.BuildFromLetters("az", 2.0f));
  EXPECT_EQ(KeysOf(c), (Keys{{0.0f, 0.0f}, {2.0f, 1.0f}}));
  EXPECT_FLOAT_EQ(c.Evaluate(0.5f), 0.25f);
  EXPECT_EQ(c.Evaluate(-1.0f), 0.0f);
  EXPECT_EQ(c.Evaluate(3.0f), 1.0f);

  // Four letters over 3 seconds sit at 0, 1, 2 and 3; the 'a' at 1 is gone because both neighbours
  // have its value.
  EXPECT_TRUE(c.BuildFromLetters("aaaz", 3.0f));
  EXPECT_EQ(KeysOf(c), (Keys{{0.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 1.0f}}));

  EXPECT_TRUE(c.BuildFromLetters("m", 5.0f));
  ASSERT_EQ(c.KeyCount(), 1u);
  EXPECT_EQ(c.KeyAt(0).time, 0.0f);
  EXPECT_EQ(c.KeyAt(0).value, 12 * 0.04f);
  for (f32 x : {-100.0f, 0.0f, 3.0f, 1e9f}) EXPECT_EQ(c.Evaluate(x), 12 * 0.04f);

  // Letters outside a..z follow the same formula; the previous keys are replaced.
  EXPECT_TRUE(c.BuildFromLetters("A{", 1.0f));
  // 'A' is 32 below 'a' and '{' is 26 above it.
  EXPECT_EQ(KeysOf(c), (Keys{{0.0f, -32 * 0.04f}, {1.0f, 26 * 0.04f}}));

  EXPECT_TRUE(c.BuildFromLetters("", 1.0f));
  EXPECT_EQ(c.KeyCount(), 0u);
  EXPECT_EQ(c.Evaluate(0.5f), 0.0f);
}

TEST(AnimationCurve, BadTotalTimesAreRefusedWithALogLine) {
  TestLog log(LOG_ERROR);
  AnimationCurve c = Make({{0, 1}});
  EXPECT_FALSE(c.BuildFromLetters("az", -1.0f));
  // A refused build drops the old key too.
  EXPECT_EQ(c.KeyCount(), 0u);
  EXPECT_FALSE(c.BuildFromLetters("az", std::nanf("")));
  EXPECT_TRUE(log.Has(LOG_ERROR, "AnimationCurve::BuildFromLetters"));
  EXPECT_TRUE(c.BuildFromLetters("az", 0.0f));  // zero span: the left value
  EXPECT_EQ(c.Evaluate(0.0f), 0.0f);
}

TEST(AnimationCurve, EvaluatesByBinarySearch) {
  // Two keys at time 1 make a jump: x = 1 still ends the first segment at 10, while x = 2 lies
  // halfway between 20 and 40.
  const AnimationCurve c = Make({{0, 0}, {1, 10}, {1, 20}, {3, 40}, {3 + 1e-7f, 100}, {10, -10}});
  struct Case {
    f32 x, expect;
  } cases[] = {
      {-5, 0},    {0, 0},     {0.5f, 5}, {1, 10},          // x at a key's time takes the first such key as right key
      {2, 30},    {2.5f, 35}, {3, 40},   {3 + 5e-8f, 40},  // a span within 2^-23: the left value
      {6.5f, 45}, {10, -10},  {11, -10},
  };
  for (const Case& k : cases) EXPECT_FLOAT_EQ(c.Evaluate(k.x), k.expect) << k.x;

  // Against a linear scan on random sorted curves.
  std::mt19937 rng(116);
  std::uniform_real_distribution<f32> u(-50, 50);
  for (int round = 0; round < 50; ++round) {
    Keys keys;
    f32 t = u(rng);
    for (int i = 0, n = 1 + int(rng() % 40); i < n; ++i) {
      keys.emplace_back(t, u(rng));
      // About a quarter of the steps are zero, giving repeated times; times never decrease, which
      // the binary search needs.
      t += (rng() % 4 == 0) ? 0.0f : std::fabs(u(rng)) / 10;
    }
    const AnimationCurve curve = Make(keys);
    for (int probe = 0; probe < 40; ++probe) {
      const f32 x = u(rng);
      f32 expect;
      if (keys.size() == 1 || x <= keys.front().first) {
        expect = keys.front().second;
      } else if (x >= keys.back().first) {
        expect = keys.back().second;
      } else {
        // x lies strictly between the first and last times here, so the scan stops inside the list
        // and r is at least 1.
        size_t r = 0;
        while (keys[r].first < x) ++r;
        const auto& L = keys[r - 1];
        const auto& R = keys[r];
        const f32 d = R.first - L.first;
        // The result is compared exactly, so reordering this arithmetic can change the rounding
        // and fail the test.
        expect = d > 1.1920929e-7f ? L.second + (R.second - L.second) * (x - L.first) / d : L.second;
      }
      ASSERT_EQ(curve.Evaluate(x), expect) << round << " " << x;
    }
  }
}

TEST(AnimationCurve, SimplifyKeepsTheEndsOfEqualRuns) {
  const f32 nan = std::nanf("");
  struct Case {
    Keys in, out;
  } cases[] = {
      {{}, {}},
      {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}},
      {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {2, 1}}},
      {{{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}}, {{0, 0}, {1, 1}, {4, 1}, {5, 0}}},
      {{{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}, {{0, 1}, {2, 1}, {3, 2}, {6, 2}}},
      {{{0, 0}, {1, 1}, {2, 0}, {3, 1}}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}},
      {{{0, 0}, {1, nan}, {2, 5}}, {{0, 0}, {2, 5}}},  // a NaN counts as equal
  };
  // In the fifth case (1, 1) goes because both neighbours are 1, but (2, 1) stays because the next
  // value is 2.
  for (const Case& c : cases) {
    AnimationCurve curve = Make(c.in);
    curve.Simplify();
    EXPECT_EQ(KeysOf(curve), c.out) << c.in.size();
  }
  // Simplifying keeps the curve's values wherever it is evaluated.
  AnimationCurve full = Make({{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}});
  AnimationCurve simple;
  simple.Assign(full);
  simple.Simplify();
  // Steps of 0.125 are exact in binary, so x lands on each key time and also covers both sides of
  // the curve.
  for (f32 x = -1; x < 6; x += 0.125f) EXPECT_FLOAT_EQ(simple.Evaluate(x), full.Evaluate(x)) << x;
}

TEST(AnimationCurve, TextFormRoundTrips) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<f32> u(-1e6f, 1e6f);
  // At 8 bytes a key, these counts leave 0, 1 and 2 bytes over after groups of three, so each
  // Base64 ending is tried.
  for (u32 n : {0u, 1u, 2u, 3u, 17u, 40u}) {
    Keys keys;
    // The times are not sorted, so the round trip must keep the order of the keys as well as their
    // exact values.
    for (u32 i = 0; i < n; ++i) keys.emplace_back(u(rng), u(rng));
    const AnimationCurve curve = Make(keys);
    String text;
    curve.ToText(text);
    ASSERT_EQ(std::string(text.c_str(), 8), "ANMCRV0 ");
    const std::string payload(text.c_str() + 8, text.Length() - 8);
    EXPECT_EQ(payload.find_first_of("+/="), std::string::npos);
    // Starts with a key of its own, to show that FromText replaces what was there.
    AnimationCurve back = Make({{1, 2}});
    EXPECT_TRUE(back.FromText(text));
    EXPECT_EQ(KeysOf(back), keys) << n;
  }
  // Little-endian float pairs: the key (1, 2) is 00 00 80 3F 00 00 00 40.
  AnimationCurve one = Make({{1.0f, 2.0f}});
  String text;
  one.ToText(text);
  EXPECT_EQ(std::string(text.c_str(), text.Length()), "ANMCRV0 AACAPwAAAEA");
}

TEST(AnimationCurve, BadTextGivesAnEmptyCurve) {
  TestLog log(LOG_ERROR);
  // Text without the exact prefix, including its trailing space, counts as an empty curve and not
  // as an error: the call returns true and nothing is logged.
  for (const char* text : {"", "ANMCRV0", "ANMCRV1 AACAPwAAAEA", "anmcrv0 AACAPwAAAEA", "ANMCRV0AACAPwAAAEA"}) {
    AnimationCurve c = Make({{0, 1}});
    EXPECT_TRUE(c.FromText(text)) << text;
    EXPECT_EQ(c.KeyCount(), 0u) << text;
    EXPECT_EQ(c.Evaluate(1.0f), 0.0f);
  }
  EXPECT_EQ(log.Count(), 0u);
  AnimationCurve c = Make({{0, 1}});
  EXPECT_TRUE(c.FromText("ANMCRV0 "));
  EXPECT_EQ(c.KeyCount(), 0u);
  // Seven bytes are not a whole key.
  EXPECT_FALSE(c.FromText("ANMCRV0 AACAPwAAAA"));
  // The ten characters above hold 60 bits, which is seven whole bytes.
  EXPECT_EQ(c.KeyCount(), 0u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "AnimationCurve::FromText"));
  // Decoding stops at the first character outside the alphabet; whole keys before it are kept.
  EXPECT_TRUE(c.FromText("ANMCRV0 AACAPwAAAEA\n"));
  EXPECT_EQ(KeysOf(c), (Keys{{1.0f, 2.0f}}));
}

TEST(AnimationCurve, AssignCopiesTheKeys) {
  const AnimationCurve a = Make({{0, 1}, {2, 3}});
  AnimationCurve b = Make({{5, 5}, {6, 6}, {7, 7}});
  b.Assign(a);
  EXPECT_EQ(KeysOf(b), KeysOf(a));
  // Self-assignment must keep the keys; clearing the target before copying would lose them.
  b.Assign(b);
  EXPECT_EQ(KeysOf(b), KeysOf(a));
}

}  // namespace
}  // namespace Core_Utils_AnimCurve_AnimationCurve_test
