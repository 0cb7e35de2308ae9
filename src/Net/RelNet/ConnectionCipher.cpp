#include "Net/RelNet/ConnectionCipher.h"

#include "Net/RelNet/RelAlloc.h"

namespace RelNet {

// Interim: no connection is keyed before the secure handshake is built.
bool ConnectionCipher::Encrypt(u8*, u32) { return false; }
bool ConnectionCipher::Decrypt(u8*, u32*) { return false; }
void DestroyConnectionCipher(ConnectionCipher* cipher) { REL_DELETE(cipher); }

}  // namespace RelNet
