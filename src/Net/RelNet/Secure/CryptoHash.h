// The common interface of the security code's keyed hashes (Skein and the packet MAC): a key stage,
// then one of the MAC, derivation or generator stages, absorption, and output of any length.
// Objects have one user at a time; destruction wipes their state.
#pragma once
#include "Core/Base/Types.h"

namespace RelNet {

class SkeinHash;

class CryptoHash {
 public:
  virtual ~CryptoHash() = default;
  // Starts a key stage for an output of `bits` bits; false for a size the hash does not offer.
  virtual bool BeginKey(u32 bits) = 0;
  // Takes its key from an ended Skein hash; false when there is none.
  virtual bool SetKey(const SkeinHash* source) = 0;
  virtual bool BeginMAC() = 0;
  virtual bool BeginKDF() = 0;
  virtual bool BeginPRNG() = 0;
  virtual void Crunch(const void* data, size_t bytes) = 0;
  virtual void End() = 0;
  // `extraBlocks` output blocks are skipped before the bytes written.
  virtual void Generate(void* out, size_t bytes, u32 extraBlocks = 0) = 0;
};

}  // namespace RelNet
