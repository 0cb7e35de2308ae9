// "g_screenshot" [name] [kind] [hideInterface]: a capture of the main view as the next frame renders
// it. The capture is a job of the main view's frame-job list (order 512): its begin hides the
// interface when asked (the view's interface flag and the application's two interface-drawing
// switches), its execute brings the interface back, whatever the capture gives, and asks the
// main-view capturer for the picture with the file name, the kind and the frame's render target.
//
// Arguments, in order: a token that reads as a number ("-"/"+", digits, at most one ".") fills the
// kind and then hideInterface (further numbers are ignored); any other token is the file name (the
// last one wins, an empty token empties it). Kind: 0, 2, 3 and 4 as given, any other number 1.
// Without a name the picture is called after the local time (and, but for the "chinese" language, the
// camera position) inside the screenshot folder; a typed name is used as it stands.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Text/FilePath.h"
#include "Core/Time/Clock.h"
#include "Engine/Renderer/RenderGraph.h"

class CmdArgs;
class MainView;

struct ScreenshotCommandArgs {
  FilePath name;  // empty: the default name
  i32 firstNumber = 0;
  i32 secondNumber = 0;
};

// The renderer's capture of a rendered main-view frame: a capture object (null when it fails),
// released when the next one is taken.
class MainViewCapturer {
 public:
  virtual void* Capture(const FilePath& name, u32 kind, RgHandle renderTarget) = 0;
  virtual void Release(void* capture) = 0;
  static MainViewCapturer* Get();
  static void Set(MainViewCapturer* capturer);

 protected:
  ~MainViewCapturer() = default;
};

namespace ScreenshotCommand {
constexpr u32 kJobOrder = 512;
constexpr u32 kChineseLanguage = 6;

ScreenshotCommandArgs ParseArgs(const CmdArgs& args);
u32 KindFor(i32 firstNumber);
// "%02d%02d%02d-%02d%02d%02d" of the local time (year less 2000).
void TimeText(const BrokenDownTime& t, char (&out)[32]);
// The default name: the time text alone in `language` 6, else "screenshot-<time>(<x;y;z>)" with the
// camera position (empty without one); placed in `folder`.
FilePath DefaultName(u32 language, const BrokenDownTime& localTime, const Vec3* camera, StringView folder);
// Hands a capture job of the parsed arguments to the frame-job list.
void Submit(const ScreenshotCommandArgs& args);
// The capture of the last screenshot (null when none, or when it failed).
void* LastCapture();
// Releases the last capture (shutdown).
void ReleaseLastCapture();
// The view whose camera names a default screenshot (the application's main view; null: none).
void SetMainView(MainView* view);
// Adds "g_screenshot" to the console, once.
void Register();
}  // namespace ScreenshotCommand
