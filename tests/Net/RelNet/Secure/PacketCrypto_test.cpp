/*
 * Checks the packet cipher, the datagram MAC and the address cookie, using OpenSSL as an
 * independent reference where it can serve as one. The cipher's block function is compared at
 * twenty rounds, which OpenSSL offers, and the keystream tests then use that function at the
 * twelve rounds packets get. The MAC is compared with a model built from MD5 pieces. Fixed seeds
 * make each run use the same keys and payloads.
 */
#include "Net/RelNet/Secure/PacketCrypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstring>
#include <vector>

#include "Net/RelNet/Secure/SecureTestUtil.h"
#include "Net/RelNet/Secure/SkeinHash.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // MD5_Transform: the reference compression

namespace Net_RelNet_Secure_PacketCrypto_test {
using namespace RelNet;
using namespace SecureTest;

namespace {

// OpenSSL's ChaCha20 (32-bit counter and 96-bit nonce in words 12-15) for any key words 4-11.
void ReferenceChaCha20Block(const u32 state[16], u8 out[64]) {
  // Encrypting 64 zero bytes yields the bare keystream block. Words 0-3 are not passed on, since
  // OpenSSL supplies its own constants; the caller's state must hold the same ones for the results
  // to agree.
  u8 key[32], iv[16], zeros[64] = {};
  std::memcpy(key, state + 4, 32);
  std::memcpy(iv, state + 12, 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key, iv), 1);
  int len = 0;
  ASSERT_EQ(EVP_EncryptUpdate(ctx, out, &len, zeros, 64), 1);
  EVP_CIPHER_CTX_free(ctx);
}

void ReferenceMd5Compress(u32 h[4], const u8 block[64]) {
  MD5_CTX ctx;
  MD5_Init(&ctx);
  // Replaces the initial values set by MD5_Init, so that the compression continues from the
  // caller's chaining state.
  ctx.A = h[0], ctx.B = h[1], ctx.C = h[2], ctx.D = h[3];
  MD5_Transform(&ctx, block);
  h[0] = ctx.A, h[1] = ctx.B, h[2] = ctx.C, h[3] = ctx.D;
}

// The datagram MAC rebuilt from OpenSSL's MD5: the inner chain is plain MD5 of the key block, the IV
// and the payload; the outer step chains from the inner key state.
void ReferenceDatagramMac(const u8 key[32], u64 iv, const u8* payload, size_t n, u8 out[16]) {
  // The inner message is a 64-byte key block (32 key bytes, 32 bytes of 0x36), the 8-byte IV and
  // the payload. MD5() appends the padding.
  std::vector<u8> inner(64 + 8 + n);
  std::memcpy(inner.data(), key, 32);
  std::memset(inner.data() + 32, 0x36, 32);
  std::memcpy(inner.data() + 64, &iv, 8);
  // An empty payload may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) std::memcpy(inner.data() + 72, payload, n);
  u8 innerDigest[16];
  MD5(inner.data(), inner.size(), innerDigest);

  // Starts from MD5's standard initial state and runs three blocks: the key with 0x36 fill, the
  // key with 0x5C fill, and the padded inner digest.
  u32 state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  u8 block[64];
  std::memcpy(block, key, 32);
  std::memset(block + 32, 0x36, 32);
  ReferenceMd5Compress(state, block);
  std::memset(block + 32, 0x5C, 32);
  ReferenceMd5Compress(state, block);
  std::memset(block, 0, 64);
  std::memcpy(block, innerDigest, 16);
  block[16] = 0x80;
  // The length field counts only the 16 digest bytes, 128 bits, and not the two key blocks before
  // them. A plain MD5() call would count those too, so this step has to use the raw compression.
  block[56] = 128;
  ReferenceMd5Compress(state, block);
  std::memcpy(out, state, 16);
}

}  // namespace

TEST(PacketCipher, BlockFunctionMatchesChaCha20AtTwentyRounds) {
  TestRng rng(1);
  for (int i = 0; i < 8; ++i) {
    u32 state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    rng.Fill(state + 4, 48);
    u8 ours[64], ref[64];
    // The last argument counts double rounds: 10 gives the twenty rounds of the reference, and 6
    // further down gives twelve.
    PacketDetail::ChaChaBlock(state, ours, 10);
    ReferenceChaCha20Block(state, ref);
    EXPECT_EQ(std::memcmp(ours, ref, 64), 0);
  }
}

