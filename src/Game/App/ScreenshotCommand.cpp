// The "g_screenshot" console command (see ScreenshotCommand.h).
#include "Game/App/ScreenshotCommand.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Localize/Localize.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/Parse.h"
#include "Core/Threading/ThreadRecord.h"
#include "Engine/Renderer/MainView.h"
#include "Game/App/MainViewFrameJobs.h"
#include "Game/App/Screenshot.h"

namespace {
MainViewCapturer* s_capturer = nullptr;
MainView* s_mainView = nullptr;
// Handed back to the capturer before the next capture is requested, or by ReleaseLastCapture.
void* s_lastCapture = nullptr;

BrokenDownTime LocalNow() {
  BrokenDownTime t;
  UnixMsToLocalTime(GetUnixTimeMs(), &t);
  return t;
}

// One capture: begun with the frame's view, executed once that frame is rendered, then freed.
class ScreenshotCaptureJob final : public MainViewFrameJob {
 public:
  FilePath name;
  u32 kind = 0;
  bool hideInterface = false;
  u8 savedInterfaceFlag = 1;
  MainView* view = nullptr;

  void Begin(MainView& v) override {
    // Execute puts the flag back on the view changed here, not on the frame it is given, so both
    // the pointer and the old value are kept.
    view = &v;
    if (!hideInterface) return;
    savedInterfaceFlag = v.interfaceFlag;
    v.interfaceFlag = 0;
    AppInterfaceDrawing().drawInterface = 0;
    AppInterfaceDrawing().drawOverlays = 0;
  }
  void Execute(MainView& frame) override {
    if (hideInterface) {
      // These two switches go to 1 whatever they held before; only the view's flag is saved and
      // put back.
      AppInterfaceDrawing().drawInterface = 1;
      AppInterfaceDrawing().drawOverlays = 1;
      if (view) view->interfaceFlag = savedInterfaceFlag;
    }
    MainViewCapturer* capturer = MainViewCapturer::Get();
    if (capturer && s_lastCapture) capturer->Release(s_lastCapture);
    // Cleared first, so that a missing capturer leaves null, which is logged below like a failed
    // capture.
    s_lastCapture = nullptr;
    if (capturer) s_lastCapture = capturer->Capture(name, kind, frame.colorTarget);
    if (!s_lastCapture) CORE_LOG(LOG_ERROR, "g_screenshot: the capture of '%s' failed", name.c_str());
    // Submit built the job with placement new in a GlobalHeap block, so it is taken apart in the
    // same two steps. No member may be touched after this, and the frame-job list must not use the
    // pointer once Execute returns.
    this->~ScreenshotCaptureJob();
    GlobalHeap::Free(this);
  }
};

void CmdScreenshot(const CmdArgs& args) { ScreenshotCommand::Submit(ScreenshotCommand::ParseArgs(args)); }

// Offers a name made from the time of the request. If it ends up as an argument it counts as a
// typed name, so no folder is put in front of it.
void CompleteScreenshot(CmdCompletionRequest& request) {
  char time[32];
  ScreenshotCommand::TimeText(LocalNow(), time);
  char text[48];
  std::snprintf(text, sizeof(text), "screenshot-%s", time);
  request.Report(text);
}
}  // namespace

MainViewCapturer* MainViewCapturer::Get() { return s_capturer; }
void MainViewCapturer::Set(MainViewCapturer* capturer) { s_capturer = capturer; }

