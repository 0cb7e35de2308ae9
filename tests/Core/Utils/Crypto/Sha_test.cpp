/*
 * Tests SHA-1, SHA-256, SHA-512 and the two HMAC functions against published vectors and OpenSSL.
 * A table of function pointers gives the three hashes one shape, so the same loops cover vector
 * files, padding boundaries and piecewise input. One test goes below that surface and compares the
 * portable compression functions with the processor's SHA instructions on raw state words. The
 * HMAC tests look at key handling: null, empty, zero-terminated, and longer than a block.
 */
#include "Core/Utils/Crypto/Sha.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>

#include "Core/Utils/Crypto/CryptoTestUtil.h"
#include "Core/Utils/Crypto/ShaDetail.h"

namespace Core_Utils_Crypto_Sha_test {
using namespace CryptoTest;

namespace {

// Our three hashes behind one shape, with the OpenSSL digest of the same algorithm as reference.
struct Algo {
  const char* name;
  // size is the digest length and block the input block length, both in bytes. The tests derive
  // from them how much output to print and which message lengths to try.
  int size;
  int block;
  const EVP_MD* (*ref)();
  void (*hash)(const u8* data, i32 length, u8* out);                            // one call
  void (*pieces)(const Bytes& data, const std::vector<size_t>& cuts, u8* out);  // Update per piece
};

template <class H>
void HashOnce(const u8* data, i32 length, u8* out) {
  H ctx;
  H::Init(&ctx);
  H::Update(&ctx, data, length);
  H::Final(&ctx, out);
}

// The cuts are piece lengths, and their sum must not exceed the data. Whatever they leave over
// goes into a last Update, which may be empty, so a caller need not cover the whole message.
template <class H>
void HashPieces(const Bytes& data, const std::vector<size_t>& cuts, u8* out) {
  H ctx;
  H::Init(&ctx);
  size_t at = 0;
  for (size_t n : cuts) {
    H::Update(&ctx, data.data() + at, i32(n));
    at += n;
  }
  H::Update(&ctx, data.data() + at, i32(data.size() - at));
  H::Final(&ctx, out);
}

// The order is part of the contract: the vector file table and the published examples pick SHA-1,
// SHA-256 and SHA-512 by the indexes 0, 1 and 2.
const Algo kAlgos[] = {
    {"SHA-1", 20, 64, &EVP_sha1, &HashOnce<Sha1>, &HashPieces<Sha1>},
    {"SHA-256", 32, 64, &EVP_sha256, &HashOnce<Sha256>, &HashPieces<Sha256>},
    {"SHA-512", 64, 128, &EVP_sha512, &HashOnce<Sha512>, &HashPieces<Sha512>},
};

std::string Digest(const Algo& a, const Bytes& msg) {
  // 64 bytes hold the longest digest, SHA-512; the shorter ones fill only the front, and only
  // a.size bytes are printed.
  u8 out[64];
  a.hash(msg.data(), i32(msg.size()), out);
  return ToHex(out, size_t(a.size));
}

std::string Reference(const Algo& a, const Bytes& msg) {
  u8 out[64];
  unsigned n = 0;
  EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out, &n, a.ref(), nullptr), 1);
  // The length comes from OpenSSL rather than from the table, so a wrong size in kAlgos shows up
  // as strings of different length.
  return ToHex(out, n);
}

TEST(Sha, NistShortAndLongMessageFiles) {
  const char* files[3][2] = {{"hashes/SHA1/SHA1ShortMsg.rsp", "hashes/SHA1/SHA1LongMsg.rsp"},
                             {"hashes/SHA2/SHA256ShortMsg.rsp", "hashes/SHA2/SHA256LongMsg.rsp"},
                             {"hashes/SHA2/SHA512ShortMsg.rsp", "hashes/SHA2/SHA512LongMsg.rsp"}};
  for (int a = 0; a < 3; ++a)
    for (const char* file : files[a]) {
      auto records = ReadVectorFile(file);
      for (const auto& r : records) {
        // A record without a digest has nothing to compare, and at("MD") would throw on it.
        if (!r.count("MD")) continue;
        EXPECT_EQ(Digest(kAlgos[a], RecordMessage(r)), r.at("MD")) << file << " Len = " << r.at("Len");
      }
    }
}

