#include "Core/Types/Json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "RandomTree.h"

namespace Core_Types_Json_test {
namespace {

std::string ToJson(const Dict& d, bool pretty = false) {
  String s;
  d.WriteJson(s, pretty);
  return std::string(s.c_str(), s.Length());
}

bool ParseAny(const std::string& text, DictValue& out, JsonParseError* e = nullptr) {
  return ParseJSON(StringView(text.data(), static_cast<u32>(text.size())), out, e);
}

// Documents from the grammar of RFC 8259: every one of these must read.
TEST(JsonReader, AcceptsWhatTheGrammarAccepts) {
  const char* const valid[] = {
      "{}",
      "[]",
      " \t\r\n{ } \n",
      "0",
      "-0",
      "1",
      "-1",
      "10",
      "1.5",
      "-0.5e-3",
      "1E5",
      "1e+5",
      "0.0",
      "1.25E-2",
      "123456789012345678",
      "9223372036854775807",
      "-9223372036854775808",
      "99999999999999999999",
      "1e999",
      "\"\"",
      "\"a\"",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"",
      "\"\\u0041\\u00e9\\u20AC\"",
      "\"\\ud83d\\ude00\"",
      "\"\\udc00 lone\"",
      "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
      "\"\x7F\"",
      "true",
      "false",
      "null",
      "[1,2,3]",
      "[ 1 , [ 2 , [ 3 ] ] ]",
      "{\"a\":1}",
      "{ \"a\" : 1 , \"b\" : [ ] }",
      "{\"\":0}",
      "{\"a\":{\"b\":{\"c\":null}}}",
      "[{},[],\"\",0,true]",
      "{\"a\":1,\"a\":2}",
  };
  for (const char* doc : valid) {
    DictValue v;
    JsonParseError e;
    EXPECT_TRUE(ParseAny(doc, v, &e)) << doc << " : " << (e.reason ? e.reason : "") << " at " << e.offset;
  }
}

// And these must be refused, with the offset where reading stopped.
TEST(JsonReader, RefusesWhatTheGrammarRefuses) {
  struct Case {
    const char* doc;
    u32 offset;
  };
  const Case invalid[] = {
      {"", 0},
      {"   ", 3},
      {"{", 1},
      {"[", 1},
      {"}", 0},
      {"]", 0},
      {"[}", 1},
      {"{]", 1},
      {"[1]]", 3},
      {"{}}", 2},
      {"[1,]", 2},
      {"[,1]", 1},
      {"[1,,2]", 3},
      {"[1 2]", 3},
      {"{\"a\":1,}", 6},
      {"{,\"a\":1}", 1},
      {"{\"a\" 1}", 5},
      {"{\"a\"::1}", 5},
      {"{\"a\":}", 5},
      {"{\"a\"}", 4},
      {"{1:1}", 1},
      {"{a:1}", 1},
      {"{\"a\":1 \"b\":2}", 7},
      {"[\"a\":1]", 4},
      {"{} {}", 3},
      {"[] x", 3},
      {"1 2", 2},
      {"01", 1},
      {"-", 1},
      {"-01", 2},
      {"1.", 2},
      {".5", 0},
      {"+1", 0},
      {"1e", 2},
      {"1e+", 3},
      {"0x10", 1},
      {"1.5.2", 3},
      {"NaN", 0},
      {"Infinity", 0},
      {"-Infinity", 1},
      {"tru", 0},
      {"truex", 0},
      {"nul", 0},
      {"True", 0},
      {"[1\x01]", 1},
      {"\"abc", 4},
      {"\"\\x\"", 0},
      {"\"\\u12\"", 0},
      {"\"\\u12g4\"", 0},
      {"\"tab\there\"", 4},
      {"\"nl\nx\"", 3},
      {"\"\x1f\"", 1},
      {"\"\xC3\"", 1},
      {"\"\xC0\x80\"", 1},
      {"\"\xED\xA0\x80\"", 1},
      {"\"\xF4\x90\x80\x80\"", 1},
      {"\"\xFF\"", 1},
      {"\xEF\xBB\xBF{}", 0},
      {"\f{}", 0},
      {"'a'", 0},
  };
  for (const Case& c : invalid) {
    DictValue v;
    JsonParseError e;
    EXPECT_FALSE(ParseAny(c.doc, v, &e)) << c.doc;
    EXPECT_NE(e.reason, nullptr) << c.doc;
    EXPECT_EQ(e.offset, c.offset) << c.doc << " : " << (e.reason ? e.reason : "");
  }
}

TEST(JsonReader, ValuesAndDecoding) {
  Dict d;
  const std::string text =
      "{\"i\":-12,\"big\":9223372036854775807,\"over\":18446744073709551616,\"f\":2.5,\"e\":1e2,"
      "\"inf\":1.0e+999,\"ninf\":-1.0e+999,\"tiny\":1e-999,\"t\":true,\"n\":null,"
      "\"s\":\"a\\\"b\\\\c\\/"
      "d\\b\\f\\n\\r\\t\",\"u\":\"\\u00e9\\u20ac\\ud83d\\ude00\",\"lone\":\"x\\ud800y\",\"raw\":\"\xC3\xA9\","
      "\"dup\":1,\"dup\":{\"k\":2},\"arr\":[1,\"two\",[3]]}";
  ASSERT_TRUE(ParseJSONToDict(text.data(), static_cast<u32>(text.size()), d));
  EXPECT_EQ(d.Find("i")->Kind(), DICT_INT);
  EXPECT_EQ(d.Find("i")->AsInt(), -12);
  EXPECT_EQ(d.Find("big")->AsInt(), INT64_MAX);
  EXPECT_EQ(d.Find("over")->Kind(), DICT_FLOAT);  // beyond 64 bits
  EXPECT_FLOAT_EQ(d.Find("over")->AsFloat(), 1.8446744e19f);
  EXPECT_EQ(d.Find("f")->Kind(), DICT_FLOAT);
  EXPECT_EQ(d.Find("e")->Kind(), DICT_FLOAT);
  EXPECT_EQ(d.Find("e")->AsFloat(), 100.0f);
  EXPECT_TRUE(std::isinf(d.Find("inf")->AsFloat()) && d.Find("inf")->AsFloat() > 0);
  EXPECT_TRUE(std::isinf(d.Find("ninf")->AsFloat()) && d.Find("ninf")->AsFloat() < 0);
  EXPECT_EQ(d.Find("tiny")->AsFloat(), 0.0f);
  EXPECT_TRUE(d.Find("t")->AsBool());
  EXPECT_TRUE(d.Find("n")->IsNull());
  EXPECT_EQ(d.Find("s")->AsStringView(), StringView("a\"b\\c/d\b\f\n\r\t"));
  EXPECT_EQ(d.Find("u")->AsStringView(), StringView("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_EQ(d.Find("lone")->AsStringView(), StringView("x\xEF\xBF\xBDy"));
  EXPECT_EQ(d.Find("raw")->AsStringView(), StringView("\xC3\xA9"));
  EXPECT_EQ(d.IndexOf("dup"), 14);  // one entry: the last value wins
  EXPECT_EQ(d.FindDict("dup")->GetInt("k"), 2);
  const DictArray* arr = d.FindArray("arr");
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->Count(), 3u);
  EXPECT_STREQ((*arr)[1].ToCString(), "two");
}

// Every float the reader makes is the correctly rounded value of its text, short decimals included.
TEST(JsonReader, FloatsRoundCorrectly) {
  std::mt19937 rng(5);
  std::vector<std::string> texts = {"0.1",          "-0.3",         "16777216.0", "16777217.0", "1.17549435e-38",
                                    "3.4028235e38", "3.4028236e38", "0.00000001", "123456.789", "1e10",
                                    "1e-10",        "-0.0",         "2.5e-3",     "9999999.5",  "1.00000006"};
  // Long mantissas, trailing and leading zeros, more digits than 64 bits hold, near-ties.
  const char* const longer[] = {"123.450000",
                                "-123.456000",
                                "0.000000000000000000001234",
                                "12345678901234567890.5",
                                "9007199254740993.0",
                                "1.00000017881393432617187499",
                                "1.000000178813934326171875",
                                "1.00000017881393432617187501",
                                "33554431.0",
                                "0.1000000000000000000000000001",
                                "4.9e-22",
                                "9.007199254740992e37",
                                "1e22",
                                "1e-22",
                                "123456789012345678901234567890"};
  texts.insert(texts.end(), std::begin(longer), std::end(longer));
  for (int i = 0; i < 3000; ++i) {
    std::string t = std::to_string(100000000 + rng() % 900000000) + std::to_string(rng() % 1000000000);
    t.insert(t.begin() + 1 + rng() % (t.size() - 1), '.');
    texts.push_back(t + "e" + std::to_string(static_cast<int>(rng() % 45) - 22));
  }
  for (int i = 0; i < 3000; ++i) {
    const u32 digits = rng() % 100000000;
    const int exp = static_cast<int>(rng() % 31) - 15;
    texts.push_back(std::to_string(digits) + (rng() % 2 ? "." + std::to_string(rng() % 1000) : "") + "e" +
                    std::to_string(exp));
  }
  for (const std::string& t : texts) {
    DictValue v;
    ASSERT_TRUE(ParseAny(t, v)) << t;
    ASSERT_TRUE(v.IsFloat()) << t;
    float expected = 0.0f;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
    if (r.ec == std::errc::result_out_of_range) continue;
    u32 a, b;
    const f32 got = v.AsFloat();
    std::memcpy(&a, &got, 4);
    std::memcpy(&b, &expected, 4);
    EXPECT_EQ(a, b) << t;
  }
}

// Objects get the capacity entry-by-entry growth gives, repeated keys included, and keep their index.
// Numbers inside a document, where the reader takes digits eight at a time: every length of integer
// and fraction part, against the standard conversions.
TEST(JsonReader, NumbersInsideDocuments) {
  std::mt19937 rng(11);
  std::vector<std::string> numbers = {
      "9223372036854775807",  "-9223372036854775808", "9223372036854775808", "1234567890123456789",
      "12345678901234567890", "0.000000012345678901", "100000000",           "99999999",
      "10000000.00000001"};
  auto digits = [&](u32 n, bool leadingNonZero) {
    std::string d;
    for (u32 k = 0; k < n; ++k) d += static_cast<char>('0' + (k == 0 && leadingNonZero ? 1 + rng() % 9 : rng() % 10));
    return d;
  };
  for (u32 intDigits = 1; intDigits <= 24; ++intDigits) {
    for (int k = 0; k < 20; ++k) {
      std::string t = (rng() % 2 ? "-" : "") + digits(intDigits, true);
      if (k % 2) t += "." + digits(1 + rng() % 22, false);
      if (k % 5 == 3) t += "e" + std::to_string(static_cast<int>(rng() % 20) - 10);
      numbers.push_back(t);
    }
  }
  std::string doc = "[";
  for (size_t i = 0; i < numbers.size(); ++i) doc += (i ? "," : "") + numbers[i];
  doc += "]";
  DictArray a;
  ASSERT_TRUE(ParseJSONToDictArray(StringView(doc.data(), static_cast<u32>(doc.size())), a));
  ASSERT_EQ(a.Count(), numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    const std::string& t = numbers[i];
    i64 asInt = 0;
    const auto ri = std::from_chars(t.data(), t.data() + t.size(), asInt);
    if (ri.ec == std::errc() && ri.ptr == t.data() + t.size()) {
      ASSERT_TRUE(a[static_cast<u32>(i)].IsInt()) << t;
      EXPECT_EQ(a[static_cast<u32>(i)].AsInt(), asInt) << t;
      continue;
    }
    float expected = 0.0f;
    std::from_chars(t.data(), t.data() + t.size(), expected);
    ASSERT_TRUE(a[static_cast<u32>(i)].IsFloat()) << t;
    const f32 got = a[static_cast<u32>(i)].AsFloat();
    u32 x, y;
    std::memcpy(&x, &got, 4);
    std::memcpy(&y, &expected, 4);
    EXPECT_EQ(x, y) << t;
  }
}

TEST(JsonReader, ObjectCapacityFollowsTheGrowthRule) {
  struct Case {
    const char* doc;
    u32 count, capacity;
  };
  const Case cases[] = {{"{}", 0, 0},
                        {"{\"a\":1}", 1, 4},
                        {"{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5}", 5, 16},
                        {"{\"a\":1,\"b\":2,\"a\":3,\"b\":4,\"a\":5}", 2, 4},
                        {"{\"a\":1,\"a\":2}", 1, 4}};
  for (const Case& c : cases) {
    Dict d;
    ASSERT_TRUE(ParseJSONToDict(StringView(c.doc), d)) << c.doc;
    EXPECT_EQ(d.Count(), c.count) << c.doc;
    EXPECT_EQ(d.Capacity(), c.capacity) << c.doc;
  }
  std::string big = "{";
  for (int i = 0; i < 300; ++i) big += (i ? ",\"k" : "\"k") + std::to_string(i % 200) + "\":" + std::to_string(i);
  big += "}";
  Dict d;
  ASSERT_TRUE(ParseJSONToDict(StringView(big.data(), static_cast<u32>(big.size())), d));
  EXPECT_EQ(d.Count(), 200u);
  EXPECT_EQ(d.Capacity(), 256u);
  EXPECT_TRUE(d.HasIndex());
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(d.GetInt(SharedStringKey(("k" + std::to_string(i)).c_str())), i < 100 ? i + 200 : i);
}

// The reader's intern cache: texts alike at both ends, repeated texts and other threads all get the
// table's one entry, with a reference per value.
TEST(JsonReader, StringsAreTheTablesEntries) {
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i)
    texts.push_back("same-start-" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i / 26) +
                    "-same-end");
  for (int i = 0; i < 40; ++i) texts.push_back(std::string(1 + i % 7, static_cast<char>('A' + i % 5)));
  std::string doc = "[";
  for (int round = 0; round < 3; ++round) {
    for (const std::string& t : texts) doc += (doc.size() > 1 ? ",\"" : "\"") + t + "\"";
  }
  doc += "]";
  auto check = [&] {
    DictArray a;
    ASSERT_TRUE(ParseJSONToDictArray(StringView(doc.data(), static_cast<u32>(doc.size())), a));
    ASSERT_EQ(a.Count(), texts.size() * 3);
    for (u32 i = 0; i < a.Count(); ++i) {
      const std::string& t = texts[i % texts.size()];
      const SharedString expected = SharedString::FromText(t.data(), static_cast<u32>(t.size()));
      ASSERT_EQ(a[i].AsStringEntry(), expected.Entry()) << t;
    }
  };
  check();
  std::thread other(check);
  other.join();
  check();

