// The application's side of the player's view: the car camera's life (created with the game stage,
// given its settings before the first frame, told of each battle start) and the control context's
// frame step, which gathers what the context and cursor rules read from the services that exist.
//
// Services not built yet answer "none" here: the UI desktop's modal and text input, UI overlays, the
// cinematic manager's input flag, the helicopter test of the car's movement parts, the game rules'
// cursor queries and ImGui's mouse wish (all false).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class CarCamera;
class MainViewCameras;

namespace CameraFrame {
// Creates the car camera (once), installs it as the car camera controller and reads its settings.
void StartCarCamera();
void StopCarCamera();
CarCamera* GetCarCamera();
// A battle starts: the camera loads the gameplay rules' settings file, or the default one.
void OnBattleStart();
// Once a frame before the cameras move: the context is decided and published, and the cursor shown
// or hidden when the decision changes. Returns the context.
u32 UpdateControlContext(u32 cameraMode);
// Step 1 of the main view's camera update: in mode 0 the game camera is chosen anew (the animated
// camera during a cinematic's camera work, else the car camera) and becomes current.
void SelectGameCamera(MainViewCameras& cameras, u32 cameraMode);
// The steps after the developer cameras moved: the current camera's near distance and aspect, the
// camera animation player, the car camera's frame, the sound listener and the lens distortion.
void AfterDeveloperCameras(u32 cameraMode, u32 width, u32 height);
}  // namespace CameraFrame
