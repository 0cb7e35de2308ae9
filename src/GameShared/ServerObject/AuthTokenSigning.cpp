/*
 * Signs login tokens and checks them with a keyed hash. A token's fields are laid out as bytes,
 * HMAC-SHA256 runs over them with the key, and the first eight digest bytes become the signature;
 * Sign and Verify share this path, so both sides must hold the same key. One key object serves the
 * process: it is set from a file through SOApplyAuthTokenKeyFile, and the login check verifies
 * against it and logs the reason for a refusal.
 */
#include "GameShared/ServerObject/AuthTokenSigning.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/Crypto/SecureMemory.h"
#include "Core/Utils/Crypto/Sha.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"

namespace {

// Writes the low bytes of v, least significant first, and moves p past them, so the signed bytes
// don't depend on the machine's byte order. The value 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLe(u8*& p, u64 v, u32 bytes) {
  for (u32 i = 0; i < bytes; ++i) *p++ = u8(v >> (8 * i));
}

}  // namespace

const char* AuthTokenVerdictName(AuthTokenVerdict verdict) {
  switch (verdict) {
    case AuthTokenVerdict::VALID: return "valid";
    case AuthTokenVerdict::NO_KEY: return "no signing key configured";
    case AuthTokenVerdict::NO_SIGNATURE: return "no signature";
    case AuthTokenVerdict::UNSIGNABLE: return "fields too long to be signed";
    case AuthTokenVerdict::BAD_SIGNATURE: return "bad signature";
    case AuthTokenVerdict::NO_USER: return "uid 0";
    case AuthTokenVerdict::EXPIRED: return "expired";
  }
  return "?";
}

bool AuthTokenKey::Set(const u8* bytes, u32 length) {
  if (!bytes || length < kMinBytes || length > kMaxBytes) {
    CORE_LOG(LOG_ERROR, "AuthTokenKey::Set: a key of %u bytes refused (%u to %u wanted)", length, kMinBytes, kMaxBytes);
    return false;
  }
  // The old key is wiped after the length check, so a refused key leaves the current one in place,
  // and a shorter new key leaves no tail of a longer old one.
  Clear();
  std::memcpy(m_key, bytes, length);
  m_length = length;
  return true;
}

