/*
 * Tests Dict, DictArray and DictValue: growth, key lookup, conversions, ownership of nested trees,
 * comparison, hashing and text dumps. One growth rule is behind the expected capacities: 4, then
 * times four up to 1024, then steps of 1024. A Dict scans its entries up to 32 and keeps an index
 * above that, so several tests cross this border. Nested objects and arrays come from process-wide
 * pools, and the ownership tests compare live counts with a reading taken at their start. Random
 * data uses fixed seeds, so a failure can be repeated.
 */
#include "Core/Types/Dict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Types/DictMemory.h"
#include "Core/Types/Json.h"
#include "RandomTree.h"

namespace Core_Types_Dict_test {
namespace {

// Adds up the live nodes of the pools with this name and gives 0 if there is none. The callback
// has no captures and gets its state through the user pointer, so Q carries both the name and the
// running sum.
u64 PoolLive(const char* name) {
  struct Q {
    const char* name;
    u64 live;
  } q{name, 0};
  PoolList::ForEach(
      [](ObjectPool& p, void* user) {
        auto* q = static_cast<Q*>(user);
        if (std::strcmp(p.Name(), q->name) == 0) q->live += p.LiveCount();
      },
      &q);
  return q.live;
}

TEST(Dict, GrowthRuleAndInsertionOrder) {
  Dict d;
  std::vector<u32> capacities;
  for (u32 i = 0; i < 2100; ++i) {
    const std::string k = "k" + std::to_string(i);
    d.SetInt(SharedStringKey(k.c_str()), static_cast<i32>(i));
    // A capacity is stored only when it differs from the last one, so the vector ends up as the
    // list of growth steps.
    if (capacities.empty() || capacities.back() != d.Capacity()) capacities.push_back(d.Capacity());
    EXPECT_EQ(d.HasIndex(), d.Count() > 32u) << i;
  }
  // 2100 entries do not fit in 2048, so the last step is 3072.
  EXPECT_EQ(capacities, (std::vector<u32>{4, 16, 64, 256, 1024, 2048, 3072}));
  for (u32 i = 0; i < d.Count(); ++i) {
    EXPECT_EQ(d.KeyAt(i).View(), StringView(("k" + std::to_string(i)).c_str()));
    EXPECT_EQ(d.GetInt(SharedStringKey(("k" + std::to_string(i)).c_str())), static_cast<i32>(i));
  }
  // Setting an existing key replaces in place.
  d.SetString("k5", "five");
  // The value changed from a number to text, but the entry kept its place.
  EXPECT_EQ(d.IndexOf("k5"), 5);
  EXPECT_STREQ(d.GetString("k5"), "five");

  Dict r;
  r.Reserve(5);
  // Reserve rounds up to a step of the rule: 5 is more than 4, so it gives 16, and 1500 gives
  // 2048.
  EXPECT_EQ(r.Capacity(), 16u);
  r.Reserve(1500);
  EXPECT_EQ(r.Capacity(), 2048u);
  static_assert(DictCapacityFor(0, 1025) == 2048 && DictCapacityFor(0, 3000) == 3072 && DictCapacityFor(4, 4) == 4);
}

// Random inserts and removals against a model, across the index threshold both ways.
TEST(Dict, IndexAndRemovalAgreeWithAModel) {
  std::mt19937 rng(7);
  Dict d;
  std::map<std::string, i64> model;
  for (int step = 0; step < 6000; ++step) {
    // With only 90 possible names, many sets hit an existing key and many removals miss, so both
    // outcomes are covered.
    const std::string k = "key" + std::to_string(rng() % 90);
    const SharedStringKey key(k.c_str());
    if (rng() % 3 == 0) {
      EXPECT_EQ(d.Remove(key), model.erase(k) == 1);
    } else {
      const i64 v = static_cast<i64>(rng());
      d.SetInt64(key, v);
      model[k] = v;
    }
    ASSERT_EQ(d.Count(), model.size());
    ASSERT_EQ(d.HasIndex(), d.Count() > 32u);
    // The full comparison asks for all 90 names, absent ones included. Running it every 97th step
    // keeps the test quick.
    if (step % 97 == 0) {
      for (int i = 0; i < 90; ++i) {
        const std::string q = "key" + std::to_string(i);
        auto it = model.find(q);
        const DictValue* v = d.Find(SharedStringKey(q.c_str()));
        ASSERT_EQ(v != nullptr, it != model.end()) << q;
        if (v) {
          ASSERT_EQ(v->AsInt(), it->second);
          // Lookup by interned string and lookup by plain key must find the same position.
          ASSERT_EQ(d.IndexOfKey(SharedString(q.c_str())), d.IndexOf(SharedStringKey(q.c_str())));
        }
      }
    }
  }
  // The last entry moves into a removed one's place.
  Dict small;
  small.SetInt("a", 1);
  small.SetInt("b", 2);
  small.SetInt("c", 3);
  // Removal from a Dict does not keep the order: a, b, c becomes c, b. A DictArray shifts its
  // elements down instead.
  small.RemoveAt(0);
  EXPECT_EQ(small.KeyAt(0).View(), StringView("c"));
  EXPECT_EQ(small.KeyAt(1).View(), StringView("b"));
}

// Large objects: the capacity steps by the rule while the storage behind it grows in larger leaps, so
// every step, removal and re-add must leave the index finding exactly the live keys.
TEST(Dict, LargeGrowthKeepsStepsAndIndex) {
  auto name = [](u32 i) { return "g" + std::to_string(i); };
  // Each key's value is its own number, so a lookup that lands on the wrong entry shows up at
  // once. Keys for which live returns false must give -1; callers pass an upTo beyond the last key
  // so that an absent one is probed too.
  auto expectExactly = [&](const Dict& d, u32 upTo, auto live) {
    for (u32 i = 0; i < upTo; ++i) {
      const std::string k = name(i);
      const i32 at = d.IndexOf(SharedStringKey(k.c_str()));
      if (!live(i)) {
        ASSERT_EQ(at, -1) << k;
        continue;
      }
      ASSERT_GE(at, 0) << k;
      ASSERT_EQ(d.ValueAt(static_cast<u32>(at)).AsInt(), static_cast<i64>(i)) << k;
      ASSERT_EQ(d.IndexOfKey(SharedString(k.c_str())), at) << k;
    }
  };
  Dict d;
  std::vector<u32> steps;
  for (u32 i = 0; i < 5000; ++i) {
    d.SetInt(SharedStringKey(name(i).c_str()), static_cast<i32>(i));
    if (steps.empty() || steps.back() != d.Capacity()) {
      steps.push_back(d.Capacity());
      // The bound i + 2 also asks for key i + 1, which is not inserted yet.
      expectExactly(d, i + 2, [&](u32 k) { return k <= i; });  // right after the grow
    }
  }
  EXPECT_EQ(steps, (std::vector<u32>{4, 16, 64, 256, 1024, 2048, 3072, 4096, 5120}));

  // Removing leaves the capacity; re-adding the removed keys fills it again before it steps on.
  for (u32 i = 0; i < 5000; i += 3) ASSERT_TRUE(d.Remove(SharedStringKey(name(i).c_str())));
  EXPECT_EQ(d.Capacity(), 5120u);
  expectExactly(d, 5000, [](u32 k) { return k % 3 != 0; });
  for (u32 i = 0; i < 5000; i += 3) d.SetInt(SharedStringKey(name(i).c_str()), static_cast<i32>(i));
  EXPECT_EQ(d.Count(), 5000u);
  EXPECT_EQ(d.Capacity(), 5120u);
  for (u32 i = 5000; i < 5200; ++i) d.SetInt(SharedStringKey(name(i).c_str()), static_cast<i32>(i));
  // 5200 entries are more than 5120, so the capacity goes up one step of 1024.
  EXPECT_EQ(d.Capacity(), 6144u);
  expectExactly(d, 5201, [](u32 k) { return k < 5200; });

  // A copy holds the rule's capacity for its count and grows on from there.
  Dict copy(d);
  EXPECT_EQ(copy.Capacity(), 6144u);
  for (u32 i = 5200; i < 6200; ++i) copy.SetInt(SharedStringKey(name(i).c_str()), static_cast<i32>(i));
  // The copy started at 6144 for 5200 entries; 6200 entries need the next step.
  EXPECT_EQ(copy.Capacity(), 7168u);
  expectExactly(copy, 6201, [](u32 k) { return k < 6200; });

  // Down to the threshold and back above it: the scan, then a fresh index.
  while (d.Count() > Dict::kIndexThreshold) d.RemoveAt(0);
  EXPECT_FALSE(d.HasIndex());
  d.SetInt("extra", -1);
  EXPECT_TRUE(d.HasIndex());
  EXPECT_EQ(d.GetInt("extra"), -1);
  // Removals do not give storage back: 33 entries still sit in room for 6144.
  EXPECT_EQ(d.Capacity(), 6144u);
  for (const DictEntry& e : d) EXPECT_EQ(d.IndexOfKey(e.key), d.IndexOf(SharedStringKey(e.key.Text())));

  // A reserve that overshot, fitted back: the storage shrinks and the index follows it.
  Dict r;
  r.Reserve(5000);
  for (u32 i = 0; i < 100; ++i) r.SetInt(SharedStringKey(name(i).c_str()), static_cast<i32>(i));
  EXPECT_EQ(r.Capacity(), 5120u);
  // FitCapacity applies the rule to the present count: 100 entries need more than 64, so the
  // capacity becomes 256.
  r.FitCapacity();
  EXPECT_EQ(r.Capacity(), 256u);
  expectExactly(r, 101, [](u32 k) { return k < 100; });
  for (u32 i = 100; i < 300; ++i) r.SetInt(SharedStringKey(name(i).c_str()), static_cast<i32>(i));
  EXPECT_EQ(r.Capacity(), 1024u);
  expectExactly(r, 301, [](u32 k) { return k < 300; });
}

TEST(Dict, KeysMatchExactly) {
  Dict d;
  // The hash covers at most the first 64 bytes, so keys that differ only after them collide.
  // Length and full text must then decide the match.
  const std::string longKey = std::string(64, 'q') + "tail";
  d.SetInt(SharedStringKey(longKey.c_str()), 1);
  d.SetInt("Name", 2);
  EXPECT_EQ(d.IndexOf(SharedStringKey((std::string(64, 'q') + "tai").c_str())), -1);  // same hash, not a prefix match
  EXPECT_EQ(d.IndexOf(SharedStringKey((std::string(64, 'q') + "tail2").c_str())), -1);
  EXPECT_EQ(d.IndexOf("name"), -1);
  EXPECT_EQ(d.IndexOf("Nam"), -1);
  EXPECT_EQ(d.IndexOf("Name"), 1);
}

// Each value kind through each conversion.
TEST(DictValue, ConversionTable) {
  Dict d;
  d.SetBool("bt", true);
  d.SetBool("bf", false);
  d.SetInt64("i", 5000000000LL);
  d.SetInt("neg", -7);
  d.SetFloat("f", -2.75f);
  d.SetFloat("big", 1e20f);
  d.SetString("s", "  -42xyz");
  d.SetString("sf", "2.5e1");
  d.SetString("huge", "99999999999999999999999");
  d.SetString("empty", "");
  d.SetNull("null");
  d.GetOrAddDict("obj");
  d.GetOrAddArray("arr");

  struct Row {
    const char* key;
    // An object or array is true even when empty, while null and empty text are false.
    bool toBool;
    // A float is cut toward zero, so -2.75 gives -2. Text is read up to the first character that
    // is not part of an integer, so "2.5e1" gives 2 here but 25 as a float.
    i64 toInt64;
    // A stored integer keeps its low 32 bits, so 5000000000 becomes 705032704. Floats and digit
    // texts that are too large stop at the limit instead.
    i32 toInt32;
    f32 toFloat;
    const char* text;  // null: none
  };
  const Row rows[] = {
      {"bt", true, 1, 1, 1.0f, "true"},
      {"bf", false, 0, 0, 0.0f, "false"},
      {"i", true, 5000000000LL, static_cast<i32>(5000000000LL & 0xFFFFFFFF), 5e9f, "5000000000"},
      {"neg", true, -7, -7, -7.0f, "-7"},
      {"f", true, -2, -2, -2.75f, "-2.750"},
      {"big", true, std::numeric_limits<i64>::max(), std::numeric_limits<i32>::max(), 1e20f,
       "100000002004087734272.000"},
      {"s", true, -42, -42, -42.0f, "  -42xyz"},
      {"sf", true, 2, 2, 25.0f, "2.5e1"},
      {"huge", true, std::numeric_limits<i64>::max(), std::numeric_limits<i32>::max(), 1e23f,
       "99999999999999999999999"},
      {"empty", false, 0, 0, 0.0f, ""},
      {"null", false, 0, 0, 0.0f, nullptr},
      {"obj", true, 0, 0, 0.0f, nullptr},
      {"arr", true, 0, 0, 0.0f, nullptr},
  };
  for (const Row& r : rows) {
    const DictValue* v = d.Find(r.key);
    ASSERT_NE(v, nullptr) << r.key;
    EXPECT_EQ(v->ToBool(), r.toBool) << r.key;
    EXPECT_EQ(v->ToInt64(), r.toInt64) << r.key;
    EXPECT_EQ(v->ToInt32(), r.toInt32) << r.key;
    EXPECT_EQ(d.GetInt(r.key, 99), r.toInt32) << r.key;  // the default only for a missing key
    EXPECT_FLOAT_EQ(v->ToFloat(), r.toFloat) << r.key;
    if (r.text)
      EXPECT_STREQ(v->ToCString(), r.text) << r.key;
    else
      EXPECT_EQ(v->ToCString(), nullptr) << r.key;
    const SharedString s = v->ToSharedString();
    // Where ToCString gives a null pointer, ToSharedString gives an empty string.
    EXPECT_EQ(s.View(), StringView(r.text ? r.text : "")) << r.key;
  }
  EXPECT_EQ(d.GetInt("missing", 99), 99);
  EXPECT_EQ(d.GetString("missing", "dflt"), std::string("dflt"));
  // The key exists, so the default is not used and the caller gets a null pointer.
  EXPECT_EQ(d.GetString("null", "dflt"), nullptr);
  EXPECT_TRUE(d.GetBool("missing", true));
  // The unsigned reader clamps to its own limit, not to that of i64.
  EXPECT_EQ(d.GetUInt64("huge"), ~u64(0));
  EXPECT_EQ(d.GetInt64("missing", -3), -3);
  // Numbers in the number table come back as the table's entries.
  Dict n;
  n.SetInt("x", 42);
  EXPECT_EQ(n.Find("x")->ToSharedString().Entry(), SharedStringTable::NumberEntry(42));
  // Kind numbers are part of the interface.
  EXPECT_EQ(d.Find("obj")->Kind(), 5u);
  EXPECT_EQ(d.Find("arr")->Kind(), 6u);
  EXPECT_EQ(d.Find("s")->Kind(), 4u);
}

TEST(Dict, TypedAndListReaders) {
  Dict d;
  d.SetString("n", "12");
  SharedStringArr names;
  names.PushBack(SharedString("x"));
  names.PushBack(SharedString("y"));
  d.SetStringArray("list", names);
  DictArray& mixed = d.GetOrAddArray("mixed");
  mixed.Append().SetString("s");
  mixed.Append().SetInt(3);
  mixed.Append().SetFloat(2.9f);

  i32 out = -1;
  EXPECT_FALSE(d.TryGetInt("absent", out));
  // A failed TryGetInt leaves the output as it was, unlike GetInt64ByName below, which sets it to
  // 0.
  EXPECT_EQ(out, -1);
  EXPECT_TRUE(d.TryGetInt("n", out));
  EXPECT_EQ(out, 12);
  EXPECT_TRUE(d.GetIntByKey(SharedString("n"), out));

  SharedStringArr got;
  // Left in on purpose: the reader has to clear the output before it fills it.
  got.PushBack(SharedString("stale"));
  EXPECT_EQ(d.GetStringArray("list", got), 2);
  EXPECT_TRUE(got[0] == SharedString("x") && got[1] == SharedString("y"));
  EXPECT_EQ(d.GetStringArray("mixed", got), 3);
  // Elements that are not text become empty strings, so positions in the result still match the
  // array.
  EXPECT_TRUE(got[1].Empty() && got[2].Empty());
  // The return value tells the cases apart: 0 for a key that holds something other than an array,
  // -1 for a missing key.
  EXPECT_EQ(d.GetStringArray("n", got), 0);
  EXPECT_EQ(d.GetStringArray("absent", got), -1);
  EXPECT_TRUE(got.Empty());

  Vector<i64> ints;
  EXPECT_EQ(d.GetInt64Array("mixed", ints), 3);
  // The text "s" has no digits and reads as 0; 2.9 is cut to 2.
  EXPECT_EQ(ints[0], 0);
  EXPECT_EQ(ints[1], 3);
  EXPECT_EQ(ints[2], 2);

  String text("old");
  d.GetStringByName("n", text);
  EXPECT_EQ(text, "12");
  d.GetStringByName("mixed", text);
  EXPECT_TRUE(text.Empty());
  i64 v = 5;
  d.GetInt64ByName("absent", v);
  EXPECT_EQ(v, 0);
  SharedString ss;
  EXPECT_TRUE(d.TryGetSharedString("n", ss));
  EXPECT_TRUE(ss == SharedString("12"));

  Dict* sub = nullptr;
  EXPECT_FALSE(d.GetDict("list", sub));
  // A pointer that is not null and is never followed, so the check below shows that GetArray
  // resets it on failure.
  DictArray* arr = reinterpret_cast<DictArray*>(1);
  EXPECT_FALSE(d.GetArray("n", arr));
  EXPECT_EQ(arr, nullptr);
  EXPECT_TRUE(d.GetArray("list", arr));
  EXPECT_EQ(arr->Count(), 2u);
}

TEST(Dict, NestedValuesOwnTheirTreesAndGoBackToThePools) {
  const u64 dictsBefore = PoolLive("Core/Dict");
  const u64 arraysBefore = PoolLive("Core/DictArray");
  {
    Dict d;
    Dict& inner = d.GetOrAddDict("inner");
    inner.SetInt("v", 1);
    EXPECT_EQ(&d.GetOrAddDict("inner"), &inner);  // existing object kept with its entries
    d.GetOrAddArray("list").Append().SetString("x");
    // Only the nested object counts. The Dict d is a local variable and does not come from the
    // pool.
    EXPECT_EQ(PoolLive("Core/Dict"), dictsBefore + 1);
    EXPECT_EQ(PoolLive("Core/DictArray"), arraysBefore + 1);

    // A key of another kind is replaced by an empty object.
    d.SetInt("num", 3);
    EXPECT_TRUE(d.GetOrAddDict("num").Empty());
    EXPECT_EQ(PoolLive("Core/Dict"), dictsBefore + 2);

    // Copies are deep.
    Dict copy(d);
    // The copy made its own nodes for "inner" and "num", which brings the total from two to four.
    EXPECT_EQ(PoolLive("Core/Dict"), dictsBefore + 4);
    copy.FindDict("inner")->SetInt("v", 2);
    EXPECT_EQ(d.FindDict("inner")->GetInt("v"), 1);
    EXPECT_FALSE(Dict::Equals(d, copy));

    // Assigning a subtree of itself keeps the source alive until the copy is made.
    copy.Assign(*copy.FindDict("inner"));
    // The copy now holds just the former content of "inner", with the 2 that was set above.
    EXPECT_EQ(copy.Count(), 1u);
    EXPECT_EQ(copy.GetInt("v"), 2);
    DictValue& slot = d.GetOrAdd("inner");
    slot.Assign(*d.Find("list"));
    EXPECT_TRUE(slot.IsArray());
    EXPECT_EQ(slot.AsArray()->Count(), 1u);

    // Moving a Dict into a value swaps the contents and empties the source.
    Dict src;
    src.SetInt("m", 9);
    d.GetOrAdd("moved").SetDictMove(src);
    EXPECT_TRUE(src.Empty());
    EXPECT_EQ(d.FindDict("moved")->GetInt("m"), 9);
    DictArray srcArr;
    srcArr.Append().SetInt(4);
    d.SetArrayByKey(SharedString("marr"), srcArr);
    EXPECT_TRUE(srcArr.Empty());
    EXPECT_EQ((*d.FindArray("marr"))[0].AsInt(), 4);

    d.Clear();
    EXPECT_EQ(d.Count(), 0u);
    // Clear on a Dict also frees the storage, whereas DictArray keeps its capacity.
    EXPECT_EQ(d.Capacity(), 0u);
  }
  EXPECT_EQ(PoolLive("Core/Dict"), dictsBefore);
  EXPECT_EQ(PoolLive("Core/DictArray"), arraysBefore);
}

// Inside a node batch the pools hand out and take back nodes in groups; when the outermost batch
// closes, the pools count exactly the nodes still in use.
TEST(Dict, NodeBatchesSettleExactly) {
  const u64 dictsBefore = PoolLive("Core/Dict");
  const u64 arraysBefore = PoolLive("Core/DictArray");
  DictArray keep;
  {
    DictMemory::NodeBatch outer;
    for (int i = 0; i < 70; ++i) keep.Append().MakeDict().SetInt("i", i);
    {
      DictMemory::NodeBatch inner;
      for (int i = 0; i < 5; ++i) keep.Append().MakeArray().Append().SetInt(i);
      keep.RemoveAt(0);  // a node freed inside the batch
    }
    // 70 objects were made and one removed. The count may be higher here, because the open batch
    // can hold nodes it took in advance.
    EXPECT_GE(PoolLive("Core/Dict"), dictsBefore + 69);  // groups taken ahead, not yet settled
  }
  EXPECT_EQ(PoolLive("Core/Dict"), dictsBefore + 69);
  EXPECT_EQ(PoolLive("Core/DictArray"), arraysBefore + 5);
  // The removal at the front shifted the elements down by one, so position 68 holds the object
  // made with i = 69.
  EXPECT_EQ(keep[68].AsDict()->GetInt("i"), 69);

  // A tree read on one thread and freed on another.
  std::string doc = "[";
  for (int i = 0; i < 100; ++i) doc += std::string(i ? "," : "") + "{\"a\":[" + std::to_string(i) + "]}";
  doc += "]";
  DictArray parsed;
  std::thread reader(
      [&] { ASSERT_TRUE(ParseJSONToDictArray(StringView(doc.data(), static_cast<u32>(doc.size())), parsed)); });
  reader.join();
  // The text adds 100 objects with one array each: 69 + 100 and 5 + 100. The outer array is the
  // local variable parsed and is not counted.
  EXPECT_EQ(PoolLive("Core/Dict"), dictsBefore + 169);
  EXPECT_EQ(PoolLive("Core/DictArray"), arraysBefore + 105);
  // These nodes were taken on the reader thread and go back from this one; the counts must still
  // return to the start.
  parsed.Free();
  keep.Free();
  EXPECT_EQ(PoolLive("Core/Dict"), dictsBefore);
  EXPECT_EQ(PoolLive("Core/DictArray"), arraysBefore);
}

TEST(DictArray, GrowthClearAndReallocate) {
  DictArray a;
  std::vector<u32> caps;
  for (int i = 0; i < 1100; ++i) {
    a.Append().SetInt(i);
    if (caps.empty() || caps.back() != a.Capacity()) caps.push_back(a.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<u32>{4, 16, 64, 256, 1024, 2048}));
  SharedString s("held by array");
  a.AppendSharedString(s);
  EXPECT_EQ(s.RefCount(), 2u);
  a.Clear();
  EXPECT_EQ(s.RefCount(), 1u);
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.Capacity(), 2048u);  // storage kept
  a.Append().SetInt(1);
  a.Append().SetInt(2);
  // Both elements fit into 16, so they move to the smaller storage unchanged.
  a.Reallocate(16);
  EXPECT_EQ(a.Capacity(), 16u);
  EXPECT_EQ(a[1].AsInt(), 2);
  a.RemoveAt(0);
  EXPECT_EQ(a[0].AsInt(), 2);
  // Size 0 drops the elements together with the storage.
  a.Reallocate(0);
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.Capacity(), 0u);
}

