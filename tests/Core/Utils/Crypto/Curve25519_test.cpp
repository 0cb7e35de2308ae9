/*
 * Checks Ed25519 and X25519 against published vectors, against OpenSSL on seeded random input, and
 * against properties such as the rejection of altered values. Thin helpers give both
 * implementations the same shape over Bytes, so a test compares two hex strings and a mismatch
 * prints both. Signing comes in two forms: SignMessage and VerifyMessage take a length, while Sign
 * and Verify take a message of fixed size, 64 bytes. The edge-case tests build signatures with
 * OpenSSL big numbers to aim at one particular check. The last test chains both algorithms:
 * ephemeral values first, then secrets and signed transcripts.
 */
#include "Core/Utils/Crypto/Curve25519.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstring>

#include "Core/Utils/Crypto/CryptoTestUtil.h"
#include "Core/Utils/Crypto/Sha.h"

namespace Core_Utils_Crypto_Curve25519_test {
using namespace CryptoTest;

namespace {

// ---- OpenSSL as the reference ----

Bytes RefEdPublic(const Bytes& seed) {
  EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
  Bytes pk(32);
  // The length is read and written by OpenSSL: it goes in as the room in pk and comes back as the
  // bytes stored.
  size_t n = 32;
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(k, pk.data(), &n), 1);
  EVP_PKEY_free(k);
  return pk;
}

// Ed25519 hashes the message inside the algorithm, so the digest argument of the init call must be
// null and the whole message goes through the one-shot EVP_DigestSign; there is no update step.
Bytes RefEdSign(const Bytes& seed, const Bytes& msg) {
  EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  Bytes sig(64);
  size_t n = 64;
  EXPECT_EQ(EVP_DigestSignInit(md, nullptr, nullptr, nullptr, k), 1);
  EXPECT_EQ(EVP_DigestSign(md, sig.data(), &n, msg.data(), msg.size()), 1);
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(k);
  return sig;
}

bool RefEdVerify(const Bytes& sig, const Bytes& pk, const Bytes& msg) {
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), 32);
  // OpenSSL may refuse the raw key itself; that counts as a rejected signature, not as a failed
  // test.
  if (!k) return false;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EXPECT_EQ(EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, k), 1);
  // Only 1 means a valid signature. Zero and negative error codes both have to read as false,
  // hence the comparison instead of a plain conversion to bool.
  bool ok = EVP_DigestVerify(md, sig.data(), 64, msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(k);
  return ok;
}

// OpenSSL fails the derive call when the shared value is all zero, which would trip the last
// expectation. The helper therefore suits ordinary peers; the low-order peer is tested without it.
Bytes RefX25519(const Bytes& scalar, const Bytes& peer) {
  EVP_PKEY* priv = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar.data(), 32);
  EVP_PKEY* pub = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), 32);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(priv, nullptr);
  Bytes out(32);
  size_t n = 32;
  EXPECT_EQ(EVP_PKEY_derive_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_derive_set_peer(ctx, pub), 1);
  EXPECT_EQ(EVP_PKEY_derive(ctx, out.data(), &n), 1);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pub);
  EVP_PKEY_free(priv);
  return out;
}

Bytes EdPublic(const Bytes& seed) {
  Bytes pk(32);
  Ed25519::PublicKeyFromSeed(pk.data(), seed.data());
  return pk;
}

// pk may be null: the signer then has to derive the public key from the seed, and the tests expect
// the same signature bytes either way.
Bytes EdSign(const Bytes& seed, const u8* pk, const Bytes& msg) {
  Bytes sig(64);
  Ed25519::SignMessage(sig.data(), seed.data(), pk, msg.data(), u32(msg.size()));
  return sig;
}

bool EdVerify(const Bytes& sig, const Bytes& pk, const Bytes& msg) {
  return Ed25519::VerifyMessage(sig.data(), pk.data(), msg.data(), u32(msg.size()));
}

Bytes X(const Bytes& scalar, const Bytes& peer) {
  Bytes out(32);
  X25519::SharedSecret(out.data(), scalar.data(), peer.data());
  return out;
}

