// The window's swap chain: back-buffer records listed at creation and after a resize, and the present
// flag handed to the device's swap chain only on the thread that made it.
#include "Engine/Renderer/WindowSwapChain.h"

#include <gtest/gtest.h>

#include <thread>

#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/Window.h"
#include "Rend/RenderDevice.h"

namespace Engine_Renderer_WindowSwapChain_test {
namespace {

class WindowSwapChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::Headless().Reset();
    NativeWindowDesc desc;
    // The last two numbers come back as the back buffers' size, 1280 by 750: the 30 is not taken
    // off the height.
    desc.clientRect = {0, 30, 1280, 750};
    window = DisplaySystem::Get().CreatePlatformWindow(desc);
    ASSERT_NE(window, nullptr);
    RenderDevice::Create(RenderDeviceCaps(), GraphicsAdapterRecord());
  }
  void TearDown() override {
    // A test's own swap chain is a local of the test body, so it is gone before this runs. The
    // device goes next and the window last.
    RenderDevice::Destroy();
    window->Release();
  }
  PlatformWindow* window = nullptr;
};

TEST_F(WindowSwapChainTest, BackBuffersAreListedAtCreationAndAfterEveryResize) {
  WindowSwapChain sc;
  ASSERT_TRUE(sc.Create(*window, PIXEL_FORMAT_R8G8B8A8_UNORM, 0));
  ASSERT_NE(sc.Device(), nullptr);
  const u32 n = sc.Device()->BufferCount();
  ASSERT_EQ(sc.BackBuffers().Size(), n);
  for (u32 i = 0; i < n; ++i) {
    EXPECT_EQ(sc.BackBuffers()[i].index, i);
    EXPECT_EQ(sc.BackBuffers()[i].width, 1280u);
    EXPECT_EQ(sc.BackBuffers()[i].height, 750u);
    EXPECT_TRUE(sc.BackBuffers()[i].valid);
  }
  EXPECT_FALSE(sc.Device()->AllowTearing());

  sc.Resize(640, 360);
  EXPECT_EQ(sc.Device()->Width(), 640u);
  ASSERT_EQ(sc.BackBuffers().Size(), n);
  EXPECT_EQ(sc.BackBuffers()[n - 1].width, 640u);
  EXPECT_EQ(sc.BackBuffers()[0].height, 360u);
  // Create counts as the first rebuild of the list and Resize as the second.
  EXPECT_EQ(sc.Rebuilds(), 2u);

  // Making it again lists the new swap chain's buffers.
  ASSERT_TRUE(sc.Create(*window, PIXEL_FORMAT_R8G8B8A8_UNORM, WindowSwapChain::kFlagAllowTearing));
  EXPECT_TRUE(sc.Device()->AllowTearing());
  // The second Create takes its size from the window again, not from the earlier Resize to 640 by
  // 360.
  EXPECT_EQ(sc.BackBuffers()[0].width, 1280u);
}

using WindowSwapChainDeathTest = WindowSwapChainTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// has a second name.
TEST_F(WindowSwapChainDeathTest, ThePresentFlagReachesTheDeviceOnItsOwnThreadOnly) {
  WindowSwapChain sc;
  ASSERT_TRUE(sc.Create(*window, PIXEL_FORMAT_R8G8B8A8_UNORM, 0));
  sc.SetPresentFlag(true);
  EXPECT_FALSE(sc.Device()->AllowTearing()) << "made without tearing";
  ASSERT_TRUE(sc.Create(*window, PIXEL_FORMAT_R8G8B8A8_UNORM, WindowSwapChain::kFlagAllowTearing));
  // An interval other than the usual 1 shows whether SetPresentFlag, which changes only the
  // tearing setting, passes the current interval on.
  sc.Device()->SetSyncInterval(2, true);
  sc.SetPresentFlag(false);
  EXPECT_FALSE(sc.Device()->AllowTearing());
  EXPECT_EQ(sc.Device()->SyncInterval(), 2u) << "the interval stays";
  sc.SetPresentFlag(true);
  EXPECT_TRUE(sc.Device()->AllowTearing());
  // The new thread did not make the swap chain, so the call must end the process. The death test
  // runs its statement in a child process, so `sc` here is unaffected, and the empty pattern
  // accepts whatever the child prints.
  EXPECT_DEATH(
      {
        std::thread t([&] { sc.SetPresentFlag(true); });
        t.join();
      },
      "");
}

}  // namespace
}  // namespace Engine_Renderer_WindowSwapChain_test
