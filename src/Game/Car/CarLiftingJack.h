// The lifting jack: the state a car keeps for it, and what the jack asks of the rules and the player
// controls. A car on its side or roof, or stuck with no running gear touching, is thrown up and turned
// upright in the air with its heading kept (`Car::LiftWithJack`, the upright start 0.1 s later, the
// upright turn in every physics pre-update). Once per frame the server decides whether a car needs the
// jack, asks its team mates for help and picks the friend it would lift (`Car::UpdateLiftingJackNeed`).
//
// The need and help flags, the self-lift time, the help target, the use window and the use count reach
// clients through channel 1 (the set-up record mirrors them after every change); a lift reaches them as
// notifications 3 (the lift) and 4 (the upright direction). Main thread, except the upright step, which
// runs in the car's pre-update and touches only the car's own body.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/GameRpc.h"

struct CarLiftingJackState {
  f64 needConfirmationTime = 0.0;  // a need counts only from here; a lift sets now + 1 s
  f64 selfLiftTime = 0.0;          // from here the car may lift itself
  f64 uprightStartTime = 0.0;      // the upright turn starts (0 none)
  f64 liftSettleTime = 0.0;        // now + 2 s after a lift
  f64 restingContactStart = 0.0;   // first time of the current run of resting contacts (0 none)
  bool resting = false;            // the car rests on an object (not the level's root)
  u32 uses = 0;                    // jack uses in the current window
  Game::EntityReference helpTarget = Game::kNoEntityReference;
  u32 spell = 0;  // the lifting jack spell (interned name, 0 none)
};

// What the jack asks of the rules, the player controls, the statistics and the voice lines, none of which
// are in yet. Each is optional; the neutral answers give a car that decides alone.
struct CarLiftingJackServices {
  // The gameplay rules: their gameplay kind (-1 no rules), their "is_autolifting_allowed" (false).
  i32 (*gameplayKind)() = nullptr;
  bool (*rulesAutolifting)() = nullptr;
  // The game constant of that name ("lift_jack_yourself_time", "..._race"), with its default.
  f32 (*gameConstant)(const char* name, f32 fallback) = nullptr;
  // The player's car controller holds `car_disableFriendlyLiftingJack` on (false).
  bool (*friendlyLiftDisabled)(i32 slot) = nullptr;
  // Credit: one more lifted car in the match statistics of the lifter's player; stripe counter 7.
  void (*countLiftedCar)(i32 lifterSlot) = nullptr;
  void (*raiseStripe)(i32 lifterSlot, u32 stripe) = nullptr;
  // The game's event listener hears of a lift between two players; the character speaks sentence 30.
  void (*liftEvent)(i32 liftedSlot, i32 lifterSlot) = nullptr;
  void (*speakSentence)(u32 sentence, const Vec3& at) = nullptr;
  // The "liftingjack_sound" of the lifter's definition starts on it.
  void (*liftSound)(class Car& lifter) = nullptr;
  // Casts the car's jack spell at it (the self-lift of the use action).
  void (*castSpell)(class Car& car, u32 spell) = nullptr;
  // The level's root entity, whose contacts never count as resting (none: every contact counts).
  class EngineEntity* (*levelRoot)(const class Car& car) = nullptr;
};
CarLiftingJackServices& CarLiftingJackHooks();

// The rotation that turns direction a into direction b (both normalised first; a zero vector stays
// zero): identity when they agree within 0.001, a half turn about a × (x or z) when opposite.
Quat ShortestArcRotation(const Vec3& a, const Vec3& b);
// The high-jump blueprint types as a bit mask of the car kinds (bit 0 "Car", 1 "Leviathan", 2
// "Helicopter"); an unknown name adds nothing.
u32 ParseHighJumpMask(const char* text);
// The rate the upright turn's angle error becomes an angular velocity at (1/s).
constexpr f32 kCarUprightRate = 4.0f;

// The jack's part of the car's start-up: the use hooks and the notification handler.
void InstallCarLiftingJack();
void RemoveCarLiftingJack();
