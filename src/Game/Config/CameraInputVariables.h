// The register of the console variables of the cameras and their input: the main view's free, orbit,
// orthographic and first-person cameras, the camera layer (mode, clip planes, photo-mode limits, debug
// picker) and the car camera (control, sensitivities, first-person view, follow behaviour, zoom). Each is
// a static definition registered before main.
//
// Change callbacks: `cam_aimAssistPreset` stores the car camera's aim-assist preset index (0..3, any
// other value selects 0) while the variable keeps what was written; `CarCamera.SectorsReverseVisionMode`
// switched to 0 clears the car camera's reverse view when a car camera exists.
#pragma once
#include "Core/Console/CVar.h"

// The aim-assist preset the car camera uses (0..3).
u32 CarCameraAimAssistPreset();
// The car camera's reverse-view state as far as this register touches it: a hook the car camera
// installs (null while there is none) that clears its reverse view.
void SetCarCameraReverseViewReset(void (*reset)());

extern CVar cam_presets;
extern CVar cam_orbitFollowEntity;
extern CVar cam_orbitFixEntityAngle;
extern CVar cam_orthoViewAngle;
extern CVar cam_orthoScaleFactor;
extern CVar cam_speed;
extern CVar cam_fpsFovInit;
extern CVar cam_fpsGameTimer;
extern CVar mouse_inverseY;
extern CVar mouse_sensitivity;
extern CVar cam_freeIgnoreGamepad;
extern CVar cam_ParentChildOnlyYawAttach;
extern CVar SmoothFreeCam_Gamepad_Sensitivity;
extern CVar SmoothFreeCam_Mouse_Sensitivity;
extern CVar joy_sensitive;
extern CVar gamepad_smoothing;
extern CVar joy_showState;
extern CVar Input_PollGamepadWhenWindowInactive;
extern CVar g_showCameras;
extern CVar g_showCrosshair;
extern CVar anim_dbgAttachEntity;
extern CVar CameraAnimation_Show;
extern CVar cam_fixedUp;
extern CVar cam_resetCurrent;
extern CVar cam_mode;
extern CVar cam_nearPlane;
extern CVar cam_farPlane;
extern CVar cam_carMaxFishEyeFactor;
extern CVar cam_carFishEyeStartSpeed;
extern CVar Ansel_MaxFlyDistance;
extern CVar Ansel_MaxHeight;
extern CVar DebugPicker_Enable;
extern CVar DebugPicker_PickOnlyCollision;
extern CVar DebugPicker_PickByCMass;
extern CVar DebugPicker_CMassYOffset;
extern CVar DebugPicker_MaxPickDistance;
extern CVar cam_carCollide;
extern CVar cam_carPovActivationTime;
extern CVar cam_carPovInterpolationTime;
extern CVar cam_carPovSmoothTime;
extern CVar cam_carPovSmoothTimeBot;
extern CVar cam_carPovMaxPitchBot;
extern CVar cam_carPovMinPitchBot;
extern CVar cam_carInvertY;
extern CVar cam_carMouseSens;
extern CVar cam_carJoyInvertY;
extern CVar cam_carJoySensX;
extern CVar cam_carJoySensY;
extern CVar cam_carUserBackOffset;
extern CVar cam_carUserBackOffsetLerp;
extern CVar cam_artilleryAimSensX;
extern CVar cam_artilleryAimSensY;
extern CVar cam_followCarMoveDirection;
extern CVar cam_resetFollowTimerOnCarDirChanged;
extern CVar cam_followCarDirectionMinSpeed;
extern CVar cam_followCarMoveDirTresholdTime;
extern CVar cam_carFloating;
extern CVar cam_carSpectatePov;
extern CVar cam_aimAssistPreset;
extern CVar car_aimHeightOffset;
extern CVar cam_mouseFiltering;
extern CVar cam_replayFovX;
extern CVar cam_focusInterpolationTime;
extern CVar CarCamera_SetScrollStep;
extern CVar CarCamera_EnableDynamicFov;
extern CVar CarCamera_EnableAdditionalJoyAcceleartionX;
extern CVar CarCamera_WalkerSideOffset;
extern CVar CarCamera_WalkerSwitchViewMode;
extern CVar CarCamera_AlwaysUseSwitchViewMode;
extern CVar CarCamera_SectorsReverseVisionMode;
extern CVar CarCamera_DrawFirstPersonViewDebug;
extern CVar CarCamera_DrawWalkerViewDebug;
extern CVar CarCamera_EnableShake;
extern CVar CarCamera_EnableDynamicBackOffset;
extern CVar CarCamera_CarCameraCorrectedRotation_InterpolationSpeed;
