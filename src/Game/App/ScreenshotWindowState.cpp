/*
 * Draws the developer window that edits the screenshot settings, turns its buttons into capture
 * jobs and saves the finished pictures. DrawScreenshotWindow writes the user's changes straight
 * into the state; a capture button passes the current values to Queue, which enqueues a request
 * with the format packed into the callback's user pointer. When the maker finishes the job it
 * calls OnCaptured, which unpacks the format, builds the path and hands the job to the saver. The
 * saver is one shared pointer read at that moment, not at the press.
 */
#include "Game/App/ScreenshotWindowState.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/String.h"
#include "Core/Time/Clock.h"
#include "Game/App/Screenshot.h"

namespace {
// Row 0 is never read for a size, since PresetSize answers preset 0 with the view's own; it keeps
// preset numbers equal to row indices.
constexpr u32 kPresetSizes[ScreenshotWindowState::kPresetCount][2] = {
    {0, 0}, {1360, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}};
constexpr u64 kAllDrawBits = 0x3FFFFFull;  // bits 0 to 21
constexpr u64 kDynamicDrawBits = 4;

ScreenshotImageSaver s_saver = nullptr;

// Saves under "screenshot-YYMMDD-HHMMSS" in the screenshots folder, in the job's format. The name always
// comes from the local time; the window's file name is kept for the user only.
void OnCaptured(ScreenshotJob& job, void* user) {
  // Undoes the packing in Queue: the pointer's value is the format code itself, so it must not be
  // dereferenced or freed.
  const i32 format = static_cast<i32>(reinterpret_cast<uintptr_t>(user));
  BrokenDownTime now;
  // std::time counts seconds; the cast comes before the multiplication so that the milliseconds
  // are computed in 64 bits.
  UnixMsToLocalTime(static_cast<i64>(std::time(nullptr)) * 1000, &now);
  FilePath path = ScreenshotFileName(GetScreenshotsFolder(), now);
  String full(path.View());
  full.AppendFormat(".%s", ScreenshotFormatExtension(static_cast<u32>(format)));
  if (!s_saver) {
    CORE_LOG(LOG_WARNING, "Screenshot '%s' not saved: no image saver", full.c_str());
    return;
  }
  // The saver must finish with the job before it returns, because the maker destroys the job after
  // this callback.
  if (!s_saver(job, full.c_str(), format)) CORE_LOG(LOG_ERROR, "Screenshot '%s' could not be saved", full.c_str());
}

void Queue(ScreenshotWindowState& state, const ScreenshotMainView& view, u32 width, u32 height, f32 depthFactor,
           u32 kind, i32 format) {
  if (!state.maker) return;
  ScreenshotRequest r;
  r.width = width;
  r.height = height;
  r.farPlaneDepthFactor = depthFactor;
  r.kind = kind;
  r.writeDepth = kind == 0;
  const ScreenshotViewFeatures none;
  // Without features the defaults, all false, give 2 frames per face. The result is ignored, so a
  // refused request, such as a view of zero width under preset 0, simply queues nothing.
  state.maker->Enqueue(r, view.features ? *view.features : none, &OnCaptured,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(format)));
}
}  // namespace

void SetScreenshotImageSaver(ScreenshotImageSaver saver) { s_saver = saver; }

ScreenshotWindowState* ScreenshotWindowState::Create() {
  void* block = GlobalHeap::Alloc(sizeof(ScreenshotWindowState), alignof(ScreenshotWindowState));
  ScreenshotWindowState* state = new (block) ScreenshotWindowState();
  void* makerBlock = GlobalHeap::Alloc(sizeof(ScreenshotMaker), alignof(ScreenshotMaker) < 16 ? 16 : alignof(ScreenshotMaker));
  state->maker = new (makerBlock) ScreenshotMaker();
  return state;
}

void ScreenshotWindowState::Destroy(ScreenshotWindowState* state) {
  if (!state) return;
  // The state holds the maker by raw pointer, so it has to be destroyed here, before the state
  // that points to it. Jobs still in its queue go with it, and their completions are not called.
  if (state->maker) {
    state->maker->~ScreenshotMaker();
    GlobalHeap::Free(state->maker);
  }
  state->~ScreenshotWindowState();
  GlobalHeap::Free(state);
}

void ScreenshotWindowState::PresetSize(i32 preset, u32 viewWidth, u32 viewHeight, u32* width, u32* height) {
  // Guards the table index: preset 3 gives 2560x1440, while -1 and 6 fall back to the view's size.
  if (preset <= 0 || preset >= static_cast<i32>(kPresetCount)) {
    *width = viewWidth;
    *height = viewHeight;
    return;
  }
  *width = kPresetSizes[preset][0];
  *height = kPresetSizes[preset][1];
}

