#include "Game/Entity/GameplayHooks.h"

GameplayHooks& Gameplay() {
  static GameplayHooks hooks;
  return hooks;
}
