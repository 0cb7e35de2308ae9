/*
 * Runs both ends of the key exchange in one process. The client sends a 64-byte challenge, the
 * server returns a 128-byte answer with its own key hash, and the client checks the answer before
 * deriving the same hash. An optional 160-byte identity, signed by the client and tied to the
 * answer, is then verified by the server. The tests cover agreement, refusal of altered data, and
 * the change of the server's ephemeral key.
 */
#include "Net/RelNet/Secure/KeyExchange.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Net/RelNet/Secure/SecureTestUtil.h"

namespace Net_RelNet_Secure_KeyExchange_test {
using namespace RelNet;
using namespace SecureTest;

namespace {

// The stream is a pointer so that it can be created after the collector is acquired and deleted
// before the release. If SetUp fails at the acquire, the test body is skipped but TearDown still
// runs; random is then null, which delete accepts.
class KeyExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AcquireEntropy());
    random = new RandomStream();
    MakeKeyPair(serverPublic, serverPrivate);
  }
  void TearDown() override {
    delete random;
    ReleaseEntropy();
  }
  // The public key is the generator multiplied by the private scalar k, saved as X in bytes 0-31
  // and Y in bytes 32-63. Numbers are stored with the lowest byte first.
  void MakeKeyPair(u8 pub[64], u8 priv[32]) {
    u64 k[4], p[CurveMath::kPointLimbs];
    ASSERT_TRUE(GenerateKey(&math, random, k));
    math.Multiply(math.Generator(), k, p);
    math.SavePoint(p, pub);
    BigNum::Store(k, 4, priv, 32);
  }
  // Draws the output from a copy, leaving the caller's hash as it was for further use.
  static void Output(const SkeinHash& h, u8 out[32]) {
    SkeinHash copy(h);
    copy.Generate(out, 32);
  }

  CurveMath math;
  RandomStream* random = nullptr;
  u8 serverPublic[64], serverPrivate[32];
};

}  // namespace

TEST_F(KeyExchangeTest, BothEndsDeriveTheSameKeyHash) {
  ServerKeyExchange server;
  ASSERT_TRUE(server.Initialize(&math, random, serverPublic, serverPrivate));
  EXPECT_EQ(server.ActiveSlot(), 1u);
  // The client gets its own math object, so the two ends share nothing but the public key and the
  // exchanged bytes.
  CurveMath clientMath;
  ClientKeyExchange client;
  ASSERT_TRUE(client.Initialize(&clientMath, serverPublic));
  u8 challenge[64], answer[128];
  ASSERT_TRUE(client.GenerateChallenge(&clientMath, random, challenge));
  u64 a[CurveMath::kPointLimbs];
  ASSERT_TRUE(clientMath.LoadPoint(challenge, a));  // the challenge is a curve point
  SkeinHash serverKey, clientKey;
  ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &serverKey));
  ASSERT_TRUE(client.ProcessAnswer(&clientMath, answer, &clientKey));
  u8 k1[32], k2[32];
  Output(serverKey, k1);
  Output(clientKey, k2);
  EXPECT_EQ(std::memcmp(k1, k2, 32), 0);
  // A second challenge of the same client gives other keys.
  ASSERT_TRUE(client.GenerateChallenge(&clientMath, random, challenge));
  ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &serverKey));
  ASSERT_TRUE(client.ProcessAnswer(&clientMath, answer, &clientKey));
  u8 k3[32];
  Output(clientKey, k3);
  EXPECT_NE(std::memcmp(k1, k3, 32), 0);
  // The same answer was accepted just before, so the refusal comes from the wiped secret alone.
  client.WipeEphemeral();
  EXPECT_FALSE(client.ProcessAnswer(&clientMath, answer, &clientKey));  // a = 0 no longer matches
}

