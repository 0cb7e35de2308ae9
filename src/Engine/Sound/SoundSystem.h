// The sound service as entities use it: cue instances started at a position and then addressed by
// their handle. A handle names one slot of the process-wide pool of 1024 instances (slot = the low
// 10 bits) and stays live while that slot still holds it; a stale handle is ignored by every
// operation. The sound module installs the real service; without one sound is off. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

constexpr i32 kNoCueInstance = -1;
constexpr u32 kCueInstanceSlots = 1024;

enum CueInstanceState : u32 {
  CUE_INSTANCE_FREE = 0,
  CUE_INSTANCE_PLAYING = 1,
  CUE_INSTANCE_PENDING = 2,
  CUE_INSTANCE_STOPPED = 3,
};

// A play request of one cue instance with its settings.
struct CuePlayParams {
  i32 category = 0;
  f32 volume = 1.0f;
  Vec3 position{0.0f, 0.0f, 0.0f};
  Vec3 velocity{0.0f, 0.0f, 0.0f};
  Vec3 forward{0.0f, 0.0f, 1.0f};
  Vec3 up{0.0f, 1.0f, 0.0f};
  u32 programmerSound = 0;  // 0: none
  i32 entityId = -1;        // the entity the cue plays for; -1: none
};

// Where the listener hears from this frame (vectors w = 0): the attenuation point is where sound
// distances are measured from.
struct ListenerAttributes {
  Vec3 position, velocity, forward, up, attenuation;
};

class SoundSystem {
 public:
  virtual ~SoundSystem() = default;
  virtual bool Enabled() const = 0;
  // A new instance of the cue (NameTable id) at a position; kNoCueInstance when the cue is unknown
  // or the pool is full.
  virtual i32 StartCue(u32 cueName, const Vec3& position) = 0;
  // The same with the request's settings; a service without categories or volumes plays the cue at
  // the request's position.
  virtual i32 InitInstance(u32 cueName, const CuePlayParams& params) { return StartCue(cueName, params.position); }
  virtual bool IsLive(i32 handle) const = 0;
  // The instance's sound event exists (it may still be starting).
  virtual bool IsEventValid(i32 handle) const = 0;
  virtual CueInstanceState State(i32 handle) const = 0;
  virtual void SetPosition(i32 handle, const Vec3& position) = 0;
  virtual void SetParamValue(i32 handle, u32 paramName, f32 value) = 0;
  // The instance's 3D attributes (a service without them takes the position only).
  virtual void SetAttributes(i32 handle, const Vec3& position, const Vec3& velocity, const Vec3& forward,
                             const Vec3& up) {
    (void)velocity, (void)forward, (void)up;
    SetPosition(handle, position);
  }
  // Marks an instance stopping (state 3) without stopping its event.
  virtual void MarkStopping(i32 /*handle*/) {}
  // Whether the cue's event carries the "silent-suspend" user property (read when the cue is set up).
  virtual bool SilentSuspend(i32 /*handle*/) const { return false; }
  // Whether the instance's cue has that parameter (NameTable id; a service that cannot tell answers false).
  virtual bool HasParam(i32 /*handle*/, u32 /*paramName*/) const { return false; }
  // The instance's own volume factor, 0..1 (a service without volumes ignores it).
  virtual void SetVolume(i32 /*handle*/, f32 /*volume*/) {}
  // Whether the instance's cue ends by a key-off (a release phase) rather than a stop.
  virtual bool HasKeyOff(i32 handle) const = 0;
  virtual void KeyOff(i32 handle) = 0;
  // Whether the cue's pending instances are stopped with the others.
  virtual bool StopsPending(i32 handle) const = 0;
  // Stops the sound event with the instance's stop mode, records the stop time; state 3.
  virtual void Stop(i32 handle) = 0;
  // The same without the event's fade-out (a service without stop modes stops as above).
  virtual void StopImmediate(i32 handle) { Stop(handle); }
  // Pauses or resumes the instance's event (a service without pausing ignores it).
  virtual void Pause(i32 /*handle*/, bool /*paused*/) {}

  // What level sounds ask beyond their instances; a service that lacks one keeps the answer below
  // (cues unknown and carrying nowhere, the listener at the origin, tags and pan overrides ignored).
  virtual bool CueExists(u32 cueName) const { return false; }
  virtual f32 CueMaximumDistance(u32 cueName) const { return 0.0f; }
  // The listener position and its attenuation point, as kept: multiplied by `Sound.HackDistanceScale`.
  virtual Vec3 ListenerPosition() const { return Vec3(); }
  virtual Vec3 ListenerAttenuationPoint() const { return Vec3(); }
  // The listener of the frame (the sound library's listener call); the service remembers the
  // attenuation point for the next frame. A service without a listener ignores it.
  virtual void SetListenerAttributes(const ListenerAttributes& /*attributes*/) {}
  // A global parameter of the sound library by name (ignored without one).
  virtual void SetGlobalParam(const char* /*name*/, f32 /*value*/) {}
  // Probes one of the 12 horizontal directions (index × 15°) around the listener and updates the
  // horizontal and vertical openness (0..1); a service without probes leaves them.
  virtual void ProbeListenerSpace(u32 /*direction*/, f32& /*horizontal*/, f32& /*vertical*/) {}
  // A tag (NameTable id) stays active while any source holds it: each add counts, each remove uncounts.
  // By default the tags drive the level's soundscapes (Soundscape.h).
  virtual void AddTags(const u32* tags, u32 count);
  virtual void RemoveTags(const u32* tags, u32 count);
  // The instance's pan override flag, beside its "OverridePanMix" parameter.
  virtual void SetPanOverride(i32 handle, bool on) {}
  // Sound banks by name (NameTable id): a reference to the bank, loading it when new (0: none, as a
  // service without banks answers); each reference is released once.
  virtual u32 LoadBank(u32 bankName) { return 0; }
  virtual void ReleaseBank(u32 bank) {}
  // The bank groups a level waits for: the main menu's, asked for at the sound start-up, and the rest
  // of the banks, asked for once before the first level that is not the main menu.
  enum BankGroup : u32 { BANKS_MAIN_MENU = 0, BANKS_REST = 1 };
  virtual bool BankGroupRequested(BankGroup) const { return true; }
  virtual void RequestBankGroup(BankGroup) {}
  virtual bool BankGroupLoaded(BankGroup) const { return true; }
  // The group's loading job's progress as the job reports it (0 without one).
  virtual u32 BankGroupProgress(BankGroup) const { return 0; }
  // What a level stop asks: every instance of a sound group stopped, one update of the given step,
  // and the counters of the bus statistics cleared.
  virtual void StopGroup(u32) {}
  virtual void Update(f32) {}
  virtual void ResetBusStatistics() {}

  // The installed service, or null.
  static SoundSystem* Get();
  static void Set(SoundSystem* system);
};