TEST(PacketCipher, KeystreamIsTwelveRoundBlocksFromCounterOne) {
  TestRng rng(2);
  u8 key[32], prepared[48];
  rng.Fill(key, 32);
  PacketCipher::PrepareKey(key, 32, prepared);
  const u64 iv = 0x1122334455667788ull;
  // The data is all zero, so encryption leaves the keystream itself. 130 bytes span two full
  // blocks and 2 bytes of a third.
  std::vector<u8> data(130, 0);
  PacketCipher::CryptDatagram(prepared, iv, data.data(), data.size());
  for (u32 blk = 0; blk < 3; ++blk) {
    u32 in[16];
    std::memcpy(in, prepared, 48);
    // The counter starts at 1. The IV's low half goes to word 14 (0x55667788 here) and its high
    // half to word 15 (0x11223344).
    in[12] = blk + 1, in[13] = 0, in[14] = static_cast<u32>(iv), in[15] = static_cast<u32>(iv >> 32);
    u8 ks[64];
    PacketDetail::ChaChaBlock(in, ks, 6);
    const size_t n = blk < 2 ? 64 : 2;
    EXPECT_EQ(std::memcmp(data.data() + 64 * blk, ks, n), 0) << blk;
  }
  // A partial block's remaining keystream is dropped: the next call starts a new block.
  u32 block[16];
  std::memcpy(block, prepared, 48);
  // Crypt raises the counter before each block, so starting from 0 the 10-byte piece uses block 1
  // and the 54-byte piece uses block 2. The second piece therefore matches the data from offset
  // 64, not from offset 10.
  block[12] = block[13] = 0;
  block[14] = static_cast<u32>(iv), block[15] = static_cast<u32>(iv >> 32);
  u8 piece[64] = {};
  PacketCipher::Crypt(block, piece, 10);
  PacketCipher::Crypt(block, piece + 10, 54);
  EXPECT_EQ(block[12], 2u);
  EXPECT_EQ(std::memcmp(piece, data.data(), 10), 0);
  EXPECT_EQ(std::memcmp(piece + 10, data.data() + 64, 54), 0);
}

TEST(PacketCipher, CryptTwiceRestoresAndKeysMatter) {
  TestRng rng(3);
  u8 key[32], other[32], k1[48], k2[48];
  rng.Fill(key, 32);
  std::memcpy(other, key, 32);
  // Changes one bit in the last key byte, so the test fails if the end of the key is ignored.
  other[31] ^= 1;
  PacketCipher::PrepareKey(key, 32, k1);
  PacketCipher::PrepareKey(other, 32, k2);
  for (size_t len : {0u, 1u, 63u, 64u, 65u, 1400u}) {
    std::vector<u8> plain(len), buf(len), buf2(len);
    rng.Fill(plain.data(), len);
    buf = plain;
    PacketCipher::CryptDatagram(k1, 42, buf.data(), len);
    if (len) {
      EXPECT_NE(buf, plain);
    }
    // Decryption works in place, so the ciphertext is kept here for the attempt with the other
    // key.
    buf2 = buf;
    PacketCipher::CryptDatagram(k1, 42, buf.data(), len);
    EXPECT_EQ(buf, plain) << len;
    // On very short data a wrong key could restore the plaintext by chance, so those checks need
    // at least 8 bytes.
    if (len >= 8) {
      PacketCipher::CryptDatagram(k2, 42, buf2.data(), len);
      EXPECT_NE(buf2, plain);
      buf = plain;
      PacketCipher::CryptDatagram(k1, 43, buf.data(), len);
      std::vector<u8> at42 = plain;
      PacketCipher::CryptDatagram(k1, 42, at42.data(), len);
      EXPECT_NE(buf, at42);  // the IV changes the keystream
    }
  }
}

