// The lower-case text buffer: empty texts, the inline room and the move to the heap, and texts of
// four-byte characters, which a room counted by characters would cut.
#include "Engine/UI/FixedUtf8String.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/TextFold/TextFold.h"

namespace Engine_UI_FixedUtf8String_test {
namespace {

class LowerCaseBuffer : public ::testing::Test {
 protected:
  void SetUp() override { TextFold::InitTable(); }
};

TEST_F(LowerCaseBuffer, AssignsTheLowerCaseFormOfEveryText) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, one character
  std::string faces;
  for (int i = 0; i < 10; ++i) faces += emoji + "A";
  std::string facesLower;
  for (int i = 0; i < 10; ++i) facesLower += emoji + "a";
  const std::string longText(200, 'Q');
  struct Row {
    std::string text;
    std::string lower;
    bool heap;
  } rows[] = {
      {"", "", false},
      {"ABC", "abc", false},
      {"\xD0\x90\xD0\x91", "\xD0\xB0\xD0\xB1", false},  // Cyrillic capitals
      {faces, facesLower, false},
      {std::string(168, 'Z'), std::string(168, 'z'), false},  // 511 bytes of room: still inline
      {longText, std::string(200, 'q'), true},
  };
  FixedUtf8String s;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 16));
    s.Assign(r.text.data(), static_cast<u32>(r.text.size()));
    EXPECT_EQ(s.Length(), r.lower.size());
    EXPECT_EQ(std::string(s.CStr()), r.lower);
    EXPECT_EQ(s.CStr()[s.Length()], 0);
    EXPECT_EQ(s.OnHeap(), r.heap);
  }
  // After a long text a short one is back in the inline room.
  s.Assign("Short", 5);
  EXPECT_FALSE(s.OnHeap());
  EXPECT_EQ(s.View(), StringView("short"));
}

}  // namespace
}  // namespace Engine_UI_FixedUtf8String_test
