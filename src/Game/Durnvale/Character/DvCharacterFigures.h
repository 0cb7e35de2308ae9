// What the battle's characters on foot did, on the side that decides (the server, or a game without
// one): how many were spawned, whose behaviour tree ran and for how many frames, who walked and how
// far, their shots and the shots of theirs that dealt damage, the hits they took, their deaths, their
// jumps and the cars that ran into them.
// The battle run's summary prints them. One set for the process (a dedicated server runs one battle);
// `Reset` starts it again. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class DvCharacter;

struct DvCharacterFigures {
  // A character counts as having walked once it went this far, the ground it covered added up.
  static constexpr f32 kWalkedDistance = 1.0f;
  // Shots of the characters whose outcome is still open, at most (the oldest forgotten beyond).
  static constexpr u32 kOpenShots = 1024;

  u32 spawned = 0;
  u32 treesRun = 0;  // characters whose tree ran at least one frame
  u64 treeFrames = 0;
  u32 walked = 0;  // characters that went at least kWalkedDistance
  f64 distance = 0.0;
  u32 shots = 0;
  u32 shotHits = 0;  // shots of theirs that dealt damage (one however many entities it damaged)
  u32 hitsTaken = 0;
  u32 deaths = 0;
  u32 jumps = 0;    // jumps begun (each also told to the clients)
  u32 carHits = 0;  // contacts of cars that came fast enough to push the character
  // The characters' remote calls a client was told by the server (counted where they arrive).
  struct Told {
    u32 jumps = 0, kills = 0, impulses = 0, enterCar = 0, exitCar = 0, hits = 0;
  } told;
  // The suicide countdowns a character's tree set (each a new due time), the countdown's beep steps
  // and the suicides that killed a living character (a countdown run out, or at once).
  struct Acts {
    u32 countdowns = 0, beeps = 0, suicides = 0;
  } acts;

  void Reset();
  // A shot of a character's weapon, by its id in the weapons' shot tracker.
  void OnShot(u32 shotId);
  // Settles the open shots, at most once a second of game time until `now` (a summary settles at
  // once): a shot that hit counts, one the tracker forgot did not.
  void SettleShots(f64 now = kSettleNow);
  static constexpr f64 kSettleNow = 1e300;

 private:
  f64 m_nextSettle = 0.0;
  u32 m_open[kOpenShots] = {};
  u32 m_openCount = 0;
};

DvCharacterFigures& CharacterFigures();
