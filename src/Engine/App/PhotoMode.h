// The photo-mode integration as the application reaches it: whether photo mode is allowed and which
// capture types it offers (a bit mask), and whether a session or a capture runs. The platform layer installs it where the store offers photo
// mode; without one there is nothing to allow. Main thread.
#pragma once
#include "Core/Base/Types.h"

class PhotoMode {
 public:
  virtual ~PhotoMode() = default;
  virtual void SetPermission(bool allowed, u32 captureMask) = 0;
  // The states the frame follows: a capture runs, a photo session is open.
  virtual bool CaptureActive() const { return false; }
  virtual bool SessionActive() const { return false; }

  // The installed integration, or null.
  static PhotoMode* Get();
  static void Set(PhotoMode* photoMode);
};
