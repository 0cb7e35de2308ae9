// The cinematics and developer tools as the level road reaches them: the cinematic manager's current
// cinematic and its level-start flags, the network cinematic state, the car movement recorder's pending
// records and the camera-animation list. The cinematics module installs it; without one no cinematic
// plays, nothing is recorded and no camera animation exists. Main thread.
#pragma once
#include "Core/Base/Types.h"

class CinematicManager {
 public:
  // Where a camera-animation file is read from: the data-source root, the game data, the user folder.
  enum AnimationSource : u32 { SOURCE_DATA_ROOT = 0, SOURCE_GAME_DATA = 1, SOURCE_USER = 2 };

  virtual ~CinematicManager() = default;
  virtual bool HasCurrentCinematic() const = 0;
  virtual u32 State() const = 0;
  // The cinematic state flag that the manager and the debriefing presentation read, set when a level
  // starts outside a cinematic.
  virtual void SetLevelStartedFlag() = 0;
  // The flag the manager clears at every level start.
  virtual void ClearLevelStartFlag() = 0;
  virtual void ResetNetworkCinematicState() = 0;
  // The car movement recorder still has records to write.
  virtual bool MovementRecordsPending() const = 0;
  virtual bool CameraAnimationsEnabled() const = 0;
  virtual void ClearCameraAnimations() = 0;
  virtual void LoadCameraAnimations(const char* path, AnimationSource source) = 0;

  // The installed manager, or null.
  static CinematicManager* Get();
  static void Set(CinematicManager* manager);
};
