/*
 * Encodes and decodes the three handshake messages and turns the exchange into one key per
 * direction. Begin draws the ephemeral pair, the Write and Read functions carry the public parts,
 * and SignProof and VerifyProof tie them to the identity keys. Agree then computes the shared
 * secret, and DeriveKeys mixes it with the payloads stored by Record. These steps share a
 * ProtoHandshake, so Begin must precede Agree, and DeriveKeys needs both Agree and the complete
 * transcript. Both sides must record identical bytes in the same order, or their keys differ.
 */
#include "Net/Proto/ProtoHandshake.h"

#include <sys/random.h>

#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/Crypto/Curve25519.h"
#include "Core/Utils/Crypto/Sha.h"

namespace {

// The volatile pointer keeps the compiler from dropping these stores as writes to memory that is
// not read again.
void WipeBytes(void* p, size_t n) {
  volatile u8* v = static_cast<volatile u8*>(p);
  while (n--) *v++ = 0;
}

// Labels of the two directions; the connecting side sends with the first.
constexpr char kClientToServer[] = "proto link key: connecting -> accepting";
// Both labels feed the key derivation, so the two ends must hold them byte for byte alike.
constexpr char kServerToClient[] = "proto link key: accepting -> connecting";

void WriteBytes(BitStream& s, const u8* p, u32 n) { s.WriteBits(p, n * 8); }
// A failed read leaves zeros instead of partial bytes and sets the sticky flag that Finish checks.
void ReadBytes(BitStream& s, u8* p, u32 n) {
  if (!s.ReadBits(p, n * 8)) {
    std::memset(p, 0, n);
    s.m_allReadOk = false;
  }
}

void WriteObjIds(BitStream& s, const Vector<ObjID>& ids) {
  s.WriteUInt32(ids.Size());
  for (const ObjID& o : ids) o.Write(s);
}

// Reads the count first and refuses a count over the limit before reading (or reserving) anything.
bool ReadObjIds(BitStream& s, Vector<ObjID>& ids) {
  const u32 m = s.ReadUInt32Value();
  if (m > ProtoHandshakeMsg::kMaxServedIds) return false;
  ids.Clear();
  // Stops at the first failed read, so a short message claiming 1024 ids does not run through all
  // the rounds.
  for (u32 i = 0; i < m && s.m_allReadOk; ++i) {
    ObjID o;
    o.Read(s);
    ids.PushBack(o);
  }
  // True only means that the count was acceptable; a message that ended early is left for Finish
  // to report.
  return true;
}

void WritePeer(BitStream& s, const PeerID& p) { s.WriteCString(p.c_str(), p.id.Length()); }

// Relies on each Read function setting the flag to true at its start, after which one failed read
// keeps it false.
PeerErrorCode Finish(BitStream& s) { return s.m_allReadOk ? PEC_OK : PEC_BAD_MESSAGE_SIZE; }

}  // namespace

// Clears the secrets and transcript bytes but leaves the public keys and the transcript's size.
// The destructor calls it too, so it must stay harmless when run twice.
void ProtoHandshake::Wipe() {
  WipeBytes(ephemeralSecret, sizeof(ephemeralSecret));
  WipeBytes(sharedSecret, sizeof(sharedSecret));
  if (transcript.Size()) WipeBytes(transcript.Data(), transcript.Size());
}

