// What a car keeps for its presentation between frames: the collision sound of the viewed car, the
// three lock-sound slots of stopped wheels and tracks, and the pool of lights its glowing flame rockets
// share. Every machine runs the presentation; it never changes authoritative state. Fixed-size storage,
// so a frame of it allocates nothing once the lights exist. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/HighlightFade.h"
#include "Game/Car/PatternAnimator.h"

// The collision sound: `Car::OnCollision` notes hard, fast contacts here; the frame turns them into sound.
struct CarCollisionSoundState {
  f64 aliveUntil = 0.0;  // game time; the sound goes on while now is before it
  i32 surface = -1;      // game-material row whose "vehicle_collision_sound" plays, -1 none
  i32 currentCue = -1;
  i32 previousCue = -1;  // the cue of the surface before, released while it fades
  Vec3 contactPoint;
};

// One lock-sound slot: the playing cue and the one fading out after a key-off.
struct CarLockSound {
  i32 currentCue = -1;
  i32 releasingCue = -1;
  i32 material = -1;  // game material of the last request
  u32 cueName = 0;    // NameTable id from the material, 0 none
  bool viewer = false;  // started in its "_p" variant

  // Starts, keeps, restarts or fades the slot's cue for this frame's request (see CarLockSounds.cpp).
  void Update(bool play, i32 material, bool viewer, const Vec3& position);
  // The parameter on both cues, each only while it is live and valid.
  void SetParam(u32 name, f32 value) const;
  // Both cues stop at once; material and name stay.
  void StopNow();
};

// The flame rockets a car fired and the lights their glow shares.
struct CarFlameRocketLights {
  static constexpr u32 kMaxRockets = 64;
  struct Rocket {
    EntityHandle entity = kNoEntityHandle;
    u32 id = 0;
  };
  struct Record {
    Vec3 position;
    EntityHandle entity = kNoEntityHandle;
    f32 glow = 0.0f;
  };
  struct Cluster {
    u32 count = 0;
    u64 members = 0;
    Vec3 centre;
    f32 weight = 0.0f;
    f32 maxDistanceSq = 0.0f;
    f32 glowSum = 0.0f;
  };
  Rocket rockets[kMaxRockets];
  u32 rocketCount = 0;
  Record records[kMaxRockets];
  u32 recordCount = 0;
  u64 previousGlowMask = 0;
  bool groupingChanged = true;
  f32 distances[kMaxRockets * (kMaxRockets - 1) / 2] = {};
  Cluster clusters[kMaxRockets];
  u32 clusterCount = 0;
  EntityHandle lights[kMaxRockets];
  u32 lightCount = 0;
  f32 baseLightRange = 0.0f;
  bool lightsOn = false;
  bool lightDefMissing = false;  // reported once; no light is made while it is missing

  // The projectile code lists a rocket the car fired; false when 64 are listed already.
  bool AddRocket(EntityHandle rocket, u32 id);
};

// The groups of flame rockets as the light placement sees them: records with a position and a glow,
// grouped into clusters of rockets within 1.711 m² of a seed, never across 0.301 m of the car's local
// z. `distances` is the pair table the grouping fills (n × (n − 1) / 2 entries); `toCar` turns a world
// difference into the car's frame. Returns the cluster count.
u32 GroupFlameRockets(const CarFlameRocketLights::Record* records, u32 count, u64 glowMask, const struct Quat& toCar,
                      f32* distances, bool rebuildDistances, CarFlameRocketLights::Cluster* clusters);

// The rolling and slip cues of the running gear and the moving tracks' work cues.
struct CarGroundSoundState {
  static constexpr u32 kMaxWork = 2;
  struct Work {
    u32 name = 0;  // NameTable id, in its viewer form for the viewed car
    f32 speed = 0.0f;  // km/h
    i32 cue = -1;
  };
  i32 tireCue = -1;
  i32 slipCue = -1;
  i32 waterEntryCue = -1;
  bool cueSetStarted = false;
  bool startedTracked = false;
  bool startedPlatform = false;
  bool startedLocal = false;
  Work work[kMaxWork];
  u32 workCount = 0;
};

