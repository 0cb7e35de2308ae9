// The haptics sound system's instances: vibration sounds played on the second sound system whose
// output is the pad's two haptic actuators. An instance is a handle whose low 8 bits pick one of 256
// entries; the handle is valid while it equals the entry's current handle (a finished or stopped
// sound frees its entry and a new sound there gets a new handle).
//
// The channels themselves belong to the haptics backend (the sound library in the shipped program, a
// recording fake in tests); without a running backend nothing starts. A full list refuses the sound
// and logs it. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class HapticsSoundBackend {
 public:
  virtual bool Running() const = 0;
  // Starts the vibration sound (an interned name); null when it cannot be played.
  virtual void* StartSound(u32 vibrationPath, bool loop) = 0;
  // Rows are outputs, columns inputs, `outputs` × `inputs` floats.
  virtual void SetMixMatrix(void* channel, const f32* matrix, u32 outputs, u32 inputs) = 0;
  virtual void SetPitch(void* channel, f32 pitch) = 0;
  virtual void Stop(void* channel) = 0;
  // False once a one-shot sound has ended.
  virtual bool IsPlaying(void* channel) const = 0;

 protected:
  ~HapticsSoundBackend() = default;
};

class RumbleInstanceList {
 public:
  static constexpr u32 kEntries = 256;
  static constexpr i32 kNone = -1;

  static RumbleInstanceList& Get();
  void SetBackend(HapticsSoundBackend* backend) { m_backend = backend; }
  HapticsSoundBackend* Backend() const { return m_backend; }
  bool Running() const { return m_backend && m_backend->Running(); }

  // A new instance of the sound, or -1 (no running backend, the sound refused, the list full).
  i32 Add(u32 vibrationPath, bool loop);
  bool IsValid(i32 handle) const;
  // The instance's channel; null for an invalid handle.
  void* Channel(i32 handle) const;
  // Routes the sound to the actuators: input channels 0 and 2 to the left one (output 2), 1 and 3 to
  // the right one (output 3).
  void SetLevels(i32 handle, f32 left, f32 right);
  void SetPitch(i32 handle, f32 pitch);
  // Stops the instance and frees its entry (nothing for an invalid handle).
  void Stop(i32 handle);
  // Frees the entries whose sound has ended.
  void Update();
  u32 Used() const;
  // Stops everything; the backend stays.
  void Clear();

 private:
  struct Entry {
    i32 handle = kNone;
    void* channel = nullptr;
  };
  Entry m_entries[kEntries];
  u32 m_generation = 0;
  HapticsSoundBackend* m_backend = nullptr;
};

// The mix matrix of SetLevels (4 outputs × 4 inputs).
void HapticsMixMatrix(f32 left, f32 right, f32 (&out)[16]);
