// Records the log lines that contain a marker, while it lives.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Core/Base/Log.h"

struct LineRecorder : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  const char* marker;
  explicit LineRecorder(const char* m) : marker(m) { LogDispatcher::AddListener(this, 0xFFFFFFFFu); }
  ~LineRecorder() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override {
    if (std::strstr(text, marker)) lines.push_back({level, text});
  }
};
