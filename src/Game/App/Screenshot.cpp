/*
 * Runs queued offline renders one frame per Update call, and works out where pictures go and what
 * they are called. Enqueue puts a job at the back of a locked queue; Update takes the front one,
 * zeroes two console variables, issues the frames face by face, then waits for the completions
 * before it restores the variables and calls the job back. Two counters on the job link the sides:
 * Update advances framesRendered, OnFrameCompleted advances framesCompleted.
 */
#include "Game/App/Screenshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Core/Base/Log.h"
#include "Core/FileSystem/UserFolders.h"
#include "Game/App/StorePlatform.h"

namespace {

constexpr u32 kCubeFaces = 6;

// An existing directory that this process may list, enter and write into.
bool UsableDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, R_OK | W_OK | X_OK) == 0;
}

}  // namespace

void ScreenshotJob::OnFrameCompleted() {
  u32 expected = framesCompleted.load(std::memory_order_acquire);
  // One completion per issued frame: more than were issued is a broken invariant.
  CORE_CHECK(expected < framesRendered);
  const bool swapped = framesCompleted.compare_exchange_strong(expected, expected + 1, std::memory_order_acq_rel);
  CORE_CHECK(swapped);
}

u32 ScreenshotFramesPerFace(const ScreenshotViewFeatures& f) {
  // The largest count wins: a view with both the nebula and TAA gets 64, so a cube of it takes 6 *
  // 64 = 384 frames.
  if (f.volumetricNebula) return 64;
  if (f.taa || f.dlss) return 8;
  return 2;
}

ScreenshotJob* ScreenshotMaker::Enqueue(const ScreenshotRequest& request, const ScreenshotViewFeatures& source,
                                        void (*completion)(ScreenshotJob& job, void* user), void* user) {
  if (request.width == 0 || request.height == 0) return nullptr;
  if (request.kind == 1 && request.width != request.height) return nullptr;
  auto job = std::make_unique<ScreenshotJob>();
  job->request = request;
  job->faces = request.kind == 1 ? kCubeFaces : 1;
  job->framesPerFace = ScreenshotFramesPerFace(source);
  job->completion = completion;
  job->user = user;
  // Taken before the move empties the unique_ptr. The pointer is valid until Update resets the job
  // after its completion callback.
  ScreenshotJob* raw = job.get();
  LockGuard<SpinLock> guard(m_lock);
  m_queue.push_back(std::move(job));
  return raw;
}

u32 ScreenshotMaker::Queued() {
  LockGuard<SpinLock> guard(m_lock);
  return static_cast<u32>(m_queue.size());
}

void ScreenshotMaker::Update(ScreenshotRenderer& renderer) {
  if (!m_current) {
    // The lock covers the queue only and ends with this block, so a completion callback may call
    // Enqueue without deadlock.
    LockGuard<SpinLock> guard(m_lock);
    if (m_queue.empty()) return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
  }
  ScreenshotJob& job = *m_current;
  if (job.framesRendered == job.TotalFrames()) {
    // Every frame is issued; calls return here until the last completion arrives. A plain job of 2
    // frames therefore ends on its third call at the earliest.
    if (job.framesCompleted.load(std::memory_order_acquire) < job.TotalFrames()) return;
    m_overrides.Restore();  // last changed, first restored
    job.done.store(true, std::memory_order_release);
    // The variables are already restored and done is set when the callback runs. The job is
    // destroyed right after it, so the callback must not keep the reference.
    if (job.completion) job.completion(job, job.user);
    m_current.reset();
    return;
  }
  if (job.framesRendered == 0) {
    renderer.CreateView(job);
    for (const char* name : {"g_showAreaEffects", "timer_timeScale"}) {
      if (CVar* v = CVar::Find(StringView(name))) {
        // Saved before the change, or Restore would bring back "0".
        m_overrides.Save(v);
        v->SetString("0");
      }
    }
  }
  // Frames of one face are issued back to back: with 8 per face, frame 16 is the first of face 2
  // and frame 17 its second.
  const u32 face = job.framesRendered / job.framesPerFace;
  const bool firstOfFace = job.framesRendered % job.framesPerFace == 0;
  // Counted before the render call, so a completion reported from inside it still passes the check
  // in OnFrameCompleted.
  ++job.framesRendered;
  renderer.RenderFrame(job, face, firstOfFace);
}

FilePath ScreenshotFileName(const FilePath& folder, const BrokenDownTime& t) {
  char name[64];
  std::snprintf(name, sizeof(name), "screenshot-%02d%02d%02d-%02d%02d%02d", t.year - 2000, t.month, t.day, t.hour,
                t.minute, t.second);
  return PathJoin(folder.View(), name);
}

const char* ScreenshotFormatExtension(u32 format) {
  static const char* const kExtensions[] = {"png", "jpg", "tif", "bmp", "dds", "hdr"};
  CORE_CHECK(format < 6);
  return kExtensions[format];
}

FilePath ScreenshotsFolderFor(StringView executableFolder, StringView userFolder, bool nearby, bool storeActive) {
  if (nearby && !storeActive && !executableFolder.empty()) {
    const FilePath exe(executableFolder);
    const FilePath inside = PathJoin(executableFolder, "screenshots");
    struct stat st;
    // A "screenshots" that is not a folder would make every save fail there: the user folder is used.
    const bool insideOk = stat(inside.c_str(), &st) != 0 || UsableDirectory(inside.c_str());
    if (UsableDirectory(exe.c_str()) && insideOk) return inside;
  }
  return PathJoin(userFolder, "screenshots");
}

FilePath GetScreenshotsFolder() {
  const FilePath exe = Platform_GetExecutablePath();
  StringView exeView = exe.View();
  // Ends as the index of the last slash: "/opt/game/bin" gives 9 and the folder "/opt/game".
  // Without a slash it stays 0, and the empty folder selects the user folder.
  u32 cut = 0;
  for (u32 i = 0; i < exeView.len; ++i)
    if (exeView.ptr[i] == '/') cut = i;
  const CVar* nearby = CVar::Find("cl_screenshotsNearby");
  return ScreenshotsFolderFor(exeView.Sub(0, cut), Platform_GetGameUserDir().View(), nearby && nearby->Int() != 0,
                              IsSteamAvailable());
}
