// Screenshots: where they go, what they are called, and the offline-render job queue that renders the
// current scene at any size (optionally with depth in alpha) or as a six-face cube for a panorama.
//
// `ScreenshotMaker` runs one job at a time, first in first out, one rendered frame per application
// frame: time is frozen (`timer_timeScale` 0) and area effects are hidden for the job's duration and
// both are restored afterwards. A job is done when all its frames have been issued and all of them
// have completed (the render graph reports each through `OnFrameCompleted`, from any thread). The
// renderer's side — the clone view, the passes and the texture saver — is reached through
// `ScreenshotRenderer`; it runs empty until the renderer exists.
//
// Main thread, except `OnFrameCompleted`.
#pragma once
#include <atomic>
#include <deque>
#include <memory>

#include "Core/Base/Lock.h"
#include "Core/Console/CVar.h"
#include "Core/Text/FilePath.h"
#include "Core/Time/Clock.h"

struct ScreenshotRequest {
  u32 width = 0;
  u32 height = 0;  // for a cube: one face (width = height)
  f32 farPlaneDepthFactor = 1.0f;
  u32 kind = 0;  // 0 plain, 1 cube (panorama)
  bool writeDepth = false;
  u32 outputUse = 0x200;
};

// What the source view holds that decides the frames per face.
struct ScreenshotViewFeatures {
  bool taa = false;
  bool dlss = false;
  bool volumetricNebula = false;
};

class ScreenshotJob;

class ScreenshotRenderer {
 public:
  virtual ~ScreenshotRenderer() = default;
  // The job's first frame: its clone view is made.
  virtual void CreateView(ScreenshotJob& job) = 0;
  // One render of the job's view for `face` (0..5 for a cube); `resetHistory` at a face's first frame.
  virtual void RenderFrame(ScreenshotJob& job, u32 face, bool resetHistory) = 0;
};

class ScreenshotJob {
 public:
  ScreenshotRequest request;
  u32 framesRendered = 0;
  u32 framesPerFace = 2;
  u32 faces = 1;
  std::atomic<u32> framesCompleted{0};
  std::atomic<bool> done{false};
  void (*completion)(ScreenshotJob& job, void* user) = nullptr;
  void* user = nullptr;

  u32 TotalFrames() const { return faces * framesPerFace; }
  bool LastFrame() const { return framesRendered == TotalFrames(); }
  // The graph hook of each rendered frame.
  void OnFrameCompleted();
};

class ScreenshotMaker {
 public:
  // Null when the request is refused (a zero size, or a cube whose width differs from its height).
  ScreenshotJob* Enqueue(const ScreenshotRequest& request, const ScreenshotViewFeatures& source,
                         void (*completion)(ScreenshotJob& job, void* user), void* user);
  void Update(ScreenshotRenderer& renderer);
  bool Busy() const { return m_current != nullptr; }
  u32 Queued();

 private:
  SpinLock m_lock;
  std::deque<std::unique_ptr<ScreenshotJob>> m_queue;
  std::unique_ptr<ScreenshotJob> m_current;
  CVarBackup m_overrides;
};

// Frames per face: 2; 8 with temporal anti-aliasing or DLSS; 64 with the volumetric nebula.
u32 ScreenshotFramesPerFace(const ScreenshotViewFeatures& features);

// "screenshot-YYMMDD-HHMMSS" (year from 2000, two digits each) in `folder`, without extension.
FilePath ScreenshotFileName(const FilePath& folder, const BrokenDownTime& localTime);
// The file extension of an image format 0–5 ("png", "jpg", "tif", "bmp", "dds", "hdr").
const char* ScreenshotFormatExtension(u32 format);

// Next to the executable when `nearby` is set, no store client runs and that folder is a writable
// directory whose "screenshots" entry is missing or a writable directory; else the user folder.
FilePath ScreenshotsFolderFor(StringView executableFolder, StringView userFolder, bool nearby, bool storeActive);
FilePath GetScreenshotsFolder();
