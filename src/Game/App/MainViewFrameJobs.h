// The main view's frame-job list and the application's two interface-drawing switches.
//
// A frame job is {job, order value}. Jobs added before a frame starts are begun with the view when the
// frame sets the main view up (in order value, then in the order they came) and executed with the
// view once that frame has been rendered; a job frees itself in its execute. Jobs added while a frame
// is under way wait for the next one. The renderer honours the two switches: while either is 0 the
// interface is not drawn into the frame.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class MainView;

class MainViewFrameJob {
 public:
  virtual void Begin(MainView& view) = 0;
  // The frame has been rendered: the job's work, after which it frees itself.
  virtual void Execute(MainView& frame) = 0;

 protected:
  ~MainViewFrameJob() = default;
};

// The application's interface-drawing switches (bytes, 1 = draw).
struct AppInterfaceSwitches {
  u8 drawInterface = 1;
  u8 drawOverlays = 1;
};
AppInterfaceSwitches& AppInterfaceDrawing();

namespace MainViewFrameJobs {
void Add(MainViewFrameJob* job, u32 order);
// The frame's main view is set up: the waiting jobs begin.
void BeginFrame(MainView& view);
// The frame has been rendered: the begun jobs execute (and free themselves).
void ExecuteRendered(MainView& view);
u32 Waiting();
u32 Begun();
// Drops every job without running it (shutdown; the jobs are not freed).
void Clear();
}  // namespace MainViewFrameJobs
