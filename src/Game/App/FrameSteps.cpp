/*
 * Holds the frame steps' names and the one observer slot. The frame calls `ReachFrameStep` just
 * before a step's work, and the observer runs inside that call, so its time adds to the frame's.
 */
#include "Game/App/FrameSteps.h"

#include "Core/Base/Assert.h"

namespace {
// Indexed by the `FrameStep` value, so the order must match the enum: `FRAME_WORKER_MODE` is 0 and
// gives "WorkerMode".
constexpr const char* kNames[] = {
    "WorkerMode",
    "UiReload",
    "SoundBanks",
    "ToolWindowsBegin",
    "StoreCallbacks",
    "ConfigSave",
    "PhotoMode",
    "Logging",
    "PhysicsMaintenance",
    "Console",
    "Camera",
    "LocalCarCamera",
    "NetworkUpdate",
    "PlayerViews",
    "ReplayPlayback",
    "SocketService",
    "GameServices",
    "NetworkMetrics",
    "Telemetry",
    "Chat",
    "BattleStatistics",
    "StoryQuest",
    "ScreenEffects",
    "GameLogic",
    "ReplayRecording",
    "PlayerController",
    "InputCamera",
    "ConsoleAgain",
    "Widgets",
    "InputSystem",
    "Tools",
    "FlushRemovals",
    "NetworkFrame",
    "ToolHook",
    "PhysicsPrepare",
    "PhysicsSubmit",
    "MainView",
    "SceneRenderer",
    "ScenePreparation",
    "CursorFree",
    "Ui",
    "GraphicsSettings",
    "Scripts",
    "FileTracking",
    "RendererBegin",
    "MainThreadCheck",
    "ContentRelease",
    "VisibilityWait",
    "GpuWait",
    "Render",
    "ToolWindowsDraw",
    "Sound",
    "SpikeReport",
    "PhysicsFinish",
    "EntityPostFrame",
    "DebugStatistics",
};
// Catches a missing or extra name, but not two names in swapped order.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == FRAME_STEP_COUNT, "one name per frame step");

// One observer at a time: setting another replaces it.
FrameStepObserver s_observer = nullptr;
void* s_observerUser = nullptr;
}  // namespace

// `FRAME_STEP_COUNT` and above give an empty string, never null.
const char* FrameStepName(FrameStep step) { return step < FRAME_STEP_COUNT ? kNames[step] : ""; }

void SetFrameStepObserver(FrameStepObserver observer, void* user) {
  s_observer = observer;
  s_observerUser = user;
}

void ReachFrameStep(FrameStep step) {
  if (s_observer) s_observer(step, s_observerUser);
}