// The X25519 base point, u = 9, as 32 little-endian bytes. X(k, U9()) is therefore the public key
// that belongs to the scalar k.
Bytes U9() {
  Bytes u(32, 0);
  u[0] = 9;
  return u;
}

// ---- Ed25519 ----

TEST(Ed25519, Rfc8032AbcDigestVector) {
  const Bytes seed = FromHex("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42");
  const Bytes pk = FromHex("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf");
  // The message of this vector is the SHA-512 digest of "abc", exactly the 64 bytes that Sign and
  // Verify read without being given a length.
  u8 msg[64];
  Sha512 ctx;
  Sha512::Init(&ctx);
  Sha512::Update(&ctx, "abc", 3);
  Sha512::Final(&ctx, msg);
  const std::string expect =
      "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
      "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704";
  EXPECT_EQ(ToHex(EdPublic(seed)), ToHex(pk));
  u8 sig[64];
  Ed25519::Sign(sig, seed.data(), pk.data(), msg);
  EXPECT_EQ(ToHex(sig, 64), expect);
  EXPECT_TRUE(Ed25519::Verify(sig, pk.data(), msg));
  // Ed25519 is deterministic: the nonce comes from the seed and the message. Leaving out the
  // public key may change how it is obtained, but not one byte of the result.
  u8 sigNoKey[64];
  Ed25519::Sign(sigNoKey, seed.data(), nullptr, msg);
  EXPECT_EQ(ToHex(sigNoKey, 64), expect);
}

// The 1,024 vectors of the reference test set (the RFC 8032 section 7.1 tests 1 to 3 are its
// first lines): key derivation, signing with and without the key, verification.
TEST(Ed25519, ReferenceSignInputFile) {
  int count = 0;
  for (const std::string& line : ReadVectorLines("asymmetric/Ed25519/sign.input")) {
    std::vector<std::string> f;
    size_t at = 0, colon;
    // Each field ends with a colon, and text after the last colon is dropped. Empty fields are
    // kept, so "aa:bb::cc:" gives four fields with an empty third one, which is how an empty
    // message arrives.
    while ((colon = line.find(':', at)) != std::string::npos) {
      f.push_back(line.substr(at, colon - at));
      at = colon + 1;
    }
    ASSERT_GE(f.size(), 4u) << line;
    // The first field is the seed followed by the public key, so its first 64 hex digits are the
    // 32 seed bytes. The fourth is the signature followed by the message, so 128 digits give the
    // 64 signature bytes.
    const Bytes seed = FromHex(f[0].substr(0, 64));
    const Bytes pk = FromHex(f[1]);
    const Bytes msg = FromHex(f[2]);
    const std::string sig = f[3].substr(0, 128);
    ASSERT_EQ(ToHex(EdPublic(seed)), f[1]) << "line " << count;
    ASSERT_EQ(ToHex(EdSign(seed, pk.data(), msg)), sig) << "line " << count;
    ASSERT_EQ(ToHex(EdSign(seed, nullptr, msg)), sig) << "line " << count;
    ASSERT_TRUE(EdVerify(FromHex(sig), pk, msg)) << "line " << count;
    // The fixed-size calls can only take part when the message has 64 bytes; they must then agree
    // with the variable-length ones.
    if (msg.size() == 64) {
      u8 s[64];
      Ed25519::Sign(s, seed.data(), nullptr, msg.data());
      EXPECT_EQ(ToHex(s, 64), sig);
      EXPECT_TRUE(Ed25519::Verify(s, pk.data(), msg.data()));
    }
    ++count;
  }
  EXPECT_EQ(count, 1024);
}

// Equal bytes prove key derivation and signing. The two verifications then cross over: OpenSSL
// judges our signature, and our own verifier judges it too. The fixed generator seed makes a
// failing round repeatable.
TEST(Ed25519, MatchesOpenSslOnRandomKeysAndTranscripts) {
  std::mt19937_64 rng(8);
  for (int i = 0; i < 64; ++i) {
    const Bytes seed = RandomBytes(rng, 32), msg = RandomBytes(rng, 64);
    const Bytes pk = EdPublic(seed);
    ASSERT_EQ(ToHex(pk), ToHex(RefEdPublic(seed)));
    u8 sig[64];
    Ed25519::Sign(sig, seed.data(), nullptr, msg.data());
    const Bytes ours(sig, sig + 64);
    ASSERT_EQ(ToHex(ours), ToHex(RefEdSign(seed, msg)));
    EXPECT_TRUE(RefEdVerify(ours, pk, msg));
    EXPECT_TRUE(Ed25519::Verify(sig, pk.data(), msg.data()));
  }
}

