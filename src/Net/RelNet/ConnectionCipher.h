// Per-connection datagram protection of secure connections: every datagram is encrypted and carries
// a 7-byte trailer (truncated MAC and masked IV bits) that authenticates it and lets the receiver
// reject replays within a 1024-datagram window.
//
// Threads: used only by the thread that runs its connection's reliability layer; no lock.
#pragma once
#include "Core/Base/Types.h"

namespace RelNet {

class ConnectionCipher {
 public:
  // Encrypts `payloadBytes` bytes in place and appends the 7-byte trailer (the buffer has room).
  bool Encrypt(u8* buffer, u32 payloadBytes);
  // Checks and decrypts in place; on success the length shrinks by 7. False drops the datagram.
  bool Decrypt(u8* buffer, u32* length);
};

void DestroyConnectionCipher(ConnectionCipher* cipher);

}  // namespace RelNet