  const SharedString held("refcounted-value");
  const u32 before = held.RefCount();
  {
    DictArray a;
    ASSERT_TRUE(
        ParseJSONToDictArray(StringView("[\"refcounted-value\",\"refcounted-value\",{\"refcounted-value\":1}]"), a));
    EXPECT_EQ(held.RefCount(), before + 3);
  }
  EXPECT_EQ(held.RefCount(), before);
}

// Objects in an array take their keys from the object before them while the keys match in order;
// every departure from that (other keys, other order, fewer, more, repeated keys on either side) must
// read exactly as a lone object does.
TEST(JsonReader, ArraysOfRecordsWithVaryingKeys) {
  const char* const docs[] = {
      "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"b\":5,\"a\":6}]",
      "[{\"a\":1,\"b\":2},{\"a\":3,\"a\":4,\"b\":5},{\"a\":6,\"b\":7,\"a\":8}]",
      "[{\"a\":1,\"a\":2},{\"a\":3,\"b\":4},{\"a\":5,\"b\":6,\"c\":7},{\"a\":8}]",
      "[{\"a\":1},5,{\"a\":2,\"b\":{\"a\":3,\"b\":4}},[{\"b\":1},{\"b\":2,\"b\":3}]]",
      "[{\"ab\":1,\"ac\":2},{\"ab\":3,\"ad\":4},{\"\":1},{\"\":2,\"\\u0061b\":5}]",
  };
  for (const char* doc : docs) {
    DictArray a;
    ASSERT_TRUE(ParseJSONToDictArray(StringView(doc), a)) << doc;
    for (const DictValue& v : a) {
      if (!v.IsObject()) continue;
      // Each object against the same object read on its own.
      String one;
      v.WriteJson(one);
      Dict alone;
      ASSERT_TRUE(ParseJSONToDict(StringView(one.c_str(), one.Length()), alone)) << one.c_str();
      EXPECT_TRUE(Dict::Equals(*v.AsDict(), alone)) << doc;
      EXPECT_EQ(v.AsDict()->Count(), alone.Count()) << doc;
    }
  }
  DictArray a;
  ASSERT_TRUE(ParseJSONToDictArray(StringView(docs[1]), a));
  EXPECT_EQ(a[1].AsDict()->Count(), 2u);
  EXPECT_EQ(a[1].AsDict()->GetInt("a"), 4);
  EXPECT_EQ(a[2].AsDict()->Count(), 2u);
  EXPECT_EQ(a[2].AsDict()->GetInt("a"), 8);
  EXPECT_EQ(a[2].AsDict()->KeyAt(1).View(), StringView("b"));
  ASSERT_TRUE(ParseJSONToDictArray(StringView(docs[4]), a));
  EXPECT_EQ(a[1].AsDict()->KeyAt(1).View(), StringView("ad"));
  EXPECT_EQ(a[3].AsDict()->KeyAt(1).View(), StringView("ab"));

  // Keys taken from a sibling hold their own references.
  const SharedString key("sibling-key");
  const u32 before = key.RefCount();
  {
    DictArray records;
    ASSERT_TRUE(ParseJSONToDictArray(
        StringView("[{\"sibling-key\":1},{\"sibling-key\":2},{\"sibling-key\":3,\"sibling-key\":4}]"), records));
    EXPECT_EQ(key.RefCount(), before + 3);
  }
  EXPECT_EQ(key.RefCount(), before);
}

// The reader adds the references of repeated keys and texts per entry once it is done, and a tree's
// release drops them per entry when its walk ends: the counts must come out exact whatever the mix
// (keys from siblings, texts repeated and texts too many to be kept apart), also where a value is
// dropped while the reading goes on (a repeated key) and where the reading fails half-way.
TEST(JsonReader, StringReferencesComeOutExact) {
  std::string doc = "{\"rows\":[";
  for (int i = 0; i < 600; ++i) {
    if (i) doc += ',';
    doc += "{\"ref-key\":\"ref-same\",\"n\":\"ref-distinct-" + std::to_string(i) + "\",\"sub\":{\"ref-key\":" +
           std::to_string(i) + "}}";
  }
  doc += "]}";
  const SharedString key("ref-key"), same("ref-same"), distinct("ref-distinct-321");
  const u32 keyBefore = key.RefCount(), sameBefore = same.RefCount(), distinctBefore = distinct.RefCount();
  auto expectBack = [&] {
    EXPECT_EQ(key.RefCount(), keyBefore);
    EXPECT_EQ(same.RefCount(), sameBefore);
    EXPECT_EQ(distinct.RefCount(), distinctBefore);
  };
  String first;
  for (int round = 0; round < 3; ++round) {  // the pools hand the dropped nodes out again
    {
      Dict d;
      ASSERT_TRUE(ParseJSONToDict(doc.data(), static_cast<u32>(doc.size()), d));
      EXPECT_EQ(key.RefCount(), keyBefore + 1200);
      EXPECT_EQ(same.RefCount(), sameBefore + 600);
      EXPECT_EQ(distinct.RefCount(), distinctBefore + 1);
      String text;
      d.WriteJson(text);
      if (round == 0) first = text;
      EXPECT_STREQ(text.c_str(), first.c_str());
      // Dropping part of the tree, then all of it.
      d.FindArray("rows")->RemoveAt(0);
      EXPECT_EQ(key.RefCount(), keyBefore + 1198);
    }
    expectBack();
  }

  // A repeated key drops the first value, records with the same keys and texts, while reading on.
  {
    Dict d;
    ASSERT_TRUE(ParseJSONToDict(StringView("{\"r\":[{\"ref-key\":\"ref-same\"},{\"ref-key\":\"ref-same\"}],"
                                           "\"r\":[{\"ref-key\":\"ref-same\"}]}"),
                                d));
    EXPECT_EQ(key.RefCount(), keyBefore + 1);
    EXPECT_EQ(same.RefCount(), sameBefore + 1);
  }
  expectBack();

  // A reading that fails after many records: the part read goes with the references it took.
  {
    const std::string broken = doc.substr(0, doc.size() - 2) + ",}";
    Dict d;
    JsonParseError error;
    EXPECT_FALSE(ParseJSONToDict(broken.data(), static_cast<u32>(broken.size()), d, &error));
    d.Clear();
    DictValue any;
    EXPECT_FALSE(ParseJSON(StringView(broken.data(), static_cast<u32>(broken.size())), any, &error));
  }
  expectBack();
}

// Strings that end within the last sixteen bytes of the text, plain and with escapes.
TEST(JsonReader, StringsAtTheEndOfTheText) {
  for (const char* doc :
       {"[\"a\"]", "[\"abcdefghijklmn\"]", "[\"abcdefghijklmnopq\"]", "[\"x\\n\"]", "{\"k\":\"\xC3\xA9\"}"}) {
    const std::string text(doc);
    std::vector<char> exact(text.begin(), text.end());  // no terminator after the text
    DictValue v;
    ASSERT_TRUE(ParseJSON(StringView(exact.data(), static_cast<u32>(exact.size())), v)) << doc;
  }
  DictValue v;
  ASSERT_TRUE(ParseAny("[\"abcdefghijklmnopq\"]", v));
  EXPECT_EQ((*v.AsArray())[0].AsStringView(), StringView("abcdefghijklmnopq"));
  EXPECT_FALSE(ParseAny("[\"abcdefghijklmno\x01\"]", v));
  EXPECT_FALSE(ParseAny("[\"abcdefghijklmnopqrstuvwxyz\x01\"]", v));
}

TEST(JsonReader, RootRulesEmptyTextAndZeroByte) {
  Dict d;
  d.SetInt("old", 1);
  EXPECT_TRUE(ParseJSONToDict("", 0, d));
  EXPECT_TRUE(d.Empty());  // cleared first
  EXPECT_TRUE(ParseJSONToDict(nullptr, 0, d));
  d.SetInt("old", 1);
  EXPECT_FALSE(ParseJSONToDict(StringView("[1]"), d));
  EXPECT_TRUE(d.Empty());
  EXPECT_FALSE(ParseJSONToDict(StringView("5"), d));

  // The text ends at the first zero byte: padding after it is never read.
  const char padded[] = "{\"a\":1}\0\0garbage";
  ASSERT_TRUE(ParseJSONToDict(padded, sizeof(padded) - 1, d));
  EXPECT_EQ(d.GetInt("a"), 1);
  const char cut[] = "{\"a\":1\0}";
  EXPECT_FALSE(ParseJSONToDict(cut, sizeof(cut) - 1, d));

  // A failure can leave what was read before it.
  EXPECT_FALSE(ParseJSONToDict(StringView("{\"a\":1,\"b\":2,\"c\":01}"), d));
  EXPECT_EQ(d.GetInt("b"), 2);

  DictArray a;
  a.Append();
  EXPECT_TRUE(ParseJSONToDictArray(StringView(""), a));
  EXPECT_TRUE(a.Empty());
  ASSERT_TRUE(ParseJSONToDictArray(StringView("[1,{\"x\":2}]"), a));
  EXPECT_EQ(a.Count(), 2u);
  struct Capture : ILogListener {
    std::vector<std::string> lines;
    void Write(u32, const char*, int, const char* text) override { lines.push_back(text); }
  } capture;
  LogDispatcher::AddListener(&capture, LOG_ALL);
  EXPECT_FALSE(ParseJSONToDictArray(StringView("{\"x\":1}"), a));
  LogDispatcher::RemoveListener(&capture);
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(capture.lines, std::vector<std::string>{"ParseJSON: tried to parse object as array"});
  EXPECT_FALSE(ParseJSONToDictArray(StringView("[1,]"), a));
}

// Nesting is refused at the bracket that goes past the limit, whatever follows it: an unclosed or
// broken rest of the text is never reached, and brackets inside strings do not count.
TEST(JsonReader, NestingIsRefusedWhereItGoesTooDeep) {
  const std::string open(kJsonMaxDepth + 1, '[');
  std::string wide = "[";
  for (u32 i = 0; i < 2; ++i) {
    if (i) wide += ',';
    wide += std::string(kJsonMaxDepth - 1, '[') + std::string(kJsonMaxDepth - 1, ']');
  }
  wide += "]";
  std::string records;
  for (u32 i = 0; i <= kJsonMaxDepth; ++i) records += "{\"k\":";
  struct Case {
    std::string doc;
    bool ok;
    u32 offset;  // where a refusal stops
  };
  const Case cases[] = {
      {std::string(100000, '[') + std::string(100000, ']'), false, kJsonMaxDepth},
      {std::string(100000, '['), false, kJsonMaxDepth},
      {open + "\"never closed", false, kJsonMaxDepth},
      {open + "}", false, kJsonMaxDepth},
      {"[1, \"[[[\", " + open, false, 11 + kJsonMaxDepth - 1},
      {records + "1", false, 5 * kJsonMaxDepth},
      {"[\"" + std::string(2000, '[') + "\"]", true, 0},
      {wide, true, 0},
  };
  for (const Case& c : cases) {
    DictValue v;
    JsonParseError e;
    const StringView text(c.doc.data(), static_cast<u32>(c.doc.size()));
    EXPECT_EQ(ParseJSON(text, v, &e), c.ok) << c.doc.substr(0, 40);
    if (c.ok) continue;
    EXPECT_STREQ(e.reason, "nesting too deep") << c.doc.substr(0, 40);
    EXPECT_EQ(e.offset, c.offset) << c.doc.substr(0, 40);
    // The object and array readers stop at the same place.
    JsonParseError e2;
    if (c.doc[0] == '{') {
      Dict d;
      EXPECT_FALSE(ParseJSONToDict(text, d, &e2));
    } else {
      DictArray a;
      EXPECT_FALSE(ParseJSONToDictArray(text, a, &e2));
    }
    EXPECT_EQ(e2.offset, c.offset);
    EXPECT_STREQ(e2.reason, "nesting too deep");
  }
}

// Strings are scanned sixteen bytes at a time: an escape, a multi-byte character, a control character
// or the closing quote at every position of a long string must be found where it is.
TEST(JsonReader, StringsAtEveryPosition) {
  struct Special {
    const char* text;     // as written in the string
    const char* decoded;  // null: refused
    u32 errorAt;          // offset of the refusal from the special text
  };
  const Special specials[] = {
      {"\\n", "\n", 0},     {"\\u00e9", "\xC3\xA9", 0}, {"\xC3\xA9", "\xC3\xA9", 0}, {"\\\"", "\"", 0},
      {"\x01", nullptr, 0}, {"\xC3", nullptr, 0},       {"\\q", nullptr, 0},
  };
  for (u32 len = 0; len < 40; ++len) {
    for (u32 at = 0; at <= len; ++at) {
      for (const Special& sp : specials) {
        const std::string body = std::string(at, 'a') + sp.text + std::string(len - at, 'b');
        for (bool asKey : {false, true}) {
          const std::string doc = asKey ? "{\"" + body + "\":1}" : "[\"" + body + "\"]";
          DictValue v;
          JsonParseError e;
          const bool ok = ParseAny(doc, v, &e);
          ASSERT_EQ(ok, sp.decoded != nullptr) << doc;
          if (!ok) {
            // A bad escape is refused at the string's quote, other bad bytes where they are.
            const u32 expect = sp.text[0] == '\\' ? 1 : 2 + at + sp.errorAt;
            ASSERT_EQ(e.offset, expect) << doc << " " << e.reason;
            continue;
          }
          const std::string want = std::string(at, 'a') + sp.decoded + std::string(len - at, 'b');
          const StringView got = asKey ? v.AsDict()->KeyAt(0).View() : (*v.AsArray())[0].AsStringView();
          ASSERT_EQ(std::string(got.ptr, got.len), want) << doc;
        }
      }
    }
  }
}

// The thread's token array is reused from read to read: large and small documents in turn, and a
// failed read between them, each read to exactly what a first read gave.
TEST(JsonReader, ReadsInTurnOnOneThread) {
  std::string big = "[";
  for (int i = 0; i < 300000; ++i) big += (i ? ",[" : "[") + std::to_string(i) + "]";
  big += "]";
  const std::string small = "{\"a\":[1,{\"b\":\"c\"}],\"d\":null}";
  const std::string broken = "{\"a\":[1,{\"b\":\"c\"}],\"d\":nul}";
  DictValue firstBig, firstSmall;
  ASSERT_TRUE(ParseAny(big, firstBig));
  ASSERT_TRUE(ParseAny(small, firstSmall));
  for (int round = 0; round < 3; ++round) {
    for (const std::string* doc : std::vector<const std::string*>{&small, &big, &broken, &small, &big}) {
      DictValue v;
      JsonParseError e;
      const bool ok = ParseAny(*doc, v, &e);
      if (doc == &broken) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(e.offset, broken.find("nul"));
        continue;
      }
      ASSERT_TRUE(ok);
      EXPECT_TRUE(DictValue::Equals(v, doc == &big ? firstBig : firstSmall));
    }
  }
  EXPECT_EQ(firstBig.AsArray()->Count(), 300000u);
}