TEST(Ed25519, RejectsAnyFlippedBitOfSignatureMessageOrKey) {
  std::mt19937_64 rng(9);
  const Bytes seed = RandomBytes(rng, 32), msg = RandomBytes(rng, 64);
  Bytes pk = EdPublic(seed);
  Bytes sig(64);
  Ed25519::Sign(sig.data(), seed.data(), pk.data(), msg.data());
  ASSERT_TRUE(Ed25519::Verify(sig.data(), pk.data(), msg.data()));
  // Bits 0 to 255 lie in R and 256 to 511 in S. Bit 300, for example, is byte 37 with mask 1 << 4
  // = 16. Working on a copy keeps each trial at exactly one changed bit.
  for (int bit = 0; bit < 512; ++bit) {
    Bytes s = sig;
    s[bit / 8] ^= u8(1 << (bit % 8));
    EXPECT_FALSE(Ed25519::Verify(s.data(), pk.data(), msg.data())) << "signature bit " << bit;
  }
  for (int bit = 0; bit < 512; ++bit) {
    Bytes m = msg;
    m[bit / 8] ^= u8(1 << (bit % 8));
    EXPECT_FALSE(Ed25519::Verify(sig.data(), pk.data(), m.data())) << "message bit " << bit;
  }
  // A changed key either no longer decodes to a point or decodes to a different one. Both must end
  // in false, and the test does not tell them apart.
  for (int bit = 0; bit < 256; ++bit) {
    Bytes k = pk;
    k[bit / 8] ^= u8(1 << (bit % 8));
    EXPECT_FALSE(Ed25519::Verify(sig.data(), k.data(), msg.data())) << "key bit " << bit;
  }
}

// Little-endian 32 bytes <-> OpenSSL numbers, for building signatures the group law accepts.
BIGNUM* FromLe(const u8* p) { return BN_lebin2bn(p, 32, nullptr); }
// BN_bn2lebinpad fills up with zeros to 32 bytes and returns -1 if the number does not fit. The
// assertion leaves only this helper, not the calling test.
void ToLe(const BIGNUM* n, u8* p) { ASSERT_EQ(BN_bn2lebinpad(n, p, 32), 32); }
// L, the prime order of the base point B, slightly above 2^252. BN_dec2bn allocates the number
// because the pointer starts as null, and the caller has to free it.
BIGNUM* GroupOrder() {
  BIGNUM* l = nullptr;
  BN_dec2bn(&l, "7237005577332262213973186563042994240857116359379907606001950938285454250989");
  return l;
}

TEST(Ed25519, RejectsSNotBelowTheGroupOrder) {
  std::mt19937_64 rng(10);
  const Bytes seed = RandomBytes(rng, 32), msg = RandomBytes(rng, 64);
  const Bytes pk = EdPublic(seed);
  Bytes sig(64);
  Ed25519::Sign(sig.data(), seed.data(), nullptr, msg.data());

  // S + L satisfies the group equation just like S, and its top three bits are clear, so only the
  // range test can reject it.
  BN_CTX* bn = BN_CTX_new();
  BIGNUM *s = FromLe(sig.data() + 32), *l = GroupOrder();
  BN_add(s, s, l);
  Bytes big = sig;
  ToLe(s, big.data() + 32);
  // The mask 0xE0 covers bits 253 to 255 of S. If one were set, a cheap test of the top bits could
  // reject the value and the full comparison with L would go unproven.
  ASSERT_EQ(big[63] & 0xE0, 0);
  EXPECT_FALSE(Ed25519::Verify(big.data(), pk.data(), msg.data()));
  // The bound itself: S must be strictly below L, so L is the smallest value out of range.
  Bytes exactlyL = sig;
  ToLe(l, exactlyL.data() + 32);
  EXPECT_FALSE(Ed25519::Verify(exactlyL.data(), pk.data(), msg.data()));
  // A valid S is below L and so has these three bits clear. Setting 0x20 in byte 63 adds 2^253,
  // and the other two add 2^254 and 2^255, each far beyond L.
  for (u8 top : {0x20, 0x40, 0x80}) {
    Bytes t = sig;
    t[63] |= top;
    EXPECT_FALSE(Ed25519::Verify(t.data(), pk.data(), msg.data())) << int(top);
  }
  BN_free(s);
  BN_free(l);
  BN_CTX_free(bn);
}

