#include "Core/Utils/ScriptState/OneshotLuaState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Math/SharedRandom.h"

namespace Core_Utils_ScriptState_OneshotLuaState_test {
namespace {

class OneshotLuaStateTest : public testing::Test {
 protected:
  void SetUp() override { m_savedRandom = SharedRandom::State(); }
  void TearDown() override { SharedRandom::Seed(m_savedRandom); }

  void MakeArena(size_t bytes) {
    m_arena.assign(bytes, 0);
    s.arenaBase = m_arena.data();
    s.arenaSize = static_cast<i64>(bytes);
  }
  // Loads and runs the chunk; "ok" or Lua's message.
  std::string Run(const char* code) {
    lua_State* L = s.luaState;
    if (luaL_loadbuffer(L, code, std::strlen(code), "=chunk") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
      lua_pop(L, 1);
      return message;
    }
    return "ok";
  }
  double Global(const char* name) {
    lua_getglobal(s.luaState, name);
    const double v = lua_tonumber(s.luaState, -1);
    lua_pop(s.luaState, 1);
    return v;
  }

  OneshotLuaState s;
  std::vector<u8> m_arena;
  u32 m_savedRandom = 1;
};

TEST_F(OneshotLuaStateTest, RandDrawsFromTheSharedGeneratorInSinglePrecision) {
  MakeArena(16384);
  ASSERT_TRUE(s.NewState());
  SharedRandom::Seed(1);
  ASSERT_EQ(Run("a = rand()"), "ok");
  EXPECT_EQ(Global("a"), static_cast<double>(279470272.0f * 0x1p-32f));
  EXPECT_NEAR(Global("a"), 0.0650692, 1e-7);
  EXPECT_EQ(SharedRandom::State(), 279470273u);

  // x - 1 = 4294967168 rounds to 2^32 in single precision: exactly 1. One below stays under 1.
  SharedRandom::Seed(1789144172);  // steps to 4294967169
  ASSERT_EQ(Run("top = rand()"), "ok");
  EXPECT_EQ(Global("top"), 1.0);
  SharedRandom::Seed(4268134783u);  // steps to 4294967168
  ASSERT_EQ(Run("below = rand()"), "ok");
  EXPECT_LT(Global("below"), 1.0);
}

TEST_F(OneshotLuaStateTest, RandLowerThresholds) {
  MakeArena(16384);
  ASSERT_TRUE(s.NewState());
  struct Case {
    const char* call;
    double expected;
  } cases[] = {{"rand_lower(0)", 0},    {"rand_lower(-1)", 0},   {"rand_lower(2)", 1},    {"rand_lower()", 0},
               {"rand_lower({})", 0},   {"rand_lower('x')", 0},  {"rand_lower(0/0)", 1},  {"rand_lower(2, 0)", 0},
               {"rand_lower(0, 2)", 1}, {"rand_lower(0.07)", 1}, {"rand_lower(0.06)", 0}, {"rand_lower('0.07')", 1}};
  for (const Case& c : cases) {
    SharedRandom::Seed(1);  // the draw is 0.0650692
    const std::string code = std::string("r = ") + c.call;
    ASSERT_EQ(Run(code.c_str()), "ok") << c.call;
    EXPECT_EQ(Global("r"), c.expected) << c.call;
    lua_getglobal(s.luaState, "r");
    EXPECT_EQ(lua_type(s.luaState, -1), LUA_TNUMBER) << c.call;  // a number, not a boolean
    lua_pop(s.luaState, 1);
    EXPECT_EQ(SharedRandom::State(), 279470273u) << c.call;  // one draw per call
  }
  // A numeric string behaves as its number over a run of draws (each in a fresh state: the arena
  // never takes memory back).
  ASSERT_TRUE(s.NewState());
  SharedRandom::Seed(12345);
  ASSERT_EQ(Run("n = 0; for i = 1, 50 do n = n * 2 % 1000003 + rand_lower(0.5) end"), "ok");
  const double n = Global("n");
  ASSERT_TRUE(s.NewState());
  SharedRandom::Seed(12345);
  ASSERT_EQ(Run("m = 0; for i = 1, 50 do m = m * 2 % 1000003 + rand_lower('0.5') end"), "ok");
  EXPECT_EQ(n, Global("m"));
  EXPECT_NE(n, 0);
}

TEST_F(OneshotLuaStateTest, ShortArenaFailsTheLoadAndTheNextStateStartsClean) {
  MakeArena(16384);
  ASSERT_TRUE(s.NewState());
  std::string big = "t = {";
  for (int i = 0; i < 4000; ++i) big += "'s" + std::to_string(i) + "',";
  big += "}";
  EXPECT_EQ(Run(big.c_str()), "not enough memory");

  ASSERT_TRUE(s.NewState());
  EXPECT_EQ(s.arenaStart, s.arenaBase);
  EXPECT_LT(s.arenaCursor - s.arenaBase, 8192);  // the old state's blocks were not kept
  EXPECT_EQ(s.arenaEnd, s.arenaBase + 16384);
  EXPECT_EQ(Run("x = 1 + 2"), "ok");
  EXPECT_EQ(Global("x"), 3);

  // Too small for the state itself: a failure, no state.
  MakeArena(256);
  EXPECT_FALSE(s.NewState());
  EXPECT_EQ(s.luaState, nullptr);
  s.arenaBase = nullptr;
  s.arenaSize = 0;
  EXPECT_FALSE(s.NewState());
}

TEST_F(OneshotLuaStateTest, ArenaBlocksGrowShrinkAndNeverReclaim) {
  MakeArena(256);
  std::memset(m_arena.data(), 0xEE, m_arena.size());
  s.arenaStart = s.arenaCursor = s.arenaBase;
  s.arenaEnd = s.arenaBase + 256;

  auto* a = static_cast<u8*>(OneshotLuaState::ArenaAlloc(&s, nullptr, 0, 10));
  ASSERT_EQ(a, s.arenaBase);
  for (int i = 0; i < 10; ++i) a[i] = static_cast<u8>(i + 1);

  // Growing keeps the first n bytes.
  auto* b = static_cast<u8*>(OneshotLuaState::ArenaAlloc(&s, a, 10, 40));
  ASSERT_NE(b, nullptr);
  EXPECT_GE(b, a + 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % OneshotLuaState::kAlignment, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], i + 1);
  for (int i = 10; i < 40; ++i) b[i] = 0x55;

