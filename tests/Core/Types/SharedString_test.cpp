#include "Core/Types/SharedString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Core_Types_SharedString_test {
namespace {

// Made by a static initialiser: the table must serve before main.
const SharedString g_staticName("StaticInitName");
const SharedString g_staticEmpty;

TEST(SharedString, KeyHashesAtMostSixtyFourBytesSignExtended) {
  // 0xE9 is mixed in as 0xFFFFFFE9: the reference below does it by hand.
  const char text[] = "caf\xE9";
  u32 h = 0x811c9dc5u;
  for (int i = 0; i < 4; ++i) h = (h ^ static_cast<u32>(static_cast<i32>(static_cast<i8>(text[i])))) * 16777619u;
  EXPECT_EQ(SharedStringKey(text).hash, h);
  EXPECT_EQ(SharedStringKey(text).length, 4u);

  // Only the first 64 bytes count: two long texts that differ later share the hash but not the entry.
  const std::string a = std::string(64, 'x') + "A";
  const std::string b = std::string(64, 'x') + "B";
  EXPECT_EQ(SharedStringKey(a.c_str()).hash, SharedStringKey(b.c_str()).hash);
  const SharedString sa(a.c_str()), sb(b.c_str());
  EXPECT_FALSE(sa == sb);
  EXPECT_EQ(sa.Hash(), sb.Hash());
  EXPECT_EQ(sa.View(), StringView(a.c_str()));

  // Built at compile time from a literal; null is the empty key.
  static_assert(SharedStringKey("abc").length == 3);
  static_assert(SharedStringKey(nullptr).length == 0);
  static_assert(SharedStringKey(nullptr).hash == 0x811c9dc5u);
}

TEST(SharedString, OneEntryPerTextCaseSensitive) {
  const SharedString a("Weapon"), b = SharedString::FromText("WeaponXYZ", 6), c("weapon");
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.Entry(), b.Entry());
  EXPECT_FALSE(a == c);
  EXPECT_STREQ(b.c_str(), "Weapon");  // terminated at its own length
  EXPECT_TRUE(a.Equals("Weapon"));

  // Every empty form is the one shared empty entry.
  const SharedString e1, e2(""), e3 = SharedString::FromText(nullptr, 0), e4 = SharedString::FromText("abc", 0);
  EXPECT_TRUE(e1 == e2 && e2 == e3 && e3 == e4);
  EXPECT_EQ(e1.Entry(), SharedStringTable::EmptyEntry());
  EXPECT_TRUE(g_staticEmpty == e1);
  EXPECT_STREQ(e1.c_str(), "");
  EXPECT_EQ(e1.Hash(), 0x811c9dc5u);
  EXPECT_TRUE(g_staticName == SharedString("StaticInitName"));

  struct Record {
    const char* name;
    int other;
  };
  const Record rec{"Weapon", 3}, none{nullptr, 0};
  EXPECT_TRUE(SharedString::FromName(&rec) == a);
  EXPECT_TRUE(SharedString::FromName(&none).Empty());
}

TEST(SharedString, CountsAndReuseAtZero) {
  const SharedStringEntry* entry;
  {
    SharedString s("CountsAndReuseAtZero_unique");
    entry = s.Entry();
    EXPECT_EQ(s.RefCount(), 1u);
    SharedString copy = s;
    EXPECT_EQ(s.RefCount(), 2u);
    SharedString moved = std::move(copy);
    EXPECT_EQ(s.RefCount(), 2u);
    EXPECT_TRUE(copy.Empty());
    SharedString other("Other_CountsAndReuse");
    other.Assign(s);  // the reference moves from the old entry to the new one
    EXPECT_EQ(s.RefCount(), 3u);
    other.AssignKey(SharedStringKey("Other_CountsAndReuse"));
    EXPECT_EQ(s.RefCount(), 2u);
    moved.Reset();
    EXPECT_TRUE(moved.Empty());
    EXPECT_EQ(s.RefCount(), 1u);
  }
  // At count 0 the entry stays and is found again.
  EXPECT_EQ(entry->refCount.load(), 0u);
  const SharedString again("CountsAndReuseAtZero_unique");
  EXPECT_EQ(again.Entry(), entry);
  EXPECT_EQ(again.RefCount(), 1u);
}

