// The per-datagram primitives of secure connections: the packet cipher (the 12-round ChaCha block
// function over the transport's own input layout), the packet MAC (a keyed construction over the MD5
// compression function) and the stateless address cookie (Salsa20 double rounds over a random key).
//
// No shared state: the cipher and the MAC work on caller-owned copies, the cookie on the caller's
// key. Nothing allocates; wiping of secret temporaries is done here, wiping of keys by their owners.
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/Secure/CryptoHash.h"

namespace RelNet {

namespace PacketDetail {
// The ChaCha block function with `doubleRounds` double rounds: out = rounds(in) + in, little-endian.
void ChaChaBlock(const u32 in[16], u8 out[64], int doubleRounds);
// One Salsa20 double round (column round, then row round) in place.
void SalsaDoubleRound(u32 x[16]);
// MD5 compression of one 64-byte block into the chaining value h.
void Md5Compress(u32 h[4], const u8 block[64]);
}  // namespace PacketDetail

namespace PacketCipher {
constexpr u32 kKeyBlockBytes = 48;
// block := the fixed 48-byte constant, then the first min(length, 48) / 4 little-endian key words are
// combined into words 0, 1, ... by exclusive-or.
void PrepareKey(const u8* key, u32 length, u8 out[48]);
// Applies the keystream of `block` to n bytes in place (encryption and decryption alike). The 64-bit
// counter in words 12-13 is incremented before every block begun; a tail of 1-63 bytes uses one
// block whose remaining keystream is dropped.
void Crypt(u32 block[16], void* data, size_t n);
// The datagram form: prepared key, counter 0, the 64-bit IV in words 14-15.
void CryptDatagram(const u8 key[48], u64 iv, void* data, size_t n);
}  // namespace PacketCipher

class PacketMac final : public CryptoHash {
 public:
  static constexpr u32 kKeyBytes = 32;
  static constexpr u32 kDigestBytes = 16;
  static constexpr u32 kDatagramMacBytes = 4;

  PacketMac() = default;
  PacketMac(const PacketMac& other) = default;
  PacketMac& operator=(const PacketMac& other) = default;
  ~PacketMac() override;

  // Only a MAC stage is offered.
  bool BeginKey(u32 bits) override { return false; }
  bool BeginKDF() override { return false; }
  bool BeginPRNG() override { return false; }
  // Takes 32 output bytes of an ended Skein hash as the key.
  bool SetKey(const SkeinHash* source) override;
  bool BeginMAC() override;
  void Crunch(const void* data, size_t bytes) override;
  void End() override;
  // Copies min(bytes, 16) bytes of the final digest.
  void Generate(void* out, size_t bytes, u32 extraBlocks = 0) override;

  // The key set-up from the 32 key bytes themselves.
  void SetKeyBytes(const u8 key[32]);
  // The MAC of one datagram: the IV (8 bytes little-endian), then the payload; the first 4 digest
  // bytes. Works on a copy: this object is not changed.
  void DatagramMac(u64 iv, const void* payload, size_t bytes, u8 out[4]) const;

 private:
  u32 m_inner[4] = {};
  u32 m_outer[4] = {};
  u64 m_byteCount = 0;
  u32 m_current[4] = {};
  u8 m_buffer[64] = {};
  u32 m_used = 0;
};

// The address cookie: the cookie key (sixteen little-endian words), the 16 address bytes and the
// epoch; three Salsa20 double rounds, no final addition.
u32 MakeCookie(const u8 key[64], const u8 address[16], u32 epoch);

// The cookie of the connection handshake: valid from the 250 ms epoch it was issued in until 15 epochs
// later. The address is the first 16 bytes of the sender's address record.
namespace AddressCookie {
constexpr u32 kEpochMs = 250;
inline u32 Epoch(u64 tickMs) { return static_cast<u32>(tickMs / kEpochMs); }
// (MakeCookie << 4) | (epoch & 15).
u32 Issue(const u8 key[64], const u8 address[16], u32 epoch);
bool Verify(const u8 key[64], const u8 address[16], u32 cookie, u32 nowEpoch);
}  // namespace AddressCookie

}  // namespace RelNet
