// The developer window "Screenshot/pano/cube": screenshots with depth and panoramas of the main view.
// `ScreenshotWindowState` is everything the window keeps between frames — the capture settings and the
// capture queue (`ScreenshotMaker`). The main-view set-up creates it once, the renderer's shutdown
// destroys it; the window edits the settings in place and queues jobs with the values of the press.
//
// The window draws through `DevWindowUi`, the immediate-mode calls the developer windows make (the
// tool layer installs the real one; tests record the calls). Main thread; the maker guards its queue.
#pragma once
#include "Core/Base/Types.h"

class ScreenshotJob;
class ScreenshotMaker;
struct ScreenshotViewFeatures;

// Image format codes shared with the image saver.
enum ScreenshotImageFormat : i32 { SCREENSHOT_PNG = 0, SCREENSHOT_JPG = 1, SCREENSHOT_TIFF = 2, SCREENSHOT_BMP = 3, SCREENSHOT_DDS = 4 };

struct ScreenshotWindowState {
  static constexpr u32 kFileNameSize = 260;
  static constexpr u32 kPresetCount = 6;

  ScreenshotMaker* maker = nullptr;  // owned
  char fileName[kFileNameSize] = {};
  i32 screenshotFormat = SCREENSHOT_JPG;
  i32 panoFormat = SCREENSHOT_JPG;
  i32 resolutionPreset = 0;  // 0 the main view's size, 1..5 fixed sizes
  i32 panoResolution = 1024;
  f32 farPlaneDepthFactor = 1.0f;  // 0.01 .. 1.0
  u8 drawOnlyDynamic = 0;

  // Both allocated from the global heap, each on its own.
  static ScreenshotWindowState* Create();
  static void Destroy(ScreenshotWindowState* state);
  // The preset's size; preset 0 (or one outside the table) is the view's size now.
  static void PresetSize(i32 preset, u32 viewWidth, u32 viewHeight, u32* width, u32* height);
};

// The immediate-mode calls of a developer window; each answers whether the user changed or pressed it.
class DevWindowUi {
 public:
  virtual ~DevWindowUi() = default;
  virtual bool Begin(const char* title, bool* open) = 0;
  virtual void End() = 0;
  virtual bool CollapsingHeader(const char* label) = 0;
  virtual bool InputText(const char* label, char* buffer, u32 size) = 0;
  virtual bool Checkbox(const char* label, bool* value) = 0;
  virtual bool SliderFloat(const char* label, f32* value, f32 min, f32 max, const char* format) = 0;
  virtual bool RadioButton(const char* label, bool active) = 0;
  virtual void SameLine() = 0;
  virtual bool InputInt2(const char* label, i32* values) = 0;
  virtual bool InputInt(const char* label, i32* value, i32 step, i32 fastStep) = 0;
  virtual bool Button(const char* label) = 0;
  virtual void OpenPopup(const char* id) = 0;
  virtual bool BeginPopup(const char* id) = 0;
  virtual bool Selectable(const char* label) = 0;
  virtual void EndPopup() = 0;
  // Further calls of the other developer windows (nothing by default).
  virtual bool Combo(const char* /*label*/, i32* /*current*/, const char* const* /*items*/, u32 /*count*/,
                     f32 /*width*/) {
    return false;
  }
  virtual void Separator() {}
  virtual void Text(const char* /*text*/) {}
  virtual void Tooltip(const char* /*text*/) {}
};

// What the window reads and changes of the main view.
struct ScreenshotMainView {
  u32 width = 0, height = 0;
  bool* drawSwitches[3] = {nullptr, nullptr, nullptr};  // take the inverse of only-dynamic
  u64* drawMask = nullptr;                               // 4 with only-dynamic, 0x3FFFFF without
  const ScreenshotViewFeatures* features = nullptr;
};

// The renderer's image saver: writes a finished capture to `path` (with its extension) in `format`.
// Installed with the renderer's side of the maker; without it a finished capture is logged and dropped.
using ScreenshotImageSaver = bool (*)(ScreenshotJob& job, const char* path, i32 format);
void SetScreenshotImageSaver(ScreenshotImageSaver saver);

// The window pass; false when the window was closed this frame (the caller writes 0 back into
// `g_showScreenshotWindow`).
bool DrawScreenshotWindow(ScreenshotWindowState& state, DevWindowUi& ui, ScreenshotMainView& view);
// The only-dynamic switch applied to the view.
void ApplyDrawOnlyDynamic(bool on, ScreenshotMainView& view);
