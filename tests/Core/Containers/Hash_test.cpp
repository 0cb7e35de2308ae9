/*
 * Pins the hash functions, CeilLog2 and LehmerRandom to exact values, so a change to any of their
 * results shows up here. HashBytes64 is checked on two routes, constant evaluation and ordinary
 * calls on run-time buffers, which must agree at each tested length. The Fnv and Murmur tests
 * compare against fixed tables, then relate the variants to each other: lowered, cut to a prefix,
 * or fed through a HashState.
 */
#include "Core/Containers/Hash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <string>

#include "Core/Containers/Bits.h"
#include "Core/Text/Random.h"

// Build-time values of static names must equal the run-time ones.
namespace Core_Containers_Hash_test {
// These are evaluated by the compiler, so a wrong constant-evaluation result stops the build
// before a test can run.
static_assert(HashBytes64("DS_SOContainer", 14) == 0x9b1195090febf1f7ull);
static_assert(HashBytes64("HintWnd", 7) == 0x265bf48dc3c8fc33ull);
static_assert(Fnv1a32("foobar", 6) == 0xbf9cf968u);

TEST(HashBytes64, KnownVectors) {
  struct Case {
    const char* text;
    u64 hash;
  } cases[] = {
      {"DS_SOContainer", 0x9b1195090febf1f7ull},
      {"HintWnd", 0x265bf48dc3c8fc33ull},
      {"GameplayRules_KepScript", 0x6eaeae1ded73ed5dull},
      {"", 0x2cc3046c6cccb7c3ull},
  };
  for (const Case& c : cases) {
    std::string copy(c.text);  // a run-time buffer, not the literal
    EXPECT_EQ(HashBytes64(copy.data(), copy.size()), c.hash) << c.text;
  }
}

namespace {
template <size_t N>
struct Bytes {
  char b[N];
};
template <size_t N>
constexpr Bytes<N> MakeBytes() {
  Bytes<N> r{};
  // The cast keeps the low 8 bits: index 0 gives 11, index 1 gives 48, index 7 gives 270 - 256 =
  // 14. Since 37 is odd, the values repeat only after 256 steps, so all 200 bytes differ and a
  // misplaced read changes the input.
  for (size_t i = 0; i < N; ++i) r.b[i] = static_cast<char>(i * 37 + 11);
  return r;
}
constexpr auto kPattern = MakeBytes<200>();
template <size_t... I>
constexpr std::array<u64, sizeof...(I)> CompileTimeHashes(std::index_sequence<I...>) {
  // Expands to one call per index, so element n is the hash of the first n pattern bytes.
  return {HashBytes64(kPattern.b, I)...};
}
}  // namespace

// Every length branch (0, 1-3, 4-16, 17-47, the 48-byte blocks and their tails): the constexpr path
// reads bytes one at a time, the run-time path loads words; both must agree.
TEST(HashBytes64, CompileTimeEqualsRunTimeForEveryLength) {
  // The constexpr variable forces constant evaluation; without it the compiler could run the same
  // path as the loop below and the comparison would prove nothing.
  constexpr auto expected = CompileTimeHashes(std::make_index_sequence<200>());
  std::string buf(kPattern.b, 200);
  for (size_t n = 0; n < 200; ++n) {
    EXPECT_EQ(HashBytes64(buf.data(), n), expected[n]) << n;
    // Unaligned start must not matter either.
    std::string shifted = "x" + buf.substr(0, n);
    EXPECT_EQ(HashBytes64(shifted.data() + 1, n), expected[n]) << n;
  }
  // Every byte influences the result.
  for (size_t n : {1u, 3u, 7u, 16u, 17u, 48u, 49u, 100u}) {
    for (size_t i = 0; i < n; ++i) {
      std::string m = buf.substr(0, n);
      // Flips the lowest bit of one byte. The lengths cover each branch, 100 being two 48-byte
      // blocks and 4 more bytes, so a byte that a branch skips would leave the hash unchanged.
      m[i] ^= 1;
      EXPECT_NE(HashBytes64(m.data(), n), expected[n]) << n << " " << i;
    }
  }
}

TEST(Fnv1a32, VectorsWithSignExtendedBytes) {
  struct Case {
    const char* text;
    u32 plain;
    u32 lower;
  } cases[] = {
      {"", 0x811c9dc5u, 0x811c9dc5u},
      {"a", 0xe40c292cu, 0xe40c292cu},
      {"foobar", 0xbf9cf968u, 0xbf9cf968u},
      {"Hello World", 0xb3902527u, 0xd58b3fa7u},
      // Bytes above 0x7F are xor-ed sign-extended (0xE9 as 0xFFFFFFE9).
      {"\xe9t\xe9", 0xfb67177bu, 0xfb67177bu},
      {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 0xde71555fu, 0xde71555fu},
  };
  for (const Case& c : cases) {
    const u32 n = static_cast<u32>(std::strlen(c.text));
    EXPECT_EQ(Fnv1a32(c.text, n), c.plain) << c.text;
    // The two columns differ only for "Hello World", the one row with ASCII capitals. Lowering
    // must leave bytes above 0x7F alone, even where they spell a capital letter in UTF-8.
    EXPECT_EQ(Fnv1a32Lower(c.text, n), c.lower) << c.text;
  }
  EXPECT_EQ(Fnv1a32Lower("HELLO world", 11), Fnv1a32("hello world", 11));
}

TEST(Fnv1a32, Prefix64HashesAtMost64BytesAndNullIsTheOffsetBasis) {
  std::string a(64, 'q');
  std::string b = a + "tail one";
  std::string c = a + "another";
  EXPECT_EQ(Fnv1a32Prefix64(b.data(), b.size()), Fnv1a32(a.data(), 64));
  EXPECT_EQ(Fnv1a32Prefix64(b.data(), b.size()), Fnv1a32Prefix64(c.data(), c.size()));
  // The full hashes differ, so the equality above comes from the cut at 64 bytes and not from the
  // tails.
  EXPECT_NE(Fnv1a32(b.data(), b.size()), Fnv1a32(c.data(), c.size()));
  // A null pointer is not read, even with a length of 5.
  EXPECT_EQ(Fnv1a32Prefix64(nullptr, 5), 0x811c9dc5u);
}

TEST(MurmurHash2, PublishedAlgorithmVectors) {
  struct Case {
    const char* data;
    u32 len;
    u32 seed;
    u32 hash;
  } cases[] = {
      {"", 0, 0, 0x0u},
      {"a", 1, 0, 0x92685f5eu},
      {"abcd", 4, 0, 0x26873021u},
      {"hello world", 11, 0x9747b28cu, 0x48d0c363u},
      {"\xff\xfe\xfd", 3, 1, 0xe485ba0cu},  // tail bytes are unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MurmurHash2(c.data, c.len, c.seed), c.hash) << c.data;
    // Both spellings must give the same result. The lengths cover no input, a tail alone, one
    // whole word, and two words with a 3-byte tail.
    EXPECT_EQ(Hash::MurmurHash2(c.data, c.len, c.seed), c.hash);
  }
}

TEST(HashState, OneCallThenFinalMixEqualsMurmurHash2) {
  const char text[] = "incremental hashing of a buffer";
  // sizeof counts the closing zero, so n runs from 1 to the 31 characters of the text.
  for (u32 n = 1; n < sizeof(text); ++n) {
    HashState st{0x1234u, 0};
    Hash::MurmurHash2Add(st, text, n);
    // The running value is the hash before its last mixing step, so it must pass through
    // MurmurHash2Final to match the one-call result.
    EXPECT_EQ(MurmurHash2Final(st.running), MurmurHash2(text, n, 0x1234u)) << n;
  }
  // A running value already set is not reseeded by later calls.
  HashState a{7, 0};
  a.AddBytes("abcd", 4);
  const u32 afterFirst = a.running;
  a.AddBytes("efgh", 4);
  // A state rebuilt from the seed and the saved running value must continue exactly where the
  // first one stood.
  HashState b{7, afterFirst};
  b.AddBytes("efgh", 4);
  EXPECT_EQ(a.running, b.running);
  EXPECT_NE(a.running, afterFirst);
}

TEST(CeilLog2, Values) {
  struct Case {
    u32 n, log;
  } cases[] = {{1, 0},           {2, 1}, {3, 2}, {4, 2}, {5, 3}, {1023, 10}, {1024, 10}, {1025, 11}, {0x80000000u, 31},
               {0xFFFFFFFFu, 32}};
  // The logarithm rounds up: 1024 gives 10 and 1025 gives 11. The largest input gives 32, which is
  // too large as a shift count for a u32.
  for (const Case& c : cases) EXPECT_EQ(CeilLog2(c.n), c.log) << c.n;
}

TEST(CeilLog2Death, ZeroTraps) { EXPECT_DEATH(CeilLog2(0), ""); }

TEST(LehmerRandom, SequenceFromOneAndSeeding) {
  LehmerRandom r;
  // From state 1 the first output is the multiplier itself.
  EXPECT_EQ(r.Next(), 279470273u);
  EXPECT_EQ(r.Next(), 1196210100u);
  EXPECT_EQ(r.Next(), 1795977874u);
  // Seeds are taken mod 4294967291; zero would stick and becomes 1.
  LehmerRandom z(4294967291ull);
  EXPECT_EQ(z.State(), 1u);
  EXPECT_EQ(z.Next(), 279470273u);
  LehmerRandom big(4294967291ull + 5);
  EXPECT_EQ(big.State(), 5u);
  // The product needs 64 bits: the largest state still maps into range.
  LehmerRandom top(4294967290ull);
  u32 v = top.Next();
  // The top state is -1 modulo 4294967291, so the result is 4294967291 - 279470273 = 4015497018.
  EXPECT_EQ(v, static_cast<u32>(4294967290ull * 279470273ull % 4294967291ull));
  EXPECT_EQ(&LehmerRandom::Global(), &LehmerRandom::Global());
}
}  // namespace Core_Containers_Hash_test
