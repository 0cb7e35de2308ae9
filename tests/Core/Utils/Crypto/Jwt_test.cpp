/*
 * Builds HS256 tokens from claims text and from a Dict, then takes them apart as a receiver would.
 * Token and Made produce the strings; ExpectVerifies splits them, decodes header and payload, and
 * recomputes the signature with OpenSSL. The claims are compared as exact text, so member order
 * and escaping count as well as the signature.
 */
#include "Core/Utils/Crypto/Jwt.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "Core/Types/Dict.h"
#include "Core/Utils/Crypto/Base64.h"
#include "Core/Utils/Crypto/CryptoTestUtil.h"

namespace Core_Utils_Crypto_Jwt_test {
using namespace CryptoTest;

namespace {

std::string Token(const std::string& json, const char* key) {
  // One byte more than the announced size leaves room for the closing zero. The checks below tie
  // the return value to that size, excluding the zero, before the string is cut to it.
  std::string out(JwtHs256TokenSize(json.size()) + 1, '?');
  const u64 n = JwtHs256FromJson(out.data(), StringView(json.data(), u32(json.size())), key);
  EXPECT_EQ(n, out.size() - 1);
  EXPECT_EQ(out[n], '\0');
  out.resize(n);
  return out;
}

std::vector<std::string> Parts(const std::string& token) {
  std::vector<std::string> parts;
  size_t at = 0, dot;
  while ((dot = token.find('.', at)) != std::string::npos) {
    parts.push_back(token.substr(at, dot - at));
    at = dot + 1;
  }
  // The text after the last dot is a part too, so two dots give three parts, and a token ending in
  // a dot gives an empty last one.
  parts.push_back(token.substr(at));
  return parts;
}

std::string DecodeText(const std::string& part) {
  // DecodedMaxSize is an upper bound; the second resize cuts the buffer to the bytes really
  // written.
  Bytes out(Base64::DecodedMaxSize(part.size()));
  out.resize(Base64::DecodeTo(out.data(), StringView(part.data(), u32(part.size())), Base64::kModeUrl));
  return std::string(out.begin(), out.end());
}

// What an RFC 7519 verifier does: split, recompute the HMAC over the first two parts, compare.
void ExpectVerifies(const std::string& token, const std::string& key, const std::string& json) {
  auto parts = Parts(token);
  ASSERT_EQ(parts.size(), 3u) << token;
  EXPECT_EQ(DecodeText(parts[0]), "{\"alg\":\"HS256\",\"typ\":\"JWT\"}");
  EXPECT_EQ(DecodeText(parts[1]), json);
  const std::string signingInput = parts[0] + "." + parts[1];
  u8 mac[32];
  unsigned n = 0;
  HMAC(EVP_sha256(), key.empty() ? "" : key.data(), int(key.size()), reinterpret_cast<const u8*>(signingInput.data()),
       signingInput.size(), mac, &n);
  std::string expect(Base64::EncodedSize(32, Base64::kModeUrl), '?');
  Base64::EncodeTo(expect.data(), mac, 32, Base64::kModeUrl);
  EXPECT_EQ(parts[2], expect);
  // 32 bytes are ten groups of three, giving 40 characters, and two bytes over, giving 3 more
  // without padding: 43.
  EXPECT_EQ(parts[2].size(), 43u);
  EXPECT_EQ(token.find('='), std::string::npos);
}

TEST(Jwt, TokensVerifyUnderTheirKey) {
  // The bytes 7b 7d split into the six-bit values 30, 55 and 52, the characters "e30". The fourth
  // place would be padding and is left out.
  EXPECT_EQ(Parts(Token("{}", "secret"))[1], "e30");
  ExpectVerifies(Token("{}", "secret"), "secret", "{}");
  ExpectVerifies(Token("{\"uid\":1}", "k"), "k", "{\"uid\":1}");
  // Claims texts of every length modulo 3 give payloads without padding.
  const std::string claims = "{\"so_id\":\"42\",\"role\":\"user\",\"iss\":\"game\",\"uid\":7,\"exp\":1700003600}";
  for (size_t cut = 0; cut < 3; ++cut) {
    // Cut text is no longer complete JSON. The function has to sign the text as it stands, and the
    // payload must decode to the same bytes.
    const std::string json = claims.substr(0, claims.size() - cut);
    ExpectVerifies(Token(json, "a longer key that is more than sixty-four bytes long, so HMAC hashes it first"),
                   "a longer key that is more than sixty-four bytes long, so HMAC hashes it first", json);
  }
}

TEST(Jwt, NullAndEmptyKeysSignWithTheEmptyKey) {
  const std::string json = "{\"uid\":1}";
  EXPECT_EQ(Token(json, nullptr), Token(json, ""));
  ExpectVerifies(Token(json, nullptr), "", json);
  // Guards against a signer that ignores the key, which the comparison of null and empty alone
  // would not show.
  EXPECT_NE(Token(json, "x"), Token(json, ""));
}

std::string Made(const Dict& claims, const char* key) {
  // The target already holds a long text, so MakeJwtHs256 must replace it; appending or leaving a
  // remainder would break the parts.
  String out("an earlier token that is long enough to live on the heap");
  MakeJwtHs256(out, claims, key);
  return std::string(out.c_str(), out.Length());
}

TEST(MakeJwtHs256, ClaimsFromADictVerify) {
  Dict empty;
  EXPECT_EQ(Parts(Made(empty, "secret"))[1], "e30");
  ExpectVerifies(Made(empty, "secret"), "secret", "{}");

  Dict uid;
  uid.SetInt("uid", 1);
  ExpectVerifies(Made(uid, "k"), "k", "{\"uid\":1}");
  EXPECT_EQ(Made(uid, "k"), Token("{\"uid\":1}", "k"));

  // The claims the account service sends, in the order they were set.
  Dict claims;
  // Insertion order matters: the expected JSON is compared as text, so the writer must keep the
  // order of these calls.
  claims.SetString("so_id", "42");
  claims.SetString("role", "user");
  claims.SetString("iss", "game");
  claims.SetInt64("uid", 7);
  claims.SetInt64("exp", 1700003600);
  const char* json = "{\"so_id\":\"42\",\"role\":\"user\",\"iss\":\"game\",\"uid\":7,\"exp\":1700003600}";
  ExpectVerifies(Made(claims, "issuer key"), "issuer key", json);
  ExpectVerifies(Made(claims, nullptr), "", json);
  EXPECT_EQ(Made(claims, nullptr), Made(claims, ""));

  // Nested values, booleans and escaped strings come from the Dict JSON writer.
  Dict nested;
  nested.SetBool("admin", false);
  nested.GetOrAddDict("scope").SetString("q", "a\"b\\c\n");
  nested.GetOrAddArray("ids").Append().SetInt(-3);
  ExpectVerifies(Made(nested, "k"), "k", "{\"admin\":false,\"scope\":{\"q\":\"a\\\"b\\\\c\\n\"},\"ids\":[-3]}");
}

TEST(MakeJwtHs256, KeysNeedingEscapesAndLongClaimsStayValidJson) {
  Dict claims;
  claims.SetInt("a\"b", 1);
  ExpectVerifies(Made(claims, "k"), "k", "{\"a\\\"b\":1}");

  // Past the 4,097 bytes reserved for the claims text, and a key longer than 512 characters.
  Dict big;
  const std::string longKey(600, 'k');
  big.SetInt(SharedStringKey(longKey.data(), u32(longKey.size())), 5);
  std::string expect = "{\"" + longKey + "\":5";
  // The text grows to 8,096 characters: 606 for the long member and the braces, and 7,490 for the
  // 400 claims.
  for (int i = 0; i < 400; ++i) {
    const std::string key = "claim" + std::to_string(i);
    big.SetString(SharedStringKey(key.data(), u32(key.size())), "value");
    expect += ",\"" + key + "\":\"value\"";
  }
  expect += "}";
  ASSERT_GT(expect.size(), 4097u);
  ExpectVerifies(Made(big, "k"), "k", expect);
}

}  // namespace
}  // namespace Core_Utils_Crypto_Jwt_test
