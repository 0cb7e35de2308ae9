// Captures the log lines a physics test provokes, with their levels.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "Core/Base/Log.h"

namespace test {

struct PhysicsLog : ILogListener {
  struct Line {
    u32 m_level;
    std::string m_text;
  };
  std::mutex m_mutex;
  std::vector<Line> m_lines;
  PhysicsLog() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~PhysicsLog() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.push_back({level, text});
  }
  // Lines at ERROR holding the text.
  int Errors(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_mutex);
    int n = 0;
    for (const Line& l : m_lines) n += l.m_level == LOG_ERROR && l.m_text.find(text) != std::string::npos;
    return n;
  }
  int ErrorCount() { return Errors(""); }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.clear();
  }
};

}  // namespace test
