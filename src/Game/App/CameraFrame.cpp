#include "Game/App/CameraFrame.h"

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Input/Gamepads.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameCvars.h"
#include "Game/App/GameLogic.h"
#include "Game/App/MainViewCameras.h"
#include "Game/App/PlayerViews.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Cinematics/CameraAnimationPlayer.h"
#include "Game/Durnvale/Player/CarCamera.h"
#include "Game/Durnvale/Player/MainViewCamera.h"
#include "Game/Durnvale/Player/SoundListener.h"
#include "Core/Console/CVar.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Durnvale/Player/ControlContext.h"
#include "Game/Editor/CarEditor.h"

namespace {
CarCamera* s_camera = nullptr;
i32 s_cursorVisible = -1;  // the last decision: -1 none yet

GarageEditorMode GarageModeOf(const CarEditor* editor) {
  if (!editor) return GarageEditorMode::None;
  switch (editor->Mode()) {
    case EDITOR_NONE: return GarageEditorMode::None;
    case EDITOR_TEST_DRIVE: return GarageEditorMode::TestDrive;
    case EDITOR_EDIT: return GarageEditorMode::Edit;
    case EDITOR_DECORATING: return GarageEditorMode::Decorating;
    default: return GarageEditorMode::Other;
  }
}

f32 CvarFloat(const char* name, f32 fallback) {
  CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : fallback;
}

f64 Now() { return g_FrameTimer.realTime; }
i32 ViewedPlayer() { return GameLogic::IsInitialised() ? static_cast<i32>(GameLogic::GetViewedPlayerSlot()) : -1; }
i32 LocalPlayer() { return GameLogic::IsInitialised() ? GameLogic::LocalPlayerSlot() : -1; }
u32 CurrentContext() { return ControlContext::Current(); }
}  // namespace

void CameraFrame::StartCarCamera() {
  if (s_camera) return;
  CarCameraEnvironment& env = CarCamera::Environment();
  env.now = Now;
  env.viewedPlayerIndex = ViewedPlayer;
  env.localPlayerIndex = LocalPlayer;
  env.controlContext = CurrentContext;
  s_camera = new CarCamera();
  CameraControllers::SetCarCamera(s_camera);
  // Slot 1: the settings are read before the first frame.
  s_camera->ReloadSettingsSlot();
}

void CameraFrame::StopCarCamera() {
  if (!s_camera) return;
  if (CameraControllers::CarCamera() == s_camera) CameraControllers::SetCarCamera(nullptr);
  delete s_camera;
  s_camera = nullptr;
  CarCamera::Environment() = CarCameraEnvironment();
  s_cursorVisible = -1;
}

CarCamera* CameraFrame::GetCarCamera() { return s_camera; }

void CameraFrame::OnBattleStart() {
  if (!s_camera) return;
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  s_camera->OnBattleStart(rules ? rules->cameraSettingsOverride.View() : StringView());
}

u32 CameraFrame::UpdateControlContext(u32 cameraMode) {
  ControlContextInputs in;
  CursorInputs cursor;
  in.cameraMode = cameraMode;
  in.storedContext = CONTROL_CONTEXT_FREE_CAMERA;
  const bool started = GameLogic::IsInitialised();
  const CarEditor* editor = CarEditor::Active();
  in.garageEditorExists = cursor.garageEditorExists = editor != nullptr;
  in.editorMode = cursor.editorMode = GarageModeOf(editor);
  in.freeObserverMode = cursor.freeObserverMode = s_camera && s_camera->FreeObserverMode();
  if (started) {
    // Watching another player in game counts as the overlay context.
    const i32 local = GameLogic::LocalPlayerSlot();
    const u32 viewed = GameLogic::GetViewedPlayerSlot();
    in.watchingOtherPlayer = local >= 0 && static_cast<i32>(viewed) != local && GameLogic::IsPlayerInGame(viewed);
    if (const EngineEntity* e = local >= 0 ? GameLogic::LocalPlayerEntity() : nullptr) {
      in.playerControlsEntity = true;
      if (e->IsA(DvCharacter::s_class))
        in.entityKind = ControlledEntityKind::Character;
      else if (e->IsA(Car::s_class))
        in.entityKind = ControlledEntityKind::Car;
    }
  }
  cursor.gamepadInUse = Gamepads::Get().IsGamepadActive();
  cursor.editorGamepadLayout = GameCvarInt("editor_gamepadLayout", 0);
  const bool visible = ControlContext::Update(in, cursor);
  if (static_cast<i32>(visible) != s_cursorVisible) {
    s_cursorVisible = visible;
    if (GameAppBase* app = GameAppBase::Get()) app->SetCursorFree(visible, false);
  }
  return ControlContext::Current();
}