TEST(JsonReader, NestingLimitAndLargeDocuments) {
  std::string ok(kJsonMaxDepth, '['), deep(kJsonMaxDepth + 1, '[');
  ok += std::string(kJsonMaxDepth, ']');
  deep += std::string(kJsonMaxDepth + 1, ']');
  DictValue v;
  EXPECT_TRUE(ParseAny(ok, v));
  JsonParseError e;
  EXPECT_FALSE(ParseAny(deep, v, &e));
  EXPECT_STREQ(e.reason, "nesting too deep");
  EXPECT_EQ(e.offset, kJsonMaxDepth);

  // Many tokens: the token array grows while the text is scanned.
  std::string big = "{\"list\":[";
  for (int i = 0; i < 20000; ++i) big += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  big += "],\"end\":true}";
  Dict d;
  ASSERT_TRUE(ParseJSONToDict(StringView(big.data(), static_cast<u32>(big.size())), d));
  EXPECT_EQ(d.FindArray("list")->Count(), 20000u);
  EXPECT_TRUE(d.GetBool("end"));
}

TEST(JsonWriter, TextForms) {
  Dict d;
  d.SetNull("n");
  d.SetBool("t", true);
  d.SetBool("f", false);
  d.SetInt64("i", -9223372036854775807LL - 1);
  d.SetFloat("x", 0.0001f);
  d.SetFloat("y", -12.5f);
  d.SetFloat("inf", INFINITY);
  d.SetFloat("ninf", -INFINITY);
  d.SetFloat("nan", std::nanf(""));
  d.SetFloat("nnan", -std::nanf(""));
  d.SetString("s", "q\"b\\t\tn\nr\r\x01/");
  d.GetOrAddDict("o");
  DictArray& a = d.GetOrAddArray("a");
  a.Append().SetInt(1);
  a.Append().MakeDict().SetInt("k", 2);
  d.SetInt("k\"ey", 3);
  EXPECT_EQ(ToJson(d),
            "{\"n\":null,\"t\":true,\"f\":false,\"i\":-9223372036854775808,\"x\":0.000,\"y\":-12.500,"
            "\"inf\":1.0e+999,\"ninf\":-1.0e+999,\"nan\":1.0e+999,\"nnan\":-1.0e+999,"
            "\"s\":\"q\\\"b\\\\t\\tn\\nr\\r\\u0001/\",\"o\":{},\"a\":[1,{\"k\":2}],\"k\\\"ey\":3}");

  Dict p;
  p.SetInt("a", 1);
  p.GetOrAddDict("b").SetString("c", "d");
  p.GetOrAddArray("e");
  EXPECT_EQ(ToJson(p, true), "{\n\t\"a\": 1,\n\t\"b\": {\n\t\t\"c\": \"d\"\n\t},\n\t\"e\": []\n}");
  EXPECT_EQ(ToJson(Dict(), true), "{}");

  String s("prefix:");
  DictValue::WriteJson(s, DictValue::FromFloat(3.0f));
  EXPECT_EQ(s, "prefix:3.000");
}

// Property: a tree written and read back is the same tree, compact and pretty.
TEST(JsonRoundTrip, RandomTrees) {
  for (u32 seed = 0; seed < 300; ++seed) {
    RandomTree gen(seed);
    Dict d;
    gen.Fill(d, 5, 10);
    for (bool pretty : {false, true}) {
      const std::string text = ToJson(d, pretty);
      Dict back;
      JsonParseError e;
      ASSERT_TRUE(ParseJSONToDict(StringView(text.data(), static_cast<u32>(text.size())), back, &e))
          << seed << " " << (e.reason ? e.reason : "") << " at " << e.offset << "\n"
          << text;
      ASSERT_TRUE(Dict::Equals(d, back)) << seed << "\n" << text << "\n" << ToJson(back);
      ASSERT_EQ(ToJson(back, pretty), text);  // insertion order kept
    }
  }
}

}  // namespace
}  // namespace Core_Types_Json_test