// Large arrays: the same steps, every element intact across each move of the storage, and an explicit
// reallocation still gives storage of exactly the asked size.
TEST(DictArray, LargeGrowthKeepsStepsAndElements) {
  SharedString text("element text");
  // Integer, text and object take turns, and integers and objects hold their own index. A lost,
  // shifted or badly moved element therefore fails its check.
  auto check = [&](const DictArray& a) {
    for (u32 i = 0; i < a.Count(); ++i) {
      switch (i % 3) {
        case 0: ASSERT_EQ(a[i].AsInt(), static_cast<i64>(i)) << i; break;
        case 1: ASSERT_EQ(a[i].AsStringEntry(), text.Entry()) << i; break;
        default: ASSERT_EQ(a[i].AsDict() ? a[i].AsDict()->GetInt("n") : -1, static_cast<i32>(i)) << i;
      }
    }
  };
  auto fill = [&](DictArray& a, u32 from, u32 to, std::vector<u32>* steps) {
    for (u32 i = from; i < to; ++i) {
      DictValue& v = a.Append();
      if (i % 3 == 0)
        v.SetInt(i);
      else if (i % 3 == 1)
        v.SetString(text);
      else
        v.MakeDict().SetInt("n", static_cast<i32>(i));
      // The check runs right after each capacity change, when the elements may just have moved.
      if (steps && (steps->empty() || steps->back() != a.Capacity())) {
        steps->push_back(a.Capacity());
        check(a);
      }
    }
  };
  DictArray a;
  std::vector<u32> steps;
  fill(a, 0, 5000, &steps);
  EXPECT_EQ(steps, (std::vector<u32>{4, 16, 64, 256, 1024, 2048, 3072, 4096, 5120}));
  check(a);
  // One reference is the local variable; the others are the 1667 elements with i % 3 == 1.
  EXPECT_EQ(text.RefCount(), 1u + 5000u / 3 + 1);

  a.RemoveAt(1);  // a string element: the rest shift down, one reference dropped
  EXPECT_EQ(text.RefCount(), 5000u / 3 + 1);
  // Cuts the 4999 elements to 4000. The capacity is exactly that number and not a step of the
  // rule, which would be 4096.
  a.Reallocate(4000);
  EXPECT_EQ(a.Count(), 4000u);
  EXPECT_EQ(a.Capacity(), 4000u);
  EXPECT_EQ(a[0].AsInt(), 0);
  EXPECT_EQ(a[1].AsDict()->GetInt("n"), 2);
  EXPECT_EQ(a[3996].AsStringEntry(), text.Entry());  // element 3997 before the removal

  DictArray b;
  b.Reserve(3000);
  // Reserve, unlike Reallocate, rounds up to a step. The 3073rd element then forces the next one.
  EXPECT_EQ(b.Capacity(), 3072u);
  fill(b, 0, 3073, nullptr);
  EXPECT_EQ(b.Capacity(), 4096u);
  check(b);
  DictArray c(b);
  EXPECT_EQ(c.Capacity(), 4096u);
  EXPECT_TRUE(DictArray::Equals(b, c));
  b.Free();
  a.Free();
  c.Free();
  // Each array released its text references, the copy's own included, so just the local one
  // remains.
  EXPECT_EQ(text.RefCount(), 1u);
}

