/*
 * Derives separate MAC keys, cipher keys and starting IVs for the two directions of a connection
 * from one handshake hash, then seals and opens datagrams with them. SetKey must succeed before
 * any other call, since the datagram and proof paths work from the state it installs. Encrypt
 * advances only the local IV. Decrypt rebuilds the sender's full IV from 24 bits, checks replay
 * and MAC, and only then moves the remote IV and the window. The proofs come from the same
 * connection hash.
 */
#include "Net/RelNet/ConnectionCipher.h"

#include <cstring>

#include "Core/Base/LittleEndian.h"
#include "Core/Utils/Crypto/SecureMemory.h"
#include "Net/RelNet/RelAlloc.h"
#include "Net/RelNet/Secure/KeyExchange.h"

namespace RelNet {
namespace {

// Labels of the derivations (each absorbed with its terminating zero); both ends use the same texts.
constexpr char kConnectionLabel[] = "RelNet.Connection";
constexpr char kMacClientToServer[] = "RelNet.Mac.ClientToServer";
constexpr char kMacServerToClient[] = "RelNet.Mac.ServerToClient";
constexpr char kCipherClientToServer[] = "RelNet.Cipher.ClientToServer";
constexpr char kCipherServerToClient[] = "RelNet.Cipher.ServerToClient";
constexpr char kIvClientToServer[] = "RelNet.Iv.ClientToServer";
constexpr char kIvServerToClient[] = "RelNet.Iv.ServerToClient";
constexpr char kClientProofLabel[] = "RelNet.Proof.Client";
// Both ends must use the same value, as Decrypt removes it with the same XOR.
constexpr u32 kIvMask24 = 0x5A3C96;

// A fresh derivation of the key hash under one label, ended and ready for output.
SkeinHash Derive(const SkeinHash& keyHash, const char* label, size_t labelBytes) {
  SkeinHash h = keyHash;
  h.BeginKDF();
  h.Crunch(label, labelBytes);
  h.End();
  return h;
}

}  // namespace

ConnectionCipher::~ConnectionCipher() {
  SecureWipe(m_localCipherKey, sizeof(m_localCipherKey));
  SecureWipe(m_remoteCipherKey, sizeof(m_remoteCipherKey));
  SecureWipe(&m_localIv, sizeof(m_localIv));
  SecureWipe(&m_remoteIv, sizeof(m_remoteIv));
  SecureWipe(m_replayWindow, sizeof(m_replayWindow));
}

bool ConnectionCipher::SetKey(u32 keyBytes, const SkeinHash* keyHash, bool isInitiator) {
  // 48 is the size of the key scratch buffer and of both prepared key arrays.
  if (!keyHash || keyBytes == 0 || keyBytes > 48) return false;
  m_isInitiator = isInitiator;
  m_acceptOutOfOrder = true;
  std::memset(m_replayWindow, 0, sizeof(m_replayWindow));
  m_keyHash = *keyHash;
  if (!m_keyHash.BeginKDF()) return false;
  m_keyHash.Crunch(kConnectionLabel, sizeof(kConnectionLabel));
  m_keyHash.End();

  // The roles mirror each other: what the initiator calls local is remote at the other end, so
  // each sender's keys match its receiver's.
  const char* macLocal = isInitiator ? kMacClientToServer : kMacServerToClient;
  const char* macRemote = isInitiator ? kMacServerToClient : kMacClientToServer;
  const char* cipherLocal = isInitiator ? kCipherClientToServer : kCipherServerToClient;
  const char* cipherRemote = isInitiator ? kCipherServerToClient : kCipherClientToServer;
  const char* ivLocal = isInitiator ? kIvClientToServer : kIvServerToClient;
  const char* ivRemote = isInitiator ? kIvServerToClient : kIvClientToServer;

  // The + 1 absorbs the label's terminating zero, as sizeof does for the connection label.
  SkeinHash h = Derive(m_keyHash, macLocal, std::strlen(macLocal) + 1);
  if (!m_localMac.SetKey(&h)) return false;
  h = Derive(m_keyHash, macRemote, std::strlen(macRemote) + 1);
  if (!m_remoteMac.SetKey(&h)) return false;
  u8 key[48];
  h = Derive(m_keyHash, cipherLocal, std::strlen(cipherLocal) + 1);
  h.Generate(key, keyBytes);
  PacketCipher::PrepareKey(key, keyBytes, m_localCipherKey);
  h = Derive(m_keyHash, cipherRemote, std::strlen(cipherRemote) + 1);
  h.Generate(key, keyBytes);
  PacketCipher::PrepareKey(key, keyBytes, m_remoteCipherKey);
  SecureWipe(key, sizeof(key));
  u8 iv[8];
  h = Derive(m_keyHash, ivLocal, std::strlen(ivLocal) + 1);
  h.Generate(iv, 8);
  m_localIv = 0;
  // Assembled with iv[0] as the least significant byte, whatever the host's byte order.
  for (int i = 7; i >= 0; --i) m_localIv = (m_localIv << 8) | iv[i];
  h = Derive(m_keyHash, ivRemote, std::strlen(ivRemote) + 1);
  h.Generate(iv, 8);
  m_remoteIv = 0;
  for (int i = 7; i >= 0; --i) m_remoteIv = (m_remoteIv << 8) | iv[i];
  SecureWipe(iv, sizeof(iv));
  return true;
}

bool ConnectionCipher::Encrypt(u8* buffer, u32 n) {
  // Incremented before use, so the first datagram is one ahead of the starting value the receiver
  // derived.
  u64 iv = ++m_localIv;
  m_localMac.DatagramMac(iv, buffer, n, buffer + n);
  // The MAC is taken over the plaintext and then encrypted with it, hence n + 4.
  PacketCipher::CryptDatagram(m_localCipherKey, iv, buffer, n + 4);
  // This reads the MAC as already encrypted; the receiver has those same bytes before decrypting
  // and can unmask the IV from them.
  u32 m = LittleEndian::Load32(buffer + n);
  u32 v = (static_cast<u32>(iv) ^ m ^ kIvMask24) & 0xFFFFFF;
  buffer[n + 4] = static_cast<u8>(v);
  buffer[n + 5] = static_cast<u8>(v >> 8);
  buffer[n + 6] = static_cast<u8>(v >> 16);
  return true;
}

// Ages the window by g, moving bit k to k + g and dropping what passes 1023. With g = 70, words is
// 1 and bits is 6, so bit 0 lands in bit 6 of word 1. Going from the top word down reads each
// source before it is overwritten.
void ConnectionCipher::ShiftWindow(u32 g) {
  u32 words = g / 64, bits = g % 64;
  for (int i = 15; i >= 0; --i) {
    u64 v = 0;
    int from = i - static_cast<int>(words);
    if (from >= 0) {
      v = m_replayWindow[from] << bits;
      // The bits test avoids a shift by 64, which is undefined.
      if (bits && from - 1 >= 0) v |= m_replayWindow[from - 1] >> (64 - bits);
    }
    m_replayWindow[i] = v;
  }
}

bool ConnectionCipher::Decrypt(u8* buffer, u32* length) {
  u32 l = *length;
  if (l < kTrailerBytes) return false;
  u32 m = LittleEndian::Load32(buffer + l - 7);
  // The masked IV bits follow the MAC: bytes L-3 .. L-1.
  u32 v = static_cast<u32>(buffer[l - 3]) | (static_cast<u32>(buffer[l - 2]) << 8) |
          (static_cast<u32>(buffer[l - 1]) << 16);
  u32 low = (v ^ m ^ kIvMask24) & 0xFFFFFF;
  u64 iv = (m_remoteIv & ~static_cast<u64>(0xFFFFFF)) | low;
  u32 delta = low - static_cast<u32>(m_remoteIv & 0xFFFFFF);
  // Picks the IV nearest to m_remoteIv with these low bits. If the remote low bits are 0xFFFFFE
  // and 0x000001 arrives, delta is 0xFF000003: the first term adds 2^24, the second is 0, and the
  // IV is 3 ahead. In the reverse case only the second term acts, giving 3 behind.
  iv += static_cast<u64>(delta & 0x1000000) - static_cast<u64>((0x800000u - (delta & 0xFFFFFF)) & 0x1000000);

  // d is the datagram's age: 0 is the newest accepted IV, negative means newer and needs no window
  // lookup.
  i32 d = static_cast<i32>(static_cast<u32>(m_remoteIv - iv));
  if (d >= 0) {
    if (d >= static_cast<i32>(kWindowBits)) return false;
    if (!m_acceptOutOfOrder && d > 0) return false;
    if (WindowBit(static_cast<u32>(d))) return false;
  }
  // Work on a copy: a datagram that fails the check leaves the buffer as it came.
  u8 plain[1400];
  // Bounds the copy: the longest datagram accepted is 1403 bytes, trailer included.
  if (l - 3 > sizeof(plain)) return false;
  std::memcpy(plain, buffer, l - 3);
  PacketCipher::CryptDatagram(m_remoteCipherKey, iv, plain, l - 3);
  u8 mac[4];
  m_remoteMac.DatagramMac(iv, plain, l - 7, mac);
  bool ok = SecureEqual(mac, plain + l - 7, 4);
  if (!ok) {
    SecureWipe(plain, l - 3);
    return false;
  }
  std::memcpy(buffer, plain, l - 7);
  SecureWipe(plain, l - 3);

  // Reached only after the MAC matched, so a forged IV cannot move the window. For g <= 0 the
  // earlier age check keeps bit below 1024.
  i32 g = static_cast<i32>(static_cast<u32>(iv - m_remoteIv));
  if (g <= 0) {
    u32 bit = static_cast<u32>(-g);
    m_replayWindow[bit / 64] |= 1ull << (bit % 64);
  } else if (g < static_cast<i32>(kWindowBits)) {
    ShiftWindow(static_cast<u32>(g));
    m_replayWindow[0] |= 1;
    m_remoteIv = iv;
  } else {
    // A jump of 1024 or more leaves no old bit in range, so only the new datagram is marked.
    std::memset(m_replayWindow, 0, sizeof(m_replayWindow));
    m_replayWindow[0] = 1;
    m_remoteIv = iv;
  }
  *length = l - kTrailerBytes;
  return true;
}

// Works on a copy of the connection hash, so proofs can be made repeatedly and in any order.
void ConnectionCipher::Proof(bool serverRole, u8 out[32]) const {
  SkeinHash h = m_keyHash;
  h.BeginMAC();
  if (serverRole)
    h.Crunch(kServerProofLabel, sizeof(kServerProofLabel));
  else
    h.Crunch(kClientProofLabel, sizeof(kClientProofLabel));
  h.End();
  h.Generate(out, 32);
}

// The non-initiator takes the server role; ValidateProof passes the opposite flag, so an end's own
// proof echoed back does not match.
void ConnectionCipher::GenerateProof(u8 proof[32]) const { Proof(!m_isInitiator, proof); }

bool ConnectionCipher::ValidateProof(const u8 proof[32]) const {
  u8 expect[32];
  Proof(m_isInitiator, expect);
  bool ok = SecureEqual(expect, proof, 32);
  SecureWipe(expect, sizeof(expect));
  return ok;
}

// Release the result through DestroyConnectionCipher, which matches this allocation.
ConnectionCipher* CreateConnectionCipher() { return REL_NEW(ConnectionCipher); }
void DestroyConnectionCipher(ConnectionCipher* cipher) { REL_DELETE(cipher); }

}  // namespace RelNet