TEST(SharedString, NumberTable) {
  for (u32 i : {0u, 7u, 42u, 999u, 9999u}) {
    const std::string text = std::to_string(i);
    const SharedString s = SharedString::FromNumber(i);
    EXPECT_EQ(s.Entry(), SharedStringTable::NumberEntry(i));
    EXPECT_TRUE(s == SharedString(text.c_str())) << i;
  }
  EXPECT_STREQ(SharedString::FromNumber(10000).c_str(), "10000");
  EXPECT_STREQ(SharedString::FromNumber(-5).c_str(), "-5");
  EXPECT_GE(SharedStringTable::EntryCount(), SharedStringTable::kNumberCount);
}

TEST(SharedString, ConcurrentInterningAgreesAndCountsReturn) {
  constexpr int kThreads = 8;
  constexpr int kTexts = 2000;
  std::vector<std::vector<const SharedStringEntry*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      std::vector<SharedString> held;
      for (int i = 0; i < kTexts; ++i) {
        const std::string text = "concurrent_" + std::to_string((i * 7 + t * 13) % kTexts);
        held.emplace_back(text.c_str());
      }
      for (int i = 0; i < kTexts; ++i) {
        const std::string text = "concurrent_" + std::to_string(i);
        seen[t].push_back(SharedString(text.c_str()).Entry());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  for (const SharedStringEntry* e : seen[0]) EXPECT_EQ(e->refCount.load(), 0u);
}

TEST(SharedString, SortByStoredHashThenBytes) {
  SharedString a("alpha"), b("beta");
  const bool hashOrder = a.Hash() < b.Hash();
  EXPECT_EQ(SharedString::LessByHash(a, b), hashOrder);
  EXPECT_EQ(SharedString::LessByHash(b, a), !hashOrder);
  // Same hash (same first 64 bytes): bytes unsigned, the shorter first on a common prefix.
  const std::string p(64, 'p');
  SharedString shorter((p + "a").c_str()), longer((p + "ab").c_str()), high((p + "\xC0").c_str());
  ASSERT_EQ(shorter.Hash(), longer.Hash());
  EXPECT_TRUE(SharedString::LessByHash(shorter, longer));
  EXPECT_FALSE(SharedString::LessByHash(longer, shorter));
  EXPECT_TRUE(SharedString::LessByHash(longer, high));  // 0xC0 sorts after 'a' as unsigned
  EXPECT_FALSE(SharedString::LessByHash(a, a));
}

TEST(SharedString, ArrayOperationsKeepCountsRight) {
  SharedString s("ArrayCounted");
  SharedStringArr arr;
  arr.GrowAndPushBack(s);
  EXPECT_EQ(arr.Capacity(), 1u);
  arr.GrowAndPushBack(s);
  arr.GrowAndPushBack(s);
  EXPECT_EQ(arr.Capacity(), 4u);  // doubles
  EXPECT_EQ(s.RefCount(), 4u);
  SharedStringArr other;
  other.Swap(arr);
  EXPECT_EQ(other.Size(), 3u);
  EXPECT_TRUE(arr.Empty());
  other.Clear();
  EXPECT_EQ(s.RefCount(), 1u);
  EXPECT_EQ(other.Capacity(), 4u);  // storage kept
  other.PushBack(s);
  arr.MoveAssign(other);
  EXPECT_EQ(arr.Size(), 1u);
  EXPECT_TRUE(other.Empty());
  arr.Reset();
  EXPECT_EQ(arr.Capacity(), 0u);
  EXPECT_EQ(s.RefCount(), 1u);
}

}  // namespace
}  // namespace Core_Types_SharedString_test