TEST(PacketCipher, PrepareKeyCombinesWholeKeyWordsOnly) {
  u8 zero[48] = {}, base[48], key[48], out[48];
  PacketCipher::PrepareKey(zero, 48, base);
  for (int i = 0; i < 48; ++i) key[i] = static_cast<u8>(i * 7 + 1);
  // The word count is length / 4 rounded down, with a limit of 12: 5 bytes give one word, 3 give
  // none. Length 60 must stop at twelve words, because the key array holds only 48 bytes.
  struct {
    u32 length, words;
  } cases[] = {{32, 8}, {5, 1}, {3, 0}, {48, 12}, {60, 12}};
  for (auto c : cases) {
    PacketCipher::PrepareKey(key, c.length, out);
    for (u32 w = 0; w < 12; ++w) {
      u32 got, b, k;
      std::memcpy(&got, out + 4 * w, 4);
      std::memcpy(&b, base + 4 * w, 4);
      std::memcpy(&k, key + 4 * w, 4);
      // Words covered by the key are XORed into the base; those past its end must keep the base
      // value.
      EXPECT_EQ(got, w < c.words ? b ^ k : b) << c.length << " word " << w;
    }
  }
}

TEST(PacketMac, DatagramMacMatchesMd5Model) {
  TestRng rng(4);
  u8 key[32];
  rng.Fill(key, 32);
  PacketMac mac;
  mac.SetKeyBytes(key);
  // The IV adds 8 bytes, so these lengths surround MD5's block edges: payload 47 ends at byte 55,
  // where the padding still fits, 48 ends at 56 and needs an extra block, and 56 fills a block
  // exactly. 119 and 120 do the same one block later.
  for (size_t len : {0u, 1u, 47u, 48u, 55u, 56u, 57u, 64u, 119u, 120u, 1400u}) {
    std::vector<u8> payload(len);
    rng.Fill(payload.data(), len);
    const u64 iv = rng.Next();
    u8 ours[4], ref[16];
    mac.DatagramMac(iv, payload.data(), len, ours);
    ReferenceDatagramMac(key, iv, payload.data(), len, ref);
    EXPECT_EQ(std::memcmp(ours, ref, 4), 0) << len;
    // The interface path gives the whole digest.
    PacketMac stage(mac);
    ASSERT_TRUE(stage.BeginMAC());
    stage.Crunch(&iv, 8);
    stage.Crunch(payload.data(), len);
    stage.End();
    u8 digest[20] = {};
    stage.Generate(digest, 20);
    EXPECT_EQ(std::memcmp(digest, ref, 16), 0) << len;
    EXPECT_EQ(digest[16], 0);  // at most 16 bytes are copied
  }
}

