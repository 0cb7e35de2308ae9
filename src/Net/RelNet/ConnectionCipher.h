// Per-connection datagram protection of secure connections. Keyed once from the handshake's key
// hash; then every datagram is encrypted and carries a 7-byte trailer (a truncated MAC and masked IV
// bits) that authenticates it and lets the receiver reject replays within a 1024-datagram window.
// Each direction has its own MAC key, cipher key and IV sequence.
//
// Threads: used only by the thread that runs its connection's reliability layer; no lock. Keys and
// states are secret: never logged, wiped on destruction.
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/Secure/PacketCrypto.h"
#include "Net/RelNet/Secure/SkeinHash.h"

namespace RelNet {

class ConnectionCipher {
 public:
  static constexpr u32 kTrailerBytes = 7;
  static constexpr u32 kWindowBits = 1024;

  ConnectionCipher() = default;
  ~ConnectionCipher();
  ConnectionCipher(const ConnectionCipher&) = delete;
  ConnectionCipher& operator=(const ConnectionCipher&) = delete;

  // Installs every connection key from the handshake's key hash; keyBytes is 32.
  bool SetKey(u32 keyBytes, const SkeinHash* keyHash, bool isInitiator);
  // Encrypts `payloadBytes` bytes in place and appends the trailer (the buffer has room for it).
  bool Encrypt(u8* buffer, u32 payloadBytes);
  // Checks and decrypts in place; on success the length shrinks by 7. False: the datagram is dropped
  // and nothing of this object changed.
  bool Decrypt(u8* buffer, u32* length);
  // The proof of the connection keys for this end's role, and the check of the other end's.
  void GenerateProof(u8 proof[32]) const;
  bool ValidateProof(const u8 proof[32]) const;

  bool IsInitiator() const { return m_isInitiator; }
  u64 LocalIv() const { return m_localIv; }
  u64 RemoteIv() const { return m_remoteIv; }
  bool WindowBit(u32 i) const { return (m_replayWindow[i / 64] >> (i % 64)) & 1; }

 private:
  void Proof(bool serverRole, u8 out[32]) const;
  void ShiftWindow(u32 g);

  bool m_isInitiator = false;
  bool m_acceptOutOfOrder = false;
  SkeinHash m_keyHash;
  PacketMac m_localMac;
  PacketMac m_remoteMac;
  u8 m_localCipherKey[48] = {};
  u8 m_remoteCipherKey[48] = {};
  u64 m_localIv = 0;
  u64 m_remoteIv = 0;
  u64 m_replayWindow[16] = {};
};

ConnectionCipher* CreateConnectionCipher();
void DestroyConnectionCipher(ConnectionCipher* cipher);

}  // namespace RelNet
