/*
 * Records one frame at a time and runs it on the CPU. BeginFrame clears the single reused
 * RenderFrame, callers append commands to its list, EndFrame closes recording, and ExecuteFrame
 * replays the list into the graph, presents the flip passes and copies the graph aside. Releases
 * handed to DeferRelease wait in a queue of their own until FlushPendingWork, whichever frame is
 * current.
 */
#include "Engine/Renderer/Renderer.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Engine/Renderer/ReflectionProbes.h"
#include "Engine/Renderer/StaticTextureAssets.h"
#include "Rend/RenderDevice.h"

void RenderCommandList::Append(Callback callback, const void* data, u32 size) {
  // Each record takes its header and data rounded up to 16 bytes: with a 16-byte header, 20 bytes
  // of data need (16 + 20 + 15) & ~15 = 48.
  const u32 need = (static_cast<u32>(sizeof(Header)) + size + 15u) & ~15u;
  CORE_CHECK(callback && m_used + need <= kCapacityBytes);
  Header header{callback, size};
  std::memcpy(m_storage + m_used, &header, sizeof(Header));
  if (size) std::memcpy(m_storage + m_used + sizeof(Header), data, size);
  m_used += need;
  ++m_count;
}

void RenderCommandList::Run(RenderGraph& graph) const {
  u32 at = 0;
  for (u32 i = 0; i < m_count; ++i) {
    Header header;
    std::memcpy(&header, m_storage + at, sizeof(Header));
    // Copied out so that the callback sees properly aligned data.
    alignas(16) unsigned char data[kCapacityBytes];
    std::memcpy(data, m_storage + at + sizeof(Header), header.size);
    header.callback(graph, data);
    // Must round exactly as Append does, or the next header would be read from the wrong offset.
    at += (static_cast<u32>(sizeof(Header)) + header.size + 15u) & ~15u;
  }
}

namespace {
Renderer* g_renderer = nullptr;
}

Renderer* Renderer::Get() { return g_renderer; }

Renderer* Renderer::Create() {
  CORE_CHECK(g_renderer == nullptr);
  g_renderer = new Renderer();
  // The scene renderer's features: probe entities take items only while theirs is registered.
  RendererFeatures::SetRegistered(RendererFeatures::kLocalReflectionProbes, true);
  // The textures start at the user's quality, kept within the levels there are.
  i32 quality = 0;
  // A float value is cut to a whole number, so 1.9 gives 1; without the variable the quality stays
  // 0.
  if (const CVar* v = CVar::Find("r_textureQuality"))
    quality = v->Type() == CVAR_FLOAT ? static_cast<i32>(v->value.f) : v->value.i;
  StaticTextureAssetManager::Create(quality < 0 ? 0
                                    : quality > StaticTextureAssetManager::kMaxQuality
                                        ? StaticTextureAssetManager::kMaxQuality
                                        : quality);
  return g_renderer;
}

void Renderer::Destroy() {
  if (g_renderer) {
    RendererFeatures::SetRegistered(RendererFeatures::kLocalReflectionProbes, false);
    StaticTextureAssetManager::Destroy();
  }
  delete g_renderer;
  g_renderer = nullptr;
}

RenderFrame* Renderer::BeginFrame(u64 number) {
  CORE_CHECK(!m_recording);
  m_frame.m_number = number;
  m_frame.m_graph.Reset();
  m_frame.m_commands.Reset();
  m_frame.m_executed = false;
  m_recording = true;
  return &m_frame;
}

RenderFrame* Renderer::EndFrame() {
  CORE_CHECK(m_recording);
  m_recording = false;
  return &m_frame;
}

void Renderer::ExecuteFrame(RenderFrame* frame, u64 applicationFrame) {
  // A frame runs once: the flag set below is cleared only by the next BeginFrame.
  CORE_CHECK(frame && !m_recording && !frame->m_executed);
  frame->m_commands.Run(frame->m_graph);
  const RenderGraph& graph = frame->m_graph;
  for (u32 i = 0; i < graph.PassCount(); ++i) {
    const RgPass& pass = graph.Pass(i);
    if (pass.kind == RG_PASS_FLIP && pass.swapChain) const_cast<SwapChain*>(pass.swapChain)->Present();
  }
  frame->m_executed = true;
  // A copy, because the next BeginFrame resets the frame's own graph.
  m_lastGraph = graph;
  m_lastFrame = applicationFrame;
  ++m_framesExecuted;
}

void Renderer::DeferRelease(ReleaseFn release, void* object) {
  CORE_CHECK(release != nullptr);
  m_deferred.PushBack(DeferredRelease{release, object});
}

void Renderer::FlushPendingWork() {
  RunOnRenderThreadSync(
      [](void* user, u64) {
        Renderer& renderer = *static_cast<Renderer*>(user);
        // Taken out first: a release that defers another one waits for the next flush.
        Vector<DeferredRelease> releases;
        // The swap leaves m_deferred empty, so releases may append to it without disturbing the
        // loop over the local list.
        releases.Swap(renderer.m_deferred);
        for (const DeferredRelease& r : releases) r.release(r.object);
        renderer.WaitIdle();
      },
      this, m_lastFrame);
  ++m_flushes;
}

void Renderer::ReleaseFrameResources() {
  // A frame being recorded keeps what it has recorded.
  if (!m_recording) {
    m_frame.m_graph.Reset();
    m_frame.m_commands.Reset();
  }
  m_lastGraph.Reset();
  ++m_frameResourceReleases;
}
