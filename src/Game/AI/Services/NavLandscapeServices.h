// What the ground navigation mesh takes from the landscape and the props: the level's height-field
// terrain, whether a landscape is loaded, and the collision props the world collision hash covers.
// The landscape and props owners install a provider once they hold a level's data; until then the
// navigation mesh sees no terrain and no props. Main thread.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/AI/Navigation/NavCollisionHash.h"
#include "Game/AI/Navigation/NavGenerationData.h"

class NavLandscapeServices {
 public:
  // The level's terrain, or null.
  virtual const NavTerrain* Terrain() = 0;
  virtual bool LandscapeLoaded() = 0;
  // The collision props of the current props container in state 2, with their parts.
  virtual void CollisionProps(Vector<NavHashProp>& out) = 0;

  static NavLandscapeServices* Get() { return s_instance; }
  static void Install(NavLandscapeServices* services) { s_instance = services; }

 protected:
  ~NavLandscapeServices() = default;

 private:
  static inline NavLandscapeServices* s_instance = nullptr;
};