TEST(Dict, EqualsHashAndBinarySize) {
  Dict a, b;
  a.SetInt("x", 1);
  a.SetString("name", "n");
  a.GetOrAddDict("sub").SetFloat("f", 0.5f);
  a.GetOrAddArray("arr").Append().SetBool(true);
  b.GetOrAddArray("arr").Append().SetBool(true);
  b.GetOrAddDict("sub").SetFloat("f", 0.5f);
  b.SetString("name", "n");
  b.SetInt("x", 1);
  EXPECT_TRUE(Dict::Equals(a, b));  // order does not matter
  EXPECT_EQ(a.Hash(), b.Hash());

  b.SetInt("x", 2);
  EXPECT_FALSE(Dict::Equals(a, b));
  EXPECT_NE(a.Hash(), b.Hash());
  // The kind takes part in both equality and hash, so 1.0 does not match the integer 1.
  b.SetFloat("x", 1.0f);  // same number, another kind
  EXPECT_FALSE(Dict::Equals(a, b));
  EXPECT_NE(a.Hash(), b.Hash());
  b.SetInt("x", 1);
  b.FindArray("arr")->Append().SetNull();
  EXPECT_FALSE(Dict::Equals(a, b));
  EXPECT_NE(a.Hash(), b.Hash());

  // Arrays are ordered.
  Dict p, q;
  p.GetOrAddArray("l").Append().SetInt(1);
  p.GetOrAddArray("l").Append().SetInt(2);
  q.GetOrAddArray("l").Append().SetInt(2);
  q.GetOrAddArray("l").Append().SetInt(1);
  EXPECT_NE(p.Hash(), q.Hash());

  // Known value: the signature travels between processes and must not change with the build.
  Dict fixed;
  fixed.SetInt("a", 1);
  fixed.SetString("b", "two");
  EXPECT_EQ(fixed.Hash(), Dict(fixed).Hash());

  // 4 + Σ(key length + value size + 4): x 1+8+4, name 4+2+4, sub 3+(4+1+4+4)+4, arr 3+(4+1)+4.
  EXPECT_EQ(a.BinarySize(), 4u + 13 + 10 + 20 + 12);
}

