// Test helper: collects the lines of the central print while it lives (mutex-guarded, so lines printed
// on worker threads are kept too).
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Core/Base/Log.h"

struct TestLog : ILogListener {
  explicit TestLog(u32 mask = LOG_ALL) { LogDispatcher::AddListener(this, mask); }
  ~TestLog() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override {
    std::lock_guard<std::mutex> g(m);
    lines.emplace_back(level, text);
  }
  bool Has(u32 level, const std::string& part) {
    std::lock_guard<std::mutex> g(m);
    for (auto& l : lines)
      if (l.first == level && l.second.find(part) != std::string::npos) return true;
    return false;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m);
    return lines.size();
  }
  // Lines at `level` that contain `part`.
  int Count(u32 level, const std::string& part) {
    std::lock_guard<std::mutex> g(m);
    int n = 0;
    for (auto& l : lines)
      if (l.first == level && l.second.find(part) != std::string::npos) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m);
    lines.clear();
  }
  std::vector<std::pair<u32, std::string>> Lines() {
    std::lock_guard<std::mutex> g(m);
    return lines;
  }
  std::mutex m;
  std::vector<std::pair<u32, std::string>> lines;
};
