// Log-in tokens signed and checked with a key made at run time: a good token, every field changed after
// signing, expiry, another key, no signature, no key; the signed form's layout; the key from a file and
// from the setting; and the log-in check, whose log never shows the key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/AuthTokenSigning.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOVariables.h"

namespace GameShared_ServerObject_AuthTokenSigning_test {
namespace {

// One fixed time handed to each check as an argument, so no expiry case depends on the real clock.
constexpr i64 kNow = 1'800'000'000'000;

// Printable, so that a test can look for it in log text.
std::string RandomKey(u32 length = 48) {
  // rd() % 90 gives 0 to 89, so the characters run from '!' (33) to 'z' (122). No space, CR or LF
  // can occur, which matters where the key is read from a file whose line break is dropped.
  std::random_device rd;
  std::string k(length, ' ');
  for (char& c : k) c = char('!' + rd() % 90);
  return k;
}

// Returns the token unsigned. Its values suit the later changes: sessionId is negative so that
// flipping the sign is a change, and role and circuit are both non-empty so that a character can
// move between them.
AuthToken GoodToken() {
  AuthToken t;
  t.uid = 424242;
  t.expiresAt = kNow + 60'000;
  t.sessionId = -17;
  t.role = "admin";
  t.circuit = SharedString("live-eu");
  return t;
}

// Gives each test its own key made from fresh random text. The text is kept beside the key because
// some tests write it to a file or search the log for it.
class AuthTokens : public ::testing::Test {
 protected:
  AuthTokenKey key;
  std::string keyText = RandomKey();
  void SetUp() override { ASSERT_TRUE(key.Set(reinterpret_cast<const u8*>(keyText.data()), u32(keyText.size()))); }
  // Takes the token by value, so the caller's token stays unsigned and can be signed again or used
  // as the unsigned case.
  AuthToken Signed(AuthToken t) {
    EXPECT_TRUE(key.Sign(t));
    return t;
  }
};

}  // namespace

TEST_F(AuthTokens, EveryFieldIsCovered) {
  const AuthToken good = Signed(GoodToken());
  EXPECT_NE(good.signature, 0);
  EXPECT_EQ(key.Verify(good, kNow), AuthTokenVerdict::VALID);
  EXPECT_EQ(key.Verify(good, good.expiresAt), AuthTokenVerdict::VALID) << "valid up to its expiry";

  // Each row changes one thing in a fresh copy of the signed token. The lambdas capture nothing,
  // which lets them convert to the plain function pointer.
  struct Case {
    const char* what;
    void (*change)(AuthToken&);
  } cases[] = {
      {"uid", [](AuthToken& t) { t.uid = 1; }},
      {"uid high bits", [](AuthToken& t) { t.uid |= i64(1) << 62; }},
      {"expiresAt", [](AuthToken& t) { t.expiresAt += 1; }},
      {"sessionId", [](AuthToken& t) { t.sessionId = 17; }},
      {"role", [](AuthToken& t) { t.role = "admim"; }},
      {"role emptied", [](AuthToken& t) { t.role = ""; }},
      {"circuit", [](AuthToken& t) { t.circuit = SharedString("live-us"); }},
      {"role and circuit boundary",
       [](AuthToken& t) {
         // Joined without lengths, "admi" + "nlive-eu" and "admin" + "live-eu" are the same text.
         // The signature can tell them apart because the signed form puts a length before each
         // string.
         t.role = "admi";
         t.circuit = SharedString("nlive-eu");
       }},
      {"signature", [](AuthToken& t) { t.signature ^= 1; }},
  };
  for (const Case& c : cases) {
    AuthToken t = good;
    c.change(t);
    EXPECT_EQ(key.Verify(t, kNow), AuthTokenVerdict::BAD_SIGNATURE) << c.what;
  }
}

TEST_F(AuthTokens, RefusalsAndTheirOrder) {
  AuthTokenKey other;
  const std::string otherText = RandomKey(32);
  ASSERT_TRUE(other.Set(reinterpret_cast<const u8*>(otherText.data()), u32(otherText.size())));
  AuthTokenKey none;

  AuthToken expired = GoodToken();
  // Signing looks at neither expiry nor uid: Signed() expects success for this token and for the
  // one with uid 0. The refusal must therefore come from Verify.
  expired.expiresAt = kNow - 1;
  AuthToken noUser = GoodToken();
  noUser.uid = 0;
  AuthToken unsigned_ = GoodToken();
  AuthToken longCircuit = GoodToken();
  // 33 characters is one more than the 32-character circuit that fills the longest form in
  // SignedFormLayout.
  longCircuit.circuit = SharedString(std::string(33, 'c').c_str());

  struct Case {
    const char* what;
    // A reference, so that a row can name the fixture's key, the other key or the empty one
    // without copying it. All three outlive the table.
    const AuthTokenKey& verifier;
    AuthToken token;
    AuthTokenVerdict verdict;
  } cases[] = {
      {"expired", key, Signed(expired), AuthTokenVerdict::EXPIRED},
      {"uid 0", key, Signed(noUser), AuthTokenVerdict::NO_USER},
      {"another key", other, Signed(GoodToken()), AuthTokenVerdict::BAD_SIGNATURE},
      {"no signature", key, unsigned_, AuthTokenVerdict::NO_SIGNATURE},
      {"no key", none, Signed(GoodToken()), AuthTokenVerdict::NO_KEY},
      {"forged and expired: the signature decides first", key,
       [&] {
         // Two reasons to refuse at once: the expiry has passed and the uid no longer matches the
         // signature. The expected verdict fixes the order, so an expiry is reported just for a
         // token whose signature holds.
         AuthToken t = Signed(expired);
         t.uid = 7;
         return t;
       }(),
       AuthTokenVerdict::BAD_SIGNATURE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.verifier.Verify(c.token, kNow), c.verdict) << c.what;

  // A circuit longer than a signed token holds is neither signed nor accepted.
  longCircuit.signature = 99;
  // The copy carries the marker 99, so the check after Sign shows that a refused signing leaves
  // the signature field as it was. The same non-zero value keeps Verify from answering
  // NO_SIGNATURE.
  AuthToken copy = longCircuit;
  EXPECT_FALSE(key.Sign(copy));
  EXPECT_EQ(copy.signature, 99);
  EXPECT_EQ(key.Verify(longCircuit, kNow), AuthTokenVerdict::UNSIGNABLE);
  EXPECT_FALSE(none.Sign(copy));
}

TEST_F(AuthTokens, SignedFormLayout) {
  AuthToken t;
  // Eight different bytes, so a wrong byte order shows at once. Numbers go lowest byte first, and
  // -2 becomes FE followed by seven FF.
  t.uid = 0x0102030405060708;
  t.expiresAt = -2;
  t.sessionId = 0x11223344;
  t.role = "ab";
  t.circuit = SharedString("c");
  t.signature = 0x7777;  // not part of the form
  u8 form[AuthTokenKey::kSignedFormMax];
  const u32 n = AuthTokenKey::SignedForm(t, form);
  EXPECT_EQ(std::vector<u8>(form, form + n),
            (std::vector<u8>{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // uid
                             0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // expiresAt
                             0x44, 0x33, 0x22, 0x11,                          // sessionId
                             0x02, 'a',  'b',                                 // role
                             0x01, 'c'}));                                    // circuit
  // The longest strings: 8 + 8 + 4 bytes of numbers, then 1 + 64 for the role and 1 + 32 for the
  // circuit, 118 in total. A longer limit for either string needs a larger kSignedFormMax, since
  // callers size their buffer by it.
  t.role = std::string(64, 'r').c_str();
  t.circuit = SharedString(std::string(32, 'c').c_str());
  EXPECT_EQ(AuthTokenKey::SignedForm(t, form), AuthTokenKey::kSignedFormMax);
}

TEST_F(AuthTokens, SignatureSurvivesTheLogInMessage) {
  SOContainerP::CL_LogIn m;
  // The signature serves as the comparison here: if writing or reading altered any signed field,
  // Verify would answer BAD_SIGNATURE. The binary form and the Dict form are checked in turn.
  m.token = Signed(GoodToken());
  BitStream s;
  m.Write(s);
  BitStream in(s.data, s.BytesUsed());
  SOContainerP::CL_LogIn back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  EXPECT_EQ(key.Verify(back.token, kNow), AuthTokenVerdict::VALID);
  Dict d;
  m.WriteToDict(d);
  SOContainerP::CL_LogIn fromDict;
  fromDict.ReadFromDict(d);
  EXPECT_EQ(key.Verify(fromDict.token, kNow), AuthTokenVerdict::VALID);
}

TEST_F(AuthTokens, KeyLengthsAndFiles) {
  const AuthToken good = Signed(GoodToken());
  TempDir dir;
  // 31 is one byte below the 32-byte key that Set accepts in this test. The two rows that load
  // differ from keyText just by their line ending.
  struct Case {
    const char* what;
    std::string content;
    bool loads;
  } cases[] = {
      {"line break dropped", keyText + "\n", true},    {"CR LF dropped", keyText + "\r\n", true},
      {"too short", std::string(31, 'k'), false},      {"too long", std::string(257, 'k'), false},
      {"far too long", std::string(5000, 'k'), false}, {"empty", "", false},
  };
  for (const Case& c : cases) {
    AuthTokenKey loaded;
    // A usable key that differs from keyText, set first so that a refused file has something to
    // leave in place.
    const u8 previous[32] = {1};
    ASSERT_TRUE(loaded.Set(previous, 32));
    dir.Put("key", c.content);
    EXPECT_EQ(loaded.LoadFile(SV(dir / "key")), c.loads) << c.what;
    // A refused file leaves the old key in place.
    AuthToken t = GoodToken();
    ASSERT_TRUE(loaded.Sign(t));
    // Checked in both directions: the loaded key signs for the fixture's key, then verifies what
    // that key signed. After a refused file both fail, because the earlier key is still the one in
    // use.
    EXPECT_EQ(key.Verify(t, kNow) == AuthTokenVerdict::VALID, c.loads) << c.what;
    EXPECT_EQ(loaded.Verify(good, kNow) == AuthTokenVerdict::VALID, c.loads) << c.what;
  }
  AuthTokenKey missing;
  EXPECT_FALSE(missing.LoadFile(SV(dir / "absent")));
  EXPECT_FALSE(missing.IsSet());
  const u8 shortKey[16] = {};
  EXPECT_FALSE(missing.Set(shortKey, 16));
}

TEST_F(AuthTokens, SettingLoadsTheProcessKeyAndLogInCheck) {
  // The command system is shared by the whole process, so another test may have started it
  // already.
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  TempDir dir;
  dir.Put("key", keyText);
  ::chmod((dir / "key").c_str(), 0600);
  dir.Put("short", "tiny");
  // Starts before the setting is first changed, so the search at the end also covers what loading
  // the key logs.
  LogCapture log;

  const AuthToken good = Signed(GoodToken());
  ASSERT_TRUE(so_authTokenKeyFile.SetString(SV(dir / "key")));
  EXPECT_TRUE(SOAuthTokenKey().IsSet());
  EXPECT_EQ(SOCheckLogInToken(good, kNow, "client-1"), ErrorCode::OK);

  AuthToken forged = good;
  forged.role = "superadmin";
  EXPECT_EQ(SOCheckLogInToken(forged, kNow, "client-1"), ErrorCode::NOT_LOGGED_IN);
  EXPECT_TRUE(log.Has(LOG_WARNING, "client-1"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "bad signature"));
  // One past the expiry is refused, while EveryFieldIsCovered accepts the expiry time itself.
  EXPECT_EQ(SOCheckLogInToken(good, good.expiresAt + 1, "client-2"), ErrorCode::NOT_LOGGED_IN);
  EXPECT_TRUE(log.Has(LOG_WARNING, "expired"));

  // A file that cannot be used keeps the key and the setting.
  EXPECT_FALSE(so_authTokenKeyFile.SetString(SV(dir / "short")));
  EXPECT_EQ(std::string(so_authTokenKeyFile.GetString()), dir / "key");
  EXPECT_EQ(SOCheckLogInToken(good, kNow, "client-1"), ErrorCode::OK);

  SOKeyTokenVerifier verifier;  // the container's view of the same check
  EXPECT_EQ(verifier.Verify(good, kNow), ErrorCode::OK);
  EXPECT_EQ(verifier.Verify(forged, kNow), ErrorCode::NOT_LOGGED_IN);

  ASSERT_TRUE(so_authTokenKeyFile.SetString(StringView("")));
  // With the process key gone, the token that passed above is refused. The key belongs to the
  // process and not to the fixture, so leaving it set would reach into later tests.
  EXPECT_FALSE(SOAuthTokenKey().IsSet());
  EXPECT_EQ(SOCheckLogInToken(good, kNow, "client-3"), ErrorCode::NOT_LOGGED_IN);
  EXPECT_TRUE(log.Has(LOG_WARNING, "no signing key"));

  // Looks through each captured line, from the successful load to the refusals. The key is
  // printable, so a logged copy would be found as plain text.
  for (const auto& line : log.lines) EXPECT_EQ(line.second.find(keyText), std::string::npos) << line.second;
}
}  // namespace GameShared_ServerObject_AuthTokenSigning_test
