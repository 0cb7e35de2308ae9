// `HangarVisitors`: what the hangar runs beside its scene for the characters in it. Here: the hangar's
// greeter (set up when a hangar level starts, from the entity named by `hangar_greeterName`, and driven
// every frame while the level runs) and the pick of a message line shared by the hangar's characters.
// The visiting cars and the test drive come with their own logic.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/App/HangarGreeter.h"

class CVar;
extern CVar hangar_greeterName;

class HangarVisitors {
 public:
  static HangarVisitors& Current();

  // A hangar level has started: the greeter takes its entity (a failure is logged and leaves none).
  void OnHangarStarted();
  // Any level stopped: the greeter forgets its entity.
  void OnLevelStopped();
  // Once per frame; nothing outside a hangar.
  void Update();

  bool InHangar() const { return m_inHangar; }
  HangarGreeter& Greeter() { return m_greeter; }

  // A line of a list of `count` (not 0): the one `GameUI.Hud.CharacterMsgRandom` forces (1-based)
  // when the list has it, else a random one from the pick's own generator.
  static u32 PickMessageLine(u32 count);
  // The forced line's number, 0 for none.
  static i32 ForcedLine();

 private:
  HangarGreeter m_greeter;
  bool m_inHangar = false;
};
