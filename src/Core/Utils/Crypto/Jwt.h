// Signing step of JSON Web Tokens with HS256 (RFC 7515 compact form, RFC 7518 HS256): the fixed
// header, the base64url claims text and the base64url HMAC-SHA256 of both, joined by ".". The key
// is text used as its bytes up to the terminator; null is the empty key. Works on caller buffers.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

// Base64url of {"alg":"HS256","typ":"JWT"}; never built at run time.
constexpr char kJwtHs256Header[] = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";

// Characters of the token for a claims text of that length (no terminator).
u64 JwtHs256TokenSize(u64 jsonLength);
// Writes the token for the claims JSON text and a terminating zero into out, which holds at least
// JwtHs256TokenSize(json.len) + 1 characters; returns the token length.
u64 JwtHs256FromJson(char* out, StringView json, const char* key);
