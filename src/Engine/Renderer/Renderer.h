// The renderer core as the application drives it, in its recording form: one frame at a time, each
// with its render graph and the calling thread's command list. Commands are small records copied into
// the list and run in order when the frame's graph is built (`ExecuteFrame`), which then "executes"
// the graph: a flip pass presents its swap chain. Nothing reaches a GPU; the last executed graph stays
// readable for tests and the debugging output.
//
// One renderer per process (`Renderer::Get`), created by the renderer stage. Main thread (the rendering
// thread runs on the caller's thread headless, see Rend/RenderDevice.h).
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Renderer/RenderGraph.h"

class RenderCommandList {
 public:
  static constexpr u32 kCapacityBytes = 4096;
  using Callback = void (*)(RenderGraph& graph, const void* data);

  // Copies `size` bytes of the command's data (trivially copyable) into the list; full is a broken
  // invariant.
  void Append(Callback callback, const void* data, u32 size);
  template <class T>
  void Append(Callback callback, const T& data) {
    Append(callback, &data, sizeof(T));
  }
  u32 Count() const { return m_count; }
  void Run(RenderGraph& graph) const;
  void Reset() { m_count = m_used = 0; }

 private:
  struct Header {
    Callback callback;
    u32 size;
  };
  alignas(16) unsigned char m_storage[kCapacityBytes];
  u32 m_used = 0;
  u32 m_count = 0;
};

class RenderFrame {
 public:
  u64 Number() const { return m_number; }
  RenderGraph& Graph() { return m_graph; }
  const RenderGraph& Graph() const { return m_graph; }
  // The calling thread's command list (one thread records headless).
  RenderCommandList& GetThreadCommandList() { return m_commands; }
  bool Executed() const { return m_executed; }

 private:
  friend class Renderer;
  u64 m_number = 0;
  RenderGraph m_graph;
  RenderCommandList m_commands;
  bool m_executed = false;
};

class Renderer {
 public:
  static Renderer* Get();
  // Creation registers the scene renderer's features (see RendererFeatures), destruction withdraws them.
  static Renderer* Create();
  static void Destroy();

  // Starts recording a frame; the previous one must have been ended.
  RenderFrame* BeginFrame(u64 number);
  // The frame being recorded, or null.
  RenderFrame* CurrentFrame() { return m_recording ? &m_frame : nullptr; }
  // Ends recording and returns the frame to execute (never null; traps when none is recorded).
  RenderFrame* EndFrame();
  // Builds the frame's graph (runs its command list), presents the swap chains of its flip passes and
  // keeps a copy of the graph as the last executed one.
  void ExecuteFrame(RenderFrame* frame, u64 applicationFrame);
  const RenderGraph& LastExecutedGraph() const { return m_lastGraph; }
  u64 LastExecutedFrame() const { return m_lastFrame; }
  u32 FramesExecuted() const { return m_framesExecuted; }

  // Asks for the techniques whose inputs changed (a landscape's textures, say) to be built again
  // before the next frame draws with them; counted.
  void RequestTechniqueRebuild() { ++m_techniqueRebuilds; }
  u32 TechniqueRebuildRequests() const { return m_techniqueRebuilds; }

  // Waits until the GPU work is done: nothing to wait for headless; counted.
  void WaitIdle() { ++m_idleWaits; }
  u32 IdleWaits() const { return m_idleWaits; }

  // A render object whose release waits until the GPU no longer reads it: `release` runs with
  // `object` at the next flush.
  using ReleaseFn = void (*)(void* object);
  void DeferRelease(ReleaseFn release, void* object);
  u32 PendingReleases() const { return m_deferred.Size(); }
  // On the rendering thread: runs every deferred release, oldest first, then waits until the GPU has
  // finished the current frame.
  void FlushPendingWork();
  u32 Flushes() const { return m_flushes; }
  // Lets go of what frames keep from one to the next: the last executed graph, and the frame's graph
  // and commands unless a frame is being recorded.
  void ReleaseFrameResources();
  u32 FrameResourceReleases() const { return m_frameResourceReleases; }

 private:
  Renderer() = default;
  RenderFrame m_frame;
  bool m_recording = false;
  RenderGraph m_lastGraph;
  u64 m_lastFrame = 0;
  u32 m_framesExecuted = 0;
  u32 m_idleWaits = 0;
  u32 m_techniqueRebuilds = 0;
  struct DeferredRelease {
    ReleaseFn release;
    void* object;
  };
  Vector<DeferredRelease> m_deferred;
  u32 m_flushes = 0;
  u32 m_frameResourceReleases = 0;
};
