#include "Core/Utils/Crypto/Base64.h"

#include <openssl/evp.h>

#include <string>

#include "Core/Utils/Crypto/CryptoTestUtil.h"

using namespace CryptoTest;

namespace {

std::string Encode(const Bytes& data, i32 mode) {
  std::string s(Base64::EncodedSize(data.size(), mode), '?');
  EXPECT_EQ(Base64::EncodeTo(s.data(), data.data(), data.size(), mode), s.size());
  return s;
}

std::string Encode(const std::string& text, i32 mode) { return Encode(Bytes(text.begin(), text.end()), mode); }

Bytes Decode(const std::string& text, i32 mode) {
  Bytes out(Base64::DecodedMaxSize(text.size()) + 1, 0xEE);
  out.resize(Base64::DecodeTo(out.data(), StringView(text.data(), u32(text.size())), mode));
  return out;
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Base64, EncodesInBothAlphabets) {
  EXPECT_EQ(Encode("abc", 1), "YWJj");
  EXPECT_EQ(Encode("abc", 0), "YWJj");
  EXPECT_EQ(Encode(Bytes{0xFB}, 1), "+w==");
  EXPECT_EQ(Encode(Bytes{0xFB}, 0), "-w");
  EXPECT_EQ(Encode(Bytes{0xFF, 0xFF}, 1), "//8=");
  EXPECT_EQ(Encode(Bytes{0xFF, 0xFF}, 0), "__8");
  EXPECT_EQ(Encode("", 1), "");
  EXPECT_EQ(Encode("abcd", 7), "YWJjZA");  // any mode but 1 is the URL-safe form
}

TEST(Base64, StandardModeMatchesOpenSslAndBothModesRoundTrip) {
  std::mt19937_64 rng(16);
  for (size_t n = 0; n <= 100; ++n) {
    const Bytes data = RandomBytes(rng, n);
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
  EXPECT_EQ(Decode("YW Jj", 1), B("a"));
  EXPECT_EQ(Decode("Y", 1), Bytes{});
  EXPECT_EQ(Decode("", 0), Bytes{});
  EXPECT_EQ(Decode("YWJj\nZA", 0), B("abc"));
  // A standard-alphabet text read as URL-safe stops at its slash, and the other way round.
  EXPECT_EQ(Decode("YWJj//8=", 0), B("abc"));
  EXPECT_EQ(Decode("YWJj__8", 1), B("abc"));
  EXPECT_EQ(Decode("YWJj__8", 0), (Bytes{'a', 'b', 'c', 0xFF, 0xFF}));
}

}  // namespace
