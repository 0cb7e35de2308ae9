// The secure connection handshake as the peer uses it: the server's key-possession proof, the
// client's optional identity, the stateless address cookie and the keying of each connection's
// cipher. Keys, nonces, proofs and MACs are never logged.
//
// Threads: all of it runs on the peer's update thread, except the attempt set-up (the caller of
// Connect) and InitializeSecurity (while the peer is stopped).
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/Address.h"
#include "Core/Utils/Crypto/SecureMemory.h"

namespace RelNet {

class ReliabilityLayer;
struct PendingConnect;
struct ServerKeySpec;
class ClientHandshake;
class ServerHandshake;

// Overwrites secret bytes (not removed by the optimiser).
void SecureZero(void* p, size_t n);

// Cookie for an address in the current 250-ms epoch, and its check (valid for 16 epochs).
u32 IssueCookie(const u8* cookieKey, const SystemAddress& address);
bool VerifyCookie(const u8* cookieKey, const SystemAddress& address, u32 cookie);

// Connect: the attempt's handshake object for its key mode; false fails the connect.
bool SetupAttemptSecurity(PendingConnect* r, const ServerKeySpec* spec);
// Accept-any-key mode, reply 6: initialise the key exchange with r->expectedServerKey and make the
// challenge.
bool ClientAcceptServerKey(PendingConnect* r);
// Reply 8: processes the answer (with identity in two-way mode) and keys the layer as initiator.
bool ClientProcessAnswer(PendingConnect* r, const u8* answer, ReliabilityLayer* layer);
// The 160-byte identity made with the answer (two-way mode), or null.
const u8* ClientIdentity(PendingConnect* r);
// Proof of the connection keys sent with the connection request.
void ClientConnectionProof(ReliabilityLayer* layer, u8 proof[32]);
void DestroyClientHandshake(ClientHandshake* h);

// Request 7: answers the challenge into `answer` (128 bytes) and keys the layer as responder.
bool ServerProcessChallenge(ServerHandshake* h, const u8* challenge, u8* answer, ReliabilityLayer* layer);
bool ServerValidateProof(ReliabilityLayer* layer, const u8 proof[32]);
bool ServerVerifyIdentity(ServerHandshake* h, const u8* answer, const u8* identity, u8* clientPublicKey);
void DestroyServerHandshake(ServerHandshake* h);

}  // namespace RelNet
