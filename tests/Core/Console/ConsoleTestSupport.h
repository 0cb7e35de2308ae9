// Shared pieces of the console tests: starting the command system once per process, and a command that
// records what it was run with.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/TempDir.h"

// Builds the command table and the variable registry unless this process already did.
inline void EnsureConsole() {
  if (CmdSystem::IsInitialized()) return;
  CmdStringList::Clear();
  CmdSystem::Init();
}

// Child processes of death tests start the test binary afresh, so that they see a registry that has not
// been built yet.
inline void UseFreshDeathTestChildren() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// What "Test.Record" was run with: its arguments after the name joined by "|", and the first context byte.
struct RecordedRun {
  std::string args;
  u8 context0;
};
std::vector<RecordedRun>& RecordedRuns();

inline std::vector<std::string> RecordedArgs() {
  std::vector<std::string> out;
  for (const RecordedRun& r : RecordedRuns()) out.push_back(r.args);
  return out;
}

inline std::vector<std::string> LinesAt(const LogCapture& log, u32 level) {
  std::vector<std::string> out;
  for (auto& l : log.lines)
    if (l.first == level) out.push_back(l.second);
  return out;
}
