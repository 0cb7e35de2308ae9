// The steps of the game layer's frame (`GameAppBase::OnFrame`) in the order they run, and an observer
// that is told each one as the frame reaches it (tests, tracing). Each step reports itself whether or
// not its service exists, so the sequence is the frame's order. Main thread.
#pragma once
#include "Core/Base/Types.h"

enum FrameStep : u8 {
  FRAME_WORKER_MODE,           // a changed Client.DisableWorkerThreads finishes the running work first
  FRAME_UI_RELOAD,             // one UI reload request at most
  FRAME_SOUND_BANKS,           // the sound banks' loading step
  FRAME_TOOL_WINDOWS_BEGIN,    // the tool windows' frame start
  FRAME_STORE_CALLBACKS,       // store-platform callbacks and the overlay's retried request
  FRAME_CONFIG_SAVE,           // the deferred user-configuration save
  FRAME_PHOTO_MODE,            // photo-mode capture and session changes become events 31-34
  FRAME_LOGGING,               // the logging per-frame step
  FRAME_PHYSICS_MAINTENANCE,   // the physics per-frame step of the registered worlds
  FRAME_CONSOLE,               // the console command queue
  FRAME_CAMERA,                // the application's camera and sound-listener step
  FRAME_LOCAL_CAR_CAMERA,      // the local car's camera state
  FRAME_NETWORK_UPDATE,        // the network system's update
  FRAME_PLAYER_VIEWS,          // the players' views
  FRAME_REPLAY_PLAYBACK,       // a playing replay advances
  FRAME_SOCKET_SERVICE,        // the asynchronous socket service step
  FRAME_GAME_SERVICES,         // the game services object's update
  FRAME_NETWORK_METRICS,       // the client's ping and packet-loss report
  FRAME_TELEMETRY,             // waiting telemetry events are sent
  FRAME_CHAT,                  // the chat link and its join step (client kinds)
  FRAME_BATTLE_STATISTICS,     // the battle-event statistics
  FRAME_STORY_QUEST,           // a pending story-quest start
  FRAME_SCREEN_EFFECTS,        // the car screen effects' view and camera step
  FRAME_GAME_LOGIC,            // the game logic's update
  FRAME_REPLAY_RECORDING,      // replay recording and download completion
  FRAME_PLAYER_CONTROLLER,     // the player controller
  FRAME_INPUT_CAMERA,          // the input camera
  FRAME_CONSOLE_AGAIN,         // the console command queue once more
  FRAME_WIDGETS,               // the updating widgets
  FRAME_INPUT_SYSTEM,          // the input system
  FRAME_TOOLS,                 // the developer windows
  FRAME_FLUSH_REMOVALS,        // the entity containers' pending removals, then the contact events
  FRAME_NETWORK_FRAME,         // the network system's frame step
  FRAME_TOOL_HOOK,             // the tools' hook
  FRAME_PHYSICS_PREPARE,       // the physics-step job gets this frame's step
  FRAME_PHYSICS_SUBMIT,        // ... and goes to the task graph
  FRAME_MAIN_VIEW,             // the main view's set-up
  FRAME_SCENE_RENDERER,        // the scene renderer's frame
  FRAME_SCENE_PREPARATION,     // the scene preparation, inline or on the visibility thread
  FRAME_CURSOR_FREE,           // the effective cursor-free flag for the input systems
  FRAME_UI,                    // the UI's update
  FRAME_GRAPHICS_SETTINGS,     // changed graphics settings are logged (client)
  FRAME_SCRIPTS,               // the script system's per-frame step
  FRAME_FILE_TRACKING,         // file-change tracking
  FRAME_RENDERER_BEGIN,        // the renderer's frame start
  FRAME_MAIN_THREAD_CHECK,     // the frame runs on the main thread
  FRAME_CONTENT_RELEASE,       // content nobody references any more is released
  FRAME_VISIBILITY_WAIT,       // the visibility thread's job is done
  FRAME_GPU_WAIT,              // the GPU wait check
  FRAME_RENDER,                // the frame is rendered and submitted
  FRAME_TOOL_WINDOWS_DRAW,     // the tool windows are drawn
  FRAME_SOUND,                 // the sound update
  FRAME_SPIKE_REPORT,          // the frame-spike report
  FRAME_PHYSICS_FINISH,        // the frame is counted and the physics step finished
  FRAME_ENTITY_POST_FRAME,     // the entities' post-frame pass
  FRAME_DEBUG_STATISTICS,      // the debug-information windows' statistics
  FRAME_STEP_COUNT
};

// "WorkerMode", "UiReload", ... : the step's name.
const char* FrameStepName(FrameStep step);

// Called with each step the frame reaches; null stops the calls.
using FrameStepObserver = void (*)(FrameStep step, void* user);
void SetFrameStepObserver(FrameStepObserver observer, void* user);
// The frame's report of a step.
void ReachFrameStep(FrameStep step);
