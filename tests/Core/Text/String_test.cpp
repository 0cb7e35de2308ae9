/*
 * Checks the growing string: its inline and heap storage, allocators, self-overlapping sources,
 * truncation by characters, and formatting. Short text lives inside the object, and longer text
 * moves to a block from the string's allocator. Tests that care about memory pass a
 * CountingAllocator and read its counts and block sizes. The layout test also reads the object's
 * raw bytes, so it depends on the exact member layout.
 */
#include "Core/Text/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Containers/CountingAllocator.h"

namespace Core_Text_String_test {
TEST(String, LayoutInlineUpTo23ThenHeap) {
  CountingAllocator alloc;
  String s(&alloc);
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_FALSE(s.IsHeap());
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(alloc.allocations, 0u);

  const std::string t23(23, 'x');
  s.AssignN(t23.data(), 23);
  EXPECT_FALSE(s.IsHeap());
  EXPECT_EQ(s.Length(), 23u);
  EXPECT_EQ(s.Capacity(), 23u);
  EXPECT_EQ(alloc.allocations, 0u);
  // A full inline string ends in its own terminator: the last of the 24 bytes is 23 ^ 23 = 0.
  const char* raw = reinterpret_cast<const char*>(&s) + sizeof(void*);
  // raw skips a pointer-sized field at the start of the object and points to the 24 bytes that
  // hold the inline text.
  EXPECT_EQ(raw[23], 0);
  EXPECT_EQ(s.c_str(), raw);

  s.AssignN("abc", 3);
  // For length 3 the byte is 3 ^ 23 = 20. Inline lengths up to 23 leave its top bit clear, which
  // lets that bit mark heap mode.
  EXPECT_EQ(static_cast<u8>(raw[23]), 3u ^ 23u);  // the length XOR 23
  EXPECT_EQ(static_cast<u8>(raw[23]) & 0x80, 0);

  const std::string t24(24, 'y');
  s.AssignN(t24.data(), 24);
  EXPECT_TRUE(s.IsHeap());
  EXPECT_EQ(s.Length(), 24u);
  EXPECT_EQ(std::string(s.c_str()), t24);
  EXPECT_EQ(alloc.Live(), 1u);
  EXPECT_EQ(static_cast<u8>(raw[23]) & 0x80, 0x80);  // heap mode: top bit of the last byte
  // Growth from the inline capacity 23: max(2 x 23, 24) + 1.
  EXPECT_EQ(s.Capacity(), 47u);
  EXPECT_EQ(alloc.blocks.begin()->second.size, 48u);  // capacity + 1, alignment 1
  EXPECT_EQ(alloc.blocks.begin()->second.alignment, 1u);

  // Once on the heap a short text stays there.
  s.AssignN("short", 5);
  EXPECT_TRUE(s.IsHeap());
  EXPECT_STREQ(s.c_str(), "short");
  // Free gives the block back and returns the string to inline mode, the state a short assignment
  // didn't restore.
  s.Free();
  EXPECT_FALSE(s.IsHeap());
  EXPECT_EQ(alloc.Live(), 0u);
}

TEST(String, AssignNFromInsideItself) {
  String s;
  s.Assign("hello world");
  // Source and destination share the same buffer, so the bytes have to be moved in a way that
  // tolerates overlap.
  s.AssignN(s.c_str() + 6, 5);  // inline, overlapping
  EXPECT_STREQ(s.c_str(), "world");
  EXPECT_EQ(s.Length(), 5u);

  String h;
  h.Assign("0123456789abcdefghijklmnopqrstuvwxyz");
  ASSERT_TRUE(h.IsHeap());
  h.AssignN(h.c_str() + 10, 20);
  EXPECT_STREQ(h.c_str(), "abcdefghijklmnopqrst");
  h.AssignN(h.c_str(), h.Length());  // whole self
  EXPECT_STREQ(h.c_str(), "abcdefghijklmnopqrst");
  // A null source gives an empty string whatever length is passed.
  h.AssignN(nullptr, 7);
  EXPECT_EQ(h.Length(), 0u);
}

TEST(String, AppendGrowthAndSelfAppend) {
  CountingAllocator alloc;
  String s(&alloc);
  s.Append("0123456789", 10);
  s.Append(s.c_str(), s.Length());  // 20, still inline
  EXPECT_FALSE(s.IsHeap());
  // The source is the buffer being replaced, so it must stay readable until its characters have
  // been copied into the new block.
  s.Append(s.c_str(), s.Length());  // 40: grows while reading its own old buffer
  EXPECT_TRUE(s.IsHeap());
  EXPECT_EQ(std::string(s.c_str()), "0123456789012345678901234567890123456789");
  // Append growth: max(2 x capacity, capacity + n) + 1 = max(46, 43) + 1.
  EXPECT_EQ(s.Capacity(), 47u);
  s.Append(s.c_str(), s.Length());  // 80 > 47: max(94, 87) + 1
  EXPECT_EQ(s.Length(), 80u);
  EXPECT_EQ(s.Capacity(), 95u);
  EXPECT_EQ(alloc.Live(), 1u);
  // Length 80 is below the capacity of 95, so this adds a character without growing and moves the
  // terminator to index 81.
  s.PushBack('!');
  EXPECT_EQ(s[80], '!');
  EXPECT_EQ(s.c_str()[81], 0);
}

TEST(String, CopyMoveAndAllocators) {
  CountingAllocator a, b;
  String src("a text long enough to live on the heap", &a);
  String copy(src);  // a copy uses the source's allocator
  EXPECT_EQ(copy.GetAllocator(), &a);
  EXPECT_EQ(copy, src);
  EXPECT_NE(copy.c_str(), src.c_str());

  String target(&b);
  // Assigning copies the characters only; the block is taken from b, the target's allocator, as
  // the live count shows.
  target.AssignString(src);  // keeps its own allocator
  EXPECT_EQ(target.GetAllocator(), &b);
  EXPECT_EQ(b.Live(), 1u);
  EXPECT_TRUE(target.Equals(src));

  // MoveAssign frees the target's buffer, takes the other's allocator and buffer, and leaves the
  // other empty with its allocator.
  const char* buffer = src.c_str();
  target.MoveAssign(src);
  EXPECT_EQ(b.Live(), 0u);
  EXPECT_EQ(target.GetAllocator(), &a);
  // The same address proves that the buffer changed owner and wasn't copied. Its allocator has to
  // move with it, since the block must be freed where it was allocated.
  EXPECT_EQ(target.c_str(), buffer);
  EXPECT_TRUE(src.Empty());
  EXPECT_FALSE(src.IsHeap());
  EXPECT_EQ(src.GetAllocator(), &a);

  String moved(std::move(target));
  EXPECT_EQ(moved.c_str(), buffer);
  EXPECT_TRUE(target.Empty());
  // Inline text has no block to hand over, so moving it copies the characters and still empties
  // the source.
  String small("tiny");
  String movedSmall(std::move(small));
  EXPECT_STREQ(movedSmall.c_str(), "tiny");
  EXPECT_TRUE(small.Empty());
}

// Null compares equal to an empty string and to nothing else here.
TEST(String, EqualsCStr) {
  String s;
  EXPECT_TRUE(s.EqualsCStr(nullptr));
  EXPECT_TRUE(s.EqualsCStr(""));
  s.Assign("Abc");
  EXPECT_TRUE(s.EqualsCStr("Abc"));
  EXPECT_FALSE(s.EqualsCStr("abc"));
  EXPECT_FALSE(s.EqualsCStr("Ab"));
  EXPECT_FALSE(s.EqualsCStr("Abcd"));
  EXPECT_FALSE(s.EqualsCStr(nullptr));
  EXPECT_TRUE(s == "Abc");
}

// The limit counts characters, not bytes, and the ellipsis takes one of them: "hello!" with limit
// 5 keeps four letters and adds it. Text that fits is left whole. The emoji literal is split
// before "bc" because a hex escape would otherwise take in those letters as more digits.
TEST(String, AssignTruncatedKeepsWholeCharactersAndEllipsis) {
  struct Case {
    const char* text;
    u32 max;
    const char* result;
  } cases[] = {
      {"hello", 5, "hello"},
      {"hello", 10, "hello"},
      {"hello!", 5, "hell\xE2\x80\xA6"},
      {"hello", 1, "\xE2\x80\xA6"},
      {"hello", 0, ""},
      {"", 3, ""},
      // Two-byte characters are never split.
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
      {"a\xF0\x9F\x98\x80"
       "bc",
       3, "a\xF0\x9F\x98\x80\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    String s("previous content");
    s.AssignTruncated(c.text, c.max);
    EXPECT_STREQ(s.c_str(), c.result) << c.text << " / " << c.max;
    String t;
    // AssignEllipsized and AssignMaxChars have to match AssignTruncated on each case, so they are
    // compared with its result.
    t.AssignEllipsized(c.text, c.max);
    EXPECT_TRUE(t == s);
    t.AssignMaxChars(c.text, c.max);
    EXPECT_TRUE(t == s);
  }
  // From its own text.
  String self("a long text that is cut from inside itself");
  // The source view points into the string being overwritten. Limit 7 keeps the six characters of
  // "a long" and adds the ellipsis.
  self.AssignTruncated(self.View(), 7);
  EXPECT_STREQ(self.c_str(), "a long\xE2\x80\xA6");
}

TEST(String, FormatReserveResize) {
  String s;
  s.Format("%d-%s", 42, "x");
  EXPECT_STREQ(s.c_str(), "42-x");
  s.AppendFormat("/%05.1f", 3.14159);
  EXPECT_STREQ(s.c_str(), "42-x/003.1");
  // An argument may be the string itself.
  s.Format("[%s]", s.c_str());
  EXPECT_STREQ(s.c_str(), "[42-x/003.1]");
  std::string big(2000, 'z');
  s.AppendFormat("%s", big.c_str());
  // The prefix has 12 characters: ten from the earlier text and two brackets. The appended 2000 go
  // far beyond the current capacity, so formatting has to grow the string and not cut the text.
  EXPECT_EQ(s.Length(), 12u + 2000u);
  EXPECT_EQ(std::string(s.c_str() + 12), big);

  String r;
  r.Assign("keep");
  r.Reserve(100);
  // Reserve gives exactly the requested capacity, without the doubling used when appending, and
  // keeps the text.
  EXPECT_EQ(r.Capacity(), 100u);
  EXPECT_STREQ(r.c_str(), "keep");
  r.Resize(7, '.');
  EXPECT_STREQ(r.c_str(), "keep...");
  r.Resize(2);
  EXPECT_STREQ(r.c_str(), "ke");
  // AllocateDiscard drops the old text and returns room for the caller to fill. The length stays 0
  // until SetLength states how many characters were written, so that call has to come after the
  // memset.
  char* w = r.AllocateDiscard(300);
  EXPECT_GE(r.Capacity(), 300u);
  EXPECT_EQ(r.Length(), 0u);
  std::memset(w, 'q', 300);
  r.SetLength(300);
  EXPECT_EQ(r.Length(), 300u);
  EXPECT_EQ(r.c_str()[300], 0);
}
}  // namespace Core_Text_String_test
