#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/Hash.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

namespace Core_Types_DictValueText_test {
namespace {

// The interning hash: FNV-1a over at most the first 64 bytes, each byte sign-extended.
u32 ReferenceHash(const std::string& s) {
  u32 h = 0x811C9DC5u;
  for (size_t i = 0; i < s.size() && i < 64; ++i) {
    h ^= static_cast<u32>(static_cast<i32>(static_cast<signed char>(s[i])));
    h *= 16777619u;
  }
  return h;
}

TEST(DictValueText, SetFromStringInternsTheText) {
  const std::string longText = std::string(70, 'q') + "\xE9tail";  // past the 64 hashed bytes, a high byte
  for (const std::string& text : {std::string("abc"), longText}) {
    DictValue v;
    v.MakeDict().SetInt("x", 1);  // the old content is released (a leak would fail the sanitizer run)
    String s(StringView(text.data(), static_cast<u32>(text.size())));
    v.SetFromString(s);
    ASSERT_TRUE(v.IsString());
    EXPECT_EQ(std::string(v.AsStringView().sv()), text);
    EXPECT_EQ(v.AsStringEntry()->hash, ReferenceHash(text));
    // The same entry as any other interning of the text.
    const SharedString other = SharedString::FromText(text.data(), static_cast<u32>(text.size()));
    EXPECT_EQ(v.AsStringEntry(), other.Entry());
  }
  DictValue v = DictValue::FromInt(5);
  v.SetFromString(String());
  ASSERT_TRUE(v.IsString());
  EXPECT_EQ(v.AsStringEntry(), SharedString().Entry());
}

TEST(DictValueText, GetSharedStringSharesOrEmpties) {
  const DictValue v = DictValue::FromString(StringView("shared-value-text"));
  SharedString out(StringView("previous-text-held"));
  const SharedString previous = out;
  const u32 previousRefs = previous.RefCount();
  const u32 before = SharedString(StringView("shared-value-text")).RefCount();

  v.GetSharedString(out);
  EXPECT_EQ(out.Entry(), v.AsStringEntry());
  EXPECT_EQ(out.RefCount(), before);  // v and out now, as v and the temporary before
  EXPECT_EQ(previous.RefCount(), previousRefs - 1);

  v.GetSharedString(out);  // again: the count does not creep
  EXPECT_EQ(out.RefCount(), before);

  for (const DictValue& other :
       {DictValue(), DictValue::FromInt(3), DictValue::FromBool(true), DictValue::FromFloat(1.5f)}) {
    SharedString s(StringView("to-be-dropped"));
    other.GetSharedString(s);
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Entry(), SharedString().Entry());
  }
}

}  // namespace
}  // namespace Core_Types_DictValueText_test
