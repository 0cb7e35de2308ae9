#include "Game/AI/Navigation/NavMeshDebug.h"

NavMeshDebugState& NavMeshDebug() {
  static NavMeshDebugState state;
  return state;
}
