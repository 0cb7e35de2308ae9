#include "Net/RelNet/ConnectionCipher.h"

#include <cstring>

#include "Net/RelNet/RelAlloc.h"
#include "Net/RelNet/Secure/KeyExchange.h"
#include "Net/RelNet/Secure/SecureMemory.h"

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
constexpr u32 kIvMask24 = 0x5A3C96;

// A fresh derivation of the key hash under one label, ended and ready for output.
SkeinHash Derive(const SkeinHash& keyHash, const char* label, size_t labelBytes) {
  SkeinHash h = keyHash;
  h.BeginKDF();
  h.Crunch(label, labelBytes);
  h.End();
  return h;
}

u32 LoadU32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}

}  // namespace

ConnectionCipher::~ConnectionCipher() {
  SecureWipe(localCipherKey_, sizeof(localCipherKey_));
  SecureWipe(remoteCipherKey_, sizeof(remoteCipherKey_));
  SecureWipe(&localIv_, sizeof(localIv_));
  SecureWipe(&remoteIv_, sizeof(remoteIv_));
  SecureWipe(replayWindow_, sizeof(replayWindow_));
}

bool ConnectionCipher::SetKey(u32 keyBytes, const SkeinHash* keyHash, bool isInitiator) {
  if (!keyHash || keyBytes == 0 || keyBytes > 48) return false;
  isInitiator_ = isInitiator;
  acceptOutOfOrder_ = true;
  std::memset(replayWindow_, 0, sizeof(replayWindow_));
  keyHash_ = *keyHash;
  if (!keyHash_.BeginKDF()) return false;
  keyHash_.Crunch(kConnectionLabel, sizeof(kConnectionLabel));
  keyHash_.End();

  const char* macLocal = isInitiator ? kMacClientToServer : kMacServerToClient;
  const char* macRemote = isInitiator ? kMacServerToClient : kMacClientToServer;
  const char* cipherLocal = isInitiator ? kCipherClientToServer : kCipherServerToClient;
  const char* cipherRemote = isInitiator ? kCipherServerToClient : kCipherClientToServer;
  const char* ivLocal = isInitiator ? kIvClientToServer : kIvServerToClient;
  const char* ivRemote = isInitiator ? kIvServerToClient : kIvClientToServer;

  SkeinHash h = Derive(keyHash_, macLocal, std::strlen(macLocal) + 1);
  if (!localMac_.SetKey(&h)) return false;
  h = Derive(keyHash_, macRemote, std::strlen(macRemote) + 1);
  if (!remoteMac_.SetKey(&h)) return false;
  u8 key[48];
  h = Derive(keyHash_, cipherLocal, std::strlen(cipherLocal) + 1);
  h.Generate(key, keyBytes);
  PacketCipher::PrepareKey(key, keyBytes, localCipherKey_);
  h = Derive(keyHash_, cipherRemote, std::strlen(cipherRemote) + 1);
  h.Generate(key, keyBytes);
  PacketCipher::PrepareKey(key, keyBytes, remoteCipherKey_);
  SecureWipe(key, sizeof(key));
  u8 iv[8];
  h = Derive(keyHash_, ivLocal, std::strlen(ivLocal) + 1);
  h.Generate(iv, 8);
  localIv_ = 0;
  for (int i = 7; i >= 0; --i) localIv_ = (localIv_ << 8) | iv[i];
  h = Derive(keyHash_, ivRemote, std::strlen(ivRemote) + 1);
  h.Generate(iv, 8);
  remoteIv_ = 0;
  for (int i = 7; i >= 0; --i) remoteIv_ = (remoteIv_ << 8) | iv[i];
  SecureWipe(iv, sizeof(iv));
  return true;
}

bool ConnectionCipher::Encrypt(u8* buffer, u32 n) {
  u64 iv = ++localIv_;
  localMac_.DatagramMac(iv, buffer, n, buffer + n);
  PacketCipher::CryptDatagram(localCipherKey_, iv, buffer, n + 4);
  u32 m = LoadU32(buffer + n);
  u32 v = (static_cast<u32>(iv) ^ m ^ kIvMask24) & 0xFFFFFF;
  buffer[n + 4] = static_cast<u8>(v);
  buffer[n + 5] = static_cast<u8>(v >> 8);
  buffer[n + 6] = static_cast<u8>(v >> 16);
  return true;
}

