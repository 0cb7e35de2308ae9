// Shared pieces of the loader tests: a fixture with a mounted temporary folder and a started (paused)
// loader, and a handler that records every callback.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/AsyncLoader/MainThreadWork.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Threading/ThreadRecord.h"

namespace loadertest {

template <class Pred>
bool WaitUntil(Pred pred, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Call {
  std::string path;
  u32 code = 0;
  std::string data;  // copied inside OnComplete (the buffer may be the loader's)
  u32 size = 0;
  u32 thread = 0;
  std::string threadName;
  void* buffer = nullptr;
};

// Records OnComplete and OnFinished. With `allocate`, hands out its own buffers (kept until the
// recorder dies, so a test can check they outlive the callbacks).
class Recorder : public AsyncReadHandler {
 public:
  explicit Recorder(bool allocate = false) : m_allocate(allocate) {}
  ~Recorder() override {
    for (void* b : m_buffers) std::free(b);
  }
  void* AllocateBuffer(AsyncReadRequest&, u32 size) override {
    if (!m_allocate) return nullptr;
    void* b = std::aligned_alloc(16, (size + 16) & ~u32(15));
    std::lock_guard<std::mutex> g(m_mutex);
    m_buffers.push_back(b);
    return b;
  }
  void OnComplete(AsyncReadRequest& r, u32 code) override {
    Call c;
    c.path.assign(r.path, r.pathLength);
    c.code = code;
    c.size = r.size;
    if (code == 0 && r.buffer) c.data.assign(static_cast<const char*>(r.buffer), r.size);
    c.thread = CurrentThreadId();
    c.threadName = GetCurrentThreadRecord()->name;
    c.buffer = r.buffer;
    std::lock_guard<std::mutex> g(m_mutex);
    m_complete.push_back(c);
  }
  void OnFinished(AsyncReadRequest&, u32 status) override {
    std::lock_guard<std::mutex> g(m_mutex);
    m_finished.push_back(status);
  }
  std::vector<Call> Completed() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_complete;
  }
  std::vector<u32> Finished() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_finished;
  }
  size_t CompleteCount() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_complete.size();
  }
  bool Owns(void* b) {
    std::lock_guard<std::mutex> g(m_mutex);
    for (void* x : m_buffers)
      if (x == b) return true;
    return false;
  }

 private:
  bool m_allocate;
  std::mutex m_mutex;
  std::vector<Call> m_complete;
  std::vector<u32> m_finished;
  std::vector<void*> m_buffers;
};

// The path must outlive the request call.
inline AsyncReadRequest MakeRequest(StringView path, AsyncReadHandler* handler, u32 flags = 0) {
  AsyncReadRequest r;
  r.SetPath(path);
  r.handler = handler;
  r.flags = flags;
  r.requestClass = 4;
  return r;
}

// A mounted temporary folder; the loader started (paused) unless `start` is false.
class LoaderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    FileSystem::UnmountAll();
    ASSERT_TRUE(FileSystem::Mount(SV(dir.path())));
    AsyncLoader::Start();
    ASSERT_TRUE(AsyncLoader::IsStarted());
    ASSERT_EQ(AsyncLoader::StateWord(), AsyncLoader::kStatePaused);
  }
  void TearDown() override {
    AsyncLoader::Stop();
    AsyncLoader::SetSynchronous(false);
    FileSystem::UnmountAll();
    // Nothing of the loader is left: every entry and handle went back to its pool.
    EXPECT_EQ(AsyncLoader::LiveEntryCount(), 0u);
    EXPECT_EQ(AsyncLoader::LiveHandleCount(), 0u);
    EXPECT_EQ(AsyncLoader::LivePhonyHandleCount(), 0u);
    for (u32 c = 0; c < AsyncLoader::kPendingClassCount; ++c) EXPECT_EQ(AsyncLoader::PendingCount(c), 0u) << c;
    EXPECT_FALSE(MainThreadWork::HasWork());
  }
  TempDir dir;
};

}  // namespace loadertest
