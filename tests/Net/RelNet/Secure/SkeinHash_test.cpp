/*
 * Checks the hash against published digests, against hand-made calls of the block functions
 * beneath it, and against itself when the same input is split or read in different ways. A hash
 * runs in stages: a Begin call picks the state size or the kind of stage, Crunch absorbs bytes,
 * End closes the stage, and then Generate reads output or another Begin chains a further stage
 * onto the result. Two sets of starting values are pinned down: BeginKeyComputed leads to the
 * version 1.3 digests, while BeginKey uses stored values built with the version 1.1 constants.
 * Swapping one call for the other therefore changes the output.
 */
#include "Net/RelNet/Secure/SkeinHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Net/RelNet/Secure/SecureTestUtil.h"

namespace Net_RelNet_Secure_SkeinHash_test {
using namespace RelNet;
using namespace SecureTest;

namespace {

// The standard hash: starting value of the published algorithm, one message stage, output.
std::vector<u8> PublishedSkein(u32 bits, const std::vector<u8>& msg) {
  SkeinHash h;
  EXPECT_TRUE(h.BeginKeyComputed(bits));
  EXPECT_TRUE(h.BeginMAC());  // empty key stage skipped
  h.Crunch(msg.data(), msg.size());
  h.End();
  // The digest length follows from the bit count, so bits has to be a multiple of 8; 256 gives 32
  // bytes.
  std::vector<u8> out(bits / 8);
  h.Generate(out.data(), out.size());
  return out;
}

std::vector<u8> Descending(size_t n) {
  std::vector<u8> m(n);
  // The cast keeps the low byte, so the pattern starts over after 256 bytes: index 255 gives 00
  // and index 256 gives FF again.
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<u8>(0xFF - i);
  return m;
}

}  // namespace

// Vectors of the Skein 1.3 paper (its appendix): messages FF, FF FE .. and so on.
TEST(SkeinHash, MatchesPublishedVectorsOfVersion13) {
  struct Case {
    u32 bits;
    size_t len;
    const char* digest;
  } cases[] = {
      {256, 1, "0B98DCD198EA0E50A7A244C444E25C23DA30C10FC9A1F270A6637F1F34E67ED2"},
      {256, 32, "8D0FA4EF777FD759DFD4044E6F6A5AC3C774AEC943DCFC07927B723B5DBF408B"},
      {256, 64, "DF28E916630D0B44C4A849DC9A02F07A07CB30F732318256B15D865AC4AE162F"},
      {512, 1,
       "71B7BCE6FE6452227B9CED6014249E5BF9A9754C3AD618CCC4E0AAE16B316CC8CA698D864307ED3E80B6EF1570812AC5272DC4"
       "09B5A012DF2A579102F340617A"},
      {512, 64,
       "45863BA3BE0C4DFC27E75D358496F4AC9A736A505D9313B42B2F5EADA79FC17F63861E947AFB1D056AA199575AD3F8C9A3CC17"
       "80B5E5FA4CAE050E989876625B"},
      {512, 128,
       "91CCA510C263C4DDD010530A33073309628631F308747E1BCBAA90E451CAB92E5188087AF4188773A332303E6667A7A210856F"
       "742139000071F48E8BA2A5ADB7"},
  };
  for (const Case& c : cases) {
    const std::vector<u8> out = PublishedSkein(c.bits, Descending(c.len));
    EXPECT_EQ(ToHex(out.data(), out.size()), c.digest) << c.bits << " bits, " << c.len << " bytes";
  }
}

TEST(SkeinHash, ComputedStartingValuesOfVersion13) {
  u64 iv[8];
  u32 bytes = 0;
  // Four 64-bit words make the 32 bytes reported here, and eight make the 64 below. Checking the
  // first and the last word also catches a wrong word order.
  ASSERT_TRUE(SkeinHash::ComputeStartingValue(256, iv, &bytes));
  EXPECT_EQ(bytes, 32u);
  EXPECT_EQ(iv[0], 0xFC9DA860D048B449ull);
  EXPECT_EQ(iv[3], 0x6A54E920FDE8DA69ull);
  ASSERT_TRUE(SkeinHash::ComputeStartingValue(512, iv, &bytes));
  EXPECT_EQ(bytes, 64u);
  EXPECT_EQ(iv[0], 0x4903ADFF749C51CEull);
  EXPECT_EQ(iv[7], 0xAE18A40B660FCC33ull);
}

// The stored starting values are the configuration step under the version 1.1 Threefish: its
// rotation constants and the parity 0x5555555555555555.
TEST(SkeinHash, StoredStartingValuesAreTheVersion11Configuration) {
  // Each row holds the rotations of one round and each column those of one pair of words, so four
  // words need two columns and eight need four. The rows repeat every eight rounds.
  static const u8 rot256[8][2] = {{5, 56}, {36, 28}, {13, 46}, {58, 44}, {26, 20}, {53, 35}, {11, 42}, {59, 50}};
  static const u8 rot512[8][4] = {{38, 30, 50, 53}, {48, 20, 43, 31}, {34, 14, 15, 27}, {26, 12, 58, 7},
                                  {33, 49, 8, 42},  {39, 27, 41, 14}, {29, 26, 11, 9},  {33, 51, 39, 35}};
  for (u32 bits : {160u, 224u, 256u, 384u, 512u}) {
    // 160, 224 and 256 bits run on four words, 384 and 512 on eight.
    const int nw = bits <= 256 ? 4 : 8;
    // The configuration block is encrypted under an all-zero key. It holds the schema word, then
    // the output size in bits, and zeros after that. Since the size is part of the block, 160 and
    // 256 bits get different starting values although their state is equally large.
    u64 key[8] = {}, block[8] = {SkeinDetail::kSchema, bits}, out[8];
    // The position is 32 for both state sizes because the configuration string is 32 bytes long;
    // in the 64-byte block the rest is padding and isn't counted. First and Final are both set, as
    // this one block is the whole stage.
    const u64 tweak[2] = {32, SkeinDetail::kFlagFirst | SkeinDetail::kFlagFinal | (SkeinDetail::kTypeConfig << 56)};
    if (nw == 4)
      SkeinDetail::Threefish<4>(key, tweak, block, out, rot256, 0x5555555555555555ull);
    else
      SkeinDetail::Threefish<8>(key, tweak, block, out, rot512, 0x5555555555555555ull);
    SkeinHash h;
    ASSERT_TRUE(h.BeginKey(bits));
    EXPECT_EQ(h.StateBytes(), static_cast<u32>(nw * 8));
    // The chaining step XORs the cipher's output with its plaintext block, so the expected value
    // needs the same XOR.
    for (int i = 0; i < nw; ++i) EXPECT_EQ(h.ChainingValue()[i], out[i] ^ block[i]) << bits << " word " << i;
  }
  SkeinHash h;
  ASSERT_TRUE(h.BeginKey(256));
  EXPECT_EQ(h.ChainingValue()[0], 0x388512680E660046ull);
}

TEST(SkeinHash, BeginKeySelectsStateAndRefusesLargeSizes) {
  SkeinHash h;
  // The largest state has 512 bits, and a larger request is refused rather than cut down.
  EXPECT_FALSE(h.BeginKey(520));
  ASSERT_TRUE(h.BeginKey(128));
  EXPECT_EQ(h.StateBytes(), 32u);
  // 300 bits no longer fit the 32-byte state, so the 64-byte one is taken.
  ASSERT_TRUE(h.BeginKey(300));
  EXPECT_EQ(h.StateBytes(), 64u);
  // Sizes without a stored value start from the run-time configuration step.
  u64 iv[8];
  ASSERT_TRUE(SkeinHash::ComputeStartingValue(300, iv, nullptr));
  EXPECT_EQ(std::memcmp(h.ChainingValue(), iv, 64), 0);
  SkeinHash fresh;
  // Later stages build on a finished key stage. With none there is nothing to chain from, so
  // BeginMAC refuses, and so does SetKey when its source is null or has no key itself.
  EXPECT_FALSE(fresh.BeginMAC());
  EXPECT_FALSE(fresh.SetKey(nullptr));
  EXPECT_FALSE(fresh.SetKey(&fresh));
}

TEST(SkeinHash, EmptyKeyStageIsDeterministicAndDiffersBetweenStates) {
  u8 a[32], b[32], c[32];
  for (u8* out : {a, b}) {
    SkeinHash h;
    ASSERT_TRUE(h.BeginKey(256));
    // End without any Crunch closes a stage of zero bytes, which still has to give a defined
    // result.
    h.End();
    h.Generate(out, 32);
  }
  SkeinHash h;
  ASSERT_TRUE(h.BeginKey(512));
  h.End();
  h.Generate(c, 32);
  // a and b come from separate objects, so a state word left unset could show up here as a
  // difference.
  EXPECT_EQ(std::memcmp(a, b, 32), 0);
  EXPECT_NE(std::memcmp(a, c, 32), 0);
}

TEST(SkeinHash, PiecewiseAbsorptionEqualsOneCall) {
  TestRng rng(7);
  std::vector<u8> msg(1000);
  rng.Fill(msg.data(), msg.size());
  for (u32 bits : {256u, 512u}) {
    // The lengths sit on and beside the block limits of both states: 31, 32 and 33 around one
    // small block, 64 and 65 around one large or two small ones.
    for (size_t total : {0u, 1u, 31u, 32u, 33u, 64u, 65u, 128u, 1000u}) {
      SkeinHash one;
      ASSERT_TRUE(one.BeginKey(bits));
      one.Crunch(msg.data(), total);
      one.End();
      ASSERT_TRUE(one.BeginKDF());
      // Six bytes take in the terminating zero of the literal. The split version below absorbs the
      // same six, as "lab" and then "el" with its zero.
      one.Crunch("label", 6);
      one.End();
      // 80 bytes are two and a half blocks of the small state and one and a quarter of the large
      // one, so the output ends inside a block.
      u8 ref[80];
      one.Generate(ref, sizeof(ref));
      for (u64 seed = 1; seed <= 4; ++seed) {
        TestRng pieces(seed);
        SkeinHash many;
        ASSERT_TRUE(many.BeginKey(bits));
        size_t done = 0;
        while (done < total) {
          // Pieces run from 0 to 69 bytes: an empty one must change nothing, and one above 64 can
          // span a whole block of either state.
          size_t n = pieces.Next() % 70;
          if (n > total - done) n = total - done;
          many.Crunch(msg.data() + done, n);
          done += n;
        }
        many.End();
        ASSERT_TRUE(many.BeginKDF());
        many.Crunch("lab", 3);
        many.Crunch("el", 3);
        many.End();
        u8 out[80];
        many.Generate(out, sizeof(out));
        EXPECT_EQ(std::memcmp(ref, out, sizeof(out)), 0) << bits << " " << total << " " << seed;
      }
    }
  }
}

TEST(SkeinHash, FullBlockStaysBufferedUntilEnd) {
  u8 block[64];
  std::memset(block, 0xA5, sizeof(block));
  for (u32 bits : {256u, 512u}) {
    SkeinHash h;
    ASSERT_TRUE(h.BeginKey(bits));
    const u64 before[8] = {h.ChainingValue()[0], h.ChainingValue()[1]};
    h.Crunch(block, h.StateBytes());
    // The last block of a stage has to be compressed with the Final flag. Crunch cannot know
    // whether more bytes will follow, so a block that is exactly full must wait for the next
    // Crunch or for End.
    EXPECT_EQ(h.BufferedBytes(), h.StateBytes());
    EXPECT_EQ(h.ChainingValue()[0], before[0]);  // nothing compressed yet
    // One compression with Final set: the same as a hand-made final UBI step.
    u64 chain[8];
    std::memcpy(chain, h.ChainingValue(), 64);
    const u64 flags = SkeinDetail::kFlagFirst | SkeinDetail::kFlagFinal | (SkeinDetail::kTypeKey << 56);
    if (bits == 256)
      SkeinDetail::Ubi256(chain, block, 32, flags);
    else
      SkeinDetail::Ubi512(chain, block, 64, flags);
    h.End();
    EXPECT_EQ(std::memcmp(chain, h.ChainingValue(), h.StateBytes()), 0);
  }
}

TEST(SkeinHash, OutputContinuesOrMovesOnInGeneratorMode) {
  SkeinHash plain;
  ASSERT_TRUE(plain.BeginKey(256));
  plain.Crunch("seed", 4);
  plain.End();
  // Both copies are taken before any output is read, so all three hashes start from the same
  // point.
  SkeinHash gen(plain);
  SkeinHash whole(plain);

  u8 two[64], one[64];
  plain.Generate(two, 32);
  // The second call has to go on with the next output block; starting again would repeat the first
  // 32 bytes.
  plain.Generate(two + 32, 32);
  whole.Generate(one, 64);
  EXPECT_EQ(std::memcmp(two, one, 64), 0);

  // An extra block skipped equals the second block of a longer output.
  SkeinHash skip(whole);
  skip.End();
  u8 a[64], b[32];
  // s1 and s2 are copies of one state, so the comparison depends on the block offset alone.
  SkeinHash s1(skip), s2(skip);
  s1.Generate(a, 64);
  // The last argument skips one 32-byte output block, so b must equal bytes 32 to 63 of a.
  s2.Generate(b, 32, 1);
  EXPECT_EQ(std::memcmp(a + 32, b, 32), 0);

  ASSERT_TRUE(gen.BeginPRNG());
  gen.Crunch("seed", 4);
  gen.End();
  EXPECT_TRUE(gen.IsGenerator());
  u8 g1[32], g2[32];
  u64 chainBefore[4];
  std::memcpy(chainBefore, gen.ChainingValue(), 32);
  gen.Generate(g1, 32);
  EXPECT_NE(std::memcmp(chainBefore, gen.ChainingValue(), 32), 0);  // replaced after output
  gen.Generate(g2, 32);
  // Outside generator mode two calls continue one output stream. Here the second call starts from
  // the replaced chaining value.
  EXPECT_NE(std::memcmp(g1, g2, 32), 0);
  // The new chaining value is never among the bytes handed out.
  EXPECT_NE(std::memcmp(gen.ChainingValue(), g2, 32), 0);
  EXPECT_NE(std::memcmp(gen.ChainingValue(), g1, 32), 0);
}

TEST(SkeinHash, StagesAndForksDiffer) {
  SkeinHash base;
  ASSERT_TRUE(base.BeginKey(256));
  base.Crunch("key", 3);
  base.End();
  u8 outs[3][32];
  int i = 0;
  for (int stage = 0; stage < 3; ++stage) {
    SkeinHash fork;
    ASSERT_TRUE(fork.SetKey(&base));
    // Key and message are the same for all three forks, so a difference in output can come only
    // from the kind of stage.
    ASSERT_TRUE(stage == 0 ? fork.BeginMAC() : stage == 1 ? fork.BeginKDF() : fork.BeginPRNG());
    fork.Crunch("x", 1);
    fork.End();
    fork.Generate(outs[i++], 32);
  }
  EXPECT_NE(std::memcmp(outs[0], outs[1], 32), 0);
  EXPECT_NE(std::memcmp(outs[1], outs[2], 32), 0);
  EXPECT_NE(std::memcmp(outs[0], outs[2], 32), 0);
  // SetKey copies only the chaining value: the fork repeats the same derivation exactly.
  SkeinHash again;
  ASSERT_TRUE(again.SetKey(&base));
  ASSERT_TRUE(again.BeginKDF());
  again.Crunch("x", 1);
  again.End();
  u8 o[32];
  again.Generate(o, 32);
  // outs[1] is the output of the BeginKDF fork, the stage repeated here.
  EXPECT_EQ(std::memcmp(o, outs[1], 32), 0);
}
}  // namespace Net_RelNet_Secure_SkeinHash_test