namespace ProtoHandshakeMsg {

bool RandomBytes(void* out, u32 n) {
  u8* p = static_cast<u8*>(out);
  while (n > 0) {
    // getrandom may return fewer bytes than asked, so the loop carries on from where it stopped.
    // An interrupted call counts as failure, and out may then be partly filled.
    const ssize_t got = getrandom(p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= u32(got);
  }
  return true;
}

bool Begin(ProtoHandshake& hs, bool serverSide, const u8 identityPublicKey[32], u8 ephemeralPublic[32]) {
  hs.isServerSide = serverSide ? 1 : 0;
  std::memcpy(hs.ownIdentityKey, identityPublicKey, 32);
  if (!RandomBytes(hs.ephemeralSecret, 32)) return false;
  X25519::PublicKey(ephemeralPublic, hs.ephemeralSecret);
  // Each side stores its own public key in the slot for its role; Agree fills the other slot.
  std::memcpy(serverSide ? hs.serverEphemeralKey : hs.clientEphemeralKey, ephemeralPublic, 32);
  return true;
}

void WriteHello(BitStream& s, const ProtoHello& m) {
  // The reader refuses more than kMaxSets entries, so exceeding it when writing is treated as a
  // programming error.
  CORE_CHECK(m.sets.Size() <= kMaxSets);
  s.WriteUInt32(m.role);
  WriteBytes(s, m.identityKey, 32);
  WriteBytes(s, m.ephemeralKey, 32);
  s.WriteUInt32(m.sets.Size());
  for (const ProtoSetVersion& v : m.sets) {
    s.WriteUInt32(v.msgSetId);
    s.WriteUInt32(v.version);
  }
  WriteObjIds(s, m.servedIds);
}

PeerErrorCode ReadHello(BitStream& s, ProtoHello& m) {
  // The flag is sticky: without this reset an earlier failed read would make this message fail
  // too.
  s.m_allReadOk = true;
  m.role = s.ReadUInt32Value();
  ReadBytes(s, m.identityKey, 32);
  ReadBytes(s, m.ephemeralKey, 32);
  const u32 n = s.ReadUInt32Value();
  // Checked before the loop so that an oversized count adds no entries. On an error return, m may
  // be partly filled.
  if (n > kMaxSets) return PEC_BAD_CHANNEL_ID;
  m.sets.Clear();
  for (u32 i = 0; i < n && s.m_allReadOk; ++i) {
    ProtoSetVersion v;
    v.msgSetId = s.ReadUInt32Value();
    v.version = s.ReadUInt32Value();
    m.sets.PushBack(v);
  }
  if (!ReadObjIds(s, m.servedIds)) return PEC_BAD_CHANNEL_ID;
  return Finish(s);
}

void WriteHelloAck(BitStream& s, const ProtoHelloAck& m) {
  CORE_CHECK(m.channels.Size() <= kMaxSets);
  s.WriteUInt32(m.role);
  WriteBytes(s, m.identityKey, 32);
  WriteBytes(s, m.signature, 64);
  WriteBytes(s, m.ephemeralKey, 32);
  s.WriteUInt32(m.channels.Size());
  for (const ProtoChannelAnnounce& c : m.channels) {
    s.WriteUInt32(c.msgSetId);
    s.WriteU8(c.format);
  }
  WriteObjIds(s, m.servedIds);
  WritePeer(s, m.ownPeerId);
  WritePeer(s, m.givenPeerId);
}

PeerErrorCode ReadHelloAck(BitStream& s, ProtoHelloAck& m) {
  s.m_allReadOk = true;
  m.role = s.ReadUInt32Value();
  ReadBytes(s, m.identityKey, 32);
  ReadBytes(s, m.signature, 64);
  ReadBytes(s, m.ephemeralKey, 32);
  const u32 k = s.ReadUInt32Value();
  if (k > kMaxSets) return PEC_BAD_CHANNEL_ID;
  m.channels.Clear();
  for (u32 i = 0; i < k && s.m_allReadOk; ++i) {
    ProtoChannelAnnounce c;
    c.msgSetId = s.ReadUInt32Value();
    c.format = s.ReadU8Value();
    // Only formats 0 and 1 exist, so a 2 refuses the whole message.
    if (c.format > 1) return PEC_BAD_CHANNEL_ID;
    m.channels.PushBack(c);
  }
  if (!ReadObjIds(s, m.servedIds)) return PEC_BAD_CHANNEL_ID;
  m.ownPeerId = PeerID::Read(s);
  m.givenPeerId = PeerID::Read(s);
  return Finish(s);
}

void WriteFin(BitStream& s, const ProtoFin& m) {
  WriteBytes(s, m.signature, 64);
  WritePeer(s, m.ownPeerId);
}

PeerErrorCode ReadFin(BitStream& s, ProtoFin& m) {
  s.m_allReadOk = true;
  ReadBytes(s, m.signature, 64);
  m.ownPeerId = PeerID::Read(s);
  return Finish(s);
}

// The signed text is the receiver's identity followed by the signer's ephemeral key, so the proof
// verifies only for that receiver and that exchange.
void SignProof(u8 signature[64], const u8 secretSeed[32], const u8 ownPublic[32], const u8 otherIdentity[32],
               const u8 ownEphemeral[32]) {
  u8 message[64];
  std::memcpy(message, otherIdentity, 32);
  std::memcpy(message + 32, ownEphemeral, 32);
  Ed25519::Sign(signature, secretSeed, ownPublic, message);
}

// Rebuilds the signer's 64 bytes from the other end: what SignProof calls otherIdentity is the
// verifier's own key here. The order must match SignProof.
bool VerifyProof(const u8 signature[64], const u8 signerIdentity[32], const u8 verifierIdentity[32],
                 const u8 signerEphemeral[32]) {
  u8 message[64];
  std::memcpy(message, verifierIdentity, 32);
  std::memcpy(message + 32, signerEphemeral, 32);
  return Ed25519::Verify(signature, signerIdentity, message);
}

bool Agree(ProtoHandshake& hs, const u8 remoteEphemeral[32]) {
  std::memcpy(hs.isServerSide ? hs.clientEphemeralKey : hs.serverEphemeralKey, remoteEphemeral, 32);
  X25519::SharedSecret(hs.sharedSecret, hs.ephemeralSecret, remoteEphemeral);
  u8 any = 0;
  // All 32 bytes are combined without an early exit, so the time taken does not depend on the
  // secret.
  for (u32 i = 0; i < 32; ++i) any |= hs.sharedSecret[i];
  // A low-order point from the remote gives zero: no secret is shared.
  WipeBytes(hs.ephemeralSecret, 32);
  // The ephemeral secret is already wiped on both outcomes, so another attempt needs a new Begin.
  // After false, DeriveKeys must not be used.
  if (any == 0) return false;
  return true;
}

void Record(ProtoHandshake& hs, const u8* payload, u32 length) {
  // The old size is where the new payload starts; payloads are joined with no separator.
  const u32 at = hs.transcript.Size();
  hs.transcript.Resize(at + length);
  if (length) std::memcpy(hs.transcript.Data() + at, payload, length);
}

void DeriveKeys(const ProtoHandshake& hs, u8 sendKey[32], u8 recvKey[32]) {
  u8 salt[32];
  Sha256::Hash(hs.transcript.Data(), i32(hs.transcript.Size()), salt);
  u8 c2s[32], s2c[32];
  // The label length leaves out the terminating zero; the peer must do the same.
  HkdfSha256(salt, 32, hs.sharedSecret, 32, kClientToServer, i32(sizeof(kClientToServer) - 1), c2s, 32);
  HkdfSha256(salt, 32, hs.sharedSecret, 32, kServerToClient, i32(sizeof(kServerToClient) - 1), s2c, 32);
  // The connecting side sends with c2s and the accepting side receives with c2s; s2c is the
  // reverse.
  std::memcpy(sendKey, hs.isServerSide ? s2c : c2s, 32);
  std::memcpy(recvKey, hs.isServerSide ? c2s : s2c, 32);
  WipeBytes(c2s, 32);
  WipeBytes(s2c, 32);
}

}  // namespace ProtoHandshakeMsg