void ConnectionCipher::ShiftWindow(u32 g) {
  u32 words = g / 64, bits = g % 64;
  for (int i = 15; i >= 0; --i) {
    u64 v = 0;
    int from = i - static_cast<int>(words);
    if (from >= 0) {
      v = replayWindow_[from] << bits;
      if (bits && from - 1 >= 0) v |= replayWindow_[from - 1] >> (64 - bits);
    }
    replayWindow_[i] = v;
  }
}

bool ConnectionCipher::Decrypt(u8* buffer, u32* length) {
  u32 l = *length;
  if (l < kTrailerBytes) return false;
  u32 m = LoadU32(buffer + l - 7);
  // The masked IV bits follow the MAC: bytes L-3 .. L-1.
  u32 v = static_cast<u32>(buffer[l - 3]) | (static_cast<u32>(buffer[l - 2]) << 8) |
          (static_cast<u32>(buffer[l - 1]) << 16);
  u32 low = (v ^ m ^ kIvMask24) & 0xFFFFFF;
  u64 iv = (remoteIv_ & ~static_cast<u64>(0xFFFFFF)) | low;
  u32 delta = low - static_cast<u32>(remoteIv_ & 0xFFFFFF);
  iv += static_cast<u64>(delta & 0x1000000) - static_cast<u64>((0x800000u - (delta & 0xFFFFFF)) & 0x1000000);

  i32 d = static_cast<i32>(static_cast<u32>(remoteIv_ - iv));
  if (d >= 0) {
    if (d >= static_cast<i32>(kWindowBits)) return false;
    if (!acceptOutOfOrder_ && d > 0) return false;
    if (WindowBit(static_cast<u32>(d))) return false;
  }
  // Work on a copy: a datagram that fails the check leaves the buffer as it came.
  u8 plain[1400];
  if (l - 3 > sizeof(plain)) return false;
  std::memcpy(plain, buffer, l - 3);
  PacketCipher::CryptDatagram(remoteCipherKey_, iv, plain, l - 3);
  u8 mac[4];
  remoteMac_.DatagramMac(iv, plain, l - 7, mac);
  bool ok = SecureEqual(mac, plain + l - 7, 4);
  if (!ok) {
    SecureWipe(plain, l - 3);
    return false;
  }
  std::memcpy(buffer, plain, l - 7);
  SecureWipe(plain, l - 3);

  i32 g = static_cast<i32>(static_cast<u32>(iv - remoteIv_));
  if (g <= 0) {
    u32 bit = static_cast<u32>(-g);
    replayWindow_[bit / 64] |= 1ull << (bit % 64);
  } else if (g < static_cast<i32>(kWindowBits)) {
    ShiftWindow(static_cast<u32>(g));
    replayWindow_[0] |= 1;
    remoteIv_ = iv;
  } else {
    std::memset(replayWindow_, 0, sizeof(replayWindow_));
    replayWindow_[0] = 1;
    remoteIv_ = iv;
  }
  *length = l - kTrailerBytes;
  return true;
}

void ConnectionCipher::Proof(bool serverRole, u8 out[32]) const {
  SkeinHash h = keyHash_;
  h.BeginMAC();
  if (serverRole)
    h.Crunch(kServerProofLabel, sizeof(kServerProofLabel));
  else
    h.Crunch(kClientProofLabel, sizeof(kClientProofLabel));
  h.End();
  h.Generate(out, 32);
}

void ConnectionCipher::GenerateProof(u8 proof[32]) const { Proof(!isInitiator_, proof); }

bool ConnectionCipher::ValidateProof(const u8 proof[32]) const {
  u8 expect[32];
  Proof(isInitiator_, expect);
  bool ok = SecureEqual(expect, proof, 32);
  SecureWipe(expect, sizeof(expect));
  return ok;
}

ConnectionCipher* CreateConnectionCipher() { return REL_NEW(ConnectionCipher); }
void DestroyConnectionCipher(ConnectionCipher* cipher) { REL_DELETE(cipher); }

}  // namespace RelNet