  // Shrinking takes a new block with the first m bytes and writes nothing past it.
  auto* c = static_cast<u8*>(OneshotLuaState::ArenaAlloc(&s, b, 40, 4));
  ASSERT_NE(c, nullptr);
  EXPECT_GE(c, b + 40);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], i + 1);
  EXPECT_EQ(c[4], 0xEE);
  EXPECT_EQ(s.arenaCursor, c + 4);

  // Freeing gives nothing back; a request beyond the end fails and leaves the cursor.
  EXPECT_EQ(OneshotLuaState::ArenaAlloc(&s, c, 4, 0), nullptr);
  EXPECT_EQ(s.arenaCursor, c + 4);
  u8* before = s.arenaCursor;
  EXPECT_EQ(OneshotLuaState::ArenaAlloc(&s, nullptr, 0, 256), nullptr);
  EXPECT_EQ(s.arenaCursor, before);
  const size_t left = static_cast<size_t>(s.arenaEnd - s.arenaBase) - ((before - s.arenaBase + 7) & ~size_t(7));
  EXPECT_NE(OneshotLuaState::ArenaAlloc(&s, nullptr, 0, left), nullptr);
  EXPECT_EQ(s.arenaCursor, s.arenaEnd);
  EXPECT_EQ(OneshotLuaState::ArenaAlloc(&s, nullptr, 0, 1), nullptr);
}

}  // namespace
}  // namespace Core_Utils_ScriptState_OneshotLuaState_test
