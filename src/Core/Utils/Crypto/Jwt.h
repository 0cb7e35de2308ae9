// Signing step of JSON Web Tokens with HS256 (RFC 7515 compact form, RFC 7518 HS256): the fixed
// header, the base64url claims text and the base64url HMAC-SHA256 of both, joined by ".". The key
// is text used as its bytes up to the terminator; null is the empty key. The core works on caller
// buffers; MakeJwtHs256 builds the claims text from a `Dict` and returns the token in an engine string.
// No shared state: any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/String.h"

class Dict;

// Base64url of {"alg":"HS256","typ":"JWT"}; never built at run time.
constexpr char kJwtHs256Header[] = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";

// Characters of the token for a claims text of that length (no terminator).
u64 JwtHs256TokenSize(u64 jsonLength);
// Writes the token for the claims JSON text and a terminating zero into out, which holds at least
// JwtHs256TokenSize(json.len) + 1 characters; returns the token length.
u64 JwtHs256FromJson(char* out, StringView json, const char* key);

// The claims JSON of a Dict object: its members in the object's order, no white space; keys are
// written as JSON strings (escaped), values by DictValue::WriteJson. An empty object gives "{}".
void JwtClaimsJson(String& out, const Dict& claims);
// out becomes the signed token of the claims under the key (null: the empty key). Never fails.
String& MakeJwtHs256(String& out, const Dict& claims, const char* key);
