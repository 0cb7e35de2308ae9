// "windows.xml" as the main window reads it at start-up: any bytes parse or fail, and the placement that
// results always leaves a window in one of its two modes, on the display, with a render resolution the
// scene target can hold. The window is made once; each input is applied to it as a start-up would.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Assert.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/VideoOutput.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Window/MainWindowHost.h"
#include "Rend/RenderDevice.h"

namespace {
MainWindowHost* Host() {
  static MainWindowHost* host = [] {
    VideoOutput::Enumerate();
    RenderDevice::Create(RenderDeviceCaps(), GraphicsAdapterRecord());
    auto* h = new MainWindowHost();
    CORE_CHECK(h->CreateMainWindow(StringView("Durnvale")));
    return h;
  }();
  return host;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MainWindowHost* host = Host();
  XmlDocument doc;
  const bool parsed = doc.LoadBuffer(reinterpret_cast<const char*>(data), size);
  host->SetRenderResolution(0, 0);
  host->LoadWindowPlacement(parsed ? &doc : nullptr);
  host->ApplyPlacementAndMode();
  CORE_CHECK(host->Window()->GetWindowMode() <= BorderlessFullscreen);
  CORE_CHECK(host->GetResolution().width <= MainWindowHost::kMaxRenderSide);
  CORE_CHECK(host->GetResolution().height <= MainWindowHost::kMaxRenderSide);
  ScreenRect client;
  host->Window()->GetClientRect(client);
  const ScreenPoint centre = client.Centre();
  CORE_CHECK(VideoOutput::FromPoint(centre.x, centre.y) != nullptr);
  return 0;
}