bool AuthTokenKey::LoadFile(StringView path) {
  char name[1024];
  if (path.len == 0 || path.len >= sizeof name) {
    CORE_LOG(LOG_ERROR, "AuthTokenKey::LoadFile: unusable path of %u characters", path.len);
    return false;
  }
  std::memcpy(name, path.ptr, path.len);
  name[path.len] = 0;
  FILE* f = std::fopen(name, "rb");
  if (!f) {
    CORE_LOG(LOG_ERROR, "AuthTokenKey::LoadFile: cannot open '%s'", name);
    return false;
  }
  struct stat st;
  if (::fstat(fileno(f), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    CORE_LOG(LOG_WARNING, "AuthTokenKey::LoadFile: '%s' may be read by other users", name);
  // One byte more than a key may have, so that a longer file shows.
  u8 buffer[kMaxBytes + 2];
  const size_t got = std::fread(buffer, 1, sizeof buffer, f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  u32 length = u32(got);
  // One line ending, "\n" or "\r\n", is not part of the key. The two spare buffer bytes let a key
  // of kMaxBytes with "\r\n" fit.
  if (length && buffer[length - 1] == '\n') --length;
  if (length && buffer[length - 1] == '\r') --length;
  bool ok = false;
  if (failed)
    CORE_LOG(LOG_ERROR, "AuthTokenKey::LoadFile: read error on '%s'", name);
  else if (length < kMinBytes || length > kMaxBytes)
    CORE_LOG(LOG_ERROR, "AuthTokenKey::LoadFile: '%s' holds %s%u bytes, %u to %u wanted", name,
             got == sizeof buffer ? "more than " : "", length, kMinBytes, kMaxBytes);
  else
    ok = Set(buffer, length);
  // Reached on read errors and refused lengths too, so the stack copy of the key doesn't outlive
  // the call.
  SecureWipe(buffer, sizeof buffer);
  return ok;
}

void AuthTokenKey::Clear() {
  SecureWipe(m_key, sizeof m_key);
  m_length = 0;
}

// Builds the bytes to be signed and returns their count, or 0 when role or circuit is too long.
// The fixed fields and two length bytes take 22 bytes, so 0 can't be a real length. The length
// bytes keep the split between the strings: role "ab" with circuit "c" differs from role "a" with
// "bc". Changing the order or widths invalidates signatures already issued.
u32 AuthTokenKey::SignedForm(const AuthToken& token, u8 (&out)[kSignedFormMax]) {
  const u32 roleLength = token.role.Length();
  const u32 circuitLength = token.circuit.Length();
  if (roleLength > kMaxRole || circuitLength > kMaxCircuit) return 0;
  u8* p = out;
  PutLe(p, u64(token.uid), 8);
  PutLe(p, u64(token.expiresAt), 8);
  PutLe(p, u32(token.sessionId), 4);
  *p++ = u8(roleLength);
  std::memcpy(p, token.role.c_str(), roleLength);
  p += roleLength;
  *p++ = u8(circuitLength);
  std::memcpy(p, token.circuit.c_str(), circuitLength);
  p += circuitLength;
  return u32(p - out);
}

u64 AuthTokenKey::Mac(const AuthToken& token, bool& signable) const {
  u8 form[kSignedFormMax];
  const u32 length = SignedForm(token, form);
  signable = length != 0;
  if (!signable) return 0;
  u8 digest[32];
  HmacSha256(m_key, i32(m_length), form, i32(length), digest);
  u64 mac = 0;
  // Digest bytes 01 02 followed by six zeros give 0x0201.
  for (u32 i = 0; i < 8; ++i) mac |= u64(digest[i]) << (8 * i);
  SecureWipe(digest, sizeof digest);
  return mac;
}

// Needs the token's other fields in their final state, since a later change to a signed one no
// longer matches. The signature is usable only when this returns true.
bool AuthTokenKey::Sign(AuthToken& token) const {
  if (!IsSet()) return false;
  bool signable = false;
  const u64 mac = Mac(token, signable);
  if (!signable) return false;
  // A MAC of 0 would read as "unsigned"; the chance is 2^-64 and the issuer then re-issues.
  token.signature = i64(mac);
  return mac != 0;
}

AuthTokenVerdict AuthTokenKey::Verify(const AuthToken& token, i64 nowMs) const {
  if (!IsSet()) return AuthTokenVerdict::NO_KEY;
  if (token.signature == 0) return AuthTokenVerdict::NO_SIGNATURE;
  bool signable = false;
  const u64 mac = Mac(token, signable);
  if (!signable) return AuthTokenVerdict::UNSIGNABLE;
  const u64 given = u64(token.signature);
  // The signature is checked before uid and expiry, so NO_USER and EXPIRED are reported just for
  // tokens whose fields the key holder signed.
  if (!SecureEqual(&mac, &given, sizeof mac)) return AuthTokenVerdict::BAD_SIGNATURE;
  if (token.uid == 0) return AuthTokenVerdict::NO_USER;
  // The expiry moment itself still counts: a token with expiresAt 1000 passes at 1000 and is
  // expired at 1001.
  if (token.expiresAt < nowMs) return AuthTokenVerdict::EXPIRED;
  return AuthTokenVerdict::VALID;
}

AuthTokenKey& SOAuthTokenKey() {
  static AuthTokenKey key;
  return key;
}

ErrorCode SOCheckLogInToken(const AuthToken& token, i64 nowMs, const char* peerName) {
  // Callers get NOT_LOGGED_IN for any refusal; the exact verdict goes to the log alone.
  const AuthTokenVerdict verdict = SOAuthTokenKey().Verify(token, nowMs);
  if (verdict == AuthTokenVerdict::VALID) return ErrorCode::OK;
  CORE_LOG(LOG_WARNING, "SOCheckLogInToken: token of uid %llu from %s refused: %s",
           static_cast<unsigned long long>(token.uid), peerName ? peerName : "a peer", AuthTokenVerdictName(verdict));
  return ErrorCode::NOT_LOGGED_IN;
}

ErrorCode SOKeyTokenVerifier::Verify(const AuthToken& token, i64 nowMs) {
  return SOCheckLogInToken(token, nowMs, nullptr);
}

// An empty path removes the key and counts as success, after which Verify answers NO_KEY. A file
// that can't be loaded returns false and leaves the previous key in use.
bool SOApplyAuthTokenKeyFile(StringView path) {
  if (path.len == 0) {
    SOAuthTokenKey().Clear();
    return true;
  }
  return SOAuthTokenKey().LoadFile(path);
}