// The car's shared part sounds: one-shots that parts starting within 0.095 s share, and work loops.
struct CarPartSoundState {
  static constexpr u32 kNodes = 32;
  static constexpr u32 kPartsPerNode = 16;
  struct OneShot {
    f64 startTime = 0.0;
    u32 name = 0;
    i32 cue = -1;
    EntityHandle parts[kPartsPerNode];
    u32 partCount = 0;
    bool keep = false;  // stopped when the car shuts its sounds down
  };
  struct Loop {
    u32 name = 0;
    i32 cue = -1;
    i32 stoppingCue = -1;  // released, fading out
    EntityHandle parts[kPartsPerNode];
    u32 partCount = 0;
    bool viewer = false;
    bool perkActive = false;
    f32 heat = 0.0f;
    i32 kind = 0;  // 1: a helicopter propeller's work sound
  };
  OneShot oneShots[kNodes];
  u32 oneShotCount = 0;
  Loop loops[kNodes];
  u32 loopCount = 0;
  bool perPartMode = false;
  bool forcedPerPartMode = false;
};

// The horn's press state (held by the driver's input; released once its tail was let go).
struct CarHornState {
  bool held = false;
  bool released = false;
};
// The suicide countdown's beeps: the playing beep, the next beep's game time and the last interval.
struct CarCountdownBeeps {
  i32 cue = -1;
  f32 nextBeep = 0.0f;
  f32 interval = 0.0f;
};

// The four material-effect words of an overlay style at an intensity.
struct CarEffectLook {
  u32 words[4] = {0, 0, 0, 0};
};
// The car-level overlay of a frame: its style (-1 none) and intensity, and the equip highlight.
struct CarOverlayFrame {
  i32 style = -1;
  f32 intensity = 0.0f;
  bool active = false;
  bool equipActive = false;
  f32 equipValue = 0.0f;
};

// The ground effects of the running gear: per mover the effect entities kept alive from frame to frame
// (handles, kNoEntityHandle none) and the material each was made for (-1 none).
struct CarWheelGroundEffects {
  EntityHandle main[3] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};      // "wheel", "wheelfx_01", "wheelfx_02"
  EntityHandle slippage[3] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  EntityHandle perkSmoke = kNoEntityHandle;
  i32 material = -1;
  i32 driveState = 0;
};
struct CarTrackGroundEffects {
  static constexpr u32 kRollers = 8;
  EntityHandle rollers[kRollers] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle,
                                    kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  i32 materials[kRollers] = {-1, -1, -1, -1, -1, -1, -1, -1};
  EntityHandle perkSmoke = kNoEntityHandle;
};
struct CarHoverGroundEffects {
  static constexpr u32 kJets = 8;
  EntityHandle jets[kJets] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle,
                              kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  i32 materials[kJets] = {-1, -1, -1, -1, -1, -1, -1, -1};
  EntityHandle exhaust = kNoEntityHandle;
  EntityHandle perkWork[8] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle,
                              kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  f64 fadeEnd = 0.0;
  bool boosted = false;
};
struct CarVerticalLegGroundEffects {
  EntityHandle smoke = kNoEntityHandle;  // the slipping smoke
  i32 material = -1;
};
// A rotor's or coaxial propeller's dust under its four blade points, and a rotor group leader's smoke.
struct CarPropellerGroundEffects {
  EntityHandle dust[4] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  EntityHandle smoke = kNoEntityHandle;
  i32 smokeMaterial = -1;
};
struct CarGroundEffectState {
  // Parallel to the car's mover lists; grown when a list grows (never in a steady frame).
  Vector<CarWheelGroundEffects> wheels;
  Vector<CarTrackGroundEffects> tracks;
  Vector<CarHoverGroundEffects> hovers;
  Vector<CarVerticalLegGroundEffects> verticalLegs;
  Vector<CarPropellerGroundEffects> rotors;
  Vector<CarPropellerGroundEffects> coaxials;
  f32 smokeFade = 0.0f;  // the hover smoke fade last applied
};