TEST_F(KeyExchangeTest, InvalidPointsAndChangedAnswersAreRefused) {
  ServerKeyExchange server;
  ASSERT_TRUE(server.Initialize(&math, random, serverPublic, serverPrivate));
  ClientKeyExchange client;
  ASSERT_TRUE(client.Initialize(&math, serverPublic));
  u8 challenge[64], answer[128];
  SkeinHash key;
  EXPECT_FALSE(client.ProcessAnswer(&math, answer, &key));  // no challenge yet
  ASSERT_TRUE(client.GenerateChallenge(&math, random, challenge));

  // Off the curve, and the two points with X = 0: (0, 1) and (0, -1).
  u8 bad[64];
  std::memcpy(bad, challenge, 64);
  // Byte 40 lies in Y. For a given X only Y and its negative are on the curve, so changing one bit
  // leaves it.
  bad[40] ^= 1;
  EXPECT_FALSE(server.ProcessChallenge(&math, random, bad, answer, &key));
  u8 identity[64] = {};
  identity[32] = 1;
  EXPECT_FALSE(server.ProcessChallenge(&math, random, identity, answer, &key));
  // Builds p - 1, the canonical form of -1, as the Y of the second point. With (0, 1) and (0, -1)
  // a shared product could take at most two values whatever the private key, which is why valid
  // curve points like these must still be refused.
  u64 one[4] = {1}, minusOne[4];
  math.Field().NegateModP(one, minusOne);
  math.Field().ReduceModP(minusOne, minusOne);
  u8 order2[64] = {};
  BigNum::Store(minusOne, 4, order2 + 32, 32);
  EXPECT_FALSE(server.ProcessChallenge(&math, random, order2, answer, &key));
  EXPECT_FALSE(client.Initialize(&math, order2));
  ClientKeyExchange other;
  EXPECT_FALSE(other.Initialize(&math, bad));
  ServerKeyExchange otherServer;
  EXPECT_FALSE(otherServer.Initialize(&math, random, bad, serverPrivate));

  // The refused Initialize above ran on this same client, so it is set up again and issues a new
  // challenge before its answer is tested.
  ASSERT_TRUE(client.Initialize(&math, serverPublic));
  ASSERT_TRUE(client.GenerateChallenge(&math, random, challenge));
  ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &key));
  // One changed bit for each part of the answer: byte 10 is in the server's point, 70 in the
  // nonce, 100 and 127 in the proof.
  struct {
    int byte;
    const char* what;
  } changes[] = {{10, "Y off the curve"}, {70, "nonce"}, {100, "proof"}, {127, "proof end"}};
  for (auto c : changes) {
    u8 changed[128];
    std::memcpy(changed, answer, 128);
    changed[c.byte] ^= 0x20;
    EXPECT_FALSE(client.ProcessAnswer(&math, changed, &key)) << c.what;
  }
  // Four refusals must not use up the client's state: the untouched answer is still accepted.
  EXPECT_TRUE(client.ProcessAnswer(&math, answer, &key));
}

TEST_F(KeyExchangeTest, EphemeralKeyChangesAfterOneHundredChallenges) {
  ServerKeyExchange server;
  ASSERT_TRUE(server.Initialize(&math, random, serverPublic, serverPrivate));
  ClientKeyExchange early, late;
  ASSERT_TRUE(early.Initialize(&math, serverPublic));
  ASSERT_TRUE(late.Initialize(&math, serverPublic));
  u8 challenge[64], answer[128], firstY[64], earlyAnswer[128];
  SkeinHash key, earlyKey;
  ASSERT_TRUE(early.GenerateChallenge(&math, random, challenge));
  // One fixed challenge is enough to watch the answers' Y.
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &key));
    if (i == 1) {
      std::memcpy(firstY, answer, 64);
      std::memcpy(earlyAnswer, answer, 128);
      // Later challenges overwrite key, so the hash belonging to the saved first answer is kept
      // beside it.
      earlyKey = key;
    }
    EXPECT_EQ(std::memcmp(answer, firstY, 64), 0) << i;
  }
  ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &key));
  EXPECT_NE(std::memcmp(answer, firstY, 64), 0);
  EXPECT_EQ(server.ActiveSlot(), 0u);
  // The answer made before the change still keys its connection.
  SkeinHash clientKey;
  // The client needs only its own secret and the answer's bytes, so a key change on the server
  // between the two steps does no harm.
  ASSERT_TRUE(early.ProcessAnswer(&math, earlyAnswer, &clientKey));
  u8 k1[32], k2[32];
  Output(earlyKey, k1);
  Output(clientKey, k2);
  EXPECT_EQ(std::memcmp(k1, k2, 32), 0);
  // And new clients work with the new key.
  ASSERT_TRUE(late.GenerateChallenge(&math, random, challenge));
  ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &key));
  EXPECT_TRUE(late.ProcessAnswer(&math, answer, &clientKey));
}

TEST_F(KeyExchangeTest, ServerWithAWrongPrivateKeyIsRejected) {
  u8 otherPublic[64], otherPrivate[32];
  MakeKeyPair(otherPublic, otherPrivate);
  ServerKeyExchange server;
  // The server starts and answers normally with mismatched keys. Only the client can tell, because
  // the proof does not fit the public key it was initialised with.
  ASSERT_TRUE(server.Initialize(&math, random, serverPublic, otherPrivate));  // nothing checks the pair
  ClientKeyExchange client;
  ASSERT_TRUE(client.Initialize(&math, serverPublic));
  u8 challenge[64], answer[128];
  SkeinHash key;
  ASSERT_TRUE(client.GenerateChallenge(&math, random, challenge));
  ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &key));
  EXPECT_FALSE(client.ProcessAnswer(&math, answer, &key));
}