// Switching off writes fixed values, true and the full mask, not the ones held before switching
// on. Null pointers are skipped, so a view may offer only some of the switches.
void ApplyDrawOnlyDynamic(bool on, ScreenshotMainView& view) {
  for (bool* s : view.drawSwitches)
    if (s) *s = !on;
  if (view.drawMask) *view.drawMask = on ? kDynamicDrawBits : kAllDrawBits;
}

bool DrawScreenshotWindow(ScreenshotWindowState& state, DevWindowUi& ui, ScreenshotMainView& view) {
  // Only Begin receives its address, so the returned value is Begin's answer for this frame.
  bool open = true;
  if (ui.Begin("Screenshot/pano/cube", &open)) {
    if (ui.CollapsingHeader("Common")) {
      ui.InputText("File name(will generate if empty)", state.fileName, ScreenshotWindowState::kFileNameSize);
      // The state keeps a u8 while the checkbox needs a bool, hence the copy. The view is written
      // only on a change, not on every frame.
      bool dynamicOnly = state.drawOnlyDynamic != 0;
      if (ui.Checkbox("Draw only dynamic (cars)", &dynamicOnly)) {
        state.drawOnlyDynamic = dynamicOnly ? 1 : 0;
        ApplyDrawOnlyDynamic(dynamicOnly, view);
      }
    }
    if (ui.CollapsingHeader("Screenshot")) {
      ui.SliderFloat("Far plane depth factor", &state.farPlaneDepthFactor, 0.01f, 1.0f, "%.3f");
      // The buttons are not in the order of the codes: BMP is third with code 3, TIFF fourth with
      // code 2. The code must come from the table, not from the loop index.
      static const struct {
        const char* label;
        i32 format;
      } kFormats[] = {{"PNG", SCREENSHOT_PNG}, {"JPG", SCREENSHOT_JPG}, {"BMP", SCREENSHOT_BMP}, {"TIFF", SCREENSHOT_TIFF},
                      {"DDS", SCREENSHOT_DDS}};
      for (u32 i = 0; i < 5; ++i) {
        if (i > 0) ui.SameLine();
        if (ui.RadioButton(kFormats[i].label, state.screenshotFormat == kFormats[i].format))
          state.screenshotFormat = kFormats[i].format;
      }
      u32 w = 0, h = 0;
      ScreenshotWindowState::PresetSize(state.resolutionPreset, view.width, view.height, &w, &h);
      // A copy for display, rebuilt each frame; the capture takes w and h, so the size is chosen
      // through the presets.
      i32 shown[2] = {static_cast<i32>(w), static_cast<i32>(h)};
      ui.InputInt2("Resolution", shown);
      if (ui.Button("ScreenshotWithDepth##button")) Queue(state, view, w, h, state.farPlaneDepthFactor, 0, state.screenshotFormat);
      if (ui.Button("Presets...")) ui.OpenPopup("presets_popup");
      if (ui.BeginPopup("presets_popup")) {
        // A choice made in this popup shows from the next frame on, since w and h are already
        // worked out.
        if (ui.Selectable("From window")) state.resolutionPreset = 0;
        char label[32];
        for (i32 p = 1; p < static_cast<i32>(ScreenshotWindowState::kPresetCount); ++p) {
          std::snprintf(label, sizeof(label), "%dx%d", static_cast<int>(kPresetSizes[p][0]), static_cast<int>(kPresetSizes[p][1]));
          if (ui.Selectable(label)) state.resolutionPreset = p;
        }
        ui.EndPopup();
      }
    }
    if (ui.CollapsingHeader("Pano")) {
      ui.InputInt("Resolution", &state.panoResolution, 1, 100);
      if (ui.RadioButton("TIFF##pano", state.panoFormat == SCREENSHOT_TIFF)) state.panoFormat = SCREENSHOT_TIFF;
      ui.SameLine();
      if (ui.RadioButton("JPG##pano", state.panoFormat == SCREENSHOT_JPG)) state.panoFormat = SCREENSHOT_JPG;
      // A panorama is square and always keeps the whole depth.
      if (ui.Button("Pano") && state.panoResolution > 0) {
        // Enqueue refuses a cube with unequal sides, so one value serves for both. The test above
        // keeps a negative entry from wrapping in the cast: -1 would become 4294967295.
        const u32 side = static_cast<u32>(state.panoResolution);
        Queue(state, view, side, side, 1.0f, 1, state.panoFormat);
      }
    }
  }
  // Called even when Begin returned false, so the two stay paired; EndPopup, by contrast, runs
  // only after a BeginPopup that returned true.
  ui.End();
  return open;
}
