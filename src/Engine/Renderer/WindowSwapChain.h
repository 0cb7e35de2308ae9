// A window's swap chain as the renderer keeps it ("SwapChain"): the device's swap chain with one
// record per back buffer, rebuilt whenever the swap chain is made or resized, and the window's
// presentation flag (the tearing option the swap chain was made with). Used on the thread that made
// it, which owns the device.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class PlatformWindow;
class SwapChain;

// One back buffer as render passes name it.
struct BackBufferTexture {
  u32 index = 0;
  u32 width = 0;
  u32 height = 0;
  u32 format = 0;
  bool valid = false;
};

class WindowSwapChain {
 public:
  static constexpr u32 kFlagAllowTearing = 1;
  static constexpr const char* kName = "SwapChain";

  // The device must exist. Replaces a swap chain the device held before. kFlagAllowTearing makes a
  // swap chain that can tear and turns tearing on.
  bool Create(PlatformWindow& window, u32 format, u32 flags);
  // Drops the back-buffer records, resizes the device's swap chain and lists its buffers again.
  void Resize(u32 width, u32 height);
  // Stores the flag in the device's swap chain when it changes (a swap chain made without tearing
  // never tears); on another thread than the one that made the swap chain it is a broken invariant.
  void SetPresentFlag(bool allowTearing);
  // The device's swap chain, null before Create.
  SwapChain* Device() const { return m_swapChain; }
  u32 Format() const { return m_format; }
  const Vector<BackBufferTexture>& BackBuffers() const { return m_backBuffers; }
  u32 Rebuilds() const { return m_rebuilds; }

 private:
  void RebuildBackBuffers();

  SwapChain* m_swapChain = nullptr;
  u32 m_format = 0;
  u32 m_ownerThread = 0;
  Vector<BackBufferTexture> m_backBuffers;
  u32 m_rebuilds = 0;
};
