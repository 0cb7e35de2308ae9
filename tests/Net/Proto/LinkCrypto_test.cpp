// The link cipher's primitives and framing: Poly1305 against RFC 8439, ChaCha20 and the sealed message
// against OpenSSL's implementations of the same functions, HKDF against RFC 5869.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Utils/Crypto/ChaCha20.h"
#include "Core/Utils/Crypto/Sha.h"
#include "Net/Proto/Poly1305.h"
#include "Net/Proto/ProtoWire.h"

namespace Net_Proto_LinkCrypto_test {
namespace {

// Separators are skipped one character at a time and everything else is read in pairs, so "0a:ff"
// gives the bytes 0x0a and 0xff. The loop stops when fewer than two characters remain, so a lone
// last digit is dropped without an error. A pair that does not start with a hex digit makes
// std::stoi throw.
std::vector<u8> Hex(const char* text) {
  std::vector<u8> out;
  for (const char* p = text; p[0] && p[1];) {
    if (*p == ' ' || *p == ':') {
      ++p;
      continue;
    }
    out.push_back(u8(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// The same seed gives the same bytes on every platform, because the standard fixes the output of
// mt19937. Tests rely on this to rebuild a plaintext later instead of keeping a copy. Two calls
// with one seed share a common prefix, so a key and its data need different seeds.
std::vector<u8> RandomBytes(size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(n);
  for (auto& b : v) b = u8(rng());
  return v;
}

std::vector<u8> OpenSslPoly1305(const u8 key[32], const std::vector<u8>& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  EXPECT_EQ(EVP_MAC_init(ctx, key, 32, nullptr), 1);
  EVP_MAC_update(ctx, data.data(), data.size());
  std::vector<u8> tag(16);
  size_t n = 0;
  EVP_MAC_final(ctx, tag.data(), &n, 16);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return tag;
}

// OpenSSL's ChaCha20 takes a 16-byte IV that is state words 12-15, which is the 64-bit counter and
// 64-bit nonce of the original form as long as the counter stays below 2^32.
void OpenSslChaCha(const u8 key[32], u32 counter, u64 nonce, u8* data, size_t n) {
  // Bytes 4 to 7 stay zero and form the high half of the 64-bit counter. The copies below use the
  // host's byte order, which matches the cipher's little-endian state words only on a
  // little-endian host.
  u8 iv[16] = {};
  std::memcpy(iv, &counter, 4);
  std::memcpy(iv + 8, &nonce, 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key, iv);
  int out = 0;
  // Encrypts in place, which OpenSSL allows when input and output are the same pointer. Since the
  // cipher only XORs, a buffer of zeros comes back as the bare keystream; several tests use it
  // that way.
  EVP_EncryptUpdate(ctx, data, &out, data, int(n));
  EVP_CIPHER_CTX_free(ctx);
}

std::vector<u8> Tag(const std::vector<u8>& key, const std::vector<u8>& msg) {
  std::vector<u8> tag(16);
  Poly1305::Mac(key.data(), msg.data(), msg.size(), tag.data());
  return tag;
}

}  // namespace

TEST(Poly1305, PublishedVectors) {
  struct Case {
    const char* what;
    const char* key;
    std::vector<u8> msg;
    const char* tag;
  };
  const char* text = "Cryptographic Forum Research Group";
  // The terminator is left out, giving 34 bytes: two whole 16-byte blocks and a tail of two, so
  // this vector also covers the padding of a short last block.
  const std::vector<u8> textBytes(text, text + std::strlen(text));
  // Each key is r in its first 16 bytes and s in the last 16. For "h wraps to p", the block with
  // its added top bit is 2^129 - 1; times r = 2 that is 2^130 - 2, which reduces to 3. For "h
  // below p by few" the product is 2^130 - 6, one less than the prime, so it must not be reduced
  // and its low 128 bits start with 0xfa.
  const Case cases[] = {
      {"RFC 8439 2.5.2", "85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b", textBytes,
       "a8061dc1305136c6c22b8baf0c0127a9"},
      {"all zero", "0000000000000000000000000000000000000000000000000000000000000000", std::vector<u8>(64, 0),
       "00000000000000000000000000000000"},
      // Carries of h past 2^130 - 5 and the final reduction (RFC 8439 appendix A.3, vectors 5 to 9).
      {"h wraps to p", "0200000000000000000000000000000000000000000000000000000000000000",
       Hex("ffffffffffffffffffffffffffffffff"), "03000000000000000000000000000000"},
      {"s carries out", "02000000000000000000000000000000ffffffffffffffffffffffffffffffff",
       Hex("02000000000000000000000000000000"), "03000000000000000000000000000000"},
      {"h just above p", "0100000000000000000000000000000000000000000000000000000000000000",
       Hex("fffffffffffffffffffffffffffffffff0ffffffffffffffffffffffffffffff11000000000000000000000000000000"),
       "05000000000000000000000000000000"},
      {"h equals p", "0100000000000000000000000000000000000000000000000000000000000000",
       Hex("fffffffffffffffffffffffffffffffffbfefefefefefefefefefefefefefefe01010101010101010101010101010101"),
       "00000000000000000000000000000000"},
      {"RFC 8439 A.3 vector 11", "0100000000000000040000000000000000000000000000000000000000000000",
       Hex("e33594d7505e43b900000000000000003394d7505e4379cd010000000000000000000000000000000000000000000000"),
       "13000000000000000000000000000000"},
      {"h below p by few", "0200000000000000000000000000000000000000000000000000000000000000",
       Hex("fdffffffffffffffffffffffffffffff"), "faffffffffffffffffffffffffffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tag(Hex(c.key), c.msg), Hex(c.tag)) << c.what;
}

TEST(Poly1305, PiecesGiveTheSameTagAsOneUpdate) {
  const std::vector<u8> key = RandomBytes(32, 1), data = RandomBytes(300, 2);
  const std::vector<u8> whole = Tag(key, data);
  // The one-shot tag is checked against OpenSSL first, so the loop below compares with a value
  // known to be right and not just with another result of the same code.
  EXPECT_EQ(whole, OpenSslPoly1305(key.data(), data));
  // The sizes sit around the 16-byte block: 15 leaves a block one byte short and 17 carries one
  // byte over, so the state has to buffer partial blocks between calls. The 300 bytes end in a
  // 12-byte tail, which Finish must handle.
  for (u32 piece : {1u, 15u, 16u, 17u}) {
    Poly1305State st;
    Poly1305::Init(st, key.data());
    for (size_t at = 0; at < data.size(); at += piece)
      Poly1305::Update(st, data.data() + at, std::min<size_t>(piece, data.size() - at));
    std::vector<u8> tag(16);
    Poly1305::Finish(st, tag.data());
    EXPECT_EQ(tag, whole) << "pieces of " << piece;
  }
}

TEST(Poly1305, EmptyMessageGivesTheKeysSecondHalf) {
  const std::vector<u8> key = RandomBytes(32, 3);
  // With no blocks the accumulator stays zero, and the tag is zero plus s, the key's bytes 16 to
  // 31.
  EXPECT_EQ(Tag(key, {}), std::vector<u8>(key.begin() + 16, key.end()));
}

TEST(Poly1305, AgreesWithOpenSslOverLengths) {
  for (size_t n : {1, 15, 16, 17, 31, 32, 33, 64, 255, 1000, 4096}) {
    // Key and data use different seeds; with one seed the data would begin with the key's own
    // bytes.
    const std::vector<u8> key = RandomBytes(32, u32(n)), data = RandomBytes(n, u32(n + 7));
    EXPECT_EQ(Tag(key, data), OpenSslPoly1305(key.data(), data)) << n;
  }
}

TEST(ChaCha20, AgreesWithOpenSslAcrossBlockAndLaneSizes) {
  const std::vector<u8> key = RandomBytes(32, 9);
  // Around one block, the four- and eight-block lane groups and their remainders.
  for (size_t n : {1, 63, 64, 65, 255, 256, 257, 511, 512, 513, 767, 1024, 1600, 4103}) {
    std::vector<u8> ours = RandomBytes(n, u32(n)), theirs = ours;
    u32 state[16];
    ChaCha20::InitState(state, key.data(), 5, 0x0102030405060708ull);
    ChaCha20::Xor(state, ours.data(), i64(n));
    OpenSslChaCha(key.data(), 5, 0x0102030405060708ull, theirs.data(), n);
    EXPECT_EQ(ours, theirs) << n;
    // The count rounds up: 64 bytes move the counter from 5 to 6, and 65 bytes move it to 7.
    EXPECT_EQ(state[12], 5 + (n + 63) / 64) << "one block counted per block begun, " << n;
  }
}

// Blocks one at a time through the plain block function, as the reference for the vector lanes.
TEST(ChaCha20, LanesCarryTheCounterIntoItsHighWord) {
  const std::vector<u8> key = RandomBytes(32, 14);
  // Seven blocks use the low words 0xFFFFFFF9 to 0xFFFFFFFF; the eighth has low word 0 and high
  // word 1.
  const u64 start = 0xFFFFFFF9ull;  // the low word wraps inside a group of lanes
  std::vector<u8> ours(40 * 64 + 5, 0), ref(ours.size(), 0);
  u32 state[16];
  ChaCha20::InitState(state, key.data(), start, 77);
  ChaCha20::Xor(state, ours.data(), i64(ours.size()));
  // The buffer holds 40 whole blocks and 5 bytes, so 41 are counted: the end value is 0x100000022,
  // with 0x22 in word 12 and the carry in word 13.
  EXPECT_EQ(u64(state[12]) | (u64(state[13]) << 32), start + 41);
  for (u64 b = 0; b * 64 < ref.size(); ++b) {
    u32 one[16];
    // The state is set up afresh with a 64-bit sum for each block, so the reference does not
    // depend on how Block or Xor advance the counter. OpenSslChaCha cannot serve here, as it takes
    // only a 32-bit counter.
    ChaCha20::InitState(one, key.data(), start + b, 77);
    u8 block[64];
    ChaCha20::Block(one, block, 10);
    for (u64 i = 0; i < 64 && b * 64 + i < ref.size(); ++i) ref[b * 64 + i] ^= block[i];
  }
  EXPECT_EQ(ours, ref);
}

TEST(ChaCha20, KeystreamOfArbitraryBlocks) {
  const std::vector<u8> key = RandomBytes(32, 15);
  for (u32 count : {1u, 3u, 16u, 19u}) {
    std::vector<std::array<u64, 2>> cn(count);
    // Each block gets its own counter (1, 6, 11 and so on) and its own nonce, so an implementation
    // that shares either across a group of lanes fails. The multiplier is odd, which keeps the
    // nonces distinct modulo 2^64.
    for (u32 j = 0; j < count; ++j) cn[j] = {u64(j * 5 + 1), ~u64(j) * 0x9E3779B97F4A7C15ull};
    std::vector<u8> out(64 * count);
    // The cast views the vector as an array of u64 pairs, which relies on std::array<u64, 2> being
    // laid out as two adjacent words.
    ChaCha20::Keystream(key.data(), reinterpret_cast<const u64(*)[2]>(cn.data()), count, out.data());
    for (u32 j = 0; j < count; ++j) {
      u32 one[16];
      ChaCha20::InitState(one, key.data(), cn[j][0], cn[j][1]);
      u8 block[64];
      ChaCha20::Block(one, block, 10);
      EXPECT_EQ(0, std::memcmp(block, out.data() + 64 * j, 64)) << count << " block " << j;
    }
  }
}

TEST(ChaCha20, PartialBlockDropsTheRestOfItsKeystream) {
  const std::vector<u8> key = RandomBytes(32, 10);
  std::vector<u8> a(4 + 64, 0), expect(128, 0);
  u32 state[16];
  ChaCha20::InitState(state, key.data(), 0, 42);
  // These 4 bytes use up block 0; its other 60 keystream bytes are never output. A caller that
  // splits one stream over several Xor calls must therefore cut it at multiples of 64 to get the
  // same result as a single call.
  ChaCha20::Xor(state, a.data(), 4);
  ChaCha20::Xor(state, a.data() + 4, 64);
  OpenSslChaCha(key.data(), 0, 42, expect.data(), expect.size());
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 4, expect.begin()));
  EXPECT_TRUE(std::equal(a.begin() + 4, a.end(), expect.begin() + 64)) << "the second call starts block 1";
}

TEST(HkdfSha256, Rfc5869FirstCase) {
  const std::vector<u8> ikm(22, 0x0b), salt = Hex("000102030405060708090a0b0c"), info = Hex("f0f1f2f3f4f5f6f7f8f9");
  std::vector<u8> okm(42);
  // 42 bytes are more than one 32-byte SHA-256 output, so the expand step has to chain a second
  // block and cut it to 10 bytes.
  HkdfSha256(salt.data(), i32(salt.size()), ikm.data(), i32(ikm.size()), info.data(), i32(info.size()), okm.data(), 42);
  EXPECT_EQ(okm, Hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
}

// The sealed message built step by step from OpenSSL's ChaCha20 and Poly1305.
TEST(LinkCipher, SealMatchesTheFormBuiltFromReferencePrimitives) {
  const std::vector<u8> key = RandomBytes(32, 11);
  for (u32 n : {0u, 1u, 60u, 200u, 4096u}) {
    // The counter is the cipher's nonce, so each size uses a different one under the shared key.
    const u64 counter = 7 + n;
    std::vector<u8> payload = RandomBytes(n, n + 1);
    // Bytes 0 to 3 are room for the signature, 4 to 7 the little-endian size, 8 and 9 the code,
    // and 10 the channel. For n = 4096 the size bytes are 0x00, 0x10, 0x00, 0x00.
    u8 header[12] = {0, 0, 0, 0, u8(n), u8(n >> 8), 0, 0, 0x34, 0x12, 3, 0x99};
    std::vector<u8> refPayload = payload;
    u8 refHeader[12];
    std::memcpy(refHeader, header, 12);
    std::vector<u8> stream(64 + n, 0);
    OpenSslChaCha(key.data(), 0, counter, stream.data(), stream.size());
    // Only header bytes 8 to 11 are encrypted, with the first four bytes of block 0. The size word
    // stays readable, and the payload starts at block 1, so the rest of block 0 is unused.
    for (int i = 0; i < 4; ++i) refHeader[8 + i] ^= stream[i];
    for (u32 i = 0; i < n; ++i) refPayload[i] ^= stream[64 + i];
    std::vector<u8> macKey(64, 0);
    // The MAC key comes from the complemented counter, which can never equal the counter itself,
    // so it does not share this message's keystream. Poly1305 uses the first 32 of the 64 bytes.
    OpenSslChaCha(key.data(), 0, ~counter, macKey.data(), 64);
    std::vector<u8> signedBytes(refHeader, refHeader + 12);
    // The tag is computed with the signature field as zero, because the tag itself is stored
    // there. It covers the header and payload after encryption, and just its first four bytes are
    // kept.
    std::memset(signedBytes.data(), 0, 4);
    signedBytes.insert(signedBytes.end(), refPayload.begin(), refPayload.end());
    const std::vector<u8> tag = OpenSslPoly1305(macKey.data(), signedBytes);
    std::memcpy(refHeader, tag.data(), 4);

    ProtoWire::Seal(key.data(), counter, header, payload.data(), n);
    EXPECT_EQ(0, std::memcmp(header, refHeader, 12)) << n;
    EXPECT_EQ(payload, refPayload) << n;

    const std::vector<u8> sealed = payload;
    EXPECT_TRUE(ProtoWire::Open(key.data(), counter, header, payload.data(), n));
    EXPECT_EQ(header[8], 0x34);
    EXPECT_EQ(header[11], 0x99);
    EXPECT_EQ(payload, RandomBytes(n, n + 1));
    // The wrong counter (a message missed or added) fails and changes nothing.
    std::memcpy(header, refHeader, 12);
    // The successful Open above decrypted in place, so header and payload are both put back to
    // their sealed form before the failing attempt.
    payload = sealed;
    EXPECT_FALSE(ProtoWire::Open(key.data(), counter + 1, header, payload.data(), n));
    EXPECT_EQ(payload, sealed);
  }
}

TEST(LinkCipher, SizeWordIsCoveredByTheTag) {
  const std::vector<u8> key = RandomBytes(32, 12);
  std::vector<u8> payload = RandomBytes(40, 13);
  u8 header[12] = {0, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0};
  ProtoWire::Seal(key.data(), 1, header, payload.data(), 40);
  // Byte 7 is the top byte of the little-endian size word, so this sets bit 30 and leaves the
  // length of 40 as it was. Open still gets 40 as its length argument, so only the tag can notice
  // the change.
  header[7] ^= 0x40;  // the COMPRESSED flag turned on in transit
  EXPECT_FALSE(ProtoWire::Open(key.data(), 1, header, payload.data(), 40));
}
}  // namespace Net_Proto_LinkCrypto_test
