// Skein (Threefish-256/-512 in UBI chaining) with the stages the transport's security code uses:
// key, MAC message, key derivation and generator seed, and counter-mode output of any length.
//
// Use: BeginKey(bits), absorb the key, End, then BeginMAC / BeginKDF / BeginPRNG, absorb, End,
// Generate. A stage call may follow BeginKey directly (an empty key stage is then skipped). Copies
// fork a derivation. In generator mode every Generate replaces the chaining value by a block that was
// never output. One user at a time; the destructor wipes the state. Nothing allocates.
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/Secure/CryptoHash.h"

namespace RelNet {

namespace SkeinDetail {
// Stage types of the tweak (bits 56..61 of the flags word).
constexpr u64 kTypeKey = 0;
constexpr u64 kTypeConfig = 4;
constexpr u64 kTypeKdf = 16;
constexpr u64 kTypeNonce = 20;
constexpr u64 kTypeMessage = 48;
constexpr u64 kTypeOutput = 63;
constexpr u64 kFlagFirst = 1ull << 62;
constexpr u64 kFlagFinal = 1ull << 63;
constexpr u64 kSchema = 0x0000000133414853ull;  // "SHA3", version 1
constexpr u64 kParity13 = 0x1BD11BDAA9FC1A22ull;

// Rotation constants of Threefish, version 1.3 (8 rounds, one row per round).
extern const u8 kRot256[8][2];
extern const u8 kRot512[8][4];

// One UBI step on a chaining value of 4 or 8 words: Threefish of the block under the chaining value
// with tweak (position, flags), exclusive-or the block. `position` is the count after this block.
void Ubi256(u64 chain[4], const u8 block[32], u64 position, u64 flags);
void Ubi512(u64 chain[8], const u8 block[64], u64 position, u64 flags);

// Threefish with any rotation table and parity constant (the stored starting values of version 1.1
// were made with the older constants).
template <int Nw>
void Threefish(const u64 key[Nw], const u64 tweak[2], const u64 in[Nw], u64 out[Nw], const u8 (*rot)[Nw / 2],
               u64 parity);
}  // namespace SkeinDetail

class SkeinHash final : public CryptoHash {
 public:
  SkeinHash() = default;
  SkeinHash(const SkeinHash& other) = default;
  SkeinHash& operator=(const SkeinHash& other) = default;
  ~SkeinHash() override;

  // bits <= 256: the 256-bit state; <= 512: the 512-bit state; more: false. 160, 224, 256, 384 and 512
  // start from stored values, any other size from the configuration step computed now.
  bool BeginKey(u32 bits) override;
  // As BeginKey, but always from the configuration step computed with this hash's own compression
  // (the starting value of the published hash for that output size).
  bool BeginKeyComputed(u32 bits);
  bool SetKey(const SkeinHash* source) override;
  bool BeginMAC() override;
  bool BeginKDF() override;
  bool BeginPRNG() override;
  void Crunch(const void* data, size_t bytes) override;
  void End() override;
  void Generate(void* out, size_t bytes, u32 extraBlocks = 0) override;

  u32 StateBytes() const { return m_stateBytes; }
  const u64* ChainingValue() const { return m_chain; }
  bool IsGenerator() const { return m_generator; }
  // Bytes waiting in the block buffer (a full block stays there until more data or End).
  u32 BufferedBytes() const { return m_used; }

  // The Skein starting value for an output of `bits` bits, computed with the version 1.3 compression.
  static bool ComputeStartingValue(u32 bits, u64 out[8], u32* stateBytes);

 private:
  void BeginStage(u64 type, bool generator);
  void Compress(const u8* block, u32 bytes);
  void OutputBlock(u64 counter, u8* out) const;

  u32 m_stateBytes = 0;
  u32 m_stateWords = 0;
  u64 m_position = 0;
  u64 m_flags = 0;
  u64 m_chain[8] = {};
  u8 m_buffer[64] = {};
  u32 m_used = 0;
  u64 m_outputCounter = 0;
  bool m_generator = false;
  void (*m_compress)(u64* chain, const u8* block, u64 position, u64 flags) = nullptr;
};

}  // namespace RelNet
