// Shared pieces of the level tests: a log capture, a mounted temporary data folder and the game logic
// started on it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Game/App/FrameJobs.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"

struct LogLines : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  LogLines() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~LogLines() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
  bool Has(const std::string& text, u32 level) const {
    for (const auto& l : lines)
      if (l.first == level && l.second.find(text) != std::string::npos) return true;
    return false;
  }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& l : lines) n += l.second.find(text) != std::string::npos;
    return n;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.first == LOG_ERROR) out.push_back(l.second);
    return out;
  }
};

// A request for the map folder, with its gameplay and kind.
inline LevelLoadRequest LevelRequest(const char* path, const char* gameplay = "",
                                     i32 kind = LevelLoadRequest::KIND_SINGLE) {
  LevelLoadRequest r;
  r.mapPath = path;
  r.gameplay = gameplay;
  r.kind = kind;
  return r;
}

// The core and the entity tables started, and "data" of a temporary folder mounted.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EntitySystem::Init();
    m_dir.Put("data/datasources.txt", "* .\n");
    ASSERT_TRUE(FileSystem::Mount(StringView((m_dir / "data").c_str())));
  }
  void TearDown() override {
    FileSystem::UnmountAll();
    ResetAllEntities();
    EntitySystem::Shutdown();
  }
  void Put(const std::string& rel, const std::string& text) { m_dir.Put("data/" + rel, text); }

  TempDir m_dir;
};

// The game logic on such a folder, with the physics module: the AI start-up script and the default
// material in place. The test puts its definitions and maps, then starts the game logic; levels then
// start from their map folders and run in frames of 1/60 s.
class GameLogicLevelTest : public DataFolderTest {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    DataFolderTest::SetUp();
    Physics::Init();
    Put("scripts/ai/main.lua", "");
    Put("gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }\n");
    ASSERT_TRUE(ScriptSystem::Create());
  }
  void TearDown() override {
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
    Physics::Shutdown();
    g_FrameTimer.gameTime = 0.0;
  }
  static void Start(const char* map) {
    LevelLoadRequest request;
    request.mapPath = map;
    ASSERT_TRUE(GameLogic::LoadLevel(request));
    GameLogic::SetLevelActive(true);
  }
  static EngineEntity* Named(const char* name) {
    return GameLogic::MainWorld()->Container().FindFirstByName(StringView(name));
  }
  // In the application frame's order: the game logic, then (with `dispatch`) the frame's part after it,
  // and last the physics job.
  static void Frames(u32 count, bool dispatch) {
    for (u32 i = 0; i < count; ++i) {
      g_FrameTimer.gameTime += 1.0 / 60.0;
      GameLogic::Update(1.0f / 60.0f);
      if (dispatch) GameLogic::OnFrame();
      PreparePhysicsStepJob(1.0f / 60.0f).Run();
    }
  }
};
