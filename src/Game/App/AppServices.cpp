#include "Game/App/AppServices.h"

#include "Game/App/LoadingScreen.h"

bool AppServices::OpenMainWindow(void (*beginLoading)(void* user), void* user) {
  Record("OpenMainWindow");
  if (beginLoading) beginLoading(user);
  return true;
}
void AppServices::CloseMainWindow() { Record("CloseMainWindow"); }
void AppServices::CheckWindowPosition() { Record("CheckWindowPosition"); }
// The log stores bare pointers, so each recorded name is a string literal; the flag is folded into
// the choice of literal.
void AppServices::SetWindowLoading(bool loading) { Record(loading ? "SetWindowLoading(1)" : "SetWindowLoading(0)"); }
bool AppServices::InitGraphicsAdapter(const GraphicsAdapterOptions&) {
  Record("InitGraphicsAdapter");
  return true;
}
bool AppServices::InitRenderer(const RendererParams&) {
  Record("InitRenderer");
  return true;
}
void AppServices::ShutdownRenderer() { Record("ShutdownRenderer"); }
void AppServices::ApplyPendingWindowMode() {}
void AppServices::UpdatePresentation() {}
void AppServices::BindSwapChain() {}
void AppServices::SetupMainView() {}
void AppServices::RenderAndSubmitFrame() {}
void AppServices::WaitForRenderingThread() { Record("WaitForRenderingThread"); }
void AppServices::RenderLoadingFrame(LoadingCallback& callback) {
  Record("RenderLoadingFrame");
  callback.Draw();
}
void AppServices::KeepRenderFrameMoving() { Record("KeepRenderFrameMoving"); }
void AppServices::RegisterConsole() { Record("RegisterConsole"); }

namespace {
AppServices s_default;
AppServices* s_services = nullptr;
}  // namespace

AppServices& GetAppServices() { return s_services ? *s_services : s_default; }
// Ownership stays with the caller: pass null before destroying an installed object, and
// `s_default` answers again.
void SetAppServices(AppServices* services) { s_services = services; }
