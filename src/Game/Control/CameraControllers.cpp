/*
 * Keeps the two installed controllers as plain pointers it does not own and answers for them; a
 * query without its controller is false.
 */
#include "Game/Control/CameraControllers.h"

#include "Game/Control/Camera.h"

namespace {
CameraController* s_car = nullptr;
CameraController* s_player = nullptr;
}  // namespace

CameraController* CameraControllers::CarCamera() { return s_car; }
CameraController* CameraControllers::PlayerCamera() { return s_player; }
void CameraControllers::SetCarCamera(CameraController* controller) { s_car = controller; }
void CameraControllers::SetPlayerCamera(CameraController* controller) { s_player = controller; }

bool CameraControllers::CarCameraHoldsView() { return s_car && s_car->HoldsView(); }

bool CameraControllers::IsPlayerCameraActive() {
  const Camera* current = CurrentCamera();
  // Testing current first keeps a controller without a camera of its own from matching a missing
  // current camera.
  return s_player && current && s_player->OwnCamera() == current && s_player->HoldsView();
}
