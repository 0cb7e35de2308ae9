/*
 * Checks Base64 at two levels. The lower one encodes and decodes raw buffers sized by the caller,
 * and the upper one fills a String or a byte vector that keeps up to 128 bytes inline before going
 * to the heap. Mode 1 is the standard alphabet with padding, and other modes use the URL-safe one
 * without. Results are compared with fixed texts, with OpenSSL and by round trip, and the inline
 * vector is also tested on its own.
 */
#include "Core/Utils/Crypto/Base64.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>

#include "Core/Utils/Crypto/CryptoTestUtil.h"

namespace Core_Utils_Crypto_Base64_test {
using namespace CryptoTest;

namespace {

std::string Encode(const Bytes& data, i32 mode) {
  std::string s(Base64::EncodedSize(data.size(), mode), '?');
  // The count written must equal the size computed beforehand, as the string was allocated to
  // exactly that size.
  EXPECT_EQ(Base64::EncodeTo(s.data(), data.data(), data.size(), mode), s.size());
  return s;
}

std::string Encode(const std::string& text, i32 mode) { return Encode(Bytes(text.begin(), text.end()), mode); }

Bytes Decode(const std::string& text, i32 mode) {
  // The extra byte keeps the vector non-empty for an empty text, so there is real storage behind
  // data(). The result is then cut to the count DecodeTo returns.
  Bytes out(Base64::DecodedMaxSize(text.size()) + 1, 0xEE);
  out.resize(Base64::DecodeTo(out.data(), StringView(text.data(), u32(text.size())), mode));
  return out;
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Base64, EncodesInBothAlphabets) {
  EXPECT_EQ(Encode("abc", 1), "YWJj");
  EXPECT_EQ(Encode("abc", 0), "YWJj");
  // The byte 0xFB gives the six-bit groups 62 and 48. Index 62 is where the alphabets differ, '+'
  // against '-', and 48 is 'w' in both.
  EXPECT_EQ(Encode(Bytes{0xFB}, 1), "+w==");
  EXPECT_EQ(Encode(Bytes{0xFB}, 0), "-w");
  EXPECT_EQ(Encode(Bytes{0xFF, 0xFF}, 1), "//8=");
  EXPECT_EQ(Encode(Bytes{0xFF, 0xFF}, 0), "__8");
  EXPECT_EQ(Encode("", 1), "");
  EXPECT_EQ(Encode("abcd", 7), "YWJjZA");  // any mode but 1 is the URL-safe form
}

TEST(Base64, StandardModeMatchesOpenSslAndBothModesRoundTrip) {
  std::mt19937_64 rng(16);
  // Lengths 0 to 100 cover every remainder by 3, and so both amounts of padding as well as none.
  for (size_t n = 0; n <= 100; ++n) {
    const Bytes data = RandomBytes(rng, n);
    // EVP_EncodeBlock also writes a terminating zero that its result does not count, hence the
    // extra byte and the resize.
    std::string ref(4 * ((n + 2) / 3) + 1, 0);
    ref.resize(size_t(EVP_EncodeBlock(reinterpret_cast<u8*>(ref.data()), data.data(), int(n))));
    ASSERT_EQ(Encode(data, 1), ref) << n;
    EXPECT_EQ(Decode(ref, 1), data) << n;
    const std::string url = Encode(data, 0);
    EXPECT_EQ(url.find_first_of("=+/"), std::string::npos);
    EXPECT_EQ(Decode(url, 0), data) << n;
  }
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet) {
  EXPECT_EQ(Decode("YWJjZA==", 1), B("abcd"));
  EXPECT_EQ(Decode("YWJjZA", 0), B("abcd"));
  // Two characters carry 12 bits, enough for the one byte 'a'; the 4 left over are dropped. A
  // single character has only 6 bits and yields nothing.
  EXPECT_EQ(Decode("YW Jj", 1), B("a"));
  EXPECT_EQ(Decode("Y", 1), Bytes{});
  EXPECT_EQ(Decode("", 0), Bytes{});
  EXPECT_EQ(Decode("YWJj\nZA", 0), B("abc"));
  // A standard-alphabet text read as URL-safe stops at its slash, and the other way round.
  EXPECT_EQ(Decode("YWJj//8=", 0), B("abc"));
  EXPECT_EQ(Decode("YWJj__8", 1), B("abc"));
  EXPECT_EQ(Decode("YWJj__8", 0), (Bytes{'a', 'b', 'c', 0xFF, 0xFF}));
}

std::string Str(const String& s) { return std::string(s.c_str(), s.Length()); }
Bytes Vec(const Base64Bytes& v) { return Bytes(v.begin(), v.end()); }

TEST(Base64Interface, EncodesIntoAFreshStringInBothAlphabets) {
  // The size is given explicitly because the last row's data contains zero bytes, where a length
  // taken from the text would stop at once.
  struct Case {
    const char* data;
    u32 size;
    const char* standard;
    const char* url;
  };
  const Case cases[] = {
      {"", 0, "", ""},
      {"f", 1, "Zg==", "Zg"},
      {"fo", 2, "Zm8=", "Zm8"},
      {"foo", 3, "Zm9v", "Zm9v"},
      {"foob", 4, "Zm9vYg==", "Zm9vYg"},
      {"fooba", 5, "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", 6, "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB", 1, "+w==", "-w"},
      {"\xFB\xFF\xBF", 3, "+/+/", "-_-_"},
      {"\x00\x00", 2, "AAA=", "AAA"},
  };
  for (const Case& c : cases) {
    String out("previous text that lives on the heap for sure");
    Base64Encode(out, c.data, c.size, 1);
    EXPECT_EQ(Str(out), c.standard);
    EXPECT_EQ(out.GetAllocator(), nullptr);
    EXPECT_EQ(Str(Base64Encode(out, c.data, c.size, 0)), c.url);
  }
  // The source may be the output string's own text.
  String self("abc");
  // The source text has to be read before the old contents are released or overwritten, and the
  // result is longer than the source, four characters from three.
  Base64Encode(self, self.c_str(), self.Length(), 1);
  EXPECT_EQ(Str(self), "YWJj");
}

TEST(Base64Interface, DecodesWithInlineStorageUpTo128Bytes) {
  Base64Bytes out;
  out.PushBack(0x55);  // emptied first
  EXPECT_EQ(Vec(Base64Decode(out, "YWJjZA==", 1)), B("abcd"));
  EXPECT_EQ(Vec(Base64Decode(out, "YWJjZA", 0)), B("abcd"));
  EXPECT_EQ(Vec(Base64Decode(out, "YW Jj", 0)), B("a"));
  EXPECT_EQ(Vec(Base64Decode(out, "Q", 0)), Bytes{});
  EXPECT_EQ(Vec(Base64Decode(out, "", 1)), Bytes{});
  EXPECT_EQ(Vec(Base64Decode(out, StringView(), 1)), Bytes{});
  EXPECT_EQ(Vec(Base64Decode(out, "YWJj/w==", 0)), B("abc"));
  EXPECT_TRUE(out.IsInline());

  std::mt19937_64 rng(112);
  // What counts is the text length, not the data size. 128 bytes take 171 characters in the
  // URL-safe form and stay inline, but 172 with padding, which reserves room for 129 and goes to
  // the heap.
  for (u32 n : {127u, 128u, 129u, 300u}) {
    const Bytes data = RandomBytes(rng, n);
    for (i32 mode : {0, 1}) {
      String text;
      Base64Encode(text, data.data(), n, mode);
      Base64Bytes back;
      Base64Decode(back, text, mode);
      EXPECT_EQ(Vec(back), data) << n;
      EXPECT_EQ(back.IsInline(), text.Length() <= 171) << n;  // room is reserved for the whole text, padding included
    }
  }
  // 171 characters decode to 128 bytes inline; 172 need the heap.
  const std::string a171(171, 'A'), a172(172, 'A');
  Base64Bytes v;
  EXPECT_EQ(Base64Decode(v, StringView(a171.data(), 171), 0).Size(), 128u);
  EXPECT_TRUE(v.IsInline());
  // 172 characters of 6 bits make 1032 bits, or 129 bytes, one more than fits inline.
  EXPECT_EQ(Base64Decode(v, StringView(a172.data(), 172), 0).Size(), 129u);
  EXPECT_FALSE(v.IsInline());
}

TEST(Base64Interface, EveryCharacterOutsideTheModesAlphabetEndsTheInput) {
  // All byte values are tried, zero included, so the text is passed with its length and does not
  // rely on a terminator.
  for (int c = 0; c < 256; ++c) {
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    for (i32 mode : {0, 1}) {
      const bool extra = mode == 1 ? (c == '+' || c == '/') : (c == '-' || c == '_');
      std::string text = "YWJj";
      text.push_back(char(c));
      text += "YWJj";
      Base64Bytes out;
      Base64Decode(out, StringView(text.data(), u32(text.size())), mode);
      if (letterOrDigit || extra) {
        EXPECT_EQ(out.Size(), 6u) << c << " mode " << mode;  // 9 characters: 6 bytes, the lone one dropped
      } else {
        EXPECT_EQ(Vec(out), B("abc")) << c << " mode " << mode;
      }
    }
  }
}

TEST(Base64Interface, ReadsOnlyTheGivenCharacters) {
  // Texts of every remainder length at the very end of their own heap block, without a terminator:
  // the sanitizer catches a read one past the end.
  for (u32 n = 0; n <= 9; ++n) {
    // A length of 0 still allocates one byte, but the view handed over is empty.
    std::unique_ptr<char[]> block(new char[n ? n : 1]);
    std::memset(block.get(), 'B', n);
    Base64Bytes out;
    Base64Decode(out, StringView(block.get(), n), 0);
    // Every 'B' belongs to the alphabet, so the upper bound is met exactly: 5 characters carry 30
    // bits and give 3 bytes.
    EXPECT_EQ(out.Size(), u32(Base64::DecodedMaxSize(n))) << n;
  }
}

TEST(InlineByteVector, GrowsToTheHeapAndCopiesAndMoves) {
  InlineByteVector<4> v;
  const u8 bytes[] = {1, 2, 3, 4, 5, 6};
  v.Append(bytes, 3);
  EXPECT_TRUE(v.IsInline());
  // Three more bytes exceed the inline room of four, so the contents move while the source still
  // points at the old storage. It has to be read before that storage is given up or reused.
  v.Append(v.Data(), 3);  // a source inside the vector, crossing to the heap
  EXPECT_FALSE(v.IsInline());
  EXPECT_EQ(Bytes(v.begin(), v.end()), (Bytes{1, 2, 3, 1, 2, 3}));
  InlineByteVector<4> copy(v);
  InlineByteVector<4> moved(std::move(v));
  EXPECT_TRUE(v.Empty());
  EXPECT_TRUE(copy == moved);
  InlineByteVector<4> small;
  // Two bytes fit inline, so this move cannot just take over a heap block; the bytes themselves
  // must be carried across.
  small.Append(bytes, 2);
  InlineByteVector<4> movedSmall(std::move(small));
  EXPECT_EQ(Bytes(movedSmall.begin(), movedSmall.end()), (Bytes{1, 2}));
  // Five exceeds the inline room, so growing must keep the two old bytes and fill the new ones
  // with zeros.
  movedSmall.Resize(5);
  EXPECT_EQ(Bytes(movedSmall.begin(), movedSmall.end()), (Bytes{1, 2, 0, 0, 0}));
  // Free gives up the heap block and returns the vector to its empty inline state.
  movedSmall.Free();
  EXPECT_TRUE(movedSmall.IsInline());
  EXPECT_EQ(movedSmall.Size(), 0u);
}

}  // namespace
}  // namespace Core_Utils_Crypto_Base64_test