TEST(Sha, PublishedExamples) {
  const std::string abc = "abc";
  const std::string two256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string two512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
      "u";
  // A million bytes are 15,625 blocks of 64 and leave no tail, so the padding forms a block of its
  // own.
  const Bytes million(1000000, 'a');
  auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  struct Case {
    int algo;
    Bytes msg;
    const char* digest;
  } cases[] = {
      {0, {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {0, bytes(abc), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {0, bytes(two256), "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {0, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {1, {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {1, bytes(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {1, bytes(two256), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {1, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {2,
       {},
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a8"
       "1a538327af927da3e"},
      {2, bytes(abc),
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e2a9ac94fa54ca49f"},
      {2, bytes(two512),
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd265"
       "45e96e55b874be909"},
      {2, million,
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2"
       "e4eadb217ad8cc09b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Digest(kAlgos[c.algo], c.msg), c.digest) << kAlgos[c.algo].name;

  u8 out[32];
  // Hash is the one-call form of SHA-256. Entry 5 of the table is SHA-256 of "abc", so the index
  // has to follow if cases are inserted before it.
  Sha256::Hash(abc.data(), 3, out);
  EXPECT_EQ(ToHex(out, 32), cases[5].digest);
}

// Every length around the block and padding boundaries, and some large ones, against OpenSSL.
TEST(Sha, MatchesOpenSslOnEveryLengthAroundTheBlocks) {
  std::mt19937_64 rng(1);
  for (const Algo& a : kAlgos) {
    std::vector<size_t> lengths;
    // Three blocks and one byte: 0 to 193 for a block of 64, and 0 to 385 for 128. That includes
    // the tails of 55 and 56 bytes, or 111 and 112 for SHA-512, where padding starts to need
    // another block.
    for (size_t n = 0; n <= size_t(3 * a.block + 1); ++n) lengths.push_back(n);
    for (size_t n : {size_t(4096), size_t(65535), size_t(1) << 20, (size_t(1) << 20) + 77}) lengths.push_back(n);
    for (size_t n : lengths) {
      Bytes msg = RandomBytes(rng, n);
      ASSERT_EQ(Digest(a, msg), Reference(a, msg)) << a.name << " length " << n;
    }
  }
}

TEST(Sha, PiecewiseUpdatesEqualOneUpdate) {
  std::mt19937_64 rng(2);
  for (const Algo& a : kAlgos) {
    for (int trial = 0; trial < 40; ++trial) {
      Bytes msg = RandomBytes(rng, rng() % 1200);
      std::vector<size_t> cuts;
      size_t left = msg.size();
      // The cap of 60 pieces ends the loop even if many empty ones are drawn; HashPieces passes on
      // the bytes not yet cut.
      while (left > 0 && cuts.size() < 60) {
        // Empty pieces, single bytes and runs across block ends.
        size_t n = (rng() % 4 == 0) ? rng() % 2 : rng() % (size_t(a.block) * 2 + 3);
        // Without this limit a late piece would reach past the end of the message, since the draw
        // goes up to two blocks and 2 bytes.
        if (n > left) n = left;
        cuts.push_back(n);
        left -= n;
      }
      u8 once[64], pieces[64];
      a.hash(msg.data(), i32(msg.size()), once);
      a.pieces(msg, cuts, pieces);
      ASSERT_EQ(ToHex(pieces, size_t(a.size)), ToHex(once, size_t(a.size))) << a.name << " trial " << trial;
    }
  }
}

TEST(Sha, ReusedContextAfterInitStartsAfresh) {
  Sha256 ctx;
  Sha256::Init(&ctx);
  // Leaves seven bytes and a count behind for the second Init to clear. If either survived, the
  // digest of "abc" below would differ.
  Sha256::Update(&ctx, "garbage", 7);
  u8 out[32];
  Sha256::Final(&ctx, out);
  Sha256::Init(&ctx);
  Sha256::Update(&ctx, "abc", 3);
  Sha256::Final(&ctx, out);
  EXPECT_EQ(ToHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The portable compressions and the SHA-extension ones must agree where the machine has both.
TEST(Sha, InstructionPathsMatchPortablePaths) {
  if (!ShaDetail::HasHw()) GTEST_SKIP() << "no SHA extensions on this processor";
  std::mt19937_64 rng(3);
  for (int blocks = 1; blocks <= 5; ++blocks) {
    Bytes data = RandomBytes(rng, size_t(64 * blocks));
    u32 portable1[5], hw1[5], portable256[8], hw256[8];
    // Random start states instead of the standard ones show that both versions continue from the
    // state they are given, as needed from the second block on.
    for (int i = 0; i < 8; ++i) portable256[i] = hw256[i] = u32(rng());
    for (int i = 0; i < 5; ++i) portable1[i] = hw1[i] = u32(rng());
    for (int b = 0; b < blocks; ++b) {
      u32 w[16];
      for (int i = 0; i < 16; ++i) {
        const u8* p = data.data() + 64 * b + 4 * i;
        // SHA reads its words big-endian: the bytes 61 62 63 80 become 0x61626380. The portable
        // functions take words already decoded, while the hardware ones get the raw bytes and must
        // do this themselves.
        w[i] = (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
      }
      // Both functions read the same w one after the other, so the first must leave it unchanged.
      ShaDetail::Sha1CompressWords(portable1, w);
      ShaDetail::Sha256CompressWords(portable256, w);
    }
    // The hardware functions take all blocks in one call and must carry the state from block to
    // block, which the portable side does through the loop above.
    ShaDetail::Sha1CompressBlocksHw(hw1, data.data(), blocks);
    ShaDetail::Sha256CompressBlocksHw(hw256, data.data(), blocks);
    // The state words are printed as they lie in memory, not as a digest. Both sides use the same
    // byte order, so equality holds all the same.
    EXPECT_EQ(ToHex(reinterpret_cast<u8*>(hw1), 20), ToHex(reinterpret_cast<u8*>(portable1), 20)) << blocks;
    EXPECT_EQ(ToHex(reinterpret_cast<u8*>(hw256), 32), ToHex(reinterpret_cast<u8*>(portable256), 32)) << blocks;
  }
}

TEST(Hmac, Rfc2202AndRfc4231Vectors) {
  for (const auto& r : ReadVectorFile("HMAC/rfc-2202-sha1.txt")) {
    if (!r.count("MD")) continue;
    // These files give the message only in hex, with no bit count, so FromHex is used without
    // RecordMessage.
    Bytes key = FromHex(r.at("Key")), msg = FromHex(r.at("Msg"));
    std::string keyText(key.begin(), key.end());
    // HmacSha1 takes a zero-terminated key; the published keys hold no zero byte.
    ASSERT_EQ(keyText.find('\0'), std::string::npos);
    u8 out[20];
    HmacSha1(keyText.c_str(), msg.data(), i32(msg.size()), out);
    EXPECT_EQ(ToHex(out, 20), r.at("MD")) << "key " << r.at("Key");
  }
  int count = 0;
  for (const auto& r : ReadVectorFile("HMAC/rfc-4231-sha256.txt")) {
    if (!r.count("MD")) continue;
    Bytes key = FromHex(r.at("Key")), msg = FromHex(r.at("Msg"));
    u8 out[32];
    HmacSha256(key.data(), i32(key.size()), msg.data(), i32(msg.size()), out);
    EXPECT_EQ(ToHex(out, 32), r.at("MD")) << "key " << r.at("Key");
    ++count;
  }
  EXPECT_GE(count, 6);  // the 131-byte keys that are hashed first are among them
}

TEST(Hmac, NullKeyIsTheEmptyKey) {
  u8 a[20], b[20];
  HmacSha1(nullptr, "data", 4, a);
  HmacSha1("", "data", 4, b);
  EXPECT_EQ(ToHex(a, 20), ToHex(b, 20));
  u8 ref[20];
  unsigned n = 0;
  // OpenSSL gets an empty text instead of a null key, so its result is that of a true zero-length
  // key, and it pins the value both calls above must reach.
  HMAC(EVP_sha1(), "", 0, reinterpret_cast<const u8*>("data"), 4, ref, &n);
  EXPECT_EQ(ToHex(a, 20), ToHex(ref, 20));
}

TEST(Hmac, MatchesOpenSslOverKeyAndDataLengths) {
  std::mt19937_64 rng(4);
  // 64 bytes is the block length of both hashes: shorter keys are filled up with zeros, and 65 is
  // the first length that is hashed first. Data of 55 bytes follows the 64-byte key block and just
  // fits with its padding into a second block.
  for (size_t keyLen : {0, 1, 20, 32, 63, 64, 65, 80, 131, 300}) {
    for (size_t dataLen : {0, 1, 55, 64, 65, 1000}) {
      Bytes key = RandomBytes(rng, keyLen), data = RandomBytes(rng, dataLen);
      // OpenSSL refuses a null key and null data together, which empty vectors give.
      key.reserve(1);
      // Reserving gives data() real storage while the size stays 0, so the length passed on is
      // still that of an empty input.
      data.reserve(1);
      u8 ours[32], ref[32];
      unsigned n = 0;
      HmacSha256(key.data(), i32(keyLen), data.data(), i32(dataLen), ours);
      HMAC(EVP_sha256(), key.data(), int(keyLen), data.data(), dataLen, ref, &n);
      EXPECT_EQ(ToHex(ours, 32), ToHex(ref, 32)) << "HMAC-SHA256 key " << keyLen << " data " << dataLen;

      // This runs after the SHA-256 comparison, which takes a length and can have zero bytes in
      // its key. The change is made in key itself, so HmacSha1 and OpenSSL both see the full
      // keyLen bytes.
      for (auto& c : key) c = c ? c : 1;  // HmacSha1 keys end at the first zero byte
      std::string keyText(key.begin(), key.end());
      HmacSha1(keyText.c_str(), data.data(), i32(dataLen), ours);
      HMAC(EVP_sha1(), key.data(), int(keyLen), data.data(), dataLen, ref, &n);
      // ours and ref still hold SHA-256 results beyond byte 20, so only the 20 bytes of SHA-1 are
      // compared.
      EXPECT_EQ(ToHex(ours, 20), ToHex(ref, 20)) << "HMAC-SHA1 key " << keyLen << " data " << dataLen;
    }
  }
}

}  // namespace
}  // namespace Core_Utils_Crypto_Sha_test