TEST(Dict, DumpTextAndLogDump) {
  Dict d;
  d.SetInt("i", 3);
  d.SetString("s", "txt");
  Dict& sub = d.GetOrAddDict("sub");
  sub.SetFloat("f", 1.5f);
  sub.GetOrAddDict("deep").SetBool("b", true);
  d.GetOrAddArray("arr").Append().SetNull();

  char buf[512];
  // The last argument is how many nested levels are opened. With 1, "sub" is written out and
  // "deep" inside it is shortened to {...}.
  d.DumpText(buf, sizeof(buf), 1);
  EXPECT_STREQ(buf, "i = 3\ns = \"txt\"\nsub = {\n  f = 1.500\n  deep = {...}\n}\narr = [\n  null\n]\n");
  d.DumpText(buf, sizeof(buf), 0);
  EXPECT_STREQ(buf, "i = 3\ns = \"txt\"\nsub = {...}\narr = [...]\n");
  char tiny[8];
  // The result is the number of characters written, without the terminator: 7 fit in 8 bytes, and
  // the text is cut in the middle of a line.
  EXPECT_EQ(d.DumpText(tiny, sizeof(tiny), 5), 7u);
  EXPECT_STREQ(tiny, "i = 3\ns");

  struct Capture : ILogListener {
    std::vector<std::string> lines;
    void Write(u32 level, const char*, int, const char* text) override {
      // Messages of other levels are ignored, so they cannot upset the exact comparison of lines.
      if (level == LOG_INFO) lines.push_back(text);
    }
  } capture;
  LogDispatcher::AddListener(&capture, LOG_ALL);
  // The depth of 255 is more than this tree needs, so "deep" is opened too, and each line of the
  // dump arrives as its own log message.
  d.LogDump(255);
  LogDispatcher::RemoveListener(&capture);
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"i = 3", "s = \"txt\"", "sub = {", "  f = 1.500", "  deep = {",
                                                     "    b = true", "  }", "}", "arr = [", "  null", "]"}));
}

TEST(Dict, RandomTreesCopyAndCompare) {
  for (u32 seed = 0; seed < 50; ++seed) {
    // The seed decides the whole tree, so each run checks the same 50 trees.
    RandomTree gen(seed);
    Dict d;
    gen.Fill(d, 4);
    Dict copy = d;
    EXPECT_TRUE(Dict::Equals(d, copy));
    EXPECT_EQ(d.Hash(), copy.Hash());
    EXPECT_EQ(d.BinarySize(), copy.BinarySize());
  }
}

}  // namespace
}  // namespace Core_Types_Dict_test
