/*
 * Checks AES-128 block encryption, its key schedule and CBC mode on buffers that are transformed
 * in place. A cipher object carries the round keys, the two block functions and the running chain
 * value, so it must be set up with key and IV first and then advances with every CBC call.
 * Published vectors, OpenSSL's results and round trips serve as references. The parameterised
 * tests run twice, once with the block functions that key expansion installs and once with the
 * table-based ones.
 */
#include "Core/Utils/Crypto/Aes128.h"

#include <openssl/evp.h>

#include <cstring>

#include "Core/Utils/Crypto/CryptoTestUtil.h"

namespace Core_Utils_Crypto_Aes128_test {
using namespace CryptoTest;

namespace {

// Reads four bytes, most significant first: 2b 7e 15 16 becomes 0x2b7e1516. The casts come before
// the shifts because a u8 promotes to a signed int, where a top byte of 0x80 or more would not fit
// after shifting by 24.
u32 Be(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

// Both block-function sets: the one ExpandKey installs, and the portable tables forced in.
enum class Path { Installed, Tables };

Aes128 MakeCipher(const Bytes& key, const Bytes& iv, Path path) {
  Aes128 c;
  std::memset(&c, 0, sizeof(c));
  Aes128::ExpandKey(&c, key.data());
  // Must come after ExpandKey, which installs its own pair of functions and would overwrite these.
  if (path == Path::Tables) {
    c.encryptBlock = &Aes128::EncryptBlock;
    c.decryptBlock = &Aes128::DecryptBlock;
  }
  // The chain starts as the IV in big-endian words, or as zeros when no IV is given, as in the
  // tests that work on single blocks.
  for (int i = 0; i < 4; ++i) c.chain[i] = iv.empty() ? 0 : Be(iv.data() + 4 * i);
  return c;
}

void ToWords(const Bytes& b, u32 w[4]) {
  for (int i = 0; i < 4; ++i) w[i] = Be(b.data() + 4 * i);
}
// Undoes ToWords: the shift goes 24, 16, 8, 0, so the most significant byte of each word is
// written first.
std::string WordsHex(const u32 w[4]) {
  u8 b[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) b[4 * i + j] = u8(w[i] >> (24 - 8 * j));
  return ToHex(b, 16);
}

class Aes128Paths : public ::testing::TestWithParam<Path> {};

TEST_P(Aes128Paths, Fips197ExampleBlocks) {
  struct {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const auto& tc : cases) {
    Aes128 c = MakeCipher(FromHex(tc.key), {}, GetParam());
    EXPECT_EQ(c.keyWords, 4);
    EXPECT_EQ(c.rounds, 10);
    u32 st[4];
    ToWords(FromHex(tc.plain), st);
    // The block is transformed in place, so the decryption below starts from the ciphertext just
    // checked.
    c.encryptBlock(&c, st);
    EXPECT_EQ(WordsHex(st), tc.cipher);
    c.decryptBlock(&c, st);
    EXPECT_EQ(WordsHex(st), tc.plain);
  }
}

TEST(Aes128, KeyScheduleMatchesFips197AppendixA) {
  Aes128 c = MakeCipher(FromHex("2b7e151628aed2a6abf7158809cf4f3c"), {}, Path::Tables);
  EXPECT_EQ(c.encKeys[4], 0xa0fafe17u);
  // Ten rounds need eleven round keys of four words, 44 in all, so index 43 is the last word.
  // Index 4 is the first one derived, following the four words of the key itself.
  EXPECT_EQ(c.encKeys[43], 0xb6630ca6u);
  // The inverse cipher starts from the last round key and ends with the first, both untransformed.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.decKeys[i], c.encKeys[40 + i]);
    EXPECT_EQ(c.decKeys[40 + i], c.encKeys[i]);
  }
}

TEST_P(Aes128Paths, Sp800_38aCbcVectors) {
  const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17"
      "ad2b417be66c3710");
  const std::string cipher =
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac09"
      "120eca307586e1a7";
  Bytes buf = plain;
  Aes128 enc = MakeCipher(key, iv, GetParam());
  Aes128::EncryptCbc(buf.data(), i32(buf.size()), &enc);
  EXPECT_EQ(ToHex(buf), cipher);
  // The four blocks make 128 hex digits, so the digits from 96 on are the final 16 bytes.
  EXPECT_EQ(WordsHex(enc.chain), cipher.substr(96));  // the last ciphertext block
  // A new cipher is needed because encrypting moved the chain on from the IV.
  Aes128 dec = MakeCipher(key, iv, GetParam());
  Aes128::DecryptCbc(buf.data(), i32(buf.size()), &dec);
  EXPECT_EQ(ToHex(buf), ToHex(plain));
  // Decryption overwrites the ciphertext in the buffer, yet the chain must still end as its last
  // block so that a following call can continue from it.
  EXPECT_EQ(WordsHex(dec.chain), cipher.substr(96));
}

TEST_P(Aes128Paths, NistCavpCbcFiles) {
  for (const char* file :
       {"CBCGFSbox128.rsp", "CBCKeySbox128.rsp", "CBCVarKey128.rsp", "CBCVarTxt128.rsp", "CBCMMT128.rsp"}) {
    for (const auto& r : ReadVectorFile(std::string("ciphers/AES/CBC/") + file)) {
      // Records without a key hold no test case.
      if (!r.count("KEY")) continue;
      const bool encrypt = r.at("SECTION") == "[ENCRYPT]";
      Bytes in = FromHex(r.at(encrypt ? "PLAINTEXT" : "CIPHERTEXT"));
      const std::string expect = r.at(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
      // Every record has its own key and IV, so no chain may carry over from the one before.
      Aes128 c = MakeCipher(FromHex(r.at("KEY")), FromHex(r.at("IV")), GetParam());
      if (encrypt)
        Aes128::EncryptCbc(in.data(), i32(in.size()), &c);
      else
        Aes128::DecryptCbc(in.data(), i32(in.size()), &c);
      EXPECT_EQ(ToHex(in), expect) << file << " " << r.at("SECTION") << " COUNT " << r.at("COUNT");
    }
  }
}

TEST_P(Aes128Paths, MatchesOpenSslAndRoundTripsOnRandomBuffers) {
  // A fixed seed gives the same buffers on every run, so a failure can be repeated.
  std::mt19937_64 rng(6);
  for (size_t blocks : {1, 2, 7, 8, 9, 16, 17, 100, 1000}) {
    const Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16);
    Bytes plain = RandomBytes(rng, 16 * blocks);
    std::fill(plain.end() - 5, plain.end(), 0);  // the zero-filled tail of the user's file

    // The update call may need up to a block of extra room. With whole blocks it already delivers
    // all the output, so no final call is made and the buffer is cut to the count n.
    Bytes ref(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data()), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, ref.data(), &n, plain.data(), int(plain.size())), 1);
    EVP_CIPHER_CTX_free(ctx);
    ref.resize(size_t(n));

