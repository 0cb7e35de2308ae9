/*
 * Runs KeepIf over small vectors and checks what stays, in which order, how often the predicate is
 * asked and the returned count of dropped elements.
 */
#include "Core/Containers/VectorFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Text/String.h"

namespace Core_Containers_VectorFilter_test {
namespace {
std::vector<int> Items(const Vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }
}  // namespace

TEST(VectorFilter, KeepsWhatThePredicateKeepsInOrderAndAsksOncePerElement) {
  struct Case {
    std::vector<int> in;
    std::vector<int> out;
  };
  const Case cases[] = {
      {{}, {}}, {{1, 3, 5}, {}}, {{2, 4}, {2, 4}}, {{1, 2, 3, 4, 5, 6}, {2, 4, 6}}, {{2, 1, 1, 1, 8}, {2, 8}},
  };
  for (const Case& c : cases) {
    Vector<int> v;
    for (int x : c.in) v.PushBack(x);
    std::vector<int> asked;
    // The predicate records its argument, so asked shows both the number and the order of the
    // calls. For {2, 1, 1, 1, 8} it is asked five times, {2, 8} stays and dropped is 5 - 2 = 3.
    const u32 dropped = KeepIf(v, [&](int x) {
      asked.push_back(x);
      return x % 2 == 0;
    });
    EXPECT_EQ(Items(v), c.out);
    EXPECT_EQ(asked, c.in) << "each element once, first to last";
    EXPECT_EQ(dropped, c.in.size() - c.out.size());
  }
}

TEST(VectorFilter, MovesTheKeptElementsWhole) {
  Vector<String> v;
  // The kept texts stand at 1 and 3 and must end at 0 and 1.
  for (const char* s : {"drop", "alpha", "drop", "a long text that is kept on the heap", "drop"}) v.PushBack(String(s));
  KeepIf(v, [](const String& s) { return s != String("drop"); });
  ASSERT_EQ(v.Size(), 2u);
  EXPECT_STREQ(v[0].c_str(), "alpha");
  EXPECT_STREQ(v[1].c_str(), "a long text that is kept on the heap");
}
}  // namespace Core_Containers_VectorFilter_test
