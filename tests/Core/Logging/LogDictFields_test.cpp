/*
 * Checks how AddDictValue flattens a parsed JSON value into the key and value pairs of a log
 * record. Each test builds a KeyValueBuffer, reads it back in order through Fields and compares
 * the whole list, so missing, extra and reordered entries all fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Logging/Logger.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"

namespace Core_Logging_LogDictFields_test {
namespace {

using FieldList = std::vector<std::pair<std::string, std::string>>;

FieldList Fields(const KeyValueBuffer& b) {
  FieldList out;
  KeyValueBuffer::Entry e;
  // Next moves the position on and fills the entry, so the loop needs no step of its own and stops
  // when Next returns false.
  for (u32 at = 0; b.Next(at, e);) out.emplace_back(std::string(e.key.sv()), std::string(e.value.sv()));
  return out;
}

DictValue FromJson(const char* json) {
  DictValue v;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
  EXPECT_TRUE(ParseJSON(StringView(json), v)) << json;
  return v;
}

StringView SV(const std::string& s) { return StringView(s.data(), static_cast<u32>(s.size())); }

TEST(LogDictFields, NestedObjectsAndArraysGiveDottedNamesInOrder) {
  KeyValueBuffer b;
  b.AddDictValue("meta", FromJson(R"({"a": 1, "b": {"c": "x"}, "d": [true, 2.5]})"));
  EXPECT_EQ(Fields(b), (FieldList{{"meta.a", "1"}, {"meta.b.c", "x"}, {"meta.d.0", "true"}, {"meta.d.1", "2.500"}}));
}

TEST(LogDictFields, ScalarsAndEmptyValues) {
  KeyValueBuffer b;
  b.AddDictValue("n", FromJson(R"({"z": null, "o": {}, "a": [], "neg": -9223372036854775807, "f": -0.5,
                                   "no": false, "s": "", "arr": [null, [7]]})"));
  // Null and empty containers add no field, while an empty string does. A skipped null still uses
  // up its index, so the 7 is found under arr.1 and not arr.0.
  EXPECT_EQ(
      Fields(b),
      (FieldList{
          {"n.neg", "-9223372036854775807"}, {"n.f", "-0.500"}, {"n.no", "false"}, {"n.s", ""}, {"n.arr.1.0", "7"}}));

  // A scalar at the top is one field under the name; null adds nothing.
  KeyValueBuffer top;
  top.AddDictValue("team", DictValue::FromInt(3));
  top.AddDictValue("gone", DictValue());
  EXPECT_EQ(Fields(top), (FieldList{{"team", "3"}}));
}

TEST(LogDictFields, NamesAreCutAt256Characters) {
  const std::string longName(300, 'n');
  const std::string fits(250, 'm');
  const std::string exact(256, 'e');
  KeyValueBuffer b;
  b.AddDictValue(SV(longName), FromJson(R"({"key": 1})"));     // no room for the dot or the key
  b.AddDictValue(SV(fits), FromJson(R"({"abcdefghij": 2})"));  // the key cut to what fits
  b.AddDictValue(SV(exact), FromJson(R"([3])"));               // the index does not fit
  b.AddDictValue(SV(longName), DictValue::FromInt(4));         // a scalar keeps its name as given
  const FieldList f = Fields(b);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], (std::pair<std::string, std::string>{std::string(256, 'n'), "1"}));
  // 250 characters, the dot and 5 letters of the key make exactly 256.
  EXPECT_EQ(f[1], (std::pair<std::string, std::string>{fits + ".abcde", "2"}));
  EXPECT_EQ(f[2], (std::pair<std::string, std::string>{exact, "3"}));
  EXPECT_EQ(f[3], (std::pair<std::string, std::string>{longName, "4"}));
}

}  // namespace
}  // namespace Core_Logging_LogDictFields_test
