/*
 * Computes Skein digests, MACs, derived keys and generator output by running 32- or 64-byte blocks
 * through Threefish keyed with the chaining value. Stages share one path: BeginStage resets
 * position, flags and buffer but keeps m_chain, Crunch buffers and compresses, End closes the
 * stage, and Generate expands the chain into output blocks. The chain is thus what one stage hands
 * to the next. A key start or SetKey has to come first, because it sets the state size and the
 * compression function that the later steps use.
 */
#include "Net/RelNet/Secure/SkeinHash.h"

#include <cstring>

#include "Core/Base/Assert.h"

#include "Core/Utils/Crypto/SecureMemory.h"

namespace RelNet {
namespace SkeinDetail {

const u8 kRot256[8][2] = {{14, 16}, {52, 57}, {23, 40}, {5, 37}, {25, 33}, {46, 12}, {58, 22}, {32, 32}};
const u8 kRot512[8][4] = {{46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39}, {44, 9, 54, 56},
                          {39, 30, 34, 24}, {13, 50, 10, 17}, {25, 29, 39, 43}, {8, 35, 56, 22}};

namespace {

// n must be below 64; the mask keeps the right shift defined for n = 0, where a shift by 64 would
// be undefined.
inline u64 Rotl(u64 x, u32 n) { return (x << n) | (x >> ((64 - n) & 63)); }

inline u64 LoadLe64(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host
}

// Word permutation applied after every round (Threefish-256 and -512).
constexpr int kPerm4[4] = {0, 3, 2, 1};
constexpr int kPerm8[8] = {2, 1, 4, 7, 6, 5, 0, 3};

}  // namespace

// The key is extended by one word, the parity constant combined with all key words, and the tweak
// by the exclusive-or of its two words. Eighteen groups of four rounds make 72 rounds with 19
// subkeys, the last one added after the final round.
template <int Nw>
void Threefish(const u64 key[Nw], const u64 tweak[2], const u64 in[Nw], u64 out[Nw], const u8 (*rot)[Nw / 2],
               u64 parity) {
  u64 k[Nw + 1];
  k[Nw] = parity;
  for (int i = 0; i < Nw; ++i) {
    k[i] = key[i];
    k[Nw] ^= key[i];
  }
  const u64 t[3] = {tweak[0], tweak[1], tweak[0] ^ tweak[1]};
  u64 x[Nw];
  for (int i = 0; i < Nw; ++i) x[i] = in[i];
  // Subkeys are formed on the fly: one before the first round and after every fourth.
  for (int s = 0; s <= 18; ++s) {
    // Subkey s starts at extended key word s and wraps round. With Nw = 4 and s = 6 the words are
    // k[1] to k[4], and the tweak words added next are t[0] and t[1]. Adding s itself keeps
    // subkeys distinct even when the key words are all equal.
    for (int i = 0; i < Nw; ++i) x[i] += k[(s + i) % (Nw + 1)];
    x[Nw - 3] += t[s % 3];
    x[Nw - 2] += t[(s + 1) % 3];
    x[Nw - 1] += static_cast<u64>(s);
    if (s == 18) break;
    for (int r = 0; r < 4; ++r) {
      // Rows repeat every eight rounds, so even s uses rows 0-3 and odd s rows 4-7: s = 3, r = 2
      // gives 14 & 7 = 6.
      const u8* R = rot[(s * 4 + r) & 7];
      u64 y[Nw];
      for (int j = 0; j < Nw / 2; ++j) {
        const u64 a = x[2 * j] + x[2 * j + 1];
        y[2 * j] = a;
        y[2 * j + 1] = Rotl(x[2 * j + 1], R[j]) ^ a;
      }
      for (int i = 0; i < Nw; ++i) x[i] = y[Nw == 4 ? kPerm4[i] : kPerm8[i]];
    }
  }
  for (int i = 0; i < Nw; ++i) out[i] = x[i];
}

template void Threefish<4>(const u64*, const u64*, const u64*, u64*, const u8 (*)[2], u64);
template void Threefish<8>(const u64*, const u64*, const u64*, u64*, const u8 (*)[4], u64);

void Ubi256(u64 chain[4], const u8 block[32], u64 position, u64 flags) {
  u64 m[4];
  for (int i = 0; i < 4; ++i) m[i] = LoadLe64(block + 8 * i);
  const u64 tweak[2] = {position, flags};
  u64 o[4];
  Threefish<4>(chain, tweak, m, o, kRot256, kParity13);
  // Combining the message in again keeps the step from being undone by simply decrypting o under
  // the old chaining value.
  for (int i = 0; i < 4; ++i) chain[i] = o[i] ^ m[i];
}

void Ubi512(u64 chain[8], const u8 block[64], u64 position, u64 flags) {
  u64 m[8];
  for (int i = 0; i < 8; ++i) m[i] = LoadLe64(block + 8 * i);
  const u64 tweak[2] = {position, flags};
  u64 o[8];
  Threefish<8>(chain, tweak, m, o, kRot512, kParity13);
  for (int i = 0; i < 8; ++i) chain[i] = o[i] ^ m[i];
}

}  // namespace SkeinDetail

using namespace SkeinDetail;

namespace {

void Compress256(u64* chain, const u8* block, u64 position, u64 flags) { Ubi256(chain, block, position, flags); }
void Compress512(u64* chain, const u8* block, u64 position, u64 flags) { Ubi512(chain, block, position, flags); }

// Starting values of version 1.1 (its rotation constants and the parity 0x5555555555555555), which
// both ends of a connection use; the compression itself is version 1.3.
constexpr u64 kIv256_160[4] = {0xA38A0D80A3687723ull, 0xB73CDB6A5963FFC9ull, 0x9633E8EA07A1B447ull,
                               0xCA0ED09EC9529C22ull};
constexpr u64 kIv256_224[4] = {0xB80929699AE0F431ull, 0xD340DC14A06929DCull, 0xAE866594BDE4DC5Aull,
                               0x339767C25A60EA1Dull};
constexpr u64 kIv256_256[4] = {0x388512680E660046ull, 0x4B72D5DEC5A8FF01ull, 0x281A9298CA5EB3A5ull,
                               0x54CA5249F46070C4ull};
constexpr u64 kIv512_384[8] = {0xE5BF4D02BA62494Cull, 0x7AA1EABCC3E6FC68ull, 0xBBE5FC26E1038C5Aull,
                               0x53C9903E8F88E9FAull, 0xF30D8DDDFB940C83ull, 0x500FDA3C4865ABECull,
                               0x2226C67F745BC5E7ull, 0x015DA80077C639F7ull};
constexpr u64 kIv512_512[8] = {0xA8D47980544A6E32ull, 0x847511533E9B1A8Aull, 0x6FAEE870D8E81A00ull,
                               0x58B0D9D6CB557F92ull, 0x9BBC0051DAC1D4E9ull, 0xB744E2B1D189E7CAull,
                               0x979350FA709C5EF3ull, 0x0350125A92067BCDull};

const u64* StoredStartingValue(u32 bits) {
  switch (bits) {
    case 160: return kIv256_160;
    case 224: return kIv256_224;
    case 256: return kIv256_256;
    case 384: return kIv512_384;
    case 512: return kIv512_512;
    default: return nullptr;
  }
}

}  // namespace

SkeinHash::~SkeinHash() {
  SecureWipe(m_chain, sizeof(m_chain));
  SecureWipe(m_buffer, sizeof(m_buffer));
  m_position = m_flags = m_outputCounter = 0;
  m_used = 0;
}

// The configuration is 32 bytes: schema word, output size in bits, then zeros. The position is
// therefore 32 for both state sizes; with the 64-byte state the second half of the block is
// padding. With the 32-byte state only out[0..3] are written.
bool SkeinHash::ComputeStartingValue(u32 bits, u64 out[8], u32* stateBytes) {
  if (bits > 512) return false;
  const u32 bytes = bits <= 256 ? 32 : 64;
  u8 config[64] = {};
  const u64 words[2] = {kSchema, bits};
  std::memcpy(config, words, 16);
  u64 chain[8] = {};
  const u64 flags = kFlagFirst | kFlagFinal | (kTypeConfig << 56);
  if (bytes == 32)
    Ubi256(chain, config, 32, flags);
  else
    Ubi512(chain, config, 32, flags);
  std::memcpy(out, chain, bytes);
  if (stateBytes) *stateBytes = bytes;
  return true;
}

bool SkeinHash::BeginKeyComputed(u32 bits) {
  u32 bytes = 0;
  if (!ComputeStartingValue(bits, m_chain, &bytes)) return false;
  m_stateBytes = bytes;
  m_stateWords = bytes / 8;
  m_compress = bytes == 32 ? &Compress256 : &Compress512;
  BeginStage(kTypeKey, false);
  return true;
}

bool SkeinHash::BeginKey(u32 bits) {
  const u64* stored = StoredStartingValue(bits);
  // Sizes without a stored value are computed, which also rejects more than 512 bits. For a stored
  // size this start and BeginKeyComputed give different chains, so two parties must use the same
  // one.
  if (!stored) return BeginKeyComputed(bits);
  m_stateBytes = bits <= 256 ? 32 : 64;
  m_stateWords = m_stateBytes / 8;
  m_compress = m_stateBytes == 32 ? &Compress256 : &Compress512;
  std::memcpy(m_chain, stored, m_stateBytes);
  BeginStage(kTypeKey, false);
  return true;
}

// Takes over only the chain and its geometry, not the source's buffered bytes, so the source
// should have been ended. Position and flags are left as they were; a Begin call for the next
// stage must follow.
bool SkeinHash::SetKey(const SkeinHash* source) {
  if (!source || source->m_stateBytes == 0) return false;
  m_stateBytes = source->m_stateBytes;
  m_stateWords = source->m_stateWords;
  m_compress = source->m_compress;
  std::memcpy(m_chain, source->m_chain, sizeof(m_chain));
  return true;
}

// Bytes still in the buffer are discarded here, so a stage that absorbed data needs End before the
// next one begins.
void SkeinHash::BeginStage(u64 type, bool generator) {
  m_position = 0;
  m_flags = kFlagFirst | (type << 56);
  SecureWipe(m_buffer, sizeof(m_buffer));
  m_used = 0;
  m_generator = generator;
}

bool SkeinHash::BeginMAC() {
  if (m_stateBytes == 0) return false;
  BeginStage(kTypeMessage, false);
  return true;
}

bool SkeinHash::BeginKDF() {
  if (m_stateBytes == 0) return false;
  BeginStage(kTypeKdf, false);
  return true;
}

bool SkeinHash::BeginPRNG() {
  if (m_stateBytes == 0) return false;
  BeginStage(kTypeNonce, true);
  return true;
}

void SkeinHash::Compress(const u8* block, u32 bytes) {
  // The position counts message bytes including this block, without padding. A 40-byte message on
  // the 32-byte state is compressed with positions 32 and then 40.
  m_position += bytes;
  m_compress(m_chain, block, m_position, m_flags);
  m_flags &= ~kFlagFirst;
}

void SkeinHash::Crunch(const void* data, size_t bytes) {
  CORE_DEBUG_CHECK(m_stateBytes != 0);
  const u8* p = static_cast<const u8*>(data);
  const u32 B = m_stateBytes;
  if (bytes == 0) return;
  // A block that is exactly full stays buffered, since it may be the last and End must mark that
  // one final. With B = 32 and 20 bytes held, 12 more only fill the buffer; the next byte triggers
  // the compression.
  if (m_used + bytes <= B) {
    std::memcpy(m_buffer + m_used, p, bytes);
    m_used += static_cast<u32>(bytes);
    return;
  }
  // More than fits: the buffered block is compressed because data follows it.
  if (m_used > 0) {
    const u32 fill = B - m_used;
    std::memcpy(m_buffer + m_used, p, fill);
    p += fill;
    bytes -= fill;
    Compress(m_buffer, B);
    m_used = 0;
  }
  // Whole blocks straight from the input, keeping the last 1..B bytes for End.
  while (bytes > B) {
    Compress(p, B);
    p += B;
    bytes -= B;
  }
  std::memcpy(m_buffer, p, bytes);
  m_used = static_cast<u32>(bytes);
}

// Pads with zeros and compresses exactly one final block, even for an empty stage, where the block
// is all zeros at position 0. The output counter restarts, so Generate begins at block 0 of the
// new chain.
void SkeinHash::End() {
  CORE_DEBUG_CHECK(m_stateBytes != 0);
  std::memset(m_buffer + m_used, 0, m_stateBytes - m_used);
  m_flags |= kFlagFinal;
  Compress(m_buffer, m_used);
  m_used = 0;
  m_outputCounter = 0;
}

void SkeinHash::OutputBlock(u64 counter, u8* out) const {
  u8 block[64] = {};
  std::memcpy(block, &counter, 8);
  u64 g[8];
  std::memcpy(g, m_chain, sizeof(g));
  // The compression runs on the copy g, so the chain stays fixed and each counter value yields its
  // own block. The position is 8 because the message is just the 8-byte counter.
  m_compress(g, block, 8, kFlagFirst | kFlagFinal | (kTypeOutput << 56));
  std::memcpy(out, g, m_stateBytes);
  SecureWipe(g, sizeof(g));
}

void SkeinHash::Generate(void* out, size_t bytes, u32 extraBlocks) {
  CORE_DEBUG_CHECK(m_stateBytes != 0);
  u8* o = static_cast<u8*>(out);
  const u32 B = m_stateBytes;
  m_outputCounter += extraBlocks;
  u8 next[64];
  // In generator mode the first counter value is reserved for the next chain. A 40-byte request
  // with B = 32 on a fresh counter uses block 0 for that and blocks 1 and 2 for output.
  if (m_generator) OutputBlock(m_outputCounter++, next);
  u8 block[64];
  while (bytes > 0) {
    const size_t n = bytes < B ? bytes : B;
    if (n == B) {
      OutputBlock(m_outputCounter++, o);
    } else {
      // OutputBlock writes a whole B bytes, so a short tail goes through a local block. Its unused
      // rest is dropped: two 4-byte calls return the starts of two successive blocks, not 8
      // consecutive bytes.
      OutputBlock(m_outputCounter++, block);
      std::memcpy(o, block, n);
    }
    o += n;
    bytes -= n;
  }
  // Replaced only after the loop, because all output of this call has to come from the old chain.
  if (m_generator) std::memcpy(m_chain, next, B);
  SecureWipe(block, sizeof(block));
  SecureWipe(next, sizeof(next));
}

}  // namespace RelNet
