// The application's side of the player's view: the car camera's life (created with the game stage,
// given its settings before the first frame, told of each battle start) and the control context's
// frame step, which gathers what the context and cursor rules read from the services that exist.
//
// A running cinematic's takeover (the cinematic manager's camera, input and listener) and the level's
// cinematic system's started camera command are read here, and the game rules' client queries (their
// camera, cursor answers, view step and input). Services not built yet answer "none": the UI desktop's
// modal and text input, UI overlays, the garage editor's camera and input, and ImGui's mouse wish.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"

#include "Game/Control/ControlContext.h"

struct Camera;
class Scene;
class Car;
struct Event;
class CarCamera;
struct CarCameraEnvironment;
class EngineEntity;
class GameplayRules;
class MainViewCameras;
class SceneLandscapeLoader;
struct LandscapeDimensions;
struct PhotoLimits;

namespace CameraFrame {
// Creates the car camera (once), installs it as the car camera controller and reads its settings.
void StartCarCamera();
// The car camera's lock-on answers (part of the start): the lock-on is on, the car's active weapon is
// its primary weapon, and the predicted aim point leads the target by that weapon's shot flight.
void InstallLockOnAnswers(CarCameraEnvironment& env);
void StopCarCamera();
CarCamera* GetCarCamera();
// While a photo is being captured the cursor stays hidden whatever the context says.
void SetPhotoCapturing(bool on);
// A battle starts: the camera loads the gameplay rules' settings file, or the default one.
void OnBattleStart();
// Once a frame before the cameras move: the context is decided and published, and the cursor shown
// or hidden when the decision changes. Returns the context. The rules asked are the level's current
// ones unless given (null: none).
u32 UpdateControlContext(u32 cameraMode);
u32 UpdateControlContext(u32 cameraMode, GameplayRules* rules);
// Step 1 of the main view's camera update: in mode 0 the game camera is chosen anew (the animated
// camera during a cinematic's camera work or when the rules ask for it, the rules' own camera, else
// the car camera) and becomes current.
void SelectGameCamera(MainViewCameras& cameras, u32 cameraMode);
void SelectGameCamera(MainViewCameras& cameras, u32 cameraMode, GameplayRules* rules);
// The steps after the developer cameras moved: the current camera's near distance and aspect, the
// camera animation player, the car camera's frame, the rules' view step, the sound listener and the
// lens distortion.
void AfterDeveloperCameras(u32 cameraMode, u32 width, u32 height);
void AfterDeveloperCameras(u32 cameraMode, u32 width, u32 height, GameplayRules* rules);
// Input no window layer took: the rules' input handler (the garage editor's input comes first once
// the editor has one). True when consumed.
bool RouteGameInput(const Event& event, GameplayRules* rules);

// The car drives as usual (the wheel may zoom the car camera): it steers no linked entity, its sniper
// scope is off and none of its artillery weapons is aiming.
bool NormalDrivingState(const Car& car, f64 gameTime);
// What the context rules make of the player's entity: a car with a flagged movement part is a
// helicopter, an on-foot character a character, anything else that is controlled a car.
ControlledEntityKind ControlledKind(EngineEntity* entity);
// The local player watches another player (the overlay context): the viewed slot is not the local one,
// that player is in the game and his entity lives, and it is not the local player's own entity. A
// watched player who has no entity (dead, not spawned yet) leaves the local player observing.
bool WatchesOtherPlayer(i32 localSlot, u32 viewedSlot, bool viewedInGame, const EngineEntity* viewedEntity,
                        const EngineEntity* localEntity);
// The landscape's size as the car camera's far distance and the photo camera read it.
void LandscapeDimensionsOf(const SceneLandscapeLoader& landscape, LandscapeDimensions& out);
// The photo camera's level bounds: half the landscape's size on x and z, its lowest height.
void PhotoLevelBounds(const LandscapeDimensions& dimensions, PhotoLimits& limits);

// What the main view's cameras did in this process: the frames in each camera mode (0 the
// game camera, 1 and 2 the developer cameras, 3 the photo camera), the changes of mode, the photo
// frames whose height ray found the ground below, and the frames the car camera flew free.
struct ModeFigures {
  u32 modeFrames[4] = {};
  u32 modeChanges = 0, photoGroundHits = 0, freeObserverFrames = 0;
};
const ModeFigures& CameraModeFigures();
// The six planes (inner side: Dot(normal, p) + d >= 0: near, far, the sides, bottom, top) and the
// bounding box of a camera's view volume.
struct ViewVolume {
  Vec4 planes[6];
  Aabb box;
};
ViewVolume CameraVolume(const Camera& camera);
// Keeps the scene's view of the frame's camera: made once for the scene, its camera set and counted
// as rendered in the scene's current frame, so that the scene's nearest-viewer and in-sight answers
// measure from it. A null scene or camera lets the view go.
void ShowMainSceneView(Scene* scene, const Camera* camera);
// The frames the view was shown in.
u32 SceneViewFrames();
}  // namespace CameraFrame
