// The link handshake's messages and keys, as functions over buffers: SYS_HELLO (connecting side),
// SYS_HELLO_ACK (accepting side) and SYS_FIN (connecting side), each a bit-stream payload on the system
// channel.
//
// Hello: role u32, identity key (32 bytes), ephemeral key (32), set count n u32 (below 255), n pairs
// {set id u32, version u32}, served id count m u32 (at most 1024), m ObjIDs.
// HelloAck: role, identity key, signature (64), ephemeral key, channel count k (below 255), k entries
// {set id u32, format u8}, served ids, own PeerID, given PeerID (zero-terminated texts).
// Fin: signature (64), own PeerID.
// Each signature is Ed25519 by the signer's identity key over (the other side's identity key, the
// signer's ephemeral key).
// Keys: the X25519 shared secret must not be all zero; each direction's 32-byte key is HKDF-SHA256 with
// the shared secret as input, SHA-256 of the Hello and HelloAck payloads as salt and a direction label
// as info. Ephemeral secrets are wiped when the context goes. A message that ends early, or whose counts
// are over their limits, is refused.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Net/Proto/PeerErrorCode.h"
#include "Net/Proto/ProtoIds.h"

class BitStream;

struct ProtoHandshake {
  u8 ephemeralSecret[32] = {};
  u8 clientEphemeralKey[32] = {};
  u8 serverEphemeralKey[32] = {};
  u8 ownIdentityKey[32] = {};
  u8 remoteIdentityKey[32] = {};
  u8 sharedSecret[32] = {};
  u8 isServerSide = 0;
  Vector<u8> transcript;  // the Hello payload, then the HelloAck payload

  ProtoHandshake() = default;
  ProtoHandshake(const ProtoHandshake&) = delete;
  ProtoHandshake& operator=(const ProtoHandshake&) = delete;
  ~ProtoHandshake() { Wipe(); }
  void Wipe();
};

struct ProtoSetVersion {
  u32 msgSetId = 0;
  u32 version = 0;
};

struct ProtoChannelAnnounce {
  u32 msgSetId = 0;
  u8 format = 0;  // 0 binary, 1 JSON
};

struct ProtoHello {
  u32 role = 0;
  u8 identityKey[32] = {};
  u8 ephemeralKey[32] = {};
  Vector<ProtoSetVersion> sets;
  Vector<ObjID> servedIds;
};

struct ProtoHelloAck {
  u32 role = 0;
  u8 identityKey[32] = {};
  u8 signature[64] = {};
  u8 ephemeralKey[32] = {};
  Vector<ProtoChannelAnnounce> channels;
  Vector<ObjID> servedIds;
  PeerID ownPeerId;
  PeerID givenPeerId;
};

struct ProtoFin {
  u8 signature[64] = {};
  PeerID ownPeerId;
};

namespace ProtoHandshakeMsg {
constexpr u32 kMaxSets = 254;
constexpr u32 kMaxServedIds = 1024;
constexpr u32 kPeerIdLimit = 2048;

// Cryptographically secure random bytes from the system; false when the system gives none.
bool RandomBytes(void* out, u32 n);
// Draws this side's ephemeral secret and returns its public key; stores the identity key.
bool Begin(ProtoHandshake& hs, bool serverSide, const u8 identityPublicKey[32], u8 ephemeralPublic[32]);

void WriteHello(BitStream& out, const ProtoHello& m);
void WriteHelloAck(BitStream& out, const ProtoHelloAck& m);
void WriteFin(BitStream& out, const ProtoFin& m);
// PEC_OK, PEC_BAD_CHANNEL_ID (counts over their limits) or PEC_BAD_MESSAGE_SIZE (the message ends early).
PeerErrorCode ReadHello(BitStream& in, ProtoHello& m);
PeerErrorCode ReadHelloAck(BitStream& in, ProtoHelloAck& m);
PeerErrorCode ReadFin(BitStream& in, ProtoFin& m);

// Signature by (secretSeed, ownPublic) over (otherIdentity, ownEphemeral).
void SignProof(u8 signature[64], const u8 secretSeed[32], const u8 ownPublic[32], const u8 otherIdentity[32],
               const u8 ownEphemeral[32]);
bool VerifyProof(const u8 signature[64], const u8 signerIdentity[32], const u8 verifierIdentity[32],
                 const u8 signerEphemeral[32]);

// sharedSecret = X25519(ephemeralSecret, remote ephemeral); false (and nothing kept) when all zero.
bool Agree(ProtoHandshake& hs, const u8 remoteEphemeral[32]);
// Appends a message payload to the transcript.
void Record(ProtoHandshake& hs, const u8* payload, u32 length);
// The two direction keys from the shared secret and the transcript; each side's send key is the other
// side's receive key.
void DeriveKeys(const ProtoHandshake& hs, u8 sendKey[32], u8 recvKey[32]);
}  // namespace ProtoHandshakeMsg