void CameraFrame::SelectGameCamera(MainViewCameras& cameras, u32 cameraMode) {
  GameCameraChoice choice;
  choice.animatedCamera = &CameraAnimationPlayer::Get().ViewCamera();
  choice.carCamera = s_camera ? &s_camera->ViewCamera() : nullptr;
  cameras.SetGameCamera(MainViewCamera::SelectGameCamera(choice));
  if (cameraMode == 0) SetCurrentCamera(&cameras.GameCamera());
}

void CameraFrame::AfterDeveloperCameras(u32 cameraMode, u32 width, u32 height) {
  Camera* current = CurrentCamera();
  const bool carCurrent = s_camera && current == &s_camera->ViewCamera();
  if (current && cameraMode != 2) {
    current->nearDistance = CvarFloat("cam_nearPlane", 0.3f);
    if (height) {
      if (current->orthographic) {
        current->orthoWidth = static_cast<f32>(width);
        current->orthoHeight = static_cast<f32>(height);
      }
      current->aspect = static_cast<f32>(width) / static_cast<f32>(height);
    }
    current->dirty = true;
  }
  CameraAnimationClock clock;
  clock.gameTime = g_FrameTimer.gameTime;
  clock.realTime = g_FrameTimer.realTime;
  clock.realDelta = g_FrameTimer.realDelta;
  clock.frame = g_FrameTimer.frameCounter;
  CameraAnimationPlayer::Get().Update(clock);
  if (s_camera) {
    s_camera->SetViewport(width, height);
    // The settings editor draws through the developer tools' widget layer, which is not built yet.
    s_camera->Update(nullptr);
  }
  // The sound listener hears from the camera; distances follow the player's car under the car camera.
  EngineEntity* player = GameLogic::IsInitialised() ? GameLogic::LocalPlayerEntity() : nullptr;
  SoundSystem* sound = SoundSystem::Get();
  ListenerInputs listener;
  listener.camera = current;
  listener.cameraMode = cameraMode;
  listener.carCameraCurrent = carCurrent;
  listener.playerEntity = player != nullptr;
  if (player) {
    listener.entityPosition = player->GetTransform().position;
    listener.entityVelocity = player->GetLinearVelocity();
  }
  listener.previousAttenuation = sound ? sound->ListenerAttenuationPoint() : Vec3();
  const ListenerAttributes heard = ListenerPlacement::Update(listener, sound);
  ListenerSpace::Get().Update(sound, Sound_EnableListenerSpace.Int() != 0, g_FrameTimer.realTime, heard.attenuation);
  // The speed-driven lens distortion of the car camera.
  const f32 maxFactor = CvarFloat("cam_carMaxFishEyeFactor", 0.0f);
  const bool active = cameraMode == 0 && carCurrent && player && maxFactor != 0.0f;
  f32 factor = 0.0f;
  if (active) {
    const Vec3 v = player->GetLinearVelocity();
    factor = MainViewCamera::LensDistortionFactor(v.Length(), maxFactor, CvarFloat("cam_carFishEyeStartSpeed", 120.0f));
  }
  MainViewCamera::ApplyLensDistortion(active, factor);
}
