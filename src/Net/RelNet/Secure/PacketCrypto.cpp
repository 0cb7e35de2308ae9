/*
 * Protects datagrams with a ChaCha-based stream cipher and a short MD5-based MAC, and makes
 * address cookies that can be checked without stored state. The cipher takes a 48-byte prepared
 * key plus a per-datagram iv, and the MAC takes that iv as the first bytes of its message.
 * PacketMac compresses its key once into an inner and an outer state, so that each message starts
 * from copies of them. Its streaming order is BeginMAC, Crunch, End, Generate, while DatagramMac
 * does the whole sequence on a private copy.
 */
#include "Net/RelNet/Secure/PacketCrypto.h"

#include <cstring>

#include "Core/Utils/Crypto/ChaCha20.h"
#include "Core/Utils/Crypto/Md5.h"
#include "Core/Utils/Crypto/SecureMemory.h"
#include "Net/RelNet/Secure/SkeinHash.h"

namespace RelNet {

namespace {

// The mask keeps the right shift below 32: for n = 0 it shifts by 0, where a shift by 32 would be
// undefined.
inline u32 Rotl32(u32 x, u32 n) { return (x << n) | (x >> ((32 - n) & 31)); }

// The copy permits unaligned input. Bytes are taken in host order, so the little-endian result
// relies on a little-endian platform.
inline u32 LoadLe32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// The cipher's constant block: words 0-7 (where a 32-byte key lands) and words 8-11, which stay as
// they are for the connection keys.
constexpr u32 kCipherConstant[12] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c,
                                     0x1f83d9ab, 0x5be0cd19, 0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// Starting value of the MAC's inner chain.
constexpr u32 kMacIv0[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

inline void SalsaQuarter(u32& y0, u32& y1, u32& y2, u32& y3) {
  y1 ^= Rotl32(y0 + y3, 7);
  y2 ^= Rotl32(y1 + y0, 9);
  y3 ^= Rotl32(y2 + y1, 13);
  y0 ^= Rotl32(y3 + y2, 18);
}

}  // namespace

namespace PacketDetail {

void ChaChaBlock(const u32 in[16], u8 out[64], int doubleRounds) { ChaCha20::Block(in, out, doubleRounds); }

// One pass over the columns of the 4x4 state, then one over its rows, each quarter starting at its
// diagonal word.
void SalsaDoubleRound(u32 x[16]) {
  SalsaQuarter(x[0], x[4], x[8], x[12]);
  SalsaQuarter(x[5], x[9], x[13], x[1]);
  SalsaQuarter(x[10], x[14], x[2], x[6]);
  SalsaQuarter(x[15], x[3], x[7], x[11]);
  SalsaQuarter(x[0], x[1], x[2], x[3]);
  SalsaQuarter(x[5], x[6], x[7], x[4]);
  SalsaQuarter(x[10], x[11], x[8], x[9]);
  SalsaQuarter(x[15], x[12], x[13], x[14]);
}

// Advances the chaining value h by one raw block; padding and length are up to the caller.
void Md5Compress(u32 h[4], const u8 block[64]) {
  Md5 ctx;
  ctx.a = h[0];
  ctx.b = h[1];
  ctx.c = h[2];
  ctx.d = h[3];
  Md5::ProcessBlocks(&ctx, block, 64);
  h[0] = ctx.a;
  h[1] = ctx.b;
  h[2] = ctx.c;
  h[3] = ctx.d;
  // The context's word copy of the block is keyed material here.
  SecureWipe(&ctx, sizeof(ctx));
}

}  // namespace PacketDetail

using namespace PacketDetail;

namespace PacketCipher {

void PrepareKey(const u8* key, u32 length, u8 out[48]) {
  u32 words[12];
  std::memcpy(words, kCipherConstant, sizeof(words));
  // Counts whole words only, capped at 12: 32 bytes change 8 words, 34 also 8, and 100 are cut to
  // 12.
  const u32 n = (length < 48 ? length : 48) / 4;
  for (u32 i = 0; i < n; ++i) words[i] ^= LoadLe32(key + 4 * i);
  std::memcpy(out, words, 48);
  SecureWipe(words, sizeof(words));
}

// Encrypts and decrypts alike by XOR. The counter stays in block for the next call, but the unused
// tail of a keystream block is dropped: 100 bytes from counter 0 use blocks 1 and 2, and the next
// call starts at 3. Data split over several calls therefore matches a single call only if it is
// cut at multiples of 64.
void Crypt(u32 block[16], void* data, size_t n) {
  u8* p = static_cast<u8*>(data);
  u8 stream[64];
  while (n > 0) {
    // Joined to 64 bits so that a carry out of word 12 reaches word 13.
    u64 counter = static_cast<u64>(block[12]) | (static_cast<u64>(block[13]) << 32);
    ++counter;
    block[12] = static_cast<u32>(counter);
    block[13] = static_cast<u32>(counter >> 32);
    ChaChaBlock(block, stream, 6);
    const size_t take = n < 64 ? n : 64;
    for (size_t i = 0; i < take; ++i) p[i] ^= stream[i];
    p += take;
    n -= take;
  }
  SecureWipe(stream, sizeof(stream));
}

// The counter restarts at zero for each datagram, so an iv must not repeat under one key; a repeat
// would produce the same keystream.
void CryptDatagram(const u8 key[48], u64 iv, void* data, size_t n) {
  u32 block[16];
  std::memcpy(block, key, 48);
  block[12] = 0;
  block[13] = 0;
  block[14] = static_cast<u32>(iv);
  block[15] = static_cast<u32>(iv >> 32);
  Crypt(block, data, n);
  SecureWipe(block, sizeof(block));
}

}  // namespace PacketCipher

PacketMac::~PacketMac() {
  SecureWipe(m_inner, sizeof(m_inner));
  SecureWipe(m_outer, sizeof(m_outer));
  SecureWipe(m_current, sizeof(m_current));
  SecureWipe(m_buffer, sizeof(m_buffer));
  m_byteCount = 0;
  m_used = 0;
}

void PacketMac::SetKeyBytes(const u8 key[32]) {
  u8 block[64];
  std::memcpy(block, key, 32);
  std::memset(block + 32, 0x36, 32);
  std::memcpy(m_inner, kMacIv0, sizeof(m_inner));
  Md5Compress(m_inner, block);
  std::memset(block + 32, 0x5C, 32);
  // The outer state chains on from the inner one, not from kMacIv0, so this differs from standard
  // HMAC and cannot be swapped for it.
  std::memcpy(m_outer, m_inner, sizeof(m_outer));
  Md5Compress(m_outer, block);
  SecureWipe(block, sizeof(block));
  BeginMAC();
}

bool PacketMac::SetKey(const SkeinHash* source) {
  if (!source || source->StateBytes() == 0) return false;
  // Output of a copy, so that the source's output counter stays where it was.
  SkeinHash copy(*source);
  u8 key[32];
  copy.Generate(key, sizeof(key));
  SetKeyBytes(key);
  SecureWipe(key, sizeof(key));
  return true;
}

bool PacketMac::BeginMAC() {
  std::memcpy(m_current, m_inner, sizeof(m_current));
  // The key block already compressed into m_inner counts towards the message length.
  m_byteCount = 64;
  m_used = 0;
  return true;
}

// A full buffer is held back until more data arrives, so End always has the last block. With 8
// bytes buffered and 130 coming in, 56 complete the buffer, 64 are compressed directly and 10
// remain.
void PacketMac::Crunch(const void* data, size_t bytes) {
  const u8* p = static_cast<const u8*>(data);
  m_byteCount += bytes;
  if (bytes == 0) return;
  if (m_used + bytes <= 64) {
    std::memcpy(m_buffer + m_used, p, bytes);
    m_used += static_cast<u32>(bytes);
    return;
  }
  if (m_used > 0) {
    const u32 fill = 64 - m_used;
    std::memcpy(m_buffer + m_used, p, fill);
    p += fill;
    bytes -= fill;
    Md5Compress(m_current, m_buffer);
  }
  while (bytes > 64) {
    Md5Compress(m_current, p);
    p += 64;
    bytes -= 64;
  }
  std::memcpy(m_buffer, p, bytes);
  m_used = static_cast<u32>(bytes);
}

void PacketMac::End() {
  if (m_used == 64) {
    Md5Compress(m_current, m_buffer);
    m_used = 0;
  }
  m_buffer[m_used++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes buffered the marker makes 56 and it still
  // fits; with 56 it makes 57, and an extra block is needed.
  if (m_used > 56) {
    std::memset(m_buffer + m_used, 0, 64 - m_used);
    Md5Compress(m_current, m_buffer);
    m_used = 0;
  }
  std::memset(m_buffer + m_used, 0, 56 - m_used);
  const u64 bits = m_byteCount * 8;
  std::memcpy(m_buffer + 56, &bits, 8);
  Md5Compress(m_current, m_buffer);
  // The outer step chains from the outer state and counts only the 16 digest bytes.
  std::memcpy(m_buffer, m_current, 16);
  m_buffer[16] = 0x80;
  std::memset(m_buffer + 17, 0, 56 - 17);
  const u64 outerBits = 128;
  std::memcpy(m_buffer + 56, &outerBits, 8);
  // Replaces the inner digest, already copied to the buffer, so m_current ends up holding the tag.
  // BeginMAC is needed before another message.
  std::memcpy(m_current, m_outer, sizeof(m_current));
  Md5Compress(m_current, m_buffer);
  SecureWipe(m_buffer, sizeof(m_buffer));
  m_used = 0;
}

// Writes at most 16 bytes; anything requested beyond that is left untouched.
void PacketMac::Generate(void* out, size_t bytes, u32 extraBlocks) {
  std::memcpy(out, m_current, bytes < 16 ? bytes : 16);
}

void PacketMac::DatagramMac(u64 iv, const void* payload, size_t bytes, u8 out[4]) const {
  PacketMac work;
  std::memcpy(work.m_current, m_inner, sizeof(work.m_current));
  std::memcpy(work.m_outer, m_outer, sizeof(work.m_outer));
  // 64 bytes of key block plus the 8 iv bytes placed in the buffer below.
  work.m_byteCount = 72;
  std::memcpy(work.m_buffer, &iv, 8);
  work.m_used = 8;
  work.Crunch(payload, bytes);
  work.End();
  work.Generate(out, 4);
}

// The key fills the whole 16-word state, then the address and epoch are added in, so equal inputs
// give an equal cookie and nothing needs storing per address.
u32 MakeCookie(const u8 key[64], const u8 address[16], u32 epoch) {
  u32 x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(key + 4 * i);
  x[4] += LoadLe32(address);
  x[5] += LoadLe32(address + 4);
  x[6] += LoadLe32(address + 8) + epoch;
  x[7] += LoadLe32(address + 12);
  x[10] += epoch;
  for (int i = 0; i < 3; ++i) SalsaDoubleRound(x);
  const u32 cookie = x[0] ^ x[5] ^ x[10] ^ x[15];
  SecureWipe(x, sizeof(x));
  return cookie;
}

namespace AddressCookie {

u32 Issue(const u8 key[64], const u8 address[16], u32 epoch) {
  // The shift drops the top 4 hash bits to make room for the epoch's low bits, leaving 28 bits of
  // hash.
  return (MakeCookie(key, address, epoch) << 4) | (epoch & 15);
}

bool Verify(const u8 key[64], const u8 address[16], u32 cookie, u32 nowEpoch) {
  // The cookie's low bits name its epoch inside the last 16; a value above the current low bits
  // belongs to the previous run of 16.
  const u32 low = cookie & 15;
  // With nowEpoch = 35 (low bits 3), a cookie ending in 1 gives epoch 33, while one ending in 14
  // gives 46, then 30. Epochs 20 to 35 can thus be recovered; an older cookie is recomputed under
  // the wrong epoch. Near zero the subtraction wraps as unsigned.
  u32 epoch = (nowEpoch & ~15u) | low;
  if (low > (nowEpoch & 15)) epoch -= 16;
  return (MakeCookie(key, address, epoch) << 4) == (cookie & ~15u);
}

}  // namespace AddressCookie

}  // namespace RelNet