// A key A of small order (the neutral element, or the order-4 point with y = 0) turns any (R, S)
// with S*B = R into a valid signature for messages whose k is a multiple of A's order. That shows
// whether a rejection came from the key decoding: the canonical encoding verifies, the other does not.
Bytes SignForSmallOrderKey(const Bytes& pk, int order, Bytes& msg, std::mt19937_64& rng) {
  // Verification checks S*B = R + k*A. When k is a multiple of the order of A, the term k*A
  // vanishes and S*B = R is enough, so no private key for A is needed. What is needed is the
  // scalar r behind R, which the next steps recompute from seedR.
  const Bytes seedR = RandomBytes(rng, 32);
  Bytes sig(64);
  Ed25519::PublicKeyFromSeed(sig.data(), seedR.data());  // R = r*B
  u8 h[64];
  Sha512 ctx;
  Sha512::Init(&ctx);
  Sha512::Update(&ctx, seedR.data(), 32);
  Sha512::Final(&ctx, h);
  // The clamping that PublicKeyFromSeed applies to the hashed seed, repeated here so that r
  // matches R: the low three bits and bit 255 are cleared and bit 254 is set. A last byte of 0xFF
  // becomes 0x7F, and 0x00 becomes 0x40.
  h[0] &= 248;
  h[31] = u8((h[31] & 63) | 64);
  BN_CTX* bn = BN_CTX_new();
  BIGNUM *r = FromLe(h), *l = GroupOrder();
  // The clamped r is at least 2^254 and thus above L, so it would fail the range test as S. B has
  // order L, so the reduced value still gives the same R.
  BN_nnmod(r, r, l, bn);
  ToLe(r, sig.data() + 32);  // S = r mod L
  // With order 1 the first message fits. With order 4 about one in four does, so 200 attempts are
  // ample. The message last drawn is handed back through msg.
  for (int attempt = 0; attempt < 200; ++attempt) {
    msg = RandomBytes(rng, 64);
    Sha512::Init(&ctx);
    Sha512::Update(&ctx, sig.data(), 32);
    // The key enters the hash as encoded bytes, not as a point. Two encodings of one point give
    // different k, so each needs its own signature and message.
    Sha512::Update(&ctx, pk.data(), 32);
    Sha512::Update(&ctx, msg.data(), 64);
    Sha512::Final(&ctx, h);
    BIGNUM* k = BN_lebin2bn(h, 64, nullptr);
    // Reduction comes before the divisibility test, because the verifier multiplies A by k mod L.
    // L is odd, so a multiple of 4 need not remain one after L has been subtracted.
    BN_nnmod(k, k, l, bn);
    const bool fits = BN_mod_word(k, static_cast<BN_ULONG>(order)) == 0;
    BN_free(k);
    if (fits) break;
  }
  BN_free(r);
  BN_free(l);
  BN_CTX_free(bn);
  return sig;
}

