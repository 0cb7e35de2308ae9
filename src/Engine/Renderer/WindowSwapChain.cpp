/*
 * Wraps the device's swap chain and mirrors its buffers as plain records. Create and Resize both
 * drop the records before they touch the swap chain, then list them again from the count and size
 * it reports. Create must have succeeded before either of the other two public operations runs.
 */
#include "Engine/Renderer/WindowSwapChain.h"

#include "Core/Base/Assert.h"
#include "Core/Threading/ThreadRecord.h"
#include "Rend/RenderDevice.h"

bool WindowSwapChain::Create(PlatformWindow& window, u32 format, u32 flags) {
  RenderDevice* device = RenderDevice::Get();
  CORE_CHECK(device != nullptr);
  m_backBuffers.Clear();
  const bool tearing = (flags & kFlagAllowTearing) != 0;
  m_swapChain = device->CreateSwapChain(window, tearing);
  if (!m_swapChain) return false;
  // The setter takes both values, so the current interval is handed back unchanged and only the
  // tearing option is set.
  m_swapChain->SetSyncInterval(m_swapChain->SyncInterval(), tearing);
  m_format = format;
  m_ownerThread = CurrentThreadId();
  RebuildBackBuffers();
  return true;
}

void WindowSwapChain::Resize(u32 width, u32 height) {
  CORE_CHECK(m_swapChain != nullptr);
  m_backBuffers.Clear();
  RenderDevice::Get()->ResizeSwapChain(width, height);
  RebuildBackBuffers();
}

void WindowSwapChain::SetPresentFlag(bool allowTearing) {
  CORE_CHECK(m_swapChain != nullptr && CurrentThreadId() == m_ownerThread);
  if (m_swapChain->AllowTearing() == allowTearing) return;
  m_swapChain->SetSyncInterval(m_swapChain->SyncInterval(), allowTearing);
}

void WindowSwapChain::RebuildBackBuffers() {
  const u32 n = m_swapChain->BufferCount();
  // Brings the list to exactly n entries, whether it was longer or shorter; the loop below then
  // overwrites each one.
  m_backBuffers.Truncate(n);
  while (m_backBuffers.Size() < n) m_backBuffers.PushBack(BackBufferTexture{});
  for (u32 i = 0; i < n; ++i)
    m_backBuffers[i] = BackBufferTexture{i, m_swapChain->Width(), m_swapChain->Height(), m_format, true};
  ++m_rebuilds;
}
