// Signing and checking of the account token (`AuthToken`) a client logs in with. The issuing service
// and every server that accepts log-ins share one secret key; a server stores a client's per-peer
// record only for a token that `SOCheckLogInToken` accepts.
//
// Signed form: the token's fields other than the signature, little-endian, in this order: uid (8
// bytes), expiresAt (8), sessionId (4), role length (1) and bytes, circuit length (1) and bytes. The
// signature is the first 8 bytes of HMAC-SHA-256 of that form under the key, read little-endian; a
// signature of 0 is never valid. A role over 64 bytes or a circuit over 32 cannot be signed (the
// issuer's text form holds no more), so such a token is refused.
//
// The key: 32 to 256 bytes, from the file named by `so_authTokenKeyFile` (its bytes, a final line
// break dropped) or set by the process at start-up. There is no built-in key: without one every token
// is refused. The key is never logged; it is wiped when replaced or cleared.
// Main thread only, like the settings and the handlers that use it.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/ErrorCode.h"

struct AuthToken;

enum class AuthTokenVerdict : u8 {
  VALID,
  NO_KEY,         // no key is configured: nothing can be checked
  NO_SIGNATURE,   // the signature is 0
  UNSIGNABLE,     // a role or circuit longer than a signed token holds
  BAD_SIGNATURE,  // the signature is not the key's over these fields
  NO_USER,        // uid 0
  EXPIRED,        // expiresAt before now
};

const char* AuthTokenVerdictName(AuthTokenVerdict verdict);

class AuthTokenKey {
 public:
  static constexpr u32 kMinBytes = 32;
  static constexpr u32 kMaxBytes = 256;
  static constexpr u32 kMaxRole = 64;
  static constexpr u32 kMaxCircuit = 32;
  static constexpr u32 kSignedFormMax = 8 + 8 + 4 + 1 + kMaxRole + 1 + kMaxCircuit;

  AuthTokenKey() = default;
  ~AuthTokenKey() { Clear(); }
  AuthTokenKey(const AuthTokenKey&) = delete;
  AuthTokenKey& operator=(const AuthTokenKey&) = delete;

  // False, logged and the key unchanged, for a length outside kMinBytes..kMaxBytes.
  bool Set(const u8* bytes, u32 length);
  // The file's bytes as the key. False, logged with the path and the key unchanged, when the file cannot
  // be read or its length is out of range.
  bool LoadFile(StringView path);
  void Clear();
  bool IsSet() const { return m_length != 0; }

  // Writes the signature into the token; false (token unchanged) without a key or for a token that
  // cannot be signed.
  bool Sign(AuthToken& token) const;
  // The checks in order: key, signature present, signable, signature (compared in constant time),
  // uid, expiry against nowMs (Unix milliseconds).
  AuthTokenVerdict Verify(const AuthToken& token, i64 nowMs) const;

  // The signed form into out; 0 when the token cannot be signed.
  static u32 SignedForm(const AuthToken& token, u8 (&out)[kSignedFormMax]);

 private:
  u64 Mac(const AuthToken& token, bool& signable) const;

  u8 m_key[kMaxBytes] = {};
  u32 m_length = 0;
};

// Checks a log-in token before the node trusts it: the issuer's signature over every field and the
// expiry. A server container asks it before it stores a client's per-peer record; without one no client
// logs in.
class SOTokenVerifier {
 public:
  virtual ~SOTokenVerifier() = default;
  virtual ErrorCode Verify(const AuthToken& token, i64 nowMs) = 0;
};

// The verifier over the process's key: OK or NOT_LOGGED_IN, as SOCheckLogInToken.
class SOKeyTokenVerifier final : public SOTokenVerifier {
 public:
  ErrorCode Verify(const AuthToken& token, i64 nowMs) override;
};

// The process's key, the one `so_authTokenKeyFile` fills.
AuthTokenKey& SOAuthTokenKey();

// The check a log-in handler makes before it stores the per-peer record: OK for a valid token,
// otherwise NOT_LOGGED_IN with a warning that names the peer, the uid and the reason.
ErrorCode SOCheckLogInToken(const AuthToken& token, i64 nowMs, const char* peerName);

// The change callback of so_authTokenKeyFile: "" clears the key; a path loads it (false keeps the old
// key and the old setting).
bool SOApplyAuthTokenKeyFile(StringView path);