TEST(Ed25519, RejectsKeysThatDoNotDecodeStrictly) {
  std::mt19937_64 rng(11);
  Bytes msg;
  // Encodings are little-endian: first is the lowest byte, and last holds the top seven bits of y
  // plus the sign bit of x. With p = 2^255 - 19, the bytes ed ff .. ff 7f are p itself, and ee in
  // front gives p + 1.
  auto key = [](u8 first, u8 fill, u8 last) {
    Bytes k(32, fill);
    k[0] = first;
    k[31] = last;
    return k;
  };
  const Bytes identity = key(0x01, 0x00, 0x00);
  const Bytes identityWithSign = key(0x01, 0x00, 0x80);  // x = 0 with the sign bit set
  const Bytes identityPlusP = key(0xee, 0xff, 0x7f);     // y = p + 1, not below p
  const Bytes order4 = key(0x00, 0x00, 0x00);            // y = 0: x = sqrt(-1)
  const Bytes order4PlusP = key(0xed, 0xff, 0x7f);       // y = p
  const Bytes noRoot = key(0x02, 0x00, 0x00);            // y = 2: x^2 is not a square

  Bytes sig = SignForSmallOrderKey(identity, 1, msg, rng);
  // The control case: it shows that the constructed signature passes once the key decodes, which
  // gives meaning to the rejections below.
  EXPECT_TRUE(EdVerify(sig, identity, msg));
  sig = SignForSmallOrderKey(identityWithSign, 1, msg, rng);
  EXPECT_FALSE(EdVerify(sig, identityWithSign, msg));
  sig = SignForSmallOrderKey(identityPlusP, 1, msg, rng);
  EXPECT_FALSE(EdVerify(sig, identityPlusP, msg));

  sig = SignForSmallOrderKey(order4, 4, msg, rng);
  EXPECT_TRUE(EdVerify(sig, order4, msg));
  sig = SignForSmallOrderKey(order4PlusP, 4, msg, rng);
  EXPECT_FALSE(EdVerify(sig, order4PlusP, msg));

  // No curve point has this y, so the order given only decides which message is taken; 1 accepts
  // the first.
  sig = SignForSmallOrderKey(noRoot, 1, msg, rng);
  EXPECT_FALSE(EdVerify(sig, noRoot, msg));
}

// ---- X25519 ----

TEST(X25519, Rfc7748FunctionVectors) {
  int count = 0;
  for (const auto& r : ReadVectorFile("asymmetric/X25519/rfc7748.txt")) {
    EXPECT_EQ(ToHex(X(FromHex(r.at("INPUT_SCALAR")), FromHex(r.at("INPUT_U")))), r.at("OUTPUT_U"))
        << "COUNT " << r.at("COUNT");
    ++count;
  }
  // Pins the number of records, so a file that parses into fewer cannot pass unnoticed.
  EXPECT_EQ(count, 3);
}