TEST_F(KeyExchangeTest, ClientIdentityIsSignedAndVerified) {
  u8 idPublic[64], idPrivate[32];
  MakeKeyPair(idPublic, idPrivate);
  ServerKeyExchange server;
  ASSERT_TRUE(server.Initialize(&math, random, serverPublic, serverPrivate));
  ClientKeyExchange client;
  ASSERT_TRUE(client.Initialize(&math, serverPublic));
  u8 badKey[64];
  std::memcpy(badKey, idPublic, 64);
  badKey[50] ^= 4;
  EXPECT_FALSE(client.SetIdentity(&math, badKey, idPrivate));
  ASSERT_TRUE(client.SetIdentity(&math, idPublic, idPrivate));
  // In the identity, bytes 0-63 are the public key, 96-127 the number e and 128-159 the number s
  // of the signature.
  u8 challenge[64], answer[128], identity[160], clientKeyOut[64];
  SkeinHash serverKey, clientKey;
  ASSERT_TRUE(client.GenerateChallenge(&math, random, challenge));
  ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &serverKey));
  ASSERT_TRUE(client.ProcessAnswerWithIdentity(&math, random, answer, &clientKey, identity));
  EXPECT_EQ(std::memcmp(identity, idPublic, 64), 0);
  // Cleared first, so that the comparison below can only succeed if the verification wrote the
  // key.
  std::memset(clientKeyOut, 0, 64);
  ASSERT_TRUE(server.VerifyClientIdentity(&math, answer, identity, clientKeyOut));
  EXPECT_EQ(std::memcmp(clientKeyOut, idPublic, 64), 0);

  // Every case is checked against the same genuine answer, so a refusal is due to the altered
  // identity only.
  auto refused = [&](const u8* id, const char* what) {
    u8 out[64];
    EXPECT_FALSE(server.VerifyClientIdentity(&math, answer, id, out)) << what;
  };
  u8 changed[160];
  const u8* q = CurveParams::kOrder;
  std::memcpy(changed, identity, 160);
  // Both e and s must lie in 1 to q - 1. Zero and q are the nearest values outside, and s = q
  // would equal zero modulo q, so a range check is needed before the arithmetic.
  std::memset(changed + 128, 0, 32);
  refused(changed, "s = 0");
  std::memcpy(changed + 128, q, 32);
  refused(changed, "s = q");
  // With the lowest byte first, 31 bytes of 0xFF and a top byte of 0x7F make s = 2^255 - 1.
  std::memset(changed + 128, 0xFF, 31);
  changed[159] = 0x7F;
  refused(changed, "s > q");
  std::memcpy(changed, identity, 160);
  std::memcpy(changed + 96, q, 32);
  refused(changed, "e = q");
  std::memset(changed + 96, 0, 32);
  refused(changed, "e = 0");
  // These bytes fall in X, Y, the 32 bytes before e, e itself and s, so each region of the
  // identity is touched once.
  for (int byte : {5, 40, 70, 100, 140}) {
    std::memcpy(changed, identity, 160);
    changed[byte] ^= 1;
    refused(changed, "changed byte");
  }
  // A different server nonce in the answer breaks the signature.
  u8 otherAnswer[128];
  std::memcpy(otherAnswer, answer, 128);
  // Byte 80 is in the answer's nonce. The identity is unchanged, so this shows that the signature
  // covers the answer and cannot be carried over to another exchange.
  otherAnswer[80] ^= 1;
  u8 out[64];
  EXPECT_FALSE(server.VerifyClientIdentity(&math, otherAnswer, identity, out));

  // Without an installed identity the two-way answer is refused.
  ClientKeyExchange plain;
  ASSERT_TRUE(plain.Initialize(&math, serverPublic));
  ASSERT_TRUE(plain.GenerateChallenge(&math, random, challenge));
  ASSERT_TRUE(server.ProcessChallenge(&math, random, challenge, answer, &serverKey));
  // The answer is valid for this client; the missing identity is the only reason to refuse.
  EXPECT_FALSE(plain.ProcessAnswerWithIdentity(&math, random, answer, &clientKey, identity));
}

TEST_F(KeyExchangeTest, GeneratedKeysAreInRange) {
  const u64 two[4] = {2};
  for (int i = 0; i < 50; ++i) {
    u64 k[4];
    ASSERT_TRUE(GenerateKey(&math, random, k));
    // Private keys run from 2 to q - 1: both 0 and 1 are excluded, as is the order itself.
    EXPECT_FALSE(BigNum::Less(k, two, 4));
    EXPECT_TRUE(BigNum::Less(k, math.Order(), 4));
  }
  u64 k[4];
  EXPECT_FALSE(GenerateKey(&math, nullptr, k));
  ServerKeyExchange server;
  u8 answer[128];
  SkeinHash h;
  // The server's public key stands in as a challenge because it is a valid point, so the refusal
  // can only come from the missing Initialize.
  EXPECT_FALSE(server.ProcessChallenge(&math, random, serverPublic, answer, &h));  // not initialised
  EXPECT_FALSE(server.Initialize(nullptr, random, serverPublic, serverPrivate));
}
}  // namespace Net_RelNet_Secure_KeyExchange_test
