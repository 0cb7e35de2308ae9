#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace Core_Utils_BitStream_BitStreamStrings_test {
namespace {

struct Capture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  Capture() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~Capture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
};

using Reader = std::function<std::string(BitStream&)>;

// The three whole-string readers, each giving back the text it read.
const std::vector<std::pair<const char*, Reader>>& Readers() {
  static const std::vector<std::pair<const char*, Reader>> readers = {
      {"ReadCStringToString", [](BitStream& s) { return std::string(s.ReadCStringToString().View().sv()); }},
      {"ReadName", [](BitStream& s) { return std::string(NameTable::GetText(s.ReadName())); }},
      {"ReadString",
       [](BitStream& s) {
         String out("left over from before");
         s.ReadString(out);
         return std::string(out.View().sv());
       }},
  };
  return readers;
}

TEST(BitStreamStrings, WholeStringsAlignedAndUnaligned) {
  const std::vector<std::string> texts = {"", "abc", std::string(5000, 'w') + "end"};
  for (const auto& [name, read] : Readers()) {
    for (u32 lead : {0u, 1u, 3u}) {
      BitStream s;
      for (u32 i = 0; i < lead; ++i) s.WriteOne();
      for (const std::string& t : texts) s.WriteCString(t.data(), u32(t.size()));
      s.WriteU8(0x5A);
      for (u32 i = 0; i < lead; ++i) s.ReadBit();
      for (const std::string& t : texts) {
        EXPECT_EQ(read(s), t) << name << " lead " << lead;
        EXPECT_TRUE(s.m_lastReadOK) << name;
      }
      u8 tail = 0;
      EXPECT_TRUE(s.ReadU8(tail));
      EXPECT_EQ(tail, 0x5A) << name << " lead " << lead;
      EXPECT_TRUE(s.m_allReadOk) << name;
    }
  }
}

TEST(BitStreamStrings, DataEndingBeforeTheZeroByte) {
  for (const auto& [name, read] : Readers()) {
    for (u32 lead : {0u, 5u}) {
      BitStream s;
      for (u32 i = 0; i < lead; ++i) s.WriteZero();
      s.WriteBits("xyz", 24);  // no terminator
      for (u32 i = 0; i < lead; ++i) s.ReadBit();
      EXPECT_EQ(read(s), "xyz") << name << " lead " << lead;
      EXPECT_FALSE(s.m_lastReadOK) << name;
      EXPECT_FALSE(s.m_allReadOk) << name;
      EXPECT_EQ(s.BitsLeftToRead(), 0u) << name;
    }
  }
  BitStream empty;
  String out("x");
  EXPECT_FALSE(empty.ReadString(out));
  EXPECT_TRUE(out.Empty());
}

TEST(BitStreamStrings, ReadNameAndReadCStringToStringIntern) {
  BitStream s;
  s.WriteCString("tank_chassis", 12);
  s.WriteCString("tank_chassis", 12);
  s.WriteCString("", 0);
  const SharedString a = s.ReadCStringToString();
  EXPECT_EQ(a.Entry(), SharedString(StringView("tank_chassis")).Entry());
  EXPECT_EQ(s.ReadName(), NameTable::Intern(StringView("tank_chassis")));
  EXPECT_EQ(s.ReadName(), NameTable::kEmptyId);
}

TEST(BitStreamStrings, ReadStringGrowthAndLimit) {
  // Capacity steps of twice the capacity plus 2: 23, 48, 98, 198.
  for (u32 lead : {0u, 1u}) {
    BitStream s;
    for (u32 i = 0; i < lead; ++i) s.WriteOne();
    const std::string hundred(100, 'h');
    s.WriteCString(hundred.data(), 100);
    for (u32 i = 0; i < lead; ++i) s.ReadBit();
    String out;
    EXPECT_TRUE(s.ReadString(out));
    EXPECT_EQ(out.Length(), 100u);
    EXPECT_EQ(out.Capacity(), 198u) << "lead " << lead;
  }

  const u32 limit = BitStream::kMaxReadStringBytes;
  struct Case {
    u32 lead, extra;
  };
  for (Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 9}}) {
    const u32 lead = c.lead, extra = c.extra;
    BitStream s;
    for (u32 i = 0; i < lead; ++i) s.WriteOne();
    const std::string big(limit + extra, 'b');
    s.WriteCString(big.data(), u32(big.size()));
    s.WriteU8(42);
    for (u32 i = 0; i < lead; ++i) s.ReadBit();
    Capture log;
    String out;
    EXPECT_TRUE(s.ReadString(out));
    EXPECT_EQ(out.Length(), extra ? limit + 1 : limit) << "lead " << lead << " extra " << extra;
    const bool warned = !log.lines.empty() && log.lines[0].first == LOG_WARNING &&
                        log.lines[0].second == "BitStream::ReadString(). string size are greater then 16777216 bytes";
    EXPECT_EQ(warned, extra != 0) << "lead " << lead << " extra " << extra;
    u8 tail = 0;
    EXPECT_TRUE(s.ReadU8(tail));  // the dropped rest was consumed through its zero byte
    EXPECT_EQ(tail, 42);
  }
}

}  // namespace
}  // namespace Core_Utils_BitStream_BitStreamStrings_test
