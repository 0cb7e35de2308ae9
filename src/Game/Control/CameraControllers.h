// The player's two camera controllers as the game logic asks them: the car camera controller, which
// may hold the view (a car camera of its own choosing, where cycling the viewed player is refused),
// and the player camera controller, whose own camera the local view state reports. The player
// control installs them; without one the answer is that it holds nothing.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"

struct Camera;

class CameraController {
 public:
  virtual ~CameraController() = default;
  // The controller drives the view now.
  virtual bool HoldsView() const = 0;
  // The camera the controller moves (null when it has none).
  virtual const Camera* OwnCamera() const = 0;
  // A new level starts: the controller returns to its start state.
  virtual void Reset() {}
  // A battle starts: `settingsOverride` is the gameplay rules' camera settings file (empty: none).
  virtual void OnBattleStart(StringView /*settingsOverride*/) {}
};

namespace CameraControllers {
CameraController* CarCamera();
CameraController* PlayerCamera();
void SetCarCamera(CameraController* controller);
void SetPlayerCamera(CameraController* controller);
// The car camera controller holds the view.
bool CarCameraHoldsView();
// The current camera is the player camera controller's own one and the controller reports it active.
bool IsPlayerCameraActive();
}  // namespace CameraControllers