TEST(PacketMac, AnyFlippedBitChangesTheMac) {
  TestRng rng(5);
  u8 key[32];
  rng.Fill(key, 32);
  PacketMac mac;
  mac.SetKeyBytes(key);
  std::vector<u8> payload(40);
  rng.Fill(payload.data(), payload.size());
  const u64 iv = 1000;
  u8 ref[4], got[4];
  mac.DatagramMac(iv, payload.data(), payload.size(), ref);
  for (size_t bit = 0; bit < payload.size() * 8; ++bit) {
    payload[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
    mac.DatagramMac(iv, payload.data(), payload.size(), got);
    EXPECT_NE(std::memcmp(ref, got, 4), 0) << bit;
    // Flips the bit back, so each pass differs from the reference by a single bit.
    payload[bit / 8] ^= static_cast<u8>(1u << (bit % 8));
  }
  for (int bit = 0; bit < 64; ++bit) {
    mac.DatagramMac(iv ^ (1ull << bit), payload.data(), payload.size(), got);
    EXPECT_NE(std::memcmp(ref, got, 4), 0) << "iv bit " << bit;
  }
  // Nothing after the payload counts.
  std::vector<u8> longer = payload;
  longer.push_back(0xEE);
  // Passes the old length of 40 with the longer buffer, so the added byte must not be read into
  // the MAC.
  mac.DatagramMac(iv, longer.data(), payload.size(), got);
  EXPECT_EQ(std::memcmp(ref, got, 4), 0);
  // A different key gives a different MAC; an empty payload still has one.
  key[0] ^= 1;
  PacketMac other;
  other.SetKeyBytes(key);
  other.DatagramMac(iv, payload.data(), payload.size(), got);
  EXPECT_NE(std::memcmp(ref, got, 4), 0);
  u8 empty1[4], empty2[4];
  // A null payload is allowed with length 0; the IV alone then makes the two MACs differ.
  mac.DatagramMac(1, nullptr, 0, empty1);
  mac.DatagramMac(2, nullptr, 0, empty2);
  EXPECT_NE(std::memcmp(empty1, empty2, 4), 0);
}

TEST(PacketMac, KeyComesFromSkeinOutputAndOtherStagesAreRefused) {
  SkeinHash h;
  ASSERT_TRUE(h.BeginKey(256));
  h.Crunch("connection", 10);
  h.End();
  u8 key[32];
  // The 32 key bytes are drawn from a copy so that h is still unread when SetKey takes its key
  // from it. Both objects must then hold the same key.
  SkeinHash copy(h);
  copy.Generate(key, 32);
  PacketMac fromHash, fromBytes;
  EXPECT_TRUE(fromHash.SetKey(&h));
  fromBytes.SetKeyBytes(key);
  u8 a[4], b[4];
  fromHash.DatagramMac(9, "abc", 3, a);
  fromBytes.DatagramMac(9, "abc", 3, b);
  EXPECT_EQ(std::memcmp(a, b, 4), 0);
  EXPECT_FALSE(fromHash.SetKey(nullptr));
  EXPECT_FALSE(fromHash.BeginKey(256));
  EXPECT_FALSE(fromHash.BeginKDF());
  EXPECT_FALSE(fromHash.BeginPRNG());
}

// The published Salsa20 double-round example.
TEST(AddressCookie, SalsaDoubleRoundMatchesPublishedExample) {
  u32 x[16] = {1};
  PacketDetail::SalsaDoubleRound(x);
  const u32 expect[16] = {0x8186a22d, 0x0040a284, 0x82479210, 0x06929051, 0x08000090, 0x02402200,
                          0x00004000, 0x00800000, 0x00010200, 0x20400000, 0x08008104, 0x00000000,
                          0x20500000, 0xa0000040, 0x0008180a, 0x612a8020};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(x[i], expect[i]) << i;
}

TEST(AddressCookie, CookieDependsOnKeyAddressAndEpoch) {
  TestRng rng(6);
  u8 key[64], addr[16];
  rng.Fill(key, 64);
  rng.Fill(addr, 16);
  const u32 c = MakeCookie(key, addr, 1234);
  EXPECT_EQ(c, MakeCookie(key, addr, 1234));
  EXPECT_NE(c, MakeCookie(key, addr, 1235));
  // Each address byte is changed alone and restored, so every one of the 16 must influence the
  // cookie.
  for (int i = 0; i < 16; ++i) {
    addr[i] ^= 0x01;
    EXPECT_NE(c, MakeCookie(key, addr, 1234)) << i;
    addr[i] ^= 0x01;
  }
  key[63] ^= 0x80;
  EXPECT_NE(c, MakeCookie(key, addr, 1234));
}

TEST(AddressCookie, AcceptsItsAddressForSixteenEpochs) {
  TestRng rng(7);
  u8 key[64], addr[16], other[16];
  rng.Fill(key, 64);
  rng.Fill(addr, 16);
  std::memcpy(other, addr, 16);
  other[2] ^= 4;  // another port
  EXPECT_EQ(AddressCookie::Epoch(1000), 4u);
  // Issue epochs at every position of the low four bits, and across the 32-bit wrap.
  for (u32 issued : {1000u, 1001u, 1007u, 1008u, 1015u, 1016u, 0xFFFFFFF8u, 0u}) {
    const u32 cookie = AddressCookie::Issue(key, addr, issued);
    for (u32 age = 0; age <= 15; ++age)
      EXPECT_TRUE(AddressCookie::Verify(key, addr, cookie, issued + age)) << issued << "+" << age;
    // After 16 epochs the low four bits are the same as at issue, so comparing those bits alone
    // would accept the cookie again. An epoch before the issue is refused as well.
    EXPECT_FALSE(AddressCookie::Verify(key, addr, cookie, issued + 16)) << issued;
    EXPECT_FALSE(AddressCookie::Verify(key, addr, cookie, issued + 40)) << issued;
    EXPECT_FALSE(AddressCookie::Verify(key, addr, cookie, issued - 1)) << issued;
    EXPECT_FALSE(AddressCookie::Verify(key, other, cookie, issued)) << issued;
    EXPECT_FALSE(AddressCookie::Verify(key, addr, cookie ^ 0x100, issued)) << issued;
  }
}
}  // namespace Net_RelNet_Secure_PacketCrypto_test
