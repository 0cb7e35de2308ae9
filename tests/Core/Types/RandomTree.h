// Random variant trees for the property tests.
#pragma once
#include <random>
#include <string>

#include "Core/Types/Dict.h"

// Builds pseudo-random Dict trees from a seed and edits them into variants. Fill and Value call
// each other, and depth drops by one at each nested container, so the recursion ends. Each draw
// comes from the one rng, so the order of calls decides the tree, and a run is repeated by using
// the same seed and the same calls.
struct RandomTree {
  std::mt19937 rng;
  explicit RandomTree(u32 seed) : rng(seed) {}

  // n must not be 0, since the remainder would divide by it.
  u32 Below(u32 n) { return static_cast<u32>(rng() % n); }

  // Keys from a small pool so that two trees share many of them; never the diff markers.
  std::string Key() {
    static const char* const kKeys[] = {"a", "b", "id", "name", "hp",   "pos",      "items",
                                        "x", "y", "z",  "über", "k\"q", "tab\tkey", ""};
    if (Below(4) == 0) return "key" + std::to_string(Below(60));
    return kKeys[Below(sizeof(kKeys) / sizeof(kKeys[0]))];
  }
  std::string Text() {
    static const char* const kTexts[] = {"",
                                         "plain",
                                         "with \"quotes\"",
                                         "back\\slash",
                                         "line\nfeed",
                                         "tab\t",
                                         "\x01\x1f ctl",
                                         "caf\xC3\xA9",
                                         "\xF0\x9F\x98\x80 emoji",
                                         "/slash/",
                                         "0",
                                         "-12"};
    return kTexts[Below(sizeof(kTexts) / sizeof(kTexts[0]))];
  }
  // Floats that "%5.3f" writes exactly (multiples of 1/8), so a JSON round trip keeps them.
  f32 Float() { return static_cast<f32>(static_cast<i32>(Below(200001)) - 100000) / 8.0f; }
  i64 Int() {
    switch (Below(4)) {
      case 0: return static_cast<i64>(Below(100));
      case 1: return -static_cast<i64>(Below(1000000));
      case 2: return static_cast<i64>((u64(rng()) << 32) | rng());
      default: return Below(2) ? INT64_MAX : INT64_MIN;
    }
  }

  void Value(DictValue& v, u32 depth) {
    // At depth 0 only the leaf kinds 0 to 4 can be drawn, so depth - 1 below never wraps round.
    const u32 kind = Below(depth > 0 ? 7 : 5);
    switch (kind) {
      case 0: v.SetNull(); break;
      case 1: v.SetBool(Below(2) != 0); break;
      case 2: v.SetInt(Int()); break;
      case 3: v.SetFloat(Float()); break;
      case 4: v.SetString(StringView(Text().c_str())); break;
      case 5: Fill(v.MakeDict(), depth - 1); break;
      default: {
        DictArray& a = v.MakeArray();
        const u32 n = Below(6);
        for (u32 i = 0; i < n; ++i) Value(a.Append(), depth - 1);
        break;
      }
    }
  }
  // Key can repeat, and GetOrAdd then gives back the value already there, which is overwritten, so
  // d may gain fewer than n entries.
  void Fill(Dict& d, u32 depth, u32 maxEntries = 8) {
    const u32 n = Below(maxEntries + 1);
    for (u32 i = 0; i < n; ++i) {
      const std::string k = Key();
      Value(d.GetOrAdd(SharedStringKey(k.c_str())), depth);
    }
  }
  // A copy of base with some entries changed, removed, added and nested objects edited.
  void Mutate(Dict& d, u32 depth) {
    // i advances only when the entry stays; after a removal the same index is looked at again.
    for (u32 i = 0; i < d.Count();) {
      const u32 r = Below(10);
      if (r == 0) {
        d.RemoveAt(i);
        continue;
      }
      DictValue& v = d.ValueAt(i);
      // A tenth of the draws replace the value; r of 2 or 3 edits inside a nested object and
      // leaves other kinds as they are.
      if (r == 1)
        Value(v, depth);
      else if (r <= 3 && v.IsObject() && depth > 0)
        Mutate(*v.AsDict(), depth - 1);
      ++i;
    }
    // Adds up to two entries; a key already present has its value replaced instead.
    const u32 add = Below(3);
    for (u32 i = 0; i < add; ++i) {
      const std::string k = Key();
      Value(d.GetOrAdd(SharedStringKey(k.c_str())), depth);
    }
  }
};
