/*
 * Compares MD5 digests with the published suite and with OpenSSL, then drives the block function
 * and the finishing step directly on a context filled by hand. That last test fixes what Hash
 * relies on: whole blocks first, then the tail in the buffer, then Final.
 */
#include "Core/Utils/Crypto/Md5.h"

#include <openssl/evp.h>

#include <cstring>

#include "Core/Utils/Crypto/CryptoTestUtil.h"

namespace Core_Utils_Crypto_Md5_test {
using namespace CryptoTest;

namespace {

std::string Md5Hex(const Bytes& msg) {
  u8 out[16];
  Md5::Hash(msg.data(), u32(msg.size()), out);
  return ToHex(out, 16);
}

TEST(Md5, Rfc1321Suite) {
  int count = 0;
  for (const auto& r : ReadVectorFile("hashes/MD5/rfc-1321.txt")) {
    EXPECT_EQ(Md5Hex(RecordMessage(r)), r.at("MD")) << "Len = " << r.at("Len");
    ++count;
  }
  EXPECT_EQ(count, 7);  // the suite of appendix A.5, the empty message included
}

TEST(Md5, MatchesOpenSslAroundThePaddingBoundaries) {
  std::mt19937_64 rng(5);
  std::vector<size_t> lengths;
  // Lengths 0 to 200 pass tails of 55 and 56 bytes several times, the point where the end mark and
  // the 8-byte length stop fitting into one block.
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  lengths.push_back(100000);
  for (size_t n : lengths) {
    Bytes msg = RandomBytes(rng, n);
    u8 ref[16];
    unsigned len = 0;
    ASSERT_EQ(EVP_Digest(msg.data(), n, ref, &len, EVP_md5(), nullptr), 1);
    ASSERT_EQ(Md5Hex(msg), ToHex(ref, 16)) << "length " << n;
  }
}

TEST(Md5, ProcessBlocksAndFinalLeaveAZeroContext) {
  // Built by hand the way Hash does it, over 56 bytes + 64: the tail needs a second padding block.
  Bytes msg(120);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = u8(i * 7);
  Md5 ctx;
  // A nonzero fill shows that the zeros found at the end were written by Final.
  std::memset(&ctx, 0xAB, sizeof(ctx));
  ctx.a = 0x67452301;
  ctx.b = 0xefcdab89;
  ctx.c = 0x98badcfe;
  ctx.d = 0x10325476;
  // The total counts bytes: 64 processed plus 56 in the buffer.
  ctx.lo = 120;
  ctx.hi = 0;
  const u8* end = Md5::ProcessBlocks(&ctx, msg.data(), 64);
  EXPECT_EQ(end, msg.data() + 64);
  std::memcpy(ctx.buffer, end, 56);
  u8 out[16];
  Md5::Final(out, &ctx);
  EXPECT_EQ(ToHex(out, 16), Md5Hex(msg));
  const u8* raw = reinterpret_cast<const u8*>(&ctx);
  for (size_t i = 0; i < sizeof(ctx); ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace Core_Utils_Crypto_Md5_test
