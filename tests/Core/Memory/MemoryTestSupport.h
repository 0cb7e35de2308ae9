// Helpers of the memory tests: a log listener that copies lines to standard error (so that death tests
// can match what was logged) and an allocator that counts and checks what passes through it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Memory/Allocator.h"
#include "Core/Memory/GlobalHeap.h"

struct StderrListener : ILogListener {
  void Write(u32 level, const char*, int, const char* text) override {
    std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text);
    std::fflush(stderr);
  }
  static void Install() {
    static StderrListener l;
    LogDispatcher::AddListener(&l, LOG_ALL);
  }
};

struct CaptureListener : ILogListener {
  std::vector<std::string> lines;
  CaptureListener() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~CaptureListener() override { LogDispatcher::RemoveListener(this); }
  void Write(u32, const char*, int, const char* text) override { lines.emplace_back(text); }
};

// Hands out global-heap blocks and remembers each one with its size, so that a free with the wrong
// size or of an unknown block fails the test.
struct CountingAllocator final : IAllocator {
  struct Block {
    void* ptr;
    size_t size;
    size_t alignment;
  };
  std::vector<Block> live;
  std::vector<Block> allocated;
  u32 frees = 0;

  void* Allocate(size_t size, size_t alignment) override {
    void* p = GlobalHeap::Alloc(size, alignment);
    live.push_back({p, size, alignment});
    allocated.push_back({p, size, alignment});
    return p;
  }
  void Free(void* ptr, size_t size, size_t alignment) override {
    for (size_t i = 0; i < live.size(); ++i) {
      if (live[i].ptr == ptr) {
        EXPECT_EQ(live[i].size, size);
        EXPECT_EQ(live[i].alignment, alignment);
        live.erase(live.begin() + static_cast<long>(i));
        ++frees;
        GlobalHeap::Free(ptr);
        return;
      }
    }
    ADD_FAILURE() << "free of a block this allocator did not hand out";
  }
};

// Death tests re-run the binary, which is safe when other threads exist. Set from an environment
// because gtest's own flags are not constructed yet while static initialisers run.
struct ThreadsafeDeathTests : ::testing::Environment {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
inline ::testing::Environment* const kThreadsafeDeathTests =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);
