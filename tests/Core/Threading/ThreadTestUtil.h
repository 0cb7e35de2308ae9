// Helpers of the threading tests: bounded polling and a log capture.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/Log.h"

namespace threadtest {

// Polls until pred() holds; false after the deadline (the caller asserts on it).
template <class Pred>
bool WaitUntil(Pred pred, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct LogCapture : ILogListener {
  std::mutex mutex;
  std::vector<std::string> lines;
  LogCapture() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~LogCapture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32, const char*, int, const char* text) override {
    std::lock_guard<std::mutex> guard(mutex);
    lines.emplace_back(text);
  }
  bool Contains(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace threadtest
