// A script system per test, with the script console and the log captured.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"

// The statement runs in a child process that must die by SIGILL, so the parent's script state
// survives the trap.
#define EXPECT_TRAP(stmt) EXPECT_EXIT(stmt, testing::KilledBySignal(SIGILL), "")

class ScriptFixture : public testing::Test, public ILogListener {
 protected:
  void SetUp() override {
    // The console text is static because a plain function pointer sink cannot capture the fixture;
    // without this clear, lines from an earlier test would remain.
    s_console.clear();
    ScriptSystem::SetConsoleSink([](const char* text) { s_console.emplace_back(text); });
    // Listening starts before Create so that errors raised while the system starts are recorded
    // too.
    LogDispatcher::AddListener(this, LOG_ERROR | LOG_FATAL);
    ASSERT_TRUE(ScriptSystem::Create());
    sys = ScriptSystem::Get();
    L = sys->State();
  }
  void TearDown() override {
    // The system goes down while the listener and sink are still attached, so its last messages
    // have a receiver.
    ScriptSystem::Shutdown();
    LogDispatcher::RemoveListener(this);
    ScriptSystem::SetConsoleSink(nullptr);
  }
  void Write(u32 level, const char*, int, const char* text) override { errors.push_back({level, text}); }

  // Runs the text; "ok" or the error message.
  std::string Run(const char* text) {
    const int top = lua_gettop(L);
    std::string result = sys->RunScriptChunk(text, "=test", false) ? "ok" : sys->LastError();
    // Success and failure alike must leave the stack as it was.
    EXPECT_EQ(lua_gettop(L), top) << text;
    return result;
  }
  // Evaluates an expression and returns it as text (via tostring).
  std::string Eval(const char* expr) {
    // The value travels through the global __r, so scripts run by tests share that name.
    std::string code = std::string("__r = tostring(") + expr + ")";
    std::string r = Run(code.c_str());
    if (r != "ok") return "error: " + r;
    lua_getglobal(L, "__r");
    std::string v = lua_tostring(L, -1);
    lua_pop(L, 1);
    return v;
  }
  bool LoggedContaining(const std::string& part) const {
    for (auto& e : errors)
      if (e.second.find(part) != std::string::npos) return true;
    return false;
  }
  static bool ConsoleContaining(const std::string& part) {
    for (auto& c : s_console)
      if (c.find(part) != std::string::npos) return true;
    return false;
  }

  ScriptSystem* sys = nullptr;
  lua_State* L = nullptr;
  std::vector<std::pair<u32, std::string>> errors;
  static inline std::vector<std::string> s_console;
};
