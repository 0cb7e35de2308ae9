#include "Core/Utils/Crypto/Jwt.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/Crypto/Base64.h"
#include "Core/Utils/Crypto/Sha.h"

u64 JwtHs256TokenSize(u64 jsonLength) {
  return (sizeof(kJwtHs256Header) - 1) + 1 + Base64::EncodedSize(jsonLength, Base64::kModeUrl) + 1 +
         Base64::EncodedSize(32, Base64::kModeUrl);
}

u64 JwtHs256FromJson(char* out, StringView json, const char* key) {
  u64 n = sizeof(kJwtHs256Header) - 1;
  std::memcpy(out, kJwtHs256Header, n);
  out[n++] = '.';
  n += Base64::EncodeTo(out + n, json.ptr, json.len, Base64::kModeUrl);
  // HMAC lengths are signed 32-bit; a longer token is a caller error.
  CORE_CHECK(n <= 0x7fffffffu);
  const size_t keyLength = key ? std::strlen(key) : 0;
  CORE_CHECK(keyLength <= 0x7fffffffu);
  u8 mac[32];
  HmacSha256(key, i32(keyLength), out, i32(n), mac);
  out[n++] = '.';
  n += Base64::EncodeTo(out + n, mac, sizeof(mac), Base64::kModeUrl);
  out[n] = 0;
  return n;
}

void JwtClaimsJson(String& out, const Dict& claims) {
  out.Clear();
  out.PushBack('{');
  bool first = true;
  for (const DictEntry& e : claims) {
    if (!first) out.PushBack(',');
    first = false;
    // The key goes through the JSON string writer, so a key that needs escaping (or is long) still
    // gives valid JSON instead of breaking out of its quotes.
    DictValue::FromString(e.key).WriteJson(out);
    out.PushBack(':');
    e.value.WriteJson(out);
  }
  out.PushBack('}');
}

String& MakeJwtHs256(String& out, const Dict& claims, const char* key) {
  String json;
  json.Reserve(4097);
  JwtClaimsJson(json, claims);
  const u64 size = JwtHs256TokenSize(json.Length());
  CORE_CHECK(size < 0xFFFFFFFFu);
  String token;
  char* p = token.AllocateDiscard(u32(size));
  const u64 n = JwtHs256FromJson(p, json.View(), key);
  token.SetLength(u32(n));
  out.MoveAssign(token);
  return out;
}
