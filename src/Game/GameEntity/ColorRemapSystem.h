// The level's colour-remap world system: a level creates it by name and every game world has one. It
// takes no step of its own in any stage (the remap tables are the landscape renderer's); it exists so
// that levels naming it load and so that its place among the world systems is held.
// Main thread only.
#pragma once
#include "Engine/Entity/EntityWorld.h"

class ColorRemapSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  ColorRemapSystem();
  // Nothing to advance: the system keeps no state of its own.
  void Update(const WorldSystemContext&) override {}
};

// Registers the class and its place among the game's world systems; a second call changes nothing.
void RegisterColorRemapSystem();
