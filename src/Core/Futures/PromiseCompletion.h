// The cross-thread completion queue of futures and the frame's promise-completion step.
//
// Futures belong to the main thread: a result set by a writer on another thread is not stored there
// but posted here, and the main thread stores it (running the waiting continuation) when the frame's
// promise-completion step runs (`PromiseCompletion::Run`, called once a frame by `RunFrame`). Post may
// be called on any thread; the queue is a list under a spin lock and keeps posting order. Run applies
// what was posted before it started; later posts wait for the next step.
#pragma once
#include "Core/Base/Types.h"

struct PromiseCompletionNode {
  PromiseCompletionNode* next = nullptr;
  // Stores the result on the main thread, releases the sides the node holds and frees the node.
  void (*apply)(PromiseCompletionNode* node) = nullptr;
};

namespace PromiseCompletion {
void Post(PromiseCompletionNode* node);
// Main thread only. Returns the number of results stored.
u32 Run();
bool HasWork();
u32 PendingCount();
}  // namespace PromiseCompletion

inline u32 RunPromiseCompletions() { return PromiseCompletion::Run(); }