namespace ScreenshotCommand {
ScreenshotCommandArgs ParseArgs(const CmdArgs& args) {
  ScreenshotCommandArgs out;
  u32 numbers = 0;
  // Numbers are counted apart from names, so the arguments "pano 3 1" and "3 pano 1" both give the
  // name "pano", kind 3 and a hidden interface.
  for (u32 i = 1; i < args.Count(); ++i) {
    const StringView token = args.Arg(i);
    if (IsPlainNumberText(token)) {
      char text[32];
      // strtoll needs a terminated string, which a view does not promise, so at most 31 characters
      // are copied; the rest of a longer number is dropped.
      const u32 n = token.len < sizeof(text) - 1 ? token.len : static_cast<u32>(sizeof(text) - 1);
      for (u32 k = 0; k < n; ++k) text[k] = token.ptr[k];
      text[n] = 0;
      // Read as an integer: the part before a "." counts; values beyond i32 saturate.
      const long long v = std::strtoll(text, nullptr, 10);
      // strtoll clamps to the long long range itself, so even a 30-digit number arrives here as a
      // large value and becomes 0x7FFFFFFF.
      const i32 value = v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1 : static_cast<i32>(v);
      if (numbers == 0) out.firstNumber = value;
      if (numbers == 1) out.secondNumber = value;
      ++numbers;
      continue;
    }
    out.name.Assign(token);  // an empty token empties it; longer ones are cut at 260
  }
  return out;
}

u32 KindFor(i32 firstNumber) {
  // The cast is reached only for the four listed values, so a negative number cannot wrap: -1 and
  // 7 both give 1.
  return firstNumber == 0 || firstNumber == 2 || firstNumber == 3 || firstNumber == 4 ? static_cast<u32>(firstNumber)
                                                                                        : 1u;
}

void TimeText(const BrokenDownTime& t, char (&out)[32]) {
  // The parameter is a reference to an array, so sizeof is the full 32 bytes and not the size of a
  // pointer.
  std::snprintf(out, sizeof(out), "%02d%02d%02d-%02d%02d%02d", t.year - 2000, t.month, t.day, t.hour, t.minute,
                t.second);
}

FilePath DefaultName(u32 language, const BrokenDownTime& localTime, const Vec3* camera, StringView folder) {
  char time[32];
  TimeText(localTime, time);
  if (language == kChineseLanguage) return PathJoin(folder, StringView(time));
  char position[128] = "";
  // Rounded to whole units: a camera at (10.4, -3, 250) gives "(10;-3;250)". Without a camera the
  // brackets stay, with nothing between them.
  if (camera) std::snprintf(position, sizeof(position), "%0.0f;%0.0f;%0.0f", camera->x, camera->y, camera->z);
  char name[200];
  std::snprintf(name, sizeof(name), "screenshot-%s(%s)", time, position);
  return PathJoin(folder, StringView(name));
}

void Submit(const ScreenshotCommandArgs& args) {
  // The check also passes while MainThreadId is 0.
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  void* block = GlobalHeap::Alloc(sizeof(ScreenshotCaptureJob), alignof(ScreenshotCaptureJob));
  auto* job = new (block) ScreenshotCaptureJob();
  job->kind = KindFor(args.firstNumber);
  job->hideInterface = args.secondNumber != 0;
  if (!args.name.Empty()) {
    job->name = args.name;
  } else {
    const Vec3* camera = s_mainView ? &s_mainView->currentCamera.position : nullptr;
    const FilePath folder = GetScreenshotsFolder();
    // The name is fixed at submission, so its time and camera position are those of the command,
    // not of the rendered frame.
    job->name = DefaultName(Localize::CurrentLanguage, LocalNow(), camera, folder.View());
  }
  // From here the job frees itself at the end of Execute; Submit must not touch it again.
  MainViewFrameJobs::Add(job, kJobOrder);
}

void* LastCapture() { return s_lastCapture; }

void ReleaseLastCapture() {
  // Call this while the capturer is still installed: without one the pointer is only forgotten. A
  // second call finds null and does nothing.
  if (s_lastCapture && s_capturer) s_capturer->Release(s_lastCapture);
  s_lastCapture = nullptr;
}

void SetMainView(MainView* view) { s_mainView = view; }

void Register() {
  static bool s_registered = false;
  if (s_registered) return;
  s_registered = true;
  CmdSystem::AddCommand(CmdRecord{StringView("g_screenshot"), StringView(), &CmdScreenshot, &CompleteScreenshot, nullptr});
}
}  // namespace ScreenshotCommand
