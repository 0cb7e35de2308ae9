// Where a car's movers touch the ground, once per frame: the contact records kept beside each wheel,
// track roller, hover jet, leg and vertical leg (the ground record from the vehicle solver, the water
// record from a water trace), the touching counts, the water surface under the car, and from them
// whether the car flies, how far, and how it lands.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

struct GameMaterial;

struct CarContactRecord {
  Vec3 position;  // world, one 30 Hz step ahead along the point's velocity
  Vec3 normal;
  i32 material = -1;  // game material index, -1 none
  bool touching = false;
  bool staticSurface = false;
  bool sampled[2] = {false, false};
};

// The ground record, then the water record.
struct CarContactPair {
  CarContactRecord ground;
  CarContactRecord water;
};

// A rotor or coaxial propeller's four contact points; a rotor's smoke record and smoke group.
struct CarPropellerContacts {
  CarContactRecord points[4];
  CarContactRecord smoke;
  Vec3 groupCentre;  // in the propeller part's frame
  f32 groupStrength = 1.0f;
  bool leader = true;
  bool grouped = false;
};

struct CarGroundContacts {
  static constexpr u32 kTrackSlots = 8;
  static constexpr u32 kJetSlots = 8;
  // Parallel to the car's mover lists (tracks and hovers by fixed slots).
  Vector<CarContactPair> wheels;
  Vector<f32> wheelExtension;
  Vector<CarContactPair> trackRollers;  // kTrackSlots per track
  Vector<CarContactRecord> hoverJets;   // kJetSlots per hover
  Vector<CarContactPair> legs;
  Vector<CarContactPair> verticalLegs;
  Vector<CarPropellerContacts> rotors;     // parallel to the propeller list
  Vector<CarPropellerContacts> coaxials;   // parallel to the propeller group list
  i32 touching = 0;
  i32 touchingVerticalLeg = 0;
  i32 touchingJets = 0;
  bool inWater = false;
  bool wasInWater = false;
  Vec3 waterSurface;
  // The airborne state.
  bool hoverOnly = false;
  f64 landingWindowEnd = 0.0;
  bool walkerJump = false;
  f32 airDistance = 0.0f;
  f64 flightStart = 0.0;
};

namespace Contact {
// The record that counts of a pair: the water record while it touches (and lies higher than a touching
// ground record) and the car is not turned over by more than about 96 degrees; else the touching
// ground record; null for none.
const CarContactRecord* SelectForCar(const CarContactPair& pair, const Vec3& carUp, bool flipped);
// Returns the storage of the lists parallel to the running gear (a car that keeps none: a wreck), for
// the next car's; the airborne and water state stays.
void FreeGearLists(CarGroundContacts& contacts);
}  // namespace Contact

namespace GameMaterialSound {
// The material's "tire_sound_type" as the sound events' "surface" value: 0..9, else 10 (warned).
f32 GetTireSoundType(const GameMaterial& material, const char* materialName);
}  // namespace GameMaterialSound

// What the airborne state reads of the world besides the car's own records; each is optional.
struct CarAirborneHooks {
  // The body touches the static world or a live colliding body (not a trigger); none: the world's
  // contact manifolds answer.
  bool (*bodyTouches)(const class Car& car) = nullptr;
  // The walker query of the vehicle, the second skill slot's activity, the vertical-leg landing input.
  bool (*walker)(const class Car& car) = nullptr;
  bool (*skillLaunch)(const class Car& car) = nullptr;
  void (*landingInput)(class Car& car, f32 input) = nullptr;
  // The landing feedback of the client's own car (rumble event 2 and the feedback request of kind 1).
  void (*landingFeedback)(class Car& car, f32 intensity, const Vec3& at) = nullptr;
  // Whole metres flown, for the stripe counters of the player (event 8).
  void (*airDistance)(class Car& car, i32 player, u32 metres) = nullptr;
  // The level runs in a client mode (no credit).
  bool (*clientMode)() = nullptr;
  // A propeller part's ground-contact flag (none: set) and its smoke mode and strength (none: no smoke).
  bool (*propellerGroundContacts)(const class CarPart& part) = nullptr;
  bool (*propellerSmoke)(const class CarPart& part, i32* mode, f32* strength) = nullptr;
};
CarAirborneHooks& CarAirborne();

// Whether the car's physics body touches a live game entity friendly to the car, from the body's
// contact list (kept by the contact dispatch; the car's own parts do not count). Read-only, so the
// pre-update may ask from a worker.
bool CarBodyTouchesFriend(class Car& car);
// Whether the car's physics body touches the level's static world or a live colliding body of another
// entity (triggers and the car's own parts do not count), from the world's contact manifolds.
bool CarBodyTouchesSolid(const class Car& car);

// The landing window the solver gets after a fall at vertical speed vy (m/s, downward negative): its
// length in seconds (0 closed) and the vertical-leg landing input.
struct CarLandingWindow {
  f32 seconds = 0.0f;
  f32 input = 0.0f;
};
CarLandingWindow ComputeLandingWindow(f32 verticalVelocity);
