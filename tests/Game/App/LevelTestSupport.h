// Shared pieces of the level tests: a log capture and a mounted temporary data folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Engine/Entity/EntityWorld.h"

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