TEST(X25519, Rfc7748IteratedVector) {
  Bytes k = U9(), u = U9();
  for (int i = 1; i <= 1000; ++i) {
    // The old scalar becomes the next u, so the result must wait in next until k has been copied.
    // The start value 9 is not a clamped scalar: the function has to turn its low byte into 8 and
    // set bit 254 itself.
    Bytes next = X(k, u);
    u = k;
    k = next;
    if (i == 1) {
      EXPECT_EQ(ToHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(ToHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, Rfc7748KeyAgreementExample) {
  const Bytes alice = FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bob = FromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  Bytes alicePub(32), bobPub(32);
  X25519::PublicKey(alicePub.data(), alice.data());
  X25519::PublicKey(bobPub.data(), bob.data());
  EXPECT_EQ(ToHex(alicePub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(ToHex(bobPub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  // Each side combines its own private scalar with the other's public value; both products are the
  // same point.
  EXPECT_EQ(ToHex(X(alice, bobPub)), shared);
  EXPECT_EQ(ToHex(X(bob, alicePub)), shared);
}

TEST(X25519, PublicKeyEqualsLadderOnNineAndLeavesTheScalarAlone) {
  std::mt19937_64 rng(12);
  for (int i = 0; i < 64; ++i) {
    const Bytes k = RandomBytes(rng, 32);
    // Clamping fixes five bits, so about 31 of 32 random scalars would change if it were done in
    // the caller's buffer. The copy is what the calls see, and k stays as the witness.
    Bytes copy = k, pub(32);
    X25519::PublicKey(pub.data(), copy.data());
    EXPECT_EQ(copy, k);
    EXPECT_EQ(ToHex(pub), ToHex(X(k, U9())));
    // The result is dropped on purpose; this call is made only to see whether it alters copy.
    X(copy, U9());
    EXPECT_EQ(copy, k);
  }
}

TEST(X25519, MatchesOpenSslOnRandomValues) {
  std::mt19937_64 rng(13);
  for (int i = 0; i < 64; ++i) {
    // The peers are raw random bytes, so about half of them have bit 255 set, and both sides must
    // ignore it.
    const Bytes k = RandomBytes(rng, 32), u = RandomBytes(rng, 32);
    ASSERT_EQ(ToHex(X(k, u)), ToHex(RefX25519(k, u))) << i;
  }
}

TEST(X25519, PeerValueEdgeCases) {
  std::mt19937_64 rng(14);
  const Bytes k = RandomBytes(rng, 32);
  Bytes u = RandomBytes(rng, 32);
  // Clearing the bit first makes u and high differ in exactly bit 255. If it were already set, the
  // comparison would run twice on the same input.
  u[31] &= 0x7f;
  Bytes high = u;
  high[31] |= 0x80;
  EXPECT_EQ(ToHex(X(k, high)), ToHex(X(k, u)));  // bit 255 ignored
  EXPECT_EQ(X(k, Bytes(32, 0)), Bytes(32, 0));   // low-order value: zero, returned as is
  // p + 9 is a non-canonical 9: accepted and reduced.
  Bytes nine = FromHex("f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // The low byte f6 makes the value 2^255 - 10, which is 2^255 - 19 + 9.
  EXPECT_EQ(ToHex(X(k, nine)), ToHex(X(k, U9())));
}

// The service-link handshake as its callers run it: both sides verify each other's transcripts,
// agree on one secret and derive matching link keys.
TEST(Curve25519, HandshakeBetweenTwoSides) {
  std::mt19937_64 rng(15);
  // seed and identity are the Ed25519 pair that signs; eph and ephPub are the X25519 pair that
  // yields the secret. The two kinds are drawn independently.
  struct Side {
    Bytes seed, identity, eph, ephPub, secret;
  } a, b;
  for (Side* s : {&a, &b}) {
    s->seed = RandomBytes(rng, 32);
    s->identity = EdPublic(s->seed);
    s->eph = RandomBytes(rng, 32);
    s->ephPub.resize(32);
    X25519::PublicKey(s->ephPub.data(), s->eph.data());
  }
  // Two 32-byte values joined give the 64 bytes that Sign reads. The temporary lives to the end of
  // the full call expression, so passing its data() directly is valid there.
  auto transcript = [](const Bytes& first, const Bytes& second) {
    Bytes t = first;
    t.insert(t.end(), second.begin(), second.end());
    return t;
  };
  // HelloAck: b signs a's identity key followed by b's ephemeral value.
  b.secret = X(b.eph, a.ephPub);
  Bytes ack(64);
  Ed25519::Sign(ack.data(), b.seed.data(), b.identity.data(), transcript(a.identity, b.ephPub).data());
  ASSERT_TRUE(Ed25519::Verify(ack.data(), b.identity.data(), transcript(a.identity, b.ephPub).data()));
  a.secret = X(a.eph, b.ephPub);
  // Fin: a signs b's identity key followed by a's ephemeral value.
  Bytes fin(64);
  Ed25519::Sign(fin.data(), a.seed.data(), a.identity.data(), transcript(b.identity, a.ephPub).data());
  ASSERT_TRUE(Ed25519::Verify(fin.data(), a.identity.data(), transcript(b.identity, a.ephPub).data()));
  // The same transcript under the wrong identity must fail, which ties the signature to its
  // signer.
  EXPECT_FALSE(Ed25519::Verify(fin.data(), b.identity.data(), transcript(b.identity, a.ephPub).data()));
  ASSERT_EQ(a.secret, b.secret);
  // The secret XORed with either ephemeral public value gives one link key, so a handshake yields
  // two. Both sides mix in the same public values, so equal secrets lead to equal keys.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(a.secret[i] ^ b.ephPub[i], b.secret[i] ^ b.ephPub[i]);
    EXPECT_EQ(a.secret[i] ^ a.ephPub[i], b.secret[i] ^ a.ephPub[i]);
  }
}

}  // namespace
}  // namespace Core_Utils_Crypto_Curve25519_test
