// Lua remote calls read into a real script state: a method path against a plain one, numbers in
// single precision, every travelling tag, an unknown function, a value that cannot travel (on send
// and on receipt) and a path longer than the reader takes.
#include "Game/Network/LuaRemoteCalls.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "LogLines.h"

namespace Game_Network_LuaRemoteCalls_test {
namespace {

struct LuaRpc : ::testing::Test {
  void SetUp() override {
    if (!ScriptSystem::Get()) {
      ASSERT_TRUE(ScriptSystem::Create());
    }
    L = ScriptSystem::GetState();
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "ui = { name = 'ui', Show = function(a, b, c) got = { a, b, c } end }\n"
        "function Plain(a, b, c, d, e) got = { a, b, c, d, e } end\n",
        "test", false));
  }
  // Message 137 from the values the chunk leaves on the stack.
  void Message(BitStream& out, const char* path, const char* values) {
    const int top = lua_gettop(L);
    EXPECT_EQ(luaL_loadstring(L, (std::string("return ") + values).c_str()), 0);
    EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
    EXPECT_TRUE(LuaRemoteCalls::Write(out, LuaRemoteCalls::kToClientId, 7, path, L, top + 1, lua_gettop(L)));
    lua_settop(L, top);
  }
  bool Receive(BitStream& m) {
    BitStream in(m.data, m.BytesUsed());
    in.bitsUsed = m.bitsUsed;
    EXPECT_EQ(in.ReadU8Value(), LuaRemoteCalls::kToClientId);
    return LuaRemoteCalls::ProcessLuaRpc(in, L);
  }
  std::string Eval(const char* expr) {
    luaL_loadstring(L, (std::string("return tostring(") + expr + ")").c_str());
    lua_pcall(L, 0, 1, 0);
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return s;
  }
  lua_State* L = nullptr;
};

TEST_F(LuaRpc, AColonPassesTheTableADotDoesNot) {
  BitStream m;
  Message(m, "ui:Show", "1, 'x'");
  ASSERT_TRUE(Receive(m));
  EXPECT_EQ(Eval("got[1].name"), "ui");
  EXPECT_EQ(Eval("got[2]"), "1");
  BitStream d;
  Message(d, "ui.Show", "1, 'x'");
  ASSERT_TRUE(Receive(d));
  EXPECT_EQ(Eval("got[1]"), "1");
  EXPECT_EQ(Eval("got[2]"), "x");
}

// The battle's summary tells the calls that arrived from those that ran: an unknown path and a
// function that raises an error arrive but do not count as run.
TEST_F(LuaRpc, TheCountsTellArrivedFromRun) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("function Fails() error('no') end", "fails", false));
  const u32 received = LuaRemoteCalls::ReceivedCount(), run = LuaRemoteCalls::RunCount();
  BitStream ok, missing, fails;
  Message(ok, "Plain", "1");
  Message(missing, "missing.Fn", "1");
  Message(fails, "Fails", "");
  {
    LineRecorder lines("Process Lua RPC");
    EXPECT_TRUE(Receive(ok));
    EXPECT_FALSE(Receive(missing));
    EXPECT_FALSE(Receive(fails));
    EXPECT_EQ(lines.lines.size(), 2u);
  }
  EXPECT_EQ(LuaRemoteCalls::ReceivedCount() - received, 3u);
  EXPECT_EQ(LuaRemoteCalls::RunCount() - run, 1u);
}

TEST_F(LuaRpc, ValuesArriveAsTheyTravel) {
  BitStream m;
  Message(m, "Plain", "1.1, true, 'text', { a = 2, [3] = 'c' }, nil");
  ASSERT_TRUE(Receive(m));
  EXPECT_EQ(Eval("got[1] == 1.1"), "false");
  EXPECT_EQ(Eval("math.abs(got[1] - 1.1) < 1e-6"), "true");  // the single-precision value
  EXPECT_EQ(Eval("got[2]"), "true");
  EXPECT_EQ(Eval("got[3]"), "text");
  EXPECT_EQ(Eval("got[4].a + 0"), "2");
  EXPECT_EQ(Eval("got[4][3]"), "c");
  EXPECT_EQ(Eval("got[5]"), "nil");
}

TEST_F(LuaRpc, WhatCannotBeResolvedOrCarriedRunsNothing) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("got = 'untouched'", "reset", false));
  {
    LineRecorder line("failed to call function 'missing.Fn'");
    BitStream m;
  Message(m, "missing.Fn", "1");
    EXPECT_FALSE(Receive(m));
    EXPECT_EQ(line.lines.size(), 1u);
  }
  {
    // A function cannot travel: the send is refused.
    LineRecorder line("Unsupported script value type");
    const int top = lua_gettop(L);
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    BitStream out;
    EXPECT_FALSE(LuaRemoteCalls::Write(out, LuaRemoteCalls::kToClientId, 1, "Plain", L, top + 1, top + 1));
    lua_settop(L, top);
    EXPECT_EQ(line.lines.size(), 1u);
  }
  {
    // A tag that cannot travel ends the call before anything runs.
    LineRecorder line("Unsupported script value type 5");
    BitStream m;
    m.WriteU8(LuaRemoteCalls::kToClientId);
    m.WriteUInt32(3);
    m.WriteCString("Plain", 5);
    m.WriteU8(2);
    m.WriteU8(5);
    m.WriteU8(12);
    EXPECT_FALSE(Receive(m));
    EXPECT_EQ(line.lines.size(), 1u);
  }
  {
    // A path past 512 bytes and a path through a value that is not a table.
    BitStream m;
    m.WriteU8(LuaRemoteCalls::kToClientId);
    m.WriteUInt32(4);
    const std::string longPath(600, 'a');
    m.WriteCString(longPath.c_str(), u32(longPath.size()));
    m.WriteU8(0);
    EXPECT_FALSE(Receive(m));
    BitStream n;
    Message(n, "Plain.x.y", "1");
    EXPECT_FALSE(Receive(n));
    // The interpreter's own libraries are out of reach.
    for (const char* path : {"os.exit", "io.write", "debug.sethook", "loadstring", "_G.os.exit"}) {
      BitStream r;
      Message(r, path, "0");
      EXPECT_FALSE(Receive(r)) << path;
    }
  }
  EXPECT_EQ(Eval("got"), "untouched");
}

}  // namespace
}  // namespace Game_Network_LuaRemoteCalls_test
