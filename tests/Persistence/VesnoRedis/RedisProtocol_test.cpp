// The RESP writer and reader without a server: exact bytes out, every reply kind in, in any chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Persistence/VesnoRedis/RedisProtocol.h"

namespace Persistence_VesnoRedis_RedisProtocol_test {
namespace {

std::string Text(const String& s) { return std::string(s.c_str(), s.Length()); }

TEST(RedisCommand, ArgumentsAreBulkStrings) {
  DictValue args[] = {DictValue::FromString("ZADD"), DictValue::FromString("k:1"), DictValue::FromInt(5)};
  String out;
  ASSERT_TRUE(AppendRedisCommand(args, 3, out));
  EXPECT_EQ(Text(out), "*3\r\n$4\r\nZADD\r\n$3\r\nk:1\r\n$1\r\n5\r\n");
  EXPECT_EQ(out.Length(), 30u);

  out.Clear();
  DictValue kinds[] = {DictValue::FromString("X"), DictValue::FromBool(true), DictValue::FromBool(false),
                       DictValue::FromInt(-9223372036854775807LL - 1),
                       DictValue::FromString(StringView("a\0b\r\n", 5))};
  ASSERT_TRUE(AppendRedisCommand(kinds, 5, out));
  static const char kExpected[] =
      "*5\r\n$1\r\nX\r\n$4\r\ntrue\r\n$5\r\nfalse\r\n$20\r\n-9223372036854775808\r\n$5\r\na\0b\r\n\r\n";
  EXPECT_EQ(Text(out), std::string(kExpected, sizeof kExpected - 1));
}

TEST(RedisCommand, FloatsKeepEveryDigit) {
  // "%5.3f" would send 0.0004 as "0.000".
  struct Case {
    f32 value;
  } cases[] = {{0.0004f}, {1.5f}, {-3.25e-12f}, {123456.789f}};
  for (const Case& c : cases) {
    StaticString64_t scratch;
    StringView text;
    ASSERT_TRUE(RedisArgumentText(DictValue::FromFloat(c.value), scratch, text));
    EXPECT_EQ(static_cast<f32>(std::stod(std::string(text.ptr, text.len))), c.value) << scratch.c_str();
  }
  StaticString64_t scratch;
  StringView text;
  RedisArgumentText(DictValue::FromFloat(0.0004f), scratch, text);
  EXPECT_STRNE(scratch.c_str(), "0.000");
}

TEST(RedisCommand, WrongKindsRefuseTheWholeCommand) {
  DictValue objectValue;
  objectValue.MakeDict().SetInt("a", 1);
  DictValue arrayValue;
  arrayValue.MakeArray().Append().SetInt(1);
  const DictValue* bad[] = {&objectValue, &arrayValue};
  for (const DictValue* b : bad) {
    DictValue args[] = {DictValue::FromString("SET"), DictValue::FromString("k"), *b};
    String out("kept");
    u32 index = 99;
    EXPECT_FALSE(AppendRedisCommand(args, 3, out, &index));
    EXPECT_EQ(Text(out), "kept");
    EXPECT_EQ(index, 2u);
  }
  DictValue nullArgs[] = {DictValue::FromString("GET"), DictValue()};
  String out;
  EXPECT_FALSE(AppendRedisCommand(nullArgs, 2, out));
}

TEST(RedisCommand, EndpointAndPubSubCommands) {
  String out;
  AppendRedisAuth("", "pw", out);
  AppendRedisAuth("bob", "pw", out);
  AppendRedisSelect(3, out);
  AppendRedisSubscribe("p:ch*", out);
  AppendRedisUnsubscribe("p:ch*", out);
  AppendRedisPublish("p:ch", "hello", out);
  EXPECT_EQ(Text(out),
            "*2\r\n$4\r\nAUTH\r\n$2\r\npw\r\n"
            "*3\r\n$4\r\nAUTH\r\n$3\r\nbob\r\n$2\r\npw\r\n"
            "*2\r\n$6\r\nSELECT\r\n$1\r\n3\r\n"
            "*2\r\n$9\r\nSUBSCRIBE\r\n$5\r\np:ch*\r\n"
            "*2\r\n$11\r\nUNSUBSCRIBE\r\n$5\r\np:ch*\r\n"
            "*3\r\n$7\r\nPUBLISH\r\n$4\r\np:ch\r\n$5\r\nhello\r\n");
  // A message far longer than any fixed buffer goes whole.
  out.Clear();
  const std::string big(5000, 'm');
  AppendRedisPublish("c", StringView(big.c_str()), out);
  EXPECT_EQ(out.Length(), 4 + 13 + 7 + (7 + 5000 + 2));
}

TEST(RedisCommand, KeysAndChannelNames) {
  struct Case {
    const char* prefix;
    const char* db;
    const char* circuit;
    const char* key;
  } cases[] = {{"p", "d", "c", "p:k"}, {"", "d", "c", "d:k"}, {"", "", "c", "c:k"}, {"", "", "", "k"}};
  for (const Case& c : cases) {
    StaticString1024_t out;
    MakeRedisKey(c.prefix, c.db, c.circuit, "k", out);
    EXPECT_STREQ(out.c_str(), c.key);
  }
  StaticString1024_t ch;
  MakeRedisChannelName("a", "x", ch);
  EXPECT_STREQ(ch.c_str(), "a:x");
  MakeRedisChannelName("", "x", ch);
  EXPECT_STREQ(ch.c_str(), "x");
}

// Every reply of a stream, fed in chunks of the given size.
struct Replies {
  std::vector<std::string> texts;  // "E:" for errors, JSON-ish text otherwise
  RedisReadStatus last = RedisReadStatus::NeedMore;
};

std::string Describe(const DictValue& v) {
  String json;
  v.WriteJson(json);
  return Text(json);
}

Replies ReadAll(const std::string& stream, u32 chunk) {
  RedisReplyReader reader;
  Replies r;
  for (u32 at = 0; at < stream.size() || at == 0; at += chunk) {
    const u32 n = static_cast<u32>(std::min<size_t>(chunk, stream.size() - at));
    reader.Feed(stream.data() + at, n);
    for (;;) {
      DictValue v;
      bool err = false;
      r.last = reader.Next(v, err);
      if (r.last != RedisReadStatus::Reply) break;
      r.texts.push_back((err ? "E:" : "") + Describe(v));
    }
    if (r.last == RedisReadStatus::Malformed || stream.empty()) break;
  }
  return r;
}

TEST(RedisReplyReader, EveryKindInAnyChunks) {
  const std::string stream =
      "+OK\r\n-ERR wrong type\r\n:42\r\n:-7\r\n$5\r\nhel\r\n\r\n$0\r\n\r\n$-1\r\n*-1\r\n*0\r\n"
      "*3\r\n$7\r\nmessage\r\n$2\r\nch\r\n$2\r\nhi\r\n*2\r\n*1\r\n:1\r\n*2\r\n+a\r\n-E b\r\n";
  const std::vector<std::string> expected = {"\"OK\"",
                                             "E:\"ERR wrong type\"",
                                             "42",
                                             "-7",
                                             "\"hel\\r\\n\"",
                                             "\"\"",
                                             "null",
                                             "null",
                                             "[]",
                                             "[\"message\",\"ch\",\"hi\"]",
                                             "[[1],[\"a\",\"E b\"]]"};
  for (u32 chunk : {1u, 2u, 3u, 7u, 1000u}) {
    const Replies r = ReadAll(stream, chunk);
    EXPECT_EQ(r.texts, expected) << "chunks of " << chunk;
    EXPECT_EQ(r.last, RedisReadStatus::NeedMore) << chunk;
  }
}

std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "*1\r\n";
  return s;
}

TEST(RedisReplyReader, MalformedStreamsStopTheReader) {
  struct Case {
    std::string stream;
    u32 repliesBefore;
    const char* error;
  } cases[] = {
      {"+OK\r\n?x\r\n", 1, "unknown reply type"},
      {":12a\r\n", 0, "bad integer"},
      {":99999999999999999999\r\n", 0, "bad integer"},
      {":\r\n", 0, "bad integer"},
      {"$-2\r\n", 0, "bad bulk length"},
      {"$3\r\nabcd\r\n", 0, "bulk string not ended by CR LF"},
      {"$600000000\r\n", 0, "bad bulk length"},  // more than the largest bulk string
      {"*99999999\r\n", 0, "bad array count"},
      {"+OK\rX", 0, "CR without LF"},
      {Nested(40), 0, "arrays nested too deep"},
      {"+" + std::string(70000, 'x'), 0, "line too long"},
  };
  for (const Case& c : cases) {
    const Replies r = ReadAll(c.stream, 5);
    EXPECT_EQ(r.last, RedisReadStatus::Malformed) << c.stream.substr(0, 40);
    EXPECT_EQ(r.texts.size(), c.repliesBefore) << c.stream.substr(0, 40);
    RedisReplyReader reader;
    reader.Feed(c.stream.data(), static_cast<u32>(c.stream.size()));
    DictValue v;
    bool err = false;
    while (reader.Next(v, err) == RedisReadStatus::Reply) {
    }
    EXPECT_STREQ(reader.ErrorText(), c.error) << c.stream.substr(0, 40);
    // Stays stopped: more bytes are not read.
    reader.Feed("+OK\r\n", 5);
    EXPECT_EQ(reader.Next(v, err), RedisReadStatus::Malformed);
  }
  // A claimed length alone allocates nothing: the reader waits for the bytes.
  RedisReplyReader reader;
  reader.Feed("$500000000\r\nab", 14);
  DictValue v;
  bool err = false;
  EXPECT_EQ(reader.Next(v, err), RedisReadStatus::NeedMore);
  EXPECT_EQ(reader.Buffered(), 14u);
}

TEST(RedisReplyReader, LineLimitHoldsAtEveryChunkSize) {
  RedisReplyLimits limits;
  limits.maxLineLength = 10;
  struct Case {
    std::string stream;
    RedisReadStatus status;
  } cases[] = {{"+0123456789\r\n", RedisReadStatus::Reply},
               {"+01234567890\r\n", RedisReadStatus::Malformed},
               {"+0123456789\r", RedisReadStatus::NeedMore}};
  for (const Case& c : cases) {
    for (u32 chunk : {1u, 4u, 100u}) {
      RedisReplyReader reader(limits);
      RedisReadStatus last = RedisReadStatus::NeedMore;
      for (u32 at = 0; at < c.stream.size() && last == RedisReadStatus::NeedMore; at += chunk) {
        reader.Feed(c.stream.data() + at, static_cast<u32>(std::min<size_t>(chunk, c.stream.size() - at)));
        DictValue v;
        bool err = false;
        last = reader.Next(v, err);
      }
      EXPECT_EQ(last, c.status) << c.stream << " in chunks of " << chunk;
    }
  }
  // A long line dripping in a byte at a time still reads as one reply.
  RedisReplyReader reader;
  const std::string line = "+" + std::string(60000, 'a') + "\r\n";
  DictValue v;
  bool err = false;
  RedisReadStatus last = RedisReadStatus::NeedMore;
  for (char c : line) {
    reader.Feed(&c, 1);
    last = reader.Next(v, err);
  }
  ASSERT_EQ(last, RedisReadStatus::Reply);
  EXPECT_EQ(v.AsStringView().len, 60000u);
}

TEST(RedisReplyReader, ErrorOffsetsCountFromTheStreamStart) {
  RedisReplyReader reader;
  const std::string s = "+OK\r\n:1\r\n!";
  reader.Feed(s.data(), static_cast<u32>(s.size()));
  DictValue v;
  bool err = false;
  EXPECT_EQ(reader.Next(v, err), RedisReadStatus::Reply);
  EXPECT_EQ(reader.Next(v, err), RedisReadStatus::Reply);
  EXPECT_EQ(reader.Next(v, err), RedisReadStatus::NeedMore);  // one byte, no line yet
  reader.Feed("\r\n", 2);
  EXPECT_EQ(reader.Next(v, err), RedisReadStatus::Malformed);
  EXPECT_EQ(reader.ErrorOffset(), 9u);
}

}  // namespace
}  // namespace Persistence_VesnoRedis_RedisProtocol_test