    Bytes buf = plain;
    Aes128 enc = MakeCipher(key, iv, GetParam());
    Aes128::EncryptCbc(buf.data(), i32(buf.size()), &enc);
    ASSERT_EQ(ToHex(buf), ToHex(ref)) << blocks << " blocks";
    Aes128 dec = MakeCipher(key, iv, GetParam());
    Aes128::DecryptCbc(buf.data(), i32(buf.size()), &dec);
    ASSERT_EQ(ToHex(buf), ToHex(plain)) << blocks << " blocks";
  }
}

TEST_P(Aes128Paths, ConsecutiveCallsContinueOneChain) {
  std::mt19937_64 rng(7);
  const Bytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16);
  // Both halves must be whole blocks: 64 bytes split into two blocks each, 640 into twenty each.
  // The second call starts from the chain the first one left in the cipher, in both directions.
  for (size_t size : {64, 16 * 40}) {
    const Bytes plain = RandomBytes(rng, size);
    Bytes whole = plain, split = plain;
    Aes128 a = MakeCipher(key, iv, GetParam()), b = MakeCipher(key, iv, GetParam());
    Aes128::EncryptCbc(whole.data(), i32(size), &a);
    Aes128::EncryptCbc(split.data(), i32(size / 2), &b);
    Aes128::EncryptCbc(split.data() + size / 2, i32(size / 2), &b);
    EXPECT_EQ(ToHex(split), ToHex(whole));
    Aes128 c = MakeCipher(key, iv, GetParam());
    Aes128::DecryptCbc(split.data(), i32(size / 2), &c);
    Aes128::DecryptCbc(split.data() + size / 2, i32(size / 2), &c);
    EXPECT_EQ(ToHex(split), ToHex(plain));
  }
}

TEST_P(Aes128Paths, RefusedLengthsChangeNothing) {
  const Bytes key(16, 0x11), iv(16, 0x22);
  // A length that is not a positive multiple of 16 is refused as a whole: 40 does not process its
  // two complete blocks and leave the rest. The 48-byte buffer is larger than every length tried.
  for (i32 length : {0, -16, 15, 17, 40}) {
    Bytes buf(48, 0x5a);
    Aes128 c = MakeCipher(key, iv, GetParam());
    const Aes128 before = c;
    Aes128::EncryptCbc(buf.data(), length, &c);
    Aes128::DecryptCbc(buf.data(), length, &c);
    EXPECT_EQ(buf, Bytes(48, 0x5a)) << length;
    // The chain is compared as well, since a call that had done any work would have left a
    // ciphertext block in it.
    EXPECT_EQ(std::memcmp(c.chain, before.chain, sizeof(c.chain)), 0) << length;
  }
}

INSTANTIATE_TEST_SUITE_P(, Aes128Paths, ::testing::Values(Path::Installed, Path::Tables),
                         [](const auto& info) { return info.param == Path::Tables ? "Tables" : "Installed"; });

}  // namespace
}  // namespace Core_Utils_Crypto_Aes128_test