// The skid-mark strips of one mover (wheel, track or vertical leg). The skid value (the strip's width
// before the car's scale, above 0 while the mover skids) is taken from the physics each frame; the mark
// request (intensity, remaining length in metres, end time) is set by whoever asks for a mark.
struct CarSkidMover {
  f32 skid = 0.0f;
  u16 strip = 0xFFFF;  // the open strip, 0xFFFF none
  i32 material = -1;   // the ground material of the open strip
  f32 stripIntensity = 0.0f;
  f32 markIntensity = 0.0f;  // 0: no mark requested
  f32 markLength = 0.0f;
  f64 markEnd = 0.0;
  Vec3 lastMark;
  bool hasLastMark = false;
  i32 candidates[2] = {-1, -1};  // a track's rollers whose contacts may carry its strip
};
// Parallel to the car's wheel, track and vertical-leg lists; grown when a list grows.
struct CarSkidMarkState {
  Vector<CarSkidMover> wheels;
  Vector<CarSkidMover> tracks;
  Vector<CarSkidMover> verticalLegs;
  bool skipOnce = false;
};

// What the mover animation keeps between frames: per wheel the suspension bump under way (its start
// and the heights it runs between), per track the last road wheel's spin change in degrees.
struct CarWheelBump {
  f64 start = 0.0;
  f32 previous = 0.0f;
  f32 next = 0.0f;
};
struct CarMoverAnimState {
  Vector<CarWheelBump> wheels;  // parallel to the car's wheel list
  Vector<f32> trackSpinChange;  // parallel to the track list
};

struct CarPresentationState {
  // The overlay animators of the blinking styles (cannot aim, invulnerable, just equipped) and the
  // equip highlight the equip code sets.
  PatternAnimator overlayAnimators[3];
  bool overlayAnimatorsReady = false;
  bool overlayTextureMissingReported = false;
  EntityHandle equippedEntity = kNoEntityHandle;
  f64 equipHighlightUntil = 0.0;
  // The stealth's own overlay, the car's highlight fade (level 0..0.85, up by 2 a second while the car is
  // stealthed, down as fast after; its level is the car's stealth level); while above 0 that effect owns
  // the overlay channel and no style is written.
  HighlightFade stealthOverlay;
  CarHornState horn;
  CarCountdownBeeps countdown;
  CarPartSoundState partSounds;
  CarCollisionSoundState collision;
  CarGroundSoundState ground;
  CarLockSound lockSounds[3];  // wheel, metal, track
  CarFlameRocketLights rocketLights;
  CarGroundEffectState groundEffects;
  CarSkidMarkState skidMarks;
  CarMoverAnimState movers;
  f32 occlusion = 0.0f;  // 0..1, the sound occlusion the frame's sounds get
  f64 occlusionStamp = -1e300;  // real time of the last obstruction query, seconds
  i32 hoverCue = -1, platformCue = -1;  // the two hover loops as last started (-1 none)
  f32 platformAngular = 0.0f;  // the hover-platform loop's "angular_speed", eased toward its target
  bool rumbleReset = false;
  Vec3 previousVelocity;
  // What the car shows while an aura makes it vulnerable: its "vulnerability_effect" and the cue of its
  // "vulnerability_sound" (-1 none).
  EntityHandle vulnerabilityEffect = kNoEntityHandle;
  i32 vulnerabilityCue = -1;
  // The car's own "work_sound" is tried while heard from the middle distance; a start that fails
  // (no such sound) turns it off for good.
  bool workSoundEnabled = true;
};
